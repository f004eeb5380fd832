// The payroll tab as an owner, an accountant and a waiter press it, against the local back end:
// who sees which actions, the period sheet's proposal and its one period, the dispute banner,
// the salary roster's coverage and its editors (side panel or sheet), the report's ranking, the
// shift audit sheet's decisions, period mode with its fallback, and no cached report for the next
// person. Pictures go to build/screens.
#include <cmath>

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAction>
#include <QtTest>

#include "shared/widgets/material_icon_view.h"
#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/screens/payroll_report_screen.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "modules/tinhluong/screens/my_payslip_screen.h"
#include "modules/tinhluong/screens/payslip_sheets.h"
#include "modules/tinhluong/screens/period_detail_screen.h"
#include "modules/tinhluong/screens/staff_salary_config_screen.h"
#include "modules/tinhluong/screens/tinhluong_screen.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/fit_label.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/widgets/press.h"

using namespace catalogtest;

namespace {

// Local time of the acceptance: the last evening of March 2025.
QDateTime localUtc(QDate day, QTime time) { return QDateTime(day, time).toUTC(); }

// The real transport, but reads of the payroll periods fail while `down` is set, as a lost
// connection would.
class PeriodsOutage : public HttpClient {
public:
    // The flag is read at each request, so a test ends the outage by clearing it on the same
    // client, without building a new device.
    bool down = true;
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // The match is on the end of the path. Signing in and reading other tables still reach the
        // back end, so just the list of periods fails.
        if (down && request.url.path().endsWith(QStringLiteral("/payroll_periods"))) {
            // The pause keeps the request under way long enough for a test to look at the loading
            // state. An immediate failure would replace it with the error state at once.
            co_await sleepFor(std::chrono::milliseconds(300));
            throw HttpClientException(QStringLiteral("connection lost"), request.url);
        }
        co_return co_await m_inner->send(std::move(request));
    }

private:
    HttpClientPtr m_inner = std::make_shared<QtHttpClient>();
};

}  // namespace

// The tests share one store and one main device. init() clears the periods, shifts and
// configurations, but members who joined stay. Qt Test runs the slots in the order they are
// declared, so tests that count the roster must come before those that let the accountant or the
// baristas join.
class TestTinhLuongScreens : public CatalogTestCase {
    Q_OBJECT

    PgFixture::Account m_lan;
    // The account exists from the start but joins the store later, through joinAccountant().
    // Joining here would change the roster of three that the coverage tests count.
    PgFixture::Account m_accountant;
    // This owns the open screen although the window is its Qt parent. Deleting a child widget
    // removes it from its parent, so the two owners do not clash as long as nothing else deletes
    // the screen first.
    std::unique_ptr<QWidget> m_screen;

    // Adds Lan as the third member beside the owner and the waiter, and writes the two permission
    // settings. These rows stay for the whole run, since reset() does not touch app_settings.
    void prepare() override {
        m_lan = m_world.fixture->account(QStringLiteral("Lan"));
        m_accountant = m_world.fixture->account(QStringLiteral("Kế toán Vy"));
        QVERIFY(m_world.fixture->addMember(m_world.store, m_lan, QStringLiteral("Pha chế")));
        // A waiter here holds no payroll right; the accountant only the report's.
        QVERIFY(sql("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_waiter',"
                    " '[\"tinhluong.view_all\", \"tinhluong.manage_config\", \"tinhluong.approve_payroll\"]'),"
                    " ($1, 'action_perms_Kế toán', '[\"tinhluong.view_all\"]')"));
    }
    // The store's id is always put in front, so $1 is the store in every statement and the
    // caller's own parameters begin at $2. A statement that leaves $1 out would no longer match
    // its parameters.
    bool sql(const QString &statement, QList<QVariant> params = {}) {
        params.prepend(m_world.store.id);
        return m_world.db->exec(statement, params).ok;
    }
    // The same numbering as sql(): $1 is the store. The statements cast or join their columns to
    // text, so that a comparison does not depend on how the driver returns a number or a uuid.
    QString value(const QString &statement, QList<QVariant> params = {}) {
        params.prepend(m_world.store.id);
        return m_world.db->exec(statement, params).scalar().toString();
    }
    // An empty string means that no bar is shown, so one poll can wait for a message to come or to
    // go.
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar ? bar->text() : QString();
    }
    void asOwner() { QVERIFY(m_world.actAs(m_world.owner.account, QStringLiteral("Chủ quán"), QStringLiteral("owner")).isEmpty()); }
    void asWaiter() { QVERIFY(m_world.actAs(m_world.waiter.account, QStringLiteral("Phục vụ"), QStringLiteral("waiter")).isEmpty()); }
    // The membership must exist before the session is switched to the accountant, and
    // joinAccountant() does nothing on later calls.
    void asAccountant() {
        joinAccountant();
        QVERIFY(m_world.actAs(m_accountant, QStringLiteral("Kế toán Vy"), QStringLiteral("Kế toán")).isEmpty());
    }
    // The screen returned belongs to m_screen, so the pointer is valid until the next open() or
    // closeAll(). `make` is called after the old screen has gone and the window has its new width,
    // and the screen takes the window's size before it is first shown.
    template <class T>
    T *open(int width, std::function<T *()> make) {
        closeAll();
        m_world.window.resize(width, 900);
        T *screen = make();
        screen->setParent(&m_world.window);
        screen->setGeometry(m_world.window.rect());
        screen->show();
        m_screen.reset(screen);
        settle();
        return screen;
    }
    TinhLuongScreen *home(int width) {
        return open<TinhLuongScreen>(width, [this] { return new TinhLuongScreen(m_world.device->container()); });
    }
    StaffSalaryConfigScreen *config(int width) {
        return open<StaffSalaryConfigScreen>(width, [this] { return new StaffSalaryConfigScreen(m_world.device->container()); });
    }
    PayrollReportScreen *report(int width, std::optional<PayrollPeriodModel> period = std::nullopt) {
        return open<PayrollReportScreen>(width, [this, period] { return new PayrollReportScreen(m_world.device->container(), period); });
    }
    // Closes from the top down: sheets, then side panels, then the pages pushed over the screen,
    // and the screen itself last, because the things above it may still refer to it.
    void closeAll() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        for (auto *side : m_world.window.findChildren<payroll_ui::SidePanelHost *>()) side->close();
        // m_screen is left out here since its unique_ptr deletes it below, and deleteLater on it
        // as well would free it twice. The other pages are deleted once the event loop runs, hence
        // a settle() before the reset.
        for (QWidget *page : m_world.window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (page != m_screen.get()) page->deleteLater();
        settle();
        m_screen.reset();
        settle();
    }
    // A wide screen has no options menu and gives an empty list.
    QStringList menuTexts(TinhLuongScreen *s) {
        QStringList out;
        if (!s->optionsMenu()) return out;
        for (QAction *a : s->optionsMenu()->actions()) out << a->text();
        return out;
    }
    void chooseFromMenu(TinhLuongScreen *s, const QString &text) { chooseFromMenu(s->optionsButton(), s->optionsMenu(), text); }
    // Goes the way a person does: the button opens the menu and a mouse click falls on the middle
    // of the item. The wait for visibility is needed because an action's geometry is of use only
    // in a menu that is laid out.
    void chooseFromMenu(QPushButton *button, QMenu *menu, const QString &text) {
        PRESS(button);
        QVERIFY(eventually([&] { return menu->isVisible(); }));
        for (QAction *a : menu->actions())
            if (a->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                return;
            }
        QFAIL(qPrintable("no menu item " + text));
    }
    // Creates the configuration or changes the one that exists. On a conflict just the mode, the
    // hourly rate and the base are replaced, so a second call keeps the first staff_name and all
    // other columns.
    void configure(const PgFixture::Account &who, const QString &name, const QString &mode, qint64 hourly, qint64 base = 0) {
        QVERIFY(sql("INSERT INTO staff_salary_configs (store_id, user_id, staff_name, salary_mode, hourly_rate, base_salary)"
                    " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (store_id, user_id) DO UPDATE SET salary_mode = excluded.salary_mode,"
                    " hourly_rate = excluded.hourly_rate, base_salary = excluded.base_salary",
                    {who.id, name, mode, hourly, base}));
    }
    // A closed shift of `minutes` from `start` local time.
    void shift(const PgFixture::Account &who, const QDateTime &start, int minutes) {
        // The database works out the end from the start and the minutes, so both stamps come from
        // one instant. The local start is sent as UTC text, which keeps the session time zone of
        // the database out of it.
        QVERIFY(sql("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out)"
                    " VALUES ($1, $2, 'p', $3::timestamptz, $3::timestamptz + make_interval(mins => $4))",
                    {who.id, start.toUTC().toString(Qt::ISODate), minutes}));
    }
    PeriodDetailScreen *periodPage() { return shownPage<PeriodDetailScreen>(&m_world.window); }
    // The period's card on the home, pressed; its page once shown.
    void openPeriod(TinhLuongScreen *home, const QString &id, PeriodDetailScreen *&page) {
        // The page comes back through the reference because QVERIFY returns from a void function
        // without a value. Clearing it first lets the caller see a failure in here: QVERIFY ends
        // just this helper, so callers check the page again.
        page = nullptr;
        // The tests write periods straight into the database, so the list must be asked to load
        // again before the card can be there.
        PRESS(home->refreshButton());
        // The cards of the list before stay until the reload has its answer.
        QVERIFY(eventually([&] { return home->header()->titleText()->text() != "Đang tải dữ liệu..."; }));
        QPushButton *card = nullptr;
        QVERIFY(eventually([&] { return (card = buttonNamed(home, "period_" + id)); }));
        PRESS(card);
        // Waits for the page's cards as well as the page, so a period without a single record
        // would time out here.
        QVERIFY(eventually([&] { return (page = periodPage()) && !page->cards().isEmpty(); }));
    }
    // The centred dialog named `name`, its button `index` pressed.
    void answerDialog(const QString &name, int index) {
        QWidget *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = openSheet<QWidget>(&m_world.window, name)); }));
        // The dialogs name their buttons by position. In these tests 0 is the button that closes
        // the not-ready notice, and 1 is the one that confirms recalculating or closing the
        // period.
        PRESS(dialog->findChild<QPushButton *>(name + "_" + QString::number(index)));
    }
    QString periodStatus(const QString &id) { return value("SELECT status FROM payroll_periods WHERE store_id = $1 AND id = $2", {id}); }
    // Runs before each test. The rows are deleted behind the application's back, so the cached
    // periods, the dispute count and the reports are dropped too, or the next test would start
    // from the figures of the last one.
    void reset() {
        QVERIFY(sql("DELETE FROM payroll_periods WHERE store_id = $1"));
        QVERIFY(sql("DELETE FROM staff_shifts WHERE store_id = $1"));
        QVERIFY(sql("DELETE FROM staff_salary_configs WHERE store_id = $1"));
        ProviderContainer &c = m_world.device->container();
        c.invalidate(payrollPeriodsProvider);
        c.invalidate(openDisputesCountProvider);
        invalidateAllReports(c);
    }
    // Returns null when no visible button has the name, which lets callers poll with it. The
    // layout is settled first, so a button about to be replaced is less likely to be returned.
    QPushButton *buttonNamed(QWidget *in, const QString &name) {
        settle();
        return visibleChild<QPushButton>(in, name);
    }
    // The editor on top once it is in place (a side panel slides in first).
    QWidget *topEditor() {
        // Gives null while a side panel is still sliding, so callers poll until it has arrived.
        // Pressing earlier would aim at a place the button is about to leave. An open side panel
        // is looked at before the sheets.
        settle();
        for (auto *side : m_world.window.findChildren<payroll_ui::SidePanelHost *>()) {
            if (!side->isOpen()) continue;
            QWidget *panel = side->findChild<QWidget *>("payrollSidePanel");
            // QRect::right() is left + width - 1, so a panel that touches the host's right edge
            // has right() == width() - 1. Any other value means that it is still moving.
            return panel && panel->geometry().right() == side->width() - 1 ? side->content() : nullptr;
        }
        // The last host in the list is taken as the one on top.
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(&m_world.window);
        return hosts.isEmpty() ? nullptr : hosts.last()->content();
    }

    // The accountant joins only for the tests that need a reader of the report, after the roster's count.
    void joinAccountant() {
        // The flag lasts as long as the test object, like the membership in the database, so a
        // second test that acts as the accountant does not add the member twice.
        if (m_accountantJoined) return;
        QVERIFY(m_world.fixture->addMember(m_world.store, m_accountant, QStringLiteral("Kế toán")));
        m_accountantJoined = true;
    }
    bool m_accountantJoined = false;
    // Three more baristas beside Lan, for the tests of a role of four; they join last so the roster's counts above hold.
    QList<PgFixture::Account> joinBaristas() {
        // Joins Mai, Hoa and Tú on the first call and returns the same three afterwards, in that
        // order. If a member cannot be added the result is empty, so callers check for a size of
        // three before they index it.
        if (m_baristas.isEmpty())
            for (const QString &name : {QStringLiteral("Mai"), QStringLiteral("Hoa"), QStringLiteral("Tú")}) {
                m_baristas << m_world.fixture->account(name);
                if (!m_world.fixture->addMember(m_world.store, m_baristas.last(), QStringLiteral("Pha chế"))) return {};
            }
        return m_baristas;
    }
    QList<PgFixture::Account> m_baristas;
    // A closed shift as `shift` makes it, its id back.
    QString shiftWithId(const PgFixture::Account &who, const QDateTime &start, int minutes) {
        // Returns the id because the audit sheet's rows and buttons are looked up by shift.
        return value("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out)"
                     " VALUES ($1, $2, 'p', $3::timestamptz, $3::timestamptz + make_interval(mins => $4)) RETURNING id::text",
                     {who.id, start.toUTC().toString(Qt::ISODate), minutes});
    }
    // The report's first staff card pressed: its audit sheet once in place.
    void openFirstAudit(PayrollReportScreen *screen, StaffShiftAuditSheet *&audit) {
        // Cleared first for the same reason as in openPeriod(): a QVERIFY that fails in here
        // leaves the caller with a null pointer to check.
        audit = nullptr;
        QVERIFY(eventually([&] { return screen->isReportShown(); }));
        // Tab 1 holds the staff cards. They are ranked by pay, so the first card is the person who
        // earned most in the range shown.
        PRESS(screen->tab(1));
        QVERIFY(!screen->staffCards().isEmpty());
        PRESS(screen->staffCards().first());
        // The cast fails while the panel is sliding or when another editor is on top, so the poll
        // ends only on the audit sheet in its final place.
        QVERIFY(eventually([&] { return (audit = qobject_cast<StaffShiftAuditSheet *>(topEditor())); }));
    }
    // A person's tap on the dimmed window above a sheet.
    void tapOutside(QWidget *content) {
        BottomSheetHost *host = BottomSheetHost::of(content);
        QVERIFY(host);
        // The host may be deleted as it closes. The QPointer then reads as null, and the poll must
        // test that before it asks isOpen().
        QPointer<BottomSheetHost> alive(host);
        // Eight pixels below the top edge, in the middle, is a spot that the sheet at the bottom
        // leaves uncovered, so the click lands on the dimmed part.
        QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(host->width() / 2, 8));
        QVERIFY(eventually([&] { return !alive || !alive->isOpen(); }));
    }
    // The decision dialog named `name` once shown.
    QWidget *decisionDialog(const QString &name) {
        // Returns null if the dialog does not come in time. A function with a return value cannot
        // use QVERIFY, so the caller makes that check.
        QWidget *dialog = nullptr;
        eventually([&] { return (dialog = openSheet<QWidget>(&m_world.window, name)); });
        return dialog;
    }
    // Seven columns in one text: overtime approved, its reason, by whom, overridden, forgotten,
    // the override's reason, by whom. concat_ws drops nulls, so each nullable column becomes '-'
    // to keep its place. An empty text stays empty and can be told from null: "f/-/-/t/f//Chủ
    // quán" has an empty override reason.
    QString shiftColumns(const QString &id) {
        return value("SELECT concat_ws('/', is_ot_approved, coalesce(ot_reason, '-'), coalesce(ot_approved_by, '-'), is_manager_overridden,"
                     " is_forgot_clockout, coalesce(override_reason, '-'), coalesce(override_by, '-'))"
                     " FROM staff_shifts WHERE store_id = $1 AND id = $2",
                     {id});
    }
    QStringList linesOf(QWidget *row, const char *name) {
        QStringList out;
        for (QLabel *l : row->findChildren<QLabel *>(name)) out << l->text();
        return out;
    }
    // The configuration screen's policy editor of the baristas, once in place.
    void openBaristaPolicy(PolicyEditor *&editor) {
        // Cleared first so that the caller can tell a failure in here. The window is 1000 wide,
        // which opens the editor in a side panel whose content is the PolicyEditor itself. In a
        // narrow window a sheet wraps it and this cast would not find it.
        editor = nullptr;
        StaffSalaryConfigScreen *screen = config(1000);
        QVERIFY(eventually([&] { return screen->policyView() && !screen->policyView()->cards().isEmpty(); }));
        QPushButton *card = buttonNamed(screen, "policy_Pha chế");
        QVERIFY(card);
        PRESS(card);
        QVERIFY(eventually([&] { return (editor = qobject_cast<PolicyEditor *>(topEditor())); }));
    }

private slots:
    // The rows are cleared before a test and not after it, so a test that stops early still leaves
    // a known start for the next one.
    void init() { reset(); }
    void cleanup() { closeAll(); }

    void theRosterShowsItsCoverage();
    void editorsOpenBesideOrBelow();
    void theEditorCreatesAndEdits();
    void aRolePolicyStartsFromItsDefaults();
    void aRolePolicyReadsAnEmptyLateDeductionAsNone();
    void aWaiterCannotConfigureOrSave();
    void theOwnerSeesEveryAction();
    void aReportReaderSeesOnlyTheReport();
    void aMemberWithoutRightsSeesNoActions();
    void oneDisputeShowsTheBanner();
    void theSheetProposesTheMonthAndMakesOnePeriod();
    void theHomeLoadsFailsAndRetries();
    void periodsFillOneCardOrAGrid();
    void theReportRanksStaffAndShowsEmptyDays();
    void periodModeShowsTheEvaluationOrTheStoredSum();
    void theNextPersonSeesNoCachedReport();
    void lanIsPaidWhatTheHandWorksOut();
    void aLostCreationAnswerLeavesOnePeriod();
    void theNavigatorLabelSlidesAndThePillsFill();
    void theOwnerTakesMarchFromDraftToPaid();
    void thePeriodPageFitsNarrowAndWide();
    void chipsSearchAndThePayslip();
    void aLostPaymentAnswerIsPaidOnceFromTheCard();
    void lanConfirmsAndDisputesHerPayslips();
    void twoPcsPayConfirmAndClose();
    void overwritingAppliesThePolicyToAllFour();
    void theReportsPillsAndMedals();
    void thePolicyEditorReadsAsItsSections();
    void theAuditButtonsStackBelow360();
    void auditDecisionsReloadTheReport();
    void aDecisionNeedsTheRightAtConfirmation();
    void aFailedDecisionShowsItsFailureText();
    void rolesAndMembersShowAsCardGrids();
    void recalculatingPaysTheMonthlyBaseOnceTheMonthIsWorked();
    void rolesGroupByTheirTextAsStored();
};

void TestTinhLuongScreens::theRosterShowsItsCoverage() {
    asOwner();
    StaffSalaryConfigScreen *screen = config(1000);
    QVERIFY(eventually([&] { return screen->coverageBadge() != nullptr; }));
    // The store has three members at this point: the owner, the waiter and Lan. This is why the
    // test stands before those in which the accountant and the baristas join.
    QCOMPARE(screen->coverageBadge()->text(), QString("0/3"));
    QCOMPARE(screen->coverageBadge()->property("tone").toString(), QString("#F57F17"));
    configure(m_world.owner.account, "Chủ quán", "M2", 0, 9000000);
    configure(m_world.waiter.account, "Phục vụ", "M1", 25000);
    configure(m_lan, "Lan", "M1", 30000);
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return screen->coverageBadge() && screen->coverageBadge()->text() == "3/3"; }));
    // The badge turns green once all members are configured, and is amber below that. The 0/0 of
    // the empty roster further down stays amber too, so equal numbers alone do not make it green.
    QCOMPARE(screen->coverageBadge()->property("tone").toString(), QString("#2E7D32"));
    QVERIFY(screen->policyView());
    saveScreen(&m_world.window, "payroll_config_1_roles_all_configured");
    PRESS(screen->segment(1));
    QVERIFY(screen->employeeView());
    QCOMPARE(screen->employeeView()->filterChip(1)->text(), QString("Đã cấu hình (3)"));
    QCOMPARE(screen->employeeView()->filterChip(2)->text(), QString("Chưa cấu hình (0)"));
    // Typed in lower case while the name is "Lan", so the search has to ignore case.
    screentest::typeText(screen->employeeView()->search(), "lan");
    QCOMPARE(screen->employeeView()->rows().size(), 1);
    saveScreen(&m_world.window, "payroll_config_2_members_search");

    // A store this account cannot read has nobody to configure.
    SessionData other = *m_world.device->container().read(sessionProvider);
    other.storeId = QStringLiteral("00000000-0000-4000-8000-000000000001");
    other.isOwner = true;
    m_world.device->container().notifier(sessionProvider).setSession(other);
    QVERIFY(eventually([&] { return screen->emptyText() != nullptr; }));
    QCOMPARE(screen->emptyText()->text(), QString("Chưa có nhân viên để thiết lập lương"));
    QCOMPARE(screen->coverageBadge()->text(), QString("0/0"));
    QCOMPARE(screen->coverageBadge()->property("tone").toString(), QString("#F57F17"));
    saveScreen(&m_world.window, "payroll_config_3_empty_roster");
}

