/*
 * Checks the canonical text built from a guest's cart and the SHA-256 hash taken from it. The text
 * joins the channel code, the table and the sorted lines, so two carts with the same content give
 * the same hash whatever their order. Three data-driven tests cover the exact text, the cases
 * shared through a JSON file, and which edits change the hash. Any change to the text format
 * changes the hashes, so the shared cases have to change with it.
 */
#include <QtTest>

#include "modules/qr_order/models/qr_order_payload.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using OptText = std::optional<QString>;
// The optional keeps an order without a table apart from one with an empty table id, and test
// columns need the metatype.
Q_DECLARE_METATYPE(OptText)

namespace {
// Cases write JSON with ' for " to stay readable.
QJsonArray items(const char *json) { return QJsonDocument::fromJson(QByteArray(json).replace('\'', '"')).array(); }
}  // namespace

class TestQrOrderPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void canonicalText_data() {
        QTest::addColumn<QJsonArray>("lines");
        QTest::addColumn<OptText>("table");
        QTest::addColumn<QString>("text");
        // Shows the full layout: channel, table, then one bracket per line with product, quantity,
        // note and toppings as id:count.
        QTest::newRow("one line, one topping")
            << items("[{'product_id':'p1','quantity':2,'modifiers_json':[{'id':'x','quantity':1}]}]")
            << OptText{"t1"} << "ch:abc|tbl:t1|items:[p:p1;q:2;n:;m:x:1]";
        // The absent table leaves the tbl: field in place but empty, and the note goes in as
        // written.
        QTest::newRow("counter page: no table")
            << items("[{'product_id':'p1','quantity':1,'note':'ít đá','modifiers_json':[]}]") << OptText{}
            << "ch:abc|tbl:|items:[p:p1;q:1;n:ít đá;m:]";
        // Sorting happens on two levels: p1 moves ahead of p2, and within p2 topping a moves ahead
        // of z.
        QTest::newRow("lines and toppings sorted by code unit")
            << items("[{'product_id':'p2','quantity':1,'modifiers_json':[{'id':'z','quantity':2},{'id':'a','quantity':1}]},{'product_id':'p1','quantity':3}]")
            << OptText{"t1"} << "ch:abc|tbl:t1|items:[p:p1;q:3;n:;m:][p:p2;q:1;n:;m:a:1,z:2]";
        // A topping without a count is written as the word null, not as 0 or 1, while the string
        // and the number in the list leave no trace.
        QTest::newRow("missing topping count is null, non-maps skipped")
            << items("[{'product_id':'p1','quantity':1,'modifiers_json':[{'id':'x'},'junk',5]}]") << OptText{"t1"}
            << "ch:abc|tbl:t1|items:[p:p1;q:1;n:;m:x:null]";
        QTest::newRow("modifiers that are not a list count as none")
            << items("[{'product_id':'p1','quantity':1,'modifiers_json':'x:1'}]") << OptText{"t1"}
            << "ch:abc|tbl:t1|items:[p:p1;q:1;n:;m:]";
        // The note ;m:] is copied unchanged between n: and the real ;m:], which is why that piece
        // appears twice.
        QTest::newRow("nothing escaped")
            << items("[{'product_id':'p1','quantity':1,'note':';m:]'}]") << OptText{"t1"}
            << "ch:abc|tbl:t1|items:[p:p1;q:1;n:;m:];m:]";
    }
    void canonicalText() {
        QFETCH(QJsonArray, lines);
        QFETCH(OptText, table);
        QFETCH(QString, text);
        QCOMPARE(QrOrderPayload::canonicalText(QStringLiteral("abc"), lines, table), text);
        // The expected hash is built from the row's literal text, as lower-case hex over its UTF-8
        // bytes, so it does not depend on canonicalText() being right.
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(QrOrderPayload::computeCanonicalPayloadHash(QStringLiteral("abc"), lines, table), expected);
    }

    // The cases the guest web page is held to as well, so both sides hash one cart alike.
    void sharedCases_data() {
        QTest::addColumn<QJsonObject>("entry");
        // The path starts from an environment variable; if it is not set, the path begins at
        // /tests and opening the file will normally fail.
        QFile file(qEnvironmentVariable("MELVORA_SOURCE_DIR") + QStringLiteral("/tests/modules/qr_order/payload_hash_cases.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
        // A file that does not parse gives an empty array, so this check keeps such a file from
        // passing without any cases.
        QVERIFY(cases.size() >= 6);
        for (const QJsonValue &c : cases) QTest::newRow(qPrintable(c.toObject().value("name").toString())) << c.toObject();
    }
    void sharedCases() {
        QFETCH(QJsonObject, entry);
        // Anything but a string, such as null or a missing key, means an order without a table.
        const OptText table = entry.value("table").isString() ? OptText{entry.value("table").toString()} : OptText{};
        const QString code = entry.value("code").toString();
        const QString text = entry.value("text").toString();
        QCOMPARE(QrOrderPayload::canonicalText(code, entry.value("items").toArray(), table), text);
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(QrOrderPayload::computeCanonicalPayloadHash(code, entry.value("items").toArray(), table), expected);
    }

    // What changes the hash (and so renews the key) and what does not.
    void hashChanges_data() {
        QTest::addColumn<QJsonArray>("other");
        QTest::addColumn<OptText>("table");
        QTest::addColumn<bool>("same");
        // This has to stay the same as the base in hashChanges(), or the "unchanged" row compares
        // two different carts.
        const char *base = "[{'product_id':'p1','quantity':2,'note':'','modifiers_json':[{'id':'x','quantity':1},{'id':'y','quantity':1}]},{'product_id':'p2','quantity':1}]";
        QTest::newRow("unchanged") << items(base) << OptText{"t1"} << true;
        // Both the lines and the toppings are swapped, and the empty note is left out; neither may
        // change the hash.
        QTest::newRow("lines reordered")
            << items("[{'product_id':'p2','quantity':1},{'product_id':'p1','quantity':2,'modifiers_json':[{'id':'y','quantity':1},{'id':'x','quantity':1}]}]")
            << OptText{"t1"} << true;
        QTest::newRow("another table") << items(base) << OptText{"t2"} << false;
        QTest::newRow("quantity changed")
            << items("[{'product_id':'p1','quantity':3,'modifiers_json':[{'id':'x','quantity':1},{'id':'y','quantity':1}]},{'product_id':'p2','quantity':1}]")
            << OptText{"t1"} << false;
        QTest::newRow("one topping more")
            << items("[{'product_id':'p1','quantity':2,'modifiers_json':[{'id':'x','quantity':1},{'id':'y','quantity':1},{'id':'w','quantity':1}]},{'product_id':'p2','quantity':1}]")
            << OptText{"t1"} << false;
        // Only p2 gains a note, which is enough to change the hash.
        QTest::newRow("a note")
            << items("[{'product_id':'p1','quantity':2,'modifiers_json':[{'id':'x','quantity':1},{'id':'y','quantity':1}]},{'product_id':'p2','quantity':1,'note':'không cay'}]")
            << OptText{"t1"} << false;
    }
    void hashChanges() {
        QFETCH(QJsonArray, other);
        QFETCH(OptText, table);
        QFETCH(bool, same);
        const QJsonArray base = items("[{'product_id':'p1','quantity':2,'note':'','modifiers_json':[{'id':'x','quantity':1},{'id':'y','quantity':1}]},{'product_id':'p2','quantity':1}]");
        // The reference is always the base cart at table t1, so a row can vary the cart, the table
        // or both.
        const QString a = QrOrderPayload::computeCanonicalPayloadHash("abc", base, QStringLiteral("t1"));
        const QString b = QrOrderPayload::computeCanonicalPayloadHash("abc", other, table);
        // SHA-256 gives 32 bytes, and two hex digits for each make 64 characters.
        QCOMPARE(a.size(), 64);
        QCOMPARE(a == b, same);
    }
};

QTEST_APPLESS_MAIN(TestQrOrderPayload)
#include "test_qr_order_payload.moc"
