#pragma once

#include <QHash>

#include "core/storage/preferences.h"

// Preferences kept in memory, for tests. `setFailWrites(true)` makes every write (and
// removal) report failure and change nothing, as a full disk or a read-only file would.
class InMemoryPreferences : public Preferences {
public:
    void setFailWrites(bool fail) { m_failWrites = fail; }
    bool failWrites() const { return m_failWrites; }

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
    template <class T>
    std::optional<T> typed(const QString &key) const;
    bool put(const QString &key, QVariant value);

    QHash<QString, QVariant> m_values;
    bool m_failWrites = false;
};
