// The counter's small rules as tables: the take-away zone id, unsent counts, the session-line
// note, the card states and badges, sellability, quantities as the cancellation writes them,
// the grid's columns, its cards built as they scroll into view and their entrance, and the
// particle's path.
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "core/utils/quantity_formatter.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "screens/pos_screen/pos_cart_panel.h"
#include "screens/pos_screen/pos_product_card.h"
#include "screens/pos_screen/pos_sheets.h"
#include "screens/pos_screen/pos_style.h"
#include "core/utils/money_formatter.h"
#include "shared/widgets/cart_animation_helper.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Checks the counter's small functions against results worked out by hand, and the product grid as
// a live widget. Most tests come in pairs: the slot ending in _data fills a table and the slot of
// the same name runs once per row, fetching columns by name, so slot names, column names and types
// must agree. The helpers build carts and products from decimal text, which must be a valid number
// because the parse result is used unchecked. The grid tests show a real window and send it wheel
// events, and the motion test redirects the desktop's settings folder before it creates the grid.
Decimal dec(const char *text) { return *Decimal::parse(QString::fromLatin1(text)); }

// The line id is what a test puts in `sentLineIds` to mark the line as sent. The price is a
// default that the amount test overwrites.
CartLine line(const QString &id, const char *qty) {
    CartLine l;
    l.lineId = id;
    l.productId = "p-" + id;
    l.name = id;
    l.quantity = dec(qty);
    l.unitPrice = Decimal(30000);
    return l;
}

// Stock and minimum are given as text so that fractions such as 2.7 stay exact. A minimum of 0
// stands for a product whose stock is not tracked.
ProductModel product(bool available, const char *stock, const char *minimum) {
    ProductModel p;
    p.id = "p";
    p.name = "Trà đào";
    p.isAvailable = available;
    p.stockQty = dec(stock);
    p.minStock = dec(minimum);
    return p;
}

QList<ProductModel> menu(int size) {
    QList<ProductModel> list;
    for (int i = 0; i < size; ++i) {
        ProductModel p;
        // Padded to three digits, so the ids run p000, p001 and so on. Each is unique, which
        // matters because the grid finds its cards by id.
        p.id = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
        p.name = QStringLiteral("Món số %1").arg(i + 1);
        p.category = i % 2 ? QStringLiteral("Đồ uống") : QStringLiteral("Đồ ăn");
        // Prices climb from 25000 to 44000 and start again every 20 products.
        p.sellPrice = *Decimal::fromWhole(25000 + 1000 * (i % 20));
        list << p;
    }
    return list;
}

// One notch of the mouse wheel down over the grid.
void wheelDown(QScrollArea *area) {
    QWidget *viewport = area->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // Qt counts wheel angles in eighths of a degree, so 120 is one 15 degree notch, and a negative
    // y scrolls down. The pixel delta is left null, as with an ordinary mouse.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // sendEvent delivers at once, so the event can live on the stack. The processEvents call after
    // it runs whatever the scroll has queued.
    QApplication::sendEvent(viewport, &wheel);
    QCoreApplication::processEvents();
}

