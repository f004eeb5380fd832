/*
 * Reads a store's sales figures for a time range and turns them into statistics, top lists, day
 * and hour series and report rows. A store-wide read first finds the saved store, then takes the
 * current client. Several figures are asked of a server function, and when the call fails or the
 * answer has the wrong shape, table rows are read in pages and added up here. The helpers build
 * row filters, run the reads and find out who took each payment. A live stream repeats the day's
 * read on each checkout broadcast. Bare pointers are checked by guards after waits, because their
 * targets may have gone meanwhile.
 */
#include "core/repositories/dashboard_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

namespace {

const QString kChannel = QStringLiteral("store_broadcast");
const QString kEvent = QStringLiteral("checkout_completed");

// One listener's state, shared by its cancel function and the reads in progress, so it stays valid
// until the last of them ends.
struct StatsWatch {
    std::shared_ptr<Stream<DashboardStats>::Handlers> handlers;
    std::shared_ptr<const DashboardRepository> figures;
    SupabaseClient *client = nullptr;
    RealtimeChannelPtr channel;
    bool cancelled = false;
    bool reading = false;
    bool readAgain = false;  // a broadcast came while a read ran
    // Set with the first figures; from then on a failed read is logged and the listener keeps what
    // it has.
    bool delivered = false;
};

// One read at a time; broadcasts during a read make one more read after it.
QCoro::Task<> readStats(std::shared_ptr<StatsWatch> watch) {
    // Three broadcasts during one read all set the same flag, so they cost one further read, not
    // three.
    if (watch->reading) {
        watch->readAgain = true;
        co_return;
    }
    watch->reading = true;
    do {
        // Cleared before the read starts: a broadcast that arrives during the wait sets it again
        // and is seen by the loop's test. Clearing it afterwards would lose that broadcast.
        watch->readAgain = false;
        std::shared_ptr<const DashboardRepository> figures = watch->figures;
        try {
            const DashboardStats stats = co_await figures->getTodayStats();
            // The listener may have cancelled during the wait; its handlers must not be called
            // after that.
            if (watch->cancelled) break;
            // Set before the handler runs, so an exception thrown by the handler itself is logged
            // and not sent back as a failed first read.
            watch->delivered = true;
            if (watch->handlers->onData) watch->handlers->onData(stats);
        } catch (...) {
            if (watch->cancelled) break;
            // Before the first figures each failure goes to the listener, which has nothing to
            // show yet. Later failures, or failures without an error handler, only leave a debug
            // line.
            if (!watch->delivered && watch->handlers->onError) watch->handlers->onError(std::current_exception());
            else qDebug().noquote() << QStringLiteral("[Dashboard] ") + errorText(std::current_exception());
        }
    } while (watch->readAgain && !watch->cancelled);
    // Also reached by the breaks above. If it stayed true, every later broadcast would only set
    // the flag and no read would run again.
    watch->reading = false;
}

}  // namespace

DashboardRepository::DashboardRepository(ClientSource client, StoreInfoReader storeInfo)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)) {}

// Both lambdas keep the root's address, so the root must outlive this repository and its copies,
// including those held by streams. The client is looked up at each call, so a replaced client is
// picked up.
DashboardRepository::DashboardRepository(AppServices &services)
    : DashboardRepository(ClientSource([root = &services] { return root->client(); }),
                          StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); })) {}

Stream<DashboardStats> DashboardRepository::watchTodayStats() const {
    // The stream works on its own copy, so it goes on working after this repository object is
    // gone.
    auto figures = std::make_shared<const DashboardRepository>(*this);
    ClientSource source = m_client;
    return Stream<DashboardStats>([figures, source](std::shared_ptr<Stream<DashboardStats>::Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<StatsWatch>();
        watch->handlers = std::move(handlers);
        watch->figures = figures;
        // The channel stays with the client found here, while each read asks for the current one.
        // Without a client there are no broadcasts, but the first read is still made.
        watch->client = source ? source() : nullptr;
        if (watch->client) {
            // The watch owns the channel and the channel keeps the callback; a strong pointer in
            // the callback would close a cycle and none of them would be freed.
            std::weak_ptr<StatsWatch> weak = watch;
            watch->channel = watch->client->channel(kChannel);
            // Registered before subscribing, so the handler is in place for the first event. The
            // payload is ignored: a broadcast only says that the figures must be read again.
            watch->channel->onBroadcast(kEvent, [weak](const QJsonObject &) {
                if (auto w = weak.lock(); w && !w->cancelled) detach(readStats(w), QStringLiteral("Dashboard"));
            });
            watch->channel->subscribe();
        }
        // The first figures don't wait for a checkout. With a saved store but no client this read
        // throws, and the listener gets that error.
        detach(readStats(watch), QStringLiteral("Dashboard"));
        return [watch] {
            // Set first, so a read still waiting finds it and stays silent. The exchange below
            // empties the channel pointer, so a second cancel doesn't remove the channel twice.
            watch->cancelled = true;
            if (RealtimeChannelPtr channel = std::exchange(watch->channel, nullptr))
                detach(watch->client->removeChannel(channel), QStringLiteral("Dashboard"));
        };
    });
}

