// A shop's day against the gateway, compressed into 30 minutes (MELVORA_SOAK_SECONDS changes
// it): 20 devices on one address poll every 3-15 s, keep a realtime subscription that they
// reconnect now and then, ring up sales, and one of them restarts every few minutes. Prints
// requests served, errors by status, the most connections the gateway held at once, its memory
// at the start and the end, and the realtime changes lost (a sale committed while a device was
// subscribed that the device never heard). Needs a test cluster (MELVORA_TEST_PG); without one
// it says so and exits 0. Exits 1 when a goal is missed.
#include "tests/support/backend/backend_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QWebSocket>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDevices = 20;
constexpr int kLateMs = 10000;  // a change not heard this long after its commit is lost

// The 200 products cover the up to 60 that poll() asks for. A sale needs INSERT and use of the
// id's sequence, and SELECT as well because sell() asks for the new row back.
const char *kSetup = R"SQL(
CREATE TABLE public.soak_products (id int PRIMARY KEY, name text NOT NULL, price numeric NOT NULL);
INSERT INTO public.soak_products SELECT g, 'Món ' || g, 20000 + g * 1000 FROM generate_series(1, 200) g;
CREATE TABLE public.soak_sales (id bigserial PRIMARY KEY, device int NOT NULL, total numeric NOT NULL,
                                at timestamptz NOT NULL DEFAULT now());
GRANT SELECT ON public.soak_products TO anon;
GRANT SELECT, INSERT ON public.soak_sales TO anon;
GRANT USAGE ON SEQUENCE public.soak_sales_id_seq TO anon;
SELECT app.realtime_publish('public.soak_sales');
)SQL";

// Both ends are included: bounded() leaves out its upper limit, hence the + 1. between(0, 1) gives
// 0 or 1.
int between(int lo, int hi) { return int(QRandomGenerator::global()->bounded(lo, hi + 1)); }

// Resident memory in kB from the kernel's status file: "VmRSS:   51200 kB" loses its first 6
// characters and its blanks and gives 51200. Returns 0 when the process is gone or the line is
// missing, which the sampling in main() takes as not yet measured.
qint64 rssKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Connections the gateway holds (every client here shares 127.0.0.1), from the kernel's tables:
// its own sockets on its port that are not the listening one, whatever its books say.
int gatewaySockets(qint64 pid, quint16 port) {
    // First collects the inodes of the sockets the process has open, then looks these up in the
    // TCP tables, which list the sockets of all processes.
    QSet<QByteArray> inodes;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        // readlink() writes no closing zero and gives -1 on failure, for instance when the
        // descriptor was closed after the listing. The length therefore comes from its result, and
        // a failure leaves an empty link that matches nothing.
        const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        const QByteArray link(target, n > 0 ? qsizetype(n) : 0);  // socket:[inode]
        // Cuts out the number: "socket:[12345]" has 14 characters, so 5 are taken from position 8.
        if (link.startsWith("socket:[")) inodes.insert(link.mid(8, link.size() - 9));
    }
    int n = 0;
    // Both tables are needed, since a socket that listens on IPv6 and accepts IPv4 as well has its
    // connections listed in tcp6.
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Starts at 1 to pass over the column titles.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 10) continue;
            const QByteArray &local = cols[1];
            // The local address is written in hex with the port after the last colon:
            // "0100007F:1F90" is port 8080.
            const bool onPort = local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16) == port;
            // State 0A is listening, and column 9 is the inode. Connections already closed by the
            // process but still in TIME_WAIT have no inode of its own and so drop out.
            if (onPort && cols[3] != "0A" && inodes.contains(cols[9])) ++n;
        }
    }
    return n;
}

// One instance is shared by the devices and main(). All of them run on the one event loop, so
// nothing here is locked.
struct Totals {
    qint64 served = 0;
    // Keys below 0 are realtime failures, which have no HTTP status: -1 a refused join, -2 a
    // channel error, -3 a dropped socket. The summary in main() spells them out, so a new key
    // needs a name there.
    QMap<int, qint64> errors;  // status (0: no answer) -> count
    // After each settle() in main(), changesExpected equals changesHeard plus changesLost.
    qint64 changesExpected = 0, changesHeard = 0, changesLost = 0, reconnects = 0, restarts = 0;
    std::vector<qint64> lateness;  // commit to receipt, ms
};

