/*
 * Checks the stock models and their texts: ledger rows, stock status, quantity and change labels,
 * the inventory totals, suppliers, and the key given to a stock receipt. Small helpers build items
 * and products from decimal text, and tables feed them through the rules row by row. Two pairs of
 * paths are held to the same answers: the free change formatter against the item's own method, and
 * totals from full products against totals from bare JSON rows. A change to one side of such a
 * pair has to be made on the other as well.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "core/clock/clock.h"
#include "core/models/stock_item.h"
#include "core/models/stock_movement.h"
#include "core/models/supplier_model.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/utils/app_error.h"
#include "core/utils/quantity_formatter.h"

// Registers the type with Qt's meta-type system, through which addColumn and QFETCH store and read
// table values. It has to stand at global scope, ahead of the tables that use the type.
Q_DECLARE_METATYPE(StockStatus)
Q_DECLARE_METATYPE(KhoStats)

namespace {

// Turns a literal into a Decimal. The parse result is dereferenced unchecked, so the text must be
// a plain ASCII decimal with a point.
Decimal d(const char *text) { return *Decimal::parse(QString::fromLatin1(text)); }

// An item with only the fields that status and labels depend on. The minimum also decides whether
// stock is tracked: "0" means untracked, so tests about low stock need a positive one.
StockItem item(const char *stock, const char *min, const QString &unit = QStringLiteral("kg")) {
    StockItem i;
    i.id = QStringLiteral("p");
    i.name = QStringLiteral("Thịt bò");
    i.unit = unit;
    i.stockQty = d(stock);
    i.minStock = d(min);
    return i;
}

// A product for the totals, with its id doubling as its name. The two costs are separate because
// the totals prefer the latest one and use the other when the latest is 0.
ProductModel product(const QString &id, const char *stock, const char *min, const char *cost, const char *latest) {
    ProductModel p;
    p.id = id;
    p.name = id;
    p.stockQty = d(stock);
    p.minStock = d(min);
    p.costPrice = d(cost);
    p.costPriceLatest = d(latest);
    return p;
}

}  // namespace

class TestStockItem : public QObject {
    Q_OBJECT
private slots:
    // A ledger row as the history sheets read it: the change exact, the time in local time.
    void movementFromRow() {
        const StockMovement m = StockMovement::fromMap(QJsonObject{{"id", "m1"},
                                                                   {"product_id", "p"},
                                                                   {"delta", -1.5},
                                                                   {"reason", "adjustment"},
                                                                   {"note", "Hỏng"},
                                                                   {"created_at", "2026-01-05T03:04:00+00:00"}});
        // The JSON number has to arrive as exactly -1.5, sign included, since the change is kept
        // as a Decimal.
        QCOMPARE(m.delta, d("-1.5"));
        QCOMPARE(m.note, std::optional<QString>("Hỏng"));
        QVERIFY(m.createdAt.has_value());
        QCOMPARE(m.createdAt->toUTC(), QDateTime(QDate(2026, 1, 5), QTime(3, 4), Qt::UTC));
        QCOMPARE(m.timeText(), m.createdAt->toLocalTime().toString("d/M HH:mm"));
        // A null note and a missing time both have to become empty optionals. The change of 2 is
        // reused at the end for the signed label.
        const StockMovement bare = StockMovement::fromMap(QJsonObject{{"id", "m2"}, {"delta", 2}, {"reason", "purchase"},
                                                                      {"note", QJsonValue::Null}});
        QVERIFY(!bare.note);
        QVERIFY(!bare.createdAt);
        // A row without its time is shown as happening now.
        TestClock clock(QDateTime(QDate(2026, 3, 5), QTime(2, 7), Qt::UTC));
        Clock::setInstance(&clock);
        QCOMPARE(bare.timeText(), QString("5/3 09:07"));
        Clock::setInstance(nullptr);
        QCOMPARE(item("0", "0").formatDelta(bare.delta), QString("+2 kg"));
    }

    void reasonLabels_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label");
        // Several stored codes may share one label, as purchase and receive do here and adjust and
        // adjustment below, so a label cannot be turned back into its code.
        QTest::newRow("purchase") << "purchase" << "Nhập kho";
        QTest::newRow("receive") << "receive" << "Nhập kho";
        // A code without a label comes back unchanged, so an unfamiliar movement still shows
        // something in the history.
        QTest::newRow("no label: a voucher's cancellation") << "cancel_purchase" << "cancel_purchase";
        QTest::newRow("adjust") << "adjust" << "Hiệu chỉnh";
        QTest::newRow("adjustment") << "adjustment" << "Hiệu chỉnh";
        QTest::newRow("sale") << "sale" << "Bán hàng";
        QTest::newRow("recipe") << "recipe_usage" << "Xuất công thức";
        QTest::newRow("production") << "production" << "Sản xuất";
        QTest::newRow("production output") << "production_output" << "Nhập thành phẩm";
        QTest::newRow("return") << "return" << "Hoàn trả";
        QTest::newRow("waste") << "waste" << "Hao hụt";
        QTest::newRow("expired") << "expired" << "Hết hạn";
        QTest::newRow("spill") << "spill" << "Đổ vỡ";
        QTest::newRow("loss") << "loss" << "Mất / thất thoát";
        QTest::newRow("count") << "stock_count" << "Kiểm kê";
        QTest::newRow("damaged") << "damaged" << "Hư hỏng";
        QTest::newRow("transfer") << "transfer" << "Chuyển kho";
        QTest::newRow("reconciliation") << "reconciliation" << "Bù hoàn kho";
        // Codes match by exact case: "Waste" is not "waste" and is shown as stored.
        QTest::newRow("case-sensitive") << "Waste" << "Waste";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unknown shown as stored") << "void_loss" << "void_loss";
    }
    void reasonLabels() {
        QFETCH(QString, reason);
        QFETCH(QString, label);
        QCOMPARE(StockMovement::reasonLabel(reason), label);
    }

    void fromProductCopiesEveryField() {
        ProductModel p;
        p.id = "id-1";
        p.name = "Trà đào";
        p.unit = "ly";
        p.sku = "TD01";
        p.category = "Đồ uống";
        p.imageUrl = "http://127.0.0.1/a.png";
        p.stockQty = d("12.5");
        p.minStock = d("3");
        // The two costs differ on purpose, 8000.25 and 9000, so swapping them in the copy would
        // show in the comparison of the latest cost. A field added to the model needs both a value
        // here and a comparison below to be covered.
        p.costPrice = d("8000.25");
        p.costPriceLatest = d("9000");
        p.sellPrice = d("25000");
        p.productType = "purchased";
        p.isTopping = true;
        p.toppingUnit = "phần";
        p.stationCode = "bar";
        p.isAvailable = false;
        p.isActive = false;
        p.conversionRate = d("24");
        p.conversionUnit = "lon";
        const StockItem i = StockItem::fromProduct(p);
        QCOMPARE(i.id, p.id);
        QCOMPARE(i.sku, p.sku);
        QCOMPARE(i.stockQty, p.stockQty);
        QCOMPARE(i.costPriceLatest, p.costPriceLatest);
        QCOMPARE(i.productType, QString("purchased"));
        QCOMPARE(i.isAvailable, false);
        QCOMPARE(i.isActive, false);
        QCOMPARE(i.conversionUnit, QString("lon"));
        QCOMPARE(i.stationCode, QString("bar"));
    }

    void status_data() {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("min");
        QTest::addColumn<StockStatus>("status");
        QTest::addColumn<bool>("low");
        QTest::addColumn<bool>("out");
        // A minimum of zero or less switches tracking off before the stock is looked at, so even
        // -2 is neither low nor out.
        QTest::newRow("untracked negative") << "-2" << "0" << StockStatus::untracked << false << false;
        QTest::newRow("untracked positive") << "7" << "0" << StockStatus::untracked << false << false;
        QTest::newRow("negative minimum") << "0" << "-1" << StockStatus::untracked << false << false;
        // Out of stock also counts as low: isLow and isOut are both true at zero and below. Code
        // that counts low items therefore includes the empty ones.
        QTest::newRow("zero stock") << "0" << "5" << StockStatus::outOfStock << true << true;
        QTest::newRow("negative stock") << "-1" << "5" << StockStatus::outOfStock << true << true;
        // The minimum itself is already low; only more than it is fine, as 5.001 against 5 shows
        // in the next row.
        QTest::newRow("at minimum") << "5" << "5" << StockStatus::low << true << false;
        QTest::newRow("just above") << "5.001" << "5" << StockStatus::ok << false << false;
        QTest::newRow("fractional minimum") << "0.4" << "0.5" << StockStatus::low << true << false;
    }
    void status() {
        QFETCH(QString, stock);
        QFETCH(QString, min);
        QFETCH(StockStatus, status);
        QFETCH(bool, low);
        QFETCH(bool, out);
        // The byte arrays are temporaries that live until the end of this statement, long enough
        // for item to parse them. Keeping the raw pointers in variables for later use would leave
        // them dangling.
        const StockItem i = item(stock.toLatin1().constData(), min.toLatin1().constData());
        QCOMPARE(i.status(), status);
        QCOMPARE(i.isLow(), low);
        QCOMPARE(i.isOut(), out);
    }

    void stockLabel_data() {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("min");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("label");
        // Zero or less is not enough for the "not tracked" text, and neither is a minimum of 0: it
        // takes a negative quantity on an untracked item. An untracked 7 is shown as a quantity,
        // and so is a tracked -2.
        QTest::newRow("untracked below zero") << "-2" << "0" << 0.0 << "Không theo dõi";
        QTest::newRow("untracked positive") << "7" << "0" << 0.0 << "7 kg";
        QTest::newRow("tracked below zero") << "-2" << "1" << 0.0 << "-2 kg";
        QTest::newRow("decimal comma") << "2.5" << "1" << 0.0 << "2,5 kg";
        // The fraction is turned into sub-units: 0.125 × 24 = 3, so 2.125 kg reads as 2 kg and 3
        // cans.
        QTest::newRow("with conversion") << "2.125" << "1" << 24.0 << "2 kg + 3 lon";
    }
    void stockLabel() {
        QFETCH(QString, stock);
        QFETCH(QString, min);
        QFETCH(double, rate);
        QFETCH(QString, label);
        StockItem i = item(stock.toLatin1().constData(), min.toLatin1().constData());
        // A rate of 0 in the table means no conversion, and the item then keeps its defaults for
        // both fields.
        if (rate > 0) {
            i.conversionRate = *Decimal::fromDouble(rate);
            i.conversionUnit = "lon";
        }
        QCOMPARE(i.stockLabel(), label);
    }

    void fmtStock_data() {
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("subUnit");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain whole") << 3.0 << 0.0 << "" << 3 << "3 thùng";
        QTest::newRow("plain fraction") << 1.125 << 0.0 << "" << 3 << "1,125 thùng";
        // 1.25 is exact in binary, so this row is a true tie and must round up to 1,3; rounding
        // half to even would give 1,2.
        QTest::newRow("plain one decimal") << 1.25 << 0.0 << "" << 1 << "1,3 thùng";
        QTest::newRow("rate without sub-unit") << 2.5 << 24.0 << "" << 3 << "2,5 thùng";
        // A quantity this close to zero is shown as a plain 0 in the main unit, not as 0
        // sub-units.
        QTest::newRow("zero with conversion") << 0.0000005 << 24.0 << "lon" << 3 << "0 thùng";
        QTest::newRow("whole and sub") << 2.125 << 24.0 << "lon" << 3 << "2 thùng + 3 lon";
        // With no whole unit the main part is left out: 0.5 × 24 = 12, so only the sub-units
        // appear.
        QTest::newRow("sub only") << 0.5 << 24.0 << "lon" << 3 << "12 lon";
        // 0.999 × 24 = 23.976 rounds to 24, which is a full unit. It must be carried over to give
        // 2, not shown as 1 unit and 24 sub-units.
        QTest::newRow("sub rounds up to a unit") << 1.999 << 24.0 << "lon" << 3 << "2 thùng";
        // The sign stands once, in front of the whole part, and covers both parts: -1 unit and 12
        // sub-units means 1.5 units less.
        QTest::newRow("negative") << -1.5 << 24.0 << "lon" << 3 << "-1 thùng + 12 lon";
        QTest::newRow("whole only") << 4.0 << 24.0 << "lon" << 3 << "4 thùng";
    }
    void fmtStock() {
        QFETCH(double, qty);
        QFETCH(double, rate);
        QFETCH(QString, subUnit);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it; an unqualified call would find the slot, which takes no arguments.
        QCOMPARE(::fmtStock("thùng", rate, subUnit, qty, decimals), text);
    }

    void fmtStockDelta_data() {
        QTest::addColumn<double>("change");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << 0.0 << "0 kg";
        QTest::newRow("tiny") << 0.0000001 << 0.0 << "0 kg";
        QTest::newRow("positive") << 2.0 << 0.0 << "+2 kg";
        // Changes below one unit keep up to three decimals, so -0.25 is not blurred; from one unit
        // on a single decimal is enough, and 1.26 becomes 1,3.
        QTest::newRow("negative small keeps three") << -0.25 << 0.0 << "-0,25 kg";
        QTest::newRow("one decimal from one unit") << 1.26 << 0.0 << "+1,3 kg";
        // A change that rounds to nothing must lose its sign too: 0.0004 reads "0 kg", not "+0
        // kg".
        QTest::newRow("below display precision") << 0.0004 << 0.0 << "0 kg";
        QTest::newRow("conversion") << -2.125 << 24.0 << "-2 kg + 3 lon";
        // 0.001 × 24 = 0.024 sub-units, which rounds to 0, so the text falls back to zero in the
        // main unit.
        QTest::newRow("sub-unit rounds to zero") << 0.001 << 24.0 << "0 kg";
    }
    void fmtStockDelta() {
        QFETCH(double, change);
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(::fmtStockDelta(change, "kg", rate > 0 ? "lon" : "", rate), text);
        StockItem i = item("0", "0");
        if (rate > 0) {
            i.conversionRate = *Decimal::fromDouble(rate);
            i.conversionUnit = "lon";
        }
        // The item's own method must give the same text as the free function, with the item's unit
        // and conversion fields in place of the arguments. Its stock of 0 plays no part in the
        // label of a change.
        QCOMPARE(i.formatDelta(*Decimal::fromDouble(change)), text);
    }

    void stats_data() {
        QTest::addColumn<QList<ProductModel>>("products");
        QTest::addColumn<QStringList>("recipeIds");
        QTest::addColumn<KhoStats>("stats");
        QTest::newRow("empty") << QList<ProductModel>{} << QStringList{} << KhoStats{};
        // The latest cost wins when there is one: 2 × 15,000 = 30,000, and not 24,000 from the
        // average.
        QTest::newRow("latest cost first") << QList<ProductModel>{product("a", "2", "0", "12000", "15000")} << QStringList{}
                                           << KhoStats{1, 0, 0, Decimal(30000)};
        QTest::newRow("average without latest") << QList<ProductModel>{product("a", "2", "0", "12000", "0")}
                                                << QStringList{} << KhoStats{1, 0, 0, Decimal(24000)};
        // Negative stock is worth nothing instead of lowering the total, so a product sold below
        // zero does not hide the value of others.
        QTest::newRow("negative adds nothing") << QList<ProductModel>{product("a", "-2", "0", "12000", "0")}
                                               << QStringList{} << KhoStats{1, 0, 0, Decimal()};
        // A product with a recipe still counts as low, 10 against a minimum of 20, but its 10 ×
        // 1,000 is left out of the value. The second product is both low and out, which makes two
        // low and one out.
        QTest::newRow("recipe tracked counts, not valued")
            << QList<ProductModel>{product("r", "10", "20", "1000", "0"), product("b", "0", "5", "1000", "0")}
            << QStringList{"r"} << KhoStats{2, 2, 1, Decimal()};
        // Nothing is rounded per product: 1.125 × 1000.5 = 1125.5625 and 0.333 × 0.35 = 0.11655,
        // together 1125.67905.
        QTest::newRow("fractions kept in full")
            << QList<ProductModel>{product("a", "1.125", "0", "0", "1000.5"), product("b", "0.333", "0", "0.35", "0")}
            << QStringList{} << KhoStats{2, 0, 0, d("1125.67905")};
        // Of the four, a sits at its minimum, b is empty, c is just above and d is negative but
        // untracked. Low therefore counts a and b, out counts only b, and d adds to the number of
        // products alone.
        QTest::newRow("low and out") << QList<ProductModel>{product("a", "5", "5", "0", "0"), product("b", "0", "5", "0", "0"),
                                                            product("c", "5.001", "5", "0", "0"), product("d", "-3", "0", "0", "0")}
                                     << QStringList{} << KhoStats{4, 2, 1, Decimal()};
    }
    void stats() {
        QFETCH(QList<ProductModel>, products);
        QFETCH(QStringList, recipeIds);
        QFETCH(KhoStats, stats);
        const QSet<QString> recipes(recipeIds.begin(), recipeIds.end());
        const KhoStats got = KhoRepository::computeStats(products, recipes);
        QCOMPARE(got.totalProducts, stats.totalProducts);
        QCOMPARE(got.lowCount, stats.lowCount);
        QCOMPARE(got.outCount, stats.outCount);
        // The values are compared as text, so a failure prints the decimals themselves.
        QCOMPARE(got.stockValue.toString(), stats.stockValue.toString());
        // The header reads only the figure columns; the same products as such rows give the same figures.
        QJsonArray rows;
        for (const ProductModel &p : products)
            rows.append(QJsonObject{{"id", p.id}, {"stock_qty", p.stockQty.toJson()}, {"min_stock", p.minStock.toJson()},
                                    {"cost_price", p.costPrice.toJson()}, {"cost_price_latest", p.costPriceLatest.toJson()}});
        const KhoStats fromRows = KhoRepository::computeStatsOfRows(rows, recipes);
        QCOMPARE(fromRows.totalProducts, stats.totalProducts);
        QCOMPARE(fromRows.lowCount, stats.lowCount);
        QCOMPARE(fromRows.outCount, stats.outCount);
        QCOMPARE(fromRows.stockValue.toString(), stats.stockValue.toString());
    }

    // Figure rows as the table interface may send them: nulls read as 0, as the catalogue reads
    // them; a row the catalogue would leave out is left out of every figure.
    void statsOfRows_data() {
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<KhoStats>("stats");
        // The valid row beside the bad ones: 2 in stock against a minimum of 5 is low but not out,
        // and 2 × 1,000 at the average cost is 2,000. When a neighbour is left out, the totals
        // must stay exactly at these figures.
        const QJsonObject good{{"id", "a"}, {"stock_qty", 2}, {"min_stock", 5}, {"cost_price", 1000}, {"cost_price_latest", 0}};
        QTest::newRow("fraction at the latest cost") << QJsonArray{QJsonObject{{"id", "a"}, {"stock_qty", 2.5}, {"min_stock", 0},
                                                                   {"cost_price", 1000}, {"cost_price_latest", 1200}}}
                                         << KhoStats{1, 0, 0, Decimal(3000)};
        // The null minimum makes the product untracked, and the null latest cost lets the average
        // apply: 3 × 700 = 2,100.
        QTest::newRow("nulls are zero") << QJsonArray{QJsonObject{{"id", "a"}, {"stock_qty", 3}, {"min_stock", QJsonValue()},
                                                                  {"cost_price", 700}, {"cost_price_latest", QJsonValue()}}}
                                        << KhoStats{1, 0, 0, Decimal(2100)};
        // With no stock column the quantity is 0 against a minimum of 1, so the row counts as both
        // low and out and adds no value.
        QTest::newRow("absent columns are zero") << QJsonArray{QJsonObject{{"id", "a"}, {"min_stock", 1}}}
                                                 << KhoStats{1, 1, 1, Decimal()};
        QTest::newRow("no id left out") << QJsonArray{good, QJsonObject{{"stock_qty", 1}, {"min_stock", 5}}}
                                        << KhoStats{1, 1, 0, Decimal(2000)};
        // The text "12" is not converted to a number. The whole row is dropped, so it is missing
        // from the product count too, not merely valued at 0.
        QTest::newRow("figure not a number left out")
            << QJsonArray{good, QJsonObject{{"id", "b"}, {"stock_qty", "12"}, {"min_stock", 5}}}
            << KhoStats{1, 1, 0, Decimal(2000)};
        QTest::newRow("not a row left out") << QJsonArray{good, QJsonValue(7)} << KhoStats{1, 1, 0, Decimal(2000)};
    }
    void statsOfRows() {
        QFETCH(QJsonArray, rows);
        QFETCH(KhoStats, stats);
        const KhoStats got = KhoRepository::computeStatsOfRows(rows, {});
        QCOMPARE(got.totalProducts, stats.totalProducts);
        QCOMPARE(got.lowCount, stats.lowCount);
        QCOMPARE(got.outCount, stats.outCount);
        QCOMPARE(got.stockValue.toString(), stats.stockValue.toString());
    }

    void tags_data() {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QVariant>("joined");
        // An invalid variant stands for no value, in the input and in the joined result. Joining
        // an empty list must give no value, not an empty text.
        QTest::newRow("none") << QVariant() << QStringList{} << QVariant();
        QTest::newRow("empty text") << QVariant(QString()) << QStringList{} << QVariant();
        QTest::newRow("bare comma") << QVariant("Rau củ quả,Hải sản tươi") << QStringList{"Rau củ quả", "Hải sản tươi"}
                                    << QVariant("Rau củ quả, Hải sản tươi");
        // Each piece is trimmed and blank pieces are dropped, so stray commas do not create tags.
        // Joining writes a comma and a space, which means a split and join tidies the stored text
        // instead of reproducing it.
        QTest::newRow("blanks and empties") << QVariant(" Khác , ,  Nấm rừng ,") << QStringList{"Khác", "Nấm rừng"}
                                            << QVariant("Khác, Nấm rừng");
    }
    void tags() {
        QFETCH(QVariant, text);
        QFETCH(QStringList, tags);
        QFETCH(QVariant, joined);
        // A null string inside a variant is still a valid variant, so the "empty text" row arrives
        // as a present but empty text and the "none" row as no value. Both have to split into no
        // tags.
        const std::optional<QString> in = text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt;
        QCOMPARE(splitSupplierTags(in), tags);
        const std::optional<QString> out = joinSupplierTags(tags);
        QCOMPARE(out.has_value(), joined.isValid());
        if (out) QCOMPARE(*out, joined.toString());
    }

    void supplierRows() {
        const SupplierModel s = SupplierModel::fromMap(QJsonObject{
            {"id", "s1"}, {"name", "An Phát"}, {"phone", QJsonValue::Null}, {"contact_person", "Chị Lan"},
            {"payment_terms", "Công nợ 7 ngày"}, {"bank_account", "VCB 0123"}});
        QCOMPARE(s.contactPerson, std::optional<QString>("Chị Lan"));
        QCOMPARE(s.paymentTerms, std::optional<QString>("Công nợ 7 ngày"));
        QCOMPARE(s.bankAccount, std::optional<QString>("VCB 0123"));
        QVERIFY(!s.phone);
        // Id and name are required, and the id must be text: a row without a name and one with a
        // numeric id both throw instead of giving a half-filled supplier.
        QVERIFY_THROWS_EXCEPTION(AppException, SupplierModel::fromMap(QJsonObject{{"id", "s2"}}));
        QVERIFY_THROWS_EXCEPTION(AppException, SupplierModel::fromMap(QJsonObject{{"id", 5}, {"name", "x"}}));
        SupplierFields f;
        f.name = "An Phát";
        const QJsonObject columns = f.toColumns();
        // The unset fields are part of the nine columns. Adding a supplier column changes this
        // number.
        QCOMPARE(columns.size(), 9);
        // isNull is false for a key that is absent, so these two checks prove that an unset field
        // is sent as an explicit null and not left out.
        QVERIFY(columns.value("phone").isNull());
        QVERIFY(columns.value("category").isNull());
        // The store is not among the columns, so whoever saves a supplier has to provide it
        // separately.
        QVERIFY(!columns.contains("store_id"));
    }

    void plainRealText_data() {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("text");
        // Whole numbers keep one decimal, "5.0", so the text still reads as a real number; this
        // form uses a point, unlike the comma in the labels for users.
        QTest::newRow("whole") << "5" << "5.0";
        QTest::newRow("half") << "2.5" << "2.5";
        QTest::newRow("three decimals") << "0.125" << "0.125";
    }
    void plainRealText() {
        QFETCH(QString, qty);
        QFETCH(QString, text);
        QCOMPARE(::plainRealText(*Decimal::parse(qty)), text);
    }

    // The key stays while the content does; a success or new content takes a new one.
    void receiptKeeper() {
        // The counter is captured by reference and declared before the keeper, so it outlives it.
        // Numbered keys also show how often a key was made: a needless extra one would shift every
        // later number.
        int made = 0;
        StockReceiptKeeper keeper([&made] { return QStringLiteral("key-%1").arg(++made); });
        StockReceipt r;
        r.productId = "p";
        r.quantity = 4;
        r.unitCost = 30000;
        r.fundType = "cash";
        QCOMPARE(keeper.prepare(r).movementId, QString("key-1"));
        // Preparing the same receipt again must return the same key, so a repeated attempt can be
        // recognised as the same movement.
        QCOMPARE(keeper.prepare(r).movementId, QString("key-1"));
        StockReceipt other = r;
        other.fundType = "bank";
        QCOMPARE(keeper.prepare(other).movementId, QString("key-2"));
        // Going back to the first receipt does not bring key-1 back: only the last prepared
        // content is remembered, so this counts as new content.
        QCOMPARE(keeper.prepare(r).movementId, QString("key-3"));
        // After a booking the key is used up. The same content prepared again is a new delivery
        // and needs its own key, otherwise it would look like a repeat of the one already booked.
        keeper.booked();
        QCOMPARE(keeper.prepare(r).movementId, QString("key-4"));
    }
};

QTEST_GUILESS_MAIN(TestStockItem)
#include "test_stock_item.moc"
