// The bill lookup as a cashier uses it: the period's bills, the search field, more rows, the
// print button with its question and its outcome, a row's order detail, and the refusals.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/providers/container/provider_scope.h"
#include "core/providers/session_provider.h"
#include "core/theme/app_theme.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/snack_bar.h"
#include "tests/core/staff/staff_test_support.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/widgets/press.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/widgets/save_screen.h"

using namespace stafftest;

namespace {

// The list of bills is answered from kFinance, while the other three answer for the sale behind
// one bill. The tests can therefore change or break that sale after the list has loaded.
const QString kFinance = kRest + QStringLiteral("finance_records");
const QString kOrders = kRest + QStringLiteral("orders");
const QString kItems = kRest + QStringLiteral("order_items");
const QString kSettlements = kRest + QStringLiteral("payment_settlements");
// All the rows share this one order id, so a single canned order serves whichever row is tapped.
const QString kOrderId = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");

// Picked by row number modulo 3. The third text is long and accented: it is the one the search for
// "san vuon" has to match.
const QStringList kDescriptions{QStringLiteral("Thanh toán Bàn 5 · MV-20260305-%1"), QStringLiteral("Mang về · MV-20260305-%1"),
                                QStringLiteral("Thanh toán bàn bàn Sân vườn 2 – khách đoàn đặt trước, gồm lẩu và nướng · MV-20260305-%1")};

// Builds bill number i, with 0 the newest. Each step back is 97 seconds older, 5.000 đ dearer and
// one lower in its number: row 0 is 12:00:00, 45000 and MV-20260305-100, while row 34 is 11:05:02,
// 215000 and MV-20260305-66.
QJsonObject financeRow(int i) {
    // Noon is taken in local time and sent as UTC, so a row that converts back to local time shows
    // 12:00 in whatever zone the test runs.
    const QDateTime at = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).addSecs(-97 * i);
    return QJsonObject{{"id", QStringLiteral("f-%1").arg(i)},
                       {"checkout_reference_id", kOrderId},
                       {"description", kDescriptions[i % 3].arg(100 - i)},
                       {"amount", 45000 + 5000 * i},
                       {"recorded_at", at.toUTC().toString(Qt::ISODateWithMs)}};
}

// One shown window with the section in a scroll area, over a fake back end, staff store and
// printers. Members are destroyed in reverse order, so the window and the section inside it go
// before env, whose container the section was given. Keep env declared first.
struct Lookup {
    Env env;
    FakeStaffStore staff;
    std::shared_ptr<FakeSystemPrinters> printers = std::make_shared<FakeSystemPrinters>();
    QWidget window;
    BillLookupSection *section = nullptr;

