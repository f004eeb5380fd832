/*
 * Turns chained builder calls into one HTTP request and its answer into JSON data, a count or an
 * exception. The builder methods only record state: filters are appended as parameters, while
 * select, limit and offset replace their earlier value. buildRequest() then encodes that state and
 * merges in the client's headers. The execute methods build the request before their coroutine
 * starts and give it what it needs by value, so the query may change or go away while the send is
 * pending. Every path checks the status before it reads the body.
 */
#include "core/services/postgrest_query.h"

#include <QJsonDocument>
#include <cmath>

#include "core/services/postgrest_client.h"

namespace {

// The server decodes the query before it parses it, so leaving these structural characters
// literal changes nothing but readability; every other byte outside the unreserved set is escaped.
QByteArray encode(const QString &text) { return QUrl::toPercentEncoding(text, "*,():"); }

// Gives the bare text of a value, without quotes or URL escaping; quotedItem adds the former and
// buildRequest the latter. Null and undefined both become "null".
QString valueText(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // An integer held as 64 bits is printed from those bits. Going through double would turn
        // 9007199254740993 into 9007199254740992.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong) return QString::number(exact.toLongLong());
        const double d = value.toDouble();
        // Whole doubles below 2^53 are printed as integers, since the 'g' format may choose an
        // exponent, such as 1e+06 for 1000000. The bound also keeps the cast to qint64 in range.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
            return QString::number(qint64(d));
        }
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    default: return QStringLiteral("null");
    }
}

// A list item or condition value: strings always go in double quotes with `\` and `"` escaped,
// the one form in which the server reads every character as data.
QString quotedItem(const QJsonValue &value) {
    if (!value.isString()) return valueText(value);
    QString s = value.toString();
    // Backslashes must be doubled before quotes are escaped, or the backslashes added for the
    // quotes would be doubled too. The text a"b\c becomes "a\"b\\c".
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The strings "a,b" and "c" with the number 3 give ("a,b","c",3), where the quotes keep the first
// comma from splitting an item. An empty array gives ().
QString listText(const QJsonArray &values) {
    QStringList items;
    for (const QJsonValue &v : values) items << quotedItem(v);
    return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Throws while the query is being built, before anything is sent. The string "null" is refused as
// well; only a JSON null or undefined value counts.
QString isText(const QJsonValue &value) {
    if (value.isNull() || value.isUndefined()) return QStringLiteral("null");
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    throw StateError(QStringLiteral("is() takes null, true or false"));
}

// quoteScalars is true for conditions, where commas and brackets separate terms, and false for a
// plain filter, whose value runs to the end of its parameter. For "in", a single value is treated
// as a list of one.
QString operandText(const QString &op, const QJsonValue &value, bool quoteScalars) {
    if (op == QLatin1String("in")) {
        return listText(value.isArray() ? value.toArray() : QJsonArray{value});
    }
    if (op == QLatin1String("is")) return isText(value);
    return quoteScalars ? quotedItem(value) : valueText(value);
}

// Each double quote flips the state, so id, "full name" becomes id,"full name": the blank after
// the comma goes and the one inside the name stays.
QString cleanColumns(const QString &columns) {
    QString out;
    bool quoted = false;
    for (QChar c : columns) {
        if (c.isSpace() && !quoted) continue;
        if (c == QLatin1Char('"')) quoted = !quoted;
        out.append(c);
    }
    return out;
}

QJsonValue parseBody(const QByteArray &body) {
    // A write with return=minimal or a HEAD request has no body, which is a normal answer and not
    // a parse error.
    if (body.trimmed().isEmpty()) return QJsonValue::Null;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isArray()) return doc.array();
        return doc.object();
    }
    // A scalar answer of a server function ("42", "true", "\"text\""), which QJsonDocument
    // reads only inside an array.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size check rejects text such as 1,2, which is valid inside the added brackets but is not
    // one value. Such a body, like any other that isn't JSON, comes back as a plain string.
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1) return wrapped.array().at(0);
    return QString::fromUtf8(body);
}

std::optional<qint64> parseCount(const QString &contentRange) {
    const qsizetype slash = contentRange.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return std::nullopt;
    bool ok = false;
    const qint64 n = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Builds the exception from the back end's JSON error object. Any other body, such as a proxy's
// page, becomes the message as it stands. Either way an empty message falls back to the reason
// phrase.
PostgrestException errorFrom(const HttpResponse &response) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        auto text = [&](const char *key) {
            const QJsonValue v = o.value(QLatin1String(key));
            // A field that is neither a string nor null, such as a structured detail, is kept as
            // compact JSON.
            return v.isString() ? v.toString() : (v.isNull() || v.isUndefined() ? QString() : valueText(v));
        };
        QString message = text("message");
        if (message.isEmpty()) message = response.reasonPhrase;
        return PostgrestException(message, text("code"), text("details"), text("hint"), response.statusCode);
    }
    QString message = QString::fromUtf8(response.body).trimmed();
    if (message.isEmpty()) message = response.reasonPhrase;
    return PostgrestException(message, QString(), QString(), QString(), response.statusCode);
}

