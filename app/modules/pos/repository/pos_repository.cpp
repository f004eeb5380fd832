/*
 * Books counter sales through server functions and reads the store's orders, figures and coupons.
 * completeSale() turns the cart into an intent, obtains an idempotency key for it from the
 * operation manager and sends both in a shared flight; the stored key outlives timeouts and
 * unclear errors. It is dropped by acknowledgeSale() after a success or when the server refuses
 * with a definitive code. recoverSale() takes a leftover record and replays its intent under the
 * same key, or asks the server what became of the key when the intent is unreadable. The reading
 * methods look up the store first and take the client after that wait.
 */
#include "modules/pos/repository/pos_repository.h"
#include "core/utils/json_values.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTime>
#include <QTimeZone>
#include <exception>

#include "core/clock/clock.h"
#include "core/models/pos_money.h"
#include "modules/pos/services/pos_sale_operation_manager.h"
#include "core/repositories/shared_preferences_settlement_operation_storage.h"
#include "core/repositories/store_refetch_watch.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"

namespace {

// The server functions that book a sale and that look up the outcome of a key. Both are called
// through callWithLimit(), so they share its time limit.
const QString kSaleFunction = QStringLiteral("complete_pos_sale_v1");
const QString kReconcileFunction = QStringLiteral("reconcile_pos_sale_v1");
const QString kTimeoutText = QStringLiteral("Hết thời gian chờ máy chủ xác nhận thanh toán");

// One request per store and key for the whole process: a double tap, a second checkout and the
// recovery of the same key all wait for the same answer.
struct SaleFlight {
    // Fired once runFlight() has filled in the result or the error, so a waiter that resumes finds
    // one of the two set.
    OneShotEvent done;
    std::optional<PosSaleResult> result;
    std::exception_ptr error;
};

// A function-local static, so the table exists from its first use whatever the start-up order of
// the source files. It has no lock and must be used from a single thread.
QHash<QString, std::shared_ptr<SaleFlight>> &saleFlights() {
    static QHash<QString, std::shared_ptr<SaleFlight>> flights;
    return flights;
}

// Holds its own share of the flight, because runFlight() takes the entry out of the table before
// the waiters resume. An error is rethrown to each of them, so all callers of one key see the same
// failure.
QCoro::Task<PosSaleResult> awaitFlight(std::shared_ptr<SaleFlight> flight) {
    auto finished = flight->done.wait();
    co_await finished;
    if (flight->error) std::rethrow_exception(flight->error);
    // A copy for each waiter: the promise moves what it is given.
    PosSaleResult result = *flight->result;
    co_return result;
}

QCoro::Task<> runFlight(QString entry, std::shared_ptr<SaleFlight> flight, QCoro::Task<PosSaleResult> call) {
    try {
        flight->result.emplace(co_await std::move(call));
    } catch (...) {
        // Whatever the call throws is stored for the waiters; letting it escape would skip the
        // event below and leave them waiting for good.
        flight->error = std::current_exception();
    }
    // The entry leaves the table before the event fires: a waiter that retries as soon as it
    // resumes then starts a new request instead of joining the finished one. The comparison keeps
    // a later flight under the same entry from being removed by mistake.
    if (saleFlights().value(entry) == flight) saleFlights().remove(entry);
    flight->done.fire();
}

// The flight of `entry`, started with `start()` unless one is running.
QCoro::Task<PosSaleResult> shareFlight(QString entry, std::function<QCoro::Task<PosSaleResult>()> start) {
    std::shared_ptr<SaleFlight> flight = saleFlights().value(entry);
    if (!flight) {
        flight = std::make_shared<SaleFlight>();
        // Inserted before start() runs. A call that ended without suspending would otherwise be
        // removed first and inserted afterwards, and the dead flight would answer that key from
        // then on.
        saleFlights().insert(entry, flight);
        // Detached, so the request belongs to no caller: when the one who started it goes away,
        // the others still get their answer and the key is still handled.
        detach(runFlight(entry, flight, start()), QStringLiteral("PosSale"));
    }
    co_return co_await awaitFlight(flight);
}

// The sale function's amounts are whole đồng; a fraction rounds half away from zero.
Decimal wholeOf(const QJsonValue &v) {
    const std::optional<Decimal> d = Decimal::fromJson(v);
    // A missing or unreadable amount becomes 0 without an error, so a caller that must tell the
    // two apart has to check the field first, as reconcile() does.
    return d ? d->roundedTo(0) : Decimal();
}

// Calls a sale function without a transport limit and stops waiting at the till's limit.
QCoro::Task<QJsonValue> callWithLimit(SupabaseClient *client, QString function, QJsonObject params) {
    PostgrestQuery query = client->rpc(function, params);
    query.timeout(std::chrono::milliseconds(0));
    QCoro::Task<PostgrestResponse> call = query.execute();
    const std::optional<PostgrestResponse> response =
        co_await withTimeout(std::move(call), PosRepository::kSaleTimeLimit);
    // Running out of time does not tell whether the server booked the sale. The exception passes
    // through completeSaleAtomic() without clearing the key, so the next attempt sends the same
    // key again.
    if (!response) throw SaleTimeoutError(kTimeoutText);
    co_return response->data;
}

// Shared by the sale and the reconcile answers. The key and the store travel with the result
// because acknowledgeSale() needs them to clear the right record.
PosSaleResult resultFrom(const QJsonObject &data, const QString &key, const QString &storeId) {
    PosSaleResult r;
    r.orderId = data.value(QStringLiteral("order_id")).toString();
    const QJsonValue number = data.value(QStringLiteral("order_number"));
    // Without a textual order number the first eight characters of the id stand in:
    // "3f2a91c0-77b1" gives "3f2a91c0".
    r.orderNumber = number.isString() ? number.toString() : r.orderId.left(8);
    r.total = wholeOf(data.value(QStringLiteral("total_amount")));
    // Compared with a JSON true, so an absent field or another type reads as a fresh sale.
    r.isReplay = data.value(QStringLiteral("is_replay")) == QJsonValue(true);
    r.subtotal = wholeOf(data.value(QStringLiteral("subtotal")));
    r.discount = wholeOf(data.value(QStringLiteral("discount")));
    r.walletRealUsed = wholeOf(data.value(QStringLiteral("wallet_real_used")));
    r.walletBonusUsed = wholeOf(data.value(QStringLiteral("wallet_bonus_used")));
    r.loyaltyPtsEarned = wholeOf(data.value(QStringLiteral("loyalty_pts_earned"))).roundToWhole();
    r.idempotencyKey = key;
    r.storeId = storeId;
    return r;
}

// Sends the sale once and sorts the answer into three outcomes: a result, a definitive refusal
// that clears the key, or a failure that keeps it. A success does not clear the key either; that
// waits for acknowledgeSale(), so a result lost before then can still be recovered. The arguments
// are copies because the detached flight may outlast the repository.
QCoro::Task<PosSaleResult> completeSaleAtomic(SupabaseClient *client, std::shared_ptr<PosSaleOperationManager> operations,
                                              QString storeId, QString key, QJsonObject params) {
    const QJsonValue answer = co_await callWithLimit(client, kSaleFunction, params);
    if (!answer.isObject()) throw AppException(QStringLiteral("Phản hồi thanh toán POS không hợp lệ"));
    const QJsonObject body = answer.toObject();
    if (body.value(QStringLiteral("success")) == QJsonValue(true)) {
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        const QJsonValue orderId = data.value(QStringLiteral("order_id"));
        // A success without an order id cannot be confirmed to the cashier, so it counts as a
        // failure, and the key stays for another attempt.
        if (!orderId.isString() || orderId.toString().isEmpty())
            throw AppException(QStringLiteral("Server không trả order_id hợp lệ"));
        PosSaleResult result = resultFrom(data, key, storeId);
        const QJsonValue number = data.value(QStringLiteral("order_number"));
        AppLogger::logUserAction(QStringLiteral("Atomic POS sale ") + (number.isString() ? number.toString() : result.orderId),
                                 QJsonObject{{QStringLiteral("order_id"), result.orderId},
                                             {QStringLiteral("is_replay"), result.isReplay},
                                             {QStringLiteral("total"), data.value(QStringLiteral("total_amount"))}},
                                 QStringLiteral("checkout"));
        co_return result;
    }
    const QString code = body.value(QStringLiteral("error_code")).toString();
    // Clearing after a final refusal lets the corrected cart get a new key. After any other code
    // the outcome is uncertain, and a new key could book the same sale twice.
    if (PosRepository::isDefinitiveCode(code)) co_await operations->clear(storeId, key);
    QString message = body.value(QStringLiteral("message")).toString();
    // The cashier sees the server's message if there is one, else its bare code, else a general
    // text, so the error is not blank.
    if (message.isEmpty()) message = code;
    if (message.isEmpty()) message = QStringLiteral("Thanh toán thất bại");
    throw AppException(message);
}

// The one place that names the sale function's arguments, used for a first send and for a replay,
// so the two cannot drift apart. PostgREST matches function arguments by name, so these keys must
// equal the names on the server.
QJsonObject saleParams(const QString &storeId, const QString &key, const QJsonValue &lines, const QJsonValue &method,
                       const QJsonValue &customerId, const QJsonValue &discount, const QJsonValue &pointsUsed,
                       const QJsonValue &note, const QJsonValue &couponCode, const QJsonValue &sourceType,
                       const QJsonValue &sourceId, const QJsonValue &expectedTotal, const QJsonValue &sessionIds) {
    return QJsonObject{{QStringLiteral("p_store_id"), storeId},
                       {QStringLiteral("p_idempotency_key"), key},
                       {QStringLiteral("p_lines"), lines},
                       {QStringLiteral("p_payment_method"), method},
                       {QStringLiteral("p_customer_id"), customerId},
                       {QStringLiteral("p_discount"), discount},
                       {QStringLiteral("p_loyalty_pts_used"), pointsUsed},
                       {QStringLiteral("p_note"), note},
                       {QStringLiteral("p_coupon_code"), couponCode},
                       {QStringLiteral("p_source_type"), sourceType},
                       {QStringLiteral("p_source_id"), sourceId},
                       {QStringLiteral("p_expected_total"), expectedTotal},
                       {QStringLiteral("p_kitchen_session_ids"), sessionIds}};
}

bool isTextOrNull(const JsonValue &v) { return v.isNull() || v.type() == JsonValue::Type::String; }
// The parser keeps whole and fractional numbers as separate types, and an amount may have been
// stored as either.
bool isNumber(const JsonValue &v) { return v.type() == JsonValue::Type::Real || v.type() == JsonValue::Type::Integer; }

// The replay's parameters from a stored intent; none when the intent cannot be read, so the
// key is reconciled instead.
std::optional<QJsonObject> replayParams(const JsonValue &intentValue, const QString &storeId, const QString &key) {
    // Checks the type of each field before it is used, and one wrong field rejects the whole
    // intent: a sale rebuilt from half-readable data could book something other than what was
    // confirmed. Store and key come from the caller, not from the intent.
    if (intentValue.type() != JsonValue::Type::Object) return std::nullopt;
    const JsonObject &intent = intentValue.toObject();
    const JsonValue lines = intent.value(QStringLiteral("lines"));
    if (lines.type() != JsonValue::Type::Array) return std::nullopt;
    for (const JsonValue &line : lines.toArray())
        if (line.type() != JsonValue::Type::Object) return std::nullopt;
    const JsonValue method = intent.value(QStringLiteral("payment_method"));
    if (method.type() != JsonValue::Type::String) return std::nullopt;
    if (!isTextOrNull(intent.value(QStringLiteral("customer_id")))) return std::nullopt;
    if (!isNumber(intent.value(QStringLiteral("discount")))) return std::nullopt;
    if (!isNumber(intent.value(QStringLiteral("loyalty_pts_used")))) return std::nullopt;
    for (const char *k : {"note", "coupon_code", "source_type", "source_id"})
        if (!isTextOrNull(intent.value(QString::fromLatin1(k)))) return std::nullopt;
    const JsonValue total = intent.value(QStringLiteral("expected_total"));
    // The expected total may be null and is then passed on as null; text or any other type rejects
    // the intent.
    if (!total.isNull() && !isNumber(total)) return std::nullopt;
    JsonValue sessions = intent.value(QStringLiteral("kitchen_session_ids"));
    // Null sessions stand for "no kitchen session" and become an empty list, just as a null source
    // type becomes "pos" below.
    if (sessions.isNull()) sessions = JsonValue(JsonArray{});
    if (sessions.type() != JsonValue::Type::Array) return std::nullopt;
    const JsonValue sourceType = intent.value(QStringLiteral("source_type"));
    return saleParams(storeId, key, lines.toQJson(), method.toQJson(), intent.value(QStringLiteral("customer_id")).toQJson(),
                      intent.value(QStringLiteral("discount")).toQJson(),
                      intent.value(QStringLiteral("loyalty_pts_used")).toQJson(), intent.value(QStringLiteral("note")).toQJson(),
                      intent.value(QStringLiteral("coupon_code")).toQJson(),
                      sourceType.isNull() ? QJsonValue(QStringLiteral("pos")) : sourceType.toQJson(),
                      intent.value(QStringLiteral("source_id")).toQJson(), total.toQJson(), sessions.toQJson());
}

const QString kNotFound = QStringLiteral(
    "Chưa tìm thấy kết quả đơn cũ và thiếu dữ liệu gửi lại. Giữ khóa để đối soát; không xóa khóa thủ công.");

// Asks for the outcome of a key without sending any sale, so it cannot book anything. It does not
// clear the key in any case: the caller acknowledges a found sale, and an unknown one keeps its
// record.
QCoro::Task<PosSaleResult> reconcile(SupabaseClient *client, QString storeId, QString key, QString recordText) {
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId}, {QStringLiteral("p_idempotency_key"), key}};
    const QJsonValue answer = co_await callWithLimit(client, kReconcileFunction, params);
    const QJsonObject body = answer.toObject();
    if (!answer.isObject() || body.value(QStringLiteral("success")) != QJsonValue(true))
        throw DamagedSaleRecordError(kNotFound, recordText);
    const QJsonObject data = body.value(QStringLiteral("data")).toObject();
    // resultFrom() would quietly replace a missing number by part of the id and a missing amount
    // by 0. A recovered sale must not show such figures, so absent or mistyped fields stop here,
    // with the field named.
    for (const char *t : {"order_id", "order_number"})
        if (!data.value(QString::fromLatin1(t)).isString())
            throw AppException(QStringLiteral("Phản hồi đối soát thiếu ") + QString::fromLatin1(t));
    for (const char *n : {"total_amount", "subtotal", "discount", "wallet_real_used", "wallet_bonus_used"})
        if (!data.value(QString::fromLatin1(n)).isDouble())
            throw AppException(QStringLiteral("Phản hồi đối soát thiếu ") + QString::fromLatin1(n));
    PosSaleResult result = resultFrom(data, key, storeId);
    // The order was booked by an earlier request, whatever the answer itself says about replay.
    result.isReplay = true;
    co_return result;
}

}  // namespace

