/*
 * Sorts a Vietnamese shop question into a domain, an intent and the tool to ask, by keyword rules
 * alone. classify() lower-cases and composes the text, then tries the rules in a fixed order; the
 * first that fits decides, and a question that fits none is "unknown". Where a rule needs a
 * period, _findTimeRange reads it from the folded words with the patterns of one table, giving a
 * key, "unsupported" for a period it cannot express, or none. Patterns, rule lists and folded
 * keywords are built on first use and kept.
 */
#include "features/ai_assistant/classifier/intent_classifier.h"

#include "core/clock/clock.h"
#include "features/ai_assistant/help/help_search.h"

#include <QHash>
#include <array>

namespace {

// Index into the pattern table, whose rows must stay in this order: a row out of place still
// compiles and silently answers for another pattern. The last entry is the count.
enum Rx {
    ViMark,
    LongDays,
    LongQuarter,
    LongYear,
    PeriodToday,
    PeriodThisMonth,
    PeriodThisWeek,
    PeriodYesterday,
    PeriodLastMonth,
    PeriodLastWeek,
    DateOrYear,
    NonWord,
    DayOrShortMonth,
    Comparison,
    MonthNumber,
    MonthRange,
    YearWord,
    SameTimeLastYear,
    WholeYear,
    CountedLeftover,
    CompareWord,
    LooseNotRevenue,
    PhoneAbbrev,
    BillCount,
    SoldHowMuch,
    RxCount
};

struct RxText {
    const char *name;
    const char16_t *text;
};

// The patterns as ECMAScript reads them. PCRE2 refuses a look-behind whose alternatives differ in
// length inside a group, so the days pattern's "not after ngay|thang|thg|quy|nam" is written as
// five fixed-length look-behinds, which is the same test.
constexpr std::array<RxText, RxCount> kRx = {{
    {"_viMark", u"[àáảãạăắằẳẵặâấầẩẫậèéẻẽẹêếềểễệìíỉĩịòóỏõọôốồổỗộơớờởỡợùúủũụưứừửữựỳýỷỹỵđ]"},
    {"_longDays",
     u"(?<!\\bngay )(?<!\\bthang )(?<!\\bthg )(?<!\\bquy )(?<!\\bnam )(?<!(?<!doanh )\\bthu )"
     u"\\b(\\d{1,3}) (ngay|hom|bua|tuan|thang)(?: (?:qua|nay|gan day|gan nhat|vua qua|vua roi|roi|tro lai day))?"
     u"\\b(?! (?:truoc|trc|nua|toi|sau|tet|le|phep|cong|luong|nghi|lan|\\d))"},
    {"_longQuarter", u"\\bquy (1|2|3|4|iv|iii|ii|i|nay|truoc|trc|roi)\\b(?! nua)(?: nam nay\\b)?"},
    {"_longYear",
     u"(?<!\\d )\\b(?:(?:tu )?dau nam(?! (?:ngoai|truoc|trc|roi|qua|20))(?: (?:toi|den) (?:gio|nay))?|"
     u"nam nay(?: (?:toi|den) gio)?|ca nam(?! (?:ngoai|truoc|trc|roi|qua|20))(?: nay)?|"
     u"nam (ngoai|truoc|trc|roi|qua|20\\d{2}))\\b(?! nua)"},
    {"_periods today", u"\\b(?:(?:ngay )?hom nay|hnay|bua nay|sang nay|trua nay|chieu nay|toi nay)\\b"},
    {"_periods this_month",
     u"\\b(?:(?:thang|thg) nay|(?:trong|ca|tu dau) (?:thang|thg)(?! (?:truoc|roi|qua|nua|\\d)))\\b"},
    {"_periods this_week", u"\\b(?:tuan nay|(?:trong|ca) tuan(?! (?:truoc|roi|qua|nua)))\\b"},
    {"_periods yesterday",
     u"\\b(?:(?:ngay )?hom qua|hqua|hum qua|hom wa|bua qua|toi qua|dem qua|sang qua|trua qua|chieu qua)\\b"},
    {"_periods last_month", u"\\b(?:thang|thg) (?:truoc|trc|roi|qua)\\b(?! nua)"},
    {"_periods last_week", u"\\btuan (?:truoc|trc|roi|qua)\\b(?! nua)"},
    {"date or year", u"\\d+\\s*/\\s*\\d+|(?<!năm |nam )\\b(?:19|20)\\d{2}\\b"},
    {"non-word run", u"[^\\p{L}\\p{N}]+"},
    {"day number", u"\\bngay \\d|\\bt\\d{1,2}\\b"},
    {"comparison flag", u"\\bso (?:voi|sanh|quy|nam|thang|tuan|\\d)\\b|\\bvoi (?:thang|quy|nam|tuan)\\b|\\bhon\\b|\\bkem\\b"},
    {"month number",
     u"\\b(?:thang|thg)\\s*(\\d{1,2})\\b(?! (?:lan|trieu|tr|k|nghin|ngan)\\b)(?: nam (ngoai|truoc|trc|roi|qua|nay)\\b)?"},
    {"month range", u"\\b(?:tu|den|toi) (?:thang|thg)\\b"},
    {"year word", u"\\bnam\\b"},
    {"same time", u"\\bcung ky\\b"},
    {"whole year", u"\\bca nam\\b"},
    {"counted leftover", u"\\b\\d+ (?:ngay|tuan|thang|hom|bua)\\b|\\bmay (?:hom|bua|ngay|tuan)\\b|\\bthu \\d"},
    {"comparison word", u"\\b(so với|so voi|hơn|hon|kém|kem)\\b"},
    {"loose not revenue", u" (?:la gi|nhay|trung|bi mat|bi sai|in ra) "},
    {"phone abbreviation", u"(?:^|[^\\p{L}])đt"},
    {"bill count", u" (?:so|bao nhieu|may) (?:don|bill)(?! (?:vi|gia) )"},
    {"sold how much", u" (?:ban|thu) (?:duoc|dc) (?:\\S+ ){0,4}(?:bao nhieu|nhieu|may) (?:tien|don|ly|phan|bill) "},
}};

// The first call compiles the whole table; later ones only read the array, and the returned
// reference stays good for the life of the program.
const QRegularExpression &rx(Rx id) {
    static const std::array<QRegularExpression, RxCount> built = [] {
        std::array<QRegularExpression, RxCount> out;
        for (int i = 0; i < RxCount; ++i) out[i] = tulix::ecmaRegex(QString::fromUtf16(kRx[i].text));
        return out;
    }();
    return built[id];
}

bool hit(Rx id, const QString &text) { return rx(id).match(text).hasMatch(); }

// Tells "a period was named that cannot be answered" apart from an empty optional, "no period was
// named".
const QString kUnsupported = QStringLiteral("unsupported");

QString monthKey(int year, int month) { return QStringLiteral("month:%1-%2").arg(year).arg(month); }
QString quarterKey(int year, int quarter) { return QStringLiteral("quarter:%1-%2").arg(year).arg(quarter); }
QString yearKey(int year) { return QStringLiteral("year:%1").arg(year); }

// Splices one blank over [start, end) of `plain` when it lines up with the folded text, else of
// `folded`: what the finder is run on again to see whether a second period is named.
QString blankSpan(const QString &plain, const QString &folded, qsizetype start, qsizetype end) {
    // The offsets were measured in the folded text, so the marked text is used only when folding
    // kept the length. It is preferred because the second reading tells some words by their marks,
    // such as "năm", "thứ" and "tối". The blank keeps the words on either side from joining.
    const QString &base = plain.size() == folded.size() ? plain : folded;
    return base.left(start) + u' ' + base.mid(end);
}

ClassificationResult make(TulixDomain domain, const char *intent, const char *tool, double confidence,
                          QVariantMap entities, bool live, bool clarify = false) {
    ClassificationResult r;
    r.domain = domain;
    r.intent = QString::fromLatin1(intent);
    if (tool) r.tool = QString::fromLatin1(tool);
    r.confidence = confidence;
    r.entities = std::move(entities);
    r.requiresLiveData = live;
    r.needsClarification = clarify;
    return r;
}

QString comparisonRangeAt(const QString &q, const QDateTime &now);

// Only a question that names no period falls back to today; "unsupported" is a value and passes
// through to the entities.
QString extractAt(const QString &q, const QDateTime &now) {
    return IntentClassifier::_findTimeRange(q, now).value_or(QStringLiteral("today"));
}

const QStringList &list(std::initializer_list<const char16_t *> items, QStringList &store) {
    if (store.isEmpty())
        for (const char16_t *s : items) store << QString::fromUtf16(s);
    return store;
}

// Index of the keyword lists. classify() asks for them by name, so moving an entry here does not
// change which rule goes first.
enum RuleList { RuleCompare, RuleTop, RuleSlow, RuleRevenue, RuleLow, RuleForecast, RuleFinance, RuleStaff, RuleOps, RuleHelp, RuleSmall, RuleListCount };

// The keyword and word lists of the rules, in rule order.
const std::array<QStringList, RuleListCount> &ruleLists() {
    static const std::array<QStringList, RuleListCount> lists = [] {
        std::array<QStringList, RuleListCount> out;
        for (const char16_t *w : {u"so sánh", u"so với", u"tăng hay giảm", u"tăng giảm", u"hơn hôm qua", u"kém hôm qua", u"so sánh doanh", u"hơn hay kém", u"tốt hơn hôm qua", u"hơn tháng trước", u"kém tháng trước", u"hơn tuần trước", u"kém tuần trước", u"2 ngày"})
            out[RuleCompare] << QString::fromUtf16(w);
        for (const char16_t *w : {u"chạy nhất", u"bán chạy", u"món hot", u"đắt khách", u"bán nhiều nhất", u"top món", u"đắt hàng", u"danh sách món bán chạy", u"ra nhiều nhất", u"gọi nhiều nhất", u"đặt nhiều nhất"})
            out[RuleTop] << QString::fromUtf16(w);
        for (const char16_t *w : {u"bán ế", u"bán chậm", u"ít người mua", u"ế nhất", u"chậm nhất", u"món ế", u"không ai mua", u"ế ẩm", u"bán ít nhất", u"không ai gọi", u"ít ai gọi", u"ít người gọi", u"gọi ít nhất"})
            out[RuleSlow] << QString::fromUtf16(w);
        for (const char16_t *w : {u"doanh thu", u"doanh số", u"bán được bao nhiêu", u"thu được bao nhiêu", u"thu bao nhiêu", u"bán dc bao nhiêu", u"tiền bán", u"tổng tiền bán", u"hôm nay bán sao", u"doanh so hom nay", u"tiền hôm nay", u"bán hàng hôm nay"})
            out[RuleRevenue] << QString::fromUtf16(w);
        for (const char16_t *w : {u"sắp hết", u"kho hết", u"hết hàng", u"cảnh báo kho", u"tồn kho thấp", u"thiếu nguyên liệu", u"gần hết", u"tồn kho"})
            out[RuleLow] << QString::fromUtf16(w);
        for (const char16_t *w : {u"dự báo kho", u"nhập thêm", u"cần mua thêm", u"dự trù nguyên liệu", u"dự báo mua hàng"})
            out[RuleForecast] << QString::fromUtf16(w);
        for (const char16_t *w : {u"thu chi", u"lợi nhuận", u"tiền lời", u"tiền lỗ", u"tổng chi", u"tổng thu", u"lời bao nhiêu"})
            out[RuleFinance] << QString::fromUtf16(w);
        for (const char16_t *w : {u"ai đang làm", u"ai đi ca", u"danh sách ca", u"ai trực", u"ai làm ca", u"đi ca", u"nhân viên nào đang", u"nhân viên đang làm", u"đang trong ca", u"ai trong ca"})
            out[RuleStaff] << QString::fromUtf16(w);
        for (const char16_t *w : {u"hủy món", u"hủy đơn", u"cảnh báo vận hành", u"vi phạm", u"bất thường"})
            out[RuleOps] << QString::fromUtf16(w);
        for (const char16_t *w : {u"hướng dẫn", u"dùng thế nào", u"cách làm", u"làm sao để", u"chỉ tớ cách", u"giúp tớ với"})
            out[RuleHelp] << QString::fromUtf16(w);
        // These are asked through _matchesWords, as whole words with their marks: searched as a
        // substring, "hi" would be found in "chi" and "nhiêu".
        for (const char16_t *w : {u"chào", u"hello", u"hi", u"bạn là ai", u"tulix là ai", u"bạn tên gì", u"cảm ơn", u"tkx", u"thank"})
            out[RuleSmall] << QString::fromUtf16(w);
        return out;
    }();
    return lists;
}

}  // namespace

