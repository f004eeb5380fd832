/*
 * Checks that a settlement keeps one idempotency key per store and session while what is paid
 * stays the same, and gets another when it changes. The tests run the SettlementOperationManager
 * coroutines on an in-memory storage that finishes them at once, unless a gate holds a write or a
 * removal back. A manager caches the key it gave, so a second manager on the same storage shows
 * what was really stored. The gated tests set the gate before starting the task, destroy the
 * manager while it waits, and only then fire the gate.
 */
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>
#include <limits>
#include <utility>

#include "core/repositories/settlement_operation_storage.h"
#include "core/utils/async_tools.h"
#include "modules/qr_order/services/settlement_operation_manager.h"
#include "tests/support/http/task_outcome.h"

namespace {

// A preference store that can refuse writes and counts its accesses.
class FakeStorage : public SettlementOperationStorage {
public:
    // Entries by scope string; the tests also fill and inspect this map directly, without touching
    // the counters.
    QMap<QString, QString> values;
    bool refuseWrites = false;
    // Counted on entry, before the gate and before a refusal, so a waiting or refused write counts
    // too.
    mutable int reads = 0, writes = 0, removes = 0;
    // Set: the next write or removal waits until the test opens it.
    mutable std::shared_ptr<OneShotEvent> gate;

    // A read does not pass the gate, so a second manager can still read an entry while its removal
    // is held back.
    QCoro::Task<std::optional<QString>> readString(QString key) const override {
        ++reads;
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<bool> writeString(QString key, QString value) const override {
        ++writes;
        // The refusal flag and the map are looked at only after the gate, so the old state stays
        // visible until the gate opens.
        co_await passGate();
        if (refuseWrites) co_return false;
        // The interface's methods are const, while the map is a plain member. The cast is legal
        // because the tests create the store as a non-const object.
        const_cast<FakeStorage *>(this)->values.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) const override {
        ++removes;
        co_await passGate();
        // QMap::remove gives the number of entries taken out, so removing an absent key answers
        // false.
        co_return const_cast<FakeStorage *>(this)->values.remove(key) > 0;
    }

private:
    QCoro::Task<> passGate() const {
        // The exchange empties the member, so one write or removal takes the gate and those after
        // it pass freely. The local pointer keeps the event alive while this coroutine is
        // suspended on it.
        if (const std::shared_ptr<OneShotEvent> held = std::exchange(gate, nullptr)) {
            OneShotEvent::Awaiter opened = held->wait();
            co_await opened;
        }
    }
};

// The arguments of one key request. The defaults are the common case, a cash payment without
// coupon, customer or amounts, and a test changes just the fields it is about.
struct Intent {
    std::optional<QString> coupon;
    std::optional<QString> customer;
    QString method = QStringLiteral("cash");
    int points = 0;
    QString session = QStringLiteral("s1");
    Decimal discount;
    Decimal surcharge;
    QString store = QStringLiteral("store-a");
};

// Runs the request and reads its result straight away, which works only while no gate holds the
// write. A failed or unfinished task comes back as an "ERROR: " text instead of a key, so two
// equal failures would compare as equal keys.
QString keyFor(SettlementOperationManager &m, const Intent &i) {
    auto out = startTask(m.getOrCreatePersistentKey(i.coupon, i.customer, i.method, i.points, i.session, i.discount,
                                                    i.surcharge, i.store));
    if (!out->done || out->error) return QStringLiteral("ERROR: ") + out->errorText();
    return *out->value;
}

// A real value as the checkout's edge turns it into the money type.
Decimal real(double value) { return Decimal::fromDouble(value).value(); }

// Lower-case hex of the SHA-256 over the UTF-8 bytes, the form in which both fingerprints and
// scopes are expected.
QString sha(const QString &s) {
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

// Lets QFETCH and addColumn carry an Intent. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace and before the first use.
Q_DECLARE_METATYPE(Intent)

// The settlement's pending keys: one per store and session, reused while what is paid is the same.
class TestSettlementOperationManager : public QObject {
    Q_OBJECT

    int m_counter = 0;
    // All managers made with this generator share one counter, so a newly made key never equals an
    // earlier one, even across managers and tests. That is why the tests compare keys with each
    // other and do not expect a certain number.
    SettlementOperationManager::KeyGenerator keys() {
        return [this] { return QStringLiteral("key-%1").arg(++m_counter); };
    }

private slots:
    void fingerprintText() {
        // The joined order is session, method, customer, points, coupon, surcharge, discount. The
        // surcharge comes before the discount although the call takes them the other way round:
        // 10000.4 gives 10000 and 5000.5 gives 5001. The absent customer leaves an empty field,
        // and coupon and method are trimmed and lower-cased.
        const QString expected = sha(QStringLiteral("s1:cash::0:sale10:10000:5001"));
        QCOMPARE(SettlementOperationManager::computeIntentFingerprint(QStringLiteral(" Sale10"), std::nullopt,
                                                                     QStringLiteral("Cash "), 0, QStringLiteral("s1"),
                                                                     real(5000.5), real(10000.4)),
                 expected);
    }

    void normalize_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("half up") << 5000.5 << qint64(5001);
        QTest::newRow("below half") << 5000.49 << qint64(5000);
        // Halves round away from zero: -2.5 becomes -3, where adding 0.5 and taking the floor
        // would give -2.
        QTest::newRow("negative half") << -2.5 << qint64(-3);
        QTest::newRow("whole") << 35000.0 << qint64(35000);
    }
    void normalize() {
        QFETCH(double, value);
        QFETCH(qint64, expected);
        QCOMPARE(SettlementOperationManager::normalizeMoney(value), expected);
    }

    // The checkout holds its discount and surcharge as Decimals, read from the sheet's JSON number
    // or text; a real value made a Decimal at its edge gives the same fingerprint and key.
    void decimalIntent_data() {
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("surcharge");
        QTest::addColumn<double>("realDiscount");
        QTest::addColumn<double>("realSurcharge");
        QTest::addColumn<QString>("joined");
        QTest::newRow("the example") << "5000.5" << "10000.4" << 5000.5 << 10000.4 << "s1:cash::0::10000:5001";
        QTest::newRow("below half") << "5000.49" << "0" << 5000.49 << 0.0 << "s1:cash::0::0:5000";
        QTest::newRow("negative half") << "-2.5" << "35000" << -2.5 << 35000.0 << "s1:cash::0::35000:-3";
        // The discount 0.499999 rounds to 0 and the surcharge 0.5 to 1. As the surcharge is joined
        // first, the text ends in 1:0.
        QTest::newRow("six decimals") << "0.499999" << "0.5" << 0.499999 << 0.5 << "s1:cash::0::1:0";
    }
    void decimalIntent() {
        QFETCH(QString, discount);
        QFETCH(QString, surcharge);
        QFETCH(double, realDiscount);
        QFETCH(double, realSurcharge);
        QFETCH(QString, joined);
        const Decimal d = Decimal::parse(discount).value();
        const Decimal s = Decimal::parse(surcharge).value();
        QCOMPARE(SettlementOperationManager::computeIntentFingerprint(std::nullopt, std::nullopt, "cash", 0, "s1", d, s),
                 sha(joined));
        QCOMPARE(SettlementOperationManager::computeIntentFingerprint(std::nullopt, std::nullopt, "cash", 0, "s1",
                                                                     real(realDiscount), real(realSurcharge)),
                 sha(joined));
        auto storage = std::make_shared<FakeStorage>();
        SettlementOperationManager m(storage, keys());
        auto out = startTask(m.getOrCreatePersistentKey(std::nullopt, std::nullopt, "cash", 0, "s1", d, s, "store-a"));
        QVERIFY(out->done && !out->error);
        Intent fromReals;
        fromReals.discount = real(realDiscount);
        fromReals.surcharge = real(realSurcharge);
        // The manager already holds the key made from the parsed Decimals, so an equal key here
        // means the real values gave the same fingerprint.
        QCOMPARE(keyFor(m, fromReals), *out->value);
        // The second request was answered without storing anything; a differing intent would have
        // written a second time.
        QCOMPARE(storage->writes, 1);
    }

    void sameOrNewKey_data() {
        QTest::addColumn<Intent>("second");
        QTest::addColumn<bool>("same");
        // Equals the Intent{} that sameOrNewKey asks for first, so each row differs from the first
        // request just by the fields it sets.
        Intent i;
        Intent method = i;
        method.method = QStringLiteral("cash ");
        QTest::newRow("method case and blanks") << method << true;
        Intent coupon = i;
        coupon.coupon = QStringLiteral("SALE10");
        QTest::newRow("another coupon") << coupon << false;
        Intent customer = i;
        customer.customer = QStringLiteral("C1");
        QTest::newRow("a customer") << customer << false;
        Intent d1 = i;
        // 0.4 rounds to 0, the default discount, so the key stays; the 0.5 of the next row rounds
        // to 1 and counts as another payment.
        d1.discount = real(0.4);
        QTest::newRow("discount rounding to the same") << d1 << true;
        Intent d2 = i;
        d2.discount = real(0.5);
        QTest::newRow("discount rounding up") << d2 << false;
        Intent points = i;
        points.points = 1;
        QTest::newRow("points") << points << false;
        // The blanks must vanish in two places for the key to stay: in the scope the entry is
        // found by, and in the session that is part of the fingerprint.
        Intent scope = i;
        scope.store = QStringLiteral(" store-a");
        scope.session = QStringLiteral("s1 ");
        QTest::newRow("blanks around the ids") << scope << true;
        Intent surcharge = i;
        surcharge.surcharge = 1;
        QTest::newRow("surcharge") << surcharge << false;
    }
    void sameOrNewKey() {
        QFETCH(Intent, second);
        QFETCH(bool, same);
        auto storage = std::make_shared<FakeStorage>();
        SettlementOperationManager m(storage, keys());
        const QString first = keyFor(m, Intent{});
        // Without this check a failure on both sides would pass as the same key, since keyFor
        // turns errors into text.
        QVERIFY(!first.startsWith("ERROR"));
        QCOMPARE(keyFor(m, second) == first, same);
        // A fresh manager (a newly opened sheet) reads what the first one stored.
        SettlementOperationManager fresh(storage, keys());
        // Holds for either kind of row: when the second intent needed a new key, that key replaced
        // the first one in the storage, and the fresh manager must find it there.
        QCOMPARE(keyFor(fresh, second), keyFor(m, second));
    }

    void customerCaseCounts() {
        auto storage = std::make_shared<FakeStorage>();
        SettlementOperationManager m(storage, keys());
        Intent a;
        a.customer = QStringLiteral("abc");
        Intent b = a;
        b.customer = QStringLiteral("ABC");
        // Coupon and method lose their case in the fingerprint, but the customer's id keeps it, so
        // abc and ABC are two payers.
        QVERIFY(keyFor(m, a) != keyFor(m, b));
    }

    void storedEntryLayout() {
        auto storage = std::make_shared<FakeStorage>();
        SettlementOperationManager m(storage, keys());
        Intent i;
        i.store = QStringLiteral(" store-a");
        const QString key = keyFor(m, i);
        const QString scope = QStringLiteral("settlement_v5_pending:") + sha(QStringLiteral("store-a:s1"));
        // The scope is hashed over the trimmed ids, store first and session second, so " store-a"
        // and "store-a" lead to the same entry.
        QCOMPARE(SettlementOperationManager::_scope(" store-a", "s1"), scope);
        const QString fp = SettlementOperationManager::computeIntentFingerprint(std::nullopt, std::nullopt, "cash", 0, "s1", 0, 0);
        // Compares the exact text, field order included. A QJsonObject sorts its keys and would
        // put fingerprint first. The store id is kept as it was given, with its blank, although
        // the scope uses the trimmed one.
        QCOMPARE(storage->values.value(scope), QString("{\"idempotency_key\":\"%1\",\"fingerprint\":\"%2\",\"store_id\":\" store-a\","
                                                       "\"session_id\":\"s1\"}")
                                                   .arg(key, fp));
        // The same scope again reads nothing and writes nothing.
        const int reads = storage->reads, writes = storage->writes;
        QCOMPARE(keyFor(m, i), key);
        QCOMPARE(storage->reads, reads);
        QCOMPARE(storage->writes, writes);
    }

    void damagedEntries_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("removed");
        // The first three rows cannot be used as an entry at all and are removed before a new key
        // is stored. The last two are objects that merely lack fields; they are not removed, just
        // overwritten.
        QTest::newRow("not json") << "{oops" << true;
        QTest::newRow("a list") << "[1]" << true;
        QTest::newRow("key a number") << R"({"idempotency_key":5,"fingerprint":"x"})" << true;
        QTest::newRow("empty object") << "{}" << false;
        QTest::newRow("no fingerprint") << R"({"idempotency_key":"old"})" << false;
    }
    void damagedEntries() {
        QFETCH(QString, stored);
        QFETCH(bool, removed);
        auto storage = std::make_shared<FakeStorage>();
        const QString scope = SettlementOperationManager::_scope("store-a", "s1");
        storage->values.insert(scope, stored);
        SettlementOperationManager m(storage, keys());
        const QString key = keyFor(m, Intent{});
        // The prefix shows a generated key, neither the stored "old" nor an error text.
        QVERIFY(key.startsWith("key-"));
        QCOMPARE(storage->removes, removed ? 1 : 0);
        QVERIFY(storage->values.value(scope).contains(key));
    }

