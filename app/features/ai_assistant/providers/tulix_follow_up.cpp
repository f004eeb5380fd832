/*
 * Decides whether a short Vietnamese chat message leans on the previous turn and, where it can,
 * builds the whole question it stands for. Each test pads the message, then weighs word patterns
 * that speak for a follow-up against others that veto it, such as a goodbye, a how-to question or
 * a period with its own topic. Rewriting either puts a new shift, branch or period into the
 * previous question, or carries that question's period over to the new message. Chat shorthand is
 * spelled out by a separate pass that the tests don't run themselves. Nothing but compiled
 * patterns and word sets is kept between calls.
 */
#include "features/ai_assistant/providers/tulix_follow_up.h"

#include <QSet>

#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_patterns.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"
#include "features/ai_assistant/providers/tulix_topic_tests.h"

using namespace tulix;

namespace {


// The blanks inside these patterns act as word boundaries, so the text needs a blank at each end
// or its first and last words go unseen. A pattern that consumes the blank after a word can't
// match two neighbours in a row, so those used to collect or cut text, such as periodPhraseP and
// followUpCue, only look for that blank. conVerbP and todayPhrases anchor at bare text because
// they run on a trimmed subject and a captured phrase.
TULIX_VI_PAIR(helpFollowCueP, R"re((?:^ (?:lỡ|nếu|rồi|xong|mai|sau đó|vậy|ủa|à mà|mà|còn|thế còn|vậy còn)| (?:nó|họ|cái đó|cái này|chỗ đó|(?:bật|mở|làm|thêm|tách|đổi|gộp|in|hiện) lại|nói lại|giải thích lại|(?:không|hông|ko) hiểu)) )re")
TULIX_VI_PAIR(closingP, R"re( (?:bye|bai|tạm biệt|vậy thôi|thôi nha|mai nói tiếp|để sau|cảm ơn|cám ơn|thank|thanks|hiểu rồi|ok rồi|được rồi|là ai|ai làm ra|trời (?:mưa|nắng|nóng|lạnh)|mưa quá|chào|đá banh|đá bóng|hay quá|giỏi (?:quá|ghê|thật)|tuyệt (?:vời|quá)|xịn (?:quá|ghê|thật)|thông minh (?:quá|ghê)|đỉnh (?:quá|thật|ghê)) )re")
TULIX_VI_PAIR(generalAskP, R"re( (?:kinh nghiệm|mẹo|bí quyết|bí kíp|kiến thức) )re")
TULIX_VI_PAIR(pronounP, R"re( (?:nó|cái này|cái đó|số này|số đó|mấy món đó|món đó|khoản đó|chỗ đó) )re")
TULIX_VI_PAIR(newPlaceP, R"re( (?:nằm đâu|ở đâu|(?<!(?:cắt|giảm (?:chi|bớt)|bớt|hụt|lỗ|tốn|hao|thất thoát|tiết kiệm)(?: \S+){0,2} )chỗ nào|tab nào|mục nào) )re")
TULIX_VI_PAIR(seeHowP, R"re( (?:xem|coi|mở|tìm) (?:\S+ ){0,4}(?:thế nào|như nào|sao|ra sao)(?= ))re")
TULIX_VI_PAIR(rankAskP, R"re( (?:ai|nhân viên nào|nv nào|người nào|bạn nào|món nào|ngày nào|giờ nào|ca nào|bàn nào) (?:\S+ ){0,3}(?:nhiều|ít|cao|thấp) nhất )re")
TULIX_VI_PAIR(bizGoalP, R"re( (?:nâng (?:giá trị|doanh|số|lợi)|giữ chân|kéo (?:khách|lại)|cải thiện|tốt hơn|hiệu quả hơn|tăng (?:doanh thu|doanh số|khách|đơn|lợi nhuận|lãi|lời)|giảm (?:chi phí|chi|hủy|huỷ|hao hụt|tồn)|(?:giảm|tăng|kéo|cải thiện) (?:kiểu gì|sao|thế nào|bằng cách nào|cách nào)) )re")
TULIX_VI_PAIR(realEditP, R"re( (?:chỉnh|sửa|cài|bấm|ở đâu|kéo thả|nâng cấp|tạo|thêm|bật|tắt|xuất|in) )re")
TULIX_VI_PAIR(followAnalysisP, R"re( (?:sao (?:lại|giảm|tăng|thấp|cao|ít|nhiều|lãi|lời|lỗ|hụt)|vì sao|tại sao|do đâu|nguyên nhân|bất thường|nên (?:cắt|giảm|tăng|bớt)|hụt|khúc nào|cao quá|thấp quá|ít quá|nhiều quá) )re")
TULIX_VI_PAIR(followUpStrongP, R"re( (?:(?:làm|bấm|tạo|cài|nhập|gửi|thử) (?:\S+ )?rồi (?:mà|nhưng)|xong rồi (?:thì|làm)|vẫn (?:không|chưa|bị)|bước (?:tiếp|kế|\d)|tiếp theo|làm gì tiếp|(?:nút|cái|món|chỗ|bạn|người|khoản|ca|tiệm|bên|giờ|khung|lúc) (?:đó|đấy|kia)|ngày đó|(?:giữ chân|nhắc nhở|nhắc) (?:họ|bạn đó|nó)|(?:tháng|tuần|hôm|năm|quý|kỳ|đợt) (?:đó|đấy|ấy)|nói lại|số lượng cụ thể|cụ thể (?:là )?bao nhiêu|(?:số|con số) (?:đó|này|đấy|vậy)(?! \d)|(?:nhập|bán|chi|xài|dùng|lời|lãi|hủy|huỷ) (?:như )?vậy (?:có|là)|sao (?:giảm|thấp|cao|ít|nhiều|tụt|tăng|chậm) (?:vậy|thế|quá)|(?:có )?đáng lo|nhiều vậy|ít vậy) )re")
TULIX_VI_PAIR(followUpWeakP, R"re( (?:nếu (?:không|chỉ|chưa|ko)|(?:sửa|xoá|xóa) sao|bật lại|có hiệu quả|có bất thường|đề xuất giúp|nhận xét|đánh giá giúp|chi tiết|từng (?:ngày|khoản|món|giờ|ca)|top \d+|chia theo|giờ nào|ai (?:hủy|huỷ|làm|bán)|nên làm gì|thì sao|ngắn gọn|tóm (?:lại|tắt)|mỗi con số) )re")
TULIX_VI_PAIR(periodPhraseP, R"re((?<= )(?:hôm nay|hôm qua|tuần (?:này|trước|rồi|qua)|tháng (?:này|trước|rồi|qua|\d+)(?: năm (?:nay|ngoái|rồi|trước))?|quý (?:\d|này|trước)|năm (?:nay|ngoái|trước|rồi|\d{4})|\d+ (?:ngày|tuần|tháng)(?: (?:qua|nay|gần đây|gần nhất))?|(?:sáng|trưa|chiều|tối) (?:nay|qua))(?= ))re")
TULIX_VI_PAIR(leadFollowP, R"re(^ (?:thế còn|vậy còn|còn|vậy|thế|rồi|ok|à|ừ|với lại)(?= ))re")
TULIX_VI_PAIR(leadConP, R"re(^ (?:thế còn|vậy còn|còn)(?= ))re")
TULIX_VI_PAIR(tailFollowP, R"re( (?:thì sao|thế nào|ra sao|sao|vậy|nhỉ|đi|thì|(?<!(?:trước|rồi|qua) )nữa|nha|ạ)(?= +$))re")
TULIX_VI_PAIR(conVerbP, R"re(^(?:bao nhiêu|mấy|bn|nhiêu|hàng|nợ|lại|tồn|dư|gì|nữa|bàn|chỗ)\b)re")

TULIX_VI_SINGLE(adjustmentCue, R"re( (?:kiểu gì|kieu gi|chỉnh|chinh|sửa|sua|nó (?:\S+ )?(?:âm|lỗi|sai|lệch|mất)|no (?:\S+ )?(?:am|loi|lech)) )re")
TULIX_VI_SINGLE(followUpCue, R"re((?<= )(?:đề xuất|gợi ý|phân tích|giải thích|cụ thể|thì sao|vậy thì|nói rõ|ví dụ|làm luôn|rồi sao|sao nữa|tiếp tục|nói tiếp|chi tiết hơn|kỹ hơn|kĩ hơn|cụ thể hơn|rõ hơn|sâu hơn|nói thêm|thêm nữa)(?= ))re")
TULIX_VI_SINGLE(todayPhrases, R"re(^(?:hôm nay|hom nay|sáng nay|sang nay|trưa nay|trua nay|chiều nay|chieu nay|tối nay|toi nay)$)re")
TULIX_VI_SINGLE(spaceRun, " +")


// The shift slot, then the branch slot.
const QList<QRegularExpression> &slotPatterns() {
    // Marked and unmarked spellings share one expression here, so slots need no plain twin. An
    // entry's index must match the one in wholeSlots(), since tulixRewriteFollowUp walks both
    // lists together.
    static const QList<QRegularExpression> list = {viSingle(QStringLiteral(R"re((?:khung giờ|khung gio|khung|ca|buổi|buoi) (?:sáng|trưa|chiều|tối|sang|trua|chieu|toi))re")),
                                                   viSingle(QStringLiteral(R"re((?:chi nhánh|chi nhanh|cơ sở|co so) \d+)re"))};
    return list;
}
// Matches only when the slot is the entire framed text. Group 1 holds the slot without the outer
// blanks, ready to be put into the previous question.
const QList<QRegularExpression> &wholeSlots() {
    static const QList<QRegularExpression> list = {
        viSingle(QStringLiteral("^ (") + QStringLiteral(R"re((?:khung giờ|khung gio|khung|ca|buổi|buoi) (?:sáng|trưa|chiều|tối|sang|trua|chieu|toi))re") + QStringLiteral(") $")),
        viSingle(QStringLiteral("^ (") + QStringLiteral(R"re((?:chi nhánh|chi nhanh|cơ sở|co so) \d+)re") + QStringLiteral(") $"))};
    return list;
}

// One shorthand whose meaning depends on its neighbours, which is why it needs a pattern and not
// just a word. The order of rows matters: "wa" after a time word must become "qua" before the next
// row turns the remaining ones into "quá". In "hum wa" the first of these gives "hum qua", and
// only then can the later "hum" row see "qua" and produce "hôm qua".
struct PhraseRule {
    const char16_t *pattern;
    const char16_t *marked;
    const char16_t *plain;
    bool caseInsensitive;
};

// Applied in this order.
const PhraseRule kTeenPhrases[] = {
    {uR"re((?<![\p{L}\p{N}])(?<!\d |(?:trăm|tram|chục|chuc|vài|vai|mấy|may|vitamin) )k(?![\p{L}\p{N}]))re", u"không", u"khong", false},
    {uR"re((?<![\p{L}\p{N}])j(?![\p{L}\p{N}]))re", u"gì", u"gi", false},
    {uR"re((?<![\p{L}\p{N}])cn(?= \d)(?! \d+/))re", u"chi nhánh", u"chi nhanh", false},
    {uR"re((?<![\p{L}\p{N}])z(?![\p{L}\p{N}]))re", u"vậy", u"vay", false},
    {uR"re((?<![\p{L}\p{N}])r(?![\p{L}\p{N}]))re", u"rồi", u"roi", false},
    {uR"re((?<=(?:hôm|hom|hum|tuần|tuan|tháng|thang|năm|nam|bữa|bua|tối|toi|đêm|dem|ngày|ngay) )wa(?![\p{L}\p{N}]))re", u"qua", u"qua", true},
    {uR"re((?<![\p{L}\p{N}])wa(?![\p{L}\p{N}]))re", u"quá", u"qua", true},
    {uR"re((?<![\p{L}\p{N}])(?<!giảm |giam )ck(?![\p{L}\p{N}])(?! ?\d+ ?%))re", u"chuyển khoản", u"chuyen khoan", true},
    {uR"re((?<=\S )(?<!(?:cho|nhờ|nho|hỏi|hoi|ơn|on|giúp|giup|chào|chao|với|voi) )bn(?![\p{L}\p{N}]| ơi| oi| (?:là|la|có|co|hỏi|hoi|giúp|giup|biết|biet|tên|ten|ạ|nha|nhé|nhe)\b))re", u"bao nhiêu", u"bao nhieu", true},
    {uR"re(\bhum (?=nay|qua))re", u"hôm ", u"hom ", true},
    {uR"re((?<=\b(?:lm|làm|lam|vì|vi|tại|tai|bị|bi|thì|thi) )s(?![\p{L}\p{N}]))re", u"sao", u"sao", true},
    {uR"re((?<=\S )v(?=[\s?!.]*$))re", u"vậy", u"vay", true}
};

// A shorthand that means the same wherever it stands alone as a word. The word must be lower case,
// because matches are lowered before the lookup, and free of regex metacharacters, because
// teenWord() joins the words unescaped.
struct TeenWord {
    const char16_t *word;
    const char16_t *marked;
    const char16_t *plain;
};

const TeenWord kTeenWords[] = {
    {u"ko", u"không", u"khong"},
    {u"hok", u"không", u"khong"},
    {u"khum", u"không", u"khong"},
    {u"hông", u"không", u"khong"},
    {u"đc", u"được", u"duoc"},
    {u"dc", u"được", u"duoc"},
    {u"bnhiu", u"bao nhiêu", u"bao nhieu"},
    {u"bnhieu", u"bao nhiêu", u"bao nhieu"},
    {u"nhiu", u"nhiêu", u"nhieu"},
    {u"trc", u"trước", u"truoc"},
    {u"hnay", u"hôm nay", u"hom nay"},
    {u"hqua", u"hôm qua", u"hom qua"},
    {u"lm", u"làm", u"lam"},
    {u"ntn", u"như thế nào", u"nhu the nao"},
    {u"mún", u"muốn", u"muon"},
    {u"bít", u"biết", u"biet"},
    {u"cx", u"cũng", u"cung"},
    {u"vs", u"với", u"voi"},
    {u"ng", u"người", u"nguoi"},
    {u"sp", u"sản phẩm", u"san pham"},
    {u"tk", u"tài khoản", u"tai khoan"},
    {u"đt", u"điện thoại", u"dien thoai"}
};

// Keeps one expression per row of kTeenPhrases, in the same order. tulixNormalizeTeen pairs the
// two by index, so skipping or sorting rows here would attach the wrong replacement.
const QList<QRegularExpression> &teenPhrases() {
    static const QList<QRegularExpression> list = [] {
        QList<QRegularExpression> out;
        for (const PhraseRule &r : kTeenPhrases)
            out << viSingle(QString::fromUtf16(r.pattern), r.caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                             : QRegularExpression::NoPatternOption);
        return out;
    }();
    return list;
}

// Joins all table words into one alternation, guarded so that neither a letter nor a digit may
// touch the match. That keeps "ng" from matching inside "ngày".
const QRegularExpression &teenWord() {
    static const QRegularExpression re = [] {
        QStringList words;
        for (const TeenWord &w : kTeenWords) words << QString::fromUtf16(w.word);
        return viSingle(QStringLiteral("(?<![\\p{L}\\p{N}])(") + words.join(u'|') + QStringLiteral(")(?![\\p{L}\\p{N}])"),
                        QRegularExpression::CaseInsensitiveOption);
    }();
    return re;
}

// Words that add no subject of their own. tulixIsFollowUp discounts them after cutting out the
// cue, so adding a word with a real topic here would make more messages count as follow-ups. The
// lookup is exact, marks included.
const QSet<QString> &fillerWords() {
    static const QSet<QString> words = {u"bạn"_qs, u"tulix"_qs, u"bé"_qs, u"em"_qs, u"tôi"_qs, u"mình"_qs, u"tui"_qs, u"anh"_qs, u"chị"_qs, u"cho"_qs, u"giúp"_qs, u"với"_qs, u"và"_qs, u"đi"_qs, u"nha"_qs, u"nhé"_qs, u"ạ"_qs, u"à"_qs, u"hơn"_qs, u"nữa"_qs, u"thêm"_qs, u"được"_qs, u"không"_qs, u"ko"_qs, u"vậy"_qs, u"thế"_qs, u"thì"_qs, u"nên"_qs, u"làm"_qs, u"gì"_qs, u"sao"_qs, u"kiểm"_qs, u"tra"_qs, u"xem"_qs, u"hãy"_qs, u"luôn"_qs, u"cái"_qs, u"đó"_qs, u"này"_qs, u"nào"_qs, u"rồi"_qs, u"chút"_qs, u"coi"_qs, u"thử"_qs};
    return words;
}

// Empty input yields a list with one empty string, not an empty list.
QStringList words(const QString &padded) { return padded.trimmed().split(u' '); }

// Trimmed and framed with one blank on each side.
QString framed(const QString &text) { return u' ' + text.trimmed() + u' '; }

// Keeps repeats and text order, so a period named twice counts as two and blocks the callers that
// accept only one.
QStringList matchesOf(const ViPattern &pattern, const QString &text, bool plain) {
    QStringList out;
    auto it = pattern.twin(plain).globalMatch(text);
    while (it.hasNext()) out << it.next().captured(0);
    return out;
}

bool liveIntent(const QString &text) { return tulixIsLiveIntent(IntentClassifier::classify(text).intent); }

}  // namespace

