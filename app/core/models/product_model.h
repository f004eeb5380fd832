#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "core/utils/decimal.h"

// A product of the store's catalogue: one row of `products` (dishes and drinks, toppings,
// ingredients, goods bought for resale). Immutable once built; `copyWith` makes changed copies.
struct ProductModel {
    QString id;
    QString storeId;
    QString name;
    std::optional<QString> sku;
    std::optional<QString> category;
    QString unit = QStringLiteral("phần");
    QString productType = QStringLiteral("finished");  // "finished", "ingredient", "semi_finished", "purchased"
    Decimal stockQty;
    Decimal minStock;  // above 0: the product's stock is tracked
    Decimal sellPrice;
    Decimal costPrice;
    Decimal costPriceLatest;
    std::optional<QString> imageUrl;
    QString stationCode = QStringLiteral("nong");
    bool isAvailable = true;  // false: paused, kept in the catalogue but not sold
    bool isActive = true;
    bool isDeleted = false;  // hidden: drops out of every list
    bool isTopping = false;
    QString toppingUnit = QStringLiteral("phần");
    Decimal conversionRate;  // how many `conversionUnit` make one `unit`; 0: no conversion
    QString conversionUnit;

    // From a row: `id` and `name` must be texts; a null or missing column takes the default
    // above; a number column takes any JSON number, a text column only text, a flag only a
    // bool. Anything else throws AppException naming the column.
    static ProductModel fromMap(const QJsonObject &map);

    // Changes only the category (a present outer value, possibly none) and the availability.
    ProductModel copyWith(const std::optional<std::optional<QString>> &category,
                          std::optional<bool> isAvailable = std::nullopt) const;

    bool operator==(const ProductModel &) const = default;
};
// Its members hold no pointers into themselves, so a growing list of the catalogue moves its
// products as bytes instead of one by one.
Q_DECLARE_TYPEINFO(ProductModel, Q_RELOCATABLE_TYPE);

// Reads the rows of one list in turn, each exactly as ProductModel::fromMap. A list's rows carry
// the same columns in the same places and repeat most of their texts (one store, a few
// categories, units and stations), so each row is held against the rows before it: a column in
// the place it had is known without searching, and a text read lately shares that string.
class ProductRowReader {
public:
    ProductModel read(const QJsonObject &row);

private:
    static constexpr int kColumns = 21;
    static constexpr int kRecent = 4;
    struct RecentTexts {
        std::array<QCborValue, kRecent> raw;
        std::array<QString, kRecent> text;
        int next = 0;
    };

    bool sameLayout(const QCborMap &names) const;
    void learnLayout(const QCborMap &names);
    QString sharedText(int slot, const QCborValue &raw);

    // The last row's column names by place, where each column read stood in it (-1: not
    // there), and whether every one of them was there.
    QList<QCborValue> m_names;
    std::array<qsizetype, kColumns> m_at{};
    bool m_complete = false;
    std::array<RecentTexts, 7> m_recent;
};
