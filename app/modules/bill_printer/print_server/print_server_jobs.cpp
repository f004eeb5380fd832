/*
 * Runs the background print server: realtime changes and a three-second poll find kitchen tickets
 * and paid orders, whose rows are read again, turned into bills and handed to the print
 * coordinator. setup() loads the cache before it opens the channels and the poll; stop() raises a
 * generation number that makes older callbacks do nothing. Before printing, the ownership state
 * decides whether this device may act, and a claim in the database settles receipts that several
 * devices could print. Receipts asked for at checkout take a separate entry but end in the same
 * coordinator. After an await, guards are checked before members are used again.
 */
#include "modules/bill_printer/print_server/print_server_jobs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>

#include "core/models/topping_portions.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "modules/bill_printer/print_server/print_server_ownership.h"
#include "modules/bill_printer/print_server/recovery_scanner.h"
#include "modules/bill_printer/utils/station_normalizer.h"

using namespace std::chrono_literals;

// An order without a text status counts as open and is not printed. The check runs on the change
// event and again on the freshly read row.
bool shouldProcessOrderEvent(const QJsonObject &order) {
    const QJsonValue status = order.value(QStringLiteral("status"));
    const QString s = status.isString() ? status.toString() : QStringLiteral("open");
    return s == QStringLiteral("paid") || s == QStringLiteral("completed");
}

// Maps each kitchen station to the device that owns its printer. The first enabled target with an
// owner wins, in rule order and then target order: if a bar rule lists a printer of device A and
// then one of device B, "bar" maps to A. A station without such a printer is absent from the map.
QHash<QString, QString> stationHostsOf(const PrintSetup &setup) {
    QHash<QString, QString> hosts;
    for (const PrintRule &rule : setup.rules) {
        if (!rule.enabled) continue;
        QString station;
        switch (rule.jobType) {
        case PrintJobType::kitchenHot: station = QStringLiteral("nong"); break;
        case PrintJobType::kitchenBar: station = QStringLiteral("bar"); break;
        case PrintJobType::label: station = QStringLiteral("barLabel"); break;
        // Goes on to the next rule, not just out of the switch, so no host is stored under an
        // empty station.
        default: continue;
        }
        for (const PrintTarget &t : rule.targets) {
            const PrinterEntry *printer = setup.printerById(t.printerId);
            if (printer && printer->enabled && printer->ownerDeviceId && !printer->ownerDeviceId->isEmpty() &&
                !hosts.contains(station))
                hosts.insert(station, *printer->ownerDeviceId);
        }
    }
    return hosts;
}

