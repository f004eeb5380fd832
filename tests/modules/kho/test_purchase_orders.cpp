// The voucher records as the back end's rows are read, the texts the voucher screens write, the
// period filter of the history at a fixed clock, and the form's inputs.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>
#include <QLabel>
#include <QPushButton>

#include "core/clock/clock.h"
#include "core/models/purchase_order_model.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/utils/app_error.h"
#include "modules/kho/screens/purchase_order_detail_screen.h"
#include "modules/kho/screens/phieu_nhap_hang_screen.h"
#include "modules/kho/screens/purchase_order_list_tab.h"
#include "shared/widgets/network_image.h"
#include "tests/support/widgets/save_screen.h"

// orderReader_data passes whole rows as a table column, and QTest::addColumn takes only types
// known to Qt's meta type system.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

// Sets only what the filter, the supplier list and the cards look at; the other fields keep their
// defaults. The date is plain text as in a back end row, so a test can also pass an empty or
// unreadable one.
PurchaseOrderModel voucher(const QString &id, const QString &createdAt, const QString &status = "received",
                           const std::optional<QString> &supplier = std::nullopt) {
    PurchaseOrderModel v;
    v.id = id;
    v.createdAt = createdAt;
    v.status = status;
    v.supplierName = supplier;
    return v;
}

// Keeps the order of the list, so comparing ids checks the order of a result as well as its
// members.
QStringList ids(const QList<PurchaseOrderModel> &list) {
    QStringList out;
    for (const PurchaseOrderModel &v : list) out << v.id;
    return out;
}

}  // namespace

// Needs no back end: rows are built by hand, and the readers, static text functions and widgets
// are called directly. A slot ending in _data fills the table for the slot of the same name, which
// Qt Test then runs once per row. Where the clock matters, now is passed in as an argument. One
// test expects literal times at UTC+7.
class TestPurchaseOrders : public QObject {
    Q_OBJECT

private slots:
    // A tall bill fitted across a 300-wide frame: it is as high as its shape needs and its foot,
    // where the totals are, is drawn; cropped to a 220-high box the foot would be lost.
    void anInvoicePhotoShowsWholeAcrossTheWidth() {
        // At 200 × 500 the picture needs 500 × 300 / 200 = 750 px of height when it fills a width
        // of 300.
        QImage bill(200, 500, QImage::Format_RGB32);
        bill.fill(Qt::white);
        QPainter paint(&bill);
        // These bottom 30 px scale to 45, so in the fitted picture the red band runs from 705 to
        // 750.
        paint.fillRect(QRect(0, 470, 200, 30), QColor(0xC6, 0x28, 0x28));  // the totals' line
        paint.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        bill.save(&buffer, "PNG");
        QWidget frame;
        auto *column = new QVBoxLayout(&frame);
        column->setContentsMargins(0, 0, 0, 0);
        auto *image = new NetworkImage;
        image->setFit(NetworkImage::Fit::Contain);
        QCOMPARE(image->heightForWidth(300), 120);  // still loading
        column->addWidget(image);
        // The stretch takes the rest of the 1000 px frame. Without it the image could be given the
        // spare height, and its own height for the width would not be seen.
        column->addStretch();
        frame.resize(300, 1000);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        image->showBytes(png);
        QTRY_COMPARE(image->height(), 750);
        const QImage drawn = image->grab().toImage();
        // Twenty pixels above the foot is y = 730, inside the red band. The colour is compared by
        // range because scaling may blend it slightly; the middle must be pure white.
        const QColor foot = drawn.pixelColor(150, drawn.height() - 20);
        QVERIFY2(foot.red() > 150 && foot.green() < 90, qPrintable(foot.name()));
        QCOMPARE(drawn.pixelColor(150, drawn.height() / 2), QColor(Qt::white));
        saveScreen(&frame, "voucher_invoice_photo_fitted");
        // Bytes that can't be decoded make the image shrink to 80 px, so the 750 px of the picture
        // before it are not kept as a blank area.
        image->showBytes("not a picture");
        QTRY_COMPARE(image->height(), 80);
    }

