/*
 * Sends counter cart lines to the kitchen as rows of a take-away session on the server, then asks
 * the server to make a ticket of them. A send first settles an earlier one in doubt, drops lines
 * already sent, makes sure the cart has a take-away number and a session, inserts the rows and
 * calls the ticket function. Row ids are made on the device, so after a failure the same rows can
 * be looked up to learn whether the ticket was made after all. If even that fails, the send is
 * parked in posKitchenDoubtProvider and must be settled before the next one. Lines are marked sent
 * in the cart only once delivery is confirmed.
 */
#include "modules/pos/providers/pos_kitchen_send.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "modules/pos/providers/pos_providers.h"

const Provider<bool> posKitchenModuleActiveProvider{
    QStringLiteral("posKitchenModuleActiveProvider"), [](Ref &ref) {
        // Watched, not just read, so the answer is worked out again when the module list changes.
        const AsyncValue<QList<ModuleConfig>> &modules = ref.watch(allModulesProvider);
        const QList<ModuleConfig> *list = modules.valueOrNull();
        if (!list) return false;
        for (const ModuleConfig &m : *list)
            if (m.id == QStringLiteral("kitchen") && m.isActive) return true;
        return false;
    }};

// Holds at most one doubtful send. sendCartToKitchen() settles what is here before it can store
// another, so an unsettled record is not overwritten as long as sends do not overlap.
const StateProvider<std::optional<DoubtfulKitchenSend>> posKitchenDoubtProvider{
    QStringLiteral("posKitchenDoubtProvider"), [](Ref &) { return std::optional<DoubtfulKitchenSend>(); }};

namespace poskitchen {

namespace {

const QString kSessionItems = QStringLiteral("ban_session_items");
const QString kSessions = QStringLiteral("ban_sessions");
const QString kTables = QStringLiteral("ban_dining_tables");
const QString kZones = QStringLiteral("ban_zones");
// Used as the table's name and label, as the ticket's zone label and as the start of the cart's
// label, as in "Mang đi 7".
const QString kTakeaway = QStringLiteral("Mang đi");

// The stores whose take-away zone was looked up or made in this run.
QSet<QString> &knownZones() {
    // Lives as long as the process and is shared by all containers; there is no lock around it.
    static QSet<QString> stores;
    return stores;
}

// Making ids here rather than on the server lets a send find its own rows again when the answer to
// the insert is lost.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Integer division drops the fraction: a quantity of 2.5 counts as 2.
qint64 wholeOf(const Decimal &quantity) { return quantity.units() / Decimal::kScale; }

// The zone and its tables are stored inactive. openTakeawaySession() finds them by id and zone id
// and does not look at is_active.
QJsonObject zoneRow(const QString &zoneId, const QString &storeId) {
    return QJsonObject{{QStringLiteral("id"), zoneId},
                       {QStringLiteral("store_id"), storeId},
                       {QStringLiteral("name"), QStringLiteral("Bán mang đi")},
                       {QStringLiteral("color_value"), qint64(0xFFE85D20)},
                       {QStringLiteral("sort_order"), 99},
                       {QStringLiteral("is_active"), false}};
}

QJsonObject tableRow(const QString &id, const QString &storeId, const QString &zoneId) {
    return QJsonObject{{QStringLiteral("id"), id},         {QStringLiteral("store_id"), storeId},
                       {QStringLiteral("zone_id"), zoneId}, {QStringLiteral("name"), kTakeaway},
                       {QStringLiteral("label"), kTakeaway}, {QStringLiteral("seats"), 1},
                       {QStringLiteral("shape"), QStringLiteral("rect")}, {QStringLiteral("is_active"), false}};
}

// The "open" status is what makes the table count as taken in openTakeawaySession(); once the
// session has another status, the table can be used again.
QJsonObject sessionRow(const QString &id, const QString &storeId, const QString &tableId, const QString &startIso) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("store_id"), storeId},
                       {QStringLiteral("table_id"), tableId},
                       {QStringLiteral("status"), QStringLiteral("open")},
                       {QStringLiteral("guest_count"), 1},
                       {QStringLiteral("opened_at"), startIso}};
}

