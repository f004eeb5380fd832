// A load run against the gateway: first one REST reader alone, then 50 concurrent readers and
// 20 realtime subscribers for 30 s (MELVORA_LOAD_SECONDS changes it) while a writer changes the
// rows they watch. Prints errors, latency percentiles and the throughput against one reader
// alone. Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0. Exits 1 on
// an error or when realtime p99 from commit to receipt is over 50 ms.
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/raw_http_connection.h"
#include "tests/support/pg/pg_session.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/shop_environment.h"

namespace {

// Each reader costs a thread and a connection of its own, while the subscribers' sockets all share
// the thread that calls run().
constexpr int kReaders = 50;
constexpr int kSubscribers = 20;
constexpr qint64 kDeliveryP99GoalUs = 50000;  // a change reaches every subscriber within 50 ms

// The ids 1 to 1000 are relied on further down: readLoop() asks for ids in that range and the
// writer updates row w + 1 for w below 1000. Shrinking the table would make reads come back empty,
// which count as errors, and updates that change nothing, which no subscriber hears.
const char *kSetup = R"SQL(
CREATE TABLE public.gw_load (id int PRIMARY KEY, name text NOT NULL, qty numeric, at timestamptz DEFAULT now());
INSERT INTO public.gw_load (id, name, qty) SELECT g, 'row ' || g, g * 1.5 FROM generate_series(1, 1000) g;
GRANT SELECT ON public.gw_load TO anon;
SELECT app.realtime_publish('public.gw_load');
)SQL";

// Set by main() for as long as its fixture lives, because benchmark functions take no argument of
// ours. run() dereferences it without a check.
BackendFixture *g_backend = nullptr;

// Shared by the reader threads of one run. The counters are atomic because they change on each
// read; the latencies are merged once per thread under the mutex, so taking a time never waits for
// another reader.
struct ReaderTotals {
    std::atomic<qint64> reads{0};
    std::atomic<qint64> errors{0};
    std::mutex mutex;
    std::vector<qint64> latenciesUs;
};

// One reader on its own kept-alive connection, as a device's client holds it.
void readLoop(quint16 port, QByteArray apikey, const std::atomic<bool> *stop, ReaderTotals *totals, int seed) {
    RawHttpConnection http(port);
    std::vector<qint64> mine;
    mine.reserve(100000);
    int id = seed;
    QElapsedTimer t;
    while (!stop->load()) {
        // Walks the ids in a ring, 1000 being followed by 1. A seed of 17 starts at 18, so readers
        // with different seeds ask for different rows at any one moment.
        id = id % 1000 + 1;
        t.start();
        const bool sent = http.write(RawHttpConnection::request("GET", "/supabase/rest/v1/gw_load?select=*&id=eq." +
                                                                          QByteArray::number(id), apikey));
        const auto reply = sent ? http.nextAnswer() : std::nullopt;
        // An answer must also carry a row: an empty JSON array is 2 bytes long, so a 200 that
        // found nothing is an error too.
        if (!reply || reply->status != 200 || reply->body.size() < 10) {
            ++totals->errors;
            // A wrong answer on a live connection is counted and the loop goes on. A lost
            // connection ends this reader, so it adds one error instead of one for each further
            // turn of the loop.
            if (!http.isConnected()) break;
            continue;
        }
        // Reached by good reads alone, so failed ones do not enter the percentiles. Nanoseconds
        // become microseconds here.
        mine.push_back(t.nsecsElapsed() / 1000);
        ++totals->reads;
    }
    std::lock_guard lock(totals->mutex);
    totals->latenciesUs.insert(totals->latenciesUs.end(), mine.begin(), mine.end());
}

// Picks the value at index p * size, kept inside the vector: 200 values at 0.99 give index 198,
// and a single value gives index 0. nth_element puts just that position in order, which is cheaper
// than a full sort but leaves the caller's vector rearranged. Empty input gives 0.
qint64 percentile(std::vector<qint64> &v, double p) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(i), v.end());
    return v[i];
}

