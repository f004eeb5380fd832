/*
 * Drives the feedback form inside a navigator, over a scripted back end, picker and clock, and
 * checks both what is sent and what the user sees. Each test builds its own Fixture, which pushes
 * the form over a settings page, then installs the picker and the upload answer. A press on the
 * send button leads to a picture upload if one was chosen, then to the insert of the report row,
 * whose answer decides the snack bar and whether the form closes. Upload paths contain the clock's
 * time, so that time must not move between the fixture's setup and the send.
 */
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "core/providers/session_provider.h"
#include "shared/widgets/app_navigator.h"
#include "pages_test_support.h"
#include "screens/bug_report_screen.h"
#include "screens/bug_report_widgets.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace pagestest;

namespace {

const QString kReports = kRest + QStringLiteral("bug_reports");
// The tests append the clock's milliseconds and ".jpg" to get a full path. uploads() matches on
// this prefix alone, so an upload named with an unexpected time is still counted.
const QString kUploadPrefix = QStringLiteral("/supabase/storage/v1/object/bug-screenshots/reports/bug_");
// These three sentences are compared word for word with the snack bar, so a new wording in the
// form has to be repeated here.
const QString kEmpty = QStringLiteral("Vui lòng mô tả vấn đề bạn gặp phải");
const QString kThanks = QStringLiteral("Cảm ơn bạn! Phản hồi đã được gửi thành công ✅");
const QString kNotSent = QStringLiteral("Không gửi được. Kiểm tra kết nối mạng và thử lại");
// Green goes with the thanks; red goes with both a refused blank text and a failed send.
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);

// A picture file of the given size, in the given format.
QString makeImage(const QTemporaryDir &dir, const QString &name, QSize size, QColor colour, const char *format) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so without the fill the saved picture would be
    // undefined.
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path, format);
    return path;
}

// The JPEG inside a multipart upload body.
QImage uploadedImage(const HttpRequest &r) {
    // FF D8 is the JPEG start marker; looking for it skips the part headers before the picture.
    const int start = int(r.body.indexOf("\xFF\xD8"));
    // The search runs from the end to find the closing boundary, because compressed bytes could
    // contain the same sequence and cut the picture short.
    const int end = int(r.body.lastIndexOf("\r\n--"));
    // A missing marker gives a null image of size 0x0, so the caller's size check fails instead of
    // reading a bad slice.
    if (start < 0 || end <= start) return {};
    return QImage::fromData(r.body.mid(start, end - start), "JPEG");
}

QList<HttpRequest> uploads(const ScriptedHttpClient &backend) {
    QList<HttpRequest> out;
    for (const HttpRequest &r : backend.requests)
        if (r.url.path().startsWith(kUploadPrefix)) out << r;
    return out;
}

}  // namespace

class TestBugReportScreen : public QObject {
    Q_OBJECT

    // The settings page with the feedback form pushed over it, as the settings tile opens it.
    struct Fixture {
        Fixture() {
            // The default answer is a created row. A test that needs a failure registers another
            // answer for this path after the fixture is built.
            env.backend->onJson(kReports, 201, QJsonValue::Null);
            nav.setRoutes({{"/settings", [](const QVariantMap &) -> QWidget * { return new QLabel("settings"); }},
                           {"/bug_report", [this](const QVariantMap &) -> QWidget * {
                                // Nothing resets this pointer when the form closes, so after a
                                // successful send the tests look only at the navigator and the
                                // back end.
                                screen = new BugReportScreen(env.container.get());
                                return screen;
                            }}});
            nav.resize(520, 1040);
            // The settings page goes first so that the form has a page to return to; the tests
            // read its route name to see that the form closed.
            nav.pushNamed("/settings");
            nav.pushNamed("/bug_report");
            nav.show();
            Window::settle();
            // The picker is a static hook shared by the whole process, and this one reads the
            // fixture's queue through the captured pointer. It never awaits, so each call is
            // finished by the time it returns its task.
            BugReportImagePicker::setPicker([this](QWidget *, BugReportImageSource source)
                                                -> QCoro::Task<std::optional<QString>> {
                // In a coroutine the exception is stored in the task and reaches the form when it
                // awaits the result.
                if (source == BugReportImageSource::Camera) throw AppException("no camera");
                // An empty queue plays the user cancelling; otherwise each press takes the next
                // path in order.
                if (pickQueue.isEmpty()) co_return std::nullopt;
                co_return pickQueue.takeFirst();
            });
            // Uploads are routed by their full object path, which carries the upload time.
            env.backend->on(kUploadPrefix + QString::number(Clock::nowMs()) + ".jpg",
                            [](const HttpRequest &) { return jsonResponse(200, QJsonObject{{"Key", "k"}}); });
        }
        // The hook holds a pointer to this fixture, so it is dropped before pickQueue is
        // destroyed.
        ~Fixture() { BugReportImagePicker::setPicker({}); }