QString tulixDomainName(TulixDomain domain) {
    switch (domain) {
    case TulixDomain::sales: return QStringLiteral("sales");
    case TulixDomain::inventory: return QStringLiteral("inventory");
    case TulixDomain::finance: return QStringLiteral("finance");
    case TulixDomain::staff: return QStringLiteral("staff");
    case TulixDomain::operations: return QStringLiteral("operations");
    case TulixDomain::help: return QStringLiteral("help");
    case TulixDomain::general: break;
    }
    return QStringLiteral("general");
}

QJsonObject ClassificationResult::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("domain"), tulixDomainName(domain));
    o.insert(QStringLiteral("intent"), intent);
    // Rounded by way of its two-decimal text, so 0.94 is written as 0.94 and not with a longer
    // tail.
    o.insert(QStringLiteral("confidence"), QString::number(confidence, 'f', 2).toDouble());
    o.insert(QStringLiteral("entities"), QJsonObject::fromVariantMap(entities));
    o.insert(QStringLiteral("requires_live_data"), requiresLiveData);
    o.insert(QStringLiteral("tool"), tool ? QJsonValue(*tool) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("needs_clarification"), needsClarification);
    return o;
}

// The answer for a blank question and for one that fits no rule: no tool, no live data and no
// request to clarify.
ClassificationResult IntentClassifier::_unknownResult() {
    return make(TulixDomain::general, "unknown", nullptr, 0.4, {}, false);
}

