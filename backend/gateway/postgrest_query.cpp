/*
 * Turns the raw bytes of a URL query string into a Query value. parseQuery cuts the string into
 * pairs, decodes each one and picks a parser by the key, or by the last name of its dotted path;
 * the names before that one say which embed the parameter belongs to. Lists, filters, orders and
 * logic groups are cut up by splitTopLevel, which respects quotes and parentheses, while the
 * select tree has its own cursor-based parser. Logic groups and embeds nest, so their parsers
 * recurse. Malformed text leaves through fail as an exception, so no half-built Query is returned.
 */
#include "backend/gateway/postgrest_query.h"

#include "backend/gateway/rest_error.h"

namespace postgrest {

namespace {

// parseOperation rejects anything outside this list, and the SQL builder looks the accepted words
// up without a fallback, so a new operator has to be added in both places.
const QStringList kOperators = {QStringLiteral("eq"),   QStringLiteral("neq"),  QStringLiteral("gt"),
                                QStringLiteral("gte"),  QStringLiteral("lt"),   QStringLiteral("lte"),
                                QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("in"),
                                QStringLiteral("is")};

[[noreturn]] void fail(const QString &message, const QString &details) { throw RestError::parse(message, details); }

// Splits at `sep` outside double quotes and parentheses; quotes and escapes are kept.
QStringList splitTopLevel(const QString &text, QChar sep) {
    QStringList out;
    QString current;
    int depth = 0;
    bool quoted = false, escaped = false;
    for (const QChar c : text) {
        // The character after a backslash is copied unseen, so \" does not end the quoted stretch.
        if (escaped) {
            current += c;
            escaped = false;
            continue;
        }
        if (quoted) {
            if (c == QLatin1Char('\\')) escaped = true;
            else if (c == QLatin1Char('"')) quoted = false;
            current += c;
            continue;
        }
        if (c == QLatin1Char('"')) quoted = true;
        else if (c == QLatin1Char('(')) ++depth;
        else if (c == QLatin1Char(')')) --depth;
        // With sep ',' the text "a.eq.1,or(b.eq.2,c.eq.3)" gives two parts: the second comma sits
        // at depth 1 and stays in its part.
        if (c == sep && depth == 0) {
            out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (quoted || depth != 0) fail(QStringLiteral("\"failed to parse\" (%1)").arg(text),
                                   QStringLiteral("unbalanced quotes or parentheses"));
    // The last part is added even when empty, so the result has at least one element. Callers rely
    // on that for first() and last(), and must handle "" themselves if it should mean an empty
    // list.
    out << current;
    return out;
}

// A value written "in quotes" (with \" and \\ escapes) loses them; anything else is as is.
QString unquote(const QString &text) {
    // The size test keeps a lone quote character, which both starts and ends with a quote, from
    // counting as a quoted value.
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"'))) return text;
    QString out;
    bool escaped = false;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (escaped) {
            out += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits a dotted key into names; a "quoted.name" stays one.
QStringList splitPath(const QString &key) {
    QStringList out;
    // Unquoting has to follow the split, because the quotes are what shields a dot: stores."a.b"
    // becomes "stores" and "a.b".
    for (const QString &part : splitTopLevel(key, QLatin1Char('.'))) out << unquote(part);
    return out;
}

// Returns a number or throws; it does not return an empty optional. Blanks around the digits are
// accepted and 0 is valid, while "", "-1" and numbers beyond 64 bits are rejected.
std::optional<qint64> parseCount(const QString &key, const QString &value) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < 0) fail(QStringLiteral("\"failed to parse %1\" (%2)").arg(key, value),
                           QStringLiteral("expected a non-negative integer"));
    return n;
}

// Reads [not.]operator.value. Only the leading words are cut off at dots, so the value keeps its
// own: "not.eq.1.5" gives negated, "eq" and "1.5". unquoteValue is set for conditions inside a
// logic group, where quotes are needed to protect commas and parentheses.
Filter parseOperation(const QString &column, const QString &text, bool unquoteValue) {
    Filter f;
    f.column = column;
    QString rest = text;
    // Takes the text up to the next dot off the front of rest, and also tells whether there was a
    // dot.
    auto takeSegment = [&rest]() {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        QString head = dot < 0 ? rest : rest.left(dot);
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
        return std::make_pair(head, dot >= 0);
    };
    auto [op, more] = takeSegment();
    if (op == QLatin1String("not")) {
        f.negated = true;
        // One "not" is taken at most; in "not.not.eq.1" the second one is looked up as an operator
        // and fails.
        std::tie(op, more) = takeSegment();
    }
    // The dot flag tells "eq." (compare with the empty string) from "eq" (no operand, an error).
    if (!kOperators.contains(op) || !more)
        fail(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(text),
             QStringLiteral("unexpected \"%1\" expecting \"not\" or operator (eq, gt, ...)").arg(op));
    f.op = op;
    if (op == QLatin1String("in")) {
        if (!rest.startsWith(QLatin1Char('(')) || !rest.endsWith(QLatin1Char(')')))
            fail(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(text),
                 QStringLiteral("expected a list in parentheses"));
        const QString inner = rest.mid(1, rest.size() - 2);
        // "in.()" must skip the split, which would return one empty string and turn the empty list
        // into a search for "". The items lose their quotes whatever unquoteValue says, so
        // ("a,b",c) gives a,b and c.
        if (!inner.isEmpty())
            for (const QString &item : splitTopLevel(inner, QLatin1Char(','))) f.list << unquote(item);
        return f;
    }
    if (op == QLatin1String("is")) {
        // Lower case is what the builder's keyword table is keyed by, so "is.NULL" works as well.
        const QString v = rest.toLower();
        if (v != QLatin1String("null") && v != QLatin1String("true") && v != QLatin1String("false") &&
            v != QLatin1String("unknown"))
            fail(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(text),
                 QStringLiteral("is takes null, true, false or unknown"));
        f.value = v;
        return f;
    }
    f.value = unquoteValue ? unquote(rest) : rest;
    // Lets a pattern be written without percent-encoding: "ab*" becomes "ab%". A '%' already in
    // the value stays and acts as a wildcard too.
    if (op == QLatin1String("like") || op == QLatin1String("ilike")) f.value.replace(QLatin1Char('*'), QLatin1Char('%'));
    return f;
}

// Parses the conditions between a group's parentheses and calls parseLogic again for nested
// groups. An empty text yields one empty item, which fails the three-part test, so a group without
// conditions is an error.
std::vector<Condition> parseLogicItems(const QString &inner) {
    std::vector<Condition> out;
    for (const QString &item : splitTopLevel(inner, QLatin1Char(','))) {
        QString t = item;
        bool negated = false;
        if (t.startsWith(QLatin1String("not.and(")) || t.startsWith(QLatin1String("not.or("))) {
            negated = true;
            // Drops "not." but leaves the group word. A "not" in front of an operator comes after
            // the column name and is left to parseOperation.
            t = t.mid(4);
        }
        const bool isAnd = t.startsWith(QLatin1String("and("));
        const bool isOr = t.startsWith(QLatin1String("or("));
        if (isAnd || isOr) {
            // Cuts off just the word, since parseLogic wants the parentheses: "and(a.eq.1)" passes
            // on "(a.eq.1)".
            const QString body = t.mid(isAnd ? 3 : 2);
            out.push_back({parseLogic(QString(), body, isOr, negated)});
            continue;
        }
        // column.[not.]op.value, the column possibly "quoted.with.dots"
        const QStringList parts = splitTopLevel(item, QLatin1Char('.'));
        if (parts.size() < 3)
            fail(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 1)").arg(item),
                 QStringLiteral("expected column.operator.value"));
        const QString column = unquote(parts.first());
        // Cut from the original text, so dots and quotes in the value survive. The first part
        // still has its quotes and its size is therefore the raw length: for "a.b".eq.1 it is 5,
        // and the operation starts at 6 with "eq.1".
        const QString operation = item.mid(parts.first().size() + 1);
        out.push_back({parseOperation(column, operation, true)});
    }
    return out;
}

// Recursive descent over text with pos as the single cursor. items reads a comma-separated list
// and item reads one entry, calling items again for the children of an embed; depth is the number
// of parentheses open at that point.
struct SelectParser {
    QString text;
    qsizetype pos = 0;

    [[noreturn]] void error(const QString &why) const {
        fail(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)").arg(text).arg(pos + 1), why);
    }
    bool atEnd() const { return pos >= text.size(); }
    // Past the end this gives a null character, which equals none of the delimiters, so callers
    // can compare without a bounds check.
    QChar peek(qsizetype ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : QChar(); }
    void skipSpaces() {
        while (!atEnd() && peek().isSpace()) ++pos;
    }

    QString name() {
        skipSpaces();
        if (peek() == QLatin1Char('"')) {
            QString out;
            ++pos;
            while (!atEnd() && peek() != QLatin1Char('"')) {
                // A backslash makes the next character part of the name, even a quote.
                if (peek() == QLatin1Char('\\') && pos + 1 < text.size()) ++pos;
                out += text[pos++];
            }
            if (atEnd()) error(QStringLiteral("unterminated quoted name"));
            ++pos;
            return out;
        }
        const qsizetype start = pos;
        while (!atEnd()) {
            const QChar c = peek();
            if (c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('(') ||
                c == QLatin1Char(')') || c == QLatin1Char('!') || c == QLatin1Char('"') || c.isSpace())
                break;
            // A hyphen may be part of a name ("a-b"); only "->" ends it, so that item can report
            // the JSON path.
            if (c == QLatin1Char('-') && peek(1) == QLatin1Char('>')) break;
            ++pos;
        }
        // Also catches a dangling comma, as in "a,", where no name follows.
        if (pos == start) error(QStringLiteral("expected a name"));
        return text.mid(start, pos - start);
    }

    std::vector<SelectItem> items(int depth) {
        std::vector<SelectItem> out;
        while (true) {
            skipSpaces();
            // Tested before the first entry only, so "rel(a,)" goes on to item and fails there.
            // The closing parenthesis is left unread for item to consume.
            if (depth > 0 && peek() == QLatin1Char(')') && out.empty()) return out;  // "rel()" selects nothing
            out.push_back(item(depth));
            skipSpaces();
            if (atEnd()) {
                if (depth > 0) error(QStringLiteral("missing \")\""));
                return out;
            }
            if (peek() == QLatin1Char(',')) {
                ++pos;
                continue;
            }
            if (peek() == QLatin1Char(')') && depth > 0) return out;
            error(QStringLiteral("unexpected \"%1\"").arg(peek()));
        }
    }

    // Reads [alias:]name[!hint...][(children)]. An entry is a column until an opening parenthesis
    // makes it an embed.
    SelectItem item(int depth) {
        SelectItem it;
        skipSpaces();
        if (peek() == QLatin1Char('*')) {
            ++pos;
            it.kind = SelectItem::Kind::Star;
            it.name = QStringLiteral("*");
            return it;
        }
        if (text.mid(pos, 3) == QLatin1String("...")) error(QStringLiteral("spread embedding is not supported"));
        QString first = name();
        skipSpaces();
        // One colon ends an alias ("a:b" is b shown as a); two colons are a cast, refused further
        // down.
        if (peek() == QLatin1Char(':') && peek(1) != QLatin1Char(':')) {
            ++pos;
            it.alias = first;
            first = name();
            skipSpaces();
        }
        it.name = first;
        bool embedHints = false;
        while (peek() == QLatin1Char('!')) {
            ++pos;
            const QString hint = name();
            // "inner" becomes a flag, "left" is the default and leaves no trace, and other words
            // are kept to choose a foreign key: "stores!fk_a!inner(id)" gives the hint fk_a and
            // inner.
            if (hint == QLatin1String("inner")) it.inner = true;
            else if (hint != QLatin1String("left")) it.hints << hint;
            embedHints = true;
            skipSpaces();
        }
        if (peek() == QLatin1Char('(')) {
            ++pos;
            it.kind = SelectItem::Kind::Embed;
            it.children = items(depth + 1);
            if (peek() != QLatin1Char(')')) error(QStringLiteral("missing \")\""));
            ++pos;
            skipSpaces();
        } else if (embedHints) {
            error(QStringLiteral("\"!\" belongs to an embedded resource"));
        }
        // These three tests give known but unsupported syntax its own message instead of the
        // general one from items.
        if (peek() == QLatin1Char(':') && peek(1) == QLatin1Char(':')) error(QStringLiteral("casts are not supported"));
        if (peek() == QLatin1Char('-') && peek(1) == QLatin1Char('>')) error(QStringLiteral("JSON paths are not supported"));
        if (peek() == QLatin1Char('.')) error(QStringLiteral("unexpected \".\""));
        return it;
    }
};

// A query string is decoded as the hosted REST layer does it: "+" is a blank, so a literal plus
// arrives as %2B ("name=eq.a+b" finds "a b").
QString formDecoded(QByteArray raw) {
    // Must come before the percent-decoding, or a plus sent as %2B would turn into a blank as
    // well: "a%2Bb+c" has to give "a+b c".
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

bool isPagingWord(const QString &word) {
    return word == QLatin1String("order") || word == QLatin1String("limit") || word == QLatin1String("offset");
}

}  // namespace

const NodeParams *Query::node(const QString &path) const {
    // The pointer refers into params and holds only while that hash is not changed. Null means
    // that no parameter was given for the path.
    auto it = params.constFind(path);
    return it == params.constEnd() ? nullptr : &*it;
}

std::vector<SelectItem> parseSelect(const QString &text) {
    // A blank "select=" thus means the same as no select at all.
    if (text.trimmed().isEmpty()) {
        SelectItem star;
        star.kind = SelectItem::Kind::Star;
        star.name = QStringLiteral("*");
        return {star};
    }
    SelectParser p{text};
    return p.items(0);
}

std::vector<OrderTerm> parseOrder(const QString &text) {
    std::vector<OrderTerm> out;
    for (const QString &termText : splitTopLevel(text, QLatin1Char(','))) {
        const QStringList parts = splitTopLevel(termText, QLatin1Char('.'));
        OrderTerm term;
        term.column = unquote(parts.first().trimmed());
        // The parenthesis test refuses ordering by a related table, such as "stores(name)". An
        // empty "order=" ends here too, as one empty term.
        if (term.column.isEmpty() || term.column.contains(QLatin1Char('(')))
            fail(QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(text),
                 QStringLiteral("expected column[.asc|.desc][.nullsfirst|.nullslast]"));
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString m = parts[i];
            // Modifiers may come in any order and a later one overrides an earlier one. Without a
            // nulls word nullsFirst stays unset, which leaves the placement to the database.
            if (m == QLatin1String("asc")) term.descending = false;
            else if (m == QLatin1String("desc")) term.descending = true;
            else if (m == QLatin1String("nullsfirst")) term.nullsFirst = true;
            else if (m == QLatin1String("nullslast")) term.nullsFirst = false;
            else
                fail(QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(text),
                     QStringLiteral("unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"").arg(m));
        }
        out.push_back(term);
    }
    return out;
}

// Quotes around a plain filter value are kept as part of the value, because nothing needs
// protecting there; items of "in" lose theirs regardless.
Condition parseFilter(const QString &column, const QString &value) { return {parseOperation(column, value, false)}; }

// key serves the error message alone and is empty for a nested group.
LogicGroup parseLogic(const QString &key, const QString &value, bool isOr, bool negated) {
    if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
        fail(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 1)").arg(value),
             QStringLiteral("%1 expects its conditions in parentheses").arg(key.isEmpty() ? QStringLiteral("a group") : key));
    LogicGroup g;
    g.isOr = isOr;
    g.negated = negated;
    g.children = parseLogicItems(value.mid(1, value.size() - 2));
    return g;
}

Query parseQuery(const QByteArray &rawQuery, bool forRpc) {
    Query q;
    if (rawQuery.isEmpty()) {
        q.select = parseSelect(QString());
        return q;
    }
    // Split before decoding, so that an encoded %26 or %3D inside a value is not taken for a
    // separator.
    for (const QByteArray &pair : rawQuery.split('&')) {
        if (pair.isEmpty()) continue;
        // The first '=' ends the key and later ones belong to the value: "a=eq.b=c" has the value
        // "eq.b=c".
        const qsizetype eq = pair.indexOf('=');
        const QString key = formDecoded(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : formDecoded(pair.mid(eq + 1));
        if (key == QLatin1String("select")) {
            q.hasSelect = true;
            q.select = parseSelect(value);
            continue;
        }
        if (key == QLatin1String("on_conflict")) {
            // Repeated on_conflict keys add up, whereas a repeated select or columns replaces the
            // earlier one.
            for (const QString &c : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) q.onConflict << c.trimmed();
            continue;
        }
        if (key == QLatin1String("columns")) {
            QStringList cols;
            for (const QString &c : splitTopLevel(value, QLatin1Char(','))) cols << unquote(c.trimmed());
            q.columns = cols;
            continue;
        }
        const QStringList path = splitPath(key);
        const QString last = path.last();
        const bool negatedLogic = path.size() >= 2 && path[path.size() - 2] == QLatin1String("not") &&
                                  (last == QLatin1String("or") || last == QLatin1String("and"));
        if (last == QLatin1String("or") || last == QLatin1String("and") || isPagingWord(last)) {
            // Removes the reserved word, and "not" with it: "stores.not.or" belongs to node
            // "stores".
            const QStringList prefix = path.mid(0, path.size() - (negatedLogic ? 2 : 1));
            // Creates the node if it is new. When rows are selected, the SQL builder refuses nodes
            // that match no embed.
            NodeParams &node = q.params[prefix.join(QLatin1Char('.'))];
            if (last == QLatin1String("order")) node.order = parseOrder(value);
            else if (last == QLatin1String("limit")) node.limit = parseCount(key, value);
            else if (last == QLatin1String("offset")) node.offset = parseCount(key, value);
            else node.conditions.push_back({parseLogic(key, value, last == QLatin1String("or"), negatedLogic)});
            continue;
        }
        // Comes after the reserved words, so order, limit, offset and logic groups still work on a
        // function call.
        if (forRpc) {
            q.plainPairs.append({key, value});
            continue;
        }
        // The last name is the column and the rest is the embed path: "stores.owner.name" filters
        // name at node "stores.owner", and a plain "id" goes to node "".
        const QStringList prefix = path.mid(0, path.size() - 1);
        q.params[prefix.join(QLatin1Char('.'))].conditions.push_back(parseFilter(last, value));
    }
    // hasSelect stays false, so the default can still be told from a select that was written out.
    if (!q.hasSelect) q.select = parseSelect(QString());
    return q;
}

}  // namespace postgrest
