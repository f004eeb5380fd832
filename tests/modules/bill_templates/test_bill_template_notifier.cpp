// The receipt template the owner edits: edits on the held template, the saving operations, and
// the holder following the session's store.
#include <QtTest>

#include "core/services/installation_settings.h"
#include "core/utils/app_error.h"
#include "modules/bill_printer/data/bill_presets.h"
#include "modules/bill_printer/models/bill_template_history.h"
#include "tests/modules/bill_templates/designer_test_support.h"

using namespace std::chrono_literals;
using T = BillBlockType;
using Status = BillTemplateSaveOutcome::Status;

Q_DECLARE_METATYPE(QList<BillBlockType>)

namespace {

// Turns the kind names in the data rows into enum values by trying each value from 0 up to and
// including taxInfo. It relies on the values having no gaps and on taxInfo being the highest one;
// a kind placed after it would not be found. An unknown name ends the run through qFatal, so no
// return is needed after the loop.
BillBlockType kindNamed(const QString &name) {
    for (int i = 0; i <= int(T::taxInfo); ++i)
        if (nameOf(BillBlockType(i)) == name) return BillBlockType(i);
    qFatal("no such kind");
}

// Unwraps a finished task. It does not wait or run an event loop, so whatever the task depends on,
// such as a held request, must be released before the call. The error is looked at before the
// value, so a task that failed rethrows here and the value is not dereferenced.
template <class V>
V done(const std::shared_ptr<TaskOutcome<V>> &outcome) {
    if (!outcome->done) qFatal("task did not end");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return *outcome->value;
}

// Looks a preset up by id in the list built from empty installation settings, so the expected
// designs do not depend on a configured installation. It returns a copy, which the tests keep and
// compare against after applying it.
BillPreset presetNamed(const QString &id) {
    for (const BillPreset &p : billPresets(InstallationSettings(InstallationSettings::Values{})))
        if (p.id == id) return p;
    qFatal("no such preset");
}

}  // namespace

// Drives the notifier through a simulated device: a test puts a design in a store's row, signs in,
// calls the notifier, then compares three places, namely the state shown, the store's row and the
// copy in the preferences. Switches on the transport and the table hold, refuse or drop requests,
// so loading and failing states can be examined at a fixed point instead of by timing.
class TestBillTemplateNotifier : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void edits_data();
    void edits();
    void reorderOutsideTheListRaisesAndKeepsTheState_data();
    void reorderOutsideTheListRaisesAndKeepsTheState();
    void updateBlockMergesItsKeysAndKeepsTheRest();
    void setPaperSizeTakesAnyText();
    void editsWhileLoadingAreIgnored();
    void editsStayInMemoryUntilSaved();
    void saveWritesBothCopiesForTheStore();
    void saveWhileLoadingWritesNothing();
    void applyPresetShowsThePresetAtOnceWithTheBackEndDown();
    void refusedSaveIsReportedWithTheDeviceCopyWritten();
    void resetGivesFifteenFreshBlocks();
    void lateLoadNeverReplacesAnAppliedPresetOrAReset_data();
    void lateLoadNeverReplacesAnAppliedPresetOrAReset();
    void storeSwitchLoadsTheNewStoresTemplate();
    void saveForAStoreNoLongerCurrentWritesNothing();
    void applyingAPresetRecordsTheReplacedDesign();
    void restoringRecordsOnceWithinTenSeconds();

private:
    // Signed in to store A whose row holds `tpl`; waits for the load.
    void openWith(const BillBlockTemplate &tpl);

    // Exists from init to cleanup. References taken from it, such as the notifier or the history
    // service, must not outlive the test that took them.
    std::unique_ptr<DesignerDevice> m_device;
};

// Qt Test runs this before each test function and before each data row, so no row sees the
// templates, preferences or write counts left by another.
void TestBillTemplateNotifier::init() { m_device = std::make_unique<DesignerDevice>(); }
void TestBillTemplateNotifier::cleanup() { m_device.reset(); }

