// Guest ordering and its staff review against the local back end, each call through the QR
// repository (the guest's anonymous client, or the signed-in staff device; HTTP and the gateway)
// against the same call or rows over libpq with the same role and claims:
// - the guest menu of 500 products (goal at most 2x);
// - one guest order of 8 lines (goal at most 1.5x);
// - the staff poll of 50 open requests with 4 lines each and their table names (goal at most 2x);
// - approving a claimed table request and sending it to the kitchen (goal at most 1.5x).
// Two more runs show where the time goes: the order on a bare socket to the gateway, and the poll
// as the JSON document the table interface builds, over libpq.
// The guest limits per address are lifted on the benchmark's own database, as every call comes
// from one address. Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "bench/cashier_store.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "tests/support/backend/raw_http_connection.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

// The checks in the benchmarks compare against these sizes exactly, so a change here changes both
// what seed() inserts and what a run accepts. The report titles in main spell the numbers out and
// have to be changed with them.
constexpr int kMenuProducts = 500;
constexpr int kOrderLines = 8;
constexpr int kOpenRequests = 50;
constexpr int kRequestLines = 4;

CashierStore g_shop;
// Filled once by seed() and read by the benchmarks afterwards. g_cartHash belongs to g_code,
// g_cart and g_table together: changing one of them means computing the hash again.
QString g_channel, g_code, g_table, g_zone;
QStringList g_products, g_toppings;
QJsonArray g_cart;
QString g_cartHash;

// A fresh random key per call, so that repeated orders with the same cart and hash do not share an
// idempotency key.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A connection acting as one caller, as the gateway does for each request.
struct CallerConnection {
    // Owned by this struct and released in the destructor, also when connecting failed.
    PGconn *conn = nullptr;
    QByteArray role, claims;
    // The claims are serialised once here and reused by each begin(), which keeps that work out of
    // the timed loop. A failed connection only marks the run as skipped, so the caller tests ok()
    // and returns before its loop.
    CallerConnection(benchmark::State &state, const char *asRole, const QJsonObject &asClaims)
        : role(asRole), claims(QJsonDocument(asClaims).toJson(QJsonDocument::Compact)) {
        conn = PQconnectdb(g_shop.backend->conninfo().constData());
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
    }
    ~CallerConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    // Role and claims are local to the transaction and vanish at COMMIT, so each call starts with
    // begin(). The three round trips are part of the measured libpq time.
    void begin() {
        PQclear(PQexec(conn, "BEGIN"));
        // A role name is an identifier and cannot be sent as a parameter, so it is joined into the
        // text; the callers pass the fixed names anon and authenticated.
        PQclear(PQexec(conn, QByteArray("SET LOCAL ROLE " + role).constData()));
        const char *params[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, params, nullptr, nullptr, 0));
    }
    // The text of a one-value answer, committed.
    QByteArray scalar(const char *sql, const std::vector<QByteArray> &values) {
        begin();
        std::vector<const char *> params;
        // Just the pointers are stored. They stay valid because values lives until the call
        // returns, and QByteArray ends its data with the zero byte that text parameters need.
        for (const QByteArray &v : values) params.push_back(v.constData());
        PGresult *r = PQexecParams(conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
        // An error, or any row count other than one, gives an empty array, and so does an SQL
        // null, which libpq reads as an empty string. The bytes are copied before PQclear frees
        // the result.
        const QByteArray out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
        PQclear(r);
        // After a failed statement the server turns this COMMIT into a rollback, so the connection
        // can be used for the next call either way.
        PQclear(PQexec(conn, "COMMIT"));
        return out;
    }
};

// Divides two measured times, for example 3 ms by 2 ms gives 1.50x. It prints nothing when one of
// the runs has no time, as when a filter left it out, or when the divisor is zero.
void printShare(const RatioReporter &r, const char *name, const char *ours, const char *floor) {
    const auto a = r.times.find(ours);
    const auto b = r.times.find(floor);
    if (a != r.times.end() && b != r.times.end() && b->second > 0) std::printf("%s: %.2fx\n", name, a->second / b->second);
}

