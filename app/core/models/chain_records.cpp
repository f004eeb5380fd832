/*
 * Turns the JSON replies about store chains into plain records and gives a refusal code its
 * Vietnamese sentence. An outer record's fromJson reads its own keys and hands nested arrays to
 * listOf, which calls the element type's fromJson. The strict readers take an absent or null key
 * as empty or zero but throw on another type, so one bad strict field at any depth aborts the
 * outermost call and no half-filled record comes back. The lenient readers give an empty optional
 * instead.
 */
#include "core/models/chain_records.h"

#include <QHash>
#include <QJsonArray>
#include <cmath>

#include "core/utils/server_time.h"

namespace {

// Being noreturn, it lets the readers below use the value straight after the check without another
// branch.
[[noreturn]] void malformed(const QString &key) {
    throw AppException(QStringLiteral("Dữ liệu chuỗi không hợp lệ (") + key + QStringLiteral(")."));
}

// A number or boolean is refused rather than turned into text, so 12 where "12" belongs throws.
QString text(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isString()) malformed(key);
    return v.toString();
}

// An absent key throws here too, because an undefined value is not a string. An empty string
// passes.
QString requiredText(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) malformed(key);
    return v.toString();
}

// Keeps "no value" apart from an empty string, which text() would merge.
std::optional<QString> optionalText(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (!v.isString()) malformed(key);
    return v.toString();
}

// The fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3. A number sent as text, such as
// "5", is refused.
qint64 strictInt(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return 0;
    if (!v.isDouble() || !std::isfinite(v.toDouble())) malformed(key);
    return qint64(std::trunc(v.toDouble()));
}

Decimal strictReal(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return {};
    const std::optional<Decimal> d = Decimal::fromJson(v);
    if (!d) malformed(key);
    return *d;
}

// A wrong type looks the same as an absent key here: both give none, and the rest of the record is
// still read.
std::optional<qint64> lenientInt(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return qint64(std::trunc(v.toDouble()));
}

std::optional<Decimal> lenientReal(const QJsonObject &o, const QString &key) { return Decimal::fromJson(o.value(key)); }

// A value that is neither text nor null throws in optionalText before any parsing of the time
// starts.
std::optional<QDateTime> dateTime(const QJsonObject &o, const QString &key) {
    const std::optional<QString> raw = optionalText(o, key);
    return parseServerTime(raw);
}

QJsonObject objectOf(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined()) return {};
    if (!v.isObject()) malformed(key);
    return v.toObject();
}

// T needs a static fromJson taking a QJsonObject. The order of the array is kept.
template <class T>
QList<T> listOf(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    QList<T> out;
    if (v.isNull() || v.isUndefined()) return out;
    if (!v.isArray()) malformed(key);
    for (const QJsonValue &e : v.toArray()) {
        // One element that is not an object fails the whole list instead of being skipped, so a
        // list that comes back is never silently short.
        if (!e.isObject()) malformed(key);
        out << T::fromJson(e.toObject());
    }
    return out;
}

}  // namespace

// The braces are evaluated left to right, so a missing store_id is reported before a bad name or
// code. The values must follow the order of the struct's fields.
ChainStoreRef ChainStoreRef::fromJson(const QJsonObject &o) {
    return {requiredText(o, QStringLiteral("store_id")), text(o, QStringLiteral("name")), text(o, QStringLiteral("store_code"))};
}

StoreChain StoreChain::fromJson(const QJsonObject &o) {
    return {requiredText(o, QStringLiteral("id")), text(o, QStringLiteral("name")), listOf<ChainStoreRef>(o, QStringLiteral("stores"))};
}

OwnedStore OwnedStore::fromJson(const QJsonObject &o) {
    return {requiredText(o, QStringLiteral("store_id")), text(o, QStringLiteral("name")), text(o, QStringLiteral("store_code")),
            optionalText(o, QStringLiteral("chain_id"))};
}

MyChains MyChains::fromJson(const QJsonObject &o) {
    return {listOf<StoreChain>(o, QStringLiteral("chains")), listOf<OwnedStore>(o, QStringLiteral("owned_stores"))};
}