    void refusedWriteGivesNoKey() {
        auto storage = std::make_shared<FakeStorage>();
        storage->refuseWrites = true;
        SettlementOperationManager m(storage, keys());
        auto out = startTask(m.getOrCreatePersistentKey(std::nullopt, std::nullopt, "cash", 0, "s1", 0, 0, "store-a"));
        // The coroutine ends with the error; it neither hangs nor hands out a key that the storage
        // did not take.
        QVERIFY(out->done);
        QVERIFY(out->failedWith<StateError>());
        QVERIFY(out->errorText().contains(QStringLiteral("Không thể lưu khóa thanh toán an toàn trên thiết bị")));
        storage->refuseWrites = false;
        // The same manager is asked again. Had the failed attempt left its key in the cache, that
        // key would come back without a write and the storage would stay empty.
        const QString key = keyFor(m, Intent{});
        QVERIFY(storage->values.value(SettlementOperationManager::_scope("store-a", "s1")).contains(key));
    }

    // A real that is not a finite number has no money value: the edge gives none, so no intent
    // carries it to the storage, and normalising it fails with the Part's message.
    void nonFiniteMoneyHasNoIntent() {
        for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
            QVERIFY(!Decimal::fromDouble(bad));
            try {
                SettlementOperationManager::normalizeMoney(bad);
                QFAIL("a non-finite value was normalised");
            } catch (const ArgumentError &e) {
                // NaN has to be tested first: bad > 0 is false for it, so it would otherwise be
                // looked up as -Infinity.
                QVERIFY(e.message().contains(QStringLiteral("Financial intent money values must be finite numbers, got: ") +
                                             (std::isnan(bad) ? "NaN" : bad > 0 ? "Infinity" : "-Infinity")));
            }
        }
    }