namespace {

const QStringList kKitchenStations{QStringLiteral("nong"), QStringLiteral("bar"), QStringLiteral("barLabel")};
// Only for these source types is source_id looked up as a table or a session; other orders are
// labelled as takeaway.
const QStringList kTableSources{QStringLiteral("table"), QStringLiteral("ban"), QStringLiteral("ban_manual"),
                                QStringLiteral("ban_session")};

// A JSON number to the nearest đồng, halves away from zero.
Decimal wholeDong(const QJsonValue &v) {
    // 12500.5 becomes 12501; a value that is not a JSON number gives the default Decimal.
    return v.isDouble() ? Decimal::fromDouble(std::round(v.toDouble())).value_or(Decimal()) : Decimal();
}

int wholeQty(const QJsonValue &v, int fallback) {
    // 2.5 becomes 3; the fallback is used only when the value is not a number, so a real 0 stays
    // 0.
    return v.isDouble() ? int(std::lround(v.toDouble())) : fallback;
}

// The fallback replaces a missing or non-text value only. An empty string is returned as it is, so
// callers that need visible text must test for it.
QString textOr(const QJsonObject &row, const QString &key, const QString &fallback = {}) {
    const QJsonValue v = row.value(key);
    return v.isString() ? v.toString() : fallback;
}

QCoro::Task<std::optional<QJsonObject>> rowById(SupabaseClient &client, QString table, QString columns, QString id) {
    PostgrestQuery q = client.from(table);
    q.select(columns).eq(QStringLiteral("id"), id).maybeSingle();
    const PostgrestResponse r = co_await q.execute();
    // With maybeSingle a missing row is a normal outcome, passed on as nullopt rather than as an
    // empty object.
    if (!r.data.isObject()) co_return std::nullopt;
    co_return r.data.toObject();
}

QCoro::Task<QJsonArray> rowsWhere(SupabaseClient &client, QString table, QString column, QString value) {
    PostgrestQuery q = client.from(table);
    q.select(QStringLiteral("*")).eq(column, value);
    const PostgrestResponse r = co_await q.execute();
    // Anything but an array turns into an empty one, which callers treat as nothing to print yet.
    co_return r.data.toArray();
}

// "+ Thêm, +Trân châu ×2" from the modifier list of a line of `lineQuantity`; plain text stays
// as it is.
std::optional<QString> modifierLine(const QJsonObject &item, double lineQuantity) {
    QString raw = textOr(item, QStringLiteral("modifiers_json"));
    // The kitchen note steps in only when modifiers_json is not text at all; an empty
    // modifiers_json means no modifiers.
    if (raw.isEmpty() && !item.value(QStringLiteral("modifiers_json")).isString())
        raw = textOr(item, QStringLiteral("kitchen_note"));
    if (raw.isEmpty() || raw == QStringLiteral("[]")) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return raw;
    QStringList parts;
    for (const QJsonValue &v : doc.array()) {
        QString text;
        if (v.isObject()) {
            const QJsonObject m = v.toObject();
            const QString name = textOr(m, QStringLiteral("name"));
            if (textOr(m, QStringLiteral("type")) == QStringLiteral("topping")) {
                text = QStringLiteral("+") + name;
                // Portions depend on the quantity of the line, hence the unrounded value is passed
                // in. No result counts as one portion, and the suffix starts at two: 1.6 rounds to
                // 2 and prints " ×2", while 1.4 prints none.
                const int qty = int(std::lround(toppingPortions(m, lineQuantity).value_or(1)));
                if (qty >= 2) text += QStringLiteral(" ×") + QString::number(qty);
            } else {
                text = name;
            }
        } else if (v.isString()) {
            text = v.toString();
        } else {
            // QJsonDocument writes only arrays and objects, so a bare value is wrapped in an array
            // and the brackets are cut off again: 5 becomes "[5]" and then "5".
            text = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        }
        if (!text.isEmpty()) parts.append(text);
    }
    const QString joined = parts.join(QStringLiteral(", "));
    if (joined.isEmpty()) return std::nullopt;
    return QStringLiteral("+ ") + joined;
}

BillItem ticketLine(const QJsonObject &item) {
    BillItem line;
    line.name = textOr(item, QStringLiteral("product_name"), textOr(item, QStringLiteral("name")));
    // A numeric quantity goes before qty; if neither is a number the line counts as one.
    const QJsonValue qty = item.value(QStringLiteral("quantity")).isDouble() ? item.value(QStringLiteral("quantity"))
                                                                              : item.value(QStringLiteral("qty"));
    line.qty = wholeQty(qty, 1);
    // A line without a station goes to "nong". The normalized code matters because the coordinator
    // builds its task keys and skip checks from it.
    line.stationCode = normalizeStationCode(textOr(item, QStringLiteral("station_code"), QStringLiteral("nong")));
    QStringList notes;
    // The printed quantity is rounded but the modifiers get the exact one: for 1.5 the line shows
    // 2 and portions are worked out from 1.5.
    if (const auto m = modifierLine(item, qty.isDouble() ? qty.toDouble() : 1)) notes.append(*m);
    const QString free = textOr(item, QStringLiteral("free_note")).trimmed();
    if (!free.isEmpty()) notes.append(QStringLiteral("Ghi chú: ") + free);
    if (!notes.isEmpty()) line.note = notes.join(QLatin1Char('\n'));
    return line;
}

}  // namespace

