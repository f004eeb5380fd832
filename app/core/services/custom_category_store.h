#pragma once

#include <QString>
#include <QStringList>

class Preferences;

// The store's own product categories, kept on this device and shared by the product edit sheet
// and the quick-add sheet: preference "custom_categories_" + the current store id (preference
// "auth_store_id"), or + "default" without a store.
class CustomCategoryStore {
public:
    explicit CustomCategoryStore(Preferences &preferences) : m_preferences(preferences) {}

    QString key() const;
    // Throws AppException when the stored value cannot be read as a list.
    QStringList read() const;
    // Throws AppException when the preferences refuse the write.
    void write(const QStringList &categories) const;

    // `first` in its order, then what `second` adds, without duplicates.
    static QStringList merged(const QStringList &first, const QStringList &second);

private:
    Preferences &m_preferences;
};
