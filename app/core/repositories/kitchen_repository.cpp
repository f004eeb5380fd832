/*
 * Reads kitchen tickets, their lines and void notices from the server, streams them to screens and
 * writes status changes back. A ticket stream finds its store, loads the board once, then reloads
 * it on change events and on a timer, while the day's list is read a single time. Streams of one
 * repository share a line cache and one channel per store, so each stream must give up its place
 * when it ends. Status writes go to the ticket first, then to its lines, then to the linked
 * session lines. After a wait, code checks that the stream or the services still exist before
 * using them.
 */
#include "core/repositories/kitchen_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/clock/clock.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/services/json_fields.h"
#include "core/services/session_keys.h"
#include "core/services/store_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/server_time.h"

using namespace std::chrono_literals;

namespace {

const QString kTickets = QStringLiteral("kitchen_tickets");
const QString kTicketItems = QStringLiteral("kitchen_ticket_items");
const QString kSessions = QStringLiteral("ban_sessions");
const QString kSessionItems = QStringLiteral("ban_session_items");
const QString kVoidLogs = QStringLiteral("void_audit_logs");

[[noreturn]] void malformed(const QString &key) {
    throw AppException(QStringLiteral("Dữ liệu máy chủ không hợp lệ: ") + key);
}

// A number column: absent or null gives the fallback, anything but a number is refused.
double numberOr(const QJsonObject &map, const QString &key, double fallback) {
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isDouble()) malformed(key);
    return v.toDouble();
}

// Absent and null stay apart from a value that cannot be read: the first two give nullopt, the
// last gives 0 through toMs, which later age checks treat as a time long past.
std::optional<qint64> optionalMs(const QJsonObject &map, const QString &key) {
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return kitchen_detail::toMs(v);
}

// One-column write values, built outside the coroutines that send them.
QJsonObject one(const QString &column, const QJsonValue &value) {
    QJsonObject o;
    o.insert(column, value);
    return o;
}

// Only the move into dang_lam stamps started_at and only the move into xong stamps done_at. With
// other statuses the status column is written alone and both times stay as they are in the row.
QJsonObject statusWrite(const QString &status, const QString &now) {
    QJsonObject values = one(QStringLiteral("status"), status);
    if (status == kitchen_status::dangLam) values.insert(QStringLiteral("started_at"), now);
    if (status == kitchen_status::xong) values.insert(QStringLiteral("done_at"), now);
    return values;
}

// done_at is sent as an explicit JSON null, because a column left out of an update keeps its value
// and the ticket would go on carrying its old finish time. started_at is left out on purpose of
// that same rule, so the first start time survives a reopening.
QJsonObject reopenWrite() {
    QJsonObject o = one(QStringLiteral("status"), kitchen_status::dangLam);
    o.insert(QStringLiteral("done_at"), QJsonValue::Null);
    return o;
}

QJsonObject statusDetails(const QString &ticketId, const QString &status) {
    QJsonObject o = one(QStringLiteral("ticket_id"), ticketId);
    o.insert(QStringLiteral("status"), status);
    return o;
}