// Redirects and other answers outside 200 to 299 count as errors too. It must run before
// readResponse, which would take an error object for data.
void throwIfRefused(const HttpResponse &response) {
    if (response.statusCode < 200 || response.statusCode > 299) throw errorFrom(response);
}

PostgrestResponse readResponse(const HttpResponse &response, bool maybeSingle) {
    PostgrestResponse result;
    result.status = response.statusCode;
    result.headers = response.headers;
    result.data = parseBody(response.body);
    const QString contentRange = response.headers.value(QStringLiteral("Content-Range"));
    if (!contentRange.isEmpty()) result.count = parseCount(contentRange);
    // maybeSingle() is settled here because its request still asks for a plain array. No rows give
    // null and one row gives its object; two or more throw the code and status the back end itself
    // uses for a failed single().
    if (maybeSingle && result.data.isArray()) {
        const QJsonArray rows = result.data.toArray();
        if (rows.size() > 1) {
            throw PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                     QStringLiteral("PGRST116"),
                                     QStringLiteral("The result contains %1 rows").arg(rows.size()), QString(),
                                     406);
        }
        result.data = rows.isEmpty() ? QJsonValue(QJsonValue::Null) : rows.at(0);
    }
    return result;
}

QCoro::Task<PostgrestResponse> run(HttpClientPtr http, HttpRequest request, bool maybeSingle) {
    const HttpResponse response = co_await http->send(std::move(request));
    throwIfRefused(response);
    co_return readResponse(response, maybeSingle);
}

}  // namespace

PostgrestException::PostgrestException(QString message, QString code, QString details, QString hint, int statusCode)
    : AppException(std::move(message)),
      m_code(std::move(code)),
      m_details(std::move(details)),
      m_hint(std::move(hint)),
      m_statusCode(statusCode) {
    refreshWhat();
}

PostgrestQuery::PostgrestQuery(std::shared_ptr<const PostgrestClient> client, QString path, QByteArray method,
                               std::optional<QJsonValue> body)
    : m_client(std::move(client)), m_path(std::move(path)), m_method(std::move(method)), m_body(std::move(body)) {}

// Keeps repeated keys, so gte 18 and lt 65 on one column both go out, as age=gte.18&age=lt.65, and
// both apply.
void PostgrestQuery::addParam(const QString &key, const QString &value) { m_params.append({key, value}); }

// Replaces in place, so the last call wins for parameters that may appear only once.
void PostgrestQuery::setParam(const QString &key, const QString &value) {
    for (auto &p : m_params) {
        if (p.first == key) {
            p.second = value;
            return;
        }
    }
    addParam(key, value);
}

void PostgrestQuery::addFilter(const QString &column, const QString &op, const QString &text) {
    addParam(column, op + QLatin1Char('.') + text);
}

void PostgrestQuery::setReturning(Returning returning) { m_returning = returning; }

// On a write this must come after insert, upsert, update or remove, since each of those sets the
// returning mode again. insert(rows).select("id") gets the rows back, while
// select("id").insert(rows) falls back to the default of none.
PostgrestQuery &PostgrestQuery::select(const QString &columns) {
    setParam(QStringLiteral("select"), cleanColumns(columns));
    if (m_method != "GET" && m_method != "HEAD") m_returning = Returning::Representation;
    return *this;
}

PostgrestQuery &PostgrestQuery::insert(const QJsonValue &rows, Returning returning) {
    m_method = "POST";
    m_body = rows;
    setReturning(returning);
    return *this;
}

// The duplicate rule travels in the Prefer header and the conflict columns in the query string.
// Without onConflict the parameter is left out, and the server goes by the primary key.
PostgrestQuery &PostgrestQuery::upsert(const QJsonValue &rows, const QString &onConflict, bool ignoreDuplicates,
                                       Returning returning) {
    m_method = "POST";
    m_body = rows;
    m_resolution = ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                    : QStringLiteral("resolution=merge-duplicates");
    if (!onConflict.isEmpty()) setParam(QStringLiteral("on_conflict"), cleanColumns(onConflict));
    setReturning(returning);
    return *this;
}

PostgrestQuery &PostgrestQuery::update(const QJsonObject &values, Returning returning) {
    m_method = "PATCH";
    m_body = values;
    setReturning(returning);
    return *this;
}

// Drops a body left by an earlier call but keeps the parameters, so filters may be added before or
// after this.
PostgrestQuery &PostgrestQuery::remove(Returning returning) {
    m_method = "DELETE";
    m_body.reset();
    setReturning(returning);
    return *this;
}