PosRepository::PosRepository(ClientSource client, StoreInfoReader storeInfo,
                             std::shared_ptr<PosSaleOperationManager> operations)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_operations(std::move(operations)) {}

// The client and the store info are fetched through the services at each use, so a client replaced
// later is picked up. The lambdas keep a plain pointer, so the services must outlive the
// repository.
PosRepository::PosRepository(AppServices &services)
    : PosRepository(ClientSource([root = &services] { return root->client(); }),
                    StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                    std::make_shared<PosSaleOperationManager>(
                        std::make_shared<SharedPreferencesSettlementOperationStorage>(services.preferencesPtr()))) {}

// An absent and an empty store id both come back as none, so callers have a single case to handle.
QCoro::Task<std::optional<QString>> PosRepository::storeId() const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

// Turns a missing connection into one StateError instead of a null pointer. Methods that wait for
// the store id call this afterwards, so they get the client of that moment.
SupabaseClient &PosRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

// Start and end of a local day as UTC text, the end belonging to the next day. At UTC+7 a day runs
// from 17:00Z of the day before up to 17:00Z of the day itself. Both ends are built as local
// midnights instead of adding 24 hours, so days of 23 or 25 hours at a clock change come out
// right.
std::pair<QString, QString> PosRepository::dayBounds(const QDate &day) {
    const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(day.addDays(1), QTime(0, 0), Qt::LocalTime);
    return {start.toUTC().toString(Qt::ISODateWithMs), end.toUTC().toString(Qt::ISODateWithMs)};
}

