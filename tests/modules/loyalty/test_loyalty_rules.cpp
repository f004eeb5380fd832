/*
 * Checks the loyalty rules as plain functions: value in, expected text, package or amount out. A
 * slot ending in `_data` fills a table, and Qt Test then runs the slot of the same name without
 * that suffix once per row, so the column names in the two must agree. Rules that need only a few
 * cases sit in slots without a table. The bonus table runs against one shared list of three
 * packages, while the tie and round-trip checks build their own.
 */
#include <QtTest>

#include "modules/loyalty/repository/loyalty_rules.h"
#include "tests/support/decimal_text.h"

namespace {

// The name doubles as the id, so a test can tell which package was chosen by its name alone. The
// rate is a whole number here; a test that needs a fraction overwrites `bonusPct` afterwards.
TopupPackageModel package(const QString &name, qint64 minimum, int percent) {
    TopupPackageModel p;
    p.id = name;
    p.name = name;
    p.minAmount = dong(minimum);
    p.bonusPct = percent;
    return p;
}

// Each package is named after its rate, so an expected "10" below means the 10 percent package,
// which starts at 200,000.
const QList<TopupPackageModel> kTiers{package(QStringLiteral("5"), 100'000, 5), package(QStringLiteral("10"), 200'000, 10),
                                      package(QStringLiteral("15"), 500'000, 15)};

}  // namespace

// The module's short texts, tiers, amount and phone readers and the bonus rule, by the table.
class TestLoyaltyRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One value goes through three formatters that differ only from a million up: `fmtMoney` drops
    // the decimal of an exact million, `fmtPts` keeps it, and `fmtShort` keeps it with the suffix
    // "tr".
    void shortTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("shortText");
        QTest::newRow("two million") << 2'000'000.0 << "2M" << "2.0M" << "2.0tr";
        QTest::newRow("one and a half million") << 1'500'000.0 << "1.5M" << "1.5M" << "1.5tr";
        QTest::newRow("two and a half million") << 2'500'000.0 << "2.5M" << "2.5M" << "2.5tr";
        QTest::newRow("a million and a half thousand") << 1'550'000.0 << "1.6M" << "1.6M" << "1.6tr";
        // The decimal is dropped for an exact multiple of a million, not for a text that merely
        // rounds to one: 2,000,000 gives "2M" but 1,999,999 gives "2.0M".
        QTest::newRow("just under two million") << 1'999'999.0 << "2.0M" << "2.0M" << "2.0tr";
        // The unit is picked before rounding: 999,999 is below a million, so it becomes 999.999
        // thousand and rounds to "1000k", not "1.0M".
        QTest::newRow("just under a million") << 999'999.0 << "1000k" << "1000k" << "1000k";
        QTest::newRow("250 thousand") << 250'000.0 << "250k" << "250k" << "250k";
        QTest::newRow("12,400") << 12'400.0 << "12k" << "12k" << "12k";
        QTest::newRow("1,500 rounds away from zero") << 1'500.0 << "2k" << "2k" << "2k";
        QTest::newRow("950") << 950.0 << "950" << "950" << "950";
        QTest::newRow("0.5") << 0.5 << "1" << "1" << "1";
        // Negative values are not shortened: -5,000 keeps its digits where a positive 5,000 would
        // fall in the thousands.
        QTest::newRow("minus 5,000") << -5'000.0 << "-5000" << "-5000" << "-5000";
        QTest::newRow("minus 0.5") << -0.5 << "-1" << "-1" << "-1";
    }
    void shortTexts() {
        QFETCH(double, value);
        QTEST(loyalty::fmtMoney(value), "money");
        QTEST(loyalty::fmtPts(value), "points");
        QTEST(loyalty::fmtShort(value), "shortText");
    }

    // `fmtPlainDecimal` shows a decimal place even for whole numbers and zero, while `fmtWholePts`
    // rounds a half up, 12.5 to 13.
    void plainDecimals() {
        QCOMPARE(loyalty::fmtPlainDecimal(Decimal(1234)), QStringLiteral("1234.0"));
        QCOMPARE(loyalty::fmtPlainDecimal(Decimal()), QStringLiteral("0.0"));
        QCOMPARE(loyalty::fmtPlainDecimal(*Decimal::parse(u"12.5")), QStringLiteral("12.5"));
        QCOMPARE(loyalty::fmtWholePts(*Decimal::parse(u"12.5")), QStringLiteral("13"));
    }