// The comparisons here send the value unquoted: eq with "a,b" gives eq.a,b, and the comma is plain
// data because the value fills the parameter. A JSON null is sent as the word null; use is() to
// test for null.
PostgrestQuery &PostgrestQuery::eq(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("eq"), valueText(v)); return *this; }
PostgrestQuery &PostgrestQuery::neq(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("neq"), valueText(v)); return *this; }
PostgrestQuery &PostgrestQuery::gt(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("gt"), valueText(v)); return *this; }
PostgrestQuery &PostgrestQuery::gte(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("gte"), valueText(v)); return *this; }
PostgrestQuery &PostgrestQuery::lt(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("lt"), valueText(v)); return *this; }
PostgrestQuery &PostgrestQuery::lte(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("lte"), valueText(v)); return *this; }
// The pattern goes through as given, so its wildcards are the caller's. PostgREST accepts * for %,
// and encode() leaves it literal.
PostgrestQuery &PostgrestQuery::like(const QString &c, const QString &p) { addFilter(c, QStringLiteral("like"), p); return *this; }
PostgrestQuery &PostgrestQuery::ilike(const QString &c, const QString &p) { addFilter(c, QStringLiteral("ilike"), p); return *this; }
PostgrestQuery &PostgrestQuery::in(const QString &c, const QJsonArray &values) { addFilter(c, QStringLiteral("in"), listText(values)); return *this; }
PostgrestQuery &PostgrestQuery::is(const QString &c, const QJsonValue &v) { addFilter(c, QStringLiteral("is"), isText(v)); return *this; }

// Negates a single filter, for example not.in.(1,2) or not.is.null.
PostgrestQuery &PostgrestQuery::notFilter(const QString &column, const QString &op, const QJsonValue &value) {
    addParam(column, QStringLiteral("not.") + op + QLatin1Char('.') + operandText(op, value, false));
    return *this;
}

// Each call adds its own group. The alternatives inside a group are joined by "or", while separate
// groups and filters must all hold.
PostgrestQuery &PostgrestQuery::orFilter(const QString &filters, const QString &referencedTable) {
    const QString key = referencedTable.isEmpty() ? QStringLiteral("or") : referencedTable + QStringLiteral(".or");
    addParam(key, QLatin1Char('(') + filters + QLatin1Char(')'));
    return *this;
}

// Name, "eq" and "a,b" give name.eq."a,b". Without the quotes the comma would end the condition
// inside the or group.
QString PostgrestQuery::condition(const QString &column, const QString &op, const QJsonValue &value) {
    return column + QLatin1Char('.') + op + QLatin1Char('.') + operandText(op, value, true);
}

PostgrestQuery &PostgrestQuery::order(const QString &column, bool ascending, std::optional<bool> nullsFirst,
                                      const QString &referencedTable) {
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst) term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    const QString key = referencedTable.isEmpty() ? QStringLiteral("order") : referencedTable + QStringLiteral(".order");
    // Later terms join the existing parameter, so the first call is the main sort key: a
    // ascending, then b descending gives order=a.asc,b.desc.
    for (auto &p : m_params) {
        if (p.first == key) {
            p.second += QLatin1Char(',') + term;
            return *this;
        }
    }
    addParam(key, term);
    return *this;
}

// Both ends count, hence the + 1: range(20, 29) gives offset=20 and limit=10. A later limit()
// changes the row count but keeps the offset.
PostgrestQuery &PostgrestQuery::range(qint64 from, qint64 to) {
    setParam(QStringLiteral("offset"), QString::number(from));
    setParam(QStringLiteral("limit"), QString::number(to - from + 1));
    return *this;
}

PostgrestQuery &PostgrestQuery::limit(qint64 count) {
    setParam(QStringLiteral("limit"), QString::number(count));
    return *this;
}

// single() and maybeSingle() exclude each other, and the last call wins. single() is enforced by
// the server through the Accept header.
PostgrestQuery &PostgrestQuery::single() { m_single = true; m_maybeSingle = false; return *this; }
PostgrestQuery &PostgrestQuery::maybeSingle() { m_maybeSingle = true; m_single = false; return *this; }
PostgrestQuery &PostgrestQuery::count() { m_count = true; return *this; }
// Changes only the method; the exact total still has to be requested with count().
PostgrestQuery &PostgrestQuery::head() { m_method = "HEAD"; return *this; }

PostgrestQuery &PostgrestQuery::setHeader(const QString &name, const QString &value) {
    m_headers.set(name, value);
    return *this;
}

PostgrestQuery &PostgrestQuery::timeout(std::chrono::milliseconds limit) {
    m_timeout = limit;
    return *this;
}