QString tulixNormalizeTeen(const QString &message) {
    if (message.isEmpty()) return message;
    // Marks are judged with the table shorthand taken out, since spellings such as "đc" or "hông"
    // carry marks even in an otherwise unmarked message. "hom nay ban đc k" is judged on "hom nay
    // ban k", so it becomes "hom nay ban duoc khong" and not a mix of both styles.
    QString judged = _padVi(message);
    judged.replace(teenWord(), QStringLiteral(" "));
    const bool plain = isPlain(judged);

    QString out = message;
    const QList<QRegularExpression> &rules = teenPhrases();
    // Phrase rules run before the word table because some look at neighbouring shorthand: "s"
    // after "lm" becomes "sao" while "lm" is still unexpanded.
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const PhraseRule &r = kTeenPhrases[i];
        out.replace(rules[i], QString::fromUtf16(plain ? r.plain : r.marked));
    }

    // One pass over the matches copies the text between them unchanged and never rescans an
    // expansion, so a replacement can't be expanded again. Each match must have a table row, or
    // the word would be dropped; building teenWord() from the same table ensures that.
    QString spelled;
    qsizetype from = 0;
    auto it = teenWord().globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString word = m.captured(1).toLower();
        spelled += out.mid(from, m.capturedStart(0) - from);
        for (const TeenWord &w : kTeenWords) {
            if (word == QString::fromUtf16(w.word)) {
                spelled += QString::fromUtf16(plain ? w.plain : w.marked);
                break;
            }
        }
        from = m.capturedEnd(0);
    }
    spelled += out.mid(from);
    return spelled;
}