// One simulated shop PC, driven by its timers on the main event loop. It polls, sells and keeps a
// subscription; a sale leaves through onSale with the list of devices then subscribed, and main()
// later asks those devices whether they heard it. The backend and the totals are held by reference
// and must outlive it.
class Device : public QObject {
public:
    Device(int number, const BackendFixture &backend, Totals &totals)
        : m_number(number), m_backend(backend), m_totals(totals) {
        start();
    }
    ~Device() override { stop(); }

    // What a restarted application does: everything anew.
    void restart() {
        // The generation and the heard sales survive a restart. Sales from before it can still be
        // judged, and the higher generation shows that the old subscription has ended.
        ++m_totals.restarts;
        stop();
        start();
    }
    bool subscribed() const { return m_joined; }
    // Grows whenever a socket is opened or closed. The same number at two moments means one
    // subscription held in between, which is how main() tells a lost change from one missed while
    // reconnecting.
    quint64 generation() const { return m_generation; }
    bool heard(qint64 sale) const { return m_heard.contains(sale); }
    qint64 heardAt(qint64 sale) const { return m_heard.value(sale); }
    std::function<void(qint64 id, qint64 committedMs, const QList<std::pair<Device *, quint64>> &)> onSale;

private:
    void start() {
        // A manager of its own for each start, so a restarted device does not go on using
        // connections kept from before.
        m_nam = std::make_unique<QNetworkAccessManager>();
        m_poll = std::make_unique<QTimer>();
        m_poll->setSingleShot(true);
        QObject::connect(m_poll.get(), &QTimer::timeout, this, [this] { poll(); });
        // The random first delay spreads the devices out, which would otherwise all poll in the
        // same instant.
        m_poll->start(between(0, 3000));
        m_sale = std::make_unique<QTimer>();
        m_sale->setSingleShot(true);
        QObject::connect(m_sale.get(), &QTimer::timeout, this, [this] { sell(); });
        m_sale->start(between(5000, 30000));
        openSocket();
    }
    // The timers go first, as poll() and sell() need the network manager. The reconnect timer has
    // to go too, or it would open a socket on a stopped device.
    void stop() {
        m_poll.reset();
        m_sale.reset();
        m_reconnect.reset();
        closeSocket(true);
        m_nam.reset();
    }