    void orderReader_data() {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<bool>("cancelled");
        // total_cost is 1 here only to show that it is ignored while total_amount has a value.
        QTest::newRow("full row") << QJsonObject{{"id", "a"}, {"po_number", "PO-1"}, {"status", "received"}, {"total_amount", 49999.5},
                                                 {"total_cost", 1}, {"created_at", "2026-12-01T10:00:00+00:00"}}
                                  << "PO-1" << "received" << "49999.5" << "2026-12-01T10:00:00+00:00" << false;
        // An explicit JSON null counts like a missing total: the cost is taken, and with neither
        // present the total is 0.
        QTest::newRow("null total takes the cost") << QJsonObject{{"id", "a"}, {"total_amount", QJsonValue()}, {"total_cost", 1200}}
                                                   << "" << "received" << "1200" << "" << false;
        QTest::newRow("both totals missing") << QJsonObject{{"id", "a"}} << "" << "received" << "0" << "" << false;
        QTest::newRow("integer total") << QJsonObject{{"id", "a"}, {"total_amount", 35000}} << "" << "received" << "35000" << "" << false;
        QTest::newRow("cancelled") << QJsonObject{{"id", "a"}, {"status", "cancelled"}} << "" << "cancelled" << "0" << "" << true;
        // The status text is kept as it came, "draft", and only isCancelled tells the two kinds
        // apart. A row without a status reads as "received".
        QTest::newRow("another status counts as received") << QJsonObject{{"id", "a"}, {"status", "draft"}} << "" << "draft" << "0" << ""
                                                           << false;
    }
    void orderReader() {
        QFETCH(QJsonObject, row);
        QFETCH(QString, number);
        QFETCH(QString, status);
        QFETCH(QString, total);
        QFETCH(QString, createdAt);
        QFETCH(bool, cancelled);
        const PurchaseOrderModel v = PurchaseOrderModel::fromMap(row);
        QCOMPARE(v.id, QString("a"));
        QCOMPARE(v.poNumber, number);
        QCOMPARE(v.status, status);
        QCOMPARE(v.totalAmount.toString(), total);
        QCOMPARE(v.createdAt, createdAt);
        QCOMPARE(v.isCancelled(), cancelled);
        // None of the rows carries these keys, and absent must stay an unset optional and not turn
        // into an empty string; the supplier list and the card treat a voucher without a supplier
        // specially.
        QVERIFY(!v.supplierId && !v.supplierName && !v.note && !v.invoiceImageUrl);
        QVERIFY(v.items.isEmpty());
    }

    // An item needs an id, while a missing or null product, name or quantity falls back to an
    // empty string or 0. The quantities are compared as decimals, so 1.5 and 49999.5 must come
    // through exactly.
    void itemReader() {
        const PurchaseItemModel full = PurchaseItemModel::fromMap(
            {{"id", "i"}, {"po_id", "p"}, {"product_id", "x"}, {"product_name", "Bò"}, {"quantity", 1.5}, {"unit_cost", 33333}, {"subtotal", 49999.5}});
        QCOMPARE(full.productId, QString("x"));
        QCOMPARE(full.quantity, *Decimal::parse(u"1.5"));
        QCOMPARE(full.subtotal, *Decimal::parse(u"49999.5"));
        const PurchaseItemModel bare = PurchaseItemModel::fromMap({{"id", "i"}, {"product_id", QJsonValue()}});
        QCOMPARE(bare.productId, QString());
        QCOMPARE(bare.productName, QString());
        QCOMPARE(bare.quantity, Decimal(0));
        // The first row lacks its id, the second has a word for a total. Both must throw instead
        // of giving a record with a blank id or a total of 0.
        QVERIFY_THROWS_EXCEPTION(AppException, PurchaseItemModel::fromMap({{"product_id", "x"}}));
        QVERIFY_THROWS_EXCEPTION(AppException, PurchaseOrderModel::fromMap({{"id", "a"}, {"total_amount", "nhiều"}}));
    }