// Built with the anonymous key and no sign-in, so its calls are those of a guest. The benchmarks
// keep the client in a local declared before the repository, which is therefore destroyed first.
std::unique_ptr<SupabaseClient> guestClient() {
    return std::make_unique<SupabaseClient>(g_shop.backend->baseUrl() + QStringLiteral("/supabase"), g_shop.backend->anonKey(),
                                            std::make_shared<QtHttpClient>());
}

// Empty or broken JSON parses to an empty object, whose missing success field reads as false. The
// empty answer of a failed scalar() is therefore a refusal too.
bool answeredOk(const QByteArray &answer) {
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    return o.value(QStringLiteral("success")).toBool();
}

// Client and repository are made once, so the loop times repeated menu reads on the same pair.
void clientMenu(benchmark::State &state) {
    const auto client = guestClient();
    QrOrderRepository guest(*client);
    for (auto _ : state) {
        auto menu = startTask(guest.fetchQrMenu(g_code));
        // The order of the tests matters: the value is read after the task is done, and the data
        // after success. The count has to be exactly 500, although the store also has five
        // toppings in the same products table.
        if (!waitDone(menu, 20000) || !menu->value->success
            || menu->value->data->value(QStringLiteral("products")).toArray().size() != kMenuProducts) {
            state.SkipWithError("menu not read");
            break;
        }
    }
}

// Parses the answer into a JSON object as well, so that the floor includes reading the document
// and not just receiving it.
void libpqMenu(benchmark::State &state) {
    CallerConnection db(state, "anon", PgClaims::anon());
    if (!db.ok()) return;
    const QByteArray code = g_code.toUtf8();
    for (auto _ : state) {
        const QByteArray answer = db.scalar("SELECT public.get_qr_menu_v4(p_channel_code => $1)::text", {code});
        const QJsonObject menu = QJsonDocument::fromJson(answer).object();
        if (menu.value(QStringLiteral("data")).toObject().value(QStringLiteral("products")).toArray().size() != kMenuProducts) {
            state.SkipWithError("menu not read over libpq");
            break;
        }
    }
}

// The benchmark's own orders leave the staff queue, so the poll keeps its 50 requests.
void dropSubmittedOrders() {
    // The seeded requests are open too, so status alone cannot tell them apart; their note does,
    // and it keeps them out of this update.
    g_shop.db->exec(QStringLiteral("UPDATE qr_requests SET status = 'cancelled' WHERE store_id = $1 AND status = 'submitted' "
                                   "AND customer_note <> 'seeded'"),
                    {g_shop.store});
}

// Each iteration sends the same cart, table and hash under a new key. The orders are really
// stored, so they pile up during the loop and are cancelled after it.
void clientSubmit(benchmark::State &state) {
    const auto client = guestClient();
    QrOrderRepository guest(*client);
    for (auto _ : state) {
        auto sent = startTask(guest.submitQrOrder(g_code, newKey(), g_cart, g_cartHash, g_table, std::nullopt));
        if (!waitDone(sent, 20000) || !sent->value->success) {
            state.SkipWithError("order refused");
            break;
        }
    }
    // Placed after the loop so that the cleanup is not timed; leaving the loop by break reaches it
    // as well.
    dropSubmittedOrders();
}

// The guest's order as a direct call with the anonymous role. The NULL ticket matches the empty
// optional that clientSubmit passes, and the cart is serialised once before the loop.
void libpqSubmit(benchmark::State &state) {
    CallerConnection db(state, "anon", PgClaims::anon());
    if (!db.ok()) return;
    const QByteArray code = g_code.toUtf8(), table = g_table.toUtf8(), hash = g_cartHash.toUtf8();
    const QByteArray items = QJsonDocument(g_cart).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const QByteArray answer =
            db.scalar("SELECT public.submit_qr_order_v4(p_channel_code => $1, p_items => $2::jsonb, p_table_id => $3::uuid, "
                      "p_idempotency_key => $4, p_payload_hash => $5, p_ticket => NULL)::text",
                      {code, items, table, newKey().toUtf8(), hash});
        if (!answeredOk(answer)) {
            state.SkipWithError("order refused over libpq");
            break;
        }
    }
    dropSubmittedOrders();
}

