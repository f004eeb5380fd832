/*
 * Rewrites patterns whose look-behinds PCRE2 would refuse into a form it compiles, and matches
 * with them. Small scanners walk the pattern text and step over escapes and character classes, so
 * that brackets inside those are not counted. flattenLookBehinds lifts groups of alternatives out
 * of look-behind bodies; the ViPattern constructor then takes out one look-behind with a repeat,
 * leaves an empty marker group in its place and keeps its body as a guard. ViPattern::matches runs
 * the marked pattern, tests the guard on the text before the marker, and moves on to later starts
 * when the guard fails.
 */
#include "features/ai_assistant/providers/tulix_patterns.h"

namespace tulix {

namespace {

// An empty named group: it consumes nothing, but its captured start tells where the removed
// look-behind stood in the text.
const QString kMarker = QStringLiteral("(?<tulixlb>)");

// Index after the escape or class that starts at i, or i + 1 for any other character.
qsizetype skipAtom(const QString &p, qsizetype i) {
    // The qMin keeps a lone backslash at the end from giving an index past the pattern.
    if (p.at(i) == u'\\') return qMin(i + 2, p.size());
    if (p.at(i) != u'[') return i + 1;
    qsizetype j = i + 1;
    // A "]" directly after "[" or "[^" is a literal member of the class, so it must not end the
    // scan: "[^]a]" is one atom of five characters.
    if (j < p.size() && p.at(j) == u'^') ++j;
    if (j < p.size() && p.at(j) == u']') ++j;
    while (j < p.size() && p.at(j) != u']') j += p.at(j) == u'\\' ? 2 : 1;
    return qMin(j + 1, p.size());
}

// Index after the ")" closing the group opened at `open`, or -1.
qsizetype groupEnd(const QString &p, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < p.size();) {
        const QChar c = p.at(i);
        if (c == u'\\' || c == u'[') {
            i = skipAtom(p, i);
            continue;
        }
        if (c == u'(') ++depth;
        if (c == u')' && --depth == 0) return i + 1;
        ++i;
    }
    return -1;
}

// The fourth character decides, because a named group such as "(?<tulixlb>" also begins with
// "(?<".
bool opensLookBehind(const QString &p, qsizetype i) {
    return p.mid(i, 4) == u"(?<=" || p.mid(i, 4) == u"(?<!";
}

// The top-level alternatives of a pattern piece.
QStringList alternatives(const QString &p) {
    QStringList out;
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i);
        if (c == u'\\' || c == u'[') {
            i = skipAtom(p, i);
            continue;
        }
        if (c == u'(') ++depth;
        else if (c == u')') --depth;
        else if (c == u'|' && depth == 0) {
            out << p.mid(from, i - from);
            from = i + 1;
        }
        ++i;
    }
    out << p.mid(from);
    return out;
}

bool isQuantifier(QChar c) { return c == u'?' || c == u'*' || c == u'+' || c == u'{'; }

bool hasRepeat(const QString &p) {
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i);
        if (c == u'\\' || c == u'[') {
            i = skipAtom(p, i);
            continue;
        }
        // The "?" right after "(" belongs to the group's syntax, as in "(?:", and is not a repeat.
        if (isQuantifier(c) && !(c == u'?' && i > 0 && p.at(i - 1) == u'(')) return true;
        ++i;
    }
    return false;
}

// One alternative spread over the alternatives of its first plain group, until none is left.
QStringList spread(const QString &alt) {
    for (qsizetype i = 0; i < alt.size();) {
        const QChar c = alt.at(i);
        if (c == u'\\' || c == u'[') {
            i = skipAtom(alt, i);
            continue;
        }
        if (alt.mid(i, 3) == u"(?:") {
            const qsizetype end = groupEnd(alt, i);
            if (end < 0) return {alt};
            const QString inner = alt.mid(i + 3, end - i - 4);
            // A group that holds another group, or that has a quantifier after it, is stepped over
            // whole: its alternatives cannot simply be pasted into the text around it.
            if (!inner.contains(u'(') && !(end < alt.size() && isQuantifier(alt.at(end)))) {
                QStringList out;
                for (const QString &a : alternatives(inner))
                    out << spread(alt.left(i) + a + alt.mid(end));
                // The recursion multiplies the results: "(?:a|bc) " gives "a " and "bc ", and two
                // groups of two and three alternatives give six strings.
                return out;
            }
            i = end;
            continue;
        }
        ++i;
    }
    return {alt};
}

