// The designer's template on the local back end: an owner of two stores edits in one, switches to
// the other and saves there; a load held back past a preset leaves the preset; a manager's save is
// refused by the back end and reported.
#include <QtTest>

#include "core/services/installation_settings.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "modules/bill_printer/data/bill_presets.h"
#include "modules/bill_printer/models/bill_template_history.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/modules/bill_templates/holding_settings.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using Status = BillTemplateSaveOutcome::Status;

namespace {

// Together with a store id this names one row of app_settings; row() and putRow() both use it, and
// the upsert below allows a single row per store and key.
const QString kKey = QStringLiteral("mv_bill_template_cashier");

// Searches the presets built for an installation with default-constructed values. An unknown id
// stops the run through qFatal, so a mistyped id cannot turn into a blank template that later
// comparisons work with.
BillPreset preset(const QString &id) {
    for (const BillPreset &p : billPresets(InstallationSettings(InstallationSettings::Values{})))
        if (p.id == id) return p;
    qFatal("no such preset");
}

// The canonical writer gives a template one text, so a row in the database can be compared as a
// plain string with the template it should hold.
QString textOf(const BillBlockTemplate &tpl) { return QString::fromUtf8(CanonicalJson::write(JsonValue(tpl.toJson()))); }

}  // namespace

// The tests share one shop and two stores. Each puts its own template into the rows it works on
// and then signs in anew, so what an earlier test left in them does not decide its result.
class TestE2eBillDesigner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void editInOneStoreSwitchAndSaveInTheOther();
    void loadHeldBackPastAPresetLeavesThePreset();
    void managersSaveIsRefusedAndReported();

private:
    // The row of `storeId` as the database holds it.
    std::optional<QString> row(const QString &storeId) const {
        // A failed query and a missing row both come back as nullopt, so a comparison with an
        // expected text fails in either case.
        const PgResult r = m_shop.db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = $2"),
                                      {storeId, kKey});
        if (!r.ok || r.rows.isEmpty()) return std::nullopt;
        return r.scalar().toString();
    }
    // An upsert, because several tests write the row of the same store and the later ones find it
    // already there.
    void putRow(const QString &storeId, const BillBlockTemplate &tpl) {
        const PgResult r = m_shop.db->exec(
            QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3) "
                           "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value"),
            {storeId, kKey, textOf(tpl)});
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    // Signs `who` in on the running device and makes the session's store `storeId`.
    void signIn(const PgFixture::Account &who, const QString &storeId);
    // Asks hasValue() before value(): while the template is loading this is simply false, which
    // lets the tests poll it until the load is done.
    bool holds(const BillBlockTemplate &tpl) {
        const auto &state = m_shop.device->container().read(billTemplateProvider);
        return state.hasValue() && state.value() == tpl;
    }
    // Looks only in the list the latest signIn() kept, so it needs a sign-in first. An id that is
    // not in the list gives a default membership.
    StoreMembership membershipOf(const QString &storeId) const {
        for (const StoreMembership &m : m_stores)
            if (m.storeId == storeId) return m;
        return {};
    }

    Shop m_shop;
    // Replaced at each sign-in and kept here so that a test can hold back the reads of the running
    // device and let them go.
    std::shared_ptr<HoldingSettings> m_transport;
    PgFixture::Account m_owner;
    PgFixture::Account m_manager;
    PgFixture::Store m_storeA;
    PgFixture::Store m_storeB;
    // The memberships the latest login returned, read by membershipOf().
    QList<StoreMembership> m_stores;
};

void TestE2eBillDesigner::initTestCase() {
    // People, stores and members are tied together by display name. The manager belongs to the
    // first store only, so the manager's test has to work in store A. No device is asked for,
    // because signIn() starts one over its own transport.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hạnh"), &m_owner}, {QStringLiteral("Quản lý Tâm"), &m_manager}},
                                         .stores = {{QStringLiteral("Chủ Hạnh"), QStringLiteral("Quán Hạnh 1"), &m_storeA},
                                                    {QStringLiteral("Chủ Hạnh"), QStringLiteral("Quán Hạnh 2"), &m_storeB}},
                                         .members = {{QStringLiteral("Quán Hạnh 1"), QStringLiteral("Quản lý Tâm"), QStringLiteral("manager")}},
                                         .device = false});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Started at each sign-in, over that sign-in's transport.
    m_shop.device = std::make_unique<AppDevice>(*m_shop.backend);
}

