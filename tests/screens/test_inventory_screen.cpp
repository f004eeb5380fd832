// The "Kho hàng" screen as a stock keeper uses it against the local back end: the figures and
// the warnings, both tab layouts from the preference, search by initials, a purchased product's
// minimum edited to 0.5, goods taken in from a row's menu at "25.000", the header folding away
// on scroll, and a narrow window.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QImage>
#include <QContextMenuEvent>
#include <QtTest>
#include <cmath>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QRadioButton>

#include "core/theme/palette.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "modules/kho/screens/batch_category_dialog.h"
#include "modules/kho/screens/edit_product_sheet.h"
#include "modules/kho/screens/feature_toggle_card.h"
#include "modules/kho/screens/modifier_manager_sheet.h"
#include "modules/kho/screens/stock_movement_sheets.h"
#include "modules/kho/screens/receive_stock_sheet.h"
#include "screens/inventory_screen.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/product_form_field.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/widgets/hide_counter.h"
#include "modules/kho/providers/kho_providers.h"

using namespace catalogtest;

// All tests share one store, one database and one set of preferences, and Qt Test runs them in the
// order they are declared. init() puts back the preferences, the role's rights, the product flags
// and the category of the "Món" products, but not the stock figures. A test that changes stock
// therefore either restores it itself or leaves the new figure to the tests after it.
class TestInventoryScreen : public CatalogTestCase {
    Q_OBJECT

    Person m_keeper;
    // Row ids of the three named products, filled by prepare() and used by the tests to query the
    // database past the screen.
    QString m_beef, m_coffee, m_milk;

    // Builds the 43 products that the tests count on: three named ones and forty generated ones.
    // Only the beef (2 of at least 5) and the coffee (0 of at least 3) are below their minimum, so
    // the warnings start with two entries, one of them out of stock.
    void prepare() override {
        m_keeper.account = m_world.fixture->account(QStringLiteral("Thủ kho"));
        QVERIFY(m_world.fixture->addMember(m_world.store, m_keeper.account, QStringLiteral("Nhân viên kho")));
        // Signed in last: the application's client now carries the stock keeper's token, and
        // the screen's rights follow the keeper's session.
        const QString signedIn = m_world.actAs(m_keeper.account, QStringLiteral("Thủ kho"), QStringLiteral("Nhân viên kho"));
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
        // The column list and the value list are matched by position, so a column added to one
        // needs its value at the same place in the other.
        m_beef = m_world.insertProduct("Thịt bò", "unit, product_type, stock_qty, min_stock, cost_price, category",
                                       "'kg', 'purchased', 2, 5, 28000, 'Nguyên liệu tươi'");
        // A stock of 0 makes this the one product that is out of stock, which turns the warning
        // badge red in the first test.
        m_coffee = m_world.insertProduct("Cà phê sữa", "sku, stock_qty, min_stock, sell_price, category",
                                         "'CF01', 0, 3, 29000, 'Đồ uống'");
        // The minimum of 0 and the cost of 0 are deliberate inputs to the figures: 30 tins add
        // nothing to the stock value and never count as low.
        m_milk = m_world.insertProduct("Sữa đặc", "unit, product_type, stock_qty, min_stock, cost_price, sell_price, category",
                                       "'lon', 'purchased', 30, 0, 0, 18000, 'Đồ uống'");
        // Names run from "Món 01" to "Món 40"; lpad keeps two digits, so each name is unique and
        // can be looked up exactly. Enough rows result for the table to scroll, which the header
        // test needs.
        QVERIFY(m_world.db->exec("INSERT INTO products (store_id, name, stock_qty, sell_price, category) "
                                 "SELECT $1, 'Món ' || lpad(g::text, 2, '0'), 10, 20000, 'Đồ ăn' FROM generate_series(1, 40) g",
                                 {m_world.store.id}).ok);
    }

