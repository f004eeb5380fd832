// The design history of the receipt template: ten snapshots per store, newest first, on the
// test clock.
#include <QtTest>

#include <coroutine>
#include <vector>

#include "core/storage/in_memory_preferences.h"
#include "core/utils/canonical_json.h"
#include "core/clock/clock.h"
#include "modules/bill_printer/models/bill_template_history.h"
#include "tests/support/http/task_outcome.h"

using namespace std::chrono_literals;

namespace {

const QString kStore = QStringLiteral("0b6f1c1e-5d7e-4c43-9a55-0f1f3b9a7a01");
const QString kOtherStore = QStringLiteral("7d1c2b3a-1111-4a4a-8b8b-222233334444");
// The store's id ends the key, so each store has a list of its own. It must stay below kStore,
// from which it is built when the program starts.
const QString kKey = QStringLiteral("bill_template_history_v1__") + kStore;

// Local time of the tests' zone (Asia/Ho_Chi_Minh, UTC+7).
QDateTime local(int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    // The history shows and stores local time while the clock is set in UTC, so tests convert with
    // toUTC() when setting it: 08:07 here is 01:07 UTC.
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms), Qt::LocalTime);
}

// The number of blocks serves as the template's mark: a test that pushes templates of 2 and 5
// blocks can tell from the count which one it got back.
BillBlockTemplate templateOf(int blocks, const QString &paper = QStringLiteral("58mm")) {
    QList<BillBlock> list;
    for (int i = 0; i < blocks; ++i) list << BillBlock::create(BillBlockType::divider);
    return BillBlockTemplate(list, paper);
}

// Holds every caller of the store id until released, as a slow store record would.
class StoreGate {
public:
    // With the gate open the caller goes straight on without suspending. With it closed its handle
    // is parked until open().
    struct Awaiter {
        StoreGate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    // Resumes the callers in the order they came, on this call stack, so what they do up to their
    // next wait is done when open() returns. The flag is set and the list taken out first: a
    // resumed caller that asks again passes at once and cannot change the list being walked.
    void open() {
        m_open = true;
        auto waiting = std::exchange(m_waiting, {});
        for (auto h : waiting) h.resume();
    }
    int waiting() const { return int(m_waiting.size()); }
    // A test closes the gate by setting this to false directly. It starts open, so tests that do
    // not care about timing never wait.
    bool m_open = true;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Reads the store id after the wait, not at the call, so a change made while the gate is closed is
// what the caller gets. Both pointers must stay valid until the task ends.
QCoro::Task<std::optional<QString>> gatedStore(StoreGate *gate, std::optional<QString> *storeId) {
    StoreGate::Awaiter wait{gate};
    co_await wait;
    // A copy: co_return moves from what it is given.
    std::optional<QString> current = *storeId;
    co_return current;
}

}  // namespace

class TestBillTemplateHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void elevenPushesKeepTenNewestFirst();
    void pushesCloserThanTenSecondsRecordOnlyTheFirst_data();
    void pushesCloserThanTenSecondsRecordOnlyTheFirst();
    void defaultLabelAndIdComeFromTheLocalMoment();
    void storedSnapshotKeepsItsKeysInOrder();
    void blockCountCountsEnabledBlocksOnly();
    void missingFieldsReadAsTheirDefaults();
    void oneBadEntryCostsOnlyItself();
    void unreadableListReadsAsEmpty();
    void pushAndDeleteStartedTogetherBothTakeEffect();
    void deleteRemovesByIdAndRewritesAnUnknownIdUnchanged();
    void withoutStoreNothingIsReadOrWritten_data();
    void withoutStoreNothingIsReadOrWritten();
    void storesKeepTheirOwnLists();
    void failedWriteLeavesTheListAsItWas();
    void snapshotsNeverCarryTheCredentialKey();

private:
    // The callback looks up m_storeId each time it is called, so a test can change stores under
    // one service. The preferences are those of the moment, so the service has to be made after
    // init().
    BillTemplateHistoryService service() {
        return BillTemplateHistoryService(m_prefs, [this] { return gatedStore(&m_gate, &m_storeId); });
    }
    QList<BillTemplateSnapshot> loadNow(BillTemplateHistoryService &history) {
        auto out = startTask(history.load());
        // QVERIFY returns without a value when it fails, which this function cannot do, so it sits
        // in a lambda. The test is then marked as failed but goes on, and the line below falls
        // back to an empty list.
        [&] { QVERIFY(out->done && !out->error); }();
        return out->value.value_or(QList<BillTemplateSnapshot>());
    }
    // Without a label the service makes its own from the time. The push must end at once, so the
    // gate has to be open; a test with a closed gate starts its tasks itself.
    void pushNow(BillTemplateHistoryService &history, const BillBlockTemplate &tpl,
                 std::optional<QString> label = std::nullopt) {
        auto out = startTask(history.push(tpl, label));
        QVERIFY(out->done && !out->error);
    }

