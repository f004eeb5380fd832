/*
 * Works out the numbers, texts and orderings of a restaurant floor from its arguments alone, with
 * nothing kept between calls that could change a later result. Session rows take two paths:
 * tableFigures sums up the uncancelled ones for a table, while buildDisplayLines merges like rows
 * into lines and keeps maps back to the row ids. Both tableFigures and linesTotal take their money
 * from banLineSums, so they share one pricing rule. Colours go from form text to ARGB and back to
 * text, and batchPreview quotes what batchNames returns, so the preview and the names can't drift
 * apart.
 */
#include "screens/ban_screen/ban_floor_logic.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "core/repositories/ban_repository.h"
#include "core/theme/palette.h"
#include "core/utils/money_formatter.h"

namespace ban_floor {

namespace {

// Column counts and cell ratios for one card size, as a pair for phones and a pair for wider
// windows.
struct GridShape {
    int phoneColumns;
    int columns;
    double phoneRatio;
    double ratio;
};

// "nho" gives the most columns and "to" the fewest; an unknown or empty size gets the middle
// shape, so a bad setting still yields a usable grid.
GridShape shapeOf(const QString &cardSize) {
    if (cardSize == QLatin1String("nho")) return {4, 5, 0.78, 1.15};
    if (cardSize == QLatin1String("to")) return {2, 3, 0.88, 1.45};
    return {3, 4, 0.84, 1.3};
}

// The limit is exclusive: 599 is a phone, 600 already takes the wide columns and ratio.
bool isPhone(int windowWidth) { return windowWidth < 600; }

// An absent text and a blank one both become empty, so callers need a single isEmpty test.
QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

}  // namespace

int _getCrossAxisCount(const QString &cardSize, int windowWidth) {
    const GridShape s = shapeOf(cardSize);
    return isPhone(windowWidth) ? s.phoneColumns : s.columns;
}

double _getAspectRatio(const QString &cardSize, int windowWidth) {
    const GridShape s = shapeOf(cardSize);
    return isPhone(windowWidth) ? s.phoneRatio : s.ratio;
}

bool showsPanel(int bodyWidth) { return bodyWidth >= kPanelFromWidth; }

QString _zoneIconForCode(int code) {
    // Each code in ZoneFormSheet::kIconCodes has a case here. A code added there without one would
    // show the default icon on its tile.
    switch (code) {
    case 58136: return QStringLiteral("🏠");
    case 57767: return QStringLiteral("⛱");
    case 59380: return QStringLiteral("☆");
    case 59448: return QStringLiteral("🏆");
    case 58732: return QStringLiteral("🍴");
    case 58709: return QStringLiteral("☕");
    case 58652: return QStringLiteral("🌙");
    case 57562: return QStringLiteral("⚑");
    case 57370: return QStringLiteral("🛋");
    case 57862: return QStringLiteral("🔥");
    case 57777: return QStringLiteral("▦");
    case 57669: return QStringLiteral("+");
    default: return QStringLiteral("🍽");
    }
}

QColor zoneColor(quint32 argb) { return QColor::fromRgba(argb); }

quint32 colorFromFormText(const std::optional<QString> &text) {
    QString hex = text.value_or(QStringLiteral(THEME_INK));
    // "#1C2151" becomes "0xFF1C2151", which adds the full alpha. Text that already starts with
    // "0x" passes unchanged and keeps its own alpha.
    hex.replace(QLatin1Char('#'), QStringLiteral("0xFF"));
    if (!hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return ban_repository::kDefaultZoneColor;
    bool ok = false;
    const qulonglong value = hex.mid(2).toULongLong(&ok, 16);
    // Catches too many digits as well as bad ones: "#FF1C2151" turns into ten hex digits, which
    // exceed 32 bits, and gives the default colour.
    if (!ok || value > 0xFFFFFFFFull) return ban_repository::kDefaultZoneColor;
    return quint32(value);
}

QString _colorToHex(quint32 argb) {
    // Padding to eight digits puts the alpha in the first two places, so mid(2) drops exactly
    // that: 0xFF1C2151 gives "FF1C2151", then "#1C2151".
    return QLatin1Char('#') + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper().mid(2);
}

TableFigures tableFigures(const QList<BanSessionItemModel> &rows) {
    TableFigures f;
    QStringList names;
    Decimal quantity;
    for (const BanSessionItemModel &row : rows) {
        // Skipped before anything is added, so a cancelled row affects neither the total, the dish
        // count nor the waiter names.
        if (row.kitchenStatus == kitchen_state::huy) continue;
        f.liveItems << row;
        quantity += row.quantity;
        const QString name = trimmed(row.addedBy);
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    f.total = banLineSums(f.liveItems).first;
    // The fraction is cut after summing, so two rows of 0.5 count as one dish. unsentUnits cuts
    // each row first and would count them as none.
    f.dishCount = quantity.units() / Decimal::kScale;
    f.waiterNames = names.join(QStringLiteral(", "));
    return f;
}

qint64 wholeDong(Decimal amount) { return amount.roundToWhole(); }

QString moneyText(Decimal amount) { return fmtVnd(wholeDong(amount)); }

QString timeLabel(qint64 minutes) {
    if (minutes < 60) return QString::number(minutes) + QLatin1Char('p');
    // The minutes are padded to two digits: 125 is 2 hours and 5 minutes, shown as "2h05p".
    return QString::number(minutes / 60) + QLatin1Char('h') + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')) +
           QLatin1Char('p');
}

// Part minutes are dropped, so 119999 ms is 1. An opening time later than now, as with clocks that
// disagree, gives 0 instead of a negative stay.
qint64 minutesOpen(qint64 openedAtMs, qint64 nowMs) { return std::max<qint64>(0, (nowMs - openedAtMs) / 60000); }

// Exactly three hours is not yet long; 181 minutes is.
bool isLongStay(qint64 minutes) { return minutes > 180; }

QStringList batchNames(const QString &baseName, int count) {
    // A single table keeps its name without a number; "Bàn" with a count of 3 gives "Bàn 1", "Bàn
    // 2" and "Bàn 3".
    if (count <= 1) return {baseName};
    QStringList out;
    for (int i = 0; i < count; ++i) out << baseName + QLatin1Char(' ') + QString::number(i + 1);
    return out;
}

QString batchPreview(const QString &baseName, int count) {
    if (count <= 1) return QStringLiteral("Tên bàn sẽ được dùng nguyên, vd: \"Bàn 5\"");
    QStringList quoted;
    for (const QString &name : batchNames(baseName, count)) quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return QStringLiteral("Sẽ tạo: ") + quoted.join(QStringLiteral(", "));
}

int nextTableSortOrder(const QList<BanTableModel> &tables, const QString &zoneId) {
    // Starts empty, not at 0, so that negative sort orders count too: a lone table at -5 gives -4.
    std::optional<int> top;
    for (const BanTableModel &t : tables)
        if (t.zoneId == zoneId && t.isActive) top = std::max(top.value_or(t.sortOrder), t.sortOrder);
    return top ? *top + 1 : 0;
}

std::optional<ReorderResult> reorderZones(const QList<BanZoneModel> &zones, int oldIndex, int newIndex,
                                          int selectedZoneIndex) {
    const int n = int(zones.size());
    if (oldIndex < 0 || oldIndex >= n) return std::nullopt;
    newIndex = std::clamp(newIndex, 0, n);
    // newIndex is a gap between chips counted before the move. Taking the chip out shifts later
    // gaps down by one, so moving 1 to gap 3 lands at 2, and gap 2 means no move.
    if (newIndex > oldIndex) --newIndex;
    if (newIndex == oldIndex) return std::nullopt;
    std::optional<QString> selectedId;
    // The selection counts zones from 1, so 0 selects none of them. The id is noted before the
    // move because the positions change.
    if (selectedZoneIndex >= 1 && selectedZoneIndex - 1 < n) selectedId = zones[selectedZoneIndex - 1].id;
    ReorderResult r{zones, selectedZoneIndex};
    // With A, B, C and A selected, moving 0 to gap 3 gives B, C, A, and the search below turns the
    // selection from 1 into 3.
    r.zones.move(oldIndex, newIndex);
    if (selectedId)
        for (int i = 0; i < r.zones.size(); ++i)
            if (r.zones[i].id == *selectedId) r.selectedZoneIndex = i + 1;
    return r;
}

BanZoneModel zoneFor(const QList<BanZoneModel> &zones, const QString &zoneId) {
    for (const BanZoneModel &z : zones)
        if (z.id == zoneId) return z;
    if (!zones.isEmpty()) return zones.first();
    return BanZoneModel{};
}

DisplayLines buildDisplayLines(const QList<BanSessionItemModel> &rows) {
    DisplayLines out;
    QList<QString> keys;
    QMap<QString, int> indexOfKey;
    for (const BanSessionItemModel &row : rows) {
        if (row.kitchenStatus == kitchen_state::huy) continue;
        // Rows merge only when product, price to two decimals, trimmed note, trimmed modifiers and
        // kitchen status all agree, so sent and unsent portions of one dish stay apart.
        const QString key = QStringList{row.productId, QString::number(row.unitPrice.toDouble(), 'f', 2), trimmed(row.note),
                                        trimmed(row.modifiersJson), row.kitchenStatus}
                                .join(QLatin1Char('_'));
        auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.constEnd()) {
            indexOfKey.insert(key, int(out.lines.size()));
            out.lines << row;
        } else {
            BanSessionItemModel &line = out.lines[*found];
            line.quantity += row.quantity;
            // A merged line no longer belongs to one waiter, so the name is cleared even if both
            // rows had the same one. _resolveWaiterName passes over such a line.
            line.addedBy.reset();
        }
        // A line keeps the id of its first row, and both maps use that id. The positions in
        // indexOfKey hold only until the sort below, so ids must be read here.
        const QString lineId = out.lines[indexOfKey.value(key)].id;
        out.rowGroupId.insert(row.id, lineId);
        out.groupRowIds[lineId] << row.id;
    }
    // Lines with equal times keep the order in which their first rows came.
    std::stable_sort(out.lines.begin(), out.lines.end(),
                     [](const BanSessionItemModel &a, const BanSessionItemModel &b) { return a.addedAt < b.addedAt; });
    return out;
}

Decimal linesTotal(const QList<BanSessionItemModel> &lines) { return banLineSums(lines).first; }

qint64 unsentUnits(const QList<BanSessionItemModel> &rows) {
    qint64 units = 0;
    for (const BanSessionItemModel &row : rows)
        if (row.kitchenStatus == kitchen_state::chuaGui) units += row.quantity.units() / Decimal::kScale;
    return units;
}

// Joins distinct names in order of first appearance. The fallback counts only when no line has a
// name.
QString _resolveWaiterName(const QList<BanSessionItemModel> &lines, const std::optional<QString> &fallback) {
    QStringList names;
    for (const BanSessionItemModel &line : lines) {
        const QString name = trimmed(line.addedBy);
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    if (!names.isEmpty()) return names.join(QStringLiteral(", "));
    return fallback.value_or(QStringLiteral("Không rõ"));
}

QString toggleQuickNote(const QString &note, const QString &chip) {
    // Every text contains the empty string, so without this test an empty chip would take the
    // removal path and strip each ", " from the note.
    if (chip.isEmpty()) return note;
    if (note.contains(chip)) {
        QString text = note;
        // The chip goes together with the separator before it; the next call catches a chip at the
        // start, which has none.
        text.remove(QStringLiteral(", ") + chip);
        text.remove(chip);
        text = text.trimmed();
        // Removing a leading chip leaves its comma behind: "A, B" without "A" becomes ", B", and
        // this trims it to "B".
        static const QRegularExpression edges(QStringLiteral("^,\\s*|,\\s*$"));
        text.remove(edges);
        return text;
    }
    return note.isEmpty() ? chip : note + QStringLiteral(", ") + chip;
}

}  // namespace ban_floor
