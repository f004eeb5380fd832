/*
 * Reads and writes the dine-in zones, tables, sessions and lines on the server, and settles a
 * session's bill. Watch methods run a detached polling loop for each listener; the other reads and
 * writes are single coroutines that take the client at call time. Adding lines and settling also
 * go through static tables keyed by device and session, so that one addition runs at a time and a
 * repeated settlement joins the one in progress. A settlement call that fails is followed by a
 * reconcile call with the same key before the failure is reported.
 */
#include "core/repositories/ban_repository.h"
#include "core/utils/json_values.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/clock/clock.h"
#include "core/models/pos_money.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "platform/app_lifecycle.h"

namespace {

const QString kZones = QStringLiteral("ban_zones");
const QString kTables = QStringLiteral("ban_dining_tables");
const QString kSessions = QStringLiteral("ban_sessions");
const QString kItems = QStringLiteral("ban_session_items");

QString isoUtcNow() { return Clock::now().toUTC().toString(Qt::ISODateWithMs); }

// The sessions with an addition running on this device.
QSet<QString> &activeSessionWrites() {
    static QSet<QString> writes;
    return writes;
}

// One settlement on its way: reply is filled before done fires, so whoever waits for done can read
// it.
struct SettlementFlight {
    OneShotEvent done;
    QJsonObject reply;
};
// Flights in progress by device, store and session. settlementFlightKeys holds the idempotency key
// of each under the same flight key, so both tables must gain and lose entries together.
QHash<QString, std::shared_ptr<SettlementFlight>> &settlementFlights() {
    static QHash<QString, std::shared_ptr<SettlementFlight>> flights;
    return flights;
}
QHash<QString, QString> &settlementFlightKeys() {
    static QHash<QString, QString> keys;
    return keys;
}

QJsonObject localFailure(const QString &code, const QString &message) {
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error_code"), code},
                       {QStringLiteral("message"), message}};
}

// A loop that emits one value per poll until its listener cancels; `poll` never throws. Each
// listener's polls share one PostgrestRepeat: a poll answers nullopt for an answer that repeats
// the last one read, and nothing is emitted for it. A poll that answers anything but what it read
// (a fallback after a failure) forgets the answer first, so the next one is emitted again.
template <class T>
using RepeatedPoll = std::function<QCoro::Task<std::optional<T>>(std::shared_ptr<PostgrestRepeat>)>;

// Each listener starts its own loop. The first poll runs at once and the interval is counted from
// the end of a poll, so a slow answer stretches the period and two polls of one listener never
// overlap.
template <class T>
Stream<T> pollingStream(RepeatedPoll<T> poll, std::chrono::milliseconds interval) {
    return Stream<T>([poll, interval](std::shared_ptr<typename Stream<T>::Handlers> handlers) -> std::function<void()> {
        // Shared by the loop and the returned cancel function. Cancelling only sets the flag; the
        // loop sees it after the poll or the sleep it is in.
        auto cancelled = std::make_shared<bool>(false);
        // Captures nothing: what the coroutine needs is passed as parameters, which it keeps in
        // its own frame after the lambda is gone.
        auto loop = [](RepeatedPoll<T> p, std::chrono::milliseconds wait, std::shared_ptr<typename Stream<T>::Handlers> h,
                       std::shared_ptr<bool> stop) -> QCoro::Task<> {
            const auto repeat = std::make_shared<PostgrestRepeat>();
            while (!*stop) {
                const std::optional<T> value = co_await p(repeat);
                if (*stop) co_return;
                if (value && h->onData) h->onData(*value);
                co_await sleepFor(wait);
            }
        };
        detach(loop(poll, interval, handlers, cancelled), QStringLiteral("BanRepository"));
        return [cancelled] { *cancelled = true; };
    });
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &s) {
    if (!s) return std::nullopt;
    const QString t = s->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// The draft's match rule against an unsent row as read.
bool rowMatches(const BanSessionItemModel &row, const BanDraftLine &line) {
    if (row.productId != line.productId) return false;
    // Prices less than a hundredth apart are the same; 25000 and 25000.01 are not.
    if (std::llabs(row.unitPrice.units() - line.price.units()) >= Decimal::kScale / 100) return false;
    const std::optional<QString> note = trimmedOrNone(line.note);
    const std::optional<QString> rowNote = trimmedOrNone(row.note);
    if (note != rowNote) return false;
    return ban_repository::_areModifiersEqual(row.modifiersJson, line.modifiersJson);
}

// Both operands carry kScale, so their product carries it twice and is divided once: with a scale
// of S, 2 times 3 is 2S * 3S / S = 6S. The product may pass 64 bits, hence __int128; the division
// cuts towards zero.
Decimal truncatedProduct(Decimal a, Decimal b) {
    return Decimal::fromUnits(qint64(__int128(a.units()) * b.units() / Decimal::kScale));
}

// Calls a server function and gives back its data, or throws AppException with timeoutText once
// limit has passed. A timeout tells nothing of whether the server has carried out the call.
QCoro::Task<QJsonValue> callWithLimit(SupabaseClient *client, QString function, QJsonObject params,
                                      std::chrono::milliseconds limit, QString timeoutText) {
    PostgrestQuery query = client->rpc(function, params);
    // The query's own limit is set to 0 so that withTimeout below is the one that counts.
    query.timeout(std::chrono::milliseconds(0));
    QCoro::Task<PostgrestResponse> call = query.execute();
    const std::optional<PostgrestResponse> response = co_await withTimeout(std::move(call), limit);
    if (!response) throw AppException(timeoutText);
    co_return response->data;
}

}  // namespace

// Quotes and classification --------------------------------------------------------------------

AuthoritativeQuote AuthoritativeQuote::fromMap(const QJsonObject &quote) {
    // Takes the first of two names that holds a value, or 0 when neither does. A value that is
    // present but no number throws instead of falling through to the second name.
    const auto read = [&quote](const char *first, const char *second) {
        for (const char *name : {first, second}) {
            const QJsonValue v = quote.value(QString::fromLatin1(name));
            if (v.isNull() || v.isUndefined()) continue;
            const std::optional<Decimal> amount = Decimal::fromJson(v);
            if (!amount) throw BanRowTypeError(QStringLiteral("quote member %1 is not a number").arg(name));
            return *amount;
        }
        return Decimal();
    };
    AuthoritativeQuote q;
    q.subtotal = read("authoritative_subtotal", "subtotal");
    q.discount = read("authoritative_discount", "discount");
    q.surcharge = read("authoritative_surcharge", "surcharge");
    q.total = read("authoritative_total", "total_amount");
    // These two amounts are not kept, but reading them checks their type, so a malformed one fails
    // the whole quote.
    read("authoritative_points_discount", "points_discount");
    read("authoritative_coupon_discount", "coupon_discount");
    return q;
}