void TestTinhLuongScreens::editorsOpenBesideOrBelow() {
    asOwner();
    // The two sides of the limit: 700 is the narrowest window that opens a side panel and 699 the
    // widest that opens a sheet. Moving the limit by one pixel in either direction fails one pass.
    for (int width : {700, 699}) {
        StaffSalaryConfigScreen *screen = config(width);
        QVERIFY(eventually([&] { return screen->coverageBadge() != nullptr; }));
        PRESS(screen->segment(1));
        QPushButton *lan = nullptr;
        QVERIFY(eventually([&] { return (lan = buttonNamed(screen, "employee_" + m_lan.id)); }));
        PRESS(lan);
        QWidget *editor = nullptr;
        QVERIFY(eventually([&] { return (editor = topEditor()); }));
        // Searched from the window because the panel covers the whole window and is not a child of
        // the screen. In the sheet case a host may still be found, so its state is checked as well
        // as its presence.
        auto *side = qobject_cast<payroll_ui::SidePanelHost *>(editor->window()->findChild<payroll_ui::SidePanelHost *>());
        if (width == 700) {
            QVERIFY2(side && side->isOpen(), "700 wide opens a side panel");
            QVERIFY(BottomSheetHost::openHosts(&m_world.window).isEmpty());
            // Waits for the end of the slide and for the width of 560 that the member's editor
            // asks for. The role's policy editor opens at 620.
            QVERIFY(eventually([&] {
                QWidget *panel = side->findChild<QWidget *>("payrollSidePanel");
                return panel && panel->geometry().right() == side->width() - 1 && panel->width() == 560;
            }));
            saveScreen(&m_world.window, "payroll_config_4_side_panel_700");
        } else {
            QVERIFY2(!side || !side->isOpen(), "699 wide opens no side panel");
            QCOMPARE(BottomSheetHost::openHosts(&m_world.window).size(), 1);
            saveScreen(&m_world.window, "payroll_config_5_sheet_699");
        }
        // Each pass opens a screen of its own, so the editor of this width is closed before the
        // next window size is set.
        closeAll();
    }
}

void TestTinhLuongScreens::theEditorCreatesAndEdits() {
    asOwner();
    StaffSalaryConfigScreen *screen = config(1000);
    QVERIFY(eventually([&] { return screen->coverageBadge() != nullptr; }));
    PRESS(screen->segment(1));
    QPushButton *row = nullptr;
    QVERIFY(eventually([&] { return (row = buttonNamed(screen, "employee_" + m_lan.id)); }));
    PRESS(row);
    EditSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = qobject_cast<EditSheet *>(topEditor())); }));
    QCOMPARE(sheet->findChild<QLabel *>("editTitle")->text(), QString("Thêm cấu hình lương"));
    // The staff options come from the back end. Until they have loaded, the picker has nothing to
    // select and the checks below would read an unfinished form.
    QVERIFY(eventually([&] { return !sheet->isLoadingOptions(); }));
    QCOMPARE(sheet->selected()->userId, m_lan.id);
    QCOMPARE(sheet->roleInput()->text(), QString("Pha chế"));
    // The start alone is compared, so the entry may carry more text after the role.
    QVERIFY(sheet->staffPicker()->currentText().startsWith("Lan  ·  Pha chế"));
    // The owner is never offered.
    for (const StaffOption &o : sheet->options()) QVERIFY(o.userId != m_world.owner.account.id);
    // A new configuration starts from the default rate of 25,000. It is replaced below, so the
    // saved 30000 proves that the typed value is the one written.
    QCOMPARE(sheet->form()->input("hourly")->text(), QString("25000"));
    PRESS(sheet->form()->modeCard("M1"));
    replaceText(sheet->form()->input("hourly"), "30000");
    // Only digits go into a money field.
    screentest::typeText(sheet->form()->input("hourly"), "x");
    QCOMPARE(sheet->form()->input("hourly")->text(), QString("30000"));
    saveScreen(&m_world.window, "payroll_editor_1_new");
    PRESS(sheet->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Đã lưu cấu hình lương ✅"; }));
    // Joins the columns into one text so that one comparison covers the row. The name and the role
    // come from the chosen member, and the 26 expected days from the form's default, since the
    // test types none of them.
    QCOMPARE(value("SELECT salary_mode || '/' || hourly_rate::bigint || '/' || staff_name || '/' || role || '/' || expected_days"
                   " FROM staff_salary_configs WHERE store_id = $1 AND user_id = $2",
                   {m_lan.id}),
             QString("M1/30000/Lan/Pha chế/26"));
    // The badge must rise without a press on refresh, because saving is what makes the roster load
    // again.
    QVERIFY(eventually([&] { return screen->coverageBadge() && screen->coverageBadge()->text() == "1/3"; }));

    // Editing: the configuration's own values, and a mode's hidden rate kept.
    PRESS(screen->segment(1));
    // The row is looked up afresh, since the roster has loaded again after the save and the
    // earlier pointer may belong to a button that is gone.
    QVERIFY(eventually([&] { return (row = buttonNamed(screen, "employee_" + m_lan.id)); }));
    PRESS(row);
    QVERIFY(eventually([&] { return (sheet = qobject_cast<EditSheet *>(topEditor())); }));
    QCOMPARE(sheet->findChild<QLabel *>("editTitle")->text(), QString("Chỉnh cấu hình lương"));
    QCOMPARE(sheet->findChild<QLineEdit *>("lockedStaff")->text(), QString("Lan"));
    QCOMPARE(sheet->form()->input("hourly")->text(), QString("30000"));
    // No base was typed for the hourly mode, and the field opens empty and not with a 0. The
    // role's policy editor differs here and shows "0".
    QCOMPARE(sheet->form()->input("base")->text(), QString());
    QCOMPARE(sheet->form()->input("otThreshold")->text(), QString("8.0"));
    PRESS(sheet->form()->modeCard("M2"));
    // The hourly rate is hidden under M2 but not cleared. The last check of this test finds 30000
    // still stored, so changing the mode does not lose the earlier rate.
    QVERIFY(!sheet->form()->input("hourly")->isVisible());
    // M2 pays a fixed base, so saving with an empty one is refused. The form stays open, and the
    // next steps correct it field by field.
    PRESS(sheet->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Vui lòng nhập lương cơ bản hợp lệ (>0)."; }));
    replaceText(sheet->form()->input("base"), "7000000");
    // 32 is one past the upper limit of 31 standard days. The 31 typed afterwards is accepted,
    // which fixes the limit as inclusive.
    replaceText(sheet->form()->input("days"), "32");
    PRESS(sheet->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Số ngày làm chuẩn phải từ 1 đến 31."; }));
    replaceText(sheet->form()->input("days"), "31");
    saveScreen(&m_world.window, "payroll_editor_2_edit");
    PRESS(sheet->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Đã lưu cấu hình lương ✅"; }));
    QCOMPARE(value("SELECT salary_mode || '/' || base_salary::bigint || '/' || hourly_rate::bigint || '/' || expected_days"
                   " FROM staff_salary_configs WHERE store_id = $1 AND user_id = $2",
                   {m_lan.id}),
             QString("M2/7000000/30000/31"));
}

// With nobody in the role configured, the editor opens on its own defaults and on the scope that
// fills in unconfigured members only.
void TestTinhLuongScreens::aRolePolicyStartsFromItsDefaults() {
    asOwner();
    PolicyEditor *editor = nullptr;
    openBaristaPolicy(editor);
    QCOMPARE(editor->mode(), QString("M1"));
    // The amounts are compared as the fields show them, so a zero is written out here and the
    // threshold has its decimal.
    const QList<std::pair<QString, QString>> defaults{{"base", "0"},          {"hourly", "25000"},        {"daily", "0"},
                                                      {"days", "26"},         {"otThreshold", "8.0"},     {"otMultiplier", "1.5"},
                                                      {"fixedBonus", "0"},    {"attendanceBonus", "0"},   {"allowance", "0"},
                                                      {"late", "50000"}};
    for (const auto &[name, text] : defaults) QCOMPARE(editor->input(name)->text(), text);
    QCOMPARE(editor->scope(), PolicyApplyScope::unconfiguredOnly);
    QVERIFY(editor->window()->findChild<payroll_ui::SidePanelHost *>());
    QCOMPARE(editor->window()->findChild<payroll_ui::SidePanelHost *>()->findChild<QWidget *>("payrollSidePanel")->width(), 620);
    saveScreen(&m_world.window, "payroll_policy_1_defaults");
    PRESS(editor->saveButton());
    // Lan is the only barista at this point, hence one person. The other three join in later
    // tests, which is why those come after this one.
    QVERIFY(eventually([&] { return snackText() == "Đã áp dụng chính sách cho 1 nhân viên."; }));
    QCOMPARE(value("SELECT salary_mode || '/' || hourly_rate::bigint || '/' || staff_name FROM staff_salary_configs"
                   " WHERE store_id = $1 AND user_id = $2",
                   {m_lan.id}),
             QString("M1/25000/Lan"));
}

// A person's own form refuses an empty late deduction; a role's policy reads it as none.
void TestTinhLuongScreens::aRolePolicyReadsAnEmptyLateDeductionAsNone() {
    asOwner();
    PolicyEditor *editor = nullptr;
    openBaristaPolicy(editor);
    // Cleared and not set to 0, because the empty text is the case under test. The role's policy
    // saves it as a stored 0.
    editor->input("late")->clear();
    PRESS(editor->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Đã áp dụng chính sách cho 1 nhân viên."; }));
    QCOMPARE(value("SELECT deduction_per_late::bigint::text FROM staff_salary_configs WHERE store_id = $1 AND user_id = $2", {m_lan.id}),
             QString("0"));
}

void TestTinhLuongScreens::aWaiterCannotConfigureOrSave() {
    asWaiter();
    StaffSalaryConfigScreen *screen = config(1000);
    // The waiter's refusal comes from the deny setting written in prepare(). The poll waits for
    // the refusing gate by name, because another gate may stand in its place while the permissions
    // load.
    QVERIFY(eventually([&] { return screen->gate() && screen->gate()->objectName() == "permissionRefused"; }));
    QCOMPARE(screen->gate()->findChild<QLabel *>("gateText")->text(), QString("Bạn không có quyền quản lý cấu hình lương"));
    saveScreen(&m_world.window, "payroll_config_6_refused");
    // The editor opened past the screen's gate still checks the right before saving.
    StaffMember lan;
    lan.id = m_lan.id;
    lan.name = QStringLiteral("Lan");
    lan.role = QStringLiteral("Pha chế");
    // Built directly, with no existing configuration and a callback that does nothing, to reach
    // the save button by a way the screen would not offer. The sheet then belongs to the host that
    // shows it.
    auto *editor = new EditSheet(m_world.device->container(), std::nullopt, lan, [] {});
    payroll_ui::showResponsiveEditor(screen, editor, 560);
    // Waits until the options are in, so that the message below can only come from the permission
    // check and not from an unfinished form.
    QVERIFY(eventually([&] { return topEditor() == editor && !editor->isLoadingOptions(); }));
    PRESS(editor->saveButton());
    QVERIFY(eventually([&] { return snackText() == "❌ Bạn không có quyền quản lý cấu hình lương."; }));
    // The message alone would not prove the refusal. The empty table shows that nothing was sent
    // before it appeared.
    QCOMPARE(value("SELECT count(*)::text FROM staff_salary_configs WHERE store_id = $1"), QString("0"));
}

void TestTinhLuongScreens::theOwnerSeesEveryAction() {
    asOwner();
    TinhLuongScreen *screen = home(1000);
    QVERIFY(eventually([&] { return screen->actionButtons().size() == 3; }));
    QStringList tips;
    QStringList icons;
    for (QPushButton *b : screen->actionButtons()) {
        tips << b->toolTip();
        icons << b->property("iconName").toString();
        // Wide buttons carry an icon and no text, so the tooltip is what names the action.
        QVERIFY(b->text().isEmpty());
    }
    QCOMPARE(tips, (QStringList{"Tạo kỳ", "Báo cáo", "Cấu hình"}));
    QCOMPARE(icons, (QStringList{"add", "bar_chart", "tune"}));
    // The two forms exclude each other: single buttons when wide, one menu when narrow. The
    // opposite check follows once the window is resized.
    QVERIFY(!screen->optionsButton());
    QCOMPARE(screen->refreshButton()->toolTip(), QString("Làm mới"));
    QVERIFY(eventually([&] { return screen->header()->titleText()->text() == "Chưa có kỳ lương"; }));
    QCOMPARE(screen->header()->figureText()->text(), QString("Tạo kỳ đầu tiên để bắt đầu quản lý lương"));
    QCOMPARE(screen->header()->periodsMetric()->value(), QString("0"));
    QCOMPARE(screen->header()->paidMetric()->value(), QString("0/0"));
    // The second line depends on the rights. Someone who may create a period is told how, while a
    // reader of the report is told to wait for one.
    QCOMPARE(screen->periodList()->stateTexts(), (QStringList{"Chưa có kỳ lương nào", "Nhấn \"Tạo kỳ\" để bắt đầu tính lương"}));
    QVERIFY(screen->header()->button("headerCreate") && screen->header()->button("headerReport") && screen->header()->button("headerConfig"));
    QCOMPARE(screen->header()->button("headerCreate")->text(), QString("Tạo kỳ lương"));
    QCOMPARE(screen->header()->button("headerCreate")->property("iconName").toString(), QString("add"));
    QCOMPARE(screen->header()->button("headerReport")->property("iconName").toString(), QString("insights"));
    QCOMPARE(screen->header()->button("headerConfig")->property("iconName").toString(), QString("tune"));
    QCOMPARE(screen->header()->periodsMetric()->findChild<MaterialIconView *>("metricIcon")->name(), QString("calendar_month"));
    QCOMPARE(screen->header()->paidMetric()->findChild<MaterialIconView *>("metricIcon")->name(), QString("check_circle"));
    QCOMPARE(screen->periodList()->findChild<MaterialIconView *>("periodEmptyIcon")->name(), QString("receipt_long"));
    saveScreen(&m_world.window, "payroll_home_1_owner_wide");
    // Resizes the screen that is already open, so the change to the menu has to come from the
    // resize and not from building the screen at another width.
    m_world.window.resize(480, 900);
    screen->setGeometry(m_world.window.rect());
    settle();
    QVERIFY(screen->optionsButton());
    QCOMPARE(screen->optionsButton()->toolTip(), QString("Tùy chọn"));
    QCOMPARE(menuTexts(screen), (QStringList{"Tạo kỳ", "Báo cáo", "Cấu hình"}));
    QVERIFY(screen->actionButtons().isEmpty());
    saveScreen(&m_world.window, "payroll_home_2_owner_narrow");
    chooseFromMenu(screen, "Cấu hình");
    QVERIFY(eventually([&] { return shownPage<StaffSalaryConfigScreen>(&m_world.window) != nullptr; }));
}

void TestTinhLuongScreens::aReportReaderSeesOnlyTheReport() {
    asAccountant();
    TinhLuongScreen *screen = home(480);
    QVERIFY(eventually([&] { return screen->optionsButton() != nullptr; }));
    QCOMPARE(menuTexts(screen), QStringList{"Báo cáo"});
    QVERIFY(eventually([&] { return screen->periodList()->stateTexts() == QStringList{"Chưa có kỳ lương nào", "Đang chờ tạo kỳ lương mới"}; }));
    QVERIFY(!screen->header()->button("headerCreate") && screen->header()->button("headerReport") && !screen->header()->button("headerConfig"));
    saveScreen(&m_world.window, "payroll_home_3_report_reader_narrow");
    chooseFromMenu(screen, "Báo cáo");
    PayrollReportScreen *page = nullptr;
    QVERIFY(eventually([&] { return (page = shownPage<PayrollReportScreen>(&m_world.window)); }));
    // There is no period yet, so the report opens on the calendar range with no period set. The
    // second visit below must carry the newest one.
    QVERIFY(!page->currentParam().payrollPeriod);
    PRESS(page->findChild<QPushButton *>("pageBack"));
    QVERIFY(eventually([&] { return !shownPage<PayrollReportScreen>(&m_world.window); }));

    // With periods the report opens on the newest.
    QVERIFY(sql("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, created_at) VALUES"
                " ($1, 'Tháng 1/2025', '2025-01-01', '2025-01-31', 'paid', now() - interval '40 days'),"
                " ($1, 'Tháng 2/2025', '2025-02-01', '2025-02-28', 'approved', now())"));
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return screen->periodList()->cards().size() == 2; }));
    QCOMPARE(screen->periodList()->cards().first()->property("periodName").toString(), QString("Tháng 2/2025"));
    chooseFromMenu(screen, "Báo cáo");
    QVERIFY(eventually([&] { return (page = shownPage<PayrollReportScreen>(&m_world.window)); }));
    QVERIFY(page->currentParam().payrollPeriod);
    QCOMPARE(page->currentParam().payrollPeriod->name, QString("Tháng 2/2025"));
    PRESS(page->findChild<QPushButton *>("pageBack"));
    QVERIFY(eventually([&] { return !shownPage<PayrollReportScreen>(&m_world.window); }));

    // A period opens its page, whose one action is its report.
    PRESS(screen->periodList()->cards().last());
    PeriodDetailScreen *detail = nullptr;
    QVERIFY(eventually([&] { return (detail = periodPage()) && detail->optionsButton(); }));
    QCOMPARE(detail->findChild<QLabel *>("pageTitle")->text(), QString("Tháng 1/2025"));
    QVERIFY(qobject_cast<ElidedLabel *>(detail->findChild<QLabel *>("pageTitle")));  // one line, cut with "…"
    QCOMPARE(detail->actionTexts(), QStringList{"Báo cáo KPI"});
    chooseFromMenu(detail->optionsButton(), detail->optionsMenu(), "Báo cáo KPI");
    // Asks for a period as well as the page, since the report pages of the two visits before had
    // the same type.
    QVERIFY(eventually([&] { return (page = shownPage<PayrollReportScreen>(&m_world.window)) && page->currentParam().payrollPeriod; }));
    QCOMPARE(page->currentParam().payrollPeriod->name, QString("Tháng 1/2025"));

    screen = home(1000);
    QVERIFY(eventually([&] { return screen->actionButtons().size() == 1; }));
    QCOMPARE(screen->actionButtons().first()->toolTip(), QString("Báo cáo"));
    saveScreen(&m_world.window, "payroll_home_4_report_reader_wide");
}

void TestTinhLuongScreens::aMemberWithoutRightsSeesNoActions() {
    asWaiter();
    TinhLuongScreen *screen = home(480);
    // The missing buttons prove something only once the permissions have arrived. While they load,
    // an owner would see no actions either.
    QVERIFY(eventually([&] { return !m_world.device->container().read(userActionPermsProvider).isLoading(); }));
    settle();
    QVERIFY(!screen->optionsButton());
    QVERIFY(screen->actionButtons().isEmpty());
    // Refreshing needs no right, so this button stays when all the actions are gone.
    QVERIFY(screen->refreshButton()->isVisible());
    saveScreen(&m_world.window, "payroll_home_5_no_rights_narrow");
    screen = home(1000);
    settle();
    QVERIFY(!screen->optionsButton());
    QVERIFY(screen->actionButtons().isEmpty());
}

void TestTinhLuongScreens::oneDisputeShowsTheBanner() {
    asOwner();
    // The chain needs its ids in order: the dispute points to a record and the record to a period,
    // so each insert returns its id for the next one.
    const QString periodId = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date) VALUES ($1, 'Tháng 2/2025',"
                                   " '2025-02-01', '2025-02-28') RETURNING id::text");
    const QString recordId = value("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name) VALUES ($1, $2, $3, 'Lan')"
                                   " RETURNING id::text",
                                   {periodId, m_lan.id});
    QVERIFY(sql("INSERT INTO payroll_disputes (store_id, record_id, user_id, message) VALUES ($1, $2, $3, 'Thiếu giờ')", {recordId, m_lan.id}));
    TinhLuongScreen *screen = home(1000);
    QVERIFY(eventually([&] { return screen->disputeBanner() != nullptr; }));
    QCOMPARE(screen->disputeBanner()->message(), QString("1 khiếu nại cần giải quyết"));
    QCOMPARE(screen->disputeBanner()->findChild<MaterialIconView *>("disputeFlag")->name(), QString("flag"));
    QCOMPARE(screen->disputeBanner()->findChild<MaterialIconView *>("disputeChevron")->name(), QString("chevron_right"));
    saveScreen(&m_world.window, "payroll_home_6_dispute");
    PRESS(screen->disputeBanner());
    QVERIFY(eventually([&] { return snackText() == "⚠️ Có 1 khiếu nại. Mở phiếu lương để trả lời."; }));
    // The note uses the error kind, the same as a failed action, although pressing the banner has
    // not failed.
    QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
    // A reload that finds the same count leaves the banner where the finger is: a banner drawn anew
    // on every answer is, for a moment, not yet laid out, and a tap then lands on what is behind it.
    const QPointer<DisputeBanner> shown = screen->disputeBanner();
    PRESS(screen->refreshButton());
    // Both loads must have finished before the pointer is compared. Checked earlier, the banner
    // would still be there simply because no answer had come yet.
    QVERIFY(eventually([&] { return !m_world.device->container().read(payrollPeriodsProvider).isLoading()
                                    && !m_world.device->container().read(openDisputesCountProvider).isLoading(); }));
    settle();
    // The QPointer turns null if the banner is deleted, so this line and the comparison below
    // together prove that the same widget is still in use.
    QVERIFY(shown);
    QCOMPARE(screen->disputeBanner(), shown.data());
    QVERIFY(shown->isVisible());
    QVERIFY(sql("INSERT INTO payroll_disputes (store_id, record_id, user_id, message) VALUES ($1, $2, $3, 'Sai phụ cấp')", {recordId, m_lan.id}));
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return screen->disputeBanner() && screen->disputeBanner()->message() == "2 khiếu nại cần giải quyết"; }));
    PRESS(screen->disputeBanner());
    QVERIFY(eventually([&] { return snackText() == "⚠️ Có 2 khiếu nại. Mở phiếu lương để trả lời."; }));
    // A resolved dispute no longer counts. When the count falls to zero the banner is removed, and
    // no "0" is shown.
    QVERIFY(sql("UPDATE payroll_disputes SET status = 'resolved' WHERE store_id = $1"));
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return screen->disputeBanner() == nullptr; }));
}