// Readers for `seconds`, with `subscribers` realtime sockets open and hearing changes.
struct RunResult {
    double readsPerSecond = 0;
    qint64 errors = 0;
    qint64 p50 = 0, p99 = 0;
    qint64 changesHeard = 0;
    qint64 realtimeErrors = 0;
    qint64 deliveryP50Us = 0, deliveryP99Us = 0;  // a write's commit to a subscriber's receipt
};

// Joins the subscribers first, then starts readers and writer together, sleeps in an event loop
// for the measured time, stops the threads and finally waits for changes still under way. It must
// run on the thread that owns the QCoreApplication, since the socket callbacks fire from the event
// loops in here.
RunResult run(int readers, int subscribers, int seconds) {
    const QByteArray apikey = "apikey: " + g_backend->anonKey().toLatin1() + "\r\n";
    ReaderTotals totals;
    std::atomic<bool> stop{false};

    std::vector<std::unique_ptr<QWebSocket>> sockets;
    // These counts, joined and receipts are touched by socket callbacks and by this function,
    // which share one thread, so they need no lock.
    qint64 heard = 0, realtimeErrors = 0;
    int joined = 0;
    // Each write changes a row of its own (up to 1000 a run); its time is taken when its commit
    // is acknowledged. A receipt is matched to its commit after the run.
    QElapsedTimer since;
    // One clock for both ends of a delivery: the writer thread and the socket callbacks read it,
    // so their times can be subtracted directly.
    since.start();
    std::mutex commitsMutex;
    QHash<int, qint64> committedAtUs;
    std::vector<std::pair<int, qint64>> receipts;  // row, when a subscriber had it
    // Written by the writer thread and read by the drain check and the result, hence atomic.
    std::atomic<int> writes{0};
    for (int i = 0; i < subscribers; ++i) {
        auto s = std::make_unique<QWebSocket>();
        QObject::connect(s.get(), &QWebSocket::textMessageReceived, [&](const QString &text) {
            const QJsonObject f = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString event = f.value(QLatin1String("event")).toString();
            const QString status = f.value(QLatin1String("payload")).toObject().value(QLatin1String("status")).toString();
            if (event == QLatin1String("postgres_changes")) {
                ++heard;
                // The changed row's id sits at payload.data.record.id. It is the key that ties
                // this receipt to a commit, which works because a run writes no row twice.
                const int row = f.value(QLatin1String("payload")).toObject().value(QLatin1String("data")).toObject()
                                    .value(QLatin1String("record")).toObject().value(QLatin1String("id")).toInt();
                receipts.emplace_back(row, since.nsecsElapsed() / 1000);
            }
            else if (event == QLatin1String("phx_reply") && status == QLatin1String("ok")) ++joined;
            else if (event == QLatin1String("phx_reply") || event == QLatin1String("phx_error")) ++realtimeErrors;
        });
        // The unique_ptr is moved into sockets below, so the callback holds the plain pointer,
        // which the move leaves unchanged.
        QWebSocket *raw = s.get();
        // The join can go out only once the socket is open. Each subscriber has a topic of its own
        // but asks for the same table.
        QObject::connect(raw, &QWebSocket::connected, [raw, i] {
            const QJsonObject join{{"topic", QStringLiteral("realtime:load_%1").arg(i)}, {"event", "phx_join"},
                                   {"ref", "1"}, {"join_ref", "1"},
                                   {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{
                                                                                     {"event", "*"}, {"schema", "public"},
                                                                                     {"table", "gw_load"}}}}}}}}};
            raw->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        });
        s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/supabase/realtime/v1/websocket?vsn=1.0.0&apikey=%2")
                         .arg(g_backend->port())
                         .arg(g_backend->anonKey())));
        sockets.push_back(std::move(s));
    }
    // Readers and writer wait until all subscribers have joined, as a change written before a join
    // would never reach that subscriber. After 20 s the run goes on regardless, and those still
    // not joined are added to the realtime errors.
    QElapsedTimer wait;
    wait.start();
    while (joined < subscribers && wait.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    // Seeds 17 apart spread the starting rows: reader 0 begins at id 1, reader 49 at 834.
    for (int i = 0; i < readers; ++i)
        threads.emplace_back(readLoop, g_backend->port(), apikey, &stop, &totals, i * 17);
    // A writer on a thread and connection of its own changes a watched row every 100 ms while the
    // readers run, so that no wait for its commit holds up the subscribers' loop. That loop sleeps
    // until a frame comes, as a device's event loop does: a loop that spun would wait for its
    // turn on the processor behind the readers, and count that wait as delivery time.
    std::thread writer;
    // Without subscribers the rows stay unchanged, so the lone reader is measured with no writes
    // beside it.
    if (subscribers > 0) {
        writer = std::thread([&] {
            PgSession db(g_backend->conninfo());
            // At one write each 100 ms, the 1000 rows last for 100 s. In a longer run the writer
            // ends early while the readers go on.
            for (int w = 0; w < 1000 && !stop.load(); ++w) {
                db.exec(QStringLiteral("UPDATE public.gw_load SET qty = qty + 1 WHERE id = $1"), {w + 1});
                {
                    std::lock_guard lock(commitsMutex);
                    committedAtUs.insert(w + 1, since.nsecsElapsed() / 1000);
                }
                // Raised after the commit is back and its time stored, so the drain below never
                // waits for a write that has not been made.
                writes = w + 1;
                // The pace is set from the start of the run, not from the last write. If the first
                // write ends at 4 ms, the sleep is 96 ms; if one takes 250 ms, the result is
                // negative and the next follows at once until the schedule is caught up.
                const qint64 nextUs = qint64(w + 1) * 100000 - clock.nsecsElapsed() / 1000;
                if (nextUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(nextUs));
            }
        });
    }
    QEventLoop measured;
    // The time spent starting the threads comes off the wait: 12 ms of it leaves 29988 ms of a 30
    // s run.
    QTimer::singleShot(qint64(seconds) * 1000 - clock.elapsed(), &measured, &QEventLoop::quit);
    measured.exec();
    // Must come before the joins, since both kinds of thread loop until they see it.
    stop = true;
    if (writer.joinable()) writer.join();
    for (std::thread &t : threads) t.join();
    // Taken after the joins, so reads finished while stopping are matched by their time, and
    // before the drain, so waiting for late changes does not lower the throughput.
    const double elapsed = double(clock.elapsed()) / 1000.0;
    QEventLoop drained;
    QTimer check;
    QElapsedTimer drain;
    drain.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        // 300 writes to 20 subscribers make 6000 receipts due. With no subscribers the target is 0
        // and the first check ends the wait; otherwise it gives up after 5 s.
        if (heard >= qint64(writes) * subscribers || drain.elapsed() >= 5000) drained.quit();
    });
    check.start(10);
    drained.exec();
    std::vector<qint64> deliveryUs;
    // The writer has been joined, so its map can be read without the lock. A change may reach a
    // subscriber before the writer has noted its commit; that negative difference counts as 0.
    for (const auto &[row, at] : receipts)
        if (auto c = committedAtUs.constFind(row); c != committedAtUs.constEnd()) deliveryUs.push_back(std::max<qint64>(0, at - *c));

    RunResult r;
    r.readsPerSecond = double(totals.reads.load()) / elapsed;
    r.errors = totals.errors.load();
    r.p50 = percentile(totals.latenciesUs, 0.50);
    r.p99 = percentile(totals.latenciesUs, 0.99);
    r.changesHeard = heard;
    r.deliveryP50Us = percentile(deliveryUs, 0.50);
    r.deliveryP99Us = percentile(deliveryUs, 0.99);
    // Adds up refused joins and channel errors, subscribers that never joined, and receipts still
    // missing. With 19 of 20 joined and 300 writes, a silent twentieth adds 1 + 300 = 301.
    r.realtimeErrors = realtimeErrors + (subscribers - joined) + (qint64(writes) * subscribers - heard);
    for (auto &s : sockets) s->close();
    return r;
}