// Where the time of an order goes: the same request on a bare kept-alive socket, so that the
// figure is the gateway's alone and the rest of the client's time is its own transport.
void gatewaySubmit(benchmark::State &state) {
    // This client sends nothing: it builds one request, whose path and headers are then copied to
    // the raw connection, so the gateway gets the headers the client would send.
    const auto client = guestClient();
    // The key starts empty and is set in each iteration; the remaining fields are the same for
    // each order.
    const QJsonObject params{{"p_channel_code", g_code}, {"p_items", g_cart},   {"p_table_id", g_table},
                             {"p_idempotency_key", QString()}, {"p_payload_hash", g_cartHash}, {"p_ticket", QJsonValue()}};
    const HttpRequest request = client->rpc(QStringLiteral("submit_qr_order_v4"), params).buildRequest();
    QByteArray headers;
    // One name and value per line, each ended by a carriage return and line feed as HTTP/1.1
    // requires.
    for (const auto &[name, value] : request.headers.items()) headers += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    const QByteArray path = request.url.path(QUrl::FullyEncoded).toUtf8();
    // Opened before the loop and used for all iterations, so a new connection per order is not
    // part of the figure.
    RawHttpConnection http(g_shop.backend->port());
    for (auto _ : state) {
        QJsonObject body = params;
        // Replaces the empty key in this iteration's copy. params itself stays unchanged, because
        // a copied QJsonObject detaches when it is written to.
        body.insert(QStringLiteral("p_idempotency_key"), newKey());
        http.write(RawHttpConnection::request("POST", path, headers, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        const auto reply = http.nextAnswer();
        // Three failures end the run: no answer, a status other than 200, and a 200 whose body
        // reports no success.
        if (!reply || reply->status != 200 || !answeredOk(reply->body)) {
            state.SkipWithError("order refused by the gateway");
            break;
        }
    }
    dropSubmittedOrders();
}

// Uses the signed-in device's client. The repository outlives the iterations, so what it keeps
// between polls, such as table names, is part of what is measured.
void clientStaffPoll(benchmark::State &state) {
    QrOrderRepository staff(g_shop.device->client());
    for (auto _ : state) {
        auto poll = startTask(staff.fetchActiveRequestsPipeline({}, g_shop.store));
        // first() is reached only after the count matched 50, so the list cannot be empty there.
        // The line count and table name are checked on the first request alone, which keeps the
        // check cheap inside the timed loop.
        if (!waitDone(poll, 20000) || !poll->value->ok || poll->value->requests.size() != kOpenRequests
            || poll->value->requests.first().items.size() != kRequestLines || !poll->value->requests.first().tableName) {
            state.SkipWithError("poll not read");
            break;
        }
    }
}

// The same rows as plain reads: the open requests and their lines, with the store's table names
// read once, as the repository keeps them for two minutes between polls.
void libpqStaffPoll(benchmark::State &state) {
    CallerConnection db(state, "authenticated", PgClaims::store(g_shop.user, g_shop.store));
    if (!db.ok()) return;
    const QByteArray store = g_shop.store.toUtf8();
    // Shared by the table read and the request read below, as both take just the store id.
    const char *params[] = {store.constData()};
    QHash<QByteArray, QByteArray> names;
    db.begin();
    PGresult *tables = PQexecParams(db.conn, "SELECT id, name FROM public.ban_dining_tables WHERE store_id = $1", 1, nullptr,
                                    params, nullptr, nullptr, 0);
    // Keys and values are copied into byte arrays, so the map stays valid after the result is
    // cleared.
    for (int i = 0; i < PQntuples(tables); ++i) names.insert(PQgetvalue(tables, i, 0), PQgetvalue(tables, i, 1));
    PQclear(tables);
    PQclear(PQexec(db.conn, "COMMIT"));
    for (auto _ : state) {
        db.begin();
        PGresult *requests = PQexecParams(
            db.conn,
            "SELECT id, store_id, channel_id, type, status, payment_status, table_id, pickup_code, total_amount, version, "
            "claimed_by, created_at, expires_at FROM public.qr_requests WHERE store_id = $1 "
            "AND status IN ('submitted', 'claimed') ORDER BY created_at",
            1, nullptr, params, nullptr, nullptr, 0);
        // Builds a PostgreSQL array literal such as {id1,id2}, so one statement can fetch the
        // lines of all the requests. With no requests it is {}, a valid empty array that matches
        // no lines.
        QByteArray ids = "{";
        int named = 0;
        for (int i = 0; i < PQntuples(requests); ++i) {
            ids += (i ? "," : "") + QByteArray(PQgetvalue(requests, i, 0));
            // Column 6, counted from zero, is table_id in the select list above, so that list and
            // this number have to change together. A null table id reads as an empty string and is
            // not counted as named.
            if (names.contains(PQgetvalue(requests, i, 6))) ++named;
        }
        ids += "}";
        const char *idParams[] = {ids.constData()};
        PGresult *lines = PQexecParams(db.conn,
                                       "SELECT id, request_id, product_id, product_name, unit_price, quantity, subtotal, "
                                       "modifiers_json, note FROM public.qr_request_items WHERE request_id = ANY($1::uuid[]) "
                                       "ORDER BY request_id, sort_order",
                                       1, nullptr, idParams, nullptr, nullptr, 0);
        // Expects 50 requests, 50 * 4 = 200 lines and a known table name for each request. The
        // counts are taken before the results are cleared, and a failed query counts as 0 rows.
        const bool ok = PQntuples(requests) == kOpenRequests && PQntuples(lines) == kOpenRequests * kRequestLines
                        && named == kOpenRequests;
        PQclear(lines);
        PQclear(requests);
        PQclear(PQexec(db.conn, "COMMIT"));
        if (!ok) {
            state.SkipWithError("poll not read over libpq");
            break;
        }
    }
}

// Where the time of a poll goes: the same requests as the one JSON document the table
// interface builds for the repository's embedded read, over libpq.
void libpqStaffPollJson(benchmark::State &state) {
    // Same role and claims as the plain-row poll, so the two differ in the form of the answer and
    // not in the rights it is read with.
    CallerConnection db(state, "authenticated", PgClaims::store(g_shop.user, g_shop.store));
    if (!db.ok()) return;
    const QByteArray store = g_shop.store.toUtf8();
    for (auto _ : state) {
        // The inner select gathers the lines of one request into an array and the outer one
        // gathers the requests. coalesce gives [] where json_agg over no rows would give null.
        const QByteArray rows = db.scalar(
            "SELECT coalesce(json_agg(mv_row.*), '[]'::json)::text FROM (SELECT r.id, r.store_id, r.channel_id, r.type, "
            "r.status, r.payment_status, r.table_id, r.pickup_code, r.total_amount, r.version, r.claimed_by, r.created_at, "
            "r.expires_at, (SELECT coalesce(json_agg(mv_item.*), '[]'::json) FROM (SELECT i.id, i.request_id, i.product_id, "
            "i.product_name, i.unit_price, i.quantity, i.subtotal, i.modifiers_json, i.note FROM public.qr_request_items i "
            "WHERE i.request_id = r.id) mv_item) AS items FROM public.qr_requests r WHERE r.store_id = $1 "
            "AND r.status IN ('submitted', 'claimed') ORDER BY r.created_at) mv_row",
            {store});
        // Parsing is part of the time. A failed query gives empty text, which parses to an array
        // of size 0 and ends the run.
        if (QJsonDocument::fromJson(rows).array().size() != kOpenRequests) {
            state.SkipWithError("poll not read as JSON over libpq");
            break;
        }
    }
}

// A claimed request of 4 lines for a table of its own, as a waiter holds it before approving.
QString claimedRequest() {
    // Inserted on the fixture's session and not as the waiter. A new table per call keeps one
    // approval from meeting the order of an earlier one.
    const QString table = g_shop.db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, "
                                                         "'Bàn duyệt') RETURNING id::text"),
                                          {g_shop.store, g_zone})
                              .scalar()
                              .toString();
    // Claimed by the user whose claims libpqApprove sends. The total of 180000 is the four lines
    // of 45000 inserted next. No version is given, so the column's default has to equal the
    // version 1 that both approvals pass.
    const QString request =
        g_shop.db->exec(QStringLiteral("INSERT INTO qr_requests (store_id, channel_id, type, status, table_id, table_name, "
                                       "tracking_token, total_amount, idempotency_key, payload_hash, request_fingerprint, "
                                       "submit_answer, claimed_by, claimed_at, expires_at) VALUES ($1, $2, 'TABLE_SHARED', "
                                       "'claimed', $3, 'Bàn duyệt', $4, 180000, $5, 'x', 'x', '{}', $6, now(), "
                                       "now() + interval '1 day') RETURNING id::text"),
                        {g_shop.store, g_channel, table, newKey() + newKey(), newKey(), g_shop.user})
            .scalar()
            .toString();
    // The series 0 to 3 gives four lines and also serves as their sort order. The request has to
    // exist first, as the lines carry its id.
    g_shop.db->exec(QStringLiteral("INSERT INTO qr_request_items (request_id, store_id, product_id, product_name, unit_price, "
                                   "quantity, subtotal, sort_order) SELECT $1, $2, $3, 'Món duyệt', 45000, 1, 45000, g "
                                   "FROM generate_series(0, 3) g"),
                    {request, g_shop.store, g_products.first()});
    return request;
}

