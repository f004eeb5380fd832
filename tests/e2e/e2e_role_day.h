#pragma once

// One member's working day on a shop's device: the application's root window over an installation
// of a Shop, signed in through its own sign-in screen, every screen reached through what the
// shell shows that member (the sidebar of the large layout), each step kept as a picture.

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QTableView>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "melvora_pos_app.h"
#include "modules/kho/screens/modifier_manager_sheet.h"
#include "modules/kho/screens/receive_stock_sheet.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "screens/auth_screen.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_screen.h"
#include "screens/ban_screen/table_checkout_sheet.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "screens/chamcong_screen/chamcong_screen.h"
#include "screens/chamcong_screen/chamcong_widgets.h"
#include "screens/dashboard_rules.h"
#include "screens/dashboard_screen.h"
#include "screens/inventory_screen.h"
#include "screens/pos_screen/pos_cart_panel.h"
#include "screens/pos_screen/pos_product_card.h"
#include "screens/pos_screen/pos_screen.h"
#include "screens/settings_cards.h"
#include "screens/settings_screen.h"
#include "screens/settings_widgets.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shell/main_shell.h"
#include "shell/shell_sidebar.h"
#include "core/providers/shell_tabs.h"
#include "shell/shift_gate_screen.h"
#include "tests/first_run/first_run_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/session/app_device.h"
#include "tests/support/widgets/save_screen.h"

namespace e2e {

class RoleDay {
public:
    // The picture the attendance camera takes on this installation and no position service, as
    // a PC without camera or GPS is set up; before open().
    void useStoredCamera(AppDevice &device) {
        QImage face(640, 480, QImage::Format_RGB32);
        face.fill(QColor(200, 150, 110));
        const QString file = m_files.filePath(QStringLiteral("selfie.jpg"));
        QVERIFY(face.save(file, "JPEG"));
        device.settings.attendanceTestImage = file;
        device.settings.attendanceTestPosition = QStringLiteral("off");
        device.start();
    }

    // The root window of `device`, at a counter PC's size, showing its first page.
    void open(AppDevice &device) {
        m_device = &device;
        // The process is this installation, as main() makes it: one set of settings for all.
        InstallationSettings::setInstanceForTests(device.services().settings());
        root = std::make_unique<MelvoraPOSApp>(device.container());
        root->resize(1366, 768);
        root->show();
    }
    void close() {
        if (root)
            for (BottomSheetHost *h : BottomSheetHost::openHosts(root.get())) h->dismiss();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainShell::resetHooksForTests();
        InstallationSettings::setInstanceForTests(std::nullopt);
    }

    AppNavigator *nav() const { return root->navigator(); }
    MainShell *shell() const { return qobject_cast<MainShell *>(nav()->currentPage()); }
    template <class Page>
    Page *page() const {
        return qobject_cast<Page *>(nav()->currentPage());
    }
    // The screen of the tab the shell shows.
    template <class Screen>
    Screen *body() const {
        return shell() ? qobject_cast<Screen *>(shell()->bodyContent()) : nullptr;
    }

    // The phone and password typed into the sign-in screen, as the member does; true once the
    // shell shows.
    bool signIn(const PgFixture::Account &who) {
        if (!firstrun::waitUntil([this] { return page<AuthScreen>() != nullptr; })) return false;
        QPointer<AuthScreen> auth = page<AuthScreen>();
        firstrun::press(auth->loginTab());
        // The phone as a person types it: its local form.
        const QString phone = who.phone.startsWith(QStringLiteral("+84")) ? QStringLiteral("0") + who.phone.mid(3) : who.phone;
        firstrun::fill(auth->loginPhoneField(), phone);
        firstrun::fill(auth->loginPasswordField(), who.password);
        firstrun::press(auth->loginButton());
        const bool in = firstrun::waitUntil([this] { return shell() && shell()->bodyKind() == MainShell::BodyKind::Screen; });
        if (!in && auth) qWarning().noquote() << "sign-in:" << auth->errorText();
        return in;
    }

    // The tabs the sidebar shows, in its order.
    QList<int> shownTabs() const { return shell() && shell()->sidebar() ? shell()->sidebar()->tabs() : QList<int>{}; }