    // Held by pointer so that a test clock can be put in place and taken away around each test.
    std::unique_ptr<ScopedTestClock> m_clock;
    std::shared_ptr<InMemoryPreferences> m_prefs;
    StoreGate m_gate;
    std::optional<QString> m_storeId;
};

// QtTest calls this before each test and each data row, so stored lists, the store id and the time
// do not carry over. The start is 5 March, 08:07 local time.
void TestBillTemplateHistory::init() {
    m_clock = std::make_unique<ScopedTestClock>(local(3, 5, 8, 7).toUTC());
    m_prefs = std::make_shared<InMemoryPreferences>();
    m_gate = StoreGate{};
    m_storeId = kStore;
}

// Ends the clock here and not in the next init(), where the new one would be made before the
// assignment destroys the old one, and the two would overlap. QtTest calls this after a failed
// test too.
void TestBillTemplateHistory::cleanup() { m_clock.reset(); }

void TestBillTemplateHistory::elevenPushesKeepTenNewestFirst() {
    auto history = service();
    for (int i = 1; i <= 11; ++i) {
        pushNow(history, templateOf(i), QStringLiteral("Mẫu %1").arg(i));
        // 15 seconds is past the ten-second limit, so no push is skipped.
        m_clock->get().advance(15s);
    }
    const QList<BillTemplateSnapshot> list = loadNow(history);
    QCOMPARE(list.size(), 10);
    // Push i has i blocks, so the newest, at index 0, has 11 and the one at index 9 has 2. The
    // very first push, with one block, has dropped out.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(list[i].label, QStringLiteral("Mẫu %1").arg(11 - i));
        QCOMPARE(list[i].template_.blocks().size(), qsizetype(11 - i));
    }
    QVERIFY(list.first().savedAt > list.last().savedAt);
}

// The limit lies between 9900 ms, which is skipped, and 10000 ms, which is recorded. A label of
// its own does not get a push past the limit.
void TestBillTemplateHistory::pushesCloserThanTenSecondsRecordOnlyTheFirst_data() {
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("customLabel");
    QTest::addColumn<int>("recorded");
    QTest::newRow("9.9 s") << 9900 << false << 1;
    QTest::newRow("9.9 s with a label") << 9900 << true << 1;
    QTest::newRow("10.0 s") << 10000 << false << 2;
    QTest::newRow("0 s") << 0 << false << 1;
    QTest::newRow("1 minute") << 60000 << true << 2;
}

void TestBillTemplateHistory::pushesCloserThanTenSecondsRecordOnlyTheFirst() {
    QFETCH(int, gapMs);
    QFETCH(bool, customLabel);
    QFETCH(int, recorded);
    auto history = service();
    pushNow(history, templateOf(2));
    m_clock->get().advance(std::chrono::milliseconds(gapMs));
    pushNow(history, templateOf(5), customLabel ? std::optional<QString>(QStringLiteral("Trước khi khôi phục")) : std::nullopt);
    const QList<BillTemplateSnapshot> list = loadNow(history);
    QCOMPARE(list.size(), recorded);
    // A skipped push leaves the newest snapshot as it was.
    QCOMPARE(list.first().template_.blocks().size(), qsizetype(recorded == 2 ? 5 : 2));
}

// The clock is set to 42 ms past the second to show how fine each form is: the id keeps
// milliseconds and pads them to ".042", while the label stops at the minute.
void TestBillTemplateHistory::defaultLabelAndIdComeFromTheLocalMoment() {
    m_clock->get().setNow(local(3, 5, 8, 7, 9, 42).toUTC());
    auto history = service();
    pushNow(history, templateOf(1));
    const QList<BillTemplateSnapshot> list = loadNow(history);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].label, QStringLiteral("Bản lưu 05/03 08:07"));
    QCOMPARE(list[0].id, QStringLiteral("2026-03-05T08:07:09.042"));
    QCOMPARE(list[0].savedAt, local(3, 5, 8, 7, 9, 42));
    // Day before month, which 31/12 shows beyond doubt; the next line checks that single digits
    // are padded.
    QCOMPARE(BillTemplateHistoryService::defaultLabel(local(12, 31, 23, 59)), QStringLiteral("Bản lưu 31/12 23:59"));
    QCOMPARE(BillTemplateHistoryService::defaultLabel(local(1, 1, 0, 0)), QStringLiteral("Bản lưu 01/01 00:00"));
}