    // The manager goes (its checkout closed) while the device stores the new key or clears it:
    // the stored key is still the answer, the clearing still happens, and nothing of the manager
    // is touched after the wait. The next manager is made at once and takes the freed memory, so
    // a write into the gone one shows as a changed cache of the next.
    void ownerGoneWhileTheKeyIsStoredStillAnswersIt() {
        auto storage = std::make_shared<FakeStorage>();
        auto manager = std::make_unique<SettlementOperationManager>(storage, [] { return QStringLiteral("key-late"); });
        storage->gate = std::make_shared<OneShotEvent>();
        // Reaching the gate empties storage->gate, so the test needs its own pointer to fire the
        // event later.
        const std::shared_ptr<OneShotEvent> gate = storage->gate;
        auto stored = startTask(manager->getOrCreatePersistentKey(std::nullopt, std::nullopt, "cash", 0, "s1", 0, 0, "store-a"));
        // Proves that the write is suspended at the gate; destroying the manager earlier would
        // test nothing about the wait.
        QTRY_COMPARE(gate->waiting(), 1);
        manager.reset();
        auto next = std::make_unique<SettlementOperationManager>(storage, keys());
        Intent other;
        other.session = QStringLiteral("s2");
        // The gate was taken by the first write, so this one passes and the next manager's cache
        // is filled before the old task resumes.
        const QString otherKey = keyFor(*next, other);
        gate->fire();
        QVERIFY(waitDone(stored));
        QVERIFY2(!stored->error, qPrintable(stored->errorText()));
        QCOMPARE(*stored->value, QStringLiteral("key-late"));
        QVERIFY(storage->values.value(SettlementOperationManager::_scope("store-a", "s1")).contains(QStringLiteral("key-late")));
        QCOMPARE(keyFor(*next, other), otherKey);
    }
    void ownerGoneWhileTheKeyIsClearedStillClearsIt() {
        auto storage = std::make_shared<FakeStorage>();
        auto manager = std::make_unique<SettlementOperationManager>(storage, [] { return QStringLiteral("key-late"); });
        QCOMPARE(keyFor(*manager, Intent{}), QStringLiteral("key-late"));
        storage->gate = std::make_shared<OneShotEvent>();
        const std::shared_ptr<OneShotEvent> gate = storage->gate;
        // This call takes the session first and the store second, the reverse of _scope.
        auto cleared = startTask(manager->clearPersistent("s1", "store-a"));
        QTRY_COMPARE(gate->waiting(), 1);
        manager.reset();
        auto next = std::make_unique<SettlementOperationManager>(storage, keys());
        // The removal is still waiting, so the entry is there to be read and goes into the next
        // manager's cache.
        QCOMPARE(keyFor(*next, Intent{}), QStringLiteral("key-late"));
        const int reads = storage->reads;
        gate->fire();
        QVERIFY(waitDone(cleared));
        QVERIFY2(!cleared->error, qPrintable(cleared->errorText()));
        // The removal went through although the manager that asked for it was gone.
        QVERIFY(storage->values.isEmpty());
        // The next manager keeps the key it read, without reading again.
        QCOMPARE(keyFor(*next, Intent{}), QStringLiteral("key-late"));
        QCOMPARE(storage->reads, reads);
    }

    void clearing() {
        auto storage = std::make_shared<FakeStorage>();
        SettlementOperationManager m(storage, keys());
        const QString first = keyFor(m, Intent{});
        Intent other;
        other.session = QStringLiteral("s2");
        // A separate manager stores the s2 entry, so m has been asked for s1 only when it clears
        // the other scope.
        SettlementOperationManager second(storage, keys());
        const QString otherKey = keyFor(second, other);
        // Another scope: only its entry goes; this manager's cache stays.
        auto cleared = startTask(m.clearPersistent("s2", "store-a"));
        QVERIFY(cleared->done);
        QVERIFY(!storage->values.contains(SettlementOperationManager::_scope("store-a", "s2")));
        QCOMPARE(keyFor(m, Intent{}), first);
        Q_UNUSED(otherKey);
        auto clearedOwn = startTask(m.clearPersistent("s1", "store-a"));
        QVERIFY(clearedOwn->done);
        const QString next = keyFor(m, Intent{});
        // A new key needs both the cached and the stored one gone; if either were left, first
        // would come back.
        QVERIFY(next != first);
    }
};

// Runs on a QCoreApplication, without widgets. The .moc include below is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSettlementOperationManager)
#include "test_settlement_operation_manager.moc"