QList<QPair<QString, QRegularExpression>> IntentClassifier::patternsForCheck() {
    QList<QPair<QString, QRegularExpression>> out;
    for (int i = 0; i < RxCount; ++i) out.append({QString::fromLatin1(kRx[i].name), rx(Rx(i))});
    return out;
}

namespace {

// The text with runs of non-letters, non-digits as one blank and a blank at each end.
QString paddedWords(const QString &text) {
    QString padded = text;
    // "thu/chi?" becomes " thu chi ", so looking for a blank on both sides is a whole-word test
    // even at the ends of the text.
    padded.replace(rx(NonWord), QStringLiteral(" "));
    return u' ' + padded.trimmed() + u' ';
}

bool containsWord(const QString &padded, const QString &word) {
    const qsizetype n = word.size();
    // A hit inside a longer word is passed over and the search goes on one unit later, so "hi" is
    // still found in "chi hi".
    for (qsizetype at = padded.indexOf(word); at >= 0; at = padded.indexOf(word, at + 1))
        if (at > 0 && padded.at(at - 1) == u' ' && at + n < padded.size() && padded.at(at + n) == u' ') return true;
    return false;
}

// The padded words of `text` with every word that bears a Vietnamese mark made "qqq", so that a
// folded keyword matches only unmarked writing. The rule lists of one question ask for it in turn:
// the last text's is kept (per thread), a pure function of the text.
const QString &maskedWords(const QString &text) {
    static const QRegularExpression blanks = tulix::ecmaRegex(QStringLiteral("\\s+"));
    thread_local QString lastText;
    thread_local QString lastMasked;
    thread_local bool have = false;
    // The flag is needed because the kept text starts out empty and would equal an empty question.
    if (have && text == lastText) return lastMasked;
    QStringList pieces = text.split(blanks, Qt::SkipEmptyParts);
    // Without the mask, "bàn chạy" would fold to the same letters as the keyword "bán chạy". Here
    // its marked words become "qqq qqq", while an unmarked "ban chay" stays and can match.
    for (QString &p : pieces)
        if (rx(ViMark).match(p).hasMatch()) p = QStringLiteral("qqq");
    lastMasked = paddedWords(pieces.join(u' '));
    lastText = text;
    have = true;
    return lastMasked;
}

// Keywords folded once: a question is classified on every send.
const QString &foldedKeyword(const QString &keyword) {
    // Use the returned reference before the next call: an insert may move the stored entries.
    thread_local QHash<QString, QString> cache;
    auto it = cache.constFind(keyword);
    if (it == cache.constEnd()) it = cache.insert(keyword, foldVietnamese(keyword));
    return *it;
}

}  // namespace

