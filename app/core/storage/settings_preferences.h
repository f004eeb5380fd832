#pragma once

#include <QSettings>
#include <memory>

#include "core/storage/preferences.h"

// Preferences in an INI file. Each value carries its type, so a read of another type answers
// nullopt as it would for a missing key, and a value that could not be saved is not kept.
class SettingsPreferences : public Preferences {
public:
    explicit SettingsPreferences(const QString &iniPath);
    ~SettingsPreferences() override;

    // "preferences.ini" in the application's data folder.
    static QString defaultPath();
    QString path() const;

    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<double> getDouble(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    bool containsKey(const QString &key) const override;
    QStringList keys() const override;

    bool setString(const QString &key, const QString &value) override;
    bool setBool(const QString &key, bool value) override;
    bool setInt(const QString &key, qint64 value) override;
    bool setDouble(const QString &key, double value) override;
    bool setStringList(const QString &key, const QStringList &value) override;
    bool remove(const QString &key) override;

private:
    std::optional<QString> payload(const QString &key, QChar type) const;
    bool store(const QString &key, const QString &encoded);
    void reopenIfFailed();

    std::unique_ptr<QSettings> m_settings;
};