// Time filters and written times go out as UTC text, so the device's time zone does not shift the
// windows compared on the server.
QString isoUtc(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Looks the client up at each call and turns a missing one into an error. The reference is good
// only while the services live, so a coroutine that keeps it over a wait needs a guard.
SupabaseClient &db(AppServices &services) {
    SupabaseClient *client = services.client();
    if (!client) throw StateError(QStringLiteral("Không kết nối được server."));
    return *client;
}

// An answer that is not an array counts as no rows, so callers can loop over the result without a
// check of their own.
QJsonArray rowsOf(const QJsonValue &data) { return data.isArray() ? data.toArray() : QJsonArray(); }

// A read that has not answered within `limit` fails as a time-out.
QCoro::Task<QJsonArray> rowsWithin(PostgrestQuery query, std::chrono::milliseconds limit) {
    // The query is taken by value and so lives in this coroutine's frame until the answer is in. A
    // time-out comes back as an empty optional, which is turned into an exception so that callers
    // handle slow and failed reads in one catch.
    QCoro::Task<PostgrestResponse> request = query.execute();
    auto answer = co_await withTimeout(std::move(request), limit);
    if (!answer) throw AppException(QStringLiteral("TimeoutException after ") + QString::number(limit.count()) +
                                    QStringLiteral(" ms"));
    co_return rowsOf(answer->data);
}

// An empty string stands for a line without a session line. Callers test for it before they put
// the id in a filter.
QString sessionItemIdOf(const QJsonObject &row) {
    const QJsonValue v = row.value(QStringLiteral("session_item_id"));
    return v.isString() ? v.toString() : QString();
}

// Rank for the board's sort: waiting first, then running, then finished. Cancelled tickets and
// statuses not named here share rank 9 and so come last.
int statusOrder(const QString &status) {
    if (status == kitchen_status::cho) return 0;
    if (status == kitchen_status::dangLam) return 1;
    if (status == kitchen_status::xong) return 2;
    return 9;
}

QString debugText(const std::exception_ptr &e) { return errorText(e); }

// A list of modifiers in `text`, when it holds one.
std::optional<QJsonArray> modifierList(const std::optional<QString> &text) {
    // Free text and modifier lists can sit in the same column, so the text must both open with a
    // bracket and parse as a JSON array. For example, ["a","b"] gives a list of two, while "no
    // ice" and "[no ice" give nullopt.
    if (!text || !text->trimmed().startsWith(QLatin1Char('['))) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    return doc.array();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

qint64 kitchen_detail::toMs(const QJsonValue &value) {
    // Takes a time either as milliseconds or as server time text, and gives 0 for whatever it
    // cannot read instead of throwing.
    if (value.isDouble()) {
        const double d = value.toDouble();
        // JSON has one number type: a whole value is the integer the server sent.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return qint64(d);
        return 0;
    }
    if (value.isString()) {
        const std::optional<QDateTime> parsed = parseServerTime(value.toString());
        return parsed ? parsed->toMSecsSinceEpoch() : 0;
    }
    return 0;
}

KitchenTicketModel KitchenTicketModel::fromMap(const QJsonObject &map) {
    using namespace json_fields;
    KitchenTicketModel t;
    t.id = requiredString(map, QStringLiteral("id"));
    t.storeId = requiredString(map, QStringLiteral("store_id"));
    t.tableId = optionalString(map, QStringLiteral("table_id"));
    t.tableLabel = optionalString(map, QStringLiteral("table_label"));
    t.zoneId = optionalString(map, QStringLiteral("zone_id"));
    t.zoneLabel = optionalString(map, QStringLiteral("zone_label"));
    t.note = optionalString(map, QStringLiteral("note"));
    // order_note is only a fallback: it is read when the note column gave no value, so a note that
    // is present wins.
    if (!t.note) t.note = optionalString(map, QStringLiteral("order_note"));
    t.status = stringOr(map, QStringLiteral("status"), kitchen_status::cho);
    t.sentAt = kitchen_detail::toMs(map.value(QStringLiteral("sent_at")));
    t.startedAt = optionalMs(map, QStringLiteral("started_at"));
    t.doneAt = optionalMs(map, QStringLiteral("done_at"));
    t.stationCode = optionalString(map, QStringLiteral("station_code"));
    t.sessionId = optionalString(map, QStringLiteral("session_id"));
    // The column may arrive as a fraction and is cut toward zero, so 2.9 becomes round 2. An
    // absent or null column gives round 1, but text in it throws through numberOr.
    const double round = numberOr(map, QStringLiteral("round"), 1);
    t.round = std::isfinite(round) ? int(std::trunc(round)) : 1;
    return t;
}

// Changes the status alone. startedAt and doneAt keep their old values, so the copy does not match
// what updateStatus writes to the server until the ticket is read again.
KitchenTicketModel KitchenTicketModel::copyWith(const QString &newStatus) const {
    KitchenTicketModel copy = *this;
    copy.status = newStatus;
    return copy;
}

// The cancelled flag is passed in because the ticket line's row is not where it comes from:
// fetchActiveTickets works it out from the linked session line. A missing id or ticket id is an
// error, while the other fields fall back to defaults, such as a quantity of 1.
KitchenTicketItemModel KitchenTicketItemModel::fromMap(const QJsonObject &map, bool isCancelled) {
    using namespace json_fields;
    KitchenTicketItemModel i;
    i.id = requiredString(map, QStringLiteral("id"));
    i.ticketId = requiredString(map, QStringLiteral("ticket_id"));
    i.productId = stringOr(map, QStringLiteral("product_id"), QString());
    i.productName = stringOr(map, QStringLiteral("product_name"), QString());
    i.quantity = numberOr(map, QStringLiteral("quantity"), 1.0);
    i.note = optionalString(map, QStringLiteral("note"));
    i.freeNote = optionalString(map, QStringLiteral("free_note"));
    i.kitchenNote = optionalString(map, QStringLiteral("kitchen_note"));
    i.modifiersJson = optionalString(map, QStringLiteral("modifiers_json"));
    i.stationCode = optionalString(map, QStringLiteral("station_code"));
    i.done = boolOr(map, QStringLiteral("done"), false);
    i.sessionItemId = optionalString(map, QStringLiteral("session_item_id"));
    i.isCancelled = isCancelled;
    return i;
}

// Dropping the cancelled flag along with the change matters to callers that show this copy: the
// mark returns only when a later fetch builds the line anew.
KitchenTicketItemModel KitchenTicketItemModel::copyWithDone(bool newDone) const {
    KitchenTicketItemModel copy = *this;
    copy.done = newDone;
    copy.isCancelled = false;
    return copy;
}

// 900000 ms is 15 minutes, and the limit itself is out: an age of 899999 ms is recent, 900000 ms
// is not. A cancelled ticket without a doneAt is never recent.
bool isRecentCancelledTicket(const KitchenTicketModel &ticket, qint64 nowMs) {
    return ticket.status == kitchen_status::huy && ticket.doneAt && nowMs - *ticket.doneAt < 900000;
}

bool holdsModifierList(const std::optional<QString> &text) { return modifierList(text).has_value(); }

// The note column is tried first, since a line may carry its modifiers there. Once saveItemNote
// has put a real note in that column, the list is found in modifiersJson instead. With neither
// holding a list the result is empty.
QJsonArray itemModifiers(const KitchenTicketItemModel &item) {
    if (auto list = modifierList(item.kitchenNote)) return *list;
    if (auto list = modifierList(item.modifiersJson)) return *list;
    return {};
}

// Goes by the first character alone, without parsing, so that a modifier list never shows up as a
// cook's note. Text that opens with a bracket but is not valid JSON is therefore held back too.
QString itemKitchenNote(const KitchenTicketItemModel &item) {
    const QString note = item.kitchenNote.value_or(QString()).trimmed();
    return note.startsWith(QLatin1Char('[')) ? QString() : note;
}

// ---------------------------------------------------------------------------------------------
// Void notices

const QRegularExpression &VoidNoticeModel::labelRe() {
    // Splits a stored label into the part before the bracket and the kind of void. "Bàn 5 (Giảm
    // món: Trà)" gives "Bàn 5" and "Giảm món". Both spellings of "Huỷ" are accepted. The static is
    // built once and shared by all notices.
    static const QRegularExpression re(QStringLiteral("^(.+) \\((Giảm món|Món|H(?:uỷ|ủy) phiếu bếp)[:)]"));
    return re;
}

VoidNoticeModel VoidNoticeModel::fromMap(const QJsonObject &map) {
    using namespace json_fields;
    VoidNoticeModel n;
    n.id = requiredString(map, QStringLiteral("id"));
    n.referenceId = stringOr(map, QStringLiteral("reference_id"), QString());
    const QString label = stringOr(map, QStringLiteral("label"), QString());
    // A label that does not fit the pattern is kept whole, and the notice then counts as a
    // cancellation, since only the captured "Giảm món" sets isReduce.
    const QRegularExpressionMatch m = labelRe().match(label);
    n.label = m.hasMatch() ? m.captured(1) : label;
    n.isReduce = m.hasMatch() && m.captured(2) == QStringLiteral("Giảm món");
    n.reason = stringOr(map, QStringLiteral("reason"), QString());
    n.approvedByName = stringOr(map, QStringLiteral("approved_by_name"), QString());
    const QJsonValue details = map.value(QStringLiteral("details_json"));
    // The column is JSON kept as text; older rows may hold the list itself.
    QJsonArray list;
    // Text that does not parse yields an empty array, so the notice is still shown, only without
    // items, and shortLabel falls back to its general wording.
    if (details.isArray()) list = details.toArray();
    else if (details.isString()) list = QJsonDocument::fromJson(details.toString().toUtf8()).array();
    for (const QJsonValue &entry : list) {
        if (!entry.isObject()) continue;
        const QJsonObject o = entry.toObject();
        VoidNoticeItem item;
        const QJsonValue name = o.value(QStringLiteral("product_name"));
        // The name is turned into text whatever its JSON type, so an odd entry still shows
        // something: 7 becomes "7", true becomes "true", and a nested object or list becomes
        // compact JSON. Null or absent leaves the name as it was created.
        if (name.isString()) item.productName = name.toString();
        else if (name.isDouble()) item.productName = QString::number(name.toDouble(), 'g', 15);
        else if (name.isBool()) item.productName = name.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (!name.isUndefined() && !name.isNull())
            item.productName = QString::fromUtf8(QJsonDocument(name.isArray() ? QJsonDocument(name.toArray())
                                                                              : QJsonDocument(name.toObject()))
                                                     .toJson(QJsonDocument::Compact));
        // A missing quantity is 0 here, not 1 as on a ticket line. One that is present but not a
        // number throws, which ends the parsing of this notice and, in fetchVoidNotices, of the
        // whole list being read.
        item.quantity = numberOr(o, QStringLiteral("quantity"), 0);
        n.items.append(item);
    }
    return n;
}

namespace {
// Whole quantities are printed without a decimal part or exponent: 2.0 gives "2" and 1.5 gives
// "1.5". The bound of 1e15 keeps the cast in range and within what a double holds exactly.
QString quantityText(double q) {
    if (q == std::floor(q) && std::fabs(q) < 1e15) return QString::number(qint64(q));
    return QString::number(q, 'g', 15);
}
}  // namespace

// The wording depends on the number of items. None gives "❌ Huỷ món", a single one gives ❌ Huỷ ×2
// "Trà", and several give "❌ Huỷ: Trà ×2, Phở ×1". A reduction swaps the prefix for "✏️ Giảm".
QString VoidNoticeModel::shortLabel() const {
    const QString prefix = isReduce ? QStringLiteral("✏️ Giảm") : QStringLiteral("❌ Huỷ");
    if (items.isEmpty()) return prefix + QStringLiteral(" món");
    if (items.size() == 1)
        return prefix + QStringLiteral(" ×") + quantityText(items.first().quantity) + QStringLiteral(" \"") +
               items.first().productName + QLatin1Char('"');
    QStringList parts;
    for (const VoidNoticeItem &i : items) parts << i.productName + QStringLiteral(" ×") + quantityText(i.quantity);
    return prefix + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

namespace {

// State of one running notice stream. The stop function and the running coroutines own it through
// shared pointers. It owns the channel and the timer in turn, so their callbacks hold it weakly,
// as a strong pointer there would form a cycle and keep it alive for good.
struct VoidWatch {
    std::shared_ptr<Stream<QList<VoidNoticeModel>>::Handlers> handlers;
    // The root's services, and their token taken when the watch began: a later read or the
    // watch's end may come after the root has gone.
    AppServices *services = nullptr;
    std::weak_ptr<const int> servicesAlive;
    QString storeId;
    RealtimeChannelPtr channel;
    ClockTimerPtr poll;
    bool closed = false;
};

// Reads the whole window anew and hands over a full list, so a listener replaces what it had
// instead of merging. Failures are logged and not passed on: the listener keeps its previous list
// until a later read succeeds.
QCoro::Task<> fetchVoidNotices(std::shared_ptr<VoidWatch> w) {
    try {
        // The window is 1800 seconds, so notices of the last 30 minutes are read, counted back
        // from the moment of this fetch.
        const QString since = isoUtc(Clock::now().addSecs(-1800));
        const std::function<QCoro::Task<QJsonArray>(int, int)> fetch = [w, since](int from, int to) -> QCoro::Task<QJsonArray> {
            // The page reader passes its captures to an inner coroutine as parameters. Parameters
            // are copied into the coroutine's frame, while captures stay in the lambda object,
            // which may be gone when the coroutine resumes.
            return [](std::shared_ptr<VoidWatch> w, QString since, int from, int to) -> QCoro::Task<QJsonArray> {
                const AwaitGuard live(w->servicesAlive);
                live.require();
                // Rows are also ordered by id because several can share a created_at. Without a
                // fixed order among equals, a row could appear on two pages or on none.
                PostgrestQuery q = db(*w->services)
                                       .from(kVoidLogs)
                                       .select()
                                       .eq(QStringLiteral("store_id"), w->storeId)
                                       .gte(QStringLiteral("created_at"), since)
                                       .order(QStringLiteral("created_at"), false)
                                       .order(QStringLiteral("id"), false)
                                       .range(from, to);
                const auto answer = co_await q.execute();
                co_return rowsOf(answer.data);
            }(w, since, from, to);
        };
        const QJsonArray rows = co_await fetchAllPages(fetch);
        // The stream may have been stopped while the pages were loading, and its handlers must not
        // be called after that.
        if (w->closed) co_return;
        qDebug().noquote() << "[KitchenRepo] voidNotices fetch → " + QString::number(rows.size()) + " rows";
        QList<VoidNoticeModel> list;
        for (const QJsonValue &r : rows) list.append(VoidNoticeModel::fromMap(r.toObject()));
        if (!w->closed && w->handlers->onData) w->handlers->onData(list);
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] watchVoidNotices fetch err: " + debugText(std::current_exception());
    }
}

// The first list is fetched before the channel is opened, so the listener does not wait for the
// subscription. The timer is set up outside the try block and therefore runs even when the channel
// could not be opened.
QCoro::Task<> startVoidWatch(std::shared_ptr<VoidWatch> w) {
    const AwaitGuard live(w->servicesAlive);
    co_await fetchVoidNotices(w);
    // Needed before anything is opened: if the stop function ran during the fetch, it found no
    // channel or timer to release, and ones created now would be left running.
    if (w->closed || !live) co_return;
    try {
        SupabaseClient &client = db(*w->services);
        w->channel = client.channel(QStringLiteral("void_notices_") + w->storeId);
        std::weak_ptr<VoidWatch> weak = w;
        w->channel
            ->onPostgresChanges(QStringLiteral("INSERT"), QStringLiteral("public"), kVoidLogs,
                                QStringLiteral("store_id=eq.") + w->storeId,
                                [weak](const QJsonObject &) {
                                    auto s = weak.lock();
                                    if (!s || s->closed) return;
                                    qDebug().noquote() << "[KitchenRepo] void_notice Realtime INSERT received";
                                    // The inserted row itself is ignored. Reading the window again
                                    // runs every notice through the same query and parsing.
                                    detach(fetchVoidNotices(s), QStringLiteral("KitchenRepo"));
                                })
            .subscribe([](RealtimeSubscribeStatus status, const QString &error) {
                qDebug().noquote() << "[KitchenRepo] void_notices channel status: " + QString::number(int(status)) +
                                          " err=" + error;
            });
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] void_notices channel error: " + debugText(std::current_exception());
    }
    std::weak_ptr<VoidWatch> weak = w;
    // The 45-second timer picks up inserts that the channel did not deliver. It also lets notices
    // drop off once they are older than the window, for which no insert event arrives.
    w->poll = Clock::periodic(45s, [weak] {
        auto s = weak.lock();
        if (s && !s->closed) detach(fetchVoidNotices(s), QStringLiteral("KitchenRepo"));
    });
}

// A root that has gone took its client and the channels with it.
QCoro::Task<> leaveChannel(AppServices *services, std::weak_ptr<const int> servicesAlive, RealtimeChannelPtr channel) {
    // A null channel is accepted, so callers can pass on the result of unlisten unchecked. The
    // token is tested before the services pointer is touched, since that pointer dangles once the
    // token has expired.
    if (!channel || servicesAlive.expired()) co_return;
    if (SupabaseClient *client = services->client()) co_await client->removeChannel(channel);
}

}  // namespace

// Each start of the stream builds its own VoidWatch. The services must still be alive at that
// moment, because their token is taken then; from there on the token decides whether they may be
// used.
Stream<QList<VoidNoticeModel>> watchVoidNotices(AppServices &services, QString storeId) {
    AppServices *svc = &services;
    return Stream<QList<VoidNoticeModel>>([svc, storeId](auto handlers) -> std::function<void()> {
        auto w = std::make_shared<VoidWatch>();
        w->handlers = handlers;
        w->services = svc;
        w->servicesAlive = svc->alive();
        w->storeId = storeId;
        detach(startVoidWatch(w), QStringLiteral("KitchenRepo"));
        return [w] {
            // The flag is set first so that reads still under way end without calling the
            // handlers.
            w->closed = true;
            if (w->poll) w->poll->cancel();
            // The exchange empties the member while passing the channel on, so running the stop
            // function again would find nothing to leave.
            detach(leaveChannel(w->services, w->servicesAlive, std::exchange(w->channel, nullptr)),
                   QStringLiteral("KitchenRepo"));
        };
    });
}

// ---------------------------------------------------------------------------------------------
// Repository

struct KitchenRepository::Shared {
    // The last lines seen for each ticket, by ticket id, and only where there were some.
    // fetchActiveTickets falls back on them when a read brings no lines for a ticket it still
    // shows.
    QHash<QString, QList<KitchenTicketItemModel>> itemsCache;
    // Session line ids found cancelled by the latest check that succeeded. When a check fails the
    // earlier set stays in use, so the marks do not flicker off.
    QSet<QString> cancelledLines;
    // One "kitchen_<store>" channel for every stream of the store. The back end keeps one join
    // per name on a connection (a second join replaces the first), so the screen's list and the
    // ready notifications hear every change through this one, each stream refreshing itself.
    struct Channel {
        RealtimeChannelPtr channel;
        std::map<quint64, std::function<void()>> listeners;
    };
    QHash<QString, Channel> channels;
    // Counting starts at 1 because a TicketWatch uses 0 to say that it has no place on the
    // channel.
    quint64 nextListener = 1;

    // Registers a callback and returns the id that unlisten needs to take it off again. The
    // channel is opened by the store's first listener; later ones only join the map.
    quint64 listen(SupabaseClient &client, const QString &storeId, std::function<void()> onChange) {
        Channel &c = channels[storeId];
        const quint64 id = nextListener++;
        c.listeners.emplace(id, std::move(onChange));
        if (!c.channel) {
            c.channel = client.channel(QStringLiteral("kitchen_") + storeId);
            // The channel is held by this object and holds the callback, so a strong pointer here
            // would keep both alive in a cycle.
            std::weak_ptr<Shared> weak = self;
            auto fanOut = [weak, storeId](const QJsonObject &) {
                auto s = weak.lock();
                // An event can still arrive after the last listener has left. The lookup comes
                // first because indexing the hash would create an empty entry for the store.
                if (!s || !s->channels.contains(storeId)) return;
                // The loop runs over a copy, since a callback may add or remove listeners and so
                // change the map while it is being walked.
                const auto listeners = s->channels[storeId].listeners;
                for (const auto &[key, fn] : listeners) fn();
            };
            const QString filter = QStringLiteral("store_id=eq.") + storeId;
            // Tickets and their lines feed the same callback, so a change of any kind in either
            // table makes each listener reload.
            c.channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), kTickets, filter, fanOut)
                .onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), kTicketItems, filter, fanOut)
                .subscribe();
        }
        return id;
    }
    // The channel, when its last listener left (to be left by the caller).
    RealtimeChannelPtr unlisten(const QString &storeId, quint64 id) {
        auto it = channels.find(storeId);
        if (it == channels.end()) return nullptr;
        it->listeners.erase(id);
        if (!it->listeners.empty()) return nullptr;
        // The channel is copied out before the entry is erased, because the erase destroys the
        // entry that holds it.
        RealtimeChannelPtr channel = it->channel;
        channels.erase(it);
        return channel;
    }
    // Set by the repository's constructor. It is weak, as an object that owned itself would never
    // be freed.
    std::weak_ptr<Shared> self;
};

