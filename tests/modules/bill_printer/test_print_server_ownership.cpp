#include <QtTest>
#include <stdexcept>
#include <utility>

#include "modules/bill_printer/print_server/print_server_ownership.h"
#include "tests/modules/bill_printer/print_server_support.h"

using namespace std::chrono_literals;

namespace {

const QString kStore = QStringLiteral("store-a");

// The owner row as the back end keeps it: a claim fails over an existing row, a value-matched
// write changes only the text it names, and the server stamps its own clock into the heartbeat
// (the test clock is the server's). Each device has its own view with its own gate: with
// `gated`, every call of that device waits until the test lets it go, so two devices can be
// interleaved at each of their awaits.
class FakeOwnerStore : public PrintServerOwnerRepository {
public:
    FakeOwnerStore() : m_row(std::make_shared<std::optional<QString>>()) {}
    std::shared_ptr<FakeOwnerStore> sameRow() const {
        auto other = std::make_shared<FakeOwnerStore>();
        other->m_row = m_row;
        other->m_calls = m_calls;
        return other;
    }
    std::optional<QString> &value() { return *m_row; }
    int calls() const { return *m_calls; }
    bool gated = false;

    bool failNextRead = false;  // the next getOwner throws

    QCoro::Task<std::optional<OwnerRow>> getOwner(QString) override {
        co_await gate();
        if (std::exchange(failNextRead, false)) throw std::runtime_error("read failed");
        if (!value()) co_return std::nullopt;
        co_return OwnerRow{PrintServerOwnerState::fromJsonString(*value()), *value()};
    }
    QCoro::Task<bool> insertOwner(PrintServerOwnerState record, QString) override {
        co_await gate();
        if (value()) co_return false;
        value() = stamp(record, true);
        co_return true;
    }
    QCoro::Task<std::optional<QString>> replaceOwner(PrintServerOwnerState record, QString expected, QString) override {
        co_await gate();
        if (!value() || *value() != expected) co_return std::nullopt;
        const bool newClaim = PrintServerOwnerState::fromJsonString(*value()).claimToken != record.claimToken;
        const QString stored = stamp(record, newClaim);
        value() = stored;
        co_return stored;
    }
    QCoro::Task<bool> transferOwner(PrintServerOwnerState record, QString) override {
        co_await gate();
        value() = stamp(record, true);
        co_return true;
    }
    QCoro::Task<bool> releaseOwner(QString deviceId, QString token, QString) override {
        co_await gate();
        if (!value()) co_return true;
        const auto r = PrintServerOwnerState::fromJsonString(*value());
        if (r.deviceId != deviceId || r.claimToken != token) co_return false;
        value().reset();
        co_return true;
    }
    std::optional<QDateTime> lastServerTime() const override { return Clock::now(); }

    // Lets this device's oldest waiting call go on; false when none waits.
    bool step() {
        if (m_waiting.empty()) return false;
        auto next = m_waiting.front();
        m_waiting.pop_front();
        next->fire();
        return true;
    }

    PrintServerOwnerState record() { return PrintServerOwnerState::fromJsonString(*value()); }

private:
    QCoro::Task<> gate() {
        ++*m_calls;
        if (!gated) co_return;
        auto turn = std::make_shared<OneShotEvent>();
        m_waiting.push_back(turn);
        auto awaiter = turn->wait();
        co_await awaiter;
    }
    QString stamp(PrintServerOwnerState record, bool newClaim) {
        const QString now = Clock::now().toString(Qt::ISODateWithMs);
        record.lastSeenAt = now;
        if (newClaim) record.claimedAt = now;
        return ownerValueText(record);
    }
    std::shared_ptr<std::optional<QString>> m_row;
    std::shared_ptr<int> m_calls = std::make_shared<int>(0);
    std::deque<std::shared_ptr<OneShotEvent>> m_waiting;
};

// A designated device with a printer and central routing on.
std::unique_ptr<PrintServerOwnership> device(std::shared_ptr<FakeOwnerStore> store, const QString &id,
                                             std::chrono::milliseconds clockSkew = 0ms) {
    auto d = std::make_unique<PrintServerOwnership>(store, [clockSkew] { return Clock::now().addMSecs(clockSkew.count()); });
    StationPrintersState &p = d->profile();
    p.currentDeviceId = id;
    p.centralPrintRoutingEnabled = true;
    p.deviceState.isPrintServer = true;
    p.deviceState.allowBackgroundPrinting = true;
    p.deviceState.deviceName = QStringLiteral("Quầy ") + id;
    return d;
}

}  // namespace