// Needs a cue first, then lets any veto win: a closing or general question, a request for advice
// on data, a period that comes with its own topic or metric, or a live intent. Opening words such
// as "nếu" count only at the start, while pronouns such as "nó" count anywhere.
bool tulixHelpFollowUp(const QString &message) {
    const QString padded = _padVi(message);
    if (wordCount(message) > 12) return false;
    if (!helpFollowCueP().hits(padded)) return false;
    if (closingP().hits(padded) || generalAskP().hits(padded) || tulixGeneralKnowledge(message) ||
        tulixWantsDataAdvice(message) || _dataAdviceCueP().hits(padded))
        return false;
    if (IntentClassifier::timeRangeIn(message) &&
        (!tulixModuleTopics(message).isEmpty() || tulixAsksPeriodMetric(message)))
        return false;
    return !liveIntent(message);
}

// A pronoun alone is not enough. The message must also ask how, where or how to view something, or
// carry an adjustment cue such as "sửa", so that "nó" is tied to a help question.
bool tulixHelpAboutPrevious(const QString &message) {
    const QString padded = _padVi(message);
    if (wordCount(message) > 12) return false;
    if (!pronounP().hits(padded)) return false;
    if (tulixAsksHowTo(message) || newPlaceP().hits(padded) || seeHowP().hits(padded)) return true;
    return adjustmentCue().match(padded).hasMatch();
}