    // Presses what `find` answers once it is on screen, as a person waits for it to appear;
    // false when it never does.
    static bool pressWhenShown(const std::function<QWidget *()> &find) {
        if (!firstrun::waitUntil([&find] {
                QWidget *w = find();
                return w && w->isVisible() && w->isEnabled();
            }))
            return false;
        QWidget *w = find();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        return true;
    }

    // Taps the sidebar's entry of `tab` (it must be shown) and waits until its screen stands: a
    // gated tab first shows the gate's check, which a slow answer about the open shift keeps up.
    bool openTab(int tab) {
        if (!shell() || !shownTabs().contains(tab)) return false;
        if (shell()->currentIndex() != tab &&
            !pressWhenShown([this, tab]() -> QWidget * { return shell() ? shell()->sidebar()->entryFor(tab) : nullptr; }))
            return false;
        return firstrun::waitUntil([this, tab] {
            return shell() && shell()->currentIndex() == tab && shell()->bodyContent() && shell()->tabFadeOpacity() == 1.0 &&
                   shell()->bodyKind() != MainShell::BodyKind::Checking;
        });
    }

    // The window as the member sees it now, kept as build/screens/<name>.png.
    bool keep(const QString &name) const { return !saveScreen(root.get(), name).isEmpty(); }

    // The content of the topmost open sheet or dialog that is a `T`.
    template <class T>
    T *topSheet() const {
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(root.get());
        for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
            if (auto *t = qobject_cast<T *>((*it)->content())) return t;
        return nullptr;
    }
    // The content of the topmost open sheet or dialog named `name`.
    QWidget *layer(const QString &name) const {
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(root.get());
        for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
            if ((*it)->content()->objectName() == name) return (*it)->content();
        return nullptr;
    }
    // The texts of the labels under `w` that the member can see.
    static QStringList labelTexts(const QWidget *w) {
        QStringList out;
        if (!w) return out;
        for (const QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisibleTo(w->window())) out << l->text();
        return out;
    }
    // The shown button under `w` whose text or name is `textOrName`.
    static QPushButton *buttonIn(const QWidget *w, const QString &textOrName) {
        if (!w) return nullptr;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if ((b->text() == textOrName || b->objectName() == textOrName) && b->isVisibleTo(w->window())) return b;
        return nullptr;
    }
    // Types into `field` as a keyboard does, over what it held.
    static void typeInto(QLineEdit *field, const QString &text) {
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        screentest::typeText(field, text);
        QCOMPARE(field->text(), text);
    }
    QString snackText() const {
        SnackBar *s = SnackBar::current(root.get());
        return s ? s->text() : QString();
    }

    // --- Steps of several roles' days ---

