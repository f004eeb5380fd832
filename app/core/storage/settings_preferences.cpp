#include "core/storage/settings_preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

// A stored value is "<type>:<payload>": s text, b bool, i integer, d real, l JSON list of texts.
QString encode(QChar type, const QString &payload) { return QString(type) + QLatin1Char(':') + payload; }

}  // namespace

SettingsPreferences::SettingsPreferences(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
}

SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.ini");
}

QString SettingsPreferences::path() const { return m_settings->fileName(); }

std::optional<QString> SettingsPreferences::payload(const QString &key, QChar type) const {
    const QVariant raw = m_settings->value(key);
    if (raw.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = raw.toString();
    if (text.size() < 2 || text.at(0) != type || text.at(1) != QLatin1Char(':')) return std::nullopt;
    return text.mid(2);
}

std::optional<QString> SettingsPreferences::getString(const QString &key) const { return payload(key, u's'); }

std::optional<bool> SettingsPreferences::getBool(const QString &key) const {
    const auto p = payload(key, u'b');
    if (p == QStringLiteral("true")) return true;
    if (p == QStringLiteral("false")) return false;
    return std::nullopt;
}

std::optional<qint64> SettingsPreferences::getInt(const QString &key) const {
    const auto p = payload(key, u'i');
    if (!p) return std::nullopt;
    bool ok = false;
    const qint64 v = p->toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> SettingsPreferences::getDouble(const QString &key) const {
    const auto p = payload(key, u'd');
    if (!p) return std::nullopt;
    bool ok = false;
    const double v = p->toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<QStringList> SettingsPreferences::getStringList(const QString &key) const {
    const auto p = payload(key, u'l');
    if (!p) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QStringList list;
    for (const auto &v : doc.array()) {
        if (!v.isString()) return std::nullopt;
        list << v.toString();
    }
    return list;
}

bool SettingsPreferences::containsKey(const QString &key) const { return m_settings->contains(key); }

QStringList SettingsPreferences::keys() const { return m_settings->allKeys(); }

bool SettingsPreferences::setString(const QString &key, const QString &value) { return store(key, encode(u's', value)); }

bool SettingsPreferences::setBool(const QString &key, bool value) {
    return store(key, encode(u'b', value ? QStringLiteral("true") : QStringLiteral("false")));
}

bool SettingsPreferences::setInt(const QString &key, qint64 value) { return store(key, encode(u'i', QString::number(value))); }

bool SettingsPreferences::setDouble(const QString &key, double value) {
    return store(key, encode(u'd', QString::number(value, 'g', 17)));
}

bool SettingsPreferences::setStringList(const QString &key, const QStringList &value) {
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
    return store(key, encode(u'l', QString::fromUtf8(json)));
}

// A write that did not reach the file is taken back, so the reads of this run never show a
// value that the next start would not find.
bool SettingsPreferences::store(const QString &key, const QString &encoded) {
    reopenIfFailed();
    const QVariant previous = m_settings->value(key);
    m_settings->setValue(key, encoded);
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError) return true;
    if (previous.isValid()) m_settings->setValue(key, previous);
    else m_settings->remove(key);
    return false;
}

// QSettings keeps reporting its first error (also one met while loading) for good; the next
// write starts from a fresh object, so it reports its own fate. The failed change was taken
// back first, so the old object's final save holds nothing new.
void SettingsPreferences::reopenIfFailed() {
    if (m_settings->status() == QSettings::NoError) return;
    const QString file = m_settings->fileName();
    m_settings.reset();
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

bool SettingsPreferences::remove(const QString &key) {
    reopenIfFailed();
    const QVariant previous = m_settings->value(key);
    m_settings->remove(key);
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError) return true;
    if (previous.isValid()) m_settings->setValue(key, previous);
    return false;
}
