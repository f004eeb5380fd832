/*
 * Parses a help pack from JSON and accepts it only as a whole. HelpPack::tryParse decodes the
 * value, checks the version, builds each chunk through HelpChunk::fromJson, checks counts, ids and
 * lengths, and finally runs lintChunks over the wording. The linter applies two rule tables plus a
 * bracket count and returns readable findings; a single finding is enough to refuse the pack.
 * Tightening a rule can therefore turn away a pack that was accepted before.
 */
#include "features/ai_assistant/help/huong_dan_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

struct Rule {
    QString label;
    QRegularExpression re;
};

// The rules read as ECMAScript would (ASCII \b and \d, Unicode blanks in \s). The multi-line
// anchors of the cut-off rule are spelt out, since the ECMAScript rewrite reads `$` as the
// text's very end.
const QList<Rule> &wordingRules() {
    // A full date such as 12/5/2024 is flagged anywhere, but a bare day/month only after words
    // like "ngày" or "từ", so a plain "1/2" passes. The cut-off rule flags "cho." or "của." only
    // where the line or text ends. The lower-case rule must stay case-sensitive, or ordinary
    // sentence starts would match \p{Ll}.
    static const QList<Rule> rules{
        {u"ghi chú phiên bản"_s,
         tulix::ecmaRegex(u"app cũ|bản cũ|app bản mới|bản app|bản phát hành|chưa phát hành|\\d{1,2}/\\d{1,2}/20\\d\\d|"
                          "(?:ngày|trước|từ|sau) \\d{1,2}/\\d{1,2}\\b|\\[ĐÃ SỬA|\\[SỬA"_s,
                          QRegularExpression::CaseInsensitiveOption)},
        {u"chỗ chưa xác nhận"_s, tulix::ecmaRegex(u"\\[cần xác nhận\\]"_s)},
        {u"liên kết markdown"_s, tulix::ecmaRegex(u"\\]\\(#"_s)},
        {u"câu cụt"_s,
         tulix::ecmaRegex(u"(?:(?<![\\s\\S])|(?<=[\\n\\r\\x{2028}\\x{2029}])|\\s)(?:cho|và|của|với|là)\\.\\s*"
                          "(?=[\\n\\r\\x{2028}\\x{2029}]|(?![\\s\\S]))"_s)},
        {u"câu bắt đầu chữ thường"_s, tulix::ecmaRegex(u"[.!?]\\s+\\p{Ll}\\p{L}+\\s"_s)},
    };
    return rules;
}

const QList<Rule> &technicalRules() {
    // The first rule requires an underscore: "public.order_items" is flagged, a plain dotted name
    // is not.
    static const QList<Rule> rules{
        {u"tên kỹ thuật"_s, tulix::ecmaRegex(u"\\b[a-z][a-z0-9]*(?:[._][a-z0-9]+)*_[a-z0-9]+\\b"_s)},
        {u"đường dẫn mã nguồn"_s, tulix::ecmaRegex(u"\\.(?:cpp|h)\\b|\\.sql\\b|\\blib/|supabase/"_s)},
        {u"từ kỹ thuật"_s, tulix::ecmaRegex(u"\\bmigration\\b|\\bRPC\\b|\\bproduction\\b|\\bSQL\\b|\\btrigger\\b|\\bFIX \\d+"_s,
                                           QRegularExpression::CaseInsensitiveOption)},
    };
    return rules;
}

QString quoted(const QString &label, const QString &found) { return label + u": \""_s + found + u'"'; }

void findAll(const Rule &rule, const QString &text, bool trim, QStringList &out) {
    QRegularExpressionMatchIterator it = rule.re.globalMatch(text);
    while (it.hasNext()) {
        const QString found = it.next().captured(0);
        // Wording rules take neighbouring blanks into the match, so those are trimmed before the
        // finding is quoted.
        out << quoted(rule.label, trim ? found.trimmed() : found);
    }
}