namespace {

// State of one running ticket stream, held strongly by its coroutines and stop function and weakly
// by the callbacks of the timer and the shared channel. storeId is empty until the store has been
// found.
struct TicketWatch {
    std::shared_ptr<Stream<QList<TicketWithItems>>::Handlers> handlers;
    // The root's services, and their token taken when the watch began: a refresh or the watch's
    // end may come after the root has gone.
    AppServices *services = nullptr;
    std::weak_ptr<const int> servicesAlive;
    std::shared_ptr<KitchenRepository::Shared> shared;
    QString storeId;
    quint64 listener = 0;  // its place on the store's shared channel
    ClockTimerPtr poll;
    // The latest list read without an error, sent again when a refresh fails so that the board
    // does not go blank. Unset until the first read succeeds.
    std::optional<QList<TicketWithItems>> last;
    bool closed = false;

    void emitList(const QList<TicketWithItems> &list) {
        if (!closed && handlers->onData) handlers->onData(list);
    }
};

// A failure, an answer later than 2 seconds and an empty id all end as nullopt, so callers have a
// single case of "no store" to handle. The local shared pointer keeps the preferences alive during
// the wait.
QCoro::Task<std::optional<QString>> resolveStoreId(AppServices *services) {
    try {
        std::shared_ptr<const Preferences> prefs = services->preferencesPtr();
        QCoro::Task<StoreInfo> lookup = StoreAuthService::getStoreInfo(prefs);
        auto info = co_await withTimeout(std::move(lookup), 2s);
        if (info && info->storeId && !info->storeId->isEmpty()) co_return info->storeId;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Builds the board from up to five reads: open sessions, active tickets, closed tickets, their
// lines, and the cancelled session lines. A failure in the first or the last is logged and
// tolerated; one in the others reaches the caller, since a partial board would look like missing
// orders.
QCoro::Task<QList<TicketWithItems>> fetchActiveTickets(AppServices *services,
                                                       std::shared_ptr<KitchenRepository::Shared> shared,
                                                       QString storeId) {
    SupabaseClient &client = db(*services);
    const AwaitGuard live(&client);
    const QDateTime now = Clock::now();
    // Tickets sent in the last 14400 seconds, 4 hours, are considered. A finished one is kept for
    // 900 seconds, 15 minutes, after it was done.
    const QString windowStart = isoUtc(now.addSecs(-14400));
    const QString doneLimit = isoUtc(now.addSecs(-900));

    // Unread when the read fails: a finished ticket then stays for its 15 minutes, as nothing
    // says its table has closed.
    std::optional<QSet<QString>> openSessions;
    try {
        PostgrestQuery q = client.from(kSessions)
                               .select(QStringLiteral("id"))
                               .eq(QStringLiteral("store_id"), storeId)
                               .eq(QStringLiteral("status"), QStringLiteral("open"));
        const QJsonArray rows = co_await rowsWithin(std::move(q), 4s);
        // The set is created only once an answer is in. An empty set means that no table is open
        // and hides finished tickets with a session, while an unset one means that this is unknown
        // and hides none of them.
        openSessions.emplace();
        for (const QJsonValue &r : rows) openSessions->insert(r.toObject().value(QStringLiteral("id")).toString());
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] fetch open sessions error: " + debugText(std::current_exception());
    }
    // Asked outside the try block, so that the exception for a gone client ends the fetch instead
    // of being logged as a failed read.
    live.require();

    // Every waiting and running ticket of the window is read; only finished and cancelled ones
    // are bounded to the 50 most recent, so a busy service never pushes an older waiting
    // ticket off the board. Finished tickets past their 15 minutes are not read at all.
    QJsonArray activeStatuses;
    activeStatuses << kitchen_status::cho << kitchen_status::dangLam;
    PostgrestQuery activeQuery = client.from(kTickets)
                                     .select()
                                     .eq(QStringLiteral("store_id"), storeId)
                                     .gte(QStringLiteral("sent_at"), windowStart)
                                     .in(QStringLiteral("status"), activeStatuses)
                                     .order(QStringLiteral("sent_at"), false);
    const QJsonArray activeRows = co_await rowsWithin(std::move(activeQuery), 5s);
    live.require();

    // Lets a closed ticket through on one of three grounds. At 12:00 the limit is 11:45: a ticket
    // done at 11:50 is read and one done at 11:40 is not. A finished ticket without a done_at is
    // read, a cancelled one without it is not, and statuses other than huy and xong pass by the
    // first condition.
    const QString closedFilter =
        QStringLiteral("status.not.in.(huy,xong),") + PostgrestQuery::condition(QStringLiteral("done_at"),
                                                                                 QStringLiteral("gte"), doneLimit) +
        QStringLiteral(",and(status.eq.xong,done_at.is.null)");
    PostgrestQuery closedQuery = client.from(kTickets)
                                     .select()
                                     .eq(QStringLiteral("store_id"), storeId)
                                     .gte(QStringLiteral("sent_at"), windowStart)
                                     .notFilter(QStringLiteral("status"), QStringLiteral("in"),
                                                QStringLiteral("(cho,dang_lam)"))
                                     .orFilter(closedFilter)
                                     .order(QStringLiteral("sent_at"), false)
                                     .limit(50);
    const QJsonArray closedRows = co_await rowsWithin(std::move(closedQuery), 5s);
    live.require();

    QList<KitchenTicketModel> tickets;
    QSet<QString> seen;
    QJsonArray allRows = activeRows;
    for (const QJsonValue &r : closedRows) allRows.append(r);
    for (const QJsonValue &r : allRows) {
            KitchenTicketModel t = KitchenTicketModel::fromMap(r.toObject());
            // The two ticket reads happen one after the other, so a ticket finished in between can
            // be in both. The first copy, from the active read, is kept, and the next refresh
            // shows the new status.
            if (seen.contains(t.id)) continue;
            seen.insert(t.id);
            tickets.append(std::move(t));
        }
    // Without tickets there is nothing to ask lines for, and the cached lines belong to tickets
    // that have left the board.
    if (tickets.isEmpty()) {
        shared->itemsCache.clear();
        co_return {};
    }

    QStringList ticketIds;
    for (const KitchenTicketModel &t : tickets) ticketIds << t.id;
    const QJsonArray idList = QJsonArray::fromStringList(ticketIds);
    // A page after the first is asked while the client may have gone with its services.
    SupabaseClient *linesClient = &client;
    const std::weak_ptr<const int> linesAlive = client.alive();
    // As with the notices, the captures go into an inner coroutine as parameters so that they
    // outlive the lambda. The token is tested before the raw client pointer is used for each page.
    const std::function<QCoro::Task<QJsonArray>(int, int)> fetchLines = [linesClient, linesAlive, idList](int from, int to) -> QCoro::Task<QJsonArray> {
        return [](SupabaseClient *client, std::weak_ptr<const int> alive, QJsonArray idList, int from, int to) -> QCoro::Task<QJsonArray> {
            SupabaseClient::requireAlive(alive);
            PostgrestQuery q = client->from(kTicketItems)
                                   .select()
                                   .in(QStringLiteral("ticket_id"), idList)
                                   .order(QStringLiteral("id"), true)
                                   .range(from, to);
            co_return co_await rowsWithin(std::move(q), 5s);
        }(linesClient, linesAlive, idList, from, to);
    };
    const QJsonArray lineRows = co_await fetchAllPages(fetchLines);
    live.require();

    // The rows arrive newest first and are turned round here: by status rank, then oldest first,
    // so the ticket that has waited longest leads its group.
    std::stable_sort(tickets.begin(), tickets.end(), [](const KitchenTicketModel &a, const KitchenTicketModel &b) {
        const int oa = statusOrder(a.status), ob = statusOrder(b.status);
        if (oa != ob) return oa < ob;
        return a.sentAt < b.sentAt;
    });

    // The clock is read again because the requests above may have taken seconds, and the age
    // checks below should go by the present time.
    const qint64 nowMs = Clock::nowMs();
    // Forgets the lines of tickets that were not read this time, so the cache cannot grow with
    // each ticket of the day.
    for (auto it = shared->itemsCache.begin(); it != shared->itemsCache.end();)
        it = seen.contains(it.key()) ? std::next(it) : shared->itemsCache.erase(it);

    QList<KitchenTicketModel> kept;
    for (const KitchenTicketModel &t : tickets) {
        if (t.status == kitchen_status::huy) {
            if (isRecentCancelledTicket(t, nowMs)) kept.append(t);
            continue;
        }
        if (t.status != kitchen_status::xong) {
            kept.append(t);
            continue;
        }
        // A finished ticket whose session is no longer open leaves at once, without waiting for
        // its 15 minutes. One without a session id goes by the time limit below.
        if (t.sessionId && openSessions && !openSessions->contains(*t.sessionId)) continue;
        // The division drops the seconds: 899000 ms is 14 minutes and stays, 900000 ms is 15 and
        // goes. A finished ticket without a done time stays while the query still returns it.
        if (!t.doneAt || (nowMs - *t.doneAt) / 60000 < 15) kept.append(t);
    }
    QSet<QString> keptIds;
    for (const KitchenTicketModel &t : kept) keptIds.insert(t.id);

    // Only lines marked done, on tickets that will be shown and with a session line, are looked
    // up. This keeps the id filter short.
    QStringList doneSessionLines;
    for (const QJsonValue &v : lineRows) {
        const QJsonObject r = v.toObject();
        const QString sid = sessionItemIdOf(r);
        if (r.value(QStringLiteral("done")).toBool() && !sid.isEmpty() &&
            keptIds.contains(r.value(QStringLiteral("ticket_id")).toString()))
            doneSessionLines << sid;
    }
    if (!doneSessionLines.isEmpty()) {
        try {
            PostgrestQuery q = client.from(kSessionItems)
                                   .select(QStringLiteral("id"))
                                   .in(QStringLiteral("id"), QJsonArray::fromStringList(doneSessionLines))
                                   .eq(QStringLiteral("kitchen_status"), kitchen_status::huy);
            const QJsonArray rows = co_await rowsWithin(std::move(q), 4s);
            QSet<QString> cancelled;
            for (const QJsonValue &r : rows) cancelled.insert(r.toObject().value(QStringLiteral("id")).toString());
            // The whole set is replaced and not added to, so an id the server no longer reports as
            // cancelled loses its mark.
            shared->cancelledLines = cancelled;
        } catch (...) {
            qDebug().noquote() << "[KitchenRepo] fetch cancelled items error: " + debugText(std::current_exception());
        }
    }

    // Grouping the lines once spares a pass over all of them for each ticket.
    QHash<QString, QList<QJsonObject>> linesByTicket;
    for (const QJsonValue &v : lineRows) {
        const QJsonObject r = v.toObject();
        linesByTicket[r.value(QStringLiteral("ticket_id")).toString()].append(r);
    }
    QList<TicketWithItems> out;
    for (const KitchenTicketModel &t : kept) {
        QList<KitchenTicketItemModel> items;
        for (const QJsonObject &r : linesByTicket.value(t.id))
            items.append(KitchenTicketItemModel::fromMap(r, shared->cancelledLines.contains(sessionItemIdOf(r))));
        std::sort(items.begin(), items.end(),
                  [](const KitchenTicketItemModel &a, const KitchenTicketItemModel &b) { return a.id < b.id; });
        // An empty result never overwrites the cache. If one read brings three lines for a ticket
        // and the next brings none, the three are shown again. A ticket that has never had lines
        // is left out of the board.
        if (!items.isEmpty()) shared->itemsCache.insert(t.id, items);
        const QList<KitchenTicketItemModel> shown = shared->itemsCache.value(t.id, items);
        if (!shown.isEmpty()) out.append(TicketWithItems{t, shown});
    }
    co_return out;
}

// Does not throw on a failed read: it logs the error and sends the last good list, or an empty one
// if there is none yet. Holding the watch by shared pointer keeps it alive until the read is over,
// even if the stream is stopped meanwhile.
QCoro::Task<> refresh(std::shared_ptr<TicketWatch> w) {
    if (w->closed || w->servicesAlive.expired()) co_return;
    try {
        QList<TicketWithItems> list = co_await fetchActiveTickets(w->services, w->shared, w->storeId);
        if (w->closed) co_return;
        w->last = list;
        w->emitList(list);
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] refresh error: " + debugText(std::current_exception());
        w->emitList(w->last.value_or(QList<TicketWithItems>()));
    }
}

// Finds the store, loads the board, then opens the channel and the timer, in that order, since
// both later steps need storeId. Without a store it sends one empty list and ends, leaving neither
// channel nor timer behind.
QCoro::Task<> startTicketWatch(std::shared_ptr<TicketWatch> w) {
    const AwaitGuard live(w->servicesAlive);
    try {
        const std::optional<QString> store = co_await resolveStoreId(w->services);
        if (w->closed || !live) co_return;
        if (!store) {
            w->emitList({});
            co_return;
        }
        w->storeId = *store;
        // Sent before the reads, which can take several seconds, so the listener gets a list at
        // once. Nothing has been read at this point, so the list is empty.
        w->emitList(w->last.value_or(QList<TicketWithItems>()));
        co_await refresh(w);
        // If the stream was stopped during the first load, its stop function has already run and
        // would not release a listener or timer added now.
        if (w->closed || !live) co_return;
        // A failed subscription is caught on its own, so the timer below still starts and the
        // board goes on updating without live events.
        try {
            SupabaseClient &client = db(*w->services);
            std::weak_ptr<TicketWatch> weak = w;
            w->listener = w->shared->listen(client, w->storeId, [weak] {
                auto s = weak.lock();
                if (s && !s->closed) detach(refresh(s), QStringLiteral("KitchenRepo"));
            });
        } catch (...) {
            qDebug().noquote() << "[KitchenRepo] Realtime sub error: " + debugText(std::current_exception());
        }
        std::weak_ptr<TicketWatch> weak = w;
        // Reloading every 10 seconds is also what takes finished and cancelled tickets off the
        // board when their 15 minutes are up, as no row changes at that moment.
        w->poll = Clock::periodic(10s, [weak] {
            auto s = weak.lock();
            if (s && !s->closed) detach(refresh(s), QStringLiteral("KitchenRepo"));
        });
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] start error: " + debugText(std::current_exception());
        w->emitList({});
    }
}

