/*
 * Sends one feedback report through the real form to a running local back end, then checks what
 * was stored. A generated picture goes in through a replaced image picker, the form is filled and
 * sent, and the return to the settings page marks success. The saved row is then read straight
 * from the database, and its link is followed over HTTP to the stored image. The back end is
 * started once before the tests and stopped after them.
 */
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "shared/widgets/app_navigator.h"
#include "backend_screen_test.h"
#include "screens/bug_report_screen.h"
#include "screens/bug_report_widgets.h"
#include "tests/support/backend/test_http_client.h"

using namespace pagestest;

// The feedback form against the local back end: the screenshot lands in the "bug-screenshots"
// bucket and the report row links to its public address.
class TestBugReportBackend : public BackendScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(startBackend(), qPrintable(m_failure)); }
    void cleanupTestCase() { stopBackend(); }

    void reportWithScreenshotWithoutSignIn() {
        ScopedProviderContainer container;
        installAppServices(container.get(), *m_services);
        QTemporaryDir files;
        // Larger than the stored size on purpose: 2400 × 1500 scaled by 1280/2400 gives the 1280 ×
        // 800 expected at the end.
        QImage picture(2400, 1500, QImage::Format_RGB32);
        picture.fill(QColor(0x22, 0x66, 0xAA));
        const QString picked = files.filePath("shot.png");
        QVERIFY(picture.save(picked, "PNG"));
        // Returns the prepared path at once, so no system file dialog opens.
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
        // Settings lies beneath the form so that there is a page to return to after sending.
        nav.pushNamed("/settings");
        nav.pushNamed("/bug_report");
        nav.show();
        Window::settle();

        QVERIFY(press(screen->galleryButton()));
        // The picture is taken in asynchronously; sending before it is there would leave the
        // report without a screenshot.
        QVERIFY(QTest::qWaitFor([&] { return screen->screenshot().has_value(); }, 5000));
        QVERIFY(press(screen->typeChips()[2]));
        // The outer spaces must be gone from the saved text, and the chip chosen above adds the
        // "[ui]" in front.
        typeText(screen->descriptionField(), "  Nút \"In bill\" bị che mất  ");
        QVERIFY(press(screen->sendButton()));
        QVERIFY(QTest::qWaitFor([&] { return nav.currentRouteName() == "/settings"; }, 20000));
        QCOMPARE(snackText(&nav), QString("Cảm ơn bạn! Phản hồi đã được gửi thành công ✅"));
        // The picker is set statically, so it is cleared to keep it from outliving this test.
        BugReportImagePicker::setPicker({});

        const PgResult rows = m_db->exec(
            "SELECT description, screenshot_url, store_id, user_id, status, screen_name, device_info FROM bug_reports");
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QCOMPARE(rows.rows.size(), 1);
        const QJsonObject row = rows.rows[0].toObject();
        QCOMPARE(row.value("description").toString(), QString("[ui] Nút \"In bill\" bị che mất"));
        // A database null reads as an empty string here: without a sign-in there is neither store
        // nor user.
        QCOMPARE(row.value("store_id").toString(), QString());
        QCOMPARE(row.value("user_id").toString(), QString());
        QCOMPARE(row.value("status").toString(), QString("open"));
        QCOMPARE(row.value("screen_name").toString(), QString("Settings > Gửi phản hồi"));
        // The default is true, so a missing entry fails the check instead of passing as false.
        QCOMPARE(row.value("device_info").toObject().value("system_logs").toObject().value("session_active").toBool(true),
                 false);

        const QString url = row.value("screenshot_url").toString();
        const QString prefix = m_backend->baseUrl() + "/supabase/storage/v1/object/public/bug-screenshots/reports/bug_";
        QVERIFY2(url.startsWith(prefix) && url.endsWith(".jpg"), qPrintable(url));
        TestHttpClient http(m_backend->baseUrl());
        // The client already has the base address, so it is cut from the link to leave the path.
        const TestHttpClient::Reply stored = http.get(url.mid(m_backend->baseUrl().size()));
        QCOMPARE(stored.status, 200);
        // Decoding explicitly as JPEG shows that the PNG was converted, beyond the file name's
        // ending.
        const QImage image = QImage::fromData(stored.body, "JPEG");
        QCOMPARE(image.size(), QSize(1280, 800));
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestBugReportBackend)

#include "test_bug_report_backend.moc"