    // The lower bounds 500, 200 and 50 belong to the higher tier. The rows 499.5 and 199.9 show
    // that points are compared unrounded, and a negative balance lands in the lowest tier. Points
    // travel as text so that `Decimal` parses them exactly.
    void tiers_data() {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("label");
        QTest::newRow("500") << "500" << "VIP 💎";
        QTest::newRow("499.5") << "499.5" << "Vàng ⭐";
        QTest::newRow("200") << "200" << "Vàng ⭐";
        QTest::newRow("199.9") << "199.9" << "Bạc 🥈";
        QTest::newRow("50") << "50" << "Bạc 🥈";
        QTest::newRow("49") << "49" << "Đồng 🥉";
        QTest::newRow("negative") << "-20" << "Đồng 🥉";
    }
    void tiers() {
        QFETCH(QString, points);
        QTEST(loyalty::tier(*Decimal::parse(points)).label, "label");
    }

    void enteredAmounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("amount");
        QTest::newRow("dots") << "1.000.000" << qint64(1'000'000);
        QTest::newRow("commas") << "500,000" << qint64(500'000);
        QTest::newRow("plain") << "500000" << qint64(500'000);
        QTest::newRow("dots as groups only") << "500.000" << qint64(500'000);
        QTest::newRow("letters") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        // One stray letter makes the whole entry zero; the leading 12 is not salvaged.
        QTest::newRow("digits and letters") << "12a" << qint64(0);
    }
    void enteredAmounts() {
        QFETCH(QString, text);
        QFETCH(qint64, amount);
        QCOMPARE(loyalty::enteredAmount(text), dong(amount));
    }

    // The package with the highest minimum the amount reaches applies, and the minimum itself
    // counts as reached. The bonus is cut down to a whole dong: 5 percent of 199,999 is 9,999.95
    // and gives 9,999.
    void packagesAndBonus_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("package");  // empty: none
        QTest::addColumn<qint64>("bonus");
        QTest::newRow("below every minimum") << qint64(50'000) << "" << qint64(0);
        QTest::newRow("zero") << qint64(0) << "" << qint64(0);
        QTest::newRow("negative") << qint64(-100'000) << "" << qint64(0);
        QTest::newRow("just under the second tier") << qint64(199'999) << "5" << qint64(9'999);
        QTest::newRow("at the second tier") << qint64(200'000) << "10" << qint64(20'000);
        QTest::newRow("far above the top") << qint64(10'000'000) << "15" << qint64(1'500'000);
        QTest::newRow("150,000 at 5 percent") << qint64(150'000) << "5" << qint64(7'500);
        QTest::newRow("333,333 at 10 percent rounds down") << qint64(333'333) << "10" << qint64(33'333);
    }
    void packagesAndBonus() {
        QFETCH(qint64, amount);
        QFETCH(QString, package);
        QFETCH(qint64, bonus);
        const std::optional<TopupPackageModel> p = loyalty::applicablePackage(kTiers, dong(amount));
        // No package becomes a null `QString`, which Qt compares equal to the empty text in the
        // table.
        QCOMPARE(p ? p->name : QString(), package);
        QCOMPARE(loyalty::bonusAmount(kTiers, dong(amount)), dong(bonus));
    }

    // Calls the bare formula with a given rate, without choosing a package. Fractional rates count
    // in full and the cut comes last: 12.5 percent of 99,999 is 12,499.875 and gives 12,499.
    void theServersExamplesOfTheBonus() {
        QCOMPARE(loyalty::bonusFor(150'000, 15), 22'500);
        QCOMPARE(loyalty::bonusFor(333'333, 5), 16'666);
        QCOMPARE(loyalty::bonusFor(1'000'000, *Decimal::parse(u"12.7")), 127'000);
        QCOMPARE(loyalty::bonusFor(99'999, *Decimal::parse(u"12.5")), 12'499);
    }

    // Both list orders are tried because the higher rate must win a shared minimum wherever it
    // stands in the list.
    void oneMinimumTwiceTakesTheHigherRate() {
        const QList<TopupPackageModel> both{package(QStringLiteral("15"), 500'000, 15), package(QStringLiteral("10"), 500'000, 10)};
        QCOMPARE(loyalty::applicablePackage(both, 600'000)->name, QStringLiteral("15"));
        const QList<TopupPackageModel> reversed{both.at(1), both.at(0)};
        QCOMPARE(loyalty::applicablePackage(reversed, 500'000)->name, QStringLiteral("15"));
        QCOMPARE(loyalty::bonusAmount(reversed, 500'000), 75'000);
    }

    void phones_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("+84 with spaces") << "0912345678" << "+84 912 345 678" << true;
        QTest::newRow("84 without the plus") << "0912345678" << "84912345678" << true;
        QTest::newRow("a run of digits") << "0912345678" << "2345" << true;
        QTest::newRow("stored with punctuation") << "091-234-5678" << "0912345678" << true;
        // A short number starting with 84 is not rewritten to a leading 0. If it were, "84912"
        // would become "0912" and match this phone.
        QTest::newRow("84 and three digits stays as typed") << "0912345678" << "84912" << false;
        QTest::newRow("84 and three digits found where they stand") << "0984912000" << "84912" << true;
        // A query without digits has to be refused explicitly, since an empty run of digits is
        // contained in every phone.
        QTest::newRow("no digits never match") << "0912345678" << "abc" << false;
        QTest::newRow("empty query") << "0912345678" << "" << false;
        QTest::newRow("absent phone") << "" << "0912" << false;
    }
    void phones() {
        QFETCH(QString, phone);
        QFETCH(QString, query);
        const std::optional<QString> stored = phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
        QTEST(loyalty::phoneMatches(stored, query), "matches");
    }

    void packageFields_data() {
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<qint64>("read");
        QTest::newRow("dotted groups") << "500.000" << qint64(500'000);
        QTest::newRow("comma groups") << "500,000" << qint64(500'000);
        QTest::newRow("plain") << "100000" << qint64(100'000);
        // A dot is not simply stripped here: "12.5" is read as a fraction and rounds to 13 instead
        // of becoming 125, while "500.000" is still read as groups.
        QTest::newRow("a fraction") << "12.5" << qint64(13);
        QTest::newRow("not a number") << "năm trăm" << qint64(0);
    }
    void packageFields() {
        QFETCH(QString, minimum);
        QFETCH(qint64, read);
        QCOMPARE(loyalty::packageMinimumOf(minimum), dong(read));
    }

    // Writing a package's values out as field text and reading them back must give the same
    // values, or saving an unchanged form would alter the package. A whole percentage is written
    // "15", without the ".0" that `fmtPlainDecimal` adds.
    void aPackageSavedUntouchedKeepsItsValues() {
        TopupPackageModel p = package(QStringLiteral("x"), 1'500'000, 0);
        p.bonusPct = *Decimal::parse(u"12.7");
        QCOMPARE(loyalty::packagePercentText(p.bonusPct), QStringLiteral("12.7"));
        QCOMPARE(loyalty::packagePercentOf(loyalty::packagePercentText(p.bonusPct)), p.bonusPct);
        QCOMPARE(loyalty::packageMinimumOf(loyalty::packageMinimumText(p.minAmount)), p.minAmount);
        QCOMPARE(loyalty::packagePercentText(15), QStringLiteral("15"));
        QCOMPARE(loyalty::packagePercentOf(QStringLiteral("12.5")), *Decimal::parse(u"12.5"));
        QCOMPARE(loyalty::packagePercentOf(QStringLiteral("abc")), Decimal());
    }

    void theDefaultCatalogue() {
        const QList<TopupPackageModel> d = loyalty::defaultPackages();
        QCOMPARE(d.size(), 5);
        QCOMPARE(d.first().name, QStringLiteral("Gói Đồng"));
        QCOMPARE(d.last().name, QStringLiteral("Gói Kim Cương"));
        QCOMPARE(d.at(3).minAmount, 1'000'000);
        QCOMPARE(d.at(3).bonusPct, Decimal(20));
        // `sortOrder` must equal the position in the list, counted from 0.
        for (int i = 0; i < d.size(); ++i) QCOMPARE(d.at(i).sortOrder, i);
    }
};

// Runs on a `QCoreApplication`, so no display is needed. The moc output is included below because
// the `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(TestLoyaltyRules)
#include "test_loyalty_rules.moc"