// Ticket lines without a session line are skipped, so the result may be shorter than the ticket,
// or empty.
QCoro::Task<QStringList> sessionLinesOf(SupabaseClient *client, QString ticketId) {
    PostgrestQuery q = client->from(kTicketItems).select(QStringLiteral("session_item_id")).eq(QStringLiteral("ticket_id"), ticketId);
    const auto answer = co_await q.execute();
    QStringList ids;
    for (const QJsonValue &r : rowsOf(answer.data)) {
        const QString sid = sessionItemIdOf(r.toObject());
        if (!sid.isEmpty()) ids << sid;
    }
    co_return ids;
}

// The session lines follow the ticket, except a cancelled one, which never changes again.
QCoro::Task<> mirrorSessionLines(SupabaseClient *client, QStringList ids, QString status) {
    // With no ids there is nothing to update, and the request is not sent at all.
    if (ids.isEmpty()) co_return;
    const QJsonObject values = one(QStringLiteral("kitchen_status"), status);
    PostgrestQuery q = client->from(kSessionItems)
                           .update(values)
                           .in(QStringLiteral("id"), QJsonArray::fromStringList(ids))
                           .neq(QStringLiteral("kitchen_status"), kitchen_status::huy);
    co_await q.execute();
}

// Sets the flag on each line of the ticket in one request, whatever state the lines were in
// before.
QCoro::Task<> setAllLinesDone(SupabaseClient *client, QString ticketId, bool done) {
    const QJsonObject values = one(QStringLiteral("done"), done);
    PostgrestQuery q = client->from(kTicketItems).update(values).eq(QStringLiteral("ticket_id"), ticketId);
    co_await q.execute();
}

}  // namespace