    // The home tiles the member is shown, by their keys.
    QStringList homeTiles() {
        if (!openTab(ShellTabs::kHome)) return {};
        DashboardScreen *home = shell()->bodyContent()->findChild<DashboardScreen *>();
        if (!home && !(home = qobject_cast<DashboardScreen *>(shell()->bodyContent()))) return {};
        firstrun::waitUntil([home] { return !home->gridOrder().isEmpty(); });
        QStringList out;
        for (const QString &key : home->gridOrder())
            if (home->tileFor(key) && home->tileFor(key)->isVisibleTo(home)) out << key;
        return out;
    }
    // Taps the home tile `key`; true once the page it opens stands over the shell.
    template <class Page>
    Page *openHomeTile(const QString &key) {
        if (!homeTiles().contains(key)) return nullptr;
        QWidget *body = shell()->bodyContent();
        auto *home = qobject_cast<DashboardScreen *>(body) ? qobject_cast<DashboardScreen *>(body) : body->findChild<DashboardScreen *>();
        if (!pressWhenShown([home, key]() -> QWidget * { return home->tileFor(key); })) return nullptr;
        if (!firstrun::waitUntil([this] { return nav()->currentPage() && !shell() && nav()->currentPage()->isVisible(); })) return nullptr;
        QWidget *page = nav()->currentPage();
        if (auto *p = qobject_cast<Page *>(page)) return p;
        return page->findChild<Page *>();
    }
    // Taps each home tile shown in turn; the tiles that open nothing the member can use (no page,
    // or a tab the sidebar does not show or whose screen does not stand), each with what it did.
    // A page a tile pushes is left by its way back.
    QStringList tilesThatLeadNowhere(const QString &picture) {
        QStringList out;
        for (const QString &key : homeTiles()) {
            const ModuleTileData *data = DashboardScreen::tileData(key);
            const QString route = data ? data->route : QString();
            QWidget *body = shell()->bodyContent();
            auto *home = qobject_cast<DashboardScreen *>(body) ? qobject_cast<DashboardScreen *>(body) : body->findChild<DashboardScreen *>();
            if (!home || !pressWhenShown([home, key]() -> QWidget * { return home->tileFor(key); })) {
                out << key + QStringLiteral(": not pressable");
                continue;
            }
            const std::optional<int> tab = dashboard_rules::tabForRoute(route);
            if (dashboard_rules::isPageRoute(route)) {
                if (!firstrun::waitUntil([this] { return !shell() && nav()->currentPage() && nav()->currentPage()->isVisible(); })) {
                    out << key + QStringLiteral(": no page");
                    continue;
                }
                keep(picture + QLatin1Char('_') + key);
                QTest::keyClick(nav()->currentPage(), Qt::Key_Escape);
                if (!firstrun::waitUntil([this] { return backAtTheShell(); })) {
                    out << key + QStringLiteral(": no way back");
                    return out;
                }
            } else if (tab) {
                const bool opened = firstrun::waitUntil([this, tab] {
                    return shell() && shell()->currentIndex() == *tab && shell()->bodyContent() && shell()->tabFadeOpacity() == 1.0;
                });
                if (!opened || !shownTabs().contains(*tab) || shell()->bodyKind() != MainShell::BodyKind::Screen)
                    out << QStringLiteral("%1: tab %2 %3").arg(key).arg(*tab).arg(opened ? QStringLiteral("not in the sidebar or locked") : QStringLiteral("not opened"));
                else
                    keep(picture + QLatin1Char('_') + key);
            } else {
                out << key + QStringLiteral(": no route");
            }
            if (!openTab(ShellTabs::kHome)) {
                out << key + QStringLiteral(": home lost");
                return out;
            }
        }
        return out;
    }
    // Presses the shown back control named `backName` on the page on top; true once `arrived`
    // holds.
    bool goBack(const QString &backName, const std::function<bool()> &arrived) {
        QWidget *page = nav()->currentPage();
        if (!page) return false;
        const auto back = [page, backName]() -> QWidget * {
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>(backName))
                if (b->isVisibleTo(page)) return b;
            return nullptr;
        };
        return pressWhenShown(back) && firstrun::waitUntil(arrived);
    }
    bool backAtTheShell() const { return shell() && nav()->currentPage() == shell(); }