// Marks must agree here, as nothing is folded; punctuation between the words of a phrase does not
// matter.
bool IntentClassifier::_matchesWords(const QString &text, const QStringList &words) {
    const QString padded = paddedWords(text);
    for (const QString &w : words)
        if (containsWord(padded, w)) return true;
    return false;
}

bool IntentClassifier::_matchesKeywords(const QString &text, const QStringList &keywords) {
    // These count only when written with their marks, as the bare letters also spell other
    // phrases: "tien ban" may be "tiền bàn" as well as "tiền bán".
    static const QStringList exactOnly = {
        QStringLiteral("đắt hàng"), QStringLiteral("tiền lời"), QStringLiteral("tiền lỗ"),
        QStringLiteral("tiền bán"), QStringLiteral("bán ế"), QStringLiteral("món ế"),
        QStringLiteral("ế nhất"), QStringLiteral("ế ẩm"), QStringLiteral("gần hết")};
    const QString *masked = nullptr;
    for (const QString &k : keywords) {
        // With its marks a keyword may sit anywhere in the text; typed without them it must stand
        // as whole words, since bare letters are more ambiguous.
        if (text.contains(k)) return true;
        if (exactOnly.contains(k)) continue;
        const QString &folded = foldedKeyword(k);
        if (folded.isEmpty()) continue;
        if (!masked) masked = &maskedWords(text);
        if (containsWord(*masked, folded)) return true;
    }
    return false;
}

