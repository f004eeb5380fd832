// The kitchen board applying live lists on the offscreen platform: a board of 50 tickets gets
// 500 lists, each differing from the one before in one ticket (its status or one line's done
// flag). Counted: cards built (the cards' construction counter) and cards repainted (an event
// filter on paint events inside cards, the wait labels' own repaints left out); timed: one
// applied list, against building the whole board afresh from the same list. Printed: cards
// re-rendered per change (goal: the changed card only, none for an equal list) and the time
// ratio (goal at most 0.1).
#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "core/providers/container/provider_container.h"
#include "core/theme/palette.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "bench/shop_environment.h"

using namespace kitchen;

namespace {

// Feeds a board of three columns a chain of lists, each made by changed() from the one before, and
// counts how many cards are built and repainted for each. A second benchmark creates the whole
// board anew as the yardstick. The results leave the benchmarks through globals: the counts are
// stored by the first benchmark itself, the times by the reporter as runs are reported. main can
// therefore print them only after the benchmarks have run.
constexpr int kTickets = 50;
constexpr int kChanges = 500;

// Statuses go round in threes, so the 50 tickets start as 17, 17 and 16 per column. Send times lie
// one minute apart, and the lines of a finished ticket are all done.
QList<TicketWithItems> startingList() {
    QList<TicketWithItems> list;
    const QString statuses[] = {kitchen_status::cho, kitchen_status::dangLam, kitchen_status::xong};
    for (int i = 0; i < kTickets; ++i) {
        TicketWithItems t;
        t.ticket.id = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
        t.ticket.storeId = QStringLiteral("s");
        t.ticket.tableLabel = QStringLiteral("Bàn %1").arg(i + 1);
        t.ticket.zoneLabel = QStringLiteral("Tầng 1");
        t.ticket.status = statuses[i % 3];
        t.ticket.sentAt = 1767582000000 + i * 60000;
        for (int l = 0; l < 3; ++l) {
            KitchenTicketItemModel item;
            item.id = t.ticket.id + QStringLiteral("-%1").arg(l);
            item.ticketId = t.ticket.id;
            item.productName = l == 2 ? QStringLiteral("Trà đá") : QStringLiteral("Cơm gà %1").arg(l);
            item.done = t.ticket.status == kitchen_status::xong;
            t.items << item;
        }
        list << t;
    }
    return list;
}

// The next list: one ticket changed, by turns its status or one line's done flag.
QList<TicketWithItems> changed(QList<TicketWithItems> list, int step) {
    // 7 and 50 have no common factor, so 50 steps in a row reach 50 different tickets; step 8, for
    // example, takes ticket 56 % 50 = 6. The index is even exactly when the step is, so even
    // tickets change status and odd ones have a line flipped. The list is a copy, so the caller's
    // own stays as it was.
    TicketWithItems &t = list[(step * 7) % kTickets];
    if (step % 2 == 0) {
        const QString &s = t.ticket.status;
        t.ticket.status = s == kitchen_status::cho ? kitchen_status::dangLam
                          : s == kitchen_status::dangLam ? kitchen_status::xong
                                                         : kitchen_status::cho;
    } else {
        // Flipping, rather than setting, guarantees that the list differs from the one before.
        t.items[step % 3].done = !t.items[step % 3].done;
    }
    return list;
}

// Three columns, filled as the kitchen screen fills them.
class Board : public QWidget {
public:
    explicit Board(ProviderContainer &container) {
        auto *row = new QHBoxLayout(this);
        m_columns[0] = new KanbanColumn(container, QStringLiteral("Chờ xử lý"), QStringLiteral("hourglass_empty"), Palette::alert);
        m_columns[1] = new KanbanColumn(container, QStringLiteral("Đang làm"), QStringLiteral("local_fire_department"), Palette::caution);
        m_columns[2] = new KanbanColumn(container, QStringLiteral("Hoàn thành"), QStringLiteral("check_circle"), Palette::positiveBright);
        // Adding a column to the layout makes it a child of the board, which then deletes it.
        for (KanbanColumn *c : m_columns) row->addWidget(c, 1);
        // Only visible widgets get paint events, so the board's height limits which cards can be
        // counted as repainted.
        resize(1280, 6000);
    }
    // Sorts the tickets into columns by effective status and keeps their order. Any status other
    // than the first two lands in the third column. All three columns get their list every time,
    // changed or not, so sparing unchanged cards is left to setTickets.
    void apply(const QList<TicketWithItems> &list) {
        QList<TicketWithItems> parts[3];
        const StatusOf statusOf = [](const TicketWithItems &t) { return effectiveStatus(t, kAll); };
        for (const TicketWithItems &t : list) {
            const QString s = statusOf(t);
            parts[s == kitchen_status::cho ? 0 : s == kitchen_status::dangLam ? 1 : 2] << t;
        }
        for (int i = 0; i < 3; ++i) m_columns[i]->setTickets(parts[i], false, statusOf, {}, {});
    }

private:
    KanbanColumn *m_columns[3];
};

// Cards that received a paint event, the wait labels' own ones left out.
class PaintCounter : public QObject {
public:
    // A set, so a card with several paint events for one list counts once.
    QSet<QObject *> painted;

protected:
    // Returns false in every case, so the events still reach their widgets and watching does not
    // alter the drawing.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || dynamic_cast<WaitTimer *>(watched)) return false;
        // Paint events also come to widgets inside a card, so the search climbs the parents to the
        // nearest card; a widget outside any card counts for nothing.
        for (QObject *o = watched; o; o = o->parent())
            if (auto *card = qobject_cast<TicketCard *>(o)) {
                painted.insert(card);
                break;
            }
        return false;
    }
};

