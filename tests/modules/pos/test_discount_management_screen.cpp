// The store's vouchers through the real client against the local back end: who may write them
// (the back end's manager policy, whatever a device believes of its role), the rows the back end
// refuses, and the screen as an owner, a manager and a cashier use it.
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QUuid>
#include <QtTest>

#include "modules/pos/repository/pos_repository.h"
#include "modules/pos/screens/discount_management_screen.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/product_form_field.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

namespace {

// The exact text a refused save must show. It differs from the text for an incomplete form, so
// matching it shows that the save was tried and failed.
const QString kSaveFailed = QStringLiteral("Lưu mã giảm giá thất bại. Hãy chụp lại báo chủ app.");

// Builds a voucher in memory only. Each call gets a new id, so writing two of them never updates
// the same row, and a clash can only come from the other fields. isActive keeps the model's
// default, which ownersAndManagersWrite expects to be stored as true.
CouponModel voucher(const QString &storeId, const QString &code, const QString &type, Decimal value,
                    Decimal minimum = Decimal()) {
    CouponModel c;
    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.storeId = storeId;
    c.code = code;
    c.discountType = type;
    c.value = value;
    c.minOrderAmount = minimum;
    c.createdAt = QDateTime::currentDateTimeUtc();
    return c;
}

// Finds a widget of type T in the sheets and dialogs open over the window, or null when there is
// none. An empty name accepts the first T found. It settles first, so it can be called straight
// after a tap.
template <typename T>
T *inHosts(QWidget *window, const QString &name = {}) {
    settle();
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window)) {
        // The content is tested by itself because findChildren returns descendants only. A
        // CouponFormSheet that is the host's content would otherwise be missed.
        if (auto *t = qobject_cast<T *>(h->content()); t && (name.isEmpty() || t->objectName() == name)) return t;
        for (T *t : h->content()->findChildren<T *>())
            if (name.isEmpty() || t->objectName() == name) return t;
    }
    return nullptr;
}

// Matches the whole text and skips hidden buttons, including those whose parent is hidden. Returns
// null when nothing matches.
QPushButton *buttonIn(QWidget *parent, const QString &text) {
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

}  // namespace

// One back end, one store and three signed-in devices serve all the tests, since starting them for
// each test would be repeated work. What a test changes is undone in cleanup(), except the window
// size and a device's session, which the tests that change them put back themselves.
class TestDiscountManagementScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Members are destroyed in reverse order, so this session and the fixture built on it go
    // before the back end they talk to.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    // Each device is signed in to the same store with a different role, so a test picks its role
    // by picking a device.
    std::unique_ptr<AppDevice> m_ownerDevice, m_managerDevice, m_cashierDevice;
    PgFixture::Account m_owner, m_manager, m_cashier;
    PgFixture::Store m_store;
    // Parent of the screens made by openScreen, and the window whose sheets and snack bars the
    // tests search.
    QWidget m_window;

    // Starts a device and signs it in, with the store id already in its preferences when the
    // sign-in runs. Returns an empty string on success and a message otherwise, for QVERIFY2 to
    // print.
    QString start(std::unique_ptr<AppDevice> &device, const PgFixture::Account &who) {
        device = std::make_unique<AppDevice>(*m_backend);
        device->start();
        device->prefs->setString("auth_store_id", m_store.id);
        auto in = startTask(device->signIn(who.phone, who.password));
        // The order of the tests matters: the value is read only once the task is done and has no
        // error. The value is itself optional, where an empty one means success and a text is the
        // reason for refusal.
        if (!eventually([&] { return in->done; }) || in->error || *in->value)
            return "sign-in failed: " + in->errorText() + (in->value && *in->value ? **in->value : QString());
        return {};
    }
    // Counts this store's rows directly in the database, so a result does not depend on what a
    // client shows. The store id is always $1, so the caller's own parameters start at $2. The
    // brackets keep an OR in the condition from reaching other stores' rows.
    qint64 count(const QString &where = "true", const QVariantList &params = {}) {
        QVariantList all{m_store.id};
        all << params;
        return m_db->exec("SELECT count(*) FROM coupons WHERE store_id = $1 AND (" + where + ")", all).scalar().toInteger();
    }
    // Runs a repository write; the error text, or empty when it succeeded.
    QString write(QCoro::Task<> task) {
        auto out = startTask(std::move(task));
        // A timeout gives a text too, so a caller that expects an empty string fails with the word
        // in its output.
        if (!eventually([&] { return out->done; })) return "timeout";
        return out->error ? out->errorText() : QString();
    }
    // Writes through the test's own database session and not through a device, so a voucher can
    // exist even where the device under test may not create one. Columns not named here get the
    // table's defaults.
    void insertVoucher(const QString &code, const QString &type = "fixed", int value = 10000) {
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value) VALUES ($1, $2, $3, $4)",
                   {m_store.id, code, type, value});
    }

    // Returns null if loading does not end in time, so callers check the pointer first. The window
    // owns the screen, and closeAll() deletes it.
    DiscountManagementScreen *openScreen(AppDevice &device) {
        auto *screen = new DiscountManagementScreen(device.container(), &m_window);
        // No layout manages the window, so the size has to be given by hand here and again after
        // any later resize.
        screen->setGeometry(m_window.rect());
        screen->show();
        if (!eventually([&] { return !screen->isLoading(); })) return nullptr;
        settle();
        return screen;
    }
    // Takes things down from the top: snack bar, then sheets, then screens, so that a sheet is
    // dismissed while the screen that opened it still exists. It also runs after a failed test,
    // which may have stopped with a sheet open.
    void closeAll() {
        // Deleting null does nothing, so no snack bar needs to be showing.
        delete SnackBar::current(&m_window);
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        // findChildren returns a separate list, so deleting a child during the loop does not
        // disturb it.
        for (DiscountManagementScreen *s : m_window.findChildren<DiscountManagementScreen *>()) delete s;
    }

