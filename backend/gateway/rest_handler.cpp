/*
 * Answers table reads, table writes and function calls over HTTP from the database. A request is
 * matched against a snapshot of the schema catalogue, turned into a parameterised statement and
 * run in a transaction under the caller's role and claims; the JSON text the database builds goes
 * out as the body without being rebuilt. Reloading swaps the shared snapshot under a mutex, while
 * requests under way keep the one they hold. Writes check a single-object demand before they
 * commit. Pages read ahead are shared between requests and dropped when a table write or a POST
 * call arrives.
 */
#include "backend/gateway/rest_handler.h"

#include "backend/pg/caller_transaction.h"
#include "backend/gateway/postgrest_query.h"
#include "backend/gateway/page_read_ahead.h"
#include "backend/gateway/postgrest_sql.h"
#include "backend/gateway/request_auth.h"
#include "backend/gateway/rest_error.h"

#include "core/clock/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr qint64 kReloadIntervalMs = 1000;

struct Preferences {
    bool representation = false;
    bool countExact = false;
    PostgrestSql::Resolution resolution = PostgrestSql::Resolution::None;
};

// Tokens are taken in order, so a later return or resolution token overrides an earlier one:
// "return=representation, return=minimal" ends with no representation. Unknown tokens are ignored.
Preferences preferences(const GatewayRequest &request) {
    Preferences p;
    for (const QByteArray &raw : request.header("prefer").split(',')) {
        const QByteArray token = raw.trimmed();
        if (token == "return=representation") p.representation = true;
        else if (token == "return=minimal" || token == "return=headers-only") p.representation = false;
        // An estimate is never cheaper to make right here than the exact figure.
        else if (token == "count=exact" || token == "count=planned" || token == "count=estimated") p.countExact = true;
        else if (token == "resolution=merge-duplicates") p.resolution = PostgrestSql::Resolution::MergeDuplicates;
        else if (token == "resolution=ignore-duplicates") p.resolution = PostgrestSql::Resolution::IgnoreDuplicates;
    }
    return p;
}

bool wantsSingleObject(const GatewayRequest &request) {
    // A substring test, so the type is also found in a longer Accept list or with parameters after
    // it.
    return request.header("accept").contains("application/vnd.pgrst.object+json");
}

HttpReply jsonReply(int status, const QByteArray &body, bool single) {
    HttpReply r = HttpReply::json(status, body);
    // Overwrites the first header instead of appending, which relies on HttpReply::json putting
    // the content type first.
    if (single)
        r.headers.first().second = QByteArrayLiteral("application/vnd.pgrst.object+json; charset=utf-8");
    return r;
}

RestError notSingle(qint64 rows) {
    return RestError(406, QStringLiteral("PGRST116"), QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                     QStringLiteral("The result contains %1 rows").arg(rows));
}

// json_agg's text of a one-element array, less the brackets: the element's bytes untouched.
QByteArray onlyElement(const QByteArray &arrayText) {
    // The text must hold exactly one element, so callers check the row count first. [{"a":1.10}]
    // gives {"a":1.10}; parsing and writing it again would turn 1.10 into 1.1.
    const QByteArray t = arrayText.trimmed();
    return t.mid(1, t.size() - 2).trimmed();
}

RestError functionNotFound(const QString &name, const QStringList &keys) {
    return RestError(404, QStringLiteral("PGRST202"),
                     QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                         .arg(name, keys.join(QStringLiteral(", "))),
                     QStringLiteral("Searched for the function public.%1 with parameters %2, but no matches were "
                                    "found in the schema cache.")
                         .arg(name, keys.isEmpty() ? QStringLiteral("(none)") : keys.join(QStringLiteral(", "))),
                     QStringLiteral("If a new function was created in the database with this name and parameters, "
                                    "try reloading the schema cache."));
}

RestError invalidBody(const QString &why) {
    return RestError(400, QStringLiteral("PGRST102"), why);
}