bool tulixShortFollowUp(const QString &message, const QString &previous) {
    const QString padded = _padVi(message);
    if (padded.trimmed().isEmpty()) return false;
    const bool rank = rankAskP().hits(padded);
    const bool edit = realEditP().hits(padded);
    // An editing verb such as "tạo" or "in" points at operating the app, so it cancels the goal
    // and analysis readings. It leaves the ranking reading alone.
    const bool goal = bizGoalP().hits(padded) && !edit;
    const bool analysis = followAnalysisP().hits(padded) && !edit;

    // When the message asks for a number, words already in the previous question are left out of
    // the later help-action test, so repeating the earlier wording doesn't make it look like a new
    // help request. Both sides are folded first, so marked and unmarked spellings of a word
    // compare as equal.
    QStringList fresh = words(padded);
    if (_askNumberP().hits(padded)) {
        QSet<QString> known;
        for (const QString &w : words(_padVi(previous))) known.insert(_foldKeep(w));
        fresh.removeIf([&](const QString &w) { return known.contains(_foldKeep(w)); });
    }
    const QString newWords = fresh.join(u' ');

    const int count = wordCount(message);
    // Ten words is the usual limit, stretched to fourteen for analysis wording. The raw pattern is
    // tested rather than the analysis flag, so an editing verb doesn't take the extra length away.
    if (count > 10 && (count > 14 || !followAnalysisP().hits(padded))) return false;
    if (newPlaceP().hits(padded) || closingP().hits(padded) || generalAskP().hits(padded) ||
        _viHit(_priceAdviceP(), padded) || seeHowP().hits(padded) || _viHit(_appIssueP(), padded))
        return false;
    // A period together with a topic or live intent makes a question that stands on its own, so it
    // must not borrow from the previous one.
    if (IntentClassifier::timeRangeIn(message) && (!tulixModuleTopics(message).isEmpty() || liveIntent(message)))
        return false;
    // A business goal may be phrased as a how-to, as in asking how to raise revenue, and still be
    // a follow-up. The help-action check below is waived for rankings and analysis as well.
    if (!goal && tulixAsksHowTo(message)) return false;
    if (!rank && !goal && !analysis && _helpAction(newWords)) return false;
    return !tulixGeneralKnowledge(message);
}

