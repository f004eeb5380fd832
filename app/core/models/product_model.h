#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "core/utils/decimal.h"
#include "core/utils/json_rows.h"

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

// Reads the rows of one list in turn, each exactly as ProductModel::fromMap, whether the rows
// come as objects or straight from the list's JSON text. A list's rows carry the same columns in
// the same places and repeat most of their texts (one store, a few categories, units and
// stations), so each row is held against the rows before it: a column in the place it had is
// known without searching, and a text read lately shares that string.
class ProductRowReader {
public:
    ProductModel read(const QJsonObject &row);

    // A row left out of a list: its id text (empty when it has none) and why.
    using Skipped = std::function<void(const QString &id, const QString &message)>;
    // The rows of a list's JSON text appended to `products`, each read as read() reads its
    // object; a row that fails is left out and handed to `skipped`. Answers how many rows the
    // list held, or none, with nothing appended, for text that the row scanner leaves to a
    // document reader or whose row names a column twice.
    std::optional<qsizetype> readList(QByteArrayView json, QList<ProductModel> &products, const Skipped &skipped);

private:
    static constexpr int kColumns = 21;
    static constexpr int kRecent = 4;
    template <typename Raw>
    struct RecentTexts {
        std::array<Raw, kRecent> raw;
        std::array<QString, kRecent> text;
        int next = 0;
    };
    struct ObjectRow;
    struct ScannedRow;

    template <typename Row>
    static ProductModel readColumns(Row &row);
    template <typename Raw, typename Seen, typename Make>
    static QString sharedText(RecentTexts<Raw> &recent, const Seen &raw, const Make &make);

    bool sameLayout(const QCborMap &names) const;
    void learnLayout(const QCborMap &names);
    bool sameKeys(const jsonrows::Member *members, qsizetype count) const;
    bool learnKeys(const jsonrows::Member *members, qsizetype count);

    // The last row's column names by place, where each column read stood in it (-1: not
    // there), and whether every one of them was there; none before the first row.
    QList<QCborValue> m_names;
    std::array<qsizetype, kColumns> m_at{};
    bool m_complete = false;
    bool m_layoutKnown = false;
    std::array<RecentTexts<QCborValue>, 7> m_recent;
    // The same for the rows of a list's text, whose keys are looked at as written.
    QList<QByteArrayView> m_keys;
    std::array<qsizetype, kColumns> m_keyAt{};
    bool m_keysKnown = false;
    std::array<RecentTexts<QByteArray>, 7> m_recentBytes;
};
