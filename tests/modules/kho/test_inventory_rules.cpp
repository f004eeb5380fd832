// The stock list's rules and controls without a back end: the filter and the chips, the
// warning order and badge, the rights, the error text, the edit's changes, and the list as a
// person sees it (table or cards by width, the menu entries by item and right).
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "modules/kho/screens/edit_product_sheet.h"
#include "modules/kho/screens/inventory_rules.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/stock_movement_sheets.h"
#include "screens/inventory_screen.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// The id is set to the name, so tests that compare ids can write the readable name. Stock and
// minimum must be plain ASCII decimal text, because the parsed result is dereferenced without a
// check. A category left out stays absent, which the rules treat differently from an empty string.
StockItem item(const QString &name, std::optional<QString> category = std::nullopt, const char *stock = "10",
               const char *min = "0", std::optional<QString> sku = std::nullopt) {
    StockItem i;
    i.id = name;
    i.name = name;
    i.unit = "kg";
    i.category = std::move(category);
    i.sku = std::move(sku);
    i.stockQty = *Decimal::parse(QString::fromLatin1(stock));
    i.minStock = *Decimal::parse(QString::fromLatin1(min));
    i.productType = "finished";
    i.sellPrice = 25000;
    return i;
}

// Keeps the order of the input, so comparing its result checks sorting as well as membership.
QStringList names(const QList<StockItem> &items) {
    QStringList out;
    for (const StockItem &i : items) out << i.name;
    return out;
}

// The role and the owner flag are set independently, so a test can pair an owner flag with a
// cashier role.
SessionData session(const QString &role, bool owner = false) {
    SessionData s;
    s.userId = "u";
    s.role = role;
    s.isOwner = owner;
    return s;
}