KitchenRepository::KitchenRepository(AppServices &services)
    : m_services(&services), m_shared(std::make_shared<Shared>()) {
    // Has to wait until the object is in its shared pointer, because only then can a weak pointer
    // to it be taken. listen copies it into the channel's callback; left unset, that callback
    // would find nothing and drop each event.
    m_shared->self = m_shared;
}

KitchenRepository::~KitchenRepository() = default;

// The stream captures the services and the shared state but not the repository, so it can run on
// after the repository is destroyed. The shared state lives as long as one of them holds it.
Stream<QList<TicketWithItems>> KitchenRepository::watchActiveTickets() {
    AppServices *services = m_services;
    std::shared_ptr<Shared> shared = m_shared;
    return Stream<QList<TicketWithItems>>([services, shared](auto handlers) -> std::function<void()> {
        auto w = std::make_shared<TicketWatch>();
        w->handlers = handlers;
        w->services = services;
        w->servicesAlive = services->alive();
        w->shared = shared;
        detach(startTicketWatch(w), QStringLiteral("KitchenRepo"));
        return [w] {
            w->closed = true;
            if (w->poll) w->poll->cancel();
            // A listener of 0 means that the watch never joined the channel or has already left
            // it. unlisten hands the channel back only when this was the store's last listener, so
            // stopping one stream does not cut off the others.
            if (w->listener)
                detach(leaveChannel(w->services, w->servicesAlive,
                                    w->shared->unlisten(w->storeId, std::exchange(w->listener, 0))),
                       QStringLiteral("KitchenRepo"));
        };
    });
}

