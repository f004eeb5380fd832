#pragma once

// Writes a table send as it leaves the back end: an open session and its lines with a member's
// own back-end client, then, as the server's kitchen send writes them (members write no kitchen
// tickets), one ticket in "cho", one ticket line per session line carrying the store, the station
// code and the modifiers, and the lines marked "da_gui".

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "tests/support/pg/pg_session.h"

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
    return r;
}

// One table send: session and lines by `client`, then ticket, ticket lines and the sent mark by
// `server`. Throws when the server's writes fail.
inline QCoro::Task<SentTicket> sendToKitchen(PgSession *server, SupabaseClient *client, QString storeId, QString tableLabel,
                                             QString zoneLabel, QString sender, QList<SendLine> lines) {
    const SendRows rows = sendRows(storeId, tableLabel, zoneLabel, sender, lines);
    const QString sessions = QStringLiteral("ban_sessions");
    const QString sessionItems = QStringLiteral("ban_session_items");
    PostgrestQuery a = client->from(sessions).insert(rows.session);
    co_await a.execute();
    PostgrestQuery b = client->from(sessionItems).insert(rows.sessionLines);
    co_await b.execute();
    const auto json = [](const auto &v) { return QString::fromUtf8(QJsonDocument(v).toJson(QJsonDocument::Compact)); };
    const QStringList writes{
        QStringLiteral("INSERT INTO kitchen_tickets (id, store_id, session_id, table_label, zone_label, note, status, round) "
                       "SELECT id, store_id, session_id, table_label, zone_label, note, status, round "
                       "FROM jsonb_populate_record(NULL::kitchen_tickets, $1::jsonb)"),
        QStringLiteral("INSERT INTO kitchen_ticket_items (id, ticket_id, store_id, session_item_id, product_name, quantity, "
                       "station_code, note, kitchen_note, modifiers_json, done) "
                       "SELECT id, ticket_id, store_id, session_item_id, product_name, quantity, station_code, note, "
                       "kitchen_note, modifiers_json, done FROM jsonb_populate_recordset(NULL::kitchen_ticket_items, $1::jsonb)"),
        QStringLiteral("UPDATE ban_session_items SET kitchen_status = 'da_gui' "
                       "WHERE id IN (SELECT jsonb_array_elements_text($1::jsonb)::uuid)")};
    const QStringList values{json(rows.ticket), json(rows.ticketLines), json(rows.sessionLineIds)};
    for (int i = 0; i < writes.size(); ++i) {
        const PgResult r = server->exec(writes[i], {values[i]});
        if (!r.ok) throw std::runtime_error(r.error.toStdString());
    }
    co_return rows.ids;
}

}  // namespace kitchen_test