bool tulixIsFollowUp(const QString &message, const QString &previous) {
    const QString padded = _padVi(message);
    const int count = wordCount(message);
    // Asking where something is skips both quick matches, though the cue check below can still
    // accept the message. Strong phrases pass in up to twelve words; weak ones need at most six
    // and no action word or topic of their own.
    if (!newPlaceP().hits(padded)) {
        if (count < 13 && followUpStrongP().hits(padded)) return true;
        if (count < 7 && followUpWeakP().hits(padded) && !hasHelpActionWord(message) && !_weakTopicP().hits(padded) &&
            !_shopDataTopicP().hits(padded))
            return true;
    }
    if (!followUpCue().match(padded).hasMatch()) return false;
    // Cuts out the cue and weighs what is left. "phân tích doanh thu" leaves "doanh" and "thu",
    // which passes if both words occur in the previous question; "nói rõ hơn" leaves only a filler
    // and passes at once. More than two remaining words count as a new question.
    QString rest = padded;
    rest.replace(followUpCue(), QStringLiteral(" "));
    QStringList left;
    for (const QString &w : rest.trimmed().split(u' '))
        if (!w.isEmpty() && !fillerWords().contains(w)) left << w;
    if (left.isEmpty()) return true;
    if (left.size() > 2) return false;
    const QStringList before = _padVi(previous).split(u' ');
    for (const QString &w : left)
        if (!before.contains(w)) return false;
    return true;
}