// Delivers what a change has queued, then the remaining events, paints among them. Without it the
// counts would be read before the cards were redrawn.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct Counts {
    double builtPerChange = 0, paintedPerChange = 0, builtEqual = 0, paintedEqual = 0;
};
Counts g_counts;
double g_applyNs = 0, g_freshNs = 0;

void BM_ApplyChangedList(benchmark::State &state) {
    ProviderContainer container;
    Board board(container);
    board.show();
    QList<TicketWithItems> list = startingList();
    // The first filling is applied and settled before the filter is installed, so building the
    // initial cards is not counted as a change.
    board.apply(list);
    settle();
    PaintCounter counter;
    // Installed on the application, the filter sees the events of every widget, including cards
    // created later.
    qApp->installEventFilter(&counter);
    long built = 0, painted = 0, changes = 0;
    for (auto _ : state) {
        for (int step = 0; step < kChanges; ++step) {
            list = changed(list, step);
            // The counter is a running total over all cards, so each list's share is the
            // difference before and after it.
            const int before = TicketCard::renders;
            counter.painted.clear();
            board.apply(list);
            settle();
            built += TicketCard::renders - before;
            painted += counter.painted.size();
            ++changes;
        }
    }
    // An equal list redraws nothing.
    const int before = TicketCard::renders;
    counter.painted.clear();
    board.apply(list);
    settle();
    g_counts.builtEqual = TicketCard::renders - before;
    g_counts.paintedEqual = counter.painted.size();
    qApp->removeEventFilter(&counter);
    g_counts.builtPerChange = double(built) / double(changes);
    g_counts.paintedPerChange = double(painted) / double(changes);
    state.counters["lists"] = double(changes);
}

void BM_BuildBoardAfresh(benchmark::State &state) {
    ProviderContainer container;
    const QList<TicketWithItems> list = startingList();
    for (auto _ : state) {
        auto board = std::make_unique<Board>(container);
        board->show();
        board->apply(list);
        settle();
        // The board is destroyed and its events handled inside the iteration, so the next one
        // starts without leftovers.
        board.reset();
        settle();
    }
}

// One iteration already applies all 500 lists, and the reporter divides its time by that number.
BENCHMARK(BM_ApplyChangedList)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildBoardAfresh)->Unit(benchmark::kMillisecond)->Iterations(20);

// Prints the usual console table and also keeps the two times that main needs for its ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Summary rows such as means are passed over, since only real runs carry the time
            // wanted here.
            if (run.run_type != Run::RT_Iteration) continue;
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            // Matched by prefix because the full name ends in the iteration count. An iteration of
            // 2 s comes to 4 ms per list. Both times are in the same unit, so it cancels out in
            // the ratio.
            if (run.benchmark_name().rfind("BM_ApplyChangedList", 0) == 0) g_applyNs = perIteration / kChanges;
            if (run.benchmark_name().rfind("BM_BuildBoardAfresh", 0) == 0) g_freshNs = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("cards built per changed list: %.2f, repainted: %.2f (goal: the changed card only)\n",
                g_counts.builtPerChange, g_counts.paintedPerChange);
    std::printf("cards built for an equal list: %.0f, repainted: %.0f (goal: none)\n", g_counts.builtEqual,
                g_counts.paintedEqual);
    // The fresh time stays 0 when that benchmark did not run, for instance because a filter left
    // it out; no ratio is printed then.
    if (g_freshNs > 0)
        std::printf("one applied list / a board built afresh: %.3f (goal at most 0.1)\n", g_applyNs / g_freshNs);
    benchmark::Shutdown();
    return 0;
}