private slots:
    // The order is fixed: accounts before the store, the store before its members, and all of them
    // before the sign-ins. If a check fails here, Qt Test does not run the tests.
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_owner = m_fx->account("Chủ quán Sen");
        m_manager = m_fx->account("Quản lý Bình");
        m_cashier = m_fx->account("Thu ngân Mai");
        m_store = m_fx->store(m_owner, "Quán Sen");
        QVERIFY(m_store.ok());
        QVERIFY(m_fx->addMember(m_store, m_manager, "manager"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "cashier"));
        // Pointers are paired because the elements of an initializer list are copied, and a
        // unique_ptr cannot be.
        for (auto [device, who] : {std::pair{&m_ownerDevice, &m_owner}, std::pair{&m_managerDevice, &m_manager},
                                   std::pair{&m_cashierDevice, &m_cashier}}) {
            const QString error = start(*device, *who);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        m_window.resize(1024, 768);
        m_window.show();
    }
    void cleanupTestCase() {
        // The screens were built on the devices' containers, so they go before the devices do.
        closeAll();
        m_ownerDevice.reset();
        m_managerDevice.reset();
        m_cashierDevice.reset();
    }
    // Runs after each test and each data row, also when it failed. The tests rely on starting with
    // no vouchers, as their counts are exact.
    void cleanup() {
        closeAll();
        m_db->exec("DELETE FROM coupons WHERE store_id = $1", {m_store.id});
    }

    // The repository ------------------------------------------------------------------------

    void ownersAndManagersWrite_data() {
        QTest::addColumn<bool>("manager");
        QTest::newRow("owner") << false;
        QTest::newRow("manager") << true;
    }
    void ownersAndManagersWrite() {
        QFETCH(bool, manager);
        PosRepository repo((manager ? m_managerDevice : m_ownerDevice)->services());
        CouponModel c = voucher(m_store.id, "SALE10", "percent", Decimal(10), Decimal(100000));
        QCOMPARE(write(repo.upsertCoupon(c)), QString());
        QCOMPARE(count("code = 'SALE10' AND value = 10 AND min_order_amount = 100000 AND is_active"), 1);
        // The same object is written again with the same id, so this must change the row and not
        // add one. The list below confirms it with a size of 1.
        c.isActive = false;
        QCOMPARE(write(repo.upsertCoupon(c)), QString());
        QCOMPARE(count("code = 'SALE10' AND NOT is_active"), 1);
        // The voucher is switched off by now, so this also checks that inactive vouchers are still
        // listed.
        auto listed = startTask(repo.getCoupons());
        QVERIFY(eventually([&] { return listed->done; }));
        QCOMPARE(listed->value->size(), 1);
        QCOMPARE(listed->value->first().id, c.id);
        QCOMPARE(write(repo.deleteCoupon(c.id)), QString());
        QCOMPARE(count(), 0);
    }

    // Tries all three kinds of write as a cashier: changing a row, adding one and deleting one.
    void aCashiersWritesAreRefused() {
        insertVoucher("TET50", "fixed", 50000);
        const QString id = m_db->exec("SELECT id::text FROM coupons WHERE code = 'TET50'").scalar().toString();
        PosRepository repo(m_cashierDevice->services());
        auto listed = startTask(repo.getCoupons());
        QVERIFY(eventually([&] { return listed->done; }));
        QCOMPARE(listed->value->size(), 1);  // members read them
        CouponModel changed = listed->value->first();
        changed.value = Decimal(500000);
        QVERIFY(!write(repo.upsertCoupon(changed)).isEmpty());
        QVERIFY(!write(repo.upsertCoupon(voucher(m_store.id, "FREE", "percent", Decimal(100)))).isEmpty());
        QVERIFY(!write(repo.deleteCoupon(id)).isEmpty());
        // An error alone would not prove that nothing was written. One row means no insert and no
        // delete, and the value still being 50000 and not 500000 means no update.
        QCOMPARE(count(), 1);
        QCOMPARE(count("code = 'TET50' AND value = 50000"), 1);
    }

    void theBackEndRefusesBadRows_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("minimum");
        // Each row is wrong in one way. "tet50" clashes with the stored TET50 only if case is
        // ignored, and " Tet50" only if the leading blank is ignored as well. The last two use
        // free codes, so the code cannot be the cause.
        QTest::newRow("code taken in another case") << "tet50" << "fixed" << "1000" << "0";
        QTest::newRow("code taken with blanks") << " Tet50" << "fixed" << "1000" << "0";
        QTest::newRow("150 percent") << "P150" << "percent" << "150" << "0";
        QTest::newRow("negative minimum") << "MIN" << "fixed" << "1000" << "-5";
    }
    void theBackEndRefusesBadRows() {
        QFETCH(QString, code);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, minimum);
        insertVoucher("TET50");
        PosRepository repo(m_ownerDevice->services());
        // The new voucher has its own id, so it cannot pass as an update of TET50. Both texts are
        // parsed without a check, so the data rows must hold valid numbers.
        const QString error =
            write(repo.upsertCoupon(voucher(m_store.id, code, type, *Decimal::parse(value), *Decimal::parse(minimum))));
        QVERIFY(!error.isEmpty());
        QCOMPARE(count(), 1);
    }

    // The screen ----------------------------------------------------------------------------

    void anOwnerAddsSwitchesOffAndDeletesAVoucher() {
        // One voucher is followed through its whole life, and each step needs the row left by the
        // one before.
        DiscountManagementScreen *screen = openScreen(*m_ownerDevice);
        QVERIFY(screen);
        QVERIFY(screen->isAllowed());
        QVERIFY(screen->findChild<QWidget *>("voucherEmpty"));
        QVERIFY(!saveScreen(&m_window, "voucher_empty").isEmpty());

        tap(screen->addButton());
        auto *form = inHosts<CouponFormSheet>(&m_window);
        QVERIFY(form);
        QCOMPARE(form->minimumField()->text(), QString("0"));
        // Typed in lower case, but looked up on the screen and in the database as TET50, so the
        // code must be turned into capitals on the way.
        typeText(form->codeField()->lineEdit(), "tet50");
        typeText(form->descriptionField()->lineEdit(), "Mừng xuân");
        // The form starts on percent, where this field is in use. Switching to a fixed amount
        // hides it, and the 99000 must then not be saved: the query below expects NULL.
        typeText(form->maximumField()->lineEdit(), "99000");
        tap(form->fixedChoice());
        QVERIFY(!form->maximumField()->isVisible());
        QCOMPARE(form->valueField()->label(), QString("Mức giảm (đ)"));
        // The dot groups thousands, so this must be stored as 50000.
        typeText(form->valueField()->lineEdit(), "50.000");

        tap(form->dateButton());
        auto *calendar = inHosts<QCalendarWidget>(&m_window, "voucherCalendar");
        QVERIFY(calendar);
        // Counted from today, so the end date lies ahead whenever the test runs.
        const QDate end = QDate::currentDate().addDays(10);
        calendar->setSelectedDate(end);
        // The date and time pickers both have a button with this text, so the search stays within
        // the picker's own parent.
        tap(buttonIn(calendar->parentWidget(), "Chọn"));
        auto *time = inHosts<QTimeEdit>(&m_window, "voucherTime");
        QVERIFY(time);
        time->setTime(QTime(20, 30));
        tap(buttonIn(time->parentWidget(), "Chọn"));
        settle();
        QCOMPARE(form->dateLabel()->text(), "Hạn dùng: " + end.toString("dd/MM/yyyy") + " 20:30");
        QVERIFY(!saveScreen(&m_window, "voucher_form_fixed").isEmpty());

        tap(form->saveButton());
        // Saving and reloading take time, so the new card is waited for before the form and the
        // row are checked.
        QVERIFY(eventually([&] { return screen->cardOf("TET50") != nullptr; }));
        QVERIFY(!inHosts<CouponFormSheet>(&m_window));
        // $2 is the chosen local time converted to UTC. In a zone seven hours ahead, 20:30 is sent
        // as 13:30 with a Z, so the comparison does not depend on the database session's time
        // zone.
        QCOMPARE(count("code = 'TET50' AND discount_type = 'fixed' AND value = 50000 AND max_discount_amount IS NULL "
                       "AND description = 'Mừng xuân' AND is_active AND end_date = $2::timestamptz",
                       {QDateTime(end, QTime(20, 30), Qt::LocalTime).toUTC().toString(Qt::ISODate)}),
                 1);
        QWidget *card = screen->cardOf("TET50");
        QVERIFY(card->property("live").toBool());
        QCOMPARE(card->findChild<QLabel *>("voucherCardValue")->text(), QString("Giảm 50.000 đ"));
        QCOMPARE(card->findChild<QLabel *>("voucherCardMinimum")->text(), QString("Đơn tối thiểu: 0 đ"));
        QCOMPARE(card->findChild<QLabel *>("voucherCardEnd")->text(),
                 "Hạn dùng: " + end.toString("dd/MM/yyyy") + " 20:30");
        QVERIFY(!saveScreen(&m_window, "voucher_list").isEmpty());

        auto *voucherSwitch = card->findChild<QAbstractButton *>("voucherSwitch");
        QVERIFY(!qobject_cast<QCheckBox *>(voucherSwitch));  // the shared switch
        tap(voucherSwitch);
        // The card is looked up afresh on each try, because a reload may replace it or leave it
        // absent for a moment. The earlier card pointer is not used after this point.
        QVERIFY(eventually([&] {
            QWidget *c = screen->cardOf("TET50");
            return c && !c->property("live").toBool();
        }));
        QCOMPARE(count("code = 'TET50' AND NOT is_active"), 1);
        QVERIFY(!screen->cardOf("TET50")->findChild<QAbstractButton *>("voucherSwitch")->isChecked());
        QVERIFY(!saveScreen(&m_window, "voucher_switched_off").isEmpty());

        tap(screen->cardOf("TET50")->findChild<QPushButton *>("voucherDelete"));
        auto *question = inHosts<DialogPanel>(&m_window, "voucherDeleteQuestion");
        QVERIFY(question);
        QStringList asked;
        for (QLabel *l : question->findChildren<QLabel *>()) asked << l->text();
        QVERIFY2(asked.contains("Bạn có chắc chắn muốn xóa mã \"TET50\" không?"), qPrintable(asked.join('|')));
        QVERIFY(!saveScreen(&m_window, "voucher_delete_question").isEmpty());
        // Cancelling comes first, to show that asking the question deletes nothing.
        tap(buttonIn(question, "Hủy"));
        settle();
        QCOMPARE(count(), 1);
        tap(screen->cardOf("TET50")->findChild<QPushButton *>("voucherDelete"));
        question = inHosts<DialogPanel>(&m_window, "voucherDeleteQuestion");
        QVERIFY(question);
        tap(buttonIn(question, "Xóa"));
        // A missing card is not enough, since it could also be missing during a reload. Waiting
        // for loading to end makes the check for the empty state below meaningful.
        QVERIFY(eventually([&] { return screen->cardOf("TET50") == nullptr && !screen->isLoading(); }));
        QCOMPARE(count(), 0);
        QVERIFY(screen->findChild<QWidget *>("voucherEmpty"));
    }

    void theFormKeepsItsInputWhenTheSaveIsRefused_data() {
        QTest::addColumn<bool>("percent");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("minimum");
        QTest::newRow("code taken in another case") << false << "tet50" << "20.000" << "0";
        QTest::newRow("150 percent") << true << "P150" << "150" << "0";
        QTest::newRow("negative minimum") << false << "MIN5" << "10.000" << "-5";
    }
    // Sends the back end's refusals through the form, where the user must get a message and lose
    // nothing typed.
    void theFormKeepsItsInputWhenTheSaveIsRefused() {
        QFETCH(bool, percent);
        QFETCH(QString, code);
        QFETCH(QString, value);
        QFETCH(QString, minimum);
        insertVoucher("TET50");
        DiscountManagementScreen *screen = openScreen(*m_ownerDevice);
        QVERIFY(screen);
        tap(screen->addButton());
        auto *form = inHosts<CouponFormSheet>(&m_window);
        QVERIFY(form);
        typeText(form->codeField()->lineEdit(), code);
        // Percent is the form's starting choice, so only the fixed rows need a tap.
        if (!percent) tap(form->fixedChoice());
        typeText(form->valueField()->lineEdit(), value);
        // This field starts with "0", so its text is replaced and not typed onto.
        replaceText(form->minimumField()->lineEdit(), minimum);
        tap(form->saveButton());
        QVERIFY(eventually([&] {
            SnackBar *s = SnackBar::current(&m_window);
            return s && s->text() == kSaveFailed;
        }));
        QCOMPARE(SnackBar::current(&m_window)->kind(), SnackBar::Kind::Error);
        // Comparing pointers shows that the same sheet stayed open, and not that a new one was
        // filled in.
        QCOMPARE(inHosts<CouponFormSheet>(&m_window), form);
        // The field must still read "tet50" as typed, so the capitals used for saving must not
        // show up here.
        QCOMPARE(form->codeField()->text(), code);
        QCOMPARE(form->valueField()->text(), value);
        QCOMPARE(form->minimumField()->text(), minimum);
        // A button left in its loading state would keep the user from correcting the input and
        // trying again.
        QVERIFY(!form->saveButton()->isLoading());
        QCOMPARE(count(), 1);
        if (percent) QVERIFY(!saveScreen(&m_window, "voucher_form_refused").isEmpty());
    }

    // Both fields are filled in, so it is the zero that makes the form incomplete. The message
    // differs from kSaveFailed, and no row may appear.
    void anIncompleteFormIsNotSent() {
        DiscountManagementScreen *screen = openScreen(*m_ownerDevice);
        QVERIFY(screen);
        tap(screen->addButton());
        auto *form = inHosts<CouponFormSheet>(&m_window);
        QVERIFY(form);
        typeText(form->codeField()->lineEdit(), "ZERO");
        typeText(form->valueField()->lineEdit(), "0");
        tap(form->saveButton());
        settle();
        QCOMPARE(SnackBar::current(&m_window)->text(), QString("Vui lòng nhập đầy đủ thông tin"));
        QCOMPARE(inHosts<CouponFormSheet>(&m_window), form);
        QCOMPARE(count(), 0);
    }

    void aCashierIsDenied() {
        // A voucher has to exist, or the check that no card is visible would prove nothing.
        insertVoucher("TET50");
        DiscountManagementScreen *screen = openScreen(*m_cashierDevice);
        QVERIFY(screen);
        QVERIFY(!screen->isAllowed());
        QVERIFY(!screen->addButton()->isVisible());
        // The screen may either not build the card or keep it hidden; both count as denied.
        QVERIFY(!screen->cardOf("TET50") || !screen->cardOf("TET50")->isVisible());
        QStringList texts;
        // Only visible labels are collected, because a denial text that exists but is hidden would
        // not help the user.
        for (QLabel *l : screen->findChildren<QLabel *>())
            if (l->isVisible()) texts << l->text();
        QVERIFY2(texts.contains("Quyền truy cập bị từ chối"), qPrintable(texts.join('|')));
        QVERIFY(texts.contains("Chỉ Chủ quán hoặc Quản lý mới có quyền thiết lập voucher."));
        QVERIFY(!saveScreen(&m_window, "voucher_denied").isEmpty());
    }

    // The device's own role text decides what the screen shows; the session changes rebuild it.
    void theRoleTextDecides_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("allowed");
        // The manager's role text counts in any case, accented letters included. "Owner" gives
        // nothing by itself: the text is the same in the last two rows, and only the flag changes
        // the result.
        QTest::newRow("Quản lý") << "Quản lý" << false << true;
        QTest::newRow("QUẢN LÝ") << "QUẢN LÝ" << false << true;
        QTest::newRow("Owner without the flag") << "Owner" << false << false;
        QTest::newRow("Owner with the flag") << "Owner" << true << true;
    }
    void theRoleTextDecides() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(bool, allowed);
        DiscountManagementScreen *screen = openScreen(*m_cashierDevice);
        QVERIFY(screen);
        // Starting from denied shows that access gained below comes from the session change.
        QVERIFY(!screen->isAllowed());
        // A copy is kept because the device is shared: later tests need it to be a cashier again,
        // and cleanup() does not restore the session.
        const SessionData before = *m_cashierDevice->container().read(sessionProvider);
        SessionData changed = before;
        changed.role = role;
        changed.isOwner = owner;
        m_cashierDevice->container().notifier(sessionProvider).setSession(changed);
        settle();
        QCOMPARE(screen->isAllowed(), allowed);
        QCOMPARE(screen->addButton()->isVisible(), allowed);
        m_cashierDevice->container().notifier(sessionProvider).setSession(before);
        settle();
        QVERIFY(!screen->isAllowed());
    }

    void theTabPageShowsTheScreenUnderItsTitle() {
        // The page is a window of its own, outside m_window, so closeAll() would not find it. The
        // unique_ptr deletes it at the end of the test, also when a check fails.
        std::unique_ptr<QWidget> page(makeVoucherTabPage(m_managerDevice->container()));
        page->resize(1024, 768);
        page->show();
        QVERIFY(page->findChild<AppBar *>());
        QCOMPARE(page->findChild<AppBar *>()->title(), QString("Khuyến mãi"));
        auto *screen = page->findChild<DiscountManagementScreen *>();
        QVERIFY(screen);
        QVERIFY(eventually([&] { return !screen->isLoading(); }));
        QVERIFY(screen->isAllowed());  // a manager
        QVERIFY(!saveScreen(page.get(), "voucher_tab_page").isEmpty());
    }

    // Measures the space below the button at both widths and compares only the difference, so the
    // test does not fix the margin itself. With a wide gap of 25, for example, the narrow one must
    // be 65.
    void theAddButtonSitsHigherOnAPhone() {
        DiscountManagementScreen *screen = openScreen(*m_ownerDevice);
        QVERIFY(screen);
        // QRect::bottom() is one less than top plus height, so each gap is one pixel too large.
        // The subtraction below cancels this out.
        const int wideGap = screen->height() - screen->addButton()->geometry().bottom();
        m_window.resize(420, 768);
        screen->setGeometry(m_window.rect());
        settle();
        const int narrowGap = screen->height() - screen->addButton()->geometry().bottom();
        QCOMPARE(narrowGap - wideGap, 40);
        QVERIFY(!saveScreen(&m_window, "voucher_empty_narrow").isEmpty());
        // The window is shared, so later tests need the wide size back.
        m_window.resize(1024, 768);
    }
};

// Creates the application object before the test object. That order is needed because m_window is
// a QWidget member, and a widget cannot be made without a QApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDiscountManagementScreen)
#include "test_discount_management_screen.moc"
