/*
 * Answers requests for one settings path from two in-memory maps, so that module code can be
 * tested against rows that exist, are null, or are absent. Tests fill the maps and choose
 * failures, the handler registered in the constructor serves reads and applies accepted writes,
 * and the counters and lists tell afterwards what was sent. The free functions unpack a written
 * row and the logger's queue for comparison.
 */
#pragma once

// The `app_settings` table of the module registry behind the session tests' scripted back end:
// rows per store, reads and writes that can be made to fail, and every write kept.

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/utils/app_logger.h"
#include "tests/support/session/session_test_support.h"

namespace moduletest {

using namespace sessiontest;

inline const QString kSettingsPath = kRest + QStringLiteral("app_settings");
// The table does not look at the key of a request: one value per store is kept, whichever key is
// asked for.
inline const QString kModuleKey = QStringLiteral("module_config_v2");

class ModuleSettingsTable {
public:
    enum class Failure { None, ServerError, Network };

    // The handler captures this, so the table must stay at the same address and outlive any
    // request the back end may still serve.
    explicit ModuleSettingsTable(ScriptedHttpClient &backend) {
        backend.on(kSettingsPath, [this](const HttpRequest &r) { return answer(r); });
    }

    // The stored text of `value` for a store (a JSON array text, or anything else for bad rows).
    void setValue(const QString &storeId, const QString &value) { m_values.insert(storeId, value); }
    // Stores compact JSON text, so the ids pos and kho become ["pos","kho"]; idsOf does the
    // reverse for a written row.
    void setIds(const QString &storeId, const QStringList &ids) {
        setValue(storeId, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    }
    // A row whose value is null.
    void setNullValue(const QString &storeId) { m_nullRows.insert(storeId, true); }
    void removeRow(const QString &storeId) {
        m_values.remove(storeId);
        m_nullRows.remove(storeId);
    }
    // Looks at stored text only, so a store that has just a null row gives nullopt, like one with
    // no row.
    std::optional<QString> value(const QString &storeId) const {
        if (!m_values.contains(storeId)) return std::nullopt;
        return m_values.value(storeId);
    }

    Failure reads = Failure::None;
    Failure writes = Failure::None;
    // Failed reads count too, since the number goes up before the failure is applied.
    int readCount = 0;
    QList<QJsonObject> writesSeen;     // accepted and refused
    QList<HttpRequest> writeRequests;

private:
    HttpResponse answer(const HttpRequest &r) {
        // Drops the "eq." operator, turning "eq.store-a" into "store-a". Only reads use this; a
        // write names its store in the body.
        const QString store = queryOf(r, QStringLiteral("store_id")).mid(3);
        if (r.method == "GET") {
            ++readCount;
            if (reads == Failure::Network) throw HttpClientException(QStringLiteral("Connection refused"), r.url);
            if (reads == Failure::ServerError)
                return jsonResponse(503, QJsonObject{{"message", "upstream unavailable"}});
            QJsonArray rows;
            // The null mark wins over stored text until removeRow or an accepted write clears it.
            if (m_nullRows.contains(store)) rows.append(QJsonObject{{"value", QJsonValue::Null}});
            else if (m_values.contains(store)) rows.append(QJsonObject{{"value", m_values.value(store)}});
            return jsonResponse(200, rows);
        }
        const QJsonObject row = QJsonDocument::fromJson(r.body).object();
        // Recorded before a failure is raised, so refused writes can be inspected; both lists
        // share the same index. The maps change only further down, leaving the old value in place
        // after a refusal.
        writesSeen << row;
        writeRequests << r;
        if (writes == Failure::Network) throw HttpClientException(QStringLiteral("Connection refused"), r.url);
        if (writes == Failure::ServerError)
            return jsonResponse(403, QJsonObject{{"message", "new row violates row-level security policy"},
                                                 {"code", "42501"}});
        m_nullRows.remove(row.value("store_id").toString());
        m_values.insert(row.value("store_id").toString(), row.value("value").toString());
        HttpResponse created = jsonResponse(201, QJsonArray{});
        // A successful write is answered with 201 and no body at all, not with an empty JSON
        // array.
        created.body.clear();
        return created;
    }

    QHash<QString, QString> m_values;
    QHash<QString, bool> m_nullRows;
};

inline QStringList idsOf(const QJsonObject &writtenRow) {
    QStringList ids;
    // Text that is not a JSON array gives an empty list, and an element that is not a string
    // becomes an empty one.
    for (const QJsonValue &v : QJsonDocument::fromJson(writtenRow.value("value").toString().toUtf8()).array())
        ids << v.toString();
    return ids;
}

// The messages the logger queued with `tag`, in order.
inline QStringList loggedMessages(const QString &tag) {
    QStringList out;
    for (const QJsonValue &r : AppLogger::queueSnapshot()) {
        const QJsonObject o = r.toObject();
        if (o.value(QStringLiteral("tag")).toString() == tag) out << o.value(QStringLiteral("message")).toString();
    }
    return out;
}

}  // namespace moduletest