    // The window is sized before the screen is built, so the first layout already has the tested
    // width. The caller owns the screen through the pointer; a test that opens a second one resets
    // the first beforehand, so that only one screen lives in the window.
    std::unique_ptr<InventoryScreen> open(int width) {
        m_world.window.resize(width, 900);
        auto screen = std::make_unique<InventoryScreen>(m_world.device->container(), &m_world.window);
        screen->resize(width, 900);
        screen->show();
        return screen;
    }
    // The list and the figures can arrive at different moments, so both are asked for: the footer
    // stands for the list, the first tile for the figures. The fixed "43" means that a test which
    // hides or adds products must have that undone before the next one opens a screen.
    static bool loaded(InventoryScreen &s) {
        return s.stockList()->footer()->isVisible() && s.statTiles().first()->text() == QLatin1String("43");
    }
    // Reads what the model offers for display, so units and line breaks come back as the user
    // would see them, without depending on the row being scrolled into view.
    QString cell(InventoryScreen &s, int row, int column) {
        return s.stockList()->model()->data(s.stockList()->model()->index(row, column), Qt::DisplayRole).toString();
    }
    // Names in the order of the model's rows. The position in this list doubles as the row number
    // in chooseFromMenu() and tapBox(), and comparing the whole list checks both the filter and
    // the order.
    static QStringList shownNames(InventoryScreen &s) {
        QStringList out;
        for (int r = 0; r < s.stockList()->model()->rowCount(); ++r) out << s.stockList()->model()->itemAt(r).name;
        return out;
    }
    // Taps the row's "more" cell and chooses `entry` in the menu that opens.
    void chooseFromMenu(InventoryScreen &s, const QString &name, const QString &entry) {
        // The row is looked up by name at the time of the tap, because a search or a tab change
        // moves products to other rows. indexOf() gives -1 for a product that is not shown, and
        // the check then prints the missing name.
        const QStringList names = shownNames(s);
        const int row = int(names.indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        QTableView *table = s.stockList()->table();
        // Scrolling comes before visualRect(), which gives viewport coordinates: for a row outside
        // the visible part the rectangle would lie outside the viewport and the click would miss.
        table->scrollTo(s.stockList()->model()->index(row, 0));
        const QRect rect = table->visualRect(s.stockList()->model()->index(row, StockTableModel::Menu));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QMenu *menu = nullptr;
        // The menu is a popup of its own and not a child of the screen, so it is found through the
        // application. The assignment inside the condition leaves the pointer set as soon as the
        // wait succeeds.
        QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 3000));
        // Entries are found by object name, not by their text: "receive" looks for "menu_receive".
        QAction *action = menu->findChild<QAction *>(QStringLiteral("menu_") + entry);
        QVERIFY(action);
        // actionGeometry() is in the menu's own coordinates, so the click goes to the menu itself.
        // A real click is used instead of trigger(), so the menu closes as it does for a user.
        const QRect at = menu->actionGeometry(action);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at.center());
    }

    // The stored rights of the keeper's role: `keys` allowed (none: the role's own).
    // `refreshClient` off leaves the device believing the old rights, as a change made elsewhere
    // does until the device reads them again.
    void grantKeeper(const QStringList &keys, bool refreshClient = true, const QStringList &denied = {}) {
        // The pattern covers the allowed and the denied lists alike, since "action_perms_deny_"
        // begins with the same prefix. Clearing first means that calls do not add up: each one
        // leaves just the rights it was given.
        m_world.db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key LIKE 'action_perms_%'", {m_world.store.id});
        // Done before the early return as well, so that a call with no keys makes the client read
        // the role's own rights again.
        if (refreshClient) m_world.device->container().invalidate(userActionPermsProvider);
        // With no keys nothing more is stored, and that includes `denied`: a caller that wants to
        // deny something has to allow at least one key in the same call.
        if (keys.isEmpty()) return;
        // Writes one row for each setting key the database gives for this role, with the prefix in
        // front and the list as compact JSON. For {"kho.delete_item"} the value is
        // ["kho.delete_item"].
        auto store = [&](const QString &prefix, const QStringList &values) {
            QJsonArray list;
            for (const QString &k : values) list << k;
            QVERIFY(m_world.db->exec("INSERT INTO app_settings (store_id, key, value) "
                                     "SELECT $1, $3 || k, $2::jsonb FROM unnest(app.role_setting_keys('Nhân viên kho', '{}')) k",
                                     {m_world.store.id, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), prefix}).ok);
        };
        store(QStringLiteral("action_perms_"), keys);
        if (!denied.isEmpty()) store(QStringLiteral("action_perms_deny_"), denied);
        // Asked for again once the rows exist, since a read started by the first invalidation
        // could have finished before they were written.
        if (refreshClient) m_world.device->container().invalidate(userActionPermsProvider);
    }
    // Taps the box cell of the row showing `name`.
    void tapBox(InventoryScreen &s, const QString &name) {
        const int row = int(shownNames(s).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        QTableView *table = s.stockList()->table();
        table->scrollTo(s.stockList()->model()->index(row, 0));
        // The rectangle is taken after scrollTo(), for the same reason as in chooseFromMenu().
        const QRect rect = table->visualRect(s.stockList()->model()->index(row, StockTableModel::Select));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    void tapTab(InventoryScreen &s, int index) {
        QTest::mouseClick(s.tabBar(), Qt::LeftButton, Qt::NoModifier, s.tabBar()->tabRect(index).center());
    }
    // Looks the button up by object name on every call, and gives null when the bar has none of
    // that name. The label is read fresh, too, which matters as it carries the number of selected
    // products.
    QPushButton *barButton(InventoryScreen &s, const char *name) {
        return s.stockList()->selectionBar()->findChild<QPushButton *>(name);
    }
    // An empty text stands for no snack bar, so the function can be polled before one has
    // appeared.
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar ? bar->text() : QString();
    }
    // Goes through the open hosts and compares the object name of their content. Null means that
    // no such dialog is open, so the same call serves to wait for a dialog to come and to wait for
    // it to go.
    DialogPanel *openDialog(const QString &name) {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (h->content()->objectName() == name) return qobject_cast<DialogPanel *>(h->content());
        return nullptr;
    }
    // The store's id is the only bound parameter, so the statement refers to it as $1; any product
    // id is written into the text with arg() by the caller.
    int countWhere(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toInt(); }

private slots:
    // Runs before every test. Removing the two preferences gives the state of a device on which
    // nobody has chosen yet: two tabs and the purchasing card showing.
    void init() {
        m_world.device->prefs->remove("phieu_nhap_enabled");
        m_world.device->prefs->remove("kho_an_dai_kho_nang_cao");
        grantKeeper({});
        // What a test changed in bulk is put back, so every test starts from the same 43.
        m_world.db->exec("UPDATE products SET is_available = true, is_deleted = false, is_active = true WHERE store_id = $1",
                         {m_world.store.id});
        // Undoes the category change of the bulk test, which moves two of these products to a new
        // category. The named products keep theirs throughout.
        m_world.db->exec("UPDATE products SET category = 'Đồ ăn' WHERE store_id = $1 AND name LIKE 'Món %'", {m_world.store.id});
    }

    void twoTabsFiguresAndWarnings() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QCOMPARE(screen->tabBar()->count(), 2);
        QCOMPARE(screen->tabBar()->tabText(0), QString("Hàng hoá && Menu"));  // "&&" draws one "&"
        QCOMPARE(screen->tabBar()->tabText(1), QString("Cảnh báo"));
        // The count rides in a badge, red as one product is out of stock.
        auto *badge = qobject_cast<QLabel *>(screen->tabBar()->tabButton(1, QTabBar::RightSide));
        QVERIFY(badge);
        QCOMPARE(badge->text(), QString("2"));
        QVERIFY(badge->styleSheet().contains("#c62828"));
        QVERIFY(!screen->tabBar()->tabButton(0, QTabBar::RightSide));
        // ...and drawn so.
        const QImage drawn = screen->tabBar()->grab().toImage();
        const auto redPixels = [&](int tab) {
            // Tab rectangles are used directly as image positions, which holds at a device pixel
            // ratio of 1.
            int n = 0;
            const QRect r = screen->tabBar()->tabRect(tab);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    // The red of the badge, #c62828, is 198, 40, 40 and passes all three limits.
                    // The amber #ff6f00 is 255, 111, 0 and does not, as its green is above 100, so
                    // an amber badge would not be taken for a red one.
                    if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++n;
                }
            return n;
        };
        QVERIFY2(redPixels(1) > 20, qPrintable(QString::number(redPixels(1))));
        // The counter-check on the tab without a badge: it shows that the count does not come from
        // the colours of the tab bar itself.
        QCOMPARE(redPixels(0), 0);
        // The second tile counts every product below its minimum, the empty one included: the beef
        // and the coffee give 2. The third counts the coffee alone.
        QCOMPARE(screen->statTiles().at(1)->text(), QString("2"));
        QCOMPARE(screen->statTiles().at(2)->text(), QString("1"));
        QCOMPARE(screen->statTiles().at(3)->text(), QString("56.000 đ"));  // 2 × 28000; nothing else has a cost
        for (QLabel *icon : screen->statIcons()) QVERIFY(icon->isVisible() && !icon->text().isEmpty());
        {
            // Every new stock list reloads the figures; the last ones stay up meanwhile.
            HideCounter figuresHidden(screen->statTiles().first()->parentWidget()->parentWidget());
            ProviderContainer &container = m_world.device->container();
            container.invalidate(khoStatsProvider);
            QVERIFY(eventually([&] { return container.read(khoStatsProvider).hasValue(); }));
            settle();
            QCOMPARE(figuresHidden.count, 0);
            QCOMPARE(screen->statTiles().first()->text(), QString("43"));
        }
        // Each figure: its value at 14 px in the heaviest weight, drawn a little tight, over its label at 9.5 px.
        const auto px = [](const QLabel *l) { return l->font().pointSizeF() * l->logicalDpiY() / 72.0; };
        for (int i = 0; i < 4; ++i) {
            const QLabel *value = screen->statTiles().at(i);
            QVERIFY2(std::abs(px(value) - 14.0) < 0.01, qPrintable(QString::number(px(value))));
            QCOMPARE(value->font().weight(), QFont::Black);
            QVERIFY(std::abs(value->font().letterSpacing() + 0.3) < 0.01);
            const auto *label = screen->findChild<QLabel *>(QStringLiteral("statLabel%1").arg(i));
            QVERIFY(label);
            QVERIFY2(std::abs(px(label) - 9.5) < 0.01, qPrintable(QString::number(px(label))));
            // font() holds the size that was requested, fontInfo() the size of the font actually
            // found. Its pixel size is a whole number, so 9.5 may come out as 10 but not larger.
            QVERIFY(value->fontInfo().pixelSize() <= 14 && label->fontInfo().pixelSize() <= 10);
        }
        QCOMPARE(screen->voucherModeButton()->toolTip(), QString("Bật phiếu nhập nâng cao"));
        saveScreen(screen.get(), "inventory_screen_1280");

        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier, screen->tabBar()->tabRect(1).center());
        // The order counts here: the beef has to be in row 1 for the cell check that follows.
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa", "Thịt bò"}); }));
        // The stock cell has two lines, the amount with its unit and below it the minimum.
        QCOMPARE(cell(*screen, 1, StockTableModel::Stock), QString("2 kg\nmin 5"));
        saveScreen(screen.get(), "inventory_screen_warnings_1280");
    }

    void fiveTabsFromThePreference() {
        // Set before the screen is opened, so the five tabs are expected from the first layout and
        // not after a switch.
        m_world.device->prefs->setBool("phieu_nhap_enabled", true);
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QCOMPARE(screen->tabBar()->count(), 5);
        QCOMPARE(screen->tabBar()->tabText(0), QString("Tất cả (43)"));
        QCOMPARE(screen->tabBar()->tabText(4), QString("Phiếu nhập"));
        QCOMPARE(screen->voucherModeButton()->toolTip(), QString("Tắt phiếu nhập nâng cao"));
        // The last tab shows a page of its own in place of the product list, so the search field
        // has to go with the list.
        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier, screen->tabBar()->tabRect(4).center());
        QVERIFY(eventually([&] { return screen->voucherPage()->isVisible(); }));
        QVERIFY(!screen->searchField()->isVisible());
        saveScreen(screen.get(), "inventory_screen_voucher_tab_1280");
        // Switching the mode off from the header: two tabs, the first shown, stored for next time.
        tap(screen->voucherModeButton());
        QVERIFY(eventually([&] { return screen->tabBar()->count() == 2; }));
        QCOMPARE(screen->tabBar()->currentIndex(), 0);
        QVERIFY(screen->searchField()->isVisible());
        // Comparing with an optional tells a stored false from no value at all: switching the mode
        // off must write the choice, not just remove the key.
        QCOMPARE(m_world.device->prefs->getBool("phieu_nhap_enabled"), std::optional<bool>(false));
    }

    void searchByInitialsAndSku() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        // "cps" are the first letters of the three words of "Cà phê sữa"; no product contains this
        // text as written.
        typeText(screen->searchField(), "cps");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa"}); }));
        // The stored code is 'CF01', so the lower-case input also checks that letter case does not
        // matter.
        replaceText(screen->searchField(), "cf01");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa"}); }));
        // The footer gives the matches against the whole catalogue, so the second number stays 43
        // while the search narrows the first.
        QCOMPARE(screen->stockList()->footer()->text(), QString("Hiển thị 1 / 43 món"));
        replaceText(screen->searchField(), "pizza");
        QVERIFY(eventually([&] { return screen->stockList()->emptyLabel()->isVisible(); }));
        QCOMPARE(screen->stockList()->emptyLabel()->text(), QString("Không tìm thấy món khớp \"pizza\""));
        // The field's clear button says what it does and empties the search.
        QToolButton *clear = nullptr;
        // The line edit creates its buttons itself and gives no access to them, so the clear
        // button is found as the visible tool button. It needs text in the field to be showing,
        // which is why the search for "pizza" is still in place.
        for (QToolButton *b : screen->searchField()->findChildren<QToolButton *>())
            if (b->isVisible()) clear = b;
        QVERIFY(clear);
        QCOMPARE(clear->toolTip(), QString("Xoá chữ tìm"));
        tap(clear);
        QVERIFY(screen->searchField()->text().isEmpty());
        QVERIFY(eventually([&] { return shownNames(*screen).size() == 43; }));
    }

    // 4 kg at "25.000" from the row's menu: one movement, the latest cost, one expense of 100000.
    void receiveFromTheRowMenu() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        // Typed without accents, as the search has to find "Thịt bò" that way too.
        typeText(screen->searchField(), "thit bo");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Thịt bò"}); }));
        chooseFromMenu(*screen, "Thịt bò", "receive");
        ReceiveStockSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<ReceiveStockSheet>(&m_world.window, "receiveStockSheet")); }));
        // The unit cost starts from the stored cost price, so the keeper only types when the price
        // has changed.
        QCOMPARE(sheet->unitCostField()->text(), QString("28000"));
        replaceText(sheet->quantityField(), "4");
        // The dot groups thousands here: "25.000" is twenty-five thousand, and 4 × 25000 gives the
        // total of 100.000 đ. Read as a decimal point it would make the total 100.
        replaceText(sheet->unitCostField(), "25.000");
        QVERIFY(sheet->totalLabel()->isVisible());
        QCOMPARE(sheet->totalLabel()->text(), QString("Tổng tiền: 100.000 đ"));
        QCOMPARE(sheet->submitButton()->text(), QString("Nhập 4 kg"));
        // The fund picker: one row, "Tiền mặt" chosen first; "Chuyển khoản" taken by a tap.
        QCOMPARE(sheet->findChildren<QWidget *>("purchaseFundPicker").size(), 1);
        tapChild(sheet, "fund_bank");
        QCOMPARE(sheet->fund(), QString("bank"));
        QCOMPARE(sheet->findChildren<QWidget *>("purchaseFundPicker").size(), 1);
        saveScreen(&m_world.window, "inventory_receive_sheet_1280");
        // On a short window the fields scroll within 65 % of its height, under the title.
        m_world.window.resize(1280, 560);
        settlePendingEvents();
        QVERIFY(inView(sheet->submitButton()));
        QVERIFY(shownWhole(sheet->submitButton()));
        QVERIFY(shownWhole(sheet->findChild<QLabel *>("receiveTitle")));
        QVERIFY(sheet->scrollingBody()->height() <= int(560 * 0.65));
        saveScreen(&m_world.window, "inventory_receive_sheet_short");
        // Created just before the press, so the list holds only what this submission causes: one
        // medium impact followed by one heavy one.
        catalogtest::RecordingHaptics haptics;
        PRESS(sheet->submitButton());
        QVERIFY(eventually([&] { return !openSheet<ReceiveStockSheet>(&m_world.window, "receiveStockSheet"); }));
        QCOMPARE(haptics.kinds, QList<HapticFeedback>({HapticFeedback::MediumImpact, HapticFeedback::HeavyImpact}));
        m_world.window.resize(1280, 900);
        // The numbers are read as text to see the stored scale as well. 2 kg were there and 4 came
        // in, so the stock is 6.000; this relies on no earlier test having touched the beef. The
        // latest cost becomes 25000 while the cost price stays at 28000.
        const QJsonObject row = m_world.db->exec("SELECT row_to_json(p) FROM (SELECT stock_qty::text AS s, cost_price::text AS c, "
                                                 "cost_price_latest::text AS l FROM products WHERE id = $1) p", {m_beef}).object();
        QCOMPARE(row.value("s").toString(), QString("6.000"));
        QCOMPARE(row.value("l").toString(), QString("25000"));
        QCOMPARE(row.value("c").toString(), QString("28000"));
        // Finds the expense through the stock movement it refers to, not by its amount alone. One
        // row means that the two records are linked, that the fund is the one tapped and that the
        // expense was not written twice.
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM finance_records WHERE amount = 100000 AND description = 'Nhập hàng: Thịt bò' "
                                  "AND fund_type = 'bank' "
                                  "AND reference_id IN (SELECT id::text FROM stock_movements WHERE product_id = $1 AND reason = 'purchase')",
                                  {m_beef}).scalar().toInt(), 1);
        // The list follows the catalogue: the new stock shows without a reload.
        QVERIFY(eventually([&] { return cell(*screen, 0, StockTableModel::Stock).startsWith("6 kg"); }));
    }

    // The supplier list still loading as the sheet opens: its drop-down comes once it has arrived,
    // and the chosen supplier reaches the movement.
    void suppliersArrivingAfterTheSheetOpenedAreOffered() {
        QVERIFY(m_world.db->exec("INSERT INTO suppliers (store_id, name) VALUES ($1, 'Đại lý Minh Anh')", {m_world.store.id}).ok);
        m_world.device->container().invalidate(suppliersProvider);
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "sua dac");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Sữa đặc"}); }));
        // Invalidated again right before the sheet opens, because opening the screen and searching
        // give the list time to load. The next check makes sure that the test really starts from a
        // list still loading.
        m_world.device->container().invalidate(suppliersProvider);
        QVERIFY(m_world.device->container().read(suppliersProvider).isLoading());
        chooseFromMenu(*screen, "Sữa đặc", "receive");
        ReceiveStockSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<ReceiveStockSheet>(&m_world.window, "receiveStockSheet")); }));
        // The box does not have to exist at first, so the pointer is tested on every round before
        // its visibility.
        QVERIFY(eventually([&] { return sheet->supplierBox() && sheet->supplierBox()->isVisible(); }));
        QComboBox *box = sheet->supplierBox();
        // No row is current (-1), so the placeholder shows. "Không chọn" is an entry of its own at
        // index 0, which is why the supplier has to be found at an index above 0.
        QCOMPARE(box->placeholderText(), QString("Chọn NCC (tuỳ chọn)"));
        QCOMPARE(box->itemText(0), QString("Không chọn"));
        QVERIFY(box->findText("Đại lý Minh Anh") > 0);
        QCOMPARE(box->currentIndex(), -1);
        // Chosen with the keyboard, as a user would do it. Each press of Down moves one entry on,
        // and the second condition stops the loop at the last entry, so a missing supplier ends in
        // a failed comparison instead of an endless loop.
        box->setFocus();
        while (box->currentText() != QString("Đại lý Minh Anh") && box->currentIndex() < box->count() - 1) QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), QString("Đại lý Minh Anh"));
        saveScreen(&m_world.window, "inventory_receive_sheet_late_suppliers");
        replaceText(sheet->quantityField(), "2");
        tap(sheet->submitButton());
        QVERIFY(eventually([&] { return !openSheet<ReceiveStockSheet>(&m_world.window, "receiveStockSheet"); }));
        // The supplier's name is stored as the note of the movement, so that is where the choice
        // is looked for.
        QCOMPARE(countWhere(QStringLiteral("SELECT count(*) FROM stock_movements WHERE store_id = $1 AND product_id = '%1' "
                                           "AND reason = 'purchase' AND note = 'Đại lý Minh Anh'").arg(m_milk)),
                 1);
        // init() does not touch suppliers, so the test removes its own and has the cached list
        // read again.
        QVERIFY(m_world.db->exec("DELETE FROM suppliers WHERE store_id = $1", {m_world.store.id}).ok);
        m_world.device->container().invalidate(suppliersProvider);
    }

    // The row menu's toppings and options entries open the catalogue's own sheets for that product.
    void toppingAndOptionSheetsFromTheMenu() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "cps");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa"}); }));
        chooseFromMenu(*screen, "Cà phê sữa", "topping");
        QVERIFY(eventually([&] { return !BottomSheetHost::openHosts(&m_world.window).isEmpty(); }));
        // The sheet is recognised by its class name, which works through the meta-object without
        // the class being declared here.
        QCOMPARE(BottomSheetHost::openHosts(&m_world.window).last()->content()->metaObject()->className(),
                 QByteArray("ToppingLinkSheet"));
        // The first sheet has to be gone before the second is opened: the wait below accepts any
        // open host, and last() could otherwise still give the topping sheet.
        BottomSheetHost::openHosts(&m_world.window).last()->dismiss();
        settle();
        chooseFromMenu(*screen, "Cà phê sữa", "option");
        QVERIFY(eventually([&] { return !BottomSheetHost::openHosts(&m_world.window).isEmpty(); }));
        QCOMPARE(BottomSheetHost::openHosts(&m_world.window).last()->content()->metaObject()->className(),
                 QByteArray("ModifierManagerSheet"));
        // A priced option added here is stored under the store and listed.
        auto *sheet = qobject_cast<ModifierManagerSheet *>(BottomSheetHost::openHosts(&m_world.window).last()->content());
        QVERIFY(sheet);
        // The fields are filled only after the sheet has read the existing options, so that the
        // list arriving cannot interfere with the input.
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
        replaceText(sheet->groupField(), "Thêm");
        replaceText(sheet->nameField(), "Trân châu");
        replaceText(sheet->priceField(), "5.000");
        tap(sheet->addButton());
        // Both states are waited for, since the option is first saved and the list is then read
        // again; only after that do the shown groups include it.
        QVERIFY(eventually([&] { return !sheet->isBusy() && !sheet->isLoading(); }));
        QCOMPARE(sheet->message(), QString());
        // The price typed as "5.000" is stored as 5000 and shown with a plus sign, since it is
        // added to the product's price.
        QCOMPARE(sheet->shownGroups(), (QList<QPair<QString, QStringList>>{{"Thêm", {"Trân châu  +5.000 đ"}}}));
        QCOMPARE(countWhere(QStringLiteral("SELECT count(*) FROM product_modifiers WHERE store_id = $1 AND product_id = '%1' "
                                           "AND name = 'Trân châu' AND price_adjust = 5000").arg(m_coffee)),
                 1);
        QVERIFY(!saveScreen(&m_world.window, "inventory_option_added").isEmpty());
        BottomSheetHost::openHosts(&m_world.window).last()->dismiss();
        settle();
    }

    // A purchased product keeps its type; the minimum keeps its fraction.
    void editKeepsTypeAndMinimum() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "sua dac");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Sữa đặc"}); }));
        chooseFromMenu(*screen, "Sữa đặc", "edit");
        EditProductSheet *sheet = nullptr;
        QVERIFY(eventually([&] {
            // The hosts are searched by the type of their content. The cast gives null for every
            // other sheet, so the pointer is only set when the function returns true.
            for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
                if ((sheet = qobject_cast<EditProductSheet *>(h->content()))) return true;
            return false;
        }));
        replaceText(sheet->minStockField()->lineEdit(), "0.5");
        tap(sheet->saveButton());
        QVERIFY(eventually([&] {
            // Both conditions are checked in one query, so they hold for the same state of the
            // row. It is polled because the save finishes some time after the tap; a minimum
            // rounded to 0 or 1 would make the wait run out.
            return m_world.db->exec("SELECT min_stock = 0.5 AND product_type = 'purchased' FROM products WHERE id = $1", {m_milk})
                .scalar()
                .toBool();
        }));
    }

    // A keeper whose role may hide products: two picked on the goods tab and one on the
    // warnings tab are all taken off sale as three; then a category, a bulk and a single delete.
    void bulkActionsAcrossTabs() {
        // The right is granted before the screen opens; the selection button appears only when the
        // client has read it, hence the separate wait after loading.
        grantKeeper({"kho.delete_item"});
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QVERIFY(eventually([&] { return screen->selectModeButton()->isVisible(); }));
        QCOMPARE(screen->selectModeButton()->toolTip(), QString("Chọn nhiều món"));
        tap(screen->selectModeButton());
        QVERIFY(screen->selectMode());
        QCOMPARE(screen->selectModeButton()->toolTip(), QString("Hủy chế độ chọn nhiều"));
        tapBox(*screen, "Món 40");
        // While selecting, a tap on the row itself toggles instead of opening the product.
        const int row = int(shownNames(*screen).indexOf("Món 39"));
        // The name column is used because a tap there would open the product outside the selection
        // mode; the box column would not show the difference.
        const QRect nameCell = screen->stockList()->table()->visualRect(screen->stockList()->model()->index(row, StockTableModel::Name));
        QTest::mouseClick(screen->stockList()->table()->viewport(), Qt::LeftButton, Qt::NoModifier, nameCell.center());
        QCOMPARE(screen->selectedIds().size(), 2);
        tapTab(*screen, 1);
        // Waiting for the new content matters, because the next tap looks up its row in the list:
        // "Món 40" gone and the coffee on top show that the warnings have replaced the goods.
        QVERIFY(eventually([&] { return shownNames(*screen).first() == "Cà phê sữa" && !shownNames(*screen).contains("Món 40"); }));
        tapBox(*screen, "Cà phê sữa");
        // Two products from the first tab and one from this one: the selection is kept across tabs
        // even though "Món 40" and "Món 39" are not in the current list.
        QCOMPARE(barButton(*screen, "selectionCount")->text(), QString("✕  Đã chọn: 3 món"));
        QCOMPARE(barButton(*screen, "batchDelete")->text(), QString("Xóa (3) món"));
        saveScreen(screen.get(), "inventory_bulk_selected_1280");
        tap(barButton(*screen, "batchOff"));
        QVERIFY(eventually([&] { return snackText() == "⏸️ Đã tắt bán 3 món thành công"; }));
        // Two counts together pin the result down: the first shows that the three chosen products
        // are off sale, the second that no other one is.
        QCOMPARE(countWhere("SELECT count(*) FROM products WHERE store_id = $1 AND NOT is_available "
                            "AND name IN ('Món 40', 'Món 39', 'Cà phê sữa')"), 3);
        QCOMPARE(countWhere("SELECT count(*) FROM products WHERE store_id = $1 AND NOT is_available"), 3);
        QVERIFY(screen->selectedIds().isEmpty());
        QVERIFY(screen->selectMode());  // still on, nothing selected
        QVERIFY(eventually([&] { return cell(*screen, 0, StockTableModel::Status) == "Tạm ngưng bán"; }));  // "Cà phê sữa"

        // The category dialog: existing names once each, no "Tất cả", the first chosen; a new
        // name is trimmed, and one of spaces only keeps the dialog open.
        tapTab(*screen, 0);
        // The goods tab must be filled again before tapBox() can find its rows. Taking products
        // off sale does not remove them, so the list is back at 43.
        QVERIFY(eventually([&] { return shownNames(*screen).size() == 43; }));
        tapBox(*screen, "Món 38");
        tapBox(*screen, "Món 37");
        tap(barButton(*screen, "batchCategory"));
        BatchCategoryDialog *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = qobject_cast<BatchCategoryDialog *>(openDialog("batchCategoryDialog"))); }));
        QCOMPARE(dialog->titleLabel()->text(), QString("Đổi danh mục (2 món)"));
        QStringList options;
        for (int i = 0; i < dialog->optionsBox()->count(); ++i) options << dialog->optionsBox()->itemText(i);
        // Forty products share "Đồ ăn" and still give one entry. The order is that of the
        // character codes: "N" before "Đ", and within "Đồ" the plain "u" before "ă".
        QCOMPARE(options, QStringList({"Nguyên liệu tươi", "Đồ uống", "Đồ ăn"}));
        QCOMPARE(dialog->optionsBox()->currentText(), QString("Nguyên liệu tươi"));
        QVERIFY(dialog->existingChoice()->isChecked());
        // On its round box, where a finger lands on a radio choice.
        QTest::mouseClick(dialog->newChoice(), Qt::LeftButton, Qt::NoModifier, QPoint(8, dialog->newChoice()->height() / 2));
        QVERIFY(dialog->newChoice()->isChecked());
        QVERIFY(dialog->newField()->isVisible());
        QVERIFY(!dialog->optionsBox()->isVisible());
        // Three spaces trim to nothing, so the update must not go through and the dialog has to be
        // open still.
        typeText(dialog->newField(), "   ");
        tap(dialog->updateButton());
        QVERIFY(openDialog("batchCategoryDialog"));
        replaceText(dialog->newField(), "  Món nhậu  ");
        saveScreen(&m_world.window, "inventory_category_dialog_1280");
        tap(dialog->updateButton());
        QVERIFY(eventually([&] { return snackText() == "✅ Đã chuyển 2 món sang danh mục \"Món nhậu\""; }));
        // The comparison in the query is exact, so a name stored with its spaces would not be
        // counted.
        QCOMPARE(countWhere("SELECT count(*) FROM products WHERE store_id = $1 AND category = 'Món nhậu'"), 2);

        // Hiding the selection asks first; "Hủy" changes nothing, "Xác nhận xóa" hides it and
        // ends the selection mode.
        tapBox(*screen, "Món 36");
        tap(barButton(*screen, "batchDelete"));
        DialogPanel *confirm = nullptr;
        QVERIFY(eventually([&] { return (confirm = openDialog("confirmDeleteDialog")); }));
        QCOMPARE(confirm->titleLabel()->text(), QString("Xóa 1 món đã chọn?"));
        // Cancelling keeps the selection, so the same button can be tapped again without choosing
        // the product anew.
        tapChild(confirm, "confirmCancel");
        QVERIFY(eventually([&] { return !openDialog("confirmDeleteDialog"); }));
        QCOMPARE(screen->selectedIds().size(), 1);
        tap(barButton(*screen, "batchDelete"));
        // The pointer is set anew, because the first dialog has been closed and this is another
        // one.
        QVERIFY(eventually([&] { return (confirm = openDialog("confirmDeleteDialog")); }));
        tapChild(confirm, "confirmDelete");
        QVERIFY(eventually([&] { return snackText() == "✅ Đã xóa 1 món thành công"; }));
        // Deleting only sets a flag and leaves the row in place, which is what lets init() bring
        // the product back for the next test.
        QCOMPARE(countWhere("SELECT count(*) FROM products WHERE store_id = $1 AND is_deleted AND name = 'Món 36'"), 1);
        // Unlike taking products off sale, which leaves the mode on, a finished delete ends it.
        QVERIFY(!screen->selectMode());
        QVERIFY(eventually([&] { return !shownNames(*screen).contains("Món 36"); }));

        // One product from its row's menu.
        chooseFromMenu(*screen, "Món 35", "delete");
        QVERIFY(eventually([&] { return (confirm = openDialog("confirmDeleteDialog")); }));
        QCOMPARE(confirm->titleLabel()->text(), QString("Xóa \"Món 35\"?"));
        tapChild(confirm, "confirmDelete");
        QVERIFY(eventually([&] { return snackText() == "✅ Đã xóa \"Món 35\" thành công"; }));
        // "Món 36" from the selection and "Món 35" from the menu; the count is also the baseline
        // for the refused attempt below.
        QCOMPARE(countWhere("SELECT count(*) FROM products WHERE store_id = $1 AND is_deleted"), 2);

        // The right taken away on the server while the screen still offers the button: the
        // refusal is shown with its text and nothing is hidden.
        grantKeeper({"kho.edit_quantity"}, false, {"kho.delete_item"});
        tap(screen->selectModeButton());
        tapBox(*screen, "Món 34");
        tap(barButton(*screen, "batchDelete"));
        QVERIFY(eventually([&] { return (confirm = openDialog("confirmDeleteDialog")); }));
        tapChild(confirm, "confirmDelete");
        QVERIFY(eventually([&] { return snackText().startsWith("Lỗi khi xóa món: "); }));
        QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
        // Still the two from before, so the refused request changed nothing.
        QCOMPARE(countWhere("SELECT count(*) FROM products WHERE store_id = $1 AND is_deleted"), 2);
        QCOMPARE(screen->selectedIds().size(), 1);  // kept for another try
        saveScreen(screen.get(), "inventory_bulk_refused_1280");
    }

    // With both stock rights denied to the role the keeper sees no selection button and no delete
    // or adjustment entry.
    void noBulkRightsNoButtons() {
        // "report.view" has nothing to do with the stock, but some key has to be allowed, as
        // grantKeeper() stores no denials without one.
        grantKeeper({"report.view"}, true, {"kho.delete_item", "kho.edit_quantity"});
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        // Without this wait the test could pass for the wrong reason: the buttons are also missing
        // while the rights are still being read.
        QVERIFY(eventually([&] {
            const AsyncValue<QSet<QString>> &perms = m_world.device->container().read(userActionPermsProvider);
            return perms.hasValue() && !perms.isLoading();
        }));
        settle();
        QVERIFY(!screen->selectModeButton()->isVisible());
        QVERIFY(!screen->canManageBulk());
        typeText(screen->searchField(), "thit bo");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Thịt bò"}); }));
        QMenu *menu = screen->stockList()->openMenu(0);
        QVERIFY(menu);
        QVERIFY(!menu->findChild<QAction *>("menu_delete"));
        QVERIFY(!menu->findChild<QAction *>("menu_adjust"));
        // The entry that needs neither right is there, which shows that the menu was filled and
        // the other two were left out of it.
        QVERIFY(menu->findChild<QAction *>("menu_history"));
        menu->close();
    }

    // 1.5 kg out as "Hư hỏng" from the row's menu: one movement in the ledger, the stock lowered
    // once; the product's history and the store's recent movements show it, newest first.
    void adjustThenHistory() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "thit bo");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Thịt bò"}); }));
        // The starting points are read, not assumed, because earlier tests may have received beef.
        // Everything below is compared with these two values.
        const double before = m_world.db->exec("SELECT stock_qty FROM products WHERE id = $1", {m_beef}).scalar().toDouble();
        const int rowsBefore =
            m_world.db->exec("SELECT count(*) FROM stock_movements WHERE product_id = $1", {m_beef}).scalar().toInt();
        // The adjustment is offered once the role's rights (its own "Sửa số lượng tồn") are read.
        QVERIFY(eventually([&] { return screen->canManageBulk(); }));
        chooseFromMenu(*screen, "Thịt bò", "adjust");
        AdjustDialog *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = qobject_cast<AdjustDialog *>(openDialog("adjustDialog"))); }));
        QVERIFY(dialog->decreasing());
        QCOMPARE(dialog->decreaseButton()->text(), QString("\u2212 Xuất kho"));
        QCOMPARE(dialog->quantityField()->placeholderText(), QString("Số lượng (kg)"));
        QCOMPARE(dialog->reasonCode(), QString("adjustment"));
        // Nothing that is not a number above 0 is sent, and no message shows.
        for (const char *typed : {"abc", "1,5", "-2", "0"}) {
            replaceText(dialog->quantityField(), typed);
            tap(dialog->saveButton());
            QVERIFY(openDialog("adjustDialog"));
            QVERIFY(!dialog->errorLabel()->isVisible());
        }
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM stock_movements WHERE product_id = $1", {m_beef}).scalar().toInt(),
                 rowsBefore);
        replaceText(dialog->quantityField(), "1.5");
        // Index 2 is the entry for damaged goods, which the reason code confirms. The code is what
        // gets stored, not the label.
        dialog->reasonBox()->setCurrentIndex(2);
        QCOMPARE(dialog->reasonCode(), QString("damaged"));
        // Switching to increase and back ends where it began, and the movement checked later shows
        // that the amount and the reason survived it.
        tap(dialog->increaseButton());
        QVERIFY(!dialog->decreasing());
        tap(dialog->decreaseButton());
        QVERIFY(dialog->decreasing());
        saveScreen(&m_world.window, "inventory_adjust_dialog_1280");
        tap(dialog->saveButton());
        QVERIFY(eventually([&] { return !openDialog("adjustDialog"); }));
        QVERIFY(eventually([&] {
            // Comparing doubles for equality works here because whole and half numbers are exact:
            // 6 − 1.5 is precisely 4.5.
            return m_world.db->exec("SELECT stock_qty FROM products WHERE id = $1", {m_beef}).scalar().toDouble() == before - 1.5;
        }));
        // The direction is stored in the sign: 1.5 typed under decrease becomes −1.5. No note was
        // entered, and that is stored as NULL, not as an empty text.
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND reason = 'damaged' "
                                  "AND delta = -1.5 AND note IS NULL", {m_beef}).scalar().toInt(), 1);

        chooseFromMenu(*screen, "Thịt bò", "history");
        HistorySheet *history = nullptr;
        // The sheet opens before its rows have arrived, so the wait covers both; otherwise the row
        // texts could be empty.
        QVERIFY(eventually([&] { return (history = openSheet<HistorySheet>(&m_world.window, "historySheet")) && history->isLoaded(); }));
        const QStringList rows = history->rowTexts();
        // The first row has to be the movement just made. The amount is written with a decimal
        // comma, while the field took a dot.
        QVERIFY2(!rows.isEmpty() && rows.first().startsWith("-1,5 kg | Xuất kho | "), qPrintable(rows.join('\n')));
        saveScreen(&m_world.window, "inventory_history_sheet_1280");
        QCOMPARE(history->closeButton()->toolTip(), QString("Đóng"));
        tap(history->closeButton());
        QVERIFY(eventually([&] { return !openSheet<HistorySheet>(&m_world.window, "historySheet"); }));

        tap(screen->recentMovementsButton());
        RecentMovementsSheet *recent = nullptr;
        QVERIFY(eventually([&] {
            return (recent = openSheet<RecentMovementsSheet>(&m_world.window, "recentMovementsSheet")) && recent->isLoaded();
        }));
        // Here the rows cover all products, so each begins with the product's name and has the
        // amount at the end, with the reason in between.
        QVERIFY2(!recent->rowTexts().isEmpty() && recent->rowTexts().first().startsWith("Thịt bò | Hư hỏng | ") &&
                     recent->rowTexts().first().endsWith(" | -1,5 kg"),
                 qPrintable(recent->rowTexts().join('\n')));
        saveScreen(&m_world.window, "inventory_recent_movements_1280");
        tap(recent->closeButton());
    }

    // The advanced purchasing card: its switch turns the five tabs on; closing it hides it for
    // good while the header button keeps working.
    void featureCardSwitchAndClose() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        FeatureToggleCard *card = screen->featureCard();
        // The card shows because init() removed the preference that remembers its closing.
        QVERIFY(card->isVisible());
        QVERIFY(!card->toggle()->isChecked());
        tap(card->toggle());
        QVERIFY(eventually([&] { return screen->tabBar()->count() == 5; }));
        QCOMPARE(m_world.device->prefs->getBool("phieu_nhap_enabled"), std::optional<bool>(true));
        QVERIFY(card->isVisible());  // on the "Tất cả" tab too
        tap(card->closeButton());
        QVERIFY(!card->isVisible());
        // Closing the card stores its own key and leaves the mode alone, hence the five tabs in
        // the next check.
        QCOMPARE(m_world.device->prefs->getBool("kho_an_dai_kho_nang_cao"), std::optional<bool>(true));
        QCOMPARE(screen->tabBar()->count(), 5);
        // The first screen is destroyed so that the second one has only the stored preferences to
        // go by. This shows that the closing lasts beyond the screen.
        screen.reset();
        auto again = open(1280);
        QVERIFY(eventually([&] { return loaded(*again); }));
        QVERIFY(!again->featureCard()->isVisible());
        // With the card gone, the header button is the way left to switch the mode, and it has to
        // bring back the two tabs.
        tap(again->voucherModeButton());
        QVERIFY(eventually([&] { return again->tabBar()->count() == 2; }));
    }

    void quickNotesFromTheHeader() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QCOMPARE(screen->quickNotesButton()->toolTip(), QString("Ghi chú nhanh"));
        tap(screen->quickNotesButton());
        // No sheet is open before the tap, so the first host to appear is the one the button
        // opened; its class name then tells which sheet it is.
        QVERIFY(eventually([&] { return !BottomSheetHost::openHosts(&m_world.window).isEmpty(); }));
        QCOMPARE(BottomSheetHost::openHosts(&m_world.window).last()->content()->metaObject()->className(),
                 QByteArray("QuickNoteManagerSheet"));
    }

    // At 560 px: cards chosen by long press under the compact header; the warning badge amber
    // while nothing is out of stock, and no badge and no highlighted figure with nothing low.
    void narrowCardsLongPressAndBadges() {
        grantKeeper({"kho.delete_item"});
        // One coffee is still below its minimum of 3 but no longer none at all. The beef is also
        // below its 5, so two products are low and none is out of stock.
        m_world.db->exec("UPDATE products SET stock_qty = 1 WHERE id = $1", {m_coffee});
        auto screen = open(560);
        // The third tile is part of the condition because "43" may already show with older
        // figures; its "0" tells that the new stock has been counted.
        QVERIFY(eventually([&] { return loaded(*screen) && screen->statTiles().at(2)->text() == "0"; }));
        QVERIFY(screen->stockList()->cards()->isVisible());
        QVERIFY(!screen->stockList()->table()->isVisible());
        for (QLabel *icon : screen->statIcons()) QVERIFY(!icon->isVisible());
        // The badge follows the low and out-of-stock lists, which arrive apart from the figures.
        QLabel *badge = nullptr;
        // The tab's button is fetched anew on every round, since the widget may be replaced when
        // the lists arrive.
        QVERIFY(eventually([&] {
            badge = qobject_cast<QLabel *>(screen->tabBar()->tabButton(1, QTabBar::RightSide));
            return badge && badge->styleSheet().contains("#ff6f00");
        }));
        QCOMPARE(badge->text(), QString("2"));
        // "Sắp hết" highlighted in amber; "Hết hàng" at 0 is not.
        QVERIFY(screen->statTiles().at(1)->parentWidget()->styleSheet().contains("rgba(255,111,0,0.15)"));
        QVERIFY(screen->statTiles().at(2)->parentWidget()->styleSheet().contains(THEME_ALPHA(THEME_WHITE, 0.10)));
        // Selecting by a long press also depends on the rights, which are read apart from the
        // list, so holding the card earlier could have no effect.
        QVERIFY(eventually([&] { return screen->canManageBulk(); }));
        const int row = int(shownNames(*screen).indexOf("Cà phê sữa"));
        QVERIFY(row >= 0);
        // A press held on the card, as a touch screen reports it.
        auto holdCard = [&] {
            QListView *cards = screen->stockList()->cards();
            // The card is brought into view first, as its rectangle is in viewport coordinates.
            // The event carries the same point in global coordinates, which a context menu event
            // expects as well.
            cards->scrollTo(screen->stockList()->model()->index(row, 0));
            const QPoint at = cards->visualRect(screen->stockList()->model()->index(row, 0)).center();
            QContextMenuEvent hold(QContextMenuEvent::Mouse, at, cards->viewport()->mapToGlobal(at));
            QApplication::sendEvent(cards->viewport(), &hold);
        };
        holdCard();
        QVERIFY(eventually([&] { return screen->selectedIds() == QStringList({m_coffee}); }));
        QVERIFY(screen->stockList()->selectionBar()->isVisible());
        saveScreen(screen.get(), "inventory_cards_selected_560");
        // The second hold on the same card takes it out again, so the gesture toggles just as the
        // box does in the table.
        holdCard();
        QVERIFY(eventually([&] { return screen->selectedIds().isEmpty(); }));
        screen.reset();

        // 10 is above both minimums, 3 for the coffee and 5 for the beef, so nothing is left to
        // warn about.
        m_world.db->exec("UPDATE products SET stock_qty = 10 WHERE id = $1 OR id = $2", {m_coffee, m_beef});
        auto calm = open(560);
        QVERIFY(eventually([&] { return loaded(*calm) && calm->statTiles().at(1)->text() == "0"; }));
        // With nothing low the badge is absent altogether; it does not stay there with a 0.
        QVERIFY(!calm->tabBar()->tabButton(1, QTabBar::RightSide));
        QCOMPARE(calm->tabBar()->tabText(1), QString("Cảnh báo"));
        // All four tiles are checked, so a highlight left on any of them would be found, not only
        // on the two that had a reason for one.
        for (QLabel *value : calm->statTiles()) {
            QVERIFY2(value->styleSheet().contains("color: white"), qPrintable(value->styleSheet()));
            QVERIFY(value->parentWidget()->styleSheet().contains(THEME_ALPHA(THEME_WHITE, 0.10)));
        }
        saveScreen(calm.get(), "inventory_cards_calm_560");
        // Stock is not restored by init(), so the test puts back the figures that prepare() gave
        // these two products.
        m_world.db->exec("UPDATE products SET stock_qty = 0 WHERE id = $1", {m_coffee});
        m_world.db->exec("UPDATE products SET stock_qty = 2 WHERE id = $1", {m_beef});
    }

    void headerFoldsOnScrollAndNarrowCards() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QScrollBar *bar = screen->stockList()->table()->verticalScrollBar();
        // The list must be long enough to scroll past both positions set below. The message gives
        // the range, the rows and the table's height, which tell a short list from a table that
        // has not been laid out.
        QVERIFY2(eventually([&] { return bar->maximum() > 100; }),
                 qPrintable(QString("max %1 rows %2 h %3 vis %4").arg(bar->maximum()).arg(screen->stockList()->model()->rowCount())
                                .arg(screen->stockList()->table()->height()).arg(screen->stockList()->table()->isVisible())));
        // Two steps downwards, like a scroll in progress; the checks that follow come without a
        // wait, so the header has to react within the call.
        bar->setValue(60);
        bar->setValue(120);
        // The flag turns at once; the header shrinks over the animation and then hides.
        QVERIFY(screen->headerCollapsed());
        QVERIFY(screen->headerAnimating());
        QVERIFY(screen->expandChip()->isVisible());
        // The share only falls (the header's full height may change meanwhile: its figures reload).
        double lastFactor = screen->headerFactor();
        bool shrank = true;
        // The check for shrinking sits inside the polled function, so it compares successive
        // moments of the animation. Once the share has grown, `shrank` stays false to the end.
        QVERIFY(eventually([&] {
            const double f = screen->headerFactor();
            shrank = shrank && f <= lastFactor;
            lastFactor = f;
            return !screen->headerAnimating() && !screen->header()->isVisible();
        }));
        QVERIFY(shrank);
        QCOMPARE(screen->headerFactor(), 0.0);
        QVERIFY(screen->expandChip()->text().startsWith("Hàng hoá && Menu"));  // drawn with one "&"
        saveScreen(screen.get(), "inventory_screen_collapsed_1280");
        // Close to the top is enough to unfold the header; the bar need not be back at 0.
        bar->setValue(5);
        QVERIFY(!screen->headerCollapsed());
        QVERIFY(screen->header()->isVisible());
        // QWIDGETSIZE_MAX is Qt's value for no limit. Reaching it means that the animation has
        // released the header, which can then grow with its content again.
        QVERIFY(eventually([&] { return screen->header()->maximumHeight() == QWIDGETSIZE_MAX; }));
        QCOMPARE(screen->headerFactor(), 1.0);
        // The layout follows after the limit is lifted, so the height is waited for, with 2 px
        // allowed for rounding.
        QVERIFY(eventually([&] { return screen->header()->height() >= screen->header()->sizeHint().height() - 2; }));

        screen.reset();
        // One pixel below 600, where the cards still have to be used in place of the table.
        auto narrow = open(599);
        QVERIFY(eventually([&] { return loaded(*narrow); }));
        QVERIFY(narrow->stockList()->cards()->isVisible());
        QVERIFY(!narrow->stockList()->table()->isVisible());
        // Compact tiles drop their icons.
        QVERIFY(eventually([&] { return narrow->statTiles().first()->isVisible(); }));
        for (QLabel *icon : narrow->statIcons()) QVERIFY(!icon->isVisible());
        saveScreen(narrow.get(), "inventory_screen_599");
    }
};

MELVORA_CATALOG_TEST_MAIN(TestInventoryScreen)
#include "test_inventory_screen.moc"