QCoro::Task<std::optional<QString>> KitchenRepository::storeId() const { return resolveStoreId(m_services); }

// Writes the ticket, then brings the line flags and the session lines in step with it. Only a
// failure of the ticket's own write reaches the caller. The later steps are logged when they fail
// and leave the new status in place.
QCoro::Task<> KitchenRepository::updateStatus(QString ticketId, QString status) {
    SupabaseClient &client = db(*m_services);
    // The ticket's own write has landed; the lines' follow-ups are left once the client has gone.
    const AwaitGuard live(&client);
    const QString now = isoUtc(Clock::now());
    const QJsonObject values = statusWrite(status, now);
    PostgrestQuery write = client.from(kTickets).update(values).eq(QStringLiteral("id"), ticketId);
    co_await write.execute();
    // Returns instead of throwing: the status has been saved, and an error here would tell the
    // caller that it was not.
    if (!live) co_return;

    const QJsonObject details = statusDetails(ticketId, status);
    AppLogger::logUserAction(QStringLiteral("Bếp cập nhật trạng thái phiếu [") + status + QLatin1Char(']'), details,
                             QStringLiteral("kitchen"));

    // Finishing a ticket ticks all its lines and starting it unticks them all. Other statuses
    // leave the ticks alone, so a cancelled ticket still shows what had been cooked.
    if (status == kitchen_status::xong || status == kitchen_status::dangLam) {
        const bool done = status == kitchen_status::xong;
        try {
            co_await setAllLinesDone(&client, ticketId, done);
        } catch (...) {
            qDebug().noquote() << (done ? "[KitchenRepo] Sync done items err: " : "[KitchenRepo] Sync undone items err: ") +
                                      debugText(std::current_exception());
        }
        if (!live) co_return;
    }
    // A move back to waiting is not passed on to the session lines, only the three statuses named
    // here. The ids come from the ticket lines, which hold the link between the two tables.
    if (status == kitchen_status::dangLam || status == kitchen_status::xong || status == kitchen_status::huy) {
        try {
            const QStringList ids = co_await sessionLinesOf(&client, ticketId);
            if (!live) co_return;
            co_await mirrorSessionLines(&client, ids, status);
        } catch (...) {
            qDebug().noquote() << "[KitchenRepo] R1 sync ban_session_items err: " + debugText(std::current_exception());
        }
    }
}