namespace {

QCoro::Task<QJsonArray> dayOrderRows(SupabaseClient *client, QString storeId, std::pair<QString, QString> bounds) {
    const QString start = bounds.first;
    const QString end = bounds.second;
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, storeId, start, end](int from, int to) {
        // The inner lambda captures nothing and gets all it needs as parameters, which live in the
        // coroutine's frame. A capturing coroutine would depend on the lambda object still
        // existing after each wait.
        return [](SupabaseClient *c, QString store, QString s, QString e, int f, int t) -> QCoro::Task<QJsonArray> {
            PostgrestQuery q = c->from(QStringLiteral("orders"));
            // The id is a second sort key for orders with the same time. Without it their order
            // could differ between two page requests, and a row could appear twice or fall between
            // the pages. The upper bound is exclusive, so an order at exactly midnight counts for
            // one day.
            q.select()
                .eq(QStringLiteral("store_id"), store)
                .eq(QStringLiteral("status"), QStringLiteral("completed"))
                .gte(QStringLiteral("created_at"), s)
                .lt(QStringLiteral("created_at"), e)
                .order(QStringLiteral("created_at"), false)
                .order(QStringLiteral("id"), false)
                .range(f, t);
            const PostgrestResponse r = co_await q.execute();
            co_return r.data.toArray();
        }(client, storeId, start, end, from, to);
    };
    // Reads page after page, since a single answer may hold fewer rows than the day has. The page
    // function stays in this frame until the last page is in.
    co_return co_await fetchAllPages(page);
}

