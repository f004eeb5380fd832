#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

class QWidget;

// How a widget comes into a list: it fades in while its content slides into place from a share of
// its own size, after a delay, on Clock time so tests step through it.
struct EntryMotion {
    std::chrono::milliseconds duration{250};
    std::chrono::milliseconds delay{0};
    double rise = 0.05;     // share of its height it starts below its place
    double fromLeft = 0.0;  // share of its width it starts to the left of its place
    QEasingCurve curve{QEasingCurve::OutCubic};
    // Time already gone by since the entry was asked for, delay included: a widget built again in
    // the place of one still coming in carries on from there.
    std::chrono::milliseconds elapsed{0};
    // The fade's own length, when it is not the slide's (0: the same).
    std::chrono::milliseconds fadeFor{0};
};

// Plays `motion` on `widget` (again from its start when it is already playing). The slide moves
// the content of the widget's layout, so the rows around it never jump; a drop shadow the widget
// wears is put back once it has come in.
void playEntry(QWidget *widget, const EntryMotion &motion);

// The entry last played on `widget`, none when it came in without one.
std::optional<EntryMotion> lastEntry(const QWidget *widget);

// 0 before the entry starts, 1 once it has ended (and for a widget that never had one).
double entryProgress(const QWidget *widget);

// Brings every entry playing or waiting under `root` (itself included) to its end at once, for a
// picture of the settled screen.
void finishEntries(QWidget *root);

// Which pieces of a screen that builds its widgets afresh on every change have come in: a piece
// comes in once, the first time its key is shown; built again while it is coming in, the new
// widget carries on where the old one was; after that it stands still.
class EntryLedger {
public:
    void enter(QWidget *widget, const QString &key, EntryMotion motion);
    // Forgets every piece, so each comes in again (a new list in place of the old).
    void clear() { m_started.clear(); }

private:
    QHash<QString, qint64> m_started;  // Clock ms at which each key's entry was asked for
};
