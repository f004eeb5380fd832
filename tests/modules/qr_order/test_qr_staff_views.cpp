// The staff views over a scripted back end: the queue sheet's rows, title and connection note,
// the locked-channel banner and its role-checked tap, the review sheet's line steps and its
// reactions to each failure of a send, and the picker's search.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include "core/providers/container/provider_scope.h"
#include "core/providers/session_provider.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/qr_order/qr_staff_test_support.h"
#include "tests/support/widgets/save_screen.h"

using namespace qr_staff_test;

namespace {

// Visibility is judged relative to root, so this works even when root's own window is not shown,
// and texts of hidden labels cannot satisfy a check.
QStringList labelTexts(QWidget *root) {
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root)) out << l->text();
    return out;
}

QJsonObject ok(const QJsonValue &data) { return {{"success", true}, {"data", data}, {"message", QJsonValue()}, {"error_code", QJsonValue()}}; }
// The message names the code behind a prefix of its own, so a view that showed the server's text
// instead of the one it keeps for the code would fail the comparison.
QJsonObject fail(const QString &code) {
    return {{"success", false}, {"data", QJsonValue()}, {"message", QStringLiteral("Máy chủ: ") + code}, {"error_code", code}};
}

// Empty when no snack bar is up, so tests can wait for a message or check that there was none.
QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

}  // namespace

// Each test opens real widgets in one window over a new StaffDevice and acts on them with clicks
// or direct calls. Server answers are queued for an RPC before the action that uses them, and the
// outcome is read from visible texts, from the host being open or closed, and from the calls
// recorded by the scripted client. Expected texts are the exact Vietnamese ones, so a change of
// wording has to be made here too.
class TestQrStaffViews : public QObject {
    Q_OBJECT

    std::unique_ptr<StaffDevice> m_device;
    // Declared after the device and so destroyed before it, as the widgets inside hold on to the
    // device's container.
    std::unique_ptr<QWidget> m_window;

    ProviderContainer &c() { return *m_device->container; }
    void showWindow() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(420, 820);
        ProviderScope::attach(m_window.get(), c());
        m_window->show();
    }
    // A review sheet of a claimed table request whose claim succeeds at once.
    QrOrderReviewSheet *openReview(BottomSheetHost **hostOut) {
        // The pipeline lists it too, or the sheet would take it for handled elsewhere.
        m_device->open = {request("r1", "claimed", 2)};
        m_device->http->queueJson(rpc("claim_qr_request_v4"), 200, ok(request("r1", "claimed", 2)));
        // The sheet starts from the request as a list showed it, still submitted; the answer to
        // its claim replaces that with the claimed version 2.
        auto *sheet = new QrOrderReviewSheet(c(), QrRequestModel::fromMap(request("r1", "submitted")));
        *hostOut = BottomSheetHost::open(m_window.get(), sheet);
        // Null after five seconds of loading, which callers must check. The QTest macros cannot be
        // used here, because on failure they return without a value.
        if (!QTest::qWaitFor([sheet] { return !sheet->isLoading(); }, 5000)) return nullptr;
        return sheet;
    }
    // Buttons are found by object name and the first visible one is taken; null when there is
    // none, so a check for null also covers a hidden button.
    QPushButton *button(QWidget *root, const QString &name) {
        for (QPushButton *b : root->findChildren<QPushButton *>(name))
            if (b->isVisibleTo(root)) return b;
        return nullptr;
    }

