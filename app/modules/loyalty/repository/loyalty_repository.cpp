/*
 * Reads and writes a store's loyalty data in Supabase: customers, the points ledger, rewards,
 * top-up packages and wallet top-ups. Calls that need a store await its id first, check that the
 * repository is still there, and only then ask for the client, because the client source is a
 * member. Lists arrive as raw JSON and become models through convertRows, where one bad row fails
 * the whole list. Watched lists hand a fetch or convert function to shared stream helpers, while
 * one-off calls build a query and await it. Wallet top-ups go through a server function, not a
 * table write.
 */
#include "modules/loyalty/repository/loyalty_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/models/row_reader.h"
#include "core/repositories/paged_reads.h"
#include "core/repositories/store_refetch_watch.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/task_settle.h"
#include "modules/loyalty/repository/loyalty_rules.h"

namespace {

const QString kNoStore = QStringLiteral("Chưa chọn quán");
const QString kCustomers = QStringLiteral("customers");
const QString kTransactions = QStringLiteral("loyalty_transactions");
const QString kPackages = QStringLiteral("topup_packages");
const QString kRewards = QStringLiteral("loyalty_rewards");
// A null flag counts as live too. Testing for false alone would drop those rows, since in SQL null
// equals nothing.
const QString kLive = QStringLiteral("is_deleted.is.null,is_deleted.eq.false");
constexpr int kTopCustomers = 30;

QString nowIso() { return Clock::now().toUTC().toString(Qt::ISODateWithMs); }

// An unset source and a source that gives null end the same way, in a StateError, so callers get a
// reference they need not test.
SupabaseClient &requireClient(const LoyaltyRepository::ClientSource &source) {
    SupabaseClient *c = source ? source() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

// Converts all or nothing: an entry that is no object, or a row its fromMap rejects, throws and no
// partial list is returned.
template <class T>
QList<T> convertRows(const QJsonArray &rows) {
    QList<T> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject()) throw AppException(QStringLiteral("Dữ liệu khách hàng thân thiết không hợp lệ"));
        out << T::fromMap(row.toObject());
    }
    return out;
}

// Adds one column over raw rows without building models, which lets the statistics fetch just the
// columns they need. An absent value adds nothing: 12.5, absent and 3 give 15.5. The table name
// only labels the reader.
Decimal sumOf(const QJsonArray &rows, const QString &table, const QString &column) {
    Decimal sum;
    for (const QJsonValue &row : rows) {
        const QJsonObject o = row.toObject();
        sum += RowReader(o, table).optionalNumber(column).value_or(Decimal());
    }
    return sum;
}

template <class T>
using StoreFetch = std::function<QCoro::Task<T>(SupabaseClient *client, QString storeId)>;

using Customers = QList<LoyaltyCustomerModel>;
using Transactions = QList<LoyaltyTransactionModel>;

// One page of live customers, biggest spender first. The id as second key fixes the order among
// equal totals; without it a customer could show up on two pages or on none. The store id is taken
// by value because the coroutine still needs it after the caller has moved on.
QCoro::Task<QJsonArray> customerPage(SupabaseClient *c, QString store, int from, int to) {
    PostgrestQuery q = c->from(kCustomers);
    q.select()
        .eq(QStringLiteral("store_id"), store)
        .orFilter(kLive)
        .order(QStringLiteral("total_spent"), false, false)
        .order(QStringLiteral("id"), false, false)
        .range(from, to);
    const PostgrestResponse r = co_await q.execute();
    co_return r.data.toArray();
}

QCoro::Task<Customers> allCustomers(SupabaseClient *c, QString store) {
    // The lambda is a plain function that starts customerPage, not a coroutine itself. Each page's
    // coroutine holds its own copy of the store id, so a suspended page does not lean on the
    // lambda's captures.
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [c, store](int from, int to) {
        return customerPage(c, store, from, to);
    };
    const QJsonArray rows = co_await fetchAllPages(std::move(page));
    co_return convertRows<LoyaltyCustomerModel>(rows);
}

// At most kTopCustomers live customers with points above zero, highest points first. It is a
// single request, so it needs no paging and no second sort key.
QCoro::Task<Customers> topCustomers(SupabaseClient *c, QString store) {
    PostgrestQuery q = c->from(kCustomers);
    q.select()
        .eq(QStringLiteral("store_id"), store)
        .orFilter(kLive)
        .gt(QStringLiteral("loyalty_pts"), 0)
        .order(QStringLiteral("loyalty_pts"), false, false)
        .limit(kTopCustomers);
    const PostgrestResponse r = co_await q.execute();
    co_return convertRows<LoyaltyCustomerModel>(r.data.toArray());
}