    // A tab behind the clock-in gate shows "YÊU CẦU CHẤM CÔNG"; its button leads to "Chấm công",
    // whose clock button opens the shift. True once the attendance screen shows the member in.
    bool clockInThroughTheGate(int lockedTab, const QString &picture) {
        if (!openTab(lockedTab)) return false;
        if (!firstrun::waitUntil([this] { return shell()->bodyKind() == MainShell::BodyKind::ClockInRequired; })) return false;
        auto *gate = qobject_cast<ShiftGateScreen *>(shell()->bodyContent());
        if (!gate || gate->title() != QStringLiteral("YÊU CẦU CHẤM CÔNG")) return false;
        keep(picture + QStringLiteral("_gate"));
        if (!pressWhenShown([gate] { return gate->button(); })) return false;
        if (!firstrun::waitUntil([this] { return shell()->currentIndex() == ShellTabs::kAttendance && attendance() && attendance()->clockButton(); }))
            return false;
        if (!pressWhenShown([this]() -> QWidget * { return attendance() ? attendance()->clockButton() : nullptr; })) return false;
        // The snack shows before the shift's news goes out and the screen hears the outcome; on a
        // slow run its seconds may be over by then, so it is read while the wait goes on.
        bool snackSaid = false;
        if (!firstrun::waitUntil([this, &snackSaid] {
                snackSaid = snackSaid || snackText().startsWith(QStringLiteral("Đã vào ca lúc "));
                return attendance() && attendance()->lastOutcome() == AttendanceClockFlow::Outcome::ClockedIn;
            }))
            return false;
        if (!snackSaid && !snackText().startsWith(QStringLiteral("Đã vào ca lúc "))) return false;
        if (!firstrun::waitUntil([this] { return attendance() && attendance()->clockButton() && attendance()->clockButton()->clockedIn(); }))
            return false;
        keep(picture + QStringLiteral("_clocked_in"));
        // The tab that was locked opens now.
        return openTab(lockedTab) && firstrun::waitUntil([this] { return shell()->bodyKind() == MainShell::BodyKind::Screen; });
    }
    // "Chấm công" from the sidebar, the clock button and "Ra ca"; true once the shift's pay shows
    // and the member, having read it, is out.
    bool clockOut(const QString &picture) {
        if (!openTab(ShellTabs::kAttendance)) return false;
        if (!firstrun::waitUntil([this] { return attendance() && attendance()->clockButton() && attendance()->clockButton()->clockedIn(); }))
            return false;
        if (!pressWhenShown([this]() -> QWidget * { return attendance()->clockButton(); })) return false;
        if (!pressWhenShown([this]() -> QWidget * { return buttonIn(layer(QStringLiteral("clockOutDialog")), QStringLiteral("Ra ca")); }))
            return false;
        if (!firstrun::waitUntil([this] { return layer(QStringLiteral("earningsDialog")) != nullptr; })) return false;
        if (!labelTexts(layer(QStringLiteral("earningsDialog"))).contains(QStringLiteral("ĐÃ RA CA THÀNH CÔNG"))) return false;
        keep(picture);
        if (!pressWhenShown([this]() -> QWidget * { return buttonIn(layer(QStringLiteral("earningsDialog")), QStringLiteral("Đã hiểu")); }))
            return false;
        return firstrun::waitUntil([this] { return attendance() && attendance()->clockButton() && !attendance()->clockButton()->clockedIn(); });
    }
    ChamCongScreen *attendance() const { return body<ChamCongScreen>(); }

    // "Đăng xuất" in "Cài đặt", confirmed; true once the sign-in screen is back.
    bool signOut() {
        if (!openTab(ShellTabs::kSettings) || !body<SettingsScreen>()) return false;
        if (!pressWhenShown([this]() -> QWidget * { return body<SettingsScreen>() ? body<SettingsScreen>()->logoutRow() : nullptr; }))
            return false;
        if (!pressWhenShown([this]() -> QWidget * { return buttonIn(layer(QStringLiteral("mvSignOutDialog")), QStringLiteral("mvSignOutConfirm")); }))
            return false;
        return firstrun::waitUntil([this] { return page<AuthScreen>() != nullptr; });
    }