// The desktop's settings folder for the test: XDG_CONFIG_HOME pointed at a folder of its own.
class DesktopSettings {
public:
    // The old value is saved in the initialiser list, before the body overwrites the variable.
    DesktopSettings() : m_before(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    // Puts the variable back so that later tests see the real setting. An empty value counts as
    // unset. The temporary folder is removed after this body, when the members are destroyed.
    ~DesktopSettings() {
        if (m_before.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", m_before);
    }
    void write(const QString &file, const QByteArray &text) {
        const QString path = m_dir.filePath(file);
        // Names such as "gtk-3.0/settings.ini" include a folder, which has to exist before the
        // file can be opened.
        QDir().mkpath(QFileInfo(path).path());
        // The file closes when `f` goes out of scope, so the text is on disk by the time write()
        // returns.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
};

}  // namespace

class TestPosRules : public QObject {
    Q_OBJECT
private slots:
    // A cart row shows the quantity's thousandths × the whole price with the fraction of a đồng
    // dropped, where the amount the sale bills rounds it.
    void aCartRowShowsItsAmountWithTheFractionDropped_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("billed");
        QTest::newRow("whole") << "2" << qint64(30000) << "60.000 đ" << "60.000 đ";
        // 1.5 × 25001 = 37501.5: the row drops the half and shows 37.501, while the bill rounds it
        // up to 37.502.
        QTest::newRow("a half đồng") << "1.5" << qint64(25001) << "37.501 đ" << "37.502 đ";
        // 0.333 × 20001 = 6660.333, where dropping and rounding agree.
        QTest::newRow("three decimals") << "0.333" << qint64(20001) << "6.660 đ" << "6.660 đ";
        // The price alone is beyond the largest 32-bit integer, so the sum has to be done in 64
        // bits.
        QTest::newRow("beyond a 32-bit count") << "3" << qint64(2500000000) << "7.500.000.000 đ" << "7.500.000.000 đ";
    }
    void aCartRowShowsItsAmountWithTheFractionDropped() {
        QFETCH(QString, quantity);
        QFETCH(qint64, price);
        QFETCH(QString, shown);
        QFETCH(QString, billed);
        CartLine l = line("a", qPrintable(quantity));
        l.unitPrice = Decimal::ofWhole(price);
        QCOMPARE(fmtVnd(pos_style::shownLineAmount(l.quantity, l.unitPrice)), shown);
        QCOMPARE(fmtVnd(l.amount()), billed);
    }

    void theTakeawayZoneIsTheNameBasedIdOfTheStore_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("zone");
        // Worked out independently (RFC 4122 version 5, URL namespace).
        QTest::newRow("store") << "11111111-2222-4333-8444-555555555555" << "bec625ba-d0cd-57d1-bdc9-2ff2ff1c48e3";
    }
    void theTakeawayZoneIsTheNameBasedIdOfTheStore() {
        QFETCH(QString, store);
        QFETCH(QString, zone);
        QCOMPARE(poskitchen::takeawayZoneId(store), zone);
        // A store id just one character longer must lead to a different zone.
        QVERIFY(poskitchen::takeawayZoneId(store) != poskitchen::takeawayZoneId(store + "0"));
    }

    void unsentCountsTakeTheWholePartOfEachLine_data() {
        QTest::addColumn<QStringList>("quantities");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<qint64>("unsent");
        QTest::addColumn<bool>("allSent");
        // 1.5 counts as 1 and 2 as 2, so 3 are unsent.
        QTest::newRow("1.5 + 2") << QStringList{"1.5", "2"} << QStringList{} << qint64(3) << false;
        // Line "a" with its 2 is sent, which leaves the 1 of line "b".
        QTest::newRow("one sent") << QStringList{"2", "1"} << QStringList{"a"} << qint64(1) << false;
        QTest::newRow("all sent") << QStringList{"2", "1"} << QStringList{"a", "b"} << qint64(0) << true;
        // 0.5 has a whole part of 0, so there is nothing to count and the cart passes as all sent
        // although no line was marked.
        QTest::newRow("a half only") << QStringList{"0.5"} << QStringList{} << qint64(0) << true;
        // The count is 0 here as well, but a cart without lines is not "all sent". This is the
        // case that needs its own check.
        QTest::newRow("empty") << QStringList{} << QStringList{} << qint64(0) << false;
    }
    void unsentCountsTakeTheWholePartOfEachLine() {
        QFETCH(QStringList, quantities);
        QFETCH(QStringList, sent);
        QFETCH(qint64, unsent);
        QFETCH(bool, allSent);
        CartState cart;
        // Quantities get their ids by position, so a row can hold at most three; a longer one
        // needs more ids here.
        const QStringList ids{"a", "b", "c"};
        for (int i = 0; i < quantities.size(); ++i) cart.lines << line(ids[i], quantities[i].toLatin1().constData());
        for (const QString &s : sent) cart.sentLineIds.insert(s);
        QCOMPARE(poskitchen::unsentQuantity(cart), unsent);
        QCOMPARE(poskitchen::allSent(cart), allSent);
    }

