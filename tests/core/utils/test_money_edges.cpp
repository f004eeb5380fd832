#include <QJsonValue>
#include <QTest>

#include "core/utils/decimal.h"
#include "core/utils/money_formatter.h"
#include "core/utils/number_input.h"

namespace {

// The conversion of each edge: server text, a JSON number, a price as typed.
std::optional<Decimal> readAt(const QString &edge, const QJsonValue &input) {
    if (edge == QLatin1String("server")) return Decimal::parse(input.toString());
    if (edge == QLatin1String("json")) return Decimal::fromJson(input);
    return readPriceText(input.toString());
}

}  // namespace

// Every amount becomes a Decimal where it enters (a numeric column the server sends as text, a
// JSON number, a price a person types) and leaves as text only where it is shown, printed or sent
// back. One table follows each amount through: what it reads as, the whole-đồng text of screens
// and receipts, the short text of large figures, and the JSON number sent back, which reads as the
// same amount again.
class TestMoneyEdges : public QObject {
    Q_OBJECT

private slots:
    void edges_data() {
        QTest::addColumn<QString>("edge");
        QTest::addColumn<QJsonValue>("input");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QJsonValue>("sent");

        const qint64 s = Decimal::kScale;
        QTest::newRow("server text, whole") << "server" << QJsonValue("25000") << 25000 * s << "25.000 đ" << "25.000 đ"
                                            << QJsonValue(25000);
        QTest::newRow("server text, a fraction of a đồng is dropped when printed")
            << "server" << QJsonValue("12500.50") << 12500 * s + s / 2 << "12.500 đ" << "12.500 đ" << QJsonValue(12500.5);
        QTest::newRow("server text, a production cost to 0.01 đ")
            << "server" << QJsonValue("1234.56") << 1234 * s + 560000 << "1.234 đ" << "1.234 đ" << QJsonValue(1234.56);
        QTest::newRow("server text, negative") << "server" << QJsonValue("-15000") << -15000 * s << "-15.000 đ"
                                               << "-15.000 đ" << QJsonValue(-15000);
        QTest::newRow("server text, below one đồng keeps no sign")
            << "server" << QJsonValue("-0.5") << -s / 2 << "0 đ" << "0 đ" << QJsonValue(-0.5);
        QTest::newRow("JSON integer") << "json" << QJsonValue(1250000) << 1250000 * s << "1.250.000 đ" << "1.250.000 đ"
                                      << QJsonValue(1250000);
        QTest::newRow("JSON real, rounded to six decimals")
            << "json" << QJsonValue(0.1 + 0.2) << 300000LL << "0 đ" << "0 đ" << QJsonValue(0.3);
        QTest::newRow("JSON number in millions") << "json" << QJsonValue(15300000) << 15300000 * s << "15.300.000 đ"
                                                 << "15,3 triệu" << QJsonValue(15300000);
        QTest::newRow("JSON number in billions") << "json" << QJsonValue(2000000000.0) << 2000000000 * s
                                                 << "2.000.000.000 đ" << "2 tỷ" << QJsonValue(2000000000);
        QTest::newRow("typed with dot groups") << "typed" << QJsonValue("1.500.000") << 1500000 * s << "1.500.000 đ"
                                               << "1.500.000 đ" << QJsonValue(1500000);
        QTest::newRow("typed with comma groups") << "typed" << QJsonValue("25,000") << 25000 * s << "25.000 đ"
                                                 << "25.000 đ" << QJsonValue(25000);
        QTest::newRow("typed with a decimal point") << "typed" << QJsonValue("12.5") << 12 * s + s / 2 << "12 đ"
                                                    << "12 đ" << QJsonValue(12.5);
    }

    void edges() {
        QFETCH(QString, edge);
        QFETCH(QJsonValue, input);
        QFETCH(qint64, units);
        QFETCH(QString, printed);
        QFETCH(QString, shortText);
        QFETCH(QJsonValue, sent);

        const std::optional<Decimal> amount = readAt(edge, input);
        QVERIFY(amount.has_value());
        QCOMPARE(amount->units(), units);
        QCOMPARE(fmtVnd(*amount), printed);
        QCOMPARE(fmtMoney(*amount), shortText);
        const QJsonValue back = amount->toJson();
        QCOMPARE(back, sent);
        QVERIFY(Decimal::fromJson(back) == amount);
    }

    // What cannot be an amount reads as none at its edge, so a caller chooses its own fallback.
    void refusals_data() {
        QTest::addColumn<QString>("edge");
        QTest::addColumn<QJsonValue>("input");
        QTest::newRow("server text that is not a number") << "server" << QJsonValue("12,5k");
        QTest::newRow("empty server text") << "server" << QJsonValue("");
        QTest::newRow("a number sent as text is not a JSON number") << "json" << QJsonValue("25000");
        QTest::newRow("JSON null") << "json" << QJsonValue(QJsonValue::Null);
        QTest::newRow("JSON beyond the range") << "json" << QJsonValue(1e19);
        QTest::newRow("typed letters") << "typed" << QJsonValue("abc");
        QTest::newRow("typed nothing") << "typed" << QJsonValue("");
    }

    void refusals() {
        QFETCH(QString, edge);
        QFETCH(QJsonValue, input);
        QVERIFY(!readAt(edge, input).has_value());
    }
};

QTEST_GUILESS_MAIN(TestMoneyEdges)
#include "test_money_edges.moc"