namespace {

using paged_reads::Filter;

const QString kOrders = QStringLiteral("orders");
const QString kSettlements = QStringLiteral("payment_settlements");
constexpr qsizetype kReferencesPerRequest = 50;
// What the figures and the payment look-up read of an order.
const QString kFigureColumns = QStringLiteral("id,customer_id,waiter_id,staff_id,payment_method,total_amount,total");
// Sent to the server function as its limit and used for the local count as well, so both ways work
// to the same length.
constexpr int kTopProducts = 20;

void debugLine(const QString &prefix, const std::exception_ptr &error) {
    qDebug().noquote() << QStringLiteral("[DashboardRepository] ") + prefix + errorText(error);
}

// The store's completed rows of `table` whose `timeColumn` lies in [from, to).
Filter completedIn(QString store, QString timeColumn, QString from, QString to) {
    // The strings are captured by copy because the filter runs later, inside a read that outlasts
    // this call. With the end left out, a row stamped exactly midnight counts for the day that
    // begins, not for both days.
    return [=](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).eq(QStringLiteral("status"), QStringLiteral("completed"));
        q.gte(timeColumn, from).lt(timeColumn, to);
    };
}

Filter ofStore(QString store) {
    return [store](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), store); };
}

// Automatic income is placed by `recorded_at`, the time it was booked, not by the time its order
// was created. The two can fall on different days, which the payment look-up has to allow for.
Filter autoIncomeIn(QString store, QString from, QString to) {
    return [=](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).eq(QStringLiteral("type"), QStringLiteral("income"));
        q.eq(QStringLiteral("is_auto"), true).gte(QStringLiteral("recorded_at"), from).lt(QStringLiteral("recorded_at"), to);
    };
}

// Takes rows of any status, unlike the filter for completed rows. If `from` is not before `to`, no
// row can match.
Filter loggedIn(QString store, QString from, QString to) {
    return [=](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).gte(QStringLiteral("created_at"), from).lt(QStringLiteral("created_at"), to);
    };
}

// For child rows such as order items: they are already limited by parent ids that came from a read
// of the store's own rows.
Filter nothingMore() {
    return [](PostgrestQuery &) {};
}

QJsonObject rangeParams(const QString &store, const QString &from, const QString &to) {
    return QJsonObject{{QStringLiteral("p_store_id"), store}, {QStringLiteral("p_from"), from}, {QStringLiteral("p_to"), to}};
}

QJsonObject dailyParams(const QString &store, const QString &from, const QString &to) {
    QJsonObject p = rangeParams(store, from, to);
    // A fixed zone, whatever zone the device is set to.
    p.insert(QStringLiteral("p_tz"), QStringLiteral("Asia/Ho_Chi_Minh"));
    return p;
}

QJsonObject topParams(const QString &store, const QString &from, const QString &to, const std::optional<QString> &category) {
    QJsonObject p = rangeParams(store, from, to);
    // Without a category the parameter is still sent, as an explicit JSON null.
    p.insert(QStringLiteral("p_category"), category ? QJsonValue(*category) : QJsonValue());
    p.insert(QStringLiteral("p_limit"), kTopProducts);
    return p;
}

// Only a canonical id can match a row's id read back as text; anything else would fail the
// whole slice it is sent in.
bool canNameRow(const QString &ref) {
    // Lower case only. PostgreSQL prints a uuid in lower case and the look-up compares text
    // exactly, so a reference written in upper case could be fetched but would never be found
    // again.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(ref).hasMatch();
}

// The server function's answer, none when the call failed (after its debug line).
QCoro::Task<std::optional<QJsonValue>> askFunction(SupabaseClient *c, QString function, QJsonObject params) {
    std::optional<QJsonValue> answer;
    try {
        PostgrestQuery q = c->rpc(function, params);
        const PostgrestResponse r = co_await q.execute();
        // A JSON null is an answer too and fills the optional, so callers must check the value's
        // type as well as its presence.
        answer = r.data;
    } catch (...) {
        debugLine(function + QStringLiteral(" rpc error, falling back: "), std::current_exception());
    }
    co_return answer;
}