    // The role is used twice, as the staff store's member role and in the session, so both tell
    // the same story. The bill count sets how many finance rows the back end holds.
    explicit Lookup(const QString &role, int bills = 35) {
        env.saveStoreSession("store-a");
        staff.memberRole = role;
        staff.roles = {{"Thu ngân", R"(["pos"])"}, {"Bếp", R"(["kitchen"])"}};
        staff.install(*env.backend);
        // Answers one page at a time: with 35 bills, offset 30 and limit 30 it returns rows 30 to
        // 34, and an offset at or past the count returns an empty page. A request without a limit
        // also gets no rows, since the missing number reads as 0. The count is captured by value
        // because the handler outlives this constructor.
        env.backend->on(kFinance, [bills](const HttpRequest &r) {
            const int offset = queryOf(r, "offset").toInt();
            QJsonArray rows;
            // setPeriod(0, 1, ...) starts at the epoch, so its lower bound falls in 1970. That is
            // how a test asks for a period without bills; other periods are not filtered here.
            if (queryOf(r, "recorded_at").startsWith(QStringLiteral("gte.1970"))) return jsonResponse(200, rows);
            for (int i = offset; i < qMin(bills, offset + queryOf(r, "limit").toInt()); ++i) rows.append(financeRow(i));
            return jsonResponse(200, rows);
        });
        // The fake printers and the session go into the container before the section is built, so
        // what it reads from there is already in place.
        env.container->set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(printers));
        env.container->notifier(sessionProvider).setSession(sessionOf(role));
        window.setObjectName(QStringLiteral("page"));
        window.setStyleSheet(QStringLiteral("QWidget#page { background: #FAF7F2; }"));
        window.resize(480, 900);
        ProviderScope::attach(&window, env.container.get());
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        const qint64 from = QDateTime(QDate(2026, 3, 5), QTime(0, 0)).toMSecsSinceEpoch();
        // The period is one day, 86400000 ms from local midnight on 5 March 2026, the day of the
        // fixture's first rows.
        section = new BillLookupSection(env.container.get(), from, from + 86400000, 0, content);
        column->addWidget(section);
        scroll->setWidget(content);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    // Several passes, because handling one round of events can post another, such as a layout
    // request after a widget is shown. It does not wait for work still to come, so the tests use
    // QTRY_ checks for loads, prints and snacks.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Finds hidden widgets as well and gives null when there is none of that name and type, so
    // visibility is checked separately.
    template <class T = QWidget>
    T *find(const QString &name) const { return window.findChild<T *>(name); }
    // Counts rows that are shown, including those scrolled out of view: 30 rows count as 30 even
    // though the window is 900 pixels high. Rows that exist but are hidden are left out.
    QList<QWidget *> rows() const {
        QList<QWidget *> shown;
        for (QWidget *w : window.findChildren<QWidget *>(QStringLiteral("mvBillRow")))
            if (w->isVisible()) shown.append(w);
        return shown;
    }
    // Empty when no snack is showing, which lets QTRY_COMPARE poll it until the text arrives.
    QString snack() { return SnackBar::current(&window) ? SnackBar::current(&window)->text() : QString(); }
    QToolButton *printButtonOf(QWidget *row) const { return row->findChild<QToolButton *>(QStringLiteral("mvBillRowPrint")); }
    // The first row's print button once the rows are drawn (none while it shows its spinner).
    QToolButton *firstPrint() const {
        const QList<QWidget *> shown = rows();
        return shown.isEmpty() ? nullptr : printButtonOf(shown.first());
    }
    // The open sheet's content of that name, when it is a T (the order's detail is no DialogPanel).
    template <class T = DialogPanel>
    T *dialog(const QString &name) const {
        // openHosts takes a non-const widget, hence the cast in this const method.
        for (BottomSheetHost *host : BottomSheetHost::openHosts(const_cast<QWidget *>(&window)))
            if (host->content()->objectName() == name) return qobject_cast<T *>(host->content());
        return nullptr;
    }
    // Matches the button by its exact label, so a changed wording gives null here.
    QPushButton *action(DialogPanel *panel, const QString &text) const {
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            if (b->text() == text) return b;
        return nullptr;
    }
    // Replaces the field's text as a user would. Selecting everything first makes one Backspace
    // clear it; without that, the next search would be added to the previous one. An empty text
    // leaves the field cleared. The new text arrives through the input method, the way composed
    // accents do.
    void type(const QString &text) {
        QLineEdit *field = section->searchField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        typeWithInputMethod(field, text);
        settle();
    }
};

}  // namespace