void clientApprove(benchmark::State &state) {
    QrOrderRepository staff(g_shop.device->client());
    for (auto _ : state) {
        // An approval uses its request up, so a new one is needed per iteration; the pause keeps
        // these inserts out of the time.
        state.PauseTiming();
        const QString request = claimedRequest();
        state.ResumeTiming();
        // The last argument is the version the caller believes the request has, which is 1 for a
        // newly inserted one.
        auto sent = startTask(staff.approveAndSendTable(request, g_shop.store, 1));
        if (!waitDone(sent, 20000) || !sent->value->success) {
            state.SkipWithError("approval refused");
            break;
        }
    }
}

// The same approval by a direct call. Seeding is paused here as well, while the transaction's
// begin and commit inside scalar() count.
void libpqApprove(benchmark::State &state) {
    CallerConnection db(state, "authenticated", PgClaims::store(g_shop.user, g_shop.store));
    if (!db.ok()) return;
    const QByteArray store = g_shop.store.toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray request = claimedRequest().toUtf8();
        state.ResumeTiming();
        const QByteArray answer = db.scalar("SELECT public.approve_and_send_table_v4(p_request_id => $1::uuid, "
                                            "p_store_id => $2::uuid, p_version => 1)::text",
                                            {request, store});
        if (!answeredOk(answer)) {
            state.SkipWithError("approval refused over libpq");
            break;
        }
    }
}

