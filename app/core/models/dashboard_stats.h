#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/utils/decimal.h"

// Sales amounts are whole đồng, as every seller books them; the average, quantities and other
// fractions are Decimal. Nothing here is summed as a double.

// One cashier's takings; `total` also holds wallet takings, which none of the others does.
struct CashierDetail {
    qint64 cash = 0;
    qint64 transfer = 0;
    qint64 card = 0;
    qint64 total = 0;
    bool operator==(const CashierDetail &) const = default;
};

// Figures by staff label in the order they were given: the server's order, or the order in which
// the device met each label; a label given again sums into its first place.
template <class T>
class LabelMap {
public:
    struct Entry {
        QString label;
        T value;
        bool operator==(const Entry &) const = default;
    };
    class const_iterator {
    public:
        explicit const_iterator(typename QList<Entry>::const_iterator at) : m_at(at) {}
        const QString &key() const { return m_at->label; }
        const T &value() const { return m_at->value; }
        const T *operator->() const { return &m_at->value; }
        const_iterator &operator++() {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &) const = default;

    private:
        typename QList<Entry>::const_iterator m_at;
    };

    LabelMap() = default;
    LabelMap(std::initializer_list<std::pair<QString, T>> entries) {
        for (const auto &[label, value] : entries) (*this)[label] = value;
    }

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &label) const { return find(label) >= 0; }
    T value(const QString &label, const T &fallback = T()) const {
        const qsizetype at = find(label);
        return at >= 0 ? m_entries.at(at).value : fallback;
    }
    // The entry of `label`, added at the end when it is new.
    T &operator[](const QString &label) {
        qsizetype at = find(label);
        if (at < 0) {
            m_entries.append({label, T()});
            at = m_entries.size() - 1;
        }
        return m_entries[at].value;
    }
    QStringList keys() const {
        QStringList out;
        for (const Entry &e : m_entries) out << e.label;
        return out;
    }
    const_iterator begin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator end() const { return const_iterator(m_entries.cend()); }
    bool operator==(const LabelMap &) const = default;

private:
    qsizetype find(const QString &label) const {
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            if (m_entries.at(i).label == label) return i;
        return -1;
    }
    QList<Entry> m_entries;
};

// The figures of a range. Wallet takings count in `revenue` and the cashier's total but in none
// of the three method fields.
struct DashboardStats {
    qint64 revenue = 0;
    qint64 orders = 0;
    qint64 customers = 0;
    Decimal avgOrderValue;
    qint64 cashRevenue = 0;
    qint64 transferRevenue = 0;
    qint64 cardRevenue = 0;
    LabelMap<qint64> cashierRevenue;
    LabelMap<qint64> waiterOrders;
    LabelMap<CashierDetail> cashierDetails;

    static const DashboardStats &zero();
    bool operator==(const DashboardStats &) const = default;
};

struct DailyRevenue {
    QDateTime date;  // the local day's midnight
    qint64 revenue = 0;
    qint64 orders = 0;
    qint64 cashRevenue = 0;
    qint64 transferRevenue = 0;  // every method but cash and wallet
    qint64 discount = 0;
    bool operator==(const DailyRevenue &) const = default;
};

struct HourlyRevenue {
    int hour = 0;
    qint64 revenue = 0;
    qint64 orders = 0;
    bool operator==(const HourlyRevenue &) const = default;
};

struct TopProduct {
    QString productId;
    QString productName;
    Decimal totalQty;
    qint64 totalRevenue = 0;
    bool operator==(const TopProduct &) const = default;
};

// The purchase vouchers of a range: their total, their number and the five costliest products.
struct PurchaseSummary {
    struct Line {
        QString name;
        Decimal qty;
        Decimal cost;
        bool operator==(const Line &) const = default;
    };
    Decimal total;
    qint64 vouchers = 0;
    QList<Line> top;
    bool operator==(const PurchaseSummary &) const = default;
};

// Voucher rows (id, total_amount) and their item rows (product_name, quantity, subtotal): items
// grouped by name ("?" without one), costliest first, five at most.
PurchaseSummary purchaseSummaryOf(const QJsonArray &vouchers, const QJsonArray &items);

// One staff member's attendance over a range. `hours` is `minutes` ÷ 60; the whole minutes are
// kept so that a shown tenth rounds the exact value.
struct StaffReportRow {
    QString name;
    QString role;
    qint64 shifts = 0;
    Decimal hours;
    qint64 late = 0;
    qint64 offLocation = 0;
    qint64 noGps = 0;
    qint64 minutes = 0;
    bool operator==(const StaffReportRow &) const = default;
};

struct AttendanceReport {
    qint64 totalShifts = 0;
    Decimal totalHours;
    qint64 lateCount = 0;
    qint64 offLocationCount = 0;
    QList<StaffReportRow> rows;  // most hours first
    qint64 totalMinutes = 0;
    bool operator==(const AttendanceReport &) const = default;
};

