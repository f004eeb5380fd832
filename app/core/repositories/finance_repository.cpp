/*
 * Reads and writes a store's cash book at the back end. Each one-off call first resolves the store
 * id, then the client, and only then builds its query; reads of the records go through the paged
 * readers. A wrongly typed amount throws instead of counting as zero, so it fails the call rather
 * than skewing a total. The helpers of the unnamed namespace take client and store as arguments
 * and know nothing of the repository, which lets the watching stream and the period totals share
 * the same row query.
 */
#include "core/repositories/finance_repository.h"
#include "core/repositories/no_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <memory>

#include "core/clock/clock.h"
#include "core/models/fund_ledger_csv.h"
#include "core/repositories/paged_reads.h"
#include "core/repositories/store_refetch_watch.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/task_settle.h"

namespace {

const QString kFinanceTable = QStringLiteral("finance_records");
const QString kRecordedAt = QStringLiteral("recorded_at");
// What FinanceRecordModel reads: the rest of a row would only be sent, parsed and dropped.
const QString kRecordColumns = QStringLiteral("id,type,amount,description,reference_id,checkout_reference_id,is_auto,recorded_at,fund_type,category_id");

// Converts to UTC before formatting: Qt writes a local time without an offset, which the back end
// could take for UTC. A midnight at UTC+7 thus goes out as 17:00:00.000Z of the day before.
QString iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Wallet sales were booked when the wallet was topped up, so no read of the book shows them.
void fundFilter(PostgrestQuery &q, const std::optional<QString> &fund) {
    // A named fund must match exactly. Without one, the null test has to stand beside the
    // inequality, because in SQL a comparison with null is not true and rows without a fund would
    // drop out: of cash, null and wallet, the first two remain.
    if (fund) q.eq(QStringLiteral("fund_type"), *fund);
    else q.orFilter(QStringLiteral("fund_type.is.null,fund_type.neq.wallet"));
}

// Takes the clock once, so that all rows of a batch are parsed against the same moment. One row
// that is not an object fails the whole batch; no shortened list is returned.
QList<FinanceRecordModel> recordsOf(const QJsonArray &rows) {
    const QDateTime now = Clock::now();
    QList<FinanceRecordModel> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject()) throw FinanceRowTypeError(QStringLiteral("a row is not an object"));
        out << FinanceRecordModel::fromMap(row.toObject(), now);
    }
    return out;
}

// The period's rows (or the previous window's) with the columns asked for, in the order of the
// recorded-time index, so that no page sorts the whole window.
QCoro::Task<QJsonArray> periodRows(SupabaseClient *client, QString store, QString columns, QDateTime from, QDateTime to,
                                   std::optional<QString> fund, std::optional<QString> type = std::nullopt) {
    // Captures copies, so the filter stays valid for as long as the reader keeps it. The bounds
    // are half-open: a record at exactly `to` belongs to the next period, so adjoining periods
    // neither share a record nor lose one.
    paged_reads::Filter filter = [store, start = iso(from), end = iso(to), fund, type](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).gte(QStringLiteral("recorded_at"), start).lt(QStringLiteral("recorded_at"), end);
        if (type) q.eq(QStringLiteral("type"), *type);
        fundFilter(q, fund);
    };
    // False asks for descending order: watchRecords hands the rows on as they come, newest first.
    // For getStats, which sums them, the order decides only which expense category is listed
    // first.
    co_return co_await paged_reads::readAllCounted(client, kFinanceTable, columns, filter, kRecordedAt, false);
}

// Without a type, income and expense categories both come back; getStats uses that to look up
// names by id in a single read.
QCoro::Task<QList<FinanceCategoryModel>> categoriesOf(SupabaseClient *client, QString store, std::optional<QString> type) {
    PostgrestQuery q = client->from(QStringLiteral("finance_categories"));
    q.select().eq(QStringLiteral("store_id"), store);
    if (type) q.eq(QStringLiteral("type"), *type);
    q.order(QStringLiteral("name"), false, false);
    const PostgrestResponse r = co_await q.execute();
    QList<FinanceCategoryModel> out;
    for (const QJsonValue &row : r.data.toArray()) out << FinanceCategoryModel::fromMap(row.toObject());
    co_return out;
}