void TestTinhLuongScreens::theSheetProposesTheMonthAndMakesOnePeriod() {
    asOwner();
    // Fixes the date, because the sheet proposes the month of today. On 5 March 2025 this is 1 to
    // 31 March with the name "Tháng 3/2025".
    ScopedTestClock clock(localUtc(QDate(2025, 3, 5), QTime(10, 0)));
    TinhLuongScreen *screen = home(1000);
    QVERIFY(eventually([&] { return screen->actionButtons().size() == 3; }));
    PRESS(screen->actionButtons().first());
    CreatePeriodSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = qobject_cast<CreatePeriodSheet *>(topEditor())); }));
    QCOMPARE(sheet->nameField()->text(), QString("Tháng 3/2025"));
    QCOMPARE(sheet->from(), QDate(2025, 3, 1));
    QCOMPARE(sheet->to(), QDate(2025, 3, 31));
    QCOMPARE(sheet->fromTile()->findChild<QLabel *>("dateText")->text(), QString("01/03/2025"));
    QCOMPARE(sheet->toTile()->findChild<QLabel *>("dateText")->text(), QString("31/03/2025"));
    saveScreen(&m_world.window, "payroll_home_7_create_sheet");
    // Three blanks and not an empty field: the name is trimmed before the check, so blanks are
    // refused as well. The count of 0 below shows that the refusal comes before any write.
    replaceText(sheet->nameField()->lineEdit(), "   ");
    PRESS(sheet->createButton());
    QVERIFY(eventually([&] { return snackText() == "Vui lòng nhập tên kỳ lương"; }));
    QCOMPARE(value("SELECT count(*)::text FROM payroll_periods WHERE store_id = $1"), QString("0"));
    saveScreen(&m_world.window, "payroll_home_7a_create_sheet_no_name");
    // The message goes away after its time, clear of the sheet's button.
    clock->advance(SnackBar::kDefaultDuration);
    QVERIFY(eventually([&] { return !SnackBar::current(&m_world.window); }));

    // A new start renames the period after its month over what was typed; the end is left as it was.
    replaceText(sheet->nameField()->lineEdit(), "Kỳ của tôi");
    PRESS(sheet->fromTile());
    QCalendarWidget *calendar = nullptr;
    QVERIFY(eventually([&] { return (calendar = openCalendar(&m_world.window)); }));
    QCOMPARE(calendar->minimumDate(), QDate(2024, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate(2030, 1, 1));
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 1));
    // The day itself is kept, so the start becomes the 3rd and not the 1st of November, while the
    // name follows the month.
    calendar->setSelectedDate(QDate(2025, 11, 3));
    PRESS(pickerButton(&m_world.window, "Chọn"));
    QVERIFY(eventually([&] { return !openCalendar(&m_world.window); }));
    QCOMPARE(sheet->nameField()->text(), QString("Tháng 11/2025"));
    QCOMPARE(sheet->from(), QDate(2025, 11, 3));
    QCOMPARE(sheet->to(), QDate(2025, 3, 31));
    saveScreen(&m_world.window, "payroll_home_7b_create_sheet_renamed");
    // Typed again so that the next change can show the difference: choosing an end date keeps a
    // typed name, while choosing a start replaces it.
    replaceText(sheet->nameField()->lineEdit(), "Tháng 11 (bù)");
    PRESS(sheet->toTile());
    QVERIFY(eventually([&] { return (calendar = openCalendar(&m_world.window)); }));
    calendar->setSelectedDate(QDate(2025, 11, 30));
    PRESS(pickerButton(&m_world.window, "Chọn"));
    QVERIFY(eventually([&] { return !openCalendar(&m_world.window); }));
    QCOMPARE(sheet->nameField()->text(), QString("Tháng 11 (bù)"));
    QCOMPARE(sheet->to(), QDate(2025, 11, 30));
    // A cancelled picker changes nothing.
    PRESS(sheet->fromTile());
    QVERIFY(eventually([&] { return (calendar = openCalendar(&m_world.window)); }));
    // Selects another date before cancelling. Without this step the unchanged sheet would prove
    // nothing.
    calendar->setSelectedDate(QDate(2024, 2, 2));
    PRESS(pickerButton(&m_world.window, "Hủy"));
    QVERIFY(eventually([&] { return !openCalendar(&m_world.window); }));
    QCOMPARE(sheet->from(), QDate(2025, 11, 3));
    QCOMPARE(sheet->nameField()->text(), QString("Tháng 11 (bù)"));

    // The sheet has the id before anything is written, and the inserted row must carry that same
    // id. This is what lets a retry after a lost answer be recognised as the same period.
    const QString id = sheet->periodId();
    PRESS(sheet->createButton());
    QVERIFY(eventually([&] { return snackText() == "✅ Đã tạo kỳ lương \"Tháng 11 (bù)\" thành công!"; }));
    QCOMPARE(value("SELECT id::text || '/' || name || '/' || status || '/' || period_type || '/' || from_date || '/' || to_date"
                   " FROM payroll_periods WHERE store_id = $1"),
             id + "/Tháng 11 (bù)/draft/monthly/2025-11-03/2025-11-30");
    // The home shows the new card without a press on refresh, since creating a period makes its
    // list load again.
    QVERIFY(eventually([&] { return screen->periodList()->cards().size() == 1; }));
    QCOMPARE(screen->header()->titleText()->text(), QString("Tháng 11 (bù)"));
}

void TestTinhLuongScreens::theHomeLoadsFailsAndRetries() {
    // A device of its own is needed because the transport is given at start and the shared device
    // uses the real one. The test keeps the pointer so that it can end the outage later.
    auto outage = std::make_shared<PeriodsOutage>();
    AppDevice device(*m_world.backend);
    device.start(outage);
    E2E_AWAIT(in, device.signIn(m_world.owner.account.phone, m_world.owner.account.password));
    QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    QVERIFY(sql("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status) VALUES ($1, 'Tháng 2/2025', '2025-02-01',"
                " '2025-02-28', 'paid')"));
    closeAll();
    m_world.window.resize(1000, 900);
    // Built by hand and not through open(), which settles before it returns. The loading texts
    // must be read at once, before the delayed failure arrives.
    auto *screen = new TinhLuongScreen(device.container(), &m_world.window);
    screen->setGeometry(m_world.window.rect());
    screen->show();
    m_screen.reset(screen);
    // Before the first answer.
    QCOMPARE(screen->header()->titleText()->text(), QString("Đang tải dữ liệu..."));
    QCOMPARE(screen->header()->figureText()->text(), QString("Vui lòng chờ trong giây lát"));
    // The metrics show a dash while nothing is known, and again after the failure. A 0 would claim
    // that the store has no periods.
    QCOMPARE(screen->header()->periodsMetric()->value(), QString("—"));
    QCOMPARE(screen->header()->paidMetric()->value(), QString("—"));
    QVERIFY(screen->periodList()->state() && screen->periodList()->state()->objectName() == "periodLoading");
    QCoreApplication::processEvents();  // laid out, while the answer is still on its way
    QVERIFY(screen->periodList()->state() && screen->periodList()->state()->objectName() == "periodLoading");
    QVERIFY(screen->periodList()->state()->findChild<QWidget *>("periodSpinner")->isVisible());
    saveScreen(&m_world.window, "payroll_home_10_loading");

    QVERIFY(eventually([&] { return screen->periodList()->retryButton() != nullptr; }));
    QCOMPARE(screen->periodList()->stateTexts(),
             (QStringList{"Không thể tải dữ liệu kỳ lương", "Vui lòng kiểm tra lại kết nối và thử lại."}));
    QCOMPARE(screen->periodList()->retryButton()->text(), QString("Thử lại"));
    QCOMPARE(screen->periodList()->retryButton()->property("iconName").toString(), QString("refresh"));
    QCOMPARE(screen->periodList()->findChild<MaterialIconView *>("periodErrorIcon")->name(), QString("error_outline"));
    QCOMPARE(screen->header()->titleText()->text(), QString("Chưa tải được tổng quan"));
    QCOMPARE(screen->header()->figureText()->text(), QString("Làm mới để thử tải lại dữ liệu"));
    QCOMPARE(screen->header()->paidMetric()->value(), QString("—"));
    saveScreen(&m_world.window, "payroll_home_11_failed");

    outage->down = false;
    // The retry reuses the same screen and client. With the flag cleared the request goes through,
    // and the error state must give way to the card.
    PRESS(screen->periodList()->retryButton());
    QVERIFY(eventually([&] { return screen->periodList()->cards().size() == 1; }));
    QCOMPARE(screen->header()->titleText()->text(), QString("Tháng 2/2025"));
    // One paid period out of one. The first number counts the periods that are paid and the second
    // counts all of them.
    QCOMPARE(screen->header()->paidMetric()->value(), QString("1/1"));
    QVERIFY(!screen->periodList()->state());
    // The device is local to this test and the screen reads from its container, so the screen must
    // go first. cleanup() runs after the test has returned, which would be too late.
    m_screen.reset();
    settle();
}

void TestTinhLuongScreens::periodsFillOneCardOrAGrid() {
    asAccountant();
    // The half đồng is there on purpose: 2,750,400.5 must show as 2.750.401đ on the card and in
    // the header, so a half is rounded up.
    QVERIFY(sql("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, total_amount, created_at) VALUES"
                " ($1, 'Tháng 3/2025', '2025-03-01', '2025-03-31', 'paid', 2750400.5, now())"));
    TinhLuongScreen *screen = home(1300);
    QVERIFY(eventually([&] { return screen->periodList()->cards().size() == 1; }));
    // A later answer (the live totals, a change heard) may lay the list out again with new cards:
    // the card looked at is the one shown once it has settled.
    settle();
    QCOMPARE(screen->periodList()->cards().size(), 1);
    QPushButton *only = screen->periodList()->cards().first();
    QCOMPARE(only->height(), PeriodList::kCardHeight);
    // A single period takes the whole width of the list and is not held to the 600 that limits a
    // card in the grid.
    QCOMPARE(only->width(), screen->periodList()->width());
    QVERIFY(only->width() > 600);
    QCOMPARE(only->findChild<QLabel *>("periodDates")->text(), QString("2025-03-01 → 2025-03-31"));
    QCOMPARE(only->findChild<QLabel *>("periodStatus")->text(), QString("Đã trả"));
    QCOMPARE(only->findChild<MaterialIconView *>("periodStatusIcon")->name(), QString("check_circle"));
    QCOMPARE(only->findChild<QLabel *>("periodTotal")->text(), QString("2.750.401đ"));
    QCOMPARE(only->findChild<QLabel *>("periodAction")->text(), QString("Xem chi tiết"));
    QCOMPARE(only->findChild<MaterialIconView *>("periodActionArrow")->name(), QString("arrow_forward"));
    QCOMPARE(screen->header()->figureText()->text(), QString("2.750.401đ"));
    saveScreen(&m_world.window, "payroll_home_12_one_period");

    // Newest first: a draft, one waiting for review, an approved one, a paid one with a long name.
    QVERIFY(sql("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, created_at) VALUES"
                " ($1, 'Kỳ lương bù của tháng tư năm hai nghìn không trăm hai mươi lăm cho cả quán', '2025-04-01', '2025-04-30',"
                "  'paid', now() + interval '1 minute'),"
                " ($1, 'Tháng 5/2025', '2025-05-01', '2025-05-31', 'approved', now() + interval '2 minutes'),"
                " ($1, 'Tháng 6/2025', '2025-06-01', '2025-06-30', 'pending_review', now() + interval '3 minutes'),"
                " ($1, 'Tháng 7/2025', '2025-07-01', '2025-07-31', 'draft', now() + interval '4 minutes')"));
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return screen->periodList()->cards().size() == 5; }));
    settle();
    QCOMPARE(screen->header()->periodsMetric()->value(), QString("5"));
    // Two of the five are paid: March and the long-named one. The approved period does not count
    // as paid.
    QCOMPARE(screen->header()->paidMetric()->value(), QString("2/5"));
    QCOMPARE(screen->header()->titleText()->text(), QString("Tháng 7/2025"));
    QStringList statuses, badgeIcons, actions;
    for (QPushButton *card : screen->periodList()->cards()) {
        statuses << card->findChild<QLabel *>("periodStatus")->text();
        badgeIcons << card->findChild<MaterialIconView *>("periodStatusIcon")->name();
        actions << card->findChild<QLabel *>("periodAction")->text();
        // The height is the same for every card, so a long name must be cut and must not push the
        // card taller.
        QCOMPARE(card->height(), PeriodList::kCardHeight);
        QVERIFY2(card->width() <= 600, qPrintable(QString::number(card->width())));
    }
    QCOMPARE(statuses, (QStringList{"Nháp", "Chờ duyệt", "Đã duyệt", "Đã trả", "Đã trả"}));
    QCOMPARE(badgeIcons, (QStringList{"edit_note", "hourglass_top", "verified", "check_circle", "check_circle"}));
    // Only the draft can still be edited. From review onwards the card offers its details.
    QCOMPARE(actions, (QStringList{"Chỉnh sửa", "Xem chi tiết", "Xem chi tiết", "Xem chi tiết", "Xem chi tiết"}));
    // At most 1200 wide: two columns, 12 apart.
    QVERIFY(screen->periodList()->width() > 612);
    // At the full 1200 the two cards are (1200 - 12) / 2 = 594 wide each, within the limit of 600
    // checked above.
    QCOMPARE(screen->periodList()->columns(), 2);
    const QList<QPushButton *> cards = screen->periodList()->cards();
    // right() is the last pixel inside the card and not the edge after it, so one more is taken
    // off to get the true gap. The same goes for bottom() in the next line.
    QCOMPARE(cards.at(1)->x() - cards.at(0)->geometry().right() - 1, PeriodList::kSpacing);
    QCOMPARE(cards.at(2)->y() - cards.at(0)->geometry().bottom() - 1, PeriodList::kSpacing);
    auto *longName = cards.at(3)->findChild<ElidedLabel *>("periodName");
    // The character is the ellipsis. The label's text() holds the cut form that is drawn, so its
    // end shows that the name was shortened to one line.
    QVERIFY2(longName->text().endsWith(QChar(0x2026)), qPrintable(longName->text()));
    // The card's metrics stand beside the title from 700 wide.
    QVERIFY(screen->header()->paidMetric()->mapTo(screen->header(), QPoint()).x() > screen->header()->width() / 2);
    saveScreen(&m_world.window, "payroll_home_13_grid");

    // A window of 632 leaves the list no more than 600, the widest at which it keeps one column.
    m_world.window.resize(632, 900);
    screen->setGeometry(m_world.window.rect());
    settle();
    QVERIFY(screen->periodList()->width() <= 600);
    QCOMPARE(screen->periodList()->columns(), 1);
    // In the narrow window the metric must start below the bottom of the title. Both are mapped to
    // the header, since they may have different parents.
    QVERIFY(screen->header()->paidMetric()->mapTo(screen->header(), QPoint()).y() >
            screen->header()->titleText()->mapTo(screen->header(), QPoint()).y() + screen->header()->titleText()->height());
    saveScreen(&m_world.window, "payroll_home_14_one_column");
}

void TestTinhLuongScreens::theReportRanksStaffAndShowsEmptyDays() {
    asOwner();
    // This test uses the real date. The shifts are put on the first of the month, so they lie in
    // the current month whatever day the test runs.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    configure(m_lan, "Lan", "M1", 30000);
    configure(m_world.waiter.account, "Phục vụ", "M1", 20000);
    // Lan: 4 h + 3.5 h; the waiter: 2 h (and a shift of last month that is not counted).
    shift(m_lan, QDateTime(first, QTime(8, 0)), 240);
    shift(m_lan, QDateTime(first, QTime(14, 0)), 210);
    shift(m_world.waiter.account, QDateTime(first, QTime(9, 0)), 120);
    // Ten hours on the last day of the month before. Counted by mistake they would raise the total
    // and put the waiter first. They serve as the one shift found when the report steps a month
    // back.
    shift(m_world.waiter.account, QDateTime(first.addDays(-1), QTime(9, 0)), 600);
    PayrollReportScreen *screen = report(1000);
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    QCOMPARE(screen->navLabel()->property("label").toString(), report_nav::monthLabel(today.month(), today.year()));
    // The current month is the latest the report shows, so the forward arrow is off until a step
    // back has been made.
    QVERIFY(!screen->nextButton()->isEnabled());
    // Lan has 4 + 3.5 = 7.5 h at 30,000, which is 225,000. The waiter has 2 h at 20,000, which is
    // 40,000. Together they make 265,000 for 9.5 hours.
    QCOMPARE(screen->totalLabel()->text(), QString("265.000đ"));
    QCOMPARE(screen->staffCountLabel()->text(), QString("2 nhân sự"));
    QCOMPARE(screen->hoursLabel()->text(), QString("9.5h làm việc"));
    // The overview: people in blue, hours in green, pay in orange, each on a 46-square tint of
    // its colour, the figures in navy.
    const QList<QPair<QString, QString>> tiles{{"statStaff", "#3B82F6"}, {"statHours", "#10B981"}, {"statPay", "#FF6B35"}};
    for (const auto &[card, colour] : tiles) {
        QLabel *icon = screen->findChild<QLabel *>(card + "Icon");
        QVERIFY(icon);
        QCOMPARE(icon->size(), QSize(46, 46));
        QVERIFY(icon->styleSheet().contains("color: " + colour));
        // The tint is the icon's own colour at an opacity of 0.10. The closing semicolon in the
        // comparison keeps a longer value from matching by its beginning.
        QVERIFY(icon->styleSheet().contains("background: " + cssRgba(QColor(colour), 0.10) + ";"));
        QVERIFY(screen->findChild<QLabel *>(card + "Value")->styleSheet().contains("#1C2151"));
    }
    QVERIFY(screen->findChild<QFrame *>("reportNavBar"));
    QCOMPARE(screen->findChild<QFrame *>("reportNavBar")->height(), 44);
    PRESS(screen->tab(1));
    QCOMPARE(screen->staffCards().size(), 2);
    QVERIFY(screen->staffCards().at(0)->findChild<QLabel *>("staffName")->styleSheet().contains("#1C2151"));
    QCOMPARE(screen->staffCards().at(0)->property("staffName").toString(), QString("Lan"));
    QCOMPARE(screen->staffCards().at(0)->findChild<QLabel *>("staffLine")->text(), QString("Pha chế · 2 ca · 7.5h"));
    QCOMPARE(screen->staffCards().at(0)->findChild<QLabel *>("staffPay")->text(), QString("225.000đ"));
    QCOMPARE(screen->staffCards().at(1)->property("staffName").toString(), QString("Phục vụ"));
    saveScreen(&m_world.window, "payroll_report_1_ranking");

    // The audit sheet lists her shifts, paid at the default 25,000 đ an hour while its header
    // keeps her own rate; closing it loads the report again.
    PRESS(screen->staffCards().at(0));
    StaffShiftAuditSheet *audit = nullptr;
    QVERIFY(eventually([&] { return (audit = qobject_cast<StaffShiftAuditSheet *>(topEditor())); }));
    QCOMPARE(audit->shiftRows().size(), 2);
    // The rows run from the latest clock-in back, so the afternoon shift stands first.
    QWidget *latest = audit->shiftRows().first();
    QCOMPARE(latest->findChild<QLabel *>("auditDate")->text(), first.toString("dd/MM/yyyy"));
    QCOMPARE(latest->findChild<QLabel *>("auditTimes")->text(), QString("14:00 → 17:30 (3.5h)"));
    // 3.5 h at 25,000 give 87,500, and the 4 h of the other row give 100,000. The header's 225,000
    // is 7.5 h at her own 30,000, so the rows do not add up to it.
    QCOMPARE(latest->findChild<QLabel *>("auditPay")->text(), QString("87.500đ"));
    QCOMPARE(audit->shiftRows().at(1)->findChild<QLabel *>("auditPay")->text(), QString("100.000đ"));
    QCOMPARE(audit->findChild<QLabel *>("auditTotal")->text(), QString("225.000đ"));
    QCOMPARE(audit->findChild<QLabel *>("auditSubtitle")->text(), QString("Pha chế · Tổng 2 ca làm việc"));
    // Nothing waits for a decision: no action area.
    QVERIFY(!audit->shiftRows().first()->findChild<QWidget *>("auditActions"));
    saveScreen(&m_world.window, "payroll_report_2_audit");
    // Written while the audit sheet is open. The report behind it has no reason to know of these
    // shifts until it loads again.
    shift(m_world.waiter.account, QDateTime(first, QTime(18, 0)), 480);
    shift(m_world.waiter.account, QDateTime(first.addDays(1), QTime(8, 0)), 480);
    tapOutside(audit);
    // One month back, then forward again; back on the current month the arrow does nothing.
    PRESS(screen->previousButton());
    // The forward arrow is already on while the report of the other month is still loading,
    // because it depends on the chosen range and not on the data.
    QVERIFY(screen->nextButton()->isEnabled());
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    // The month before holds the waiter's single shift of ten hours and nothing of Lan's.
    QCOMPARE(screen->staffCountLabel()->text(), QString("1 nhân sự"));
    PRESS(screen->nextButton());
    QVERIFY(!screen->nextButton()->isEnabled());

    // A day without shifts.
    PRESS(screen->pill(SalaryReportPeriod::today));
    QCOMPARE(screen->navLabel()->property("label").toString(), QString("Hôm nay"));
    // On the first day of a month today is the day with the shifts and would not be empty, so
    // these checks are left out then.
    if (today != first) {
        QVERIFY(eventually([&] { return screen->isReportShown(); }));
        PRESS(screen->tab(1));
        QVERIFY(screen->staffEmptyText());
        QCOMPARE(screen->staffEmptyText()->text(), QString("Không có ca làm việc nào trong khoảng thời gian này"));
        QCOMPARE(screen->staffCountLabel()->text(), QString("0 nhân sự"));
        QCOMPARE(screen->hoursLabel()->text(), QString("0.0h làm việc"));
        QCOMPARE(screen->totalLabel()->text(), QString("0đ"));
        saveScreen(&m_world.window, "payroll_report_3_empty_day");
    }
    PRESS(screen->previousButton());
    QCOMPARE(screen->navLabel()->property("label").toString(), QString("Hôm qua"));
    PRESS(screen->pill(SalaryReportPeriod::week));
    // Compares the beginning alone, since the rest of the label names dates that move with the
    // real day.
    QVERIFY(screen->navLabel()->property("label").toString().startsWith("Tuần "));
}