// The scanner is built from m_repository, so that member must be declared before m_scanner in the
// class; initialization follows declaration order.
PrintServerJobs::PrintServerJobs(SupabaseClient &client, PrintServerOwnership &ownership,
                                 std::shared_ptr<SharedPreferencesPrintCache> cache,
                                 std::shared_ptr<PrintCoordinator> coordinator)
    : m_client(client),
      m_ownership(ownership),
      m_cache(std::move(cache)),
      m_coordinator(std::move(coordinator)),
      m_repository(std::make_shared<SupabaseRecoveryRepository>(client)),
      m_scanner(std::make_unique<RecoveryScanner>(m_repository)) {
    m_cache->setClock(m_ownership.sharedClock());
}

PrintServerJobs::~PrintServerJobs() { stop(); }

// Can be called again at any time. A running server with the same store and the same two
// auto-print switches is left alone; a change in any of these restarts it, and a profile that may
// not run a print server stops it.
QCoro::Task<> PrintServerJobs::setup(QString storeId) {
    const StationPrintersState &p = m_ownership.profile();
    if (!p.canRunBackgroundPrintServer()) {
        stop();
        co_return;
    }
    // The key holds all that forces a restart, for example "s1:true:false" for store s1 with
    // receipts on and kitchen tickets off.
    const QString key = storeId + QLatin1Char(':') + (p.autoPrintCheckout ? u"true"_qs : u"false"_qs) + QLatin1Char(':') +
                        (p.autoPrintKitchen ? u"true"_qs : u"false"_qs);
    if (isRunning() && key == m_setupKey && !m_cache->isUnusable()) co_return;
    stop();
    // Callbacks and the poll timer carry this number and do nothing once it has moved on.
    const quint64 generation = ++m_generation;
    m_setupKey = key;
    m_storeId = storeId;
    const AwaitGuard guard(this);
    const bool ready = co_await m_cache->init(storeId);
    // While the cache was loading, another setup() or stop() may have taken over; only the latest
    // call may open channels. Without a usable cache nothing starts, since nothing would then stop
    // a second print.
    if (!guard || generation != m_generation || !ready || m_cache->isUnusable()) co_return;

    // stop() does not wait until the old channels are removed, so the time in the name tells the
    // new channels from those.
    const QString ms = QString::number(Clock::nowMs());
    // A channel that joins, fails, closes or times out may have missed changes: poll now.
    const RealtimeChannel::StatusCallback restartOnStatus = [this, guard, generation, storeId](RealtimeSubscribeStatus,
                                                                                              const QString &) {
        if (!guard || generation != m_generation || m_storeId != storeId) return;
        startPolling(generation, storeId);
    };
    try {
        m_tickets = m_client.channel(QStringLiteral("print_server_tickets_") + ms);
        m_tickets
            ->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("kitchen_tickets"),
                                std::nullopt,
                                [this, guard, generation, storeId](const QJsonObject &change) {
                                    if (guard) onTicketChange(generation, storeId, change);
                                })
            .subscribe(restartOnStatus);
        m_orders = m_client.channel(QStringLiteral("print_server_orders_") + ms);
        m_orders
            ->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("orders"), std::nullopt,
                                [this, guard, generation, storeId](const QJsonObject &change) {
                                    if (guard) onOrderChange(generation, storeId, change);
                                })
            .subscribe(restartOnStatus);
    } catch (const std::exception &) {
        // The poll alone keeps printing while the channels are down.
    }
    // Runs whether or not the channels could be opened, and the first poll starts at once.
    startPolling(generation, storeId);
    m_ownership.startHeartbeatTimer(storeId);
}