// A missing or null amount counts as zero, but a text is refused even when it spells a number:
// 12.5 is read, "12.5" throws. The text test comes first, so the outcome does not hang on what
// Decimal::fromJson makes of a text.
Decimal amountOf(const QJsonObject &row) {
    const QJsonValue v = row.value(QLatin1String("amount"));
    if (v.isUndefined() || v.isNull()) return Decimal();
    const std::optional<Decimal> d = v.isString() ? std::nullopt : Decimal::fromJson(v);
    if (!d) throw FinanceRowTypeError(QStringLiteral("amount is not a number"));
    return *d;
}

// A missing or null field answers a null QString, which openingBalance tests with isNull, both to
// refuse a row without a type and to fill in the fund. A field of another type throws and names
// its key.
QString textOf(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return QString();
    if (!v.isString()) throw FinanceRowTypeError(QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
    return v.toString();
}

using Records = QList<FinanceRecordModel>;

// The arguments come by value because a coroutine does not extend the life of what a reference
// parameter points to: the caller's text could be gone by the time the rows arrive.
QCoro::Task<Records> periodRecords(SupabaseClient *client, QString store, QDateTime from, QDateTime to, std::optional<QString> fund) {
    const QJsonArray rows = co_await periodRows(client, store, kRecordColumns, from, to, fund);
    co_return recordsOf(rows);
}

}  // namespace

FinanceRepository::FinanceRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_uuid(std::move(uuid)) {}

// Keeps a pointer to the services and looks up client and preferences at each call, so a client
// exchanged later is picked up. The services must therefore outlive the repository and the streams
// made from these readers.
FinanceRepository::FinanceRepository(AppServices &services, std::function<QString()> uuid)
    : FinanceRepository(ClientSource([root = &services] { return root->client(); }),
                        StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                        std::move(uuid)) {}

// Treats an empty id like a missing one, so no query filters on an empty store_id. The callers
// then differ: getStats and getCategories answer empty, while fetchAllRecords, openingBalance,
// addRecord and deleteRecord throw.
QCoro::Task<std::optional<QString>> FinanceRepository::storeId() const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

// Called only once the store is known, so a device without a store gets its empty or no-store
// answer and does not reach the StateError for a missing connection.
SupabaseClient &FinanceRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

QCoro::Task<QList<FinanceRecordModel>> FinanceRepository::fetchAllRecords(QDateTime to, std::optional<QDateTime> from) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    // A coroutine may resume after its object is gone, so the guard is required after this wait
    // and before client() reads a member. The later wait needs no second check, since only locals
    // are used after it; the other methods follow the same order.
    guard.require();
    if (!store) throw AppException(kNoStore);
    SupabaseClient *c = &client();
    paged_reads::Filter filter = [s = *store, end = iso(to), from](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), s);
        // fundFilter is not applied here, so wallet rows are in the result, unlike in watchRecords
        // with no fund chosen.
        if (from) q.gte(QStringLiteral("recorded_at"), iso(*from));
        q.lt(QStringLiteral("recorded_at"), end);
    };
    const QJsonArray rows = co_await paged_reads::readAll(c, kFinanceTable, kRecordColumns, filter, kRecordedAt, true);
    co_return recordsOf(rows);
}

QCoro::Task<Decimal> FinanceRepository::openingBalance(QDateTime before, QString fundChoice) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw AppException(kNoStore);
    SupabaseClient *c = &client();
    // The query carries no fund condition; ledgerBalance applies the choice to all earlier rows. A
    // record at exactly `before` is left out, as it belongs to the period that opens there.
    paged_reads::Filter filter = [s = *store, end = iso(before)](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), s).lt(QStringLiteral("recorded_at"), end);
    };
    const QString columns = QStringLiteral("type,amount,fund_type");
    const QJsonArray rows = co_await paged_reads::readAll(c, kFinanceTable, columns, filter, kRecordedAt, true);
    QList<FinanceRecordModel> earlier;
    earlier.reserve(rows.size());
    for (const QJsonValue &value : rows) {
        if (!value.isObject()) throw FinanceRowTypeError(QStringLiteral("a row is not an object"));
        const QJsonObject row = value.toObject();
        // Only type, amount and fund are filled in; the other fields keep their defaults. Should
        // ledgerBalance come to need another one, both `columns` and this loop have to grow with
        // it.
        FinanceRecordModel r;
        r.type = textOf(row, "type");
        if (r.type.isNull()) throw FinanceRowTypeError(QStringLiteral("type is not a text"));
        r.amount = amountOf(row);
        const QString fund = textOf(row, "fund_type");
        // A row without a fund counts as cash: an income of 100 with a null fund_type enters the
        // balance as 100 of cash.
        r.fundType = fund.isNull() ? QStringLiteral("cash") : fund;
        earlier << r;
    }
    co_return ledgerBalance(earlier, fundChoice);
}