// One page of one customer's ledger, newest first. The id settles the order of entries with the
// same time, which keeps the page borders steady.
QCoro::Task<QJsonArray> transactionPage(SupabaseClient *c, QString store, QString customer, int from, int to) {
    PostgrestQuery q = c->from(kTransactions);
    q.select()
        .eq(QStringLiteral("store_id"), store)
        .eq(QStringLiteral("customer_id"), customer)
        .order(QStringLiteral("created_at"), false, false)
        .order(QStringLiteral("id"), false, false)
        .range(from, to);
    const PostgrestResponse r = co_await q.execute();
    co_return r.data.toArray();
}

QCoro::Task<Transactions> customerTransactions(SupabaseClient *c, QString store, QString customer) {
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [c, store, customer](int from, int to) {
        return transactionPage(c, store, customer, from, to);
    };
    const QJsonArray rows = co_await fetchAllPages(std::move(page));
    co_return convertRows<LoyaltyTransactionModel>(rows);
}

// Asks for the count with a head request, so no customer rows travel. An answer without a count is
// read as 0.
QCoro::Task<qint64> liveCustomerCount(SupabaseClient *c, QString store) {
    PostgrestQuery counted = c->from(kCustomers);
    counted.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), store).orFilter(kLive).count().head();
    const PostgrestResponse total = co_await counted.execute();
    co_return total.count.value_or(0);
}

// Fetches only the points of live customers who have some. getStats uses the result twice: the
// number of rows is the number of holders, and their sum is the points outstanding.
QCoro::Task<QJsonArray> pointHolderRows(SupabaseClient *c, QString store) {
    paged_reads::Filter filter = [store](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).orFilter(kLive).gt(QStringLiteral("loyalty_pts"), 0);
    };
    const QString columns = QStringLiteral("loyalty_pts"), order = QStringLiteral("id");
    co_return co_await paged_reads::readAll(c, kCustomers, columns, filter, order, false);
}

// Filters by store alone, so entries of customers since marked deleted still count in the earned
// and used totals.
QCoro::Task<QJsonArray> ledgerRows(SupabaseClient *c, QString store) {
    paged_reads::Filter filter = [store](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), store); };
    const QString columns = QStringLiteral("pts_earned,pts_used"), order = QStringLiteral("id");
    co_return co_await paged_reads::readAll(c, kTransactions, columns, filter, order, false);
}

// Shared by seeding and upsertPackage. It leaves out created_at on purpose of the update path:
// seeding adds that column itself, and an upsert of an existing package does not touch it.
QJsonObject packageRow(const TopupPackageModel &p, const QString &store, const QString &now) {
    return QJsonObject{{QStringLiteral("id"), p.id},
                       {QStringLiteral("store_id"), store},
                       {QStringLiteral("name"), p.name},
                       {QStringLiteral("min_amount"), p.minAmount.toJson()},
                       {QStringLiteral("bonus_pct"), p.bonusPct.toJson()},
                       {QStringLiteral("is_active"), p.isActive},
                       {QStringLiteral("sort_order"), p.sortOrder},
                       {QStringLiteral("updated_at"), now}};
}

// The argument names must match the server function's parameters. An unset number of months is
// sent as an explicit null, not left out, and the note is null in every call.
QJsonObject topUpParams(const QString &store, const QString &customer, Decimal amount, Decimal expectedBonus,
                        const QString &fund, const QString &key, std::optional<int> months) {
    return QJsonObject{{QStringLiteral("p_store_id"), store},
                       {QStringLiteral("p_customer_id"), customer},
                       {QStringLiteral("p_amount"), amount.toJson()},
                       {QStringLiteral("p_fund_type"), fund},
                       {QStringLiteral("p_idempotency_key"), key},
                       {QStringLiteral("p_bonus_months"), months ? QJsonValue(*months) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("p_expected_bonus"), expectedBonus.toJson()},
                       {QStringLiteral("p_note"), QJsonValue(QJsonValue::Null)}};
}

