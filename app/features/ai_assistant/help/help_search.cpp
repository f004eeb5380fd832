/*
 * Normalises Vietnamese questions, tests what they ask for, and turns guide chunks into answers,
 * labels and model context. A pattern test frames the question with _padVi, and _viHit then picks
 * the marked or the folded regex of a pair made by _viPair; tulixAsksPeriodMetric chains several
 * of these with vetoes. hasHelpActionWord looks words up in a folded copy instead. Patterns that
 * go through ecmaRegex are written in ECMAScript syntax and rewritten for PCRE2. The regexes and
 * word tables are function-local statics, built at first use and shared by later calls.
 */
#include "features/ai_assistant/help/help_search.h"

#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"

namespace {

// Parallel to plainLetters: foldVietnamese finds a letter's position here and takes the letter at
// the same position there, so both strings must keep the same length and order. Only lower case is
// listed because the text is lower-cased first.
const QString &markedLetters() {
    static const QString s = QStringLiteral(
        "àáảãạăắằẳẵặâấầẩẫậèéẻẽẹêếềểễệìíỉĩịòóỏõọôốồổỗộơớờởỡợùúủũụưứừửữựỳýỷỹỵđ");
    return s;
}
const QString &plainLetters() {
    static const QString s = QStringLiteral(
        "aaaaaaaaaaaaaaaaaeeeeeeeeeeeiiiiiooooooooooooooooouuuuuuuuuuuyyyyyd");
    return s;
}

bool isCombiningMark(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

// ECMAScript's white space beyond the ASCII blanks PCRE2 takes for \s without Unicode mode.
const QString kUnicodeBlanks = QStringLiteral(
    "\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}");

// The folded twin of a pattern: like _foldKeep, but the letter of an escape (\S, \D, \W, \B)
// keeps its case, since lower-casing it would turn a class into its complement.
QString foldPattern(const QString &pattern) {
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < pattern.size() && pattern.at(i + 1).unicode() < 128) {
            out += c;
            out += pattern.at(++i);
            continue;
        }
        out += tulix::_foldKeep(QString(c));
    }
    return out;
}