QCoro::Task<FinanceStats> FinanceRepository::getStats(DateRange range, std::optional<QString> fund) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return FinanceStats{};
    SupabaseClient *c = &client();
    const std::pair<QDateTime, QDateTime> previous = previousComparablePeriod(range, Clock::now());

    // All four in flight at once; the first failure is the failure of the whole. Income rows,
    // nearly all of a day's, need only their amount; the category names only expenses.
    const QString income = QStringLiteral("income");
    // Each read fills a slot of its own and all four share one error, so results of different
    // types can be gathered after the waits.
    auto incomes = std::make_shared<std::optional<QJsonArray>>();
    auto expenses = std::make_shared<std::optional<QJsonArray>>();
    auto categories = std::make_shared<std::optional<QList<FinanceCategoryModel>>>();
    auto before = std::make_shared<std::optional<QJsonArray>>();
    auto error = std::make_shared<std::exception_ptr>();
    QCoro::Task<> i = settleInto(periodRows(c, *store, QStringLiteral("amount"), range.from, range.to, fund, income), incomes, error);
    QCoro::Task<> e = settleInto(periodRows(c, *store, QStringLiteral("amount,category_id"), range.from, range.to, fund,
                                            QStringLiteral("expense")),
                                 expenses, error);
    QCoro::Task<> b = settleInto(categoriesOf(c, *store, std::nullopt), categories, error);
    // The previous window counts only its income.
    QCoro::Task<> p = settleInto(periodRows(c, *store, QStringLiteral("amount"), previous.first, previous.second, fund, income),
                                 before, error);
    // The reads are already under way, so these waits last about as long as the slowest one. All
    // four are awaited before the error is looked at, so none is still running when the call ends.
    co_await std::move(i);
    co_await std::move(e);
    co_await std::move(b);
    co_await std::move(p);
    // Has to stand before the slots are dereferenced below: a failed read leaves its optional
    // empty, and reading an empty optional is undefined behaviour.
    if (*error) std::rethrow_exception(*error);

    QHash<QString, QString> names;
    for (const FinanceCategoryModel &cat : **categories) names.insert(cat.id, cat.name);
    FinanceStats stats;
    for (const QJsonValue &value : **incomes) stats.totalIncome += amountOf(value.toObject());
    for (const QJsonValue &value : **expenses) {
        const QJsonObject row = value.toObject();
        const Decimal amount = amountOf(row);
        stats.totalExpense += amount;
        // An expense without a category, or with an id that is not in the list, falls under
        // "Khác". Grouping goes by name, not by id: 50 and 30 in two categories both named "Điện",
        // plus 20 without one, give Điện 80 and Khác 20.
        const QString name = names.value(textOf(row, "category_id"), QStringLiteral("Khác"));
        auto it = std::find_if(stats.expenseByCategory.begin(), stats.expenseByCategory.end(),
                               [&](const QPair<QString, Decimal> &e) { return e.first == name; });
        if (it == stats.expenseByCategory.end()) stats.expenseByCategory.append({name, amount});
        else it->second += amount;
    }
    for (const QJsonValue &value : **before) stats.previousIncome += amountOf(value.toObject());
    // Negative when more was spent than earned: income of 300 and expenses of 450 give -150.
    stats.profit = stats.totalIncome - stats.totalExpense;
    // A record is either (the table allows no other type).
    stats.recordCount = int((*incomes)->size() + (*expenses)->size());
    co_return stats;
}

QCoro::Task<QList<FinanceCategoryModel>> FinanceRepository::getCategories(std::optional<QString> type) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QList<FinanceCategoryModel>{};
    SupabaseClient *const c = &client();
    const QString storeId = *store;
    co_return co_await categoriesOf(c, storeId, type);
}