void TestTinhLuongScreens::periodModeShowsTheEvaluationOrTheStoredSum() {
    asOwner();
    configure(m_lan, "Lan", "M1", 30000);
    shift(m_lan, QDateTime(QDate(2025, 2, 3), QTime(8, 0)), 300);
    // The stored total of 1 is a marker. Neither the evaluation nor the fallback may show it, so
    // the figures below prove that they come from shifts and records.
    const QString periodId = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, total_amount) VALUES ($1,"
                                   " 'Tháng 2/2025', '2025-02-01', '2025-02-28', 1) RETURNING id::text");
    // A paid record of someone with no shift in the period still counts, with its own hours.
    configure(m_world.waiter.account, "Phục vụ", "M1", 20000);
    QVERIFY(sql("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, role, total_hours, net_pay, payment_status)"
                " VALUES ($1, $2, $3, 'Phục vụ', 'waiter', 2, 40000, 'paid')",
                {periodId, m_world.waiter.account.id}));
    // The model is filled by hand, with the id of the row just inserted, because the report takes
    // a period object. Id, store and dates are what tie it to the data.
    PayrollPeriodModel period;
    period.id = periodId;
    period.storeId = m_world.store.id;
    period.name = QStringLiteral("Tháng 2/2025");
    period.fromDate = QStringLiteral("2025-02-01");
    period.toDate = QStringLiteral("2025-02-28");
    PayrollReportScreen *screen = report(1000, period);
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    // Lan's five hours (150,000) and the waiter's stored 40,000.
    QCOMPARE(screen->totalLabel()->text(), QString("190.000đ"));
    PRESS(screen->tab(1));
    QCOMPARE(screen->staffCards().size(), 2);
    QCOMPARE(screen->staffCards().at(0)->property("staffName").toString(), QString("Lan"));
    // The record has no shift in the period. The card says 0 shifts yet shows the 2.0 hours stored
    // in the record, and the role text is the record's own "waiter".
    QCOMPARE(screen->staffCards().at(1)->findChild<QLabel *>("staffLine")->text(), QString("waiter · 0 ca · 2.0h"));
    saveScreen(&m_world.window, "payroll_report_4_period_mode");

    // A member with shifts and no configuration fails the evaluation: the stored sum shows.
    shift(m_world.owner.account, QDateTime(QDate(2025, 2, 4), QTime(8, 0)), 60);
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return screen->isReportShown() && screen->totalLabel()->text() == "40.000đ"; }));
    saveScreen(&m_world.window, "payroll_report_5_period_fallback");
}

void TestTinhLuongScreens::theNextPersonSeesNoCachedReport() {
    asOwner();
    configure(m_lan, "Lan", "M1", 30000);
    // One hour at 30,000 gives the 30,000 đ waited for below. It lies on today's date, which is
    // always within the month the report opens on.
    shift(m_lan, QDateTime(QDate::currentDate(), QTime(0, 30)), 60);
    PayrollReportScreen *screen = report(1000);
    QVERIFY(eventually([&] { return screen->isReportShown() && screen->totalLabel()->text() == "30.000đ"; }));
    // The key is kept from the screen, so the checks below ask the cache for exactly the report
    // that was shown.
    const ReportParam key = screen->currentParam();
    closeAll();
    ProviderContainer &c = m_world.device->container();
    // The value must still be cached after the screen has closed. Otherwise the check after
    // signing out would pass without anything having been dropped.
    QVERIFY(c.read(realtimeReportProv(key)).hasValue());
    // Signing out drops the cached report.
    auto signedOut = startTask(c.notifier(sessionProvider).clear());
    QVERIFY(eventually([&] { return signedOut->done; }));
    QVERIFY(!c.read(sessionProvider));
    // Reading the provider may start it again, so either state is accepted: no value at all, or a
    // value that belongs to no store.
    QVERIFY(!c.read(realtimeReportProv(key)).hasValue() || c.read(realtimeReportProv(key)).value().storeId.isEmpty());
    // The next person, of another store, never sees this store's figures.
    asAccountant();
    SessionData other = *c.read(sessionProvider);
    other.storeId = QStringLiteral("00000000-0000-4000-8000-000000000002");
    c.notifier(sessionProvider).setSession(other);
    screen = report(1000);
    QVERIFY(eventually([&] { return screen->isReportShown() || screen->gate(); }));
    // In the other store this account may be stopped at the gate, and then no report is drawn. If
    // one is drawn it must be empty.
    if (screen->isReportShown()) QCOMPARE(screen->totalLabel()->text(), QString("0đ"));
    QVERIFY(!c.read(realtimeReportProv(key)).hasValue() || c.read(realtimeReportProv(key)).value().storeId != m_world.store.id);
}

void TestTinhLuongScreens::lanIsPaidWhatTheHandWorksOut() {
    asOwner();
    // On the last evening of March the sheet proposes this month, and the three shifts already lie
    // inside the range when the period is created.
    ScopedTestClock clock(localUtc(QDate(2025, 3, 31), QTime(21, 0)));
    // Her March: 6 h 45 min, 5 h and 7 min, all at 30,000 đ/h once she is set to "Theo giờ".
    shift(m_lan, QDateTime(QDate(2025, 3, 3), QTime(8, 0)), 405);
    shift(m_lan, QDateTime(QDate(2025, 3, 10), QTime(14, 0)), 300);
    shift(m_lan, QDateTime(QDate(2025, 3, 17), QTime(9, 0)), 7);

    StaffSalaryConfigScreen *cfg = config(1000);
    QVERIFY(eventually([&] { return cfg->coverageBadge() != nullptr; }));
    PRESS(cfg->segment(1));
    QPushButton *row = nullptr;
    QVERIFY(eventually([&] { return (row = buttonNamed(cfg, "employee_" + m_lan.id)); }));
    PRESS(row);
    EditSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = qobject_cast<EditSheet *>(topEditor())); }));
    QVERIFY(eventually([&] { return !sheet->isLoadingOptions(); }));
    // The mode card is pressed before the rate is typed, since the hourly field is shown only in
    // modes that use it.
    PRESS(sheet->form()->modeCard("M1"));
    replaceText(sheet->form()->input("hourly"), "30000");
    PRESS(sheet->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Đã lưu cấu hình lương ✅"; }));

    TinhLuongScreen *screen = home(1000);
    QVERIFY(eventually([&] { return screen->actionButtons().size() == 3; }));
    PRESS(screen->actionButtons().first());
    CreatePeriodSheet *create = nullptr;
    QVERIFY(eventually([&] { return (create = qobject_cast<CreatePeriodSheet *>(topEditor())); }));
    QCOMPARE(create->nameField()->text(), QString("Tháng 3/2025"));
    PRESS(create->createButton());
    QVERIFY(eventually([&] { return screen->periodList()->cards().size() == 1; }));
    // 405 + 300 + 7 = 712 minutes at 30,000 đ/h: 356,000 đ exactly.
    const qint64 hand = (712 * 30000 + 30) / 60;
    QCOMPARE(hand, qint64(356000));
    QVERIFY(eventually([&] {
        auto *total = screen->periodList()->cards().first()->findChild<QLabel *>("periodTotal");
        return total && total->text() == "356.000đ";
    }));
    // A draft's card shows its live total, so the card may be up while the creation still writes
    // the stored one; the creation's own message comes once it has.
    QVERIFY(eventually([&] { return snackText() == "✅ Đã tạo kỳ lương \"Tháng 3/2025\" thành công!"; }));
    // The same sum must be stored in two places, as the period's total and as Lan's net pay, since
    // she is the one person with pay in the period.
    QCOMPARE(value("SELECT total_amount::bigint::text FROM payroll_periods WHERE store_id = $1"), QString::number(hand));
    QCOMPARE(value("SELECT net_pay::bigint::text FROM payroll_records WHERE store_id = $1 AND user_id = $2", {m_lan.id}), QString::number(hand));
    saveScreen(&m_world.window, "payroll_home_8_lans_march");

    // The buttons stand in the order create, report, configure, so index 1 opens the report.
    PRESS(screen->actionButtons().at(1));
    PayrollReportScreen *page = nullptr;
    QVERIFY(eventually([&] { return (page = shownPage<PayrollReportScreen>(&m_world.window)) && page->isReportShown(); }));
    QCOMPARE(page->currentParam().payrollPeriod->name, QString("Tháng 3/2025"));
    QCOMPARE(page->totalLabel()->text(), QString("356.000đ"));
    PRESS(page->tab(1));
    QCOMPARE(page->staffCards().first()->property("staffName").toString(), QString("Lan"));
    // 712 minutes are 11.87 hours, shown as 11.9h. The pay is worked out from the minutes: 11.9 h
    // at 30,000 would give 357,000 and not 356,000.
    QCOMPARE(page->staffCards().first()->findChild<QLabel *>("staffLine")->text(), QString("Pha chế · 3 ca · 11.9h"));
    QCOMPARE(page->staffCards().first()->findChild<QLabel *>("rankBadge")->text(), QString("1"));
    saveScreen(&m_world.window, "payroll_report_6_lans_march");
}

void TestTinhLuongScreens::aLostCreationAnswerLeavesOnePeriod() {
    ReplyDroppingProxy proxy(m_world.backend->port());
    QVERIFY(proxy.start());
    // The losing transport is tied to the path of one table. The sign-in and the writes to the
    // records go through untouched.
    auto losing = std::make_shared<e2e::LosingTransport>(proxy, QStringLiteral("/supabase/rest/v1/payroll_periods"));
    AppDevice device(*m_world.backend);
    device.start(losing);
    E2E_AWAIT(in, device.signIn(m_world.owner.account.phone, m_world.owner.account.password));
    QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    // The sign-in must have chosen the test's store, because the counts below look at that store
    // alone.
    QCOMPARE(device.container().read(sessionProvider)->storeId.value_or(QString()), m_world.store.id);
    configure(m_lan, "Lan", "M1", 30000);
    const QDate today = QDate::currentDate();
    shift(m_lan, QDateTime(QDate(today.year(), today.month(), 1), QTime(8, 0)), 60);
    int created = 0;
    // The callback counts how often the sheet reports a finished creation. It must stay at 0 after
    // the lost answer and reach 1 after the retry.
    CreatePeriodSheet *sheet = CreatePeriodSheet::open(&m_world.window, device.container(), [&created] { ++created; });
    QVERIFY(eventually([&] { return topEditor() == sheet; }));
    const QString id = sheet->periodId();
    // The insert lands but its answer never comes back.
    losing->loseNextWrite("POST");
    PRESS(sheet->createButton());
    QVERIFY(eventually([&] { return snackText().startsWith("❌ Không thể tạo kỳ lương: "); }));
    QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
    // The sheet stays open with its input, so the person can press again. Closing it would throw
    // away the id that makes the retry harmless.
    QVERIFY(topEditor() == sheet);
    QVERIFY(eventually([&] { return !SnackBar::current(&m_world.window); }));
    QCOMPARE(created, 0);
    // One row is there although the sheet has reported a failure. This is the state the retry has
    // to cope with.
    QCOMPARE(value("SELECT count(*)::text FROM payroll_periods WHERE store_id = $1"), QString("1"));
    saveScreen(&m_world.window, "payroll_home_9_lost_answer");
    // The retry keeps the sheet's one id and goes on to the records.
    PRESS(sheet->createButton());
    QVERIFY(eventually([&] { return created == 1; }));
    QVERIFY(eventually([&] { return topEditor() != sheet; }));
    // string_agg would list two ids if the retry had made a second period. Comparing with the
    // sheet's id checks the number of rows and the id at once.
    QCOMPARE(value("SELECT string_agg(id::text, ',') FROM payroll_periods WHERE store_id = $1"), id);
    QCOMPARE(value("SELECT count(*)::text FROM payroll_records WHERE store_id = $1"), QString("1"));
    // One hour at 30,000. The total is written after the records, so it shows that the retry went
    // through all the steps that followed the insert.
    QCOMPARE(value("SELECT total_amount::bigint::text FROM payroll_periods WHERE store_id = $1"), QString("30000"));
}

// The label of a step slides in from the side of the step over 260 ms (ease-out cubic) while the
// old one leaves towards that side (ease-in cubic); a pill fills over 220 ms. The test clock
// steps both.
void TestTinhLuongScreens::theNavigatorLabelSlidesAndThePillsFill() {
    asOwner();
    // The animations read this clock, so the test chooses the exact moment to look at and does not
    // depend on how fast the machine runs.
    ScopedTestClock clock(localUtc(QDate(2025, 3, 19), QTime(10, 0)));
    PayrollReportScreen *screen = report(1000);
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    NavLabelSwitch *label = screen->navLabelSwitch();
    QVERIFY(label);
    const QString march = report_nav::monthLabel(3, 2025);
    const QString february = report_nav::monthLabel(2, 2025);
    QCOMPARE(label->text(), march);
    QVERIFY(!label->isRunning());
    QCOMPARE(label->poses().size(), 1);
    QCOMPARE(label->poses().first().opacity, 1.0);
    QCOMPARE(label->poses().first().offset, 0.0);
    // The offset of a label is a share of its own text width: 0.3 of it at the far end. The two
    // months have different widths, so each label is measured by itself.
    const auto width = [&](const QString &text) { return double(label->fontMetrics().horizontalAdvance(text)); };
    // The curves are computed in floating point here and in the widget, so equal results may
    // differ in the last digits.
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    // Ease-out and ease-in cubic at t.
    const auto in = [](double t) { return 1 - std::pow(1 - t, 3); };
    const auto out = [](double t) { return t * t * t; };

    struct Step {
        const char *name;
        int at;  // ms after the press
    };
    PRESS(screen->previousButton());
    // The widget's text is the new label from the first moment. The old one lives on only as a
    // second pose while it leaves.
    QCOMPARE(label->text(), february);
    QCOMPARE(screen->navLabel()->property("label").toString(), february);
    int elapsed = 0;
    for (const Step step : {Step{"start", 0}, Step{"quarter", 65}, Step{"half", 130}, Step{"end", 260}}) {
        // The clock counts on from where it is, so each pass advances by the difference to the
        // moment before and not by the whole time since the press.
        clock->advance(std::chrono::milliseconds(step.at - elapsed));
        elapsed = step.at;
        const double t = step.at / 260.0;
        const QList<NavLabelSwitch::Pose> poses = label->poses();
        QVERIFY2(!poses.isEmpty(), step.name);
        // A step back: the new label comes in from the left, the old one leaves to the left.
        QCOMPARE(poses.first().text, february);
        QVERIFY2(near(poses.first().opacity, in(t)), qPrintable(QString("%1: %2").arg(step.name).arg(poses.first().opacity)));
        // At 130 ms t is 0.5 and in(t) is 0.875, so the new label stands at -0.3 * 0.125 = -0.0375
        // of its width, almost in place. Negative means left of its final position.
        QVERIFY2(near(poses.first().offset, -0.3 * width(february) * (1 - in(t))), step.name);
        if (step.at < 260) {
            QCOMPARE(poses.size(), 2);
            QCOMPARE(poses.at(1).text, march);
            // The leaving label runs the ease-in curve backwards from 1 to 0. Its opacity is 0.75³
            // = 0.42 after a quarter and 0.125 at half, so it fades quickest at the start.
            QVERIFY2(near(poses.at(1).opacity, out(1 - t)), step.name);
            QVERIFY2(near(poses.at(1).offset, -0.3 * width(march) * (1 - out(1 - t))), step.name);
            QVERIFY(label->isRunning());
        } else {
            // At the end the leaving pose is removed and not kept at opacity 0, which is what
            // isRunning() goes by.
            QCOMPARE(poses.size(), 1);
            QVERIFY(!label->isRunning());
        }
        if (step.at == 130) saveScreen(&m_world.window, "payroll_report_6_label_sliding_back");
    }

    // A step forward: in from the right.
    PRESS(screen->nextButton());
    QCOMPARE(label->text(), march);
    // The sign tells the direction: positive is to the right. Right after the press the label
    // stands at its far point and cannot be seen.
    QVERIFY(near(label->poses().first().offset, 0.3 * width(march)));
    QCOMPARE(label->poses().first().opacity, 0.0);
    clock->advance(std::chrono::milliseconds(130));
    QVERIFY(near(label->poses().first().offset, 0.3 * width(march) * (1 - in(0.5))));
    QVERIFY(label->poses().first().offset > 0);
    saveScreen(&m_world.window, "payroll_report_7_label_sliding_forward");
    // Stepped again halfway: the half-shown label leaves from where it stands.
    PRESS(screen->previousButton());
    QList<NavLabelSwitch::Pose> poses = label->poses();
    // Three labels at once: February coming in, March turned round halfway, and the February still
    // leaving from the step before. The newest is always first in the list.
    QCOMPARE(poses.size(), 3);
    QCOMPARE(poses.at(0).text, february);
    QCOMPARE(poses.at(1).text, march);
    // March had reached half of its way. On the leaving curve this progress gives 0.5³ = 0.125,
    // and its remaining time is half of 260 ms.
    QVERIFY(near(poses.at(1).opacity, out(0.5)));
    // Both leave within 130 ms: the half-shown one takes half the time.
    clock->advance(std::chrono::milliseconds(130));
    QCOMPARE(label->poses().size(), 1);
    // The new February has run 130 of its 260 ms and stands at 0.875. It keeps its own full time
    // although the two others have already gone.
    QVERIFY(near(label->poses().first().opacity, in(0.5)));
    QVERIFY(label->isRunning());
    clock->advance(std::chrono::milliseconds(130));
    QCOMPARE(label->poses().size(), 1);
    QCOMPARE(label->poses().first().text, february);
    QVERIFY(!label->isRunning());

    // The pills: the picked one fills, the other empties, over 220 ms.
    QCOMPARE(screen->pillFill(SalaryReportPeriod::month), 1.0);
    QCOMPARE(screen->pillFill(SalaryReportPeriod::today), 0.0);
    PRESS(screen->pill(SalaryReportPeriod::today));
    QCOMPARE(screen->pillFill(SalaryReportPeriod::today), 0.0);
    clock->advance(std::chrono::milliseconds(110));
    // The filling is linear: 110 of 220 ms is exactly one half, and the two pills always add up to
    // 1.
    QVERIFY(near(screen->pillFill(SalaryReportPeriod::today), 0.5));
    QVERIFY(near(screen->pillFill(SalaryReportPeriod::month), 0.5));
    saveScreen(&m_world.window, "payroll_report_8_pills_halfway");
    clock->advance(std::chrono::milliseconds(110));
    QCOMPARE(screen->pillFill(SalaryReportPeriod::today), 1.0);
    QCOMPARE(screen->pillFill(SalaryReportPeriod::month), 0.0);
    // The next frame paints the end.
    clock->advance(std::chrono::milliseconds(20));
    QVERIFY2(screen->pill(SalaryReportPeriod::today)->styleSheet().contains("color: #ffffff"),
             qPrintable(screen->pill(SalaryReportPeriod::today)->styleSheet()));
    // Qt reads eight hex digits as alpha first, so this is the navy colour with alpha 00 and
    // nothing is drawn. The emptied pill keeps the colour and loses its opacity.
    QVERIFY(screen->pill(SalaryReportPeriod::month)->styleSheet().contains("background: #001c2151"));
    // More than the 260 ms of the label, which changed its text as well when the pill was pressed.
    clock->advance(std::chrono::milliseconds(300));
    QCOMPARE(label->text(), QString("Hôm nay"));
    saveScreen(&m_world.window, "payroll_report_9_today_settled");
}

