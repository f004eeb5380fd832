/*
 * Turns a Vietnamese request about how to be addressed into a short unaccented code, and such a
 * code back into a capitalised word for display. Parsing lowercases the text, evens out its
 * blanks, matches one anchored pattern and looks the captured title up in a table. Both directions
 * have an answer for unknown input: no code when parsing, the neutral "Anh/Chị" when displaying.
 */
#include "features/ai_assistant/tulix_xung_ho.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Keys are the accented lowercase titles listed in the pattern of parseXungHoCommand, values the
// codes that tulixAddressWord reads. A new title has to be added in all three places.
const QHash<QString, QString> &codeOfWord() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("anh"), QStringLiteral("anh")}, {QStringLiteral("chị"), QStringLiteral("chi")},
        {QStringLiteral("em"), QStringLiteral("em")},   {QStringLiteral("cô"), QStringLiteral("co")},
        {QStringLiteral("chú"), QStringLiteral("chu")}, {QStringLiteral("bác"), QStringLiteral("bac")},
        {QStringLiteral("chế"), QStringLiteral("che")}, {QStringLiteral("ông"), QStringLiteral("ong")},
        {QStringLiteral("bà"), QStringLiteral("ba")},   {QStringLiteral("dì"), QStringLiteral("di")},
        {QStringLiteral("thầy"), QStringLiteral("thay")},
    };
    return table;
}

// Runs of white space, Unicode blanks included, become one blank: the pattern then needs only
// the ASCII \s that PCRE2 takes without Unicode mode.
QString collapseBlanks(const QString &text) {
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        // U+FEFF is tested by itself because QChar::isSpace() does not count it as a space.
        const bool space = c.isSpace() || c == QChar(0xFEFF);
        if (space) {
            if (!blank) out += u' ';
        } else {
            out += c;
        }
        blank = space;
    }
    return out;
}

}  // namespace

std::optional<QString> parseXungHoCommand(const QString &text) {
    // Group 1 takes the title after a pronoun ("gọi em là chị"), group 2 the title named directly
    // ("gọi chị nhé"). Only the first form allows a further word, so "gọi tôi là chị lan" matches
    // and "gọi chị lan" does not. The anchors reject a request embedded in a longer sentence.
    static const QRegularExpression command(QStringLiteral(
        "^(?:(?:bé\\s+)?tulix\\s+ơi[\\s,!]*)?(?:(?:từ\\s+giờ|từ\\s+nay|sau\\s+này|hãy|cứ|thì)\\s+)*(?:gọi|kêu)\\s+"
        "(?:(?:tôi|tui|mình|tớ|tao|ta|em)\\s+(?:là|bằng)\\s+(anh|chị|em|cô|chú|bác|chế|ông|bà|dì|thầy)(?:\\s+\\p{L}+)?"
        "(?:\\s*[,.]?\\s*(?:và\\s+|rồi\\s+|còn\\s+)?(?:tự\\s+)?xưng\\s+(?:là\\s+)?\\p{L}+(?:\\s+tulix)?)?"
        "(?:(?:\\s*(?:nhé|nha|nhá|nghen|nhen|ạ|nhe))?|\\s+đi)?"
        "|(anh|chị|em|cô|chú|bác|chế|ông|bà|dì|thầy)"
        "(?:\\s*[,.]?\\s*(?:và\\s+|rồi\\s+|còn\\s+)?(?:tự\\s+)?xưng\\s+(?:là\\s+)?\\p{L}+(?:\\s+tulix)?)?"
        "(?:\\s*(?:nhé|nha|nhá|nghen|nhen|ạ|nhe))?)\\s*[.!]*$"));
    // The pattern is written in lowercase with no case option, so the text must be lowered first.
    const QString normal = collapseBlanks(text.trimmed().toLower());
    const QRegularExpressionMatch m = command.match(normal);
    if (!m.hasMatch()) return std::nullopt;
    // capturedStart(1) is -1 when the second form matched.
    const QString word = m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
    const auto it = codeOfWord().constFind(word);
    if (it == codeOfWord().constEnd()) return std::nullopt;
    return *it;
}

QString tulixAddressWord(const std::optional<QString> &code) {
    static const QHash<QString, QString> words = {
        {QStringLiteral("anh"), QStringLiteral("Anh")}, {QStringLiteral("chi"), QStringLiteral("Chị")},
        {QStringLiteral("em"), QStringLiteral("Em")},   {QStringLiteral("co"), QStringLiteral("Cô")},
        {QStringLiteral("chu"), QStringLiteral("Chú")}, {QStringLiteral("bac"), QStringLiteral("Bác")},
        {QStringLiteral("che"), QStringLiteral("Chế")}, {QStringLiteral("ong"), QStringLiteral("Ông")},
        {QStringLiteral("ba"), QStringLiteral("Bà")},   {QStringLiteral("di"), QStringLiteral("Dì")},
        {QStringLiteral("thay"), QStringLiteral("Thầy")},
    };
    if (!code) return QStringLiteral("Anh/Chị");
    return words.value(*code, QStringLiteral("Anh/Chị"));
}
