// The stock list's rows and cards as the table and cards show them: stock text and colour by
// status, the minimum, the category's chip and icon, the selling badge, the product menu's
// entries, and which product pictures are fetched at all.
#include <QImage>
#include <QtTest>

#include "modules/kho/screens/inventory_rules.h"
#include "screens/inventory_screen.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/widgets/png_bytes.h"

namespace {

// Feeds hand-made products to the table model, the menu builder and the picture loader and reads
// the results back as values, without opening the inventory screen. Most cases come as a table of
// rows plus a method that runs once for each row. They build a product with item(), change the
// fields under test, and ask the model for a cell's text and colour by role. The picture case
// instead scripts the HTTP answers and lets the event loop deliver them, so there the order of
// connecting, asking and waiting matters.
StockItem item(const char *stock, const char *min, std::optional<QString> category = std::nullopt) {
    StockItem i;
    // The id is made from the two numbers, "5/5" for stock 5 and minimum 5, so products built with
    // the same numbers share an id.
    i.id = QString::fromLatin1(stock) + u'/' + QString::fromLatin1(min);
    i.name = "Sữa đặc";
    i.unit = "hộp";
    // The parsed value is dereferenced without a check, so both arguments must be valid decimal
    // texts such as "-3" or "2.5".
    i.stockQty = *Decimal::parse(QString::fromLatin1(stock));
    i.minStock = *Decimal::parse(QString::fromLatin1(min));
    i.category = std::move(category);
    i.isAvailable = true;
    i.isActive = true;
    return i;
}

HttpResponse answer(int status, const QByteArray &body) {
    HttpResponse r;
    r.statusCode = status;
    r.body = body;
    return r;
}


}  // namespace

class TestStockRows : public QObject {
    Q_OBJECT
private slots:
    // Lists the cases around each border between statuses. A minimum of 0 means untracked whatever
    // the stock; otherwise 0 is out, 5 against a minimum of 5 is low, and 6 against 5 is fine.
    void stockCell_data() {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("min");
        QTest::addColumn<bool>("recipe");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("status");
        QTest::addColumn<QColor>("color");
        const QColor grey(0x9E, 0x90, 0x85);
        QTest::newRow("min 0, stock 10: untracked") << "10" << "0" << false << "10 hộp\nmin 0" << int(StockStatus::untracked) << grey;
        // Still untracked, but a negative stock is replaced by words, while the stock of 10 above
        // keeps its number.
        QTest::newRow("min 0, stock -3") << "-3" << "0" << false << "Không theo dõi\nmin 0" << int(StockStatus::untracked) << grey;
        QTest::newRow("stock equal to min is low") << "5" << "5" << false << "5 hộp\nmin 5" << int(StockStatus::low) << QColor(0xE8, 0x5D, 0x20);
        QTest::newRow("stock 0 is out") << "0" << "5" << false << "0 hộp\nmin 5" << int(StockStatus::outOfStock) << QColor(0xC6, 0x28, 0x28);
        QTest::newRow("stock 6 over min 5") << "6" << "5" << false << "6 hộp\nmin 5" << int(StockStatus::ok) << QColor(0x2E, 0x7D, 0x32);
        QTest::newRow("min 2.5") << "10" << "2.5" << false << "10 hộp\nmin 2.5" << int(StockStatus::ok) << QColor(0x2E, 0x7D, 0x32);
        // The recipe flag changes only what the cell shows. The product's own status still comes
        // from its numbers, 0 against 5, and so stays out of stock.
        QTest::newRow("by recipe, whatever the stock") << "0" << "5" << true << "Theo công thức" << int(StockStatus::outOfStock) << grey;
    }
    void stockCell() {
        QFETCH(QString, stock);
        QFETCH(QString, min);
        QFETCH(bool, recipe);
        QFETCH(QString, cell);
        QFETCH(int, status);
        QFETCH(QColor, color);
        // The temporary byte arrays live until the end of this statement, and item() copies the
        // characters into its own strings, so no pointer outlives its data.
        const StockItem i = item(stock.toLatin1().constData(), min.toLatin1().constData());
        QCOMPARE(int(i.status()), status);
        StockTableModel model;
        // The second argument of setItems() is the set of product ids that go by recipe; an empty
        // set makes the cell show the stock.
        model.setItems({i}, recipe ? QSet<QString>{i.id} : QSet<QString>{});
        const QModelIndex index = model.index(0, StockTableModel::Stock);
        QCOMPARE(model.data(index, Qt::DisplayRole).toString(), cell);
        QCOMPARE(model.data(index, Qt::ForegroundRole).value<QColor>(), color);
    }

