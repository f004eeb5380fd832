#include "core/repositories/voucher_report_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "core/clock/clock.h"
#include "core/models/dashboard_stats.h"
#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

using paged_reads::Filter;

const QString kOrderColumns = QStringLiteral("id,order_number,discount,note,created_at,staff_id,waiter_id");
const QString kSettlementColumns =
    QStringLiteral("id,session_id,coupon_code,coupon_discount,discount,cashier_staff_id,created_at");

void debugLine(const QString &prefix, const std::exception_ptr &error) {
    qDebug().noquote() << QStringLiteral("[_VoucherTab] ") + prefix + errorText(error);
}

// The read's rows, or none after printing its failure.
QCoro::Task<QJsonArray> quietly(QCoro::Task<QJsonArray> read, QString prefix) {
    try {
        co_return co_await std::move(read);
    } catch (...) {
        debugLine(prefix, std::current_exception());
    }
    co_return QJsonArray();
}

Filter ofStore(QString store) {
    return [store](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), store); };
}

Filter discountedIn(QString store, QString from, QString to) {
    return [=](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).gte(QStringLiteral("created_at"), from).lt(QStringLiteral("created_at"), to);
        q.gt(QStringLiteral("discount"), 0);
    };
}

Filter couponsIn(QString store, QString from, QString to) {
    return [=](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), store).gte(QStringLiteral("created_at"), from).lt(QStringLiteral("created_at"), to);
        q.notFilter(QStringLiteral("coupon_code"), QStringLiteral("is"), QJsonValue());
    };
}

Filter nothingMore() {
    return [](PostgrestQuery &) {};
}

QStringList sessionOrderKey() { return {QStringLiteral("session_id"), QStringLiteral("order_id")}; }

// Sessions, their tables and their orders; what was read before a failure stays.
QCoro::Task<> readSessions(SupabaseClient *c, QString store, QStringList sessionIds, VoucherSources *sources) {
    const AwaitGuard live(c);
    try {
        QCoro::Task<QJsonArray> sessionRead = paged_reads::readAmong(c, QStringLiteral("ban_sessions"), QStringLiteral("id,table_id,waiter_id"),
                                                                    QStringLiteral("id"), sessionIds, ofStore(store));
        const QJsonArray sessions = co_await std::move(sessionRead);
        live.require();
        for (const QJsonValue &v : sessions) {
            const QJsonObject row = v.toObject();
            const QString id = stats_read::text(row.value(QLatin1String("id")));
            if (!id.isEmpty()) sources->sessions.insert(id, row);
        }
        const QStringList tableIds = voucher_report::tableIdsOf(sources->sessions, sessionIds);
        if (!tableIds.isEmpty()) {
            QCoro::Task<QJsonArray> tableRead = paged_reads::readAmong(c, QStringLiteral("ban_dining_tables"), QStringLiteral("id,name,label"),
                                                                      QStringLiteral("id"), tableIds, ofStore(store));
            const QJsonArray tables = co_await std::move(tableRead);
            live.require();
            for (const QJsonValue &v : tables) {
                const QJsonObject row = v.toObject();
                sources->tableNames.insert(stats_read::text(row.value(QLatin1String("id"))), voucher_report::tableName(row));
            }
        }
        QCoro::Task<QJsonArray> linkRead = paged_reads::readAmongByKey(c, QStringLiteral("ban_session_orders"), QStringLiteral("session_id,order_id"),
                                                                      QStringLiteral("session_id"), sessionIds, ofStore(store), sessionOrderKey());
        const QJsonArray links = co_await std::move(linkRead);
        for (const QJsonValue &v : links) sources->sessionOrderIds.insert(stats_read::text(v.toObject().value(QLatin1String("order_id"))));
    } catch (...) {
        debugLine(QStringLiteral("sessions/tables error: "), std::current_exception());
    }
}

}  // namespace

VoucherReportRepository::VoucherReportRepository(ClientSource client, StoreInfoReader storeInfo)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)) {}

VoucherReportRepository::VoucherReportRepository(AppServices &services)
    : VoucherReportRepository(ClientSource([root = &services] { return root->client(); }),
                              StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); })) {}

SupabaseClient &VoucherReportRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