// The categories cover each case: two items share "Đồ uống", one has "Đồ ăn", one has none, and
// one has an empty string. Only the first item has an SKU. The filter, chip and selection tests
// rely on these five items and their order, so a change here shifts their expected lists and
// counts.
QList<StockItem> sample() {
    return {item("Cà phê sữa", "Đồ uống", "3", "5", "CF01"), item("Bánh mì", "Đồ ăn"), item("Trà đào", "Đồ uống"),
            item("Khăn lạnh"), item("Đá viên", QString(""))};
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row, fetching columns by name. The class has no fields,
// so each test builds its own input and none depends on another having run.
class TestInventoryRules : public QObject {
    Q_OBJECT
private slots:
    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("all") << "" << "Tất cả" << QStringList{"Cà phê sữa", "Bánh mì", "Trà đào", "Khăn lạnh", "Đá viên"};
        // Folding must also turn "đ" into "d". That letter has no Unicode decomposition, so
        // stripping combining marks alone would leave "Trà đào" unmatched.
        QTest::newRow("name without accents") << "tra dao" << "Tất cả" << QStringList{"Trà đào"};
        QTest::newRow("initials") << "cps" << "Tất cả" << QStringList{"Cà phê sữa"};
        // No name in the sample contains "cf0", so the hit can only come from the SKU "CF01",
        // matched regardless of case.
        QTest::newRow("sku only") << "cf0" << "Tất cả" << QStringList{"Cà phê sữa"};
        QTest::newRow("category") << "" << "Đồ uống" << QStringList{"Cà phê sữa", "Trà đào"};
        // "Khác" collects items whose category is absent. "Đá viên" has an empty string instead,
        // so it is left out here and found only under "Tất cả" or an empty category, as the next
        // row shows.
        QTest::newRow("none is Khác") << "" << "Khác" << QStringList{"Khăn lạnh"};
        QTest::newRow("empty category is only under all") << "" << "" << QStringList{"Đá viên"};
        // "tra" matches "Trà đào", but that item is in "Đồ uống". The empty result shows that both
        // conditions must hold.
        QTest::newRow("search and category") << "tra" << "Đồ ăn" << QStringList{};
    }
    void filter() {
        QFETCH(QString, query);
        QFETCH(QString, category);
        QFETCH(QStringList, kept);
        QCOMPARE(names(inventory::filterItems(sample(), query, category)), kept);
    }

    void chips() {
        const QStringList chips = inventory::categoryChips(sample());
        // "Tất cả" is pinned first and the rest follow code order: "K" comes before "Đ", and the
        // "u" of "Đồ uống" before the "ă" of "Đồ ăn". The empty category of "Đá viên" gets no
        // chip.
        QCOMPARE(chips, QStringList({"Tất cả", "Khác", "Đồ uống", "Đồ ăn"}));
        QVERIFY(inventory::showsChipStrip(chips));
        QCOMPARE(inventory::countInCategory(sample(), "Đồ uống"), 2);
        // The count for "Tất cả" includes the items with an absent or empty category, so it can
        // exceed the sum of the other chips.
        QCOMPARE(inventory::countInCategory(sample(), "Tất cả"), 5);
        // One category besides "Tất cả" is not enough for a strip.
        QVERIFY(!inventory::showsChipStrip(inventory::categoryChips({item("A", "Đồ ăn"), item("B", "Đồ ăn")})));
        // The empty category adds no chip, so "Đồ ăn" is again the only one besides "Tất cả" and
        // the strip stays hidden.
        QVERIFY(!inventory::showsChipStrip(inventory::categoryChips({item("A", "Đồ ăn"), item("B", QString(""))})));
    }

    // 660 itself belongs to the table. The layout test below checks the same edge on a real
    // widget.
    void tableFrom660() {
        QVERIFY(inventory::usesTable(660));
        QVERIFY(!inventory::usesTable(659));
    }

    // Out of stock first, then by name in code order; untracked never listed.
    void warningOrder() {
        // The last two texts are stock and minimum. A minimum of 0 means the item is not tracked,
        // so "untracked" stays out of all three lists even at -4, and "fine" stays out because 9
        // is above 5.
        const QList<StockItem> items{item("b low", {}, "3", "5"), item("a low", {}, "2", "5"), item("z out", {}, "0", "5"),
                                     item("Y out", {}, "-1", "2"), item("untracked", {}, "-4", "0"), item("fine", {}, "9", "5")};
        // Both groups are sorted here: "Y out" precedes "z out" because capitals come first in
        // code order, and "a low" precedes "b low".
        QCOMPARE(names(warningItems(items)), QStringList({"Y out", "z out", "a low", "b low"}));
        // The low list includes the items that are out of stock and keeps the source order. Only
        // warningItems sorts.
        QCOMPARE(names(lowStockItems(items)), QStringList({"b low", "a low", "z out", "Y out"}));
        // Out of stock means zero or below, so both 0 and -1 count.
        QCOMPARE(names(outOfStockItems(items)), QStringList({"z out", "Y out"}));
    }

    void badge_data() {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("out");
        // An empty colour stands for no badge at all.
        QTest::addColumn<QString>("colour");
        QTest::newRow("none") << 0 << 0 << "";
        QTest::newRow("low only") << 3 << 0 << "#ff6f00";
        // A single item out of stock is enough to turn the badge red, however many are merely low.
        QTest::newRow("one out") << 3 << 1 << "#c62828";
    }
    void badge() {
        QFETCH(int, low);
        QFETCH(int, out);
        QFETCH(QString, colour);
        const std::optional<QColor> c = inventory::warningBadgeColor(low, out);
        // Presence is checked before the colour, so a missing badge fails here rather than being
        // skipped by the condition below. QColor::name gives lower-case "#rrggbb", so the table
        // must use lower case too.
        QCOMPARE(c.has_value(), !colour.isEmpty());
        if (c) QCOMPARE(c->name(), colour);
    }

    void statusColours() {
        QCOMPARE(inventory::statusColor(StockStatus::ok, false).name(), QString("#2e7d32"));
        QCOMPARE(inventory::statusColor(StockStatus::low, false).name(), QString("#e85d20"));
        QCOMPARE(inventory::statusColor(StockStatus::outOfStock, false).name(), QString("#c62828"));
        QCOMPARE(inventory::statusColor(StockStatus::untracked, false).name(), QString("#9e9085"));
        // With the second argument true, even an item out of stock gets the grey of an untracked
        // one instead of red.
        QCOMPARE(inventory::statusColor(StockStatus::outOfStock, true).name(), QString("#9e9085"));
    }

    void rights_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("ownerFlag");
        // An invalid QVariant stands for rights that are still loading, which is not the same as a
        // loaded list without the right.
        QTest::addColumn<QVariant>("perms");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("adjust");
        // Without a session nothing opens, even when both rights are present.
        QTest::newRow("nobody") << false << "" << false << QVariant(QStringList{"kho.delete_item", "kho.edit_quantity"}) << false
                                << false << false;
        // The owner flag wins over the cashier role and does not wait for the rights to load.
        QTest::newRow("owner flag") << true << "cashier" << true << QVariant() << true << true << true;
        QTest::newRow("owner role while loading") << true << "owner" << false << QVariant() << true << true << true;
        QTest::newRow("manager") << true << "Quản lý" << false << QVariant() << true << true << true;
        // Either of the two stock rights opens bulk management, but each opens only its own
        // action: this one allows deleting and not adjusting, and the next row is the reverse.
        QTest::newRow("cashier with delete") << true << "Thu ngân" << false << QVariant(QStringList{"kho.delete_item"}) << true
                                             << true << false;
        QTest::newRow("cashier with the quantity right") << true << "Thu ngân" << false
                                                         << QVariant(QStringList{"kho.edit_quantity"}) << true << false << true;
        QTest::newRow("a right outside the catalogue opens nothing") << true << "Thu ngân" << false
                                                                     << QVariant(QStringList{"kho.edit_item"}) << false << false
                                                                     << false;
        QTest::newRow("cashier with neither") << true << "Thu ngân" << false << QVariant(QStringList{"pos.checkout"}) << false
                                              << false << false;
        QTest::newRow("cashier while loading") << true << "Thu ngân" << false << QVariant() << false << false << false;
    }
    void rights() {
        QFETCH(bool, signedIn);
        QFETCH(QString, role);
        QFETCH(bool, ownerFlag);
        QFETCH(QVariant, perms);
        QFETCH(bool, manage);
        QFETCH(bool, remove);
        QFETCH(bool, adjust);
        const std::optional<SessionData> s = signedIn ? std::optional<SessionData>(session(role, ownerFlag)) : std::nullopt;
        // Stays empty when the table holds an invalid QVariant, so the rules can tell "not loaded
        // yet" from "loaded, without this right".
        std::optional<QSet<QString>> p;
        if (perms.isValid()) {
            const QStringList keys = perms.toStringList();
            p = QSet<QString>(keys.begin(), keys.end());
        }
        QCOMPARE(inventory::canManageBulk(s, p), manage);
        QCOMPARE(inventory::canDeleteItems(s, p), remove);
        QCOMPARE(inventory::canAdjustStock(s, p), adjust);
    }

    void sanitize_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        // Gateway failures and HTML pages are all replaced by this one text, so the raw server
        // reply never reaches the person in those cases.
        const QString busy = "Không thể kết nối máy chủ (Máy chủ bận hoặc lỗi mạng). Vui lòng thử lại.";
        QTest::newRow("html page") << "<!DOCTYPE html><html>" << busy;
        QTest::newRow("520") << "status 520" << busy;
        QTest::newRow("cloudflare") << "Cloudflare said no" << busy;
        QTest::newRow("bad gateway") << "Bad Gateway" << busy;
        QTest::newRow("502") << "HTTP 502" << busy;
        QTest::newRow("504") << "HTTP 504" << busy;
        // The match is case-sensitive: "Bad Gateway" is replaced, while the lower-case form passes
        // through behind the ordinary prefix.
        QTest::newRow("case matters") << "bad gateway" << "Lỗi khi xóa món: bad gateway";
        QTest::newRow("other") << "Exception: bị từ chối" << "Lỗi khi xóa món: Exception: bị từ chối";
    }
    void sanitize() {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(inventory::sanitizeErrorMessage(error), shown);
    }

    void categoryOptions_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("chips as shown") << QStringList{"Tất cả", "Đồ uống", "Khác", "Đồ ăn"} << QStringList{"Khác", "Đồ uống", "Đồ ăn"};  // "u" comes before "ă"
        // "Tất cả" and the empty name are dropped, and the repeated "Lẩu" is kept once.
        QTest::newRow("empty and twice") << QStringList{"", "Lẩu", "Tất cả", "Lẩu", "Bia"} << QStringList{"Bia", "Lẩu"};
        // Code order: capitals before small letters, "Đ" after every plain Latin letter.
        QTest::newRow("code order") << QStringList{"bánh", "Đồ ăn", "Zebra", "Ăn vặt"} << QStringList{"Zebra", "bánh", "Ăn vặt", "Đồ ăn"};
        QTest::newRow("only all") << QStringList{"Tất cả"} << QStringList{};
    }
    void categoryOptions() {
        // This local hides the file's names() helper inside the function.
        QFETCH(QStringList, names);
        QFETCH(QStringList, options);
        QCOMPARE(inventory::categoryOptions(names), options);
    }

    // The adjustment's signed change: a decimal comma or point, three decimals at most, never
    // zero, never past the stock's limit.
    // The adjust dialog's quantity: "." is the decimal point, a number above 0 or nothing (the
    // direction comes from the toggle, never from a typed sign).
    void adjustQuantity_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("quantity");  // empty: nothing sent
        QTest::newRow("whole") << "2" << "2";
        QTest::newRow("spaces") << "  2.25 " << "2.25";
        // Reading does not round: all five decimals survive into the Decimal.
        QTest::newRow("five decimals kept for the server to round") << "0.12345" << "0.12345";
        // A comma makes the whole text unreadable. It is neither taken as a decimal point nor
        // dropped, which would turn 1,5 into 15.
        QTest::newRow("decimal comma") << "1,5" << "";
        QTest::newRow("minus") << "-2" << "";
        QTest::newRow("zero") << "0" << "";
        QTest::newRow("letters") << "abc" << "";
        QTest::newRow("empty") << "" << "";
    }
    void adjustQuantity() {
        QFETCH(QString, typed);
        QFETCH(QString, quantity);
        const std::optional<Decimal> read = AdjustDialog::readQuantity(typed);
        // An unread quantity becomes a null QString, which compares equal to the empty text in the
        // table.
        QCOMPARE(read ? read->toString() : QString(), quantity);
    }

    void adjustReasons() {
        QStringList codes, labels;
        for (const auto &[code, label] : AdjustDialog::reasons()) {
            codes << code;
            labels << label;
        }
        // Codes and labels are compared in order, so moving a reason in the list fails here as
        // well as renaming one.
        QCOMPARE(codes, QStringList({"adjustment", "waste", "damaged", "transfer"}));
        QCOMPARE(labels, QStringList({"Điều chỉnh tồn kho", "Hao hụt", "Hư hỏng", "Chuyển kho"}));
    }

    void extraCategories() {
        // " Lẩu " is trimmed and then merges with "Lẩu". "Đồ ăn" is left out as a built-in
        // category, and the item without a category adds nothing.
        QList<StockItem> items{item("a", " Lẩu "), item("b", "Đồ ăn"), item("c", "Lẩu"), item("d"), item("e", "Nướng")};
        QCOMPARE(inventory::extraCategories(items, EditProductSheet::kBuiltInCategories), QStringList({"Lẩu", "Nướng"}));
    }

    void editChanges_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("storedType");
        QTest::newRow("purchased kept") << "purchased" << "Đồ uống" << "purchased";
        QTest::newRow("semi-finished kept") << "semi_finished" << "" << "semi_finished";
        QTest::newRow("finished") << "finished" << "Đồ ăn" << "finished";
        // An ingredient moved to another category cannot keep its type, so it becomes finished.
        // Types such as purchased are kept unless the new category is "Nguyên liệu", which forces
        // ingredient, as the next row shows.
        QTest::newRow("ingredient leaves the category") << "ingredient" << "Đồ ăn" << "finished";
        QTest::newRow("into ingredients") << "purchased" << "Nguyên liệu" << "ingredient";
    }
    void editChanges() {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(QString, storedType);
        // Item and form get the same category on purpose, so the stored type follows from the type
        // and category of the row alone.
        StockItem i = item("Bia", category);
        i.productType = type;
        ProductFormValues v;
        v.name = "Bia";
        v.category = category;
        // Prices are cut, not rounded: 15999.9 becomes 15999 for the selling price, and the cost
        // 10333.337 becomes 10333.33. Rounding would give 16000 and 10333.34 and fail the checks
        // below.
        v.sellPrice = *Decimal::parse(u"15999.9");
        v.costPrice = *Decimal::parse(u"10333.337");
        v.minStock = *Decimal::parse(u"0.5");
        v.stationCode = "bar";
        const QJsonObject c = inventory::editChanges(i, v);
        QCOMPARE(c.value("product_type").toString(), storedType);
        QCOMPARE(c.value("min_stock").toDouble(), 0.5);
        QCOMPARE(c.value("cost_price").toDouble(), 10333.33);
        QCOMPARE(c.value("sell_price").toDouble(), 15999.0);
        // The item's own unit is "kg", so this shows that the change does not take its unit from
        // the stored item.
        QCOMPARE(c.value("unit").toString(), QString("phần"));
        // An empty category must be sent as an explicit null. QJsonObject returns an undefined
        // value for a missing key, and isNull is false for that, so leaving the key out would fail
        // too.
        QCOMPARE(c.value("category").isNull(), category.isEmpty());
        QVERIFY(c.value("topping_unit").isNull());
        // The image key must be absent, not null, so that an edit of the other fields says nothing
        // about the picture.
        QVERIFY(!c.contains("image_url"));
    }

    // The same list, wide then narrow; every entry of a row's menu by item and right.
    void listLayoutsAndMenus() {
        loadTestFonts();
        QWidget window;
        window.resize(900, 600);
        // The window owns the list and has no layout, so each width change below has to resize
        // both by hand.
        auto *list = new StockList(&window);
        list->resize(900, 600);
        StockItem topping = item("Trân châu", "Topping");
        topping.isTopping = true;
        StockList::Input in;
        in.source = {item("Cà phê sữa", "Đồ uống", "3", "5", "CF01"), topping, item("Bánh mì", "Đồ ăn")};
        in.category = "Tất cả";
        in.emptyText = "Chưa có hàng hoá/menu nào";
        in.canAdjust = true;
        list->setInput(in);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(list->table()->isVisible());
        // The footer gives the shown count and then the total.
        QCOMPARE(list->footer()->text(), QString("Hiển thị 3 / 3 món"));
        QVERIFY(list->chipStrip()->isVisible());

        // Collects the entry texts of one row's menu without triggering any, skipping separators.
        // The menu is closed again so that no popup is left open for the next call or for the
        // click further down.
        auto entries = [&](int row) {
            QMenu *menu = list->openMenu(row);
            QStringList out;
            for (QAction *a : menu->actions())
                if (!a->isSeparator()) out << a->text();
            menu->close();
            return out;
        };
        // The entries found on both rows checked below while adjusting is allowed.
        const QStringList always{"Sửa thông tin món", "Nhập kho", "Điều chỉnh tồn kho", "Lịch sử xuất nhập"};
        QCOMPARE(entries(0), always + QStringList({"Cấu hình Topping", "Tùy chọn món (Modifiers)"}));
        // Row 1 is itself a topping, so it gets neither the topping setup nor the modifiers entry
        // that row 0 has.
        QCOMPARE(entries(1), always);
        // Two changes at once: the modifiers entry goes with withOptions, and the delete entry
        // appears last with the right.
        in.canDelete = true;
        in.withOptions = false;
        list->setInput(in);
        QCOMPARE(entries(0), always + QStringList({"Cấu hình Topping", "Xóa món"}));
        in.withToppings = false;
        list->setInput(in);
        QCOMPARE(entries(0), always + QStringList({"Xóa món"}));
        in.withToppings = true;

        // A tap on the row's "more" cell opens the menu; choosing "Nhập kho" names the item.
        QList<QPair<QString, QString>> heard;
        connect(list, &StockList::action, this, [&](const QString &v, const StockItem &i) { heard << qMakePair(v, i.name); });
        // visualRect is in viewport coordinates, so the click must go to the viewport and not to
        // the table itself. Row 2 is "Bánh mì".
        const QRect cell = list->table()->visualRect(list->model()->index(2, StockTableModel::Menu));
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QMenu *menu = nullptr;
        // The lambda assigns the popup while polling, so menu is set as soon as the wait succeeds
        // and stays null if no QMenu opens within two seconds.
        QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 2000));
        // Found by object name, so a change of the label does not break this step.
        QAction *receive = menu->findChild<QAction *>("menu_receive");
        QVERIFY(receive);
        receive->trigger();
        QCOMPARE(heard, (QList<QPair<QString, QString>>{{"receive", "Bánh mì"}}));
        saveScreen(&window, "stock_list_table_900");

        // One pixel below the limit gives cards and 660 gives the table back. The wait allows for
        // a switch that comes after the resize event.
        window.resize(659, 600);
        list->resize(659, 600);
        QVERIFY(QTest::qWaitFor([&] { return list->cards()->isVisible(); }, 2000));
        QVERIFY(!list->table()->isVisible());
        window.resize(660, 600);
        list->resize(660, 600);
        QVERIFY(QTest::qWaitFor([&] { return list->table()->isVisible(); }, 2000));

        // A search that finds nothing on a list with items names the search.
        in.query = "  pizza ";
        list->setInput(in);
        QCOMPARE(list->emptyLabel()->text(), QString("Không tìm thấy món khớp \"pizza\""));
        // The query is still set here. With no items at all, the general empty text wins over the
        // one about the search.
        in.source.clear();
        list->setInput(in);
        QCOMPARE(list->emptyLabel()->text(), QString("Chưa có hàng hoá/menu nào"));
    }

    // Selecting in the list: the bar by rights and count, the header box, taps that toggle while
    // selecting, the cards' select-all row and long press.
    void selectionInTheList() {
        loadTestFonts();
        QWidget window;
        window.resize(900, 600);
        auto *list = new StockList(&window);
        list->resize(900, 600);
        StockList::Input in;
        in.source = sample();
        in.category = "Tất cả";
        in.canManageBulk = true;
        // The second id matches no item in the source. It stands for a selection that the current
        // filter hides.
        in.selectedIds = {"Bánh mì", "hidden by the filter"};
        list->setInput(in);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The test plays the part of the list's owner: it records what the signals ask for, then
        // hands over the resulting selection itself with setInput.
        QStringList toggled, selectedAll;
        int cleared = 0, edits = 0;
        QList<bool> availability;
        QStringList categoryChips;
        connect(list, &StockList::toggleSelect, this, [&](const QString &id) { toggled << id; });
        connect(list, &StockList::selectAll, this, [&](const QStringList &ids) { selectedAll = ids; });
        connect(list, &StockList::clearSelection, this, [&] { ++cleared; });
        connect(list, &StockList::batchAvailability, this, [&](bool on) { availability << on; });
        connect(list, &StockList::batchCategory, this, [&](const QStringList &c) { categoryChips = c; });
        // Counts only the "edit" action, as the comparison adds 1 or 0.
        connect(list, &StockList::action, this, [&](const QString &v, const StockItem &) { edits += v == "edit"; });

        // Two selected, one of them hidden: the bar counts both; no delete without the right.
        QVERIFY(list->selectionBar()->isVisible());
        // Looks a button up by object name. The callers use the result directly, so the name must
        // exist in the bar.
        auto barButton = [&](const char *name) { return list->selectionBar()->findChild<QPushButton *>(name); };
        QCOMPARE(barButton("selectionCount")->text(), QString("✕  Đã chọn: 2 món"));
        QVERIFY(!barButton("batchDelete")->isVisible());
        in.canDelete = true;
        list->setInput(in);
        QVERIFY(barButton("batchDelete")->isVisible());
        QCOMPARE(barButton("batchDelete")->text(), QString("Xóa (2) món"));
        barButton("batchOff")->click();
        barButton("batchOn")->click();
        barButton("batchCategory")->click();
        QCOMPARE(availability, (QList<bool>{false, true}));
        // The signal carries the chips as shown, "Tất cả" included. inventory::categoryOptions is
        // what drops that entry from such a list.
        QCOMPARE(categoryChips, QStringList({"Tất cả", "Khác", "Đồ uống", "Đồ ăn"}));
        saveScreen(&window, "stock_list_selection_900");

        // The rows' boxes: ticked for the selected; a tap on a row toggles it while selecting.
        QAbstractItemModel *model = list->model();
        // Model rows follow the source order, so "Bánh mì" from the sample is row 1.
        const int bread = 1;
        QCOMPARE(model->data(model->index(bread, StockTableModel::Select), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model->data(model->index(0, StockTableModel::Select), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // One of the five shown rows is selected, and a partial selection still shows the empty
        // box.
        QCOMPARE(model->headerData(StockTableModel::Select, Qt::Horizontal, Qt::DisplayRole).toString(), QString("☐"));
        // The rectangle is in viewport coordinates, so it is used again further down, after the
        // selection bar has gone.
        const QRect nameCell = list->table()->visualRect(model->index(0, StockTableModel::Name));
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, Qt::NoModifier, nameCell.center());
        QCOMPARE(toggled, QStringList({"Cà phê sữa"}));
        // The same tap must not also open the product, so no edit may have been heard yet.
        QCOMPARE(edits, 0);

        // The header box: some selected adds every shown id; all shown selected clears.
        list->tapHeaderBox();
        // The signal carries every shown id, including "Bánh mì" which was already selected, but
        // not the hidden one.
        QCOMPARE(selectedAll, QStringList({"Cà phê sữa", "Bánh mì", "Trà đào", "Khăn lạnh", "Đá viên"}));
        // The hidden id stays in the selection to show that the tick depends on the shown rows
        // only: all five are selected, so the box is full despite the extra id.
        in.selectedIds = {"Cà phê sữa", "Bánh mì", "Trà đào", "Khăn lạnh", "Đá viên", "hidden by the filter"};
        list->setInput(in);
        QCOMPARE(model->headerData(StockTableModel::Select, Qt::Horizontal, Qt::DisplayRole).toString(), QString("☑"));
        list->tapHeaderBox();
        QCOMPARE(cleared, 1);

        // Nothing selected and the mode off: a tap opens the product; no bar.
        in.selectedIds.clear();
        list->setInput(in);
        QVERIFY(!list->selectionBar()->isVisible());
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, Qt::NoModifier, nameCell.center());
        QCOMPARE(edits, 1);
        // Without bulk rights there are no boxes, and the box cell is a plain tap.
        in.canManageBulk = false;
        list->setInput(in);
        // An invalid value, unlike Unchecked, tells the view to draw no box.
        QVERIFY(!model->data(model->index(0, StockTableModel::Select), Qt::CheckStateRole).isValid());
        QCOMPARE(model->headerData(StockTableModel::Select, Qt::Horizontal, Qt::DisplayRole).toString(), QString());

        // Cards: the select-all row while selecting; long press toggles only with the right.
        window.resize(599, 600);
        list->resize(599, 600);
        QVERIFY(QTest::qWaitFor([&] { return list->cards()->isVisible(); }, 2000));
        toggled.clear();
        // Bulk rights are still off from the step above, so the long press must stay silent.
        list->longPressCard(2);
        QCOMPARE(toggled, QStringList());
        in.canManageBulk = true;
        // The selection is empty at this point, so the mode alone has to bring up the select-all
        // row.
        in.selectionMode = true;
        list->setInput(in);
        QVERIFY(list->selectAllCardsButton()->isVisible());
        QCOMPARE(list->selectAllCardsButton()->text(), QString("☐  Chọn tất cả (5 món)"));
        list->longPressCard(2);
        QCOMPARE(toggled, QStringList({"Trà đào"}));
        list->selectAllCardsButton()->click();
        // selectedAll still holds five ids from the header box, and the handler replaces the list
        // instead of adding to it, so five is also the right size after this click.
        QCOMPARE(selectedAll.size(), 5);
        in.selectedIds = {"Trà đào"};
        list->setInput(in);
        saveScreen(&window, "stock_list_selecting_cards_599");
    }

    // Recipe-tracked rows show "Theo công thức" instead of a stock.
    void recipeTrackedRows() {
        StockTableModel model;
        // The second argument names the recipe-tracked items. Row 0 has a stock of 10 and a
        // minimum of 2, and neither may appear in its cell.
        model.setItems({item("Phở bò", "Đồ ăn", "10", "2"), item("Bò tái", {}, "1.5", "0.5")}, {"Phở bò"});
        QCOMPARE(model.data(model.index(0, StockTableModel::Stock), Qt::DisplayRole).toString(), QString("Theo công thức"));
        // The stock is shown with a decimal comma and the minimum with a point, on two lines of
        // the same cell.
        QCOMPARE(model.data(model.index(1, StockTableModel::Stock), Qt::DisplayRole).toString(), QString("1,5 kg\nmin 0.5"));
    }
};

// Creates the QApplication that the widget tests need and runs the slots. The moc include after it
// is required because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestInventoryRules)
#include "test_inventory_rules.moc"
