#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "core/services/jwt_gate_http_client.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/providers/provider_container.h"
#include "core/session/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/storage/preferences.h"
#include "shared/widgets/app_navigator.h"
#include "pages_test_support.h"
#include "screens/onboarding_screen.h"
#include "screens/onboarding_widgets.h"
#include "shared/widgets/labeled_text_field.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_session.h"

using namespace pagestest;

namespace {

struct Shop {
    QString shop, owner, phone, email, city;
};

}  // namespace

// Onboarding registrations against the local back end, read back with libpq: an anonymous
// upsert on e-mail that never lands two shops on one row and never rewrites another shop's row.
class TestOnboardingBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        applyTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        QVERIFY(m_db->isOpen());
        InstallationSettings::Values values;
        values.makerBaseUrl = m_backend->baseUrl();
        values.anonKey = m_backend->anonKey();
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        parts.preferences = std::make_shared<InMemoryPreferences>();
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        m_services = std::make_unique<AppServices>(std::move(parts));
        m_services->initialize();
        QVERIFY(m_services->client());
    }
    void cleanupTestCase() { m_services.reset(); }
    void init() { QVERIFY(m_db->exec("DELETE FROM shop_registrations").ok); }

    void registrationsWithoutEmailKeepTheirOwnRows() {
        QVERIFY(registerThroughTheScreen({"Góc Phố", "Lan", "0901234567", "", "Huế"}));
        QVERIFY(registerThroughTheScreen({"Trà Chiều", "Minh", "0912345678", "  ", "Đà Lạt"}));
        const PgResult rows = m_db->exec("SELECT shop_name, owner_name, email FROM shop_registrations ORDER BY shop_name");
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.rows.size(), 2);
        QCOMPARE(rows.rows[0].toObject().value("shop_name").toString(), QString("Góc Phố"));
        QCOMPARE(rows.rows[1].toObject().value("shop_name").toString(), QString("Trà Chiều"));
        QVERIFY(rows.rows[0].toObject().value("email").isNull());
        QVERIFY(rows.rows[1].toObject().value("email").isNull());
    }

    void takenEmailRefreshesOnlyVersionAndLastSighting() {
        ScopedTestClock clock(QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC));
        QVERIFY(registerThroughTheScreen({"Góc Phố", "Lan", "0901234567", "Lan@GocPho.vn", "Huế"}));
        // The first install ran an older version.
        QVERIFY(m_db->exec("UPDATE shop_registrations SET app_version = '0.9.0'").ok);
        clock->setNow(QDateTime(QDate(2026, 2, 1), QTime(8, 30), Qt::UTC));
        QVERIFY(registerThroughTheScreen({"Quán Lạ", "Kẻ Khác", "0999999999", " lan@gocpho.VN ", "Vinh"}));

        const PgResult rows = m_db->exec(
            "SELECT shop_name, owner_name, phone, city, email, app_version,"
            " to_char(installed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') AS installed,"
            " to_char(last_seen_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') AS seen FROM shop_registrations");
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.rows.size(), 1);
        const QJsonObject row = rows.rows[0].toObject();
        QCOMPARE(row.value("shop_name").toString(), QString("Góc Phố"));
        QCOMPARE(row.value("owner_name").toString(), QString("Lan"));
        QCOMPARE(row.value("phone").toString(), QString("0901234567"));
        QCOMPARE(row.value("city").toString(), QString("Huế"));
        QCOMPARE(row.value("email").toString(), QString("lan@gocpho.vn"));
        QCOMPARE(row.value("installed").toString(), QString("2026-01-05 03:00"));
        QCOMPARE(row.value("seen").toString(), QString("2026-02-01 08:30"));
        QCOMPARE(row.value("app_version").toString(), QString("1.0.0"));
    }

    void anonymousCallersCannotReadRegistrations() {
        QVERIFY(registerThroughTheScreen({"Góc Phố", "Lan", "0901234567", "lan@gocpho.vn", ""}));
        TestHttpClient http(m_backend->baseUrl());
        const auto reply = http.get("/supabase/rest/v1/shop_registrations?select=*",
                                    {{"apikey", m_backend->anonKey().toLatin1()}});
        QVERIFY2(reply.status != 200 || reply.array().isEmpty(), reply.body.constData());
    }

private:
    // A person goes through the three pages and presses "Hoàn tất"; true once the success page
    // shows and the registration has reached the back end.
    bool registerThroughTheScreen(const Shop &shop) {
        ProviderContainer container;
        installAppServices(container, *m_services);
        AppNavigator nav;
        OnboardingScreen *screen = nullptr;
        nav.setRoutes({{"/onboarding",
                        [&screen, &container](const QVariantMap &) -> QWidget * {
                            return screen = new OnboardingScreen(container);
                        }},
                       {"/auth", [](const QVariantMap &) -> QWidget * { return new QLabel("/auth"); }}});
        nav.resize(440, 900);
        nav.pushNamed("/onboarding");
        nav.show();
        Window::settle();
        if (!press(screen->mainButton())) return false;
        const QList<QPair<LabeledTextField *, QString>> values{{screen->shopNameField(), shop.shop},
                                                                {screen->ownerNameField(), shop.owner},
                                                                {screen->phoneField(), shop.phone},
                                                                {screen->emailField(), shop.email},
                                                                {screen->cityField(), shop.city}};
        for (const auto &[field, text] : values) typeText(field->lineEdit(), text);
        if (!press(screen->mainButton())) return false;
        return QTest::qWaitFor([&] { return screen->isDone(); }, 15000);
    }

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppServices> m_services;
};

int main(int argc, char **argv) {
    BackendFixture::skipUnlessServerConfigured();
    QApplication app(argc, argv);
    TestOnboardingBackend tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_onboarding_backend.moc"