const QRegularExpression &nonWordRun() {
    static const QRegularExpression re(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return re;
}

// Drinks and transfer words whose folded forms read like the action words "sua", "bat", "chuyen".
const QRegularExpression &drinkWords() {
    // The marked spellings carry no \b, since without Unicode property mode a letter such as "ữ"
    // is not a word character and the boundary would fall inside words.
    static const QRegularExpression re = tulix::ecmaRegex(
        QStringLiteral("bất thường|\\bbat thuong\\b|trà sữa|sữa (?:tươi|đặc|chua|bột|hạt|bò|đá|nóng)|"
                       "(?:cà phê|cafe|cf) sữa|chuyển khoản|chuyen khoan|\\btra sua\\b|"
                       "\\bsua (?:tuoi|dac|bot|hat|da|nong)\\b|\\b(?:ca phe|cafe|cf) sua\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The base may already carry its hat, horn or breve, so half-composed input such as "ô" plus a dot
// below is matched too. Only lower-case vowels are listed.
const QRegularExpression &decomposedVowel() {
    static const QRegularExpression re(QStringLiteral("[aăâeêioôơuưy][\\x{0300}-\\x{036f}]+"));
    return re;
}

// Unlike nonWordRun this keeps '+', so "1+1" stays one word in a padded text.
const QRegularExpression &padRun() {
    static const QRegularExpression re(QStringLiteral("[^\\p{L}\\p{N}+]+"));
    return re;
}

}  // namespace

QList<QPair<QString, QRegularExpression>> tulixTextPatternsForCheck() {
    return {{QStringLiteral("drink words"), drinkWords()},
            {QStringLiteral("_viDecomposed"), decomposedVowel()},
            {QStringLiteral("_padVi run"), padRun()},
            {QStringLiteral("word run"), nonWordRun()}};
}

// Works in two passes: the first lower-cases, drops combining marks and maps marked letters to
// plain ones, the second keeps a-z and 0-9 and collapses the rest. "Trà sữa!" becomes "tra sua".
QString foldVietnamese(const QString &text) {
    const QString lower = text.toLower();
    QString mapped;
    mapped.reserve(lower.size());
    const auto ucs4 = lower.toUcs4();
    for (const char32_t cp : ucs4) {
        if (isCombiningMark(cp)) continue;
        if (cp < 0x10000) {
            const qsizetype at = markedLetters().indexOf(QChar(char16_t(cp)));
            if (at >= 0) {
                mapped += plainLetters().at(at);
                continue;
            }
        }
        mapped += QString::fromUcs4(&cp, 1);
    }
    QString out;
    out.reserve(mapped.size());
    bool gap = false;
    for (const QChar c : std::as_const(mapped)) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            // A blank is written only when another kept character follows, so the result neither
            // starts nor ends with one.
            if (gap && !out.isEmpty()) out += u' ';
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    return out;
}

QString tulixComposeVi(const QString &text) {
    const QRegularExpression &decomposed = decomposedVowel();
    // Each base letter's index selects a row of toned, and a mark's index in tones selects the
    // column. Here tilde comes before hook, the reverse of markedLetters, so the three tables must
    // be changed together.
    static const QString bases = QStringLiteral("aăâeêiôơoưuy");
    static const QStringList toned = {
        QStringLiteral("àáãảạ"), QStringLiteral("ằắẵẳặ"), QStringLiteral("ầấẫẩậ"),
        QStringLiteral("èéẽẻẹ"), QStringLiteral("ềếễểệ"), QStringLiteral("ìíĩỉị"),
        QStringLiteral("ồốỗổộ"), QStringLiteral("ờớỡởợ"), QStringLiteral("òóõỏọ"),
        QStringLiteral("ừứữửự"), QStringLiteral("ùúũủụ"), QStringLiteral("ỳýỹỷỵ")};
    static const QString tones = QStringLiteral("\u0300\u0301\u0303\u0309\u0323");
    QString out;
    qsizetype last = 0;
    auto it = decomposed.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString marks = m.captured().mid(1);
        QChar base = m.captured().at(0);
        // The vowel-shaping mark is applied before the tone, whatever order they were typed in,
        // because it decides the row. For "o" with U+0302 and U+0323 the base becomes "ô", row 6,
        // and the dot below is column 4, giving "ộ".
        if (marks.contains(u'\u0302')) {
            if (base == u'a') base = u'â';
            else if (base == u'e') base = u'ê';
            else if (base == u'o') base = u'ô';
        } else if (marks.contains(u'\u0306')) {
            if (base == u'a') base = u'ă';
        } else if (marks.contains(u'\u031b')) {
            if (base == u'o') base = u'ơ';
            else if (base == u'u') base = u'ư';
        }
        QChar letter = base;
        const qsizetype row = bases.indexOf(base);
        for (const QChar mark : marks) {
            const qsizetype tone = tones.indexOf(mark);
            // A mark that is no tone leaves the letter as it is; with several tones the last one
            // wins.
            if (tone >= 0 && row >= 0) letter = toned.at(row).at(tone);
        }
        out += letter;
        last = m.capturedEnd();
    }
    // A match spans at least two code units, so last stays 0 only when nothing matched.
    if (last == 0) return text;
    out += QStringView(text).mid(last);
    return out;
}

// Blanks out drink and transfer phrases first, then looks for whole words in two copies of the
// text: one folded, one with its marks kept.
bool hasHelpActionWord(const QString &question) {
    const QRegularExpression &drinks = drinkWords();
    static const QStringList plainWords = {
        QStringLiteral("cach"), QStringLiteral("lam sao"), QStringLiteral("o dau"),
        QStringLiteral("cho nao"), QStringLiteral("huong dan"), QStringLiteral("kieu gi"),
        QStringLiteral("sao de"), QStringLiteral("bang cach"), QStringLiteral("chi to"),
        QStringLiteral("chi minh"), QStringLiteral("them"), QStringLiteral("tao"),
        QStringLiteral("xoa"), QStringLiteral("huy"), QStringLiteral("sua"), QStringLiteral("tat"),
        QStringLiteral("bat"), QStringLiteral("duyet"), QStringLiteral("nap"), QStringLiteral("in"),
        QStringLiteral("xuat"), QStringLiteral("nhap"), QStringLiteral("chuyen"),
        QStringLiteral("gop"), QStringLiteral("chinh"), QStringLiteral("ghi"),
        QStringLiteral("khoa"), QStringLiteral("quen"), QStringLiteral("cau hinh"),
        QStringLiteral("thiet lap"), QStringLiteral("bam"), QStringLiteral("set"),
        QStringLiteral("cai dat")};
    // These count only when typed with marks, because their folds collide with everyday words:
    // "ẩn" (hide) and "ăn" (eat) both fold to "an".
    static const QStringList markedWords = {QStringLiteral("cài"), QStringLiteral("ẩn"),
                                            QStringLiteral("gắn"), QStringLiteral("đặt"),
                                            QStringLiteral("đổi")};
    QString text = question;
    // "sữa" (milk) folds to "sua", the same as "sửa" (edit), so it has to go while the marks still
    // tell them apart.
    text.replace(QStringLiteral("sữa"), QStringLiteral(" "), Qt::CaseInsensitive);
    text.replace(drinks, QStringLiteral(" "));
    // The framing blanks make each lookup a whole-word one: " in " is not found inside " tinh ",
    // and phrases such as "o dau" need their words side by side.
    const QString folded = u' ' + foldVietnamese(text) + u' ';
    for (const QString &w : plainWords)
        if (folded.contains(u' ' + w + u' ')) return true;
    const QString words = u' ' + text.toLower().replace(nonWordRun(), QStringLiteral(" ")).trimmed() + u' ';
    for (const QString &w : markedWords)
        if (words.contains(u' ' + w + u' ')) return true;
    return false;
}

namespace tulix {

// Keeps ASCII blanks and punctuation, which foldVietnamese would collapse or trim; that is why it
// can fold patterns as well as texts. It goes unit by unit, so both halves of a surrogate pair are
// dropped.
QString _foldKeep(const QString &text) {
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar c : lower) {
        if (c.unicode() <= 127) out += c;
        else out += foldVietnamese(QString(c));
    }
    return out;
}

QString _padVi(const QString &text) {
    const QRegularExpression &run = padRun();
    // Lower-casing comes first because composing knows only lower-case vowels. Composing must
    // precede the split, since a combining mark is not \p{L}: a decomposed "cách" would otherwise
    // break into "ca ch".
    QString s = tulixComposeVi(text.toLower());
    s.replace(run, QStringLiteral(" "));
    return u' ' + s.trimmed() + u' ';
}

// Walks the pattern once, tracking whether it is inside a character class. Escapes are taken as
// pairs before anything else, so "\$", "\[" and "\]" are copied through and never change the
// state.
QString ecmaPattern(const QString &pattern) {
    QString out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar n = pattern.at(++i);
            // Inside a class the blanks are added as bare members, because a nested "[...]" would
            // end the class early; outside they need brackets of their own.
            if (n == u's')
                out += inClass ? QStringLiteral("\\s") + kUnicodeBlanks
                               : QStringLiteral("[\\s") + kUnicodeBlanks + u']';
            else if (n == u'S' && !inClass)
                out += QStringLiteral("[^\\s") + kUnicodeBlanks + u']';
            else {
                out += c;
                out += n;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A ']' right after '[' or '[^' is a literal member, not the end of the class.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u'^') out += pattern.at(++i);
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u']') out += pattern.at(++i);
            continue;
        }
        if (c == u'$') {
            // PCRE2's `$` also matches before a final newline; this lookahead holds only where no
            // character follows.
            out += QStringLiteral("(?![\\s\\S])");
            continue;
        }
        out += c;
    }
    return out;
}