Decimal SettlementQuoteHelper::computeConfirmedAmountBeforeSurcharge(Decimal surcharge, Decimal total) {
    // A total of 105000 with a surcharge of 5000 gives 100000; a surcharge above the total gives
    // 0, not a negative amount.
    return std::max(Decimal(), total - surcharge);
}

Decimal SettlementQuoteHelper::computeOldPayableTotal(Decimal amountBeforeSurcharge, Decimal surcharge) {
    return std::max(Decimal(), amountBeforeSurcharge + surcharge);
}

namespace {
// Tells the user that no payment was recorded, so it may be used only where the error shows that
// the call failed on something missing in the database.
const QString kSchemaOutdated = QStringLiteral(
    "Máy chủ thanh toán chưa được cập nhật đồng bộ với ứng dụng. Chưa ghi nhận thanh toán; vui lòng báo quản lý kỹ thuật.");
const QString kPermissionDenied = QStringLiteral("Tài khoản hiện tại không có quyền thanh toán tại quán này.");
const QString kNetworkUncertain = QStringLiteral(
    "Chưa xác định được trạng thái thanh toán. Không đổi nội dung thanh toán; hãy thử lại để hệ thống đối soát.");
}  // namespace

// Sorts a failed settlement into one of three kinds, each with its message. A PostgrestException
// is judged by its code and its text, other exceptions by their text alone, and a null pointer
// leaves both empty and ends as NETWORK_UNCERTAIN.
QJsonObject classifyBanSettlementTransportFailure(const std::exception_ptr &error) {
    QString code;
    QString text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const PostgrestException &e) {
        code = e.code().toUpper();
        text = e.toString();
    } catch (const AppException &e) {
        text = e.toString();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    text = text.toLower();
    const auto result = [](const QString &c, const QString &m) {
        return QJsonObject{{QStringLiteral("error_code"), c}, {QStringLiteral("message"), m}};
    };
    const QString outdated = QStringLiteral("SERVER_SCHEMA_OUTDATED");
    // PGRST202 is PostgREST's code for a function it cannot find; the others are PostgreSQL's for
    // an undefined function, table and column.
    if (code == QLatin1String("PGRST202") || code == QLatin1String("42883") || code == QLatin1String("42P01") ||
        code == QLatin1String("42703"))
        return result(outdated, kSchemaOutdated);
    if (text.contains(QLatin1String("could not find the function")) || text.contains(QLatin1String("schema cache")))
        return result(outdated, kSchemaOutdated);
    // "does not exist" alone could be about anything, so it counts only together with the
    // function's name.
    if (text.contains(QLatin1String("settle_ban_session_v5")) && text.contains(QLatin1String("does not exist")))
        return result(outdated, kSchemaOutdated);
    // 42501 is PostgreSQL's code for insufficient privilege. The texts looked for are in lower
    // case because the error text was lowered above.
    if (code == QLatin1String("42501") || text.contains(QLatin1String("pos_checkout_permission_denied")) ||
        text.contains(QLatin1String("staff_membership_required")) || text.contains(QLatin1String("permission denied")))
        return result(QStringLiteral("PERMISSION_DENIED"), kPermissionDenied);
    // Whatever is not recognised counts as uncertain: the payment may have gone through, so the
    // message asks to try again unchanged.
    return result(QStringLiteral("NETWORK_UNCERTAIN"), kNetworkUncertain);
}

// Construction ----------------------------------------------------------------------------------

BanRepository::BanRepository(ClientSource client, StoreInfoReader storeInfo,
                             std::shared_ptr<const Preferences> preferences, UuidGenerator uuid)
    : m_client(std::move(client)),
      m_storeInfo(std::move(storeInfo)),
      m_preferences(std::move(preferences)),
      m_uuid(std::move(uuid)) {}

// The lambdas keep a plain pointer to services, which must outlive this repository and its copies,
// those held by running polls included. The client is asked for at each use, not stored.
BanRepository::BanRepository(AppServices &services, UuidGenerator uuid)
    : BanRepository(ClientSource([root = &services] { return root->client(); }),
                    StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                    services.preferencesPtr(), std::move(uuid)) {}

QCoro::Task<std::optional<QString>> BanRepository::storeId() const {
    const StoreInfo info = co_await m_storeInfo();
    co_return info.storeId;
}

// Throws when there is no client, so callers need no null check. deviceTag() asks m_client itself
// because it has to work without one.
SupabaseClient &BanRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

// The shared state is the device's: an application root (one back-end client) is one device, so
// two roots in one process do not wait on each other's additions or settlements.
QString BanRepository::deviceTag() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    return QString::number(quintptr(c), 16) + QLatin1Char('|');
}

QString BanRepository::newId() const {
    return m_uuid ? m_uuid() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Zones and tables ------------------------------------------------------------------------------

namespace {

// Deactivated zones and the one with kHiddenZoneId stay out. The order is that of sort_order,
// which reorderZones writes.
PostgrestQuery zonesQuery(SupabaseClient &c, const QString &store) {
    PostgrestQuery q = c.from(kZones);
    q.select()
        .eq(QStringLiteral("store_id"), store)
        .eq(QStringLiteral("is_active"), true)
        .neq(QStringLiteral("id"), BanRepository::kHiddenZoneId)
        .order(QStringLiteral("sort_order"), true);
    return q;
}

// A row that fromMap refuses fails the whole list; data that is not an array gives an empty one.
QList<BanZoneModel> zonesOf(const QJsonValue &rows) {
    QList<BanZoneModel> zones;
    for (const QJsonValue &row : rows.toArray()) zones << BanZoneModel::fromMap(row.toObject());
    return zones;
}

PostgrestQuery tablesQuery(SupabaseClient &c, const QString &store) {
    PostgrestQuery q = c.from(kTables);
    q.select().eq(QStringLiteral("store_id"), store).eq(QStringLiteral("is_active"), true);
    return q;
}

QList<BanTableModel> tablesOf(const QJsonValue &rows) {
    QList<BanTableModel> tables;
    for (const QJsonValue &row : rows.toArray()) tables << BanTableModel::fromMap(row.toObject());
    return tables;
}

}  // namespace

// With no store chosen the answer is an empty list, while a failed request throws; watchZones
// turns both into an empty list.
QCoro::Task<QList<BanZoneModel>> BanRepository::getZones() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QList<BanZoneModel>{};
    co_return zonesOf((co_await zonesQuery(client(), *store).execute()).data);
}

Stream<QList<BanZoneModel>> BanRepository::watchZones() const {
    // The loop works on its own copy, so it does not depend on this object staying alive.
    const BanRepository self = *this;
    RepeatedPoll<QList<BanZoneModel>> poll = [self](std::shared_ptr<PostgrestRepeat> repeat) {
        return [](BanRepository repo, std::shared_ptr<PostgrestRepeat> repeat) -> QCoro::Task<std::optional<QList<BanZoneModel>>> {
            try {
                if (const std::optional<QString> store = co_await repo.storeId()) {
                    const std::optional<PostgrestResponse> r = co_await zonesQuery(repo.client(), *store).executeAgain(repeat);
                    if (!r) co_return std::nullopt;
                    co_return zonesOf(r->data);
                }
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[BanRepository] watchZones error: ") + errorText(std::current_exception());
            }
            // Reached with no store or after an error. The empty list sent next replaces the zones
            // on the listener's side; were the last answer not forgotten, an unchanged one would
            // count as a repeat and the zones would not come back.
            repeat->forgetAnswer();
            co_return QList<BanZoneModel>{};
        }(self, std::move(repeat));
    };
    return pollingStream(poll, std::chrono::seconds(15));
}

