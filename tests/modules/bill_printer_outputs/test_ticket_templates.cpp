/*
 * Checks how kitchen ticket and bar label templates are written as JSON, loaded, saved and kept in
 * providers. A template lives in two places under the same key: an unstamped row per store in the
 * backend, and a device copy stamped with its store. The earlier tests set up one or both places,
 * call load() or save(), and look at the result and at the other place. The last two run the
 * template holders in a ProviderContainer, where the session's store decides which design they
 * show, and HeldHttpClient delays answers so that edits and store changes can overtake a load.
 */
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "modules/bill_printer/providers/bar_label_template_provider.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"
#include "modules/bill_printer/utils/template_cache_policy.h"
#include "platform/printing/completion.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"

namespace {

// Each key serves both as the backend row's key and as the preference key on the device. They are
// spelled out here, so a change to the keys the templates use makes these tests fail instead of
// silently orphaning stored designs.
const QString kNongKey = QStringLiteral("mv_kitchen_ticket_template_bepNong");
const QString kBarKey = QStringLiteral("mv_kitchen_ticket_template_bepBar");
const QString kLabelKey = QStringLiteral("mv_bar_label_template");

// Holds every request until the test lets it through, in order.
class HeldHttpClient : public HttpClient {
public:
    explicit HeldHttpClient(std::shared_ptr<HttpClient> inner) : m_inner(std::move(inner)) {}
    // Counts requests that were sent but not yet let through, which lets a test prove that a load
    // is really on its way before it acts.
    int waiting() const { return int(m_held.size()); }
    // The gate leaves the list before complete() runs. Code resumed by it may send another request
    // at once, and that one then joins the end of a list that no longer holds the finished gate.
    // With nothing held, this does nothing.
    void releaseFirst() {
        if (m_held.isEmpty()) return;
        m_held.takeFirst()->complete();
    }
    // The list is checked again after each release, so requests sent by the resumed code are let
    // through too, such as a later step of the same save.
    void releaseAll() {
        while (!m_held.isEmpty()) releaseFirst();
    }
    // The request is taken by value because the coroutine outlives the caller's expression while
    // it waits. The inner client is asked only after the gate opens, so the answer reflects the
    // backend as it is at release, not at sending.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        auto gate = std::make_shared<Completion>();
        // The gate is queued before the coroutine suspends, so waiting() already counts the
        // request when control returns to the test. List and coroutine share ownership, which
        // keeps the gate alive after it is taken from the list.
        m_held.append(gate);
        Completion::Awaiter awaiter{gate};
        co_await awaiter;
        co_return co_await m_inner->send(request);
    }

private:
    std::shared_ptr<HttpClient> m_inner;
    // Oldest request first, which makes the order of release the order of sending.
    QList<std::shared_ptr<Completion>> m_held;
};

// Uses the writer whose output save() puts in the backend row, so a row can be compared with a
// template as plain text.
QString jsonOf(const JsonObject &map) { return QString::fromUtf8(CanonicalJson::write(map)); }

// A root whose services keep their session in the device's own storage.
struct DeviceRoot {
    static AppServices::Parts parts(const PrintServices &device) {
        AppServices::Parts p;
        p.settings = InstallationSettings(InstallationSettings::Values{});
        // The empty deleters make these pointers borrow the device's storage instead of owning it.
        // The preferences and credentials must therefore outlive the root, while the PrintServices
        // that refers to them need not.
        p.preferences = std::shared_ptr<Preferences>(&device.preferences, [](Preferences *) {});
        p.credentials = std::shared_ptr<CredentialStore>(&device.credentials, [](CredentialStore *) {});
        return p;
    }
    explicit DeviceRoot(const PrintServices &device) : services(parts(device)) {}
    AppServices services;
};

// The root's services first, then the device's printing on top of them.
void installPrinting(ProviderContainer &container, DeviceRoot &root, const PrintServices &services,
                     std::shared_ptr<SystemPrinters> system) {
    installAppServices(container, root.services);
    // This copies the struct, not the storage behind it, so the container has to go before the
    // preferences, the credentials and the client do.
    container.set(printServicesProvider, std::make_shared<const PrintServices>(services));
    container.set(systemPrintersProvider, std::move(system));
    container.set(printDialogProvider, std::shared_ptr<PdfPrintDialog>(std::make_shared<FakePrintDialog>()));
}