QRegularExpression ecmaRegex(const QString &pattern, QRegularExpression::PatternOptions options) {
    return QRegularExpression(ecmaPattern(pattern), options);
}

VietPair _viPair(const QString &pattern) {
    // Folding runs on the pattern as written, before the ECMAScript rewrite, so "tháng
    // (?:này|trước)" gets the twin "thang (?:nay|truoc)" with its syntax intact.
    return VietPair{ecmaRegex(pattern), ecmaRegex(foldPattern(pattern))};
}

bool _viHit(const VietPair &pair, const QString &padded) {
    // One marked letter anywhere sends the whole text to the marked pattern. A question that mixes
    // marked and unmarked words is therefore not matched in folded form.
    const bool plain = padded == _foldKeep(padded);
    return (plain ? pair.folded : pair.marked).match(padded).hasMatch();
}

}  // namespace tulix

QString tulixCut(const QString &text, qsizetype n) {
    if (text.size() <= n) return text;
    // A negative n gives an empty text. If the unit at keep - 1 opens a surrogate pair, the cut
    // moves back by one and the result has n - 1 units.
    qsizetype keep = qMax<qsizetype>(0, n);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep);
}

namespace {

QString withoutLeadingNumber(const QString &title) {
    static const QRegularExpression number = tulix::ecmaRegex(QStringLiteral("^\\d+\\.\\s*"));
    QString t = title;
    t.remove(number);
    return t;
}

}  // namespace

