/*
 * Converts guest order requests, their lines, channels and settings between JSON and typed
 * structs. Requests and lines go through the tolerant QrValue readers, which put a default in
 * place of a value they cannot read. Channels and settings use the fixed readers, which throw
 * QrReadError on a wrong kind and so abandon the whole object. Status and channel type are
 * normalised while reading, so the later checks and titles can compare exact strings. toMap goes
 * the other way, for all but channels.
 */
#include "modules/qr_order/models/qr_order_model.h"

#include <QJsonDocument>

#include <initializer_list>

#include "core/utils/decimal_ratio.h"

using namespace Qt::StringLiterals;

namespace {

// The first of the keys whose value reads as a non-empty text.
std::optional<QString> firstStr(const QJsonObject &map, std::initializer_list<const char *> keys) {
    // An empty text counts as missing here, so {"id": "", "request_id": "7"} yields "7".
    for (const char *key : keys) {
        if (auto v = QrValue::asStr(map.value(QLatin1String(key)))) return v;
    }
    return std::nullopt;
}

QJsonValue orNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<QDateTime> &v) {
    return v ? QJsonValue(v->toString(Qt::ISODateWithMs)) : QJsonValue();
}

// Readers with a fixed type: null and absent give the default, another kind fails the row.
std::optional<QString> fixedText(const QJsonObject &map, const char *key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw QrReadError(std::string(key) + " is not a text");
    // Unlike in asStr, an empty text is a value here and comes back as such, not as nullopt.
    return v.toString();
}
std::optional<bool> fixedBool(const QJsonObject &map, const char *key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isBool()) throw QrReadError(std::string(key) + " is not a bool");
    return v.toBool();
}
std::optional<double> fixedNumber(const QJsonObject &map, const char *key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) throw QrReadError(std::string(key) + " is not a number");
    return v.toDouble();
}

QList<QJsonObject> mapsOf(const QJsonArray &list) {
    QList<QJsonObject> out;
    for (const QJsonValue &v : list) {
        if (v.isObject()) out.append(v.toObject());
    }
    return out;
}

}  // namespace

// Trims and lower-cases before matching, so " Confirmed " becomes "claimed". Missing, empty or
// unknown text ends as "submitted", which means a request with an unfamiliar status counts as open
// in isOpen.
QString QrStatus::normalize(const std::optional<QString> &status) {
    const QString s = status.value_or(QString()).trimmed().toLower();
    static const QStringList claimed{"claimed", "processing", "staff_review", "confirmed", "awaiting_payment",
                                     "ready_for_kitchen"};
    static const QStringList kept{"sent_kitchen", "rejected", "expired", "cancelled"};
    if (claimed.contains(s)) return QStringLiteral("claimed");
    if (kept.contains(s)) return s;
    return QStringLiteral("submitted");
}

// Case and outer spaces do not matter. Every text other than the two counter spellings, or none at
// all, becomes the table type.
QString QrChannelType::normalize(const std::optional<QString> &type) {
    const QString t = type.value_or(QString()).trimmed().toUpper();
    if (t == QLatin1String("COUNTER_TAKEAWAY") || t == QLatin1String("COUNTER")) return QStringLiteral("COUNTER_TAKEAWAY");
    return QStringLiteral("TABLE_SHARED");
}

// Numbers and bools become text too, so an id sent as a number still reads. Arrays and objects
// turn into compact JSON. Text is not trimmed, so one made of spaces counts as a value, while an
// empty one gives nullopt.
std::optional<QString> QrValue::asStr(const QJsonValue &value) {
    QString text;
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return std::nullopt;
    case QJsonValue::String:
        text = value.toString();
        break;
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // A number without a fraction is printed as an integer, so 12.0 gives "12"; for the rest,
        // 17 significant digits are enough to restore the same double.
        const qint64 whole = qint64(d);
        text = double(whole) == d ? QString::number(whole) : QString::number(d, 'g', 17);
        break;
    }
    default:
        text = QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// A JSON number is cut toward zero, 2.9 to 2, but a text must hold a whole number: " 3 " reads as
// 3, while "2.5" falls through to 1.
qint64 QrValue::asInt(const QJsonValue &value) {
    if (value.isDouble()) return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return 1;
}

Decimal QrValue::asAmount(const QJsonValue &value) {
    if (value.isString()) return Decimal::parse(value.toString()).value_or(Decimal());
    return Decimal::fromJson(value).value_or(Decimal());
}