// The top-up's whole đồng, halves away from zero.
Decimal replyMoney(const QJsonObject &data, const QString &key) {
    const QJsonValue v = data.value(key);
    // An absent or null amount reads as 0, while a value that is present but no number throws
    // StateError. For example 49999.5 becomes 50000.
    if (v.isNull() || v.isUndefined()) return Decimal();
    const std::optional<Decimal> d = Decimal::fromJson(v);
    if (!d) throw StateError(QStringLiteral("Phản hồi nạp ví có ") + key + QStringLiteral(" không phải số"));
    return d->roundedTo(0);
}

}  // namespace

// An empty uuid function is replaced by random UUIDs without braces; passing one in gives the
// caller control over the ids of new packages and rewards.
LoyaltyRepository::LoyaltyRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid)
    : m_client(std::move(client)),
      m_storeInfo(std::move(storeInfo)),
      m_uuid(uuid ? std::move(uuid) : std::function<QString()>([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); })) {}

// Both lambdas keep a pointer to the services, not a copy, so the services must outlive the
// repository and its streams. Client and store info are looked up anew on each call, which lets a
// later change of either be seen.
LoyaltyRepository::LoyaltyRepository(AppServices &services, std::function<QString()> uuid)
    : LoyaltyRepository(ClientSource([root = &services] { return root->client(); }),
                        StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                        std::move(uuid)) {}

// Folds an absent and an empty store id into one "no store" result, so callers need a single test.
QCoro::Task<std::optional<QString>> LoyaltyRepository::storeId() const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

SupabaseClient &LoyaltyRepository::client() const { return requireClient(m_client); }

// Adds the default packages only if the store has no package row at all. The probe does not look
// at is_active, so a store whose packages were all hidden by deletePackage is not seeded again.
QCoro::Task<> LoyaltyRepository::seedDefaultPackagesIfEmpty() {
    // The screen's own seeding and the empty view's button may overlap: the second one waits and
    // then finds the first one's rows.
    AwaitGuard alive(this);
    // Waits on a local copy of the lock, because the repository that owns m_seeding may be gone by
    // the time the turn comes. The guard then holds the turn to the end of the coroutine, so probe
    // and insert run as one step among callers of this lock.
    AsyncSerialLock lock = m_seeding;
    auto turn = lock.acquire();
    const AsyncSerialLock::Guard guard = co_await turn;
    if (!alive) co_return;
    QCoro::Task<std::optional<QString>> reading = storeId();
    const std::optional<QString> store = co_await std::move(reading);
    if (!alive || !store) co_return;
    SupabaseClient *c = &client();
    // The client is used again after the probe, so from here on the guard covers it as well as the
    // repository.
    alive.watch(c);
    PostgrestQuery probe = c->from(kPackages);
    probe.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), *store).limit(1);
    const PostgrestResponse found = co_await probe.execute();
    if (!alive || !found.data.toArray().isEmpty()) co_return;
    const QString now = nowIso();
    QJsonArray rows;
    for (TopupPackageModel p : loyalty::defaultPackages()) {
        // Each default gets a fresh id, so stores do not share package ids. All rows carry the
        // same timestamp and go out in one insert.
        p.id = m_uuid();
        QJsonObject row = packageRow(p, *store, now);
        row.insert(QStringLiteral("created_at"), now);
        rows.append(row);
    }
    PostgrestQuery insert = c->from(kPackages);
    insert.insert(rows);
    co_await insert.execute();
}

QCoro::Task<QList<TopupPackageModel>> LoyaltyRepository::getPackages() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    // Tested before client(), which reads a member. A repository that is gone or a missing store
    // gives an empty list, not an error; the write calls use require() at this point instead.
    if (!guard || !store) co_return QList<TopupPackageModel>{};
    PostgrestQuery q = client().from(kPackages);
    q.select()
        .eq(QStringLiteral("store_id"), *store)
        .eq(QStringLiteral("is_active"), true)
        .order(QStringLiteral("min_amount"), true, false);
    const PostgrestResponse r = co_await q.execute();
    co_return convertRows<TopupPackageModel>(r.data.toArray());
}

// Matches on id: a known id overwrites that package, a new one adds it. The id must already be set
// by the caller, as none is made here. Without a store it returns quietly, whereas createReward
// throws.
QCoro::Task<> LoyaltyRepository::upsertPackage(TopupPackageModel package) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return;
    const QJsonObject row = packageRow(package, *store, nowIso());
    PostgrestQuery q = client().from(kPackages);
    q.upsert(row, QStringLiteral("id"));
    co_await q.execute();
}

