/*
 * Checks the JSON writer and reader by comparing exact bytes, mostly through data tables whose
 * rows feed the test function of the same name. JsonValue differs from Qt's JSON types in two ways
 * that the tests rely on: integers and reals are separate kinds, and objects keep the order of
 * insertion. Writing makes both visible, since a real carries a fraction or an exponent, so many
 * reader tests simply write the parsed value again. Further tests cover conversion to and from
 * Qt's types and the texts that the reader must refuse.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/utils/canonical_json.h"

// Lets the data tables carry a JsonValue in a column and QFETCH take it out again.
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
        // This is -(2^53 + 1), which a double cannot hold, so an integer that passed through a
        // double on its way to text would lose its last digit.
        QTest::newRow("negative integer") << JsonValue(qint64(-9007199254740993)) << QByteArray("-9007199254740993");
        // The fraction is what marks a real: without it 2.0 would read back as the integer 2.
        QTest::newRow("whole real keeps one decimal") << JsonValue(2.0) << QByteArray("2.0");
        QTest::newRow("round real is not an exponent") << JsonValue(35000.0) << QByteArray("35000.0");
        QTest::newRow("100000.0") << JsonValue(100000.0) << QByteArray("100000.0");
        QTest::newRow("shortest digits") << JsonValue(0.1) << QByteArray("0.1");
        // The sum of these doubles is not the double nearest 0.3, so it takes 17 digits to tell
        // the two apart.
        QTest::newRow("shortest digits of a sum") << JsonValue(0.1 + 0.2) << QByteArray("0.30000000000000004");
        QTest::newRow("negative real") << JsonValue(-12.5) << QByteArray("-12.5");
        QTest::newRow("zero real") << JsonValue(0.0) << QByteArray("0.0");
        // Zero and negative zero compare equal as doubles, so the sign has to be taken from the
        // value's sign bit and not from a test for less than zero.
        QTest::newRow("negative zero real") << JsonValue(-0.0) << QByteArray("-0.0");
        QTest::newRow("1e20 written out") << JsonValue(1e20) << QByteArray("100000000000000000000.0");
        // The notation switches between 1e20 and 1e21 for large values, and between 1e-6 and
        // 1.5e-7 for small ones. The exponent has a plus sign when positive and no padding zeros.
        QTest::newRow("1e21 as exponent") << JsonValue(1e21) << QByteArray("1e+21");
        QTest::newRow("tiny as exponent") << JsonValue(1.5e-7) << QByteArray("1.5e-7");
        QTest::newRow("1e-6 written out") << JsonValue(1e-6) << QByteArray("0.000001");
        // JSON has no text for NaN or infinity. Both become null, so such a value does not come
        // back as a real.
        QTest::newRow("nan") << JsonValue(std::nan("")) << QByteArray("null");
        QTest::newRow("infinity") << JsonValue(std::numeric_limits<double>::infinity()) << QByteArray("null");
        QTest::newRow("non-ASCII as itself")
            << JsonValue(u"Bàn 5 · 😀"_qs) << QByteArray("\"B\xc3\xa0n 5 \xc2\xb7 \xf0\x9f\x98\x80\"");
        // The slash stays bare, while the quote, the backslash and the five control characters
        // with short names are escaped.
        QTest::newRow("named escapes") << JsonValue(u"\"\\\b\f\n\r\t/"_qs) << QByteArray("\"\\\"\\\\\\b\\f\\n\\r\\t/\"");
        // Control characters without a short name take four lowercase hex digits. 0x7f lies
        // outside the range that JSON requires to be escaped and goes out as a raw byte.
        QTest::newRow("other control characters")
            << JsonValue(QString(QChar(0)) + QChar(0x1f) + QChar(0x7f)) << QByteArray("\"\\u0000\\u001f\x7f\"");
        // Half a surrogate pair has no UTF-8 encoding, so it is written as an escape and the
        // output stays valid UTF-8.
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
        // Qt's parser does the reading, so the digits are judged independently of
        // CanonicalJson::read. The brackets are there because a QJsonDocument holds an array or an
        // object at its top.
        QCOMPARE(QJsonDocument::fromJson("[" + text + "]").array().at(0).toDouble(), value);
    }

    // Inserting under an existing key changes the value, even to another kind, but not the
    // position. A new key goes last, and removing one leaves the order of the rest alone. Looking
    // up a missing key gives null, just as a stored null would.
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
        // The enum travels as an int, which needs no metatype declaration, and is cast back in the
        // test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("expected");
        // Once in Qt's types, 18 and 3.0 are both just whole numbers, so the caller picks one kind
        // for them all: 3.0 becomes 3 in one mode, and 18 becomes 18.0 in the other. 1e300 is
        // whole too, but too big for 64 bits, and stays a real in both.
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
        // A null member has to remain as a present key, not be dropped.
        QVERIFY(o.contains(u"n"_qs) && o.value(u"n"_qs).isNull());
    }
    // Each text read and written again: what comes back shows the kind of every number and the
    // order of every key.
    void readsKindsAndOrder_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("integer") << QByteArray("18") << QByteArray("18");
        QTest::newRow("real with fraction") << QByteArray("18.0") << QByteArray("18.0");
        // The spelling decides the kind, not the value: an exponent makes a real even when the
        // result is whole, so 1e2 is written as 100.0.
        QTest::newRow("exponent is a real") << QByteArray("1e2") << QByteArray("100.0");
        QTest::newRow("capital exponent, signed") << QByteArray("-2.5E+1") << QByteArray("-25.0");
        // An integer has no negative zero, so the sign is lost here, while -0.0 keeps it as a
        // real.
        QTest::newRow("negative zero integer") << QByteArray("-0") << QByteArray("0");
        // This is 2^63, one more than the largest signed 64-bit integer. A double holds it
        // exactly, so the digits survive and only the fraction is added.
        QTest::newRow("beyond 64 bits is a real") << QByteArray("9223372036854775808")
                                                  << QByteArray("9223372036854775808.0");
        // The smallest signed 64-bit integer has no positive counterpart, so parsing the digits
        // first and negating afterwards would overflow.
        QTest::newRow("64-bit edge stays an integer") << QByteArray("-9223372036854775808")
                                                      << QByteArray("-9223372036854775808");
        // Numbers too large for a double are not refused: they read as infinities, which the
        // writer turns into null.
        QTest::newRow("overflow is infinity") << QByteArray("[1e400,-1e400]") << QByteArray("[null,null]");
        QTest::newRow("underflow is zero") << QByteArray("[1e-400,-0.0]") << QByteArray("[0.0,-0.0]");
        QTest::newRow("keys keep the text's order")
            << QByteArray(R"({ "z" : 1, "a" : {"y":2.0,"b":[ ]}, "m":null })")
            << QByteArray(R"({"z":1,"a":{"y":2.0,"b":[]},"m":null})");
        // The second "a" acts like an insert under an existing key: 3 replaces 1, and "a" stays
        // ahead of "b".
        QTest::newRow("a repeated key keeps its place and its last value")
            << QByteArray(R"({"a":1,"b":2,"a":3})") << QByteArray(R"({"a":3,"b":2})");
        // An escaped slash is accepted but written bare, and the two surrogate escapes join into
        // one character of four UTF-8 bytes.
        QTest::newRow("escapes") << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude4f\"")
                                 << QByteArray("\"\\\"\\\\/\\b\\f\\n\\r\\t\xc3\xa9\xf0\x9f\x99\x8f\"");
        QTest::newRow("UTF-8 as itself") << QByteArray("\"H\xe1\xba\xb9n g\xe1\xba\xb7p l\xe1\xba\xa1i \xf0\x9f\x99\x8f\"")
                                         << QByteArray("\"H\xe1\xba\xb9n g\xe1\xba\xb7p l\xe1\xba\xa1i \xf0\x9f\x99\x8f\"");
        QTest::newRow("literals") << QByteArray(" [true,false,null] \n") << QByteArray("[true,false,null]");
    }
    void readsKindsAndOrder() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        QCOMPARE(CanonicalJson::write(CanonicalJson::read(text)), written);
    }

    void readTellsIntegersFromReals() {
        const JsonValue v = CanonicalJson::read(QByteArray(R"({"fontSize":12.0,"size":12})"));
        QCOMPARE(v.toObject().value(u"fontSize"_qs).type(), JsonValue::Type::Real);
        QCOMPARE(v.toObject().value(u"size"_qs).type(), JsonValue::Type::Integer);
        QCOMPARE(v.toObject().value(u"size"_qs).toInteger(), 12);
    }

    void refusesWhatIsNotOneValue_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blank") << QByteArray("  ");
        // After the value only blanks may follow, so a valid start does not save the text.
        QTest::newRow("trailing text") << QByteArray("{} x");
        QTest::newRow("two values") << QByteArray("1 2");
        QTest::newRow("trailing comma in object") << QByteArray(R"({"a":1,})");
        QTest::newRow("trailing comma in array") << QByteArray("[1,]");
        QTest::newRow("unquoted key") << QByteArray("{a:1}");
        QTest::newRow("single quotes") << QByteArray("'a'");
        QTest::newRow("leading zero") << QByteArray("01");
        QTest::newRow("bare point") << QByteArray("1.");
        QTest::newRow("bare exponent") << QByteArray("1e");
        QTest::newRow("plus sign") << QByteArray("+1");
        QTest::newRow("NaN") << QByteArray("NaN");
        QTest::newRow("control character in string") << QByteArray("\"a\nb\"");
        QTest::newRow("unterminated string") << QByteArray("\"abc");
        QTest::newRow("bad escape") << QByteArray("\"\\x\"");
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("unclosed array") << QByteArray("[1,2");
        QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
        QTest::newRow("truncated literal") << QByteArray("tru");
        // The brackets balance, so depth alone is the reason for refusal. Together with the 500
        // levels accepted below, this places the limit between the two.
        QTest::newRow("too deep") << QByteArray(600, '[') + QByteArray(600, ']');
    }
    void refusesWhatIsNotOneValue() {
        QFETCH(QByteArray, text);
        // An exception of an unrelated type fails the test as well, so callers can rely on
        // catching JsonFormatError.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, CanonicalJson::read(text));
    }

    void deepButAllowedNesting() {
        const QByteArray text = QByteArray(500, '[') + QByteArray(500, ']');
        QCOMPARE(CanonicalJson::write(CanonicalJson::read(text)), text);
    }

    void readsWhatItWrites() {
        const JsonValue v(JsonObject{{u"paper"_qs, u"80mm"_qs},
                                     {u"blocks"_qs, JsonArray{JsonObject{{u"thickness"_qs, 1.0}, {u"fontSize"_qs, 16},
                                                                         {u"text"_qs, u"Cảm ơn \"quý\" khách!"_qs}}}},
                                     {u"third"_qs, 1.0 / 3.0}});
        // Compares values instead of text, over nested containers, escaped quotes, non-ASCII
        // letters and a fraction that needs many digits.
        QCOMPARE(CanonicalJson::read(CanonicalJson::write(v)), v);
    }
};

QTEST_GUILESS_MAIN(TestCanonicalJson)
#include "test_canonical_json.moc"