// The row must be in place before signing in, because signing in starts the load. The state is
// expected to hold a value as soon as signIn returns, with no waiting in between.
void TestBillTemplateNotifier::openWith(const BillBlockTemplate &tpl) {
    m_device->putStoreTemplate(DesignerDevice::kStoreA, tpl);
    m_device->signIn(DesignerDevice::kStoreA);
    QVERIFY(m_device->state().hasValue());
    QCOMPARE(idsOf(m_device->state().value()), idsOf(tpl));
}

// Each row names its starting kinds, one operation and the block ids expected afterwards. The
// starting blocks get the ids a, b, c and so on by position, so the expected order can be read as
// letters. The operation "add2" adds the same kind twice, and newKind stays empty when no new
// block is expected.
void TestBillTemplateNotifier::edits_data() {
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("ids");    // "+" marks a new block
    QTest::addColumn<QString>("newKind");

    const QStringList abcd{"shopHeader", "divider", "itemsList", "divider"};
    const QStringList threeDividers{"divider", "shopHeader", "divider", "divider"};
    const QStringList locked{"itemsList", "divider", "totals", "appBranding"};
    QTest::newRow("unique kind held: unchanged") << abcd << "add" << "shopHeader" << 0 << 0 << QStringList{"a", "b", "c", "d"} << "";
    // No footer is held at first, so the first add appends one and the second finds it there and
    // changes nothing: four blocks become five, not six.
    QTest::newRow("unique kind twice: one added") << abcd << "add2" << "footer" << 0 << 0 << QStringList{"a", "b", "c", "d", "+"} << "footer";
    QTest::newRow("fourth divider appended") << threeDividers << "add" << "divider" << 0 << 0 << QStringList{"a", "b", "c", "d", "+"} << "divider";
    QTest::newRow("second spacer appended") << abcd << "add2" << "spacer" << 0 << 0 << QStringList{"a", "b", "c", "d", "+", "+"} << "spacer";
    // The items list may be added again although it cannot be removed; the limit on adding and the
    // lock on removing are separate rules.
    QTest::newRow("second items list appended") << abcd << "add" << "itemsList" << 0 << 0 << QStringList{"a", "b", "c", "d", "+"} << "itemsList";
    QTest::newRow("qr code once") << abcd << "add2" << "qrCode" << 0 << 0 << QStringList{"a", "b", "c", "d", "+"} << "qrCode";
    // The items list, the totals and the branding refuse removal without raising, while the
    // divider between them goes. Removal is by id, so the letters a, c and d stand for the three
    // locked blocks.
    QTest::newRow("remove items list: kept") << locked << "remove" << "a" << 0 << 0 << QStringList{"a", "b", "c", "d"} << "";
    QTest::newRow("remove totals: kept") << locked << "remove" << "c" << 0 << 0 << QStringList{"a", "b", "c", "d"} << "";
    QTest::newRow("remove branding: kept") << locked << "remove" << "d" << 0 << 0 << QStringList{"a", "b", "c", "d"} << "";
    QTest::newRow("remove divider by id") << locked << "remove" << "b" << 0 << 0 << QStringList{"a", "c", "d"} << "";
    QTest::newRow("remove unknown id") << abcd << "remove" << "zz" << 0 << 0 << QStringList{"a", "b", "c", "d"} << "";
    // The target is a gap in the list as it was before the move. Taking out a leaves b, c, d, and
    // because the gap lay behind it, 3 becomes 2, which gives b, c, a, d. Moving towards the front
    // needs no such shift: 3 to 0 gives d, a, b, c.
    QTest::newRow("reorder 0 to 3") << abcd << "reorder" << "" << 0 << 3 << QStringList{"b", "c", "a", "d"} << "";
    QTest::newRow("reorder 3 to 0") << abcd << "reorder" << "" << 3 << 0 << QStringList{"d", "a", "b", "c"} << "";
    // Gap 2 is directly behind block 1. After b is taken out the target drops to 1, which puts b
    // back where it was.
    QTest::newRow("reorder 1 to 2: unchanged") << abcd << "reorder" << "" << 1 << 2 << QStringList{"a", "b", "c", "d"} << "";
    // The target may equal the list size: 4 becomes 3 once a is out, so a lands behind d.
    QTest::newRow("reorder 0 to the end") << abcd << "reorder" << "" << 0 << 4 << QStringList{"b", "c", "d", "a"} << "";
    QTest::newRow("reorder 2 to 1") << abcd << "reorder" << "" << 2 << 1 << QStringList{"a", "c", "b", "d"} << "";
}