// Replaces the timer, so repeated status calls never leave two running. A poll started while
// another is still at work returns at once.
void PrintServerJobs::startPolling(quint64 generation, const QString &storeId) {
    if (m_poll) m_poll->cancel();
    const AwaitGuard guard(this);
    detach(poll(storeId), QStringLiteral("print-server poll"));
    m_poll = Clock::periodic(3s, [this, guard, generation, storeId] {
        if (!guard || generation != m_generation || m_storeId != storeId) return;
        detach(poll(storeId), QStringLiteral("print-server poll"));
    });
}

// Raising the generation first turns late callbacks into no-ops. Jobs that have already started
// are not cancelled; they go on under their own guards.
void PrintServerJobs::stop() {
    ++m_generation;
    if (m_poll) m_poll->cancel();
    m_poll.reset();
    for (RealtimeChannelPtr *channel : {&m_tickets, &m_orders}) {
        // The member is emptied before the removal runs, so a second stop() does not remove the
        // same channel again.
        if (*channel) detach(m_client.removeChannel(std::exchange(*channel, nullptr)), QStringLiteral("print-server channel"));
    }
    m_storeId.clear();
}

void PrintServerJobs::onOrderChange(quint64 generation, QString storeId, const QJsonObject &change) {
    if (generation != m_generation || m_cache->isUnusable()) return;
    const QJsonObject row = change.value(QStringLiteral("new")).toObject();
    // The subscription has no filter, so rows of other stores are dropped here. A delete carries
    // no new row and ends here too.
    if (row.isEmpty() || textOr(row, QStringLiteral("store_id")) != storeId) return;
    const QString id = textOr(row, QStringLiteral("id"));
    if (id.isEmpty() || !shouldProcessOrderEvent(row)) return;
    // Only the id is taken from the event; processOrder reads the order afresh.
    detach(processOrder(id, storeId), QStringLiteral("print-server order"));
}

void PrintServerJobs::onTicketChange(quint64 generation, QString storeId, const QJsonObject &change) {
    if (generation != m_generation || m_cache->isUnusable()) return;
    const QJsonObject row = change.value(QStringLiteral("new")).toObject();
    if (row.isEmpty() || textOr(row, QStringLiteral("store_id")) != storeId) return;
    const QString id = textOr(row, QStringLiteral("id"));
    // Only tickets in status "cho" are taken up; later changes of a ticket are ignored.
    if (id.isEmpty() || textOr(row, QStringLiteral("status")) != QStringLiteral("cho")) return;
    detach(processTicket(id, storeId), QStringLiteral("print-server ticket"));
}

QCoro::Task<> PrintServerJobs::poll(QString storeId) {
    // One scan at a time: a tick that comes during a slow scan is dropped, and the next tick tries
    // again.
    if (m_polling) co_return;
    m_polling = true;
    const AwaitGuard guard(this);
    // Carries the error text out of the catch block, because C++ does not allow co_await inside a
    // handler.
    QString failure;
    try {
        co_await m_ownership.refreshHeartbeatIfNeeded(storeId);
        if (!guard) co_return;
        // Must come before the scans, so that they start from the moved baseline if this device
        // has just taken over.
        applyTakeoverFloor(storeId);
        // What this device printed before a restart must be known before anything is looked at.
        const bool ready = co_await m_cache->init(storeId);
        if (!guard) co_return;
        if (!ready) {
            m_polling = false;
            co_return;
        }
        // Hands the scans a bound 24 hours back, in UTC: at 10:00 it is 10:00 of the day before.
        const QString bound = Clock::now().toUTC().addSecs(-86400).toString(Qt::ISODateWithMs);
        // While device bill rules hold receipts back, a receipt released after the paying
        // device's failed print must still be found: only unclaimed orders are read.
        m_repository->setUnprintedOrdersOnly(m_ownership.profile().anyDeviceBillRule());
        // Both handlers are locals of this coroutine and so live until the awaited scans are
        // finished.
        auto ticketHandler = [this, storeId](QString id) { return processTicket(id, storeId); };
        auto orderHandler = [this, storeId](QString id) { return processOrder(id, storeId); };
        co_await m_scanner->scanNextTickets(*m_cache, bound, ticketHandler, storeId);
        if (!guard) co_return;
        co_await m_scanner->scanNextOrders(*m_cache, bound, orderHandler, storeId);
        if (!guard) co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!guard) co_return;
    // Cleared before the log is written, so a slow log does not hold up the next poll.
    m_polling = false;
    if (!failure.isEmpty()) {
        const QString line = QStringLiteral("[Polling ERROR] Lỗi quét db: ") + failure;
        co_await writePrintLog(line);
    }
}