// Reads the stored text itself, not through the service, because key order and number kinds are
// part of the stored form.
void TestBillTemplateHistory::storedSnapshotKeepsItsKeysInOrder() {
    auto history = service();
    pushNow(history, templateOf(1, QStringLiteral("a4")), QStringLiteral("Mẫu"));
    const JsonValue stored = CanonicalJson::read(m_prefs->getString(kKey).value_or(QString()));
    QCOMPARE(stored.toArray().size(), size_t(1));
    QStringList keys;
    for (const auto &entry : stored.toArray().front().toObject()) keys << entry.first;
    // The snapshot's own fields come first, then the template's "paper" and "blocks". The paper
    // size is therefore stored twice, once as "paperSize".
    QCOMPARE(keys, (QStringList{"id", "label", "paperSize", "blockCount", "savedAt", "paper", "blocks"}));
    const JsonObject snapshot = stored.toArray().front().toObject();
    QCOMPARE(snapshot.value("blockCount").type(), JsonValue::Type::Integer);
    // The stored time is local and has no zone mark, so the same text read in another zone would
    // mean another moment.
    QCOMPARE(snapshot.value("savedAt").toString(), QStringLiteral("2026-03-05T08:07:00.000"));
    QCOMPARE(snapshot.value("paper").toString(), QStringLiteral("a4"));
    // Reals of a block stay reals through the history.
    const JsonObject config = snapshot.value("blocks").toArray().front().toObject().value("config").toObject();
    QCOMPARE(config.value("thickness").type(), JsonValue::Type::Real);
    QCOMPARE(loadNow(history).first().template_.blocks().first().config(), defaultConfig(BillBlockType::divider));
}

void TestBillTemplateHistory::blockCountCountsEnabledBlocksOnly() {
    QList<BillBlock> blocks;
    blocks << BillBlock::create(BillBlockType::shopHeader);
    const BillBlock hidden = BillBlock::create(BillBlockType::footer);
    // Takes over the id, kind and config of the created block and changes nothing but the enabled
    // flag.
    blocks << BillBlock(hidden.id(), hidden.type(), false, hidden.config());
    blocks << BillBlock::create(BillBlockType::itemsList);
    auto history = service();
    pushNow(history, BillBlockTemplate(blocks, QStringLiteral("80mm")));
    const BillTemplateSnapshot s = loadNow(history).value(0);
    // Two of the three blocks are enabled. The hidden one is not counted but stays in the
    // template, as the next lines check.
    QCOMPARE(s.blockCount, 2);
    QCOMPARE(s.template_.blocks().size(), qsizetype(3));
    QVERIFY(!s.template_.blocks()[1].enabled());
}

// The entry has no "paperSize", "paper" or "blockCount", and its first block has no "enabled". It
// is written straight to the preferences, since a push would fill these fields in.
void TestBillTemplateHistory::missingFieldsReadAsTheirDefaults() {
    const QString stored = QStringLiteral(
        R"([{"id":"2026-03-01T10:00:00.000","label":"Cũ","savedAt":"2026-03-01T10:00:00.000",)"
        R"("blocks":[{"id":"a","type":"divider","config":{}},{"id":"b","type":"footer","enabled":false,"config":{}}]}])");
    m_prefs->setString(kKey, stored);
    auto history = service();
    const BillTemplateSnapshot s = loadNow(history).value(0);
    QCOMPARE(s.label, QStringLiteral("Cũ"));
    QCOMPARE(s.paperSize, QStringLiteral("80mm"));
    QCOMPARE(s.template_.paperSize(), QStringLiteral("80mm"));
    // Block "b" is disabled and still counts here, whereas a push stores the number of enabled
    // blocks alone.
    QCOMPARE(s.blockCount, 2);  // without "blockCount" every block counts
    QCOMPARE(s.savedAt, local(3, 1, 10, 0));
}