QCoro::Task<> KitchenRepository::startTicket(QString ticketId) { co_await updateStatus(ticketId, kitchen_status::dangLam); }

QCoro::Task<> KitchenRepository::doneTicket(QString ticketId) { co_await updateStatus(ticketId, kitchen_status::xong); }

// Ticks or unticks one line and lets the ticket follow: the last tick finishes it, and an untick
// on a finished ticket reopens it. The line's own write comes first, as the check for remaining
// lines below must already see it.
QCoro::Task<> KitchenRepository::toggleItemDone(QString lineId, QString ticketId, bool done) {
    SupabaseClient &client = db(*m_services);
    // The guard covers the repository as well as the client, because doneTicket is called on this
    // object after several waits.
    const AwaitGuard live(this, &client);
    const QJsonObject values = one(QStringLiteral("done"), done);
    PostgrestQuery write = client.from(kTicketItems).update(values).eq(QStringLiteral("id"), lineId);
    co_await write.execute();
    live.require();

    try {
        PostgrestQuery read =
            client.from(kTicketItems).select(QStringLiteral("session_item_id")).eq(QStringLiteral("id"), lineId).maybeSingle();
        const auto answer = co_await read.execute();
        live.require();
        const QString sid = sessionItemIdOf(answer.data.toObject());
        if (!sid.isEmpty()) {
            QStringList ids;
            ids << sid;
            co_await mirrorSessionLines(&client, ids, done ? kitchen_status::xong : kitchen_status::dangLam);
        }
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] toggleItemDone sync error: " + debugText(std::current_exception());
    }
    // Asked again because the catch above also swallows the guard's own exception, and the code
    // would otherwise go on with a client that has gone.
    live.require();

    if (done) {
        PostgrestQuery read = client.from(kTicketItems).select(QStringLiteral("done")).eq(QStringLiteral("ticket_id"), ticketId);
        const auto answer = co_await read.execute();
        live.require();
        const QJsonArray rows = rowsOf(answer.data);
        // all_of is true for an empty range, so the test for rows keeps a ticket whose lines could
        // not be found from being finished.
        const bool allDone = !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](const QJsonValue &r) {
            return r.toObject().value(QStringLiteral("done")).toBool();
        });
        if (!allDone) co_return;
        // Goes through the full status change, which stamps done_at, logs the action and brings
        // the session lines in step.
        co_await doneTicket(ticketId);
        co_return;
    }
    PostgrestQuery read =
        client.from(kTickets).select(QStringLiteral("status")).eq(QStringLiteral("id"), ticketId).maybeSingle();
    const auto answer = co_await read.execute();
    live.require();
    // With three finished lines and one unticked, the ticket goes back to dang_lam and the other
    // two stay done. A ticket that was not finished needs no write.
    if (answer.data.toObject().value(QStringLiteral("status")).toString() == kitchen_status::xong) {
        // Only the ticket row reopens: the other lines keep what the cooks finished.
        const QJsonObject reopen = reopenWrite();
        PostgrestQuery q = client.from(kTickets).update(reopen).eq(QStringLiteral("id"), ticketId);
        co_await q.execute();
    }
}

