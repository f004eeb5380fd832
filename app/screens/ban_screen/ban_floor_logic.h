#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/repositories/ban_models.h"

// The floor's rules that need no widget: grid shapes, card and row figures, the names of a batch
// of tables, the order after a chip drop, the form colours and the session sheet's lines.
namespace ban_floor {

inline constexpr int kPanelFromWidth = 701;  // the overview panel shows from this body width
inline constexpr int kPanelWidth = 280;
inline const QString kManageStructure = QStringLiteral("ban.manage_structure");

int _getCrossAxisCount(const QString &cardSize, int windowWidth);
double _getAspectRatio(const QString &cardSize, int windowWidth);
bool showsPanel(int bodyWidth);

// An emoji that stands for the zone icon code (a dining table for codes without their own).
QString _zoneIconForCode(int code);
QColor zoneColor(quint32 argb);
// The form's "#RRGGBB" as ARGB with full alpha; 0xFF1C2151 for text that is not a colour.
quint32 colorFromFormText(const std::optional<QString> &text);
// "#" and six upper-case hex digits of red, green and blue.
QString _colorToHex(quint32 argb);

// The figures of one table from its session's rows (cancelled rows left out).
struct TableFigures {
    Decimal total;
    qint64 dishCount = 0;
    QString waiterNames;
    QList<BanSessionItemModel> liveItems;
};
TableFigures tableFigures(const QList<BanSessionItemModel> &rows);
// Whole đồng of a real total, rounded (a third of a đồng times three is whole again).
qint64 wholeDong(Decimal amount);
QString moneyText(Decimal amount);

// "45p", "2h05p".
QString timeLabel(qint64 minutesOpen);
qint64 minutesOpen(qint64 openedAtMs, qint64 nowMs);
bool isLongStay(qint64 minutesOpen);

// The names a table form's batch creates.
QStringList batchNames(const QString &baseName, int count);
QString batchPreview(const QString &baseName, int count);
// 1 + the largest sort order among the zone's active tables, or 0.
int nextTableSortOrder(const QList<BanTableModel> &tables, const QString &zoneId);

// The list after a chip drop and the selection that keeps the same zone; none when nothing moves.
struct ReorderResult {
    QList<BanZoneModel> zones;
    int selectedZoneIndex = 0;
};
std::optional<ReorderResult> reorderZones(const QList<BanZoneModel> &zones, int oldIndex, int newIndex,
                                          int selectedZoneIndex);

// The zone shown for a card or row when none matches: the first displayed one, else a neutral one.
BanZoneModel zoneFor(const QList<BanZoneModel> &zones, const QString &zoneId);

// The session sheet's combined lines and their row ids.
struct DisplayLines {
    QList<BanSessionItemModel> lines;
    QMap<QString, QStringList> groupRowIds;
    QMap<QString, QString> rowGroupId;
};
DisplayLines buildDisplayLines(const QList<BanSessionItemModel> &rows);
Decimal linesTotal(const QList<BanSessionItemModel> &lines);
qint64 unsentUnits(const QList<BanSessionItemModel> &rows);
QString _resolveWaiterName(const QList<BanSessionItemModel> &lines, const std::optional<QString> &fallback);

// The note after a quick-note chip tap.
QString toggleQuickNote(const QString &note, const QString &chip);

}  // namespace ban_floor