// Carries the results out of the benchmark functions to the summary in main(). One that did not
// run keeps its zeros, which is why main() checks the rate before dividing by it.
RunResult g_alone, g_loaded;

void oneReaderAlone(benchmark::State &state) {
    for (auto _ : state) g_alone = run(1, 0, 5);
    state.counters["reads_per_s"] = g_alone.readsPerSecond;
    state.counters["errors"] = double(g_alone.errors);
    state.counters["p99_us"] = double(g_alone.p99);
}

void fiftyReadersTwentySubscribers(benchmark::State &state) {
    const int seconds = qEnvironmentVariableIsEmpty("MELVORA_LOAD_SECONDS") ? 30 : qEnvironmentVariableIntValue("MELVORA_LOAD_SECONDS");
    for (auto _ : state) g_loaded = run(kReaders, kSubscribers, seconds);
    state.counters["reads_per_s"] = g_loaded.readsPerSecond;
    // Read and realtime errors are one figure here; the summary in main() lists them apart.
    state.counters["errors"] = double(g_loaded.errors + g_loaded.realtimeErrors);
    state.counters["p50_us"] = double(g_loaded.p50);
    state.counters["p99_us"] = double(g_loaded.p99);
    state.counters["changes"] = double(g_loaded.changesHeard);
    state.counters["delivery_p99_us"] = double(g_loaded.deliveryP99Us);
}

}  // namespace