// The answer's text as well: the order of an object's members is read from it.
QCoro::Task<std::optional<QByteArray>> askFunctionText(SupabaseClient *c, QString function, QJsonObject params) {
    std::optional<QByteArray> answer;
    try {
        PostgrestQuery q = c->rpc(function, params);
        // QJsonObject keeps its members sorted by key, so their original order is lost once
        // parsed; only the raw text still has it.
        answer = co_await q.executeText();
    } catch (...) {
        debugLine(function + QStringLiteral(" rpc error, falling back: "), std::current_exception());
    }
    co_return answer;
}

// The arguments are taken by value because a coroutine goes on after its caller's expression has
// ended; references to temporaries would dangle at the first wait.
QCoro::Task<QJsonArray> rows(SupabaseClient *c, QString table, QString columns, Filter filter) {
    QCoro::Task<QJsonArray> read = paged_reads::readAll(c, std::move(table), std::move(columns), std::move(filter));
    co_return co_await std::move(read);
}

// `idColumn` may be the table's own id or a parent's, such as `order_id` to get the items of a
// list of orders.
QCoro::Task<QJsonArray> rowsAmong(SupabaseClient *c, QString table, QString columns, QString idColumn, QStringList ids,
                                  Filter filter) {
    QCoro::Task<QJsonArray> read =
        paged_reads::readAmong(c, std::move(table), std::move(columns), std::move(idColumn), std::move(ids), std::move(filter));
    co_return co_await std::move(read);
}

// What a settlement or an order says about its payment. `method` is none when the column holds no
// text, which is kept apart from an empty text.
struct Payer {
    std::optional<QString> method;
    QString staff;
};

void enterPayers(QHash<QString, Payer> &lookup, const QJsonArray &found, const char *staffColumn) {
    for (const QJsonValue &value : found) {
        const QJsonObject r = value.toObject();
        const QJsonValue method = r.value(QLatin1String("payment_method"));
        // A later entry replaces an earlier one with the same id. Since orders are entered after
        // settlements, the order's data wins if both should carry one id.
        lookup.insert(stats_read::text(r.value(QLatin1String("id"))),
                      Payer{method.isString() ? std::optional<QString>(method.toString()) : std::nullopt,
                            stats_read::text(r.value(QLatin1String(staffColumn)))});
    }
}

// The range's automatic income, each record under the settlement or order it was booked for.
QCoro::Task<QList<StatsPayment>> paymentsFromBook(SupabaseClient *c, QString store, QString from, QString to, QJsonArray sold) {
    const AwaitGuard live(c);
    QCoro::Task<QJsonArray> call101 = rows(c, QStringLiteral("finance_records"), QStringLiteral("id,amount,reference_id,fund_type"),
                      autoIncomeIn(store, from, to));
    const QJsonArray records = co_await std::move(call101);
    live.require();
    QStringList refs;
    QSet<QString> seen;
    for (const QJsonValue &value : records) {
        const QJsonValue ref = value.toObject().value(QLatin1String("reference_id"));
        // Records without a text reference are passed over. A repeated reference is looked up
        // once, though each of its records still becomes a payment below.
        if (!ref.isString() || seen.contains(ref.toString())) continue;
        seen.insert(ref.toString());
        refs << ref.toString();
    }
    // No payments from here makes the caller turn to the settlements.
    if (refs.isEmpty()) co_return QList<StatsPayment>{};

    // Filled in three steps: the range's settlements, the range's orders, then single ids still
    // missing. The last step is needed for income booked today for an order created yesterday,
    // which neither range read contains.
    QHash<QString, Payer> lookup;
    QCoro::Task<QJsonArray> read1 = rows(c, kSettlements, QStringLiteral("id,payment_method,cashier_staff_id"),
                                             completedIn(store, QStringLiteral("created_at"), from, to));
    const QJsonArray settled = co_await std::move(read1);
    enterPayers(lookup, settled, "cashier_staff_id");
    // The range's completed orders are the ones already read for the figures.
    enterPayers(lookup, sold, "staff_id");

    QStringList missing;
    for (const QString &ref : refs)
        if (!lookup.contains(ref) && canNameRow(ref)) missing << ref;
    // With 120 missing references the slices hold 50, 50 and 20 ids.
    for (qsizetype i = 0; i < missing.size(); i += kReferencesPerRequest) {
        // Outside the try on purpose of the flow: a client that is gone ends the whole look-up,
        // while a failed read costs only its own slice.
        live.require();
        const QStringList slice = missing.mid(i, kReferencesPerRequest);
        try {
            // Asked by id and store only, without time or status, since these rows were not among
            // the range's completed ones. A reference doesn't say which table it belongs to, so
            // both are asked.
            QCoro::Task<QJsonArray> read3 = rowsAmong(c, kSettlements, QStringLiteral("id,payment_method,cashier_staff_id"),
                                                    QStringLiteral("id"), slice, ofStore(store));
            const QJsonArray s = co_await std::move(read3);
            live.require();
            QCoro::Task<QJsonArray> read4 = rowsAmong(c, kOrders, QStringLiteral("id,payment_method,staff_id"), QStringLiteral("id"),
                                                    slice, ofStore(store));
            const QJsonArray o = co_await std::move(read4);
            // Entered only after both reads have succeeded, so a slice counts as a whole or not at
            // all.
            enterPayers(lookup, s, "cashier_staff_id");
            enterPayers(lookup, o, "staff_id");
        } catch (...) {
            // A slice that cannot be read counts for nothing; the rest still resolve.
        }
    }

    QList<StatsPayment> out;
    for (const QJsonValue &value : records) {
        const QJsonObject r = value.toObject();
        const QString ref = stats_read::text(r.value(QLatin1String("reference_id")));
        const auto found = lookup.constFind(ref);
        // A record whose reference was not resolved is left out of the payments. If this happens
        // to all of them, the list is empty and the settlements are used instead.
        if (found == lookup.constEnd()) continue;
        out << StatsPayment{stats_read::asDong(r.value(QLatin1String("amount"))), ref,
                            stats_read::text(r.value(QLatin1String("fund_type"))), found->method, found->staff};
    }
    co_return out;
}