void TestBillTemplateNotifier::edits() {
    QFETCH(QStringList, start);
    QFETCH(QString, op);
    QFETCH(QString, arg);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, ids);
    QFETCH(QString, newKind);
    QList<BillBlockType> kinds;
    for (const QString &k : start) kinds << kindNamed(k);
    // The paper size is set here so that the check after the edit can show that changing blocks
    // leaves it alone.
    const BillBlockTemplate before = lettered(kinds, QStringLiteral("58mm"));
    openWith(before);
    BillTemplateNotifier &n = m_device->notifier();

    if (op == QLatin1String("add")) n.addBlock(kindNamed(arg));
    if (op == QLatin1String("add2")) {
        n.addBlock(kindNamed(arg));
        n.addBlock(kindNamed(arg));
    }
    if (op == QLatin1String("remove")) n.removeBlock(arg);
    if (op == QLatin1String("reorder")) n.reorder(from, to);

    const BillBlockTemplate after = m_device->state().value();
    QCOMPARE(after.blocks().size(), ids.size());
    QCOMPARE(after.paperSize(), QStringLiteral("58mm"));
    for (int i = 0; i < ids.size(); ++i) {
        const BillBlock &b = after.blocks()[i];
        if (ids[i] == QLatin1String("+")) {
            QCOMPARE(nameOf(b.type()), newKind);
            // A new block's id has 36 characters, so it cannot equal one of the single-letter ids
            // of the starting list.
            QCOMPARE(b.id().size(), 36);
            QVERIFY(b.enabled());
            QCOMPARE(b.config(), defaultConfig(b.type()));
        } else {
            QCOMPARE(b.id(), ids[i]);
            // The letter gives the block's index in the starting list: "c" minus "a" is 2.
            // Comparing with that block shows that a kept or moved block is unchanged beyond its
            // id.
            const BillBlock &original = before.blocks()[ids[i].at(0).toLatin1() - 'a'];
            QCOMPARE(b, original);
        }
    }
    // Applies to the row that adds two spacers. The start has four blocks, so the new ones sit at
    // 4 and 5, and they need different ids because removal and updates find a block by its id.
    if (ids.count(QStringLiteral("+")) == 2) QVERIFY(after.blocks()[4].id() != after.blocks()[5].id());
    // Edits reach no copy.
    QCOMPARE(m_device->table->writes, 0);
}

// With four blocks, from may be 0 to 3 but to may be 0 to 4, since the end of the list is a valid
// target. So 4 is already out of range for from, while 5 is the first value too high for to.
void TestBillTemplateNotifier::reorderOutsideTheListRaisesAndKeepsTheState_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("from -1") << -1 << 0;
    QTest::newRow("from 4 of 4") << 4 << 0;
    QTest::newRow("to 5 of 4") << 0 << 5;
    QTest::newRow("to -1") << 1 << -1;
}

void TestBillTemplateNotifier::reorderOutsideTheListRaisesAndKeepsTheState() {
    QFETCH(int, from);
    QFETCH(int, to);
    const BillBlockTemplate before = lettered({T::shopHeader, T::divider, T::itemsList, T::appBranding});
    openWith(before);
    // The range check has to come before the list is changed, as the state must still equal the
    // starting template after the exception.
    QVERIFY_THROWS_EXCEPTION(AppException, m_device->notifier().reorder(from, to));
    QCOMPARE(m_device->state().value(), before);
}

