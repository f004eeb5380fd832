#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/dashboard_stats.h"
#include "core/providers/container/stream.h"
#include "core/services/paged_query.h"
#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"

class AppServices;

// The store's sales figures for the dashboard and the report screen. Each figure is asked of the
// back end's statistics function first; when that fails or answers in another shape, the same
// figures are computed here from the raw rows (every read paged, long id lists in slices). No
// state between calls: the store is read anew each time, and without one every answer is empty.
class DashboardRepository : public AwaitOwner {
public:
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    DashboardRepository(ClientSource client, StoreInfoReader storeInfo);
    explicit DashboardRepository(AppServices &services);

    // Read on listening and again on every "checkout_completed" broadcast of "store_broadcast"
    // (another device of the store booked a sale; the back end delivers only the own store's).
    // A failed read before the first figures reaches the listener; later ones are dropped.
    Stream<DashboardStats> watchTodayStats() const;

    // [fromMs, toMs) of local bounds; zero figures at once when from ≥ to.
    QCoro::Task<DashboardStats> getStatsForRange(qint64 fromMs, qint64 toMs) const;
    // The same for UTC texts. A failing device-side fallback fails the call.
    QCoro::Task<DashboardStats> getStatsForRangeIso(QString fromIso, QString toIso) const;
    // Today's local midnight to the next.
    QCoro::Task<DashboardStats> getTodayStats() const;

    // One entry per local day of the range; never fails.
    QCoro::Task<QList<DailyRevenue>> getDailyRevenue(qint64 fromMs, qint64 toMs) const;
    // 24 hours of the local day; never fails.
    QCoro::Task<QList<HourlyRevenue>> getHourlyRevenue(QDate day) const;
    // The one answer of getHourlyRevenue, then the end.
    Stream<QList<HourlyRevenue>> watchHourlyRevenue(QDate day) const;

    // The best sellers (20 at most); `category` trimmed, all categories when blank or none.
    QCoro::Task<QList<TopProduct>> getTopProductsForRange(QString fromIso, QString toIso,
                                                          std::optional<QString> category = std::nullopt) const;
    QCoro::Task<QList<TopProduct>> getTopProductsForRangeCompat(qint64 fromMs, qint64 toMs,
                                                                std::optional<QString> category = std::nullopt) const;
    // The distinct non-blank categories sold, in code-point order.
    QCoro::Task<QStringList> getProductCategoriesSold(qint64 fromMs, qint64 toMs) const;

    // The purchase vouchers of [fromMs, toMs); none without a store. Failures reach the caller.
    QCoro::Task<std::optional<PurchaseSummary>> getPurchaseSummary(qint64 fromMs, qint64 toMs) const;
    // The cancellation log of [fromMs, toMs), newest first; none without a store.
    QCoro::Task<std::optional<QJsonArray>> getVoidLog(qint64 fromMs, qint64 toMs) const;

    // The store's staff (id, role, name) and the shifts clocked in during [fromMs, toMs); none
    // without a store. Failures reach the caller.
    QCoro::Task<std::optional<std::pair<QJsonArray, QJsonArray>>> getAttendanceRows(qint64 fromMs, qint64 toMs) const;

    // The `name` of the store's row; none without a row or a name. Failures reach the caller.
    QCoro::Task<std::optional<QString>> getStoreName(QString storeId) const;

    // Today's cancellation log; zeros on any failure.
    QCoro::Task<TodayVoidStats> getTodayVoidStats() const;

private:
    QCoro::Task<std::optional<QString>> storeId() const;
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
};