// Takes the local date at the moment of the call, so each call after midnight reads the new day.
QCoro::Task<QJsonArray> todayOrderRows(SupabaseClient *client, QString storeId) {
    return dayOrderRows(client, std::move(storeId), PosRepository::dayBounds(Clock::nowLocal().date()));
}

QList<OrderModel> ordersOf(const QJsonArray &rows) {
    QList<OrderModel> orders;
    for (const QJsonValue &row : rows) orders << OrderModel::fromMap(row.toObject());
    return orders;
}

using Orders = QList<OrderModel>;

// The day is fixed when the stream is made: one kept open past midnight keeps its day.
QCoro::Task<Orders> dayOrders(SupabaseClient *client, QString storeId, std::pair<QString, QString> bounds) {
    const QJsonArray rows = co_await dayOrderRows(client, std::move(storeId), std::move(bounds));
    co_return ordersOf(rows);
}

}  // namespace

Stream<QList<OrderModel>> PosRepository::watchTodayOrders() const {
    const std::pair<QString, QString> bounds = PosRepository::dayBounds(Clock::nowLocal().date());
    // Captures the bounds and not the repository, so a refetch does not rely on this object. Each
    // refetch reads the whole day anew instead of patching the earlier list.
    std::function<QCoro::Task<Orders>(SupabaseClient *, QString)> fetch = [bounds](SupabaseClient *c, QString store) {
        return dayOrders(c, std::move(store), bounds);
    };
    return watchStoreByRefetch<Orders>(m_client, m_storeInfo, QStringLiteral("orders"), std::move(fetch),
                                       QStringLiteral("POS Today orders"));
}

