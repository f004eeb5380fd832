// The checklist screens as people use them against the local back end: a cook ticks off plain
// and photo tasks, notes a problem with a long press, sees the overdue banner and hands the shift
// over; the owner follows the dashboard, fills in a new template, loads the kitchen pack, clears
// the list, reads the assignment view and steps the report to tomorrow and back.
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "shared/widgets/clamped_label.h"

#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "core/clock/clock.h"
#include "modules/ops/providers/ops_providers.h"
#include "modules/ops/screens/ops_config_screen.h"
#include "modules/ops/widgets/ops_handover_card.h"
#include "modules/ops/screens/ops_report_screen.h"
#include "modules/ops/screens/ops_screen.h"
#include "modules/ops/screens/ops_staff_screen.h"
#include "modules/ops/widgets/ops_ui.h"
#include "platform/selfie_camera.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/screens/pages_test_support.h"
#include "core/utils/async_tools.h"
#include "shared/widgets/swipe_pages.h"
#include "tests/support/http/google_drive_stub.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/swipe.h"

using namespace catalogtest;

namespace {

// Answers the picture it is given, or none for a cancelled camera.
class FakeCamera : public SelfieCamera {
public:
    // Handed out by copy on each call, so a picture set once serves later captures too. A case
    // that wants a cancelled camera has to reset it first.
    std::optional<QByteArray> next;
    // Lenses in the order they were asked for. The list is not cleared between cases, and a
    // non-empty list is the proof that the camera was really opened.
    QList<Lens> asked;
    // Runs to its end without suspending, so the caller gets its answer with no wait for hardware.
    QCoro::Task<std::optional<QByteArray>> capture(Lens lens) override {
        asked << lens;
        co_return next;
    }
};

// A flat picture half as high as it is wide: jpeg(1600) is 1600 by 800, twice the width a stored
// proof photo may have.
QByteArray jpeg(int width) {
    QImage image(width, width / 2, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return SelfieCamera::toJpeg(image, width, 90);
}

}  // namespace

// Each case follows one pattern: clear the store's rows where they matter, insert templates
// straight into the database, act as the cook or the owner, open the screen, then press real
// widgets and wait on the database or the screen. The world, its window, the camera and the Drive
// stub are shared by the cases, so whatever clearAll() and cleanup() leave alone carries over to
// the next one.
class TestOpsScreens : public CatalogTestCase {
    Q_OBJECT

public:
    // Google on loopback, for the gateway this world starts.
    TestOpsScreens() {
        // The settings go in from the constructor because the gateway takes them when it starts.
        // If the stub fails to start they stay as they were, and the Drive case checks the port
        // before it relies on them.
        if (m_drive.start()) m_world.backendOptions.settings = m_drive.gatewaySettings();
    }

private:
    // Lives as long as the test class, so its list of uploads grows over the whole run. The Drive
    // case expects exactly one entry there; a second case that uploads to Drive would have to
    // change that check.
    GoogleDriveStub m_drive;

    // Held here although the window is its parent: open() and cleanup() delete it at a chosen
    // moment, and a deleted widget takes itself off its parent's list of children.
    std::unique_ptr<OpsScreen> m_screen;
    // Shared with every screen that open() builds, so a case can change the next picture while the
    // screen is already up.
    std::shared_ptr<FakeCamera> m_camera = std::make_shared<FakeCamera>();
    // The one staff account of these cases. Its id is also what the handover and the daily log are
    // checked against or written with.
    PgFixture::Account m_cook;
    // Id of the store's "Bếp" role as text. addTemplate() puts it on each template, which ties the
    // tasks to the role the cook acts in.
    QString m_kitchenRole;

