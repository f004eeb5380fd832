#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/decimal.h"

class SupabaseClient;

enum class TulixPeriod { today, yesterday, thisWeek, lastWeek, thisMonth, lastMonth };

// A period and the comparison period of equal elapsed length; `to` and `prevTo` exclusive.
struct TulixPeriodRange {
    QDateTime from;
    QDateTime to;
    QDateTime prevFrom;
    QDateTime prevTo;
    QString label;
    QString prevLabel;
};

// Day and month of an instant in local time, without leading zeros ("5/3").
QString _dm(const QDateTime &at);
TulixPeriodRange tulixPeriodRange(TulixPeriod period, const QDateTime &now);
TulixPeriod tulixPeriodFrom(const std::optional<QString> &key);
// Throws AppException for a key whose numbers do not read ("days:x").
TulixPeriodRange tulixRangeOf(const std::optional<QString> &key, const QDateTime &now);

// Revenue in whole đồng; index 0 of the weekday sums is Monday.
struct TulixRevenueSummary {
    TulixPeriodRange range;
    std::array<qint64, 24> hourTotals{};
    std::array<qint64, 7> weekdayTotals{};
    std::array<qint64, 24> prevHourTotals{};
    std::array<qint64, 7> prevWeekdayTotals{};
    qint64 revenue = 0;
    int orderCount = 0;
    qint64 prevRevenue = 0;
    int prevOrderCount = 0;
};

struct TulixProductMetric {
    Decimal unitCost;
    QString name;
    Decimal qty;
    qint64 revenue = 0;
    QString category;
    Decimal sellPrice;
};

struct TulixDaypartItem {
    QString name;
    Decimal qty;
};

struct TulixProductPerformance {
    // Morning (5-10), midday (11-13), afternoon (14-16), evening (the rest), Vietnam time.
    std::array<QList<TulixDaypartItem>, 4> byDaypart;
    QList<TulixProductMetric> top;
    QList<TulixProductMetric> slow;
    QList<TulixProductMetric> all;
    int orderCount = 0;
};

struct TulixShiftSummary {
    int count = 0;
    QStringList names;
};

struct TulixStockAlert {
    QString name;
    Decimal stock;
    Decimal min;
};

// The figures of a period from its completed orders ("id", "created_at"), their lines and the
// store's active products, best and slowest `limit` kept.
TulixProductPerformance tulixProductPerformance(const QJsonArray &orders, const QJsonArray &lines,
                                                const QJsonArray &products, int limit);

// The assistant's read-only view of the store's figures: every call reads afresh, nothing is
// written. Only "completed" orders count as sales. The hour, weekday and daypart of an order are
// read in Vietnam time (UTC + 7 h) whatever the device's zone.
class TulixReadOnlyDataService {
public:
    explicit TulixReadOnlyDataService(SupabaseClient *client) : m_client(client) {}
    virtual ~TulixReadOnlyDataService() = default;

    virtual QCoro::Task<TulixRevenueSummary> getRevenueSummary(QString storeId, TulixPeriodRange range) const;
    virtual QCoro::Task<TulixProductPerformance> getProductPerformance(QString storeId, TulixPeriodRange range,
                                                                       int limit = 3) const;
    virtual QCoro::Task<TulixShiftSummary> getStaffOnShift(QString storeId) const;
    virtual QCoro::Task<QList<TulixStockAlert>> getLowStock(QString storeId) const;

private:
    SupabaseClient *m_client;
};
