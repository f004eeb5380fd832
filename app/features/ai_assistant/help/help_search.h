#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// Vietnamese text handling of the assistant. Questions arrive with full marks, without any, or
// with decomposed marks depending on the keyboard, so every question test is written once and
// matched in two forms. This folding is the assistant's own (ý -> y, decomposed marks composed);
// core's search fold treats some letters differently and must not be mixed in.

// Lower-case, marks stripped, runs of anything other than a-z and 0-9 collapsed to one blank.
QString foldVietnamese(const QString &text);
// Combining marks after a lower-case vowel composed into the precomposed letter.
QString tulixComposeVi(const QString &text);
// True when the question asks how to do something in the app rather than for a figure.
bool hasHelpActionWord(const QString &question);
// The fixed patterns above, by name, so a test can see each one compile on this engine.
QList<QPair<QString, QRegularExpression>> tulixTextPatternsForCheck();

namespace tulix {

// Lower-cased; every code unit above 127 replaced by its base letter or dropped. A text equals
// its own fold exactly when it was written without marks.
QString _foldKeep(const QString &text);
// Lower-cased, composed, split into words and framed with one blank on each side, so that a
// pattern written " tắt " matches the whole word only.
QString _padVi(const QString &text);

// Rewrites a pattern written for ECMAScript into the PCRE2 form with the same meaning: `\s`
// also takes Unicode blanks and `$` is the very end of the text.
QString ecmaPattern(const QString &pattern);
// A pattern compiled as ECMAScript would (ASCII \b \d \w, never Unicode property mode).
QRegularExpression ecmaRegex(const QString &pattern,
                             QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

struct VietPair {
    QRegularExpression marked;
    QRegularExpression folded;
    bool isValid() const { return marked.isValid() && folded.isValid(); }
};

VietPair _viPair(const QString &pattern);
// `padded` is a `_padVi` text: a text written without marks is tested with the folded pattern.
bool _viHit(const VietPair &pair, const QString &padded);

}  // namespace tulix

// One piece of the help pack.
struct HelpChunk {
    QString id;
    QString module;
    QString moduleName;
    QString section;
    QString title;
    QString text;

    // None when a required value is missing or not text; a null or missing section is empty.
    static std::optional<HelpChunk> fromJson(const QJsonObject &object);
};

// The first `n` UTF-16 code units of `text`, never ending on half a surrogate pair.
QString tulixCut(const QString &text, qsizetype n);

enum class HelpDecision { answer, suggest, none };

struct HelpHit {
    HelpChunk chunk;
    double score = 0;
};

struct HelpResult {
    HelpDecision decision = HelpDecision::none;
    QList<HelpHit> topHits;  // at most 3
    QList<HelpHit> allHits;  // at most 8
};

QJsonObject helpChunkJson(const HelpChunk &chunk);
// A chunk shown as an answer: "📘 " heading, its text and where it sits in the guide.
QString formatHelpAnswer(const HelpChunk &chunk);
// "Module: title" of at most 48 title characters.
QString helpSuggestionLabel(const HelpChunk &chunk);
// Records the chunk's label as the newest chip (label → chunk id, at most 300, the oldest leaves
// first) and answers the label.
QString _helpLabel(const HelpChunk &chunk, QList<QPair<QString, QString>> &chips);
// The chunks a model answer is grounded on (the caller sends at most 8 ids).
QList<HelpChunk> helpChunksForGpt(const HelpResult &result, bool helpWins);

// True when the question asks for one of the store's figures over a period ("tóm tắt doanh thu
// tháng này"), not how to do something in the app or about an app problem.
bool tulixAsksPeriodMetric(const QString &question);

namespace tulix {
// The question tests behind it, each a pattern pair; exposed so a test can see them compile.
const VietPair &_periodP();
const VietPair &_appIssueP();
QList<QPair<QString, const VietPair *>> periodMetricPairsForCheck();
}  // namespace tulix