struct Found {
    qsizetype start = -1;
    qsizetype end = -1;
    bool negative = true;
};

// The first look-behind at or after `from` whose body has a repeat.
Found repeatLookBehind(const QString &p, qsizetype from) {
    for (qsizetype i = from; i < p.size();) {
        const QChar c = p.at(i);
        if (c == u'\\' || c == u'[') {
            i = skipAtom(p, i);
            continue;
        }
        if (opensLookBehind(p, i)) {
            const qsizetype end = groupEnd(p, i);
            if (end < 0) return {};
            // The body lies between the four opening characters and the final ")", hence i + 4 and
            // a length of end - i - 5. The character at i + 3 is "!" for a negative look-behind
            // and "=" for a positive one.
            if (hasRepeat(p.mid(i + 4, end - i - 5))) return {i, end, p.at(i + 3) == u'!'};
            i = end;
            continue;
        }
        ++i;
    }
    return {};
}

// The alternative of its enclosing group that the look-behind at `start` opens: [from, to).
std::optional<QPair<qsizetype, qsizetype>> enclosingAlternative(const QString &p, qsizetype start, qsizetype end) {
    // Walk back to the "|" or "(" that opens the alternative, at the look-behind's own depth.
    int depth = 0;
    qsizetype from = -1;
    for (qsizetype i = start - 1; i >= 0; --i) {
        const QChar c = p.at(i);
        const bool escaped = i > 0 && p.at(i - 1) == u'\\';
        if (escaped) continue;
        if (c == u')') ++depth;
        else if (c == u'(') {
            if (depth == 0) {
                from = p.mid(i, 3) == u"(?:" ? i + 3 : i + 1;
                break;
            }
            --depth;
        } else if (c == u'|' && depth == 0) {
            from = i + 1;
            break;
        }
    }
    // Text between the start of the alternative and the look-behind would have to match first, so
    // only a look-behind that comes first can be guarded. This also rejects one with no "|" or "("
    // before it, where from is still -1.
    if (from != start) return std::nullopt;
    depth = 0;
    for (qsizetype i = end; i < p.size();) {
        const QChar c = p.at(i);
        if (c == u'\\' || c == u'[') {
            i = skipAtom(p, i);
            continue;
        }
        if (c == u'(') ++depth;
        else if (c == u')') {
            if (depth == 0) return QPair<qsizetype, qsizetype>(from, i);
            --depth;
        } else if (c == u'|' && depth == 0) return QPair<qsizetype, qsizetype>(from, i);
        ++i;
    }
    return std::nullopt;
}

}  // namespace

