// The floor on the offscreen platform at 1280×800: 200 tables in 10 zones, 120 of them open with
// 5 lines each, served from memory by a scripted transport that counts every request, on the
// test clock. Timed: one poll cycle in which one table changes (by turns one table's lines, or a
// session opened on a free table and closed again), from the clock reaching the poll to the end
// of the floor's repaint, against rebuilding the whole floor from the same data. Counted: cards
// that redid their layout per change (each card counts its own passes) and the requests the floor
// sends in one minute. Also timed: the same cycles with nothing changed, whose cost is the line
// polls' own answers; the difference is what the change itself costs the floor. Printed: both
// against the goal (one card, at most a twentieth of the rebuild's time).
#include <QApplication>
#include <QJsonArray>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/ratio_reporter.h"
#include "platform/app_lifecycle.h"
#include "screens/ban_screen/ban_screen.h"
#include "tests/support/session/session_test_support.h"
#include "bench/shop_environment.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

constexpr int kZones = 10;
constexpr int kTables = 200;
constexpr int kOpen = 120;
constexpr int kLines = 5;
constexpr int kChanges = 8;

// The store's rows as the back end holds them; the transport answers from here. Each answer is
// serialised once, when its rows change, and then sent as the same bytes, as a server would.
struct Floor {
    QJsonArray zones, tables;
    QMap<QString, QJsonObject> sessions;      // by session id
    QHash<QString, QJsonArray> lines;         // by session id
    HttpResponse zonesAnswer, tablesAnswer, sessionsAnswer, noLinesAnswer = jsonResponse(200, QJsonArray());
    QHash<QString, HttpResponse> sessionsByColumns;  // by the `select` asked for, until the rows change
    QHash<QString, HttpResponse> linesAnswers;  // by session id
    int lineSerial = 0;

    QJsonObject line(const QString &session, int n) {
        ++lineSerial;
        return QJsonObject{{"id", QStringLiteral("l%1").arg(lineSerial)},
                           {"session_id", session},
                           {"product_id", QStringLiteral("p%1").arg(n % 12)},
                           {"product_name", QStringLiteral("Cơm tấm sườn %1").arg(n % 12)},
                           {"unit_price", 45000 + 5000 * (n % 4)},
                           {"quantity", 1 + n % 3},
                           {"kitchen_status", "chua_gui"},
                           {"added_at", QStringLiteral("2026-12-15T11:%1:00Z").arg(10 + n % 40)}};
    }
    void open(int table) {
        const QString id = QStringLiteral("s%1").arg(table, 3, 10, QLatin1Char('0'));
        sessions.insert(id, QJsonObject{{"id", id},
                                        {"table_id", QStringLiteral("t%1").arg(table, 3, 10, QLatin1Char('0'))},
                                        {"store_id", "s1"},
                                        {"status", "open"},
                                        {"guest_count", 2 + table % 4},
                                        {"opened_at", "2026-12-15T11:00:00Z"}});
        QJsonArray rows;
        for (int l = 0; l < kLines; ++l) rows << line(id, table + l);
        setLines(id, rows);
        sessionsChanged();
    }
    void close(const QString &id) {
        sessions.remove(id);
        lines.remove(id);
        linesAnswers.remove(id);
        sessionsChanged();
    }
    void setLines(const QString &id, const QJsonArray &rows) {
        lines.insert(id, rows);
        linesAnswers.insert(id, jsonResponse(200, rows));
    }
    void sessionsChanged() {
        QJsonArray rows;
        for (const QJsonObject &s : std::as_const(sessions)) rows << s;
        sessionsAnswer = jsonResponse(200, rows);
        // Every narrower answer asked for so far is made again with the rows, not when asked.
        for (auto it = sessionsByColumns.begin(); it != sessionsByColumns.end(); ++it) *it = sessionsOnly(it.key());
    }
    // As PostgREST answers: only the columns `select` names (every column for none or "*").
    HttpResponse sessionsOnly(const QString &select) const {
        QStringList columns = select.split(QLatin1Char(','));
        for (QString &c : columns) c = c.trimmed();
        QJsonArray rows;
        for (const QJsonObject &s : std::as_const(sessions)) {
            QJsonObject row;
            for (const QString &c : std::as_const(columns)) row.insert(c, s.value(c).isUndefined() ? QJsonValue() : s.value(c));
            rows << row;
        }
        return jsonResponse(200, rows);
    }
    const HttpResponse &sessionsWith(const QString &select) {
        if (select.isEmpty() || select == QLatin1String("*")) return sessionsAnswer;
        auto it = sessionsByColumns.find(select);
        if (it == sessionsByColumns.end()) it = sessionsByColumns.insert(select, sessionsOnly(select));
        return *it;
    }
    Floor() {
        for (int z = 0; z < kZones; ++z)
            zones << QJsonObject{{"id", QStringLiteral("z%1").arg(z)}, {"store_id", "s1"},
                                 {"name", QStringLiteral("Khu %1").arg(QChar('A' + z))}, {"sort_order", z},
                                 {"is_active", true}};
        for (int t = 0; t < kTables; ++t)
            tables << QJsonObject{{"id", QStringLiteral("t%1").arg(t, 3, 10, QLatin1Char('0'))},
                                  {"zone_id", QStringLiteral("z%1").arg(t % kZones)},
                                  {"store_id", "s1"},
                                  {"name", QStringLiteral("Bàn %1").arg(t + 1)},
                                  {"capacity", 4},
                                  {"sort_order", t / kZones},
                                  {"is_active", true}};
        zonesAnswer = jsonResponse(200, zones);
        tablesAnswer = jsonResponse(200, tables);
        // Occupied: tables 0..119 (twelve in each zone).
        for (int t = 0; t < kOpen; ++t) open(t);
    }
};

