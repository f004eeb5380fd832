/*
 * Checks how Vietnamese text is composed, folded to plain letters, matched by regular expressions
 * and classified as a question, then how help chunks become answers, suggestion labels and model
 * input. Qt Test runs a slot with a _data twin once per row, and the QFETCH names and types must
 * match its columns. Many cases come in marked and unmarked pairs, because both spellings must be
 * understood. The tests share no state.
 */
#include <QtTest>

#include "features/ai_assistant/help/help_search.h"

using namespace Qt::StringLiterals;

namespace {
QString nfd(const QString &s) { return s.normalized(QString::NormalizationForm_D); }
}  // namespace

class TestTulixText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An invalid QRegularExpression matches nothing rather than stopping the program, so a slip in
    // a pattern would only show as a misread question.
    void everyPatternCompiles() {
        for (const auto &[name, re] : tulixTextPatternsForCheck())
            QVERIFY2(re.isValid(), qPrintable(name + u": "_s + re.errorString()));
    }

    // A true row needs both a period and a wish for a figure. A how-to or a device problem gives
    // false even when a period is named.
    void periodFigureQuestions_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("metric");
        QTest::newRow("busy this week") << u"quán mình tuần này đông khách không"_s << true;
        QTest::newRow("plain letters") << u"quan minh tuan nay dong khach khong"_s << true;
        QTest::newRow("revenue today") << u"doanh thu hôm nay bao nhiêu"_s << true;
        QTest::newRow("recently by the pattern") << u"gần đây quán có vắng không"_s << true;
        QTest::newRow("how to") << u"cách xem doanh thu tháng này ở đâu"_s << false;
        QTest::newRow("app problem") << u"tuần này máy in không in được đơn"_s << false;
        QTest::newRow("no period") << u"doanh thu là gì"_s << false;
        QTest::newRow("no asking word") << u"doanh thu tháng này"_s << false;
    }
    void periodFigureQuestions() {
        QFETCH(QString, question);
        QFETCH(bool, metric);
        QCOMPARE(tulixAsksPeriodMetric(question), metric);
    }

    void summariesAreNoAppIssue() {
        for (const auto &[name, pair] : tulix::periodMetricPairsForCheck()) {
            QVERIFY2(pair->marked.isValid(), qPrintable(name + u": "_s + pair->marked.errorString()));
            QVERIFY2(pair->folded.isValid(), qPrintable(name + u": "_s + pair->folded.errorString()));
        }
        // The look-behind keeps «tóm tắt» from reading as the switch-off word «tắt».
        QVERIFY(!tulix::_viHit(tulix::_appIssueP(), tulix::_padVi(u"tóm tắt doanh thu tháng này"_s)));
        QVERIFY(!tulix::_viHit(tulix::_appIssueP(), tulix::_padVi(u"tom tat doanh thu thang nay"_s)));
        QVERIFY(tulix::_viHit(tulix::_appIssueP(), tulix::_padVi(u"tắt máy in thế nào"_s)));
        QVERIFY(tulix::_viHit(tulix::_appIssueP(), tulix::_padVi(u"app bị văng hoài"_s)));
        QVERIFY(!tulix::_viHit(tulix::_appIssueP(), tulix::_padVi(u"khách không nhận xét gì"_s)));
    }

    // Folding lowers the case, strips marks and turns đ into d; a run of other characters becomes
    // one blank, and none stays at the ends.
    void foldsToPlainLetters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("sentence") << u"Hủy món ĐÃ gửi bếp!"_s << u"huy mon da gui bep"_s;
        QTest::newRow("HUỶ") << u"HUỶ"_s << u"huy"_s;
        QTest::newRow("huỷ") << u"huỷ"_s << u"huy"_s;
        QTest::newRow("huy") << u"huy"_s << u"huy"_s;
        QTest::newRow("Đ") << u"Đ"_s << u"d"_s;
        // ç is no Vietnamese letter, so it is not reduced to c but splits the word in two.
        QTest::newRow("ç is a blank") << u"façade"_s << u"fa ade"_s;
        QTest::newRow("decomposed hủy") << nfd(u"hủy"_s) << u"huy"_s;
        QTest::newRow("ý") << u"Lý"_s << u"ly"_s;
        QTest::newRow("emoji and runs") << u"  😀 cà--phê   sữa 30k "_s << u"ca phe sua 30k"_s;
    }
    void foldsToPlainLetters() {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(foldVietnamese(text), folded);
    }

    void composesDecomposedMarks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("composed");
        QTest::newRow("ệ circumflex then dot") << u"e\u0302\u0323"_s << u"ệ"_s;
        QTest::newRow("ệ dot then circumflex") << u"e\u0323\u0302"_s << u"ệ"_s;
        // The later of two tones wins: a, acute, grave gives à. Standard NFC would give á with a
        // loose grave, so plain normalization does not meet this row.
        QTest::newRow("two tones keep the last") << u"a\u0301\u0300"_s << u"à"_s;
        QTest::newRow("breve") << u"a\u0306\u0303"_s << u"ẵ"_s;
        QTest::newRow("horn") << u"u\u031b\u0309"_s << u"ử"_s;
        QTest::newRow("horn on o without tone") << u"o\u031b"_s << u"ơ"_s;
        QTest::newRow("phrase") << nfd(u"doanh thu tuần này"_s) << u"doanh thu tuần này"_s;
        QTest::newRow("already composed") << u"bán chạy"_s << u"bán chạy"_s;
        // Unicode has a single ń, but a consonant takes no tone here, so both code points must
        // come back untouched.
        QTest::newRow("mark on a consonant stays") << u"n\u0301"_s << u"n\u0301"_s;
    }
    void composesDecomposedMarks() {
        QFETCH(QString, text);
        QFETCH(QString, composed);
        QCOMPARE(tulixComposeVi(text), composed);
    }

    void foldKeepAndPad() {
        // Punctuation survives here, unlike in foldVietnamese, so the source of a pattern can be
        // folded with its group syntax intact.
        QCOMPARE(tulix::_foldKeep(u"Tóm TẮT (?:x)"_s), u"tom tat (?:x)"_s);
        QCOMPARE(tulix::_foldKeep(u"abc def"_s), u"abc def"_s);
        // One blank at each end lets a pattern such as « doanh thu » match whole words at the
        // edges of a text too. The plus sign stays, while the other punctuation here turns into
        // blanks.
        QCOMPARE(tulix::_padVi(u"  Tóm-tắt, DOANH thu +5%! "_s), u" tóm tắt doanh thu +5 "_s);
        QCOMPARE(tulix::_padVi(nfd(u"Tuần"_s)), u" tuần "_s);
    }

    void pairsMatchBothForms() {
        const auto pair = tulix::_viPair(u" (?:doanh thu|bán được) "_s);
        QVERIFY(pair.isValid());
        QVERIFY(tulix::_viHit(pair, tulix::_padVi(u"Doanh thu hôm nay"_s)));
        QVERIFY(tulix::_viHit(pair, tulix::_padVi(u"doanh thu hom nay"_s)));
        QVERIFY(tulix::_viHit(pair, tulix::_padVi(u"ban duoc bao nhieu"_s)));
        // A text with marks is held to the marked pattern: «bán đuợc» is not «bán được».
        QVERIFY(!tulix::_viHit(pair, tulix::_padVi(u"bán đuợc"_s)));
        // The folded twin keeps \S a non-blank: lower-casing it would make it \s.
        const auto spaced = tulix::_viPair(u" quán (?:\\S+ ){0,2}(?:tăng|giảm) "_s);
        // The group {0,2} takes «minh » and «dang », then «tang» matches. A third word in between
        // would be too many.
        QVERIFY(tulix::_viHit(spaced, tulix::_padVi(u"quan minh dang tang"_s)));
        QVERIFY(tulix::_viHit(spaced, tulix::_padVi(u"quán mình đang tăng"_s)));
    }

    void ecmaBlanksAndEnd() {
        const QRegularExpression blank = tulix::ecmaRegex(u"^a\\sb$"_s);
        QVERIFY(blank.isValid());
        QVERIFY(blank.match(u"a\u00a0b"_s).hasMatch());
        QVERIFY(blank.match(u"a\u3000b"_s).hasMatch());
        // By default PCRE lets $ match before a final newline, so an untranslated pattern would
        // accept this text.
        QVERIFY(!blank.match(u"a b\n"_s).hasMatch());
        QVERIFY(blank.match(u"a b"_s).hasMatch());
        const QRegularExpression nonBlank = tulix::ecmaRegex(u"^\\S+$"_s);
        QVERIFY(!nonBlank.match(u"a\u00a0b"_s).hasMatch());
        QVERIFY(nonBlank.match(u"ab"_s).hasMatch());
        // Inside brackets \s must widen without breaking the class. The no-break space and the
        // comma are then one run, replaced by a single bar.
        const QRegularExpression inClass = tulix::ecmaRegex(u"[\\s,]+"_s);
        QCOMPARE(u"a\u00a0,b"_s.replace(inClass, u"|"_s), u"a|b"_s);
        QVERIFY(tulix::ecmaRegex(u"[$]"_s).match(u"$"_s).hasMatch());
    }

    void helpActionWords_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("action");
        // «sữa» (milk) and «sửa» (fix) both fold to «sua», so the unmarked rows below need the
        // neighbouring words to tell a drink from an edit.
        QTest::newRow("trà sữa is a drink") << u"trà sữa bán được bao nhiêu ly"_s << false;
        QTest::newRow("tra sua plain") << u"tra sua ban duoc bao nhieu"_s << false;
        QTest::newRow("sửa món") << u"sửa món trong đơn"_s << true;
        QTest::newRow("sua plain") << u"sua mon the nao"_s << true;
        QTest::newRow("cà phê sữa") << u"cà phê sữa hôm nay bán mấy ly"_s << false;
        QTest::newRow("chuyển khoản") << u"hôm nay bao nhiêu đơn chuyển khoản"_s << false;
        QTest::newRow("chuyển bàn") << u"chuyển bàn cho khách"_s << true;
        QTest::newRow("bất thường") << u"có gì bất thường không"_s << false;
        QTest::newRow("how") << u"làm sao để in lại hóa đơn"_s << true;
        QTest::newRow("marked word đổi") << u"đổi giá món"_s << true;
        QTest::newRow("doi plain is not đổi") << u"doi gia mon"_s << false;
        QTest::newRow("figure question") << u"doanh thu hôm nay"_s << false;
        // «tắt» inside «tóm tắt» does count here, unlike in the app issue pattern.
        QTest::newRow("tóm tắt has tắt") << u"tóm tắt doanh thu tháng này"_s << true;
        QTest::newRow("in as a word only") << u"bán được bao nhiêu tiền"_s << false;
    }
    void helpActionWords() {
        QFETCH(QString, question);
        QFETCH(bool, action);
        QCOMPARE(hasHelpActionWord(question), action);
    }

    void helpAnswersAndLabels() {
        // The leading number goes, and the loose dots and blanks at the end of the body shrink to
        // one full stop. The section name is left out of the source line.
        const HelpChunk cancel{u"pos-12"_s, u"pos"_s, u"Bán hàng"_s, u"Các việc thường làm"_s, u"12. Hủy món đã gửi bếp"_s,
                               u"Mở đơn, bấm giữ món rồi chọn Hủy. .  "_s};
        QCOMPARE(formatHelpAnswer(cancel), u"📘 Hủy món đã gửi bếp\n\nMở đơn, bấm giữ món rồi chọn Hủy.\n\n— Tra trong hướng dẫn: Bán hàng"_s);
        // In the error section the title keeps its number behind «Gặp:», and the source line adds
        // the section after the module.
        const HelpChunk error{u"in-3"_s, u"in"_s, u"Máy in"_s, u"Lỗi thường gặp"_s, u"3. Máy in không in"_s, u"Kiểm tra giấy.."_s};
        QCOMPARE(formatHelpAnswer(error), u"📘 Gặp: 3. Máy in không in\n\nKiểm tra giấy.\n\n— Tra trong hướng dẫn: Máy in › Lỗi thường gặp"_s);
        QCOMPARE(helpSuggestionLabel(cancel), u"Bán hàng: Hủy món đã gửi bếp"_s);
        // Quotes are dropped and the title is cut: «Nhập » and 40 of the 53 letters remain, 45
        // characters, followed by an ellipsis.
        const HelpChunk longTitle{u"x"_s, u"kho"_s, u"Kho"_s, {}, u"\"Nhập\" "_s + u"a"_s.repeated(53), {}};
        QCOMPARE(helpSuggestionLabel(longTitle), u"Kho: Nhập "_s + u"a"_s.repeated(40) + u"…"_s);
        QCOMPARE(helpChunkJson(cancel).keys().size(), 6);
        // The blanks after the number are any the script's patterns call blanks, a no-break
        // space or an ideographic one among them.
        const HelpChunk spaced{u"pos-4"_s, u"pos"_s, u"Bán hàng"_s, {}, u"4.\u00a0\u3000Tách bàn"_s, {}};
        QCOMPARE(helpSuggestionLabel(spaced), u"Bán hàng: Tách bàn"_s);
        // U+FEFF is a blank in ECMAScript though not in Unicode's White_Space property, so it
        // needs a check of its own.
        const HelpChunk feff{u"pos-5"_s, u"pos"_s, u"Bán hàng"_s, {}, u"5.\ufeffGộp bàn"_s, {}};
        QCOMPARE(helpSuggestionLabel(feff), u"Bán hàng: Gộp bàn"_s);
    }

    void chipMapKeepsTheNewest300() {
        // Each entry pairs a label with its chunk id, newest last, so the front is what falls out
        // beyond 300.
        QList<QPair<QString, QString>> chips;
        for (int i = 0; i < 300; ++i) _helpLabel(HelpChunk{u"c%1"_s.arg(i), {}, u"M"_s, {}, u"T%1"_s.arg(i), {}}, chips);
        QCOMPARE(chips.size(), 300);
        _helpLabel(HelpChunk{u"c0"_s, {}, u"M"_s, {}, u"T0"_s, {}}, chips);  // offered again: moves, drops nothing
        QCOMPARE(chips.size(), 300);
        // After the repeat the order is T1 to T299, then T0, so one more new label drops T1 and
        // leaves T2 in front.
        QCOMPARE(chips.last().first, u"M: T0"_s);
        QCOMPARE(chips.first().first, u"M: T1"_s);
        _helpLabel(HelpChunk{u"new"_s, {}, u"M"_s, {}, u"Mới"_s, {}}, chips);  // the 301st drops the oldest
        QCOMPARE(chips.size(), 300);
        QCOMPARE(chips.first().first, u"M: T2"_s);
        QCOMPARE(chips.last().second, u"new"_s);
    }

    void chunksForAModelAnswer() {
        const auto hit = [](const char *id, const char *module) {
            return HelpHit{HelpChunk{QString::fromLatin1(id), QString::fromLatin1(module), {}, {}, {}, {}}, 10};
        };
        HelpResult r;
        QVERIFY(helpChunksForGpt(r, true).isEmpty());
        r.allHits = {hit("a", "pos"), hit("b", "kho"), hit("c", "pos"), hit("d", "pos")};
        // topHits stops at c, so finding d below shows that the filter draws on allHits. With
        // true, only chunks of pos, the first hit's module, stay, which drops b.
        r.topHits = r.allHits.mid(0, 3);
        QStringList ids;
        for (const HelpChunk &c : helpChunksForGpt(r, true)) ids << c.id;
        QCOMPARE(ids, (QStringList{u"a"_s, u"c"_s, u"d"_s}));
        ids.clear();
        for (const HelpChunk &c : helpChunksForGpt(r, false)) ids << c.id;
        QCOMPARE(ids, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    }
};

QTEST_GUILESS_MAIN(TestTulixText)
#include "test_tulix_text.moc"