std::optional<QString> textField(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    // Tells a missing or non-text value from an empty one. An empty string passes here; blank
    // titles and texts are refused later in HelpPack::tryParse.
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

}  // namespace

std::optional<HelpChunk> HelpChunk::fromJson(const QJsonObject &o) {
    const auto id = textField(o, u"id"_s);
    const auto module = textField(o, u"module"_s);
    const auto moduleName = textField(o, u"module_name"_s);
    const auto title = textField(o, u"title"_s);
    const auto text = textField(o, u"text"_s);
    if (!id || !module || !moduleName || !title || !text) return std::nullopt;
    const QJsonValue section = o.value(u"section"_s);
    if (!section.isString() && !section.isNull() && !section.isUndefined()) return std::nullopt;
    return HelpChunk{*id, *module, *moduleName, section.toString(), *title, *text};
}

std::optional<HelpPack> HelpPack::tryParse(const QByteArray &jsonText) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonText, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    // Only an object is passed on, so the two overloads cannot call each other endlessly: a string
    // goes to bytes, bytes to an object, and there it ends.
    return tryParse(QJsonValue(doc.object()));
}

std::optional<HelpPack> HelpPack::tryParse(const QJsonValue &value) {
    if (value.isString()) return tryParse(value.toString().toUtf8());
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue version = o.value(u"version"_s);
    if (!version.isDouble()) return std::nullopt;
    // A fraction is cut off, so 7.9 counts as 7. The range is checked before the cast because
    // converting an out-of-range double to int is undefined.
    const double whole = std::trunc(version.toDouble());
    if (!std::isfinite(whole) || whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return std::nullopt;
    const QJsonValue chunksValue = o.value(u"chunks"_s);
    if (!chunksValue.isArray()) return std::nullopt;
    HelpPack pack;
    pack.version = int(whole);
    const QJsonArray array = chunksValue.toArray();
    for (const QJsonValue &v : array) {
        if (!v.isObject()) return std::nullopt;
        std::optional<HelpChunk> chunk = HelpChunk::fromJson(v.toObject());
        // One malformed chunk refuses the whole pack rather than being skipped.
        if (!chunk) return std::nullopt;
        pack.chunks << std::move(*chunk);
    }
    if (pack.chunks.size() < kHelpPackMinChunks || pack.chunks.size() > kHelpPackMaxChunks) return std::nullopt;
    QSet<QString> ids;
    for (const HelpChunk &c : std::as_const(pack.chunks)) {
        // Chips refer to chunks by id, so a repeated id would make a chip ambiguous.
        if (ids.contains(c.id)) return std::nullopt;
        ids.insert(c.id);
        if (c.title.trimmed().isEmpty() || c.text.trimmed().isEmpty()) return std::nullopt;
        if (c.text.size() > kHelpTextMaxLength) return std::nullopt;
    }
    if (!lintChunks(pack.chunks).isEmpty()) return std::nullopt;
    return pack;
}

QStringList lintHelpText(const QString &text) {
    static const QRegularExpression quotedSpan(u"\"[^\"\\n]*\""_s);
    // Technical rules run on a copy whose quoted spans are emptied, so a term shown in quotes is
    // allowed; wording rules still see the full text. A span cannot cross a line break, which
    // keeps a stray quote from hiding later lines.
    QString blanked = text;
    blanked.replace(quotedSpan, u"\"\""_s);
    QStringList out;
    for (const Rule &rule : wordingRules()) findAll(rule, text, true, out);
    for (const Rule &rule : technicalRules()) findAll(rule, blanked, false, out);
    for (const QString &line : text.split(u'\n'))
        if (line.count(u'(') != line.count(u')')) out << quoted(u"ngoặc lệch"_s, line);
    return out;
}

QStringList lintChunks(const QList<HelpChunk> &chunks) {
    QStringList out;
    for (const HelpChunk &c : chunks)
        for (const QString &finding : lintHelpText(c.title + u'\n' + c.text)) out << c.id + u": "_s + finding;
    return out;
}