// Each test builds its own Lookup, so bills, printer settings and print jobs do not carry over
// from one to the next.
class TestBillLookupSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        installTheme();
    }

    // Follows one list through its states in order: first 30 rows, all 35, searches that match and
    // miss, the cleared field, then an empty period. Each step starts from what the step before
    // left.
    void listSearchAndMore() {
        Lookup l(QStringLiteral("Thu ngân"));
        QTRY_VERIFY(!l.section->isLoading());
        QCOMPARE(l.find<QLabel>("mvBillLookupCount")->text(), QStringLiteral("35 bill"));
        QCOMPARE(l.rows().size(), 30);
        QVERIFY(!l.find("mvBillLookupWarning")->isVisible());
        QVERIFY(!l.find("mvBillLookupSpinner")->isVisible());
        // The pointer is kept past the tap and asked for its visibility there, so the section has
        // to hide this button rather than delete it.
        QPushButton *more = l.find<QPushButton>("mvBillLookupMore");
        QCOMPARE(more->text(), QStringLiteral("Xem thêm (5)"));
        auto *first = l.rows().first()->findChild<QLabel *>(QStringLiteral("mvBillRowTime"));
        QCOMPARE(first->text(), QStringLiteral("12:00 · 05/03"));
        QCOMPARE(l.rows().first()->findChild<QLabel *>(QStringLiteral("mvBillRowAmount"))->text(), QStringLiteral("45.000 đ"));
        QVERIFY(!saveScreen(&l.window, QStringLiteral("bill_lookup_section")).isEmpty());

        l.window.findChild<QScrollArea *>()->ensureWidgetVisible(more);  // scrolled down to it
        l.settle();
        tap(more);
        l.settle();
        QCOMPARE(l.rows().size(), 35);
        QVERIFY(!more->isVisible());

        l.type(QStringLiteral("san vuon"));  // typed without accents
        // Rows 2, 5, 8 up to 32 carry the garden table's text, which makes 11 of the 35. Row 32
        // lies beyond the first 30, so the search covers more than the first rows shown.
        QCOMPARE(l.find<QLabel>("mvBillLookupCount")->text(), QStringLiteral("11 bill"));
        QCOMPARE(l.rows().size(), 11);
        l.type(QStringLiteral("50k"));  // 50.000, 150.000, 200.000 ... carry the digits 50
        for (QWidget *row : l.rows())
            QVERIFY(row->findChild<QLabel *>(QStringLiteral("mvBillRowAmount"))->text().remove('.').contains("50"));
        l.type(QStringLiteral("bún chả"));
        // A search without a match quotes the typed text; the period without bills further down
        // has its own wording in the same label.
        QCOMPARE(l.find<QLabel>("mvBillLookupEmpty")->text(), QStringLiteral("Không có bill khớp \"bún chả\"."));
        QVERIFY(l.rows().isEmpty());
        l.type(QString());
        QCOMPARE(l.rows().size(), 30);  // clearing shows the first rows again

        l.section->setPeriod(0, 1, 0);  // a period without bills
        QTRY_VERIFY(!l.section->isLoading());
        QVERIFY(l.find("mvBillLookupEmpty")->isVisible());
        QCOMPARE(l.find<QLabel>("mvBillLookupEmpty")->text(), QStringLiteral("Chưa có bill nào trong kỳ này."));
    }

    // One fixture goes through cancel, a successful print and two refusals. The job count stays at
    // 1 from the first success to the end, which shows that neither refusal printed.
    void reprintAsksOncePrintsAndSays() {
        Lookup l(QStringLiteral("Thu ngân"));
        QTRY_VERIFY(!l.section->isLoading());
        ProviderContainer &c = l.env.container.get();
        // The settings load on their own, so the station is saved only after a device id is there.
        QTRY_VERIFY(!c.read(printerSettingsProvider).currentDeviceId.isEmpty());
        PrinterConfig counter;
        counter.name = QStringLiteral("Quầy");
        counter.enabled = true;
        // The name saved here is the printer that the job must report further down.
        Env::runNow(c.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), counter));
        l.env.backend->onJson(kOrders, 200, QJsonObject{{"id", kOrderId}, {"order_number", "MV-20260305-100"},
                                                        {"created_at", "2026-03-05T05:00:00Z"}, {"total", 45000}});
        l.env.backend->onJson(kItems, 200, QJsonArray{QJsonObject{{"name", "Phở bò"}, {"qty", 1}, {"unit_price", 45000}}});

        QWidget *row = l.rows().first();
        QCOMPARE(l.printButtonOf(row)->property("iconName").toString(), QStringLiteral("print"));
        tap(l.printButtonOf(row));
        l.settle();
        DialogPanel *ask = l.dialog(QStringLiteral("mvReprintDialog"));
        QVERIFY(ask);
        QCOMPARE(ask->titleLabel()->text(), QStringLiteral("In lại bill?"));
        // The question is taken as the last label in the dialog; a label added after it would be
        // compared instead.
        const QString question = ask->findChildren<QLabel *>().last()->text();
        QCOMPARE(question, QStringLiteral("Thanh toán Bàn 5 · MV-20260305-100 · 45.000 đ\n\nBill in ra có dòng \"BẢN IN LẠI\" "
                                          "và được ghi lại ai in, lúc nào."));
        QVERIFY(!saveScreen(&l.window, QStringLiteral("bill_lookup_reprint_question")).isEmpty());
        // click() goes straight to the button although the sheet is open over the page, so the
        // section itself has to turn down the second request.
        l.printButtonOf(row)->click();  // a second tap while the first runs asks nothing more
        l.settle();
        QCOMPARE(BottomSheetHost::openHosts(&l.window).size(), 1);

        tap(l.action(ask, QStringLiteral("Huỷ")));
        l.settle();
        // The order was already available from the back end, so an empty request list shows that
        // the sale is not read before the cashier agrees.
        QVERIFY(l.env.backend->to(kOrders).isEmpty());
        QVERIFY(l.printers->jobs.isEmpty());

        // The button is looked up afresh, since a spinner takes its place while a reprint runs.
        tap(l.firstPrint());
        l.settle();
        ask = l.dialog(QStringLiteral("mvReprintDialog"));
        QVERIFY(ask);
        tap(l.action(ask, QStringLiteral("In lại")));
        // Reading the sale and printing run after the tap returns, so the outcome is polled for.
        QTRY_COMPARE(l.snack(), QStringLiteral("Đã in lại bill"));
        QCOMPARE(SnackBar::current(&l.window)->duration(), std::chrono::milliseconds(5000));
        QCOMPARE(l.printers->jobs.size(), 1);  // the receipt alone: a reprint opens no cash drawer
        QCOMPARE(l.printers->jobs.first().kind, FakeSystemPrinters::Job::Kind::Pdf);
        QCOMPARE(l.printers->jobs.first().printer, QStringLiteral("Quầy"));
        QTRY_VERIFY(l.firstPrint());  // the spinner gives way to the button again

        // The same bill on a device whose receipt station is off.
        counter.enabled = false;
        Env::runNow(c.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), counter));
        tap(l.firstPrint());
        l.settle();
        tap(l.action(l.dialog(QStringLiteral("mvReprintDialog")), QStringLiteral("In lại")));
        QTRY_COMPARE(l.snack(), QStringLiteral("Máy này chưa được cài máy in hóa đơn nên chưa in. Vào In Hoá Đơn → "
                                               "Máy In & Luật In để chọn máy in."));
        QCOMPARE(SnackBar::current(&l.window)->kind(), SnackBar::Kind::Error);

        // A bill whose sale cannot be read.
        l.env.backend->onJson(kOrders, 200, QJsonValue());
        l.env.backend->onJson(kSettlements, 200, QJsonValue());
        // Waits for the spinner of the previous attempt to go; until then the row has no button to
        // tap.
        QTRY_VERIFY(l.firstPrint());
        tap(l.firstPrint());
        l.settle();
        tap(l.action(l.dialog(QStringLiteral("mvReprintDialog")), QStringLiteral("In lại")));
        QTRY_COMPARE(l.snack(), QStringLiteral("Không đọc được chi tiết bill này. Kéo xuống để tải lại rồi thử lại."));
        QCOMPARE(l.printers->jobs.size(), 1);
    }

    // The list still loads for this role, and the refusal comes on the tap. No sheet opens, no
    // order is read and no job is sent, so the right is checked ahead of all three.
    void withoutHistoryRightNoQuestion() {
        Lookup l(QStringLiteral("Bếp"));  // the kitchen holds no right of the counter
        QTRY_VERIFY(!l.section->isLoading());
        tap(l.firstPrint());
        QTRY_COMPARE(l.snack(), QStringLiteral("Bạn không có quyền in lại bill"));
        QCOMPARE(SnackBar::current(&l.window)->kind(), SnackBar::Kind::Error);
        QVERIFY(BottomSheetHost::openHosts(&l.window).isEmpty());
        QVERIFY(l.env.backend->to(kOrders).isEmpty());
        QVERIFY(l.printers->jobs.isEmpty());
    }

    // The same detail is opened in two window widths: 480 leaves it 400 wide, while 1200 stretches
    // it no further than 520.
    void rowOpensOrderDetail_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("dialogWidth");
        QTest::newRow("narrow window") << 480 << 400;
        QTest::newRow("wide window") << 1200 << 520;
    }

    void rowOpensOrderDetail() {
        QFETCH(int, width);
        QFETCH(int, dialogWidth);
        Lookup l(QStringLiteral("Thu ngân"));
        l.window.resize(width, 900);
        QTRY_VERIFY(!l.section->isLoading());
        l.env.backend->onJson(kOrders, 200, QJsonObject{{"id", kOrderId}, {"order_number", "MV-20260305-100"},
                                                        {"created_at", "2026-03-05T05:00:00Z"}, {"subtotal", 125000},
                                                        {"total", 125000}, {"payment_method", "cash"}});
        // The figures agree with each other: 2 × 50000 is 100000, 5 × 5000 is 25000, and together
        // they make the order's 125000.
        l.env.backend->onJson(kItems, 200,
                              QJsonArray{QJsonObject{{"name", "Phở bò tái"}, {"quantity", 2}, {"unit_price", 50000}, {"subtotal", 100000}},
                                         QJsonObject{{"name", "Trà đá"}, {"quantity", 5}, {"unit_price", 5000}, {"subtotal", 25000}}});
        // The tap lands on the time label, away from the print button, so it has to count as a tap
        // on the row.
        tap(l.rows().first()->findChild<QLabel *>(QStringLiteral("mvBillRowTime")));
        QTRY_VERIFY(l.dialog<QWidget>(QStringLiteral("OrderDetailDialog")));
        QWidget *detail = l.dialog<QWidget>(QStringLiteral("OrderDetailDialog"));
        QStringList texts;
        for (QLabel *label : detail->findChildren<QLabel *>()) texts << label->text();
        QVERIFY2(texts.contains(QStringLiteral("Chi tiết đơn hàng")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("100.000 đ")) && texts.contains(QStringLiteral("x5")), qPrintable(texts.join(" | ")));
        // The id asked for is the finance row's checkout_reference_id, which ties the bill to its
        // order.
        QCOMPARE(queryOf(l.env.backend->to(kOrders).first(), "id"), QStringLiteral("eq.") + kOrderId);
        // The width is polled because the sheet may still be settling when its content is first
        // found.
        QTRY_COMPARE(detail->width(), dialogWidth);
        QVERIFY(!saveScreen(&l.window, QStringLiteral("bill_lookup_order_detail_%1").arg(width)).isEmpty());
        for (BottomSheetHost *host : BottomSheetHost::openHosts(&l.window)) host->dismiss();
        // The old sheet has to be gone before the next tap, or that tap would meet a page still
        // covered by it.
        QTRY_VERIFY(BottomSheetHost::openHosts(&l.window).isEmpty());

        // A sale that is gone: the snack names the order number.
        l.env.backend->onJson(kOrders, 200, QJsonValue());
        l.env.backend->onJson(kSettlements, 200, QJsonValue());
        tap(l.rows().first()->findChild<QLabel *>(QStringLiteral("mvBillRowTime")));
        QTRY_COMPARE(l.snack(), QStringLiteral("Không tìm thấy đơn hàng \"MV-20260305-100\""));
    }

    // The first fixture lives in its own block, so its window is gone before the second one is
    // shown.
    void failedLoadAndTooManyBills() {
        {
            Lookup l(QStringLiteral("Thu ngân"), 0);
            // The constructor has already set up a working answer; the failure takes over from
            // here and setPeriod asks for the bills again.
            l.env.backend->failAlways(kFinance);
            l.section->setPeriod(0, 1, 1);  // the host's pull to refresh
            QTRY_VERIFY(!l.section->isLoading());
            QVERIFY(l.find("mvBillLookupError")->isVisible());
            QCOMPARE(l.find<QLabel>("mvBillLookupError")->text(),
                     QStringLiteral("Chưa tải được danh sách bill. Kéo xuống để tải lại."));
            QVERIFY(!l.find("mvBillLookupCount")->isVisible());
            QVERIFY(l.rows().isEmpty());
        }
        // One bill more than the 20000 the section lists, which is enough to bring up the warning.
        // The longer timeout leaves room for loading that many rows page by page.
        Lookup l(QStringLiteral("Thu ngân"), 20001);
        QTRY_VERIFY_WITH_TIMEOUT(!l.section->isLoading(), 20000);
        QCOMPARE(l.find<QLabel>("mvBillLookupCount")->text(), QStringLiteral("20000 bill"));
        QVERIFY(l.find("mvBillLookupWarning")->isVisible());
        QCOMPARE(l.find<QLabel>("mvBillLookupWarning")->text(),
                 QStringLiteral("Chỉ hiện 20000 bill mới nhất của kỳ — chọn kỳ ngắn hơn để tìm bill cũ hơn."));
        // The large list still starts with 30 drawn rows.
        QCOMPARE(l.rows().size(), 30);
        QVERIFY(!saveScreen(&l.window, QStringLiteral("bill_lookup_too_many")).isEmpty());
    }
};

// The test class is declared in this source file, so the moc output has to be included at its end.
QTEST_MAIN(TestBillLookupSection)
#include "test_bill_lookup_section.moc"