std::optional<QString> tulixCarryPeriod(const QString &message, const QString &previous) {
    // Explicit follow-ups are excluded, and so is a message with its own period, which would
    // otherwise end up with two.
    if (!tulixShortFollowUp(message, previous) || tulixIsFollowUp(message, previous) ||
        IntentClassifier::timeRangeIn(message) || IntentClassifier::classify(message).intent == u"smalltalk")
        return std::nullopt;
    const QString q = _padVi(previous);
    const QStringList phrases = matchesOf(periodPhraseP(), q, isPlain(q));
    // With no period there is nothing to carry, and with several there is no telling which one is
    // meant.
    if (phrases.size() != 1) return std::nullopt;
    const QString phrase = phrases.first();
    if (todayPhrases().match(phrase).hasMatch()) return std::nullopt;
    // The period takes the message's style: an unmarked message gets "thang truoc", not "tháng
    // trước". With "doanh thu tháng trước" before it, an accepted "món nào bán nhiều nhất" becomes
    // "món nào bán nhiều nhất tháng trước".
    return message.trimmed() + u' ' + (isPlain(_padVi(message)) ? _foldKeep(phrase) : phrase);
}

std::optional<QString> tulixRewriteFollowUp(const QString &message, const QString &previous) {
    const QString m = _padVi(message);
    const QString q = _padVi(previous);
    const bool plainM = isPlain(m);
    const bool plainQ = isPlain(q);
    const QStringList qPeriods = matchesOf(periodPhraseP(), q, plainQ);
    // From here on qPeriods holds at most one entry, which the subject step at the end relies on.
    if (wordCount(message) >= 9 || qPeriods.size() >= 2) return std::nullopt;

    const bool lead = leadFollowP().matches(m, plainM);
    const bool con = leadConP().matches(m, plainM);

    QString core = m;
    const QRegularExpressionMatch first = leadFollowP().twin(plainM).match(core);
    if (first.hasMatch()) core.replace(first.capturedStart(0), first.capturedLength(0), QStringLiteral(" "));
    // Each pass removes only the last particle, because the pattern is tied to the end of the
    // text, and framing restores the single outer blanks it needs. "còn tháng trước thì sao nhỉ ạ"
    // loses "ạ", "nhỉ" and "thì sao" in turn, leaving "tháng trước".
    for (int i = 0; i < 3; ++i) core = framed(tailFollowP().replaced(core, plainM, QStringLiteral(" ")));

    // Strong phrases are sought in the whole message but weak ones only in the core. "thì sao" is
    // itself a weak phrase, so testing it before the tail is stripped would reject the very
    // messages meant for rewriting.
    if (followUpStrongP().matches(m, plainM) || followUpWeakP().matches(core, plainM)) return std::nullopt;

    // The result joins words from both messages. If only one of them is written with marks, the
    // whole result is folded so that the styles don't mix.
    const auto finish = [&](const QString &built) -> std::optional<QString> {
        return plainM == plainQ ? built : _foldKeep(built);
    };

    // Another shift or branch than the previous question's.
    for (qsizetype s = 0; s < slotPatterns().size(); ++s) {
        // The core must be nothing but the slot, and the previous question must have one of the
        // same kind with another value. "còn chi nhánh 2" after "doanh thu chi nhánh 1 hôm qua"
        // gives "doanh thu chi nhánh 2 hôm qua".
        const QRegularExpressionMatch own = wholeSlots()[s].match(core);
        const QRegularExpressionMatch theirs = slotPatterns()[s].match(q);
        if (!own.hasMatch() || !theirs.hasMatch()) continue;
        if (theirs.captured(0) == own.captured(1)) continue;
        QString built = q;
        built.replace(theirs.capturedStart(0), theirs.capturedLength(0), own.captured(1));
        return finish(built.trimmed());
    }

    // Another period.
    const QStringList corePeriods = matchesOf(periodPhraseP(), core, plainM);
    // Applies only if nothing remains once periods are removed from the core. The old period is
    // cut and the new one appended, so "còn tháng trước" after "doanh thu hôm nay" gives "doanh
    // thu tháng trước". A previous question without a period simply gains one.
    if (!corePeriods.isEmpty() && periodPhraseP().replaced(core, plainM, QStringLiteral(" ")).trimmed().isEmpty()) {
        QString built = periodPhraseP().replaced(q, plainQ, QStringLiteral(" "));
        built.replace(spaceRun(), QStringLiteral(" "));
        return finish(built.trimmed() + u' ' + corePeriods.first());
    }

    // Another subject over the previous period.
    const QString subject = core.trimmed();
    // "còn" can also be a verb meaning something is left, as in "còn bao nhiêu", so conVerbP rules
    // out those continuations. The remaining subject must be short and recognised as a live intent
    // or a shop topic before it takes the previous period.
    if (lead && con && corePeriods.isEmpty() && !qPeriods.isEmpty() && !subject.isEmpty() && wordCount(subject) <= 5 &&
        !conVerbP().matches(subject, plainM) && !newPlaceP().matches(m, plainM)) {
        if (liveIntent(subject) || _shopDataTopicP().matches(core, plainM) || _weakTopicP().matches(core, plainM))
            return finish(subject + u' ' + qPeriods.first());
        return std::nullopt;
    }
    return std::nullopt;
}