QJsonObject helpChunkJson(const HelpChunk &c) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("module"), c.module);
    o.insert(QStringLiteral("module_name"), c.moduleName);
    o.insert(QStringLiteral("section"), c.section);
    o.insert(QStringLiteral("title"), c.title);
    o.insert(QStringLiteral("text"), c.text);
    return o;
}

QString formatHelpAnswer(const HelpChunk &c) {
    // Turns "Xong. ." into "Xong."; the captured blank is put back by \1, so the next sentence
    // stays separated.
    static const QRegularExpression doubled = tulix::ecmaRegex(QStringLiteral("\\.\\s*\\.(\\s|$)"));
    QString path = c.moduleName;
    // The everyday-tasks section adds nothing to the path and is left out. Titles of the
    // common-errors section get the "Gặp: " prefix and keep a leading number, while other titles
    // lose theirs.
    if (!c.section.isEmpty() && c.section != u"Các việc thường làm") path += QStringLiteral(" › ") + c.section;
    const QString heading =
        c.section == u"Lỗi thường gặp" ? QStringLiteral("Gặp: ") + c.title : withoutLeadingNumber(c.title);
    QString body = c.text;
    body.replace(doubled, QStringLiteral(".\\1"));
    return QStringLiteral("📘 ") + heading + QStringLiteral("\n\n") + body.trimmed() +
           QStringLiteral("\n\n— Tra trong hướng dẫn: ") + path;
}

QString helpSuggestionLabel(const HelpChunk &c) {
    QString title = withoutLeadingNumber(c.title);
    title.remove(u'"');
    // Titles of up to 48 units stay whole; a longer one is cut to 45 plus the ellipsis, so it ends
    // up at 46 at most. Quotes are removed before measuring.
    if (title.size() > 48) title = tulixCut(title, 45) + QStringLiteral("…");
    return c.moduleName + QStringLiteral(": ") + title;
}

QString _helpLabel(const HelpChunk &chunk, QList<QPair<QString, QString>> &chips) {
    const QString label = helpSuggestionLabel(chunk);
    // Labels stay unique in the list: when two chunks share a label, the chip leads to the one
    // shown last.
    chips.removeIf([&](const QPair<QString, QString> &c) { return c.first == label; });
    chips.append({label, chunk.id});
    while (chips.size() > 300) chips.removeFirst();
    return label;
}

QList<HelpChunk> helpChunksForGpt(const HelpResult &result, bool helpWins) {
    QList<HelpChunk> out;
    if (result.topHits.isEmpty()) return out;
    if (helpWins) {
        const HelpChunk &first = result.topHits.first().chunk;
        out << first;
        // Starting at 1 relies on allHits beginning with the same hit as topHits, which is already
        // in the list. The remaining hits are kept only if they come from the winner's module.
        for (qsizetype i = 1; i < result.allHits.size(); ++i)
            if (result.allHits[i].chunk.module == first.module) out << result.allHits[i].chunk;
        return out;
    }
    for (const HelpHit &h : result.allHits) out << h.chunk;
    return out;
}

