// The help pack's check and lint, the help index's ranking and the help decision, and the pack
// shipped with the application.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

#include "features/ai_assistant/help/help_index.h"
#include "features/ai_assistant/help/huong_dan_parser.h"
#include "features/ai_assistant/help/tulix_help_repository.h"
#include "tests/support/http/task_outcome.h"

using namespace Qt::StringLiterals;

namespace {

// The ids run c0, c1, c2 and so on, which lets a test name another chunk of the same pack, as the
// duplicate-id row does with c7. The text ends in a full stop and holds nothing the lint reports,
// so a pack built from these is accepted as it stands.
QJsonObject chunkJson(int i) {
    return QJsonObject{{u"id"_s, u"c%1"_s.arg(i)},
                       {u"module"_s, u"pos"_s},
                       {u"module_name"_s, u"Bán hàng"_s},
                       {u"section"_s, u"Các việc thường làm"_s},
                       {u"title"_s, u"Mục %1"_s.arg(i)},
                       {u"text"_s, u"Nội dung số %1."_s.arg(i)}};
}

// The chunks are valid and have distinct ids, so with the default version acceptance turns on `n`
// alone.
QJsonObject packOf(int n, double version = 3) {
    QJsonArray chunks;
    for (int i = 0; i < n; ++i) chunks.append(chunkJson(i));
    return QJsonObject{{u"version"_s, version}, {u"chunks"_s, chunks}};
}

// A pack of 50 whose first chunk is changed by `edit`.
QJsonObject packWithFirst(const std::function<void(QJsonObject &)> &edit) {
    // Fifty is the smallest pack accepted, and the other 49 chunks stay valid, so the outcome
    // hangs on the edit alone.
    QJsonObject pack = packOf(50);
    QJsonArray chunks = pack.value(u"chunks"_s).toArray();
    QJsonObject first = chunks.at(0).toObject();
    edit(first);
    // Qt's JSON classes are values: `toArray` and `toObject` return copies. The edited object
    // therefore has to go back into the array, and the array back into the pack; without both
    // steps the test would parse the unchanged chunk.
    chunks.replace(0, first);
    pack.insert(u"chunks"_s, chunks);
    return pack;
}

// The parameters come in another order than the fields of HelpChunk: the title is second here but
// fifth in the struct. Nearly all are strings, so two swapped arguments would still compile and
// would shift the expected scores or findings.
HelpChunk chunk(const QString &id, const QString &title, const QString &moduleName, const QString &section,
                const QString &text) {
    return HelpChunk{id, u"m"_s, moduleName, section, title, text};
}

// The three chunks whose scores are worked out by hand below.
HelpIndex threeChunks() {
    // The wording is part of the expected numbers. "két" stands in two chunks and "nhập" in one,
    // and each word adds to its chunk's length, so changing a word here means working the scores
    // out again. The version 4 is read back in `coverageAndUnknownWords`.
    return HelpIndex({chunk(u"mo-ket"_s, u"Mở két tiền"_s, u"Thu ngân"_s, QString(), u"Bấm nút mở két trên màn hình."_s),
                      chunk(u"nhap-hang"_s, u"Nhập hàng"_s, u"Kho"_s, QString(), u"Chọn nhà cung cấp rồi nhập số lượng."_s),
                      chunk(u"ket-la-gi"_s, u"Két là gì"_s, u"Thu ngân"_s, u"Lỗi thường gặp"_s,
                            u"Két dùng giữ tiền mặt."_s)},
                     4);
}

// A chunk that did not match is absent from the hits, so 0 stands for no match and the tables can
// state it as 0.0.
double scoreOf(const QList<HelpHit> &hits, const QString &id) {
    for (const HelpHit &h : hits)
        if (h.chunk.id == id) return h.score;
    return 0;
}

// An index whose search gives fixed hits, for the decision's thresholds.
class ScriptedIndex : public HelpIndex {
public:
    // List these from best to worst. `search` hands them out in this order without sorting, and
    // the decision compares the first with the second.
    QList<double> scores;
    // The defaults describe a question of two known words that the chunk covers in full, so a test
    // that sets only the scores is not held back by coverage or word count.
    double share = 1;
    int words = 2;
    bool unknown = false;
    // Takes the place of the ranking when `decideHelp` searches, so each threshold can be met
    // exactly. The question is ignored, but the limit is kept.
    Search search(const QString &, int limit) const override {
        Search s;
        for (qsizetype i = 0; i < scores.size() && i < limit; ++i)
            s.hits << HelpHit{HelpChunk{u"c%1"_s.arg(i), {}, {}, {}, {}, {}}, scores[i]};
        s.coverage = share;
        s.terms = words;
        s.unknownWords = unknown;
        return s;
    }
};

// Turns the decision into the words used in the data tables, so a failed comparison prints
// something readable. Without a default branch the compiler can warn when an enumerator is added
// and not handled here.
QString decision(HelpDecision d) {
    switch (d) {
    case HelpDecision::answer: return u"answer"_s;
    case HelpDecision::suggest: return u"suggest"_s;
    case HelpDecision::none: return u"none"_s;
    }
    return {};
}

// Reads the pack from the Qt resources built into the test. An empty result means the resource
// could not be opened, which callers check first so that it is not mistaken for a pack that was
// read and refused.
std::optional<QByteArray> shippedPack() {
    QFile file(u":/"_s + TulixHelpRepository::kAssetName);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus `_data`, and QFETCH
// looks columns up by name and exact type. QCOMPARE and QVERIFY return from the slot on failure,
// so later lines may rely on what was checked before them, such as an optional holding a value.
class TestTulixHelp : public QObject {
    Q_OBJECT

private slots:
    // Each limit is tried on both sides: 49 and 3001 chunks are refused, 50 and 3000 accepted.
    void chunkCountBounds_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("49") << 49 << false;
        QTest::newRow("50") << 50 << true;
        QTest::newRow("3000") << 3000 << true;
        QTest::newRow("3001") << 3001 << false;
    }
    void chunkCountBounds() {
        QFETCH(int, count);
        QFETCH(bool, accepted);
        const std::optional<HelpPack> pack = HelpPack::tryParse(QJsonValue(packOf(count)));
        QCOMPARE(bool(pack), accepted);
        // An accepted pack must keep every chunk; a parser that quietly dropped some would pass
        // the check above.
        if (pack) QCOMPARE(pack->chunks.size(), count);
    }

    // Each row changes one key of chunk c0 in an otherwise valid pack. A single bad chunk is
    // enough to refuse the whole pack.
    void chunkChecks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text of 8000") << u"text"_s << QJsonValue(u"a"_s.repeated(8000)) << true;
        // 7990 letters and 11 spaces make 8001 characters. Trimmed first, the text would be 7990
        // long and pass, so this row shows that the limit applies to the text as written.
        QTest::newRow("text of 8001, spaces at the end") << u"text"_s << QJsonValue(u"a"_s.repeated(7990) + u" "_s.repeated(11))
                                                         << false;
        QTest::newRow("text of blanks") << u"text"_s << QJsonValue(u" \n\t "_s) << false;
        QTest::newRow("title of blanks") << u"title"_s << QJsonValue(u"   "_s) << false;
        QTest::newRow("title not text") << u"title"_s << QJsonValue(5) << false;
        // The section is the optional key: null is accepted and read as an empty string, whereas a
        // missing module name refuses the pack.
        QTest::newRow("section null") << u"section"_s << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("module name missing") << u"module_name"_s << QJsonValue(QJsonValue::Undefined) << false;
        // c7 is already the id of the eighth chunk, so this makes a duplicate. The next row shows
        // that ids are compared with case, since C7 and c7 may stand side by side.
        QTest::newRow("id of another chunk") << u"id"_s << QJsonValue(u"c7"_s) << false;
        QTest::newRow("id differing in case only") << u"id"_s << QJsonValue(u"C7"_s) << true;
        // This row and the unquoted identifier below are refused for content that `lintHelpText`
        // reports, so lint findings count when a pack is parsed. Quotes around store_id lift the
        // finding.
        QTest::newRow("marker awaiting confirmation") << u"text"_s << QJsonValue(u"Bấm Lưu [cần xác nhận]"_s) << false;
        QTest::newRow("identifier in quotes") << u"text"_s << QJsonValue(u"Ô \"store_id\" để trống."_s) << true;
        QTest::newRow("identifier unquoted") << u"text"_s << QJsonValue(u"Ô store_id để trống."_s) << false;
    }
    void chunkChecks() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        const QJsonObject pack = packWithFirst([&](QJsonObject &c) {
            // Undefined stands for a missing key in the table; Null is inserted and becomes a JSON
            // null.
            if (value.isUndefined()) c.remove(key);
            else c.insert(key, value);
        });
        const std::optional<HelpPack> parsed = HelpPack::tryParse(QJsonValue(pack));
        QCOMPARE(bool(parsed), accepted);
        if (parsed && key == u"section"_s) QCOMPARE(parsed->chunks.first().section, QString());
    }

    void sectionMissingIsEmpty() {
        const std::optional<HelpPack> pack =
            HelpPack::tryParse(QJsonValue(packWithFirst([](QJsonObject &c) { c.remove(u"section"_s); })));
        QVERIFY(pack);
        QCOMPARE(pack->chunks.first().section, QString());
        // The second chunk was left alone and keeps its section, so the empty one above comes from
        // the missing key.
        QCOMPARE(pack->chunks.at(1).section, u"Các việc thường làm"_s);
    }

    void versionAndShape_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("version");  // -1: rejected
        // The chunks are spliced into hand-written JSON, so a row can state the version and the
        // outer shape literally, including forms that are not valid JSON.
        const QByteArray chunks = QJsonDocument(packOf(50).value(u"chunks"_s).toArray()).toJson(QJsonDocument::Compact);
        // The fraction is cut off and not rounded: 7.9 gives 7, where rounding would give 8.
        QTest::newRow("7.9 drops the fraction") << (R"({"version":7.9,"chunks":)" + chunks + "}") << 7;
        QTest::newRow("other keys ignored") << (R"({"x":1,"version":2,"chunks":)" + chunks + "}") << 2;
        QTest::newRow("version as text") << (R"({"version":"7","chunks":)" + chunks + "}") << -1;
        QTest::newRow("chunks not an array") << QByteArray(R"({"version":1,"chunks":{}})") << -1;
        QTest::newRow("not an object") << ("[" + chunks + "]") << -1;
        QTest::newRow("not JSON") << QByteArray("{\"version\":") << -1;
    }
    void versionAndShape() {
        QFETCH(QByteArray, json);
        QFETCH(int, version);
        const std::optional<HelpPack> pack = HelpPack::tryParse(json);
        // A refused pack is mapped to -1, so one column covers both the version read and the
        // refusal.
        QCOMPARE(pack ? pack->version : -1, version);
        // The same text held in a JSON string reads alike.
        const std::optional<HelpPack> fromString = HelpPack::tryParse(QJsonValue(QString::fromUtf8(json)));
        QCOMPARE(fromString ? fromString->version : -1, version);
    }

    // A finding is the rule's name, a colon and the offending piece of text in quotes. The
    // expected lists are compared whole, so order and repeats matter.
    void lint_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("findings");
        QTest::newRow("clean") << u"Bấm \"Lưu\". Xong."_s << QStringList();
        // Only the line with the open bracket is quoted, not the line before it.
        QTest::newRow("unbalanced") << u"Mở sổ\nBấm (Lưu"_s << QStringList{u"ngoặc lệch: \"Bấm (Lưu\""_s};
        QTest::newRow("balanced") << u"Bấm (Lưu)"_s << QStringList();
        QTest::newRow("cut-off") << u"Gọi món và.\nXong."_s << QStringList{u"câu cụt: \"và.\""_s};
        // One rule can report several places, and each match is a finding of its own.
        QTest::newRow("release note") << u"Từ 5/3 có nút mới ở bản cũ"_s
                                      << QStringList{u"ghi chú phiên bản: \"Từ 5/3\""_s, u"ghi chú phiên bản: \"bản cũ\""_s};
        QTest::newRow("unconfirmed") << u"Bấm Lưu [cần xác nhận]"_s << QStringList{u"chỗ chưa xác nhận: \"[cần xác nhận]\""_s};
        QTest::newRow("markdown link") << u"Xem [bài](#in)"_s << QStringList{u"liên kết markdown: \"](#\""_s};
        QTest::newRow("lower-case sentence") << u"Bấm Lưu. rồi đóng lại"_s
                                             << QStringList{u"câu bắt đầu chữ thường: \". rồi\""_s};
        QTest::newRow("identifier quoted") << u"Ô \"store_id\" trống"_s << QStringList();
        QTest::newRow("identifier") << u"Ô store_id trống"_s << QStringList{u"tên kỹ thuật: \"store_id\""_s};
        // Findings are grouped by rule and follow the text within a rule. help_index stands twice
        // and is reported twice, and "a.sql" breaks two rules: ".sql" as a source path and "sql"
        // as a technical word.
        QTest::newRow("source paths") << u"Sửa help_index.cpp, help_index.h, a.sql, lib/x và supabase/y"_s
                                      << QStringList{u"tên kỹ thuật: \"help_index\""_s, u"tên kỹ thuật: \"help_index\""_s,
                                                     u"đường dẫn mã nguồn: \".cpp\""_s, u"đường dẫn mã nguồn: \".h\""_s,
                                                     u"đường dẫn mã nguồn: \".sql\""_s, u"đường dẫn mã nguồn: \"lib/\""_s,
                                                     u"đường dẫn mã nguồn: \"supabase/\""_s, u"từ kỹ thuật: \"sql\""_s};
        QTest::newRow("path inside quotes") << u"Mở \"main.cpp\" ra"_s << QStringList();
        QTest::newRow("technical words") << u"Chạy migration rồi gọi rpc, FIX 12"_s
                                         << QStringList{u"từ kỹ thuật: \"migration\""_s, u"từ kỹ thuật: \"rpc\""_s,
                                                        u"từ kỹ thuật: \"FIX 12\""_s};
        // The open bracket comes first in the text but is reported last, because the order of the
        // rules decides and not the position.
        QTest::newRow("rules in order") << u"(Bấm [cần xác nhận] trigger"_s
                                        << QStringList{u"chỗ chưa xác nhận: \"[cần xác nhận]\""_s, u"từ kỹ thuật: \"trigger\""_s,
                                                       u"ngoặc lệch: \"(Bấm [cần xác nhận] trigger\""_s};
    }
    void lint() {
        QFETCH(QString, text);
        QFETCH(QStringList, findings);
        QCOMPARE(lintHelpText(text), findings);
    }

    // The fault is in the title of the second chunk, so this also shows that titles are linted.
    // The finding starts with the chunk's id, and the first chunk adds nothing.
    void lintChunksNamesTheChunk() {
        const QList<HelpChunk> chunks{chunk(u"a"_s, u"Mở két"_s, u"M"_s, QString(), u"Bấm nút."_s),
                                      chunk(u"b"_s, u"Bấm (Lưu"_s, u"M"_s, QString(), u"Xong."_s)};
        QCOMPARE(lintChunks(chunks), QStringList{u"b: ngoặc lệch: \"Bấm (Lưu\""_s});
    }

    void termsOfText() {
        // `_terms` gives the single words and then the pairs of neighbours. "gi" is dropped as a
        // single word, so the question has no terms at all; in the next line the pair "la gi"
        // survives although neither of its words does.
        QCOMPARE(HelpIndex::_terms(foldVietnamese(HelpIndex::_prep(u"gì?"_s))), QStringList());
        QCOMPARE(HelpIndex::_terms(foldVietnamese(HelpIndex::_prep(u"là gì"_s))), QStringList{u"la gi"_s});
        QCOMPARE(HelpIndex::_terms(u"in lai bill"_s), (QStringList{u"in"_s, u"lai"_s, u"bill"_s, u"in lai"_s, u"lai bill"_s}));
        // "bạn" leaves no word and no pair behind.
        QCOMPARE(HelpIndex::_queryTerms(u"cách bạn in lại bill"_s), HelpIndex::_queryTerms(u"cách in lại bill"_s));
        // "bạn" is replaced by a space, which together with the space already there gives the two
        // at the start. Only the whole word goes, so "bạnbè" stays. The marks must still be
        // present at this step, since "bạn" and "bàn" both fold to "ban".
        QCOMPARE(HelpIndex::_prep(u"Bạn ơi, bạnbè"_s), u"  ơi, bạnbè"_s);
    }

    void synonymsAtHalfWeight() {
        const QList<QPair<QString, double>> terms = HelpIndex::_queryTerms(u"mở két"_s);
        QHash<QString, double> weights;
        // `insert` overwrites, so if a term came twice the last weight would be the one checked.
        for (const auto &[t, w] : terms) weights.insert(t, w);
        QCOMPARE(weights.value(u"mo ket"_s), 1.0);
        // "ket" was typed, so it keeps the full weight of 1, while phrases and words brought in by
        // synonym groups count half.
        QCOMPARE(weights.value(u"ket"_s), 1.0);
        for (const char *t : {"ket tien", "tien", "ngan keo", "ngan", "keo", "cam ket", "khong mo", "khong bat"})
            QCOMPARE(weights.value(QString::fromLatin1(t)), 0.5);
        // A term from a group that the question does not touch must not come in.
        QVERIFY(!weights.contains(u"hoa don"_s));
        QCOMPARE(helpSynonymGroups().size(), 98);
    }

    // Scores worked out by hand from the formula on the three chunks of `threeChunks`: weighted
    // lengths 29, 23 and 26 (mean 26), idf ln(1 + (3 − n + 0.5) / (n + 0.5)).
    void scoresOnThreeChunks_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<double>("moKet");
        QTest::addColumn<double>("nhapHang");
        QTest::addColumn<double>("ketLaGi");
        // The question's words stand in the second chunk alone, so the other two score 0. A term
        // found in one chunk has an idf of ln(1 + 2.5 / 1.5), about 0.981; one found in two, such
        // as "ket", has ln(1 + 1.5 / 2.5), about 0.470.
        QTest::newRow("no synonym") << u"nhập số lượng"_s << 0.0 << 5.811371727562198 << 0.0;
        // Group 21 at half weight; the what-is chunk at 0.75.
        QTest::newRow("group 21") << u"mở két"_s << 5.3713928660405825 << 0.0 << 0.9490457898231202;
        // A how-to question: the troubleshooting chunk at 0.85 too.
        QTest::newRow("two dampings") << u"cách mở két"_s << 5.3713928660405825 << 0.0 << 0.806688921349652;
        // Asking what something is keeps the what-is chunk whole.
        QTest::newRow("what is") << u"két là gì"_s << 0.7798174791256296 << 0.0 << 3.8779969809362314;
    }
    void scoresOnThreeChunks() {
        QFETCH(QString, question);
        QFETCH(double, moKet);
        QFETCH(double, nhapHang);
        QFETCH(double, ketLaGi);
        const HelpIndex index = threeChunks();
        const QList<HelpHit> hits = index.search(question);
        // An absolute tolerance suits the rows that expect 0 as well as the others, and leaves
        // room for rounding that QCOMPARE's much narrower relative one might refuse.
        QVERIFY(std::abs(scoreOf(hits, u"mo-ket"_s) - moKet) < 1e-9);
        QVERIFY(std::abs(scoreOf(hits, u"nhap-hang"_s) - nhapHang) < 1e-9);
        QVERIFY(std::abs(scoreOf(hits, u"ket-la-gi"_s) - ketLaGi) < 1e-9);
        // Hits must come from best to worst, because `decideHelp` relies on the first two being
        // the leaders. Chunks without a match are left out and not listed with 0.
        for (qsizetype i = 1; i < hits.size(); ++i) QVERIFY(hits[i - 1].score >= hits[i].score);
        for (const HelpHit &h : hits) QVERIFY(h.score > 0);
    }

    void coverageAndUnknownWords() {
        const HelpIndex index = threeChunks();
        const HelpChunk &moKet = index.chunks().at(0);
        // "mo" and "ket" in the chunk; "hong" nowhere.
        QCOMPARE(index.coverage(u"mở két hỏng"_s, moKet), (QPair<double, int>(2.0 / 3.0, 3)));
        // An unknown word is one found in no chunk of the index, while coverage is measured
        // against a single chunk; "hong" counts against both.
        QCOMPARE(index.unknownWords(u"mở két hỏng"_s), 1);
        QCOMPARE(index.unknownWords(u"mở két"_s), 0);
        // "keo" is covered through group 21, whose phrase "mo ket" the chunk holds.
        QCOMPARE(index.coverage(u"ngăn kéo"_s, moKet), (QPair<double, int>(1.0, 2)));
        // The title has the same words, but this chunk is not in the index, so nothing is covered
        // and no words are counted.
        QCOMPARE(index.coverage(u"mở két"_s, chunk(u"x"_s, u"Mở két"_s, u"M"_s, QString(), u"Khác."_s)),
                 (QPair<double, int>(0.0, 0)));
        // An id that is not in the index gives no chunk, and so does an empty one; callers must
        // check before using the result.
        QVERIFY(!index.byId(u"khong-co"_s));
        QVERIFY(!index.byId(QString()));
        QCOMPARE(index.byId(u"nhap-hang"_s)->title, u"Nhập hàng"_s);
        QCOMPARE(index.version(), 4);
    }

    // The question leaves no terms, as `termsOfText` shows, so there is nothing to rank and both
    // lists stay empty.
    void noTermsNoResult() {
        const HelpIndex index = threeChunks();
        const HelpResult r = decideHelp(index, u"gì?"_s);
        QCOMPARE(r.decision, HelpDecision::none);
        QVERIFY(r.topHits.isEmpty() && r.allHits.isEmpty());
    }

    // Taken together, the rows give an answer from a score of 17 with half the words covered, or
    // from 12 with three quarters. It also takes at least two words, no unknown word and a clear
    // lead. From 10 with half covered the hits are suggested, and below either of these there is
    // no result.
    void decisionThresholds_data() {
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("20, 0.6, clear") << QList<double>{20, 10} << 0.6 << 2 << false << u"answer"_s;
        QTest::newRow("17, 0.5") << QList<double>{17} << 0.5 << 2 << false << u"answer"_s;
        QTest::newRow("16.9, 0.5") << QList<double>{16.9} << 0.5 << 2 << false << u"suggest"_s;
        // 14 falls between the two ways to an answer: too low for the 17 and, at 0.7, short of the
        // coverage that 12 would need.
        QTest::newRow("14, 0.7") << QList<double>{14} << 0.7 << 2 << false << u"suggest"_s;
        QTest::newRow("12, 0.75") << QList<double>{12} << 0.75 << 2 << false << u"answer"_s;
        QTest::newRow("11.9, 0.75") << QList<double>{11.9} << 0.75 << 2 << false << u"suggest"_s;
        QTest::newRow("10, 0.5") << QList<double>{10} << 0.5 << 1 << false << u"suggest"_s;
        QTest::newRow("9.9, full") << QList<double>{9.9} << 1.0 << 2 << false << u"none"_s;
        QTest::newRow("10, 0.49") << QList<double>{10} << 0.49 << 2 << false << u"none"_s;
        // The score and coverage would be ample, but one word is too little to answer on; the next
        // row is held back by its unknown word in the same way.
        QTest::newRow("one word") << QList<double>{30} << 1.0 << 1 << false << u"suggest"_s;
        QTest::newRow("an unknown word") << QList<double>{30} << 1.0 << 3 << true << u"suggest"_s;
        // 20 ÷ 18 is about 1.11, below the ratio of 1.15, so the two hits are offered side by
        // side. In the next row 23 ÷ 20 is exactly 1.15 and counts as clear.
        QTest::newRow("lead not clear") << QList<double>{20, 18} << 1.0 << 2 << false << u"suggest"_s;
        QTest::newRow("lead just clear") << QList<double>{23, 20} << 1.0 << 2 << false << u"answer"_s;
    }
    void decisionThresholds() {
        QFETCH(QList<double>, scores);
        QFETCH(double, share);
        QFETCH(int, words);
        QFETCH(bool, unknown);
        QFETCH(QString, expected);
        ScriptedIndex index;
        index.scores = scores;
        index.share = share;
        index.words = words;
        index.unknown = unknown;
        const HelpResult r = decideHelp(index, u"q"_s);
        QCOMPARE(decision(r.decision), expected);
        QCOMPARE(r.allHits.size(), scores.size());
        // At most three hits are put forward, while `allHits` keeps those the search returned.
        QCOMPARE(r.topHits.size(), std::min<qsizetype>(3, scores.size()));
    }

    // The second score at exactly s1 ÷ 1.15 is a clear lead, whatever rounding the division met.
    void leadAtExactlyTheRatio() {
        int answered = 0;
        for (int i = 0; i < 200; ++i) {
            ScriptedIndex index;
            // The first score runs from 17 to about 51.4, so the score threshold is met in every
            // round and the lead alone decides.
            const double s1 = 17.0 + i * 0.173;
            // Dividing by 1.15 and multiplying back can land slightly above `s1`, so a bare
            // comparison would refuse some of these 200 values.
            index.scores = {s1, s1 / 1.15, 1};
            answered += decideHelp(index, u"q"_s).decision == HelpDecision::answer ? 1 : 0;
        }
        QCOMPARE(answered, 200);
        ScriptedIndex close;
        // The tolerance must stay small: a second score one millionth above the limit of about
        // 17.391 already makes the lead unclear.
        close.scores = {20, 20 / 1.15 * (1 + 1e-6)};
        QCOMPARE(decideHelp(close, u"q"_s).decision, HelpDecision::suggest);
    }

    // All twelve chunks match the question, so the caps of eight and three do the cutting and not
    // a lack of hits.
    void hitsAreAtMostEight() {
        QList<HelpChunk> chunks;
        for (int i = 0; i < 12; ++i)
            chunks << chunk(u"c%1"_s.arg(i), u"In bill số %1"_s.arg(i), u"Bán hàng"_s, QString(), u"Bấm in bill."_s);
        const HelpIndex index(chunks, 1);
        const HelpResult r = decideHelp(index, u"in bill"_s);
        QCOMPARE(r.allHits.size(), 8);
        QCOMPARE(r.topHits.size(), 3);
    }

    void shippedPackPassesTheCheck() {
        const std::optional<QByteArray> text = shippedPack();
        QVERIFY(text);
        const std::optional<HelpPack> pack = HelpPack::tryParse(*text);
        // A refused pack carries no reason, so the chunks are read again one by one and linted to
        // name the offending ids in the failure message. Chunks that `fromJson` turns down are
        // skipped there.
        if (!pack) {
            const QJsonArray raw = QJsonDocument::fromJson(*text).object().value(u"chunks"_s).toArray();
            QList<HelpChunk> chunks;
            for (const QJsonValue &v : raw)
                if (auto c = HelpChunk::fromJson(v.toObject())) chunks << *c;
            QFAIL(qPrintable(lintChunks(chunks).join(u'\n')));
        }
        QVERIFY(pack->chunks.size() >= 50);
    }

    // These rows depend on the wording of the shipped pack as well as on the ranking: editing a
    // chunk can change the scores, the winner or the lead.
    void shippedPackAnswersHowTo_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("decision");
        QTest::addColumn<QString>("chunkId");
        QTest::newRow("void a sent dish") << u"Huỷ món đã gửi bếp thế nào?"_s << u"answer"_s << u"ban-huy-mon-da-gui-bep"_s;
        QTest::newRow("new branch") << u"cách tạo chi nhánh"_s << u"answer"_s << u"chuoi-tao-chi-nhanh"_s;
        // Typed without marks, the question must still find its chunk, though here it is suggested
        // and not answered.
        QTest::newRow("revenue, no marks") << u"cach xem doanh thu o dau"_s << u"suggest"_s << u"baocao-xem-doanh-thu"_s;
        // One word ("chuyen"; "ban" is a stop word): offered, never answered.
        QTest::newRow("move a table") << u"chuyển bàn thế nào"_s << u"suggest"_s << u"ban-chuyen-ban"_s;
        QTest::newRow("merge tables") << u"cách gộp bàn chung một bill"_s << u"answer"_s << u"ban-chuyen-ban"_s;
        QTest::newRow("top up a wallet") << u"cách nạp ví cho khách"_s << u"answer"_s << u"khach-nap-vi"_s;
        QTest::newRow("printer") << u"máy in không in bill"_s << u"answer"_s << u"in-may-in-khong-in"_s;
    }
    void shippedPackAnswersHowTo() {
        QFETCH(QString, question);
        QFETCH(QString, decision);
        QFETCH(QString, chunkId);
        const std::optional<QByteArray> text = shippedPack();
        QVERIFY(text);
        const std::optional<HelpPack> pack = HelpPack::tryParse(*text);
        QVERIFY(pack);
        const HelpIndex index(pack->chunks, pack->version);
        const HelpResult r = decideHelp(index, question);
        QVERIFY(!r.topHits.isEmpty());
        const auto [share, words] = index.coverage(question, r.topHits.first().chunk);
        // The message lists what the decision rests on, so a failing row shows which threshold it
        // missed. It is built before the checks because both use it.
        const QString why = u"%1: s1 %2, s2 %3, coverage %4 of %5, unknown %6"_s.arg(r.topHits.first().chunk.id)
                                .arg(r.topHits.first().score)
                                .arg(r.topHits.size() > 1 ? r.topHits[1].score : 0)
                                .arg(share)
                                .arg(words)
                                .arg(index.unknownWords(question));
        QVERIFY2(r.topHits.first().chunk.id == chunkId, qPrintable(why));
        // The column variable `decision` hides the helper of the same name, hence the leading
        // `::`.
        QVERIFY2(::decision(r.decision) == decision, qPrintable(why));
    }

    void repositoryFallsBack() {
        // The provider keeps its index for the whole process. The reset here and the one at the
        // end keep this test from seeing an index loaded earlier and from leaving its own behind.
        resetTulixHelpIndexProviderForTests();
        const auto missing = [](const QString &) { return std::optional<QByteArray>(); };
        auto none = startTask(TulixHelpRepository(missing).load());
        // The loaders here answer at once, so the task must be finished by now. `done` is checked
        // before `value` is read. Missing bytes give a null index and not an error.
        QVERIFY(none->done);
        QVERIFY(!*none->value);
        // 49 chunks are one too few, so the bytes arrive but the pack is refused, which gives the
        // same null index as a missing file.
        const QByteArray bad = QJsonDocument(packOf(49)).toJson();
        auto rejected = startTask(TulixHelpRepository([bad](const QString &) { return std::optional<QByteArray>(bad); }).load());
        QVERIFY(rejected->done && !*rejected->value);
        const QByteArray good = QJsonDocument(packOf(50, 9)).toJson();
        QString asked;
        // `asked` is captured by reference to record which asset the repository requests, so it
        // has to outlive the load.
        auto loaded = startTask(TulixHelpRepository([good, &asked](const QString &name) {
                                    asked = name;
                                    return std::optional<QByteArray>(good);
                                }).load());
        QVERIFY(loaded->done && *loaded->value);
        QCOMPARE(asked, u"assets/tulix_help/huong_dan.json"_s);
        QCOMPARE((*loaded->value)->version(), 9);
        QCOMPARE((*loaded->value)->chunks().size(), 50);

        // Without a back end the run's index is the shipped pack's, the same object every time.
        auto first = startTask(tulixHelpIndexProvider(nullptr));
        auto second = startTask(tulixHelpIndexProvider(nullptr));
        QVERIFY(first->done && second->done && *first->value);
        // Comparing the pointers shows that the second request reuses the first index; two equal
        // indexes built separately would fail.
        QCOMPARE(first->value->get(), second->value->get());
        resetTulixHelpIndexProviderForTests();
    }
};

QTEST_GUILESS_MAIN(TestTulixHelp)
#include "test_tulix_help.moc"