// Orders: the live owner prints; with no live owner this device takes the role first.
QCoro::Task<bool> PrintServerJobs::mayPrintServerJobs(QString storeId) {
    if (m_ownership.isLiveOwner()) co_return true;
    // Another device holds the role and is alive, so this one must not compete for it.
    if (m_ownership.ownerIsLive()) co_return false;
    const QString deviceName = m_ownership.profile().deviceState.deviceName;
    // Several devices may try this at once; only the one whose upsert succeeds goes on to print.
    const bool won = co_await m_ownership.upsertOwner(storeId, deviceName, PrintServerOwnership::Mode::recover);
    co_return won;
}

void PrintServerJobs::applyTakeoverFloor(const QString &storeId) {
    const std::optional<OwnerInstant> floor = m_ownership.takeTakeoverFloor();
    if (!floor) return;
    // The later floor is kept: after 10:00, a floor of 09:50 changes nothing in the map, while
    // 10:05 replaces it.
    auto known = m_takeoverFloors.find(storeId);
    if (known == m_takeoverFloors.end()) m_takeoverFloors.insert(storeId, *floor);
    else if (*known < *floor) *known = *floor;
    // The scan starts there from now on, after a restart too.
    m_cache->advanceBaseline(storeId, utcIsoOf(*floor));
}

bool PrintServerJobs::beforeTakeoverFloor(const QString &storeId, const QJsonValue &at) const {
    const auto floor = m_takeoverFloors.constFind(storeId);
    // Without a floor or a readable time the answer is false, so a doubtful record is printed
    // rather than dropped. A time equal to the floor is not before it.
    if (floor == m_takeoverFloors.cend() || !at.isString()) return false;
    const std::optional<OwnerInstant> when = tryParseOwnerTimestamp(at.toString());
    return when && *when < *floor;
}

// The source id may name a table or a session, so the table is tried first and then the table of
// the session. A name that is blank after trimming gives way to the label, and a blank label to
// the takeaway text.
QCoro::Task<QString> PrintServerJobs::tableLabelOf(QJsonObject order) {
    const QString source = textOr(order, QStringLiteral("source_id"));
    if (!kTableSources.contains(textOr(order, QStringLiteral("source_type"))) || source.isEmpty())
        co_return QStringLiteral("Mang về");
    const AwaitGuard guard(this, &m_client);
    const QString tables = QStringLiteral("ban_dining_tables"), sessions = QStringLiteral("ban_sessions");
    const QString tableColumns = QStringLiteral("name,label"), sessionColumns = QStringLiteral("table_id");
    std::optional<QJsonObject> table = co_await rowById(m_client, tables, tableColumns, source);
    // If the guard fails, no further query is sent and the takeaway text is returned; the caller
    // checks its own guard before it uses the label.
    if (!table && guard) {
        const std::optional<QJsonObject> session = co_await rowById(m_client, sessions, sessionColumns, source);
        const QString tableId = session ? textOr(*session, QStringLiteral("table_id")) : QString();
        if (!tableId.isEmpty() && guard) table = co_await rowById(m_client, tables, tableColumns, tableId);
    }
    if (!table) co_return QStringLiteral("Mang về");
    const QString name = textOr(*table, QStringLiteral("name")).trimmed();
    if (!name.isEmpty()) co_return name;
    const QString label = textOr(*table, QStringLiteral("label")).trimmed();
    co_return label.isEmpty() ? QStringLiteral("Mang về") : label;
}