QCoro::Task<QList<StatsPayment>> paymentsFromSettlements(SupabaseClient *c, QString store, QString from, QString to) {
    QCoro::Task<QJsonArray> read5 = rows(c, kSettlements, QStringLiteral("id,total_amount,payment_method,cashier_staff_id"),
                                             completedIn(store, QStringLiteral("created_at"), from, to));
    const QJsonArray settled = co_await std::move(read5);
    QList<StatsPayment> out;
    for (const QJsonValue &value : settled) {
        const QJsonObject r = value.toObject();
        const QJsonValue method = r.value(QLatin1String("payment_method"));
        // The fund has two values here: exactly "cash" gives "cash", and anything else, a missing
        // method included, gives "bank". The method itself is passed on unchanged beside it.
        const bool cash = method.isString() && method.toString() == QLatin1String("cash");
        out << StatsPayment{stats_read::asDong(r.value(QLatin1String("total_amount"))), stats_read::text(r.value(QLatin1String("id"))),
                            cash ? QStringLiteral("cash") : QStringLiteral("bank"),
                            method.isString() ? std::optional<QString>(method.toString()) : std::nullopt,
                            stats_read::text(r.value(QLatin1String("cashier_staff_id")))};
    }
    co_return out;
}

// The first source with a payment: the cash book, the settlements, else none. Never fails.
// `sold`: the range's completed orders.
QCoro::Task<QList<StatsPayment>> canonicalPayments(SupabaseClient *c, QString store, QString from, QString to, QJsonArray sold) {
    const AwaitGuard live(c);
    QList<StatsPayment> out;
    try {
        out = co_await paymentsFromBook(c, store, from, to, sold);
    } catch (...) {
        debugLine(QStringLiteral("_loadCanonicalPayments finance error: "), std::current_exception());
        out.clear();
    }
    // One source is used alone and the two are never merged, so a payment found in both the cash
    // book and the settlements is not counted twice. An empty cash book is treated like a failed
    // one.
    if (!out.isEmpty()) co_return out;
    try {
        // Inside the try, so a client lost during the first read also ends in an empty list and
        // not in an error.
        live.require();
        out = co_await paymentsFromSettlements(c, store, from, to);
    } catch (...) {
        debugLine(QStringLiteral("_loadCanonicalPayments settlements fallback error: "), std::current_exception());
        out.clear();
    }
    co_return out;
}

// None means the read failed; an empty map means it worked but found nobody. The labelling step
// receives this difference. A failure to read names never stops the figures.
QCoro::Task<std::optional<QHash<QString, QString>>> namesOf(SupabaseClient *c, QString store, QStringList ids, QString failure) {
    std::optional<QHash<QString, QString>> names;
    try {
        QCoro::Task<QJsonArray> read6 = rowsAmong(c, QStringLiteral("staff_members"), QStringLiteral("id,name"),
                                                    QStringLiteral("id"), ids, ofStore(store));
        const QJsonArray found = co_await std::move(read6);
        names = staffNames(found);
    } catch (...) {
        debugLine(failure, std::current_exception());
    }
    co_return names;
}

