/*
 * Checks how product rows become ProductModel values, and what is then done with those values:
 * copying, comparing lists and making stock items. A row takes one of two paths, from a parsed
 * QJsonObject through fromMap() or read(), or straight from a list's text through
 * ProductRowReader::readList(), and the tests hold both to the same products and the same failure
 * messages. When the text scanner declines a text it must answer none and leave the caller's list
 * untouched. Slots ending in _data fill a table first, and the slot of the same name then runs
 * once for each of its rows.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "core/models/product_model.h"
#include "core/models/stock_item.h"
#include "core/repositories/core_product_repository.h"
#include "core/utils/app_error.h"

namespace {

// A complete row as the back end returns it.
QJsonObject fullRow() {
    // Most values differ from the defaults (unit "ly" and not "phần", station "bep_bar" and not
    // "nong", not available, a topping), so a column that is not read shows up as a default. The
    // two cost prices differ as well, which reveals a mix-up between them.
    return QJsonObject{
        {"id", "p1"},           {"store_id", "s1"},          {"name", "Cà phê sữa"},   {"sku", "CF01"},
        {"category", "Đồ uống"}, {"unit", "ly"},              {"product_type", "finished"}, {"stock_qty", 12.5},
        {"min_stock", 2},       {"sell_price", 25000},       {"cost_price", 0.35},     {"cost_price_latest", 9000},
        {"image_url", "http://127.0.0.1/a.jpg"}, {"station_code", "bep_bar"}, {"is_available", false},
        {"is_active", true},    {"is_deleted", false},       {"is_topping", true},     {"topping_unit", "viên"},
        {"conversion_rate", 385}, {"conversion_unit", "ml"}, {"created_at", "2026-01-05T03:00:00.000Z"},
        {"updated_at", qint64(1767582000000)}};
}

// Leaves the other fields at their defaults, so two calls with the same id compare equal. The list
// test further down writes its JSON to match the name and store set here.
ProductModel plain(const QString &id) {
    ProductModel p;
    p.id = id;
    p.storeId = QStringLiteral("s1");
    p.name = QStringLiteral("Món ") + id;
    return p;
}

// Gives the message of the failure, or an empty string when the row reads well. Only AppException
// is caught; another exception would escape and fail the test.
QString failureOf(const QJsonObject &row) {
    try {
        ProductModel::fromMap(row);
    } catch (const AppException &e) {
        return e.message();
    }
    return {};
}

// A list's text read by the row scanner: the products it gives, and each row left out as its id
// and why.
struct ListRead {
    // Counts the elements of the list, including those left out, so it can exceed the number of
    // products. None means the scanner declined the text, which differs from 0 for an empty list.
    std::optional<qsizetype> rows;
    QList<ProductModel> products;
    QStringList skipped;
};
// Takes the reader from the caller, so that a test can use one reader for several texts and see
// whether anything is carried over between them.
ListRead readList(const QByteArray &json, ProductRowReader &reader) {
    ListRead out;
    out.rows = reader.readList(json, out.products, [&](const QString &id, const QString &message) {
        // The id comes first, then a bar, then the message; the expected lists in the tests are
        // put together the same way.
        out.skipped << id + u'|' + message;
    });
    return out;
}
// Uses a new reader for each text, for tests where earlier reads must not matter.
ListRead readList(const QByteArray &json) {
    ProductRowReader reader;
    return readList(json, reader);
}

}  // namespace

namespace QTest {
// QCOMPARE prints values through these specialisations when it fails. They have to stand before
// the first comparison that uses them, since a template may not be specialised after it has been
// instantiated.
template <>
inline char *toString(const Decimal &value) {
    return QTest::toString(value.toString());
}
// The test library frees the returned text with delete[], so even the fixed word has to be a copy
// on the heap and not a literal.
template <>
inline char *toString(const std::optional<QString> &value) {
    return value ? QTest::toString(*value) : qstrdup("none");
}
template <>
inline char *toString(const ProductModel &p) {
    // Quotes keep an empty text ("") apart from an absent one (none); without them a mismatch
    // between the two would be hard to read.
    auto text = [](const std::optional<QString> &t) { return t ? '"' + *t + '"' : QStringLiteral("none"); };
    auto flag = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    // Fields appear in a fixed order on one line. A field that equality compares but this list
    // lacks would make a failed comparison print two identical texts, so extend the list along
    // with the model.
    const QStringList fields{p.id, p.storeId, p.name, text(p.sku), text(p.category), p.unit, p.productType,
                             p.stockQty.toString(), p.minStock.toString(), p.sellPrice.toString(),
                             p.costPrice.toString(), p.costPriceLatest.toString(), text(p.imageUrl), p.stationCode,
                             flag(p.isAvailable), flag(p.isActive), flag(p.isDeleted), flag(p.isTopping),
                             p.toppingUnit, p.conversionRate.toString(), p.conversionUnit};
    return QTest::toString(fields.join(u'|'));
}
}  // namespace QTest

using Products = QList<ProductModel>;
// Test columns travel through Qt's meta-type system, so the list and the model are declared to it
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Products)
Q_DECLARE_METATYPE(ProductModel)

class TestProductModel : public QObject {
    Q_OBJECT

private slots:
    void everyColumn() {
        const ProductModel p = ProductModel::fromMap(fullRow());
        QCOMPARE(p.id, QString("p1"));
        QCOMPARE(p.storeId, QString("s1"));
        QCOMPARE(p.sku, std::optional<QString>("CF01"));
        QCOMPARE(p.category, std::optional<QString>("Đồ uống"));
        QCOMPARE(p.unit, QString("ly"));
        // The expected value is parsed from text, so it never passes through a double and is
        // exactly 12.5.
        QCOMPARE(p.stockQty, *Decimal::parse(u"12.5"));
        QCOMPARE(p.minStock, Decimal(2));
        QCOMPARE(p.sellPrice, Decimal(25000));
        QCOMPARE(p.costPrice, *Decimal::parse(u"0.35"));
        QCOMPARE(p.costPriceLatest, Decimal(9000));
        QCOMPARE(p.imageUrl, std::optional<QString>("http://127.0.0.1/a.jpg"));
        QCOMPARE(p.stationCode, QString("bep_bar"));
        QCOMPARE(p.isAvailable, false);
        QCOMPARE(p.isTopping, true);
        QCOMPARE(p.toppingUnit, QString("viên"));
        QCOMPARE(p.conversionRate, Decimal(385));
        QCOMPARE(p.conversionUnit, QString("ml"));
    }

    // An absent key and an explicit null have to end in the same defaults, so both run against one
    // set of checks.
    void absentColumnsTakeTheirDefaults_data() {
        QTest::addColumn<bool>("asNull");
        QTest::newRow("missing") << false;
        QTest::newRow("null") << true;
    }
    void absentColumnsTakeTheirDefaults() {
        QFETCH(bool, asNull);
        QJsonObject row{{"id", "p1"}, {"name", "Trà đá"}};
        // Takes the column names from the full row, so a column added there is also tried as null
        // here. The id and name are left alone because a null in either is a failure, not a
        // default.
        if (asNull)
            for (const QString &key : fullRow().keys())
                if (key != "id" && key != "name") row.insert(key, QJsonValue::Null);
        const ProductModel p = ProductModel::fromMap(row);
        QCOMPARE(p.storeId, QString(""));
        // Optional texts stay none, while the store id above, a plain text, becomes empty. Code
        // that tells "no category" from an empty one depends on this.
        QCOMPARE(p.sku, std::optional<QString>());
        QCOMPARE(p.category, std::optional<QString>());
        QCOMPARE(p.unit, QString("phần"));
        QCOMPARE(p.productType, QString("finished"));
        QCOMPARE(p.stockQty, Decimal(0));
        QCOMPARE(p.sellPrice, Decimal(0));
        QCOMPARE(p.imageUrl, std::optional<QString>());
        QCOMPARE(p.stationCode, QString("nong"));
        // A row that says nothing about its flags gives a product that is active and available,
        // and neither deleted nor a topping.
        QCOMPARE(p.isAvailable, true);
        QCOMPARE(p.isActive, true);
        QCOMPARE(p.isDeleted, false);
        QCOMPARE(p.isTopping, false);
        QCOMPARE(p.toppingUnit, QString("phần"));
        QCOMPARE(p.conversionRate, Decimal(0));
        QCOMPARE(p.conversionUnit, QString(""));
    }

    void wrongKindsFail_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value");
        // Undefined marks a column to be taken out of the row, because a missing key cannot be
        // written as an ordinary value.
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("id null") << "id" << QJsonValue(QJsonValue::Null);
        QTest::newRow("id a number") << "id" << QJsonValue(7);
        QTest::newRow("name missing") << "name" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("name null") << "name" << QJsonValue(QJsonValue::Null);
        QTest::newRow("name a bool") << "name" << QJsonValue(true);
        // The id and name fail even when null, but these columns accept null, so they are tried
        // only with wrong kinds: a number and a list.
        for (const char *text : {"store_id", "sku", "category", "unit", "product_type", "image_url", "station_code",
                                 "topping_unit", "conversion_unit"}) {
            QTest::newRow(qPrintable(QString("%1 a number").arg(text))) << text << QJsonValue(1);
            QTest::newRow(qPrintable(QString("%1 a list").arg(text))) << text << QJsonValue(QJsonArray{"a"});
        }
        // "25000" would convert cleanly, yet it has to fail: the reader never turns text into a
        // number. A bool is not taken as 0 either.
        for (const char *number : {"stock_qty", "min_stock", "sell_price", "cost_price", "cost_price_latest",
                                   "conversion_rate"}) {
            QTest::newRow(qPrintable(QString("%1 a text").arg(number))) << number << QJsonValue("25000");
            QTest::newRow(qPrintable(QString("%1 a bool").arg(number))) << number << QJsonValue(false);
        }
        // The same strictness for flags: neither "true" nor 1 stands for true.
        for (const char *flag : {"is_available", "is_active", "is_deleted", "is_topping"}) {
            QTest::newRow(qPrintable(QString("%1 a text").arg(flag))) << flag << QJsonValue("true");
            QTest::newRow(qPrintable(QString("%1 a number").arg(flag))) << flag << QJsonValue(1);
        }
    }
    void wrongKindsFail() {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        // Starts from a row known to read well, so the one changed column is the only possible
        // cause of the failure.
        QJsonObject row = fullRow();
        if (value.isUndefined()) row.remove(column);
        else row.insert(column, value);
        const QString failure = failureOf(row);
        // A row that is wrongly accepted gives an empty failure, which does not contain the
        // column's name, so this one check covers both acceptance and a message about another
        // column.
        QVERIFY2(failure.contains(column), qPrintable(failure));
    }

    // Rows as the server's text, each read whole: every field against the product it must give,
    // or the exact failure (the first wrong column in reading order).
    void rowsAsTheServerSendsThem_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ProductModel>("expected");
        QTest::addColumn<QString>("failure");
        // Builds the expected product from the same id and name that the row helper below writes;
        // the edit then sets just what the case is about.
        auto product = [](const std::function<void(ProductModel &)> &edit) {
            ProductModel p;
            p.id = QStringLiteral("p1");
            p.name = QStringLiteral("Trà đào");
            edit(p);
            return p;
        };
        // Adds the comma only when something follows, so row("") is still valid JSON with just the
        // id and name.
        auto row = [](const char *rest) {
            return QByteArray(R"({"id":"p1","name":"Trà đào")") + (*rest ? "," : "") + rest + "}";
        };
        const auto same = [](ProductModel &) {};
        // In failing cases the product is a filler that is never compared; only the message
        // counts.
        QTest::newRow("an empty row") << QByteArray("{}") << ProductModel() << "products.id: missing";
        QTest::newRow("only id and name") << row("") << product(same) << "";
        QTest::newRow("every other column null")
            << row(R"("store_id":null,"sku":null,"category":null,"unit":null,"product_type":null,"stock_qty":null,)"
                   R"("min_stock":null,"sell_price":null,"cost_price":null,"cost_price_latest":null,"image_url":null,)"
                   R"("station_code":null,"is_available":null,"is_active":null,"is_deleted":null,"is_topping":null,)"
                   R"("topping_unit":null,"conversion_rate":null,"conversion_unit":null)")
            << product(same) << "";
        // Here the product type, the active flag and the deleted flag also differ from their
        // defaults, unlike in the full row at the top.
        QTest::newRow("every column set")
            << row(R"("store_id":"s1","sku":"CF01","category":"Đồ uống","unit":"ly","product_type":"semi_finished",)"
                   R"("stock_qty":12.5,"min_stock":2,"sell_price":25000,"cost_price":0.35,"cost_price_latest":9000,)"
                   R"("image_url":"http://127.0.0.1/a.jpg","station_code":"bep_bar","is_available":false,)"
                   R"("is_active":false,"is_deleted":true,"is_topping":true,"topping_unit":"viên",)"
                   R"("conversion_rate":385,"conversion_unit":"ml","created_at":"2026-01-05T03:00:00Z","updated_at":1)")
            << product([](ProductModel &p) {
                   p.storeId = "s1";
                   p.sku = "CF01";
                   p.category = "Đồ uống";
                   p.unit = "ly";
                   p.productType = "semi_finished";
                   p.stockQty = *Decimal::parse(u"12.5");
                   p.minStock = 2;
                   p.sellPrice = 25000;
                   p.costPrice = *Decimal::parse(u"0.35");
                   p.costPriceLatest = 9000;
                   p.imageUrl = "http://127.0.0.1/a.jpg";
                   p.stationCode = "bep_bar";
                   p.isAvailable = false;
                   p.isActive = false;
                   p.isDeleted = true;
                   p.isTopping = true;
                   p.toppingUnit = "viên";
                   p.conversionRate = 385;
                   p.conversionUnit = "ml";
               })
            << "";
        // The name arrives as escapes but has to equal the plain "Trà đào" that the product helper
        // sets.
        QTest::newRow("Vietnamese written as escapes")
            << QByteArray(R"({"id":"p1","name":"Tr\u00e0 \u0111\u00e0o","category":"\u0110\u1ed3 u\u1ed1ng","unit":"vi\u00ean"})")
            << product([](ProductModel &p) {
                   p.category = "Đồ uống";
                   p.unit = "viên";
               })
            << "";
        // A default replaces only what is missing or null. An empty unit stays empty and does not
        // become "phần", and an empty sku is a present text, not none.
        QTest::newRow("empty texts are kept, not defaulted")
            << row(R"("store_id":"","sku":"","category":"","unit":"","station_code":"","topping_unit":"")")
            << product([](ProductModel &p) {
                   p.sku = "";
                   p.category = "";
                   p.unit = "";
                   p.stationCode = "";
                   p.toppingUnit = "";
               })
            << "";
        // Keys match exactly, including case and blanks, and a "unit" inside a nested object is
        // not the row's own. The product therefore keeps its default unit.
        QTest::newRow("other columns and other spellings are not read")
            << row(R"("Unit":"kg","UNIT":"kg","unit ":"kg","barcode":["8934"],"extra":{"unit":"kg"},"zz":1)")
            << product(same) << "";
        // Values are rounded to six decimals, so 12.3456789 becomes 12.345679, and the exponent
        // form 2.5e4 is the same 25000 as plain digits.
        QTest::newRow("numbers: negative, exponent, six decimals")
            << row(R"("stock_qty":-3.5,"sell_price":2.5e4,"cost_price":12.3456789,"conversion_rate":0.001)")
            << product([](ProductModel &p) {
                   p.stockQty = *Decimal::parse(u"-3.5");
                   p.sellPrice = 25000;
                   p.costPrice = *Decimal::parse(u"12.345679");
                   p.conversionRate = *Decimal::parse(u"0.001");
               })
            << "";
        // This is 2^53 + 1, the first whole number a double cannot hold. It is refused rather than
        // silently rounded to a neighbouring price.
        QTest::newRow("a price beyond the range") << row(R"("sell_price":9007199254740993)") << ProductModel()
                                                  << "products.sell_price: out of range";
        QTest::newRow("a number sent as text") << row(R"("sell_price":"25000")") << ProductModel()
                                               << "products.sell_price: not a number";
        QTest::newRow("a stock sent as text") << row(R"("stock_qty":"1.5")") << ProductModel()
                                              << "products.stock_qty: not a number";
        QTest::newRow("a flag sent as text") << row(R"("is_available":"false")") << ProductModel()
                                             << "products.is_available: not a bool";
        QTest::newRow("a flag sent as a number") << row(R"("is_topping":0)") << ProductModel()
                                                 << "products.is_topping: not a bool";
        QTest::newRow("a text column holding an object") << row(R"("sku":{"code":"CF01"})") << ProductModel()
                                                         << "products.sku: not a text";
        // The reader looks columns up in its own fixed order, not in the order of the text: the
        // name stands first here and is wrong, yet the missing id is reported.
        QTest::newRow("id missing before a wrong name") << QByteArray(R"({"name":7,"category":1})") << ProductModel()
                                                        << "products.id: missing";
        QTest::newRow("id a number") << QByteArray(R"({"id":1,"name":"x"})") << ProductModel() << "products.id: not a text";
        QTest::newRow("name null") << QByteArray(R"({"id":"p1","name":null})") << ProductModel() << "products.name: missing";
        // The store is read before the name, so its error wins although it is written last. Moving
        // a read in the model changes which message comes out.
        QTest::newRow("the store before the name")
            << QByteArray(R"({"id":"p1","name":false,"store_id":5})") << ProductModel() << "products.store_id: not a text";
        QTest::newRow("the name before the category")
            << QByteArray(R"({"id":"p1","name":7,"category":1})") << ProductModel() << "products.name: not a text";
        // Three columns are wrong. The minimum stock is read before the latest cost and the flags,
        // so it is the one reported, although it comes last in the text.
        QTest::newRow("prices before the flags")
            << row(R"("is_active":"yes","cost_price_latest":"9000","min_stock":true)") << ProductModel()
            << "products.min_stock: not a number";
        // Of these three wrong columns the topping unit is read first, ahead of the conversion
        // rate and the conversion unit.
        QTest::newRow("the rate before its unit")
            << row(R"("conversion_unit":3,"conversion_rate":"x","topping_unit":false)") << ProductModel()
            << "products.topping_unit: not a text";
    }
    void rowsAsTheServerSendsThem() {
        QFETCH(QByteArray, json);
        QFETCH(ProductModel, expected);
        QFETCH(QString, failure);
        QJsonParseError error;
        const QJsonObject row = QJsonDocument::fromJson(json, &error).object();
        // Makes sure the table's text is valid JSON, so that a failure below comes from the model
        // and not from a slip in the test data.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(failureOf(row), failure);
        // Only for rows that should read well, as fromMap would throw for the others.
        if (failure.isEmpty()) QCOMPARE(ProductModel::fromMap(row), expected);
        // The same row in a list's text, read without a document, the same way.
        const ListRead list = readList("[" + json + "]");
        // A row that fails still counts as one row of the list.
        QCOMPARE(list.rows, std::optional<qsizetype>(1));
        // An id that is not a text turns into an empty string here, so for the id 1 the entry is
        // "|products.id: not a text".
        QCOMPARE(list.skipped, failure.isEmpty() ? QStringList() : QStringList{row.value("id").toString() + u'|' + failure});
        QCOMPARE(list.products, failure.isEmpty() ? QList<ProductModel>{expected} : QList<ProductModel>{});
    }

    // Lists whose text the row scanner takes: every row as the document reader reads the same
    // text, row by row, and each row left out with its id and why.
    void listTextReadsAsItsDocument_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qsizetype>("rows");
        QTest::newRow("empty") << QByteArray("[]") << qsizetype(0);
        // Uses the four blanks that JSON allows (space, tab, line feed and carriage return),
        // before, inside and after the list.
        QTest::newRow("empty with blanks") << QByteArray(" \n[ \t]\r\n") << qsizetype(0);
        QTest::newRow("an empty row") << QByteArray("[{}]") << qsizetype(1);
        // Columns come and go and change places from row to row, so a scanner that expected the
        // layout of the previous row would misread the next.
        QTest::newRow("rows of other columns in other orders")
            << QByteArray(R"([{"id":"a","name":"A","unit":"ly"},{"name":"B","id":"b"},)"
                          R"({"id":"c","name":"C","unit":"ly","sku":null},{"id":"d","name":"D","unit":"ly"}])")
            << qsizetype(4);
        // An element that is not an object reads as an empty row and is left out for its missing
        // id, but it keeps its place in the count: 2 good rows + 5 others = 7.
        QTest::newRow("rows that are not objects")
            << QByteArray(R"([{"id":"a","name":"A"},5,"x",null,true,[1],{"id":"b","name":"B"}])") << qsizetype(7);
        // The backslashes are doubled for C++, so the reader sees real JSON escapes. The surrogate
        // pair has to join into one character, and the escaped zero must not cut the text short.
        QTest::newRow("escapes in values")
            << QByteArray("[{\"id\":\"a\\\"b\",\"name\":\"\\u0054r\\u00e0 \\\\ \\/ \\b\\f\\n\\r\\t\","
                          "\"category\":\"\\ud83d\\ude00 \\u0000\"}]")
            << qsizetype(1);
        // "Trà" comes once in plain letters, once with an escape, and again after another
        // category. The spellings differ in bytes but have to give equal texts.
        QTest::newRow("a repeated text written two ways")
            << QByteArray(R"([{"id":"a","name":"A","category":"Trà","unit":"ly"},{"id":"b","name":"B","category":"Tr\u00e0","unit":"ly"},)"
                          R"({"id":"c","name":"C","category":"Cà phê","unit":"ly"},{"id":"d","name":"D","category":"Trà","unit":"lon"}])")
            << qsizetype(4);
        // Covers the capital E, minus zero, and values that lie halfway at the sixth decimal,
        // where the two paths could round differently. 0e-400 really is zero, so its huge exponent
        // loses nothing and the scanner takes it.
        QTest::newRow("numbers as JSON writes them")
            << QByteArray(R"([{"id":"a","name":"A","sell_price":1E+2,"stock_qty":-0,"min_stock":2.5e-1,)"
                          R"("cost_price":12.3456785,"cost_price_latest":0.0000005,"conversion_rate":0e-400}])")
            << qsizetype(1);
        // Only the middle row is left out; the rows before and after it still have to arrive.
        QTest::newRow("a number past the range among good rows")
            << QByteArray(R"([{"id":"a","name":"A"},{"id":"b","name":"B","sell_price":9007199254740993},{"id":"c","name":"C"}])")
            << qsizetype(3);
        QTest::newRow("blanks everywhere")
            << QByteArray("  [ { \"id\" : \"a\" ,\n\"name\"\t: \"A\" , \"is_topping\" : true } ,{\"id\":\"b\",\"name\":\"B\"}\n]  ")
            << qsizetype(2);
        // The brackets inside the quoted "]}" must not close anything. The scanner has to get past
        // the nested value correctly to reach the sku, whose list then makes the row fail.
        QTest::newRow("nested values")
            << QByteArray("[{\"id\":\"a\",\"name\":\"A\",\"extra\":{\"unit\":\"kg\",\"x\":[1,{\"y\":\"]}\"}]},\"sku\":[\"CF01\"]}]") << qsizetype(1);
        // The first two rows are reported with an empty id, as neither has a text there; the third
        // fails on its name and is reported under "c".
        QTest::newRow("a row without an id")
            << QByteArray(R"([{"id":7,"name":"A"},{"name":"B"},{"id":"c","name":false}])") << qsizetype(3);
    }
    void listTextReadsAsItsDocument() {
        QFETCH(QByteArray, json);
        QFETCH(qsizetype, rows);
        ListRead byDocument;
        // Builds the expected result by reading each parsed object on its own, collecting failures
        // in the same form as the list helper.
        ProductRowReader objects;
        const QJsonArray array = QJsonDocument::fromJson(json).array();
        for (const QJsonValue &row : array) {
            try {
                byDocument.products << objects.read(row.toObject());
            } catch (const AppException &e) {
                byDocument.skipped << row.toObject().value("id").toString() + u'|' + e.message();
            }
        }
        // Guards the table itself: a text that did not parse would give an empty array, and two
        // empty results would then agree without proving anything.
        QCOMPARE(array.size(), rows);
        const ListRead byText = readList(json);
        QCOMPARE(byText.rows, std::optional<qsizetype>(rows));
        // Compares the order too, so rows have to be reported in the order of the text.
        QCOMPARE(byText.skipped, byDocument.skipped);
        QCOMPARE(byText.products, byDocument.products);
    }

    // Text the row scanner leaves to the document reader: it answers none and leaves the list
    // as it was, even when earlier rows of the same text had read well.
    void listTextLeftToTheDocument_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no text") << QByteArray("");
        QTest::newRow("an object") << QByteArray(R"({"id":"p1","name":"x"})");
        // The list itself is complete and good, so the scanner has to look past its end before it
        // hands any products over.
        QTest::newRow("text after the list") << QByteArray(R"([{"id":"p1","name":"x"}] x)");
        QTest::newRow("unterminated") << QByteArray(R"([{"id":"p1","name":"x"})");
        // Valid JSON whose key is "name" once decoded. The scanner does not decode keys, so it
        // declines the text instead of treating the column as unknown.
        QTest::newRow("a key written with escapes") << QByteArray(R"([{"id":"p1","na\u006de":"x"}])");
        QTest::newRow("a key twice") << QByteArray(R"([{"id":"p1","name":"x","name":"y"}])");
        // The repeated key is in a column the model does not read, and in the second row. The
        // first product has been read by then and must not stay in the caller's list.
        QTest::newRow("a later row with a key twice")
            << QByteArray(R"([{"id":"p1","name":"x"},{"id":"p2","name":"y","zz":1,"zz":2}])");
        // JSON allows a tab inside a text only as an escape; this one is a raw control character.
        QTest::newRow("a tab inside a text") << QByteArray("[{\"id\":\"p1\",\"name\":\"a\tb\"}]");
        // The byte 0xff never occurs in UTF-8.
        QTest::newRow("a byte that is not UTF-8") << QByteArray("[{\"id\":\"p1\",\"name\":\"\xff\"}]");
        QTest::newRow("an unknown escape") << QByteArray(R"([{"id":"p1","name":"\x41"}])");
        QTest::newRow("a short unicode escape") << QByteArray(R"([{"id":"p1","name":"\u00e"}])");
        QTest::newRow("a number past a double") << QByteArray(R"([{"id":"p1","name":"x","sell_price":1e400}])");
        // Not zero, but too small for a double, which would turn it into 0. That sets it apart
        // from the 0e-400 the scanner accepts.
        QTest::newRow("a number that underflows") << QByteArray(R"([{"id":"p1","name":"x","sell_price":1e-400}])");
        // A double can still hold this smallest of values, yet the scanner already declines near
        // that edge.
        QTest::newRow("a number near underflow") << QByteArray(R"([{"id":"p1","name":"x","sell_price":-5e-324}])");
        QTest::newRow("a number with a leading zero") << QByteArray(R"([{"id":"p1","name":"x","sell_price":01}])");
        QTest::newRow("a number with a plus") << QByteArray(R"([{"id":"p1","name":"x","sell_price":+1}])");
        // The broken brackets are in a column the model ignores; a value that is passed over still
        // has to be well formed.
        QTest::newRow("a broken nested value") << QByteArray(R"([{"id":"p1","name":"x","extra":[1,}])");
        QTest::newRow("a trailing comma") << QByteArray(R"([{"id":"p1","name":"x"},])");
    }
    void listTextLeftToTheDocument() {
        QFETCH(QByteArray, json);
        ProductRowReader reader;
        // The list starts with a product in it, so the test can tell "left as it was" from
        // "emptied".
        QList<ProductModel> products{plain("kept")};
        const std::optional<qsizetype> rows = reader.readList(json, products, [](const QString &, const QString &) {
            // QFAIL returns only from this lambda; the test is marked as failed but runs on to the
            // checks below.
            QFAIL("no row is read from text the scanner leaves");
        });
        // None and not 0: the caller needs the difference to know that the document reader has to
        // take over.
        QCOMPARE(rows, std::nullopt);
        QCOMPARE(products, QList<ProductModel>{plain("kept")});
        // The reader goes on reading the next list.
        const ListRead next = readList(R"([{"id":"p1","name":"Món p1","store_id":"s1"}])", reader);
        // The same reader has just given up on a text, so this fails if half-read rows or a
        // position in the old text were left behind.
        QCOMPARE(next.products, QList<ProductModel>{plain("p1")});
    }

    void integerAndRealAreTheSameNumber() {
        QJsonObject asInteger = fullRow();
        asInteger.insert("sell_price", 25000);
        asInteger.insert("stock_qty", 1);
        // A parsed whole number may be held as an integer or as a double, depending on how it was
        // written. Both have to give the same price, or equal products would compare as changed.
        QJsonObject asReal = QJsonDocument::fromJson(R"({"id":"p1","name":"x","sell_price":25000.0,"stock_qty":1.0})").object();
        asInteger = QJsonDocument::fromJson(R"({"id":"p1","name":"x","sell_price":25000,"stock_qty":1})").object();
        QCOMPARE(ProductModel::fromMap(asInteger), ProductModel::fromMap(asReal));
        QCOMPARE(ProductModel::fromMap(asReal).sellPrice, Decimal(25000));
    }

    void copyWithChangesOnlyCategoryAndAvailability() {
        const ProductModel p = ProductModel::fromMap(fullRow());
        const ProductModel recategorised = p.copyWith(std::optional<QString>("Combo"));
        QCOMPARE(recategorised.category, std::optional<QString>("Combo"));
        QCOMPARE(recategorised.isAvailable, p.isAvailable);
        // An empty optional text clears the category, while the bare std::nullopt used below
        // leaves it alone. The two must not be confused when calling copyWith.
        const ProductModel cleared = p.copyWith(std::optional<QString>());
        QCOMPARE(cleared.category, std::optional<QString>());
        // The full row is not available, so passing true is a real change.
        const ProductModel resumed = p.copyWith(std::nullopt, true);
        QCOMPARE(resumed.category, p.category);
        QCOMPARE(resumed.isAvailable, true);
        // Comparing the whole product shows that no other field moved, which checks on single
        // fields would not.
        ProductModel expected = p;
        expected.isAvailable = true;
        QCOMPARE(resumed, expected);
    }

    void sameProductSnapshot_data() {
        QTest::addColumn<bool>("havePrevious");
        QTest::addColumn<Products>("previous");
        QTest::addColumn<Products>("next");
        QTest::addColumn<bool>("same");
        const Products two{plain("a"), plain("b")};
        // Without a previous list the answer is "not the same" even when the new list is empty, so
        // a first load counts as a change.
        QTest::newRow("no previous list") << false << Products{} << Products{} << false;
        QTest::newRow("both empty") << true << Products{} << Products{} << true;
        QTest::newRow("equal") << true << two << two << true;
        QTest::newRow("another length") << true << two << Products{plain("a")} << false;
        // The same products in another order count as a change.
        QTest::newRow("another order") << true << two << Products{plain("b"), plain("a")} << false;
        // Edits a copy, so the shared pair stays as it was for the other cases. The edit goes to
        // the second product, which a comparison that stopped after the first would miss.
        auto changed = [&](const std::function<void(ProductModel &)> &edit) {
            Products next = two;
            edit(next[1]);
            return next;
        };
        QTest::newRow("price") << true << two << changed([](ProductModel &p) { p.sellPrice = 1; }) << false;
        // A difference of 0.001 must not be rounded away.
        QTest::newRow("stock") << true << two << changed([](ProductModel &p) { p.stockQty = *Decimal::parse(u"0.001"); }) << false;
        // The category is already none in the plain product, so clearing it changes nothing and
        // the lists stay the same.
        QTest::newRow("category to none") << true << two << changed([](ProductModel &p) { p.category.reset(); }) << true;
        QTest::newRow("category") << true << two << changed([](ProductModel &p) { p.category = "Combo"; }) << false;
        QTest::newRow("image") << true << two << changed([](ProductModel &p) { p.imageUrl = "x"; }) << false;
        QTest::newRow("paused") << true << two << changed([](ProductModel &p) { p.isAvailable = false; }) << false;
        QTest::newRow("topping unit") << true << two << changed([](ProductModel &p) { p.toppingUnit = "viên"; }) << false;
        // A conversion-only edit is a change: a list that missed it would save the old one back.
        QTest::newRow("conversion rate") << true << two << changed([](ProductModel &p) { p.conversionRate = 385; }) << false;
        QTest::newRow("conversion unit") << true << two << changed([](ProductModel &p) { p.conversionUnit = "ml"; }) << false;
    }
    void sameProductSnapshot() {
        QFETCH(bool, havePrevious);
        QFETCH(Products, previous);
        QFETCH(Products, next);
        QFETCH(bool, same);
        // A null pointer stands for "no previous list"; an empty list is passed as a real pointer,
        // which keeps the two cases apart.
        QCOMPARE(CoreProductRepository::sameProductSnapshot(havePrevious ? &previous : nullptr, next), same);
    }

    void stockItemFromProduct() {
        const ProductModel p = ProductModel::fromMap(fullRow());
        const StockItem item = StockItem::fromProduct(p);
        QCOMPARE(item.id, p.id);
        QCOMPARE(item.name, p.name);
        QCOMPARE(item.unit, p.unit);
        QCOMPARE(item.category, p.category);
        QCOMPARE(item.imageUrl, p.imageUrl);
        QCOMPARE(item.minStock, p.minStock);
        // The source row has a cost price of 0.35 and a latest cost price of 9000, so this shows
        // which of the two a stock item takes.
        QCOMPARE(item.costPrice, p.costPrice);
        QCOMPARE(item.sellPrice, p.sellPrice);
        QCOMPARE(item.isTopping, p.isTopping);
        QCOMPARE(item.toppingUnit, p.toppingUnit);
        QCOMPARE(item.stationCode, p.stationCode);
        // The rate and its unit have to travel together: 385 means nothing to a stock item without
        // "ml".
        QCOMPARE(item.conversionRate, p.conversionRate);
        QCOMPARE(item.conversionUnit, p.conversionUnit);
    }
};

// Needs no GUI application, as the models are plain data. The .moc include after it supplies the
// meta-object through which the test library finds the slots.
QTEST_GUILESS_MAIN(TestProductModel)
#include "test_product_model.moc"