namespace {
// The orders whose skipped claim has been logged: once an order a run of the program, whichever
// print server (a new one comes with each sign-in or store) met it.
QSet<QString> &claimSkipLogged() {
    static QSet<QString> logged;
    return logged;
}
}  // namespace

// Prints the receipt of one order for the print server. It takes or confirms the owner role, reads
// the order again, builds the bill, claims it where the bill rules ask for that, and then calls
// the coordinator. Leaving early marks nothing as printed.
QCoro::Task<> PrintServerJobs::processOrder(QString orderId, QString storeId) {
    const StationPrintersState &p = m_ownership.profile();
    if (m_cache->isOrderPrinted(orderId) || !p.centralPrintRoutingEnabled || !p.isDesignatedPrintServerDevice() ||
        !p.autoPrintCheckout)
        co_return;
    const AwaitGuard guard(this);
    QString failure;
    try {
        if (!co_await mayPrintServerJobs(storeId)) co_return;
        if (!guard) co_return;
        // The call above may just have won the role, so a new floor must be in force before the
        // order's time is compared with it.
        applyTakeoverFloor(storeId);
        co_await sleepFor(300ms);
        if (!guard) co_return;
        const QString orders = QStringLiteral("orders"), all = QStringLiteral("*");
        const std::optional<QJsonObject> order = co_await rowById(m_client, orders, all, orderId);
        // The order may have changed since the event or scan, so the status is tested again on the
        // fresh row.
        if (!guard || !order || !shouldProcessOrderEvent(*order)) co_return;
        // Paid while the previous owner still printed: its receipt is out already.
        if (beforeTakeoverFloor(storeId, order->value(QStringLiteral("updated_at")))) co_return;
        const QString orderItems = QStringLiteral("order_items"), byOrder = QStringLiteral("order_id");
        const QJsonArray items = co_await rowsWhere(m_client, orderItems, byOrder, orderId);
        if (!guard || items.isEmpty()) co_return;
        const QString stores = QStringLiteral("stores"), name = QStringLiteral("name");
        const std::optional<QJsonObject> store = co_await rowById(m_client, stores, name, storeId);
        if (!guard) co_return;
        const QString table = co_await tableLabelOf(*order);
        if (!guard) co_return;

        BillData bill;
        bill.shopName = store ? textOr(*store, QStringLiteral("name"), QStringLiteral("MELVORA POS")) : QStringLiteral("MELVORA POS");
        // The number is the start of the id: "3f9a12bc-77de" prints as "3F9A12BC". An id shorter
        // than eight characters is printed unchanged.
        bill.orderNumber = orderId.size() < 8 ? orderId : orderId.left(8).toUpper();
        bill.createdAt = Clock::nowLocal();
        bill.tableLabel = table;
        for (const QJsonValue &v : items) {
            const QJsonObject row = v.toObject();
            BillItem item;
            item.name = textOr(row, QStringLiteral("name"));
            // As sold: the receipt prints a weighed line's fraction.
            item.qty = Decimal::fromJson(row.value(QStringLiteral("qty"))).value_or(Decimal(1));
            item.unitPrice = wholeDong(row.value(QStringLiteral("unit_price")));
            if (row.value(QStringLiteral("note")).isString()) item.note = row.value(QStringLiteral("note")).toString();
            item.stationCode = QStringLiteral("cashier");
            bill.items.append(item);
        }
        // Both sums come from the order's stored total and are not added up from the lines, so
        // rounded unit prices cannot shift them.
        bill.subtotal = bill.total = wholeDong(order->value(QStringLiteral("total")));
        bill.note = textOr(*order, QStringLiteral("note"));
        bill.billType = BillType::receipt;

        // A fresh copy, because the settings may have changed during the awaits above. The same
        // copy then serves the checks, the claim and the print.
        const StationPrintersState now = m_ownership.profile();
        if (!now.centralPrintRoutingEnabled || !now.isDesignatedPrintServerDevice()) co_return;
        bool claimed = false;
        if (now.anyDeviceBillRule()) {
            // Gives the paying device time to claim its own receipt first.
            co_await sleepFor(2500ms);
            if (!guard) co_return;
            const bool won = co_await claimReceiptPrint(m_client, orderId);
            if (!guard) co_return;
            if (!won) {
                // Another device holds the claim. Not marked printed: if its print fails it
                // releases the claim and a later poll prints the receipt here.
                if (!claimSkipLogged().contains(orderId)) {
                    claimSkipLogged().insert(orderId);
                    const QString line = QStringLiteral("[Claim] Bill ") + orderId +
                                         QStringLiteral(" do thiết bị khác in -> máy chủ bỏ qua.");
                    co_await writePrintLog(line);
                }
                co_return;
            }
            claimed = true;
        }
        if (!guard) co_return;
        const PrintDispatchResult result = co_await m_coordinator->processOrderData(bill, orderId, now);
        if (!guard) co_return;
        // Only a claim won here is given back, and only after a failed print, so that another try
        // can win it.
        if (claimed && !result.isStationSuccess()) co_await releaseReceiptPrintClaim(m_client, orderId);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!guard || failure.isEmpty()) co_return;
    const QString line = QStringLiteral("[Process Order ERROR] Lỗi in hoá đơn ") + orderId + QStringLiteral(": ") + failure;
    co_await writePrintLog(line);
}