        // Without a storeId the store fields and the owner role keep their defaults. The phone is
        // set in either case, which lets an empty userId show the fallback to it.
        void signIn(const QString &userId, const std::optional<QString> &storeId) {
            SessionData s;
            s.userId = userId;
            s.phone = QStringLiteral("+84901234567");
            s.displayName = QStringLiteral("An");
            s.storeId = storeId;
            if (storeId) {
                s.storeName = QStringLiteral("Quán Gió");
                s.storeCode = QStringLiteral("MV-AB12");
                s.role = QStringLiteral("owner");
                s.isOwner = true;
            }
            // The form is already open at this point, so the ids found in the report show that it
            // does not rely on the session as it was when it was built.
            env.container->notifier(sessionProvider).setSession(s);
        }
        void type(const QString &text) {
            typeText(screen->descriptionField(), text);
        }
        // Gives the latest insert, or an empty object if none was sent. Looking up a key in the
        // empty object yields an undefined value, not a JSON null.
        QJsonObject sentRow() const {
            const auto sent = env.backend->to(kReports);
            return sent.isEmpty() ? QJsonObject() : bodyOf(sent.last());
        }
        QString uploadPath() const { return kUploadPrefix + QString::number(Clock::nowMs()) + ".jpg"; }

        // Members are destroyed in reverse order, so nav goes before env, whose container the form
        // was given.
        Env env;
        QTemporaryDir files;
        QStringList pickQueue;
        AppNavigator nav;
        BugReportScreen *screen = nullptr;
    };

private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void blankDescriptionIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // The line break among the blanks shows that all white space counts as blank, not just
        // spaces.
        QTest::newRow("only blanks") << "   \n  ";
    }
    void blankDescriptionIsRefused() {
        QFETCH(QString, text);
        Fixture f;
        f.type(text);
        QVERIFY(press(f.screen->sendButton()));
        QCOMPARE(snackText(&f.nav), kEmpty);
        QCOMPARE(snackColour(&f.nav), kRed);
        // The log covers the fixture's whole life, so this also shows that opening the form sends
        // nothing.
        QCOMPARE(f.env.backend->requests.size(), 0);
        QCOMPARE(f.nav.currentPage(), f.screen);
    }

    void reportCarriesTypeTrimmedTextAndSession_data() {
        // An index into typeChips(): 1 is feature and 2 is ui. With -1 no chip is pressed, which
        // checks that bug is preselected.
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("sentUser");
        QTest::newRow("bug, signed in with a store") << -1 << "user-1" << true << "[bug] Máy in không in" << "user-1";
        QTest::newRow("ui, no store") << 2 << "user-2" << false << "[ui] Máy in không in" << "user-2";
        // An empty user id is replaced by the phone number, so the report can still be traced to
        // an account.
        QTest::newRow("feature, no user id: the phone") << 1 << "" << true << "[feature] Máy in không in"
                                                         << "+84901234567";
    }
    void reportCarriesTypeTrimmedTextAndSession() {
        QFETCH(int, chip);
        QFETCH(QString, userId);
        QFETCH(bool, withStore);
        QFETCH(QString, description);
        QFETCH(QString, sentUser);
        Fixture f;
        f.signIn(userId, withStore ? std::optional<QString>("store-1") : std::nullopt);
        if (chip >= 0) QVERIFY(press(f.screen->typeChips()[chip]));
        // The outer blanks and the line break must go while the inner spaces stay: with the bug
        // chip the row reads "[bug] Máy in không in".
        f.type("   Máy in không in  \n");
        QVERIFY(press(f.screen->sendButton()));

        const QJsonObject row = f.sentRow();
        QCOMPARE(row.value("description").toString(), description);
        QCOMPARE(row.value("user_id").toString(), sentUser);
        // toString() gives an empty string for a JSON null and for a missing key alike, so without
        // a store either form passes.
        QCOMPARE(row.value("store_id").toString(), withStore ? QString("store-1") : QString());
        // isNull() is false for an undefined value, so the key has to be present and hold a JSON
        // null; leaving it out would fail.
        QVERIFY(row.value("screenshot_url").isNull());
        QCOMPARE(row.value("screen_name").toString(), QString("Settings > Gửi phản hồi"));
        QCOMPARE(row.value("status").toString(), QString("open"));
        const QJsonObject logs = row.value("device_info").toObject().value("system_logs").toObject();
        QCOMPARE(logs.value("store_linked").toBool(), withStore);
        // True for the row with an empty user id as well: a session counts as active without one.
        QCOMPARE(logs.value("session_active").toBool(), true);
        QCOMPARE(uploads(*f.env.backend).size(), 0);
        QCOMPARE(snackText(&f.nav), kThanks);
        QCOMPARE(snackColour(&f.nav), kGreen);
        QCOMPARE(f.nav.currentRouteName(), QString("/settings"));  // closed after the success
    }

    void withoutSessionIdsAreEmpty() {
        Fixture f;
        f.type("Treo máy");
        QVERIFY(press(f.screen->sendButton()));
        const QJsonObject row = f.sentRow();
        QCOMPARE(row.value("user_id").toString(), QString());
        QCOMPARE(row.value("store_id").toString(), QString());
        const QJsonObject logs = row.value("device_info").toObject().value("system_logs").toObject();
        QCOMPARE(logs.value("session_active").toBool(), false);
        QCOMPARE(logs.value("store_linked").toBool(), false);
    }

    void screenshotIsScaledUploadedAndLinked() {
        Fixture f;
        // A PNG twice as wide as the expected upload, so both the scaling and the change to JPEG
        // are put to the test.
        f.pickQueue << makeImage(f.files, "shot.png", {2560, 1600}, QColor(0x33, 0x99, 0x66), "PNG");
        QVERIFY(press(f.screen->galleryButton()));
        QVERIFY(f.screen->screenshot());
        QVERIFY(f.screen->preview()->isVisible());
        f.type("Màn hình bếp trắng xoá");
        QVERIFY(!saveScreen(&f.nav, "bug_report_with_screenshot").isEmpty());
        QVERIFY(press(f.screen->sendButton()));

        const auto sent = uploads(*f.env.backend);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].url.path(), f.uploadPath());
        QVERIFY(sent[0].body.contains("Content-Type: image/jpeg"));
        const QImage uploaded = uploadedImage(sent[0]);
        // 2560x1600 is halved to 1280x800, which keeps the 8:5 shape.
        QCOMPARE(uploaded.size(), QSize(1280, 800));
        // The stored link is not the upload path: it has "public/" between "object/" and the
        // bucket name.
        QCOMPARE(f.sentRow().value("screenshot_url").toString(),
                 kMaker + "/supabase/storage/v1/object/public/bug-screenshots/reports/bug_" +
                     QString::number(Clock::nowMs()) + ".jpg");
        QCOMPARE(snackText(&f.nav), kThanks);
    }

    void secondPickReplacesAndCloseRemoves() {
        Fixture f;
        // The two pictures have swapped sides, so the size read back tells which one is held.
        f.pickQueue << makeImage(f.files, "a.png", {400, 300}, Qt::red, "PNG")
                    << makeImage(f.files, "b.jpg", {300, 400}, Qt::blue, "JPEG");
        QVERIFY(press(f.screen->galleryButton()));
        // value_or() turns a missing screenshot into an empty string, which the check after the
        // second pick then catches.
        const QString first = f.screen->screenshot().value_or(QString());
        QVERIFY(press(f.screen->galleryButton()));
        const QString second = f.screen->screenshot().value_or(QString());
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        QCOMPARE(QImageReader(second).size(), QSize(300, 400));  // small pictures keep their size
        // Both queued paths are used up, so the picker returns nullopt here.
        QVERIFY(press(f.screen->galleryButton()));                 // a cancel changes nothing
        QCOMPARE(f.screen->screenshot().value_or(QString()), second);

        QVERIFY(press(f.screen->preview()->closeButton()));
        QVERIFY(!f.screen->screenshot());
        QVERIFY(!f.screen->preview()->isVisible());
        f.type("Không cần ảnh");
        QVERIFY(press(f.screen->sendButton()));
        QCOMPARE(uploads(*f.env.backend).size(), 0);
        QVERIFY(f.sentRow().value("screenshot_url").isNull());
    }

    void cameraFailureChangesNothing() {
        Fixture f;
        // The fixture's picker throws for the camera. The form has to absorb that without a
        // picture and without a message.
        QVERIFY(press(f.screen->cameraButton()));
        QVERIFY(!f.screen->screenshot());
        QVERIFY(!SnackBar::current(&f.nav));
    }

    void failedUploadStillSendsTheReport() {
        Fixture f;
        // Registered after the fixture's good answer for the same path, and takes its place.
        f.env.backend->failAlways(f.uploadPath());
        f.pickQueue << makeImage(f.files, "a.png", {640, 480}, Qt::gray, "PNG");
        QVERIFY(press(f.screen->galleryButton()));
        f.type("Lỗi in");
        QVERIFY(press(f.screen->sendButton()));
        // The picture is optional to the report: its upload fails, yet the row is inserted once
        // with a null link and the user is thanked as usual.
        QCOMPARE(f.env.backend->count(kReports), 1);
        QVERIFY(f.sentRow().value("screenshot_url").isNull());
        QCOMPARE(snackText(&f.nav), kThanks);
    }

    void failedInsertKeepsTheForm() {
        Fixture f;
        f.env.backend->onJson(kReports, 503, QJsonObject{{"message", "offline"}});
        f.pickQueue << makeImage(f.files, "a.png", {640, 480}, Qt::gray, "PNG");
        QVERIFY(press(f.screen->galleryButton()));
        // "other" is not the preselected type, so a form that reset itself after the failure would
        // be noticed.
        QVERIFY(press(f.screen->typeChips()[3]));
        f.type("Góp ý");
        QVERIFY(press(f.screen->sendButton()));
        QCOMPARE(snackText(&f.nav), kNotSent);
        QCOMPARE(snackColour(&f.nav), kRed);
        QCOMPARE(f.nav.currentPage(), f.screen);
        QCOMPARE(f.screen->descriptionField()->toPlainText(), QString("Góp ý"));
        QCOMPARE(f.screen->selectedType(), QString("other"));
        QVERIFY(f.screen->screenshot());
        // The busy state has to end on failure too, or the user could not try again with the kept
        // text and picture.
        QVERIFY(!f.screen->isSubmitting());
        QVERIFY(f.screen->sendButton()->isEnabled());
        QVERIFY(!saveScreen(&f.nav, "bug_report_send_failed").isEmpty());
    }

    void sendButtonIsBusyWhileSending() {
        Fixture f;
        // The answer is withheld until release(), which keeps the form in its sending state for
        // the checks in between.
        auto held = f.env.backend->hold(kReports);
        f.type("Đơ máy");
        QVERIFY(press(f.screen->sendButton()));
        QVERIFY(f.screen->isSubmitting());
        QCOMPARE(f.screen->sendButton()->text(), QString("Đang gửi..."));
        QVERIFY(!f.screen->sendButton()->isEnabled());
        QVERIFY(!saveScreen(&f.nav, "bug_report_sending").isEmpty());
        // The button is disabled by now; the count that follows shows that this second press sent
        // no second report.
        QVERIFY(press(f.screen->sendButton()));
        QCOMPARE(f.env.backend->count(kReports), 1);
        held->release(jsonResponse(201, QJsonValue::Null));
        // The form goes on only once the answer is processed, so events have to run before the
        // snack bar and the route are read.
        Window::settle();
        QCOMPARE(snackText(&f.nav), kThanks);
        QCOMPARE(f.nav.currentRouteName(), QString("/settings"));
    }

    void descriptionStopsAt500Characters() {
        Fixture f;
        QVERIFY(f.screen->typeChips()[0]->isSelected());
        f.screen->descriptionField()->setFocus();
        QTest::keyClicks(f.screen->descriptionField(), QString(498, QLatin1Char('a')));
        QCOMPARE(f.screen->counterLabel()->text(), QString("498/500"));
        // Two places are left after 498 characters, so "b" and "c" go in and "d" and "e" are
        // dropped.
        QTest::keyClicks(f.screen->descriptionField(), "bcde");
        QCOMPARE(f.screen->descriptionField()->toPlainText(), QString(498, QLatin1Char('a')) + "bc");
        QCOMPARE(f.screen->counterLabel()->text(), QString("500/500"));
    }

    void typesAndPickersShowTheirNamedIcons() {
        Fixture f;
        QStringList chipIcons;
        for (BugReportTypeChip *chip : f.screen->typeChips()) chipIcons << chip->key() + u' ' + chip->iconName();
        // This also pins the order of the chips, on which the other tests rely when they pick one
        // by index.
        QCOMPARE(chipIcons, (QStringList{"bug bug_report", "feature lightbulb", "ui palette", "other question_mark"}));
        QCOMPARE(f.screen->cameraButton()->iconName(), QStringLiteral("camera_alt"));
        QCOMPARE(f.screen->galleryButton()->iconName(), QStringLiteral("photo_library"));
    }

    void chipSelectionAnimates() {
        Fixture f;
        BugReportTypeChip *ui = f.screen->typeChips()[2];
        QVERIFY(press(ui));
        // The animation follows the scripted clock, which has not moved since the press, so the
        // chip is still at its start.
        QCOMPARE(ui->selection(), 0.0);
        f.env.clock->advance(std::chrono::milliseconds(112));
        // The range is wide so that the easing curve may change, but a jump straight to the end
        // would fail.
        QVERIFY(ui->selection() > 0.4 && ui->selection() < 0.7);
        f.env.clock->advance(std::chrono::milliseconds(100));
        // 112 + 100 = 212 ms have passed, by which time the new chip is full and the preselected
        // one is back at zero.
        QCOMPARE(ui->selection(), 1.0);
        QCOMPARE(f.screen->typeChips()[0]->selection(), 0.0);
        QVERIFY(!saveScreen(&f.nav, "bug_report_form").isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output is included after it;
// without that its meta-object code would be missing at link time.
QTEST_MAIN(TestBugReportScreen)
#include "test_bug_report_screen.moc"
