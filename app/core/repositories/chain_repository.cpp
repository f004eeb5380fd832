/*
 * Runs each chain operation as a named rpc function and turns the JSON answer into a record, an id
 * or the plain object. The public methods build the parameters and then await one shared private
 * step, which obtains the client, executes the request and lets through only an answer whose
 * `success` is true. Code after that await can read its own fields without looking for a refusal
 * first.
 */
#include "core/repositories/chain_repository.h"

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"

namespace {

QJsonObject pair(const char *a, const QString &va, const char *b, const QString &vb) {
    return QJsonObject{{QLatin1String(a), va}, {QLatin1String(b), vb}};
}

QJsonObject reportParams(const QString &chainId, const QDateTime &from, const QDateTime &to) {
    return QJsonObject{{QStringLiteral("p_chain"), chainId},
                       {QStringLiteral("p_from"), ChainRepository::isoUtc(from)},
                       {QStringLiteral("p_to"), ChainRepository::isoUtc(to)}};
}

QJsonObject createParams(const QString &name, const std::optional<QString> &key) {
    QJsonObject p{{QStringLiteral("p_name"), name}};
    // Without a key the parameter is left out of the object altogether; it is not sent as null.
    if (key) p.insert(QStringLiteral("p_request_key"), *key);
    return p;
}

}  // namespace

ChainRepository::ChainRepository(ClientSource client) : m_client(std::move(client)) {}

// The services are asked for the client at each call, so the one in use then is taken. Only a
// pointer is kept: `services` must outlive this repository.
ChainRepository::ChainRepository(AppServices &services) : m_client([s = &services] { return s->client(); }) {}

// Converts before formatting, so the local zone does not leak into the text: 07:30 at UTC+7 ends
// in `T00:30:00.000Z`.
QString ChainRepository::isoUtc(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

QCoro::Task<QJsonObject> ChainRepository::call(QString function, QJsonObject params) const {
    SupabaseClient *client = m_client ? m_client() : nullptr;
    if (!client) throw AppException(QStringLiteral("Chưa kết nối được máy chủ."));
    const PostgrestQuery query = client->rpc(function, params);
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.isObject()) throw ChainException(QStringLiteral("GATEWAY_UNAVAILABLE"));
    const QJsonObject answer = response.data.toObject();
    // Compared as JSON values, so only the boolean counts: `"true"` or 1 falls through to the
    // error handling below.
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) co_return answer;
    const QJsonValue error = answer.value(QStringLiteral("error"));
    // A refusal without a reason still has to end in an exception. With `"error": "X"` the code X
    // is thrown on, with no error field it is UNKNOWN, and with `"error": 5` the answer counts as
    // malformed.
    if (error.isNull() || error.isUndefined()) throw ChainException(QStringLiteral("UNKNOWN"));
    if (!error.isString()) throw AppException(QStringLiteral("Dữ liệu chuỗi không hợp lệ (error)."));
    throw ChainException(error.toString());
}

QCoro::Task<MyChains> ChainRepository::listMine() const {
    QCoro::Task<QJsonObject> pending = call(QStringLiteral("list_my_chains_v1"), QJsonObject());
    const QJsonObject answer = co_await std::move(pending);
    co_return MyChains::fromJson(answer);
}

QCoro::Task<ChainReport> ChainRepository::report(QString chainId, QDateTime from, QDateTime to) const {
    const QJsonObject params = reportParams(chainId, from, to);
    QCoro::Task<QJsonObject> pending = call(QStringLiteral("get_chain_report_v1"), params);
    const QJsonObject answer = co_await std::move(pending);
    co_return ChainReport::fromJson(answer);
}

QCoro::Task<QString> ChainRepository::createChain(QString name, std::optional<QString> requestKey) const {
    const QJsonObject params = createParams(name, requestKey);
    QCoro::Task<QJsonObject> pending = call(QStringLiteral("create_store_chain_v1"), params);
    const QJsonObject answer = co_await std::move(pending);
    const QJsonValue id = answer.value(QStringLiteral("chain_id"));
    // `toString()` on a missing or numeric value would give an empty id, which the caller could
    // not tell from a real result.
    if (!id.isString()) throw AppException(QStringLiteral("Dữ liệu chuỗi không hợp lệ (chain_id)."));
    co_return id.toString();
}

QCoro::Task<QJsonObject> ChainRepository::addStore(QString chainId, QString storeId) const {
    const QJsonObject params = pair("p_chain", chainId, "p_store", storeId);
    QCoro::Task<QJsonObject> pending = call(QStringLiteral("add_store_to_chain_v1"), params);
    co_return co_await std::move(pending);
}

QCoro::Task<QJsonObject> ChainRepository::removeStore(QString chainId, QString storeId) const {
    const QJsonObject params = pair("p_chain", chainId, "p_store", storeId);
    QCoro::Task<QJsonObject> pending = call(QStringLiteral("remove_store_from_chain_v1"), params);
    co_return co_await std::move(pending);
}