// Only the store varies between sessions made here, so a difference in what a holder shows comes
// from the store and not from the user or role.
SessionData sessionIn(const QString &storeId) {
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.displayName = QStringLiteral("Chủ quán");
    s.storeId = storeId;
    s.role = QStringLiteral("owner");
    s.isOwner = true;
    return s;
}

}  // namespace

class TestTicketTemplates : public QObject {
    Q_OBJECT
    TemporaryLogs m_logs;

private slots:
    void kitchenTemplateJsonIsFixed() {
        // The whole string is compared, so key names, their order and the default values are all
        // pinned. Designs already stored are read by these keys, and renaming one would turn the
        // saved value into a default.
        QCOMPARE(jsonOf(KitchenTicketTemplate::stationDefaults(QStringLiteral("bepNong")).toMap()),
                 QStringLiteral("{\"paper\":\"80mm\",\"header\":\"PHIẾU BẾP\",\"orderNo\":true,\"datetime\":true,"
                                "\"table\":true,\"note\":true,\"divider\":true,\"hfont\":18,\"tfont\":16,\"ifont\":14,"
                                "\"qfont\":22,\"bold\":true,\"waiter\":true}"));
        QCOMPARE(KitchenTicketTemplate::stationDefaults(QStringLiteral("bepBar")).headerText, QStringLiteral("PHIẾU NƯỚC"));
        // Two changed fields and untouched ones go through toMap() and fromMap() together; a field
        // missing from either side would break the equality.
        const KitchenTicketTemplate edited = KitchenTicketTemplate{}.copyWith({.headerText = QStringLiteral("BẾP 2"), .qtyFontSize = 30});
        QCOMPARE(KitchenTicketTemplate::fromMap(edited.toMap()), edited);
        // A stored bar template without a header reads as "PHIẾU BẾP".
        QCOMPARE(KitchenTicketTemplate::fromMap(JsonObject{{"paper", "58mm"}}).headerText, QStringLiteral("PHIẾU BẾP"));
    }

    void labelTemplateJsonIsFixed() {
        QCOMPARE(jsonOf(BarLabelTemplate{}.toMap()),
                 QStringLiteral("{\"size\":\"50x30\",\"orderNo\":true,\"table\":true,\"qtyIdx\":true,\"note\":true,"
                                "\"time\":true,\"divider\":true,\"bold\":true,\"nfont\":10,\"ifont\":8,\"cfont\":7}"));
        // An unknown size, or a size that is a number instead of text, is replaced with 50x30
        // while parsing.
        QCOMPARE(BarLabelTemplate::fromMap(JsonObject{{"size", "70x50"}}).sizeKey, QStringLiteral("50x30"));
        QCOMPARE(BarLabelTemplate::fromMap(JsonObject{{"size", 4030}}).sizeKey, QStringLiteral("50x30"));
        // Setting sizeKey directly goes around the parsing, so the width and height need a
        // fallback of their own: the unknown 70x50 measures 50 by 30.
        BarLabelTemplate unknown;
        unknown.sizeKey = QStringLiteral("70x50");
        QCOMPARE(unknown.widthMm(), 50.0);
        QCOMPARE(unknown.heightMm(), 30.0);
        QCOMPARE(BarLabelTemplate::fromMap(JsonObject{{"size", "60x40"}}).heightMm(), 40.0);
        QCOMPARE(barLabelSizes().at(0).label, QStringLiteral("40 × 30 mm"));
    }