QCoro::Task<> BanRepository::upsertZone(BanZoneModel zone) const {
    PostgrestQuery q = client().from(kZones);
    q.upsert(zone.toMap(Clock::nowMs()), QStringLiteral("id"));
    co_await q.execute();
}

QCoro::Task<> BanRepository::updateZoneName(QString zoneId, QString name) const {
    PostgrestQuery q = client().from(kZones);
    q.update(QJsonObject{{QStringLiteral("name"), name}}).eq(QStringLiteral("id"), zoneId);
    co_await q.execute();
}

// The row stays in the table; it disappears from view because zonesQuery asks for active zones
// only.
QCoro::Task<> BanRepository::deactivateZone(QString zoneId) const {
    PostgrestQuery q = client().from(kZones);
    q.update(QJsonObject{{QStringLiteral("is_active"), false}}).eq(QStringLiteral("id"), zoneId);
    co_await q.execute();
}

// Each id gets its position as sort_order, so [b, a] writes 0 to b and 1 to a. The updates are
// separate requests: when one fails, the others are still sent and may be applied.
QCoro::Task<> BanRepository::reorderZones(QStringList zoneIds) const {
    if (zoneIds.isEmpty()) co_return;
    SupabaseClient &c = client();
    // All sent at once; every one runs to its end and the first failure is reported.
    std::vector<std::shared_ptr<std::exception_ptr>> failures;
    std::vector<std::shared_ptr<OneShotEvent>> dones;
    for (int i = 0; i < zoneIds.size(); ++i) {
        PostgrestQuery q = c.from(kZones);
        q.update(QJsonObject{{QStringLiteral("sort_order"), i}}).eq(QStringLiteral("id"), zoneIds[i]);
        // On the heap, since the detached coroutine and this one both use them.
        auto failure = std::make_shared<std::exception_ptr>();
        auto done = std::make_shared<OneShotEvent>();
        failures.push_back(failure);
        dones.push_back(done);
        auto run = [](PostgrestQuery query, std::shared_ptr<std::exception_ptr> f,
                      std::shared_ptr<OneShotEvent> d) -> QCoro::Task<> {
            try {
                co_await query.execute();
            } catch (...) {
                *f = std::current_exception();
            }
            // Fired after a failure too, or the wait below would not end.
            d->fire();
        };
        detach(run(q, failure, done), QStringLiteral("BanRepository"));
    }
    // All are waited for before an error is thrown, so no update is still running when the caller
    // hears of a failure.
    for (const auto &d : dones) {
        auto w = d->wait();
        co_await w;
    }
    for (const auto &f : failures)
        if (*f) std::rethrow_exception(*f);
}

// Rows come in the server's order; unlike watchAllTables this read does not sort by name.
QCoro::Task<QList<BanTableModel>> BanRepository::getAllTables() const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return QList<BanTableModel>{};
    co_return tablesOf((co_await tablesQuery(client(), *store).execute()).data);
}

Stream<QList<BanTableModel>> BanRepository::watchAllTables() const {
    const BanRepository self = *this;
    RepeatedPoll<QList<BanTableModel>> poll = [self](std::shared_ptr<PostgrestRepeat> repeat) {
        return [](BanRepository repo, std::shared_ptr<PostgrestRepeat> repeat) -> QCoro::Task<std::optional<QList<BanTableModel>>> {
            try {
                if (const std::optional<QString> store = co_await repo.storeId()) {
                    const std::optional<PostgrestResponse> r = co_await tablesQuery(repo.client(), *store).executeAgain(repeat);
                    if (!r) co_return std::nullopt;
                    QList<BanTableModel> tables = tablesOf(r->data);
                    // "Bàn 2" comes before "Bàn 10", and tables that compare equal keep the
                    // server's order.
                    std::stable_sort(tables.begin(), tables.end(), [](const BanTableModel &a, const BanTableModel &b) {
                        return ban_repository::compareNatural(a.name, b.name) < 0;
                    });
                    co_return tables;
                }
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[BanRepository] watchAllTables error: ") +
                                          errorText(std::current_exception());
            }
            repeat->forgetAnswer();
            co_return QList<BanTableModel>{};
        }(self, std::move(repeat));
    };
    return pollingStream(poll, std::chrono::seconds(12));
}

QCoro::Task<> BanRepository::upsertTable(BanTableModel table) const {
    const qint64 now = Clock::nowMs();
    const QJsonObject body{{QStringLiteral("id"), table.id},
                           {QStringLiteral("zone_id"), table.zoneId},
                           {QStringLiteral("store_id"), table.storeId},
                           {QStringLiteral("name"), table.name},
                           {QStringLiteral("capacity"), table.capacity},
                           {QStringLiteral("sort_order"), table.sortOrder},
                           {QStringLiteral("is_active"), table.isActive},
                           {QStringLiteral("pos_x"), table.posX.value_or(100)},
                           {QStringLiteral("pos_y"), table.posY.value_or(100)},
                           {QStringLiteral("created_at"), now},
                           {QStringLiteral("updated_at"), now}};
    PostgrestQuery q = client().from(kTables);
    q.upsert(body, QStringLiteral("id"));
    co_await q.execute();
}

QCoro::Task<> BanRepository::deactivateTable(QString tableId) const {
    PostgrestQuery q = client().from(kTables);
    q.update(QJsonObject{{QStringLiteral("is_active"), false}}).eq(QStringLiteral("id"), tableId);
    co_await q.execute();
}

// Sessions ------------------------------------------------------------------------------------

Stream<QMap<QString, BanSessionModel>> BanRepository::watchActiveSessions() const {
    // Open sessions of the store, keyed by table id so that a caller can look up a table directly.
    // A table missing from the map has no open session, or the last poll failed, since a failure
    // also sends an empty map.
    const BanRepository self = *this;
    using Map = QMap<QString, BanSessionModel>;
    RepeatedPoll<Map> poll = [self](std::shared_ptr<PostgrestRepeat> repeat) {
        return [](BanRepository repo, std::shared_ptr<PostgrestRepeat> repeat) -> QCoro::Task<std::optional<Map>> {
            try {
                if (const std::optional<QString> store = co_await repo.storeId()) {
                    PostgrestQuery q = repo.client().from(kSessions);
                    q.select().eq(QStringLiteral("store_id"), *store).eq(QStringLiteral("status"), QStringLiteral("open"));
                    const std::optional<PostgrestResponse> r = co_await q.executeAgain(repeat);
                    if (!r) co_return std::nullopt;
                    Map open;
                    for (const QJsonValue &row : r->data.toArray()) {
                        const BanSessionModel s = BanSessionModel::fromMap(row.toObject());
                        // Were a table to have two open sessions, the later row would replace the
                        // earlier.
                        open.insert(s.tableId, s);
                    }
                    co_return open;
                }
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[BanRepository] watchActiveSessions fetch error: ") +
                                          errorText(std::current_exception());
            }
            repeat->forgetAnswer();
            co_return Map{};
        }(self, std::move(repeat));
    };
    return pollingStream(poll, std::chrono::seconds(8));
}

