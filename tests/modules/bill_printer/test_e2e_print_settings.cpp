// The print settings of a signed-in device against the local back end: which copy of the
// profile wins at load, who may write the store's copy, and what the live rows change.
#include <QtTest>

#include "core/session/user_action_perms_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

const QString kProfileKey = QStringLiteral("mv_printer_profile_v2");

QString profileNamed(const QString &cashierName, const QString &storeId = {}) {
    StationPrintersState s;
    s.cashier.name = cashierName;
    return profileJson(s, storeId);
}

}  // namespace

class TestE2ePrintSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    PgFixture::Account m_owner, m_manager, m_legacyOwner;
    QString m_store, m_legacyStore;

    QString settingOf(const QString &store, const QString &key) {
        return m_db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = $2"), {store, key})
            .scalar()
            .toString();
    }

    std::unique_ptr<AppDevice> signedIn(const PgFixture::Account &who, const QString &localProfile = {}) {
        auto device = std::make_unique<AppDevice>(*m_backend);
        if (!localProfile.isEmpty()) device->prefs->setString(kProfileKey, localProfile);
        device->start();
        auto in = startTask(device->signIn(who.phone, who.password));
        if (!waitDone(in, kTaskTimeoutMs) || !in->value || *in->value) return nullptr;
        return device;
    }

private Q_SLOTS:
    void initTestCase() {
        installPrinterSessionHooks();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Hà"));
        m_manager = fixture.account(QStringLiteral("Quản lý Minh"));
        m_legacyOwner = fixture.account(QStringLiteral("Chủ cũ"));
        const auto store = fixture.store(m_owner, QStringLiteral("Quán Hà"));
        const auto legacy = fixture.store(m_legacyOwner, QStringLiteral("Quán Cũ"));
        QVERIFY(store.ok() && legacy.ok());
        QVERIFY(fixture.addMember(store, m_manager, QStringLiteral("Quản lý")));
        m_store = store.id;
        m_legacyStore = legacy.id;
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)"),
                           {m_store, kProfileKey, profileNamed(QStringLiteral("Máy quầy"), m_store)}).ok);
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)"),
                           {m_legacyStore, QStringLiteral("mv_station_printers_global"),
                            QStringLiteral(R"({"cashier":{"name":"Máy cũ","type":"system","enabled":true}})")}).ok);
    }
    void cleanupTestCase() {
        m_db.reset();
        m_logger.reset();
        m_backend.reset();
    }

    void backEndProfileWins() {
        auto device = signedIn(m_owner, profileNamed(QStringLiteral("Máy trên máy")));
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        QCOMPARE(device->prefs->getString(kProfileKey), std::optional<QString>(settingOf(m_store, kProfileKey)));
        QVERIFY(!c.read(printerSettingsProvider).currentDeviceId.isEmpty());
    }

    void legacyOnlyStoreGetsV2() {
        auto device = signedIn(m_legacyOwner);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy cũ"), kTaskTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!settingOf(m_legacyStore, kProfileKey).isEmpty(), kTaskTimeoutMs);
        QVERIFY(device->prefs->getString(kProfileKey)->contains(QStringLiteral("Máy cũ")));
        QVERIFY(settingOf(m_legacyStore, kProfileKey).contains(m_legacyStore));
    }

    // A manager may change the rules on the device; the store's copy stays the owner's.
    void managerSetupStaysOnTheDevice() {
        auto device = signedIn(m_manager);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        const QString before = settingOf(m_store, kProfileKey);
        PrintSetup setup;
        PrinterEntry printer;
        printer.id = QStringLiteral("p1");
        printer.name = QStringLiteral("Máy bếp");
        printer.kind = PrinterKind::lan;
        printer.address = QStringLiteral("192.168.1.50");
        setup.printers.push_back(printer);
        // The permissions load with the session; wait until they are there.
        QTRY_VERIFY_WITH_TIMEOUT(c.read(userActionPermsProvider).hasValue(), kTaskTimeoutMs);
        E2E_AWAIT(saved, c.notifier(printerSettingsProvider).savePrintSetup(setup));
        QCOMPARE(c.read(printerSettingsProvider).printSetup.printers.size(), size_t(1));
        QVERIFY(device->prefs->getString(kProfileKey)->contains(QStringLiteral("Máy bếp")));
        QCOMPARE(settingOf(m_store, kProfileKey), before);
        QVERIFY(m_logger->everything().contains(QStringLiteral("[_persistProfileV2] Skip cloud upsert: user is not store owner.")));
    }

    void liveDeliveryWithoutOwnerRowClearsOwner() {
        auto device = signedIn(m_owner);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        PrintServerOwnerState owner;
        owner.deviceId = QStringLiteral("other-device");
        owner.claimToken = QStringLiteral("tok");
        owner.claimedAt = owner.lastSeenAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QJsonArray withOwner{QJsonObject{{QStringLiteral("key"), QStringLiteral("mv_print_server_owner_v1")},
                                               {QStringLiteral("value"), QString::fromUtf8(CanonicalJson::write(owner.toMap()))}}};
        E2E_AWAIT(first, c.notifier(printerSettingsProvider).applyLiveRows(withOwner));
        QCOMPARE(c.read(printerSettingsProvider).ownerState->deviceId, QStringLiteral("other-device"));
        E2E_AWAIT(second, c.notifier(printerSettingsProvider).applyLiveRows(QJsonArray{}));
        QVERIFY(!c.read(printerSettingsProvider).ownerState);
    }
};

QTEST_GUILESS_MAIN(TestE2ePrintSettings)
#include "test_e2e_print_settings.moc"