// Catches revenue questions worded without the listed keywords: the short form "dt" shortly before
// a time or amount word, a count of bills, or "bán được ... bao nhiêu" with a unit. A few phrases,
// such as "là gì", rule all of these out first.
bool IntentClassifier::_revenueLoose(const QString &text) {
    const QString f = u' ' + foldVietnamese(text) + u' ';
    if (hit(LooseNotRevenue, f)) return false;
    const QStringList words = f.trimmed().split(u' ', Qt::SkipEmptyParts);
    const qsizetype dt = words.indexOf(QStringLiteral("dt"));
    // The phone abbreviation is looked for in the unfolded text, because folding turns "đt" into
    // "dt" too.
    if (dt >= 0 && !hit(PhoneAbbrev, text)) {
        static const QStringList after = {
            QStringLiteral("hom"), QStringLiteral("nay"), QStringLiteral("hnay"), QStringLiteral("qua"),
            QStringLiteral("tuan"), QStringLiteral("thang"), QStringLiteral("nam"), QStringLiteral("quy"),
            QStringLiteral("bao"), QStringLiteral("bn"), QStringLiteral("sao")};
        for (qsizetype i = dt + 1; i < words.size() && i <= dt + 3; ++i)
            if (after.contains(words.at(i))) return true;
    }
    // "bao nhiêu đơn" fits, while "số đơn vị" and "số đơn giá" are kept out by the pattern's
    // look-ahead.
    if (hit(BillCount, f) && !f.contains(QStringLiteral(" xem lai "))) return true;
    // Up to four words may stand in between: "bán được hôm nay bao nhiêu ly" fits.
    return hit(SoldHowMuch, f);
}

// Reads a counted, quarter or year period, tried in that order. The start and end returned are
// offsets in `folded`, which the caller needs to cut the span out and look for a second period.
std::optional<IntentClassifier::LongPeriod> IntentClassifier::_longPeriod(const QString &folded,
                                                                         const QDateTime &now) {
    const int year = now.date().year();
    const int month = now.date().month();
    if (const auto m = rx(LongDays).match(folded); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        const QString unit = m.captured(2);
        // A week counts 7 days and a month 30: "2 tuan" is days:14 and "3 thang" days:90, while "4
        // thang" makes 120, above the limit of 92, and is unsupported.
        const int per = unit == u"tuan" ? 7 : unit == u"thang" ? 30 : 1;
        const QString key = n < 1 || n * per > 92 ? kUnsupported : QStringLiteral("days:%1").arg(n * per);
        return LongPeriod{key, m.capturedStart(), m.capturedEnd()};
    }
    if (const auto m = rx(LongQuarter).match(folded); m.hasMatch()) {
        // May gives (5 + 2) / 3 = 2. In a first quarter "quy truoc" comes out as 0, which becomes
        // the fourth quarter of last year below.
        const int current = (month + 2) / 3;
        const QString w = m.captured(1);
        int asked = 0;
        if (w == u"nay") asked = current;
        else if (w == u"truoc" || w == u"trc" || w == u"roi") asked = current - 1;
        else if (w == u"i") asked = 1;
        else if (w == u"ii") asked = 2;
        else if (w == u"iii") asked = 3;
        else if (w == u"iv") asked = 4;
        else asked = w.toInt();
        // A numbered quarter that has not begun is taken as last year's: in May 2024 "quy 3" is
        // quarter:2023-3.
        QString key;
        if (asked == 0) key = quarterKey(year - 1, 4);
        else if (asked > current) key = quarterKey(year - 1, asked);
        else key = quarterKey(year, asked);
        return LongPeriod{key, m.capturedStart(), m.capturedEnd()};
    }
    if (const auto m = rx(LongYear).match(folded); m.hasMatch()) {
        const QString w = m.captured(1);
        // Nothing is captured for "nam nay", "ca nam" or "dau nam", which leaves this year; a
        // captured word other than a year number means last year.
        int asked = year;
        if (w.size() == 4) asked = w.toInt();
        else if (!w.isEmpty()) asked = year - 1;
        // This year and the two before it can be asked for: in 2024, 2022 passes while 2021 and
        // 2025 are unsupported.
        const QString key = asked > year || asked < year - 2 ? kUnsupported : yearKey(asked);
        return LongPeriod{key, m.capturedStart(), m.capturedEnd()};
    }
    return std::nullopt;
}

