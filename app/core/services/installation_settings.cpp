/*
 * Works out this installation's settings in layers: built-in defaults, then each INI file in turn,
 * then environment variables, with a later layer replacing what an earlier one set. load does the
 * layering, and the constructor trims the two base addresses. instance() loads on first use and
 * keeps the result in one static slot, which setInstanceForTests can replace or empty.
 */
#include "core/services/installation_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Drops every trailing slash, so "host/api//" becomes "host/api" and a path can be added with a
// single "/".
QString trimmedBaseUrl(QString url) {
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

// The one slot behind instance(). Empty means that nothing is loaded yet.
std::optional<InstallationSettings> &override() {
    static std::optional<InstallationSettings> value;
    return value;
}

}  // namespace

bool isAllowedBaseUrl(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

InstallationSettings::InstallationSettings(Values values) : m_values(std::move(values)) {
    m_values.makerBaseUrl = trimmedBaseUrl(m_values.makerBaseUrl);
    m_values.vietQrImageBaseUrl = trimmedBaseUrl(m_values.vietQrImageBaseUrl);
}

// Files and environment are read once; changes made to them later are not seen while the slot
// stays filled.
const InstallationSettings &InstallationSettings::instance() {
    auto &value = override();
    if (!value) value = load(defaultIniFiles(), QProcessEnvironment::systemEnvironment());
    return *value;
}

// Passing nullopt makes the next instance() load again. A reference taken from instance() earlier
// must not be used after this call.
void InstallationSettings::setInstanceForTests(std::optional<InstallationSettings> settings) {
    override() = std::move(settings);
}

QStringList InstallationSettings::defaultIniFiles() {
    QStringList files;
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!dataDir.isEmpty()) files << QDir(dataDir).filePath(QStringLiteral("melvora.ini"));
    // The file beside the executable comes last so that it wins: it ships with the installer.
    if (QCoreApplication::instance()) {
        // The executable's folder is known only once the application object exists. A first
        // instance() call before that would keep settings that lack this file.
        files << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("melvora.ini"));
    }
    return files;
}

// If the first file sets a phone number, the second another and the environment a third, the third
// is used; a key absent from a layer leaves the earlier value alone.
InstallationSettings InstallationSettings::load(const QStringList &iniFiles, const QProcessEnvironment &env) {
    Values values;
    for (const QString &file : iniFiles) {
        if (!QFileInfo::exists(file)) continue;
        QSettings ini(file, QSettings::IniFormat);
        auto read = [&](const char *key, QString &target) {
            const QString k = QStringLiteral("installation/") + QLatin1String(key);
            // The test is for presence, not content: a key written with an empty value clears what
            // an earlier file set.
            if (ini.contains(k)) target = ini.value(k).toString().trimmed();
        };
        read("base_url", values.makerBaseUrl);
        read("anon_key", values.anonKey);
        read("updater_publisher", values.updaterPublisher);
        read("support_phone", values.supportPhone);
        read("vietqr_image_base_url", values.vietQrImageBaseUrl);
        read("vietqr_site_url", values.vietQrSiteUrl);
        read("sepay_site_url", values.sepaySiteUrl);
        // Unquoted, an INI value with a comma reads as a list; the shop's text is kept whole.
        const QString wifiKey = QStringLiteral("installation/wifi_promo_text");
        if (ini.contains(wifiKey)) {
            const QVariant wifi = ini.value(wifiKey);
            // "a,b" without quotes arrives as two items and is stored as "a, b". Unlike the other
            // keys, a plain string here is not trimmed.
            values.wifiPromoText = wifi.typeId() == QMetaType::QStringList
                                       ? wifi.toStringList().join(QStringLiteral(", "))
                                       : wifi.toString();
        }
        read("platewise_base_url", values.platewiseBaseUrl);
        read("attendance_test_image", values.attendanceTestImage);
        read("server_certificate", values.serverCertificate);
        // A relative path is taken from the INI file's own folder, not the working directory:
        // "certs/server.pem" beside /opt/app/melvora.ini becomes /opt/app/certs/server.pem. An
        // absolute path stays as it is.
        if (ini.contains(QStringLiteral("installation/server_certificate")) && !values.serverCertificate.isEmpty())
            values.serverCertificate = QFileInfo(file).absoluteDir().absoluteFilePath(values.serverCertificate);
        const QString positionKey = QStringLiteral("installation/attendance_test_position");
        if (ini.contains(positionKey)) {
            const QVariant position = ini.value(positionKey);
            // An unquoted "1.5,2.5" is split at the comma too; joining without a space restores
            // the pair.
            values.attendanceTestPosition = position.typeId() == QMetaType::QStringList
                                                ? position.toStringList().join(QLatin1Char(','))
                                                : position.toString().trimmed();
        }
    }
    // As with the files, a variable that is set but empty clears the value.
    auto overrideFrom = [&](const char *name, QString &target) {
        const QString n = QLatin1String(name);
        if (env.contains(n)) target = env.value(n).trimmed();
    };
    overrideFrom("MELVORA_BASE_URL", values.makerBaseUrl);
    overrideFrom("MELVORA_ANON_KEY", values.anonKey);
    overrideFrom("MELVORA_UPDATER_PUBLISHER", values.updaterPublisher);
    overrideFrom("MELVORA_SUPPORT_PHONE", values.supportPhone);
    overrideFrom("MELVORA_VIETQR_IMAGE_BASE_URL", values.vietQrImageBaseUrl);
    if (env.contains(QStringLiteral("MELVORA_WIFI_PROMO_TEXT")))
        values.wifiPromoText = env.value(QStringLiteral("MELVORA_WIFI_PROMO_TEXT"));
    overrideFrom("MELVORA_PLATEWISE_BASE_URL", values.platewiseBaseUrl);
    overrideFrom("MELVORA_ATTENDANCE_TEST_IMAGE", values.attendanceTestImage);
    overrideFrom("MELVORA_ATTENDANCE_TEST_POSITION", values.attendanceTestPosition);
    // A path from the environment is kept as given; it is not resolved against any INI file's
    // folder.
    overrideFrom("MELVORA_SERVER_CERTIFICATE", values.serverCertificate);
    // Clearing does not hold for the two base addresses: an empty one goes back to its built-in
    // default.
    if (values.makerBaseUrl.isEmpty()) values.makerBaseUrl = Values{}.makerBaseUrl;
    if (values.vietQrImageBaseUrl.isEmpty()) values.vietQrImageBaseUrl = Values{}.vietQrImageBaseUrl;
    return InstallationSettings(std::move(values));
}

// Keeps ASCII digits only, so "+1 (555) 010" gives "1555010"; a number with no digits gives an
// empty string.
QString InstallationSettings::supportPhoneDigits() const {
    QString digits;
    for (QChar c : m_values.supportPhone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return digits;
}