QString flattenLookBehinds(const QString &pattern) {
    QString out;
    out.reserve(pattern.size() + 64);
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\\' || c == u'[') {
            const qsizetype next = skipAtom(pattern, i);
            out += pattern.mid(i, next - i);
            i = next;
            continue;
        }
        if (opensLookBehind(pattern, i)) {
            const qsizetype end = groupEnd(pattern, i);
            // With an unclosed look-behind the pattern goes back untouched, and the compile is
            // left to report it.
            if (end < 0) return pattern;
            const QString body = pattern.mid(i + 4, end - i - 5);
            if (hasRepeat(body)) {
                out += pattern.mid(i, end - i);
            } else {
                QStringList alts;
                for (const QString &a : alternatives(body)) alts << spread(a);
                // The first four characters are copied so that the look-behind keeps its sign.
                out += pattern.mid(i, 4) + alts.join(u'|') + u')';
            }
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

ViPattern::ViPattern(const QString &pattern) : m_source(pattern) {
    const QString flat = flattenLookBehinds(pattern);
    const Found lb = repeatLookBehind(flat, 0);
    // Without a repeat the flattened pattern is enough, and m_guard stays empty.
    if (lb.start < 0) {
        m_pair = _viPair(flat);
        return;
    }
    const auto alt = enclosingAlternative(flat, lb.start, lb.end);
    if (!alt || repeatLookBehind(flat, lb.end).start >= 0) {
        // Only one such look-behind, opening an alternative, can be checked in code.
        m_guardRefused = true;
        m_pair = _viPair(flat);
        return;
    }
    // The marker stands exactly where the look-behind was, while from and to still index flat,
    // which is why rest is cut from flat and not from full.
    const QString full = flat.left(lb.start) + kMarker + flat.mid(lb.end);
    const auto [from, to] = *alt;
    // Without the guarded alternative; a group of that one alternative never matches.
    QString rest = flat;
    // One "|" goes together with the alternative, since a leftover one would add an empty
    // alternative that matches anywhere. From "(?:X|c)" or "(?:c|X)", with X guarded, "(?:c)"
    // remains. Reading from - 1 is in range, as an alternative found here follows a "(" or "|".
    if (to < flat.size() && flat.at(to) == u'|') rest.remove(from, to - from + 1);
    else if (flat.at(from - 1) == u'|') rest.remove(from - 1, to - from + 1);
    else rest.replace(from, to - from, QStringLiteral("(?!)"));
    const QString body = flat.mid(lb.start + 4, lb.end - lb.start - 5);
    m_pair = _viPair(full);
    // The inner group makes "$" apply to the whole body and not just to its last alternative.
    m_guard = Guard{_viPair(rest), _viPair(QStringLiteral("(?:") + body + QStringLiteral(")$")), lb.negative};
}

bool ViPattern::isValid() const {
    return !m_guardRefused && m_pair.isValid() && (!m_guard || (m_guard->rest.isValid() && m_guard->before.isValid()));
}

bool ViPattern::hits(const QString &padded) const { return matches(padded, isPlain(padded)); }

bool ViPattern::matches(const QString &text, bool plain) const {
    const QRegularExpression &re = plain ? m_pair.folded : m_pair.marked;
    if (!m_guard) return re.match(text).hasMatch();
    const QRegularExpression &rest = plain ? m_guard->rest.folded : m_guard->rest.marked;
    const QRegularExpression &before = plain ? m_guard->before.folded : m_guard->before.marked;
    qsizetype offset = 0;
    while (offset <= text.size()) {
        const QRegularExpressionMatch m = re.match(text, offset);
        if (!m.hasMatch()) return false;
        // The start is -1 when the match went through an alternative without the marker; then
        // there is no look-behind to check.
        const qsizetype at = m.capturedStart(QStringLiteral("tulixlb"));
        if (at < 0) return true;
        // A negative look-behind holds when its body does not end the text before the marker, a
        // positive one when it does; one comparison covers both.
        if (before.match(text.left(at)).hasMatch() != m_guard->negative) return true;
        // The guarded alternative fails at this start; the alternatives after it may still match here.
        if (rest.match(text, m.capturedStart(0), QRegularExpression::NormalMatch,
                       QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch())
            return true;
        // Goes on one character after the failed start and not after its end, because a valid
        // match may begin inside the rejected one. The offset grows each round, so the loop ends.
        offset = m.capturedStart(0) + 1;
    }
    return false;
}

// With a guard, m_pair alone would accept matches whose look-behind has not been checked.
const QRegularExpression &ViPattern::twin(bool plain) const {
    Q_ASSERT(!m_guard);
    return plain ? m_pair.folded : m_pair.marked;
}

QString ViPattern::replaced(const QString &text, bool plain, const QString &with) const {
    QString out = text;
    out.replace(twin(plain), with);
    return out;
}

QList<QPair<QString, QRegularExpression>> ViPattern::compiled(const QString &name) const {
    QList<QPair<QString, QRegularExpression>> out{{name, m_pair.marked}, {name + QStringLiteral(" twin"), m_pair.folded}};
    if (m_guard) {
        out << QPair<QString, QRegularExpression>{name + QStringLiteral(" rest"), m_guard->rest.marked}
            << QPair<QString, QRegularExpression>{name + QStringLiteral(" rest twin"), m_guard->rest.folded}
            << QPair<QString, QRegularExpression>{name + QStringLiteral(" before"), m_guard->before.marked}
            << QPair<QString, QRegularExpression>{name + QStringLiteral(" before twin"), m_guard->before.folded};
    }
    // The lone "(" cannot compile, so a refused pattern shows up in the list as an invalid entry.
    if (m_guardRefused) out << QPair<QString, QRegularExpression>{name + QStringLiteral(" (look-behind)"),
                                                                 QRegularExpression(QStringLiteral("("))};
    return out;
}

QRegularExpression viSingle(const QString &pattern, QRegularExpression::PatternOptions options) {
    return ecmaRegex(flattenLookBehinds(pattern), options);
}

bool isPlain(const QString &text) { return _foldKeep(text) == text; }

// Without the trim, blanks at the ends would count as extra empty pieces.
int wordCount(const QString &text) { return int(_padVi(text).trimmed().split(u' ').size()); }

}  // namespace tulix