    // On the floor ("Bàn" shown): opens `table` for two guests and adds one of `product`; true
    // once the table's sheet lists it.
    bool openTableWith(const QString &table, const QString &product) {
        BanScreen *floor = body<BanScreen>();
        if (!floor || !firstrun::waitUntil([floor, table] { return floor->card(table) != nullptr; })) return said(QStringLiteral("no table ") + table);
        if (!pressWhenShown([floor, table]() -> QWidget * { return floor->card(table); })) return said(QStringLiteral("table not pressable"));
        auto open = [this]() { return topSheet<OpenTableSheet>(); };
        if (!pressWhenShown([open]() -> QWidget * { return open() ? open()->plusButton() : nullptr; })) return said(QStringLiteral("no guest count"));
        if (!pressWhenShown([open]() -> QWidget * { return open() ? open()->openButton() : nullptr; })) return said(QStringLiteral("no open button"));
        // A table just opened brings its add sheet over its own sheet.
        if (!firstrun::waitUntil([this] { return topSheet<AddItemsSheet>() != nullptr; })) return said(QStringLiteral("no add sheet"));
        return addToTable(product);
    }
    // "Thêm món" of the open table's sheet, or the add sheet already open: one of `product`.
    bool addToTable(const QString &product) {
        auto add = [this]() { return topSheet<AddItemsSheet>(); };
        if (!add()) {
            TableSessionSheet *sheet = topSheet<TableSessionSheet>();
            if (!sheet || !pressWhenShown([sheet]() -> QWidget * { return sheet->actionButton(QStringLiteral("Thêm món")); }))
                return said(QStringLiteral("no \"Thêm món\""));
        }
        if (!firstrun::waitUntil([add] { return add() != nullptr; })) return said(QStringLiteral("no add sheet"));
        if (!pressWhenShown([add, product]() -> QWidget * { return add() ? add()->productButton(product) : nullptr; }))
            return said(QStringLiteral("no dish ") + product);
        if (!pressWhenShown([add]() -> QWidget * { return add() ? add()->confirmButton() : nullptr; })) return said(QStringLiteral("no confirm"));
        return firstrun::waitUntil([this, add, product] {
                   const TableSessionSheet *sheet = topSheet<TableSessionSheet>();
                   return !add() && sheet && sheet->lineTexts().join(QLatin1Char('|')).contains(product);
               }) ||
               said(QStringLiteral("not on the table: ") + product);
    }
    // False, with what went wrong and what is open, for a step's log.
    bool said(const QString &what) const {
        QStringList open;
        for (BottomSheetHost *h : BottomSheetHost::openHosts(root.get()))
            open << QString::fromLatin1(h->content()->metaObject()->className()) + QLatin1Char('#') + h->content()->objectName();
        qWarning().noquote() << "step:" << what << "| open:" << open.join(QStringLiteral(", ")) << "| snack:" << snackText();
        return false;
    }
    // "Thanh toán" of the open table's sheet, in cash, confirmed: the success dialog's texts, or
    // none when it never showed.
    QStringList payTable(const QString &picture) {
        TableSessionSheet *sheet = topSheet<TableSessionSheet>();
        if (!sheet || !pressWhenShown([sheet]() -> QWidget * { return sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")); }))
            return {};
        if (!firstrun::waitUntil([this] { return topSheet<TableCheckoutSheet>() != nullptr; })) return {};
        TableCheckoutSheet *checkout = topSheet<TableCheckoutSheet>();
        keep(picture + QStringLiteral("_checkout"));
        if (!pressWhenShown([checkout]() -> QWidget * { return checkout->confirmButton(); })) return {};
        if (!firstrun::waitUntil([this] { return layer(QStringLiteral("checkoutSuccessDialog")) != nullptr; })) return {};
        keep(picture + QStringLiteral("_paid"));
        const QStringList shown = labelTexts(layer(QStringLiteral("checkoutSuccessDialog")));
        if (!pressWhenShown([this]() -> QWidget * { return buttonIn(layer(QStringLiteral("checkoutSuccessDialog")), QStringLiteral("successClose")); }) ||
            !firstrun::waitUntil([this] { return !layer(QStringLiteral("checkoutSuccessDialog")) && !topSheet<TableCheckoutSheet>(); }))
            return {};
        return shown;
    }

    // On "Bán hàng": one tap on each of `products`, "Thanh toán" and its confirmation in cash;
    // the totals the checkout showed, or none when the sale did not go through. The checkout is
    // closed for a new order afterwards.
    QString sellAtTheCounter(const QStringList &products, const QString &picture) {
        PosScreen *till = body<PosScreen>();
        if (!till || !till->dockedCart()) return {};
        for (const QString &name : products) {
            const auto card = [till, name]() -> QWidget * {
                for (PosProductCard *c : till->productGrid()->cards())
                    if (c->product().name == name && c->isVisible()) return c;
                return nullptr;
            };
            if (!pressWhenShown(card)) return {};
        }
        if (!pressWhenShown([till]() -> QWidget * { return till->dockedCart()->checkoutButton(); })) return {};
        if (!firstrun::waitUntil([this] { return topSheet<CheckoutSheet>() != nullptr; })) return {};
        QPointer<CheckoutSheet> checkout = topSheet<CheckoutSheet>();
        const QString totals = checkout->totalsLabel()->text();
        keep(picture + QStringLiteral("_checkout"));
        if (!pressWhenShown([checkout]() -> QWidget * { return checkout ? checkout->confirmButton() : nullptr; })) return {};
        if (!firstrun::waitUntil([checkout] { return checkout && checkout->isSuccess(); })) return {};
        keep(picture + QStringLiteral("_sold"));
        if (!pressWhenShown([checkout]() -> QWidget * { return checkout ? checkout->newOrderButton() : nullptr; }) ||
            !firstrun::waitUntil([this] { return !topSheet<CheckoutSheet>(); }))
            return {};
        return totals;
    }

    // On "Kho": the row of `product`'s "more" cell tapped and `entry` ("option", "receive", ...)
    // chosen in the menu it opens.
    bool chooseFromStockMenu(const QString &product, const QString &entry) {
        InventoryScreen *stock = body<InventoryScreen>();
        if (!stock) return false;
        StockTableModel *model = stock->stockList()->model();
        int row = -1;
        const bool listed = firstrun::waitUntil([&] {
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->itemAt(r).name == product) row = r;
            return row >= 0;
        });
        if (!listed) return false;
        QTableView *table = stock->stockList()->table();
        table->scrollTo(model->index(row, 0));
        const QRect cell = table->visualRect(model->index(row, StockTableModel::Menu));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QMenu *menu = nullptr;
        if (!firstrun::waitUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; })) return false;
        QAction *action = menu->findChild<QAction *>(QStringLiteral("menu_") + entry);
        if (!action || !action->isVisible() || !action->isEnabled()) {
            menu->close();
            return false;
        }
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        return true;
    }