QCoro::Task<DashboardStats> aggregateStats(SupabaseClient *c, QString store, QJsonArray orders, QList<StatsPayment> payments) {
    const AwaitGuard live(c);
    const StatsTally tally = tallyStats(orders, std::move(payments));
    // Both start as an empty map, not as none: having nobody to look up is not a failed look-up.
    std::optional<QHash<QString, QString>> cashiers = QHash<QString, QString>{};
    std::optional<QHash<QString, QString>> waiters = QHash<QString, QString>{};
    const QStringList named = tally.namedCashiers();
    const QString cashierFailure = QStringLiteral("Error mapping cashier names: ");
    const QString waiterFailure = QStringLiteral("Error mapping waiter names: ");
    if (!named.isEmpty()) cashiers = co_await namesOf(c, store, named, cashierFailure);
    live.require();
    if (!tally.waiterIds.isEmpty()) waiters = co_await namesOf(c, store, tally.waiterIds, waiterFailure);
    co_return labelStats(tally, cashiers, waiters);
}

// First step of the row path for top products and sold categories: items are found through their
// orders, so the range and status are tested on the orders.
QCoro::Task<QStringList> soldOrderIds(SupabaseClient *c, QString store, QString from, QString to) {
    QCoro::Task<QJsonArray> read8 = rows(c, kOrders, QStringLiteral("id"), completedIn(store, QStringLiteral("created_at"), from, to));
    const QJsonArray found = co_await std::move(read8);
    QStringList ids;
    for (const QJsonValue &value : found) {
        const QString id = stats_read::text(value.toObject().value(QLatin1String("id")));
        if (!id.isEmpty()) ids << id;
    }
    co_return ids;
}

// Gives each product once, in order of first appearance: p1, none, p2, p1 becomes p1, p2. This
// keeps the id list of the following request short.
QStringList productIdsOf(const QJsonArray &items) {
    QStringList ids;
    QSet<QString> seen;
    for (const QJsonValue &value : items) {
        const QString id = stats_read::text(value.toObject().value(QLatin1String("product_id")));
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        ids << id;
    }
    return ids;
}

QHash<QString, QString> categoriesOf(const QJsonArray &products) {
    QHash<QString, QString> out;
    for (const QJsonValue &value : products) {
        const QJsonObject p = value.toObject();
        out.insert(stats_read::text(p.value(QLatin1String("id"))), stats_read::text(p.value(QLatin1String("category"))));
    }
    return out;
}

// The end is the start of the next calendar day, not 24 hours later, so a day with a clock change
// keeps its true length. Days are those of the device's local zone.
std::pair<QString, QString> dayBounds(QDate day) {
    return {statsIso(day.startOfDay()), statsIso(day.addDays(1).startOfDay())};
}

}  // namespace

