/*
 * Puts an in-memory table behind a genuine SupabaseClient, so the code under test builds its
 * requests and reads its replies as usual. Each request enters through send, which records it,
 * applies the offline switch, checks the path and then branches on the method. Tests plant rows
 * and read back what was written through the small accessors. A test keeps its own share of the
 * fake when it makes the client, to flip switches and read counters later.
 */
#pragma once

// A back end holding only the `app_settings` table, answering the table interface the way the
// local gateway does: rows by store and key, upserts on (store_id, key), the refusal of a
// template holding a SePay key (22023), a refused write (42501) and a dropped connection on cue.

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <memory>

#include "core/services/http_client.h"
#include "core/services/supabase_client.h"

class FakeAppSettings : public HttpClient {
public:
    bool offline = false;      // every request fails without an answer
    bool refuseWrites = false; // a member who may not write the key
    // Counts only GETs that reach the table; offline requests and other paths appear in `requests`
    // alone. A refused write still counts in `writes`.
    int reads = 0;
    int writes = 0;
    QList<HttpRequest> requests;

    void put(const QString &storeId, const QString &key, const QString &value) { m_rows[{storeId, key}] = value; }
    std::optional<QString> row(const QString &storeId, const QString &key) const {
        const auto it = m_rows.find({storeId, key});
        return it == m_rows.end() ? std::nullopt : std::optional<QString>(*it);
    }
    bool hasRow(const QString &storeId, const QString &key) const { return m_rows.contains({storeId, key}); }
    // The null mark wins over a stored value on GET and stays after a later put or POST; row and
    // hasRow do not look at it.
    void putNull(const QString &storeId, const QString &key) { m_nulls.insert({storeId, key}); }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        requests.append(request);
        if (offline) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
        // Only the end of the path is compared, so a prefix from the base URL, such as /supabase,
        // is accepted.
        if (!request.url.path().endsWith(QLatin1String("/rest/v1/app_settings")))
            co_return answer(404, QJsonObject{{"message", "no such table"}});
        const QUrlQuery query(request.url);
        if (request.method == "GET") {
            ++reads;
            const QPair<QString, QString> k{eqValue(query, "store_id"), eqValue(query, "key")};
            // A missing row answers 200 with an empty array, while a null mark answers one row
            // whose value is null.
            QJsonArray rows;
            if (m_nulls.contains(k)) rows.append(QJsonObject{{"value", QJsonValue::Null}});
            else if (m_rows.contains(k)) rows.append(QJsonObject{{"value", m_rows.value(k)}});
            co_return answer(200, rows);
        }
        if (request.method == "POST") {
            ++writes;
            if (refuseWrites)
                co_return answer(403, QJsonObject{{"code", "42501"},
                                                  {"message", "new row violates row-level security policy for table \"app_settings\""}});
            const QJsonDocument doc = QJsonDocument::fromJson(request.body);
            const QJsonArray rows = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
            // All rows are checked before any is stored, so one refused template leaves the whole
            // batch unwritten. The test is on compact JSON text: "sepayApiKey":"abc" is refused,
            // "sepayApiKey":"" passes.
            for (const QJsonValue &r : rows) {
                const QString value = r.toObject().value("value").toString();
                if (value.contains(QLatin1String("\"sepayApiKey\":\"")) &&
                    !value.contains(QLatin1String("\"sepayApiKey\":\"\"")))
                    co_return answer(400, QJsonObject{{"code", "22023"}, {"message", "SECRET_IN_TEMPLATE"}});
            }
            for (const QJsonValue &r : rows) {
                const QJsonObject o = r.toObject();
                m_rows[{o.value("store_id").toString(), o.value("key").toString()}] = o.value("value").toString();
                // Ids are kept in write order, and overwriting an existing key adds one too.
                m_ids.append(o.value("id").toString());
            }
            co_return answer(201, QJsonValue());
        }
        co_return answer(405, QJsonObject{{"message", "method"}});
    }

    const QStringList &writtenIds() const { return m_ids; }

    static std::unique_ptr<SupabaseClient> client(std::shared_ptr<FakeAppSettings> fake) {
        return std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:54321/supabase"), QStringLiteral("anon"),
                                                std::move(fake));
    }

private:
    static QString eqValue(const QUrlQuery &q, const char *column) {
        const QString v = q.queryItemValue(QLatin1String(column), QUrl::FullyDecoded);
        // "eq.shop_name" gives "shop_name"; an absent column or another operator gives an empty
        // string.
        return v.startsWith(QLatin1String("eq.")) ? v.mid(3) : QString();
    }
    static HttpResponse answer(int status, const QJsonValue &body) {
        HttpResponse r;
        r.statusCode = status;
        // QJsonDocument takes only an array or an object at its root, so the null value passed
        // after a write becomes an empty body.
        r.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                 : body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                   : QByteArray();
        r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        return r;
    }

    QHash<QPair<QString, QString>, QString> m_rows;
    QSet<QPair<QString, QString>> m_nulls;
    QStringList m_ids;
};
