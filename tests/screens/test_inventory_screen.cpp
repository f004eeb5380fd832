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
#include <QtTest>

#include "modules/kho/edit_product_sheet.h"
#include "modules/kho/receive_stock_sheet.h"
#include "screens/inventory_screen.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/product_form_field.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

class TestInventoryScreen : public CatalogTestCase {
    Q_OBJECT

    Person m_keeper;
    QString m_beef, m_coffee, m_milk;

    void prepare() override {
        m_keeper.account = m_world.fixture->account(QStringLiteral("Thủ kho"));
        QVERIFY(m_world.fixture->addMember(m_world.store, m_keeper.account, QStringLiteral("Nhân viên kho")));
        // Signed in last: the application's client now carries the stock keeper's token.
        auto answer = startTask(m_world.device->jwt().requestPosJwt(m_keeper.account.phone, m_keeper.account.password,
                                                                     m_world.store.id));
        QVERIFY(QTest::qWaitFor([&] { return answer->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(!answer->error && answer->value->value("success").toBool());
        m_beef = m_world.insertProduct("Thịt bò", "unit, product_type, stock_qty, min_stock, cost_price, category",
                                       "'kg', 'purchased', 2, 5, 28000, 'Nguyên liệu tươi'");
        m_coffee = m_world.insertProduct("Cà phê sữa", "sku, stock_qty, min_stock, sell_price, category",
                                         "'CF01', 0, 3, 29000, 'Đồ uống'");
        m_milk = m_world.insertProduct("Sữa đặc", "unit, product_type, stock_qty, min_stock, cost_price, sell_price, category",
                                       "'lon', 'purchased', 30, 0, 0, 18000, 'Đồ uống'");
        QVERIFY(m_world.db->exec("INSERT INTO products (store_id, name, stock_qty, sell_price, category) "
                                 "SELECT $1, 'Món ' || lpad(g::text, 2, '0'), 10, 20000, 'Đồ ăn' FROM generate_series(1, 40) g",
                                 {m_world.store.id}).ok);
    }

    std::unique_ptr<InventoryScreen> open(int width) {
        m_world.window.resize(width, 900);
        auto screen = std::make_unique<InventoryScreen>(m_world.device->container(), &m_world.window);
        screen->resize(width, 900);
        screen->show();
        return screen;
    }
    static bool loaded(InventoryScreen &s) {
        return s.stockList()->footer()->isVisible() && s.statTiles().first()->text() == QLatin1String("43");
    }
    QString cell(InventoryScreen &s, int row, int column) {
        return s.stockList()->model()->data(s.stockList()->model()->index(row, column), Qt::DisplayRole).toString();
    }
    static QStringList shownNames(InventoryScreen &s) {
        QStringList out;
        for (int r = 0; r < s.stockList()->model()->rowCount(); ++r) out << s.stockList()->model()->itemAt(r).name;
        return out;
    }
    // Taps the row's "more" cell and chooses `entry` in the menu that opens.
    void chooseFromMenu(InventoryScreen &s, const QString &name, const QString &entry) {
        const QStringList names = shownNames(s);
        const int row = int(names.indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        QTableView *table = s.stockList()->table();
        table->scrollTo(s.stockList()->model()->index(row, 0));
        const QRect rect = table->visualRect(s.stockList()->model()->index(row, StockTableModel::Menu));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QMenu *menu = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 3000));
        QAction *action = menu->findChild<QAction *>(QStringLiteral("menu_") + entry);
        QVERIFY(action);
        const QRect at = menu->actionGeometry(action);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at.center());
    }

private slots:
    void init() { m_world.device->prefs->remove("phieu_nhap_enabled"); }

    void twoTabsFiguresAndWarnings() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QCOMPARE(screen->tabBar()->count(), 2);
        QCOMPARE(screen->tabBar()->tabText(0), QString("Hàng hoá && Menu"));  // "&&" draws one "&"
        QVERIFY(screen->tabBar()->tabText(1).startsWith("Cảnh báo  2"));
        QCOMPARE(screen->tabBar()->tabTextColor(1).name(), QString("#c62828"));  // one product is out of stock
        // ...and drawn so: the tab bar's style sheet must not paint over it.
        const QImage drawn = screen->tabBar()->grab().toImage();
        const auto redPixels = [&](int tab) {
            int n = 0;
            const QRect r = screen->tabBar()->tabRect(tab);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++n;
                }
            return n;
        };
        QVERIFY2(redPixels(1) > 20, qPrintable(QString::number(redPixels(1))));
        QCOMPARE(redPixels(0), 0);
        QCOMPARE(screen->statTiles().at(1)->text(), QString("2"));
        QCOMPARE(screen->statTiles().at(2)->text(), QString("1"));
        QCOMPARE(screen->statTiles().at(3)->text(), QString("56.000 đ"));  // 2 × 28000; nothing else has a cost
        QCOMPARE(screen->voucherModeButton()->toolTip(), QString("Bật phiếu nhập nâng cao"));
        saveScreen(screen.get(), "inventory_screen_1280");

        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier, screen->tabBar()->tabRect(1).center());
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa", "Thịt bò"}); }));
        QCOMPARE(cell(*screen, 1, StockTableModel::Stock), QString("2 kg\nmin 5"));
        saveScreen(screen.get(), "inventory_screen_warnings_1280");
    }

    void fiveTabsFromThePreference() {
        m_world.device->prefs->setBool("phieu_nhap_enabled", true);
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QCOMPARE(screen->tabBar()->count(), 5);
        QCOMPARE(screen->tabBar()->tabText(0), QString("Tất cả (43)"));
        QCOMPARE(screen->tabBar()->tabText(4), QString("Phiếu nhập"));
        QCOMPARE(screen->voucherModeButton()->toolTip(), QString("Tắt phiếu nhập nâng cao"));
        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier, screen->tabBar()->tabRect(4).center());
        QVERIFY(eventually([&] { return screen->voucherPage()->isVisible(); }));
        QVERIFY(!screen->searchField()->isVisible());
        saveScreen(screen.get(), "inventory_screen_voucher_tab_1280");
        // Switching the mode off from the header: two tabs, the first shown, stored for next time.
        tap(screen->voucherModeButton());
        QVERIFY(eventually([&] { return screen->tabBar()->count() == 2; }));
        QCOMPARE(screen->tabBar()->currentIndex(), 0);
        QVERIFY(screen->searchField()->isVisible());
        QCOMPARE(m_world.device->prefs->getBool("phieu_nhap_enabled"), std::optional<bool>(false));
    }

    void searchByInitialsAndSku() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "cps");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa"}); }));
        replaceText(screen->searchField(), "cf01");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa"}); }));
        QCOMPARE(screen->stockList()->footer()->text(), QString("Hiển thị 1 / 43 món"));
        replaceText(screen->searchField(), "pizza");
        QVERIFY(eventually([&] { return screen->stockList()->emptyLabel()->isVisible(); }));
        QCOMPARE(screen->stockList()->emptyLabel()->text(), QString("Không tìm thấy món khớp \"pizza\""));
    }

    // 4 kg at "25.000" from the row's menu: one movement, the latest cost, one expense of 100000.
    void receiveFromTheRowMenu() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "thit bo");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Thịt bò"}); }));
        chooseFromMenu(*screen, "Thịt bò", "receive");
        ReceiveStockSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<ReceiveStockSheet>(&m_world.window, "receiveStockSheet")); }));
        QCOMPARE(sheet->unitCostField()->text(), QString("28000"));
        replaceText(sheet->quantityField(), "4");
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
        tap(sheet->submitButton());
        QVERIFY(eventually([&] { return !openSheet<ReceiveStockSheet>(&m_world.window, "receiveStockSheet"); }));
        const QJsonObject row = m_world.db->exec("SELECT row_to_json(p) FROM (SELECT stock_qty::text AS s, cost_price::text AS c, "
                                                 "cost_price_latest::text AS l FROM products WHERE id = $1) p", {m_beef}).object();
        QCOMPARE(row.value("s").toString(), QString("6.000"));
        QCOMPARE(row.value("l").toString(), QString("25000"));
        QCOMPARE(row.value("c").toString(), QString("28000"));
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM finance_records WHERE amount = 100000 AND description = 'Nhập hàng: Thịt bò' "
                                  "AND fund_type = 'bank' "
                                  "AND reference_id IN (SELECT id::text FROM stock_movements WHERE product_id = $1 AND reason = 'purchase')",
                                  {m_beef}).scalar().toInt(), 1);
        // The list follows the catalogue: the new stock shows without a reload.
        QVERIFY(eventually([&] { return cell(*screen, 0, StockTableModel::Stock).startsWith("6 kg"); }));
    }

    // The row menu's toppings and options entries open the catalogue's own sheets for that product.
    void toppingAndOptionSheetsFromTheMenu() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        typeText(screen->searchField(), "cps");
        QVERIFY(eventually([&] { return shownNames(*screen) == QStringList({"Cà phê sữa"}); }));
        chooseFromMenu(*screen, "Cà phê sữa", "topping");
        QVERIFY(eventually([&] { return !BottomSheetHost::openHosts(&m_world.window).isEmpty(); }));
        QCOMPARE(BottomSheetHost::openHosts(&m_world.window).last()->content()->metaObject()->className(),
                 QByteArray("ToppingLinkSheet"));
        BottomSheetHost::openHosts(&m_world.window).last()->dismiss();
        settle();
        chooseFromMenu(*screen, "Cà phê sữa", "option");
        QVERIFY(eventually([&] { return !BottomSheetHost::openHosts(&m_world.window).isEmpty(); }));
        QCOMPARE(BottomSheetHost::openHosts(&m_world.window).last()->content()->metaObject()->className(),
                 QByteArray("ModifierManagerSheet"));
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
            for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
                if ((sheet = qobject_cast<EditProductSheet *>(h->content()))) return true;
            return false;
        }));
        replaceText(sheet->minStockField()->lineEdit(), "0.5");
        tap(sheet->saveButton());
        QVERIFY(eventually([&] {
            return m_world.db->exec("SELECT min_stock = 0.5 AND product_type = 'purchased' FROM products WHERE id = $1", {m_milk})
                .scalar()
                .toBool();
        }));
    }

    void headerFoldsOnScrollAndNarrowCards() {
        auto screen = open(1280);
        QVERIFY(eventually([&] { return loaded(*screen); }));
        QScrollBar *bar = screen->stockList()->table()->verticalScrollBar();
        QVERIFY2(eventually([&] { return bar->maximum() > 100; }),
                 qPrintable(QString("max %1 rows %2 h %3 vis %4").arg(bar->maximum()).arg(screen->stockList()->model()->rowCount())
                                .arg(screen->stockList()->table()->height()).arg(screen->stockList()->table()->isVisible())));
        bar->setValue(60);
        bar->setValue(120);
        // The flag turns at once; the header shrinks over the animation and then hides.
        QVERIFY(screen->headerCollapsed());
        QVERIFY(screen->headerAnimating());
        QVERIFY(screen->expandChip()->isVisible());
        int lastHeight = screen->header()->maximumHeight();
        bool shrank = true;
        QVERIFY(eventually([&] {
            const int h = screen->header()->isVisible() ? screen->header()->maximumHeight() : 0;
            shrank = shrank && h <= lastHeight;
            lastHeight = h;
            return !screen->headerAnimating() && !screen->header()->isVisible();
        }));
        QVERIFY(shrank);
        QCOMPARE(screen->headerFactor(), 0.0);
        QVERIFY(screen->expandChip()->text().startsWith("Hàng hoá && Menu"));  // drawn with one "&"
        saveScreen(screen.get(), "inventory_screen_collapsed_1280");
        bar->setValue(5);
        QVERIFY(!screen->headerCollapsed());
        QVERIFY(screen->header()->isVisible());
        QVERIFY(eventually([&] { return screen->header()->maximumHeight() == QWIDGETSIZE_MAX; }));
        QCOMPARE(screen->headerFactor(), 1.0);
        QVERIFY(eventually([&] { return screen->header()->height() >= screen->header()->sizeHint().height() - 2; }));

        screen.reset();
        auto narrow = open(599);
        QVERIFY(eventually([&] { return loaded(*narrow); }));
        QVERIFY(narrow->stockList()->cards()->isVisible());
        QVERIFY(!narrow->stockList()->table()->isVisible());
        saveScreen(narrow.get(), "inventory_screen_599");
    }
};

MELVORA_CATALOG_TEST_MAIN(TestInventoryScreen)
#include "test_inventory_screen.moc"