// One query item's decoded value; the transport's own cost, kept small so the figures are the
// floor's.
QString queryValue(const HttpRequest &r, QLatin1StringView name) {
    const QString query = r.url.query(QUrl::FullyEncoded);
    for (const QStringView item : QStringView(query).tokenize(QLatin1Char('&'))) {
        if (item.size() > name.size() && item.startsWith(name) && item[name.size()] == QLatin1Char('=')) {
            const QStringView value = item.mid(name.size() + 1);
            return value.contains(QLatin1Char('%')) ? QUrl::fromPercentEncoding(value.toUtf8()) : value.toString();
        }
    }
    return QString();
}

QString eqValue(const HttpRequest &r, QLatin1StringView column) {
    const QString v = queryValue(r, column);
    return v.startsWith(QLatin1String("eq.")) ? v.mid(3) : QString();
}

struct Bench {
    Env env;
    Floor floor;
    std::unique_ptr<BanScreen> screen;

    Bench() {
        env.saveStoreSession(QStringLiteral("s1"));
        ScriptedHttpClient &http = *env.backend;
        http.on(kRest + "ban_zones", [this](const HttpRequest &) { return floor.zonesAnswer; });
        http.on(kRest + "ban_dining_tables", [this](const HttpRequest &) { return floor.tablesAnswer; });
        http.on(kRest + "ban_sessions", [this](const HttpRequest &r) {
            return floor.sessionsWith(queryValue(r, QLatin1StringView("select")));
        });
        http.on(kRest + "ban_session_items", [this](const HttpRequest &r) {
            return floor.linesAnswers.value(eqValue(r, QLatin1StringView("session_id")), floor.noLinesAnswer);
        });
        screen = std::make_unique<BanScreen>(env.container.get());
        screen->resize(1280, 800);
        screen->show();
        // The first polls and every card's first lines.
        for (int i = 0; i < 50; ++i) settle();
    }
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Everything due by `by` from now polls, its answers arrive, the floor repaints.
    void tick(std::chrono::milliseconds by) {
        QElapsedTimer t;
        t.start();
        env.clock.get().advance(by);
        for (int i = 0; i < 4; ++i) settle();
        simulatedMs += by.count();
        // Printed at once: a slow floor still leaves its figures behind.
        std::fprintf(stderr, "poll cycle of %lld ms simulated: %lld ms\n", qint64(by.count()), t.elapsed());
    }
    qint64 simulatedMs = 0;
    long layoutPasses() const {
        long n = 0;
        for (const TableCard *c : screen->cards()) n += c->layoutPasses();
        return n;
    }
};

std::unique_ptr<Bench> g_bench;
double g_relaidPerChange = -1, g_rebuildRelaid = -1, g_requestsPerMinute = -1, g_pollCycleMs = 0;
int g_cardsShown = 0;
QHash<QString, int> g_perPath;
double g_perPathMinutes = 1;

// The cards whose layout passes grew between two snapshots.
int relaid(const QHash<const TableCard *, int> &before, const BanScreen &s) {
    int n = 0;
    for (const TableCard *c : s.cards())
        if (c->layoutPasses() != before.value(c, 0)) ++n;
    return n;
}
QHash<const TableCard *, int> snapshot(const BanScreen &s) {
    QHash<const TableCard *, int> out;
    for (const TableCard *c : s.cards()) out.insert(c, c->layoutPasses());
    return out;
}