QCoro::Task<std::optional<QString>> DashboardRepository::storeId() const {
    if (!m_storeInfo) co_return std::nullopt;
    const StoreInfo info = co_await m_storeInfo();
    // An empty saved id counts as no store; otherwise the filters would ask for rows of a store
    // with an empty id.
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

// Asks the source anew at each call. The reference is only good while that client lives, so
// callers that wait between uses put a guard on it.
SupabaseClient &DashboardRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

QCoro::Task<DashboardStats> DashboardRepository::getStatsForRange(qint64 fromMs, qint64 toMs) const {
    // An empty or reversed range is answered without any request.
    if (fromMs >= toMs) co_return DashboardStats::zero();
    QCoro::Task<DashboardStats> task9 = getStatsForRangeIso(statsIso(fromMs), statsIso(toMs));
    co_return co_await std::move(task9);
}

QCoro::Task<DashboardStats> DashboardRepository::getTodayStats() const {
    // The date is taken at each call, so a live stream that runs past midnight moves to the new
    // day with its next read.
    const std::pair<QString, QString> bounds = dayBounds(Clock::nowLocal().date());
    co_return co_await getStatsForRangeIso(bounds.first, bounds.second);
}

QCoro::Task<DashboardStats> DashboardRepository::getStatsForRangeIso(QString fromIso, QString toIso) const {
    // This coroutine uses its own object after the wait for the store, and the repository may be
    // destroyed by then; the check comes before `client()` touches it.
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return DashboardStats::zero();
    SupabaseClient *c = &client();
    const AwaitGuard live(c);
    QCoro::Task<std::optional<QByteArray>> call102 =
        askFunctionText(c, QStringLiteral("get_report_stats_for_range_v1"), rangeParams(*store, fromIso, toIso));
    const std::optional<QByteArray> answer = co_await std::move(call102);
    // Text that is not valid JSON gives a null document, so a bad answer and a failed call both
    // lead to the row path below.
    const QJsonDocument doc = answer ? QJsonDocument::fromJson(*answer) : QJsonDocument();
    if (doc.isObject()) co_return statsFromAnswer(doc.object(), *answer);
    live.require();
    QCoro::Task<QJsonArray> read10 = rows(c, kOrders, kFigureColumns, completedIn(*store, QStringLiteral("created_at"), fromIso, toIso));
    const QJsonArray orders = co_await std::move(read10);
    live.require();
    // The orders are handed on to spare a second read of the same rows. A failure reading orders
    // reaches the caller, while a failure in the payments only leaves them empty.
    QList<StatsPayment> payments = co_await canonicalPayments(c, *store, fromIso, toIso, orders);
    live.require();
    co_return co_await aggregateStats(c, *store, orders, std::move(payments));
}

QCoro::Task<QList<DailyRevenue>> DashboardRepository::getDailyRevenue(qint64 fromMs, qint64 toMs) const {
    const AwaitGuard guard(this);
    if (fromMs >= toMs) co_return QList<DailyRevenue>{};
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QList<DailyRevenue>{};
    const QString from = statsIso(fromMs);
    const QString to = statsIso(toMs);
    // Declared outside the try: after a failure it is still empty and the day list is built from
    // the range alone.
    QHash<QString, DailyRevenue> byDay;
    try {
        // Inside the try, so a missing client is logged here and does not reach the caller, unlike
        // in the range statistics.
        SupabaseClient *c = &client();
        const AwaitGuard live(c);
        QCoro::Task<std::optional<QJsonValue>> call103 = askFunction(c, QStringLiteral("get_daily_revenue_for_range_v1"), dailyParams(*store, from, to));
        const std::optional<QJsonValue> answer = co_await std::move(call103);
        if (answer && answer->isArray()) {
            byDay = daysFromAnswer(answer->toArray());
        } else {
            live.require();
            QCoro::Task<QJsonArray> read11 = rows(c, kOrders, QStringLiteral("id,created_at,total_amount,total,payment_method,discount"),
                                                    completedIn(*store, QStringLiteral("created_at"), from, to));
            const QJsonArray orders = co_await std::move(read11);
            byDay = daysFromOrders(orders);
        }
    } catch (...) {
        debugLine(QStringLiteral("getDailyRevenue fallback error: "), std::current_exception());
    }
    co_return dailyList(fromMs, toMs, byDay);
}

// Works from the order rows alone, with no server function. Without a store, and after a failed
// read, the caller gets the same empty hours.
QCoro::Task<QList<HourlyRevenue>> DashboardRepository::getHourlyRevenue(QDate day) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return emptyHours();
    const std::pair<QString, QString> bounds = dayBounds(day);
    const QString from = bounds.first;
    const QString to = bounds.second;
    try {
        SupabaseClient *c = &client();
        QCoro::Task<QJsonArray> read12 = rows(c, kOrders, QStringLiteral("id,created_at,total_amount"),
                                                completedIn(*store, QStringLiteral("created_at"), from, to));
        const QJsonArray orders = co_await std::move(read12);
        co_return hoursFromOrders(orders);
    } catch (...) {
        debugLine(QStringLiteral("getHourlyRevenue error: "), std::current_exception());
    }
    co_return emptyHours();
}

namespace {

struct HourlyWatch {
    std::shared_ptr<Stream<QList<HourlyRevenue>>::Handlers> handlers;
    bool cancelled = false;
};

// The repository is passed by value so that the copy in this coroutine's frame stays alive while
// its own member coroutine waits.
QCoro::Task<> deliverHours(std::shared_ptr<HourlyWatch> watch, DashboardRepository repository, QDate day) {
    const QList<HourlyRevenue> hours = co_await repository.getHourlyRevenue(day);
    if (watch->cancelled) co_return;
    if (watch->handlers->onData) watch->handlers->onData(hours);
    // Tested again because the data handler may itself have cancelled the stream.
    if (!watch->cancelled && watch->handlers->onDone) watch->handlers->onDone();
}

}  // namespace

// Despite the stream form this gives one list and then ends; it does not follow broadcasts.
Stream<QList<HourlyRevenue>> DashboardRepository::watchHourlyRevenue(QDate day) const {
    const DashboardRepository self = *this;
    return Stream<QList<HourlyRevenue>>(
        [self, day](std::shared_ptr<Stream<QList<HourlyRevenue>>::Handlers> handlers) -> std::function<void()> {
            auto watch = std::make_shared<HourlyWatch>();
            watch->handlers = std::move(handlers);
            detach(deliverHours(watch, self, day), QStringLiteral("DashboardRepository"));
            return [watch] { watch->cancelled = true; };
        });
}