class TestPrintServerOwnership : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestClock> m_clock;
    std::shared_ptr<FakeOwnerStore> m_store;

    bool run(QCoro::Task<bool> task) {
        auto out = runOnClock(m_clock->get(), std::move(task));
        return out->done && out->value && *out->value;
    }
    void run(QCoro::Task<> task) { QVERIFY(runOnClock(m_clock->get(), std::move(task))->done); }
private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<ScopedTestClock>();
        m_store = std::make_shared<FakeOwnerStore>();
    }
    void cleanup() {
        m_store.reset();
        m_clock.reset();
    }

    // Both devices' calls wait at their gates; `turns` says whose call the back end answers
    // next ('a' or 'b'; the other goes when the named one has nothing waiting).
    void drive(const QString &turns, const std::shared_ptr<FakeOwnerStore> &ga, const std::shared_ptr<FakeOwnerStore> &gb,
               const std::function<bool()> &done) {
        for (QChar t : turns) {
            auto &first = t == QLatin1Char('a') ? ga : gb;
            auto &second = t == QLatin1Char('a') ? gb : ga;
            if (!first->step()) second->step();
        }
        for (int i = 0; i < 100 && !done(); ++i)
            if (!ga->step()) gb->step();
    }

    void simultaneousElectionsElectOne_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("staleOwner");
        QTest::addColumn<QString>("turns");
        for (const char *t : {"ababab", "aabbab", "abbaab", "baabab", "bbaaab", "aaabbb", "bbbaaa", "abbbaa"}) {
            QTest::newRow(qPrintable(QStringLiteral("claim ") + QLatin1String(t)))
                << int(PrintServerOwnership::Mode::claim) << false << QString::fromLatin1(t);
            QTest::newRow(qPrintable(QStringLiteral("recover, no row ") + QLatin1String(t)))
                << int(PrintServerOwnership::Mode::recover) << false << QString::fromLatin1(t);
            QTest::newRow(qPrintable(QStringLiteral("recover, stale row ") + QLatin1String(t)))
                << int(PrintServerOwnership::Mode::recover) << true << QString::fromLatin1(t);
        }
    }
    // Every order in which the back end can answer two claims or recoveries elects exactly one
    // device, and both agree on it.
    void simultaneousElectionsElectOne() {
        QFETCH(int, mode);
        QFETCH(bool, staleOwner);
        QFETCH(QString, turns);
        auto ga = m_store;
        auto gb = m_store->sameRow();
        auto a = device(ga, QStringLiteral("dev-a"));
        auto b = device(gb, QStringLiteral("dev-b"));
        if (staleOwner) {
            PrintServerOwnerState old;
            old.deviceId = QStringLiteral("dev-old");
            old.claimToken = QStringLiteral("tok-old");
            old.claimedAt = old.lastSeenAt = Clock::now().addSecs(-60).toString(Qt::ISODateWithMs);
            m_store->value() = ownerValueText(old);
            for (auto *d : {a.get(), b.get()}) d->noteOwnerRow(OwnerRow{old, *m_store->value()});
        }
        ga->gated = gb->gated = true;
        const auto m = PrintServerOwnership::Mode(mode);
        auto ra = startTask(a->upsertOwner(kStore, QStringLiteral("A"), m));
        auto rb = startTask(b->upsertOwner(kStore, QStringLiteral("B"), m));
        drive(turns, ga, gb, [&] { return ra->done && rb->done; });
        QVERIFY(ra->done && rb->done);
        QCOMPARE(int(*ra->value) + int(*rb->value), 1);
        auto &winner = *ra->value ? a : b;
        auto &loser = *ra->value ? b : a;
        QCOMPARE(m_store->record().deviceId, winner->profile().currentDeviceId);
        QVERIFY(winner->profile().isCurrentDeviceOwner());
        QVERIFY(!loser->profile().isCurrentDeviceOwner());
        QCOMPARE(loser->profile().ownerState->deviceId, winner->profile().currentDeviceId);
    }

    void heartbeatEvery15Seconds() {
        auto a = device(m_store, QStringLiteral("dev-a"));
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        const int before = m_store->calls();
        run(a->refreshHeartbeatIfNeeded(kStore));
        QCOMPARE(m_store->calls(), before);  // just claimed: not yet
        m_clock->get().advance(15s);
        run(a->refreshHeartbeatIfNeeded(kStore));
        QCOMPARE(m_store->calls(), before + 1);
        QCOMPARE(m_store->record().lastSeenAt, Clock::now().toString(Qt::ISODateWithMs));
        QVERIFY(a->isLiveOwner());
        // The heartbeat has its own timer: no poll is needed to keep the row fresh.
        a->startHeartbeatTimer(kStore);
        m_clock->get().advance(15s);
        QCOMPARE(m_store->record().lastSeenAt, Clock::now().toString(Qt::ISODateWithMs));
        m_clock->get().advance(15s);
        QCOMPARE(m_store->record().lastSeenAt, Clock::now().toString(Qt::ISODateWithMs));
    }

    void staleOwnerTakenOverAfter45Seconds() {
        auto a = device(m_store, QStringLiteral("dev-a"));
        auto b = device(m_store, QStringLiteral("dev-b"));
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        b->noteOwnerRow(OwnerRow{m_store->record(), *m_store->value()});
        b->profile().cashier.enabled = true;
        m_clock->get().advance(45s);
        run(b->attemptRecover(kStore));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-a"));  // 45 s: still fresh
        m_clock->get().advance(1s);
        run(b->attemptRecover(kStore));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-b"));
        QVERIFY(b->isLiveOwner());
    }

    // The old owner comes back after the takeover: its value-matched beat changes nothing, it
    // reads the row and hands over.
    void heartbeatAfterTakeoverHandsOver() {
        auto a = device(m_store, QStringLiteral("dev-a"));
        auto b = device(m_store, QStringLiteral("dev-b"));
        a->profile().cashier.enabled = true;
        b->profile().cashier.enabled = true;
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        b->noteOwnerRow(OwnerRow{m_store->record(), *m_store->value()});
        m_clock->get().advance(50s);
        run(b->attemptRecover(kStore));
        QVERIFY(b->isLiveOwner());
        const QString bRow = *m_store->value();
        run(a->refreshHeartbeatIfNeeded(kStore));
        QCOMPARE(*m_store->value(), bRow);
        QVERIFY(!a->profile().isCurrentDeviceOwner());
        QCOMPARE(a->profile().ownerState->deviceId, QStringLiteral("dev-b"));
        QVERIFY(a->profile().deviceState.isPrintServer);  // still designated, ready to take over
    }

    // Clock 2 minutes off either way: judged on the server's clock, a live owner stays and a
    // dead one is replaced on time.
    void skewedDeviceClock_data() {
        QTest::addColumn<int>("skewSeconds");
        QTest::newRow("ahead") << 120;
        QTest::newRow("behind") << -120;
    }
    void skewedDeviceClock() {
        QFETCH(int, skewSeconds);
        auto a = device(m_store, QStringLiteral("dev-a"));
        auto b = device(m_store, QStringLiteral("dev-b"), std::chrono::seconds(skewSeconds));
        b->profile().cashier.enabled = true;
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        // B learns the server clock from its first answer.
        run(b->attemptRecover(kStore));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-a"));
        m_clock->get().advance(30s);
        run(a->refreshHeartbeatIfNeeded(kStore));
        run(b->attemptRecover(kStore));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-a"));
        QVERIFY(b->ownerIsLive());
        // A dies; 46 s later B takes over.
        m_clock->get().advance(46s);
        QVERIFY(!b->ownerIsLive());
        run(b->attemptRecover(kStore));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-b"));
    }

    // Where a new owner's catch-up starts: the stale owner's last heartbeat, the moment of a
    // manual transfer from a live one, nowhere special after its own row or none.
    void theTakeoverFloor_data() {
        QTest::addColumn<QString>("before");  // "none", "own", "other"
        QTest::addColumn<int>("agedSeconds");  // the previous row's age when B writes
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("floorSecondsAgo");  // -1: no floor
        QTest::newRow("first owner") << "none" << 0 << int(PrintServerOwnership::Mode::recover) << -1;
        QTest::newRow("first claim") << "none" << 0 << int(PrintServerOwnership::Mode::claim) << -1;
        QTest::newRow("own stale row") << "own" << 60 << int(PrintServerOwnership::Mode::recover) << -1;
        QTest::newRow("stale other, recovered") << "other" << 60 << int(PrintServerOwnership::Mode::recover) << 60;
        QTest::newRow("stale other, transferred") << "other" << 50 << int(PrintServerOwnership::Mode::transfer) << 50;
        QTest::newRow("live other, transferred") << "other" << 10 << int(PrintServerOwnership::Mode::transfer) << 0;
    }
    void theTakeoverFloor() {
        QFETCH(QString, before);
        QFETCH(int, agedSeconds);
        QFETCH(int, mode);
        QFETCH(int, floorSecondsAgo);
        auto b = device(m_store, QStringLiteral("dev-b"));
        if (before != QStringLiteral("none")) {
            auto previous = device(m_store, before == QStringLiteral("own") ? QStringLiteral("dev-b") : QStringLiteral("dev-a"));
            QVERIFY(run(previous->upsertOwner(kStore, QStringLiteral("P"), PrintServerOwnership::Mode::claim)));
        }
        const QDateTime beat = Clock::now();
        m_clock->get().advance(std::chrono::seconds(agedSeconds));
        QVERIFY(run(b->upsertOwner(kStore, QStringLiteral("B"), PrintServerOwnership::Mode(mode))));
        const std::optional<OwnerInstant> floor = b->takeTakeoverFloor();
        if (floorSecondsAgo < 0) {
            QVERIFY(!floor);
        } else {
            QVERIFY(floor);
            // A live owner's floor stands the server clock's 3 s tolerance before the transfer.
            const QDateTime expected = floorSecondsAgo == 0 ? Clock::now().addSecs(-3) : beat;
            QVERIFY(std::chrono::abs(*floor - *tryParseOwnerTimestamp(expected.toString(Qt::ISODateWithMs))) < 1s);
        }
        QVERIFY(!b->takeTakeoverFloor());  // handed out once
    }

    // A transfer whose look at the row before it fails starts at the transfer, to be safe.
    void aTransferThatCannotReadThePreviousRowStartsAtTheTransfer() {
        auto a = device(m_store, QStringLiteral("dev-a"));
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        m_clock->get().advance(60s);
        m_store->failNextRead = true;
        auto b = device(m_store, QStringLiteral("dev-b"));
        QVERIFY(run(b->upsertOwner(kStore, QStringLiteral("B"), PrintServerOwnership::Mode::transfer)));
        const std::optional<OwnerInstant> floor = b->takeTakeoverFloor();
        QVERIFY(floor);
        QVERIFY(std::chrono::abs(*floor - *tryParseOwnerTimestamp(Clock::now().addSecs(-3).toString(Qt::ISODateWithMs))) < 1s);
    }

    void manualTransferOverwrites() {
        auto a = device(m_store, QStringLiteral("dev-a"));
        auto b = device(m_store, QStringLiteral("dev-b"));
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        QVERIFY(run(b->upsertOwner(kStore, QStringLiteral("B"), PrintServerOwnership::Mode::transfer)));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-b"));
    }

    void releaseAfterAnotherTransferAdoptsIt() {
        auto a = device(m_store, QStringLiteral("dev-a"));
        auto b = device(m_store, QStringLiteral("dev-b"));
        a->profile().cashier.enabled = true;
        QVERIFY(run(a->upsertOwner(kStore, QStringLiteral("A"), PrintServerOwnership::Mode::claim)));
        QVERIFY(run(b->upsertOwner(kStore, QStringLiteral("B"), PrintServerOwnership::Mode::transfer)));
        QVERIFY(!run(a->release(kStore)));
        QCOMPARE(m_store->record().deviceId, QStringLiteral("dev-b"));
        QCOMPARE(a->profile().ownerState->deviceId, QStringLiteral("dev-b"));
        QVERIFY(run(b->release(kStore)));
        QVERIFY(!m_store->value());
        QVERIFY(!b->profile().deviceState.isPrintServer);
    }
};

QTEST_GUILESS_MAIN(TestPrintServerOwnership)
#include "test_print_server_ownership.moc"