// Adds up today's completed orders, then loads their items in slices to find the cost. Missing or
// unreadable amounts count as 0. Without a chosen store the figures are all zero, not an error.
QCoro::Task<PosStats> PosRepository::getTodayStats() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return PosStats{};
    SupabaseClient *c = &client();
    // The client is used again after several waits and can be replaced in between, so it has its
    // own guard besides the one for the repository.
    const AwaitGuard live(c);
    const QJsonArray orders = co_await todayOrderRows(c, *store);
    PosStats stats;
    QSet<QString> customers;
    QStringList ids;
    for (const QJsonValue &row : orders) {
        const QJsonObject o = row.toObject();
        stats.revenue += Decimal::fromJson(o.value(QStringLiteral("total_amount"))).value_or(Decimal());
        const QJsonValue customer = o.value(QStringLiteral("customer_id"));
        // A set, so a customer with three orders counts once; orders without a customer add
        // nothing to the count.
        if (customer.isString()) customers.insert(customer.toString());
        ids << o.value(QStringLiteral("id")).toString();
    }
    Decimal cost;  // cost × quantity to the millionth, cut toward zero
    // The ids go out in slices because PostgREST filters are part of the request address, whose
    // length is limited. With slices of 100, 250 orders would take three rounds, the last one
    // holding 50 ids.
    for (qsizetype i = 0; i < ids.size(); i += kOrderIdSlice) {
        live.require();
        QJsonArray slice;
        for (const QString &id : ids.mid(i, kOrderIdSlice)) slice.append(id);
        // Each page asks whether the client is still there: the one before it waited.
        std::function<QCoro::Task<QJsonArray>(int, int)> page = [c, live, slice](int from, int to) {
            return [](SupabaseClient *cl, AwaitGuard clientLive, QJsonArray s, int f, int t) -> QCoro::Task<QJsonArray> {
                clientLive.require();
                PostgrestQuery q = cl->from(QStringLiteral("order_items"));
                q.select().in(QStringLiteral("order_id"), s).order(QStringLiteral("id"), false).range(f, t);
                const PostgrestResponse r = co_await q.execute();
                co_return r.data.toArray();
            }(c, live, slice, from, to);
        };
        const QJsonArray items = co_await fetchAllPages(page);
        for (const QJsonValue &row : items) {
            const QJsonObject it = row.toObject();
            const Decimal price = Decimal::fromJson(it.value(QStringLiteral("cost_price"))).value_or(Decimal());
            const Decimal qty = Decimal::fromJson(it.value(QStringLiteral("quantity"))).value_or(Decimal());
            // Both factors are held in millionths, so their product carries the scale twice and
            // one division removes it: 12000 × 1.5 is 12000000000 × 1500000 units, divided by
            // 1000000 gives 18000000000, that is 18000. The 128-bit step is needed because 10
            // million × 1000 would already overflow 64 bits before the division.
            cost += Decimal::fromUnits(qint64(__int128(price.units()) * qty.units() / Decimal::kScale));
        }
    }
    stats.orderCount = orders.size();
    stats.profit = stats.revenue - cost;
    // Guards the division on a day without orders. The quotient is cut at the millionth: 100000
    // over 3 orders gives 33333.333333.
    stats.avgOrder = stats.orderCount ? Decimal::fromUnits(stats.revenue.units() / stats.orderCount) : Decimal();
    stats.customerCount = customers.size();
    co_return stats;
}

