/*
 * Works out the installation's ordering address from ini files and the environment. load takes its
 * sources as parameters and stores nothing; installed calls it with the default ones and keeps the
 * result, so later changes to the files go unseen by the running process. setInstalledForTests
 * fills or clears that same cell.
 */
#include "core/services/ordering_address.h"

#include <QFileInfo>
#include <QSettings>

#include "core/services/installation_settings.h"

namespace {

std::optional<QString> &cached() {
    static std::optional<QString> value;
    return value;
}

QString normalized(QString url) {
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

}  // namespace

const QString OrderingAddress::kPlaceholder = QStringLiteral("https://goimon.melvora.example/pos");

QString OrderingAddress::load(const QStringList &iniFiles, const QProcessEnvironment &env) {
    QString value;
    for (const QString &file : iniFiles) {
        if (!QFileInfo::exists(file)) continue;
        const QSettings ini(file, QSettings::IniFormat);
        const QString key = QStringLiteral("installation/ordering_base_url");
        if (ini.contains(key)) value = ini.value(key).toString();
    }
    const QString name = QStringLiteral("MELVORA_ORDERING_BASE_URL");
    // A variable that is present but blank still overrides the files, and the result is then the
    // placeholder.
    if (env.contains(name)) value = env.value(name);
    value = normalized(value);
    return value.isEmpty() ? kPlaceholder : value;
}

QString OrderingAddress::installed() {
    auto &value = cached();
    if (!value) value = load(InstallationSettings::defaultIniFiles(), QProcessEnvironment::systemEnvironment());
    return *value;
}

void OrderingAddress::setInstalledForTests(std::optional<QString> address) { cached() = std::move(address); }
