#include "core/models/product_model.h"

#include <QCborMap>

#include "core/utils/app_error.h"

namespace {

// In reading order: a row with several wrong columns fails on the first of them.
enum Column {
    Id, StoreId, Name, Sku, Category, Unit, ProductType, StockQty, MinStock, SellPrice, CostPrice,
    CostPriceLatest, ImageUrl, StationCode, IsAvailable, IsActive, IsDeleted, IsTopping, ToppingUnit,
    ConversionRate, ConversionUnit, kColumns
};

constexpr std::array<QLatin1StringView, kColumns> kNames{
    QLatin1StringView("id"), QLatin1StringView("store_id"), QLatin1StringView("name"), QLatin1StringView("sku"),
    QLatin1StringView("category"), QLatin1StringView("unit"), QLatin1StringView("product_type"),
    QLatin1StringView("stock_qty"), QLatin1StringView("min_stock"), QLatin1StringView("sell_price"),
    QLatin1StringView("cost_price"), QLatin1StringView("cost_price_latest"), QLatin1StringView("image_url"),
    QLatin1StringView("station_code"), QLatin1StringView("is_available"), QLatin1StringView("is_active"),
    QLatin1StringView("is_deleted"), QLatin1StringView("is_topping"), QLatin1StringView("topping_unit"),
    QLatin1StringView("conversion_rate"), QLatin1StringView("conversion_unit")};

// The texts that repeat from row to row, each with its place among the reader's recent texts.
int sharedSlot(Column column) {
    switch (column) {
    case StoreId: return 0;
    case Category: return 1;
    case Unit: return 2;
    case ProductType: return 3;
    case StationCode: return 4;
    case ToppingUnit: return 5;
    case ConversionUnit: return 6;
    default: return -1;
    }
}

int columnNamed(const QCborValue &name) {
    static const std::array<QCborValue, kColumns> names = [] {
        std::array<QCborValue, kColumns> out;
        for (int c = 0; c < kColumns; ++c) out[c] = QCborValue(kNames[c]);
        return out;
    }();
    for (int c = 0; c < kColumns; ++c)
        if (name == names[c]) return c;
    return -1;
}

[[noreturn]] void wrongKind(Column column, const char *expected) {
    throw AppException(QStringLiteral("products.%1: %2").arg(kNames[column], QLatin1StringView(expected)));
}

}  // namespace

ProductModel ProductModel::fromMap(const QJsonObject &map) { return ProductRowReader().read(map); }

QString ProductRowReader::sharedText(int slot, const QCborValue &raw) {
    RecentTexts &recent = m_recent[size_t(slot)];
    for (int i = 0; i < kRecent; ++i)
        if (recent.raw[i] == raw) return recent.text[i];
    const int i = recent.next;
    recent.next = (i + 1) % kRecent;
    recent.raw[i] = raw;
    recent.text[i] = raw.toString();
    return recent.text[i];
}

ProductModel ProductRowReader::read(const QJsonObject &row) {
    // The row's own storage seen as CBOR: its names compare and its values are looked at without
    // being copied out. Coming from JSON it holds only JSON's kinds (an integer and a real are
    // both a JSON number).
    const QCborMap cbor = QCborMap::fromJsonObject(row);
    std::array<qsizetype, kColumns> at;
    at.fill(-1);
    qsizetype place = 0;
    for (auto it = cbor.constBegin(); it != cbor.constEnd(); ++it, ++place) {
        const QCborValue name = it.key();
        if (place < m_names.size() && name == m_names[place]) {
            if (m_columns[place] >= 0) at[size_t(m_columns[place])] = place;
            continue;
        }
        const int column = columnNamed(name);
        if (place < m_names.size()) {
            m_names[place] = name;
            m_columns[place] = column;
        } else {
            m_names.append(name);
            m_columns.append(column);
        }
        if (column >= 0) at[size_t(column)] = place;
    }

    const auto first = cbor.constBegin();
    auto value = [&](Column c) { return (first + at[c]).value(); };
    auto kind = [&](Column c) { return at[c] < 0 ? QCborValue::Undefined : value(c).type(); };
    auto absent = [](QCborValue::Type k) { return k == QCborValue::Null || k == QCborValue::Undefined; };
    auto text = [&](Column c) {
        const int slot = sharedSlot(c);
        return slot < 0 ? value(c).toString() : sharedText(slot, value(c));
    };
    auto requiredText = [&](Column c) {
        const QCborValue::Type k = kind(c);
        if (k != QCborValue::String) wrongKind(c, absent(k) ? "missing" : "not a text");
        return text(c);
    };
    auto readText = [&](Column c, auto &target) {
        const QCborValue::Type k = kind(c);
        if (absent(k)) return;
        if (k != QCborValue::String) wrongKind(c, "not a text");
        target = text(c);
    };
    auto readNumber = [&](Column c, Decimal &target) {
        const QCborValue::Type k = kind(c);
        if (absent(k)) return;
        const bool number = k == QCborValue::Integer || k == QCborValue::Double;
        const std::optional<Decimal> d = number ? Decimal::fromDouble(value(c).toDouble()) : std::nullopt;
        if (!d) wrongKind(c, number ? "out of range" : "not a number");
        target = *d;
    };
    auto readFlag = [&](Column c, bool &target) {
        const QCborValue::Type k = kind(c);
        if (absent(k)) return;
        if (k != QCborValue::True && k != QCborValue::False) wrongKind(c, "not a bool");
        target = k == QCborValue::True;
    };

    ProductModel p;
    p.id = requiredText(Id);
    readText(StoreId, p.storeId);
    p.name = requiredText(Name);
    readText(Sku, p.sku);
    readText(Category, p.category);
    readText(Unit, p.unit);
    readText(ProductType, p.productType);
    readNumber(StockQty, p.stockQty);
    readNumber(MinStock, p.minStock);
    readNumber(SellPrice, p.sellPrice);
    readNumber(CostPrice, p.costPrice);
    readNumber(CostPriceLatest, p.costPriceLatest);
    readText(ImageUrl, p.imageUrl);
    readText(StationCode, p.stationCode);
    readFlag(IsAvailable, p.isAvailable);
    readFlag(IsActive, p.isActive);
    readFlag(IsDeleted, p.isDeleted);
    readFlag(IsTopping, p.isTopping);
    readText(ToppingUnit, p.toppingUnit);
    readNumber(ConversionRate, p.conversionRate);
    readText(ConversionUnit, p.conversionUnit);
    return p;
}

ProductModel ProductModel::copyWith(const std::optional<std::optional<QString>> &category,
                                    std::optional<bool> isAvailable) const {
    ProductModel copy = *this;
    if (category) copy.category = *category;
    if (isAvailable) copy.isAvailable = *isAvailable;
    return copy;
}
