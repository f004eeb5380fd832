/*
 * Holds one block of a receipt: its kind, its id, whether it is enabled, and a free-form
 * configuration object. create() fills the configuration from defaultConfig(), while fromJson()
 * takes the stored one as it stands and merges no defaults into it. Missing keys are therefore
 * dealt with on reading, where the cfg() overloads return the caller's fallback for anything
 * absent or of another type. The kind travels through JSON by its name in kNames, which both
 * directions share.
 */
#include "modules/bill_printer/models/bill_block.h"

#include <QStringList>
#include <QUuid>
#include <limits>

#include "modules/bill_printer/utils/new_id.h"
#include "modules/bill_printer/utils/typed_json.h"

namespace {

// The position in this list must equal the numeric value of the enumerator, since nameOf() indexes
// it directly. The names are also what toJson() writes, so renaming one would leave stored blocks
// with a name that no longer matches.
const QStringList kNames{u"shopHeader"_qs,    u"shopLogo"_qs,      u"shopAddress"_qs, u"shopPhone"_qs,
                         u"divider"_qs,       u"orderInfo"_qs,     u"tableInfo"_qs,   u"itemsList"_qs,
                         u"totals"_qs,        u"paymentMethod"_qs, u"loyaltyPoints"_qs, u"qrCode"_qs,
                         u"customText"_qs,    u"spacer"_qs,        u"footer"_qs,      u"appBranding"_qs,
                         u"taxInfo"_qs};

using bill_ids::newId;

}  // namespace

QString nameOf(BillBlockType type) { return kNames.at(int(type)); }
QString toText(BillBlockType type) { return u"BillBlockType."_qs + nameOf(type); }

// The C++ type of each default is the type a reader must ask for: 16 is read by the integer
// overloads of cfg(), 80.0 by the double one, and neither accepts the other.
JsonObject defaultConfig(BillBlockType type) {
    switch (type) {
    case BillBlockType::shopHeader:
        return {{u"shopName"_qs, u""_qs}, {u"tagline"_qs, u""_qs}, {u"fontSize"_qs, 16}, {u"bold"_qs, true},
                {u"align"_qs, u"center"_qs}};
    case BillBlockType::shopLogo:
        return {{u"imagePath"_qs, u""_qs}, {u"width"_qs, 80.0}, {u"align"_qs, u"center"_qs}};
    case BillBlockType::shopAddress:
        return {{u"address"_qs, u""_qs}, {u"fontSize"_qs, 10}, {u"align"_qs, u"center"_qs}};
    case BillBlockType::shopPhone:
        return {{u"phone"_qs, u""_qs}, {u"fontSize"_qs, 10}, {u"align"_qs, u"center"_qs}, {u"label"_qs, u"ĐT:"_qs}};
    case BillBlockType::divider:
        return {{u"style"_qs, u"solid"_qs}, {u"thickness"_qs, 1.0}};
    case BillBlockType::orderInfo:
        return {{u"showOrderNo"_qs, true}, {u"showDate"_qs, true}, {u"showCashier"_qs, true}, {u"fontSize"_qs, 10}};
    case BillBlockType::tableInfo:
        return {{u"showTable"_qs, true}, {u"label"_qs, u"Bàn:"_qs}, {u"fontSize"_qs, 10}};
    case BillBlockType::itemsList:
        return {{u"showPrice"_qs, true}, {u"showQty"_qs, true}, {u"showTotal"_qs, true}, {u"fontSize"_qs, 10}};
    case BillBlockType::totals:
        return {{u"showSubtotal"_qs, true}, {u"showDiscount"_qs, true}, {u"showTax"_qs, false},
                {u"showSurcharge"_qs, true}, {u"boldTotal"_qs, true},     {u"totalFontSize"_qs, 14},
                {u"fontSize"_qs, 10}};
    case BillBlockType::paymentMethod:
        return {{u"label"_qs, u"Thanh toán:"_qs}, {u"fontSize"_qs, 10}};
    case BillBlockType::loyaltyPoints:
        return {{u"showEarned"_qs, true}, {u"showBalance"_qs, true}, {u"borderBox"_qs, true}, {u"fontSize"_qs, 10}};
    case BillBlockType::qrCode:
        return {{u"mode"_qs, u"static"_qs},  {u"bankBin"_qs, u"970422"_qs},    {u"accountNo"_qs, u""_qs},
                {u"accountName"_qs, u""_qs}, {u"sepayApiKey"_qs, u""_qs},       {u"size"_qs, u"medium"_qs},
                {u"label"_qs, u"Quét để thanh toán"_qs}, {u"showLabel"_qs, true}};
    case BillBlockType::customText:
        return {{u"text"_qs, u"Nhập nội dung..."_qs}, {u"fontSize"_qs, 10},  {u"bold"_qs, false},
                {u"italic"_qs, false},               {u"align"_qs, u"center"_qs}, {u"borderBox"_qs, false}};
    case BillBlockType::spacer:
        return {{u"height"_qs, 8.0}};
    case BillBlockType::footer:
        return {{u"text"_qs, u"Cảm ơn quý khách!"_qs}, {u"subText"_qs, u"Hẹn gặp lại 🙏"_qs}, {u"fontSize"_qs, 12},
                {u"align"_qs, u"center"_qs},           {u"bold"_qs, true}};
    case BillBlockType::appBranding:
        return {{u"fontSize"_qs, 8}, {u"align"_qs, u"center"_qs}};
    case BillBlockType::taxInfo:
        return {{u"invoicePattern"_qs, u""_qs}, {u"invoiceSerial"_qs, u""_qs}, {u"fontSize"_qs, 10},
                {u"showSerial"_qs, true},       {u"showPattern"_qs, true}};
    }
    // Reached just for a number that is no enumerator. With no default case in the switch,
    // compilers can warn when a new kind is added without a configuration.
    return {};
}