QCoro::Task<QList<TopProduct>> DashboardRepository::getTopProductsForRange(QString fromIso, QString toIso,
                                                                          std::optional<QString> category) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QList<TopProduct>{};
    const std::optional<QString> wanted = normalizedCategory(category);
    SupabaseClient *c = &client();
    const AwaitGuard live(c);
    QCoro::Task<std::optional<QJsonValue>> call104 = askFunction(c, QStringLiteral("get_top_products_for_range_v1"), topParams(*store, fromIso, toIso, wanted));
    const std::optional<QJsonValue> answer = co_await std::move(call104);
    // An empty array is a valid answer and ends here; only a failed call or another type goes on
    // to the rows.
    if (answer && answer->isArray()) co_return topProductsFromAnswer(answer->toArray());
    live.require();
    const QStringList orderIds = co_await soldOrderIds(c, *store, fromIso, toIso);
    live.require();
    if (orderIds.isEmpty()) co_return QList<TopProduct>{};
    QCoro::Task<QJsonArray> read13 = rowsAmong(c, QStringLiteral("order_items"),
                                                QStringLiteral("id,product_id,product_name,name,quantity,qty,subtotal"),
                                                QStringLiteral("order_id"), orderIds, nothingMore());
    const QJsonArray items = co_await std::move(read13);
    live.require();
    QHash<QString, QString> categoryOf;
    const QStringList productIds = productIdsOf(items);
    // Categories are needed only to filter by one, so without a wanted category this request is
    // saved and the map stays empty.
    if (wanted && !productIds.isEmpty()) {
        QCoro::Task<QJsonArray> read14 = rowsAmong(c, QStringLiteral("products"), QStringLiteral("id,category"),
                                                       QStringLiteral("id"), productIds, ofStore(*store));
        const QJsonArray products = co_await std::move(read14);
        categoryOf = categoriesOf(products);
    }
    co_return topProductsFromItems(items, wanted, categoryOf, kTopProducts);
}

QCoro::Task<QList<TopProduct>> DashboardRepository::getTopProductsForRangeCompat(qint64 fromMs, qint64 toMs,
                                                                                std::optional<QString> category) const {
    if (fromMs >= toMs) co_return QList<TopProduct>{};
    QCoro::Task<QList<TopProduct>> task15 = getTopProductsForRange(statsIso(fromMs), statsIso(toMs), std::move(category));
    co_return co_await std::move(task15);
}

QCoro::Task<QStringList> DashboardRepository::getProductCategoriesSold(qint64 fromMs, qint64 toMs) const {
    const AwaitGuard guard(this);
    if (fromMs >= toMs) co_return QStringList{};
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QStringList{};
    const QString from = statsIso(fromMs);
    const QString to = statsIso(toMs);
    SupabaseClient *c = &client();
    const AwaitGuard live(c);
    QCoro::Task<std::optional<QJsonValue>> call105 = askFunction(c, QStringLiteral("get_sold_categories_for_range_v1"), rangeParams(*store, from, to));
    const std::optional<QJsonValue> answer = co_await std::move(call105);
    QStringList values;
    if (answer && answer->isArray()) {
        // An element may be an object or the bare value: {"category": "A"} and "A" both give "A".
        for (const QJsonValue &e : answer->toArray())
            values << stats_read::text(e.isObject() ? e.toObject().value(QLatin1String("category")) : e);
        co_return sortedCategories(values);
    }
    live.require();
    const QStringList orderIds = co_await soldOrderIds(c, *store, from, to);
    live.require();
    if (orderIds.isEmpty()) co_return QStringList{};
    QCoro::Task<QJsonArray> read16 = rowsAmong(c, QStringLiteral("order_items"), QStringLiteral("id,product_id"),
                                                QStringLiteral("order_id"), orderIds, nothingMore());
    const QJsonArray items = co_await std::move(read16);
    live.require();
    const QStringList productIds = productIdsOf(items);
    if (productIds.isEmpty()) co_return QStringList{};
    QCoro::Task<QJsonArray> read17 = rowsAmong(c, QStringLiteral("products"), QStringLiteral("id,category"),
                                                   QStringLiteral("id"), productIds, ofStore(*store));
    const QJsonArray products = co_await std::move(read17);
    // One value per product, so three products in two categories pass on three values.
    for (const QJsonValue &p : products) values << stats_read::text(p.toObject().value(QLatin1String("category")));
    co_return sortedCategories(values);
}