// One iteration, because a run already lasts a fixed time and the library would otherwise choose a
// repeat count. Real time is reported since the calling thread mostly sleeps while others work.
BENCHMARK(oneReaderAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(fiftyReadersTwentySubscribers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv) {
    setShopEnvironment();
    if (qEnvironmentVariableIsEmpty("MELVORA_TEST_PG")) {
        std::printf("gateway_load_bench: MELVORA_TEST_PG is not set (no test PostgreSQL cluster); nothing measured\n");
        return 0;
    }
    // Fills in the build's default before the fixture is made; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("MELVORA_BINARY_DIR")) qputenv("MELVORA_BINARY_DIR", MELVORA_DEFAULT_BINARY_DIR);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    BackendFixture backend(BackendFixture::Options{QString::fromUtf8(kSetup), {}, {}});
    if (!backend.isReady()) {
        std::fprintf(stderr, "gateway_load_bench: %s\n", qPrintable(backend.error()));
        return 1;
    }
    g_backend = &backend;
    benchmark::RunSpecifiedBenchmarks();
    g_backend = nullptr;

    std::printf("one reader alone: %.0f reads/s, p99 %lld us, %lld errors\n", g_alone.readsPerSecond,
                static_cast<long long>(g_alone.p99), static_cast<long long>(g_alone.errors));
    std::printf("%d readers + %d subscribers: %.0f reads/s, p50 %lld us, p99 %lld us, %lld read errors, "
                "%lld realtime errors, %lld changes delivered\n",
                kReaders, kSubscribers, g_loaded.readsPerSecond, static_cast<long long>(g_loaded.p50),
                static_cast<long long>(g_loaded.p99), static_cast<long long>(g_loaded.errors),
                static_cast<long long>(g_loaded.realtimeErrors), static_cast<long long>(g_loaded.changesHeard));
    std::printf("realtime delivery, commit to receipt: p50 %lld us, p99 %lld us\n",
                static_cast<long long>(g_loaded.deliveryP50Us), static_cast<long long>(g_loaded.deliveryP99Us));
    if (g_alone.readsPerSecond > 0)
        std::printf("throughput of %d readers / one reader alone: %.2f (cores %d)\n", kReaders,
                    g_loaded.readsPerSecond / g_alone.readsPerSecond, QThread::idealThreadCount());
    // With no receipts at all the percentile is 0 and passes. Changes that never came fail the run
    // through realtimeErrors instead.
    const bool deliveredInTime = g_loaded.deliveryP99Us <= kDeliveryP99GoalUs;
    std::printf("goals (0 errors, realtime p99 commit to receipt at most %lld ms): %s\n",
                static_cast<long long>(kDeliveryP99GoalUs / 1000),
                g_loaded.errors + g_loaded.realtimeErrors == 0 && deliveredInTime ? "met" : "MISSED");
    return g_loaded.errors + g_loaded.realtimeErrors == 0 && deliveredInTime ? 0 : 1;
}