    // On "Kho": the options editor ("Cài đặt tùy chọn món") of `product` from its row's menu, one
    // option of `price` (as typed, "5.000") added to `group`; the groups it then lists, or none
    // when it did not open or refused. The editor is closed afterwards.
    QList<QPair<QString, QStringList>> addPricedOption(const QString &product, const QString &group, const QString &name,
                                                       const QString &price, const QString &picture) {
        if (!chooseFromStockMenu(product, QStringLiteral("option"))) return {};
        if (!firstrun::waitUntil([this] { return topSheet<ModifierManagerSheet>() != nullptr; })) return {};
        QPointer<ModifierManagerSheet> options = topSheet<ModifierManagerSheet>();
        if (!labelTexts(options).contains(QStringLiteral("Cài đặt tùy chọn món"))) return {};
        if (!firstrun::waitUntil([options] { return options && !options->isLoading(); })) return {};
        typeInto(options->groupField(), group);
        typeInto(options->nameField(), name);
        typeInto(options->priceField(), price);
        if (!pressWhenShown([options]() -> QWidget * { return options ? options->addButton() : nullptr; })) return {};
        if (!firstrun::waitUntil([options] { return options && !options->isBusy() && !options->isLoading(); })) return {};
        keep(picture);
        if (!options->message().isEmpty()) {
            qWarning().noquote() << "options editor:" << options->message();
            return {};
        }
        const QList<QPair<QString, QStringList>> shown = options->shownGroups();
        options->host()->dismiss();
        return firstrun::waitUntil([this] { return !topSheet<ModifierManagerSheet>(); }) ? shown : QList<QPair<QString, QStringList>>{};
    }
    // On "Kho": "Nhập kho" of `product`'s row, `quantity` at `unitCost` (as typed); the total the
    // sheet showed, or none when it did not take the receipt.
    QString receiveStock(const QString &product, const QString &quantity, const QString &unitCost, const QString &picture) {
        if (!chooseFromStockMenu(product, QStringLiteral("receive"))) return {};
        if (!firstrun::waitUntil([this] { return topSheet<ReceiveStockSheet>() != nullptr; })) return {};
        ReceiveStockSheet *receive = topSheet<ReceiveStockSheet>();
        typeInto(receive->quantityField(), quantity);
        typeInto(receive->unitCostField(), unitCost);
        const QString total = receive->totalLabel()->text();
        keep(picture);
        if (!pressWhenShown([receive]() -> QWidget * { return receive->submitButton(); })) return {};
        return firstrun::waitUntil([this] { return !topSheet<ReceiveStockSheet>(); }) ? total : QString();
    }

    std::unique_ptr<MelvoraPOSApp> root;

private:
    AppDevice *m_device = nullptr;
    QTemporaryDir m_files;
};

}  // namespace e2e
