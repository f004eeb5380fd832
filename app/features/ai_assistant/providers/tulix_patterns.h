#pragma once

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <optional>

#include "features/ai_assistant/help/help_search.h"

// The question tests' patterns are written for an engine with look-behind of any length. The
// PCRE2 behind Qt here takes a look-behind only when each of its top-level alternatives has one
// fixed length, so the patterns are compiled in an equivalent form:
// - a look-behind whose variable part is a group of alternatives is written with those
//   alternatives at its top level: "(?<!(?:a|bc) )" becomes "(?<!a |bc )";
// - a look-behind with a repeat in it ("(?: \S+){0,2}") is taken out of the pattern and checked in
//   code on the text before the match; it has to open one alternative of a group.
namespace tulix {

// The pattern with every look-behind that holds a group of alternatives rewritten at its top
// level; a look-behind with a repeat is left as it is.
QString flattenLookBehinds(const QString &pattern);

// A pattern pair (the pattern and its folded twin) with the look-behinds the engine refuses
// emulated.
class ViPattern {
public:
    explicit ViPattern(const QString &pattern);

    const QString &source() const { return m_source; }
    bool isValid() const;
    // True when the twin chosen by the text's plainness finds a match in it.
    bool hits(const QString &padded) const;
    // True when the given twin finds a match.
    bool matches(const QString &text, bool plain) const;
    // The compiled twin, for replacing or listing matches; only for a pattern without a
    // look-behind checked in code.
    const QRegularExpression &twin(bool plain) const;
    QString replaced(const QString &text, bool plain, const QString &with) const;
    // Every compiled expression, so a test can see each one build on this engine.
    QList<QPair<QString, QRegularExpression>> compiled(const QString &name) const;

private:
    struct Guard {
        VietPair rest;    // the pattern without the guarded alternative
        VietPair before;  // the look-behind's body, anchored at the end of the text before
        bool negative = true;
    };

    QString m_source;
    VietPair m_pair;
    std::optional<Guard> m_guard;
    bool m_guardRefused = false;
};

// A single pattern, compiled as written with the same look-behind rewriting (a look-behind with a
// repeat is refused: none of the single patterns has one).
QRegularExpression viSingle(const QString &pattern,
                            QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

// Plain: no character above U+007F.
bool isPlain(const QString &text);
// The pieces of the padded form, trimmed and split at single blanks (an empty text counts one).
int wordCount(const QString &text);

}  // namespace tulix

// A named pattern pair or single pattern, compiled on first use and kept.
#define TULIX_VI_PAIR(name, pattern)                              \
    const ::tulix::ViPattern &name() {                            \
        static const ::tulix::ViPattern p(QStringLiteral(pattern)); \
        return p;                                                 \
    }
#define TULIX_VI_SINGLE(name, pattern)                                                  \
    const QRegularExpression &name() {                                                  \
        static const QRegularExpression re = ::tulix::viSingle(QStringLiteral(pattern)); \
        return re;                                                                      \
    }