    void catIcon_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QColor>("color");
        const QColor navy(0x1E, 0x1C, 0x5E);
        QTest::newRow("drinks") << "Đồ uống" << "☕" << QColor(0x15, 0x65, 0xC0);
        QTest::newRow("food") << "Đồ ăn" << "🍽" << QColor(0xE6, 0x51, 0x00);
        QTest::newRow("dessert") << "Tráng miệng" << "🍰" << QColor(0x88, 0x0E, 0x4F);
        // This row and the next two show that the category must match exactly: case, surrounding
        // blanks and diacritics all count, and any difference gives the general icon.
        QTest::newRow("lower case is another text") << "đồ uống" << "🍔" << navy;
        QTest::newRow("a blank around is another text") << " Đồ uống" << "🍔" << navy;
        QTest::newRow("without diacritics") << "Do uong" << "🍔" << navy;
        // The column holds a QString, which has no value for "absent", so the single character
        // \x01 marks it and catIcon() turns it into nullopt.
        QTest::newRow("absent") << "\x01" << "🍔" << navy;
    }
    void catIcon() {
        QFETCH(QString, category);
        QFETCH(QString, glyph);
        QFETCH(QColor, color);
        const std::optional<QString> c = category == "\x01" ? std::nullopt : std::optional<QString>(category);
        const auto [g, col] = categoryIconStyle(c);
        QCOMPARE(g, glyph);
        QCOMPARE(col, color);
    }

    // The badge reads "Đang bán" only when the product is both available and active; each flag is
    // switched off alone and then together with the other.
    void chipAndBadge_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("badge");
        QTest::newRow("absent category: Chung") << "\x01" << true << true << "Chung" << "Đang bán";
        // Empty is kept apart from absent: an absent category gets the word "Chung", while an
        // empty one stays empty. That is why absence needs a mark other than the empty string.
        QTest::newRow("empty category: an empty pill") << "" << true << true << "" << "Đang bán";
        QTest::newRow("available, not active") << "Đồ ăn" << true << false << "Đồ ăn" << "Tạm ngưng bán";
        QTest::newRow("active, not available") << "Đồ ăn" << false << true << "Đồ ăn" << "Tạm ngưng bán";
        QTest::newRow("neither") << "Đồ ăn" << false << false << "Đồ ăn" << "Tạm ngưng bán";
    }
    void chipAndBadge() {
        QFETCH(QString, category);
        QFETCH(bool, available);
        QFETCH(bool, active);
        QFETCH(QString, chip);
        QFETCH(QString, badge);
        StockItem i = item("1", "0", category == "\x01" ? std::nullopt : std::optional<QString>(category));
        i.isAvailable = available;
        i.isActive = active;
        StockTableModel model;
        model.setItems({i}, {});
        QCOMPARE(model.data(model.index(0, StockTableModel::Category), Qt::DisplayRole).toString(), chip);
        QCOMPARE(model.data(model.index(0, StockTableModel::Status), Qt::DisplayRole).toString(), badge);
        // The expected colour is derived from the expected badge text, so text and colour cannot
        // drift apart unnoticed.
        QCOMPARE(model.data(model.index(0, StockTableModel::Status), Qt::ForegroundRole).value<QColor>(),
                 badge == "Đang bán" ? QColor(0x2E, 0x7D, 0x32) : QColor(0xC6, 0x28, 0x28));
    }

    // The values are compared as ordered lists, so a case fails on an entry in the wrong place as
    // well as on one missing or added.
    void menuEntries_data() {
        QTest::addColumn<bool>("topping");
        QTest::addColumn<bool>("withToppings");
        QTest::addColumn<bool>("withOptions");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<bool>("canAdjust");
        QTest::addColumn<QStringList>("values");
        const QStringList always{"edit", "receive", "adjust", "history"};
        QTest::newRow("a dish on the goods tab") << false << true << true << false << true << always + QStringList{"topping", "option"};
        // Both flags ask for the topping and option entries, yet the product being a topping
        // outweighs them. Deleting is not affected.
        QTest::newRow("a topping: no topping, no option") << true << true << true << true << true << always + QStringList{"delete"};
        QTest::newRow("the ingredient tab") << false << false << false << false << true << always;
        QTest::newRow("the all-products tab, deleting allowed") << false << true << false << true << true
                                                               << always + QStringList{"topping", "delete"};
        // Spelled out in full because "adjust" sits in the middle of the common list and is the
        // one entry that this right removes.
        QTest::newRow("without the quantity right no adjustment") << false << false << false << false << false
                                                                  << QStringList{"edit", "receive", "history"};
    }
    void menuEntries() {
        QFETCH(bool, topping);
        QFETCH(bool, withToppings);
        QFETCH(bool, withOptions);
        QFETCH(bool, canDelete);
        QFETCH(bool, canAdjust);
        QFETCH(QStringList, values);
        StockItem i = item("1", "0");
        i.isTopping = topping;
        QStringList got;
        for (const StockList::MenuEntry &e : StockList::menuEntries(i, withToppings, withOptions, canDelete, canAdjust)) got << e.value;
        QCOMPARE(got, values);
    }

    // With all four flags set and a product that is not a topping, each of the seven entries is
    // present. A missing one would come back from the hash with an empty label and so fail its
    // comparison.
    void menuEntryLooks() {
        StockItem i = item("1", "0");
        QHash<QString, QPair<QString, QColor>> looks;
        for (const StockList::MenuEntry &e : StockList::menuEntries(i, true, true, true, true)) looks.insert(e.value, {e.label, e.color});
        QCOMPARE(looks.value("edit"), qMakePair(QString("Sửa thông tin món"), QColor(0x1E, 0x1C, 0x5E)));
        QCOMPARE(looks.value("receive"), qMakePair(QString("Nhập kho"), QColor(0x2E, 0x7D, 0x32)));
        QCOMPARE(looks.value("adjust"), qMakePair(QString("Điều chỉnh tồn kho"), QColor(0xE8, 0x5D, 0x20)));
        QCOMPARE(looks.value("history"), qMakePair(QString("Lịch sử xuất nhập"), QColor(0x9E, 0x90, 0x85)));
        QCOMPARE(looks.value("topping"), qMakePair(QString("Cấu hình Topping"), QColor(0xE8, 0x5D, 0x20)));
        QCOMPARE(looks.value("option"), qMakePair(QString("Tùy chọn món (Modifiers)"), QColor(0x7C, 0x3A, 0xED)));
        QCOMPARE(looks.value("delete"), qMakePair(QString("Xóa món"), QColor(0xC6, 0x28, 0x28)));
    }

    // Plain http is accepted only for the machine itself, by name or by loopback address, with or
    // without a port; https is accepted for another host too. The last row has no scheme at all.
    void pictureAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("https") << "https://cdn.example.vn/a.png" << true;
        QTest::newRow("http elsewhere") << "http://cdn.example.vn/a.png" << false;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/a.png" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8080/a.png" << true;
        QTest::newRow("http on localhost") << "http://localhost/a.png" << true;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("not an address") << "ảnh.png" << false;
    }
    void pictureAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, fetched);
        QCOMPARE(StockPictures::allowedUrl(QUrl(url)), fetched);
    }

    // A picture the row cannot use leaves the category icon; a real one replaces it.
    void picturesFallBackToTheIcon() {
        auto http = std::make_shared<ScriptedHttpClient>();
        const QByteArray image = redPngBytes();
        http->on("/good.png", [&](const HttpRequest &) { return answer(200, image); });
        // The status is a success, so only the failed decoding can reject this picture.
        http->on("/broken.png", [](const HttpRequest &) { return answer(200, "not a picture"); });
        http->on("/missing.png", [](const HttpRequest &) { return answer(404, {}); });
        // Begins with a real picture and goes over the limit by exactly that picture's length, so
        // the size is what must rule it out, not the status.
        http->on("/huge.png", [&](const HttpRequest &) {
            return answer(200, image + QByteArray(StockPictures::kMaxPictureBytes, '\0'));
        });
        // Answers with a good picture on purpose: if the address rule let the request through, the
        // icon would be replaced and the request counted.
        http->on("/plain.png", [&](const HttpRequest &) { return answer(200, image); });
        // Declared before the model, which is given a pointer to it, so it is destroyed after the
        // model.
        StockPictures pictures(http);
        StockTableModel model;
        model.setPictures(&pictures);
        QList<StockItem> items;
        for (const QString &url : QStringList{"https://img.vn/good.png", "https://img.vn/broken.png", "https://img.vn/missing.png",
                                   "https://img.vn/huge.png", "http://img.vn/plain.png", ""}) {
            // All six products get the same id, "1/0", so the picture has to be chosen by address.
            StockItem i = item("1", "0", QString("Đồ uống"));
            i.imageUrl = url;
            items << i;
        }
        model.setItems(items, {});
        QStringList loaded;
        // Connected before the first pictureOf() call and before the event loop runs, so that no
        // load is missed.
        connect(&pictures, &StockPictures::loaded, this, [&](const QString &url) { loaded << url; });
        const QImage icon = categoryIcon(QString("Đồ uống"), 32).toImage();
        // No answer has been handled yet, so each product shows its category icon in the meantime.
        for (const StockItem &i : items) QCOMPARE(model.pictureOf(i).toImage(), icon);
        // Of six addresses, the plain http one and the empty one must not be asked for, which
        // leaves four requests.
        QVERIFY(QTest::qWaitFor([&] { return http->requests.size() == 4 && !loaded.isEmpty(); }, 2000));
        // Gives any answers still queued a turn, so that the exact comparison below would also
        // catch a second, unwanted load.
        QCoreApplication::processEvents();
        QCOMPARE(loaded, QStringList({"https://img.vn/good.png"}));
        QVERIFY(model.pictureOf(items.at(0)).toImage() != icon);
        // Besides checking the icon, this asks for each failed picture a second time, which is
        // what gives the final request count its meaning.
        for (int k = 1; k < items.size(); ++k) QCOMPARE(model.pictureOf(items.at(k)).toImage(), icon);
        QCOMPARE(http->count("/plain.png"), 0);
        // Asked once: a failed address is not fetched again.
        QCOMPARE(http->requests.size(), 4);
    }
};

QTEST_MAIN(TestStockRows)
#include "test_stock_rows.moc"