// Six entries, of which the first and the last are good. Those between have no id, a date that
// cannot be read, no object at all, and a block whose "enabled" is a text. That last fault costs
// the whole snapshot, not just the block. An empty block list is no fault.
void TestBillTemplateHistory::oneBadEntryCostsOnlyItself() {
    const QString stored = QStringLiteral(
        R"([{"id":"2026-03-04T09:00:00.000","label":"Tốt 1","paperSize":"80mm","blockCount":0,"savedAt":"2026-03-04T09:00:00.000","paper":"80mm","blocks":[]},)"
        R"({"label":"Không có id","savedAt":"2026-03-04T08:00:00.000","blocks":[]},)"
        R"({"id":"x","label":"Ngày hỏng","savedAt":"hôm qua","blocks":[]},)"
        R"("không phải đối tượng",)"
        R"({"id":"2026-03-03T09:00:00.000","label":"Tốt 2","savedAt":"2026-03-03T09:00:00.000","blocks":[{"id":"c","type":"divider","enabled":"có","config":{}}]},)"
        R"({"id":"2026-03-02T09:00:00.000","label":"Tốt 3","savedAt":"2026-03-02T09:00:00.000","blocks":[]}])");
    m_prefs->setString(kKey, stored);
    auto history = service();
    QList<BillTemplateSnapshot> list = loadNow(history);
    QStringList labels;
    for (const auto &s : list) labels << s.label;
    QCOMPARE(labels, (QStringList{"Tốt 1", "Tốt 3"}));

    // The clock stands at 5 March and the newest entry is from 4 March, so the ten-second limit
    // does not stop this push. It goes in front of the good entries, which are kept.
    pushNow(history, templateOf(1), QStringLiteral("Mới"));
    labels.clear();
    for (const auto &s : loadNow(history)) labels << s.label;
    QCOMPARE(labels, (QStringList{"Mới", "Tốt 1", "Tốt 3"}));
}

// Covers text that is not JSON and JSON that is an object where a list belongs. Both load as an
// empty list without an error.
void TestBillTemplateHistory::unreadableListReadsAsEmpty() {
    m_prefs->setString(kKey, QStringLiteral("{không phải JSON"));
    auto history = service();
    QVERIFY(loadNow(history).isEmpty());
    m_prefs->setString(kKey, QStringLiteral(R"({"id":"một đối tượng"})"));
    QVERIFY(loadNow(history).isEmpty());
}

// Both operations read the list, change it and write it back. If the two had read the same old
// list, the later write would undo the earlier one: either the new snapshot would be lost or the
// deleted one would return.
void TestBillTemplateHistory::pushAndDeleteStartedTogetherBothTakeEffect() {
    auto history = service();
    pushNow(history, templateOf(1), QStringLiteral("Cũ nhất"));
    // The 20-second steps keep each push clear of the limit, so the three snapshots are all
    // recorded.
    m_clock->get().advance(20s);
    pushNow(history, templateOf(2), QStringLiteral("Sẽ xoá"));
    m_clock->get().advance(20s);
    // The newest comes first, so this is the id of the second push.
    const QString doomed = loadNow(history).first().id;

    // Closed after the set-up, which needs its pushes to end at once.
    m_gate.m_open = false;
    auto pushed = startTask(history.push(templateOf(3), QStringLiteral("Mới")));
    auto deleted = startTask(history.deleteSnapshot(doomed));
    // Shows that both really were waiting together; otherwise the test would pass without any
    // overlap.
    QVERIFY(!pushed->done && !deleted->done);
    m_gate.open();
    // The delete asked second and runs once the push has written.
    QVERIFY(pushed->done && deleted->done);

    QStringList labels;
    for (const auto &s : loadNow(history)) labels << s.label;
    QCOMPARE(labels, (QStringList{"Mới", "Cũ nhất"}));
}

void TestBillTemplateHistory::deleteRemovesByIdAndRewritesAnUnknownIdUnchanged() {
    auto history = service();
    pushNow(history, templateOf(1), QStringLiteral("A"));
    // Eleven seconds, just past the limit, so that B is recorded too.
    m_clock->get().advance(11s);
    pushNow(history, templateOf(2), QStringLiteral("B"));
    const QString before = m_prefs->getString(kKey).value_or(QString());
    auto unknown = startTask(history.deleteSnapshot(QStringLiteral("2020-01-01T00:00:00.000")));
    QVERIFY(unknown->done);
    // Compares the stored text character by character, so a rewrite that changed key order or
    // number kinds would show as well.
    QCOMPARE(m_prefs->getString(kKey).value_or(QString()), before);

    // The oldest stands last, which is A.
    const QString idOfA = loadNow(history).last().id;
    auto removed = startTask(history.deleteSnapshot(idOfA));
    QVERIFY(removed->done);
    const QList<BillTemplateSnapshot> list = loadNow(history);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].label, QStringLiteral("B"));
}