// A single read of today's orders, without the live updates of watchTodayOrders(). With no store
// chosen the list is empty.
QCoro::Task<QList<OrderModel>> PosRepository::todayOrders() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QList<OrderModel>{};
    SupabaseClient *const c = &client();
    const QString storeId = *store;
    const QJsonArray rows = co_await todayOrderRows(c, storeId);
    co_return ordersOf(rows);
}

// Needs no guard, because nothing of this object is used after the wait. Errors go to the caller,
// unlike in getCoupons().
QCoro::Task<QList<OrderItemModel>> PosRepository::getOrderItems(QString orderId) const {
    PostgrestQuery q = client().from(QStringLiteral("order_items"));
    q.select().eq(QStringLiteral("order_id"), orderId);
    const PostgrestResponse r = co_await q.execute();
    QList<OrderItemModel> items;
    for (const QJsonValue &row : r.data.toArray()) items << OrderItemModel::fromMap(row.toObject());
    co_return items;
}

// Failures are logged and answered with an empty list, so the caller cannot tell "no coupons" from
// "could not load". The guard's check lies inside the try block and ends the same way.
QCoro::Task<QList<CouponModel>> PosRepository::getCoupons() const {
    const AwaitGuard guard(this);
    try {
        const std::optional<QString> store = co_await storeId();
        guard.require();
        if (!store) co_return QList<CouponModel>{};
        PostgrestQuery q = client().from(QStringLiteral("coupons"));
        q.select().eq(QStringLiteral("store_id"), *store).order(QStringLiteral("created_at"), false);
        const PostgrestResponse r = co_await q.execute();
        QList<CouponModel> coupons;
        for (const QJsonValue &row : r.data.toArray()) coupons << CouponModel::fromMap(row.toObject());
        co_return coupons;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[PosRepository] getCoupons error: ") + errorText(std::current_exception());
    }
    co_return QList<CouponModel>{};
}

