#include "core/models/product_model.h"

#include <algorithm>

#include "core/utils/app_error.h"

namespace {

// In reading order: a row with several wrong columns fails on the first of them.
enum Column : int {
    Id, StoreId, Name, Sku, Category, Unit, ProductType, StockQty, MinStock, SellPrice, CostPrice,
    CostPriceLatest, ImageUrl, StationCode, IsAvailable, IsActive, IsDeleted, IsTopping, ToppingUnit,
    ConversionRate, ConversionUnit, kColumnCount
};

constexpr std::array<QLatin1StringView, kColumnCount> kNames{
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
    static const std::array<QCborValue, kColumnCount> names = [] {
        std::array<QCborValue, kColumnCount> out;
        for (int c = 0; c < kColumnCount; ++c) out[c] = QCborValue(kNames[c]);
        return out;
    }();
    for (int c = 0; c < kColumnCount; ++c)
        if (name == names[c]) return c;
    return -1;
}

[[noreturn]] void wrongKind(Column column, const char *expected) {
    throw AppException(QStringLiteral("products.%1: %2").arg(kNames[column], QLatin1StringView(expected)));
}

}  // namespace

ProductModel ProductModel::fromMap(const QJsonObject &map) { return ProductRowReader().read(map); }

// With every column there in the last row, a row of as many names that has each of them in its
// place has no other column read: names are unique.
bool ProductRowReader::sameLayout(const QCborMap &names) const {
    if (names.size() != m_names.size()) return false;
    const auto first = names.constBegin();
    if (m_complete) {
        for (qsizetype place : m_at)
            if ((first + place).key() != m_names[place]) return false;
        return true;
    }
    for (qsizetype place = 0; place < m_names.size(); ++place)
        if ((first + place).key() != m_names[place]) return false;
    return true;
}

void ProductRowReader::learnLayout(const QCborMap &names) {
    static_assert(kColumns == kColumnCount);
    m_names.clear();
    m_at.fill(-1);
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const QCborValue name = it.key();
        if (const int column = columnNamed(name); column >= 0) m_at[size_t(column)] = m_names.size();
        m_names.append(name);
    }
    m_complete = std::find(m_at.begin(), m_at.end(), -1) == m_at.end();
}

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
    // The same storage seen as CBOR, whose names compare without being made into strings.
    const QCborMap names = QCborMap::fromJsonObject(row);
    if (!sameLayout(names)) learnLayout(names);

    const auto values = row.constBegin();
    auto value = [&](Column c) { return (values + m_at[c]).value(); };
    auto absent = [&](Column c) {
        if (m_at[c] < 0) return true;
        const QJsonValue::Type k = value(c).type();
        return k == QJsonValue::Null || k == QJsonValue::Undefined;
    };
    auto text = [&](Column c) {
        const int slot = sharedSlot(c);
        return slot < 0 ? value(c).toString() : sharedText(slot, (names.constBegin() + m_at[c]).value());
    };
    auto requiredText = [&](Column c) {
        if (absent(c)) wrongKind(c, "missing");
        if (!value(c).isString()) wrongKind(c, "not a text");
        return text(c);
    };
    auto readText = [&](Column c, auto &target) {
        if (absent(c)) return;
        if (!value(c).isString()) wrongKind(c, "not a text");
        target = text(c);
    };
    auto readNumber = [&](Column c, Decimal &target) {
        if (absent(c)) return;
        const QJsonValue v = value(c);
        const std::optional<Decimal> d = Decimal::fromJson(v);
        if (!d) wrongKind(c, v.isDouble() ? "out of range" : "not a number");
        target = *d;
    };
    auto readFlag = [&](Column c, bool &target) {
        if (absent(c)) return;
        if (!value(c).isBool()) wrongKind(c, "not a bool");
        target = value(c).toBool();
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