// Fills the shop in the order the rows depend on each other: zone, tables, products, channel,
// cart, open requests, their lines. It returns false at the checked steps when rows are missing,
// so that no run starts on a half-filled store.
bool seed(CashierStore &shop) {
    PgSession &db = *shop.db;
    if (!db.exec(QStringLiteral("UPDATE app_private.qr_limits SET max_hits = 100000000")).ok) return false;
    g_zone = db.exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Sân') RETURNING id::text"), {shop.store})
                 .scalar()
                 .toString();
    // Kept apart from the other tables because the guest orders name it and it goes into the
    // cart's hash.
    g_table = db.exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, 'Bàn 1') "
                                     "RETURNING id::text"),
                      {shop.store, g_zone})
                  .scalar()
                  .toString();
    // Numbers 2 to 10 bring the store to ten tables, the number the spreading of the open requests
    // below counts on.
    db.exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) SELECT $1, $2, 'Bàn ' || g "
                           "FROM generate_series(2, 10) g"),
            {shop.store, g_zone});
    // Prices run from 20000 to 65000 and categories repeat every five products: number 7 costs
    // 20000 + 7 * 5000 = 55000 and takes array entry 1 + 7 % 5 = 3. The padded number makes
    // sorting by name follow the numbers.
    const PgResult products =
        db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category, image_url) "
                               "SELECT $1, 'Món ' || lpad(g::text, 3, '0'), 20000 + (g % 10) * 5000, "
                               "(ARRAY['Đồ uống', 'Món chính', 'Ăn vặt', 'Tráng miệng', 'Lẩu'])[1 + g % 5], "
                               "'https://anh.melvora.vn/mon/' || g || '.jpg' FROM generate_series(1, $2::int) g RETURNING id::text AS id"),
                {shop.store, kMenuProducts});
    for (const QJsonValue &row : products.rows) g_products << row.toObject().value(QStringLiteral("id")).toString();
    const PgResult toppings =
        db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, is_topping) SELECT $1, 'Topping ' || g, "
                               "5000, true FROM generate_series(1, 5) g RETURNING id::text AS id"),
                {shop.store});
    for (const QJsonValue &row : toppings.rows) g_toppings << row.toObject().value(QStringLiteral("id")).toString();
    // Checked before use, since the cart below picks toppings by index 0 to 4 and at() does not
    // allow an index past the end.
    if (g_products.size() != kMenuProducts || g_toppings.size() != 5) return false;
    // The first fifty dishes take every topping.
    db.exec(QStringLiteral("INSERT INTO product_topping_links (product_id, topping_id) SELECT p.id, t.id FROM "
                           "(SELECT id FROM products WHERE store_id = $1 AND NOT is_topping ORDER BY name LIMIT 50) p, "
                           "(SELECT id FROM products WHERE store_id = $1 AND is_topping) t"),
            {shop.store});
    // The Id128 form is 32 hex digits without hyphens; the first 18 make a code of 24 characters
    // that differs from run to run.
    g_code = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::Id128).left(18);
    g_channel = db.exec(QStringLiteral("INSERT INTO qr_channels (store_id, type, channel_code, payment_mode) VALUES ($1, "
                                       "'TABLE_SHARED', $2, 'CASHIER_CONFIRM') RETURNING id::text"),
                        {shop.store, g_code})
                    .scalar()
                    .toString();
    // An insert that returned no row leaves the id empty, and the requests seeded below need a
    // channel.
    if (g_channel.isEmpty()) return false;
    // Eight lines, every other one with a topping and a note.
    const QStringList linked = db.exec(QStringLiteral("SELECT string_agg(product_id::text, ',' ORDER BY product_id) FROM "
                                                      "(SELECT DISTINCT product_id FROM product_topping_links l JOIN products p "
                                                      "ON p.id = l.product_id WHERE p.store_id = $1) d"),
                                       {shop.store})
                                   .scalar()
                                   .toString()
                                   .split(u',');
    // linked holds the dishes with toppings, up to fifty, and has to have at least kOrderLines
    // entries for at(i).
    for (int i = 0; i < kOrderLines; ++i) {
        // The quantities cycle through 1, 2, 3, so the eight lines hold 1, 2, 3, 1, 2, 3, 1, 2.
        QJsonObject line{{"product_id", linked.at(i)}, {"quantity", 1 + i % 3}};
        if (i % 2 == 0) {
            line.insert("modifiers_json", QJsonArray{QJsonObject{{"id", g_toppings.at(i % 5)}, {"quantity", 1}}});
            line.insert("note", QStringLiteral("ít đá"));
        }
        g_cart.append(line);
    }
    // Computed after the last line was added, with the same code and table that the orders send. A
    // cart changed later would no longer match its hash.
    g_cartHash = QrOrderPayload::computeCanonicalPayloadHash(g_code, g_cart, g_table);
    // The open requests of the staff queue: four lines each, spread over the ten tables.
    const PgResult seeded = db.exec(
        QStringLiteral("INSERT INTO qr_requests (store_id, channel_id, type, table_id, table_name, tracking_token, total_amount, "
                       "idempotency_key, payload_hash, request_fingerprint, submit_answer, customer_note, created_at, "
                       "expires_at) SELECT $1, $2, 'TABLE_SHARED', t.id, t.name, md5(g::text) || md5(random()::text), "
                       "180000, gen_random_uuid()::text, 'x', 'x', '{}', 'seeded', now() - make_interval(secs => 60 - g), "
                       "now() + interval '1 day' FROM generate_series(1, $3::int) g JOIN LATERAL (SELECT id, name FROM "
                       "ban_dining_tables WHERE store_id = $1 ORDER BY name OFFSET g % 10 LIMIT 1) t ON true "
                       "RETURNING id::text AS id"),
        {shop.store, g_channel, kOpenRequests});
    // The offset g % 10 puts five requests on each of the ten tables. Creation times run from 59 s
    // ago for the first to 10 s ago for the last, so the sort by time has distinct keys. An offset
    // past the last table would drop rows, which this count would show.
    if (seeded.rows.size() != kOpenRequests) return false;
    // Joins the requests marked as seeded with 0 to 3, giving 200 lines, so it has to run after
    // them and before other requests carry that note. Four lines of 45000 make up the 180000
    // stored as the total.
    return db.exec(QStringLiteral("INSERT INTO qr_request_items (request_id, store_id, product_id, product_name, unit_price, "
                                  "quantity, subtotal, modifiers_json, note, sort_order) SELECT r.id, $1, $2, 'Phở bò', 45000, "
                                  "1, 45000, '[{\"id\": \"x\", \"name\": \"Trứng\", \"price\": 6000, \"quantity\": 1}]', "
                                  "'ít hành', g FROM qr_requests r, generate_series(0, $3::int - 1) g "
                                  "WHERE r.store_id = $1 AND r.customer_note = 'seeded'"),
                   {shop.store, g_products.first(), kRequestLines})
        .ok;
}

}  // namespace