// Two updates go to the same block so that the second can show it merges into the result of the
// first: the fontSize of 12 must survive an update that does not mention it.
void TestBillTemplateNotifier::updateBlockMergesItsKeysAndKeepsTheRest() {
    openWith(lettered({T::shopHeader, T::footer, T::itemsList}));
    m_device->notifier().updateBlock(QStringLiteral("a"), JsonObject{{QStringLiteral("fontSize"), 12}});
    m_device->notifier().updateBlock(QStringLiteral("a"), JsonObject{{QStringLiteral("shopName"), QStringLiteral("Quán Cô Ba")},
                                                                      {QStringLiteral("logoHint"), true}});
    // An id that no block has is ignored without raising, and its fontSize of 30 must not turn up
    // in another block.
    m_device->notifier().updateBlock(QStringLiteral("zz"), JsonObject{{QStringLiteral("fontSize"), 30}});
    const BillBlockTemplate after = m_device->state().value();
    // Comparing the written text checks key order as well as values. Replaced keys keep their
    // place, untouched ones such as tagline and bold stay, and the added logoHint comes last.
    QCOMPARE(QString::fromUtf8(CanonicalJson::write(JsonValue(after.blocks()[0].config()))),
             QStringLiteral(R"({"shopName":"Quán Cô Ba","tagline":"","fontSize":12,"bold":true,"align":"center","logoHint":true})"));
    QCOMPARE(after.blocks()[0].id(), QStringLiteral("a"));
    QCOMPARE(after.blocks()[0].type(), T::shopHeader);
    QCOMPARE(after.blocks()[1].config(), defaultConfig(T::footer));
    QCOMPARE(after.blocks()[2].config(), defaultConfig(T::itemsList));
}

void TestBillTemplateNotifier::setPaperSizeTakesAnyText() {
    const BillBlockTemplate before = lettered({T::shopHeader, T::itemsList});
    openWith(before);
    // The text is stored as given, without being matched against a list of known sizes, so code
    // that reads the paper size has to cope with unfamiliar values.
    m_device->notifier().setPaperSize(QStringLiteral("a5"));
    QCOMPARE(m_device->state().value().paperSize(), QStringLiteral("a5"));
    m_device->notifier().setPaperSize(QStringLiteral("57mm"));
    QCOMPARE(m_device->state().value().paperSize(), QStringLiteral("57mm"));
    QCOMPARE(m_device->state().value().blocks(), before.blocks());
}

void TestBillTemplateNotifier::editsWhileLoadingAreIgnored() {
    const BillBlockTemplate stored = lettered({T::shopHeader, T::divider, T::itemsList, T::divider});
    m_device->putStoreTemplate(DesignerDevice::kStoreA, stored);
    // Reads must be held before signing in; otherwise the load would be over when signIn returns
    // and the edits would apply to a real list.
    m_device->transport->holdReads = true;
    m_device->signIn(DesignerDevice::kStoreA);
    QVERIFY(m_device->state().isLoading());
    BillTemplateNotifier &n = m_device->notifier();
    n.addBlock(T::spacer);
    n.removeBlock(QStringLiteral("b"));
    n.reorder(0, 3);  // not even checked against a list that is not there yet
    n.updateBlock(QStringLiteral("a"), JsonObject{{QStringLiteral("fontSize"), 30}});
    n.setPaperSize(QStringLiteral("a4"));
    QVERIFY(m_device->state().isLoading());
    // One held request means the edits neither started a second load nor queued anything behind
    // the first. Once it is released, the stored design appears without their changes.
    QCOMPARE(m_device->transport->held(), 1);
    m_device->transport->release();
    QCOMPARE(m_device->state().value(), stored);
}

void TestBillTemplateNotifier::editsStayInMemoryUntilSaved() {
    openWith(lettered({T::shopHeader, T::itemsList}));
    m_device->notifier().addBlock(T::footer);
    QCOMPARE(m_device->table->writes, 0);
    // The dereference presumes that the preferences hold a device copy once openWith has loaded
    // the design. The added kind's name must not appear in that copy's text.
    QVERIFY(!m_device->prefs->getString(DesignerDevice::kDeviceKey)->contains(QStringLiteral("footer")));
}