Decimal QrValue::lineAmount(Decimal unitPrice, qint64 quantity) {
    return decimalProduct(unitPrice, Decimal::fromWhole(quantity).value_or(Decimal()));
}

// Only ISO 8601 text is accepted; a number, such as an epoch time, gives nullopt. Qt takes a text
// without an offset as local time.
std::optional<QDateTime> QrValue::asDate(const QJsonValue &value) {
    if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
    const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

// Lines ----------------------------------------------------------------------------------------

QrRequestItemModel QrRequestItemModel::fromMap(const QJsonObject &map) {
    QrRequestItemModel item;
    item.id = QrValue::asStr(map.value("id"_L1)).value_or(QString());
    item.requestId = QrValue::asStr(map.value("request_id"_L1)).value_or(QString());
    item.productId = QrValue::asStr(map.value("product_id"_L1)).value_or(QString());
    item.productName = QrValue::asStr(map.value("product_name"_L1)).value_or(QString());
    item.unitPrice = QrValue::asAmount(map.value("unit_price"_L1));
    const QJsonValue quantity = map.value("quantity"_L1);
    item.quantity = quantity.isUndefined() ? 1 : QrValue::asInt(quantity);
    // Unit price and quantity must be read before this, since a missing or null subtotal is their
    // product: 15000 × 2 gives 30000. A subtotal that is present but unreadable becomes 0 instead.
    const QJsonValue subtotal = map.value("subtotal"_L1);
    item.subtotal = subtotal.isUndefined() || subtotal.isNull() ? QrValue::lineAmount(item.unitPrice, item.quantity)
                                                                : QrValue::asAmount(subtotal);
    // Modifiers may come as an array or as a text holding one. Text that does not parse, or holds
    // something other than an array, leaves the list empty and the line is still read.
    const QJsonValue mods = map.value("modifiers_json"_L1);
    if (mods.isArray()) {
        item.modifiersJson = mapsOf(mods.toArray());
    } else if (mods.isString() && !mods.toString().isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(mods.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) item.modifiersJson = mapsOf(doc.array());
    }
    item.note = QrValue::asStr(map.value("note"_L1)).value_or(QString());
    return item;
}

// Modifiers go out as a real array even when they were read from text. A subtotal of zero or less
// is replaced by unit price × quantity, so 15000 × 2 with no subtotal set is written as 30000.
QJsonObject QrRequestItemModel::toMap() const {
    QJsonArray mods;
    for (const QJsonObject &m : modifiersJson) mods.append(m);
    return {{"id", id},
            {"request_id", requestId},
            {"product_id", productId},
            {"product_name", productName},
            {"unit_price", unitPrice.toJson()},
            {"quantity", quantity},
            {"subtotal", (subtotal > 0 ? subtotal : QrValue::lineAmount(unitPrice, quantity)).toJson()},
            {"modifiers_json", mods},
            {"note", note}};
}

// The subtotal does not follow the quantity: changing 2 to 3 on a 30000 line without passing a
// subtotal keeps 30000, and toMap writes it because it is positive.
QrRequestItemModel QrRequestItemModel::copyWith(std::optional<qint64> newQuantity,
                                                std::optional<Decimal> newSubtotal) const {
    QrRequestItemModel out = *this;
    if (newQuantity) out.quantity = *newQuantity;
    if (newSubtotal) out.subtotal = *newSubtotal;
    return out;
}

// Requests -------------------------------------------------------------------------------------

QrRequestModel QrRequestModel::fromMap(const QJsonObject &map) {
    // Where a field has two spellings, the first non-empty one wins. The total is taken as sent,
    // not summed from the lines, and a missing version reads as 1.
    QrRequestModel r;
    r.id = firstStr(map, {"id", "request_id"}).value_or(QString());
    r.storeId = QrValue::asStr(map.value("store_id"_L1)).value_or(QString());
    r.channelId = QrValue::asStr(map.value("channel_id"_L1)).value_or(QString());
    r.type = QrChannelType::normalize(firstStr(map, {"type", "channel_type"}));
    r.tableId = QrValue::asStr(map.value("table_id"_L1));
    r.tableName = QrValue::asStr(map.value("table_name"_L1));
    // The nested table object is asked only when the flat name is missing or empty, first for its
    // name, then for its label.
    if (!r.tableName) {
        const QJsonValue table = map.value("table"_L1);
        if (table.isObject()) r.tableName = firstStr(table.toObject(), {"name", "label"});
    }
    r.pickupCode = QrValue::asStr(map.value("pickup_code"_L1));
    r.trackingToken = QrValue::asStr(map.value("tracking_token"_L1)).value_or(QString());
    r.status = QrStatus::normalize(QrValue::asStr(map.value("status"_L1)));
    // Kept as sent, without normalising, so isPaid accepts only an exact lower-case "paid".
    r.paymentStatus = QrValue::asStr(map.value("payment_status"_L1)).value_or(QStringLiteral("unpaid"));
    r.claimedBy = QrValue::asStr(map.value("claimed_by"_L1));
    r.customerNote = firstStr(map, {"customer_note", "note"}).value_or(QString());
    r.rejectReason = QrValue::asStr(map.value("reject_reason"_L1));
    r.totalAmount = QrValue::asAmount(map.value("total_amount"_L1));
    r.version = QrValue::asInt(map.value("version"_L1));
    r.createdAt = QrValue::asDate(map.value("created_at"_L1));
    r.updatedAt = QrValue::asDate(map.value("updated_at"_L1));
    r.expiresAt = QrValue::asDate(map.value("expires_at"_L1));
    // toArray gives an empty array for a missing or different value, so a request without items
    // still reads; entries that are not objects are skipped.
    const QJsonArray lines = map.value("items"_L1).toArray();
    r.items.reserve(lines.size());
    for (const QJsonValue &line : lines) {
        if (line.isObject()) r.items.append(QrRequestItemModel::fromMap(line.toObject()));
    }
    return r;
}

// Writes the normalised form: a request read as "confirmed" goes out as "claimed". A table name
// found in the nested object goes out as the flat table_name.
QJsonObject QrRequestModel::toMap() const {
    QJsonArray lines;
    for (const QrRequestItemModel &item : items) lines.append(item.toMap());
    return {{"id", id},
            {"store_id", storeId},
            {"channel_id", channelId},
            {"type", type},
            {"table_id", orNull(tableId)},
            {"table_name", orNull(tableName)},
            {"pickup_code", orNull(pickupCode)},
            {"tracking_token", trackingToken},
            {"status", status},
            {"payment_status", paymentStatus},
            {"claimed_by", orNull(claimedBy)},
            {"customer_note", customerNote},
            {"reject_reason", orNull(rejectReason)},
            {"total_amount", totalAmount.toJson()},
            {"version", version},
            {"created_at", orNull(createdAt)},
            {"updated_at", orNull(updatedAt)},
            {"expires_at", orNull(expiresAt)},
            {"items", lines}};
}

QrRequestModel QrRequestModel::copyWith(qint64 newVersion) const {
    QrRequestModel out = *this;
    out.version = newVersion;
    return out;
}

// Relies on a normalised status: "awaiting_payment" counts as open because fromMap turned it into
// "claimed", but the raw word set directly on the struct would not.
bool QrRequestModel::isOpen() const {
    return status == QLatin1String("submitted") || status == QLatin1String("claimed");
}

bool QrRequestModel::isPaid() const { return paymentStatus == QLatin1String("paid"); }

QString QrRequestModel::displayPickupCode() const {
    if (!pickupCode) return {};
    // All "#" signs are removed before one is put back, so "Q01", "#Q01" and "# Q01" all show as
    // "#Q01". A code with nothing else in it gives an empty text.
    const QString rest = QString(*pickupCode).remove(QLatin1Char('#')).trimmed();
    return rest.isEmpty() ? QString() : QLatin1Char('#') + rest;
}

// A blank table name is replaced by a placeholder, and the takeaway title carries a code only when
// displayPickupCode returns one, as in "Mang đi #Q01".
QString QrRequestModel::displayTitle() const {
    if (type == QLatin1String("TABLE_SHARED")) {
        const QString name = tableName.value_or(QString()).trimmed();
        return name.isEmpty() ? QStringLiteral("Chưa chọn bàn") : name;
    }
    const QString code = displayPickupCode();
    return code.isEmpty() ? QStringLiteral("Mang đi") : QStringLiteral("Mang đi ") + code;
}

// Channels -------------------------------------------------------------------------------------

QrChannelModel QrChannelModel::fromMap(const QJsonObject &map, const QDateTime &now) {
    QrChannelModel c;
    c.id = fixedText(map, "id").value_or(QString());
    c.storeId = fixedText(map, "store_id");
    auto type = fixedText(map, "type");
    // The second key is tried only when the first is null or absent. Unlike with firstStr, an
    // empty "type" is accepted and normalises to "TABLE_SHARED" without a look at channel_type.
    if (!type) type = fixedText(map, "channel_type");
    c.type = QrChannelType::normalize(type);
    c.channelCode = fixedText(map, "channel_code").value_or(QString());
    c.name = fixedText(map, "name").value_or(QString());
    c.isActive = fixedBool(map, "is_active").value_or(true);
    c.paymentMode = fixedText(map, "payment_mode").value_or(QStringLiteral("PAY_BEFORE_KITCHEN"));
    // Dates use the tolerant reader even here, so an unreadable one does not throw.
    c.createdAt = QrValue::asDate(map.value("created_at")).value_or(now);
    c.lockedAt = QrValue::asDate(map.value("locked_at"));
    c.lockedReason = fixedText(map, "locked_reason");
    c.requireTicket = fixedBool(map, "require_ticket").value_or(false);
    c.turnstileSiteKey = fixedText(map, "turnstile_site_key").value_or(QString());
    return c;
}

// Settings -------------------------------------------------------------------------------------

QrOrderSettingsModel QrOrderSettingsModel::fromMap(const QJsonObject &map) {
    // Starts from the struct's defaults and overwrites only fields whose key carries a value. With
    // counter_width_mm null or absent the width stays 148, while the text "148" throws. An empty
    // text does replace a default.
    QrOrderSettingsModel s;
    const auto text = [&map](const char *key, QString &field) {
        if (auto v = fixedText(map, key)) field = *v;
    };
    const auto flag = [&map](const char *key, bool &field) {
        if (auto v = fixedBool(map, key)) field = *v;
    };
    const auto number = [&map](const char *key, double &field) {
        if (auto v = fixedNumber(map, key)) field = *v;
    };
    flag("is_table_enabled", s.isTableEnabled);
    flag("is_counter_enabled", s.isCounterEnabled);
    text("custom_base_url", s.customBaseUrl);
    text("counter_payment_mode", s.counterPaymentMode);
    text("transfer_bank_bin", s.transferBankBin);
    text("transfer_account_no", s.transferAccountNo);
    text("transfer_account_name", s.transferAccountName);
    text("counter_preset", s.counterPreset);
    text("counter_size_preset", s.counterSizePreset);
    number("counter_width_mm", s.counterWidthMm);
    number("counter_height_mm", s.counterHeightMm);
    text("counter_title", s.counterTitle);
    text("counter_subtitle", s.counterSubtitle);
    text("counter_instructions", s.counterInstructions);
    flag("show_counter_notice", s.showCounterNotice);
    text("counter_notice_text", s.counterNoticeText);
    text("wifi_ssid", s.wifiSsid);
    text("wifi_password", s.wifiPassword);
    text("hotline", s.hotline);
    text("opening_hours", s.openingHours);
    text("promo_footer", s.promoFooter);
    return s;
}

// Writes all fields, defaults included, so a saved object keeps its values even if the defaults
// change later. Keys must match those in fromMap: a field added on one side only is lost on the
// round trip.
QJsonObject QrOrderSettingsModel::toMap() const {
    return {{"is_table_enabled", isTableEnabled},
            {"is_counter_enabled", isCounterEnabled},
            {"custom_base_url", customBaseUrl},
            {"counter_payment_mode", counterPaymentMode},
            {"transfer_bank_bin", transferBankBin},
            {"transfer_account_no", transferAccountNo},
            {"transfer_account_name", transferAccountName},
            {"counter_preset", counterPreset},
            {"counter_size_preset", counterSizePreset},
            {"counter_width_mm", counterWidthMm},
            {"counter_height_mm", counterHeightMm},
            {"counter_title", counterTitle},
            {"counter_subtitle", counterSubtitle},
            {"counter_instructions", counterInstructions},
            {"show_counter_notice", showCounterNotice},
            {"counter_notice_text", counterNoticeText},
            {"wifi_ssid", wifiSsid},
            {"wifi_password", wifiPassword},
            {"hotline", hotline},
            {"opening_hours", openingHours},
            {"promo_footer", promoFooter}};
}

// nullopt keeps the current value, while an empty text clears it.
QrOrderSettingsModel QrOrderSettingsModel::copyWith(std::optional<QString> newBaseUrl, std::optional<QString> newBin,
                                                    std::optional<QString> newAccountNo,
                                                    std::optional<QString> newAccountName) const {
    QrOrderSettingsModel out = *this;
    if (newBaseUrl) out.customBaseUrl = *newBaseUrl;
    if (newBin) out.transferBankBin = *newBin;
    if (newAccountNo) out.transferAccountNo = *newAccountNo;
    if (newAccountName) out.transferAccountName = *newAccountName;
    return out;
}