// Whole minutes as hours to one decimal, a point as the mark, halves up: 435 gives "7.3", 9 "0.2".
QString hoursText(qint64 minutes);

// Shift rows (user_id, clock_in, clock_out, is_late, latitude, longitude) judged against the
// store's point and radius, or by their own `has_location` and `off_location` where the roster
// gives them; an open shift counts up to `now`. Staff rows: id, name, role.
AttendanceReport attendanceReportOf(const QJsonArray &shifts, const QJsonArray &staff, std::optional<double> storeLat,
                                    std::optional<double> storeLng, double radiusMetres, const QDateTime &now);

struct TodayVoidStats {
    qint64 amount = 0;
    qint64 count = 0;
    bool operator==(const TodayVoidStats &) const = default;
};

// Lenient readers of every number a statistics answer carries: absent, null or unreadable
// values give 0.
namespace stats_read {
// Whole part of a number; a text must be a plain whole number ("12.5" gives 0).
qint64 asInt(const QJsonValue &v);
// The exact value of a number or of a decimal text.
Decimal asDecimal(const QJsonValue &v);
// `asDecimal` rounded to whole đồng, halves away from zero ("12.5" gives 13).
qint64 asDong(const QJsonValue &v);
// A text value, or the empty text.
QString text(const QJsonValue &v);
}  // namespace stats_read

// The UTC ISO-8601 form with milliseconds the statistics send: "2024-05-01T17:00:00.000Z".
QString statsIso(qint64 epochMs);
QString statsIso(const QDateTime &t);

// The range figures of a server answer object. Given the answer's text as well, the labelled
// maps keep the order in which the text lists their members (an object read alone has its keys
// sorted).
DashboardStats statsFromAnswer(const QJsonObject &answer, const QByteArray &text = {});
// The keys of the member `member` of the object a JSON text holds, in the text's order; empty
// when there is no such object.
QStringList memberKeysInOrder(const QByteArray &text, const QString &member);

// One payment of the device-side figures.
struct StatsPayment {
    qint64 amount = 0;
    QString referenceId;
    QString fundType;
    std::optional<QString> paymentMethod;
    QString staffId;
};

// The device-side figures before cashier and waiter ids are given their names.
struct StatsTally {
    DashboardStats stats;                        // everything but the three labelled maps
    QList<QString> cashierKeys;                  // in order met; "unassigned" for none
    QHash<QString, CashierDetail> byCashier;
    QList<QString> waiterIds;                    // in order met
    QHash<QString, qint64> byWaiter;

    // The cashier ids that need a name ("unassigned" left out).
    QStringList namedCashiers() const;
};

// Orders are the range's completed order rows, payments its canonical payments; without any
// payment each order counts once by its own total and method.
StatsTally tallyStats(const QJsonArray &orders, QList<StatsPayment> payments);
// Names by staff id from the store's staff list ("Chưa rõ" already in place of a missing name);
// none when the look-up failed, which labels each id "NV-" and its first four characters.
DashboardStats labelStats(const StatsTally &tally, const std::optional<QHash<QString, QString>> &cashierNames,
                          const std::optional<QHash<QString, QString>> &waiterNames);
// The staff list's names by id: "name", else "Chưa rõ".
QHash<QString, QString> staffNames(const QJsonArray &rows);

// The daily list: one entry per local day from the day of fromMs to the day of toMs (that day
// included unless toMs is its midnight), figures by day text "yyyy-MM-dd", zeros for the rest.
QList<DailyRevenue> dailyList(qint64 fromMs, qint64 toMs, const QHash<QString, DailyRevenue> &byDay);
// The days of a server answer array by day text; elements without a readable day are skipped.
QHash<QString, DailyRevenue> daysFromAnswer(const QJsonArray &answer);
// The days of completed order rows (created_at, total_amount, total, payment_method, discount).
QHash<QString, DailyRevenue> daysFromOrders(const QJsonArray &orders);
// 24 hours of completed order rows (created_at, total_amount) by local hour.
QList<HourlyRevenue> hoursFromOrders(const QJsonArray &orders);
QList<HourlyRevenue> emptyHours();

// Top products of a server answer, in its order and length.
QList<TopProduct> topProductsFromAnswer(const QJsonArray &answer);
// Top products of order item rows (id, product_id, product_name, name, quantity, qty, subtotal):
// sorted by revenue, then name, then id; at most `limit`. `categoryOf` given keeps only the
// products whose category ("" when unknown) equals `category`.
QList<TopProduct> topProductsFromItems(const QJsonArray &items, const std::optional<QString> &category,
                                       const QHash<QString, QString> &categoryOf, int limit = 20);
// Distinct non-blank texts in code-point order, kept as written.
QStringList sortedCategories(const QStringList &values);
// The category a request sends: trimmed, none when blank.
std::optional<QString> normalizedCategory(const std::optional<QString> &category);
// Code-point order of two texts.
bool codePointLess(const QString &a, const QString &b);