namespace tulix {

// The period phrases a figure question names when the period finder reads none of them.
const VietPair &_periodP() {
    // Padding turns "15/6" into "15 6", which is how the two-number alternative catches a written
    // date. The outer blanks meet the frame set by _padVi, so phrases match at the very start and
    // end too.
    static const VietPair p = _viPair(QStringLiteral(R"re( (?:hôm nay|hnay|nay|hôm qua|tuần (?:này|trước|trc|rồi|qua)|tháng (?:này|trước|trc|rồi|\d+)|năm (?:nay|ngoái|trước|rồi)|quý (?:\d|này|trước)|(?:sáng|trưa|chiều|tối) (?:nay|qua)|ca (?:sáng|chiều|tối)|gần đây|tới giờ|từ đầu|\d+ ngày|\d+ \d+|\d+ (?:tuần|tháng) (?:nay|qua|rồi)) )re"));
    return p;
}

const VietPair &_appIssueP() {
    // The lookarounds spare phrases that only contain an issue word: "tóm tắt" (summarise) is not
    // "tắt" (turn off), and "không nhận xét" is not "không nhận".
    static const VietPair p = _viPair(QStringLiteral(
        " (?:(?:không|ko|hông|k|chưa) (?:in|báo|lên|về|nhận(?! xét)|gọi|vào|vô|hiện|thấy|chạy|đăng nhập|được|đc|cập "
        "nhật|trừ|cộng|ra|nghe|kêu)|bị (?:văng|đơ|treo|lỗi|mất|in|trừ|khoá|khóa|tính)|đăng nhập|máy in|in bill|khổ|in "
        "ra|tính ra|bằng (?:0|không)|số dư|cài|bật|(?<!tóm )tắt|quyền|tài khoản|thông báo|điện tử|bằng gì|thì làm "
        "gì|vào app|trong app|trên app|luật|quy định|cho nhân viên xem) "));
    return p;
}

namespace {

const VietPair &metricP() {
    // Up to two words may stand between "quán" and its trend word, so "quán dạo này ổn" counts as
    // a metric question.
    static const VietPair p = _viPair(QStringLiteral(
        " (?:đông|vắng|bán|food cost|giá vốn|khung (?:giờ|sáng|trưa|chiều|tối)|giờ nào|nhập hàng|lời|lãi|lỗ|doanh "
        "thu|lợi nhuận|chi phí|đơn|khách|hủy|huỷ|quán (?:\\S+ ){0,2}(?:đi lên|đi xuống|tăng|giảm|ổn|khá)|tăng "
        "trưởng|làm ăn) "));
    return p;
}
const VietPair &askingP() {
    static const VietPair p = _viPair(QStringLiteral(
        " (?:bao nhiêu|bn|nhiêu|nhiu|mấy|sao|ổn|cao|thấp|hay|nào|không|ít|nhiều|đi lên|đi xuống|tăng|giảm|nhất|thế "
        "nào|ra sao) "));
    return p;
}
const VietPair &howP() {
    // A veto list: one hit makes tulixAsksPeriodMetric answer false, even when period, metric and
    // asking word are all present.
    static const VietPair p = _viPair(QStringLiteral(
        " (?:cách|ở đâu|chỗ nào|mục nào|bấm|lỗi|hướng dẫn|cài|quy định|theo luật|bắt buộc|thuế|chưa có giao "
        "dịch|chưa thấy|không thấy|giao dịch|xử lý) "));
    return p;
}

}  // namespace

QList<QPair<QString, const VietPair *>> periodMetricPairsForCheck() {
    return {{QStringLiteral("_periodP"), &_periodP()}, {QStringLiteral("_appIssueP"), &_appIssueP()},
            {QStringLiteral("metric"), &metricP()}, {QStringLiteral("asking"), &askingP()},
            {QStringLiteral("how"), &howP()}};
}

}  // namespace tulix

// Needs a period, a metric and an asking word, and then no veto. "Doanh thu tháng này bao nhiêu"
// supplies " tháng này ", " doanh thu " and " bao nhiêu ", hits neither howP nor _appIssueP, and
// goes on to the remaining tests.
bool tulixAsksPeriodMetric(const QString &question) {
    const QString padded = tulix::_padVi(question);
    // Either source of a period is enough; timeRangeIn gets the raw question, the pattern the
    // padded one.
    if (!IntentClassifier::timeRangeIn(question) && !tulix::_viHit(tulix::_periodP(), padded)) return false;
    if (!tulix::_viHit(tulix::metricP(), padded) || !tulix::_viHit(tulix::askingP(), padded)) return false;
    if (tulix::_viHit(tulix::howP(), padded) || tulix::_viHit(tulix::_appIssueP(), padded)) return false;
    if (tulixAsksHowTo(question) || tulix::_helpAction(question) || tulixGeneralKnowledge(question)) return false;
    return !tulixAsksOtherStore(question);
}