QCoro::Task<std::optional<VoucherReport>> VoucherReportRepository::load(qint64 fromMs, qint64 toMs, StillWanted stillWanted) const {
    // A copy taken before the first wait: the caller's repository may go meanwhile.
    const VoucherReportRepository kept = *this;
    const StoreInfoReader storeInfo = m_storeInfo;
    if (!storeInfo) co_return std::nullopt;
    const StoreInfo info = co_await storeInfo();
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    const QString store = *info.storeId;
    SupabaseClient *c = &kept.client();
    const AwaitGuard live(c);
    auto wanted = [&stillWanted] { return !stillWanted || stillWanted(); };

    const QString from = statsIso(fromMs);
    const QString to = statsIso(toMs);
    // Both reads run at once.
    QCoro::Task<QJsonArray> orders = quietly(paged_reads::readAll(c, QStringLiteral("orders"), kOrderColumns, discountedIn(store, from, to),
                                                                  QStringLiteral("created_at")),
                                             QStringLiteral("orders query error: "));
    QCoro::Task<QJsonArray> settlements = quietly(paged_reads::readAll(c, QStringLiteral("payment_settlements"), kSettlementColumns,
                                                                       couponsIn(store, from, to), QStringLiteral("created_at")),
                                                  QStringLiteral("settlements query error: "));
    VoucherSources sources;
    sources.orders = co_await std::move(orders);
    sources.settlements = co_await std::move(settlements);
    if (!wanted()) co_return std::nullopt;

    live.require();
    const QStringList sessionIds = voucher_report::sessionIdsOf(sources.settlements);
    if (!sessionIds.isEmpty()) {
        QCoro::Task<> sessionRead = readSessions(c, store, sessionIds, &sources);
        co_await std::move(sessionRead);
    }
    if (!wanted()) co_return std::nullopt;
    QCoro::Task<QHash<QString, QString>> names = kept.resolveStaffNames(store, voucher_report::staffIdsOf(sources));
    sources.staffNames = co_await std::move(names);
    if (!wanted()) co_return std::nullopt;
    co_return voucher_report::voucherReportOf(sources, Clock::nowLocal());
}

QCoro::Task<QHash<QString, QString>> VoucherReportRepository::resolveStaffNames(QString storeId, QStringList ids) const {
    QHash<QString, QString> names;
    if (ids.isEmpty()) co_return names;
    SupabaseClient *c = nullptr;
    try {
        c = &client();
    } catch (...) {
        debugLine(QStringLiteral("staff_members err: "), std::current_exception());
        co_return names;
    }
    const AwaitGuard live(c);
    try {
        QCoro::Task<QJsonArray> read = paged_reads::readAmong(c, QStringLiteral("staff_members"), QStringLiteral("id,name"),
                                                              QStringLiteral("id"), ids, ofStore(storeId));
        const QJsonArray rows = co_await std::move(read);
        voucher_report::addStaffMemberNames(names, rows);
    } catch (...) {
        debugLine(QStringLiteral("staff_members err: "), std::current_exception());
    }
    QStringList remaining = voucher_report::unnamed(names, ids);
    if (!remaining.isEmpty()) {
        try {
            live.require();
            QCoro::Task<QJsonArray> read = paged_reads::readAll(
                c, QStringLiteral("store_members"), QStringLiteral("id,user_id,display_name,user_accounts(id,display_name,phone)"),
                ofStore(storeId));
            const QJsonArray rows = co_await std::move(read);
            const QSet<QString> wanted(remaining.cbegin(), remaining.cend());
            voucher_report::addMemberNames(names, rows, wanted);
        } catch (...) {
            debugLine(QStringLiteral("store_members err: "), std::current_exception());
        }
    }
    remaining = voucher_report::unnamed(names, ids);
    if (!remaining.isEmpty()) {
        try {
            live.require();
            QCoro::Task<QJsonArray> read = paged_reads::readAmong(c, QStringLiteral("user_accounts"), QStringLiteral("id,display_name,phone"),
                                                                  QStringLiteral("id"), remaining, nothingMore());
            const QJsonArray rows = co_await std::move(read);
            voucher_report::addAccountNames(names, rows);
        } catch (...) {
            debugLine(QStringLiteral("user_accounts err: "), std::current_exception());
        }
    }
    co_return names;
}
