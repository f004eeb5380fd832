/*
 * Fills in the real onboarding screen and checks what ends up in the shop_registrations table of a
 * running local back end. One back end serves the whole class, while the table is emptied before
 * each test, so the row counts are absolute. registerThroughTheScreen carries a Shop through the
 * form and reports whether the success page came; the tests then query the database directly or,
 * for the access check, ask over HTTP with the anonymous key.
 */
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "shared/widgets/app_navigator.h"
#include "backend_screen_test.h"
#include "screens/onboarding_screen.h"
#include "screens/onboarding_widgets.h"
#include "shared/widgets/labeled_text_field.h"
#include "tests/support/backend/test_http_client.h"

using namespace pagestest;

namespace {

// Filled by position in the tests, so the order of the fields matters: shop, owner, phone, email,
// city.
struct Shop {
    QString shop, owner, phone, email, city;
};

}  // namespace

// Onboarding registrations against the local back end, read back with libpq: an anonymous
// upsert on e-mail that never lands two shops on one row and never rewrites another shop's row.
class TestOnboardingBackend : public BackendScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(startBackend(), qPrintable(m_failure)); }
    void cleanupTestCase() { stopBackend(); }
    void init() { QVERIFY(m_db->exec("DELETE FROM shop_registrations").ok); }

    // One e-mail is empty and the other is two blanks; both are read back as NULL. PostgreSQL by
    // default treats NULLs as distinct in a unique constraint, so the second shop doesn't collide
    // with the first.
    void registrationsWithoutEmailKeepTheirOwnRows() {
        QVERIFY(registerThroughTheScreen({"Góc Phố", "Lan", "0901234567", "", "Huế"}));
        QVERIFY(registerThroughTheScreen({"Trà Chiều", "Minh", "0912345678", "  ", "Đà Lạt"}));
        // The sort fixes which shop is rows[0] and which is rows[1], independent of the order of
        // insertion.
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
        // Moving the clock between the registrations makes the two time columns tell them apart:
        // installed_at must keep 5 January, last_seen_at must show 1 February.
        clock->setNow(QDateTime(QDate(2026, 2, 1), QTime(8, 30), Qt::UTC));
        QVERIFY(registerThroughTheScreen({"Quán Lạ", "Kẻ Khác", "0999999999", " lan@gocpho.VN ", "Vinh"}));

        // Times are turned into UTC text inside the query, so the comparison doesn't depend on the
        // time zone of the database session.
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

    // A row is registered first, so an empty list means the row was withheld and not that the
    // table had none. Either a status other than 200 or an empty array passes.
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
        // Built anew on each call, so a second registration in a test starts from a new screen
        // with empty fields, as on another device.
        ProviderContainer container;
        installAppServices(container, *m_services);
        AppNavigator nav;
        // Stays null until pushNamed runs the route builder below, which stores the new screen
        // here.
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
        // The first press only leaves the welcome page; the one after typing submits the form.
        if (!press(screen->mainButton())) return false;
        const QList<QPair<LabeledTextField *, QString>> values{{screen->shopNameField(), shop.shop},
                                                                {screen->ownerNameField(), shop.owner},
                                                                {screen->phoneField(), shop.phone},
                                                                {screen->emailField(), shop.email},
                                                                {screen->cityField(), shop.city}};
        for (const auto &[field, text] : values) typeText(field->lineEdit(), text);
        if (!press(screen->mainButton())) return false;
        // The request goes to a real server, so this waits in real time with the event loop
        // running, up to 15 seconds, and gives false if the success page hasn't come by then.
        return QTest::qWaitFor([&] { return screen->isDone(); }, 15000);
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestOnboardingBackend)

#include "test_onboarding_backend.moc"
