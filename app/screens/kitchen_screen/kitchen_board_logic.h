#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "core/repositories/kitchen_repository.h"
#include "modules/bill_printer/bill_data.h"

// The kitchen board's rules, apart from the widgets that show them.
namespace kitchen {

// Station filter values.
inline const QString kAll = QStringLiteral("all");
inline const QString kNong = QStringLiteral("nong");
inline const QString kNuoc = QStringLiteral("nuoc");

// "nong" or "nuoc" for one line: its code when it names the hot kitchen or the bar, else the
// drink words of its product name.
QString classifyStation(const KitchenTicketItemModel &item);
QList<TicketWithItems> filterByStation(const QList<TicketWithItems> &tickets, const QString &filter);
// The status a shown ticket is placed under ("cho", "dang_lam", "xong" or "huy").
QString effectiveStatus(const TicketWithItems &shown, const QString &filter);

// What the kitchen marked before the server confirmed it.
struct OptimisticMarks {
    QSet<QString> started, done, reopened;  // ticket ids
    QSet<QString> doneItems, undoneItems;   // line ids

    // The ticket with the marks applied (status and line flags).
    TicketWithItems apply(const TicketWithItems &entry) const;
    // Drops the marks a received list confirms; true when something was dropped.
    bool confirm(const QList<TicketWithItems> &received);
    bool isEmpty() const;
};

// Card colours and labels.
QColor urgencyColor(const QString &status, qint64 sentAtMs, qint64 nowMs);
QString waitLabel(qint64 elapsedMs);
QColor waitColor(const QString &status, qint64 elapsedMs);
// The note a line prints: its kitchen note (else its note), a modifier list spelled out, then
// the guest's note and the free note, each when the text so far does not already carry it.
std::optional<QString> printNote(const KitchenTicketItemModel &item);
// The kitchen ticket of `entry` as the card prints it.
BillData kitchenTicketBill(const TicketWithItems &entry, const QString &shopName);
// One modifier chip's text and whether it is a topping.
struct ModifierChip {
    QString text;
    bool topping = false;
};
QList<ModifierChip> modifierChips(const KitchenTicketItemModel &item);

// Today's figures of the statistics drawer.
struct KitchenStats {
    int doneCount = 0;
    int totalCount = 0;
    int cancelledCount = 0;
    int inProgressCount = 0;
    double avgMinutes = 0;
    double fastestMinutes = 0;
    double slowestMinutes = 0;
    bool operator==(const KitchenStats &) const = default;
};
KitchenStats computeKitchenStats(const QList<KitchenTicketModel> &tickets, const QDateTime &nowLocal);
// "12.5 phút", or "--" when nothing was done.
QString statMinutes(double minutes, int doneCount);
double completionRate(int doneCount, int outOf);
QColor completionColor(double rate);
QString completionPercent(double rate);  // "71%"

// Which waiting tickets are new since the screen opened.
class NewTicketDetector {
public:
    explicit NewTicketDetector(qint64 mountedAtMs) : m_mountedAtMs(mountedAtMs) {}
    // True when the list brings a waiting ticket sent at or after the opening that was not known.
    bool receive(const QList<TicketWithItems> &list);

private:
    qint64 m_mountedAtMs;
    QSet<QString> m_known;
};

// The once-a-minute check for tickets waiting 30 minutes or more.
class OverdueCheck {
public:
    explicit OverdueCheck(qint64 mountedAtMs) : m_mountedAtMs(mountedAtMs) {}
    struct Result {
        QSet<QString> lateIds;
        bool alarmDue = false;
    };
    Result run(const QList<TicketWithItems> &list, qint64 nowMs);

private:
    qint64 m_mountedAtMs;
    QSet<QString> m_alarmed;
};

// Waiting tickets sent since today's local midnight (the app bar's badge).
int pendingToday(const QList<TicketWithItems> &list, const QDateTime &nowLocal);

}  // namespace kitchen