BENCHMARK(clientMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqMenu)->Unit(benchmark::kMillisecond);
// Benchmarks run in the order they are registered. The polls come before the orders and approvals,
// since both add rows the polls would count as open.
BENCHMARK(clientStaffPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqStaffPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqStaffPollJson)->Unit(benchmark::kMillisecond);
// The order runs follow the polls and cancel their own orders at the end, so each starts without
// the orders of the one before.
BENCHMARK(clientSubmit)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqSubmit)->Unit(benchmark::kMillisecond);
BENCHMARK(gatewaySubmit)->Unit(benchmark::kMillisecond);
// The approvals come last because claimedRequest() inserts claimed requests, and one left behind
// by a refused approval would raise the poll's count above 50.
BENCHMARK(clientApprove)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqApprove)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // Hands over the shop to fill, seed() to fill it with, and a callback that reads the measured
    // times from the reporter. The names in the callback have to match the benchmark functions.
    return runOnCashierStore(argc, argv, "qr_order_bench", g_shop, seed, [](const RatioReporter &reporter) {
        printRatio(reporter, "client / libpq time for the guest menu of 500 products", "clientMenu", "libpqMenu", 2.0);
        printRatio(reporter, "client / libpq time per guest order of 8 lines", "clientSubmit", "libpqSubmit", 1.5);
        printRatio(reporter, "client / libpq time per staff poll of 50 requests", "clientStaffPoll", "libpqStaffPoll", 2.0);
        printRatio(reporter, "client / libpq time per table approval", "clientApprove", "libpqApprove", 1.5);
        std::printf("where the time goes (no goal):\n");
        // Two factors of the order's whole ratio: gateway over libpq times client over gateway is
        // client over libpq, so 1.10x and 1.20x would mean 1.32x in total.
        printShare(reporter, "  order: gateway alone / libpq", "gatewaySubmit", "libpqSubmit");
        printShare(reporter, "  order: client / gateway alone", "clientSubmit", "gatewaySubmit");
        // Split in the same way, with the JSON document as the middle step: the first figure is
        // the cost of the document form, the second what the client and HTTP add to it.
        printShare(reporter, "  poll: the same rows as one JSON document / plain rows, both over libpq", "libpqStaffPollJson",
                   "libpqStaffPoll");
        printShare(reporter, "  poll: client / the JSON document over libpq", "clientStaffPoll", "libpqStaffPollJson");
    });
}