namespace {

const QString kSessionColumns =
    QStringLiteral("id, table_id, store_id, status, opened_at, closed_at, total_amount, guest_count, waiter_id");

// Answers nullopt when the table has no open session. openSession uses it twice, before its insert
// and after a refused one.
QCoro::Task<std::optional<BanSessionModel>> openSessionOf(SupabaseClient *c, QString store, QString tableId) {
    PostgrestQuery q = c->from(kSessions);
    q.select(kSessionColumns)
        .eq(QStringLiteral("store_id"), store)
        .eq(QStringLiteral("table_id"), tableId)
        .eq(QStringLiteral("status"), QStringLiteral("open"))
        .maybeSingle();
    const PostgrestResponse r = co_await q.execute();
    if (!r.data.isObject()) co_return std::nullopt;
    co_return BanSessionModel::fromMap(r.data.toObject());
}

// The staff row of the person opening the table. Its id is the user id: reports match it with
// the orders' staff ids and the shifts' user ids. A member without one gets it from the server,
// named after the account ("Waiter" when it has no name) with the membership's role.
QCoro::Task<std::optional<QString>> resolveWaiter(SupabaseClient *c, std::shared_ptr<const Preferences> prefs,
                                                  QString store) {
    const AwaitGuard live(c);
    std::optional<QString> waiter;
    try {
        // The staff id of the sign-in is preferred and the user id stands in for it; with neither,
        // the session is opened without a waiter.
        std::optional<QString> key = prefs ? prefs->getString(QStringLiteral("auth_staff_id")) : std::nullopt;
        if (!key && prefs) key = prefs->getString(QStringLiteral("auth_user_id"));
        if (!key) co_return std::nullopt;
        PostgrestQuery staff = c->from(QStringLiteral("staff_members"));
        staff.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), store).eq(QStringLiteral("id"), *key).maybeSingle();
        const PostgrestResponse found = co_await staff.execute();
        live.require();
        if (found.data.isObject()) co_return found.data.toObject().value(QStringLiteral("id")).toString();
        PostgrestQuery member = c->from(QStringLiteral("store_members"));
        member.select(QStringLiteral("id, user_id"))
            .eq(QStringLiteral("store_id"), store)
            .eq(QStringLiteral("user_id"), *key)
            .maybeSingle();
        const PostgrestResponse m = co_await member.execute();
        live.require();
        if (!m.data.isObject()) co_return std::nullopt;
        const QJsonValue userId = m.data.toObject().value(QStringLiteral("user_id"));
        if (!userId.isString()) co_return std::nullopt;
        // Set before the call below, so the user id is still returned when that call fails; an
        // error in the reads above leaves waiter empty.
        waiter = userId.toString();
        const QString waiterRole = QStringLiteral("Waiter");
        co_await StaffService::ensureOwnStaffRow(c, store, waiterRole);
    } catch (...) {
        // A table can be opened without a waiter, so errors end here.
        qDebug().noquote() << QStringLiteral("[BanRepository] Sync waiter record failed: ") + errorText(std::current_exception());
    }
    co_return waiter;
}

}  // namespace

// Gives the table's open session, or creates one. The steps are a look for an open session, the
// waiter, then the insert; since another device may insert in between, an insert refused as a
// duplicate is followed by a second look.
QCoro::Task<BanSessionModel> BanRepository::openSession(QString tableId, int guestCount) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw AppException(QStringLiteral("Chưa chọn quán"));
    SupabaseClient *c = &client();
    const AwaitGuard live(this, c);
    if (std::optional<BanSessionModel> open = co_await openSessionOf(c, *store, tableId)) co_return *open;
    live.require();
    const std::optional<QString> waiter = co_await resolveWaiter(c, m_preferences, *store);
    live.require();
    const QString id = newId();
    // Taken once, so that opened_at in the row and openedAt in the returned model are the same
    // moment.
    const QDateTime now = Clock::now();
    QJsonObject row{{QStringLiteral("id"), id},
                    {QStringLiteral("table_id"), tableId},
                    {QStringLiteral("store_id"), *store},
                    {QStringLiteral("status"), QStringLiteral("open")},
                    {QStringLiteral("opened_at"), now.toUTC().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("total_amount"), 0},
                    {QStringLiteral("guest_count"), guestCount}};
    if (waiter) row.insert(QStringLiteral("waiter_id"), *waiter);
    // Kept for later because a catch block cannot contain co_await.
    std::exception_ptr refused;
    try {
        PostgrestQuery insert = c->from(kSessions);
        insert.insert(row);
        co_await insert.execute();
    } catch (const PostgrestException &e) {
        // Another device opened the table first: its session is the table's.
        if (e.code() != QLatin1String("23505")) throw;
        refused = std::current_exception();
    }
    if (refused) {
        live.require();
        const std::optional<BanSessionModel> winner = co_await openSessionOf(c, *store, tableId);
        // The other session may have been closed again before the second look, and then the
        // original refusal is all there is to report.
        if (!winner) std::rethrow_exception(refused);
        co_return *winner;
    }
    co_return BanSessionModel{id, tableId, now.toMSecsSinceEpoch(), guestCount};
}

QCoro::Task<> BanRepository::transferSession(QString sessionId, QString newTableId) const {
    PostgrestQuery q = client().from(kSessions);
    // The changed rows are asked for, because an update that matches no row is not an error in
    // itself.
    q.update(QJsonObject{{QStringLiteral("table_id"), newTableId}}, PostgrestQuery::Returning::Representation)
        .eq(QStringLiteral("id"), sessionId)
        .eq(QStringLiteral("status"), QStringLiteral("open"));
    const PostgrestResponse r = co_await q.execute();
    // Only an open session moves: a settled or merged one names no row here.
    const QJsonArray rows = r.data.toArray();
    // An empty answer means that no open session had this id; the table id is compared as well
    // before the move is logged.
    if (rows.isEmpty() || rows.first().toObject().value(QStringLiteral("table_id")).toString() != newTableId)
        throw StateError(QStringLiteral("Bàn này đã đóng hoặc đã thanh toán, không chuyển được."));
    AppLogger::logUserAction(QStringLiteral("Chuyển bàn [Session ") + sessionId + QStringLiteral(" sang Bàn mới]"),
                             QJsonObject{{QStringLiteral("session_id"), sessionId},
                                         {QStringLiteral("new_table_id"), newTableId}},
                             QStringLiteral("order"));
}

