/*
 * Holds preferences as QVariants in one hash. Each setter wraps its value in its exact type and
 * goes through put, and each typed getter goes through typed, which demands that same type back.
 * The failure switch stops writes and removals but leaves reads working on the earlier values.
 */
#include "core/storage/in_memory_preferences.h"

template <class T>
std::optional<T> InMemoryPreferences::typed(const QString &key) const {
    auto it = m_values.constFind(key);
    // The type is compared exactly because value<T>() would otherwise convert: after setInt("n",
    // 5), getDouble("n") answers nullopt, not 5.0.
    if (it == m_values.constEnd() || it->metaType() != QMetaType::fromType<T>()) return std::nullopt;
    return it->value<T>();
}

std::optional<QString> InMemoryPreferences::getString(const QString &key) const { return typed<QString>(key); }
std::optional<bool> InMemoryPreferences::getBool(const QString &key) const { return typed<bool>(key); }
std::optional<qint64> InMemoryPreferences::getInt(const QString &key) const { return typed<qint64>(key); }
std::optional<double> InMemoryPreferences::getDouble(const QString &key) const { return typed<double>(key); }
std::optional<QStringList> InMemoryPreferences::getStringList(const QString &key) const { return typed<QStringList>(key); }
bool InMemoryPreferences::containsKey(const QString &key) const { return m_values.contains(key); }
QStringList InMemoryPreferences::keys() const { return m_values.keys(); }

bool InMemoryPreferences::put(const QString &key, QVariant value) {
    // Refusing before the insert keeps the previous value readable.
    if (m_failWrites) return false;
    m_values.insert(key, std::move(value));
    return true;
}

bool InMemoryPreferences::setString(const QString &key, const QString &value) { return put(key, QVariant::fromValue(value)); }
bool InMemoryPreferences::setBool(const QString &key, bool value) { return put(key, QVariant::fromValue(value)); }
bool InMemoryPreferences::setInt(const QString &key, qint64 value) { return put(key, QVariant::fromValue(value)); }
bool InMemoryPreferences::setDouble(const QString &key, double value) { return put(key, QVariant::fromValue(value)); }
bool InMemoryPreferences::setStringList(const QString &key, const QStringList &value) {
    return put(key, QVariant::fromValue(value));
}

bool InMemoryPreferences::remove(const QString &key) {
    if (m_failWrites) return false;
    // Removing a key that is not there still reports success.
    m_values.remove(key);
    return true;
}
