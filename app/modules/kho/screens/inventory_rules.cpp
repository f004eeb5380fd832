/*
 * Holds the decisions behind the stock screens as free functions: filtering and counting by
 * category, badge colours, user rights, error wording and the columns an edit writes. They keep no
 * changing state, so each result depends only on the arguments. The chip list, the filter and the
 * count resolve an item's category through one helper, which keeps them in agreement. The rights
 * checks likewise share one manager test and one permission lookup.
 */
#include "modules/kho/screens/inventory_rules.h"

#include <QJsonValue>
#include <algorithm>

#include "core/services/staff_service.h"
#include "core/theme/palette.h"
#include "core/utils/string_utils.h"
#include "modules/kho/screens/edit_product_sheet.h"

namespace inventory {

namespace {

// Only a missing category becomes "Khác". An empty one stays empty, so it gets no chip and its
// item is reached through "Tất cả".
QString categoryOf(const StockItem &item) { return item.category ? *item.category : kOtherCategory; }

bool isManagerLike(const SessionData &s) {
    const QString role = StaffService::canonicalRole(s.role);
    return s.isOwner || role == QLatin1String("owner") || role == QLatin1String("manager");
}

// With no permission set the answer is false, so until permissions arrive only owners and managers
// pass the checks below.
bool holds(const std::optional<QSet<QString>> &permissions, const char *key) {
    return permissions && permissions->contains(QLatin1String(key));
}

// Towards zero at `decimals` places.
Decimal truncatedTo(Decimal value, int decimals) {
    // The step is the number of units in the last place kept; integer division then drops the
    // rest, so -1.239 at two places gives -1.23. `decimals` must stay small enough that the step
    // does not reach 0, as it is the divisor.
    qint64 step = Decimal::kScale;
    for (int i = 0; i < decimals; ++i) step /= 10;
    return Decimal::fromUnits(value.units() / step * step);
}

}  // namespace

QStringList categoryChips(const QList<StockItem> &items) {
    QSet<QString> seen;
    for (const StockItem &i : items) {
        const QString c = categoryOf(i);
        if (!c.isEmpty()) seen.insert(c);
    }
    // The set has no order, so sorting makes the strip stable. "Tất cả" is added after the sort to
    // stay first: items with "Combo", none and an empty name give "Tất cả", "Combo", "Khác".
    QStringList out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
    out.prepend(kAllCategories);
    return out;
}

QList<StockItem> filterItems(const QList<StockItem> &items, const QString &query, const QString &category) {
    QList<StockItem> out;
    for (const StockItem &i : items) {
        const bool matches = query.isEmpty() || containsSearch(i.name, query) || (i.sku && containsSearch(*i.sku, query));
        const bool inCategory = category == kAllCategories || categoryOf(i) == category;
        if (matches && inCategory) out << i;
    }
    return out;
}

int countInCategory(const QList<StockItem> &items, const QString &category) {
    // Counts items with an empty category too, matching what filterItems() lets through for "Tất
    // cả".
    if (category == kAllCategories) return int(items.size());
    return int(std::count_if(items.begin(), items.end(), [&](const StockItem &i) { return categoryOf(i) == category; }));
}

bool showsChipStrip(const QStringList &chips) { return chips.size() > 2; }

QColor statusColor(StockStatus status, bool recipeTracked) {
    // Recipe tracking overrides the status, so such an item shows the hint colour even when it is
    // out of stock.
    if (recipeTracked) return Palette::textHint;
    switch (status) {
    case StockStatus::ok: return Palette::success;
    case StockStatus::low: return Palette::secondary;
    case StockStatus::outOfStock: return Palette::error;
    case StockStatus::untracked: break;
    }
    return Palette::textHint;
}

std::optional<QColor> warningBadgeColor(int lowCount, int outCount) {
    // outCount is read only once lowCount is positive: (0, 3) gives no badge, (3, 0) the low
    // colour and (3, 1) the error colour.
    if (lowCount <= 0) return std::nullopt;
    return outCount > 0 ? Palette::error : Palette::stockLowCount;
}

bool canManageBulk(const std::optional<SessionData> &session, const std::optional<QSet<QString>> &permissions) {
    if (!session) return false;
    // Either right is enough here, so a user who passes may still lack one of the two;
    // canDeleteItems() and canAdjustStock() tell them apart.
    return isManagerLike(*session) || holds(permissions, "kho.delete_item") || holds(permissions, "kho.edit_quantity");
}

bool canAdjustStock(const std::optional<SessionData> &session, const std::optional<QSet<QString>> &permissions) {
    if (!session) return false;
    return isManagerLike(*session) || holds(permissions, "kho.edit_quantity");
}

bool canDeleteItems(const std::optional<SessionData> &session, const std::optional<QSet<QString>> &permissions) {
    if (!session) return false;
    return isManagerLike(*session) || holds(permissions, "kho.delete_item");
}

QString sanitizeErrorMessage(const QString &errorText) {
    static const QStringList markers{QStringLiteral("<!DOCTYPE html>"), QStringLiteral("520"), QStringLiteral("Cloudflare"),
                                     QStringLiteral("Bad Gateway"), QStringLiteral("502"), QStringLiteral("504")};
    // One marker anywhere in the text replaces the whole message, which keeps a gateway's HTML
    // page off the screen. Other errors keep their text behind a prefix.
    for (const QString &m : markers)
        if (errorText.contains(m, Qt::CaseSensitive))
            return QStringLiteral("Không thể kết nối máy chủ (Máy chủ bận hoặc lỗi mạng). Vui lòng thử lại.");
    return QStringLiteral("Lỗi khi xóa món: ") + errorText;
}

QStringList categoryOptions(const QStringList &names) {
    QStringList out;
    for (const QString &n : names)
        if (!n.isEmpty() && n != kAllCategories && !out.contains(n)) out << n;
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
    return out;
}

QStringList extraCategories(const QList<StockItem> &items, const QStringList &builtIn) {
    QStringList out;
    for (const StockItem &i : items) {
        // Trimming comes before the comparisons, so " Bia " and "Bia" yield one entry; upper and
        // lower case still count as different.
        const QString c = i.category.value_or(QString()).trimmed();
        if (!c.isEmpty() && !builtIn.contains(c) && !out.contains(c)) out << c;
    }
    return out;
}

QJsonObject editChanges(const StockItem &item, const ProductFormValues &v) {
    const bool ingredientCategory = v.category == QStringLiteral("Nguyên liệu");
    QString type = item.productType;
    // The ingredient category overrides the old type. Outside it, "purchased" and "semi_finished"
    // survive and everything else, including "ingredient", becomes "finished". A purchased item
    // moved into the ingredients and later out again therefore ends as "finished".
    if (ingredientCategory) type = QStringLiteral("ingredient");
    else if (type != QLatin1String("purchased") && type != QLatin1String("semi_finished")) type = QStringLiteral("finished");
    // Prices and the minimum are cut, not rounded: a cost of 1234.567 is written as 1234.56 and a
    // minimum of 0.1239 as 0.123. The conversion rate is passed on uncut. An empty category
    // becomes null, while an empty unit falls back to "phần", and the topping unit is null unless
    // the topping flag is set, so text left over in the form is not written.
    QJsonObject changes{
        {QStringLiteral("name"), v.name},
        {QStringLiteral("sell_price"), truncatedTo(v.sellPrice, 0).toJson()},
        {QStringLiteral("cost_price"), truncatedTo(v.costPrice, 2).toJson()},
        {QStringLiteral("category"), v.category.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.category)},
        {QStringLiteral("unit"), v.unit.isEmpty() ? QStringLiteral("phần") : v.unit},
        {QStringLiteral("min_stock"), truncatedTo(v.minStock, 3).toJson()},
        {QStringLiteral("product_type"), type},
        {QStringLiteral("is_topping"), v.isTopping},
        {QStringLiteral("topping_unit"), v.isTopping ? QJsonValue(v.toppingUnit) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("station_code"), v.stationCode},
        {QStringLiteral("conversion_rate"), v.conversionRate.toJson()},
        {QStringLiteral("conversion_unit"), v.conversionUnit}};
    if (v.imageUrl) changes.insert(QStringLiteral("image_url"), *v.imageUrl);
    return changes;
}

}  // namespace inventory
