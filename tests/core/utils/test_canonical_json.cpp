#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/utils/canonical_json.h"

Q_DECLARE_METATYPE(JsonValue)

class TestCanonicalJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writes_data() {
        QTest::addColumn<JsonValue>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("null") << JsonValue() << QByteArray("null");
        QTest::newRow("true") << JsonValue(true) << QByteArray("true");
        QTest::newRow("false") << JsonValue(false) << QByteArray("false");
        QTest::newRow("integer") << JsonValue(18) << QByteArray("18");
        QTest::newRow("negative integer") << JsonValue(qint64(-9007199254740993)) << QByteArray("-9007199254740993");
        QTest::newRow("whole real keeps one decimal") << JsonValue(2.0) << QByteArray("2.0");
        QTest::newRow("round real is not an exponent") << JsonValue(35000.0) << QByteArray("35000.0");
        QTest::newRow("100000.0") << JsonValue(100000.0) << QByteArray("100000.0");
        QTest::newRow("shortest digits") << JsonValue(0.1) << QByteArray("0.1");
        QTest::newRow("shortest digits of a sum") << JsonValue(0.1 + 0.2) << QByteArray("0.30000000000000004");
        QTest::newRow("negative real") << JsonValue(-12.5) << QByteArray("-12.5");
        QTest::newRow("zero real") << JsonValue(0.0) << QByteArray("0.0");
        QTest::newRow("negative zero real") << JsonValue(-0.0) << QByteArray("-0.0");
        QTest::newRow("1e20 written out") << JsonValue(1e20) << QByteArray("100000000000000000000.0");
        QTest::newRow("1e21 as exponent") << JsonValue(1e21) << QByteArray("1e+21");
        QTest::newRow("tiny as exponent") << JsonValue(1.5e-7) << QByteArray("1.5e-7");
        QTest::newRow("1e-6 written out") << JsonValue(1e-6) << QByteArray("0.000001");
        QTest::newRow("nan") << JsonValue(std::nan("")) << QByteArray("null");
        QTest::newRow("infinity") << JsonValue(std::numeric_limits<double>::infinity()) << QByteArray("null");
        QTest::newRow("non-ASCII as itself")
            << JsonValue(u"Bàn 5 · 😀"_qs) << QByteArray("\"B\xc3\xa0n 5 \xc2\xb7 \xf0\x9f\x98\x80\"");
        QTest::newRow("named escapes") << JsonValue(u"\"\\\b\f\n\r\t/"_qs) << QByteArray("\"\\\"\\\\\\b\\f\\n\\r\\t/\"");
        QTest::newRow("other control characters")
            << JsonValue(QString(QChar(0)) + QChar(0x1f) + QChar(0x7f)) << QByteArray("\"\\u0000\\u001f\x7f\"");
        QTest::newRow("unpaired surrogate") << JsonValue(QString(QChar(0xd800)) + u"x"_qs)
                                            << QByteArray(R"("\ud800x")");
        QTest::newRow("array") << JsonValue(JsonArray{1, 2.0, u"a"_qs, nullptr, JsonArray{}})
                               << QByteArray(R"([1,2.0,"a",null,[]])");
        QTest::newRow("object keeps insertion order")
            << JsonValue(JsonObject{{u"z"_qs, 1}, {u"a"_qs, JsonObject{}}, {u"m"_qs, JsonObject{{u"k"_qs, false}}}})
            << QByteArray(R"({"z":1,"a":{},"m":{"k":false}})");
        QTest::newRow("escaped key") << JsonValue(JsonObject{{u"a\"b"_qs, u"é"_qs}})
                                     << QByteArray("{\"a\\\"b\":\"\xc3\xa9\"}");
    }
    void writes() {
        QFETCH(JsonValue, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(CanonicalJson::write(value), expected);
    }

    void realsReadBackExactly_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("third") << 1.0 / 3.0;
        QTest::newRow("large") << 123456789012345.67;
        QTest::newRow("max") << std::numeric_limits<double>::max();
        QTest::newRow("denormal") << std::numeric_limits<double>::denorm_min();
    }
    void realsReadBackExactly() {
        QFETCH(double, value);
        const QByteArray text = CanonicalJson::write(value);
        QCOMPARE(QJsonDocument::fromJson("[" + text + "]").array().at(0).toDouble(), value);
    }

    void insertReplacesInPlace() {
        JsonObject o{{u"a"_qs, 1}, {u"b"_qs, 2}};
        o.insert(u"a"_qs, u"x"_qs);
        o.insert(u"c"_qs, 3);
        QCOMPARE(CanonicalJson::write(o), QByteArray(R"({"a":"x","b":2,"c":3})"));
        o.remove(u"b"_qs);
        QCOMPARE(CanonicalJson::write(o), QByteArray(R"({"a":"x","c":3})"));
        QVERIFY(o.value(u"missing"_qs).isNull());
    }

    void fromQJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray doc = R"({"n":18,"r":18.5,"big":1e300,"s":"Phở","l":[true,null,3.0]})";
        // QJsonObject hands its keys over sorted.
        QTest::newRow("whole numbers as integers") << doc << int(JsonValue::WholeNumbers::AsInteger)
                                                   << QByteArray(R"({"big":1e+300,"l":[true,null,3],"n":18,"r":18.5,"s":"Phở"})");
        QTest::newRow("whole numbers as reals") << doc << int(JsonValue::WholeNumbers::AsReal)
                                                << QByteArray(R"({"big":1e+300,"l":[true,null,3.0],"n":18.0,"r":18.5,"s":"Phở"})");
    }
    void fromQJson() {
        QFETCH(QByteArray, json);
        QFETCH(int, mode);
        QFETCH(QByteArray, expected);
        const JsonValue v = JsonValue::fromQJson(QJsonDocument::fromJson(json).object(), JsonValue::WholeNumbers(mode));
        QCOMPARE(CanonicalJson::write(v), expected);
    }

    void toQJsonKeepsValues() {
        const JsonValue v(JsonObject{{u"i"_qs, 7}, {u"r"_qs, 1.5}, {u"s"_qs, u"x"_qs}, {u"n"_qs, nullptr}});
        const QJsonObject o = v.toQJson().toObject();
        QCOMPARE(o.value(u"i"_qs).toInteger(), 7);
        QCOMPARE(o.value(u"r"_qs).toDouble(), 1.5);
        QCOMPARE(o.value(u"s"_qs).toString(), u"x"_qs);
        QVERIFY(o.contains(u"n"_qs) && o.value(u"n"_qs).isNull());
    }
};

QTEST_GUILESS_MAIN(TestCanonicalJson)
#include "test_canonical_json.moc"