void TestE2eBillDesigner::cleanupTestCase() {
    m_shop.stop();
}

void TestE2eBillDesigner::signIn(const PgFixture::Account &who, const QString &storeId) {
    // A new transport each time, so a hold switched on in one test does not carry over to the
    // next.
    m_transport = std::make_shared<HoldingSettings>(std::make_shared<QtHttpClient>());
    m_shop.device->start(m_transport);
    E2E_AWAIT(login, m_shop.device->auth().login(who.phone, who.password));
    QVERIFY2(login->value->success, qPrintable(login->value->message.value_or(QString())));
    m_stores = login->value->stores;
    // The login may have settled on no store or on the other one. Only then is the wanted store
    // selected, which takes the password once more.
    if (!login->value->selectedStore || login->value->selectedStore->storeId != storeId) {
        E2E_AWAIT(selected, m_shop.device->auth().selectStore(membershipOf(storeId), who.password));
        QVERIFY(*selected->value);
    }
    E2E_AWAIT(session, m_shop.device->auth().getCurrentSession());
    QVERIFY(*session->value);
    QCOMPARE((*session->value)->storeId, std::optional<QString>(storeId));
    // The container is given the session only now, after its store id was checked, so the
    // providers do not start out on the wrong store.
    m_shop.device->container().notifier(sessionProvider).setSession(**session->value);
}

void TestE2eBillDesigner::editInOneStoreSwitchAndSaveInTheOther() {
    // Two different presets, so that after the switch the template of A cannot pass for the one of
    // B.
    const BillBlockTemplate ofA = preset(QStringLiteral("cafe_58")).template_;
    const BillBlockTemplate ofB = preset(QStringLiteral("elegant_a4")).template_;
    putRow(m_storeA.id, ofA);
    putRow(m_storeB.id, ofB);
    signIn(m_owner, m_storeA.id);
    // The designer on screen keeps the template in step.
    ProviderSubscription screen = m_shop.device->container().listen(
        billTemplateProvider, [](const AsyncValue<BillBlockTemplate> &, const AsyncValue<BillBlockTemplate> &) {});
    QTRY_VERIFY_WITH_TIMEOUT(holds(ofA), kTaskTimeoutMs);

    // A's bank QR, edited here and never saved.
    BillTemplateNotifier &designer = m_shop.device->container().notifier(billTemplateProvider);
    designer.addBlock(BillBlockType::qrCode);
    // The block just added is taken as the last in the list; its id is what updateBlock() needs to
    // find it.
    const QString qrId = designer.state().value().blocks().last().id();
    designer.updateBlock(qrId, JsonObject{{QStringLiteral("accountNo"), QStringLiteral("0011223344")},
                                          {QStringLiteral("accountName"), QStringLiteral("QUAN HANH MOT")}});

    // The switch has two halves: the sign-in service selects the store, then the session provider
    // is moved to it. Only after the second is the designer expected to hold the template of B.
    E2E_AWAIT(switched, m_shop.device->auth().selectStore(membershipOf(m_storeB.id), m_owner.password));
    QVERIFY(*switched->value);
    E2E_AWAIT(moved, m_shop.device->container().notifier(sessionProvider).updateStore(membershipOf(m_storeB.id)));
    QTRY_VERIFY_WITH_TIMEOUT(holds(ofB), kTaskTimeoutMs);
    QCOMPARE(designer.storeId(), std::optional<QString>(m_storeB.id));

    // Changes the paper size alone, so the saved row must differ from the preset of B in that
    // field and keep the same blocks.
    designer.setPaperSize(QStringLiteral("a5"));
    E2E_AWAIT(saved, designer.save());
    QVERIFY2(saved->value->savedEverywhere(), qPrintable(saved->value->error));
    const BillBlockTemplate savedB = BillBlockTemplate::fromJsonText(row(m_storeB.id).value_or(QString()));
    QCOMPARE(savedB.paperSize(), QStringLiteral("a5"));
    QCOMPARE(savedB.blocks(), ofB.blocks());
    // The account number typed in A must not have followed the designer into the row of B, and the
    // row of A must still be the text put there at the start, since that edit was never saved.
    QVERIFY(!row(m_storeB.id)->contains(QStringLiteral("0011223344")));
    QCOMPARE(row(m_storeA.id), std::optional<QString>(textOf(ofA)));
}