Stream<QList<FinanceRecordModel>> FinanceRepository::watchRecords(QDateTime from, std::optional<QString> fund, QDateTime to) const {
    // Captures the bounds by value and no `this`, so a refetch does not reach back into the
    // repository. The bounds are fixed at the call: a period that moves on, such as today after
    // midnight, needs a new stream.
    std::function<QCoro::Task<Records>(SupabaseClient *, QString)> fetch = [from, fund, to](SupabaseClient *c, QString store) {
        return periodRecords(c, std::move(store), from, to, fund);
    };
    return watchStoreByRefetch<Records>(m_client, m_storeInfo, kFinanceTable, std::move(fetch), QStringLiteral("Finance records"));
}

QCoro::Task<QString> FinanceRepository::addRecord(std::optional<QString> categoryId, std::optional<QString> description,
                                                  QString fund, QString type, Decimal amount,
                                                  std::optional<QString> recordId) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw AppException(kNoStore);
    // An empty id is treated as none and a fresh one is drawn. A caller that may resend has to
    // pass its own, because otherwise each attempt gets a different id and could book the same
    // money twice.
    const QString id = recordId && !recordId->isEmpty() ? *recordId : m_uuid();
    // An absent category or description goes out as an explicit null. The recorded time is the
    // device's clock at the call, so this method cannot book an entry into a past period.
    const QJsonObject row{{QStringLiteral("id"), id},
                          {QStringLiteral("store_id"), *store},
                          {QStringLiteral("type"), type},
                          {QStringLiteral("amount"), amount.toDouble()},
                          {QStringLiteral("category_id"), categoryId ? QJsonValue(*categoryId) : QJsonValue()},
                          {QStringLiteral("description"), description ? QJsonValue(*description) : QJsonValue()},
                          {QStringLiteral("reference_id"), QJsonValue()},
                          {QStringLiteral("is_auto"), false},
                          {QStringLiteral("recorded_at"), iso(Clock::now())},
                          {QStringLiteral("fund_type"), fund}};
    PostgrestQuery q = client().from(kFinanceTable);
    // Matching on `id` is what makes a retry harmless: the second send meets the row of the first
    // instead of adding another.
    q.upsert(row, QStringLiteral("id"), true);
    co_await q.execute();
    // Reached only when the write did not throw, so a failed attempt leaves no such line in the
    // log.
    AppLogger::info(QStringLiteral("checkout"),
                    QStringLiteral("Tao phieu ") + (type == QLatin1String("income") ? QStringLiteral("Thu") : QStringLiteral("Chi")) +
                        QStringLiteral(" moi: ") + description.value_or(QStringLiteral("null")) + QStringLiteral(" - So tien: ") +
                        QString::number(amount.units() / Decimal::kScale) + QStringLiteral("d."));
    co_return id;
}

QCoro::Task<bool> FinanceRepository::deleteRecord(QString recordId, QString reason) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw FinanceDeleteException(QStringLiteral("NO_STORE"), kNoStore);
    const QJsonObject params{{QStringLiteral("p_store_id"), *store},
                             {QStringLiteral("p_record_id"), recordId},
                             {QStringLiteral("p_reason"), reason.trimmed()}};
    PostgrestQuery q = client().rpc(QStringLiteral("delete_manual_finance_record_v1"), params);
    const PostgrestResponse r = co_await q.execute();
    // An answer that is not an object says nothing about the outcome, so it gets a code of its own
    // instead of passing for a refusal by the back end.
    if (!r.data.isObject())
        throw FinanceDeleteException(QStringLiteral("BAD_RESPONSE"), QStringLiteral("Phản hồi xoá giao dịch không hợp lệ"));
    const QJsonObject answer = r.data.toObject();
    // Anything but a JSON true counts as a refusal, since toBool answers false for other types. On
    // success, a missing `data` or flag also reads as false, which tells the caller that the entry
    // was deleted just now.
    if (answer.value(QLatin1String("success")).toBool()) {
        const QJsonObject data = answer.value(QLatin1String("data")).toObject();
        co_return data.value(QLatin1String("already_deleted")).toBool();
    }
    const QJsonValue code = answer.value(QLatin1String("error_code"));
    const QJsonValue message = answer.value(QLatin1String("message"));
    // Code and message fall back separately: a refusal with a code but no message keeps its code
    // and gets the general text.
    throw FinanceDeleteException(code.isString() ? code.toString() : QStringLiteral("UNKNOWN"),
                                 message.isString() ? message.toString() : QStringLiteral("Xoá giao dịch thất bại"));
}
