/*
 * Checks the text helpers for search and finance descriptions: folding Vietnamese letters to plain
 * ones, matching a typed query against a name, and collapsing a doubled word. The same search
 * table runs twice, once through containsSearch and once through a SearchKey built from the name
 * and a SearchQuery built from the typed text, so the two paths must agree.
 */
#include <QtTest>

#include "core/utils/string_utils.h"

class TestStringUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removeDiacritics_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Unaccented y folds to i too, so "yêu" becomes "ieu".
        QTest::newRow("y becomes i") << u"Đồ uống yêu thích"_qs << u"Do uong ieu thich"_qs;
        QTest::newRow("digits stay") << u"Phở 24h"_qs << u"Pho 24h"_qs;
        QTest::newRow("every lower vowel")
            << u"àáảãạăằắẳẵặâầấẩẫậ èéẻẽẹêềếểễệ ìíỉĩị òóỏõọôồốổỗộơờớởỡợ ùúủũụưừứửữự ỳýỷỹỵy đ"_qs
            << u"aaaaaaaaaaaaaaaaa eeeeeeeeeee iiiii ooooooooooooooooo uuuuuuuuuuu iiiiii d"_qs;
        QTest::newRow("every upper vowel")
            << u"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ ÈÉẺẼẸÊỀẾỂỄỆ ÌÍỈĨỊ ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ ÙÚỦŨỤƯỪỨỬỮỰ ỲÝỶỸỴY Đ"_qs
            << u"AAAAAAAAAAAAAAAAA EEEEEEEEEEE IIIII OOOOOOOOOOOOOOOOO UUUUUUUUUUU IIIIII D"_qs;
        // Folding covers the Vietnamese letters; ñ, ü and the dash come through unchanged while á
        // becomes a.
        QTest::newRow("punctuation and other scripts stay") << u"Giá: 5% – ñ ü"_qs << u"Gia: 5% – ñ ü"_qs;
        // "a" followed by U+0301 COMBINING ACUTE: not a precomposed letter, the mark stays.
        QTest::newRow("combining mark stays") << u"ca\u0301"_qs << u"ca\u0301"_qs;
    }
    void removeDiacritics() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::removeDiacritics(text), expected);
    }

    void containsSearch_data() {
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("expected");
        const QString coffee = u"Cà phê sữa đá"_qs;
        QTest::newRow("folded substring") << coffee << u"ca phe"_qs << true;
        // The initials of the folded name are "cpsd", which contains "cps" once case is ignored.
        QTest::newRow("initials, any case") << coffee << u"CPS"_qs << true;
        // "da sua" is no substring of "ca phe sua da", but both words occur in it, so the match
        // holds; in the next row "tra" is missing and fails it.
        QTest::newRow("every word, any order") << coffee << u"da sua"_qs << true;
        QTest::newRow("a word missing") << coffee << u"sua tra"_qs << false;
        QTest::newRow("empty query") << coffee << QString() << true;
        QTest::newRow("blank query") << coffee << u"   "_qs << true;
        QTest::newRow("query trimmed") << coffee << u"  phê "_qs << true;
        QTest::newRow("single word missing") << coffee << u"tra"_qs << false;
        QTest::newRow("y read as i") << u"Trà Lý"_qs << u"ly"_qs << true;
        // Name and query are folded alike, so "Lý", "ly" and "li" all meet as "li".
        QTest::newRow("i finds y") << u"Trà Lý"_qs << u"li"_qs << true;
        // Runs of blanks must not yield empty words: the initials are still "bmt".
        QTest::newRow("initials across runs of blanks") << u"  Bánh   mì  thịt "_qs << u"bmt"_qs << true;
        QTest::newRow("empty haystack") << QString() << u"a"_qs << false;
    }
    void containsSearch() {
        QFETCH(QString, haystack);
        QFETCH(QString, query);
        QFETCH(bool, expected);
        QCOMPARE(::containsSearch(haystack, query), expected);
    }
    // A name folded once answers as the name itself does.
    void containsSearchByKey_data() { containsSearch_data(); }
    void containsSearchByKey() {
        QFETCH(QString, haystack);
        QFETCH(QString, query);
        QFETCH(bool, expected);
        const SearchKey key = searchKey(haystack);
        const SearchQuery typed(query);
        QCOMPARE(typed.matches(key), expected);
        // Asked a second time to show that a match leaves key and query fit for reuse.
        QCOMPARE(typed.matches(key), expected);
    }
    // One key asked query after query, as a cashier types: each answer is its own query's.
    void searchKeyAnswersEachKeystroke() {
        const SearchKey key = searchKey(u"Trà đào cam sả"_qs);
        // Answers go from true to false and back, so a result carried over from the previous query
        // would show. "tdc" matches within the initials "tdcs", "sa tra" the words out of order.
        const QList<std::pair<QString, bool>> typed = {{u"t"_qs, true},      {u"tr"_qs, true},     {u"trx"_qs, false},
                                                       {u"tra d"_qs, true},  {u"tdc"_qs, true},    {u"sa tra"_qs, true},
                                                       {u"sa trx"_qs, false}, {QString(), true}};
        for (const auto &[query, expected] : typed) QVERIFY2(SearchQuery(query).matches(key) == expected, qPrintable(query));
    }

    void tidyFinanceDescription_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("doubled word") << u"Thanh toán bàn bàn 5"_qs << u"Thanh toán bàn 5"_qs;
        QTest::newRow("single word unchanged") << u"Thanh toán bàn 5"_qs << u"Thanh toán bàn 5"_qs;
        // The whole prefix is rewritten in its standard case, not just the doubled word removed:
        // "thanh toán BÀN bàn" becomes "Thanh toán bàn".
        QTest::newRow("any case") << u"thanh toán BÀN bàn 2"_qs << u"Thanh toán bàn 2"_qs;
        QTest::newRow("tab after the second word") << u"Thanh toán bàn bàn\t7"_qs << u"Thanh toán bàn\t7"_qs;
        QTest::newRow("second word not followed by a blank") << u"Thanh toán bàn bànA"_qs
                                                             << u"Thanh toán bàn bànA"_qs;
        // A blank must follow the second word, so a doubled word at the very end stays.
        QTest::newRow("ends after the second word") << u"Thanh toán bàn bàn"_qs << u"Thanh toán bàn bàn"_qs;
        QTest::newRow("other text") << u"Nhập hàng"_qs << u"Nhập hàng"_qs;
    }
    void tidyFinanceDescription() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::tidyFinanceDescription(text), std::optional<QString>(expected));
    }

    void tidyFinanceDescriptionKeepsNone() { QCOMPARE(::tidyFinanceDescription(std::nullopt), std::nullopt); }
};

QTEST_GUILESS_MAIN(TestStringUtils)
#include "test_string_utils.moc"