void TestE2eBillDesigner::loadHeldBackPastAPresetLeavesThePreset() {
    const BillBlockTemplate old = preset(QStringLiteral("minimal_58")).template_;
    putRow(m_storeA.id, old);
    signIn(m_owner, m_storeA.id);
    // Switched on before the notifier is fetched, so that the template's load is the read that
    // gets held. The wait below makes sure one read really hangs before the preset is applied.
    m_transport->holdReads = true;
    BillTemplateNotifier &designer = m_shop.device->container().notifier(billTemplateProvider);
    QTRY_COMPARE_WITH_TIMEOUT(m_transport->held(), 1, kTaskTimeoutMs);
    QVERIFY(designer.state().isLoading());

    const BillBlockTemplate chosen = preset(QStringLiteral("loyalty_80")).template_;
    // Started without waiting for its end, because the held read is let go only further down. The
    // preset must show at once, hence the check with no polling in between.
    auto applied = startTask(designer.applyPreset(chosen));
    QVERIFY(holds(chosen));
    m_transport->release();
    QVERIFY(waitDone(applied, kTaskTimeoutMs));
    QVERIFY2(!applied->error, qPrintable(applied->errorText()));
    QVERIFY2(applied->value->savedEverywhere(), qPrintable(applied->value->error));
    // Asked a second time, now that the held read has been let through: the old template arriving
    // late must not take the place of the preset.
    QVERIFY(holds(chosen));
    QCOMPARE(row(m_storeA.id), std::optional<QString>(textOf(chosen)));
    // The design the preset replaced was never held here, so there is nothing to record.
    E2E_AWAIT(history, m_shop.device->container().read(billTemplateHistoryProvider)->load());
    QVERIFY(history->value->isEmpty());
}

void TestE2eBillDesigner::managersSaveIsRefusedAndReported() {
    const BillBlockTemplate ofA = preset(QStringLiteral("standard_80")).template_;
    putRow(m_storeA.id, ofA);
    signIn(m_manager, m_storeA.id);
    ProviderSubscription screen = m_shop.device->container().listen(
        billTemplateProvider, [](const AsyncValue<BillBlockTemplate> &, const AsyncValue<BillBlockTemplate> &) {});
    QTRY_VERIFY_WITH_TIMEOUT(holds(ofA), kTaskTimeoutMs);
    BillTemplateNotifier &designer = m_shop.device->container().notifier(billTemplateProvider);
    designer.addBlock(BillBlockType::customText);
    // Copied before the save, to compare with what the device keeps after the refusal.
    const BillBlockTemplate edited = designer.state().value();

    E2E_AWAIT(saved, designer.save());
    // The refusal has to come back as a status and a message, while the row in the database stays
    // as it was before the edit.
    QCOMPARE(saved->value->status, Status::notShared);
    QVERIFY(!saved->value->error.isEmpty());
    QCOMPARE(row(m_storeA.id), std::optional<QString>(textOf(ofA)));
    // This device keeps the manager's design.
    QCOMPARE(BillBlockTemplate::fromJsonText(m_shop.device->prefs->getString(QStringLiteral("bill_blocks_v2_cashier")).value_or(QString())),
             edited);
}

MELVORA_BACKEND_TEST_MAIN(TestE2eBillDesigner)
#include "test_e2e_bill_designer.moc"