struct Payload {
    QByteArray rowsArray;  // the body as a JSON array of objects
    QStringList columns;
    qsizetype rows = 0;
    bool wasObject = false;
};

// Keys come from the first object (or the `columns` parameter); every object must have the same
// keys unless `columns` names them, as PostgREST requires.
Payload readPayload(const QByteArray &body, const std::optional<QStringList> &columns) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw invalidBody(QStringLiteral("Empty or invalid json"));
    Payload p;
    if (doc.isObject()) {
        p.wasObject = true;
        p.rows = 1;
        // The brackets go around the raw bytes. Writing the parsed document back would change
        // number forms that the database can still tell apart, such as 1.10.
        p.rowsArray = '[' + body + ']';
        p.columns = columns ? *columns : doc.object().keys();
        return p;
    }
    if (!doc.isArray()) throw invalidBody(QStringLiteral("Empty or invalid json"));
    const QJsonArray rows = doc.array();
    p.rows = rows.size();
    p.rowsArray = body;
    std::optional<QStringList> keys;
    // QJsonObject returns its keys sorted, so {"a":1,"b":2} and {"b":3,"a":4} count as having the
    // same keys. With `columns` given the keys may differ, but each element must still be an
    // object.
    for (const QJsonValue &row : rows) {
        if (!row.isObject()) throw invalidBody(QStringLiteral("All elements of the array must be objects"));
        QStringList k = row.toObject().keys();
        if (!keys) keys = k;
        else if (!columns && *keys != k) throw invalidBody(QStringLiteral("All object keys must match"));
    }
    // An empty array has no first object to take keys from, so without `columns` it yields an
    // empty column list.
    p.columns = columns ? *columns : keys.value_or(QStringList());
    return p;
}

// Covers names from the body and from the `columns` parameter alike. It runs before a statement is
// built, because the column names become identifiers there and cannot be bound as parameters.
void checkPayloadColumns(const SchemaCatalog::Table &table, const QStringList &columns) {
    for (const QString &c : columns)
        if (!table.hasColumn(c))
            throw RestError(400, QStringLiteral("PGRST204"),
                            QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(c, table.name));
}

// The limit is a number of rows, not the inclusive upper bound that the Range header uses.
struct Range {
    qint64 offset = 0;
    qint64 limit = RestHandler::kMaxRows;
};

// Range header ∩ limit/offset parameters, capped at the row limit.
Range requestedRange(const GatewayRequest &request, const postgrest::Query &query) {
    // Both bounds are inclusive row positions until the end. For "Range: 0-24" with offset=10 and
    // limit=10, lower becomes 10, the limit's bound is 10+10-1=19, upper is min(24,19)=19, and the
    // result is offset 10 with 10 rows. A header that does not match the form is ignored.
    qint64 lower = 0;
    std::optional<qint64> upper;
    static const QRegularExpression rangeForm(QStringLiteral("^(\\d+)-(\\d*)$"));
    const auto m = rangeForm.match(QString::fromLatin1(request.header("range").trimmed()));
    if (m.hasMatch()) {
        lower = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty()) upper = m.captured(2).toLongLong();
        if (upper && *upper < lower)
            throw RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                            QStringLiteral("The lower boundary must be lower than or equal to the upper boundary in the Range header."));
    }
    if (const postgrest::NodeParams *root = query.node(QString())) {
        if (root->offset) lower = std::max(lower, *root->offset);
        if (root->limit) {
            const qint64 byLimit = lower + *root->limit - 1;
            upper = upper ? std::min(*upper, byLimit) : byLimit;
        }
    }
    Range r;
    r.offset = lower;
    // The floor of 0 matters when the offset lies past the header's end: "0-9" with offset=20
    // gives 9-20+1=-10, so no rows are asked for. limit=0 also lands on 0, as its bound is
    // lower-1.
    const qint64 wanted = upper ? std::max<qint64>(0, *upper - lower + 1) : RestHandler::kMaxRows;
    r.limit = std::min(wanted, RestHandler::kMaxRows);
    return r;
}