QCoro::Task<TodayVoidStats> DashboardRepository::getTodayVoidStats() const {
    const AwaitGuard guard(this);
    TodayVoidStats out;
    // Covers the store and client steps too, so every failure ends as zero figures without a debug
    // line.
    try {
        const std::optional<QString> store = co_await storeId();
        guard.require();
        if (!store) co_return out;
        const std::pair<QString, QString> bounds = dayBounds(Clock::nowLocal().date());
        const QString from = bounds.first;
        const QString to = bounds.second;
        SupabaseClient *c = &client();
        QCoro::Task<QJsonArray> read18 = rows(c, QStringLiteral("void_audit_logs"), QStringLiteral("id,amount"), loggedIn(*store, from, to));
        const QJsonArray logged = co_await std::move(read18);
        for (const QJsonValue &value : logged) out.amount += stats_read::asDong(value.toObject().value(QLatin1String("amount")));
        // Counts the log rows, whatever their amounts are.
        out.count = logged.size();
    } catch (...) {
        out = TodayVoidStats{};
    }
    co_return out;
}

// None means no saved store; a store without purchases in the range still gets a summary, made
// from empty lists. Failed reads reach the caller.
QCoro::Task<std::optional<PurchaseSummary>> DashboardRepository::getPurchaseSummary(qint64 fromMs, qint64 toMs) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return std::nullopt;
    SupabaseClient *c = &client();
    const AwaitGuard live(c);
    QCoro::Task<QJsonArray> read = rows(c, QStringLiteral("purchase_orders"), QStringLiteral("id,total_amount"),
                                        loggedIn(*store, statsIso(fromMs), statsIso(toMs)));
    const QJsonArray vouchers = co_await std::move(read);
    live.require();
    QStringList ids;
    for (const QJsonValue &v : vouchers) {
        const QString id = stats_read::text(v.toObject().value(QLatin1String("id")));
        if (!id.isEmpty()) ids << id;
    }
    QJsonArray items;
    // The lines are found through their vouchers' ids, so without vouchers there is nothing to ask
    // for.
    if (!ids.isEmpty()) {
        QCoro::Task<QJsonArray> lines = rowsAmong(c, QStringLiteral("purchase_items"), QStringLiteral("id,product_name,quantity,subtotal"),
                                                  QStringLiteral("po_id"), ids, nothingMore());
        items = co_await std::move(lines);
    }
    co_return purchaseSummaryOf(vouchers, items);
}

QCoro::Task<std::optional<QJsonArray>> DashboardRepository::getVoidLog(qint64 fromMs, qint64 toMs) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return std::nullopt;
    SupabaseClient *c = &client();
    QCoro::Task<QJsonArray> read = paged_reads::readAll(c, QStringLiteral("void_audit_logs"), QStringLiteral("*"),
                                                        loggedIn(*store, statsIso(fromMs), statsIso(toMs)),
                                                        QStringLiteral("created_at"), false);
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<std::pair<QJsonArray, QJsonArray>>> DashboardRepository::getAttendanceRows(qint64 fromMs, qint64 toMs) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return std::nullopt;
    SupabaseClient *c = &client();
    const AwaitGuard live(c);
    // All staff of the store are read, not just those with a shift in the range. The result holds
    // staff first, then shifts.
    QCoro::Task<QJsonArray> people = rows(c, QStringLiteral("staff_members"), QStringLiteral("id,role,name"), ofStore(*store));
    const QJsonArray staff = co_await std::move(people);
    live.require();
    const QString from = statsIso(fromMs);
    const QString to = statsIso(toMs);
    // A shift belongs to the range in which it starts: clocked in at 23:00 on the 1st and out at
    // 06:00 on the 2nd, it counts for the 1st only.
    Filter inRange = [store = *store, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).gte(QStringLiteral("clock_in"), from).lt(QStringLiteral("clock_in"), to);
    };
    QCoro::Task<QJsonArray> read = paged_reads::readAll(c, attendance::kShiftRoster, QStringLiteral("*"), inRange,
                                                        QStringLiteral("clock_in"), true);
    const QJsonArray shifts = co_await std::move(read);
    co_return std::make_pair(staff, shifts);
}

// Uses the id it is given, not the saved store, so it can name another store too.
QCoro::Task<std::optional<QString>> DashboardRepository::getStoreName(QString storeId) const {
    SupabaseClient *c = &client();
    PostgrestQuery query = c->from(QStringLiteral("stores"));
    query.select(QStringLiteral("name")).eq(QStringLiteral("id"), storeId).maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // When no row matched, the data is not an object; `toObject()` then gives an empty one, the
    // name is undefined and the answer is none. An empty name is treated the same way.
    const QJsonValue name = response.data.toObject().value(QLatin1String("name"));
    if (!name.isString() || name.toString().isEmpty()) co_return std::nullopt;
    co_return name.toString();
}