QCoro::Task<> PosRepository::upsertCoupon(CouponModel coupon) const {
    try {
        PostgrestQuery q = client().from(QStringLiteral("coupons"));
        // With the id as the conflict column, a new coupon is inserted and one with a known id is
        // overwritten, so adding and editing share this method. Errors are logged and then passed
        // on, so the screen can report them.
        q.upsert(coupon.toMap(), QStringLiteral("id"));
        co_await q.execute();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[PosRepository] upsertCoupon error: ") + errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<> PosRepository::deleteCoupon(QString couponId) const {
    try {
        PostgrestQuery q = client().from(QStringLiteral("coupons"));
        // Row-level security hides a voucher this member may not delete, so the delete would
        // answer success having done nothing: the rows it removed tell.
        q.remove(PostgrestQuery::Returning::Representation).eq(QStringLiteral("id"), couponId);
        const PostgrestResponse r = co_await q.execute();
        if (r.data.toArray().isEmpty())
            throw AppException(QStringLiteral("Không xóa được mã giảm giá (không có quyền hoặc mã không còn)"));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[PosRepository] deleteCoupon error: ") + errorText(std::current_exception());
        throw;
    }
}

// Tells whether a refusal is final, meaning that nothing was booked under the key. Codes not
// listed, and an empty one, answer false, which keeps the key. A code belongs here only if the
// server sends it before booking anything; otherwise clearing the key would open the way to a
// double sale.
bool PosRepository::isDefinitiveCode(const QString &code) {
    static const QSet<QString> codes{
        QStringLiteral("DISCOUNT_PERMISSION_DENIED"), QStringLiteral("SESSION_NOT_OPEN"),
        QStringLiteral("SESSION_CART_CHANGED"),       QStringLiteral("EMPTY_CART"),
        QStringLiteral("INVALID_PAYMENT_METHOD"),     QStringLiteral("INVALID_QUANTITY"),
        QStringLiteral("PRODUCT_NOT_FOUND"),          QStringLiteral("INVALID_POINTS"),
        QStringLiteral("CUSTOMER_REQUIRED"),          QStringLiteral("CUSTOMER_NOT_FOUND"),
        QStringLiteral("INSUFFICIENT_POINTS"),        QStringLiteral("WALLET_SCHEMA_UNAVAILABLE"),
        QStringLiteral("INVALID_WALLET_CONFIG"),      QStringLiteral("INSUFFICIENT_WALLET"),
        QStringLiteral("INVALID_LOYALTY_CONFIG"),     QStringLiteral("COUPON_SCHEMA_UNAVAILABLE"),
        QStringLiteral("COUPON_NOT_FOUND"),           QStringLiteral("COUPON_DISABLED"),
        QStringLiteral("COUPON_NOT_STARTED"),         QStringLiteral("COUPON_EXPIRED"),
        QStringLiteral("COUPON_MIN_ORDER_NOT_MET"),   QStringLiteral("INVALID_COUPON_TYPE"),
        QStringLiteral("FINANCIAL_QUOTE_CHANGED"),
        // Refused before anything is booked; a key kept after it would block the till for good.
        QStringLiteral("PERMISSION_DENIED"), QStringLiteral("PRODUCT_NOT_AVAILABLE")};
    return codes.contains(code);
}

// The description of a sale from which its key is obtained and which replayParams() later reads
// back, so field names and types must agree with the checks there. Method and coupon are trimmed
// and lower-cased, so " TET10 " and "tet10" describe the same sale, and no coupon is written as an
// empty text. Line names, notes and cost prices are left out.
JsonObject PosRepository::saleIntent(const QString &storeId, const QList<CartLine> &lines, const QString &paymentMethod,
                                     const std::optional<QString> &customerId, Decimal discount, Decimal pointsUsed,
                                     const std::optional<QString> &couponCode, Decimal expectedTotal,
                                     const QStringList &kitchenSessionIds, const std::optional<QString> &note) {
    JsonArray saleLines;
    for (const CartLine &l : lines)
        saleLines.push_back(JsonObject{{QStringLiteral("product_id"), l.productId},
                                       {QStringLiteral("quantity"), l.quantity.toDouble()},
                                       {QStringLiteral("expected_unit_price"), l.unitPrice.toDouble()}});
    JsonArray sessions;
    for (const QString &s : kitchenSessionIds) sessions.push_back(s);
    const auto textOrNullJ = [](const std::optional<QString> &s) { return s ? JsonValue(*s) : JsonValue(nullptr); };
    return JsonObject{{QStringLiteral("store_id"), storeId},
                      {QStringLiteral("lines"), saleLines},
                      {QStringLiteral("payment_method"), paymentMethod.trimmed().toLower()},
                      {QStringLiteral("customer_id"), textOrNullJ(customerId)},
                      {QStringLiteral("discount"), discount.toDouble()},
                      {QStringLiteral("loyalty_pts_used"), pointsUsed.toDouble()},
                      {QStringLiteral("coupon_code"), couponCode ? couponCode->trimmed().toLower() : QString()},
                      {QStringLiteral("source_type"), QStringLiteral("pos")},
                      {QStringLiteral("source_id"), nullptr},
                      {QStringLiteral("expected_total"), expectedTotal.toDouble()},
                      {QStringLiteral("kitchen_session_ids"), sessions},
                      {QStringLiteral("note"), textOrNullJ(note)}};
}

// Checks the store and the cart, obtains the key for the intent, and only then contacts the
// server, so an interrupted sale can be found again by its key. The same cart sent twice gives the
// same intent and joins the running flight or repeats the key.
QCoro::Task<PosSaleResult> PosRepository::completeSale(std::optional<QString> couponCode,
                                                       std::optional<QString> customerId, QStringList kitchenSessionIds,
                                                       QList<CartLine> lines, std::optional<QString> note,
                                                       Decimal discount, Decimal expectedTotal, Decimal pointsUsed,
                                                       QString paymentMethod) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw AppException(QStringLiteral("Chưa chọn quán"));
    if (lines.isEmpty()) throw AppException(QStringLiteral("Giỏ hàng trống"));
    const JsonObject intent = saleIntent(*store, lines, paymentMethod, customerId, discount, pointsUsed, couponCode,
                                         expectedTotal, kitchenSessionIds, note);
    const QString key = co_await m_operations->getOrCreateKey(intent, *store);
    guard.require();
    SupabaseClient *c = &client();

    // The same three fields as in saleIntent(), built again in Qt's JSON types for the request. A
    // field added in one place must be added in the other, or a replay would send a different
    // sale.
    QJsonArray saleLines;
    for (const CartLine &l : lines)
        saleLines.append(QJsonObject{{QStringLiteral("product_id"), l.productId},
                                     {QStringLiteral("quantity"), l.quantity.toDouble()},
                                     {QStringLiteral("expected_unit_price"), l.unitPrice.toDouble()}});
    QJsonArray sessions;
    for (const QString &s : kitchenSessionIds) sessions.append(s);
    // The request carries method and coupon as given, while the intent holds their trimmed
    // lower-case form.
    const QJsonObject params = saleParams(*store, key, saleLines, paymentMethod, textOrNull(customerId), discount.toDouble(),
                                          pointsUsed.toDouble(), textOrNull(note), textOrNull(couponCode),
                                          QStringLiteral("pos"), QJsonValue::Null, expectedTotal.toDouble(), sessions);
    // Copies for the start function: the flight is detached and may still have to clear the key
    // after this repository has been replaced.
    auto operations = m_operations;
    const QString storeValue = *store;
    // Store and key together name the flight. recoverSale() builds the same text, so a recovery
    // during a running checkout waits for that request instead of sending a second one.
    const QString entry = *store + QLatin1Char(':') + key;
    std::function<QCoro::Task<PosSaleResult>()> start = [c, operations, storeValue, key, params] {
        return completeSaleAtomic(c, operations, storeValue, key, params);
    };
    co_return co_await shareFlight(entry, start);
}

