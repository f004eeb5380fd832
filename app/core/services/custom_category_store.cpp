/*
 * Keeps one list of product category names per store in the device preferences. read and write
 * both ask key() for the preference name at each call, so after the current store changes the same
 * object works on the new store's list.
 */
#include "core/services/custom_category_store.h"

#include "core/storage/preferences.h"
#include "core/utils/app_error.h"

QString CustomCategoryStore::key() const {
    const std::optional<QString> store = m_preferences.getString(QStringLiteral("auth_store_id"));
    return QStringLiteral("custom_categories_") + (store ? *store : QStringLiteral("default"));
}

QStringList CustomCategoryStore::read() const {
    const QString k = key();
    // A store that has saved nothing yet gets an empty list; a value that is there but unreadable
    // throws.
    if (!m_preferences.containsKey(k)) return {};
    const std::optional<QStringList> list = m_preferences.getStringList(k);
    if (!list) throw AppException(QStringLiteral("%1 is not a list").arg(k));
    return *list;
}

void CustomCategoryStore::write(const QStringList &categories) const {
    if (!m_preferences.setStringList(key(), categories))
        throw AppException(QStringLiteral("Không ghi được dữ liệu trên máy."));
}

// Merging {A, B} with {B, C} gives {A, B, C}. Names differing only in case both stay.
QStringList CustomCategoryStore::merged(const QStringList &first, const QStringList &second) {
    QStringList out;
    for (const QStringList *list : {&first, &second})
        for (const QString &c : *list)
            if (!out.contains(c)) out << c;
    return out;
}