// ids[i] belongs to lines[i], so `ids` must be at least as long as `lines`. Each row starts as
// "chua_gui", the state settleFailedSend() later checks to see whether the server took it over.
QJsonArray lineRows(const QList<CartLine> &lines, const QStringList &ids, const QString &storeId,
                    const QString &sessionId, const QHash<QString, QString> &notes,
                    const std::optional<QString> &general, const QString &startIso) {
    QJsonArray rows;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const CartLine &l = lines[i];
        const std::optional<QString> note = sessionLineNote(notes.value(l.lineId), general);
        // The row keeps the fraction that wholeOf() drops: 1.5 at 20000 is stored with a subtotal
        // of 30000, while the count shown to the cashier grows by 1.
        const double qty = l.quantity.toDouble();
        rows.append(QJsonObject{{QStringLiteral("id"), ids[i]},
                                {QStringLiteral("store_id"), storeId},
                                {QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("product_id"), l.productId},
                                {QStringLiteral("product_name"), l.name},
                                {QStringLiteral("unit_price"), l.unitPrice.toDouble()},
                                {QStringLiteral("quantity"), qty},
                                {QStringLiteral("subtotal"), qty * l.unitPrice.toDouble()},
                                {QStringLiteral("note"), note ? QJsonValue(*note) : QJsonValue(QJsonValue::Null)},
                                {QStringLiteral("kitchen_status"), QStringLiteral("chua_gui")},
                                {QStringLiteral("added_at"), startIso}});
    }
    return rows;
}

// The sender's display name travels in p_note; p_item_ids names just the rows of this send, not
// earlier rounds of the session.
QJsonObject sendParams(const QString &sessionId, const QString &storeId, const QString &label, const QString &sender,
                       const QStringList &ids) {
    return QJsonObject{{QStringLiteral("p_session_id"), sessionId}, {QStringLiteral("p_store_id"), storeId},
                       {QStringLiteral("p_table_label"), label},    {QStringLiteral("p_zone_label"), kTakeaway},
                       {QStringLiteral("p_note"), sender},          {QStringLiteral("p_item_ids"), QJsonArray::fromStringList(ids)}};
}

QJsonObject cancelledSession(const QString &at) {
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")}, {QStringLiteral("closed_at"), at}};
}

// 23505 is PostgreSQL's code for a broken unique constraint. The pointer must hold an exception,
// because rethrowing a null one is undefined.
bool isUniqueViolation(const std::exception_ptr &e) {
    try {
        std::rethrow_exception(e);
    } catch (const PostgrestException &p) {
        return p.code() == QStringLiteral("23505");
    } catch (...) {
        return false;
    }
}

// Turns an answer of whatever shape into one line for the error text; scalars go through QVariant
// since QJsonDocument takes only objects and arrays.
QString compact(const QJsonValue &v) {
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    return v.toVariant().toString();
}

}  // namespace

// A version 5 UUID is a hash of namespace and name, so equal store ids give equal zone ids without
// asking the server. Changing the prefix or the namespace would give each store a new zone, and
// the tables under the old one would no longer be found.
QString takeawayZoneId(const QString &storeId) {
    static const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    const QByteArray name = (QStringLiteral("melvora:pos-takeaway-zone:") + storeId).toUtf8();
    return QUuid::createUuidV5(urlNamespace, name).toString(QUuid::WithoutBraces);
}

// "ít đá" with the general note "mang về" gives "ít đá | 📋 mang về". With both empty the result is
// none, which lineRows() stores as null.
std::optional<QString> sessionLineNote(const QString &lineNote, const std::optional<QString> &generalNote) {
    QStringList parts;
    if (!lineNote.isEmpty()) parts << lineNote;
    if (generalNote && !generalNote->isEmpty()) parts << QStringLiteral("📋 ") + *generalNote;
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" | "));
}