// Moves the source's lines into the target session and closes the source. When no target session
// is given, there is nothing to merge into and the source session itself moves to the target
// table.
QCoro::Task<> BanRepository::mergeSession(QString sourceSessionId, std::optional<QString> targetSessionId,
                                          QString targetTableId) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) co_return;
    if (!targetSessionId || targetSessionId->isEmpty()) {
        co_await transferSession(sourceSessionId, targetTableId);
        co_return;
    }
    AppLogger::logUserAction(QStringLiteral("Gộp bàn [Gộp Session ") + sourceSessionId + QStringLiteral(" vào Session ") +
                                 *targetSessionId + QLatin1Char(']'),
                             QJsonObject{{QStringLiteral("source_session_id"), sourceSessionId},
                                         {QStringLiteral("target_session_id"), *targetSessionId},
                                         {QStringLiteral("target_table_id"), targetTableId}},
                             QStringLiteral("order"));
    SupabaseClient *c = &client();
    const AwaitGuard live(this, c);
    PostgrestQuery move = c->from(kItems);
    // The lines go first, so the source is closed only after its lines have moved.
    move.update(QJsonObject{{QStringLiteral("session_id"), *targetSessionId}}).eq(QStringLiteral("session_id"), sourceSessionId);
    co_await move.execute();
    live.require();
    PostgrestQuery close = c->from(kSessions);
    // The total is set to 0 because its lines are now counted in the target.
    close
        .update(QJsonObject{{QStringLiteral("status"), QStringLiteral("closed")},
                            {QStringLiteral("closed_at"), isoUtcNow()},
                            {QStringLiteral("total_amount"), 0}})
        .eq(QStringLiteral("id"), sourceSessionId);
    co_await close.execute();
    // The merge is done at this point, so an error in working out the new total is logged and not
    // thrown.
    try {
        live.require();
        PostgrestQuery read = c->from(kItems);
        read.select(QStringLiteral("subtotal")).eq(QStringLiteral("session_id"), *targetSessionId);
        const PostgrestResponse r = co_await read.execute();
        // Adds the subtotal of all the target's lines, those it had and those just moved; a
        // missing or unreadable subtotal counts as 0.
        Decimal sum;
        for (const QJsonValue &row : r.data.toArray())
            sum += Decimal::fromJson(row.toObject().value(QStringLiteral("subtotal"))).value_or(Decimal());
        live.require();
        co_await updateSessionTotal(*targetSessionId, sum);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BanRepository] mergeSession update total err: ") +
                                  errorText(std::current_exception());
    }
}

QCoro::Task<> BanRepository::updateSessionTotal(QString sessionId, Decimal total) const {
    PostgrestQuery q = client().from(kSessions);
    q.update(QJsonObject{{QStringLiteral("total_amount"), total.toJson()}}).eq(QStringLiteral("id"), sessionId);
    co_await q.execute();
}

// Lines ----------------------------------------------------------------------------------------

namespace {

PostgrestQuery sessionItemsQuery(SupabaseClient &c, const QString &sessionId) {
    PostgrestQuery q = c.from(kItems);
    q.select().eq(QStringLiteral("session_id"), sessionId).timeout(BanRepository::kLineReadLimit);
    return q;
}

QList<BanSessionItemModel> sessionItemsOf(const QJsonValue &rows) {
    QList<BanSessionItemModel> items;
    for (const QJsonValue &row : rows.toArray()) items << BanSessionItemModel::fromMap(row.toObject());
    // Lines of one addition are sent with the same added_at, so the sort must be stable to leave
    // them in the order they came.
    std::stable_sort(items.begin(), items.end(),
                     [](const BanSessionItemModel &a, const BanSessionItemModel &b) { return a.addedAt < b.addedAt; });
    return items;
}

}  // namespace

QCoro::Task<QList<BanSessionItemModel>> BanRepository::_querySessionItems(QString sessionId) const {
    const PostgrestResponse r = co_await sessionItemsQuery(client(), sessionId).execute();
    co_return sessionItemsOf(r.data);
}

namespace {

// By session: a poll's answer reaches its own session's listeners, not every card's. A
// session's controller goes with its last listener.
QHash<QString, StreamController<QString>> &lineAnswerControllers() {
    // One table for the process, so a listener hears of a read made through any repository object.
    static QHash<QString, StreamController<QString>> controllers;
    return controllers;
}

void lineAnswered(const QString &sessionId) {
    const auto it = lineAnswerControllers().constFind(sessionId);
    if (it == lineAnswerControllers().cend()) return;
    // A copy sharing its listeners: one of them may cancel the last listening, which drops
    // the controller from the table while the answer is handed out.
    StreamController<QString> controller = *it;
    controller.add(sessionId);
}

}  // namespace

// Hands out a stream that carries the session id after a round of watchSessionItems. The
// controller is made by the first call for a session and shared by later ones.
Stream<QString> BanRepository::lineAnswers(const QString &sessionId) {
    QHash<QString, StreamController<QString>> &all = lineAnswerControllers();
    auto it = all.find(sessionId);
    if (it == all.end()) {
        it = all.insert(sessionId, StreamController<QString>());
        it->setOnCancel([sessionId] {
            // Looked up anew when it runs, since the entry may have gone or been replaced by then;
            // it is removed only when no listener is left.
            const auto now = lineAnswerControllers().constFind(sessionId);
            if (now != lineAnswerControllers().cend() && !now->hasListener()) lineAnswerControllers().erase(now);
        });
    }
    return it->stream();
}

