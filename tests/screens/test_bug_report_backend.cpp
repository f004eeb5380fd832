#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "core/providers/provider_container.h"
#include "core/session/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "shared/widgets/app_navigator.h"
#include "pages_test_support.h"
#include "screens/bug_report_screen.h"
#include "screens/bug_report_widgets.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_session.h"

using namespace pagestest;

// The feedback form against the local back end: the screenshot lands in the "bug-screenshots"
// bucket and the report row links to its public address.
class TestBugReportBackend : public QObject {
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

    void reportWithScreenshotWithoutSignIn() {
        ScopedProviderContainer container;
        installAppServices(container.get(), *m_services);
        QTemporaryDir files;
        QImage picture(2400, 1500, QImage::Format_RGB32);
        picture.fill(QColor(0x22, 0x66, 0xAA));
        const QString picked = files.filePath("shot.png");
        QVERIFY(picture.save(picked, "PNG"));
        BugReportImagePicker::setPicker([picked](QWidget *, BugReportImageSource) -> QCoro::Task<std::optional<QString>> {
            co_return picked;
        });

        AppNavigator nav;
        BugReportScreen *screen = nullptr;
        nav.setRoutes({{"/settings", [](const QVariantMap &) -> QWidget * { return new QLabel("settings"); }},
                       {"/bug_report", [&screen, &container](const QVariantMap &) -> QWidget * {
                            return screen = new BugReportScreen(container.get());
                        }}});
        nav.resize(520, 1040);
        nav.pushNamed("/settings");
        nav.pushNamed("/bug_report");
        nav.show();
        Window::settle();

        QVERIFY(press(screen->galleryButton()));
        QVERIFY(QTest::qWaitFor([&] { return screen->screenshot().has_value(); }, 5000));
        QVERIFY(press(screen->typeChips()[2]));
        typeText(screen->descriptionField(), "  Nút \"In bill\" bị che mất  ");
        QVERIFY(press(screen->sendButton()));
        QVERIFY(QTest::qWaitFor([&] { return nav.currentRouteName() == "/settings"; }, 20000));
        QCOMPARE(snackText(&nav), QString("Cảm ơn bạn! Phản hồi đã được gửi thành công ✅"));
        BugReportImagePicker::setPicker({});

        const PgResult rows = m_db->exec(
            "SELECT description, screenshot_url, store_id, user_id, status, screen_name, device_info FROM bug_reports");
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.rows.size(), 1);
        const QJsonObject row = rows.rows[0].toObject();
        QCOMPARE(row.value("description").toString(), QString("[ui] Nút \"In bill\" bị che mất"));
        QCOMPARE(row.value("store_id").toString(), QString());
        QCOMPARE(row.value("user_id").toString(), QString());
        QCOMPARE(row.value("status").toString(), QString("open"));
        QCOMPARE(row.value("screen_name").toString(), QString("Settings > Gửi phản hồi"));
        QCOMPARE(row.value("device_info").toObject().value("system_logs").toObject().value("session_active").toBool(true),
                 false);

        const QString url = row.value("screenshot_url").toString();
        const QString prefix = m_backend->baseUrl() + "/supabase/storage/v1/object/public/bug-screenshots/reports/bug_";
        QVERIFY2(url.startsWith(prefix) && url.endsWith(".jpg"), qPrintable(url));
        TestHttpClient http(m_backend->baseUrl());
        const TestHttpClient::Reply stored = http.get(url.mid(m_backend->baseUrl().size()));
        QCOMPARE(stored.status, 200);
        const QImage image = QImage::fromData(stored.body, "JPEG");
        QCOMPARE(image.size(), QSize(1280, 800));
    }

private:
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppServices> m_services;
};

int main(int argc, char **argv) {
    BackendFixture::skipUnlessServerConfigured();
    QApplication app(argc, argv);
    TestBugReportBackend tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_bug_report_backend.moc"