// Fractions are dropped per line, before adding: unsent lines of 2 and 1.5 give 3, and a sent line
// adds nothing.
qint64 unsentQuantity(const CartState &cart) {
    qint64 n = 0;
    for (const CartLine &l : cart.lines)
        if (!cart.isLineSent(l.lineId)) n += wholeOf(l.quantity);
    return n;
}

// An empty cart also has nothing unsent, so it has to be excluded explicitly.
bool allSent(const CartState &cart) { return !cart.lines.isEmpty() && unsentQuantity(cart) == 0; }

// The key itself holds no date; the day is handed to nextDailyTakeawayNo() next to the stored
// text.
QString takeawayPreferenceKey(const QString &storeId) { return QStringLiteral("pos_mang_di_so_") + storeId; }

// Round 2 of three items reads "Đã gửi bếp đợt 2: Mang đi 7 — 3 món". The round is left out when
// it is unknown, as after a lost answer. Failed has no test of its own and falls through to the
// last text.
QString SendOutcome::message() const {
    if (status == Status::NoStore) return QStringLiteral("Chưa chọn quán");
    if (status == Status::Sent) {
        QString text = QStringLiteral("Đã gửi bếp");
        if (round) text += QStringLiteral(" đợt ") + QString::number(*round);
        return text + QStringLiteral(": ") + label + QStringLiteral(" — ") + QString::number(quantity) +
               QStringLiteral(" món");
    }
    if (status == Status::StillInDoubt)
        return QStringLiteral("Chưa kiểm tra được lần gửi bếp trước. Kiểm tra mạng rồi thử lại.");
    return QStringLiteral("Gửi bếp thất bại, bếp chưa nhận phiếu. Kiểm tra mạng rồi bấm \"Bếp\" gửi lại.");
}

// The client must not be null. Strings are taken by value because a coroutine keeps its own copies
// across suspensions, where a reference could dangle. The guard is checked after each wait, before
// the client is used again.
QCoro::Task<QString> openTakeawaySession(SupabaseClient *client, QString storeId, QString startIso) {
    const AwaitGuard guard(client);
    const QString zoneId = takeawayZoneId(storeId);
    if (!knownZones().contains(storeId)) {
        PostgrestQuery zoneQuery = client->from(kZones);
        zoneQuery.select(QStringLiteral("id")).eq(QStringLiteral("id"), zoneId).maybeSingle();
        const PostgrestResponse zone = co_await zoneQuery.execute();
        guard.require();
        if (!zone.data.isObject()) {
            const QJsonObject row = zoneRow(zoneId, storeId);
            PostgrestQuery upsert = client->from(kZones);
            // An upsert on the id, since another device may create the same zone between the
            // lookup and this write; both then end on one row.
            upsert.upsert(row, QStringLiteral("id"));
            co_await upsert.execute();
            guard.require();
        }
        // Remembered only once the zone was found or written, so a failure above makes the next
        // call look again.
        knownZones().insert(storeId);
    }
    PostgrestQuery tableQuery = client->from(kTables);
    tableQuery.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("zone_id"), zoneId);
    const PostgrestResponse tables = co_await tableQuery.execute();
    guard.require();
    QStringList tableIds;
    for (const QJsonValue &row : tables.data.toArray()) tableIds << row.toObject().value(QStringLiteral("id")).toString();
    std::optional<QString> candidate;
    // With no tables yet there is nothing to ask about; the candidate stays empty and the loop
    // below makes a table.
    if (!tableIds.isEmpty()) {
        PostgrestQuery busyQuery = client->from(kSessions);
        busyQuery.select(QStringLiteral("table_id")).in(QStringLiteral("table_id"), QJsonArray::fromStringList(tableIds))
            .eq(QStringLiteral("status"), QStringLiteral("open"));
        const PostgrestResponse busy = co_await busyQuery.execute();
        guard.require();
        QSet<QString> taken;
        for (const QJsonValue &row : busy.data.toArray()) taken.insert(row.toObject().value(QStringLiteral("table_id")).toString());
        // Takes the first table without an open session: of A, B and C with A open, B is chosen.
        for (const QString &id : tableIds)
            if (!taken.contains(id)) {
                candidate = id;
                break;
            }
    }
    // Runs at most twice. The first pass uses the free table, if there is one; a unique violation
    // clears the candidate so that the second pass makes a new table. Any other error, or a second
    // violation, goes to the caller.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            if (!candidate) {
                const QString tableId = newId();
                const QJsonObject row = tableRow(tableId, storeId, zoneId);
                PostgrestQuery insert = client->from(kTables);
                insert.insert(row);
                co_await insert.execute();
                guard.require();
                // Set only after the insert succeeded. If the session insert then fails, the table
                // stays in the zone with no session from this call, and a later call can pick it.
                candidate = tableId;
            }
            const QString sessionId = newId();
            const QJsonObject row = sessionRow(sessionId, storeId, *candidate, startIso);
            PostgrestQuery insert = client->from(kSessions);
            insert.insert(row);
            co_await insert.execute();
            guard.require();
            co_return sessionId;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt == 1 && isUniqueViolation(failure)) {
            candidate.reset();
            continue;
        }
        std::rethrow_exception(failure);
    }
}