TulixPeriodKey IntentClassifier::_findTimeRange(const QString &text) {
    return _findTimeRange(text, Clock::nowLocal());
}

// Expects lower-case, composed text. The first block that settles the matter returns: dates, a
// numbered month, a long period, then the six short ones, so their order decides how mixed wording
// is read.
TulixPeriodKey IntentClassifier::_findTimeRange(const QString &input, const QDateTime &now) {
    QString text = input;
    // "quỹ" (fund) would fold to "quy", the word for a quarter, and "quỹ 1" would read as a
    // period; the added x keeps them apart.
    text.replace(QStringLiteral("quỹ"), QStringLiteral("quyx"));
    // Asked before the split below, which drops the slash that makes "12/5" a date.
    if (hit(DateOrYear, text)) return kUnsupported;

    const QStringList tokens = text.split(rx(NonWord), Qt::SkipEmptyParts);
    QStringList foldedTokens;
    QList<qsizetype> starts;
    QString F;
    for (const QString &t : tokens) {
        if (!F.isEmpty() || !foldedTokens.isEmpty()) F += u' ';
        // The offset of each word in F links a match there back to its word: "hôm nay bán" gives
        // "hom nay ban" with starts 0, 4 and 8.
        starts << F.size();
        foldedTokens << foldVietnamese(t);
        F += foldedTokens.last();
    }
    const QString P = tokens.join(u' ');

    if (hit(DayOrShortMonth, F)) return kUnsupported;
    const bool compare = hit(Comparison, F);
    const int year = now.date().year();
    const int month = now.date().month();

    if (const auto m = rx(MonthNumber).match(F); m.hasMatch()) {
        const int asked = m.captured(1).toInt();
        const QString w = m.captured(2);
        if (asked < 1 || asked > 12) return kUnsupported;
        if (hit(MonthRange, F)) return kUnsupported;
        if (w.isEmpty() && hit(YearWord, F)) return kUnsupported;
        // Reads the text again with the month cut out. Anything found, even an unsupported period,
        // means two periods, allowed only in a comparison, where the month wins. Each round
        // removes a matched span, so the recursion ends.
        const auto rest = _findTimeRange(blankSpan(P, F, m.capturedStart(), m.capturedEnd()), now);
        if (rest && !compare) return kUnsupported;
        if (!w.isEmpty() && w != u"nay") return monthKey(year - 1, asked);
        if (asked == month) return QStringLiteral("this_month");
        // In May 2024, "tháng 4" is last_month, "tháng 3" is month:2024-3, "tháng 8" is
        // month:2023-8 and "tháng 8 năm nay" is unsupported, as it lies ahead. In January the
        // month before is 12.
        if (asked == (month == 1 ? 12 : month - 1) && w.isEmpty()) return QStringLiteral("last_month");
        if (asked > month && w == u"nay") return kUnsupported;
        return monthKey(asked < month ? year : year - 1, asked);
    }

    if (const auto lp = _longPeriod(F, now)) {
        if (lp->key == kUnsupported) return kUnsupported;
        // "cùng kỳ" points at a second period, so outside a comparison a single key cannot answer
        // it.
        if (!compare && hit(SameTimeLastYear, F)) return kUnsupported;
        const auto rest = _findTimeRange(blankSpan(P, F, lp->start, lp->end), now);
        if (rest && *rest != lp->key && !compare) {
            // "cả năm" beats whatever other period is found beside it instead of making the
            // question unsupported.
            if (lp->key.startsWith(u"year:") && hit(WholeYear, F)) return lp->key;
            return kUnsupported;
        }
        return lp->key;
    }

    // Must come before the short periods: "mấy hôm nay" holds "hom nay" and would be read as
    // today. It also stops counts the days pattern refused, such as "2 ngày tới".
    if (hit(CountedLeftover, F)) return kUnsupported;

    static const std::array<std::pair<Rx, const char *>, 6> periods = {{
        {PeriodToday, "today"},
        {PeriodThisMonth, "this_month"},
        {PeriodThisWeek, "this_week"},
        {PeriodYesterday, "yesterday"},
        {PeriodLastMonth, "last_month"},
        {PeriodLastWeek, "last_week"},
    }};
    // The first period in table order wins, not the first in the text: "hôm qua và tuần này" is
    // this_week. Later matches still mark their words as covered.
    TulixPeriodKey candidate;
    QList<bool> covered(tokens.size(), false);
    for (const auto &[id, key] : periods) {
        auto it = rx(id).globalMatch(F);
        while (it.hasNext()) {
            const auto m = it.next();
            if (!candidate) candidate = QString::fromLatin1(key);
            for (qsizetype i = 0; i < starts.size(); ++i)
                if (starts[i] >= m.capturedStart() && starts[i] < m.capturedEnd()) covered[i] = true;
        }
    }

    static QStringList timeWordsStore, yearNext, weekdayNext, eveningNext, foldedTime;
    const QStringList &timeWords = list({u"ngày", u"tuần", u"tháng", u"thg", u"hôm", u"bữa", u"đêm", u"chiều",
                                         u"trưa", u"sáng", u"quý", u"dạo", u"đầu", u"cuối", u"hqua", u"hnay"},
                                        timeWordsStore);
    // "năm", "thứ" and "tối" count as time words only before one of the words listed for them,
    // because "năm", for one, is also the number five.
    const QStringList &afterYear = list({u"nay", u"ngoái", u"trước", u"rồi", u"qua", u"kia"}, yearNext);
    const QStringList &afterThu = list({u"hai", u"ba", u"tư", u"năm", u"sáu", u"bảy"}, weekdayNext);
    const QStringList &afterToi = list({u"qua", u"nay", u"hôm", u"thứ", u"chủ", u"mai"}, eveningNext);
    // Checked against the folded word, so "thang" typed without its mark counts as well; an
    // unmarked "ngay" or "hom" does not.
    const QStringList &plainTime = list({u"tuan", u"thang", u"thg", u"hqua", u"hnay"}, foldedTime);
    // A time word that no matched period covers means the question asks for something other than
    // the key says. "đầu tháng này" matches this_month, but "đầu" is left over, so it is
    // unsupported.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (covered[i]) continue;
        const QString &t = tokens[i];
        const QString next = i + 1 < tokens.size() ? tokens[i + 1] : QString();
        if (timeWords.contains(t) || plainTime.contains(foldedTokens[i]) ||
            (t == u"năm" && afterYear.contains(next)) || (t == u"thứ" && afterThu.contains(next)) ||
            (t == u"chủ" && next == u"nhật") || (t == u"tối" && afterToi.contains(next)))
            return kUnsupported;
    }
    return candidate;
}