    // The number is "PO-", the voucher's date as yyMMdd and the first four characters of the id in
    // capitals: 16 December 2026 with id 3fa2c9e1… gives PO-261216-3FA2.
    void voucherNumber_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("number");
        QTest::newRow("today") << QDateTime(QDate(2026, 12, 16), QTime(9, 30)) << "3fa2c9e1-0000-4000-8000-000000000000" << "PO-261216-3FA2";
        QTest::newRow("backdated midnight") << QDateTime(QDate(2026, 1, 2), QTime(0, 0)) << "abcd" << "PO-260102-ABCD";
        // At UTC+7, 06:00 on 1 March is still 23:00 on 28 February in UTC, so a number built from
        // the UTC date would read 260228.
        QTest::newRow("local day, not UTC") << QDateTime(QDate(2026, 3, 1), QTime(6, 0)) << "00ff9999" << "PO-260301-00FF";
    }
    void voucherNumber() {
        QFETCH(QDateTime, date);
        QFETCH(QString, id);
        QFETCH(QString, number);
        QCOMPARE(purchaseOrderNumber(date, id), number);
    }

    // Only png and webp keep their own type; jpg and jpeg both give "jpeg", and so does an unknown
    // or missing extension. Case is ignored, the last point counts, as in "hoa.don.PNG", and a
    // query part is cut off.
    void invoiceExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("type");
        QTest::newRow("jpg") << "/tmp/a.jpg" << "jpeg" << "image/jpeg";
        QTest::newRow("JPG") << "/tmp/a.JPG" << "jpeg" << "image/jpeg";
        QTest::newRow("jpeg") << "/tmp/a.jpeg" << "jpeg" << "image/jpeg";
        QTest::newRow("PNG") << "/tmp/hoa.don.PNG" << "png" << "image/png";
        QTest::newRow("webp") << "/tmp/a.webp" << "webp" << "image/webp";
        QTest::newRow("query part") << "/tmp/a.png?x=1" << "png" << "image/png";
        QTest::newRow("heic") << "/tmp/a.heic" << "jpeg" << "image/jpeg";
        QTest::newRow("no extension") << "/tmp/anh" << "jpeg" << "image/jpeg";
    }
    void invoiceExtension() {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(QString, type);
        // The leading :: is needed because this slot has the same name as the free function and
        // hides it inside the class.
        QCOMPARE(::invoiceExtension(path), ext);
        QCOMPARE(invoiceContentType(::invoiceExtension(path)), type);
    }

    // 1.5 × 33333 = 49999.5, 2 × 0 = 0 and 0.25 × 1001 = 250.25, together 50249.75. Rounding each
    // line to a whole đồng first would give 50250.
    void totalInFull() {
        const QList<PurchaseOrderLine> lines{{"a", "A", "kg", *Decimal::parse(u"1.5"), 33333}, {"b", "B", "kg", 2, 0},
                                             {"c", "C", "kg", *Decimal::parse(u"0.25"), 1001}};
        QCOMPARE(purchaseOrderTotal(lines), *Decimal::parse(u"50249.75"));
    }

    // The counter stands in for the id maker, so each new id is visible as the next number. An
    // unchanged draft keeps "1" however often it is asked for, a changed note brings "2", and
    // after stored() even the same draft gets "3". Saving the same draft again therefore reuses
    // its id until the keeper is told that it was stored.
    void keeperKeepsTheIdWhileTheDraftStays() {
        int made = 0;
        PurchaseOrderKeeper keeper([&made] { return QString::number(++made); });
        PurchaseOrderDraft d;
        d.lines = {{"a", "A", "kg", 2, 1000}};
        QCOMPARE(keeper.idFor(d), QString("1"));
        QCOMPARE(keeper.idFor(d), QString("1"));
        d.note = QStringLiteral("khác");
        QCOMPARE(keeper.idFor(d), QString("2"));
        keeper.stored();
        QCOMPARE(keeper.idFor(d), QString("3"));
    }

    // At 10:00 local on 16 December 2026.
    void applyFilter_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("all keeps the unreadable, not the cancelled") << "all" << "" << QStringList{"now", "7d23h", "8d", "lastMonth", "bad", "future", "other"};
        // The voucher called future is dated 15:00 on the same day, five hours after now, and
        // today is matched by date and not by "up to now".
        QTest::newRow("today, later hours included") << "today" << "" << QStringList{"now", "future", "other"};
        // Age counts in whole days: 7 days 23 hours is 7 and stays, 8 days is out. A date ahead of
        // now is not too old, so it stays too.
        QTest::newRow("week: 7 d 23 h in, 8 d out, future in") << "week" << "" << QStringList{"now", "7d23h", "future", "other"};
        // The month is the calendar month: the voucher of 20 days ago falls on 26 November and is
        // dropped, though it is less than 30 days old.
        QTest::newRow("month") << "month" << "" << QStringList{"now", "7d23h", "8d", "future", "other"};
        // The chosen supplier is "Chợ A", yet the cancelled voucher of "Chợ B" is kept, as is the
        // one with no date. This segment looks at the status alone.
        QTest::newRow("cancelled only, any date and supplier") << "cancelled" << "Chợ A" << QStringList{"cancelled", "cancelledBad"};
        QTest::newRow("exact supplier") << "all" << "Chợ A" << QStringList{"now", "7d23h"};
        QTest::newRow("supplier and today") << "today" << "Chợ B" << QStringList{"other"};
        QTest::newRow("a name that differs in case") << "all" << "chợ a" << QStringList{};
    }
    void applyFilter() {
        QFETCH(QString, segment);
        QFETCH(QString, supplier);
        QFETCH(QStringList, kept);
        const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
        // Turns an age in seconds into UTC text, the form the readers get from the back end, so
        // the filter has to convert it to local time before it compares days.
        auto at = [&](qint64 secondsAgo) { return now.addSecs(-secondsAgo).toUTC().toString(Qt::ISODate); };
        const QList<PurchaseOrderModel> vouchers{
            voucher("now", at(60), "received", "Chợ A"),
            voucher("7d23h", at((7 * 24 + 23) * 3600), "received", "Chợ A"),
            voucher("8d", at(8 * 24 * 3600)),
            voucher("lastMonth", at(20 * 24 * 3600)),
            voucher("bad", "hôm qua"),
            voucher("future", now.addSecs(3600 * 5).toUTC().toString(Qt::ISODate)),
            voucher("other", at(3600), "received", "Chợ B"),
            voucher("cancelled", at(60), "cancelled", "Chợ B"),
            voucher("cancelledBad", "", "cancelled"),
        };
        // The table column is a plain string, so an empty one means that no supplier is chosen.
        const std::optional<QString> chosen = supplier.isEmpty() ? std::nullopt : std::optional<QString>(supplier);
        QCOMPARE(ids(PhieuNhapListTab::filterVouchers(vouchers, segment, chosen, now)), kept);
    }

    // A voucher made a minute before midnight is not today's a minute after.
    void todayIsTheLocalDay() {
        // Two minutes before 00:01 is 23:59 on 15 December. Today must drop it even though it is
        // only two minutes old, while the week, which goes by age, keeps it.
        const QDateTime now(QDate(2026, 12, 16), QTime(0, 1));
        const QList<PurchaseOrderModel> vouchers{voucher("late", now.addSecs(-120).toUTC().toString(Qt::ISODate))};
        QVERIFY(PhieuNhapListTab::filterVouchers(vouchers, "today", std::nullopt, now).isEmpty());
        QCOMPARE(PhieuNhapListTab::filterVouchers(vouchers, "week", std::nullopt, now).size(), 1);
    }

    void fmtDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // At UTC+7 this is 00:05 on 16 December, so the date changes along with the hour. The
        // expected text is computed with toLocalTime and holds in other time zones too.
        const QDateTime utc(QDate(2026, 12, 15), QTime(17, 5), Qt::UTC);
        QTest::newRow("UTC text in local time") << "2026-12-15T17:05:00Z" << utc.toLocalTime().toString("dd/MM/yyyy HH:mm");
        QTest::newRow("offset form") << "2026-12-15T17:05:00.123456+00:00" << utc.toLocalTime().toString("dd/MM/yyyy HH:mm");
        // Text that can't be read as a date is shown unchanged here, whereas the card's timeText
        // puts a dash in its place.
        QTest::newRow("unreadable stays") << "hôm qua" << "hôm qua";
        QTest::newRow("empty stays") << "" << "";
    }
    void fmtDate() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(PoDetailScreen::fmtDate(text), shown);
    }

    void cardTexts() {
        const QDateTime utc(QDate(2026, 12, 15), QTime(17, 5), Qt::UTC);
        QCOMPARE(PoCard::timeText("2026-12-15T17:05:00Z"), utc.toLocalTime().toString("dd/MM/yyyy") + "  " + utc.toLocalTime().toString("HH:mm"));
        QCOMPARE(PoCard::timeText("sai"), QString("—"));
        QList<PurchaseItemModel> items;
        // Five lines, of which the card names the first three and counts the other two as "+2
        // thêm". The quantity 0.25 is shown with one decimal, rounded up to 0.3.
        for (const auto &[name, qty] : QList<QPair<QString, QString>>{{"Bò", "2"}, {"Gà", "1.5"}, {"Cá", "0.25"}, {"Tôm", "1"}, {"Mực", "1"}}) {
            PurchaseItemModel i;
            i.productName = name;
            i.quantity = *Decimal::parse(qty);
            items << i;
        }
        QCOMPARE(PoCard::linesText(items), QString("Bò ×2 · Gà ×1.5 · Cá ×0.3  +2 thêm"));
        QCOMPARE(PoCard::linesText(items.mid(0, 2)), QString("Bò ×2 · Gà ×1.5"));
    }

    void thousands_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("groups") << "1234567" << "1,234,567";
        // Old commas are removed before grouping: "25,0000" is read as 250000 and grouped afresh.
        // This is what the text looks like just after a digit is typed behind "25,000".
        QTest::newRow("regroups") << "25,0000" << "250,000";
        // The point is dropped like a letter and is no decimal sign here, so "12a.5" becomes 125
        // and not 12.5.
        QTest::newRow("drops letters and points") << "12a.5" << "125";
        QTest::newRow("short") << "999" << "999";
        QTest::newRow("leading zeros") << "0025000" << "25,000";
        QTest::newRow("nothing") << "đ" << "";
    }
    void thousands() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(ThousandsFormatter::format(typed), shown);
    }

    void formLineReading_data() {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("unitCost");
        QTest::addColumn<QString>("subtotal");
        QTest::newRow("plain") << "2.5" << "25,000" << "2.5" << "25000" << "62500";
        // The same comma means different things in the two fields: in the cost it separates
        // thousands and is skipped, in the quantity it makes the text unreadable as a number,
        // which counts as 0 and brings the subtotal to 0.
        QTest::newRow("comma quantity reads 0") << "1,5" << "1,000" << "0" << "1000" << "0";
        QTest::newRow("empty") << "" << "" << "0" << "0" << "0";
        // 1.5 × 33333 = 49999.5, and the half đồng is kept in the subtotal.
        QTest::newRow("half a dong") << "1.5" << "33,333" << "1.5" << "33333" << "49999.5";
    }
    void formLineReading() {
        QFETCH(QString, qty);
        QFETCH(QString, cost);
        // A line stores the two texts as typed; quantity, unit cost and subtotal are worked out
        // from them when asked for, so there are no separate numbers to keep in step.
        PoLine line;
        line.quantityText = qty;
        line.unitCostText = cost;
        QFETCH(QString, quantity);
        QFETCH(QString, unitCost);
        QFETCH(QString, subtotal);
        QCOMPARE(line.quantity().toString(), quantity);
        QCOMPARE(line.unitCost().toString(), unitCost);
        QCOMPARE(line.subtotal().toString(), subtotal);
    }

    void lineFromStockItem() {
        StockItem item;
        item.id = "p";
        item.name = "Thịt bò";
        item.unit = "kg";
        // The field gets whole đồng with the fraction cut off, since 25000.75 rounded would be
        // 25,001. The full value survives in previousCost.
        item.costPrice = *Decimal::parse(u"25000.75");
        const PoLine line = PoLine::fromStockItem(item);
        QCOMPARE(line.unitCostText, QString("25,000"));
        QCOMPARE(line.quantityText, QString("1"));
        QCOMPARE(line.previousCost, item.costPrice);
        // A cost of 0 leaves the field empty instead of showing a "0" that would have to be
        // deleted before typing.
        item.costPrice = 0;
        QCOMPARE(PoLine::fromStockItem(item).unitCostText, QString());
    }

    void dateRowText() {
        // One minute before midnight is almost 24 hours after the voucher's 00:00, yet both lie on
        // the same date, so the text still says "Hôm nay". Another day shows its date alone.
        const QDateTime now(QDate(2026, 12, 16), QTime(23, 59));
        QCOMPARE(PhieuNhapHangScreen::dateText(QDateTime(QDate(2026, 12, 16), QTime(0, 0)), now), QString("Hôm nay — 16/12/2026"));
        QCOMPARE(PhieuNhapHangScreen::dateText(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), now), QString("01/12/2026"));
    }

    void pickerBadges_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::newRow("ingredient") << "ingredient" << "Nguyên liệu";
        QTest::newRow("semi") << "semi_finished" << "Bán TP";
        QTest::newRow("purchased") << "purchased" << "Hàng mua sẵn";
        // A type without a badge of its own is shown as its raw text, so an unfamiliar value stays
        // visible.
        QTest::newRow("other") << "menu" << "menu";
    }
    void pickerBadges() {
        QFETCH(QString, type);
        QFETCH(QString, badge);
        QCOMPARE(ProductPickerSheet::typeBadge(type), badge);
    }


    // Each row is one edit: the text before it, the text and caret after it, and what the field
    // must then show. In all these rows the caret ends up behind the last character.
    void thousandsEdit_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("shownCaret");
        QTest::newRow("a letter is dropped") << "2,500" << "2,500a" << 6 << "2,500" << 5;
        QTest::newRow("pasted with points") << "" << "2.500.000" << 9 << "2,500,000" << 9;
        QTest::newRow("every digit deleted") << "5" << "" << 0 << "" << 0;
        QTest::newRow("only the comma left") << "2,500" << "," << 0 << "" << 0;
        // Twenty digits don't fit in 64 bits, so the whole edit is refused and "12,345" comes back
        // with the caret at 6, its end. Nothing is cut to a shorter number.
        QTest::newRow("20 digits refused") << "12,345" << "12345678901234567890" << 20 << "12,345" << 6;
        // The largest signed 64-bit value has 19 digits and takes 6 commas, which puts the caret
        // at 25. The next row is larger by one and is refused.
        QTest::newRow("largest 64-bit value") << "" << "9223372036854775807" << 19 << "9,223,372,036,854,775,807" << 25;
        QTest::newRow("one above it refused") << "9" << "9223372036854775808" << 19 << "9" << 1;
        // The typed 9 leaves the caret at 2, but it is moved to the end, 6. Code that relies on
        // the caret staying at the place of the edit would be wrong.
        QTest::newRow("caret at the end after a middle insert") << "2,500" << "29,500" << 2 << "29,500" << 6;
        QTest::newRow("leading zeros vanish") << "" << "007" << 3 << "7" << 1;
        QTest::newRow("zero stays") << "" << "0" << 1 << "0" << 1;
    }
    void thousandsEdit() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, caret);
        QFETCH(QString, shown);
        QFETCH(int, shownCaret);
        const ThousandsFormatter::Value out =
            ThousandsFormatter::formatEditUpdate({before, int(before.size())}, {after, caret});
        QCOMPARE(out.text, shown);
        QCOMPARE(out.caret, shownCaret);
    }

    // Typed into the card's unit cost field: a refused edit keeps the previous text, and the
    // line reads what the field shows.
    void unitCostFieldAsTyped() {
        // The card and the test share one line, so what the card writes into it while typing can
        // be read here directly.
        auto line = std::make_shared<PoLine>();
        int changes = 0;
        PoLineCard card(line, {}, [&] { ++changes; });
        QLineEdit *cost = card.unitCostField();
        QTest::keyClicks(cost, "2500000");
        QCOMPARE(cost->text(), QString("2,500,000"));
        QCOMPARE(cost->cursorPosition(), 9);
        QCOMPARE(line->unitCostText, QString("2,500,000"));
        QTest::keyClicks(cost, "x");
        QCOMPARE(cost->text(), QString("2,500,000"));
        // With the caret behind the 2, typing 1 makes 21500000; the text is grouped again and the
        // caret jumps from the middle to the end, 10. That is why the digits typed next are
        // appended.
        cost->setCursorPosition(1);
        QTest::keyClicks(cost, "1");
        QCOMPARE(cost->text(), QString("21,500,000"));
        QCOMPARE(cost->cursorPosition(), 10);
        // Nineteen digits fit in 64 bits; the twentieth is refused.
        QTest::keyClicks(cost, "12345678901");
        // The 8 digits already there and 11 more make 19. They fit because 2150000012345678901
        // lies below 9223372036854775807; a 19-digit number above that would be refused.
        QCOMPARE(cost->text(), QString("2,150,000,012,345,678,901"));
        QTest::keyClicks(cost, "9");
        QCOMPARE(cost->text(), QString("2,150,000,012,345,678,901"));
        QCOMPARE(line->unitCostText, QString("2,150,000,012,345,678,901"));
        // Clearing the field must clear the line's text as well, otherwise the line would go on
        // counting a cost that is no longer shown.
        cost->selectAll();
        QTest::keyClick(cost, Qt::Key_Delete);
        QCOMPARE(cost->text(), QString());
        QCOMPARE(line->unitCostText, QString());
        QVERIFY(changes > 0);
    }

    // Plus and minus leave whole numbers. Minus agrees with taking 1 away and rounding half up:
    // 1.5 leaves 0.5 and shows 1, 1.4 leaves 0.4 and shows 0. From 1 downwards it does nothing and
    // reports no change. Text that is no number counts as 0, so plus gives 1 and minus leaves it
    // as typed.
    void steppers_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("changed");
        QTest::newRow("+ on empty") << "" << true << "1" << true;
        QTest::newRow("+ on 2.4") << "2.4" << true << "3" << true;
        QTest::newRow("+ on x") << "x" << true << "1" << true;
        QTest::newRow("− on 1") << "1" << false << "1" << false;
        QTest::newRow("− on 0.5") << "0.5" << false << "0.5" << false;
        QTest::newRow("− on 1.5") << "1.5" << false << "1" << true;
        QTest::newRow("− on 1.4 gives 0") << "1.4" << false << "0" << true;
        QTest::newRow("− on 3") << "3" << false << "2" << true;
        QTest::newRow("− on x") << "x" << false << "x" << false;
    }
    void steppers() {
        QFETCH(QString, start);
        QFETCH(bool, plus);
        QFETCH(QString, shown);
        QFETCH(bool, changed);
        auto line = std::make_shared<PoLine>();
        line->quantityText = start;
        int changes = 0;
        PoLineCard card(line, {}, [&] { ++changes; });
        // Reset after the card is built, so that a call made during construction isn't taken for
        // the effect of the click.
        changes = 0;
        (plus ? card.plusButton() : card.minusButton())->click();
        QCOMPARE(card.quantityField()->text(), shown);
        QCOMPARE(line->quantityText, shown);
        // Only whether a change was reported is checked, not how many times the callback ran for
        // one click.
        QCOMPARE(changes > 0, changed);
    }

    void band_data() {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("band");
        // The band is empty whenever the subtotal comes to 0, be it from an unreadable quantity or
        // from a missing cost.
        QTest::newRow("1,5 reads as 0") << "1,5" << "20,000" << "";
        QTest::newRow("1.5 × 20,000") << "1.5" << "20,000" << "30.000 đ";
        // 4.35 has no exact binary form, so a floating point product could land just below 130500
        // and lose a đồng when cut. The decimal product is exact.
        QTest::newRow("4.35 × 30,000 exactly") << "4.35" << "30,000" << "130.500 đ";
        QTest::newRow("no cost") << "3" << "" << "";
    }
    void band() {
        QFETCH(QString, qty);
        QFETCH(QString, cost);
        QFETCH(QString, band);
        auto line = std::make_shared<PoLine>();
        line->quantityText = qty;
        line->unitCostText = cost;
        QCOMPARE(PoLineCard::bandText(*line), band);
        PoLineCard card(line, {}, {});
        // isHidden is used because the card itself is never shown: isVisible would be false for
        // every row, while isHidden tells whether the band was hidden explicitly.
        QCOMPARE(card.band()->isHidden(), band.isEmpty());
        if (!band.isEmpty()) QCOMPARE(card.subtotalText()->text(), band);
    }

    // A product without a cost starts with an empty field and no last cost line.
    void lineWithoutCost() {
        StockItem item;
        item.id = "p";
        item.name = "Đá viên";
        item.unit = "bao";
        auto line = std::make_shared<PoLine>(PoLine::fromStockItem(item));
        PoLineCard card(line, {}, {});
        QCOMPARE(card.unitCostField()->text(), QString());
        // The label must not exist at all for a product without a cost, so a lookup by this name
        // can give null.
        QVERIFY(!card.findChild<QLabel *>("poLinePrevious"));
        item.costPrice = 18000;
        auto priced = std::make_shared<PoLine>(PoLine::fromStockItem(item));
        PoLineCard pricedCard(priced, {}, {});
        // The last cost is written with points as displayed money, 18.000 đ, while the input field
        // groups the same number with commas.
        QCOMPARE(pricedCard.findChild<QLabel *>("poLinePrevious")->text(), QString("↑ Lần trước: 18.000 đ"));
    }

    void pickerTypes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("label");
        QTest::newRow("ingredient") << "ingredient" << "🥚" << QColor(0x2E, 0x7D, 0x32) << "Nguyên liệu";
        QTest::newRow("semi finished") << "semi_finished" << "🥤" << QColor(0x15, 0x65, 0xC0) << "Bán TP";
        QTest::newRow("purchased") << "purchased" << "🛍" << QColor(0xE6, 0x51, 0x00) << "Hàng mua sẵn";
        // A type without a style of its own gets the grey package and its raw text as the label,
        // so typeStyle has an answer for unknown types too.
        QTest::newRow("finished shows its own text") << "finished" << "📦" << QColor(0x9E, 0x9E, 0x9E) << "finished";
    }
    void pickerTypes() {
        QFETCH(QString, type);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        QFETCH(QString, label);
        const ProductPickerSheet::TypeStyle style = ProductPickerSheet::typeStyle(type);
        QCOMPARE(style.icon, icon);
        QCOMPARE(style.color, color);
        QCOMPARE(style.label, label);
    }

    // Every type is offered, toppings included; the stock is rounded half away from zero;
    // initials find a product.
    void pickerRows() {
        QList<StockItem> items;
        auto add = [&](const QString &id, const QString &name, const QString &type, const char *stock, bool topping = false) {
            StockItem i;
            i.id = id;
            i.name = name;
            i.productType = type;
            i.unit = "kg";
            // Stock is given as decimal text to make the halves exact, which the rounding checks
            // depend on.
            i.stockQty = *Decimal::parse(QString::fromLatin1(stock));
            i.isTopping = topping;
            items << i;
        };
        add("1", "Thịt bò", "ingredient", "-2.5");
        add("2", "Trân châu đen", "finished", "4.5", true);
        add("3", "Cà phê", "purchased", "0");
        add("4", "Trà đào", "finished", "1");
        // The second argument holds the ids to leave out, so "Trà đào" is missing from the names
        // although it is in the list.
        ProductPickerSheet sheet(items, {"4"});
        QCOMPARE(sheet.shownNames(), QStringList({"Thịt bò", "Trân châu đen", "Cà phê"}));
        // -2.5 becomes -3 and 4.5 becomes 5. Rounding halves to the even number would give -2 and
        // 4, and adding 0.5 and rounding down would turn -2.5 into -2.
        QCOMPARE(ProductPickerSheet::stockText(items.at(0)), QString("Tồn: -3 kg"));
        QCOMPARE(ProductPickerSheet::stockText(items.at(1)), QString("Tồn: 5 kg"));
        QStringList pills;
        for (QLabel *pill : sheet.findChildren<QLabel *>("pickerPill")) pills << pill->text();
        QCOMPARE(pills, QStringList({"Nguyên liệu  ·  Tồn: -3 kg", "finished  ·  Tồn: 5 kg", "Hàng mua sẵn  ·  Tồn: 0 kg"}));
        // "tcd" takes the first letters of "Trân châu đen", with đ matched by a plain d.
        sheet.searchField()->setText("tcd");
        QCOMPARE(sheet.shownNames(), QStringList({"Trân châu đen"}));
        sheet.searchField()->setText("zzz");
        QCOMPARE(sheet.shownNames(), QStringList());
        QVERIFY(sheet.findChild<QLabel *>());
        bool none = false;
        // The notice is looked for by its text among all labels of the sheet; it must appear when
        // the search leaves no product.
        for (QLabel *l : sheet.findChildren<QLabel *>()) none = none || l->text() == "Không tìm thấy sản phẩm";
        QVERIFY(none);
    }

    // Names come in the order of their first appearance, each once, and cancelled vouchers count
    // too. Nothing is trimmed or folded: "Chợ A", "chợ a" and "Chợ A " stay three entries, which
    // suits a filter that compares the name exactly.
    void supplierNames_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("first appearance") << QStringList{"B", "A", "B"} << QStringList{"received", "received", "received"} << QStringList{"B", "A"};
        QTest::newRow("cancelled included") << QStringList{"A", "C"} << QStringList{"received", "cancelled"} << QStringList{"A", "C"};
        // "\x01" marks a voucher with no supplier at all, since a string list can't hold an unset
        // optional; the test turns it into nullopt. Both this and an empty name must be left out.
        QTest::newRow("empty and absent dropped") << QStringList{"", "\x01", "A"} << QStringList{"received", "received", "received"} << QStringList{"A"};
        QTest::newRow("case and blanks differ") << QStringList{"Chợ A", "chợ a", "Chợ A "} << QStringList{"received", "received", "received"}
                                                << QStringList{"Chợ A", "chợ a", "Chợ A "};
        QTest::newRow("none") << QStringList{"\x01"} << QStringList{"received"} << QStringList{};
    }
    void supplierNames() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, shown);
        QList<PurchaseOrderModel> vouchers;
        // The ids are just the index and the dates are empty, so the order of the names can come
        // only from the order of the list.
        for (qsizetype i = 0; i < names.size(); ++i)
            vouchers << voucher(QString::number(i), "", statuses.at(i),
                                names.at(i) == "\x01" ? std::nullopt : std::optional<QString>(names.at(i)));
        QCOMPARE(PhieuNhapListTab::supplierNames(vouchers), shown);
    }

    void cardPreview_data() {
        QTest::addColumn<QStringList>("quantities");
        QTest::addColumn<QString>("text");
        QTest::newRow("five lines") << QStringList{"1", "2", "3", "4", "5"} << "A ×1 · B ×2 · C ×3  +2 thêm";
        QTest::newRow("a fraction and a whole") << QStringList{"2.5", "3"} << "A ×2.5 · B ×3";
        QTest::newRow("exactly three") << QStringList{"1", "1", "1"} << "A ×1 · B ×1 · C ×1";
        // With four lines the fourth is already counted and not named, so the suffix starts at one
        // hidden line; with exactly three there is none.
        QTest::newRow("four") << QStringList{"1", "1", "1", "0.5"} << "A ×1 · B ×1 · C ×1  +1 thêm";
    }
    void cardPreview() {
        QFETCH(QStringList, quantities);
        QFETCH(QString, text);
        PurchaseOrderModel v = voucher("v", "2026-12-16T03:07:00Z", "weird", "Chợ <b>A</b>");
        for (qsizetype i = 0; i < quantities.size(); ++i) {
            PurchaseItemModel item;
            // Names the lines A, B, C and so on by their index, matching the letters in the
            // expected texts.
            item.productName = QString(QChar(char16_t(u'A' + i)));
            item.quantity = *Decimal::parse(quantities.at(i));
            v.items << item;
        }
        QCOMPARE(PoCard::linesText(v.items), text);
        PoCard card(v);
        QCOMPARE(card.findChild<QLabel *>("poCardLines")->text(), text);
        // The count covers all lines of the voucher, including those the preview only sums up as
        // "+N thêm".
        QCOMPARE(card.findChild<QLabel *>("poCardCount")->text(), QString::number(quantities.size()) + " sản phẩm nhập");
        // Any status but "cancelled" is received; the supplier is shown as typed, not as markup.
        QCOMPARE(card.findChild<QLabel *>("poCardStatus")->text(), QString("Đã nhập"));
        QLabel *supplier = card.findChild<QLabel *>("poCardSupplier");
        QCOMPARE(supplier->text(), QString("Chợ <b>A</b>"));
        // By default a QLabel guesses the format and would take the <b> tags as markup. Plain text
        // must be set so that a supplier's name appears character for character.
        QCOMPARE(supplier->textFormat(), Qt::PlainText);
    }

    // The tests run in Hồ Chí Minh City time: 02:07 UTC is 09:07 there.
    void cardTimeInLocalTime() {
        // The expected time is written out and not computed, so this check also proves the
        // direction of the shift; it passes only where local time is UTC+7.
        QCOMPARE(PoCard::timeText("2026-03-05T02:07:00Z"), QString("05/03/2026  09:07"));
        QCOMPARE(PoCard::timeText(""), QString("—"));
        PoCard none(voucher("x", "", "cancelled"));
        // A voucher without a supplier gets a text of its own in place of an empty label, and a
        // cancelled one has its total struck through.
        QCOMPARE(none.findChild<QLabel *>("poCardSupplier")->text(), QString("Không có nhà cung cấp"));
        QCOMPARE(none.findChild<QLabel *>("poCardStatus")->text(), QString("Đã huỷ"));
        QVERIFY(none.findChild<QLabel *>("poCardTotal")->styleSheet().contains("line-through"));
    }

    // Left-out ids and a search that ignores case and diacritics.
    void pickerSearch() {
        QList<StockItem> items;
        for (const auto &[id, name] : QList<QPair<QString, QString>>{{"1", "Thịt bò"}, {"2", "Bột mì"}, {"3", "Cà phê"}}) {
            StockItem i;
            i.id = id;
            i.name = name;
            items << i;
        }
        ProductPickerSheet sheet(items, {"2"});
        QCOMPARE(sheet.shownNames(), QStringList({"Thịt bò", "Cà phê"}));
        // "BO" finds "Thịt bò" by its folded letters. "Bột mì" would match as well, but its id is
        // left out, and searching must not bring it back; the search for "bột" below therefore
        // finds nothing.
        sheet.searchField()->setText("BO");
        QCOMPARE(sheet.shownNames(), QStringList({"Thịt bò"}));
        sheet.searchField()->setText("bột");
        QCOMPARE(sheet.shownNames(), QStringList());
    }
};

// The tests build widgets, so a QApplication has to exist; this macro creates one and runs the
// slots. The moc file is included below because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TestPurchaseOrders)
#include "test_purchase_orders.moc"