    // Rows with valid JSON pair one bad value with a good, non-default one, such as "BẾP 2" or
    // "40x30". Had only the bad field been dropped, the good one would survive and the comparison
    // with the full defaults would fail. Whole numbers are required for font sizes: 18.0 is
    // refused although it equals 18.
    void aRealSizeOrATextSwitchMakesTheWholeTemplateUnreadable_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("hfont 18.0") << kNongKey << QStringLiteral("{\"header\":\"BẾP 2\",\"hfont\":18.0}");
        QTest::newRow("switch as text") << kNongKey << QStringLiteral("{\"header\":\"BẾP 2\",\"table\":\"true\"}");
        QTest::newRow("not JSON") << kNongKey << QStringLiteral("{\"header\":");
        QTest::newRow("nfont 10.0") << kLabelKey << QStringLiteral("{\"size\":\"40x30\",\"nfont\":10.0}");
    }
    void aRealSizeOrATextSwitchMakesTheWholeTemplateUnreadable() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        TemplateDevice device(kStore);
        device.backend->put(kStore, key, stored);
        // Labels have one template per store, while kitchen tickets have one per station, so the
        // two loads differ in arguments and in the defaults they fall back to.
        if (key == kLabelKey) {
            QCOMPARE(TemplateDevice::now(BarLabelTemplate::load(device.services())), BarLabelTemplate{});
        } else {
            QCOMPARE(TemplateDevice::now(KitchenTicketTemplate::load(device.services(), QStringLiteral("bepNong"))),
                     KitchenTicketTemplate::stationDefaults(QStringLiteral("bepNong")));
        }
    }

    void whichCopyServes_data() {
        QTest::addColumn<QString>("storeId");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("expectedHeader");
        // The three local copies differ in their stamp: this store's, another store's, and none.
        // Each has its own header, so the loaded header tells which copy was used.
        const QString mine = stampTemplateJson(QStringLiteral("{\"header\":\"CỦA TÔI\"}"), kStore);
        const QString other = stampTemplateJson(QStringLiteral("{\"header\":\"CỬA HÀNG B\"}"), QStringLiteral("store-b"));
        const QString bare = QStringLiteral("{\"header\":\"KHÔNG DẤU\"}");
        // With no store there is nothing to match a stamp against, so even a well-formed copy is
        // passed over.
        QTest::newRow("no store: defaults") << QString() << false << mine << QStringLiteral("PHIẾU NƯỚC");
        QTest::newRow("offline, other store's copy") << kStore << true << other << QStringLiteral("PHIẾU NƯỚC");
        // Offline, an unstamped copy is accepted, as the backend can't be asked. Online, the same
        // copy is refused in the last row, since the store is known to have no row of its own;
        // only a copy stamped for this store serves then.
        QTest::newRow("offline, unstamped copy") << kStore << true << bare << QStringLiteral("KHÔNG DẤU");
        QTest::newRow("online, no row, this store's copy") << kStore << false << mine << QStringLiteral("CỦA TÔI");
        QTest::newRow("online, no row, unstamped copy") << kStore << false << bare << QStringLiteral("PHIẾU NƯỚC");
    }
    void whichCopyServes() {
        QFETCH(QString, storeId);
        QFETCH(bool, offline);
        QFETCH(QString, local);
        QFETCH(QString, expectedHeader);
        TemplateDevice device(storeId);
        device.backend->offline = offline;
        // Written straight to the preferences, so the stamp stays exactly as the row gives it. No
        // backend row is put, which makes the local copy the sole alternative to the defaults.
        device.prefs.setString(kBarKey, local);
        const KitchenTicketTemplate loaded =
            TemplateDevice::now(KitchenTicketTemplate::load(device.services(), QStringLiteral("bepBar")));
        QCOMPARE(loaded.headerText, expectedHeader);
    }

    void theStoreRowIsCopiedToTheDeviceStamped() {
        TemplateDevice device(kStore);
        device.backend->put(kStore, kNongKey, QStringLiteral("{\"header\":\"BẾP CHÍNH\",\"qfont\":26}"));
        const KitchenTicketTemplate loaded =
            TemplateDevice::now(KitchenTicketTemplate::load(device.services(), QStringLiteral("bepNong")));
        QCOMPARE(loaded.headerText, QStringLiteral("BẾP CHÍNH"));
        QCOMPARE(loaded.qtyFontSize, 26);
        // The stamp is what later lets an offline load tell this store's copy from one left by
        // another store.
        QCOMPARE(templateStoreOf(device.prefs.getString(kNongKey)), std::optional<QString>(kStore));
        const auto *get = &device.backend->requests.first();
        QCOMPARE(get->headers.value(QStringLiteral("x-store-id")), kStore);
    }

    void saveWritesTheDeviceThenTheStore() {
        TemplateDevice device(kStore);
        BarLabelTemplate tpl;
        tpl.sizeKey = QStringLiteral("40x30");
        const TemplateSaveResult saved = TemplateDevice::now(tpl.save(device.services()));
        QVERIFY(saved.storeWideSaved);
        // The stamp belongs to the device copy alone. The backend keeps rows by store already, so
        // its text must equal the plain template.
        QCOMPARE(*device.backend->row(kStore, kLabelKey), jsonOf(tpl.toMap()));  // unstamped
        QCOMPARE(templateStoreOf(device.prefs.getString(kLabelKey)), std::optional<QString>(kStore));
        QCOMPARE(TemplateDevice::now(BarLabelTemplate::load(device.services())), tpl);
    }

    void aRefusedStoreWriteIsReported() {
        TemplateDevice device(kStore);
        // The refusal hits the store row only. The device copy must keep the edit, and the result
        // must carry the backend's reason, so the user learns that the design is not shared with
        // the store.
        device.backend->refuseWrites = true;
        const KitchenTicketTemplate tpl = KitchenTicketTemplate{}.copyWith({.headerText = QStringLiteral("BẾP 3")});
        const TemplateSaveResult saved = TemplateDevice::now(tpl.save(device.services(), QStringLiteral("bepNong")));
        QVERIFY(!saved.storeWideSaved);
        QVERIFY(saved.storeWideError && *saved.storeWideError == QStringLiteral("chỉ chủ quán lưu được mẫu in."));
        QVERIFY(device.prefs.getString(kNongKey)->contains(QStringLiteral("BẾP 3")));
        QVERIFY(!device.backend->hasRow(kStore, kNongKey));
    }

    void holdersFollowTheSessionsStore() {
        // This rig's backend answers at once, so the holders can be read right after a session
        // change with their designs already loaded.
        PrintRig rig;
        rig.device.backend->put(kStore, kNongKey, QStringLiteral("{\"header\":\"BẾP A\"}"));
        rig.device.backend->put(QStringLiteral("store-b"), kNongKey, QStringLiteral("{\"header\":\"BẾP B\"}"));
        rig.device.backend->put(QStringLiteral("store-b"), kLabelKey, QStringLiteral("{\"size\":\"60x40\"}"));
        DeviceRoot root(rig.device.services());
        ProviderContainer container;
        installPrinting(container, root, rig.device.services(), rig.system);
        container.notifier(sessionProvider).setSession(sessionIn(kStore));
        QCOMPARE(container.read(kitchenTicketTemplateBepNongProvider).headerText, QStringLiteral("BẾP A"));
        // Store A has no rows for the bar ticket or the label, so those two holders show their
        // defaults.
        QCOMPARE(container.read(kitchenTicketTemplateBepBarProvider).headerText, QStringLiteral("PHIẾU NƯỚC"));
        QCOMPARE(container.read(barLabelTemplateProvider).sizeKey, QStringLiteral("50x30"));

        // Store B: its designs, and a save goes to store B's row, never A's.
        const StoreMembership b{QStringLiteral("store-b"), QStringLiteral("Cửa hàng B"), QStringLiteral("MV-BBBB"),
                                QStringLiteral("owner"), true};
        const auto switched = startTask(container.notifier(sessionProvider).updateStore(b));
        QVERIFY(switched->done);
        QCOMPARE(container.read(kitchenTicketTemplateBepNongProvider).headerText, QStringLiteral("BẾP B"));
        QCOMPARE(container.read(barLabelTemplateProvider).sizeKey, QStringLiteral("60x40"));
        auto &holder = container.notifier(kitchenTicketTemplateBepNongProvider);
        // update() changes the holder's state; the store row changes with save(). The two checks
        // at the end look at both stores' rows, because a save that kept the old store would
        // overwrite A's design unseen.
        holder.update(holder.state().copyWith({.headerText = QStringLiteral("BẾP B MỚI")}));
        const auto saved = startTask(holder.save());
        QVERIFY(saved->done && saved->value->storeWideSaved);
        QVERIFY(rig.device.backend->row(QStringLiteral("store-b"), kNongKey)->contains(QStringLiteral("BẾP B MỚI")));
        QVERIFY(rig.device.backend->row(kStore, kNongKey)->contains(QStringLiteral("BẾP A")));
    }

    void aLoadNeverLandsOverNewerEdits() {
        auto fake = std::make_shared<FakeAppSettings>();
        fake->put(kStore, kBarKey, QStringLiteral("{\"header\":\"QUẦY NƯỚC\"}"));
        fake->put(QStringLiteral("store-b"), kBarKey, QStringLiteral("{\"header\":\"QUẦY B\"}"));
        // The fake backend sits behind the gate, so no server is contacted and each answer waits
        // for the test.
        auto held = std::make_shared<HeldHttpClient>(fake);
        SupabaseClient client(QStringLiteral("http://127.0.0.1:54321/supabase"), QStringLiteral("anon"), held);
        // Declared before the root and the container, so these are destroyed after everything that
        // borrows them.
        InMemoryPreferences prefs;
        InMemoryCredentialStore credentials;
        prefs.setString(QStringLiteral("auth_store_id"), kStore);
        const PrintServices device{&client, prefs, credentials};
        DeviceRoot root(device);
        ProviderContainer container;
        installPrinting(container, root, device, std::make_shared<FakeSystemPrinters>());
        container.notifier(sessionProvider).setSession(sessionIn(kStore));
        auto &holder = container.notifier(kitchenTicketTemplateBepBarProvider);
        QCOMPARE(holder.state().headerText, QStringLiteral("PHIẾU NƯỚC"));  // the load is on its way
        QCOMPARE(held->waiting(), 1);
        // The edit touches only the item font while the load is still held. When the answer then
        // arrives, its "QUẦY NƯỚC" header must be dropped as a whole; merging it in would mix a
        // stored design with the user's edit.
        holder.update(holder.state().copyWith({.itemFontSize = 20}));
        held->releaseAll();
        QCOMPARE(holder.state().itemFontSize, 20);
        QCOMPARE(holder.state().headerText, QStringLiteral("PHIẾU NƯỚC"));

        // A store change starts over; the first store's late answer is dropped too.
        const StoreMembership b{QStringLiteral("store-b"), QStringLiteral("B"), QStringLiteral("MV-BBBB"), QStringLiteral("owner"), true};
        const StoreMembership a{kStore, QStringLiteral("A"), QStringLiteral("MV-AAAA"), QStringLiteral("owner"), true};
        QVERIFY(startTask(container.notifier(sessionProvider).updateStore(b))->done);
        // The earlier edit of 20 is gone too: a store change goes back to the station's defaults
        // before the new store's answer comes.
        QCOMPARE(holder.state(), KitchenTicketTemplate::stationDefaults(QStringLiteral("bepBar")));
        QVERIFY(startTask(container.notifier(sessionProvider).updateStore(a))->done);
        // Two loads are now held, B's first and then A's, as the quick return to A did not take
        // back B's request.
        QCOMPARE(held->waiting(), 2);
        held->releaseFirst();  // store B's answer, now stale
        QCOMPARE(holder.state().headerText, QStringLiteral("PHIẾU NƯỚC"));
        // A's answer belongs to the current load and no edit came after it, so this one must land.
        // That shows the holder drops stale answers without blocking fresh ones.
        held->releaseAll();
        QCOMPARE(holder.state().headerText, QStringLiteral("QUẦY NƯỚC"));

        // reset() waits on held requests as well, so it can't be done until they are released.
        const auto reset = startTask(holder.reset());
        held->releaseAll();
        QVERIFY(reset->done);
        QCOMPARE(holder.state(), KitchenTicketTemplate::stationDefaults(QStringLiteral("bepBar")));
        // Reset writes the defaults into the store's row instead of deleting it, so the next load
        // finds "PHIẾU NƯỚC" there and not the old header.
        QVERIFY(fake->row(kStore, kBarKey)->contains(QStringLiteral("PHIẾU NƯỚC")));
    }
};

QTEST_MAIN(TestTicketTemplates)
#include "test_ticket_templates.moc"