void TestBillTemplateNotifier::saveWritesBothCopiesForTheStore() {
    openWith(lettered({T::shopHeader, T::itemsList}));
    m_device->notifier().addBlock(T::footer);
    // Taken before saving, so both copies are compared with the design as it was held at the call.
    const BillBlockTemplate held = m_device->state().value();
    const BillTemplateSaveOutcome outcome = done(startTask(m_device->notifier().save()));
    QCOMPARE(outcome.status, Status::saved);
    QVERIFY(outcome.savedEverywhere());
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreA), std::optional<BillBlockTemplate>(held));
    QCOMPARE(m_device->deviceTemplate(), std::optional<BillBlockTemplate>(held));
    // The stamp names the store the device copy belongs to, so it has to be written along with
    // that copy.
    QCOMPARE(m_device->deviceStamp(), std::optional<QString>(DesignerDevice::kStoreA));
}

void TestBillTemplateNotifier::saveWhileLoadingWritesNothing() {
    m_device->transport->holdReads = true;
    m_device->signIn(DesignerDevice::kStoreA);
    // The task ends while the read is still held, so save does not wait for the load. It reports
    // nothingHeld rather than writing a design the user has not seen.
    const BillTemplateSaveOutcome outcome = done(startTask(m_device->notifier().save()));
    QCOMPARE(outcome.status, Status::nothingHeld);
    QCOMPARE(m_device->table->writes, 0);
    // Lets the pending load finish before cleanup destroys the device.
    m_device->transport->release();
}

void TestBillTemplateNotifier::applyPresetShowsThePresetAtOnceWithTheBackEndDown() {
    openWith(lettered({T::shopHeader, T::itemsList}));
    m_device->table->offline = true;
    // Holding the write leaves the task suspended, which gives the test a moment to look at the
    // state between showing the preset and learning the result.
    m_device->transport->holdWrites = true;
    const BillPreset preset = presetNamed(QStringLiteral("cafe_58"));
    auto applied = startTask(m_device->notifier().applyPreset(preset.template_));
    // Shown before the write has even been answered.
    QVERIFY(!applied->done);
    QCOMPARE(m_device->state().value(), preset.template_);
    m_device->transport->release();
    const BillTemplateSaveOutcome outcome = done(applied);
    // A failed write to the store comes back as a status with an error text, not as an exception;
    // done would rethrow one. The preset stays on screen and the device copy is written all the
    // same.
    QCOMPARE(outcome.status, Status::notShared);
    QVERIFY(!outcome.error.isEmpty());
    QCOMPARE(m_device->state().value(), preset.template_);
    QCOMPARE(m_device->deviceTemplate(), std::optional<BillBlockTemplate>(preset.template_));
    QCOMPARE(m_device->deviceStamp(), std::optional<QString>(DesignerDevice::kStoreA));
}

void TestBillTemplateNotifier::refusedSaveIsReportedWithTheDeviceCopyWritten() {
    const BillBlockTemplate stored = lettered({T::shopHeader, T::itemsList});
    openWith(stored);
    m_device->table->refuseWrites = true;
    m_device->notifier().setPaperSize(QStringLiteral("58mm"));
    const BillTemplateSaveOutcome outcome = done(startTask(m_device->notifier().save()));
    QCOMPARE(outcome.status, Status::notShared);
    // The refusal's wording has to reach the outcome unchanged. On a mismatch the text actually
    // received is printed.
    QVERIFY2(outcome.error == QStringLiteral("chỉ chủ quán lưu được mẫu in."), qPrintable(outcome.error));
    QCOMPARE(m_device->deviceTemplate()->paperSize(), QStringLiteral("58mm"));
    // The two copies differ after a refusal: the device copy has 58mm while the store's row keeps
    // the design it had.
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreA), std::optional<BillBlockTemplate>(stored));
}

void TestBillTemplateNotifier::resetGivesFifteenFreshBlocks() {
    openWith(lettered({T::shopHeader, T::itemsList}));
    const BillTemplateSaveOutcome first = done(startTask(m_device->notifier().reset()));
    QCOMPARE(first.status, Status::saved);
    const BillBlockTemplate once = m_device->state().value();
    QCOMPARE(once.blocks().size(), qsizetype(15));
    // Kinds are compared instead of whole blocks, because each reset makes new ids.
    QCOMPARE(kindsOf(once), kindsOf(BillBlockTemplate::defaultTemplate()));
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreA), std::optional<BillBlockTemplate>(once));

    m_device->clock->advance(1s);
    done(startTask(m_device->notifier().reset()));
    const BillBlockTemplate twice = m_device->state().value();
    QCOMPARE(twice.blocks().size(), qsizetype(15));
    // No id may carry over from the first reset to the second, so a leftover reference to an old
    // block cannot match a new one.
    for (const QString &id : idsOf(twice)) QVERIFY(!idsOf(once).contains(id));
}