    QNetworkRequest request(const QString &path) const {
        QNetworkRequest r(QUrl(m_backend.baseUrl() + path));
        r.setRawHeader("apikey", m_backend.anonKey().toLatin1());
        return r;
    }
    // Call it once a reply has finished. Without an HTTP answer the status attribute is empty and
    // reads as 0, so the failure lands under key 0.
    void count(QNetworkReply *reply) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300) ++m_totals.served;
        else ++m_totals.errors[status];
    }

    void poll() {
        QNetworkReply *reply = m_nam->get(request(QStringLiteral("/supabase/rest/v1/soak_products?select=*&id=lte.%1")
                                                      .arg(between(5, 60))));
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
            count(reply);
            reply->deleteLater();
        });
        // Armed when the request goes out, not when its answer comes, so a slow gateway does not
        // thin out the load.
        m_poll->start(between(3000, 15000));
    }

    void sell() {
        // Who is listening now must hear it: a device subscribed before the sale went out.
        QList<std::pair<Device *, quint64>> listening = m_listeners();
        QNetworkRequest r = request(QStringLiteral("/supabase/rest/v1/soak_sales"));
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        r.setRawHeader("Prefer", "return=representation");
        const QJsonObject sale{{"device", m_number}, {"total", between(1, 40) * 5000}};
        QNetworkReply *reply = m_nam->post(r, QJsonDocument(sale).toJson(QJsonDocument::Compact));
        // The list is copied into the callback, so it stays as it was when the sale was sent, even
        // if devices leave or join before the answer.
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, listening] {
            count(reply);
            const QJsonArray rows = QJsonDocument::fromJson(reply->readAll()).array();
            reply->deleteLater();
            // With return=representation a successful insert answers with an array holding the new
            // row. Anything else parses to an empty array, so a failed sale is counted as an error
            // above but never awaited as a change.
            if (!rows.isEmpty() && onSale)
                onSale(rows.first().toObject().value("id").toInteger(), QDateTime::currentMSecsSinceEpoch(), listening);
        });
        m_sale->start(between(10000, 40000));
    }

    // Makes a new subscription: a new generation, a socket that joins once connected, a heartbeat,
    // and a timer that will drop it again. Any earlier socket must have gone through closeSocket()
    // first, which detaches its callbacks.
    void openSocket() {
        // The first opening makes it 1. A later close and open make it 3, so a sale noted for
        // generation 1 no longer matches.
        ++m_generation;
        m_joined = false;
        m_socket = std::make_unique<QWebSocket>();
        QWebSocket *s = m_socket.get();
        QObject::connect(s, &QWebSocket::connected, this, [this, s] {
            const QJsonObject join{{"topic", QStringLiteral("realtime:sales_%1").arg(m_number)}, {"event", "phx_join"},
                                   {"ref", "1"}, {"join_ref", "1"},
                                   {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{
                                                                                     {"event", "INSERT"}, {"schema", "public"},
                                                                                     {"table", "soak_sales"}}}}}}}}};
            s->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        });
        QObject::connect(s, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const QJsonObject f = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString event = f.value("event").toString();
            // Ref 1 is the join's own. The heartbeat is sent with ref "hb", and a reply to that
            // must not be taken for a successful join.
            if (event == QLatin1String("phx_reply") && f.value("ref").toString() == QLatin1String("1")) {
                if (f.value("payload").toObject().value("status").toString() == QLatin1String("ok")) m_joined = true;
                else ++m_totals.errors[-1];
            } else if (event == QLatin1String("postgres_changes")) {
                const qint64 id = f.value("payload").toObject().value("data").toObject().value("record").toObject()
                                      .value("id").toInteger();
                // Keyed by sale id and kept across reconnects. Should a sale arrive twice, the
                // later time replaces the first.
                m_heard.insert(id, QDateTime::currentMSecsSinceEpoch());
            } else if (event == QLatin1String("phx_error")) {
                ++m_totals.errors[-2];
            }
        });
        // Fires just for ends this device did not ask for, since closeSocket() detaches this
        // handler before it closes.
        QObject::connect(s, &QWebSocket::disconnected, this, [this] {
            // Dropped from the other side: a realtime client reconnects after a moment.
            ++m_totals.errors[-3];
            scheduleReconnect(1000);
        });
        s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/supabase/realtime/v1/websocket?vsn=1.0.0&apikey=%2")
                         .arg(m_backend.port())
                         .arg(m_backend.anonKey())));
        m_heartbeat = std::make_unique<QTimer>();
        // Holds the plain socket pointer, so this timer must never outlive the socket;
        // closeSocket() removes it first.
        QObject::connect(m_heartbeat.get(), &QTimer::timeout, this, [s] {
            s->sendTextMessage(QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"hb"})"));
        });
        m_heartbeat->start(25000);
        // The network of a shop's PC comes and goes: the socket is dropped and made again.
        m_cycle = std::make_unique<QTimer>();
        m_cycle->setSingleShot(true);
        QObject::connect(m_cycle.get(), &QTimer::timeout, this, [this] {
            ++m_totals.reconnects;
            // Half of the drops say goodbye with a closing handshake and half simply cut the
            // connection, so the gateway has to clear up after both kinds.
            closeSocket(between(0, 1) == 0);
            scheduleReconnect(between(200, 3000));
        });
        m_cycle->start(between(60000, 300000));
    }
    // Ends the current subscription and does nothing if there is none, so stop() and the reconnect
    // timer can both call it freely.
    void closeSocket(bool cleanly) {
        if (!m_socket) return;
        m_joined = false;
        // Raised at the close already, so a sale that comes while the device is offline is not
        // held against the old subscription.
        ++m_generation;
        m_heartbeat.reset();
        m_cycle.reset();
        m_socket->disconnect(this);  // its end is this device's doing, not a drop
        if (cleanly) m_socket->close();
        else m_socket->abort();
        // Ownership passes to the event loop, which deletes the socket on a later turn. m_socket
        // is null from here on, so a second call returns at once.
        m_socket.release()->deleteLater();
    }
    void scheduleReconnect(int ms) {
        // Replaces a reconnect still waiting, so a device has at most one planned.
        m_reconnect = std::make_unique<QTimer>();
        m_reconnect->setSingleShot(true);
        QObject::connect(m_reconnect.get(), &QTimer::timeout, this, [this] {
            // After a drop by the gateway the dead socket is still held and is let go here. After
            // a planned drop it is gone already and this does nothing.
            closeSocket(false);
            openSocket();
        });
        m_reconnect->start(ms);
    }