    void theSessionLineNoteJoinsLineAndGeneral_data() {
        QTest::addColumn<QString>("lineNote");
        QTest::addColumn<QString>("general");
        QTest::addColumn<bool>("hasGeneral");
        QTest::addColumn<QString>("expected");  // "<null>": none
        QTest::newRow("both") << "Không hành" << "bàn vội" << true << "Không hành | 📋 bàn vội";
        QTest::newRow("general only") << "" << "bàn vội" << true << "📋 bàn vội";
        QTest::newRow("line only") << "Ít đá" << "" << false << "Ít đá";
        QTest::newRow("neither") << "" << "" << false << "<null>";
        // A general note that is present but empty gives the same result as none at all: no note,
        // and no stray separator or icon.
        QTest::newRow("empty general") << "" << "" << true << "<null>";
    }
    void theSessionLineNoteJoinsLineAndGeneral() {
        QFETCH(QString, lineNote);
        QFETCH(QString, general);
        QFETCH(bool, hasGeneral);
        QFETCH(QString, expected);
        const std::optional<QString> note =
            poskitchen::sessionLineNote(lineNote, hasGeneral ? std::optional<QString>(general) : std::nullopt);
        // "<null>" stands in for a missing note, so that an empty string returned by mistake would
        // fail the comparison.
        QCOMPARE(note.value_or("<null>"), expected);
    }

    void sendMessagesNameRoundLabelAndQuantity() {
        poskitchen::SendOutcome o;
        o.status = poskitchen::SendOutcome::Status::Sent;
        o.round = 2;
        o.label = "Mang đi 12";
        o.quantity = 3;
        QCOMPARE(o.message(), QString("Đã gửi bếp đợt 2: Mang đi 12 — 3 món"));
        // Without a round number the "đợt" part drops out and the rest of the message stays the
        // same.
        o.round.reset();
        QCOMPARE(o.message(), QString("Đã gửi bếp: Mang đi 12 — 3 món"));
        // A failed send uses a fixed text; the label and quantity still set on `o` do not appear
        // in it.
        o.status = poskitchen::SendOutcome::Status::Failed;
        QCOMPARE(o.message(), QString("Gửi bếp thất bại, bếp chưa nhận phiếu. Kiểm tra mạng rồi bấm \"Bếp\" gửi lại."));
    }