BillBlock::BillBlock(QString id, BillBlockType type, bool enabled, JsonObject config)
    : m_id(std::move(id)), m_type(type), m_enabled(enabled), m_config(std::move(config)) {}

BillBlock BillBlock::create(BillBlockType type) { return BillBlock(newId(), type, true, defaultConfig(type)); }

BillBlock BillBlock::fromJson(const JsonObject &json) {
    const JsonValue type = json.value(u"type"_qs);
    // A null type is let through and handled by the customText fallback below; a type of any other
    // non-string kind, such as a number, is an error.
    if (!type.isNull() && type.type() != JsonValue::Type::String) throw JsonTypeError(u"type"_qs, u"String"_qs);
    const JsonValue config = json.value(u"config"_qs);
    // Same rule as for the type: null is accepted, while a list or a text in place of the object
    // throws.
    if (!config.isNull() && config.type() != JsonValue::Type::Object) throw JsonTypeError(u"config"_qs, u"Map"_qs);
    // A block stored without an id gets a new one on each load, so such a block keeps a stable id
    // only once it has been written back. A missing "enabled" counts as true.
    return BillBlock(typed_json::optionalText(json, u"id"_qs).value_or(newId()),
                     typed_json::enumByName(type, kNames, BillBlockType::customText),
                     typed_json::boolean(json, u"enabled"_qs, true), config.toObject());
}

JsonObject BillBlock::toJson() const {
    return {{u"id"_qs, m_id}, {u"type"_qs, nameOf(m_type)}, {u"enabled"_qs, m_enabled}, {u"config"_qs, m_config}};
}

// Replaces the configuration as a whole, so a caller who changes one key must pass the other keys
// along. Id, kind and enabled state carry over.
BillBlock BillBlock::copyWith(JsonObject config) const { return BillBlock(m_id, m_type, m_enabled, std::move(config)); }

bool BillBlock::locked() const {
    return m_type == BillBlockType::itemsList || m_type == BillBlockType::totals || m_type == BillBlockType::appBranding;
}

// The type of the fallback selects the overload, so pass a QString here: a plain "..." literal
// would convert to bool and pick the bool overload. A stored number is not turned into text; the
// fallback is returned instead.
QString BillBlock::cfg(const QString &key, const QString &fallback) const {
    const JsonValue v = m_config.value(key);
    return v.type() == JsonValue::Type::String ? v.toString() : fallback;
}

// A stored real such as 10.0 is not rounded to an integer; it yields the fallback.
qint64 BillBlock::cfg(const QString &key, qint64 fallback) const {
    const JsonValue v = m_config.value(key);
    return v.type() == JsonValue::Type::Integer ? v.toInteger() : fallback;
}

int BillBlock::cfg(const QString &key, int fallback) const {
    // The cast selects the 64-bit overload; without it this method would call itself. The range is
    // checked before narrowing: a stored 3000000000 exceeds 2147483647 and gives the fallback
    // instead of a wrapped negative number.
    const qint64 v = cfg(key, qint64(fallback));
    // A size beyond int is no size this system wrote.
    return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? fallback : int(v);
}

// Accepts just reals: a thickness stored as the integer 1 gives the fallback, one stored as 1.0 is
// returned.
double BillBlock::cfg(const QString &key, double fallback) const {
    const JsonValue v = m_config.value(key);
    return v.type() == JsonValue::Type::Real ? v.toDouble() : fallback;
}

// Numbers and texts are not read as truth values: a stored 1 or "true" gives the fallback.
bool BillBlock::cfg(const QString &key, bool fallback) const {
    const JsonValue v = m_config.value(key);
    return v.type() == JsonValue::Type::Bool ? v.toBool() : fallback;
}
