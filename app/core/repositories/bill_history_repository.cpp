/*
 * Reads paid bills back from the back end: a list for a period, a search over that list, and the
 * full content of one bill for a reprint. Income rows become entries, and an entry's checkoutRef
 * is the id that loadSource takes. loadSource looks for an order with that id first, then for a
 * settlement, whose lines and numbers come from the orders linked to its session. Both operations
 * resolve the store id before any query, and each query is limited to that store. Guards made
 * before the awaits are checked after them, before the repository or client is used again.
 */
#include "core/repositories/bill_history_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include "core/models/pos_money.h"
#include "core/models/row_reader.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/decimal.h"
#include "core/utils/server_time.h"
#include "core/utils/string_utils.h"

namespace {

// Milliseconds since the epoch as UTC text with a trailing Z, so a period bound means the same
// instant whatever the device's time zone: 0 gives "1970-01-01T00:00:00.000Z".
QString utcIso(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Whole đồng, halves away from zero.
Decimal wholeDong(const std::optional<Decimal> &d) { return d ? d->roundedTo(0) : Decimal(); }

// Turns one income row into a list entry. An absent reference or description becomes empty text,
// an absent amount becomes zero, and a time that is absent or can't be parsed becomes an invalid
// QDateTime, so such a row still appears in the list.
BillHistoryEntry entryOf(const QJsonObject &row) {
    const RowReader r(row, QStringLiteral("finance_records"));
    BillHistoryEntry e;
    e.id = r.requiredText(QStringLiteral("id"));
    e.checkoutRef = r.optionalText(QStringLiteral("checkout_reference_id")).value_or(QString());
    const std::optional<QString> description = r.optionalText(QStringLiteral("description"));
    e.description = tidyFinanceDescription(description ? std::optional(description->trimmed()) : std::nullopt)
                        .value_or(QString());
    e.amount = wholeDong(r.optionalNumber(QStringLiteral("amount")));
    e.recordedTime = parseServerTime(r.optionalText(QStringLiteral("recorded_at"))).value_or(QDateTime());
    // Lower-cased first, then stripped of accents, the same two steps filterBills applies to the
    // query. Change both together, or accented searches stop matching.
    e.searchKey = removeDiacritics(e.description.toLower());
    return e;
}

// Builds the printable lines from order_items rows, one per row kept: the same dish in two rows
// stays two lines.
QList<ReprintLine> linesOf(const QJsonArray &rows) {
    QList<ReprintLine> lines;
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const RowReader r(row, QStringLiteral("order_items"));
        ReprintLine line;
        // product_name wins over name, and "Món" stands in when the row has neither, so a line is
        // never dropped for want of a name.
        line.name = r.optionalText(QStringLiteral("product_name"))
                        .value_or(r.optionalText(QStringLiteral("name")).value_or(QStringLiteral("Món")));
        // qty is read only when quantity is absent, and a row with neither counts as one. A row
        // with quantity null and qty 2 sells 2; a row with quantity 0 and qty 2 doesn't fall back
        // to qty.
        std::optional<Decimal> qty = r.optionalNumber(QStringLiteral("quantity"));
        if (!qty) qty = r.optionalNumber(QStringLiteral("qty"));
        line.quantity = qty ? posmoney::quantity(*qty) : Decimal(1);
        // Lines of zero or negative quantity are left out here, so they neither print nor count in
        // sumOf.
        if (line.quantity <= Decimal()) continue;
        line.unitPrice = wholeDong(r.optionalNumber(QStringLiteral("unit_price")));
        lines.append(line);
    }
    return lines;
}

// Stands in for a subtotal the sale row doesn't hold. Each line goes through counterLineAmount
// before it is added, so any rounding there happens per line and not on the sum.
Decimal sumOf(const QList<ReprintLine> &lines) {
    Decimal sum;
    for (const ReprintLine &l : lines) sum += posmoney::counterLineAmount(l.quantity, l.unitPrice);
    return sum;
}

// Unlike entryOf, which tolerates a bad time, this refuses the row when created_at is absent or
// can't be parsed. The dereference after the check relies on fail() not returning.
QDateTime paidTimeOf(const RowReader &r) {
    const std::optional<QString> text = r.optionalText(QStringLiteral("created_at"));
    const std::optional<QDateTime> at = parseServerTime(text);
    if (!at) r.fail(QStringLiteral("created_at"));
    return *at;
}

// Takes the query by value so that the coroutine frame owns it while suspended. A reply that isn't
// an array gives an empty one.
QCoro::Task<QJsonArray> rowsOf(PostgrestQuery query) {
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

// Asks for at most one row. Any reply that isn't a JSON object counts as no row, which is how
// loadSource tells that an id isn't an order and moves on to settlements.
QCoro::Task<std::optional<QJsonObject>> oneRow(PostgrestQuery query) {
    query.maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.isObject()) co_return std::nullopt;
    co_return response.data.toObject();
}

// Hands out a reference the repository doesn't own. Callers pass its address to a second guard,
// because the client may change or go away during an await.
SupabaseClient &clientOf(AppServices *services) {
    SupabaseClient *client = services->client();
    if (!client) throw AppException(QStringLiteral("Chưa kết nối được máy chủ"));
    return *client;
}

}  // namespace

