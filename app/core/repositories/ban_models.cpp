/*
 * Turns rows of the dine-in tables, as JSON, into plain structs, and holds the comparisons and
 * conversions these need. Each fromMap reads its columns through the small typed readers at the
 * top: in general a missing or null column gets a default or stays empty, while a column of the
 * wrong type throws BanRowTypeError. Times are read more leniently, since _toMs answers 0 for what
 * it cannot read. The ban_repository functions also serve the code that sorts tables by name and
 * matches a new line against a stored one.
 */
#include "core/repositories/ban_models.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/utils/canonical_json.h"

namespace {

[[noreturn]] void typeFail(const QString &table, const QString &column) {
    throw BanRowTypeError(QStringLiteral("%1.%2 has a value of the wrong type").arg(table, column));
}

bool absent(const QJsonValue &v) { return v.isNull() || v.isUndefined(); }

QString textOr(const QJsonObject &row, const QString &table, const QString &column, const QString &fallback = {}) {
    const QJsonValue v = row.value(column);
    if (absent(v)) return fallback;
    if (!v.isString()) typeFail(table, column);
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject &row, const QString &table, const QString &column) {
    const QJsonValue v = row.value(column);
    if (absent(v)) return std::nullopt;
    if (!v.isString()) typeFail(table, column);
    return v.toString();
}

// Whole numbers only, so 2.0 passes and 2.5 does not. The bound is 2^53, below which a double
// holds each whole number exactly, which makes the later cast to qint64 lossless.
bool isIntegral(const QJsonValue &v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15;
}

std::optional<qint64> optionalInt(const QJsonObject &row, const QString &table, const QString &column) {
    const QJsonValue v = row.value(column);
    if (absent(v)) return std::nullopt;
    if (!isIntegral(v)) typeFail(table, column);
    return qint64(v.toDouble());
}

std::optional<double> optionalReal(const QJsonObject &row, const QString &table, const QString &column) {
    const QJsonValue v = row.value(column);
    if (absent(v)) return std::nullopt;
    if (!v.isDouble()) typeFail(table, column);
    return v.toDouble();
}

// The value goes as it is to Decimal::fromJson, which decides what counts as a number; a result of
// none is a type error, not a missing value.
std::optional<Decimal> optionalDecimal(const QJsonObject &row, const QString &table, const QString &column) {
    const QJsonValue v = row.value(column);
    if (absent(v)) return std::nullopt;
    const std::optional<Decimal> d = Decimal::fromJson(v);
    if (!d) typeFail(table, column);
    return d;
}

std::optional<bool> optionalBool(const QJsonObject &row, const QString &table, const QString &column) {
    const QJsonValue v = row.value(column);
    if (absent(v)) return std::nullopt;
    if (!v.isBool()) typeFail(table, column);
    return v.toBool();
}

QString requiredId(const QJsonObject &row, const QString &table) {
    const QJsonValue v = row.value(QStringLiteral("id"));
    if (!v.isString()) typeFail(table, QStringLiteral("id"));
    return v.toString();
}

// A value in its default text form: a text as itself, 2 as "2", 2.0 as "2.0".
QString defaultText(const JsonValue &v) {
    if (v.type() == JsonValue::Type::String) return v.toString();
    return QString::fromUtf8(CanonicalJson::write(v));
}

// The key by which two modifiers count as the same choice. {"type":"topping","id":5,"qty":2} gives
// "topping:5:2"; with only an id of "a" the defaults fill in and give "modifier:a:1".
QString canonicalString(const JsonValue &element) {
    if (element.type() != JsonValue::Type::Object) return QString();
    const JsonObject &o = element.toObject();
    const JsonValue type = o.value(QStringLiteral("type"));
    const JsonValue id = o.value(QStringLiteral("id"));
    const JsonValue qty = o.value(QStringLiteral("qty"));
    const bool hasType = o.contains(QStringLiteral("type")) && !type.isNull();
    const bool hasId = o.contains(QStringLiteral("id")) && !id.isNull();
    const bool hasQty = o.contains(QStringLiteral("qty")) && !qty.isNull();
    return (hasType ? defaultText(type) : QStringLiteral("modifier")) + QLatin1Char(':') +
           (hasId ? defaultText(id) : QString()) + QLatin1Char(':') + (hasQty ? defaultText(qty) : QStringLiteral("1"));
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Cuts a name where digits and other characters meet: "Ban 12A" gives "Ban ", "12" and "A". No run
// is empty, which lets compareNatural look at the first character of each; an empty name gives no
// runs.
QStringList naturalRuns(const QString &s) {
    QStringList runs;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= s.size(); ++i) {
        if (i == s.size() || isAsciiDigit(s[i]) != isAsciiDigit(s[i - 1])) {
            runs << s.mid(start, i - start);
            start = i;
        }
    }
    return runs;
}

// Digit runs of any length: without their leading zeros, the longer is larger, equal lengths
// compare digit by digit.
int compareDigitRuns(const QString &a, const QString &b) {
    // Skipping zeros stops before the last digit, so "000" keeps one "0" to compare. "010" against
    // "9" becomes "10" against "9" and is larger by length; nothing is converted to a number, so
    // nothing can overflow.
    qsizetype i = 0, j = 0;
    while (i < a.size() - 1 && a[i] == QLatin1Char('0')) ++i;
    while (j < b.size() - 1 && b[j] == QLatin1Char('0')) ++j;
    const QStringView x = QStringView(a).mid(i), y = QStringView(b).mid(j);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The shapes the database and this app write ("2026-12-15T11:00:00Z", "…00.123456+07:00"),
// read without QDateTime's general parser: a floor poll reads hundreds of them. Anything else is
// left to it.
std::optional<qint64> isoTimestampMs(QStringView s) {
    // Reads exactly width digits at a position, or fails without touching out when the text is too
    // short or holds anything else.
    const auto number = [&s](qsizetype at, int width, int &out) {
        if (at + width > s.size()) return false;
        int v = 0;
        for (qsizetype i = at; i < at + width; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
        }
        out = v;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Nineteen characters of date and time plus at least one for the zone. The length is tested
    // first because the separators are indexed directly; a text without a zone falls to QDateTime,
    // which reads it as local time.
    if (s.size() < 20 || !number(0, 4, year) || s[4] != u'-' || !number(5, 2, month) || s[7] != u'-' ||
        !number(8, 2, day) || s[10] != u'T' || !number(11, 2, hour) || s[13] != u':' || !number(14, 2, minute) ||
        s[16] != u':' || !number(17, 2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    qsizetype i = 19;
    int ms = 0;
    if (s[i] == u'.') {
        // Up to microseconds, as the database writes them, rounded to the nearest millisecond
        // as QDateTime rounds them; a rounding up into the next second is left to it.
        int digits = 0, fraction = 0;
        for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits)
            fraction = fraction * 10 + (s[i].unicode() - u'0');
        if (digits == 0 || digits > 6) return std::nullopt;
        int scale = 1;
        // Fills up to six digits: ".5" becomes 500000, and with scale 1000 that is 500 ms;
        // ".123456" gives (123456 + 500) / 1000 = 123.
        for (int d = digits; d < 6; ++d) fraction *= 10;
        for (int d = 3; d < 6; ++d) scale *= 10;
        ms = (fraction + scale / 2) / scale;
        // ".9996" would round to 1000 ms.
        if (ms > 999) return std::nullopt;
    }
    int offsetSeconds = 0;
    // Z needs no work, as the offset is already 0; either form must end the text exactly.
    if (i + 1 == s.size() && s[i] == u'Z') {
    } else if (i + 6 == s.size() && (s[i] == u'+' || s[i] == u'-') && s[i + 3] == u':') {
        int oh = 0, om = 0;
        if (!number(i + 1, 2, oh) || !number(i + 4, 2, om) || oh > 14 || om > 59) return std::nullopt;
        offsetSeconds = (s[i] == u'-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    constexpr qint64 kEpochJulianDay = 2440588;
    // The offset is taken away to reach UTC: 1970-01-02T07:00:00+07:00 is one day after the epoch
    // day plus 25200 - 25200 seconds, so 86400000.
    return (date.toJulianDay() - kEpochJulianDay) * 86400000 +
           qint64(hour * 3600 + minute * 60 + second - offsetSeconds) * 1000 + ms;
}

}  // namespace

namespace ban_repository {

qint64 _toMs(const QJsonValue &value) {
    // A fraction such as 1.5 is neither whole nor a string and answers 0.
    if (isIntegral(value)) return qint64(value.toDouble());
    if (!value.isString()) return 0;
    const QString text = value.toString().trimmed();
    if (const std::optional<qint64> fast = isoTimestampMs(text)) return *fast;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) {
        // Fractions beyond milliseconds ("…00.123456Z", as the database writes them) are cut.
        static const QRegularExpression longFraction(QStringLiteral("^(.*\\.\\d{3})\\d+(.*)$"));
        const QRegularExpressionMatch m = longFraction.match(text);
        // "…00.1234567Z" is split into "…00.123" and "Z", so the digits after the third go but the
        // zone stays.
        if (m.hasMatch()) t = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!t.isValid()) return 0;
    return t.toMSecsSinceEpoch();
}

// Goes run by run and is decided by the first that differs: "B2" and "B10" share "B", then 2 is
// less than 10. A digit run against a text run is compared as text.
int compareNatural(const QString &a, const QString &b) {
    const QStringList x = naturalRuns(a), y = naturalRuns(b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i]) continue;
        if (isAsciiDigit(x[i][0]) && isAsciiDigit(y[i][0])) return compareDigitRuns(x[i], y[i]);
        const int c = x[i].compare(y[i]);
        return c < 0 ? -1 : 1;
    }
    // All shared runs are equal, so the name with fewer runs comes first: "B2" before "B2x".
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

quint32 _hexToInt(const std::optional<QString> &hex) {
    if (!hex || hex->isEmpty()) return kDefaultZoneColor;
    QString digits = *hex;
    digits.remove(QLatin1Char('#'));
    bool ok = false;
    // The opaque alpha goes in front: "#1C2151" is read as FF1C2151.
    const qulonglong v = (QStringLiteral("FF") + digits).toULongLong(&ok, 16);
    // Without the isEmpty test a lone "#" would parse as FF; eight digits make ten with the
    // prefix, exceed 32 bits and get the default.
    if (!ok || digits.isEmpty() || v > 0xFFFFFFFFull) return kDefaultZoneColor;
    return quint32(v);
}

// Drops the alpha and pads to six digits, so 0xFF00000A gives "#00000A"; _hexToInt puts FF back
// when it is read.
QString _intToHex(quint32 value) {
    return QLatin1Char('#') + QString::number(value & 0xFFFFFFu, 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

bool _areModifiersEqual(const std::optional<QString> &a, const std::optional<QString> &b) {
    const QString x = a ? a->trimmed() : QString();
    const QString y = b ? b->trimmed() : QString();
    // Missing, empty and blank all mean no modifiers, and are settled before the parser sees them.
    if (x.isEmpty() && y.isEmpty()) return true;
    if (x.isEmpty() || y.isEmpty()) return false;
    JsonValue first, second;
    try {
        first = CanonicalJson::read(x);
        second = CanonicalJson::read(y);
    } catch (const JsonFormatError &) {
        return x == y;
    }
    if (first.type() != JsonValue::Type::Array || second.type() != JsonValue::Type::Array) return x == y;
    if (first.toArray().size() != second.toArray().size()) return false;
    QStringList left, right;
    for (const JsonValue &e : first.toArray()) left << canonicalString(e);
    for (const JsonValue &e : second.toArray()) right << canonicalString(e);
    // Sorting makes the order of choosing irrelevant but keeps repeats: [a, a, b] and [a, b, b]
    // stay different.
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left == right;
}

}  // namespace ban_repository

BanZoneModel BanZoneModel::fromMap(const QJsonObject &row) {
    const QString t = QStringLiteral("ban_zones");
    BanZoneModel z;
    z.id = requiredId(row, t);
    z.storeId = textOr(row, t, QStringLiteral("store_id"));
    z.name = textOr(row, t, QStringLiteral("name"));
    const QJsonValue colorValue = row.value(QStringLiteral("color_value"));
    if (!absent(colorValue)) {
        if (!colorValue.isDouble()) typeFail(t, QStringLiteral("color_value"));
        // Going through qint64 lets a signed colour wrap to the same bits: -14933679 and
        // 4280033617 both give 0xFF1C2151.
        z.colorValue = quint32(qint64(std::trunc(colorValue.toDouble())));
    } else {
        const QJsonValue color = row.value(QStringLiteral("color"));
        // Only consulted when color_value is absent; a color that is not a string gets the default
        // instead of an error.
        z.colorValue = ban_repository::_hexToInt(color.isString() ? std::optional<QString>(color.toString()) : std::nullopt);
    }
    z.iconCode = int(optionalInt(row, t, QStringLiteral("icon_code")).value_or(ban_repository::kDefaultZoneIcon));
    z.sortOrder = int(optionalInt(row, t, QStringLiteral("sort_order")).value_or(0));
    z.isActive = optionalBool(row, t, QStringLiteral("is_active")).value_or(true);
    return z;
}

QJsonObject BanZoneModel::toMap(qint64 nowMs) const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("store_id"), storeId},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("color"), ban_repository::_intToHex(colorValue)},
                       {QStringLiteral("icon_code"), iconCode},
                       {QStringLiteral("sort_order"), sortOrder},
                       {QStringLiteral("is_active"), isActive},
                       {QStringLiteral("created_at"), nowMs},
                       {QStringLiteral("updated_at"), nowMs}};
}

BanTableModel BanTableModel::fromMap(const QJsonObject &row) {
    const QString t = QStringLiteral("ban_dining_tables");
    BanTableModel m;
    m.id = requiredId(row, t);
    m.zoneId = textOr(row, t, QStringLiteral("zone_id"));
    m.storeId = textOr(row, t, QStringLiteral("store_id"));
    const std::optional<QString> name = optionalText(row, t, QStringLiteral("name"));
    const std::optional<QString> label = optionalText(row, t, QStringLiteral("label"));
    // label stands in only when name is null or missing; an empty name is kept. Both are read
    // first, so a wrong type in either fails the row.
    m.name = name ? *name : label.value_or(QString());
    const std::optional<qint64> capacity = optionalInt(row, t, QStringLiteral("capacity"));
    const std::optional<qint64> seats = optionalInt(row, t, QStringLiteral("seats"));
    // capacity wins over seats, even when it is 0; 4 when neither is there.
    m.capacity = int(capacity ? *capacity : seats.value_or(4));
    m.sortOrder = int(optionalInt(row, t, QStringLiteral("sort_order")).value_or(0));
    m.isActive = optionalBool(row, t, QStringLiteral("is_active")).value_or(true);
    m.posX = optionalReal(row, t, QStringLiteral("pos_x"));
    m.posY = optionalReal(row, t, QStringLiteral("pos_y"));
    return m;
}

BanSessionModel BanSessionModel::fromMap(const QJsonObject &row) {
    const QString t = QStringLiteral("ban_sessions");
    BanSessionModel s;
    s.id = requiredId(row, t);
    s.tableId = textOr(row, t, QStringLiteral("table_id"));
    s.openedAt = ban_repository::_toMs(row.value(QStringLiteral("opened_at")));
    s.guestCount = int(optionalInt(row, t, QStringLiteral("guest_count")).value_or(1));
    // Not kept, but a row of the wrong shape is refused all the same.
    for (const char *c : {"store_id", "status", "waiter_id"}) optionalText(row, t, QString::fromLatin1(c));
    optionalReal(row, t, QStringLiteral("total_amount"));
    return s;
}

BanSessionItemModel BanSessionItemModel::fromMap(const QJsonObject &row) {
    const QString t = QStringLiteral("ban_session_items");
    BanSessionItemModel i;
    i.id = requiredId(row, t);
    i.sessionId = textOr(row, t, QStringLiteral("session_id"));
    i.productId = textOr(row, t, QStringLiteral("product_id"));
    i.productName = textOr(row, t, QStringLiteral("product_name"));
    const std::optional<Decimal> unitPrice = optionalDecimal(row, t, QStringLiteral("unit_price"));
    const std::optional<Decimal> price = optionalDecimal(row, t, QStringLiteral("price"));
    // A unit_price of 0 is a price and does not fall back to price; with neither column the line
    // costs 0.
    i.unitPrice = unitPrice ? *unitPrice : price.value_or(Decimal());
    i.quantity = optionalDecimal(row, t, QStringLiteral("quantity")).value_or(Decimal(1));
    i.note = optionalText(row, t, QStringLiteral("note"));
    i.modifiersJson = optionalText(row, t, QStringLiteral("modifiers_json"));
    i.addedAt = ban_repository::_toMs(row.value(QStringLiteral("added_at")));
    const QJsonValue status = row.value(QStringLiteral("kitchen_status"));
    // "pending" and a missing status both become chuaGui, so code that asks whether a line is
    // unsent has one value to test.
    if (absent(status) || status == QJsonValue(QStringLiteral("pending"))) {
        i.kitchenStatus = kitchen_state::chuaGui;
    } else {
        if (!status.isString()) typeFail(t, QStringLiteral("kitchen_status"));
        i.kitchenStatus = status.toString();
    }
    i.addedBy = optionalText(row, t, QStringLiteral("added_by"));
    return i;
}