    // Creates what the cases share: an account, its membership under the role name "Bếp", and a
    // row in store_roles with that same name. The membership carries the name while templates
    // carry the row's id, so both are needed.
    void prepare() override {
        m_cook = m_world.fixture->account(QStringLiteral("Bếp Nam"));
        QVERIFY(m_world.fixture->addMember(m_world.store, m_cook, QStringLiteral("Bếp")));
        // The conflict branch updates the colour instead of doing nothing because RETURNING gives
        // back no row for a skipped insert. With the update the id comes back whether or not the
        // role was there before.
        m_kitchenRole = m_world.db->exec("INSERT INTO store_roles (store_id, name, color) VALUES ($1, 'Bếp', '#EF4444') "
                                         "ON CONFLICT (store_id, name) DO UPDATE SET color = EXCLUDED.color RETURNING id::text",
                                         {m_world.store.id}).scalar().toString();
        QVERIFY(!m_kitchenRole.isEmpty());
    }
    // Settles first so that the picture shows a finished layout, then saves the whole window,
    // which takes in the sheets and messages lying over the screen.
    void shot(const char *name) {
        settle();
        saveScreen(&m_world.window, name);
    }
    // Gives an empty text both when there is no bar and when the bar is hidden, so waiting for a
    // message cannot be satisfied by one that has already gone.
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar && bar->isVisible() ? bar->text() : QString();
    }
    // Binds the store's id as the one parameter, so the statement has to use $1 and nothing
    // higher. It yields the first value as text, which is why the callers cast numbers and ids
    // with ::text.
    QString db(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toString(); }
    qint64 count(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toInteger(); }
    // Builds a fresh screen for whoever is acting at the moment, so asCook() or asOwner() comes
    // before it. The width decides the owner's layout: at 700 there is no side panel, at 701 there
    // is.
    OpsScreen *open(int width = 480) {
        // The old screen goes before the new one is made, so two of them never share the window
        // and a search for child widgets cannot hit the stale one.
        m_screen.reset();
        m_world.window.resize(width, 960);
        m_screen = std::make_unique<OpsScreen>(m_world.device->container(), m_camera, &m_world.window);
        m_screen->resize(width, 960);
        // A child created after its parent has been shown stays hidden until it is shown itself.
        m_screen->show();
        settle();
        return m_screen.get();
    }
    // Logs go before templates because they refer to them by template_id. Photos already in the
    // bucket are left alone, which the Drive case allows for by counting before and after.
    void clearAll() {
        m_world.db->exec("DELETE FROM ops_daily_logs WHERE store_id = $1", {m_world.store.id});
        m_world.db->exec("DELETE FROM ops_task_templates WHERE store_id = $1", {m_world.store.id});
        m_world.db->exec("DELETE FROM ops_shift_handovers WHERE store_id = $1", {m_world.store.id});
    }
    // Writes the template only and no daily log. An omitted description is stored as NULL through
    // NULLIF, and the returned id serves a case that inserts its own log.
    QString addTemplate(const QString &title, const QString &target, bool photo = false, const QString &description = {}) {
        return m_world.db->exec("INSERT INTO ops_task_templates (store_id, title, target_time, requires_photo, description, store_role_id) "
                                "VALUES ($1, $2, $3, $4, NULLIF($5, ''), $6) RETURNING id::text",
                                {m_world.store.id, title, target, photo, description, m_kitchenRole})
            .scalar()
            .toString();
    }
    // An empty answer from actAs() means success. A failed QVERIFY returns from this helper and
    // not from the case that called it, though the case is still recorded as failed.
    void asCook() { QVERIFY(m_world.actAs(m_cook, QStringLiteral("Bếp Nam"), QStringLiteral("Bếp")).isEmpty()); }
    void asOwner() { QVERIFY(m_world.actAs(m_world.owner.account, QStringLiteral("Chủ quán"), QStringLiteral("owner")).isEmpty()); }
    // Finds the log through its template's title, so titles must be unique within a case. With no
    // log yet the result is empty, which equals neither "pending" nor "completed", so a wait
    // simply goes on.
    QString statusOf(const QString &title) {
        return m_world.db->exec("SELECT l.status FROM ops_daily_logs l JOIN ops_task_templates t ON t.id = l.template_id "
                                "WHERE l.store_id = $1 AND t.title = $2",
                                {m_world.store.id, title}).scalar().toString();
    }

private slots:
    // Runs after each case, including one that stopped at a failed check, so everything a case may
    // leave half done is undone here and not only at the end of the case.
    void cleanup() {
        // With these two rows left behind, later proof photos would go to Drive instead of the
        // bucket.
        m_world.db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key IN ('drive_service_account', 'drive_folder_id')",
                         {m_world.store.id});
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        // A message of one case would cover the next one's buttons.
        if (SnackBar *bar = SnackBar::current(&m_world.window)) bar->hide();
        settle();
        // The screen goes after the sheets have been dismissed and events have settled, so nothing
        // that is still closing finds it gone.
        m_screen.reset();
        // The test clocks are locals of their cases. A case that ended early skipped its own
        // reset, and the pointer must not outlive the clock it names.
        Clock::setInstance(nullptr);
    }

    // Takes three tasks to the end by three routes, with the badge following: one plain tick, one
    // photo and one long press with a note.
    void aCookWorksThroughTheChecklist() {
        clearAll();
        addTemplate(QStringLiteral("Lau bếp"), QStringLiteral("Cuối ca"), false, QStringLiteral("Lau bàn. Quét nhà; Đổ rác"));
        addTemplate(QStringLiteral("Chụp tủ lạnh"), QStringLiteral("17:30"), true);
        addTemplate(QStringLiteral("Kiểm gas"), QStringLiteral("09:00"));
        asCook();
        OpsScreen *screen = open();
        QVERIFY(!screen->showsManagerView());
        OpsStaffScreen *staff = screen->staff();
        QVERIFY(staff);
        QVERIFY(eventually([&] { return staff->checkButton(QStringLiteral("Lau bếp")) && staff->checkButton(QStringLiteral("Kiểm gas")); }));
        // clearAll() emptied the logs and addTemplate() writes none, so the three pending rows
        // were made from the templates, before any tick.
        QCOMPARE(count("SELECT count(*) FROM ops_daily_logs WHERE store_id = $1 AND status = 'pending'"), 3);
        shot( "ops_1_staff_checklist");
        // The end-of-shift group stands out in purple; timed groups stay navy.
        const auto groupPill = [&](const QString &key) {
            // Returns the style of the pill whose label is exactly the group's name, or an empty
            // text if there is no such group.
            for (QFrame *f : staff->findChildren<QFrame *>(QStringLiteral("opsIconPill")))
                for (QLabel *l : f->findChildren<QLabel *>())
                    if (l->text() == key) return f->styleSheet();
            return QString();
        };
        QVERIFY(groupPill(QStringLiteral("Cuối ca")).contains(QLatin1String("rgba(124,58,237,40)")));
        // The group has to be found first: an absent pill gives an empty style, and the check that
        // it is not purple would then pass for nothing.
        QVERIFY(!groupPill(QStringLiteral("09:00")).isEmpty());
        QVERIFY(!groupPill(QStringLiteral("09:00")).contains(QLatin1String("rgba(124,58,237,40)")));

        // A plain tick.
        PRESS(staff->checkButton(QStringLiteral("Kiểm gas")));
        QVERIFY(eventually([&] { return statusOf(QStringLiteral("Kiểm gas")) == QLatin1String("completed"); }));
        // The database is checked first and the screen second, as the row can change before the
        // list is redrawn. A finished task no longer offers a check button.
        QVERIFY(eventually([&] { return !staff->checkButton(QStringLiteral("Kiểm gas")); }));
        // One of three tasks is done: 33.3 percent, shown as 33%. The badge is looked up on each
        // try because it may not exist yet.
        QVERIFY(eventually([&] { return staff->badge() && staff->badge()->text() == QLatin1String("33%"); }));

        // A cancelled camera writes nothing.
        m_camera->next.reset();
        PRESS(staff->checkButton(QStringLiteral("Chụp tủ lạnh")));
        // Waiting for the camera to be asked makes the next check mean something. Without it,
        // "pending" could just be the state before the press had any effect.
        QVERIFY(eventually([&] { return !m_camera->asked.isEmpty(); }));
        QCOMPARE(m_camera->asked.last(), SelfieCamera::Lens::Rear);
        settle();
        QCOMPARE(statusOf(QStringLiteral("Chụp tủ lạnh")), QStringLiteral("pending"));

        // The photo goes to the bucket, at most 800 pixels wide.
        m_camera->next = jpeg(1600);
        PRESS(staff->checkButton(QStringLiteral("Chụp tủ lạnh")));
        // The message names the place of storage. No Drive key is set for the store in this case,
        // so the photo takes the bucket route.
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("✅ Hoàn thành · Ảnh lưu Cloud"); }));
        QVERIFY(db("SELECT proof_photo_url FROM ops_daily_logs WHERE store_id = $1 AND proof_photo_url IS NOT NULL").contains("/ops-photos/"));
        // Objects are filed under ops_proofs/ and the store's id, so the count sees this store
        // alone. One object also shows that the cancelled attempt before it stored nothing.
        QCOMPARE(count("SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'ops-photos' AND name LIKE 'ops_proofs/' || $1 || '/%'"), 1);
        shot( "ops_2_photo_saved");

        // A long press notes a problem and completes without a photo.
        settle();
        opsui::TapFrame *card = staff->taskCard(QStringLiteral("Lau bếp"));
        QVERIFY(card);
        // The test clock starts at the present moment, so the day the checklist belongs to does
        // not change while the press is being timed.
        TestClock clock(QDateTime::currentDateTimeUtc());
        Clock::setInstance(&clock);
        QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        // Moving the clock 700 ms between press and release makes this a long press without the
        // test having to wait.
        clock.advance(std::chrono::milliseconds(700));
        QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        Clock::setInstance(nullptr);
        QPlainTextEdit *note = nullptr;
        // The field is looked up in the window because the note dialog lies over the screen and is
        // not part of it. The assignment inside the condition leaves the found field in note for
        // the steps below.
        QVERIFY(eventually([&] { return (note = m_world.window.findChild<QPlainTextEdit *>("opsNoteField")) && note->isVisible(); }));
        note->setFocus();
        ::typeText(note, QStringLiteral("Bồn rửa bị tắc"));
        shot( "ops_3_note_dialog");
        QPushButton *done = nullptr;
        // The button is found by its text, and only a visible one counts, since hidden buttons
        // with the same text would otherwise match. If several are visible the last one wins.
        for (QPushButton *b : m_world.window.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Hoàn thành") && b->isVisible()) done = b;
        PRESS(done);
        QVERIFY(eventually([&] { return statusOf(QStringLiteral("Lau bếp")) == QLatin1String("completed"); }));
        QCOMPARE(db("SELECT notes FROM ops_daily_logs WHERE store_id = $1 AND notes IS NOT NULL"), QStringLiteral("Bồn rửa bị tắc"));
        // With the third task done the badge changes from a percentage to words, so the text is
        // searched for and not compared whole.
        QVERIFY(eventually([&] { return staff->badge() && staff->badge()->text().contains(QStringLiteral("Hoàn thành!")); }));
        shot( "ops_4_all_done");
    }

    // The store's Drive key is set up on the server, which no member's token may read: the
    // gateway does the Drive work, so the cook's proof photo lands in the store's Drive folder
    // and not in the bucket.
    void aProofPhotoGoesToTheStoresDriveWhileTheKeyStaysOnTheServer() {
        clearAll();
        addTemplate(QStringLiteral("Chụp quầy"), QStringLiteral("17:30"), true);
        QVERIFY(m_drive.server.port() != 0);
        // Written directly to the database, as the owner's setup would leave it. root-1 is the
        // folder under which the upload's own folders are expected.
        QVERIFY(m_world.db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'drive_service_account', $2), "
                                 "($1, 'drive_folder_id', 'root-1')",
                                 {m_world.store.id, m_drive.credentialsJson()}).ok);
        // Taken beforehand because clearAll() does not touch the bucket. If the checklist case
        // left one photo there, the count must be 1 before and 1 after.
        const qint64 bucketBefore = count("SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'ops-photos' "
                                          "AND name LIKE 'ops_proofs/' || $1 || '/%'");
        asCook();
        OpsStaffScreen *staff = open()->staff();
        QVERIFY(eventually([&] { return staff->checkButton(QStringLiteral("Chụp quầy")) != nullptr; }));
        m_camera->next = jpeg(1600);
        PRESS(staff->checkButton(QStringLiteral("Chụp quầy")));
        // The wait is longer here because the photo travels through the gateway to the Drive stub,
        // and folders have to be found or made on the way.
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("✅ Hoàn thành · Ảnh lưu Google Drive"); }, 20000));
        shot("ops_2b_photo_in_drive");
        // Dropped as soon as the upload is confirmed; the checks below read what is already
        // stored. cleanup() repeats it for a run that stops before this point.
        m_world.db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key IN ('drive_service_account', 'drive_folder_id')",
                         {m_world.store.id});

        QCOMPARE(statusOf(QStringLiteral("Chụp quầy")), QStringLiteral("completed"));
        QCOMPARE(m_drive.uploads.size(), 1);
        const GoogleDriveStub::Upload &upload = m_drive.uploads.first();
        // The link is built from the id the stub gave the upload, so it proves that the log points
        // to this very file.
        QCOMPARE(db("SELECT proof_photo_url FROM ops_daily_logs WHERE store_id = $1 AND proof_photo_url IS NOT NULL"),
                 QStringLiteral("https://drive.google.com/file/d/%1/view").arg(upload.id));
        // The expected path is root-1, then ops_proofs, then a folder named by year and month.
        // Each folder is looked up by name together with its parent, so one of the same name
        // elsewhere would not do.
        const GoogleDriveStub::Folder ops = m_drive.folder(QStringLiteral("ops_proofs"), QStringLiteral("root-1"));
        const GoogleDriveStub::Folder month = m_drive.folder(QDate::currentDate().toString(QStringLiteral("yyyy-MM")), ops.id);
        QVERIFY(!ops.id.isEmpty() && !month.id.isEmpty());
        QCOMPARE(upload.metadata.value(QStringLiteral("parents")).toArray(), QJsonArray{month.id});
        QVERIFY(upload.metadata.value(QStringLiteral("name")).toString().startsWith(QStringLiteral("ops_proof_")));
        // FF D8 are the first two bytes of any JPEG, so the picture itself arrived and not some
        // encoded wrapping of it.
        QVERIFY(upload.content().startsWith("\xff\xd8"));
        QCOMPARE(count("SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'ops-photos' AND name LIKE 'ops_proofs/' || $1 || '/%'"),
                 bucketBefore);
    }

    // Three tasks due at 08:00 are seen at 08:16. None is ticked, so the handover must carry all
    // three as pending.
    void theOverdueBannerAndTheHandover() {
        clearAll();
        for (const char *t : {"Một", "Hai", "Ba"}) addTemplate(QString::fromUtf8(t), QStringLiteral("08:00"));
        asCook();
        // Built from today's local date and then turned into UTC, so the target time, which is
        // local, is passed by 16 minutes in any time zone. The clock is installed before open() so
        // that the screen already starts with it.
        TestClock clock(QDateTime(QDate::currentDate(), QTime(8, 16)).toUTC());
        Clock::setInstance(&clock);
        OpsScreen *screen = open();
        OpsStaffScreen *staff = screen->staff();
        QVERIFY(eventually([&] { return staff->overdueBanner() != nullptr; }));
        QCOMPARE(staff->overdueBanner()->text(), QStringLiteral("⚠ 3 công việc đã quá giờ mục tiêu"));
        shot( "ops_5_overdue");
        // The real clock comes back before the handover; the overdue state has been read by then.
        Clock::setInstance(nullptr);

        PRESS(staff->handoverButton());
        OpsHandoverSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<OpsHandoverSheet>(&m_world.window, "opsHandoverSheet")); }));
        sheet->issuesField()->setFocus();
        ::typeText(sheet->issuesField(), QStringLiteral("Máy rửa hỏng"));
        // One paragraph without a line break, so the cut on the card has to come from wrapping by
        // width and not from counting lines in the text.
        const QString longNote = QStringLiteral("Tủ lạnh số hai kêu to từ chiều, đã gọi thợ nhưng chưa tới; sáng mai kiểm tra lại nhiệt độ "
                                                "trước khi nhập hàng, nhớ dời sữa tươi và kem sang tủ số một, báo quản lý nếu tủ vẫn "
                                                "không lạnh, ghi lại nhiệt độ mỗi hai giờ vào sổ và chụp ảnh gửi nhóm bếp để mọi người biết. Bồn rửa bát "
                                                "bên trái rò nước dưới chân, đã đặt xô hứng và khoá van phụ; ca sáng mở van lại sau "
                                                "khi thợ sửa xong, đừng dùng máy rửa cho tới khi quản lý xác nhận đã an toàn.");
        sheet->notesField()->setFocus();
        ::typeText(sheet->notesField(), longNote);
        shot( "ops_6_handover_sheet");
        PRESS(sheet->submitButton());
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("📋 Bàn giao ca đã lưu!"); }));
        // Three names in the array, one for each unticked task. The cook did not pick them; the
        // sheet took them over from the checklist.
        QCOMPARE(db("SELECT cardinality(pending_tasks)::text FROM ops_shift_handovers WHERE store_id = $1"), QStringLiteral("3"));
        QCOMPARE(db("SELECT created_by::text FROM ops_shift_handovers WHERE store_id = $1"), m_cook.id);
        OpsHandoverCard *card = staff->findChild<OpsHandoverCard *>();
        QVERIFY(eventually([&] { return card && card->isVisible() && card->shownText().contains(QStringLiteral("3 việc chưa xong lúc bàn giao")); }));
        QVERIFY(card->shownText().contains(QStringLiteral("⚠️ Máy rửa hỏng")));
        // A long note keeps to four lines on the card, the last ending in "…".
        settlePendingEvents();
        // The card's lines depend on its laid-out width, so the label is examined after the
        // pending events have run.
        auto *notes = card->findChild<ClampedLabel *>(QStringLiteral("handoverNotes"));
        QVERIFY(notes);
        // The label keeps the whole note with its prefix, and only the lines it shows are
        // shortened.
        QCOMPARE(notes->fullText(), QStringLiteral("📝 ") + longNote);
        QVERIFY(notes->isClamped());
        QCOMPARE(notes->shownLines().size(), 4);
        QVERIFY(notes->shownLines().last().endsWith(QChar(0x2026)));
        // The counterpart: a short issue fits, so clamping is tied to length and is not on for
        // every label of the card.
        QVERIFY(!card->findChild<ClampedLabel *>(QStringLiteral("handoverIssues"))->isClamped());
        shot( "ops_7_handover_card");
    }

    // One long walk in which later numbers rest on earlier steps: the template saved in the form
    // is the ninth beside the eight of the kitchen pack, and that total is checked in the database
    // and again on the assignments tab. Steps cannot be reordered without changing those numbers.
    void theOwnersTabsFormPacksAndReport() {
        clearAll();
        asOwner();
        OpsScreen *screen = open(700);
        QVERIFY(screen->showsManagerView());
        QVERIFY(!screen->hasSidePanel());
        // There are no tasks at all here, so the share must come out as 0% and not as a division
        // by zero.
        QVERIFY(eventually([&] { return screen->dashboard()->shownText().contains(QStringLiteral("0% hoàn thành")); }));
        shot( "ops_8_dashboard_empty_700");

        PRESS(screen->tabButton(1));
        // Pages slide after a press on a tab. Until that ends their buttons are on the move, so
        // each change of tab is waited out before the next press.
        QVERIFY(eventually([&] { return !screen->tabPages()->isAnimating(); }));
        QCOMPARE(screen->currentTab(), 1);
        OpsConfigScreen *config = screen->config();
        QVERIFY(config->addButton()->isVisible());
        PRESS(config->addButton());
        OpsTemplateForm *form = nullptr;
        QVERIFY(eventually([&] { return (form = openSheet<OpsTemplateForm>(&m_world.window, "opsTemplateForm")); }));
        form->titleField()->setFocus();
        ::typeText(form->titleField(), QStringLiteral("  Lau bàn  "));
        // Sunday's chip before Monday's on purpose: the stored list reads 7,1, which shows that
        // days keep the order of pressing and are not sorted.
        PRESS(form->dayChip(7));
        PRESS(form->dayChip(1));
        PRESS(form->priorityChoice("high"));
        // The shifts arrive after the form opens. The first item stands for no shift, so more than
        // one item means that real shifts are there.
        QVERIFY(eventually([&] { return form->shiftPicker()->isVisible() && form->shiftPicker()->count() > 1; }));
        form->shiftPicker()->setCurrentIndex(1);
        // QComboBox sends activated() for a user's choice and not for setCurrentIndex(), so the
        // test sends it itself to have the choice count.
        emit form->shiftPicker()->activated(1);
        QVERIFY(eventually([&] { return form->staffChip(QStringLiteral("Bếp Nam")) && form->staffChip(QStringLiteral("Phục vụ")); }));
        PRESS(form->staffChip(QStringLiteral("Bếp Nam")));
        PRESS(form->staffChip(QStringLiteral("Phục vụ")));
        shot( "ops_9_template_form");
        PRESS(form->saveButton());
        QVERIFY(eventually([&] { return !openSheet<OpsTemplateForm>(&m_world.window, "opsTemplateForm"); }));
        // Five facts in one text: title without the spaces typed around it, priority, days, number
        // of staff, and whether a shift is set. In SQL a NULL in any part makes the whole text
        // NULL, so a missing value fails the comparison too.
        QCOMPARE(db("SELECT title || '/' || priority || '/' || array_to_string(active_days, ',') || '/' || cardinality(assigned_staff_ids) "
                    "|| '/' || (shift_config_id IS NOT NULL)::text FROM ops_task_templates WHERE store_id = $1"),
                 QStringLiteral("Lau bàn/high/7,1/2/true"));
        QVERIFY(eventually([&] { return config->editButton(QStringLiteral("Lau bàn")) != nullptr; }));

        // An edited template keeps its role and shift unless the first picker item is chosen.
        m_world.db->exec("UPDATE ops_task_templates SET store_role_id = $2 WHERE store_id = $1", {m_world.store.id, m_kitchenRole});
        // The role was set directly in the database, so the form may only be opened once the
        // provider has picked up the change. Otherwise it would be filled from the older record.
        QVERIFY(eventually([&] {
            const auto *list = m_world.device->container().read(opsTemplatesProvider).valueOrNull();
            return list && !list->isEmpty() && list->first().storeRoleId;
        }));
        // A copy, so the comparisons below still hold the saved values if the provider's list is
        // replaced meanwhile.
        const OpsTaskTemplateModel saved = m_world.device->container().read(opsTemplatesProvider).valueOrNull()->first();
        config->openForm(saved);
        QVERIFY(eventually([&] { return (form = openSheet<OpsTemplateForm>(&m_world.window, "opsTemplateForm")); }));
        // Both pickers have to be filled before the record is read: the point is that loading
        // their items does not wipe the template's saved role and shift.
        QVERIFY(eventually([&] { return form->rolePicker()->isVisible() && form->shiftPicker()->count() > 1; }));
        QCOMPARE(form->record().storeRoleId, saved.storeRoleId);
        QCOMPARE(form->record().shiftConfigId, saved.shiftConfigId);
        QCOMPARE(form->record().activeDays, std::optional<QList<int>>(QList<int>{7, 1}));
        QCOMPARE(form->priorityChoice("high")->styleSheet().contains("2px"), true);
        // Item 0 is the choice of none. Selecting it in both pickers must clear both values, while
        // the record keeps its id and so remains the same template.
        form->shiftPicker()->setCurrentIndex(0);
        emit form->shiftPicker()->activated(0);
        form->rolePicker()->setCurrentIndex(0);
        emit form->rolePicker()->activated(0);
        QVERIFY(!form->record().shiftConfigId && !form->record().storeRoleId);
        QCOMPARE(form->record().id, saved.id);
        // Closed without saving, so the cleared role does not reach the database. The count of 9
        // templates with a role further down depends on this.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        settle();

        PRESS(config->tabButton(1));
        QVERIFY(!config->addButton()->isVisible());
        QVERIFY(eventually([&] { return !config->tabPages()->isAnimating(); }));
        QPushButton *seed = config->seedButton(QStringLiteral("Bếp"));
        PRESS(seed);
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("Nạp 8 việc cho \"Bếp\" thành công"); }));
        // Eight from the pack plus the one made in the form, which got its role through the UPDATE
        // above: 8 + 1 = 9.
        QCOMPARE(count("SELECT count(*) FROM ops_task_templates WHERE store_id = $1 AND store_role_id IS NOT NULL"), 9);
        QCOMPARE(seed->text(), QStringLiteral("Nạp"));
        shot( "ops_10_presets");

        PRESS(config->tabButton(2));
        QVERIFY(eventually([&] { return !config->tabPages()->isAnimating(); }));
        QVERIFY(eventually([&] {
            // The figure and its caption sit in one label as rich text, so the markup between them
            // is part of what is matched.
            for (QLabel *l : config->permissionTab()->findChildren<QLabel *>("opsStat"))
                if (l->text().contains(QStringLiteral("9</b><br>Mẫu việc"))) return true;
            return false;
        }));
        shot( "ops_11_assignments");
        // Each role heading ends in a pill with its count; a tap on a task card's body, off its
        // title, opens the template as the title does.
        QLabel *roleCount = config->permissionTab()->findChild<QLabel *>("opsPermRoleCount");
        // Checked for the ending alone, as the number in front depends on which role heading comes
        // first.
        QVERIFY(roleCount && roleCount->text().endsWith(QStringLiteral(" việc")));
        QVERIFY(roleCount->styleSheet().contains(QStringLiteral("border-radius")));
        QFrame *task = config->permissionTab()->findChild<QFrame *>("opsPermTask");
        QVERIFY(task && task->isVisible());
        // On a narrow window a card's badges wrap whole onto further lines, none squeezed or cut.
        {
            const QSize wide = screen->size();
            // Only the screen is narrowed and the window keeps its size; the old size is put back
            // afterwards so that the later steps run at the wide layout.
            screen->resize(360, wide.height());
            QVERIFY(eventually([&] {
                settlePendingEvents();
                int badges = 0;
                for (QWidget *box : config->permissionTab()->findChildren<QWidget *>("opsPermBadges")) {
                    if (!box->isVisible()) continue;
                    for (QFrame *badge : box->findChildren<QFrame *>("opsIconPill")) {
                        ++badges;
                        // A badge must have at least its preferred width and end inside its box.
                        // right() is the last pixel column, so in a box 200 wide 199 is still
                        // inside and 200 is not.
                        if (badge->width() < badge->sizeHint().width() || badge->geometry().right() >= box->width()) return false;
                    }
                }
                // At least one badge must have been measured. An empty list would otherwise pass
                // without testing anything.
                return badges > 0;
            }));
            shot("ops_11_assignments_narrow");
            screen->resize(wide);
            settlePendingEvents();
        }
        // Looked up again because the list may have been rebuilt while the screen changed size,
        // and the earlier pointer would then be stale.
        task = config->permissionTab()->findChild<QFrame *>("opsPermTask");
        // Ten pixels from the right edge and five from the bottom, a spot on the card's body away
        // from its title.
        QTest::mouseClick(task, Qt::LeftButton, Qt::NoModifier, QPoint(task->width() - 10, task->height() - 5));
        OpsTemplateForm *opened = nullptr;
        QVERIFY(eventually([&] { return (opened = openSheet<OpsTemplateForm>(&m_world.window, "opsTemplateForm")); }));
        // Any title will do: the first card may be any of the nine templates.
        QVERIFY(!opened->titleField()->text().isEmpty());
        BottomSheetHost::of(opened)->finish(QVariant());
        QVERIFY(eventually([&] { return !openSheet<OpsTemplateForm>(&m_world.window, "opsTemplateForm"); }));

        PRESS(config->tabButton(0));
        QVERIFY(eventually([&] { return !config->tabPages()->isAnimating(); }));
        // The list is drawn again as the seeded rows come in, so the button is taken once it stays.
        QVERIFY(eventually([&] {
            settlePendingEvents();
            // Fetched afresh on each try and tapped in the same step as the checks, so no redraw
            // can slip in between. Returning true straight after the tap keeps it to a single one.
            QPushButton *all = config->deleteAllButton();
            if (!all || !all->isVisible() || !inView(all) || !coveredBy(all).isEmpty()) return false;
            tap(all);
            return true;
        }));
        QPushButton *yes = nullptr;
        QVERIFY(eventually([&] { return (yes = m_world.window.findChild<QPushButton *>("opsConfirmYes")) && yes->isVisible(); }));
        // The question in grey, "Huỷ" a plain grey text button.
        auto *question = m_world.window.findChild<QLabel *>("opsConfirmText");
        auto *no = m_world.window.findChild<QPushButton *>("opsConfirmNo");
        QVERIFY(question && no);
        QCOMPARE(no->text(), QStringLiteral("Huỷ"));
        QCOMPARE(question->palette().color(QPalette::WindowText), QColor(0x6B, 0x6B, 0x6B));
        QCOMPARE(no->palette().color(QPalette::ButtonText), QColor(0x75, 0x75, 0x75));
        shot( "ops_12_delete_all");
        PRESS(yes);
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("Đã xoá toàn bộ mẫu công việc"); }));
        // Counts active templates, so the check holds whether a deleted template loses its row or
        // is merely switched off.
        QCOMPARE(count("SELECT count(*) FROM ops_task_templates WHERE store_id = $1 AND is_active"), 0);

        PRESS(screen->tabButton(2));
        QVERIFY(eventually([&] { return !screen->tabPages()->isAnimating(); }));
        OpsReportScreen *report = screen->report();
        QCOMPARE(report->titleLabel()->text(), QStringLiteral("Hôm nay"));
        PRESS(report->nextButton());
        QVERIFY(eventually([&] { return report->shownText().contains(QStringLiteral("Không có dữ liệu")); }));
        // The heading carries the date, which proves that the empty report is tomorrow's and not
        // today's: the list was cleared, so today could look empty as well.
        QVERIFY(report->shownText().contains(QStringLiteral("TỔNG QUAN NGÀY ") + QDate::currentDate().addDays(1).toString("dd/MM/yyyy")));
        shot( "ops_13_report_tomorrow");
        // A second step forward has no effect. Tomorrow is the last day the report goes to, so the
        // selected date stays at today plus one.
        PRESS(report->nextButton());
        QCOMPARE(report->selected().date(), QDate::currentDate().addDays(1));
        PRESS(report->previousButton());
        QVERIFY(eventually([&] { return report->titleLabel()->text() == QStringLiteral("Hôm nay"); }));
    }

    // "Xác nhận bàn giao" with its check icon; while the handover is saved the button is disabled
    // and a small spinner takes the icon's place.
    void theHandoverButtonSpinsWhileSaving() {
        asCook();
        // Holds the save open until fire() is called, so the busy state can be examined for as
        // long as needed. No clearAll() is needed, as this save does not write to the database.
        auto gate = std::make_shared<OneShotEvent>();
        // The gate is passed to the inner coroutine as an argument and not captured there.
        // Arguments are copied into the coroutine's frame, while captures live in the lambda
        // object, which is gone once the call returns and the save is still waiting.
        auto *sheet = new OpsHandoverSheet(m_world.device->container(), {}, [gate](OpsShiftHandoverModel) {
            return [](std::shared_ptr<OneShotEvent> g) -> QCoro::Task<> {
                auto w = g->wait();
                co_await w;
            }(gate);
        });
        BottomSheetHost::open(&m_world.window, sheet);
        ::typeText(sheet->notesField(), QStringLiteral("Hết đá"));
        QPushButton *submit = sheet->submitButton();
        QCOMPARE(submit->text(), QStringLiteral("Xác nhận bàn giao"));
        QVERIFY(!submit->icon().isNull());
        QVERIFY(!ButtonSpinner::isBusy(submit));
        PRESS(submit);
        // Checked at once and without eventually(): the button has to be disabled by the time the
        // press returns, or a quick second press could send the handover twice.
        QVERIFY(!submit->isEnabled());
        // The check icon gives way: what stands in its place is blank, and the spinner is there.
        const QImage blank = submit->icon().pixmap(submit->iconSize()).toImage();
        // The middle pixel is fully transparent. The icon is still set but blank, so the text
        // keeps its place while the spinner is drawn.
        QCOMPARE(blank.pixelColor(blank.width() / 2, blank.height() / 2).alpha(), 0);
        QVERIFY(ButtonSpinner::isBusy(submit));
        QCOMPARE(submit->text(), QStringLiteral("Xác nhận bàn giao"));
        shot("ops_19_handover_saving");
        // Lets the waiting save finish, upon which the sheet closes by itself.
        gate->fire();
        QVERIFY(eventually([&] { return !openSheet<OpsHandoverSheet>(&m_world.window, "opsHandoverSheet"); }));
    }

    // A resend after a failure keeps the handover's id; a changed note is a new handover.
    void aHandoverKeepsItsIdForTheSameNote() {
        asCook();
        QStringList ids;
        int failures = 1;
        // Stands in for the save and notes the id of each attempt. It refers to locals of this
        // case, so they must outlive the sheet's last call.
        auto *sheet = new OpsHandoverSheet(m_world.device->container(), {}, [&ids, &failures](OpsShiftHandoverModel h) {
            ids << h.id;
            // Tested before it is lowered: the first call sees 1 and fails, the second sees 0 and
            // succeeds.
            const bool fail = failures-- > 0;
            return [](bool f) -> QCoro::Task<> {
                // Thrown inside the coroutine, so the error reaches the sheet when it awaits the
                // task, as a lost connection would, and not out of the call itself.
                if (f) throw AppException(QStringLiteral("mất mạng"));
                co_return;
            }(fail);
        });
        BottomSheetHost::open(&m_world.window, sheet);
        ::typeText(sheet->notesField(), QStringLiteral("Hết đá"));
        PRESS(sheet->submitButton());
        // The sheet must still be open with the note in it, since the second press resends it
        // unchanged.
        QVERIFY(eventually([&] { return sheet->errorLabel()->isVisible(); }));
        QVERIFY(sheet->errorLabel()->text().startsWith(QStringLiteral("Chưa lưu được bàn giao")));
        shot("ops_15_handover_failed");
        PRESS(sheet->submitButton());
        QVERIFY(eventually([&] { return !openSheet<OpsHandoverSheet>(&m_world.window, "opsHandoverSheet"); }));
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.at(0), ids.at(1));
    }

    // A sideways drag on the manager's pages moves between the tabs, and the tab bar follows.
    // Pushed from the home tile the page has a back arrow; as the shell's tab (the bottom page) none.
    void aPushedScreenHasItsWayBack() {
        clearAll();
        asCook();
        AppNavigator nav;
        nav.resize(480, 960);
        // Built without a parent and handed to the navigator. This first page is the bottom one,
        // the second goes on top of it, and the same class must show the arrow in the second place
        // only.
        auto *tab = new OpsScreen(m_world.device->container(), m_camera);
        nav.pushPage(tab, QStringLiteral("/home"));
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        settle();
        // isHidden() asks whether the arrow itself was hidden. It does not depend on the parents,
        // so a page that is not on display could not make this pass by accident.
        QVERIFY(tab->backButton()->isHidden());
        auto *pushed = new OpsScreen(m_world.device->container(), m_camera);
        // Turns null when the page is destroyed, which is how the end of the case can tell a
        // deleted page from one merely taken off the stack.
        QPointer<OpsScreen> alive(pushed);
        nav.pushPage(pushed, QStringLiteral("/velt_ops"));
        settle();
        QVERIFY(pushed->backButton()->isVisible());
        QCOMPARE(pushed->backButton()->toolTip(), QStringLiteral("Quay lại"));
        saveScreen(&nav, "ops_pushed_with_back");
        QTest::mouseClick(pushed->backButton(), Qt::LeftButton);
        QCOMPARE(nav.routeNames(), QStringList({"/home"}));
        // A widget given to deleteLater() is not freed by ordinary event processing at the same
        // loop level, so the deletion is pushed through here before the pointer is examined.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
    }

    void theManagerSwipesBetweenTabs() {
        clearAll();
        asOwner();
        OpsScreen *screen = open(480);
        SwipePages *pages = screen->tabPages();
        QVERIFY(pages);
        // Near the right edge and the bottom: in pages 480 wide the drag runs from x 420 to 120,
        // well within the widget.
        const QPoint start(pages->width() - 60, pages->height() - 40);
        swipeAcross(pages, start, -300);
        QVERIFY(eventually([&] { return !pages->isAnimating(); }));
        QCOMPARE(screen->currentTab(), 1);
        // Both halves matter: a slide that stopped midway would leave the two pages visible
        // together.
        QVERIFY(screen->config()->isVisible() && !screen->dashboard()->isVisible());
        QVERIFY(screen->tabButton(1)->styleSheet().contains(QStringLiteral("font-weight:bold")));
        QVERIFY(!screen->tabButton(0)->styleSheet().contains(QStringLiteral("font-weight:bold")));
        shot("ops_16_swiped_to_config");
        // Back along the configuration's own tab bar: its pages below swipe only themselves.
        QPushButton *inner = screen->config()->tabButton(0);
        // The drag is given in the outer pages' coordinates, so the point on the inner tab button,
        // 20 pixels in and at half its height, is mapped to them first.
        swipeAcross(pages, inner->mapTo(pages, QPoint(20, inner->height() / 2)), 300);
        QVERIFY(eventually([&] { return !pages->isAnimating(); }));
        QCOMPARE(screen->currentTab(), 0);
        QVERIFY(screen->dashboard()->isVisible());
    }

    // On "Cấu Hình" a sideways drag over its pages changes its own tabs, never the outer ones;
    // "Thêm" stays at the bottom right as the window changes size.
    void theConfigurationTabsSwipeThemselves() {
        clearAll();
        asOwner();
        OpsScreen *screen = open(480);
        PRESS(screen->tabButton(1));
        QVERIFY(eventually([&] { return !screen->tabPages()->isAnimating(); }));
        OpsConfigScreen *config = screen->config();
        SwipePages *inner = config->tabPages();
        QVERIFY(inner);
        const QPoint start(inner->width() - 60, inner->height() - 40);
        swipeAcross(inner, start, -300);
        // Waits for both sets of pages. Had the outer one taken the drag as well, it would still
        // be moving, and its tab could be read too early.
        QVERIFY(eventually([&] { return !inner->isAnimating() && !screen->tabPages()->isAnimating(); }));
        QCOMPARE(config->currentTab(), 1);
        QCOMPARE(screen->currentTab(), 1);
        QVERIFY(config->tabButton(1)->styleSheet().contains(QStringLiteral("font-weight:bold")));
        QVERIFY(!config->addButton()->isVisible());
        shot("ops_17_config_swiped_to_presets");
        // Starts 60 pixels from the left so that there is room for 300 to the right.
        swipeAcross(inner, QPoint(60, inner->height() - 40), 300);
        QVERIFY(eventually([&] { return !inner->isAnimating() && !screen->tabPages()->isAnimating(); }));
        QCOMPARE(config->currentTab(), 0);
        QCOMPARE(screen->currentTab(), 1);
        QVERIFY(config->addButton()->isVisible());
        // At the first tab a further drag to the right goes nowhere.
        swipeAcross(inner, QPoint(60, inner->height() - 40), 300);
        QVERIFY(eventually([&] { return !inner->isAnimating() && !screen->tabPages()->isAnimating(); }));
        QCOMPARE(config->currentTab(), 0);
        QCOMPARE(screen->currentTab(), 1);

        QCOMPARE(config->addButton()->text(), QStringLiteral("Thêm"));
        QVERIFY(!config->addButton()->icon().isNull());
        for (const QSize size : {QSize(720, 700), QSize(480, 960)}) {
            m_world.window.resize(size);
            // The screen is resized along with the window, because as a plain child it does not
            // follow its parent's size. Going wide and then back to 480 tests both directions.
            screen->resize(size);
            settle();
            const QRect add = config->addButton()->geometry();
            // right() is the last pixel column of the button. In a configuration 480 wide it must
            // be 463, which leaves columns 464 to 479, a margin of 16. The bottom edge works the
            // same way.
            QCOMPARE(add.right(), config->width() - 1 - 16);
            QCOMPARE(add.bottom(), config->height() - 1 - 16);
            QVERIFY(config->addButton()->isVisible());
        }
        shot("ops_18_config_add_after_resize");
    }

    void theDashboardFollowsACompletionLive() {
        clearAll();
        const QString t = addTemplate(QStringLiteral("Lau bếp"), QStringLiteral("07:30"));
        // No cook opens the checklist here, so the day's log is inserted by hand, dated by the
        // application's own clock so that the dashboard counts it as today's. Its status is left
        // to the column's default, which shows as 0%.
        QVERIFY(m_world.db->exec("INSERT INTO ops_daily_logs (store_id, template_id, log_date, staff_id, staff_name) "
                                 "VALUES ($1, $2, $4::date, $3, 'Bếp Nam')",
                                 {m_world.store.id, t, m_cook.id, Clock::nowLocal().date().toString(Qt::ISODate)}).ok);
        asOwner();
        // One pixel wider than in the owner's case, and the side panel appears.
        OpsScreen *screen = open(701);
        QVERIFY(screen->hasSidePanel());
        OpsManagerDashboard *dash = screen->dashboard();
        QVERIFY(eventually([&] { return dash->roleHeader(QStringLiteral("Bếp")) != nullptr; }));
        QVERIFY(dash->shownText().contains(QStringLiteral("0% hoàn thành")));
        // The staff rows belong to the opened role section, so the header is pressed before the
        // cook's row is looked for.
        PRESS(dash->roleHeader(QStringLiteral("Bếp")));
        QVERIFY(eventually([&] { return dash->staffRow(QStringLiteral("Bếp Nam")) != nullptr; }));
        // Another device completes the task: the dashboard moves by itself.
        QVERIFY(m_world.db->exec("UPDATE ops_daily_logs SET status = 'completed', completed_at = now() WHERE store_id = $1",
                                 {m_world.store.id}).ok);
        // There is a single task, so its completion takes the share from 0% straight to 100%. The
        // screen is not touched in between; the change has to arrive from the database.
        QVERIFY(eventually([&] { return dash->shownText().contains(QStringLiteral("100% hoàn thành")); }));
        shot( "ops_14_dashboard_701");
    }
};

// The class with Q_OBJECT lives in this source file and has no header, so moc's output is included
// after it.
MELVORA_CATALOG_TEST_MAIN(TestOpsScreens)
#include "test_ops_screens.moc"