// The other period methods expect text already lower-cased and composed, as classify() prepares
// it; this one takes it raw.
TulixPeriodKey IntentClassifier::timeRangeIn(const QString &text) {
    return _findTimeRange(tulixComposeVi(text.toLower()));
}

QString IntentClassifier::_extractTimeRange(const QString &text) { return extractAt(text, Clock::nowLocal()); }

QString IntentClassifier::_comparisonRange(const QString &text) {
    return comparisonRangeAt(text, Clock::nowLocal());
}

namespace {

// The period before the comparison word is the one asked about. When none stands there, the period
// found is the baseline and its current counterpart is returned: "doanh thu kém hôm qua" gives
// today, "so với tháng trước" this_month. Keys with no counterpart here, such as days:7 or
// "unsupported", are returned as they are.
QString comparisonRangeAt(const QString &q, const QDateTime &now) {
    const auto m = rx(CompareWord).match(q);
    const QString head = m.hasMatch() ? q.left(m.capturedStart()) : q;
    if (const auto h = IntentClassifier::_findTimeRange(head, now)) return *h;
    const auto all = IntentClassifier::_findTimeRange(q, now);
    if (!all || *all == u"yesterday") return QStringLiteral("today");
    if (*all == u"last_week") return QStringLiteral("this_week");
    if (*all == u"last_month") return QStringLiteral("this_month");
    if (all->startsWith(u"year:")) return yearKey(now.date().year());
    if (all->startsWith(u"quarter:")) return quarterKey(now.date().year(), (now.date().month() + 2) / 3);
    return *all;
}

}  // namespace