// Hides the package instead of removing its row. getPackages then skips it, and the row still
// counts as existing when seeding probes the table.
QCoro::Task<> LoyaltyRepository::deletePackage(QString packageId) const {
    const QJsonObject hide{{QStringLiteral("is_active"), false}};
    PostgrestQuery q = client().from(kPackages);
    q.update(hide).eq(QStringLiteral("id"), packageId);
    co_await q.execute();
}

// Keeps rows whose is_active is exactly JSON true, so an absent or null flag drops the reward,
// unlike for packages. Filtering comes before conversion, so a malformed inactive row cannot fail
// the list. Rewards are sorted by points needed, and equal ones keep the order they arrived in.
QList<LoyaltyRewardModel> LoyaltyRepository::activeRewardsOf(const QJsonArray &rows) {
    QJsonArray active;
    for (const QJsonValue &row : rows)
        if (row.toObject().value(QLatin1String("is_active")) == QJsonValue(true)) active.append(row);
    QList<LoyaltyRewardModel> rewards = convertRows<LoyaltyRewardModel>(active);
    std::stable_sort(rewards.begin(), rewards.end(),
                     [](const LoyaltyRewardModel &a, const LoyaltyRewardModel &b) { return a.ptsRequired < b.ptsRequired; });
    return rewards;
}

Stream<QList<LoyaltyRewardModel>> LoyaltyRepository::watchRewards() const {
    using Rewards = QList<LoyaltyRewardModel>;
    // The stream helper takes raw rows, so the active filter and the sorting happen here on the
    // client through this converter.
    std::function<Rewards(const QJsonArray &)> convert = &LoyaltyRepository::activeRewardsOf;
    return watchStoreByRobust<Rewards>(m_client, m_storeInfo, kRewards, std::move(convert), QStringLiteral("Loyalty ") + kRewards);
}

QCoro::Task<> LoyaltyRepository::createReward(QString name, Decimal ptsRequired) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    // Comes before m_uuid and client(), since both belong to the repository and the wait may have
    // outlived it.
    guard.require();
    if (!store) throw AppException(kNoStore);
    const QJsonObject row{{QStringLiteral("id"), m_uuid()},
                          {QStringLiteral("store_id"), *store},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("pts_required"), ptsRequired.toJson()},
                          {QStringLiteral("discount_amount"), QJsonValue(QJsonValue::Null)},
                          {QStringLiteral("is_active"), true}};
    PostgrestQuery q = client().from(kRewards);
    q.insert(row);
    co_await q.execute();
}

Stream<QList<LoyaltyCustomerModel>> LoyaltyRepository::watchCustomers() const {
    return watchStoreByRefetch<Customers>(m_client, m_storeInfo, kCustomers, StoreFetch<Customers>(allCustomers),
                                          QStringLiteral("Loyalty ") + kCustomers);
}

Stream<QList<LoyaltyCustomerModel>> LoyaltyRepository::watchTopCustomers() const {
    return watchStoreByRefetch<Customers>(m_client, m_storeInfo, kCustomers, StoreFetch<Customers>(topCustomers),
                                          QStringLiteral("Loyalty ") + kCustomers);
}

// The customer id is captured by value because the stream goes on fetching after this call has
// returned.
Stream<QList<LoyaltyTransactionModel>> LoyaltyRepository::watchTransactions(QString customerId) const {
    StoreFetch<Transactions> fetch = [customerId](SupabaseClient *c, QString store) {
        return customerTransactions(c, std::move(store), customerId);
    };
    return watchStoreByRefetch<Transactions>(m_client, m_storeInfo, kTransactions, fetch, QStringLiteral("Loyalty ") + kTransactions);
}

