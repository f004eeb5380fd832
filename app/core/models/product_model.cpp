/*
 * Turns catalogue rows into ProductModel, either from a JSON object or straight from a list's JSON
 * text. Both ways end in readColumns, which asks a small row adapter what each column holds and
 * leaves the model's default where there is nothing. The adapters find a column through a table of
 * places, so a row must first match the remembered layout or have its own learnt; only then may
 * its columns be asked. The reader carries those tables and its recent texts from row to row, so
 * one reader serves a whole list.
 */
#include "core/models/product_model.h"

#include <algorithm>
#include <type_traits>

#include "core/utils/app_error.h"

namespace {

// In reading order: a row with several wrong columns fails on the first of them.
enum Column : int {
    Id, StoreId, Name, Sku, Category, Unit, ProductType, StockQty, MinStock, SellPrice, CostPrice,
    CostPriceLatest, ImageUrl, StationCode, IsAvailable, IsActive, IsDeleted, IsTopping, ToppingUnit,
    ConversionRate, ConversionUnit, kColumnCount
};

// Indexed by Column, so the order must be that of the enum. A name forgotten at the end would
// still compile and leave an empty view as the last column's name.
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
    // Slots 0 to 6 index both m_recent and m_recentBytes, which hold seven entries each; one more
    // shared column needs both arrays longer. -1 means the text is made anew for each row, as for
    // `id` and `name`.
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

// The names are built as CBOR strings once, on the first call, so that a search compares CBOR with
// CBOR. A column the model does not read answers -1.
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

// What a column holds, as the rules tell kinds apart: null and missing are the same.
enum class Held { Absent, Text, Number, Flag, Other };

// The message names table and column, as in "products.sell_price: not a number". Since it never
// returns, callers go on to use the value without a branch of their own.
[[noreturn]] void wrongKind(Column column, const char *expected) {
    throw AppException(QStringLiteral("products.%1: %2").arg(kNames[column], QLatin1StringView(expected)));
}

}  // namespace

// A fresh reader learns the layout for this one row and shares no texts with other calls.
ProductModel ProductModel::fromMap(const QJsonObject &map) { return ProductRowReader().read(map); }