ClassificationResult IntentClassifier::classify(const QString &question) {
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty()) return _unknownResult();
    // Composed first: a decomposed «doanh thu tuần này» must read as the marked words it shows.
    const QString q = tulixComposeVi(trimmed.toLower());
    // Read once, so that all dates worked out for one question agree even across midnight.
    const QDateTime now = Clock::nowLocal();
    const auto range = [&] { return QVariantMap{{QStringLiteral("time_range"), extractAt(q, now)}}; };

    // "doanh thu hôm nay so với hôm qua" also holds a revenue keyword, so the comparison has to be
    // asked for first.
    if (_matchesKeywords(q, ruleLists()[RuleCompare]))
        return make(TulixDomain::sales, "sales_comparison", "compare_sales_periods", 0.94,
                    {{QStringLiteral("time_range"), comparisonRangeAt(q, now)},
                     {QStringLiteral("compare_to"), QStringLiteral("yesterday")}},
                    true);
    if (_matchesKeywords(q, ruleLists()[RuleTop])) {
        QVariantMap e = range();
        e.insert(QStringLiteral("limit"), 5);
        return make(TulixDomain::sales, "top_products", "get_top_products", 0.95, e, true);
    }
    if (_matchesKeywords(q, ruleLists()[RuleSlow])) {
        QVariantMap e = range();
        e.insert(QStringLiteral("limit"), 10);
        return make(TulixDomain::sales, "slow_products", "get_slow_products", 0.94, e, true);
    }
    // A hit here hides the rules below: "doanh thu và lợi nhuận" is answered as revenue, not
    // finance.
    if (_revenueLoose(q) ||
        _matchesKeywords(q, ruleLists()[RuleRevenue]))
        return make(TulixDomain::sales, "revenue_summary", "get_today_sales_summary", 0.95, range(), true);
    if (_matchesKeywords(q, ruleLists()[RuleLow]))
        return make(TulixDomain::inventory, "low_stock", "get_low_stock_items", 0.93, {}, true);
    if (_matchesKeywords(q, ruleLists()[RuleForecast]))
        return make(TulixDomain::inventory, "purchase_forecast", "get_stock_forecast_inputs", 0.91,
                    {{QStringLiteral("days"), 7}}, true);
    if (_matchesKeywords(q, ruleLists()[RuleFinance]))
        return make(TulixDomain::finance, "finance_summary", "get_finance_summary", 0.92,
                    {{QStringLiteral("month"), now.date().month()}, {QStringLiteral("year"), now.date().year()}},
                    true);
    if (_matchesKeywords(q, ruleLists()[RuleStaff]))
        return make(TulixDomain::staff, "staff_on_shift", "get_staff_on_shift", 0.94,
                    {{QStringLiteral("time_range"), QStringLiteral("current_shift")}}, true);
    if (_matchesKeywords(q, ruleLists()[RuleOps]))
        return make(TulixDomain::operations, "pending_tasks", "get_pending_operations_tasks", 0.89, {}, true);
    if (_matchesKeywords(q, ruleLists()[RuleHelp]))
        return make(TulixDomain::help, "app_help", nullptr, 0.9, {}, false);
    // Small talk comes after the business rules, so "chào, doanh thu hôm nay?" is still a revenue
    // question.
    if (_matchesWords(q, ruleLists()[RuleSmall]))
        return make(TulixDomain::general, "smalltalk", nullptr, 0.97, {}, false);
    // A weak last guess: the lower confidence and the request to clarify set it apart from a full
    // revenue match, which names the same tool.
    if (q.contains(QStringLiteral("doanh")) || q.contains(QStringLiteral("bán")))
        return make(TulixDomain::sales, "revenue_summary", "get_today_sales_summary", 0.7, range(), true, true);
    return _unknownResult();
}

QStringList IntentClassifier::ruleKeywords() {
    QStringList all;
    for (const QStringList &l : ruleLists()) all += l;
    return all;
}
