#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

// Device-local key/value preferences of one application root, reached through its services. Writes report whether they were stored; reads of a key
// holding another type answer nullopt.
class Preferences {
public:
    virtual ~Preferences() = default;

    // The INI file in the application's data folder (each application root makes its own).
    static std::shared_ptr<Preferences> createDefault();

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual std::optional<double> getDouble(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;
    virtual bool containsKey(const QString &key) const = 0;
    virtual QStringList keys() const = 0;

    virtual bool setString(const QString &key, const QString &value) = 0;
    virtual bool setBool(const QString &key, bool value) = 0;
    virtual bool setInt(const QString &key, qint64 value) = 0;
    virtual bool setDouble(const QString &key, double value) = 0;
    virtual bool setStringList(const QString &key, const QStringList &value) = 0;
    virtual bool remove(const QString &key) = 0;
};