HttpRequest PostgrestQuery::buildRequest() const {
    QByteArray target = m_client->restUrl().toEncoded();
    // Segments are encoded one by one, so the slash in "rpc/name" stays a separator while special
    // characters within a segment are escaped.
    for (const QString &segment : m_path.split(QLatin1Char('/'))) target += '/' + QUrl::toPercentEncoding(segment);
    QByteArrayList pairs;
    // Keys and values are both encoded, so an & or = in a value can't start another parameter and
    // a + isn't read as a blank.
    for (const auto &[key, value] : m_params) pairs << encode(key) + '=' + encode(value);
    if (!pairs.isEmpty()) target += '?' + pairs.join('&');

    HttpRequest request;
    request.method = m_method;
    // The target is already encoded; StrictMode keeps QUrl from trying to correct it.
    request.url = QUrl::fromEncoded(target, QUrl::StrictMode);
    request.headers = m_client->headers();
    request.headers.set(QStringLiteral("Accept"), m_single ? QStringLiteral("application/vnd.pgrst.object+json")
                                                           : QStringLiteral("application/json"));
    // Preferences are gathered into one header because set() replaces a value. An upsert with
    // count() sends resolution=merge-duplicates,return=minimal,count=exact.
    QStringList prefer;
    if (m_resolution) prefer << *m_resolution;
    if (m_returning) {
        prefer << (*m_returning == Returning::Representation ? QStringLiteral("return=representation")
                                                              : QStringLiteral("return=minimal"));
    }
    if (m_count) prefer << QStringLiteral("count=exact");
    if (!prefer.isEmpty()) request.headers.set(QStringLiteral("Prefer"), prefer.join(QLatin1Char(',')));
    if (m_body) {
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const QJsonValue &b = *m_body;
        request.body = b.isArray()    ? QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact)
                       : b.isObject() ? QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact)
                                      : QByteArray("null");
    }
    // Applied last, so a header set on the query overrides the client's and those above. A Prefer
    // set this way replaces the whole joined list.
    for (const auto &[name, value] : m_headers.items()) request.headers.set(name, value);
    if (m_timeout) request.timeout = *m_timeout;
    return request;
}

QCoro::Task<PostgrestResponse> PostgrestQuery::execute() const {
    return run(m_client->http(), buildRequest(), m_maybeSingle);
}

QCoro::Task<QByteArray> PostgrestQuery::executeText() const {
    // The lambda captures nothing and takes its inputs as parameters, which live in the
    // coroutine's frame. Captures would be lost with the temporary lambda at the first suspension.
    return [](HttpClientPtr http, HttpRequest request) -> QCoro::Task<QByteArray> {
        const HttpResponse response = co_await http->send(std::move(request));
        throwIfRefused(response);
        co_return response.body;
    }(m_client->http(), buildRequest());
}

QCoro::Task<std::optional<PostgrestResponse>> PostgrestQuery::executeAgain(std::shared_ptr<PostgrestRepeat> repeat) const {
    // Rebuilds on first use, after any change to the query, or when the client's headers differ,
    // as after a token renewal. The kept answer is dropped with the old request, so it can't be
    // matched against the new one.
    if (!repeat->m_builtFrom || !(*repeat->m_builtFrom == *this) || !(repeat->m_clientHeaders == m_client->headers())) {
        repeat->m_request = buildRequest();
        repeat->m_builtFrom = *this;
        repeat->m_clientHeaders = m_client->headers();
        ++repeat->m_built;
        repeat->m_answer.reset();
    }
    return [](HttpClientPtr http, std::shared_ptr<PostgrestRepeat> r, bool maybeSingle) -> QCoro::Task<std::optional<PostgrestResponse>> {
        // Noted before the wait, because another call with the same repeat may rebuild the request
        // meanwhile. This answer then belongs to the older request: it is still parsed and
        // returned, but neither compared nor kept.
        const quint64 built = r->m_built;
        const HttpResponse response = co_await http->send(r->m_request);
        throwIfRefused(response);
        const bool same = built == r->m_built;
        // Content-Range is compared as well, since the total can change while the rows on this
        // page don't, as from 0-24/573 to 0-24/574.
        PostgrestRepeat::Answer answer{response.body, response.headers.value(QStringLiteral("Content-Range"))};
        if (same && r->m_answer && r->m_answer->body == answer.body && r->m_answer->contentRange == answer.contentRange)
            co_return std::nullopt;
        // Read before it is kept: if readResponse throws, the answer isn't remembered, and the
        // same bytes next time throw again instead of passing as unchanged.
        PostgrestResponse read = readResponse(response, maybeSingle);
        if (same) r->m_answer = std::move(answer);
        co_return read;
    }(m_client->http(), std::move(repeat), m_maybeSingle);
}