void TestBillTemplateNotifier::lateLoadNeverReplacesAnAppliedPresetOrAReset_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("apply preset") << false;
    QTest::newRow("reset") << true;
}

void TestBillTemplateNotifier::lateLoadNeverReplacesAnAppliedPresetOrAReset() {
    QFETCH(bool, reset);
    const BillBlockTemplate old = lettered({T::shopHeader, T::divider, T::itemsList});
    m_device->putStoreTemplate(DesignerDevice::kStoreA, old);
    m_device->transport->holdReads = true;
    m_device->signIn(DesignerDevice::kStoreA);
    QVERIFY(m_device->state().isLoading());

    const BillBlockTemplate chosen = presetNamed(QStringLiteral("qr_80")).template_;
    // Started while the load is still unanswered. Unlike the plain edits and save, applyPreset and
    // reset bring their own design, so they take effect without waiting for a loaded one.
    auto applied = startTask(reset ? m_device->notifier().reset() : m_device->notifier().applyPreset(chosen));
    // A reset's ids are not known beforehand, so what is shown now serves as the expected design
    // for the checks below.
    const BillBlockTemplate shown = m_device->state().value();
    if (!reset) QCOMPARE(shown, chosen);
    m_device->transport->release();  // the load answers now, with the old design
    QVERIFY(done(applied).savedEverywhere());
    QCOMPARE(m_device->state().value(), shown);

    // The next save writes what is shown, not the old design.
    QVERIFY(done(startTask(m_device->notifier().save())).savedEverywhere());
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreA), std::optional<BillBlockTemplate>(shown));
}

void TestBillTemplateNotifier::storeSwitchLoadsTheNewStoresTemplate() {
    const BillBlockTemplate ofA = lettered({T::shopHeader, T::itemsList});
    BillBlockTemplate ofB = presetNamed(QStringLiteral("wifi_promo")).template_;
    // B's row is filled before A is opened, so the later switch finds a design to load.
    m_device->putStoreTemplate(DesignerDevice::kStoreB, ofB);
    openWith(ofA);
    // The designer on screen follows the template, so a store change reloads it at once, before
    // the session has written the new store into the preferences.
    int changes = 0;
    // The subscription must stay alive to the end of the test; it plays the part of the open
    // designer that keeps the provider listened to.
    ProviderSubscription screen = m_device->providers().listen(
        billTemplateProvider, [&changes](const AsyncValue<BillBlockTemplate> &, const AsyncValue<BillBlockTemplate> &) { ++changes; });
    m_device->notifier().addBlock(T::qrCode);  // A's design, bank QR included, never saved

    // The count is taken after addBlock, because that edit also notifies the listener and would
    // otherwise pass for the reload.
    const int beforeSwitch = changes;
    m_device->switchStore(DesignerDevice::kStoreB);
    QVERIFY(changes > beforeSwitch);
    QCOMPARE(m_device->notifier().storeId(), std::optional<QString>(DesignerDevice::kStoreB));
    QCOMPARE(m_device->state().value(), ofB);

    // An edit and save after the switch show where the notifier now writes: B's row gets the new
    // paper size with B's blocks, A's row keeps its design without the QR block, and the device
    // stamp names B.
    m_device->notifier().setPaperSize(QStringLiteral("58mm"));
    QVERIFY(done(startTask(m_device->notifier().save())).savedEverywhere());
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreB)->paperSize(), QStringLiteral("58mm"));
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreB)->blocks(), ofB.blocks());
    QCOMPARE(m_device->storeTemplate(DesignerDevice::kStoreA), std::optional<BillBlockTemplate>(ofA));
    QCOMPARE(m_device->deviceStamp(), std::optional<QString>(DesignerDevice::kStoreB));

    // And back: A's stored design, not the unsaved edit.
    m_device->switchStore(DesignerDevice::kStoreA);
    QCOMPARE(m_device->state().value(), ofA);
}