QByteArray contentRange(qint64 offset, qint64 rows, std::optional<qint64> total) {
    const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
    if (rows <= 0) return "*/" + totalText;
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + rows - 1) + '/' + totalText;
}

// Paged reads are never those asking for an exact count, so the total is left unknown.
HttpReply pageReply(qint64 offset, const PageReadAhead::Page &page) {
    HttpReply reply = HttpReply::json(200, page.body);
    reply.headers.append({QByteArrayLiteral("Content-Range"), contentRange(offset, page.rows, std::nullopt)});
    return reply;
}

}  // namespace

RestHandler::RestHandler(PgPool &pool) : m_pool(pool), m_catalog(std::make_shared<SchemaCatalog>()) {}

std::shared_ptr<const SchemaCatalog> RestHandler::catalog() const {
    std::lock_guard lock(m_catalogMutex);
    return m_catalog;
}

// The new catalogue is filled on the side and swapped in at the end. If reading it throws, the old
// one stays in use. The inner block gives the connection back before the mutex is taken, and the
// mutex is not held during the queries, so catalog() does not wait for them.
void RestHandler::reloadCatalog() {
    auto fresh = std::make_shared<SchemaCatalog>();
    {
        PgPool::Lease db = m_pool.acquire();
        fresh->reload(db.connection());
    }
    std::lock_guard lock(m_catalogMutex);
    m_catalog = std::move(fresh);
    m_lastReloadMs = Clock::nowMs();
}