// Prints the parts of a ticket that fall to this device, either as owner or as host of a station's
// printer. With "nong" hosted by A, "bar" by B and no host for "barLabel", owner A prints "nong"
// and "barLabel" and skips "bar"; B, which is not the owner, prints "bar" alone.
QCoro::Task<> PrintServerJobs::processTicket(QString ticketId, QString storeId) {
    const StationPrintersState &p = m_ownership.profile();
    if (m_cache->isTicketPrinted(ticketId) || !p.centralPrintRoutingEnabled || !p.isDesignatedPrintServerDevice())
        co_return;
    const AwaitGuard guard(this);
    QString failure;
    try {
        // A station whose printer a device hosts is that device's; the owner prints the rest.
        const QHash<QString, QString> hosts = stationHostsOf(p.printSetup);
        const QString me = p.currentDeviceId;
        QSet<QString> skip;
        bool mine = false;
        for (const QString &station : kKitchenStations) {
            const QString host = hosts.value(station);
            if (host == me) mine = true;
        }
        bool owner = m_ownership.isLiveOwner();
        // A device that hosts a station prints it without the owner role, so it does not try to
        // take that role here. Others need it to have any share in the ticket.
        if (!owner && !mine) {
            owner = co_await mayPrintServerJobs(storeId);
            if (!guard || !owner) co_return;
        }
        applyTakeoverFloor(storeId);
        for (const QString &station : kKitchenStations) {
            const QString host = hosts.value(station);
            // The owner leaves out stations hosted elsewhere and keeps those without a host; a
            // mere host leaves out all but its own.
            if (owner ? (!host.isEmpty() && host != me) : host != me) skip.insert(station);
        }
        co_await sleepFor(300ms);
        if (!guard) co_return;
        const QString tickets = QStringLiteral("kitchen_tickets"), all = QStringLiteral("*");
        const std::optional<QJsonObject> ticket = co_await rowById(m_client, tickets, all, ticketId);
        if (!guard || !ticket) co_return;
        // The floor concerns the owner's share only; a device that prints as host is not held back
        // by it.
        if (owner && beforeTakeoverFloor(storeId, ticket->value(QStringLiteral("sent_at")))) co_return;
        const QString ticketItems = QStringLiteral("kitchen_ticket_items"), byTicket = QStringLiteral("ticket_id");
        const QJsonArray items = co_await rowsWhere(m_client, ticketItems, byTicket, ticketId);
        if (!guard || items.isEmpty()) co_return;
        QList<BillItem> lines;
        for (const QJsonValue &v : items) lines.append(ticketLine(v.toObject()));
        const StationPrintersState now = m_ownership.profile();
        if (!now.centralPrintRoutingEnabled || !now.isDesignatedPrintServerDevice()) co_return;
        // The staff name on the ticket is taken from its note field.
        const QString staff = textOr(*ticket, QStringLiteral("note"));
        // Round 2 prints as "Bep-2"; a ticket without a numeric round prints as "Bep-1".
        const QString number = QStringLiteral("Bep-") + QString::number(wholeQty(ticket->value(QStringLiteral("round")), 1));
        const QString table = textOr(*ticket, QStringLiteral("table_label"), QStringLiteral("Mang về"));
        // The result is not needed: the coordinator has recorded the finished stations itself, so
        // another run of this ticket prints just the rest.
        co_await m_coordinator->processTicketData(lines, staff, number, now, table, ticketId, skip);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!guard || failure.isEmpty()) co_return;
    const QString line = QStringLiteral("[Process Ticket ERROR] Lỗi xử lý ticket ") + ticketId + QStringLiteral(": ") + failure;
    co_await writePrintLog(line);
}