QCoro::Task<LoyaltyStats> LoyaltyRepository::getStats() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    if (!guard || !store) co_return LoyaltyStats::empty();
    SupabaseClient *c = &client();
    // From here on only locals are used, so the repository may go away during the reads without
    // another guard check.
    const QString s = *store;
    // The three reads at once; the first failure is the failure of the whole.
    auto count = std::make_shared<std::optional<qint64>>();
    auto holders = std::make_shared<std::optional<QJsonArray>>();
    auto ledger = std::make_shared<std::optional<QJsonArray>>();
    auto error = std::make_shared<std::exception_ptr>();
    // QCoro tasks start running when they are created, so all three reads are under way before the
    // first co_await. Awaiting them in turn merely collects them; creating each one at its await
    // would run them one after another.
    QCoro::Task<> counting = settleInto(liveCustomerCount(c, s), count, error);
    QCoro::Task<> holding = settleInto(pointHolderRows(c, s), holders, error);
    QCoro::Task<> booking = settleInto(ledgerRows(c, s), ledger, error);
    co_await std::move(counting);
    co_await std::move(holding);
    co_await std::move(booking);
    // Must precede the dereferences below, because a failed read leaves its slot empty. It also
    // waits until all three tasks have ended, so none is still running when the error is thrown.
    if (*error) std::rethrow_exception(*error);

    LoyaltyStats stats;
    stats.totalCustomers = int(**count);
    // With two holders at 10 and 2.5 points this gives 2 customers and 12.5 points outstanding.
    stats.customersWithPoints = int((*holders)->size());
    stats.pointsOutstanding = sumOf(**holders, kCustomers, QStringLiteral("loyalty_pts"));
    stats.ptsEarnedTotal = sumOf(**ledger, kTransactions, QStringLiteral("pts_earned"));
    stats.ptsUsedTotal = sumOf(**ledger, kTransactions, QStringLiteral("pts_used"));
    co_return stats;
}

// The idempotency key comes from the caller and is passed on unchanged. A caller that repeats a
// top-up after a lost answer must send the same key, since a new key presents it as a new top-up.
// Nothing is retried here.
QCoro::Task<WalletTopUpResult> LoyaltyRepository::topUpWallet(QString customerId, Decimal amount, Decimal expectedBonus,
                                                              QString fundType, QString idempotencyKey,
                                                              std::optional<int> bonusMonths) const {
    // Zero and negative amounts end here, before the store is read or a request is sent. As this
    // is a coroutine, the exception reaches the caller at its co_await.
    if (amount <= 0) throw WalletTopUpException(QStringLiteral("INVALID_AMOUNT"), QStringLiteral("Số tiền nạp phải lớn hơn 0"));
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw WalletTopUpException(QStringLiteral("NO_STORE"), kNoStore);
    const QJsonObject params = topUpParams(*store, customerId, amount, expectedBonus, fundType, idempotencyKey, bonusMonths);
    PostgrestQuery call = client().rpc(QStringLiteral("topup_customer_wallet_v1"), params);
    const PostgrestResponse r = co_await call.execute();
    co_return readTopUpReply(r.data);
}

// Sorts the reply by exception type: WalletTopUpException for a refusal or a reply that is no
// object, StateError for a success whose data cannot be read. Callers rely on that difference, so
// keep the types apart.
WalletTopUpResult LoyaltyRepository::readTopUpReply(const QJsonValue &reply) {
    if (!reply.isObject())
        throw WalletTopUpException(QStringLiteral("BAD_RESPONSE"), QStringLiteral("Phản hồi nạp ví không hợp lệ"));
    const QJsonObject o = reply.toObject();
    // Only a JSON true is success; the text "true" or the number 1 falls through to the refusal
    // below.
    if (o.value(QLatin1String("success")) == QJsonValue(true)) {
        const QJsonValue data = o.value(QLatin1String("data"));
        // Booked or not is unknown here: the caller treats it as a lost answer, never as a refusal.
        if (!data.isObject()) throw StateError(QStringLiteral("Phản hồi nạp ví thiếu dữ liệu"));
        const QJsonObject d = data.toObject();
        WalletTopUpResult result;
        result.amount = replyMoney(d, QStringLiteral("amount"));
        result.bonusAmount = replyMoney(d, QStringLiteral("bonus_amount"));
        // The balances are read just to check them: their values are dropped, but one that is no
        // number still throws StateError.
        replyMoney(d, QStringLiteral("real_balance"));
        replyMoney(d, QStringLiteral("bonus_balance"));
        result.isReplay = d.value(QLatin1String("is_replay")) == QJsonValue(true);
        return result;
    }
    // A code that is not text becomes UNKNOWN, and an absent or empty message gets the general
    // text. For example success false with error_code 5 and no message gives UNKNOWN and that
    // text.
    const QJsonValue code = o.value(QLatin1String("error_code"));
    const QJsonValue message = o.value(QLatin1String("message"));
    throw WalletTopUpException(code.isString() ? code.toString() : QStringLiteral("UNKNOWN"),
                               message.isString() && !message.toString().isEmpty() ? message.toString()
                                                                                   : QStringLiteral("Nạp ví thất bại"));
}
