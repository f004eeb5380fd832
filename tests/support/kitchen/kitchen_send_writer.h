#pragma once

// Writes kitchen tickets with a member's own back-end client, as a table send leaves them: an
// open session, its lines (then "da_gui"), one ticket in "cho" and one ticket line per session
// line carrying the store, the station code and the modifiers.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"

namespace kitchen_test {

struct SendLine {
    QString productName;
    double quantity = 1;
    QString stationCode;     // empty: none
    QString modifiersJson;   // empty: none
    QString note;            // the guest's note; empty: none
    QString productId;       // the catalog's dish the line bills
    double unitPrice = 0;    // what the catalog charges for one (options and toppings included)
};

struct SentTicket {
    QString sessionId;
    QString ticketId;
    QStringList sessionItemIds;  // in line order
    QStringList ticketItemIds;   // in line order
};

inline QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

inline QJsonValue textOrNull(const QString &s) { return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); }

struct SendRows {
    SentTicket ids;
    QJsonObject session;
    QJsonArray sessionLines;
    QJsonObject ticket;
    QJsonArray ticketLines;
    QJsonArray sessionLineIds;
    QJsonObject sent;
};

// (Built outside the coroutine: GCC 12 and initializer lists across a suspension.)
inline SendRows sendRows(const QString &storeId, const QString &tableLabel, const QString &zoneLabel,
                         const QString &sender, const QList<SendLine> &lines) {
    SendRows r;
    r.ids.sessionId = newId();
    r.ids.ticketId = newId();
    r.session = QJsonObject{{"id", r.ids.sessionId}, {"store_id", storeId}, {"status", "open"}};
    r.ticket = QJsonObject{{"id", r.ids.ticketId}, {"store_id", storeId},   {"session_id", r.ids.sessionId},
                           {"table_label", tableLabel}, {"zone_label", zoneLabel}, {"note", sender},
                           {"status", "cho"},      {"round", 1}};
    for (const SendLine &l : lines) {
        const QString sid = newId();
        // Ordered ids, so the board's line order (by id) is the send's order.
        const QString tid = QStringLiteral("%1-0000-4000-8000-000000000000").arg(r.ids.ticketItemIds.size() + 10000000, 8, 10,
                                                                                QLatin1Char('0'));
        r.ids.sessionItemIds << sid;
        r.ids.ticketItemIds << newId().replace(0, 8, tid.left(8));
        r.sessionLines.append(QJsonObject{{"id", sid}, {"store_id", storeId}, {"session_id", r.ids.sessionId},
                                          {"product_id", textOrNull(l.productId)}, {"product_name", l.productName},
                                          {"unit_price", l.unitPrice}, {"quantity", l.quantity},
                                          {"subtotal", l.unitPrice * l.quantity},
                                          {"note", textOrNull(l.note)}, {"modifiers_json", textOrNull(l.modifiersJson)},
                                          {"kitchen_status", "chua_gui"}});
        r.ticketLines.append(QJsonObject{{"id", r.ids.ticketItemIds.last()}, {"ticket_id", r.ids.ticketId},
                                         {"store_id", storeId}, {"session_item_id", sid},
                                         {"product_name", l.productName}, {"quantity", l.quantity},
                                         {"station_code", textOrNull(l.stationCode)}, {"note", textOrNull(l.note)},
                                         {"kitchen_note", textOrNull(l.modifiersJson)},
                                         {"modifiers_json", textOrNull(l.modifiersJson)}, {"done", false}});
        r.sessionLineIds.append(sid);
    }
    r.sent = QJsonObject{{"kitchen_status", "da_gui"}};
    return r;
}

// One table send: session, lines, ticket, ticket lines, lines marked sent.
inline QCoro::Task<SentTicket> sendToKitchen(SupabaseClient *client, QString storeId, QString tableLabel, QString zoneLabel,
                                             QString sender, QList<SendLine> lines) {
    const SendRows rows = sendRows(storeId, tableLabel, zoneLabel, sender, lines);
    const QString sessions = QStringLiteral("ban_sessions");
    const QString sessionItems = QStringLiteral("ban_session_items");
    const QString tickets = QStringLiteral("kitchen_tickets");
    const QString ticketItems = QStringLiteral("kitchen_ticket_items");
    const QString id = QStringLiteral("id");
    PostgrestQuery a = client->from(sessions).insert(rows.session);
    co_await a.execute();
    PostgrestQuery b = client->from(sessionItems).insert(rows.sessionLines);
    co_await b.execute();
    PostgrestQuery c = client->from(tickets).insert(rows.ticket);
    co_await c.execute();
    PostgrestQuery d = client->from(ticketItems).insert(rows.ticketLines);
    co_await d.execute();
    PostgrestQuery e = client->from(sessionItems).update(rows.sent).in(id, rows.sessionLineIds);
    co_await e.execute();
    co_return rows.ids;
}

}  // namespace kitchen_test
