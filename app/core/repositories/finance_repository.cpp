#include "core/repositories/finance_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <memory>

#include "core/clock/clock.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/session/app_services.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/task_settle.h"

namespace {

const QString kTable = QStringLiteral("finance_records");
const QString kNoStore = QStringLiteral("Chưa chọn quán");

QString iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Wallet sales were booked when the wallet was topped up, so no read of the book shows them.
void fundFilter(PostgrestQuery &q, const std::optional<QString> &fund) {
    if (fund) q.eq(QStringLiteral("fund_type"), *fund);
    else q.orFilter(QStringLiteral("fund_type.is.null,fund_type.neq.wallet"));
}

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

// One query of the period's rows (or the previous window's), with the columns asked for.
QCoro::Task<QJsonArray> periodRows(SupabaseClient *client, QString store, QString columns, QDateTime from, QDateTime to,
                                   std::optional<QString> fund, bool newestFirst) {
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [=](int first, int last) {
        return [](SupabaseClient *c, QString s, QString cols, QString f, QString t, std::optional<QString> fd, bool byTime,
                  int a, int b) -> QCoro::Task<QJsonArray> {
            PostgrestQuery q = c->from(kTable);
            q.select(cols).eq(QStringLiteral("store_id"), s).gte(QStringLiteral("recorded_at"), f).lt(QStringLiteral("recorded_at"), t);
            fundFilter(q, fd);
            if (byTime) q.order(QStringLiteral("recorded_at"), false, false);
            q.order(QStringLiteral("id"), false, false).range(a, b);
            const PostgrestResponse r = co_await q.execute();
            co_return r.data.toArray();
        }(client, store, columns, iso(from), iso(to), fund, newestFirst, first, last);
    };
    co_return co_await fetchAllPages(page);
}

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

Decimal amountOf(const QJsonObject &row) {
    const QJsonValue v = row.value(QLatin1String("amount"));
    if (v.isUndefined() || v.isNull()) return Decimal();
    const std::optional<Decimal> d = v.isString() ? std::nullopt : Decimal::fromJson(v);
    if (!d) throw FinanceRowTypeError(QStringLiteral("amount is not a number"));
    return *d;
}

QString textOf(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return QString();
    if (!v.isString()) throw FinanceRowTypeError(QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
    return v.toString();
}

using Records = QList<FinanceRecordModel>;

struct RecordsWatch {
    std::shared_ptr<Stream<Records>::Handlers> handlers;
    std::unique_ptr<RefetchStream<Records>> stream;
    bool cancelled = false;
};

QCoro::Task<> startRecordsWatch(std::shared_ptr<RecordsWatch> watch, FinanceRepository::ClientSource client,
                                FinanceRepository::StoreInfoReader storeInfo, QDateTime from, std::optional<QString> fund,
                                QDateTime to) {
    std::optional<QString> store;
    try {
        const StoreInfo info = co_await storeInfo();
        if (info.storeId && !info.storeId->isEmpty()) store = info.storeId;
    } catch (...) {
        if (!watch->cancelled && watch->handlers->onError) watch->handlers->onError(std::current_exception());
        co_return;
    }
    if (watch->cancelled) co_return;
    if (!store) {
        if (watch->handlers->onData) watch->handlers->onData(Records{});
        co_return;
    }
    std::function<QCoro::Task<Records>()> fetch = [client, id = *store, from, fund, to]() -> QCoro::Task<Records> {
        return [](FinanceRepository::ClientSource source, QString storeId, QDateTime f, std::optional<QString> fd,
                  QDateTime t) -> QCoro::Task<Records> {
            SupabaseClient *c = source ? source() : nullptr;
            if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
            const QJsonArray rows = co_await periodRows(c, storeId, QStringLiteral("*"), f, t, fd, true);
            co_return recordsOf(rows);
        }(client, id, from, fund, to);
    };
    watch->stream = watchByRefetch<Records>(fetch, *store, kTable, ClientSource(client));
    std::weak_ptr<RecordsWatch> weak = watch;
    watch->stream->listen(
        [weak](const Records &records) {
            if (auto w = weak.lock(); w && !w->cancelled && w->handlers->onData) w->handlers->onData(records);
        },
        [weak](std::exception_ptr error) {
            if (auto w = weak.lock(); w && !w->cancelled && w->handlers->onError) w->handlers->onError(error);
        });
}

}  // namespace

FinanceRepository::FinanceRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_uuid(std::move(uuid)) {}

FinanceRepository::FinanceRepository(AppServices &services, std::function<QString()> uuid)
    : FinanceRepository(ClientSource([root = &services] { return root->client(); }),
                        StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                        std::move(uuid)) {}

QCoro::Task<std::optional<QString>> FinanceRepository::storeId() const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

SupabaseClient &FinanceRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

QCoro::Task<QList<FinanceRecordModel>> FinanceRepository::fetchAllRecords(QDateTime to, std::optional<QDateTime> from) const {
    const std::optional<QString> store = co_await storeId();
    if (!store) throw AppException(kNoStore);
    SupabaseClient *c = &client();
    const QString end = iso(to);
    const std::optional<QString> start = from ? std::optional<QString>(iso(*from)) : std::nullopt;
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [c, s = *store, end, start](int first, int last) {
        return [](SupabaseClient *cl, QString st, QString e, std::optional<QString> b, int x, int y) -> QCoro::Task<QJsonArray> {
            PostgrestQuery q = cl->from(kTable);
            q.select().eq(QStringLiteral("store_id"), st);
            if (b) q.gte(QStringLiteral("recorded_at"), *b);
            q.lt(QStringLiteral("recorded_at"), e)
                .order(QStringLiteral("recorded_at"), true, false)
                .order(QStringLiteral("id"), true, false)
                .range(x, y);
            const PostgrestResponse r = co_await q.execute();
            co_return r.data.toArray();
        }(c, s, end, start, first, last);
    };
    const QJsonArray rows = co_await fetchAllPages(page);
    co_return recordsOf(rows);
}

QCoro::Task<FinanceStats> FinanceRepository::getStats(DateRange range, std::optional<QString> fund) const {
    const std::optional<QString> store = co_await storeId();
    if (!store) co_return FinanceStats{};
    SupabaseClient *c = &client();
    const std::pair<QDateTime, QDateTime> previous = previousComparablePeriod(range, Clock::now());

    // All three in flight at once; the first failure is the failure of the whole.
    auto period = std::make_shared<std::optional<QJsonArray>>();
    auto categories = std::make_shared<std::optional<QList<FinanceCategoryModel>>>();
    auto before = std::make_shared<std::optional<QJsonArray>>();
    auto error = std::make_shared<std::exception_ptr>();
    QCoro::Task<> a = settleInto(periodRows(c, *store, QStringLiteral("id,type,amount,category_id"), range.from, range.to, fund, false),
                             period, error);
    QCoro::Task<> b = settleInto(categoriesOf(c, *store, std::nullopt), categories, error);
    QCoro::Task<> p = settleInto(periodRows(c, *store, QStringLiteral("id,type,amount"), previous.first, previous.second, fund, false),
                             before, error);
    co_await std::move(a);
    co_await std::move(b);
    co_await std::move(p);
    if (*error) std::rethrow_exception(*error);

    QHash<QString, QString> names;
    for (const FinanceCategoryModel &cat : **categories) names.insert(cat.id, cat.name);
    FinanceStats stats;
    for (const QJsonValue &value : **period) {
        const QJsonObject row = value.toObject();
        const QString type = textOf(row, "type");
        const Decimal amount = amountOf(row);
        if (type == QLatin1String("income")) {
            stats.totalIncome += amount;
        } else if (type == QLatin1String("expense")) {
            stats.totalExpense += amount;
            const QString name = names.value(textOf(row, "category_id"), QStringLiteral("Khác"));
            auto it = std::find_if(stats.expenseByCategory.begin(), stats.expenseByCategory.end(),
                                   [&](const QPair<QString, Decimal> &e) { return e.first == name; });
            if (it == stats.expenseByCategory.end()) stats.expenseByCategory.append({name, amount});
            else it->second += amount;
        }
    }
    for (const QJsonValue &value : **before) {
        const QJsonObject row = value.toObject();
        if (textOf(row, "type") == QLatin1String("income")) stats.previousIncome += amountOf(row);
    }
    stats.profit = stats.totalIncome - stats.totalExpense;
    stats.recordCount = int((*period)->size());
    co_return stats;
}

QCoro::Task<QList<FinanceCategoryModel>> FinanceRepository::getCategories(std::optional<QString> type) const {
    const std::optional<QString> store = co_await storeId();
    if (!store) co_return QList<FinanceCategoryModel>{};
    co_return co_await categoriesOf(&client(), *store, type);
}

Stream<QList<FinanceRecordModel>> FinanceRepository::watchRecords(QDateTime from, std::optional<QString> fund, QDateTime to) const {
    ClientSource client = m_client;
    StoreInfoReader storeInfo = m_storeInfo;
    return Stream<Records>([client, storeInfo, from, fund, to](std::shared_ptr<Stream<Records>::Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<RecordsWatch>();
        watch->handlers = std::move(handlers);
        detach(startRecordsWatch(watch, client, storeInfo, from, fund, to), QStringLiteral("Finance records"));
        return [watch] {
            watch->cancelled = true;
            watch->stream.reset();
        };
    });
}

QCoro::Task<QString> FinanceRepository::addRecord(std::optional<QString> categoryId, std::optional<QString> description,
                                                  QString fund, QString type, Decimal amount,
                                                  std::optional<QString> recordId) const {
    const std::optional<QString> store = co_await storeId();
    if (!store) throw AppException(kNoStore);
    const QString id = recordId && !recordId->isEmpty() ? *recordId : m_uuid();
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
    PostgrestQuery q = client().from(kTable);
    q.upsert(row, QStringLiteral("id"), true);
    co_await q.execute();
    AppLogger::info(QStringLiteral("checkout"),
                    QStringLiteral("Tao phieu ") + (type == QLatin1String("income") ? QStringLiteral("Thu") : QStringLiteral("Chi")) +
                        QStringLiteral(" moi: ") + description.value_or(QStringLiteral("null")) + QStringLiteral(" - So tien: ") +
                        QString::number(amount.units() / Decimal::kScale) + QStringLiteral("d."));
    co_return id;
}

QCoro::Task<bool> FinanceRepository::deleteRecord(QString recordId, QString reason) const {
    const std::optional<QString> store = co_await storeId();
    if (!store) throw FinanceDeleteException(QStringLiteral("NO_STORE"), kNoStore);
    const QJsonObject params{{QStringLiteral("p_store_id"), *store},
                             {QStringLiteral("p_record_id"), recordId},
                             {QStringLiteral("p_reason"), reason.trimmed()}};
    PostgrestQuery q = client().rpc(QStringLiteral("delete_manual_finance_record_v1"), params);
    const PostgrestResponse r = co_await q.execute();
    if (!r.data.isObject())
        throw FinanceDeleteException(QStringLiteral("BAD_RESPONSE"), QStringLiteral("Phản hồi xoá giao dịch không hợp lệ"));
    const QJsonObject answer = r.data.toObject();
    if (answer.value(QLatin1String("success")).toBool()) {
        const QJsonObject data = answer.value(QLatin1String("data")).toObject();
        co_return data.value(QLatin1String("already_deleted")).toBool();
    }
    const QJsonValue code = answer.value(QLatin1String("error_code"));
    const QJsonValue message = answer.value(QLatin1String("message"));
    throw FinanceDeleteException(code.isString() ? code.toString() : QStringLiteral("UNKNOWN"),
                                 message.isString() ? message.toString() : QStringLiteral("Xoá giao dịch thất bại"));
}