namespace tulix {

// Lists the patterns under names for checking from outside. A pattern added above has to be added
// here too, or it won't be in the list. Slots are numbered from 0 and shorthand phrases from 1.
QList<QPair<QString, QRegularExpression>> followUpPatternsForCheck() {
    QList<QPair<QString, QRegularExpression>> out;
    const QList<QPair<QString, const ViPattern *>> pairs = {
        {u"_helpFollowCueP"_qs, &helpFollowCueP()},   {u"_closingP"_qs, &closingP()},
        {u"_generalAskP"_qs, &generalAskP()},         {u"_pronounP"_qs, &pronounP()},
        {u"_newPlaceP"_qs, &newPlaceP()},             {u"_seeHowP"_qs, &seeHowP()},
        {u"_rankAskP"_qs, &rankAskP()},               {u"_bizGoalP"_qs, &bizGoalP()},
        {u"_realEditP"_qs, &realEditP()},             {u"_followAnalysisP"_qs, &followAnalysisP()},
        {u"_followUpStrongP"_qs, &followUpStrongP()}, {u"_followUpWeakP"_qs, &followUpWeakP()},
        {u"_periodPhraseP"_qs, &periodPhraseP()},     {u"_leadFollowP"_qs, &leadFollowP()},
        {u"_leadConP"_qs, &leadConP()},               {u"_tailFollowP"_qs, &tailFollowP()},
        {u"_conVerbP"_qs, &conVerbP()}};
    for (const auto &[name, p] : pairs) out << p->compiled(name);
    out << QPair<QString, QRegularExpression>{u"adjustment cue"_qs, adjustmentCue()}
        << QPair<QString, QRegularExpression>{u"_followUpCue"_qs, followUpCue()}
        << QPair<QString, QRegularExpression>{u"today phrases"_qs, todayPhrases()}
        << QPair<QString, QRegularExpression>{u"_teenWord"_qs, teenWord()};
    for (qsizetype i = 0; i < slotPatterns().size(); ++i)
        out << QPair<QString, QRegularExpression>{u"slot "_qs + QString::number(i), slotPatterns()[i]}
            << QPair<QString, QRegularExpression>{u"whole slot "_qs + QString::number(i), wholeSlots()[i]};
    for (qsizetype i = 0; i < teenPhrases().size(); ++i)
        out << QPair<QString, QRegularExpression>{u"_teenPhrase "_qs + QString::number(i + 1), teenPhrases()[i]};
    return out;
}

}  // namespace tulix