// The pattern isn't anchored, so the number is found anywhere in the description, and the first
// match wins: "Bill MV-12345678-42 x" gives "MV-12345678-42".
std::optional<QString> BillHistoryEntry::orderNumber() const {
    static const QRegularExpression re(QStringLiteral(R"(MV-\d{8}-\d+)"));
    const QRegularExpressionMatch m = re.match(description);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

QString ReprintSource::reprintOrderNumber() const { return orderNumber + QStringLiteral(" · BẢN IN LẠI"); }

QList<BillHistoryEntry> filterBills(const QList<BillHistoryEntry> &entries, const QString &query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return entries;
    static const QRegularExpression amountForm(QStringLiteral(R"(^[0-9.,\s]+(đ|d|k)?$)"));
    static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
    // The query is already trimmed and in lower case, so "1.250K" arrives as "1.250k" and leaves
    // the digits "1250", which are found in an amount of 1250000. The suffix isn't multiplied out:
    // "50k" also keeps an amount of 500. "12 abc" doesn't fit the form and searches text only.
    const bool amount = amountForm.match(q).hasMatch();
    const QString digits = amount ? QString(q).remove(notDigit) : QString();
    const QString folded = removeDiacritics(q);
    QList<BillHistoryEntry> out;
    for (const BillHistoryEntry &e : entries) {
        // An amount query is tried against the text too, so digits of an order number also match.
        // The check for empty digits matters for a query such as ".,", which fits the amount form
        // but has none: contains() with empty text is true for every entry.
        if (e.searchKey.contains(folded) || (!digits.isEmpty() && e.amount.toString().contains(digits)))
            out.append(e);
    }
    return out;
}

// Keeps a plain pointer, so the services must outlive the repository.
BillHistoryRepository::BillHistoryRepository(AppServices &services) : m_services(&services) {}

// An absent and a blank store id are refused alike. No member is touched after the await, so there
// is no guard here; callers check their own once this returns.
QCoro::Task<QString> BillHistoryRepository::storeId() const {
    const std::shared_ptr<const Preferences> preferences = m_services->preferencesPtr();
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
    const QString id = info.storeId.value_or(QString()).trimmed();
    if (id.isEmpty()) throw AppException(QStringLiteral("Chưa xác định cửa hàng"));
    co_return id;
}

QCoro::Task<QList<BillHistoryEntry>> BillHistoryRepository::listBills(qint64 fromMs, qint64 toMs) const {
    const AwaitGuard guard(this);
    const QString store = co_await storeId();
    guard.require();
    SupabaseClient &client = clientOf(m_services);
    const AwaitGuard live(this, &client);
    QList<BillHistoryEntry> entries;
    QSet<QString> seen;
    // Asks for 0–999, then 1000–1999 and so on, at most 20 requests with these constants.
    for (int from = 0; from < kMaxBills; from += kPageSize) {
        PostgrestQuery q = client.from(QStringLiteral("finance_records"));
        // Rows without a checkout reference are filtered out, since loadSource would have no id to
        // look up. The second sort on id fixes the order of rows with equal times; without it they
        // could swap places between pages and be missed.
        q.select(QStringLiteral("id,checkout_reference_id,description,amount,recorded_at"))
            .eq(QStringLiteral("store_id"), store)
            .eq(QStringLiteral("type"), QStringLiteral("income"))
            .eq(QStringLiteral("is_auto"), true)
            .notFilter(QStringLiteral("checkout_reference_id"), QStringLiteral("is"), QJsonValue::Null)
            .gte(QStringLiteral("recorded_at"), utcIso(fromMs))
            .lt(QStringLiteral("recorded_at"), utcIso(toMs))
            .order(QStringLiteral("recorded_at"), false)
            .order(QStringLiteral("id"), false)
            .range(from, from + kPageSize - 1);
        const QJsonArray rows = co_await rowsOf(q);
        live.require();
        for (const QJsonValue &v : rows) {
            BillHistoryEntry e = entryOf(v.toObject());
            // Rows inserted while paging shift later pages; a row met twice is listed once.
            if (seen.contains(e.id)) continue;
            seen.insert(e.id);
            entries.append(std::move(e));
        }
        // A page that isn't full is the last one; when the count is an exact multiple of
        // kPageSize, one more request returns an empty page. kPageSize must therefore not exceed
        // the number of rows the server allows in one reply, or the list would end after the first
        // page.
        if (rows.size() < kPageSize) break;
    }
    co_return entries;
}

QCoro::Task<ReprintSource> BillHistoryRepository::loadSource(QString checkoutReferenceId) const {
    const AwaitGuard guard(this);
    const QString store = co_await storeId();
    guard.require();
    SupabaseClient &client = clientOf(m_services);
    const AwaitGuard live(this, &client);
    // Both ids are UUIDs: any other text names no sale, and would only make the back end refuse.
    if (QUuid::fromString(checkoutReferenceId).isNull()) throw BillNotFound();

    PostgrestQuery orderQuery = client.from(QStringLiteral("orders"));
    orderQuery.select(QStringLiteral("id,order_number,created_at,subtotal,total_amount,total,payment_method"))
        .eq(QStringLiteral("store_id"), store)
        .eq(QStringLiteral("id"), checkoutReferenceId);
    const std::optional<QJsonObject> order = co_await oneRow(orderQuery);
    live.require();
    // A counter sale: one order holds everything needed, and tableLabel and surcharge keep their
    // defaults.
    if (order) {
        PostgrestQuery items = client.from(QStringLiteral("order_items"));
        items.select(QStringLiteral("name,product_name,qty,quantity,unit_price"))
            .eq(QStringLiteral("store_id"), store)
            .eq(QStringLiteral("order_id"), checkoutReferenceId);
        const QJsonArray itemRows = co_await rowsOf(items);
        live.require();
        const RowReader r(*order, QStringLiteral("orders"));
        ReprintSource s;
        s.lines = linesOf(itemRows);
        // Without an order number, the first eight characters of the id identify the bill; the
        // settlement branch does the same in upper case.
        s.orderNumber = r.optionalText(QStringLiteral("order_number")).value_or(checkoutReferenceId.left(8));
        s.paidTime = paidTimeOf(r);
        // The stored subtotal wins, even if the lines add up to something else; they are summed
        // only when it is absent.
        const std::optional<Decimal> subtotal = r.optionalNumber(QStringLiteral("subtotal"));
        s.subtotal = subtotal ? subtotal->roundedTo(0) : sumOf(s.lines);
        // total is read only when total_amount is absent; with neither, the bill's total is zero.
        std::optional<Decimal> total = r.optionalNumber(QStringLiteral("total_amount"));
        if (!total) total = r.optionalNumber(QStringLiteral("total"));
        s.total = wholeDong(total);
        s.paymentMethod = r.optionalText(QStringLiteral("payment_method"));
        co_return s;
    }

    PostgrestQuery settlementQuery = client.from(QStringLiteral("payment_settlements"));
    settlementQuery.select(QStringLiteral("id,session_id,subtotal,surcharge,total_amount,payment_method,created_at"))
        .eq(QStringLiteral("store_id"), store)
        .eq(QStringLiteral("id"), checkoutReferenceId);
    const std::optional<QJsonObject> settlement = co_await oneRow(settlementQuery);
    live.require();
    if (!settlement) throw BillNotFound();
    const RowReader r(*settlement, QStringLiteral("payment_settlements"));
    ReprintSource s;
    QStringList numbers;
    QJsonArray orderIds;
    // A settlement without a session has no orders to follow, so it yields no lines and no table,
    // only the figures and time of its own row.
    if (const std::optional<QString> session = r.optionalText(QStringLiteral("session_id"))) {
        PostgrestQuery links = client.from(QStringLiteral("ban_session_orders"));
        links.select(QStringLiteral("order_id"))
            .eq(QStringLiteral("store_id"), store)
            .eq(QStringLiteral("session_id"), *session);
        const QJsonArray linkRows = co_await rowsOf(links);
        live.require();
        for (const QJsonValue &v : linkRows) {
            const QString id = RowReader(v.toObject(), QStringLiteral("ban_session_orders")).requiredText(QStringLiteral("order_id"));
            // Several links can name the same order; keeping each id once keeps the list sent to
            // the later queries short.
            if (!orderIds.contains(id)) orderIds.append(id);
        }
        if (!orderIds.isEmpty()) {
            PostgrestQuery orders = client.from(QStringLiteral("orders"));
            // Newest order first, which is also the sequence in which the numbers are joined on
            // the bill.
            orders.select(QStringLiteral("order_number"))
                .eq(QStringLiteral("store_id"), store)
                .in(QStringLiteral("id"), orderIds)
                .order(QStringLiteral("created_at"), false);
            const QJsonArray orderRows = co_await rowsOf(orders);
            live.require();
            for (const QJsonValue &v : orderRows) {
                const std::optional<QString> number =
                    RowReader(v.toObject(), QStringLiteral("orders")).optionalText(QStringLiteral("order_number"));
                if (number && !number->isEmpty()) numbers.append(*number);
            }
        }
        PostgrestQuery sessionQuery = client.from(QStringLiteral("ban_sessions"));
        sessionQuery.select(QStringLiteral("table_id")).eq(QStringLiteral("store_id"), store).eq(QStringLiteral("id"), *session);
        const std::optional<QJsonObject> sessionRow = co_await oneRow(sessionQuery);
        live.require();
        // A missing session row, table id or table row isn't an error: the bill just carries no
        // table label.
        const std::optional<QString> tableId =
            sessionRow ? RowReader(*sessionRow, QStringLiteral("ban_sessions")).optionalText(QStringLiteral("table_id"))
                       : std::nullopt;
        if (tableId) {
            PostgrestQuery tableQuery = client.from(QStringLiteral("ban_dining_tables"));
            tableQuery.select(QStringLiteral("label,name")).eq(QStringLiteral("store_id"), store).eq(QStringLiteral("id"), *tableId);
            const std::optional<QJsonObject> table = co_await oneRow(tableQuery);
            live.require();
            if (table) {
                const RowReader t(*table, QStringLiteral("ban_dining_tables"));
                // Trimmed before the test, so a label of blanks gives way to the name; if both are
                // blank the label stays unset.
                const QString label = t.optionalText(QStringLiteral("label")).value_or(QString()).trimmed();
                const QString name = t.optionalText(QStringLiteral("name")).value_or(QString()).trimmed();
                if (!label.isEmpty()) s.tableLabel = label;
                else if (!name.isEmpty()) s.tableLabel = name;
            }
        }
    }
    // Fetches the lines of all linked orders in one request. It is skipped when there are none,
    // leaving the bill without lines.
    if (!orderIds.isEmpty()) {
        PostgrestQuery items = client.from(QStringLiteral("order_items"));
        items.select(QStringLiteral("name,product_name,qty,quantity,unit_price"))
            .eq(QStringLiteral("store_id"), store)
            .in(QStringLiteral("order_id"), orderIds);
        const QJsonArray itemRows = co_await rowsOf(items);
        s.lines = linesOf(itemRows);
    }
    // Two orders print as "MV-12345678-43 + MV-12345678-42"; with no usable number, an id starting
    // "3f2a9c10" prints as "3F2A9C10".
    s.orderNumber = numbers.isEmpty() ? checkoutReferenceId.left(8).toUpper() : numbers.join(QStringLiteral(" + "));
    s.paidTime = paidTimeOf(r);
    const std::optional<Decimal> subtotal = r.optionalNumber(QStringLiteral("subtotal"));
    s.subtotal = subtotal ? subtotal->roundedTo(0) : sumOf(s.lines);
    s.surcharge = wholeDong(r.optionalNumber(QStringLiteral("surcharge")));
    // Taken from the settlement as stored, not worked out from subtotal and surcharge, so the
    // reprint shows the total that was recorded.
    s.total = wholeDong(r.optionalNumber(QStringLiteral("total_amount")));
    s.paymentMethod = r.optionalText(QStringLiteral("payment_method"));
    co_return s;
}

const Provider<std::shared_ptr<BillHistoryRepository>> billHistoryRepositoryProvider{
    QStringLiteral("billHistoryRepositoryProvider"),
    [](Ref &ref) { return std::make_shared<BillHistoryRepository>(appServices(ref)); }};
