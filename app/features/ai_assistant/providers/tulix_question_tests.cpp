#include "features/ai_assistant/providers/tulix_question_tests.h"

#include <QRegularExpression>
#include <limits>

namespace {

const QStringList kLiveIntents = {u"revenue_summary"_qs, u"sales_comparison"_qs, u"top_products"_qs,
                                  u"slow_products"_qs, u"low_stock"_qs, u"purchase_forecast"_qs,
                                  u"staff_on_shift"_qs};
const QStringList kPeriodIntents = {u"revenue_summary"_qs, u"sales_comparison"_qs, u"top_products"_qs,
                                    u"slow_products"_qs};

bool no(const QString &) { return false; }
bool noPair(const QString &, const QString &) { return false; }
std::optional<QString> noRewrite(const QString &, const QString &) { return std::nullopt; }

}  // namespace

namespace tulix {

const VietPair &_taxP() {
    static const VietPair p = _viPair(QStringLiteral(" (?:thuế(?! nhà| mặt bằng)|hộ kinh doanh) "));
    return p;
}
const VietPair &_priceAdviceP() {
    static const VietPair p = _viPair(QStringLiteral(
        " (?:là hợp|hợp lý|nên bán (?:giá )?(?:bao nhiêu|mấy)|định giá|bán giá (?:bao nhiêu|mấy) (?:là|thì)) "));
    return p;
}
const VietPair &_salesWordP() {
    static const VietPair p = _viPair(QStringLiteral(" (?:doanh thu|doanh số|bán được|bán đc) "));
    return p;
}
const VietPair &_mentionsPeriodP() {
    static const VietPair p = _viPair(QStringLiteral(" (?:hôm nay|hôm qua|nay|tuần|tháng|ngày|quý|năm) "));
    return p;
}

QList<QPair<QString, const VietPair *>> questionPairsForCheck() {
    return {{QStringLiteral("_taxP"), &_taxP()},
            {QStringLiteral("_priceAdviceP"), &_priceAdviceP()},
            {QStringLiteral("_salesWordP"), &_salesWordP()},
            {QStringLiteral("_mentionsPeriodP"), &_mentionsPeriodP()}};
}

bool hits(const VietPair &pair, const QString &text) { return _viHit(pair, _padVi(text)); }

}  // namespace tulix

bool tulixIsLiveIntent(const QString &intent) { return kLiveIntents.contains(intent); }
bool tulixIsPeriodIntent(const QString &intent) { return kPeriodIntents.contains(intent); }

QString tulixNormalizeTeen(const QString &question) {
    struct Abbrev {
        const char16_t *word;
        const char16_t *marked;
        const char16_t *plain;
    };
    static const Abbrev table[] = {
        {u"ko", u"không", u"khong"}, {u"hok", u"không", u"khong"}, {u"khum", u"không", u"khong"},
        {u"hông", u"không", u"khong"}, {u"đc", u"được", u"duoc"}, {u"dc", u"được", u"duoc"},
        {u"bnhiu", u"bao nhiêu", u"bao nhieu"}, {u"bnhieu", u"bao nhiêu", u"bao nhieu"}, {u"nhiu", u"nhiêu", u"nhieu"},
        {u"trc", u"trước", u"truoc"}, {u"hnay", u"hôm nay", u"hom nay"}, {u"hqua", u"hôm qua", u"hom qua"},
        {u"lm", u"làm", u"lam"}, {u"ntn", u"như thế nào", u"nhu the nao"}, {u"mún", u"muốn", u"muon"},
        {u"bít", u"biết", u"biet"}, {u"cx", u"cũng", u"cung"}, {u"vs", u"với", u"voi"}, {u"ng", u"người", u"nguoi"},
        {u"sp", u"sản phẩm", u"san pham"}, {u"tk", u"tài khoản", u"tai khoan"}, {u"đt", u"điện thoại", u"dien thoai"},
    };
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> out;
        for (const Abbrev &a : table)
            out << QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QString::fromUtf16(a.word) +
                                          QStringLiteral("(?![\\p{L}\\p{N}])"),
                                      QRegularExpression::CaseInsensitiveOption);
        return out;
    }();
    const bool plain = question.toLower() == tulix::_foldKeep(question);
    QString out = question;
    for (qsizetype i = 0; i < patterns.size(); ++i)
        out.replace(patterns[i], QString::fromUtf16(plain ? table[i].plain : table[i].marked));
    return out;
}

QString tulixDefaultReply(const QString &address) {
    return QStringLiteral("Bé Tulix chưa hiểu rõ lắm ạ. ") + address +
           QStringLiteral(" có thể hỏi về \"doanh thu hôm nay\" hoặc \"món bán chạy\" được không ạ?");
}

QString tulixSmalltalkReply(const QString &text, const QString &address) {
    static const QStringList thanks = {u"cảm ơn"_qs, u"cám ơn"_qs, u"cam on"_qs, u"thank"_qs, u"thanks"_qs, u"tkx"_qs};
    const QString padded = tulix::_padVi(text);
    for (const QString &t : thanks)
        if (padded.contains(u' ' + t + u' '))
            return QStringLiteral("Dạ không có gì ạ! ") + address + QStringLiteral(" cần gì cứ hỏi Bé Tulix nhé.");
    return tulixDefaultReply(address);
}

TulixQuestionTests TulixQuestionTests::defaults() {
    TulixQuestionTests t;
    t.normalizeTeen = tulixNormalizeTeen;
    t.rewriteFollowUp = noRewrite;
    t.carryPeriod = noRewrite;
    t.asksOtherStore = no;
    t.wantsDataAdvice = no;
    t.wantsAdvice = no;
    t.asksHowTo = no;
    t.moduleTopics = [](const QString &) { return QList<TulixModule>(); };
    t.isFollowUp = noPair;
    t.shortFollowUp = noPair;
    t.helpAboutPrevious = no;
    t.helpFollowUp = no;
    t.asksChain = no;
    t.countsShopAction = no;
    t.smalltalkReply = tulixSmalltalkReply;
    t.mentionsShopBusiness = no;
    t.generalKnowledge = no;
    t.asksShopNumber = no;
    return t;
}

bool tulixHelpAction(const TulixQuestionTests &tests, const QString &text) {
    return hasHelpActionWord(text) && !tests.countsShopAction(text) && !tests.wantsDataAdvice(text);
}

bool tulixHelpWins(const TulixQuestionTests &tests, const ClassificationResult &result,
                   const std::optional<HelpResult> &help, bool chipHit, const QString &text) {
    if (!help || help->decision != HelpDecision::answer) return false;
    return chipHit || !tulixIsLiveIntent(result.intent) || result.confidence < 0.85 || tulixHelpAction(tests, text) ||
           tests.asksHowTo(text);
}

bool tulixHelpSuggestInstead(const TulixQuestionTests &tests, const ClassificationResult &result,
                             const std::optional<HelpResult> &help, const QString &text) {
    if (!help) return false;
    const bool suggests = help->decision == HelpDecision::suggest ||
                          (help->decision == HelpDecision::none && !help->topHits.isEmpty() &&
                           help->topHits.first().score >= 17);
    return suggests && tulixIsLiveIntent(result.intent) && tulixHelpAction(tests, text);
}