public:
    // Gives the devices subscribed right now with their generations. main() must set it before the
    // first sale, at least 5 s after the start, because sell() calls it unchecked.
    std::function<QList<std::pair<Device *, quint64>>()> m_listeners;

private:
    int m_number;
    const BackendFixture &m_backend;
    Totals &m_totals;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::unique_ptr<QWebSocket> m_socket;
    std::unique_ptr<QTimer> m_poll, m_sale, m_heartbeat, m_cycle, m_reconnect;
    bool m_joined = false;
    quint64 m_generation = 0;
    QHash<qint64, qint64> m_heard;  // sale id -> when heard (ms)
};

// Takes a copy, so the reordering by nth_element does not reach the caller's list. The index is p
// * size: 9 values at 0.50 give index 4, the middle one. Empty input gives 0.
qint64 percentile(std::vector<qint64> v, double p) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(i), v.end());
    return v[i];
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("MELVORA_TEST_PG")) {
        std::printf("gateway_soak: MELVORA_TEST_PG is not set (no test PostgreSQL cluster); nothing measured\n");
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("MELVORA_BINARY_DIR")) qputenv("MELVORA_BINARY_DIR", MELVORA_DEFAULT_BINARY_DIR);
    QCoreApplication app(argc, argv);
    const int seconds = qEnvironmentVariableIsEmpty("MELVORA_SOAK_SECONDS") ? 1800 : qEnvironmentVariableIntValue("MELVORA_SOAK_SECONDS");

    // The embedded default cap, so that a leak shows as refused requests as it would in a shop.
    BackendFixture backend(BackendFixture::Options{QString::fromUtf8(kSetup), {}, {}});
    if (!backend.isReady()) {
        std::fprintf(stderr, "gateway_soak: %s\n", qPrintable(backend.error()));
        return 1;
    }
    const qint64 pid = backend.processId();
    Totals totals;
    std::vector<std::unique_ptr<Device>> devices;
    // Sales to check once their time to arrive is up: (sale, committed, who was listening).
    struct Pending {
        qint64 id;
        qint64 committedMs;
        // The plain pointers hold because devices are restarted in place, not replaced, and the
        // list is cleared only after the last settle().
        QList<std::pair<Device *, quint64>> listening;
    };
    std::vector<Pending> pending;
    const auto listeners = [&] {
        QList<std::pair<Device *, quint64>> out;
        for (auto &d : devices)
            if (d->subscribed()) out.append({d.get(), d->generation()});
        return out;
    };
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<Device>(i + 1, backend, totals));
        devices.back()->m_listeners = listeners;
        devices.back()->onSale = [&](qint64 id, qint64 committedMs, const QList<std::pair<Device *, quint64>> &l) {
            pending.push_back({id, committedMs, l});
        };
    }
    // Judges each sale whose kLateMs are up, or every one when all is true, then forgets it. Of 18
    // listeners where 16 heard it, 1 kept its subscription in silence and 1 reconnected, 17 are
    // expected, 16 heard and 1 lost.
    const auto settle = [&](bool all) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (auto it = pending.begin(); it != pending.end();) {
            if (!all && now - it->committedMs < kLateMs) {
                ++it;
                continue;
            }
            for (const auto &[device, generation] : it->listening) {
                ++totals.changesExpected;
                // Asked before the generation is compared: a device that heard the sale and
                // reconnected afterwards still counts as having heard it.
                if (device->heard(it->id)) {
                    ++totals.changesHeard;
                    // The seller notes the commit when its answer is handled, and another device
                    // may have the change by then. Such a negative delay counts as 0.
                    totals.lateness.push_back(std::max<qint64>(0, device->heardAt(it->id) - it->committedMs));
                } else if (device->generation() == generation) {
                    ++totals.changesLost;  // still the same subscription, and it never came
                } else {
                    --totals.changesExpected;  // its subscription ended meanwhile: the client refetches
                }
            }
            it = pending.erase(it);
        }
    };

    int maxSockets = 0;
    // 0 means not measured yet, so each is taken once, at the first sample past its time.
    qint64 rssStart = 0, rssWarm = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        maxSockets = std::max(maxSockets, gatewaySockets(pid, backend.port()));
        if (rssStart == 0 && clock.elapsed() >= 5000) rssStart = rssKb(pid);
        // The baseline for growth is taken after a minute, which keeps the memory claimed while
        // the devices first connect out of the leak figure.
        if (rssWarm == 0 && clock.elapsed() >= 60000) rssWarm = rssKb(pid);
        settle(false);
    });
    sample.start(1000);
    QTimer restarts;
    QObject::connect(&restarts, &QTimer::timeout, [&] {
        // Starting the timer again gives each restart a new random gap of 90 to 240 s.
        restarts.start(between(90000, 240000));
        devices[size_t(between(0, kDevices - 1))]->restart();
    });
    restarts.start(between(90000, 240000));
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        qint64 errors = 0;
        for (qint64 n : totals.errors) errors += n;
        std::printf("[%4lld s] served %lld, errors %lld, sockets now %d (max %d), rss %lld kB, changes heard %lld lost %lld\n",
                    static_cast<long long>(clock.elapsed() / 1000), static_cast<long long>(totals.served),
                    static_cast<long long>(errors), gatewaySockets(pid, backend.port()), maxSockets,
                    static_cast<long long>(rssKb(pid)), static_cast<long long>(totals.changesHeard),
                    static_cast<long long>(totals.changesLost));
        std::fflush(stdout);
    });
    report.start(60000);
    QTimer::singleShot(qint64(seconds) * 1000, &app, [&] { app.quit(); });
    app.exec();
    // The last sales get their time to arrive.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < kLateMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Takes the sales that are left whatever their age, so none goes unjudged.
    settle(true);
    // Read while the devices are still there, so the end is compared with the first minute under
    // the same kind of load.
    const qint64 rssEnd = rssKb(pid);
    devices.clear();

    qint64 errors = 0;
    for (qint64 n : totals.errors) errors += n;
    std::printf("gateway_soak: %d s, %d devices, %lld device restarts, %lld realtime reconnects\n", seconds, kDevices,
                static_cast<long long>(totals.restarts), static_cast<long long>(totals.reconnects));
    std::printf("requests served: %lld; errors: %lld", static_cast<long long>(totals.served), static_cast<long long>(errors));
    // The map is sorted by key, so the realtime failures come first, then the requests without an
    // answer, then the HTTP statuses in rising order.
    for (auto it = totals.errors.cbegin(); it != totals.errors.cend(); ++it) {
        const char *what = it.key() == 0 ? "no answer" : it.key() == -1 ? "join refused" : it.key() == -2 ? "channel error"
                           : it.key() == -3 ? "socket dropped by the gateway" : nullptr;
        if (what) std::printf(", %s %lld", what, static_cast<long long>(it.value()));
        else std::printf(", %d: %lld", it.key(), static_cast<long long>(it.value()));
    }
    std::printf("\nmost connections the gateway held at once (all from 127.0.0.1): %d\n", maxSockets);
    if (rssWarm == 0) rssWarm = rssStart;  // a run shorter than a minute
    // From 50000 kB to 54000 kB is 8.0 %, inside the goal; 55000 kB is exactly 10 % and misses it.
    // If no memory figure was taken, growth is 0.
    const double growth = rssWarm > 0 ? 100.0 * double(rssEnd - rssWarm) / double(rssWarm) : 0.0;
    std::printf("gateway RSS: %lld kB at start, %lld kB after the first minute, %lld kB at the end (%+.1f %% since the first minute)\n",
                static_cast<long long>(rssStart), static_cast<long long>(rssWarm), static_cast<long long>(rssEnd), growth);
    std::printf("realtime changes: %lld due, %lld heard, %lld lost; commit to receipt p50 %lld ms, p99 %lld ms\n",
                static_cast<long long>(totals.changesExpected), static_cast<long long>(totals.changesHeard),
                static_cast<long long>(totals.changesLost), static_cast<long long>(percentile(totals.lateness, 0.50)),
                static_cast<long long>(percentile(totals.lateness, 0.99)));
    const bool ok = errors == 0 && totals.changesLost == 0 && growth < 10.0;
    std::printf("goals (0 errors, 0 lost changes, RSS growth under 10 %%): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