    void cardStatesAndBadges_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("sellable");
        // With a minimum of 0 the stock is not tracked, so 0 on hand neither blocks the sale nor
        // shows a badge. The same 0 with a minimum of 5 means sold out.
        QTest::newRow("untracked at 0") << true << "0" << "0" << "" << false << true;
        QTest::newRow("out of stock") << true << "0" << "5" << "Hết" << true << false;
        QTest::newRow("low") << true << "3" << "5" << "3" << false << true;
        // 2.7 is below the minimum of 5, so the badge appears, and it shows the whole part only.
        QTest::newRow("low, fraction dropped") << true << "2.7" << "5" << "2" << false << true;
        QTest::newRow("plenty") << true << "9" << "5" << "" << false << true;
        QTest::newRow("paused") << false << "9" << "5" << "Tạm ngưng" << true << false;
        // Being paused takes precedence over being out of stock, so the badge reads "Tạm ngưng"
        // and not "Hết".
        QTest::newRow("paused and out") << false << "0" << "5" << "Tạm ngưng" << true << false;
        QTest::newRow("negative stock untracked") << true << "-2" << "0" << "" << false << true;
    }
    void cardStatesAndBadges() {
        QFETCH(bool, available);
        QFETCH(QString, stock);
        QFETCH(QString, minimum);
        QFETCH(QString, badge);
        QFETCH(bool, disabled);
        QFETCH(bool, sellable);
        const ProductModel p = product(available, stock.toLatin1().constData(), minimum.toLatin1().constData());
        QCOMPARE(PosProductState::badgeText(p), badge);
        QCOMPARE(PosProductState::of(p).disabled(), disabled);
        // In each row this is the opposite of `disabled`: a card must not look usable when its
        // product cannot be sold, nor the other way round.
        QCOMPARE(posProductSellable(p), sellable);
    }

    void quantitiesAsTheCancellationWritesThem_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 2.0 << "2";
        QTest::newRow("half") << 0.5 << "0.5";
        // At most three decimals are kept, the last one rounded: 1.2346 becomes 1.235.
        QTest::newRow("three places") << 1.2346 << "1.235";
        QTest::newRow("trailing zeros") << 1.100 << "1.1";
        QTest::newRow("tiny") << 0.0000001 << "0";
        // The sign of a negative zero must not show as "-0".
        QTest::newRow("negative zero") << -0.0 << "0";
        // A value that is not a number is written as "0", so "nan" never reaches the text.
        QTest::newRow("not a number") << std::nan("") << "0";
        QTest::newRow("negative") << -1.25 << "-1.25";
    }
    void quantitiesAsTheCancellationWritesThem() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(fmtQty(value), text);
    }

    void gridColumnsByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("ratio");
        // The rows sit on both sides of each limit: four columns from 900, three from 600, two
        // below that.
        QTest::newRow("900") << 900 << false << 4 << 1.1;
        QTest::newRow("899") << 899 << false << 3 << 1.3;
        QTest::newRow("600") << 600 << true << 3 << 1.3;
        QTest::newRow("599 plain") << 599 << false << 2 << 1.3;
        // A picture changes the ratio only in the two-column layout, from 1.3 to 0.88; at 600 with
        // a picture it is still 1.3.
        QTest::newRow("599 one picture") << 599 << true << 2 << 0.88;
    }
    void gridColumnsByWidth() {
        QFETCH(int, width);
        QFETCH(bool, picture);
        QFETCH(int, columns);
        QFETCH(double, ratio);
        const PosProductGrid::Layout l = PosProductGrid::layoutFor(width, picture);
        QCOMPARE(l.columns, columns);
        QCOMPARE(l.ratio, ratio);
    }

    // 500 products: the first screens' worth is built; the wheel brings the last card, which
    // knows its quantity in the cart from before it was built, at the place set for it.
    void aLargeMenuBuildsItsCardsAsTheyScrollIntoView() {
        PosProductGrid grid;
        grid.resize(960, 800);
        grid.show();
        // The number of cards built depends on the grid's size on screen, so the products are set
        // once the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QList<ProductModel> list = menu(500);
        grid.setProducts(list, false);
        // The last card does not exist yet, so the grid has to remember the quantity by id and
        // hand it over when it builds the card.
        grid.setQuantities({{list.last().id, 2}});
        // 40 is a generous limit for the first screens; what matters is that it is far below 500.
        QVERIFY2(!grid.cards().isEmpty() && grid.cards().size() <= 40, qPrintable(QString::number(grid.cards().size())));
        QVERIFY(grid.card(list.first().id));
        QVERIFY(!grid.card(list.last().id));
        QScrollBar *bar = grid.verticalScrollBar();
        // The limit of 2000 notches ends the loop if the bar stops moving, and the comparison
        // after it then fails instead of the test hanging.
        for (int i = 0; i < 2000 && bar->value() < bar->maximum(); ++i) wheelDown(&grid);
        QCOMPARE(bar->value(), bar->maximum());
        PosProductCard *last = grid.card(list.last().id);
        QVERIFY(last);
        // placeOf() answers by id whether or not the card is built, so a card created late must
        // land exactly where the layout had reserved its space.
        QCOMPARE(last->geometry(), grid.placeOf(list.last().id));
        QCOMPARE(last->quantityInCart(), 2);
        QCOMPARE(last->quantityPill(), QStringLiteral("x2"));
        // A card fades in when it is built, so the picture is taken after the entrance is over.
        QTRY_VERIFY(!last->isFadingIn());
        QVERIFY(!saveScreen(&grid, QStringLiteral("pos_grid_large_menu_end")).isEmpty());
        // The same menu read again builds nothing anew.
        const QList<PosProductCard *> built = grid.cards();
        grid.setProducts(list, false);
        // The lists hold pointers, so equality means the very same widgets were kept, not equal
        // copies.
        QCOMPARE(grid.cards(), built);
    }

    void theEntranceFollowsTheDesktopsMotionSetting_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fades");
        QTest::newRow("nothing said") << QString() << QByteArray() << true;
        QTest::newRow("KDE at instant") << "kdeglobals" << QByteArray("[KDE]\nAnimationDurationFactor=0\n") << false;
        // Only a factor of 0 turns the entrance off; 0.5 changes the speed but still counts as
        // motion.
        QTest::newRow("KDE slower") << "kdeglobals" << QByteArray("[KDE]\nAnimationDurationFactor=0.5\n") << true;
        QTest::newRow("GTK off") << "gtk-3.0/settings.ini" << QByteArray("[Settings]\ngtk-enable-animations=false\n") << false;
        // The GTK switch may be written as "0" as well as "false".
        QTest::newRow("GTK 4 off") << "gtk-4.0/settings.ini" << QByteArray("[Settings]\ngtk-enable-animations=0\n") << false;
        QTest::newRow("GTK on") << "gtk-3.0/settings.ini" << QByteArray("[Settings]\ngtk-enable-animations=true\n") << true;
    }
    void theEntranceFollowsTheDesktopsMotionSetting() {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(bool, fades);
        // Declared before the grid so that the redirected folder is in place when the grid looks
        // up the setting, and is still there until the grid is gone. With no file written, the
        // fresh folder keeps the user's own desktop settings out of the test.
        DesktopSettings desktop;
        if (!file.isEmpty()) desktop.write(file, text);
        PosProductGrid grid;
        grid.resize(960, 800);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setProducts(menu(12), false);
        QCOMPARE(grid.reducesMotion(), !fades);
        // All twelve must be built at this size, otherwise the loop below would check only some of
        // them.
        QCOMPARE(grid.cards().size(), 12);
        QCOMPARE(grid.cards().first()->isFadingIn(), fades);
        if (!fades)
            for (PosProductCard *c : grid.cards()) QVERIFY(!c->isFadingIn());
    }

    void theParticleBowsUpwardsAndShrinks() {
        const QPointF s(100, 500), e(900, 40);
        QCOMPARE(FlyingParticle::positionAt(s, e, 0), s);
        QCOMPARE(FlyingParticle::positionAt(s, e, 1), e);
        // Half way: a quarter of each end and half of the control point 160 px above the middle.
        const QPointF mid = FlyingParticle::positionAt(s, e, 0.5);
        QCOMPARE(mid.x(), 500.0);
        // 125 + 55 + 10 = 190, which is 80 px higher than the 270 of a straight line: a quadratic
        // curve passes at half the height of its control point.
        QCOMPARE(mid.y(), 0.25 * 500 + 0.5 * (270 - 160) + 0.25 * 40);
        QCOMPARE(FlyingParticle::opacityAt(0.5), 1.0);
        // Compared with a tolerance because 0.925 has no exact binary form.
        QVERIFY(qAbs(FlyingParticle::opacityAt(0.925) - 0.5) < 1e-9);
        QCOMPARE(FlyingParticle::scaleAt(0), 2.5);
        QCOMPARE(FlyingParticle::scaleAt(1), 0.15);
    }

    void theLoggedPhoneKeepsOnlyItsLastThreeDigits_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("masked");
        QTest::newRow("ten digits") << "0912345678" << "*******678";
        // With just three digits, keeping the last three would show the whole number, so all of
        // them are masked. Ten digits give seven stars and then 678.
        QTest::newRow("three") << "123" << "***";
    }
    void theLoggedPhoneKeepsOnlyItsLastThreeDigits() {
        QFETCH(QString, phone);
        QFETCH(QString, masked);
        QCOMPARE(CustomerPickerRow::maskedPhone(phone), masked);
    }
};

QTEST_MAIN(TestPosRules)
#include "test_pos_rules.moc"