// The one reading of a row's columns; `Row` answers what each column holds and its value.
template <typename Row>
ProductModel ProductRowReader::readColumns(Row &row) {
    auto requiredText = [&](Column c) {
        const Held held = row.held(c);
        if (held == Held::Absent) wrongKind(c, "missing");
        if (held != Held::Text) wrongKind(c, "not a text");
        return row.text(c);
    };
    // `target` is a QString or an optional one. Returning early on an absent column is what keeps
    // the model's default: `unit` stays "phần", `sku` stays none.
    auto readText = [&](Column c, auto &target) {
        const Held held = row.held(c);
        if (held == Held::Absent) return;
        if (held != Held::Text) wrongKind(c, "not a text");
        target = row.text(c);
    };
    auto readNumber = [&](Column c, Decimal &target) {
        const Held held = row.held(c);
        if (held == Held::Absent) return;
        if (held != Held::Number) wrongKind(c, "not a number");
        // A JSON number may be one that Decimal cannot hold; the row then fails instead of
        // carrying a changed figure.
        const std::optional<Decimal> d = Decimal::fromDouble(row.number(c));
        if (!d) wrongKind(c, "out of range");
        target = *d;
    };
    auto readFlag = [&](Column c, bool &target) {
        const Held held = row.held(c);
        if (held == Held::Absent) return;
        if (held != Held::Flag) wrongKind(c, "not a bool");
        target = row.flag(c);
    };

    // The calls keep the order of Column, because the first failure ends the reading: a row with
    // no `id` and a text in `sell_price` reports "products.id: missing" and nothing about the
    // price.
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

// A ring of the last four distinct texts of one column. A hit returns the stored QString, whose
// data Qt shares implicitly, and leaves `next` alone, so entries are replaced by the order they
// came in, not by last use: after A, B, C, D a fifth text takes A's place, even if A was just
// read.
template <typename Raw, typename Seen, typename Make>
QString ProductRowReader::sharedText(RecentTexts<Raw> &recent, const Seen &raw, const Make &make) {
    for (int i = 0; i < kRecent; ++i)
        if (recent.raw[i] == raw) return recent.text[i];
    const int i = recent.next;
    recent.next = (i + 1) % kRecent;
    // The bytes seen are a view into the list's text, so they are copied: the entry stays in the
    // reader after that text is gone.
    if constexpr (std::is_same_v<Raw, QByteArray>) recent.raw[i] = raw.toByteArray();
    else recent.raw[i] = raw;
    recent.text[i] = make();
    return recent.text[i];
}

// With every column there in the last row, a row of as many names that has each of them in its
// place has no other column read: names are unique.
bool ProductRowReader::sameLayout(const QCborMap &names) const {
    if (!m_layoutKnown || names.size() != m_names.size()) return false;
    const auto first = names.constBegin();
    if (m_complete) {
        for (qsizetype place : m_at)
            if ((first + place).key() != m_names[place]) return false;
        return true;
    }
    // With a column missing from the last row, every name counts: a place that held an unread name
    // may now hold the missing column, and skipping it would read that column as absent.
    for (qsizetype place = 0; place < m_names.size(); ++place)
        if ((first + place).key() != m_names[place]) return false;
    return true;
}

void ProductRowReader::learnLayout(const QCborMap &names) {
    static_assert(kColumns == kColumnCount);
    m_names.clear();
    // Clears the places of the former layout; a column not met below stays at -1 and reads as
    // absent.
    m_at.fill(-1);
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const QCborValue name = it.key();
        // The size before the append is this name's place. Names that are no column are kept too,
        // so that later rows can be compared place by place.
        if (const int column = columnNamed(name); column >= 0) m_at[size_t(column)] = m_names.size();
        m_names.append(name);
    }
    m_complete = std::find(m_at.begin(), m_at.end(), -1) == m_at.end();
    m_layoutKnown = true;
}

// An object's columns; the texts that repeat are kept by their CBOR value, which compares
// without being made into a string.
struct ProductRowReader::ObjectRow {
    ProductRowReader &reader;
    const QJsonObject &row;
    const QCborMap &names;

    // The place was learnt from the CBOR view but is used on the object, which works because both
    // walk the same storage in the same order. It must not be -1, so held() is asked first.
    QJsonValue value(Column c) const { return (row.constBegin() + reader.m_at[c]).value(); }
    Held held(Column c) const {
        if (reader.m_at[c] < 0) return Held::Absent;
        switch ((row.constBegin() + reader.m_at[c]).value().type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined: return Held::Absent;
        case QJsonValue::String: return Held::Text;
        case QJsonValue::Double: return Held::Number;
        case QJsonValue::Bool: return Held::Flag;
        default: return Held::Other;
        }
    }
    QString text(Column c) const {
        const int slot = sharedSlot(c);
        if (slot < 0) return value(c).toString();
        const QCborValue raw = (names.constBegin() + reader.m_at[c]).value();
        // The lambda runs only when the value is not among the recent ones, so a repeated category
        // or unit makes no new string.
        return sharedText(reader.m_recent[size_t(slot)], raw, [&] { return raw.toString(); });
    }
    double number(Column c) const { return value(c).toDouble(); }
    bool flag(Column c) const { return value(c).toBool(); }
};

ProductModel ProductRowReader::read(const QJsonObject &row) {
    // The same storage seen as CBOR, whose names compare without being made into strings.
    const QCborMap names = QCborMap::fromJsonObject(row);
    // The places must fit this row before any column is read. They depend on names alone, so they
    // stay good for the next row even if a value here makes readColumns throw.
    if (!sameLayout(names)) learnLayout(names);
    ObjectRow columns{*this, row, names};
    return readColumns(columns);
}

// A row of a list's text, its keys compared as written. Every place is compared: a key may
// stand twice in text, and such a row is left to the document reader.
bool ProductRowReader::sameKeys(const jsonrows::Member *members, qsizetype count) const {
    if (!m_keysKnown || count != m_keys.size()) return false;
    for (qsizetype place = 0; place < count; ++place)
        if (members[place].key != m_keys[place]) return false;
    return true;
}