// Takes the whole ticket back: unlike unticking one line, it clears the ticks on all of them. It
// does not go through updateStatus, which would stamp a new started_at and leave the old done_at
// in the row.
QCoro::Task<> KitchenRepository::reopenTicket(QString ticketId) {
    SupabaseClient &client = db(*m_services);
    // As with a status change: once the ticket is reopened, a gone client ends the follow-ups.
    const AwaitGuard live(&client);
    const QJsonObject values = reopenWrite();
    PostgrestQuery write = client.from(kTickets).update(values).eq(QStringLiteral("id"), ticketId);
    co_await write.execute();
    if (!live) co_return;
    try {
        co_await setAllLinesDone(&client, ticketId, false);
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] reopenTicket sync items err: " + debugText(std::current_exception());
    }
    if (!live) co_return;
    try {
        const QStringList ids = co_await sessionLinesOf(&client, ticketId);
        if (!live) co_return;
        co_await mirrorSessionLines(&client, ids, kitchen_status::dangLam);
    } catch (...) {
        qDebug().noquote() << "[KitchenRepo] reopenTicket sync ban_session_items err: " +
                                  debugText(std::current_exception());
    }
}

// Hides a closed ticket by moving its done_at 86400 seconds, one day, into the past, beyond the 15
// minutes the board allows. The status stays as it is. A waiting or running ticket is not hidden
// this way, because the board does not look at done_at for those.
QCoro::Task<> KitchenRepository::archiveTicket(QString ticketId) {
    SupabaseClient &client = db(*m_services);
    const QJsonObject values = one(QStringLiteral("done_at"), isoUtc(Clock::now().addSecs(-86400)));
    PostgrestQuery write = client.from(kTickets).update(values).eq(QStringLiteral("id"), ticketId);
    co_await write.execute();
}

namespace {

struct TodayRead {
    std::shared_ptr<Stream<QList<KitchenTicketModel>>::Handlers> handlers;
    bool closed = false;
};

// Delivers one list, or one error, and then reports the end. Having no store is not an error: it
// gives an empty list.
QCoro::Task<> readToday(std::shared_ptr<TodayRead> r, AppServices *services) {
    const AwaitGuard live(services);
    try {
        const std::optional<QString> store = co_await resolveStoreId(services);
        live.require();
        QList<KitchenTicketModel> list;
        if (store) {
            // The day runs from local midnight to the next and is converted to UTC for the filter.
            // At UTC+7 it starts at 17:00 UTC the day before. Adding a calendar day instead of 24
            // hours stays right when the clocks change, and the end is excluded so that a ticket
            // sent at midnight belongs to one day only.
            const QDate today = Clock::nowLocal().date();
            const QString from = isoUtc(QDateTime(today, QTime(0, 0)));
            const QString to = isoUtc(QDateTime(today.addDays(1), QTime(0, 0)));
            const QString storeId = *store;
            // A busy day passes the back end's 1000 rows per answer: read it page by page.
            // Each page asks whether the root is still there: the one before it waited.
            const std::function<QCoro::Task<QJsonArray>(int, int)> fetch =
                [live, services, storeId, from, to](int first, int last) -> QCoro::Task<QJsonArray> {
                    // The guard travels as a parameter together with the other values, so each
                    // page's coroutine has its own copy to test before it touches the services.
                    return [](AwaitGuard live, AppServices *services, QString storeId, QString from, QString to,
                              int first, int last) -> QCoro::Task<QJsonArray> {
                        live.require();
                        PostgrestQuery q = db(*services)
                                               .from(kTickets)
                                               .select()
                                               .eq(QStringLiteral("store_id"), storeId)
                                               .gte(QStringLiteral("sent_at"), from)
                                               .lt(QStringLiteral("sent_at"), to)
                                               .order(QStringLiteral("sent_at"), true)
                                               .order(QStringLiteral("id"), true)
                                               .range(first, last);
                        const auto answer = co_await q.execute();
                        co_return rowsOf(answer.data);
                    }(live, services, storeId, from, to, first, last);
                };
            const QJsonArray rows = co_await fetchAllPages(fetch);
            for (const QJsonValue &v : rows) list.append(KitchenTicketModel::fromMap(v.toObject()));
        }
        if (r->closed) co_return;
        if (r->handlers->onData) r->handlers->onData(list);
        // The flag is tested again because the data handler may have stopped the stream itself.
        if (!r->closed && r->handlers->onDone) r->handlers->onDone();
    } catch (...) {
        if (r->closed) co_return;
        if (r->handlers->onError) r->handlers->onError(std::current_exception());
        if (!r->closed && r->handlers->onDone) r->handlers->onDone();
    }
}

}  // namespace

// Despite being a stream, it neither listens for changes nor polls. Stopping it only sets the
// flag: a read under way runs to its end and its result is dropped.
Stream<QList<KitchenTicketModel>> KitchenRepository::watchAllTodayTickets() {
    AppServices *services = m_services;
    return Stream<QList<KitchenTicketModel>>([services](auto handlers) -> std::function<void()> {
        auto r = std::make_shared<TodayRead>();
        r->handlers = handlers;
        detach(readToday(r, services), QStringLiteral("KitchenRepo"));
        return [r] { r->closed = true; };
    });
}

// An empty or blank text clears the note by writing null. The caller has to keep the client alive
// until the write is over.
QCoro::Task<> KitchenRepository::saveItemNote(SupabaseClient *client, KitchenTicketItemModel item, QString text) {
    const QString note = text.trimmed();
    QJsonObject values = one(QStringLiteral("kitchen_note"), note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(note));
    // A send that kept the modifiers only in the note column would lose them to the note.
    const bool modifiersInNote = modifierList(item.kitchenNote).has_value();
    const bool noModifiersKept = !item.modifiersJson || item.modifiersJson->trimmed().isEmpty();
    // Takes a modifier list along when the note replaces it. With ["ít đá"] in kitchen_note,
    // nothing in modifiers_json and the text "gấp", the row ends up with "gấp" as its note and the
    // list in modifiers_json, where itemModifiers finds it. Both columns go in one update, so the
    // list is not lost between two writes. A modifiers_json that already has content is left
    // alone.
    if (modifiersInNote && noModifiersKept) values.insert(QStringLiteral("modifiers_json"), *item.kitchenNote);
    PostgrestQuery write = client->from(kTicketItems).update(values).eq(QStringLiteral("id"), item.id);
    co_await write.execute();
}