// Prints a receipt on request and reports the outcome to the caller. Unlike processOrder it does
// not ask for the owner role; where this device owns bill printing under central routing, the
// claim decides instead.
QCoro::Task<PrintDispatchResult> PrintServerJobs::printCheckoutReceipt(BillData bill, QString id, QString storeId) {
    // Local owners keep the cache and the coordinator alive even if this object goes away during
    // an await.
    const std::shared_ptr<SharedPreferencesPrintCache> cache = m_cache;
    const std::shared_ptr<PrintCoordinator> coordinator = m_coordinator;
    const AwaitGuard guard(this, &m_client);
    const bool ready = co_await cache->init(storeId);
    // A print server stopped meanwhile has no cache against printing twice any more.
    if (!guard || !ready || cache->isUnusable()) co_return checkout_receipt::cacheUnusableResult(cache->lastError());
    // From here the receipt needs only the client: it still prints when the print server stops.
    const StationPrintersState profile = m_ownership.profile();
    SupabaseClient *client = &m_client;
    // A second guard that watches the client alone, because the first one also fails when the
    // print server is gone.
    const AwaitGuard clientGuard(client);
    const bool claiming = profile.centralPrintRoutingEnabled && profile.deviceOwnsBillPrinting();
    // The given id may not be the order's own, so the claim uses the resolved order id where one
    // is found, to compete with other devices over the same row.
    QString claimId = id;
    if (claiming) {
        const std::optional<QString> order = co_await resolveOrderIdForSettlement(*client, id);
        clientGuard.require();
        if (order) claimId = *order;
        const bool won = co_await claimReceiptPrint(*client, claimId);
        clientGuard.require();
        if (!won) {
            const QString line = QStringLiteral("[Claim] Bill ") + claimId + QStringLiteral(" đã được máy khác in -> bỏ qua.");
            co_await writePrintLog(line);
            co_return checkout_receipt::skippedResult();
        }
    }
    const PrintDispatchResult result = co_await coordinator->processOrderData(std::move(bill), id, profile);
    // Releases the id that was claimed, which can differ from the one passed in. Without the
    // client no release can be sent.
    if (claiming && !result.isStationSuccess() && clientGuard) co_await releaseReceiptPrintClaim(*client, claimId);
    co_return result;
}