// An absent id and an empty one must act alike.
void TestBillTemplateHistory::withoutStoreNothingIsReadOrWritten_data() {
    QTest::addColumn<std::optional<QString>>("storeId");
    QTest::newRow("no store") << std::optional<QString>();
    QTest::newRow("empty store id") << std::optional<QString>(QString());
}

void TestBillTemplateHistory::withoutStoreNothingIsReadOrWritten() {
    QFETCH(std::optional<QString>, storeId);
    // This is the key that an empty store id would produce. It is filled beforehand so that a
    // write under it would show as a changed value.
    m_prefs->setString(QStringLiteral("bill_template_history_v1__"), QStringLiteral("[]"));
    m_storeId = storeId;
    auto history = service();
    QVERIFY(loadNow(history).isEmpty());
    pushNow(history, templateOf(3));
    auto deleted = startTask(history.deleteSnapshot(QStringLiteral("x")));
    QVERIFY(deleted->done);
    // The seeded key must still be the only one, so neither the push nor the delete wrote under
    // another name.
    QCOMPARE(m_prefs->keys(), QStringList{QStringLiteral("bill_template_history_v1__")});
    QCOMPARE(m_prefs->getString(QStringLiteral("bill_template_history_v1__")), std::optional<QString>(QStringLiteral("[]")));
}

// One service serves both stores, and the clock does not move between the pushes. That B's push is
// recorded shows that the ten-second limit looks at a store's own list.
void TestBillTemplateHistory::storesKeepTheirOwnLists() {
    auto history = service();
    pushNow(history, templateOf(1), QStringLiteral("Của A"));
    m_storeId = kOtherStore;
    QVERIFY(loadNow(history).isEmpty());
    pushNow(history, templateOf(2), QStringLiteral("Của B"));
    QCOMPARE(loadNow(history).size(), 1);
    m_storeId = kStore;
    const QList<BillTemplateSnapshot> own = loadNow(history);
    QCOMPARE(own.size(), 1);
    QCOMPARE(own[0].label, QStringLiteral("Của A"));
}

// A write that fails must not surface as an error: pushNow checks this for the push, and the line
// after the delete checks it for the delete.
void TestBillTemplateHistory::failedWriteLeavesTheListAsItWas() {
    auto history = service();
    pushNow(history, templateOf(1), QStringLiteral("A"));
    // Past the limit, so the push below is stopped by the failing write and not by the ten-second
    // rule.
    m_clock->get().advance(11s);
    const QString before = m_prefs->getString(kKey).value_or(QString());
    m_prefs->setFailWrites(true);
    pushNow(history, templateOf(2), QStringLiteral("B"));
    // B was never stored, so the first entry is still A, and the delete tries to remove an entry
    // that exists.
    auto deleted = startTask(history.deleteSnapshot(loadNow(history).first().id));
    QVERIFY(deleted->done && !deleted->error);
    m_prefs->setFailWrites(false);
    QCOMPARE(m_prefs->getString(kKey).value_or(QString()), before);
}

// The template goes in with the key in its config, so the key has to be dropped on the way to
// storage. The check on "mode" shows that the rest of the QR block's config survives.
void TestBillTemplateHistory::snapshotsNeverCarryTheCredentialKey() {
    BillBlock qr = BillBlock::create(BillBlockType::qrCode);
    JsonObject config = qr.config();
    config.insert(QStringLiteral("mode"), QStringLiteral("sepay"));
    config.insert(QStringLiteral("sepayApiKey"), QStringLiteral("sk_live_Bi_Mat_123"));
    auto history = service();
    pushNow(history, BillBlockTemplate({qr.copyWith(config)}, QStringLiteral("80mm")));
    const QString stored = m_prefs->getString(kKey).value_or(QString());
    // Without this the next check would also pass if nothing had been stored.
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(QStringLiteral("sk_live_Bi_Mat_123")));
    const BillBlock read = loadNow(history).first().template_.blocks().first();
    QCOMPARE(read.config().value(QStringLiteral("sepayApiKey")).toString(), QString());
    QCOMPARE(read.config().value(QStringLiteral("mode")).toString(), QStringLiteral("sepay"));
}

QTEST_GUILESS_MAIN(TestBillTemplateHistory)
#include "test_bill_template_history.moc"