// An absent store_id gives an empty id here rather than an error, which lets ChainReport::fromJson
// read the totals object with the same code.
StoreMetrics StoreMetrics::fromJson(const QJsonObject &o) {
    StoreMetrics m;
    m.storeId = text(o, QStringLiteral("store_id"));
    m.name = text(o, QStringLiteral("name"));
    m.storeCode = text(o, QStringLiteral("store_code"));
    m.orders = strictInt(o, QStringLiteral("orders"));
    m.revenue = strictReal(o, QStringLiteral("revenue"));
    m.avgOrderValue = strictReal(o, QStringLiteral("avg_order_value"));
    m.cashRevenue = strictReal(o, QStringLiteral("cash_revenue"));
    m.transferRevenue = strictReal(o, QStringLiteral("transfer_revenue"));
    m.cardRevenue = strictReal(o, QStringLiteral("card_revenue"));
    m.discount = strictReal(o, QStringLiteral("discount"));
    // These stay empty when not sent, so a reader of the record can tell "unknown" from a real
    // zero.
    m.grossRevenue = lenientReal(o, QStringLiteral("gross_revenue"));
    m.voidCount = lenientInt(o, QStringLiteral("void_count"));
    m.voidAmount = lenientReal(o, QStringLiteral("void_amount"));
    (void)lenientReal(o, QStringLiteral("wallet_revenue"));  // read, not kept
    // Has to be asked of the object itself, since dateTime() gives none for an absent key and for
    // null alike.
    m.hasFirstOrderAt = o.contains(QStringLiteral("first_order_at"));
    m.firstOrderAt = dateTime(o, QStringLiteral("first_order_at"));
    return m;
}

// The optional figures stay empty and hasFirstOrderAt stays false, so this does not equal a record
// read from a reply that sends explicit zeros.
StoreMetrics StoreMetrics::zero(const QString &storeId, const QString &name) {
    StoreMetrics m;
    m.storeId = storeId;
    m.name = name;
    return m;
}

ChainDailyPoint ChainDailyPoint::fromJson(const QJsonObject &o) {
    return {text(o, QStringLiteral("date")), text(o, QStringLiteral("store_id")), strictInt(o, QStringLiteral("orders")),
            strictReal(o, QStringLiteral("revenue"))};
}

ChainReport ChainReport::fromJson(const QJsonObject &o) {
    const QJsonObject chain = objectOf(o, QStringLiteral("chain"));
    const QJsonObject totals = objectOf(o, QStringLiteral("totals"));
    ChainReport r;
    r.chainName = text(chain, QStringLiteral("name"));
    r.stores = listOf<StoreMetrics>(o, QStringLiteral("stores"));
    // A copy is changed so that the fixed name replaces whatever name the totals carry, even one
    // of a wrong type that would otherwise throw.
    QJsonObject named = totals;
    named.insert(QStringLiteral("name"), QStringLiteral("Tổng"));
    r.totals = StoreMetrics::fromJson(named);
    // Taken from the totals as sent, not counted from r.stores, so the two may differ.
    r.storeCount = strictInt(totals, QStringLiteral("store_count"));
    r.daily = listOf<ChainDailyPoint>(o, QStringLiteral("daily"));
    r.excludedStores = listOf<ChainStoreRef>(o, QStringLiteral("excluded_stores"));
    return r;
}

// The base class is built before m_code, so messageFor still sees the code before it is moved
// away. refreshWhat() waits for the body, where m_code is set and virtual calls reach this class's
// toString().
ChainException::ChainException(QString code) : AppException(messageFor(code)), m_code(std::move(code)) { refreshWhat(); }

QString ChainException::toString() const { return QStringLiteral("ChainException(") + m_code + u')'; }

QString ChainException::messageFor(const QString &code) {
    static const QHash<QString, QString> messages{
        {QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.")},
        {QStringLiteral("OWNER_ONLY"), QStringLiteral("Chỉ Chủ quán mới tạo được chuỗi.")},
        {QStringLiteral("STORE_OWNER_ONLY"), QStringLiteral("Bạn không phải Chủ của cửa hàng này.")},
        {QStringLiteral("CHAIN_NOT_FOUND"), QStringLiteral("Không tìm thấy chuỗi hoặc bạn không phải chủ chuỗi.")},
        {QStringLiteral("STORE_ALREADY_IN_CHAIN"), QStringLiteral("Cửa hàng này đã thuộc một chuỗi khác.")},
        {QStringLiteral("STORE_NOT_IN_CHAIN"), QStringLiteral("Cửa hàng này không còn trong chuỗi.")},
        {QStringLiteral("DUPLICATE_NAME"), QStringLiteral("Bạn đã có chuỗi trùng tên này.")},
        {QStringLiteral("INVALID_NAME"), QStringLiteral("Tên chuỗi phải từ 1 đến 80 ký tự.")},
        {QStringLiteral("TOO_MANY_CHAINS"), QStringLiteral("Đã đạt số chuỗi tối đa.")},
        {QStringLiteral("CHAIN_FULL"), QStringLiteral("Chuỗi đã đạt số cửa hàng tối đa.")},
        {QStringLiteral("INVALID_RANGE"), QStringLiteral("Khoảng thời gian không hợp lệ.")},
    };
    // The match is exact and case-sensitive. An unlisted code falls through to a general sentence
    // that shows the code itself.
    const auto it = messages.constFind(code);
    if (it != messages.constEnd()) return *it;
    return QStringLiteral("Có lỗi xảy ra (") + code + QStringLiteral("). Vui lòng thử lại.");
}