// Polls the lines of one session. It differs from pollingStream in what a failure does: the last
// good list is sent again in place of an empty one and the next try comes sooner. It also reads
// nothing while the app is in the background.
Stream<QList<BanSessionItemModel>> BanRepository::watchSessionItems(QString sessionId) const {
    const BanRepository self = *this;
    using Items = QList<BanSessionItemModel>;
    return Stream<Items>([self, sessionId](std::shared_ptr<Stream<Items>::Handlers> handlers) -> std::function<void()> {
        auto cancelled = std::make_shared<bool>(false);
        auto loop = [](BanRepository repo, QString id, std::shared_ptr<Stream<Items>::Handlers> h,
                       std::shared_ptr<bool> stop) -> QCoro::Task<> {
            std::optional<Items> lastGood;
            int failures = 0;
            const QString tag = QStringLiteral("ban_items");
            // Every open table polls its lines every few seconds, and most answers repeat the
            // last: those cost neither a parse nor a delivery.
            const auto reads = std::make_shared<PostgrestRepeat>();
            while (!*stop) {
                // Nobody looks at a window in the background: read nothing, look again shortly.
                if (!AppLifecycle::inForeground()) {
                    // The loop condition is tested again after the pause, so cancelling works in
                    // the background too.
                    const std::chrono::milliseconds pause(2000);
                    co_await sleepFor(pause);
                    continue;
                }
                bool ok = true;
                std::optional<Items> fresh;
                QString error;
                try {
                    if (const std::optional<PostgrestResponse> r = co_await sessionItemsQuery(repo.client(), id).executeAgain(reads))
                        fresh = sessionItemsOf(r->data);
                } catch (...) {
                    ok = false;
                    error = errorText(std::current_exception());
                    // Makes the next good answer arrive as fresh, even when it is the same as
                    // before the failure.
                    reads->forgetAnswer();
                }
                if (*stop) co_return;
                if (ok) {
                    if (failures > 0)
                        AppLogger::info(tag, QStringLiteral("Danh sách món phiên ") + id + QStringLiteral(" hoạt động lại sau ") +
                                                 QString::number(failures) + QStringLiteral(" lần lỗi"));
                    failures = 0;
                    if (fresh) {
                        lastGood = fresh;
                        if (h->onData) h->onData(*fresh);
                    }
                } else {
                    ++failures;
                    // The first failure is logged and then each twelfth (12, 24, 36), so a long
                    // outage does not fill the log.
                    if (failures == 1 || failures % 12 == 0)
                        AppLogger::warning(tag, QStringLiteral("Danh sách món phiên ") + id + QStringLiteral(" lỗi lần ") +
                                                    QString::number(failures) + QStringLiteral(": ") + error);
                    if (lastGood) {
                        if (h->onData) h->onData(*lastGood);
                    } else if (failures == 1 && h->onData) {
                        // Sent once, so that a listener waiting for its first list gets an answer;
                        // later failures stay silent.
                        h->onData(Items{});
                    }
                }
                // Also on rounds whose answer was a repeat, where onData is not called. Nothing is
                // sent before a first list was read.
                if (lastGood) lineAnswered(id);
                const std::chrono::milliseconds pause(ok ? 5000 : 2000);
                co_await sleepFor(pause);
            }
        };
        detach(loop(self, sessionId, handlers, cancelled), QStringLiteral("BanRepository"));
        return [cancelled] { *cancelled = true; };
    });
}