private Q_SLOTS:
    void init() {
        m_device = std::make_unique<StaffDevice>();
        showWindow();
    }
    // The window goes first, while the container its widgets use still exists.
    void cleanup() {
        m_window.reset();
        m_device.reset();
    }

    // Queue ------------------------------------------------------------------------------------

    // The counter's window stays on screen while the window of a second device, another program
    // on this PC, is active: Qt then calls the counter's application inactive, and a guest's new
    // order still comes into its queue within one poll, with its alert.
    void anOrderReachesTheCounterWhileASecondDevicesWindowIsActive() {
        // The fake lifecycle is taken out, so the foreground is judged from the toolkit state set
        // below and from the window itself.
        AppLifecycle::setSourceForTests({});
        // The toolkit state is static and would reach later tests; the guard restores it even when
        // a failed check returns early.
        const auto restore = qScopeGuard([] { AppLifecycle::setToolkitStateForTests(std::nullopt); });
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Held for the whole test so that the stream has a listener and polls before the queue is
        // opened.
        ProviderSubscription keep = c().listen(qrActivePipelineStreamProvider, [](const auto &, const auto &) {});
        QTRY_COMPARE(m_device->polls(), 1);
        auto *queue = new QrCounterQueueSheet(c());
        BottomSheetHost::open(m_window.get(), queue);
        m_device->settle();

        QWidget second;
        second.setWindowTitle(QStringLiteral("Máy thứ hai"));
        // Placed beside the counter's window and not over it: the case is a window that is still
        // seen but not active.
        second.setGeometry(m_window->geometry().translated(m_window->width() + 20, 0));
        second.show();
        second.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&second));
        // Both windows belong to this one process, so Qt would go on calling the application
        // active; the state another program's window would cause has to be set by hand.
        AppLifecycle::setToolkitStateForTests(Qt::ApplicationInactive);  // as Qt reports it to the counter's program
        m_device->open = {request("r1", "submitted")};
        m_device->advance(8);
        QTRY_COMPARE(m_device->polls(), 2);
        QTRY_COMPARE(c().read(activeQrRequestsProvider).size(), 1);
        m_device->settle();
        QVERIFY(labelTexts(queue).contains("Tại bàn • Bàn 5"));
        m_device->advance(1);  // the alert's two pulses
        QTRY_COMPARE(m_device->plays, 1);
        saveScreen(m_window.get(), QStringLiteral("qr_queue_order_while_another_window_active"));
    }

    void theQueueListsEveryOpenRequestOldestFirst() {
        QJsonObject noName = request("r2", "submitted");
        // An id that is not in the table list: the row then says that no table is chosen.
        noName.insert("table_id", "gone");
        QJsonObject counter = request("r3", "submitted");
        counter.insert("type", "COUNTER_TAKEAWAY");
        counter.insert("pickup_code", "Q07");
        QJsonObject counterNoCode = request("r4", "claimed");
        counterNoCode.insert("type", "COUNTER_TAKEAWAY");
        // A claimed request needs no creation time for its line, since it shows no minutes waited.
        counterNoCode.remove("created_at");
        m_device->open = {request("r1", "submitted"), noName, counter, counterNoCode, request("r5", "claimed")};
        ProviderSubscription keep = c().listen(qrActivePipelineStreamProvider, [](const auto &, const auto &) {});
        QTRY_COMPARE(c().read(activeQrRequestsProvider).size(), 5);
        auto *queue = new QrCounterQueueSheet(c());
        BottomSheetHost *host = BottomSheetHost::open(m_window.get(), queue);
        m_device->settle();
        const QStringList texts = labelTexts(queue);
        // The title counts waiting and claimed requests together.
        QVERIFY(texts.contains("Đơn gọi món QR (5)"));
        QVERIFY(texts.contains("Tại bàn • Bàn 5"));
        QVERIFY(texts.contains("Tại bàn • Chưa chọn bàn"));
        QVERIFY(texts.contains("Mang đi #Q07"));
        // The counter request without a pickup code shows the bare type, with no number sign.
        QVERIFY(texts.contains("Mang đi"));
        // 03:00 on the clock, created 02:55: five whole minutes.
        QVERIFY2(texts.contains(QString::fromUtf8("1 món • 50.000\u00A0đ • chờ 5 phút")), qPrintable(texts.join(" | ")));
        // A claimed request shows that it is being handled in the place of the minutes. The amount
        // has a no-break space before the currency sign, so a plain space here would not match.
        QVERIFY(texts.contains(QString::fromUtf8("1 món • 50.000\u00A0đ • đang xử lý")));
        // r4 and r5 are the claimed ones.
        QCOMPARE(queue->findChildren<QLabel *>("qrQueueIconClaimed").size(), 2);
        // Each leading icon is a drawn icon, a dining table at a table and a shopping bag otherwise.
        QStringList iconNames;
        // The object name differs by state, so the shared beginning is matched to collect the
        // icons of all five rows.
        for (QLabel *icon : queue->findChildren<QLabel *>(QRegularExpression("^qrQueueIcon"))) {
            QVERIFY(!icon->pixmap().isNull());
            QVERIFY(icon->text().isEmpty());
            iconNames << icon->property("iconName").toString();
        }
        QCOMPARE(iconNames.size(), 5);
        QVERIFY(iconNames.contains("table_restaurant"));
        QVERIFY(iconNames.contains("shopping_bag"));
        // The note is in the sheet from the start and is only hidden, which is why it can be
        // looked up while the connection is good.
        QVERIFY(!queue->findChild<QLabel *>("qrQueueConnectionNote")->isVisibleTo(queue));
        saveScreen(m_window.get(), QStringLiteral("qr_queue_sheet"));

        // A failed poll keeps the list and shows the note; the next good one removes it.
        m_device->http->failAlways(kRequests);
        m_device->advance(8);
        QTRY_VERIFY(c().read(qrPipelineErrorProvider).has_value());
        m_device->settle();
        QVERIFY(queue->findChild<QLabel *>("qrQueueConnectionNote")->isVisibleTo(queue));
        QVERIFY(labelTexts(queue).contains("Đơn gọi món QR (5)"));
        saveScreen(m_window.get(), QStringLiteral("qr_queue_sheet_offline"));
        // This removes the ordinary answers too, so routes() must follow before the next poll.
        m_device->http->clearRoutes();
        m_device->routes();
        m_device->advance(8);
        QTRY_VERIFY(!c().read(qrPipelineErrorProvider).has_value());
        m_device->settle();
        QVERIFY(!queue->findChild<QLabel *>("qrQueueConnectionNote")->isVisibleTo(queue));

        // A tap returns that request.
        QPushButton *row = queue->findChildren<QPushButton *>("qrQueueRow").at(2);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY(!host->isOpen());
    }

    void theQueueClosedWithTheCrossReturnsNothing() {
        auto *queue = new QrCounterQueueSheet(c());
        BottomSheetHost *host = BottomSheetHost::open(m_window.get(), queue);
        // The host may be deleted once it has closed; the guarded pointer then reads as null
        // instead of pointing at freed memory.
        QPointer<BottomSheetHost> guard(host);
        // Starts as a valid value, so an invalid one at the end proves that finished was emitted,
        // and with nothing in it.
        QVariant result = QStringLiteral("unset");
        connect(host, &BottomSheetHost::finished, this, [&result](const QVariant &r) { result = r; });
        m_device->settle();
        QVERIFY(labelTexts(queue).contains("Chưa có đơn QR nào đang chờ"));
        QTest::mouseClick(queue->findChild<QPushButton *>("qrQueueClose"), Qt::LeftButton);
        QTRY_VERIFY(!guard || !guard->isOpen());
        QVERIFY(!result.isValid());
    }

    // Banner -----------------------------------------------------------------------------------

    void theBannerNamesTheLockedChannels_data() {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("counter") << QStringList{"COUNTER_TAKEAWAY"}
                                 << "Kênh Mang đi đã tạm khoá. Đề nghị chủ quán tạo và in mã QR mới.";
        // Two locked channels are joined in one line with a plus sign, in the order the server
        // listed them.
        QTest::newRow("both") << QStringList{"TABLE_SHARED", "COUNTER_TAKEAWAY"}
                              << "Kênh Tại bàn + Mang đi đã tạm khoá. Đề nghị chủ quán tạo và in mã QR mới.";
    }
    void theBannerNamesTheLockedChannels() {
        QFETCH(QStringList, types);
        QFETCH(QString, line);
        QJsonArray channels;
        for (const QString &t : types)
            channels.append(QJsonObject{{"id", t}, {"type", t}, {"channel_code", "x"}, {"locked_at", "2026-01-05T02:00:00Z"},
                                        {"created_at", "2026-01-01T00:00:00Z"}});
        m_device->http->onJson(kChannels, 200, channels);
        auto *banner = new QrLockedBanner(c(), m_window.get());
        banner->resize(420, 80);
        // Wait for the read before judging: the banner is hidden until an answer names a locked
        // channel, so the row with none would otherwise pass before anything was asked.
        QTRY_VERIFY(m_device->http->to(kChannels).size() >= 1);
        m_device->settle();
        QCOMPARE(banner->isVisibleTo(m_window.get()), !types.isEmpty());
        if (!types.isEmpty()) QCOMPARE(banner->findChild<QLabel *>("qrLockedLine")->text(), line);
        // A white shield-warning icon leads the banner.
        auto *shield = banner->findChild<MaterialIconView *>("qrLockedIcon");
        QVERIFY(shield);
        QCOMPARE(shield->name(), QStringLiteral("gpp_maybe"));
        QCOMPARE(shield->color(), QColor(Qt::white));
        if (types.size() == 2) {
            // The line may wrap at this width, so the height is asked for before the picture is
            // taken.
            banner->resize(420, banner->heightForWidth(420));
            saveScreen(banner, QStringLiteral("qr_locked_banner"));
        }
    }

    // Either a manager's role or the owner flag is enough: the last row has the same role as the
    // first and opens because of the flag alone.
    void theBannerOpensTheAdministrationForManagersOnly_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a cashier") << "cashier" << false << false;
        QTest::newRow("a waiter") << "Phục vụ" << false << false;
        QTest::newRow("a manager") << "Quản lý" << false << true;
        QTest::newRow("the owner flag") << "cashier" << true << true;
    }
    void theBannerOpensTheAdministrationForManagersOnly() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(bool, opens);
        SessionData session;
        session.userId = "user-1";
        session.storeId = QStringLiteral("store-1");
        session.role = role;
        session.isOwner = owner;
        // The session is set before the banner is made and tapped, so the tap is judged by this
        // role.
        c().notifier(sessionProvider).setSession(session);
        m_device->http->onJson(kChannels, 200, QJsonArray{QJsonObject{{"id", "c1"}, {"type", "TABLE_SHARED"}, {"channel_code", "x"},
                                                                      {"locked_at", "2026-01-05T02:00:00Z"},
                                                                      {"created_at", "2026-01-01T00:00:00Z"}}});
        auto *navigator = new AppNavigator(m_window.get());
        bool opened = false;
        // Reaching the route is recorded when its page is built, which shows that the tap got past
        // the role check and not merely that no message appeared.
        navigator->setRoutes({{QStringLiteral("/qr_order"), [&opened](const QVariantMap &) -> QWidget * {
                                   opened = true;
                                   return new QWidget;
                               }}});
        navigator->resize(420, 820);
        navigator->show();
        auto *banner = new QrLockedBanner(c());
        navigator->pushNamed(QStringLiteral("/"), {});
        // The banner is made without a parent and then put inside the navigator, whose route its
        // tap has to open.
        banner->setParent(navigator);
        banner->resize(420, 80);
        banner->show();
        // The click has to wait for the line: before the channels are read the banner is hidden.
        QTRY_VERIFY(banner->isVisible() && banner->findChild<QLabel *>("qrLockedLine")->text().startsWith("Kênh Tại bàn"));
        QTest::mouseClick(banner, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        m_device->settle();
        QCOMPARE(opened, opens);
        // A refused tap must say why, and not just do nothing.
        if (!opens) QCOMPARE(snackText(banner), QString("Bạn không có quyền thực hiện thao tác này."));
    }

    // Review sheet -----------------------------------------------------------------------------

    void lineSteps_data() {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("minus on 1 removes the line") << 1 << -1 << 0 << 0 << true;
        QTest::newRow("minus on 2") << 2 << -1 << 1 << 1 << true;
        QTest::newRow("plus on 98") << 98 << 1 << 1 << 99 << true;
        // At 99 the step is refused and reported as no change, so a caller can tell that there is
        // nothing new to save.
        QTest::newRow("plus on 99 stays") << 99 << 1 << 1 << 99 << false;
    }
    // The subtotal follows the quantity: 98 at 12,500 is 1,225,000, and one step up gives 99 and
    // 1,237,500. A step down from 1 takes the line out of the list, so there is nothing left to
    // compare in that row.
    void lineSteps() {
        QFETCH(int, quantity);
        QFETCH(int, delta);
        QFETCH(int, lines);
        QFETCH(int, after);
        QFETCH(bool, changed);
        QrRequestItemModel line;
        line.productId = "p1";
        line.unitPrice = 12500;
        line.quantity = quantity;
        line.subtotal = Decimal(12500 * quantity);
        QList<QrRequestItemModel> items{line};
        QCOMPARE(QrOrderReviewSheet::stepQuantity(items, 0, delta), changed);
        QCOMPARE(int(items.size()), lines);
        if (lines) {
            QCOMPARE(int(items.first().quantity), after);
            QCOMPARE(items.first().subtotal, Decimal(12500 * after));
        }
        // An index past the end changes nothing and gives false; in the row that removed its line
        // the list is empty by now.
        QVERIFY(!QrOrderReviewSheet::stepQuantity(items, 5, 1));
    }

    void addingAProduct() {
        QrRequestItemModel topped;
        topped.productId = "p1";
        topped.unitPrice = 52000;
        // The same product at 99 and with a topping: neither may keep a plain one from being
        // added.
        topped.quantity = 99;
        topped.modifiersJson = {QJsonObject{{"id", "egg"}, {"name", "Trứng"}, {"quantity", 1}}};
        QList<QrRequestItemModel> items{topped};
        // A line with toppings is not raised: a plain line joins.
        QrOrderReviewSheet::addProduct(items, "r1", {{"id", "p1"}, {"name", "Phở"}, {"sell_price", 45000}});
        QCOMPARE(items.size(), 2);
        // The plain line takes the product's own price of 45,000, not the 52,000 of the line with
        // the topping; raising that line instead would charge for an egg nobody asked for.
        QCOMPARE(items[1].unitPrice, Decimal(45000));
        QCOMPARE(items[1].requestId, QString("r1"));
        // The plain line goes up, past 99 on this path.
        items[1].quantity = 99;
        QrOrderReviewSheet::addProduct(items, "r1", {{"id", "p1"}, {"name", "Phở"}, {"sell_price", 45000}});
        QCOMPARE(items.size(), 2);
        QCOMPARE(int(items[1].quantity), 100);
        // No price: at 0.
        QrOrderReviewSheet::addProduct(items, "r1", {{"id", "p2"}, {"name", "Khăn lạnh"}});
        QCOMPARE(items[2].unitPrice, Decimal(0));
        const QJsonArray saved = QrOrderReviewSheet::linesForSave(items);
        // A saved line carries no price, name or subtotal. The keys are in alphabetical order
        // because QJsonObject sorts them.
        QCOMPARE(saved[0].toObject().keys(), (QStringList{"modifiers_json", "note", "product_id", "quantity"}));
        QCOMPARE(saved[0].toObject().value("modifiers_json").toArray().first().toObject().value("name").toString(), QString("Trứng"));
    }

    void thePickerMatchesPlainSubstrings_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty lists all") << "" << QStringList{"Trà đá", "Cà phê", "Cacao", "Bánh"};
        // The search is trimmed and compared without regard to case, so it becomes "ca" and finds
        // Cacao. It does not find "Cà phê", as à and a are different letters here.
        QTest::newRow("case and spaces") << "  CA " << QStringList{"Cacao"};
        QTest::newRow("diacritics differ") << "ca phe" << QStringList{};
        QTest::newRow("with diacritics") << "cà" << QStringList{"Cà phê"};
    }
    void thePickerMatchesPlainSubstrings() {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        QList<QJsonObject> products;
        for (const QString &n : {"Trà đá", "Cà phê", "Cacao", "Bánh"}) products.append({{"name", n}});
        // A product without a name must not break the search.
        products.append({{"id", "no-name"}});
        QStringList got;
        for (const QJsonObject &p : QrReviewProductPicker::matching(products, search)) got << p.value("name").toString();
        // An empty search also lists the nameless product, which reads as an empty string. With
        // any other text in these rows it does not match.
        if (search.isEmpty()) names << QString();
        QCOMPARE(got, names);
    }

    // The sheet saves, sends, and after a failure reloads once; what it does next depends on the
    // code and on the reloaded status. closes says whether the sheet goes away, message is the
    // snack bar's text, and retryFirst whether the next press must reload before it sends.
    void aSendFailure_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reloadStatus");  // empty: the reload fails
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retryFirst");
        QTest::newRow("version conflict") << "VERSION_CONFLICT" << "claimed" << false
                                          << "Đơn hàng đã được cập nhật bởi thiết bị khác. Vui lòng tải lại." << false;
        QTest::newRow("claimed by another") << "ALREADY_CLAIMED" << "claimed" << true
                                            << "Đơn hàng này đã được nhân viên khác tiếp nhận." << false;
        QTest::newRow("not the claimer") << "NOT_CLAIMER" << "claimed" << true << "Đơn này đang do nhân viên khác xử lý." << false;
        // Without an answer only the reload tells whether the send went through: sent_kitchen is
        // treated as success, claimed leaves the sheet open for another press, and a failed reload
        // leaves it unknown, so retryFirst is set.
        QTest::newRow("lost answer, it went through") << "NETWORK_ERROR" << "sent_kitchen" << true << "Đã gửi bếp đơn Bàn 5." << false;
        QTest::newRow("lost answer, still claimed") << "NETWORK_ERROR" << "claimed" << false
                                                    << "Mạng không ổn định. Đã tải lại đơn, vui lòng kiểm tra rồi bấm lại." << false;
        QTest::newRow("lost answer, reload lost") << "NETWORK_ERROR" << "" << false
                                                  << "Mất kết nối. Vui lòng kiểm tra mạng rồi thử lại." << true;
        // The server refuses a second send, but the order is in the kitchen, so the user sees the
        // success text.
        QTest::newRow("already sent") << "ALREADY_SENT" << "sent_kitchen" << true << "Đã gửi bếp đơn Bàn 5." << false;
        QTest::newRow("rejected meanwhile") << "INVALID_STATE" << "rejected" << true << "Trạng thái đơn hàng không hợp lệ cho thao tác này." << false;
        QTest::newRow("expired") << "REQUEST_EXPIRED" << "expired" << true << "Mã QR đã hết hạn. Vui lòng yêu cầu khách tạo lại." << false;
        QTest::newRow("any other code") << "PAYMENT_REQUIRED" << "claimed" << false
                                        << "Đơn mang đi yêu cầu thanh toán trước khi gửi bếp." << false;
    }
    void aSendFailure() {
        QFETCH(QString, code);
        QFETCH(QString, reloadStatus);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        QFETCH(bool, retryFirst);
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(&host);
        QVERIFY(sheet);
        // Some rows close the sheet and others do not, so the host is asked for through a guard
        // before the sheet is touched.
        QPointer<BottomSheetHost> guard(host);
        QCOMPARE(sheet->request().status, QString("claimed"));
        // A table's request is headed by the table icon, not an emoji.
        QCOMPARE(sheet->findChild<MaterialIconView *>("qrReviewKindIcon")->name(), QString("table_restaurant"));
        const QString approve = rpc("approve_and_send_table_v4");
        const QString detail = rpc("get_qr_request_detail_v4");
        // A local edit first, so a conflict shows the server's lines in its place.
        sheet->updateItemQuantity(0, +1);
        QVERIFY(sheet->hasUnsavedEdits());
        // The send saves the edit (and reloads), then sends, then reacts with one more reload.
        QJsonObject afterSave = request("r1", "claimed", 3);
        afterSave.insert("table_name", "Bàn 5");
        QJsonObject reloaded = request("r1", reloadStatus.isEmpty() ? "claimed" : reloadStatus, 5);
        reloaded.insert("table_name", "Bàn 5");
        reloaded.insert("items", QJsonArray{QJsonObject{{"product_id", "p1"}, {"product_name", "Phở"}, {"quantity", 4}, {"unit_price", 50000}}});
        m_device->http->queueJson(rpc("update_qr_order_items_v4"), 200, ok(QJsonObject{{"version", 3}}));
        // Replies to one RPC are used in the order queued: version 3 answers the reload after the
        // save, and the next one, version 5 or a failure, answers the reload after the failed
        // send.
        m_device->http->queueJson(detail, 200, ok(afterSave));
        if (reloadStatus.isEmpty()) m_device->http->queueFailure(detail);
        else m_device->http->queueJson(detail, 200, ok(reloaded));
        // A lost connection gives no answer at all, while the other codes come in a normal reply
        // with status 200.
        if (code == "NETWORK_ERROR") m_device->http->queueFailure(approve);
        else m_device->http->queueJson(approve, 200, fail(code));
        const int playsBefore = m_device->plays;
        m_device->settle();
        QPushButton *send = button(sheet, "qrReviewSend");
        QVERIFY(send && send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        // Wait until the message is up and the sheet is either idle or gone. The guard is tested
        // first, because a deleted sheet must not be asked whether it is busy.
        QTRY_VERIFY(!snackText(m_window.get()).isEmpty() && (!guard || !sheet->isBusy() || !guard->isOpen()));
        m_device->settle();
        QCOMPARE(snackText(m_window.get()), message);
        QCOMPARE(!guard || !guard->isOpen(), closes);
        if (closes && message.startsWith(QStringLiteral("Đã gửi bếp"))) {
            // The alert plays once, after its two pulses 80 ms apart.
            m_device->advance(1);
            QTRY_COMPARE(m_device->plays, playsBefore + 1);
        }
        // A closed sheet may already be deleted, so the checks below are for the rows that leave
        // it open.
        if (closes) return;
        QCOMPARE(sheet->reloadFirst(), retryFirst);
        if (retryFirst) {
            // Qt reads a single ampersand in a button's text as a shortcut mark, so a visible one
            // is written twice; the pair is folded before comparing.
            QVERIFY(button(sheet, "qrReviewSend")->text().replace("&&", "&").endsWith("THỬ LẠI"));
            saveScreen(m_window.get(), QStringLiteral("qr_review_retry"));
        }
        if (code == "VERSION_CONFLICT") {
            // The 4 comes from the reloaded request: after a conflict the server's lines replace
            // the local edit, and nothing is left to save.
            QCOMPARE(int(sheet->items().first().quantity), 4);
            QVERIFY(!sheet->hasUnsavedEdits());
            QVERIFY(labelTexts(sheet).contains("Tổng tiền đơn:"));
        }
        // Whatever the failure, the sheet does not send a second time by itself.
        QCOMPARE(m_device->http->to(approve).size(), 1);
    }

    void aRetryReloadsBeforeAnythingElse() {
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(&host);
        QVERIFY(sheet);
        QPointer<BottomSheetHost> guard(host);
        const QString approve = rpc("approve_and_send_table_v4");
        // There is no edit to save here, so the press goes straight to the send. Both it and the
        // reload after it are lost, which leaves the outcome unknown.
        m_device->http->queueFailure(approve);
        m_device->http->queueFailure(rpc("get_qr_request_detail_v4"));
        m_device->settle();
        QTest::mouseClick(button(sheet, "qrReviewSend"), Qt::LeftButton);
        QTRY_VERIFY(sheet->reloadFirst() && !sheet->isBusy());
        m_device->settle();
        // The next press reloads; the request had gone through: success without a second send.
        QJsonObject sent = request("r1", "sent_kitchen", 6);
        sent.insert("table_name", "Bàn 5");
        m_device->http->queueJson(rpc("get_qr_request_detail_v4"), 200, ok(sent));
        QTest::mouseClick(button(sheet, "qrReviewSend"), Qt::LeftButton);
        QTRY_VERIFY(!guard || !guard->isOpen());
        // Still the one lost send: the second press learned from the reload that the order was in
        // the kitchen and did not send it twice.
        QCOMPARE(m_device->http->to(approve).size(), 1);
        QCOMPARE(snackText(m_window.get()), QString("Đã gửi bếp đơn Bàn 5."));
    }

    // With the QR module off (or its list not read yet) the pipeline answers an empty list that
    // was never fetched: the cashier's open sheet stays, and is not called handled elsewhere.
    void anUnlistedRequestKeepsItsSheetOpen() {
        // Switched off before the sheet opens, so the pipeline does not fetch r1 although the
        // server has it.
        m_device->modules = {"pos", "ban"};
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(&host);
        QVERIFY(sheet);
        QPointer<BottomSheetHost> guard(host);
        QPointer<QrOrderReviewSheet> live(sheet);
        // The empty value must have arrived first, or the sheet would not yet have seen a list
        // without its request.
        QTRY_VERIFY(c().read(qrActivePipelineStreamProvider).hasValue());
        // The settings read again: the sheet looks at its request once more.
        c().invalidate(qrOrderSettingsProvider);
        m_device->settle();
        // A full poll interval, so that a late reaction to the empty list would also show.
        m_device->advance(8);
        QVERIFY(live && guard && guard->isOpen());
        QCOMPARE(snackText(m_window.get()), QString());
        QCOMPARE(live->request().status, QString("claimed"));
        QVERIFY(button(live, "qrReviewSend") && button(live, "qrReviewSend")->isEnabled());
    }

    // A request the pipeline listed and then left out was sent or rejected on another device.
    void aListedRequestThatLeavesTheListWasHandledElsewhere() {
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(&host);
        QVERIFY(sheet);
        QPointer<BottomSheetHost> guard(host);
        // The sheet has to see its request listed before the request can leave; otherwise this
        // would be the case of the test above.
        QTRY_VERIFY(c().read(qrRequestByIdProvider(QStringLiteral("r1"))).has_value());
        const int polls = m_device->polls();
        // The next poll succeeds with an empty list, which unlike the module being off is a real
        // answer from the server.
        m_device->open = {};
        m_device->advance(8);
        QTRY_VERIFY(m_device->polls() > polls);
        QTRY_VERIFY(!guard || !guard->isOpen());
        QCOMPARE(snackText(m_window.get()), QString("Đơn này đã được xử lý ở thiết bị khác."));
    }

    void aSentRequestOpensReadOnly() {
        auto *sheet = new QrOrderReviewSheet(c(), QrRequestModel::fromMap(request("r1", "sent_kitchen", 4)));
        BottomSheetHost::open(m_window.get(), sheet);
        QTRY_VERIFY(!sheet->isLoading());
        m_device->settle();
        // A request already sent is shown without being claimed, so opening it does not take it
        // over.
        QCOMPARE(m_device->http->to(rpc("claim_qr_request_v4")).size(), 0);
        QVERIFY(!button(sheet, "qrReviewSend")->isEnabled());
        // Read-only concerns the lines and the send; rejecting stays possible.
        QVERIFY(button(sheet, "qrReviewReject")->isEnabled());
        QVERIFY(!button(sheet, "qrReviewAdd")->isEnabled());
        // The line steps are left out altogether, while Add and Send are there but disabled.
        QVERIFY(sheet->findChildren<QPushButton *>("qrReviewPlus").isEmpty());
    }

    // When the claim fails the sheet stops loading and shows the error in its own body, with one
    // button to try again and one to close, instead of lines that could be edited without a claim.
    void aClaimLostShowsTheStartError() {
        m_device->http->queueFailure(rpc("claim_qr_request_v4"));
        auto *sheet = new QrOrderReviewSheet(c(), QrRequestModel::fromMap(request("r1", "submitted")));
        BottomSheetHost::open(m_window.get(), sheet);
        QTRY_VERIFY(sheet->startError().has_value());
        QCOMPARE(*sheet->startError(), QString("Mất kết nối. Vui lòng kiểm tra mạng rồi thử lại."));
        m_device->settle();
        QVERIFY(button(sheet, "qrReviewRetry"));
        QVERIFY(button(sheet, "qrReviewErrorClose"));
    }

    void noStoreAnywhere() {
        m_device->prefs->remove(QStringLiteral("auth_store_id"));
        QJsonObject r = request("r1", "submitted");
        // Both places are emptied, the saved store id and the request's own, so there is no store
        // left to claim for.
        r.insert("store_id", "");
        auto *sheet = new QrOrderReviewSheet(c(), QrRequestModel::fromMap(r));
        BottomSheetHost::open(m_window.get(), sheet);
        QTRY_VERIFY(sheet->startError().has_value());
        // The text differs from the one for a lost connection, so the user is not sent to check
        // the network.
        QCOMPARE(*sheet->startError(), QString("Không xác định được quán. Vui lòng thử lại."));
    }
};

QTEST_MAIN(TestQrStaffViews)
#include "test_qr_staff_views.moc"