void TestTinhLuongScreens::theOwnerTakesMarchFromDraftToPaid() {
    asOwner();
    configure(m_lan, "Lan", "M1", 30000);
    // Five hours, closed and without overtime: a shift that raises no issue of its own. Both
    // issues expected below come from the second one.
    shift(m_lan, QDateTime(QDate(2025, 3, 3), QTime(8, 0)), 300);
    // A forgotten clock-out of 14 hours, its overtime not approved either.
    shift(m_lan, QDateTime(QDate(2025, 3, 4), QTime(6, 0)), 14 * 60);
    const QString id = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date) VALUES ($1, 'Tháng 3/2025', '2025-03-01',"
                             " '2025-03-31') RETURNING id::text");
    TinhLuongScreen *home = this->home(1000);
    PeriodDetailScreen *page = nullptr;
    openPeriod(home, id, page);
    QVERIFY(page);
    // The box is there while the check still runs, so the poll waits for the tone that stands for
    // found issues.
    QVERIFY(eventually([&] { return page->readinessBox() && page->readinessBox()->property("tone") == "issues"; }));
    QCOMPARE(page->readinessBox()->findChild<QLabel *>("readinessTitle")->text(), QString("Kỳ lương chưa sẵn sàng (còn 2 vấn đề)"));
    // Named icons, not glyphs: the box's warning and its refresh, the draft badge's note, the actions'.
    QCOMPARE(page->readinessBox()->findChild<MaterialIconView *>("readinessIcon")->name(), QString("warning_amber"));
    QCOMPARE(page->readinessBox()->findChild<QPushButton *>("readinessRecalculate")->property("iconName").toString(), QString("refresh"));
    QCOMPARE(page->readinessBox()->findChild<QPushButton *>("readinessRecalculate")->text(), QString("Tính lại"));
    QCOMPARE(page->findChild<MaterialIconView *>("statusBadgeIcon")->name(), QString("edit_note"));
    QCOMPARE(page->findChild<QLabel *>("statusBadgeText")->text(), QString("Nháp"));
    QCOMPARE(page->actionButton("Gửi duyệt")->text(), QString("Gửi duyệt"));
    QCOMPARE(page->actionButton("Gửi duyệt")->property("iconName").toString(), QString("send"));
    // A draft offers the report, the submission and the recalculation. The button to submit is
    // there although the period is not ready, and the refusal comes when it is pressed.
    QCOMPARE(page->actionTexts(), (QStringList{"Báo cáo KPI", "Gửi duyệt", "Tính lại"}));
    saveScreen(&m_world.window, "payroll_period_1_not_ready");
    PRESS(page->actionButton("Gửi duyệt"));
    QWidget *refusal = nullptr;
    // The text of the message bar is printed on failure, because a refusal shown there in place of
    // the dialog would otherwise be hard to tell from no answer at all.
    QVERIFY2(eventually([&] { return (refusal = openSheet<QWidget>(&m_world.window, "notReadyDialog")); }), qPrintable(snackText()));
    QStringList lines;
    for (QLabel *l : refusal->findChildren<QLabel *>()) lines << l->text();
    QVERIFY2(lines.contains("• 1 ca làm chưa chốt hoặc quên chốt ca"), qPrintable(lines.join("|")));
    QVERIFY(lines.contains("• 1 ca làm có OT đang chờ duyệt"));
    // Each issue in red, the closing line in italics.
    for (QLabel *l : refusal->findChildren<QLabel *>()) {
        if (l->text().startsWith("• ")) QVERIFY2(l->styleSheet().contains("#C62828"), qPrintable(l->text()));
        if (l->text() == "Vui lòng xử lý trước khi gửi duyệt.") QVERIFY(l->styleSheet().contains("italic"));
    }
    saveScreen(&m_world.window, "payroll_period_2_cannot_submit");
    answerDialog("notReadyDialog", 0);
    QCOMPARE(periodStatus(id), QString("draft"));

    // The manager decides on the shift; "Tính lại" in the box brings the page up to date.
    QVERIFY(sql("UPDATE staff_shifts SET is_manager_overridden = true, is_ot_approved = true WHERE store_id = $1"));
    PRESS(page->readinessBox()->findChild<QPushButton *>("readinessRecalculate"));
    answerDialog("recalculateDialog", 1);
    QVERIFY(eventually([&] { return snackText() == "✅ Đã tính lại thành công!"; }));
    QVERIFY(eventually([&] { return page->readinessBox() && page->readinessBox()->property("tone") == "ready"; }));
    QCOMPARE(page->readinessBox()->findChild<MaterialIconView *>("readinessIcon")->name(), QString("check_circle"));
    // 5 h + 14 h at 30,000, the 6 h over the threshold at 1.5.
    QVERIFY(eventually([&] { return page->headerLabel("headerNet") && page->headerLabel("headerNet")->text() == "660.000đ"; }));
    QVERIFY(qobject_cast<FitLabel *>(page->headerLabel("headerNet")));  // a large sum shrinks to fit
    // A work day is 8 hours here: 19 / 8 = 2.375, shown as 2.4.
    QCOMPARE(page->headerLabel("headerWork")->text(), QString("2.4 Công (~19h)"));
    QCOMPARE(page->headerLabel("headerPaid")->text(), QString("1 NV có ca · Đã trả: 0/1 (0%)"));
    saveScreen(&m_world.window, "payroll_period_3_ready");
    PRESS(page->actionButton("Gửi duyệt"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã gửi duyệt kỳ lương"; }));
    QCOMPARE(periodStatus(id), QString("pending_review"));
    // The page follows the object it opened with; the list behind it has moved on.
    QCOMPARE(page->actionTexts(), (QStringList{"Báo cáo KPI", "Gửi duyệt", "Tính lại"}));
    PRESS(page->findChild<QPushButton *>("pageBack"));
    QVERIFY(eventually([&] { return !periodPage(); }));

    openPeriod(home, id, page);
    QVERIFY(page);
    // Readiness matters before the submission. From review onwards the box is gone and the owner's
    // action is the approval.
    QVERIFY(!page->readinessBox());
    QCOMPARE(page->actionTexts(), (QStringList{"Báo cáo KPI", "Duyệt kỳ"}));
    QCOMPARE(page->findChild<MaterialIconView *>("statusBadgeIcon")->name(), QString("hourglass_top"));
    saveScreen(&m_world.window, "payroll_period_4_pending_review");
    PRESS(page->actionButton("Duyệt kỳ"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã duyệt kỳ lương"; }));
    QCOMPARE(periodStatus(id), QString("approved"));
    PRESS(page->findChild<QPushButton *>("pageBack"));
    QVERIFY(eventually([&] { return !periodPage(); }));

    openPeriod(home, id, page);
    QVERIFY(page);
    // Once approved, the period has no step left in its actions. Paying happens person by person
    // on the cards.
    QCOMPARE(page->actionTexts(), QStringList{"Báo cáo KPI"});
    QPushButton *pay = nullptr;
    // The pay button belongs to the card, and cards are replaced when the page loads again, so
    // card and button are looked up together in each poll.
    QVERIFY(eventually([&] { return page->card("Lan") && (pay = page->card("Lan")->findChild<QPushButton *>("cardPay")); }));
    saveScreen(&m_world.window, "payroll_period_5_approved");
    PRESS(pay);
    PaymentMethodSheet *methods = nullptr;
    QVERIFY(eventually([&] { return (methods = openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet")); }));
    QCOMPARE(methods->findChild<QLabel *>("paymentStaffName")->text(), QString("Lan"));
    QCOMPARE(methods->findChild<QLabel *>("paymentSheetIcon")->property("iconName").toString(), QString("payments"));
    QCOMPARE(methods->option("cash")->findChild<QLabel *>("payOptionIcon")->property("iconName").toString(), QString("account_balance_wallet"));
    QCOMPARE(methods->option("transfer")->findChild<QLabel *>("payOptionIcon")->property("iconName").toString(), QString("account_balance"));
    // This option shows a picture in place of a named icon, so the test checks that an image was
    // loaded at all.
    QVERIFY(!methods->option("momo")->findChild<QLabel *>("payOptionIcon")->pixmap().isNull());
    saveScreen(&m_world.window, "payroll_period_6_payment_method");
    PRESS(methods->option("cash"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã trả lương cho Lan"; }));
    // The success message can come before the cards have loaded again, so the new state of the
    // card is polled for separately.
    QVERIFY(eventually([&] {
        QPushButton *c = page->card("Lan");
        QLabel *state = c ? c->findChild<QLabel *>("cardState") : nullptr;
        return state && state->text() == "⏳ Chờ NV xác nhận";
    }));
    QCOMPARE(value("SELECT payment_method FROM payroll_records WHERE store_id = $1 AND user_id = $2", {m_lan.id}), QString("cash"));
    // The money has been handed over but not confirmed, and that is not yet enough to close the
    // period.
    QVERIFY(!page->closeBanner());

    // Lan confirms on her own PC; the owner's page, refreshed, offers the closing.
    QVERIFY(sql("UPDATE payroll_records SET payment_status = 'paid' WHERE store_id = $1 AND user_id = $2", {m_lan.id}));
    page->refresh();
    QVERIFY(eventually([&] { return page->closeBanner() != nullptr; }));
    QCOMPARE(page->headerLabel("headerPaid")->text(), QString("1 NV có ca · Đã trả: 1/1 (100%)"));
    saveScreen(&m_world.window, "payroll_period_7_close_banner");
    PRESS(page->closeBanner()->findChild<QPushButton *>("periodClosePaid"));
    answerDialog("closePaidDialog", 1);
    QVERIFY(eventually([&] { return snackText() == "✅ Đã chốt kỳ lương: Đã trả"; }));
    // Closing the period takes the person back to the home, so the page must go away by itself.
    QVERIFY(eventually([&] { return !periodPage(); }));
    QCOMPARE(periodStatus(id), QString("paid"));
    // The card is looked up in each poll, since the home's list may be laid out again with new
    // cards while it loads.
    QVERIFY(eventually([&] {
        QPushButton *card = buttonNamed(home, "period_" + id);
        QLabel *status = card ? card->findChild<QLabel *>("periodStatus") : nullptr;
        return status && status->text().endsWith(periodStatusLabel("paid"));
    }));
}

void TestTinhLuongScreens::thePeriodPageFitsNarrowAndWide() {
    asOwner();
    configure(m_lan, "Lan", "M1", 30000);
    shift(m_lan, QDateTime(QDate(2025, 3, 3), QTime(8, 0)), 300);
    const QString id = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date) VALUES ($1, 'Tháng 3/2025', '2025-03-01',"
                             " '2025-03-31') RETURNING id::text");
    PayrollPeriodModel period;
    period.id = id;
    period.storeId = m_world.store.id;
    period.name = QStringLiteral("Tháng 3/2025");
    period.fromDate = QStringLiteral("2025-03-01");
    period.toDate = QStringLiteral("2025-03-31");
    // The difference is set on the model alone and no such change is stored. The banner therefore
    // has to come from the object passed in, with the sign and the thousands written out.
    period.hasDelta = true;
    period.deltaAmount = -125000;
    // 599 and 600 are the two sides of the page's limit: a menu below 600, single buttons from 600
    // on.
    PeriodDetailScreen *narrow = open<PeriodDetailScreen>(599, [&] { return new PeriodDetailScreen(m_world.device->container(), period); });
    QVERIFY(eventually([&] { return !narrow->cards().isEmpty() && narrow->optionsButton(); }));
    QCOMPARE(narrow->optionsButton()->toolTip(), QString("Tùy chọn"));
    QCOMPARE(narrow->actionTexts(), (QStringList{"Báo cáo KPI", "Gửi duyệt", "Tính lại"}));
    QVERIFY(narrow->deltaBanner());
    QCOMPARE(narrow->deltaBanner()->findChild<QLabel *>("periodDeltaText")->text(),
             QString("Có sự thay đổi về ca làm/cấu hình: -125.000đ. Cập nhật để áp dụng thay đổi."));
    saveScreen(&m_world.window, "payroll_period_8_599");
    PeriodDetailScreen *wide = open<PeriodDetailScreen>(600, [&] { return new PeriodDetailScreen(m_world.device->container(), period); });
    QVERIFY(eventually([&] { return !wide->cards().isEmpty() && wide->actionButton("Gửi duyệt"); }));
    QVERIFY(!wide->optionsButton());
    QVERIFY(wide->actionButton("Tính lại"));
    saveScreen(&m_world.window, "payroll_period_9_600");

    // Records that no longer load (a member with shifts and no configuration): the error view.
    shift(m_world.waiter.account, QDateTime(QDate(2025, 3, 5), QTime(8, 0)), 60);
    wide->refresh();
    QVERIFY(eventually([&] { return wide->stateText() && wide->stateText()->text() == "Không thể tải chi tiết kỳ lương"; }));
    // The box may be gone or merely hidden. isVisibleTo asks about its own state below the page
    // and does not depend on whether the window is shown.
    QVERIFY(!wide->readinessBox() || !wide->readinessBox()->isVisibleTo(wide));
    saveScreen(&m_world.window, "payroll_period_10_error");
    // With the cause removed, the retry must bring both people back: Lan, and the waiter whose
    // shift had stopped the load.
    configure(m_world.waiter.account, "Phục vụ", "M1", 20000);
    PRESS(wide->retryButton());
    QVERIFY(eventually([&] { return wide->cards().size() == 2; }));
}

void TestTinhLuongScreens::chipsSearchAndThePayslip() {
    asOwner();
    const QString id = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status) VALUES ($1, 'Tháng 2/2025', '2025-02-01',"
                             " '2025-02-28', 'approved') RETURNING id::text");
    // Three stored records: roles in first-seen order by name Z to A, one without a role.
    QVERIFY(sql("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, role, total_hours, overtime_hours, regular_pay,"
                " overtime_pay, bonus_manual, allowance_total, deduction_late, late_count, net_pay, payment_status) VALUES"
                " ($1, $2, $3, 'Lan', 'Pha chế', 172, 2, 5160000, 90000, 100000, 0, 50000, 1, 5300000, 'pending'),"
                " ($1, $2, $4, 'Hùng', NULL, 8, 0, 200000, 0, 0, 0, 0, 0, 200000, 'pending_staff_confirm'),"
                " ($1, $2, $5, 'Chủ Sen', 'Chủ quán', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'pending')",
                {id, m_lan.id, m_world.waiter.account.id, m_world.owner.account.id}));
    PayrollPeriodModel period;
    period.id = id;
    period.storeId = m_world.store.id;
    period.name = QStringLiteral("Tháng 2/2025");
    period.fromDate = QStringLiteral("2025-02-01");
    period.toDate = QStringLiteral("2025-02-28");
    period.status = QStringLiteral("approved");
    PeriodDetailScreen *page = open<PeriodDetailScreen>(1000, [&] { return new PeriodDetailScreen(m_world.device->container(), period); });
    QVERIFY(eventually([&] { return page->cards().size() == 3; }));
    // The missing role gets the chip "Nhân viên". The chips follow the cards, sorted by name from
    // Z to A: Lan, Hùng, Chủ Sen.
    QCOMPARE(page->roleChipTexts(), (QStringList{"Tất cả", "Pha chế", "Nhân viên", "Chủ quán"}));
    QCOMPARE(page->cards().first()->property("staffName").toString(), QString("Lan"));
    // 172 + 8 = 180 hours, and at 8 hours a day this is 22.5 days.
    QCOMPARE(page->headerLabel("headerWork")->text(), QString("22.5 Công (~180h)"));
    // Two people have hours, but all three records stand in the paid count. Hùng's payment waits
    // for his confirmation and is not counted as paid yet.
    QCOMPARE(page->headerLabel("headerPaid")->text(), QString("2 NV có ca · Đã trả: 0/3 (0%)"));
    QVERIFY(!page->card("Hùng")->findChild<QPushButton *>("cardPay"));
    QCOMPARE(page->card("Hùng")->findChild<QLabel *>("cardState")->text(), QString("⏳ Chờ NV xác nhận"));
    QCOMPARE(page->card("Lan")->findChild<QLabel *>("cardDeductionValue")->text(), QString("50.000đ"));
    // Income is taken before deductions: 5,160,000 + 90,000 + 100,000 = 5,350,000. Less the 50,000
    // for being late, this is the stored net pay of 5,300,000.
    QCOMPARE(page->card("Lan")->findChild<QLabel *>("cardIncomeValue")->text(), QString("5.350.000đ"));
    saveScreen(&m_world.window, "payroll_period_11_cards");

    PRESS(page->chip("role", "Nhân viên"));
    QCOMPARE(page->cards().size(), 1);
    QCOMPARE(page->cards().first()->property("staffName").toString(), QString("Hùng"));
    // The two rows of chips work together, so the role's filter still holds while the status is
    // chosen. Hùng is not yet paid, and nobody is left.
    PRESS(page->chip("status", "Đã trả"));
    QVERIFY(page->cards().isEmpty());
    QVERIFY(page->emptyFilterText());
    // The header speaks for the whole period and must not change with the filters.
    QCOMPARE(page->headerLabel("headerPaid")->text(), QString("2 NV có ca · Đã trả: 0/3 (0%)"));
    saveScreen(&m_world.window, "payroll_period_12_no_match");
    PRESS(page->chip("status", "Tất cả"));
    PRESS(page->chip("role", "Tất cả"));
    // Case is ignored, tone marks are not. The search icon stands in front of the typed name.
    auto *searchIcon = page->searchField()->findChild<QAction *>("periodSearchIcon");
    QVERIFY(searchIcon && !searchIcon->icon().isNull());
    screentest::typeText(page->searchField(), "LAN");
    QCOMPARE(page->cards().size(), 1);
    QVERIFY(page->searchField()->actions().contains(searchIcon));
    saveScreen(&m_world.window, "payroll_period_search");
    replaceText(page->searchField(), "hung");
    // "hung" without its mark does not find "Hùng", while "hù" does. The search compares the
    // letters as written.
    QVERIFY(page->cards().isEmpty());
    replaceText(page->searchField(), "hù");
    QCOMPARE(page->cards().size(), 1);
    replaceText(page->searchField(), "");

    PRESS(page->card("Lan"));
    StaffPayslipSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = openSheet<StaffPayslipSheet>(&m_world.window, "staffPayslipSheet")); }));
    QStringList lines;
    for (QWidget *l : sheet->findChildren<QWidget *>("payslipLine")) lines << l->property("lineLabel").toString() + "=" + l->property("lineValue").toString();
    // Lines with a zero amount are left out: Lan has no allowance, and none is listed. The bonus
    // and the deduction each get a line with their sign.
    QCOMPARE(lines, (QStringList{"Lương cơ bản=5.160.000đ", "Tăng ca OT (+2.0h)=+90.000đ", "Thưởng thêm=+100.000đ", "Đi muộn (1 lần)=-50.000đ"}));
    // Her own 172 hours are 172 / 8 = 21.5 days.
    QCOMPARE(sheet->findChild<QLabel *>("payslipSubtitle")->text(), QString("Pha chế · 21.5 công (172.0h làm)"));
    QVERIFY(sheet->payButton());
    saveScreen(&m_world.window, "payroll_period_13_payslip");
    // Dismissing the method sheet changes nothing.
    PRESS(sheet->payButton());
    PaymentMethodSheet *methods = nullptr;
    QVERIFY(eventually([&] { return (methods = openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet")); }));
    BottomSheetHost::of(methods)->dismiss();
    QVERIFY(eventually([&] { return !openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet"); }));
    // The payslip under the method sheet must be usable again. A button left disabled would block
    // the payment tried next.
    QVERIFY(sheet->payButton()->isEnabled());
    PRESS(sheet->payButton());
    QVERIFY(eventually([&] { return (methods = openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet")); }));
    PRESS(methods->option("transfer"));
    // After a payment the payslip closes as well, since its figures and its button belong to the
    // state before.
    QVERIFY(eventually([&] { return !openSheet<StaffPayslipSheet>(&m_world.window, "staffPayslipSheet"); }));
    QCOMPARE(value("SELECT payment_method FROM payroll_records WHERE store_id = $1 AND user_id = $2", {m_lan.id}), QString("transfer"));
    QVERIFY(eventually([&] { return page->card("Lan") && page->card("Lan")->findChild<QLabel *>("cardState"); }));

    // A record without pay: nothing deducted either.
    PRESS(page->card("Chủ Sen"));
    QVERIFY(eventually([&] { return (sheet = openSheet<StaffPayslipSheet>(&m_world.window, "staffPayslipSheet")); }));
    lines.clear();
    for (QWidget *l : sheet->findChildren<QWidget *>("payslipLine")) lines << l->property("lineLabel").toString() + "=" + l->property("lineValue").toString();
    // With nothing deducted one line says so, and the section is not left empty.
    QCOMPARE(lines, (QStringList{"Lương cơ bản=0đ", "Không có khoản khấu trừ=0đ"}));
    QVERIFY(sheet->payButton());
    // The closing banner: every record with pay above 0 paid (the 0-pay one still pending).
    QVERIFY(!page->closeBanner());
    // Chủ Sen's record stays pending on purpose. Records without pay must not hold back the
    // closing of the period.
    QVERIFY(sql("UPDATE payroll_records SET payment_status = 'paid' WHERE store_id = $1 AND net_pay > 0"));
    BottomSheetHost::of(sheet)->dismiss();
    page->refresh();
    QVERIFY(eventually([&] { return page->closeBanner() != nullptr; }));
}

// The payment is written but its answer never arrives. The person sees an error and pays again,
// and the second press must succeed without a second payment being recorded.
void TestTinhLuongScreens::aLostPaymentAnswerIsPaidOnceFromTheCard() {
    ReplyDroppingProxy proxy(m_world.backend->port());
    QVERIFY(proxy.start());
    auto losing = std::make_shared<e2e::LosingTransport>(proxy, QStringLiteral("/supabase/rest/v1/payroll_records"));
    AppDevice device(*m_world.backend);
    device.start(losing);
    E2E_AWAIT(in, device.signIn(m_world.owner.account.phone, m_world.owner.account.password));
    QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    const QString id = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status) VALUES ($1, 'Tháng 2/2025', '2025-02-01',"
                             " '2025-02-28', 'approved') RETURNING id::text");
    QVERIFY(sql("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay) VALUES ($1, $2, $3, 'Lan', 300000)",
                {id, m_lan.id}));
    PayrollPeriodModel period;
    period.id = id;
    period.storeId = m_world.store.id;
    period.name = QStringLiteral("Tháng 2/2025");
    period.fromDate = QStringLiteral("2025-02-01");
    period.toDate = QStringLiteral("2025-02-28");
    period.status = QStringLiteral("approved");
    // The page is built on the device whose transport can lose answers, while the checks read the
    // database through the shared connection.
    PeriodDetailScreen *page = open<PeriodDetailScreen>(1000, [&] { return new PeriodDetailScreen(device.container(), period); });
    QPushButton *pay = nullptr;
    QVERIFY(eventually([&] { return page->card("Lan") && (pay = page->card("Lan")->findChild<QPushButton *>("cardPay")); }));
    // Paying changes an existing row, so the request to lose is a PATCH.
    losing->loseNextWrite("PATCH");
    PRESS(pay);
    PaymentMethodSheet *methods = nullptr;
    QVERIFY(eventually([&] { return (methods = openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet")); }));
    PRESS(methods->option("cash"));
    QVERIFY(eventually([&] { return snackText() == "❌ Có lỗi xảy ra, vui lòng thử lại."; }));
    // The stamp is there although the page has reported an error. It is kept to be compared after
    // the second attempt.
    const QString paidAt = value("SELECT paid_at::text FROM payroll_records WHERE store_id = $1");
    QVERIFY(!paidAt.isEmpty());
    // The card still offers the payment (the page never heard back); "Trả lương" again, "Tiền mặt".
    QVERIFY(page->card("Lan")->findChild<QPushButton *>("cardPay"));
    PRESS(page->card("Lan")->findChild<QPushButton *>("cardPay"));
    QVERIFY(eventually([&] { return (methods = openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet")); }));
    PRESS(methods->option("cash"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã trả lương cho Lan"; }));
    // An unchanged stamp shows that the second press found the payment in place and did not write
    // it again.
    QCOMPARE(value("SELECT paid_at::text FROM payroll_records WHERE store_id = $1"), paidAt);
    saveScreen(&m_world.window, "payroll_period_14_lost_payment");
    // The screen reads from the container of the local device, which is destroyed when this
    // function returns, so it has to be closed here and not in cleanup().
    closeAll();
}

void TestTinhLuongScreens::lanConfirmsAndDisputesHerPayslips() {
    QVERIFY(m_world.actAs(m_lan, QStringLiteral("Lan"), QStringLiteral("Pha chế")).isEmpty());
    ProviderContainer &c = m_world.device->container();
    // reset() does not drop these two, so what an earlier person left in the cache is cleared
    // before her screen opens.
    c.invalidate(myPayslipsProvider);
    c.invalidate(staffRealtimeMonthlyEarningsProvider);
    const QString paidOut = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, created_at) VALUES ($1,"
                                  " 'Tháng 2/2025', '2025-02-01', '2025-02-28', 'approved', now()) RETURNING id::text");
    const QString older = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, created_at) VALUES ($1,"
                                " 'Tháng 1/2025', '2025-01-01', '2025-01-31', 'paid', now()) RETURNING id::text");
    const QString draft = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date) VALUES ($1, 'Tháng 3/2025', '2025-03-01',"
                                " '2025-03-31') RETURNING id::text");
    // She has been given the money and must still confirm it. The 172 hours, 2 absent days and one
    // late arrival feed the figures on the card.
    const QString waiting = value("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, total_hours, overtime_hours,"
                                  " regular_pay, net_pay, absent_days, late_count, payment_status, payment_method, created_at) VALUES"
                                  " ($1, $2, $3, 'Lan', 172, 2, 5000000, 5000000, 2, 1, 'pending_staff_confirm', 'cash', now()) RETURNING id::text",
                                  {paidOut, m_lan.id});
    // Dated 30 days back so that it stands below February. Its net pay is 0 because the 50,000
    // deducted has nothing to be taken from.
    const QString january = value("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, regular_pay, deduction_late, net_pay,"
                                  " created_at) VALUES ($1, $2, $3, 'Lan', 0, 50000, 0, now() - interval '30 days') RETURNING id::text",
                                  {older, m_lan.id});
    // A record in a draft period. She must not see it, so the list below has two cards and not
    // three.
    QVERIFY(sql("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay) VALUES ($1, $2, $3, 'Lan', 1)", {draft, m_lan.id}));
    // This month so far: one closed shift of 10.5 h, its overtime waiting, and one still open.
    const QDate today = QDate::currentDate();
    // Starts at 00:10 on the first of the month and lasts 10.5 hours, so it belongs to this month
    // whatever day the test runs.
    shift(m_lan, QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 10)), 630);
    QVERIFY(sql("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in) VALUES ($1, $2, 'p', now() - interval '1 minute')", {m_lan.id}));

    MyPayslipScreen *screen = open<MyPayslipScreen>(1000, [this] { return new MyPayslipScreen(m_world.device->container()); });
    QVERIFY(eventually([&] { return screen->cards().size() == 2; }));
    QCOMPARE(screen->findChild<QLabel *>("pageTitle")->text(), QString("Lương của tôi"));
    QCOMPARE(screen->cards().at(0)->entry().periodName, QString("Tháng 2/2025"));
    QVERIFY(eventually([&] { return screen->earningsCard() && screen->earningsCard()->findChild<QLabel *>("earningsNet"); }));
    MyPayslipCard *card = screen->card(waiting);
    QCOMPARE(card->findChild<QLabel *>("cardChip")->property("word").toString(), QString("Chờ trả"));
    QCOMPARE(card->findChild<QLabel *>("paymentLine")->text(), QString("💳 Quản lý đã chuyển 5.000.000đ qua cash"));
    QCOMPARE(card->findChild<QLabel *>("statAbsent")->text(), QString("📅 2ngày"));
    // While she is asked to confirm a payment, the card offers neither a dispute nor the state of
    // one.
    QVERIFY(!card->disputeButton() && !card->disputeState());
    // Whether a dispute may be sent is known only after her disputes have loaded, so the button is
    // waited for and not read at once.
    QVERIFY(eventually([&] { return screen->card(january)->disputeButton() != nullptr; }));
    QCOMPARE(screen->card(january)->disputeButton()->text(), QString("🚩 Phản hồi / Khiếu nại"));
    QVERIFY(eventually([&] { return screen->earningsCard() && screen->earningsCard()->findChild<QLabel *>("earningsNet"); }));
    // 8 h at the default 25,000 đ; the 2.5 h of overtime wait for approval and add nothing.
    QCOMPARE(screen->earningsCard()->findChild<QLabel *>("earningsNet")->text(), QString("200.000đ"));
    // The shift still open is left out of the count, and also of the list of shifts checked below.
    QCOMPARE(screen->earningsCard()->findChild<QLabel *>("earningsShifts")->text(), QString("1 ca hoàn thành"));
    QCOMPARE(screen->earningsCard()->findChild<QLabel *>("earningsOt")->text(), QString("+0đ"));
    // Each figure's icon in its own colour: blue clock, yellow star, red minus; both cards lifted.
    QVERIFY(screen->earningsCard()->findChild<QLabel *>("earningsHoursIcon")->styleSheet().contains("#93C5FD"));
    QVERIFY(screen->earningsCard()->findChild<QLabel *>("earningsOtIcon")->styleSheet().contains("#FDE047"));
    QVERIFY(screen->earningsCard()->findChild<QLabel *>("earningsPenaltyIcon")->styleSheet().contains("#FCA5A5"));
    QVERIFY(screen->earningsCard()->graphicsEffect());
    QVERIFY(screen->shiftList()->graphicsEffect());
    QCOMPARE(screen->shiftList()->findChildren<QWidget *>("shiftRow").size(), 1);
    const QString warning = screen->shiftList()->findChild<QLabel *>("shiftWarning")->text();
    QVERIFY2(warning.startsWith("🟡 OT 2.5h") && warning.endsWith(" - Chờ Quản lý duyệt OT & nhập lý do"), qPrintable(warning));
    saveScreen(&m_world.window, "payroll_mine_1_list");

    // Her confirmation of the cash.
    PRESS(screen->card(waiting)->confirmButton());
    QVERIFY(eventually([&] { return snackText() == "✅ Đã xác nhận thành công"; }));
    QVERIFY(eventually([&] {
        // The card is fetched by record in each poll, because confirming loads the list again and
        // the old card may be gone.
        MyPayslipCard *now = screen->card(waiting);
        return now && now->findChild<QLabel *>("cardChip")->property("word").toString() == "Đã trả" && !now->confirmButton();
    }));
    QCOMPARE(value("SELECT payment_status FROM payroll_records WHERE store_id = $1 AND id = $2", {waiting}), QString("paid"));
    QVERIFY(!screen->card(waiting)->disputeButton());
    saveScreen(&m_world.window, "payroll_mine_2_confirmed");

    // A dispute: blanks are refused, 500 characters go.
    PRESS(screen->card(january)->disputeButton());
    DisputeSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = openSheet<DisputeSheet>(&m_world.window, "disputeSheet")); }));
    QCOMPARE(sheet->selectedCategory(), QString("other"));
    sheet->messageField()->setFocus();
    typeText(sheet->messageField(), "   ");
    PRESS(sheet->sendButton());
    QVERIFY(eventually([&] { return snackText() == "Vui lòng nhập nội dung (tối đa 500 ký tự)"; }));
    QCOMPARE(value("SELECT count(*)::text FROM payroll_disputes WHERE store_id = $1"), QString("0"));
    PRESS(sheet->category("deduction"));
    QCOMPARE(sheet->selectedCategory(), QString("deduction"));
    // Selects the blanks, so that the typing replaces them and all 500 characters are free for the
    // message.
    sheet->messageField()->selectAll();
    // The field stops at 500: the last key is not taken.
    typeText(sheet->messageField(), QString(500, QChar(u'ờ')) + "x");
    // The letter is a single UTF-16 unit, so size() counts characters here. 501 keys are typed and
    // 500 stay.
    QCOMPARE(sheet->messageField()->toPlainText().size(), 500);
    saveScreen(&m_world.window, "payroll_mine_3_dispute_sheet");
    // The refusal's message goes away by itself before the send is pressed.
    QVERIFY(eventually([&] { return snackText().isEmpty(); }, 8000));
    PRESS(sheet->sendButton());
    // The sheet first shows that the message was sent and then closes by itself, so the two states
    // are waited for in turn.
    QVERIFY(eventually([&] { return sheet->isSent(); }));
    saveScreen(&m_world.window, "payroll_mine_4_dispute_sent");
    QVERIFY(eventually([&] { return !openSheet<DisputeSheet>(&m_world.window, "disputeSheet"); }));
    // The database counts characters too, so the 500 prove that nothing was cut on the way. The
    // field holds the key of the chosen category.
    QCOMPARE(value("SELECT field || ':' || length(message)::text FROM payroll_disputes WHERE store_id = $1"), QString("deduction:500"));
    QVERIFY(eventually([&] {
        MyPayslipCard *now = screen->card(january);
        return now && now->disputeState() && now->disputeState()->text() == "🕒 Đang chờ quản lý phản hồi";
    }));
    QVERIFY(!screen->card(january)->disputeButton());

    // A reply set outside shows in the payslip's detail, under "Phản hồi của quản lý".
    QVERIFY(sql("UPDATE payroll_disputes SET status = 'resolved', reply = 'Đã hoàn lại 50.000đ' WHERE store_id = $1"));
    // Only the disputes of this one record are dropped, so her list of payslips keeps its cards
    // while the reply is loaded.
    c.invalidate(myDisputesProvider(january));
    // Once the last dispute is settled she may send another one, and the button changes its text
    // to say so.
    QVERIFY(eventually([&] { return screen->card(january)->disputeButton() && screen->card(january)->disputeButton()->text() == "🚩 Gửi khiếu nại mới"; }));
    // Clicks near the top left corner of the card, away from its buttons, because the card itself
    // is what opens the detail.
    QTest::mouseClick(screen->card(january), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    PayslipDetailSheet *detail = nullptr;
    QVERIFY(eventually([&] { return (detail = openSheet<PayslipDetailSheet>(&m_world.window, "payslipDetailSheet")); }));
    QVERIFY(eventually([&] { return detail->findChild<QLabel *>("replyText") != nullptr; }));
    QCOMPARE(detail->findChild<QLabel *>("replyText")->text(), QString("Đã hoàn lại 50.000đ"));
    QCOMPARE(detail->findChild<QLabel *>("replyStatus")->text(), QString("Đã xử lý"));
    QCOMPARE(detail->findChild<QLabel *>("replyCategory")->text(), QString("Khấu trừ sai"));
    QStringList rows;
    for (QWidget *r : detail->findChildren<QWidget *>("detailRow")) rows << r->property("rowLabel").toString() + "=" + r->property("rowValue").toString();
    QCOMPARE(rows, (QStringList{"Lương cơ bản=+0đ", "Đi muộn=-50.000đ", "Tổng thu nhập=+0đ", "Tổng khấu trừ=-50.000đ"}));
    saveScreen(&m_world.window, "payroll_mine_5_detail");
    closeAll();
    // reset() has no statement for this table, so the test clears what it has written there
    // itself.
    QVERIFY(sql("DELETE FROM payroll_disputes WHERE store_id = $1"));
    // Her payslips must be in the cache at this moment, or the check for the next person would
    // have nothing to find.
    QVERIFY(c.read(myPayslipsProvider).hasValue());
    // The next person at this PC never sees her pay.
    asOwner();
    const AsyncValue<QList<MyPayslipEntry>> &next = c.read(myPayslipsProvider);
    // The provider may still be loading for the new person, which is fine. If it has a value
    // already, none of it may be hers.
    if (const QList<MyPayslipEntry> *list = next.valueOrNull())
        for (const MyPayslipEntry &e : *list) QVERIFY(e.record.userId != m_lan.id);
    const AsyncValue<std::optional<RealtimeMonthlyEarnings>> &month = c.read(staffRealtimeMonthlyEarningsProvider);
    if (const std::optional<RealtimeMonthlyEarnings> *m = month.valueOrNull())
        QVERIFY(!m->has_value() || (*m)->shifts.isEmpty() || (*m)->shifts.first().userId != m_lan.id);
}

void TestTinhLuongScreens::twoPcsPayConfirmAndClose() {
    asOwner();
    const QString march = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, created_at) VALUES ($1, 'Tháng 3/2025',"
                                " '2025-03-01', '2025-03-31', 'approved', now()) RETURNING id::text");
    // February is closed and its record is older, which gives her a payslip that is open to a
    // dispute beside the one of March that is being paid.
    const QString feb = value("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status, created_at) VALUES ($1, 'Tháng 2/2025',"
                              " '2025-02-01', '2025-02-28', 'paid', now() - interval '30 days') RETURNING id::text");
    const QString rec = value("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, role, regular_pay, net_pay, created_at)"
                              " VALUES ($1, $2, $3, 'Lan', 'Pha chế', 300000, 300000, now()) RETURNING id::text",
                              {march, m_lan.id});
    const QString older = value("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay, created_at) VALUES"
                                " ($1, $2, $3, 'Lan', 100000, now() - interval '30 days') RETURNING id::text",
                                {feb, m_lan.id});
    // The owner pays her in cash at the counter PC.
    TinhLuongScreen *home = this->home(1000);
    PeriodDetailScreen *page = nullptr;
    openPeriod(home, march, page);
    QVERIFY(page);
    PRESS(page->card("Lan")->findChild<QPushButton *>("cardPay"));
    PaymentMethodSheet *methods = nullptr;
    QVERIFY(eventually([&] { return (methods = openSheet<PaymentMethodSheet>(&m_world.window, "paymentMethodSheet")); }));
    PRESS(methods->option("cash"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã trả lương cho Lan"; }));

    // Lan on her own PC, whose answers can be lost.
    ReplyDroppingProxy proxy(m_world.backend->port());
    QVERIFY(proxy.start());
    // The losing transport covers the records alone. Her dispute goes to another table and is sent
    // normally.
    auto losing = std::make_shared<e2e::LosingTransport>(proxy, QStringLiteral("/supabase/rest/v1/payroll_records"));
    AppDevice herPc(*m_world.backend);
    herPc.start(losing);
    E2E_AWAIT(in, herPc.signIn(m_lan.phone, m_lan.password));
    QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    // A second window for the second PC. Bars and sheets are looked up by window, so hers must be
    // asked for with &herWindow, and snackText() keeps answering for the owner.
    QWidget herWindow;
    herWindow.resize(480, 900);
    herWindow.show();
    auto *mine = new MyPayslipScreen(herPc.container(), &herWindow);
    mine->setGeometry(herWindow.rect());
    mine->show();
    QVERIFY(eventually([&] { return mine->card(rec) && mine->card(rec)->confirmButton(); }));
    QCOMPARE(mine->card(rec)->findChild<QLabel *>("paymentLine")->text(), QString("💳 Quản lý đã chuyển 300.000đ qua cash"));
    saveScreen(&herWindow, "payroll_two_pcs_1_her_payslip");
    // Her confirmation lands, its answer is lost: the reloaded card reads "Đã trả".
    losing->loseNextWrite("PATCH");
    PRESS(mine->card(rec)->confirmButton());
    QVERIFY(eventually([&] {
        SnackBar *bar = SnackBar::current(&herWindow);
        return bar && bar->text() == "❌ Có lỗi xảy ra, vui lòng thử lại.";
    }));
    // She has seen an error, yet the screen loads the list again afterwards and finds the
    // confirmation in place. No second press is needed.
    QVERIFY(eventually([&] {
        MyPayslipCard *c = mine->card(rec);
        return c && c->findChild<QLabel *>("cardChip")->property("word").toString() == "Đã trả" && !c->confirmButton();
    }));
    saveScreen(&herWindow, "payroll_two_pcs_2_confirmed");
    // She disputes February; the owner's home, refreshed, counts it.
    QVERIFY(eventually([&] { return mine->card(older) && mine->card(older)->disputeButton(); }));
    PRESS(mine->card(older)->disputeButton());
    DisputeSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = openSheet<DisputeSheet>(&herWindow, "disputeSheet")); }));
    PRESS(sheet->category("total_hours"));
    sheet->messageField()->setFocus();
    typeText(sheet->messageField(), "Thieu 2 gio ngay 14/02");
    PRESS(sheet->sendButton());
    QVERIFY(eventually([&] { return !openSheet<DisputeSheet>(&herWindow, "disputeSheet"); }));
    // Her screen goes before the owner's part continues. It also reads from herPc's container,
    // which must outlive it.
    delete mine;

    PRESS(page->findChild<QPushButton *>("pageBack"));
    QVERIFY(eventually([&] { return !periodPage(); }));
    // Two devices share nothing but the back end, so the owner's home has to load again to count
    // her dispute.
    PRESS(home->refreshButton());
    QVERIFY(eventually([&] { return home->disputeBanner() && home->disputeBanner()->message() == "1 khiếu nại cần giải quyết"; }));
    // The owner closes March as paid; the page's records are the ones it read until pulled again.
    openPeriod(home, march, page);
    QVERIFY(page);
    page->refresh();
    QVERIFY(eventually([&] { return page->closeBanner() != nullptr; }));
    PRESS(page->closeBanner()->findChild<QPushButton *>("periodClosePaid"));
    answerDialog("closePaidDialog", 1);
    // Polled in the database, since the button starts the write and returns before it has landed.
    QVERIFY(eventually([&] { return periodStatus(march) == "paid"; }));
    saveScreen(&m_world.window, "payroll_two_pcs_3_closed");
    // As in her own test, the disputes are removed by hand because reset() does not clear that
    // table.
    QVERIFY(sql("DELETE FROM payroll_disputes WHERE store_id = $1"));
}

MELVORA_CATALOG_TEST_MAIN(TestTinhLuongScreens)
// The role cards say whether a role's members share one setting, and the members' cards how each
// is paid, in grids of one to three columns.
void TestTinhLuongScreens::rolesAndMembersShowAsCardGrids() {
    asOwner();
    const QList<PgFixture::Account> baristas = joinBaristas();
    QCOMPARE(baristas.size(), 3);
    // Lan and Mai get the same setting while Hoa and Tú get none. The card still speaks of several
    // settings, so unconfigured members count as a difference.
    configure(m_lan, "Lan", "M3", 30000, 6000000);
    configure(baristas.at(0), "Mai", "M3", 30000, 6000000);
    configure(m_world.waiter.account, "Phục vụ", "M1", 25000);
    StaffSalaryConfigScreen *screen = config(1300);
    QVERIFY(eventually([&] { return screen->policyView() && !screen->policyView()->cards().isEmpty(); }));
    settle();
    // Looks the card up by role each time. The cards are rebuilt when the roster loads, so a
    // pointer kept from before a refresh could be dangling.
    const auto card = [&](const QString &role) -> QWidget * {
        if (!screen->policyView()) return nullptr;  // the roster is loading again
        for (QWidget *c : screen->policyView()->cards())
            if (c->property("role").toString() == role) return c;
        return nullptr;
    };
    const auto text = [](QWidget *in, const char *name) { return in->findChild<QLabel *>(name)->text(); };
    QWidget *bar = card("Pha chế");
    QVERIFY(bar);
    QCOMPARE(text(bar, "policyStatus"), QString("Nhiều thiết lập"));
    QCOMPARE(text(bar, "policyCount"), QString("4 nhân viên · 2 đã cấu hình / 2 chưa cấu hình"));
    QCOMPARE(text(bar, "policyMode"), QString("Các nhân viên đang dùng nhiều cách tính khác nhau."));
    QCOMPARE(bar->height(), 224);
    QWidget *waiters = card("waiter");
    QVERIFY(waiters);
    // A role with a single configured member agrees with itself and counts as in step.
    QCOMPARE(text(waiters, "policyStatus"), QString("Đồng bộ"));
    QCOMPARE(text(waiters, "policyMode"), QString("Cách tính: Theo giờ"));
    // The owner's role has nobody configured.
    int unset = 0;
    for (QWidget *c : screen->policyView()->cards()) {
        if (text(c, "policyStatus") != "Chưa thiết lập") continue;
        ++unset;
        QCOMPARE(text(c, "policyMode"), QString("Chưa có cách tính, OT, thưởng hoặc khấu trừ."));
        QVERIFY(text(c, "policyCount").contains(" nhân viên · 0 đã cấu hình / "));
    }
    // At least one role without any configuration must have been seen, or the checks in the loop
    // would have passed without running.
    QVERIFY(unset >= 1);
    QVERIFY(screen->policyView()->width() >= 1000);
    QCOMPARE(screen->policyView()->columns(), 3);
    saveScreen(&m_world.window, "payroll_config_7_role_cards");

    // Everyone in the role on the same M3 setting; one allowance apart makes two settings again.
    configure(baristas.at(1), "Hoa", "M3", 30000, 6000000);
    configure(baristas.at(2), "Tú", "M3", 30000, 6000000);
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return (bar = card("Pha chế")) && text(bar, "policyStatus") == "Đồng bộ"; }));
    QCOMPARE(text(bar, "policyMode"), QString("Cách tính: Cố định + OT"));
    QCOMPARE(text(bar, "policyCount"), QString("4 nhân viên · 4 đã cấu hình / 0 chưa cấu hình"));
    // A difference of one đồng in one field is enough. The cards compare the whole setting and not
    // just the mode and the rates.
    QVERIFY(sql("UPDATE staff_salary_configs SET fixed_allowance = 1 WHERE store_id = $1 AND user_id = $2", {baristas.at(2).id}));
    PRESS(screen->refreshButton());
    QVERIFY(eventually([&] { return (bar = card("Pha chế")) && text(bar, "policyStatus") == "Nhiều thiết lập"; }));

    m_world.window.resize(800, 900);
    screen->setGeometry(m_world.window.rect());
    settle();
    // One open screen is taken through the sizes: 1300 gives three columns, 800 two and 600 one.
    QCOMPARE(screen->policyView()->columns(), 2);
    m_world.window.resize(600, 900);
    screen->setGeometry(m_world.window.rect());
    settle();
    QCOMPARE(screen->policyView()->columns(), 1);

    // The members' view: sorted by name, an initial each, how each is paid.
    m_world.window.resize(1300, 900);
    screen->setGeometry(m_world.window.rect());
    settle();
    PRESS(screen->segment(1));
    QVERIFY(screen->employeeView());
    settle();
    QStringList names;
    for (QPushButton *row : screen->employeeView()->rows()) names << row->property("memberName").toString();
    QStringList sorted = names;
    // Sorts a copy and compares, so the check does not depend on what the owner and the waiter are
    // called in the fixture.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);
    QVERIFY(names.contains("Lan") && names.contains("Tú"));
    // Finds the row by the member's id, because names may repeat. It is dereferenced without a
    // check, so a missing row stops the test here.
    const auto member = [&](const QString &id) { return screen->employeeView()->findChild<QPushButton *>("employee_" + id); };
    QCOMPARE(member(m_lan.id)->findChild<QLabel *>("employeeAvatar")->text(), QString("L"));
    QCOMPARE(member(m_lan.id)->findChild<QLabel *>("employeeState")->text(), QString("Cố định + OT · Chạm để chỉnh sửa"));
    QCOMPARE(member(m_world.owner.account.id)->findChild<QLabel *>("employeeState")->text(), QString("Chạm để thiết lập mức lương"));
    QCOMPARE(member(m_lan.id)->height(), 142);
    QCOMPARE(screen->employeeView()->columns(), 3);
    saveScreen(&m_world.window, "payroll_config_8_member_cards");
    // "thu" finds the role label and the name alike; part of a phone number finds its member.
    screentest::typeText(screen->employeeView()->search(), "h");
    // Any row that remains must contain the letter in its name or in its role label. The label is
    // compared as shown and may differ from the stored role.
    for (QPushButton *row : screen->employeeView()->rows()) {
        const QString name = row->property("memberName").toString();
        QVERIFY2(name.toLower().contains("h") || row->findChild<QLabel *>("employeeRole")->text().toLower().contains("h"), qPrintable(name));
    }
    m_world.window.resize(700, 900);
    screen->setGeometry(m_world.window.rect());
    settle();
    QCOMPARE(screen->employeeView()->columns(), 2);
    saveScreen(&m_world.window, "payroll_config_9_member_cards_two_columns");
}

void TestTinhLuongScreens::rolesGroupByTheirTextAsStored() {
    const auto item = [](const QString &id, const QString &name, const QString &role) {
        SalaryRosterItem i;
        i.member.id = id;
        i.member.name = name;
        i.member.role = role;
        return i;
    };
    // The view is built on its own with a hand-made roster, so the grouping is tested without a
    // back end or a session.
    PolicyTabView view({});
    view.resize(1100, 700);
    // Chi stands between the two managers on purpose. An and Dũng must end in one card although
    // they are not neighbours in the list.
    view.setRoster({item("a", "An", "manager"), item("b", "Bình", "cashier"), item("c", "Chi", "Manager"), item("d", "Dũng", "manager")});
    QStringList roles, titles;
    for (QWidget *c : view.cards()) {
        roles << c->property("role").toString();
        titles << c->findChild<ElidedLabel *>("policyTitle")->fullText();
    }
    // Ordered by label ("Quản lý" before "Thu ngân"); the two spellings stay two cards.
    QCOMPARE(roles, (QStringList{"manager", "Manager", "cashier"}));
    QCOMPARE(titles, (QStringList{"Quản lý", "Quản lý", "Thu ngân"}));
    // The first card holds An and Dũng. Chi, whose role is written "Manager", has a card of her
    // own with the same title.
    QCOMPARE(view.cards().first()->findChild<QLabel *>("policyCount")->text(), QString("2 nhân viên · 0 đã cấu hình / 2 chưa cấu hình"));
}

// A monthly member's period made on 2 March, before any shift: 26 days absent and nothing to pay.
// By the month's end the shifts fill the 26 standard days, and "Tính lại" pays the whole base.
void TestTinhLuongScreens::recalculatingPaysTheMonthlyBaseOnceTheMonthIsWorked() {
    asOwner();
    // The base is chosen so that a day is a round sum: 7,800,000 / 26 = 300,000.
    configure(m_lan, "Lan", "M2", 0, 7800000);
    // The clock is moved later in the test, so that both the creation and the recalculation happen
    // within March.
    ScopedTestClock clock(localUtc(QDate(2025, 3, 2), QTime(10, 0)));
    TinhLuongScreen *screen = home(1000);
    QVERIFY(eventually([&] { return screen->actionButtons().size() == 3; }));
    PRESS(screen->actionButtons().first());
    CreatePeriodSheet *sheet = nullptr;
    QVERIFY(eventually([&] { return (sheet = qobject_cast<CreatePeriodSheet *>(topEditor())); }));
    PRESS(sheet->createButton());
    QVERIFY(eventually([&] { return snackText() == "✅ Đã tạo kỳ lương \"Tháng 3/2025\" thành công!"; }));
    const QString record = "SELECT absent_days || '/' || deduction_absent::bigint || '/' || net_pay::bigint FROM payroll_records"
                           " WHERE store_id = $1 AND user_id = $2";
    // 26 days at 300,000 take away the whole 7,800,000, and the net pay is 0. The text reads
    // absent days, deduction, net pay.
    QCOMPARE(value(record, {m_lan.id}), QString("26/7800000/0"));
    const QString id = value("SELECT id::text FROM payroll_periods WHERE store_id = $1");

    // 2 to 27 March are 26 days with one shift of 8 hours each. This fills the standard days
    // exactly and leaves no overtime to change the sum.
    for (int day = 2; day <= 27; ++day) shift(m_lan, QDateTime(QDate(2025, 3, day), QTime(8, 0)), 480);
    clock->setNow(localUtc(QDate(2025, 3, 31), QTime(21, 0)));
    PeriodDetailScreen *page = nullptr;
    openPeriod(screen, id, page);
    QVERIFY(page);
    // "Tính lại" works on the stored period: it replaces the figures of the existing record, whose
    // absent days and deduction must both fall to 0.
    PRESS(page->actionButton("Tính lại"));
    answerDialog("recalculateDialog", 1);
    QVERIFY(eventually([&] { return snackText() == "✅ Đã tính lại thành công!"; }));
    QCOMPARE(value(record, {m_lan.id}), QString("0/0/7800000"));
    QCOMPARE(value("SELECT total_amount::bigint::text FROM payroll_periods WHERE store_id = $1"), QString("7800000"));
    QVERIFY(eventually([&] { return page->headerLabel("headerNet") && page->headerLabel("headerNet")->text() == "7.800.000đ"; }));
    saveScreen(&m_world.window, "payroll_period_15_recalculated_full_base");
}

#include "test_tinhluong_screens.moc"

void TestTinhLuongScreens::overwritingAppliesThePolicyToAllFour() {
    // The three join before anything else, so that the role has four members for the counts below.
    const QList<PgFixture::Account> others = joinBaristas();
    QCOMPARE(others.size(), 3);
    asOwner();
    // Two of the four have their own settings; overwriting replaces them as well.
    configure(m_lan, "Lan", "M2", 0, 6000000);
    configure(others.at(0), "Mai", "M1", 31000);
    PolicyEditor *editor = nullptr;
    openBaristaPolicy(editor);
    // It starts from the first configured member's settings, Lan's fixed monthly salary.
    QCOMPARE(editor->mode(), QString("M2"));
    QCOMPARE(editor->input("base")->text(), QString("6000000"));
    // The numbers on the scope buttons tell whom each choice reaches: Hoa and Tú without a
    // setting, or all four.
    QCOMPARE(editor->scopeButton(PolicyApplyScope::unconfiguredOnly)->text(), QString("Chưa cấu hình (2)"));
    QCOMPARE(editor->scopeButton(PolicyApplyScope::all)->text(), QString("Tất cả (4)"));
    QCOMPARE(editor->saveButton()->text(), QString("Áp dụng cho người chưa cấu hình"));
    PRESS(editor->scopeButton(PolicyApplyScope::all));
    QCOMPARE(editor->scope(), PolicyApplyScope::all);
    // A button's text treats a single "&" as a shortcut mark, so the sign is stored doubled. It is
    // folded back here to compare what the person sees, and the next check finds no single one
    // left.
    QCOMPARE(editor->saveButton()->text().replace("&&", "&"), QString("Ghi đè & áp dụng cho tất cả"));
    QVERIFY(!editor->saveButton()->text().remove("&&").contains('&'));  // drawn as typed, no shortcut mark
    // The hourly rate is hidden under M2, but its text still belongs to the form. The 40000 must
    // be saved with the rest.
    editor->input("hourly")->clear();
    QTest::keyClicks(editor->input("hourly"), "40000");
    editor->input("late")->clear();
    QTest::keyClicks(editor->input("late"), "20000");
    saveScreen(&m_world.window, "payroll_policy_2_overwrite_all");
    PRESS(editor->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Đã áp dụng chính sách cho 4 nhân viên."; }));
    // Sorted by name inside the aggregate, because the order of rows is not fixed otherwise. Mai's
    // M1 at 31,000 must be gone, since the scope covered her too.
    QCOMPARE(value("SELECT string_agg(staff_name || '/' || salary_mode || '/' || hourly_rate::bigint || '/' || base_salary::bigint || '/'"
                   " || deduction_per_late::bigint, ',' ORDER BY staff_name) FROM staff_salary_configs WHERE store_id = $1"),
             QString("Hoa/M2/40000/6000000/20000,Lan/M2/40000/6000000/20000,Mai/M2/40000/6000000/20000,Tú/M2/40000/6000000/20000"));
    saveScreen(&m_world.window, "payroll_policy_3_overwritten");
}

void TestTinhLuongScreens::theReportsPillsAndMedals() {
    const QList<PgFixture::Account> others = joinBaristas();
    QCOMPARE(others.size(), 3);
    asOwner();
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // Four people at one rate, ranked by their hours: Lan 4 h, Mai 3 h, Hoa 2 h, Tú 1 h.
    const QList<std::pair<PgFixture::Account, QString>> staff{{m_lan, "Lan"}, {others.at(0), "Mai"}, {others.at(1), "Hoa"}, {others.at(2), "Tú"}};
    // Hours fall by one with each person, so at equal rates the ranking is fixed without ties:
    // 120,000, 90,000, 60,000 and 30,000.
    for (int i = 0; i < staff.size(); ++i) {
        configure(staff.at(i).first, staff.at(i).second, "M1", 30000);
        shift(staff.at(i).first, QDateTime(first, QTime(8, 0)), (4 - i) * 60);
    }
    PayrollReportScreen *screen = report(1000);
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    QCOMPARE(screen->pill(SalaryReportPeriod::today)->text(), QString("Hôm nay"));
    QCOMPARE(screen->pill(SalaryReportPeriod::week)->text(), QString("Tuần này"));
    QCOMPARE(screen->pill(SalaryReportPeriod::month)->text(), QString("Tháng này"));
    QCOMPARE(screen->pillFill(SalaryReportPeriod::month), 1.0);
    PRESS(screen->tab(1));
    QCOMPARE(screen->staffCards().size(), 4);
    struct Medal {
        const char *name;
        const char *background;
        const char *digits;
    };
    // The first three have a medal colour with white digits. The fourth is there to show that the
    // medals end: a pale badge with dark digits.
    const QList<Medal> medals{{"Lan", "#EAB308", "white"}, {"Mai", "#94A3B8", "white"}, {"Hoa", "#B45309", "white"}, {"Tú", "#F1F5F9", "#475569"}};
    for (int i = 0; i < medals.size(); ++i) {
        QPushButton *card = screen->staffCards().at(i);
        QCOMPARE(card->property("staffName").toString(), QString::fromUtf8(medals.at(i).name));
        QLabel *badge = card->findChild<QLabel *>("rankBadge");
        QVERIFY(badge);
        QCOMPARE(badge->text(), QString::number(i + 1));
        // The colour comes from the style sheet text, so this check depends on the spelling
        // "background: " with its single blank.
        QVERIFY2(badge->styleSheet().contains(QStringLiteral("background: ") + medals.at(i).background), qPrintable(badge->styleSheet()));
        QVERIFY2(badge->styleSheet().contains(QStringLiteral("color: ") + medals.at(i).digits), qPrintable(badge->styleSheet()));
    }
    saveScreen(&m_world.window, "payroll_report_10_medals");
    // The picked pill pressed again keeps its look and its month.
    PRESS(screen->pill(SalaryReportPeriod::month));
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    QCOMPARE(screen->navLabel()->property("label").toString(), report_nav::monthLabel(today.month(), today.year()));
    QCOMPARE(screen->pillFill(SalaryReportPeriod::month), 1.0);
    PRESS(screen->pill(SalaryReportPeriod::week));
    QVERIFY(screen->navLabel()->property("label").toString().startsWith("Tuần "));
}

void TestTinhLuongScreens::theAuditButtonsStackBelow360() {
    asOwner();
    const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    configure(m_lan, "Lan", "M1", 30000);
    // Fifteen hours: overtime waiting and a forgotten clock-out, both offered.
    const QString id = shiftWithId(m_lan, QDateTime(first, QTime(7, 0)), 900);
    // These are widths of the window. The area for the buttons is narrower than the window, so 360
    // falls below the limit and 600 lies above it. The check at the end of the loop makes sure
    // that each pass took its own branch.
    for (const int width : {360, 600}) {
        StaffShiftAuditSheet *audit = nullptr;
        openFirstAudit(report(width), audit);
        QVERIFY(audit);
        QPushButton *ot = audit->approveOtButton(id);
        QPushButton *fix = audit->overrideButton(id);
        QVERIFY(ot && fix);
        settle();
        QWidget *area = audit->shiftRows().first()->findChild<QWidget *>("auditActions");
        QVERIFY(area);
        QCOMPARE(ot->findChild<QLabel *>("auditActionText")->text(), QString("Xác nhận OT"));
        QCOMPARE(fix->findChild<QLabel *>("auditActionText")->text(), QString("Xác nhận ca quên chốt"));
        QCOMPARE(ot->height(), 44);
        QCOMPARE(fix->height(), 44);
        if (area->width() < 360) {
            QCOMPARE(ot->x(), fix->x());
            QCOMPARE(ot->width(), area->width());
            // The second button follows below: 44 for the height of the first and 8 for the gap.
            QCOMPARE(fix->y(), ot->y() + 44 + 8);
            saveScreen(&m_world.window, "payroll_audit_1_stacked");
        } else {
            QCOMPARE(ot->y(), fix->y());
            QCOMPARE(fix->x(), ot->x() + ot->width() + 8);
            // When the space left after the gap is odd, one button gets the extra pixel.
            QVERIFY(std::abs(ot->width() - fix->width()) <= 1);
            saveScreen(&m_world.window, "payroll_audit_2_side_by_side");
        }
        QVERIFY2((width == 360) == (area->width() < 360), qPrintable(QString::number(area->width())));
        tapOutside(audit);
    }
}

void TestTinhLuongScreens::auditDecisionsReloadTheReport() {
    asOwner();
    const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    configure(m_lan, "Lan", "M1", 40000);
    // Ten hours (two of overtime) and fifteen hours (overtime and a forgotten clock-out).
    const QString tenHours = shiftWithId(m_lan, QDateTime(first, QTime(6, 0)), 600);
    const QString long15 = shiftWithId(m_lan, QDateTime(first, QTime(7, 0)), 900);
    PayrollReportScreen *screen = report(700);
    QVERIFY(eventually([&] { return screen->isReportShown(); }));
    QCOMPARE(screen->findChild<QLabel *>("reportPendingOt")->text(), QString("🟡 2 ca chờ duyệt OT"));
    QCOMPARE(screen->findChild<QLabel *>("reportUnconfirmed")->text(), QString("🔴 1 ca chưa được xác nhận (>14h)"));
    // Kept as text to be compared after the first approval, which must change the total.
    const QString totalBefore = screen->totalLabel()->text();
    StaffShiftAuditSheet *audit = nullptr;
    openFirstAudit(screen, audit);
    QVERIFY(audit);
    QCOMPARE(audit->shiftRows().size(), 2);
    // The fifteen hour shift starts at 07:00, an hour after the other, and the latest clock-in
    // stands first.
    QCOMPARE(audit->shiftRows().at(0)->objectName(), "auditShift_" + long15);
    QVERIFY(audit->approveOtButton(tenHours));
    QVERIFY(!audit->overrideButton(tenHours));
    QVERIFY(audit->approveOtButton(long15) && audit->overrideButton(long15));
    // Rows are paid at 25,000 đ an hour, not her 40,000: ten hours with the overtime unpaid.
    QWidget *tenRow = audit->shiftRows().at(1);
    QCOMPARE(tenRow->findChild<QLabel *>("auditTimes")->text(), QString("06:00 → 16:00 (10.0h)"));
    // Eight hours at 25,000 make 200,000. The two hours over the threshold are left out until
    // someone approves them.
    QCOMPARE(tenRow->findChild<QLabel *>("auditPay")->text(), QString("200.000đ"));
    QVERIFY(linesOf(tenRow, "auditWarning").first().startsWith("🟡 OT "));

    // "Hủy" changes nothing.
    PRESS(audit->approveOtButton(tenHours));
    QWidget *dialog = decisionDialog("approveOtDialog");
    QVERIFY(dialog);
    PRESS(dialog->findChild<QPushButton *>("decisionCancel"));
    QVERIFY(eventually([&] { return !openSheet<QWidget>(&m_world.window, "approveOtDialog"); }));
    // The text is that of an untouched shift: both flags false and no reason or name. Cancelling
    // must not even write the prefilled note.
    QCOMPARE(shiftColumns(tenHours), QString("f/-/-/f/f/-/-"));

    // The overtime approved with its prefilled note.
    PRESS(audit->approveOtButton(tenHours));
    dialog = decisionDialog("approveOtDialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>("decisionQuestion")->text(),
             QString("Xác nhận duyệt giờ tăng ca OT cho nhân viên này? Giờ OT sẽ được tính vào tổng thời gian làm việc."));
    QCOMPARE(dialog->findChild<LabeledTextField *>("decisionNote")->label(), QString("Ghi chú"));
    QCOMPARE(dialog->findChild<LabeledTextField *>("decisionNote")->text(), QString("Xác nhận OT theo yêu cầu"));
    saveScreen(&m_world.window, "payroll_audit_3_ot_dialog");
    PRESS(dialog->findChild<QPushButton *>("decisionConfirm"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã xác nhận OT thành công"; }));
    // The back end stamps who decided; the sheet's own copy names "Quản Lý".
    QCOMPARE(shiftColumns(tenHours), QString("t/Xác nhận OT theo yêu cầu/Chủ quán/f/f/-/-"));
    // The details of the log entry end with the shift's id, so the pattern finds the entry of this
    // one shift. Exactly one must be there.
    QCOMPARE(value("SELECT count(*)::text FROM app_logs WHERE store_id = $1 AND tag = 'STAFF_SHIFT_AUDIT'"
                   " AND message = 'Duyệt Tăng Ca (OT) cho Lan' AND details LIKE '%' || $2",
                   {tenHours}),
             QString("1"));
    QVERIFY(!audit->isBusy());
    QVERIFY(!audit->approveOtButton(tenHours));
    // The rows are looked up again, since a decision redraws them and the earlier pointer may no
    // longer be valid.
    tenRow = audit->shiftRows().at(1);
    QCOMPARE(tenRow->findChild<QLabel *>("auditPay")->text(), QString("275.000đ"));  // 2 h × 25,000 × 1.5 more
    QVERIFY(linesOf(tenRow, "auditNote").first().startsWith("🟢 OT "));
    QVERIFY(linesOf(tenRow, "auditWarning").isEmpty());
    // The report behind the sheet loaded again.
    QVERIFY(eventually([&] {
        QLabel *pending = screen->findChild<QLabel *>("reportPendingOt");
        return screen->isReportShown() && pending && pending->text() == "🟡 1 ca chờ duyệt OT";
    }));
    QVERIFY(screen->totalLabel()->text() != totalBefore);
    saveScreen(&m_world.window, "payroll_audit_4_ot_approved");

    // The forgotten clock-out confirmed with the note emptied: an empty reason.
    PRESS(audit->overrideButton(long15));
    dialog = decisionDialog("overrideShiftDialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>("decisionQuestion")->text(), QString("Bạn xác nhận thời gian làm việc thực tế cho ca quên chốt này chứ?"));
    QCOMPARE(dialog->findChild<LabeledTextField *>("decisionNote")->text(), QString("Xác nhận ca quên chốt"));
    // Blanks are trimmed to an empty text and accepted, so a note is not required. The stored
    // reason is then empty and not null, which shows as two slashes in a row below.
    replaceText(dialog->findChild<LabeledTextField *>("decisionNote")->lineEdit(), "   ");
    PRESS(dialog->findChild<QPushButton *>("decisionConfirm"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã xác nhận ca quên chốt thành công"; }));
    QCOMPARE(shiftColumns(long15), QString("f/-/-/t/f//Chủ quán"));
    QVERIFY(!audit->overrideButton(long15));
    // The two decisions are independent. Confirming the clock-out does not approve the overtime,
    // which can be much of a shift this long.
    QVERIFY(audit->approveOtButton(long15));  // its overtime still waits
    QWidget *longRow = audit->shiftRows().at(0);
    QVERIFY2(linesOf(longRow, "auditNote").join("|").contains("Điều chỉnh bởi Quản Lý"), qPrintable(linesOf(longRow, "auditNote").join("|")));
    QVERIFY(!linesOf(longRow, "auditWarning").join("|").contains("Quên chốt"));
    // The line about unconfirmed shifts disappears once the count is zero, while the one about
    // overtime would still name this shift.
    QVERIFY(eventually([&] { return screen->isReportShown() && !screen->findChild<QLabel *>("reportUnconfirmed"); }));
    saveScreen(&m_world.window, "payroll_audit_5_override_confirmed");
    tapOutside(audit);
}

void TestTinhLuongScreens::aDecisionNeedsTheRightAtConfirmation() {
    asAccountant();
    const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const QString id = shiftWithId(m_lan, QDateTime(first, QTime(6, 0)), 600);
    ProviderContainer &c = m_world.device->container();
    // Rewrites the accountant's permission list and drops the cached rights, so the open sheet has
    // to adapt without being opened again. The change reaches it later, hence a poll after each
    // call.
    const auto grant = [&](const QString &keys) {
        QVERIFY(sql("UPDATE app_settings SET value = $2 WHERE store_id = $1 AND key = 'action_perms_Kế toán'", {keys}));
        c.invalidate(userActionPermsProvider);
    };
    // Only the report's right: the rows without their action area.
    StaffShiftAuditSheet *audit = nullptr;
    openFirstAudit(report(700), audit);
    QVERIFY(audit);
    QCOMPARE(audit->shiftRows().size(), 1);
    QVERIFY(audit->shiftRows().first()->findChild<QLabel *>("auditPay"));
    // Someone without the right sees no place for the buttons at all, and not a disabled one.
    QVERIFY(!audit->shiftRows().first()->findChild<QWidget *>("auditActions"));
    saveScreen(&m_world.window, "payroll_audit_6_no_right");
    // Given the right, the sheet offers the decision; withdrawn while the dialog is open, the
    // confirmation is refused and nothing is written.
    grant("[\"tinhluong.view_all\", \"tinhluong.approve_payroll\"]");
    QVERIFY(eventually([&] { return audit->approveOtButton(id) != nullptr; }));
    PRESS(audit->approveOtButton(id));
    QWidget *dialog = decisionDialog("approveOtDialog");
    QVERIFY(dialog);
    grant("[\"tinhluong.view_all\"]");
    // The confirmation may be pressed only after the withdrawn right has arrived. Pressed earlier,
    // it would still go by the old rights and test nothing.
    QVERIFY(eventually([&] { return !c.read(userActionPermsProvider).isLoading() && !audit->approveOtButton(id); }));
    PRESS(dialog->findChild<QPushButton *>("decisionConfirm"));
    QVERIFY(eventually([&] { return snackText() == "❌ Bạn không có quyền duyệt lương."; }));
    QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
    // The back end's row shows that the refusal came before the write.
    QCOMPARE(shiftColumns(id), QString("f/-/-/f/f/-/-"));
    QVERIFY(!audit->isBusy());
    // With the right back, the approver's decision on a co-worker's shift, whose row the
    // approver cannot read, is written and named after the approver.
    grant("[\"tinhluong.view_all\", \"tinhluong.approve_payroll\"]");
    QVERIFY(eventually([&] { return audit->approveOtButton(id) != nullptr; }));
    PRESS(audit->approveOtButton(id));
    dialog = decisionDialog("approveOtDialog");
    QVERIFY(dialog);
    PRESS(dialog->findChild<QPushButton *>("decisionConfirm"));
    QVERIFY(eventually([&] { return snackText() == "✅ Đã xác nhận OT thành công"; }));
    // The stored name is that of the person signed in, here the accountant, and not a general
    // title.
    QCOMPARE(shiftColumns(id), QString("t/Xác nhận OT theo yêu cầu/Kế toán Vy/f/f/-/-"));
    QVERIFY(!audit->approveOtButton(id));
    saveScreen(&m_world.window, "payroll_audit_6_approver_decided");
    tapOutside(audit);
    // The settings outlive the test, since reset() does not restore them, so the accountant gets
    // the report's right alone again.
    grant("[\"tinhluong.view_all\"]");
}

void TestTinhLuongScreens::aFailedDecisionShowsItsFailureText() {
    asOwner();
    const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    configure(m_lan, "Lan", "M1", 30000);
    const QString id = shiftWithId(m_lan, QDateTime(first, QTime(7, 0)), 900);
    StaffShiftAuditSheet *audit = nullptr;
    openFirstAudit(report(700), audit);
    QVERIFY(audit);
    // While the write waits on a lock held elsewhere, both buttons are disabled and spin.
    PgSession locker(m_world.backend->conninfo());
    QVERIFY(locker.exec("BEGIN").ok);
    // FOR UPDATE locks the row, so the application's update waits until this transaction ends. It
    // keeps the busy state in place for as long as the checks need.
    QVERIFY(locker.exec("SELECT id FROM staff_shifts WHERE id = $1 FOR UPDATE", {id}).ok);
    PRESS(audit->approveOtButton(id));
    QWidget *dialog = decisionDialog("approveOtDialog");
    QVERIFY(dialog);
    PRESS(dialog->findChild<QPushButton *>("decisionConfirm"));
    QVERIFY(eventually([&] { return audit->isBusy(); }));
    // Both buttons are checked although one was pressed: a shift takes one decision at a time.
    for (QPushButton *b : {audit->approveOtButton(id), audit->overrideButton(id)}) {
        QVERIFY(b && !b->isEnabled());
        QVERIFY(b->findChild<QWidget *>("auditActionSpinner"));
        QVERIFY(!b->findChild<QLabel *>("auditActionIcon")->isVisible());
    }
    saveScreen(&m_world.window, "payroll_audit_7_busy");
    // The shift is removed meanwhile (another PC): the write finds no row.
    QVERIFY(locker.exec("DELETE FROM staff_shifts WHERE id = $1", {id}).ok);
    QVERIFY(locker.exec("COMMIT").ok);
    QVERIFY(eventually([&] { return snackText() == "❌ Không thể xác nhận OT. Vui lòng thử lại."; }));
    QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
    QVERIFY(!audit->isBusy());
    // The button must work again after the failure, so a person can try once more.
    QVERIFY(audit->approveOtButton(id) && audit->approveOtButton(id)->isEnabled());
    QVERIFY(!linesOf(audit->shiftRows().first(), "auditWarning").isEmpty());  // the row unchanged
    saveScreen(&m_world.window, "payroll_audit_8_failed");
    // The shift is still gone, so the second kind of decision fails as well, and its own sentence
    // must appear.
    PRESS(audit->overrideButton(id));
    dialog = decisionDialog("overrideShiftDialog");
    QVERIFY(dialog);
    PRESS(dialog->findChild<QPushButton *>("decisionConfirm"));
    QVERIFY(eventually([&] { return snackText() == "❌ Không thể xác nhận ca quên chốt. Vui lòng thử lại."; }));
    QVERIFY(audit->overrideButton(id));
    // A decision that was not written must leave no trace in the audit log either.
    QCOMPARE(value("SELECT count(*)::text FROM app_logs WHERE store_id = $1 AND tag = 'STAFF_SHIFT_AUDIT' AND details LIKE '%' || $2", {id}),
             QString("0"));
    tapOutside(audit);
}

void TestTinhLuongScreens::thePolicyEditorReadsAsItsSections() {
    asOwner();
    PolicyEditor *editor = nullptr;
    openBaristaPolicy(editor);
    QCOMPARE(editor->title()->text(), QString("Chính sách · Pha chế"));
    QCOMPARE(editor->findChild<QLabel *>("policySubtitle")->text(), QString("Một thiết lập rõ ràng cho những người cùng vị trí"));
    QCOMPARE(editor->closeButton()->toolTip(), QString("Đóng"));
    const QList<std::pair<QString, QString>> sections{
        {"1. Phạm vi áp dụng", "Mặc định chỉ bổ sung người chưa có cấu hình, không đụng vào thiết lập riêng."},
        {"2. Cách tính thu nhập chính", "Chọn mẫu gần nhất. “Tùy chỉnh” cho phép kết hợp nhiều thành phần."},
        {"3. Tăng ca (OT)", "OT bắt đầu sau ngưỡng giờ của một ca và được nhân theo hệ số."},
        {"4. Thưởng & phụ cấp", "Để 0 nếu không dùng. Các khoản này cộng một lần trong mỗi kỳ lương."},
        {"5. Khấu trừ", "Khoản trừ cho mỗi lần đi muộn đã được xác nhận."}};
    // The sections are named from 1, hence the i + 1. Title and subtitle are searched within the
    // section, since all five use the same names for them.
    for (int i = 0; i < sections.size(); ++i) {
        QWidget *section = editor->findChild<QWidget *>("policySection_" + QString::number(i + 1));
        QVERIFY(section);
        QCOMPARE(section->findChild<QLabel *>("sectionTitle")->text(), sections.at(i).first);
        QCOMPARE(section->findChild<QLabel *>("sectionSubtitle")->text(), sections.at(i).second);
    }
    // The apply button stays outside the scrolling sections.
    QWidget *scroll = editor->findChild<QWidget *>("policySections");
    QVERIFY(scroll && !scroll->isAncestorOf(editor->saveButton()));
    QCOMPARE(editor->scopeNote()->text(), QString("✓ An toàn — giữ nguyên các thiết lập riêng."));
    PRESS(editor->scopeButton(PolicyApplyScope::all));
    QCOMPARE(editor->scopeNote()->text(), QString("⚠ Sẽ ghi đè các thiết lập riêng đang có."));
    QVERIFY(editor->scopeNote()->styleSheet().contains("#C62828"));
    // Returns to the default scope, so the rest of the test does not depend on the overwriting
    // one.
    PRESS(editor->scopeButton(PolicyApplyScope::unconfiguredOnly));

    // The mode chips show the mode's own figures; a hidden field keeps its text.
    const QStringList chips{"M1 · Theo giờ", "M2 · Cố định", "M3 · Cố định + OT", "M4 · Theo ngày", "M5 · Tùy chỉnh"};
    for (int i = 0; i < chips.size(); ++i) QCOMPARE(editor->modeChip("M" + QString::number(i + 1))->text(), chips.at(i));
    struct Shown {
        const char *mode;
        bool base, hourly, daily;
    };
    // M3 and M5 combine parts: M3 has a base and an hourly rate, and M5 all three figures. The
    // others have exactly one.
    const QList<Shown> shown{{"M1", false, true, false}, {"M2", true, false, false}, {"M3", true, true, false},
                             {"M4", false, false, true}, {"M5", true, true, true}};
    for (const Shown &row : shown) {
        PRESS(editor->modeChip(row.mode));
        QCOMPARE(editor->mode(), QString(row.mode));
        QCOMPARE(editor->input("base")->isVisible(), row.base);
        QCOMPARE(editor->input("hourly")->isVisible(), row.hourly);
        QCOMPARE(editor->input("daily")->isVisible(), row.daily);
        // The standard days are shown in every mode, including those that pay by the hour or by
        // the day.
        QVERIFY(editor->input("days")->isVisible());
    }
    // The value is read after all five modes were visited. The hourly field was hidden in two of
    // them and still has its default.
    QCOMPARE(editor->input("hourly")->text(), QString("25000"));
    PRESS(editor->modeChip("M1"));
    saveScreen(&m_world.window, "payroll_policy_4_sections");

    // One message for every check, nothing written.
    replaceText(editor->input("days"), "32");
    PRESS(editor->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Hãy kiểm tra mức lương, ngày công, ngưỡng OT, hệ số OT và khấu trừ."; }));
    QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
    replaceText(editor->input("days"), "26");
    // The bar lies over the button until it goes.
    QVERIFY(eventually([&] { return SnackBar::current(&m_world.window) == nullptr; }, 8000));
    // A write the back end refuses keeps the editor open with its values.
    QVERIFY(m_world.db->exec("ALTER TABLE staff_salary_configs ADD CONSTRAINT test_hourly_cap CHECK (hourly_rate < 39000) NOT VALID").ok);
    replaceText(editor->input("hourly"), "40000");
    PRESS(editor->saveButton());
    QVERIFY(eventually([&] { return snackText() == "Không thể lưu chính sách. Vui lòng thử lại."; }));
    // Dropped as soon as the refusal has been seen, before the checks that follow, because the
    // constraint would also stop the rates of 40,000 in other tests.
    QVERIFY(m_world.db->exec("ALTER TABLE staff_salary_configs DROP CONSTRAINT test_hourly_cap").ok);
    QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
    // The message can appear while the button still shows its loading state, so its end is waited
    // for before the editor is looked at.
    QVERIFY(eventually([&] { return !editor->saveButton()->isLoading(); }));
    QCOMPARE(topEditor(), editor);
    QCOMPARE(editor->input("hourly")->text(), QString("40000"));
    QCOMPARE(value("SELECT count(*)::text FROM staff_salary_configs WHERE store_id = $1"), QString("0"));
    QVERIFY(eventually([&] { return SnackBar::current(&m_world.window) == nullptr; }, 8000));
    // The close button discards the input.
    PRESS(editor->closeButton());
    QVERIFY(eventually([&] { return topEditor() == nullptr; }));
    // Still no row: neither the refused write nor closing with changed values has stored anything.
    QCOMPARE(value("SELECT count(*)::text FROM staff_salary_configs WHERE store_id = $1"), QString("0"));

    // In a narrow window the sections scroll in a sheet above the same button.
    StaffSalaryConfigScreen *narrow = config(600);
    QVERIFY(eventually([&] { return narrow->policyView() && !narrow->policyView()->cards().isEmpty(); }));
    PRESS(buttonNamed(narrow, "policy_Pha chế"));
    QVERIFY(eventually([&] {
        QWidget *top = topEditor();
        // In a narrow window the content on top is a wrapping sheet and the editor lies inside it,
        // so it is searched for below the sheet and not cast directly as in openBaristaPolicy().
        return top && top->objectName() == "payrollEditorSheet" && (editor = top->findChild<PolicyEditor *>());
    }));
    settle();
    QVERIFY(editor->saveButton()->isVisible());
    // Takes the point at the button's lower edge, in window coordinates. It must lie inside the
    // window, so the button can be reached without scrolling.
    QVERIFY(editor->saveButton()->mapTo(editor->window(), QPoint(0, editor->saveButton()->height())).y() <= editor->window()->height());
    saveScreen(&m_world.window, "payroll_policy_5_sheet");
}