// Errors do not leave this function through the try block; they come back as CleanupFailed. It can
// be repeated with the same arguments: if the rows were deleted but cancelling failed, the next
// call finds no rows and goes straight on to the session.
QCoro::Task<Settlement> settleFailedSend(SupabaseClient *client, QStringList lineIds,
                                         std::optional<QString> openedSession, QString startIso) {
    const AwaitGuard guard(client);
    std::exception_ptr failure;
    try {
        PostgrestQuery read = client->from(kSessionItems);
        read.select(QStringLiteral("kitchen_status")).in(QStringLiteral("id"), QJsonArray::fromStringList(lineIds));
        const PostgrestResponse rows = co_await read.execute();
        guard.require();
        const QJsonArray found = rows.data.toArray();
        // Delivered: the server made the ticket (its lines left "chua_gui"), even when the kitchen
        // has already started on them since.
        bool delivered = !found.isEmpty();
        for (const QJsonValue &row : found) {
            const QString status = row.toObject().value(QStringLiteral("kitchen_status")).toString();
            if (status == QStringLiteral("chua_gui") || status == QStringLiteral("pending")) delivered = false;
        }
        // Leaves before any cleanup, so the rows and the session of a delivered send stay as they
        // are.
        if (delivered) co_return Settlement::Delivered;
        // No rows found means there is nothing to delete, but a session opened for this send must
        // still be closed below.
        if (!found.isEmpty()) {
            PostgrestQuery remove = client->from(kSessionItems);
            // The status is tested again in the delete itself, so a row the server took over after
            // the read above is not removed.
            remove.remove().in(QStringLiteral("id"), QJsonArray::fromStringList(lineIds)).eq(QStringLiteral("kitchen_status"), QStringLiteral("chua_gui"));
            co_await remove.execute();
            guard.require();
        }
        // Set only if this send opened the session. A session from an earlier round is left open,
        // as it may hold lines the kitchen already has. The status filter keeps one closed
        // meanwhile from being overwritten.
        if (openedSession) {
            // The start time of the send serves as closed_at, so a session cancelled here closes
            // at the same time it was opened.
            const QJsonObject values = cancelledSession(startIso);
            PostgrestQuery update = client->from(kSessions);
            update.update(values).eq(QStringLiteral("id"), *openedSession).eq(QStringLiteral("status"), QStringLiteral("open"));
            co_await update.execute();
            guard.require();
        }
        co_return Settlement::CleanedUp;
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << QStringLiteral("[POS→Bếp] dọn lần gửi lỗi: ") + errorText(failure);
    co_return Settlement::CleanupFailed;
}

namespace {

SupabaseClient *clientOf(ProviderContainer *c) { return appServices(*c).client(); }

// Takes cart line ids, not the ids of the session rows. A session the cart already holds is not
// passed again; a new one is added so that the next round reuses it.
void bookDelivered(ProviderContainer *c, const QStringList &cartLineIds, const std::optional<QString> &opened) {
    CartNotifier &cart = c->notifier(cartProvider);
    cart.markLinesSent(cartLineIds);
    if (opened) cart.addKitchenSession(*opened);
}

}  // namespace

QCoro::Task<bool> settleDoubtfulSend(ProviderContainer *c) {
    // Copied, because the values are needed after the wait and the provider is reset at the end.
    const std::optional<DoubtfulKitchenSend> doubt = c->read(posKitchenDoubtProvider);
    if (!doubt) co_return true;
    SupabaseClient *client = clientOf(c);
    if (!client) co_return false;
    const Settlement s = co_await settleFailedSend(client, doubt->sessionLineIds, doubt->openedSession, doubt->startIso);
    // The record stays in the provider, so the next call tries again.
    if (s == Settlement::CleanupFailed) co_return false;
    if (s == Settlement::Delivered) bookDelivered(c, doubt->cartLineIds, doubt->openedSession);
    // Reached for both known outcomes. After a cleanup nothing is booked, so those cart lines are
    // still unsent and can go with the next send.
    c->set(posKitchenDoubtProvider, std::optional<DoubtfulKitchenSend>());
    co_return true;
}

// Failures inside the try block end as a status in the outcome, but a take-away number that cannot
// be saved is thrown to the caller. The arguments are copies, since the coroutine uses them after
// its waits.
QCoro::Task<SendOutcome> sendCartToKitchen(ProviderContainer *c, QList<CartLine> lines,
                                           QHash<QString, QString> lineNotes, std::optional<QString> generalNote) {
    // One timestamp for the whole send: it becomes opened_at, added_at and, if the session is
    // cancelled, closed_at.
    const QString startIso = Clock::now().toUTC().toString(Qt::ISODateWithMs);
    SendOutcome out;
    const std::optional<SessionData> session = c->read(sessionProvider);
    if (!session || !session->storeId) {
        out.status = SendOutcome::Status::NoStore;
        co_return out;
    }
    const QString storeId = *session->storeId;
    if (!(co_await settleDoubtfulSend(c))) {
        out.status = SendOutcome::Status::StillInDoubt;
        co_return out;
    }
    // A settled send may have delivered some of these lines already: they are not sent twice.
    {
        const CartState &now = c->read(cartProvider);
        QList<CartLine> unsent;
        for (const CartLine &l : lines)
            if (!now.isLineSent(l.lineId)) unsent << l;
        lines = unsent;
    }
    // The earlier send covered all of it, or nothing was passed in: reported as Sent with quantity
    // 0 and no round.
    if (lines.isEmpty()) {
        out.status = SendOutcome::Status::Sent;
        out.label = c->read(cartProvider).kitchenLabel();
        co_return out;
    }
    CartNotifier &cart = c->notifier(cartProvider);
    QString label = c->read(cartProvider).kitchenLabel();
    // A number is drawn once per cart; later rounds, and a retry after a failed send, keep it.
    if (!c->read(cartProvider).takeawayNo) {
        Preferences &prefs = appServices(*c).preferences();
        const QString key = takeawayPreferenceKey(storeId);
        const QString today = Clock::nowLocal().toString(Qt::ISODate).left(10);
        const TakeawayNumber next = nextDailyTakeawayNo(prefs.getString(key), today);
        // Saved before it is used, so a restart right after this does not hand out the same number
        // again. Nothing has been written to the server for these lines yet.
        if (!prefs.setString(key, next.stored)) throw AppException(QStringLiteral("Không lưu được số mang đi"));
        cart.setTakeawayNo(next.number);
        // The label above was read before the cart had its number, so it is rebuilt here.
        label = kTakeaway + QLatin1Char(' ') + QString::number(next.number);
    }
    out.label = label;
    for (const CartLine &l : lines) out.quantity += wholeOf(l.quantity);
    const QSet<QString> &sessions = c->read(cartProvider).kitchenSessionIds;
    std::optional<QString> sessionId;
    // (A set has no insertion order; a counter cart holds one session.)
    if (!sessions.isEmpty()) sessionId = *sessions.begin();
    // Both lists follow the order of `lines`: `ids` names the new session rows, `cartLineIds` the
    // cart lines to mark when they arrive.
    QStringList ids;
    QStringList cartLineIds;
    for (const CartLine &l : lines) {
        ids << newId();
        cartLineIds << l.lineId;
    }
    SupabaseClient *client = clientOf(c);
    const AwaitGuard guard(client);
    std::optional<QString> opened;
    std::exception_ptr failure;
    bool succeeded = false;
    try {
        // Thrown inside the try so that a missing client takes the same logging and Failed path as
        // other errors.
        if (!client) throw AppException(QStringLiteral("Chưa kết nối máy chủ"));
        if (!sessionId) {
            sessionId = co_await openTakeawaySession(client, storeId, startIso);
            // Recorded before the guard check, so a throw there still hands the new session to the
            // cleanup.
            opened = sessionId;
            guard.require();
        }
        const QJsonArray rows = lineRows(lines, ids, storeId, *sessionId, lineNotes, generalNote, startIso);
        PostgrestQuery insert = client->from(kSessionItems);
        insert.insert(rows);
        // The rows must exist before the ticket call, which refers to them by id.
        co_await insert.execute();
        guard.require();
        const QJsonObject params = sendParams(*sessionId, storeId, label, session->displayName, ids);
        PostgrestQuery call = client->rpc(QStringLiteral("send_kitchen_ticket_v2"), params);
        const PostgrestResponse answer = co_await call.execute();
        const QJsonObject obj = answer.data.toObject();
        // Only a real JSON true counts. The text "true", the number 1 or an answer that is no
        // object throws, and the rows are then checked like after any other failure.
        if (!answer.data.isObject() || obj.value(QStringLiteral("success")) != QJsonValue(true))
            throw AppException(QStringLiteral("send_kitchen_ticket_v2: ") + compact(answer.data));
        const QJsonValue round = obj.value(QStringLiteral("round"));
        if (round.isDouble()) out.round = int(round.toDouble());
        succeeded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the catch block because C++ does not allow co_await inside a handler.
    if (failure) {
        AppLogger::error(QStringLiteral("pos_screen"), QStringLiteral("Gửi bếp thất bại: ") + errorText(failure),
                         errorText(failure));
        // This start value stands when there was no client at all: nothing was sent, so nothing
        // needs settling.
        Settlement s = Settlement::CleanedUp;
        if (guard && client) s = co_await settleFailedSend(client, ids, opened, startIso);
        // A client gone during the send leaves unknown what reached the kitchen: kept as in doubt.
        else if (client) s = Settlement::CleanupFailed;
        // A send that threw still counts as successful when its rows show that the ticket was
        // made; its round number is then usually missing.
        succeeded = s == Settlement::Delivered;
        if (s == Settlement::CleanupFailed) {
            // Carries what settleDoubtfulSend() needs for both ways out: row ids and session for
            // the cleanup, cart line ids for the booking.
            DoubtfulKitchenSend doubt{storeId, ids, cartLineIds, opened, startIso};
            c->set(posKitchenDoubtProvider, std::optional<DoubtfulKitchenSend>(doubt));
        }
    }
    // After a plain failure the cart lines stay unsent, and a retry inserts them under new row
    // ids.
    if (succeeded) bookDelivered(c, cartLineIds, opened);
    out.status = succeeded ? SendOutcome::Status::Sent : SendOutcome::Status::Failed;
    co_return out;
}

// The next openTakeawaySession() then asks the server for the zone again.
void resetKnownZonesForTests() { knownZones().clear(); }

}  // namespace poskitchen