void BM_PollWithOneTableChanged(benchmark::State &state) {
    Bench &b = *g_bench;
    const qsizetype requestsBefore = b.env.backend->requests.size();
    const qint64 simulatedBefore = b.simulatedMs;
    // One quiet cycle first, so the loops' phases settle into the steady pattern.
    b.tick(8000ms);
    long cards = 0, changes = 0;
    for (auto _ : state) {
        for (int step = 0; step < kChanges; ++step) {
            state.PauseTiming();
            std::chrono::milliseconds wait = 5000ms;
            if (step % 2 == 0) {
                // One table's lines: a dish added to an open session of the first zone, whose
                // cards are in view (cards further down are built only when scrolled to).
                const QString id = QStringLiteral("s%1").arg((step * 10) % kOpen, 3, 10, QLatin1Char('0'));
                QJsonArray rows = b.floor.lines.value(id);
                rows << b.floor.line(id, step);
                b.floor.setLines(id, rows);
            } else {
                // A session opened on a free table (closed again on the next odd step).
                const int table = kOpen + ((step / 2) * kZones) % (kTables - kOpen);
                const QString id = QStringLiteral("s%1").arg(table, 3, 10, QLatin1Char('0'));
                if (b.floor.sessions.contains(id)) {
                    b.floor.close(id);
                } else {
                    b.floor.open(table);
                }
                wait = 8000ms;
            }
            const auto before = snapshot(*b.screen);
            state.ResumeTiming();
            b.tick(wait);
            state.PauseTiming();
            cards += relaid(before, *b.screen);
            ++changes;
            state.ResumeTiming();
        }
    }
    g_relaidPerChange = double(cards) / double(changes);
    const qint64 simulated = b.simulatedMs - simulatedBefore;
    g_requestsPerMinute = double(b.env.backend->requests.size() - requestsBefore) * 60000.0 / double(simulated);
    for (qsizetype i = requestsBefore; i < b.env.backend->requests.size(); ++i)
        ++g_perPath[b.env.backend->requests[i].url.path()];
    g_perPathMinutes = double(simulated) / 60000.0;
    g_cardsShown = int(b.screen->cards().size());
    state.counters["changes"] = double(changes);
}

// The same cycles with nothing changed: what the 120 line polls' own answers cost, which the
// changed cycles carry too. The difference is the part a change adds.
void BM_PollNothingChanged(benchmark::State &state) {
    Bench &b = *g_bench;
    for (auto _ : state)
        for (int step = 0; step < kChanges; ++step) b.tick(step % 2 == 0 ? 5000ms : 8000ms);
}

void BM_RebuildFloor(benchmark::State &state) {
    Bench &b = *g_bench;
    const long before = b.layoutPasses();
    for (auto _ : state) {
        b.screen->rebuildAll();
        Bench::settle();
        Bench::settle();
    }
    std::fprintf(stderr, "full rebuild done, layout passes %ld\n", b.layoutPasses() - before);
    g_rebuildRelaid = double(b.screen->cards().size());
}

BENCHMARK(BM_RebuildFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PollNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PollWithOneTableChanged)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The floor in the foreground, as a waiter looks at it: the line polls read only then.
    AppLifecycle::setSourceForTests([] { return AppLifecycleState::Resumed; });
    g_bench = std::make_unique<Bench>();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto poll = reporter.times.find("BM_PollWithOneTableChanged/iterations:1");
    const auto full = reporter.times.find("BM_RebuildFloor/iterations:1");
    const auto quiet = reporter.times.find("BM_PollNothingChanged/iterations:1");
    std::printf("cards shown: %d\n", g_cardsShown);
    std::printf("cards re-laid per changed poll: %.2f (goal: 1)\n", g_relaidPerChange);
    if (poll != reporter.times.end() && full != reporter.times.end() && full->second > 0) {
        const double one = poll->second / kChanges;
        std::printf("one changed poll %.3f ms / full rebuild %.3f ms: %.3f (goal at most 0.050) %s\n", one,
                    full->second, one / full->second, one / full->second <= 0.05 ? "ok" : "ABOVE GOAL");
        if (quiet != reporter.times.end()) {
            const double still = quiet->second / kChanges;
            std::printf("the same cycle with nothing changed %.3f ms; the change itself adds %.3f ms: %.3f of the full rebuild\n", still,
                        one - still, (one - still) / full->second);
        }
    }
    std::printf("requests per minute (counted by the scripted transport): %.0f\n", g_requestsPerMinute);
    for (auto it = g_perPath.cbegin(); it != g_perPath.cend(); ++it)
        std::printf("  %s: %.0f per minute\n", qPrintable(it.key()), it.value() / g_perPathMinutes);
    g_bench.reset();
    benchmark::Shutdown();
    return 0;
}