// A name the catalogue does not know may be new (a migration ran meanwhile); look again, but
// not more than once a second so unknown names cannot keep the database busy.
bool RestHandler::reloadOnMiss() {
    std::unique_lock lock(m_reloadMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;  // another request is reading it right now
    if (Clock::nowMs() - m_lastReloadMs < kReloadIntervalMs) return false;
    reloadCatalog();
    return true;
}

HttpReply RestHandler::table(const GatewayRequest &request, const RequestAuth &auth, const QString &name) {
    // This shared pointer keeps the snapshot alive while t points into it. After a reload both
    // must be replaced together, or t would refer to a catalogue that may be gone.
    Catalog catalog = this->catalog();
    const SchemaCatalog::Table *t = catalog->table(name);
    if (!t && reloadOnMiss()) {
        catalog = this->catalog();
        t = catalog->table(name);
    }
    if (!t)
        throw RestError(404, QStringLiteral("PGRST205"),
                        QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
    try {
        if (request.method == "GET" || request.method == "HEAD") return read(request, auth, *catalog, *t);
        // A write can change the rows that stored pages hold, so the pages are dropped for every
        // method other than GET and HEAD.
        m_readAhead.clear();
        if (request.method == "POST") return insert(request, auth, *catalog, *t);
        if (request.method == "PATCH") return update(request, auth, *catalog, *t);
        if (request.method == "DELETE") return remove(request, auth, *catalog, *t);
    } catch (const PgError &e) {
        // Only database errors are translated here; a RestError from the handlers passes through
        // unchanged. Anonymity decides between 401 and 403 for a denied privilege.
        throw RestError::fromPg(e, auth.anonymous());
    }
    throw RestError(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1")
                                                         .arg(QString::fromLatin1(request.method)));
}

// Answers in one of three ways: from a page read ahead, by reading several pages at once and
// keeping them, or by a plain select with an optional count.
HttpReply RestHandler::read(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                             const SchemaCatalog::Table &table) {
    const postgrest::Query query = postgrest::parseQuery(request.rawQuery);
    const Preferences prefs = preferences(request);
    const bool single = wantsSingleObject(request);
    const Range range = requestedRange(request, query);
    const PostgrestSql sql(catalog, table);
    const PgCaller caller = auth.caller(catalog.roleSettings());

    // Pages of an ordered read by offset and limit, one after another: see PageReadAhead.
    const postgrest::NodeParams *root = query.node(QString());
    // Without an order, rows at successive offsets need not line up, so pages could not be cut
    // from one longer read. Comparing the limit with the final range leaves out limits above the
    // row cap, and a zero limit would make empty pages. Single-object and exact-count requests
    // need checks and headers that stored pages do not serve.
    const bool paged = request.method == "GET" && !single && !prefs.countExact && request.header("range").isEmpty() && root &&
                       !root->order.empty() && root->limit && *root->limit == range.limit && range.limit > 0;
    QByteArray readKey;
    if (paged) {
        // Role, claims and headers are part of the key because row policies and functions can read
        // them: the same query may give another caller different rows.
        readKey = PageReadAhead::keyOf(table.name.toUtf8(), caller.role, caller.claims, caller.headers, request.rawQuery);
        // A read from offset 0 starts a new run, so earlier pages under this key are discarded. It
        // then takes the plain path below; reading ahead begins with the second page.
        if (range.offset == 0) m_readAhead.forget(readKey);
        else if (std::optional<PageReadAhead::Page> page = m_readAhead.take(readKey, range.offset, range.limit, Clock::nowMs()))
            return pageReply(range.offset, *page);
    }
    if (paged && range.offset > 0) {
        // Asks for several pages' worth in one query. With one result row per element, the pages
        // can be cut by counting rows, with no need to parse the JSON.
        const qint64 asked = range.limit * PageReadAhead::kPagesAhead;
        const PostgrestSql::Statement each = sql.selectEach(query, range.offset, asked);
        PgPool::Lease db = m_pool.acquire();
        CallerTransaction tx(db, &caller, true);
        const std::vector<PgQueryResult> results = tx.run({{each.sql, each.params, true}}, true);
        std::vector<QByteArrayView> rows;
        rows.reserve(std::size_t(results[0].rows()));
        for (int i = 0; i < results[0].rows(); ++i) rows.push_back(results[0].view(i, 0));
        std::vector<PageReadAhead::Page> pages = PageReadAhead::split(rows, range.limit, asked);
        // Copied before the pages are moved into the store. Taking the front relies on split
        // giving at least one page even when no rows came back.
        const PageReadAhead::Page first = pages.front();
        m_readAhead.keep(readKey, range.offset, range.limit, std::move(pages), Clock::nowMs());
        return pageReply(range.offset, first);
    }

    const PostgrestSql::Statement select = sql.select(query, range.offset, range.limit);
    std::optional<PostgrestSql::Statement> count;
    if (prefs.countExact) count = sql.count(query);

    PgPool::Lease db = m_pool.acquire();
    CallerTransaction tx(db, &caller, true);
    // The select goes first and the optional count second; the results are read by that position
    // below. Both run in the same read-only transaction under the same caller, so the count is
    // subject to the same rights as the page.
    std::vector<CallerTransaction::Step> steps{{select.sql, select.params, true}};
    if (count) steps.push_back({count->sql, count->params, true});
    const std::vector<PgQueryResult> results = tx.run(steps, true);
    const QByteArray body = results[0].bytes(0, 0);
    const qint64 n = results[0].text(0, 1).toLongLong();
    std::optional<qint64> total;
    if (count) total = results[1].text(0, 0).toLongLong();

    // This can only be told when a count was asked for. Offset 30 of 30 rows is refused, while
    // offset 0 of an empty table is a valid empty answer.
    if (total && range.offset > 0 && range.offset >= *total)
        throw RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                        QStringLiteral("An offset of %1 was requested, but there are only %2 rows.")
                            .arg(range.offset)
                            .arg(*total));
    if (single && n != 1) throw notSingle(n);
    // 206 means that the page is not the whole result: 10 rows of 25 give 206, 10 of 10 give 200.
    // Without an exact count the total is unknown and the status stays 200.
    const int status = total && n < *total && !single ? 206 : 200;
    HttpReply reply = jsonReply(status, single ? onlyElement(body) : body, single);
    reply.headers.append({QByteArrayLiteral("Content-Range"), contentRange(range.offset, n, total)});
    // Cleared last, so that a HEAD request runs the same query and gets the same status and
    // Content-Range as a GET.
    if (request.method == "HEAD") reply.body.clear();
    return reply;
}

HttpReply RestHandler::insert(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                             const SchemaCatalog::Table &table) {
    const postgrest::Query query = postgrest::parseQuery(request.rawQuery);
    const Preferences prefs = preferences(request);
    const bool single = wantsSingleObject(request);
    const Payload payload = readPayload(request.body, query.columns);
    checkPayloadColumns(table, payload.columns);

    PgPool::Lease db = m_pool.acquire();
    const PgCaller caller = auth.caller(catalog.roleSettings());
    CallerTransaction tx(db, &caller, false);
    QByteArray body;
    qint64 written = 0;
    if (catalog.hasWriteFunction(table.name)) {
        // The schema routes this table's writes through its own function (called with the
        // caller's rights); its answer is the written rows it lets the caller see.
        const char *resolution = prefs.resolution == PostgrestSql::Resolution::MergeDuplicates   ? "merge"
                                 : prefs.resolution == PostgrestSql::Resolution::IgnoreDuplicates ? "ignore"
                                                                                                 : nullptr;
        // In the function's order: the rows, the conflict columns joined by commas, and "merge" or
        // "ignore". The last two are SQL NULL when the request does not name them.
        PgParams params{payload.rowsArray,
                        query.onConflict.isEmpty() ? std::nullopt
                                                   : std::optional<QByteArray>(query.onConflict.join(QLatin1Char(',')).toUtf8()),
                        resolution ? std::optional<QByteArray>(resolution) : std::nullopt};
        PgQueryResult r = std::move(tx.run({{"SELECT coalesce(app_write." + PostgrestSql::quoteIdent(table.name) +
                                                 "($1::jsonb, $2, $3), '[]'::jsonb)::text",
                                             params}},
                                           !single)
                                        .front());
        body = r.bytes(0, 0);
        // The function answers just a JSON array, so the rows are counted by parsing it. The
        // coalesce in the call turns a NULL answer into an empty array, which counts as 0.
        written = QJsonDocument::fromJson(body).array().size();
    } else {
        const PostgrestSql sql(catalog, table);
        // A single-object request also needs the row-building form. That form answers one summary
        // row with the number written in its second column, so the command's own row count is used
        // only when nothing is returned.
        const bool returning = prefs.representation || single;
        const PostgrestSql::Statement insert =
            sql.insert(payload.rowsArray, payload.columns, prefs.resolution, query.onConflict, query, returning);
        PgQueryResult r = std::move(tx.run({{insert.sql, insert.params}}, !single).front());
        if (returning) {
            body = r.bytes(0, 0);
            written = r.text(0, 1).toLongLong();
        } else {
            written = r.affectedRows();
        }
    }
    // Must come before the commit: an insert of two rows that demands a single object fails here,
    // with the commit not reached. For the same reason run gets false as its last argument in that
    // case.
    if (single && written != 1) throw notSingle(written);
    tx.commit();

    HttpReply reply = prefs.representation ? jsonReply(201, single ? onlyElement(body) : body, single) : HttpReply::empty(201);
    if (prefs.countExact) reply.headers.append({QByteArrayLiteral("Content-Range"), "*/" + QByteArray::number(written)});
    return reply;
}

HttpReply RestHandler::update(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                             const SchemaCatalog::Table &table) {
    const postgrest::Query query = postgrest::parseQuery(request.rawQuery);
    const Preferences prefs = preferences(request);
    const bool single = wantsSingleObject(request);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw invalidBody(QStringLiteral("Empty or invalid json"));
    // The `columns` parameter takes precedence over the body's keys, so it can narrow what is
    // written. Either way the names are checked against the table before they enter the statement.
    const QStringList columns = query.columns ? *query.columns : doc.object().keys();
    checkPayloadColumns(table, columns);
    // An UPDATE needs at least one assignment, so an empty object is answered here as zero rows
    // changed, without taking a connection. A single-object demand fails on that zero.
    if (columns.isEmpty()) {
        if (single) throw notSingle(0);
        return prefs.representation ? jsonReply(200, "[]", false) : HttpReply::empty(204);
    }

    const PostgrestSql sql(catalog, table);
    const bool returning = prefs.representation || single;
    const PostgrestSql::Statement update = sql.update(request.body, columns, query, returning);
    PgPool::Lease db = m_pool.acquire();
    const PgCaller caller = auth.caller(catalog.roleSettings());
    CallerTransaction tx(db, &caller, false);
    PgQueryResult r = std::move(tx.run({{update.sql, update.params}}, !single).front());
    // The number comes from the summary row when rows are returned, otherwise from the command. It
    // is settled before the commit, so a single-object update that matched 0 or 2 rows ends in 406
    // uncommitted.
    const qint64 written = returning ? r.text(0, 1).toLongLong() : r.affectedRows();
    if (single && written != 1) throw notSingle(written);
    tx.commit();

    HttpReply reply = prefs.representation ? jsonReply(200, single ? onlyElement(r.bytes(0, 0)) : r.bytes(0, 0), single)
                                           : HttpReply::empty(204);
    if (prefs.countExact) reply.headers.append({QByteArrayLiteral("Content-Range"), "*/" + QByteArray::number(written)});
    return reply;
}

HttpReply RestHandler::remove(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                             const SchemaCatalog::Table &table) {
    const postgrest::Query query = postgrest::parseQuery(request.rawQuery);
    const Preferences prefs = preferences(request);
    const bool single = wantsSingleObject(request);
    const PostgrestSql sql(catalog, table);
    // Deleted rows cannot be read back afterwards, so the statement itself has to return them when
    // the caller wants them.
    const bool returning = prefs.representation || single;
    const PostgrestSql::Statement remove = sql.remove(query, returning);
    PgPool::Lease db = m_pool.acquire();
    const PgCaller caller = auth.caller(catalog.roleSettings());
    CallerTransaction tx(db, &caller, false);
    PgQueryResult r = std::move(tx.run({{remove.sql, remove.params}}, !single).front());
    const qint64 written = returning ? r.text(0, 1).toLongLong() : r.affectedRows();
    // Checked while the deletion is still uncommitted: if the filters match several rows where one
    // object was demanded, the commit is skipped.
    if (single && written != 1) throw notSingle(written);
    tx.commit();

    HttpReply reply = prefs.representation ? jsonReply(200, single ? onlyElement(r.bytes(0, 0)) : r.bytes(0, 0), single)
                                           : HttpReply::empty(204);
    if (prefs.countExact) reply.headers.append({QByteArrayLiteral("Content-Range"), "*/" + QByteArray::number(written)});
    return reply;
}

// Calls a function by name, with arguments from the query string for GET and HEAD or from the JSON
// body for POST. The overload is chosen by argument names alone, before a connection is taken for
// the call.
HttpReply RestHandler::rpc(const GatewayRequest &request, const RequestAuth &auth, const QString &name) {
    const bool readOnly = request.method == "GET" || request.method == "HEAD";
    if (!readOnly && request.method != "POST")
        throw RestError(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1")
                                                             .arg(QString::fromLatin1(request.method)));
    // A function called by POST runs in a transaction that may write, and which tables it touches
    // is not known here, so all stored pages go.
    if (!readOnly) m_readAhead.clear();
    QByteArray argsObject;
    QStringList keys;
    if (readOnly) {
        const postgrest::Query query = postgrest::parseQuery(request.rawQuery, true);
        QJsonObject args;
        // Inserting replaces an existing key, so a parameter given twice keeps the later value.
        for (const auto &[k, v] : query.plainPairs) args.insert(k, v);
        argsObject = QJsonDocument(args).toJson(QJsonDocument::Compact);
        keys = args.keys();
    } else {
        // A blank body is a call without arguments, not invalid JSON.
        argsObject = request.body.trimmed().isEmpty() ? QByteArray("{}") : request.body;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(argsObject, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw invalidBody(QStringLiteral("Empty or invalid json"));
        keys = doc.object().keys();
    }

    Catalog catalog = this->catalog();
    // An overload fits when every argument without a default is given and every given key names an
    // argument. For f(a, b default), {a} and {a,b} fit, {b} and {a,c} do not. The lambda captures
    // the catalogue pointer by reference, so the second call looks in the reloaded snapshot and
    // replaces pointers into the old one.
    auto matching = [&] {
        std::vector<const SchemaCatalog::Function *> out;
        for (const SchemaCatalog::Function *f : catalog->functions(name)) {
            bool fits = true;
            QStringList names;
            for (const SchemaCatalog::Argument &a : f->arguments) {
                names << a.name;
                if (!a.hasDefault && !keys.contains(a.name)) fits = false;
            }
            for (const QString &k : keys) fits = fits && names.contains(k);
            if (fits) out.push_back(f);
        }
        return out;
    };
    auto candidates = matching();
    if (candidates.empty() && reloadOnMiss()) {
        catalog = this->catalog();
        candidates = matching();
    }
    if (candidates.empty()) throw functionNotFound(name, keys);
    if (candidates.size() > 1) {
        // Prefer the overload that takes exactly the given arguments.
        std::vector<const SchemaCatalog::Function *> exact;
        // Every key already names an argument, so equal counts mean the same set of names. With
        // {a}, both f(a) and f(a, b default) fit, but only the first has one argument and it wins.
        // No exact match, or several that differ only in types, leaves the choice open and gives
        // 300.
        for (const SchemaCatalog::Function *f : candidates)
            if (f->arguments.size() == static_cast<size_t>(keys.size())) exact.push_back(f);
        if (exact.size() != 1)
            throw RestError(300, QStringLiteral("PGRST203"),
                            QStringLiteral("Could not choose the best candidate function between several overloads of "
                                           "public.%1")
                                .arg(name));
        candidates = exact;
    }
    const SchemaCatalog::Function &function = *candidates.front();
    // A function that does not return a set gives one value anyway, so the single-object demand is
    // ignored for it and its result goes out as it is.
    const bool single = wantsSingleObject(request) && function.returnsSet;
    const PostgrestSql::Statement call = rpcCall(function, keys, argsObject);

    QByteArray body;
    try {
        PgPool::Lease db = m_pool.acquire();
        const PgCaller caller = auth.caller(catalog->roleSettings());
        CallerTransaction tx(db, &caller, readOnly);
        PgQueryResult r = std::move(tx.run({{call.sql, call.params, true}}, !single).front());
        // No row and SQL NULL both become the JSON text null, so the reply body is still valid
        // JSON.
        if (function.returnsVoid) body = "null";
        else body = r.rows() == 0 || r.isNull(0, 0) ? QByteArray("null") : r.bytes(0, 0);
        if (single) {
            // The call answers only JSON text, so the elements are counted by parsing. A null body
            // parses to no array and counts as 0, which ends in 406. The check precedes the
            // commit, so a refused call is not committed.
            const qsizetype n = QJsonDocument::fromJson(body).array().size();
            if (n != 1) throw notSingle(n);
            body = onlyElement(body);
        }
        tx.commit();
    } catch (const PgError &e) {
        // The catalogue named a function the database no longer has in that form (replaced
        // since it was read): the same answer as for a name never known.
        if (e.sqlstate == QLatin1String("42883") && e.message.contains(QLatin1String("public.") + name + QLatin1Char('('))) {
            // The same SQLSTATE arises when the function's own body calls something missing; the
            // test for this name in the message tells the two apart. The reload helps later
            // requests, while this one is still answered with 404.
            reloadOnMiss();
            throw functionNotFound(name, keys);
        }
        throw RestError::fromPg(e, auth.anonymous());
    }
    HttpReply reply = jsonReply(200, body, single);
    if (request.method == "HEAD") reply.body.clear();
    return reply;
}