// Gives the lines that are not cancelled. nullopt means the read failed and an empty list means
// there are none; callers must keep these apart, as reconcileSessionItems does.
QCoro::Task<std::optional<QList<BanSessionItemModel>>> BanRepository::fetchActiveSessionItems(QString sessionId) const {
    try {
        const QList<BanSessionItemModel> all = co_await _querySessionItems(sessionId);
        QList<BanSessionItemModel> live;
        for (const BanSessionItemModel &i : all)
            if (i.kitchenStatus != kitchen_state::huy) live << i;
        co_return live;
    } catch (...) {
        AppLogger::warning(QStringLiteral("ban_items"), QStringLiteral("Không tải mới được món của phiên ") + sessionId +
                                                            QStringLiteral(": ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

namespace {

// The device's match made into one server call: each line carries its own new row id and, when
// matched, the row and the quantity read, so the server merges only into that row as it was.
QCoro::Task<> sendLines(BanRepository repo, SupabaseClient *c, QString store, QString sessionId, QString key,
                        QList<BanDraftLine> lines, std::function<QString()> ids) {
    const AwaitGuard live(c);
    const QString addedAt = isoUtcNow();
    // Read afresh before matching, because a merge names a row and the quantity it has now.
    PostgrestQuery read = c->from(kItems);
    read.select().eq(QStringLiteral("session_id"), sessionId);
    const PostgrestResponse r = co_await read.execute();
    QList<BanSessionItemModel> unsent;
    for (const QJsonValue &row : r.data.toArray()) {
        // Tested on the raw row, so lines already sent are skipped before fromMap and cannot fail
        // the addition by their shape.
        const QJsonValue status = row.toObject().value(QStringLiteral("kitchen_status"));
        if (status.isNull() || status.isUndefined() || status == QJsonValue(kitchen_state::chuaGui) ||
            status == QJsonValue(QStringLiteral("pending")))
            unsent << BanSessionItemModel::fromMap(row.toObject());
    }
    QJsonArray payload;
    for (const BanDraftLine &line : lines) {
        QJsonObject p{{QStringLiteral("id"), ids()},
                      {QStringLiteral("product_id"), line.productId},
                      {QStringLiteral("product_name"), line.productName},
                      {QStringLiteral("unit_price"), line.price.toJson()},
                      {QStringLiteral("quantity"), line.quantity.toJson()},
                      {QStringLiteral("note"), textOrNull(trimmedOrNone(line.note))},
                      {QStringLiteral("modifiers_json"), textOrNull(trimmedOrNone(line.modifiersJson))},
                      {QStringLiteral("added_at"), addedAt}};
        for (const BanSessionItemModel &row : unsent) {
            if (!rowMatches(row, line)) continue;
            p.insert(QStringLiteral("merge_into"), row.id);
            p.insert(QStringLiteral("merge_quantity"), row.quantity.toJson());
            break;
        }
        payload.append(p);
    }
    const QJsonObject params{{QStringLiteral("p_store_id"), store},
                             {QStringLiteral("p_session_id"), sessionId},
                             {QStringLiteral("p_idempotency_key"), key},
                             {QStringLiteral("p_lines"), payload}};
    const QString function = QStringLiteral("add_ban_session_items_v1");
    const QString timeoutText = QStringLiteral("Hết thời gian chờ máy chủ lưu món");
    live.require();
    const QJsonValue answer = co_await callWithLimit(c, function, params, BanRepository::kLineWriteLimit, timeoutText);
    const QJsonObject body = answer.toObject();
    // Must be exactly true: a missing member, or an answer that is not an object, counts as
    // refused.
    if (body.value(QStringLiteral("success")) != QJsonValue(true)) {
        QString message = body.value(QStringLiteral("message")).toString();
        if (message.isEmpty()) message = QStringLiteral("Không lưu được món");
        const QString code = body.value(QStringLiteral("error_code")).toString();
        // Price refusals get a type of their own so that the caller can tell them from other
        // failures and read the prices again.
        if (code == QLatin1String("PRICE_CHANGED") || code == QLatin1String("PRICE_UNKNOWN")) throw BanPriceRefused(message);
        throw AppException(message);
    }
    Q_UNUSED(repo);
}

}  // namespace

// Adds a draft's lines to a session in one server call. The sequence is store, lock, sendLines,
// unlock; errors of sendLines are thrown only after the lock is released.
QCoro::Task<> BanRepository::addSessionItems(QList<BanDraftLine> lines, QString sessionId,
                                             std::optional<QString> requestKey) const {
    const AwaitGuard guard(this);
    const std::optional<QString> store = co_await storeId();
    guard.require();
    if (!store) throw AppException(QStringLiteral("Chưa chọn quán"));
    if (lines.isEmpty()) co_return;
    // One addition per session at a time on this device, for at most the call's own limit.
    const QString lockKey = deviceTag() + sessionId;
    const qint64 waitUntil = Clock::nowMs() + kLineWriteLimit.count();
    // Looks every 100 ms until the addition before it is through, and gives up at waitUntil with a
    // message to try again.
    while (activeSessionWrites().contains(lockKey)) {
        if (Clock::nowMs() >= waitUntil) throw AppException(QStringLiteral("Bàn đang lưu món khác, vui lòng thử lại."));
        const std::chrono::milliseconds pause(100);
        co_await sleepFor(pause);
    }
    guard.require();
    // No co_await may come between the last look above and this insert, or two waiting additions
    // could both take the lock.
    activeSessionWrites().insert(lockKey);
    std::exception_ptr failure;
    try {
        // A caller that repeats an addition can pass the earlier key, so both calls carry the same
        // one; a missing or empty key gets a new id.
        const QString key = requestKey && !requestKey->isEmpty() ? *requestKey : newId();
        UuidGenerator ids = m_uuid ? m_uuid : UuidGenerator([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
        SupabaseClient *const c = &client();
        const QString storeId = *store;
        co_await sendLines(*this, c, storeId, sessionId, key, lines, ids);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike; a key left behind would make later additions to this
    // session wait out the limit and fail.
    activeSessionWrites().remove(lockKey);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> BanRepository::removeSessionItem(QString lineId) const {
    // Only an unsent line is ever deleted; the server refuses the others too.
    PostgrestQuery q = client().from(kItems);
    // Both spellings of an unsent status are listed, since fromMap reads "pending" as chua_gui but
    // the stored text may be either.
    q.remove(PostgrestQuery::Returning::Representation)
        .eq(QStringLiteral("id"), lineId)
        .in(QStringLiteral("kitchen_status"), QJsonArray{kitchen_state::chuaGui, QStringLiteral("pending")});
    co_await q.execute();
}

QCoro::Task<> BanRepository::updateLineNotes(QJsonArray lineIds, QJsonValue note) const {
    const QJsonObject values{{QStringLiteral("note"), note}};
    PostgrestQuery q = client().from(kItems);
    q.update(values).in(QStringLiteral("id"), lineIds);
    co_await q.execute();
}

// Takes the same line ids as updateLineNotes, but matches them against session_item_id in the
// kitchen tickets, where the column is free_note.
QCoro::Task<> BanRepository::updateTicketLineNotes(QJsonArray lineIds, QJsonValue note) const {
    const QJsonObject values{{QStringLiteral("free_note"), note}};
    PostgrestQuery q = client().from(QStringLiteral("kitchen_ticket_items"));
    q.update(values).in(QStringLiteral("session_item_id"), lineIds);
    co_await q.execute();
}

// Puts a name on lines of the given products. before holds line ids to leave out, so passing the
// ids known before an addition restricts the stamp to lines that came after.
QCoro::Task<> BanRepository::stampAddedBy(QString sessionId, QString name, QJsonArray productIds,
                                          QJsonArray before) const {
    const QJsonObject values{{QStringLiteral("added_by"), name}};
    PostgrestQuery stamp = client().from(kItems);
    // Lines that already have a name are left alone by the null test, so a second call does not
    // overwrite the first.
    stamp.update(values)
        .eq(QStringLiteral("session_id"), sessionId)
        .is(QStringLiteral("added_by"), QJsonValue::Null)
        .in(QStringLiteral("product_id"), productIds);
    // The list goes as values: the query writes the "(…)" itself.
    if (!before.isEmpty()) stamp.notFilter(QStringLiteral("id"), QStringLiteral("in"), before);
    co_await stamp.execute();
}

// Settlement -----------------------------------------------------------------------------------

bool BanRepository::isConfirmedSettlement(const QJsonObject &reply) {
    // Success alone is not enough: the reply must say is_settled and carry a non-empty
    // settlement_id in data. settleOnce relies on this before it reports a reconciled payment as
    // done.
    if (reply.value(QStringLiteral("success")) != QJsonValue(true)) return false;
    if (reply.value(QStringLiteral("is_settled")) != QJsonValue(true)) return false;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (!data.isObject()) return false;
    const QJsonValue id = data.toObject().value(QStringLiteral("settlement_id"));
    return id.isString() && !id.toString().isEmpty();
}

// Asks the server for the outcome of a settlement with this key. An object in reply is passed on
// whatever it says, so the caller has to put it through isConfirmedSettlement; errors and timeouts
// become NOT_RECONCILED instead of being thrown.
QCoro::Task<QJsonObject> BanRepository::reconcileBanSettlement(QString idempotencyKey, QString sessionId,
                                                               QString storeId) const {
    try {
        const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                                 {QStringLiteral("p_session_id"), sessionId},
                                 {QStringLiteral("p_idempotency_key"), idempotencyKey}};
        const QString function = QStringLiteral("reconcile_ban_settlement_v1");
        const QString timeoutText = QStringLiteral("Hết thời gian chờ đối soát");
        SupabaseClient *c = &client();
        const QJsonValue answer = co_await callWithLimit(c, function, params, kSettlementLimit, timeoutText);
        if (answer.isObject()) co_return answer.toObject();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BanRepository] reconcileBanSettlement error: ") +
                                  errorText(std::current_exception());
    }
    co_return localFailure(QStringLiteral("NOT_RECONCILED"), QStringLiteral("Chưa tìm thấy kết quả quyết toán đã commit."));
}

namespace {

// Makes the settlement call and turns its errors into reply objects, as runSettlementFlight needs.
// After an error it first asks reconcileBanSettlement, because the server may have settled even
// though its answer was lost.
QCoro::Task<QJsonObject> settleOnce(BanRepository repo, SupabaseClient *c, QString store, QString session,
                                    QString key, QJsonObject params) {
    std::exception_ptr error;
    try {
        try {
            // A header that cannot be set does not stop the payment, as p_store_id carries the
            // store as well.
            c->setRestHeader(QStringLiteral("x-store-id"), store);
        } catch (...) {
        }
        // The transport would wait forever; past the limit the outcome is asked for instead.
        const QString function = QStringLiteral("settle_ban_session_v5");
        const QString timeoutText = QStringLiteral("settlement timed out");
        const QJsonValue answer =
            co_await callWithLimit(c, function, params, BanRepository::kSettlementLimit, timeoutText);
        // A refusal that comes as an object is an answer too and goes back unchanged, without
        // reconciling.
        if (answer.isObject()) co_return answer.toObject();
        co_return localFailure(QStringLiteral("RPC_ERROR"), QStringLiteral("Quyết toán phiên bàn thất bại"));
    } catch (...) {
        error = std::current_exception();
    }
    AppLogger::error(QStringLiteral("checkout"), QStringLiteral("settle_ban_session_v5 failed before a confirmed response"),
                     errorText(error));
    QJsonObject reconciled = co_await repo.reconcileBanSettlement(key, session, store);
    if (BanRepository::isConfirmedSettlement(reconciled)) co_return reconciled;
    // Judged by the error of the settlement call, not by the reconcile reply, so the message fits
    // what went wrong first.
    const QJsonObject kind = classifyBanSettlementTransportFailure(error);
    co_return localFailure(kind.value(QStringLiteral("error_code")).toString(),
                           kind.value(QStringLiteral("message")).toString());
}

// Runs one flight to its end and wakes its waiters. call must not throw: the entries would stay
// and done would not fire, which would block this session's settlements.
QCoro::Task<> runSettlementFlight(QString flightKey, std::shared_ptr<SettlementFlight> flight, QCoro::Task<QJsonObject> call) {
    flight->reply = co_await std::move(call);
    if (settlementFlights().value(flightKey) == flight) {
        settlementFlights().remove(flightKey);
        settlementFlightKeys().remove(flightKey);
    }
    // Last, so a woken caller finds the tables clear and the reply in place.
    flight->done.fire();
}

}  // namespace

// Lets one settlement per session run at a time on this device. The first call starts a flight; a
// call with the same key while it runs waits for the same reply, and one with another key is
// turned away as CHECKOUT_IN_PROGRESS.
QCoro::Task<QJsonObject> BanRepository::settleBanSession(QString storeId, QString sessionId, QString paymentMethod,
                                                         QString idempotencyKey, std::optional<QString> customerId,
                                                         int pointsUsed, Decimal discount, Decimal surcharge,
                                                         std::optional<QString> couponCode,
                                                         std::optional<Decimal> expectedSubtotal,
                                                         std::optional<Decimal> expectedQuantity) const {
    const QString flightKey = deviceTag() + storeId + QLatin1Char(':') + sessionId;
    std::shared_ptr<SettlementFlight> flight = settlementFlights().value(flightKey);
    if (flight) {
        // Another key means another payment attempt. With the same key the arguments of this call
        // are not sent, only those of the first.
        if (settlementFlightKeys().value(flightKey) != idempotencyKey)
            co_return localFailure(QStringLiteral("CHECKOUT_IN_PROGRESS"),
                                   QStringLiteral("Bàn này đang được xử lý thanh toán. Vui lòng chờ."));
    } else {
        QJsonObject params{{QStringLiteral("p_session_id"), sessionId},
                           {QStringLiteral("p_store_id"), storeId},
                           {QStringLiteral("p_payment_method"), paymentMethod},
                           {QStringLiteral("p_idempotency_key"), idempotencyKey},
                           {QStringLiteral("p_customer_id"), textOrNull(customerId)},
                           {QStringLiteral("p_points_used"), pointsUsed},
                           {QStringLiteral("p_discount"), discount.toJson()},
                           {QStringLiteral("p_coupon_code"), textOrNull(couponCode)},
                           {QStringLiteral("p_surcharge"), surcharge.toJson()}};
        // Left out when not given, unlike customer and coupon, which are always among the
        // parameters.
        if (expectedSubtotal) params.insert(QStringLiteral("p_expected_subtotal"), expectedSubtotal->toJson());
        if (expectedQuantity) params.insert(QStringLiteral("p_expected_quantity"), expectedQuantity->toJson());
        flight = std::make_shared<SettlementFlight>();
        // Entered before anything is awaited, so a second call already finds the flight.
        settlementFlights().insert(flightKey, flight);
        settlementFlightKeys().insert(flightKey, idempotencyKey);
        SupabaseClient *c = nullptr;
        try {
            c = &client();
        } catch (...) {
        }
        if (!c) {
            // No flight will run to clear the entries, so it is done here.
            settlementFlights().remove(flightKey);
            settlementFlightKeys().remove(flightKey);
            co_return localFailure(QStringLiteral("NETWORK_UNCERTAIN"), kNetworkUncertain);
        }
        // Detached, so the flight does not belong to the first caller: all who want the reply, the
        // first included, wait on done.
        detach(runSettlementFlight(flightKey, flight, settleOnce(*this, c, storeId, sessionId, idempotencyKey, params)),
               QStringLiteral("BanRepository"));
    }
    auto finished = flight->done.wait();
    co_await finished;
    // A copy for each caller: the promise moves what it is given.
    QJsonObject reply = flight->reply;
    co_return reply;
}

// Line check ------------------------------------------------------------------------------------

std::pair<Decimal, Decimal> banLineSums(const QList<BanSessionItemModel> &lines) {
    // Sums price times quantity with the fractions Decimal can hold, each line cut at its last
    // place; banBilledSums is the variant that uses the billed amount of each line.
    Decimal money, quantity;
    for (const BanSessionItemModel &l : lines) {
        money += truncatedProduct(l.unitPrice, l.quantity);
        quantity += l.quantity;
    }
    return {money, quantity};
}

// Adds up the whole amounts posmoney::lineAmount gives for each line, so the total is a sum of
// amounts fixed line by line and not a rounding of the grand total.
std::pair<Decimal, Decimal> banBilledSums(const QList<BanSessionItemModel> &lines) {
    qint64 money = 0;
    Decimal quantity;
    for (const BanSessionItemModel &l : lines) {
        money += posmoney::lineAmount(l.quantity, l.unitPrice);
        quantity += l.quantity;
    }
    return {Decimal::fromUnits(money * Decimal::kScale), quantity};
}

// Decides which lines a caller goes on with: its own when their sums agree with the server's, and
// the server's list when they do not. Only money and quantity are compared, not the lines one by
// one.
QCoro::Task<QList<BanSessionItemModel>> reconcileSessionItems(std::shared_ptr<BanRepository> repository,
                                                              QString sessionId, QList<BanSessionItemModel> lines,
                                                              QString reason) {
    const std::optional<QList<BanSessionItemModel>> server = co_await repository->fetchActiveSessionItems(sessionId);
    // A failed read must not empty the list, so the caller keeps its own.
    if (!server) co_return lines;
    const auto [localMoney, localQty] = banBilledSums(lines);
    const auto [serverMoney, serverQty] = banBilledSums(*server);
    // Money is in whole amounts here, so a difference of 1 is already above the half allowed;
    // quantities, which can be fractions such as 1.5, may differ by up to a thousandth.
    const bool moneyDiffers = std::llabs((serverMoney - localMoney).units()) > Decimal::kScale / 2;
    const bool quantityDiffers = std::llabs((serverQty - localQty).units()) > Decimal::kScale / 1000;
    if (!moneyDiffers && !quantityDiffers) co_return lines;
    const auto whole = [](Decimal d) { return QString::number(d.units() / Decimal::kScale); };
    AppLogger::warning(QStringLiteral("ban_items"),
                       QStringLiteral("LỆCH danh sách món (") + reason + QStringLiteral(") phiên ") + sessionId +
                           QStringLiteral(": màn hình ") + whole(localQty) + QStringLiteral(" phần ") + whole(localMoney) +
                           QStringLiteral("đ, máy chủ ") + whole(serverQty) + QStringLiteral(" phần ") + whole(serverMoney) +
                           QStringLiteral("đ -> dùng bản máy chủ"));
    co_return *server;
}