// To be called once the result has safely reached the caller. It uses the store noted in the
// result, not the current one, so changing stores in between does not clear another store's
// record.
QCoro::Task<> PosRepository::acknowledgeSale(PosSaleResult result) const {
    co_await m_operations->clear(result.storeId, result.idempotencyKey);
}

QCoro::Task<std::optional<JsonObject>> PosRepository::pendingSale() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    // A repository that is gone or an unchosen store reads as "nothing pending" here, where
    // completeSale() would throw.
    if (!guard || !store) co_return std::nullopt;
    co_return co_await m_operations->pending(*store);
}

// Gives the record as stored, without decoding it, so a damaged record is still noticed and can be
// handed to releaseDamagedSale().
QCoro::Task<std::optional<QString>> PosRepository::pendingSaleText() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    if (!guard || !store) co_return std::nullopt;
    co_return co_await m_operations->pendingText(*store);
}

// Finishes the sale left pending for the current store. A record with a usable intent is sent
// again under its old key; one with just a key is reconciled; one without a readable key is
// reported as damaged together with its text. The record itself stays in place unless the server
// answers with a definitive code.
QCoro::Task<PosSaleResult> PosRepository::recoverSale() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw StateError(QStringLiteral("Chưa chọn quán"));
    const std::optional<QString> text = co_await m_operations->pendingText(*store);
    guard.require();
    if (!text) throw StateError(QStringLiteral("Không còn giao dịch chờ đối soát"));
    JsonValue decoded;
    try {
        decoded = CanonicalJson::read(*text);
    } catch (const JsonFormatError &) {
    }
    const JsonValue keyValue = decoded.toObject().value(QStringLiteral("idempotency_key"));
    if (decoded.type() != JsonValue::Type::Object || keyValue.type() != JsonValue::Type::String ||
        keyValue.toString().isEmpty())
        throw DamagedSaleRecordError(QStringLiteral("Khóa thanh toán POS bị lỗi; cần đối soát trước khi tạo đơn mới"),
                                     *text);
    const QString key = keyValue.toString();
    SupabaseClient *c = &client();
    const std::optional<QJsonObject> params = replayParams(decoded.toObject().value(QStringLiteral("intent")), *store, key);
    // Without a usable intent there is nothing to send again, so the server is asked about the key
    // alone.
    if (!params) co_return co_await reconcile(c, *store, key, *text);
    auto operations = m_operations;
    const QString storeValue = *store;
    const QJsonObject replay = *params;
    const QString entry = *store + QLatin1Char(':') + key;
    std::function<QCoro::Task<PosSaleResult>()> start = [c, operations, storeValue, key, replay] {
        return completeSaleAtomic(c, operations, storeValue, key, replay);
    };
    co_return co_await shareFlight(entry, start);
}

// Sets a damaged record aside so the till can sell again. The caller passes the text it was shown,
// which goes to the operation manager with the store; false means that nothing was released, and
// then nothing is logged.
QCoro::Task<bool> PosRepository::releaseDamagedSale(QString recordText) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw StateError(QStringLiteral("Chưa chọn quán"));
    // Read once and used twice: the release and the logged "kept_as" name must carry the same
    // time, or the log would point to a key that does not exist.
    const qint64 ms = Clock::nowMs();
    const bool released = co_await m_operations->releaseDamaged(*store, recordText, ms);
    if (released)
        AppLogger::logUserAction(QStringLiteral("Gỡ khóa thanh toán POS lỗi"),
                                 QJsonObject{{QStringLiteral("store_id"), *store},
                                             {QStringLiteral("kept_as"), PosSaleOperationManager::damagedKey(*store, ms)},
                                             {QStringLiteral("record"), recordText}},
                                 QStringLiteral("checkout"), QStringLiteral("WARNING"));
    co_return released;
}