void TestBillTemplateNotifier::saveForAStoreNoLongerCurrentWritesNothing() {
    // No session yet: the held design is the saved store record's (A).
    const BillBlockTemplate ofA = lettered({T::shopHeader, T::itemsList});
    m_device->putStoreTemplate(DesignerDevice::kStoreA, ofA);
    m_device->prefs->setString(QStringLiteral("auth_store_id"), DesignerDevice::kStoreA);
    // Reading the state here is what makes the notifier load A's design, so it has to happen
    // before the preference is changed to B.
    QCOMPARE(m_device->state().value(), ofA);
    const QString deviceBefore = m_device->prefs->getString(DesignerDevice::kDeviceKey).value_or(QString());
    const int writesBefore = m_device->table->writes;

    // Changing the saved store id does not reload the held design. The notifier still holds A's
    // blocks while the current store is B, the situation in which a save would put one store's
    // design into another's row.
    m_device->prefs->setString(QStringLiteral("auth_store_id"), DesignerDevice::kStoreB);
    m_device->notifier().addBlock(T::footer);
    const BillTemplateSaveOutcome outcome = done(startTask(m_device->notifier().save()));
    // The save compares the store its design was loaded for with the current one and stops before
    // the first write, so the table, B's row and the device copy all stay as they were.
    QCOMPARE(outcome.status, Status::storeChanged);
    QCOMPARE(m_device->table->writes, writesBefore);
    QVERIFY(!m_device->table->hasRow(DesignerDevice::kStoreB, DesignerDevice::kSettingsKey));
    QCOMPARE(m_device->prefs->getString(DesignerDevice::kDeviceKey).value_or(QString()), deviceBefore);
}

void TestBillTemplateNotifier::applyingAPresetRecordsTheReplacedDesign() {
    const BillBlockTemplate mine = lettered({T::shopHeader, T::divider, T::itemsList, T::footer});
    openWith(mine);
    done(startTask(m_device->notifier().applyPreset(presetNamed(QStringLiteral("minimal_58")).template_)));
    // Taken from the same providers as the notifier, so the list read here contains what
    // applyPreset recorded.
    BillTemplateHistoryService &history = *m_device->providers().read(billTemplateHistoryProvider);
    const QList<BillTemplateSnapshot> list = done(startTask(history.load()));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].template_, mine);
    // The label contains a date and time, so this exact text depends on the moment at which the
    // device's clock starts.
    QCOMPARE(list[0].label, QStringLiteral("Bản lưu 05/03 08:07"));
}

void TestBillTemplateNotifier::restoringRecordsOnceWithinTenSeconds() {
    const BillBlockTemplate mine = lettered({T::shopHeader, T::itemsList});
    openWith(mine);
    BillTemplateHistoryService &history = *m_device->providers().read(billTemplateHistoryProvider);
    const BillBlockTemplate earlier = lettered({T::footer, T::itemsList, T::appBranding});
    // The history sheet records the held design under its own label, then applies the snapshot.
    done(startTask(history.push(m_device->state().value(), QStringLiteral("Trước khi khôi phục"))));
    // Three seconds is inside the ten-second window, so the applyPreset that follows does not
    // record the same design a second time. The single entry keeps the label given by the sheet.
    m_device->clock->advance(3s);
    done(startTask(m_device->notifier().applyPreset(earlier)));
    const QList<BillTemplateSnapshot> list = done(startTask(history.load()));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].label, QStringLiteral("Trước khi khôi phục"));
    QCOMPARE(list[0].template_, mine);
    // Skipping the second record does not hold back the restore itself: the earlier design is
    // shown.
    QCOMPARE(m_device->state().value(), earlier);
}

// Runs without a GUI application, so the tests need no display. The moc include below is required
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBillTemplateNotifier)
#include "test_bill_template_notifier.moc"