// The layout counts as known only after the whole row has passed. A repeated key, as in a row with
// `id`, `name` and `id` again, answers false with m_keysKnown still off, so the half-filled table
// is not used.
bool ProductRowReader::learnKeys(const jsonrows::Member *members, qsizetype count) {
    m_keys.clear();
    m_keyAt.fill(-1);
    m_keysKnown = false;
    for (qsizetype place = 0; place < count; ++place) {
        const QByteArrayView key = members[place].key;
        if (std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end()) return false;
        for (int c = 0; c < kColumnCount; ++c)
            if (key == QByteArrayView(kNames[c].data(), kNames[c].size())) m_keyAt[size_t(c)] = place;
        // Only the view is kept, not the bytes, so m_keys is good just as long as the list's text.
        m_keys.append(key);
    }
    m_keysKnown = true;
    return true;
}

// Answers the same questions as ObjectRow, over the scanner's members of one row; value() likewise
// needs a column that held() has found.
struct ProductRowReader::ScannedRow {
    ProductRowReader &reader;
    const jsonrows::Member *members;

    const jsonrows::Value &value(Column c) const { return members[reader.m_keyAt[c]].value; }
    Held held(Column c) const {
        if (reader.m_keyAt[c] < 0) return Held::Absent;
        switch (value(c).kind) {
        case jsonrows::Value::Null: return Held::Absent;
        case jsonrows::Value::Text: return Held::Text;
        case jsonrows::Value::Number: return Held::Number;
        case jsonrows::Value::Flag: return Held::Flag;
        case jsonrows::Value::Other: break;
        }
        return Held::Other;
    }
    QString text(Column c) const {
        const jsonrows::Value &v = value(c);
        const int slot = sharedSlot(c);
        if (slot < 0) return v.text();
        // Looked up by the bytes as they stand in the JSON; text() is called only when they are
        // new to the slot.
        return sharedText(reader.m_recentBytes[size_t(slot)], v.raw, [&] { return v.text(); });
    }
    double number(Column c) const { return value(c).number; }
    bool flag(Column c) const { return value(c).flag; }
};

std::optional<qsizetype> ProductRowReader::readList(QByteArrayView json, QList<ProductModel> &products,
                                                    const Skipped &skipped) {
    const std::optional<jsonrows::Rows> rows = jsonrows::scan(json);
    if (!rows) return std::nullopt;
    // The keys of an earlier list pointed into its own text.
    m_keysKnown = false;
    // Marks where this list starts, so that giving up removes its rows and keeps those the caller
    // already had.
    const qsizetype before = products.size();
    products.reserve(before + rows->size());
    for (qsizetype r = 0; r < rows->size(); ++r) {
        // The members of all rows lie in one array; begin(r) and end(r) bound the part of row r.
        const jsonrows::Member *members = rows->members.constData() + rows->begin(r);
        const qsizetype count = rows->end(r) - rows->begin(r);
        if (!sameKeys(members, count) && !learnKeys(members, count)) {
            products.resize(before);
            return std::nullopt;
        }
        ScannedRow columns{*this, members};
        try {
            // The append comes after the reading has succeeded, so a row that throws leaves
            // nothing half-built in the list.
            products.append(readColumns(columns));
        } catch (const AppException &e) {
            // The failure may be about `id` itself, so its kind is checked again before its text
            // is taken.
            skipped(columns.held(Id) == Held::Text ? columns.text(Id) : QString(), e.message());
        }
    }
    // Counts the rows left out as well: ten rows with one failure answer 10, with nine appended.
    return rows->size();
}

// The two layers of `category` tell "leave it" from "clear it": an empty outer value keeps the
// category, an outer value holding none removes it.
ProductModel ProductModel::copyWith(const std::optional<std::optional<QString>> &category,
                                    std::optional<bool> isAvailable) const {
    ProductModel copy = *this;
    if (category) copy.category = *category;
    if (isAvailable) copy.isAvailable = *isAvailable;
    return copy;
}
