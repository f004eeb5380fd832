/*
 * Builds the JSON requests of the assistant and sends them either to the tulix-chat function or to
 * database procedures. Static body builders cut texts to fixed lengths and choose the mode;
 * _invoke checks the sign-in, writes the JSON, sends it under a time limit and returns the reply
 * object; _reply turns that object into an answer. Failures do not reach the caller as exceptions
 * from these sends: they come back as an empty value or false. Transcripts and unanswered
 * questions are sent detached, with their outcome ignored.
 */
#include "features/ai_assistant/services/tulix_ai_service.h"

#include "core/clock/clock.h"
#include "core/repositories/module_repository.h"
#include "core/services/functions_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/async_tools.h"

namespace {

// Upper limit for the chat age that adviceBody sends.
constexpr qint64 kDaySeconds = 86400;

// The fields that the answer, advice, transcript and log-only requests share. The list of ids is
// present even when empty; askBody inserts its own under the same key.
JsonObject baseBody(const QString &storeId, const QString &question, const char *mode) {
    return JsonObject{{QStringLiteral("store_id"), storeId},
                      {QStringLiteral("question"), tulixCut(question, 500)},
                      {QStringLiteral("mode"), QString::fromLatin1(mode)},
                      {QStringLiteral("chunk_ids"), JsonArray()}};
}

// Lowercases the name, then drops every character other than a to z, digits and _ : # . - before
// cutting to 80. "Kho: Tồn" becomes "kho:tn": the space and the accented letter vanish without a
// replacement. A name of nothing but other characters ends up empty.
QString cleanTool(const QString &tool) {
    QString out;
    for (const QChar c : tool.toLower()) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u':' || u == u'#' ||
            u == u'.' || u == u'-')
            out += c;
    }
    return out.left(80);
}

// Takes the body by value, as the caller has returned before the reply comes. The reply is
// dropped.
QCoro::Task<> fireAndForget(const TulixAiService *service, JsonObject body) {
    co_await service->_invoke(std::move(body));
}

// Strings come in by value so that the coroutine's frame holds them while the request is under
// way.
QCoro::Task<FunctionResponse> callFunction(SupabaseClient *client, QString body, QString auth,
                                           std::chrono::milliseconds timeout) {
    HttpHeaders headers;
    headers.set(QStringLiteral("Authorization"), auth);
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const QString function = QStringLiteral("tulix-chat");
    // The body is already written JSON and goes on as a string value, not parsed back into an
    // object.
    const QJsonValue payload(body);
    co_return co_await client->functions().invoke(function, payload, headers, timeout);
}

// The call owns its query, so a call that outlives its time limit still has it.
QCoro::Task<QJsonValue> callRpc(SupabaseClient *client, QString name, QJsonObject params) {
    PostgrestQuery call = client->rpc(name, params);
    const PostgrestResponse r = co_await call.execute();
    co_return r.data;
}

// True only for a bare true within the time limit; false for anything else or a failure.
QCoro::Task<bool> rpcIsTrue(SupabaseClient *client, QString name, QJsonObject params, std::chrono::milliseconds timeout) {
    if (!client) co_return false;
    try {
        QCoro::Task<QJsonValue> running = callRpc(client, std::move(name), std::move(params));
        const std::optional<QJsonValue> data = co_await withTimeout(std::move(running), timeout);
        // Running out of time leaves data empty and gives false. The comparison is strict, so the
        // number 1 or the text "true" is false as well.
        co_return data && *data == QJsonValue(true);
    } catch (...) {
        co_return false;
    }
}

// A missing reason is sent as an explicit null instead of being left out, because PostgREST picks
// the database function by the names of the arguments it receives.
QJsonObject rateParams(const QString &logId, bool up, const std::optional<QString> &reason) {
    return QJsonObject{{QStringLiteral("p_id"), logId},
                       {QStringLiteral("p_rating"), up ? QStringLiteral("up") : QStringLiteral("down")},
                       {QStringLiteral("p_reason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null)}};
}

QJsonObject xungHoParams(const std::optional<QString> &key) {
    return QJsonObject{{QStringLiteral("p_xung_ho"), key ? QJsonValue(*key) : QJsonValue(QJsonValue::Null)}};
}

}  // namespace

// An earlier exchange goes along as context, with the question cut to 500 and the answer to 800.
JsonObject TulixTurn::toJson() const {
    return JsonObject{{QStringLiteral("q"), tulixCut(q, 500)}, {QStringLiteral("a"), tulixCut(a, 800)}};
}

JsonObject TulixAiService::askBody(const QList<HelpChunk> &chunks, int packVersion, const QString &question,
                                   const QString &storeId) {
    JsonObject body = baseBody(storeId, question, "answer");
    JsonArray ids;
    // Only the first eight chunks are named, so the caller has to put the best ones first; a
    // shorter list is used whole.
    for (const HelpChunk &c : chunks.mid(0, 8)) ids.push_back(c.id);
    body.insert(QStringLiteral("chunk_ids"), ids);
    // A version of zero or less counts as unknown and is left out.
    if (packVersion > 0) body.insert(QStringLiteral("pack_version"), packVersion);
    return body;
}

// Optional parts are added only when they are there, so the server can tell "not given" from
// "given but empty".
JsonObject TulixAiService::adviceBody(const std::optional<TulixTurn> &history,
                                      const std::optional<QDateTime> &chatResetAt, const QString &question,
                                      const QString &storeId, const AdviceExtras &extras) {
    JsonObject body;
    if (chatResetAt) {
        const qint64 age = chatResetAt->secsTo(Clock::now());
        // Seconds since the chat was reset, held between 0 and one day. A reset three days ago
        // gives 259200 and is sent as 86400; a reset that lies in the future, after a clock
        // change, is sent as 0.
        body.insert(QStringLiteral("memory_age_s"), qBound<qint64>(0, age, kDaySeconds));
    }
    if (extras.facts) body.insert(QStringLiteral("facts"), *extras.facts);
    if (extras.chain) body.insert(QStringLiteral("chain"), *extras.chain);
    if (extras.modules) body.insert(QStringLiteral("modules"), *extras.modules);
    if (history) body.insert(QStringLiteral("history"), history->toJson());
    for (const auto &[key, value] : baseBody(storeId, question, "advice")) body.insert(key, value);
    return body;
}

JsonObject TulixAiService::transcriptBody(const QString &answer, const QString &question, const QString &storeId,
                                          const QString &tool) {
    JsonObject body = baseBody(storeId, question, "transcript");
    body.insert(QStringLiteral("answer"), tulixCut(answer, 8000));
    const QString cleaned = cleanTool(tool);
    // A name that cleanTool empties is left out instead of being sent as blank text.
    if (!cleaned.isEmpty()) body.insert(QStringLiteral("tool"), cleaned);
    return body;
}

// Does not build on baseBody, because a blank question is replaced by a placeholder here so that
// the rating still carries a question text. The tool name is cut to 60 but otherwise sent as
// given, unlike in transcriptBody.
JsonObject TulixAiService::feedbackBody(const QString &storeId, const QString &question, bool up, const QString &answer,
                                        const std::optional<QString> &reason, const std::optional<QString> &tool) {
    JsonObject body{{QStringLiteral("store_id"), storeId},
                    {QStringLiteral("question"), question.trimmed().isEmpty() ? QStringLiteral("(trống)") : tulixCut(question, 500)},
                    {QStringLiteral("mode"), QStringLiteral("feedback")},
                    {QStringLiteral("rating"), up ? QStringLiteral("up") : QStringLiteral("down")},
                    {QStringLiteral("answer"), tulixCut(answer, 2000)}};
    if (reason) body.insert(QStringLiteral("reason"), *reason);
    if (tool && !tool->isEmpty()) body.insert(QStringLiteral("tool"), tulixCut(*tool, 60));
    body.insert(QStringLiteral("chunk_ids"), JsonArray());
    return body;
}

// The accepted forms of address. getXungHo ignores a stored value outside this list; setXungHo
// sends its key without checking it here.
const QStringList &TulixAiService::xungHoKeys() {
    static const QStringList keys = {u"anh"_qs, u"chi"_qs, u"em"_qs, u"co"_qs,  u"chu"_qs, u"bac"_qs,
                                     u"che"_qs, u"ong"_qs, u"ba"_qs, u"di"_qs, u"thay"_qs};
    return keys;
}

// A false result covers a refusal, a timeout and a failed call alike, so the caller cannot tell
// them apart.
QCoro::Task<bool> TulixAiService::rate(QString logId, bool up, std::optional<QString> reason) const {
    QCoro::Task<bool> call = rpcIsTrue(m_client, QStringLiteral("tulix_rate_answer_v1"), rateParams(logId, up, reason), m_timeout);
    co_return co_await std::move(call);
}

// No key is sent as null, not as an empty text.
QCoro::Task<bool> TulixAiService::setXungHo(std::optional<QString> key) const {
    QCoro::Task<bool> call = rpcIsTrue(m_client, QStringLiteral("tulix_xung_ho_set_v1"), xungHoParams(key), m_timeout);
    co_return co_await std::move(call);
}

// Separates "no answer" from "no choice": ok stays false when the user is not signed in, time runs
// out or the call throws. A reply of {"xung_ho": "anh"} gives ok with that key.
QCoro::Task<TulixAiService::XungHo> TulixAiService::getXungHo() const {
    if (!_authHeader()) co_return XungHo{};
    SupabaseClient *const client = m_client;
    try {
        QCoro::Task<QJsonValue> running = callRpc(client, QStringLiteral("tulix_xung_ho_get_v1"), QJsonObject());
        const std::optional<QJsonValue> data = co_await withTimeout(std::move(running), m_timeout);
        if (!data) co_return XungHo{};
        XungHo out;
        out.ok = true;
        const QJsonValue key = data->toObject().value(QStringLiteral("xung_ho"));
        // An unknown or non-text value leaves the key unset while ok stays true, since the server
        // did answer.
        if (key.isString() && xungHoKeys().contains(key.toString())) out.key = key.toString();
        co_return out;
    } catch (...) {
        co_return XungHo{};
    }
}

// True only when the reply says logged is true; a reply without that field counts as not saved.
QCoro::Task<bool> TulixAiService::feedback(QString storeId, QString question, bool up, QString answer,
                                           std::optional<QString> reason, std::optional<QString> tool) const {
    const JsonObject body = feedbackBody(storeId, question, up, answer, reason, tool);
    const std::optional<QJsonObject> reply = co_await _invoke(body);
    co_return reply && reply->value(QStringLiteral("logged")) == QJsonValue(true);
}

std::optional<QString> TulixAiService::_authHeader() const {
    if (!m_client) return std::nullopt;
    const QString header = m_client->restHeader(QStringLiteral("Authorization"));
    // A header that is present is not enough. Supabase can send its anonymous key when nobody is
    // signed in, so the token itself must pass as a user's.
    if (header.isEmpty() || !jwtIsAuthenticated(header)) return std::nullopt;
    return header;
}

QCoro::Task<std::optional<QJsonObject>> TulixAiService::_invoke(JsonObject body) const {
    const std::optional<QString> auth = _authHeader();
    if (!auth) co_return std::nullopt;
    // Client and timeout are copied from the members before the first wait, and nothing after it
    // touches this. Keep it so: detached sends do not wait for the service's owner.
    SupabaseClient *const client = m_client;
    const std::chrono::milliseconds timeout = m_timeout;
    const QString text = QString::fromUtf8(CanonicalJson::write(body));
    std::optional<FunctionResponse> response;
    try {
        QCoro::Task<FunctionResponse> call = callFunction(client, text, *auth, timeout);
        // The same limit is given to the request and to the wait around it, so the wait ends even
        // if the request does not keep to its own.
        response = co_await withTimeout(std::move(call), timeout);
    } catch (...) {
        co_return std::nullopt;
    }
    // The HTTP status is not looked at; any JSON object is passed on, and the caller judges it by
    // its fields.
    if (!response || !response->data.isObject()) co_return std::nullopt;
    co_return response->data.toObject();
}

// Without usable answer text there is no reply at all, whatever the other fields say. The answer
// is trimmed before it is returned.
std::optional<TulixAiReply> TulixAiService::_reply(const std::optional<QJsonObject> &reply) {
    if (!reply) return std::nullopt;
    const QJsonValue answer = reply->value(QStringLiteral("answer"));
    // An answer or log id that is not text is treated as absent.
    if (!answer.isString() || answer.toString().trimmed().isEmpty()) return std::nullopt;
    TulixAiReply r;
    r.answer = answer.toString().trimmed();
    const QJsonValue logId = reply->value(QStringLiteral("log_id"));
    if (logId.isString()) r.logId = logId.toString();
    const QJsonValue blocked = reply->value(QStringLiteral("blocked"));
    // Presence decides, not truth: any value other than null counts as blocked.
    r.blocked = !blocked.isNull() && !blocked.isUndefined();
    r.cached = reply->value(QStringLiteral("cached")) == QJsonValue(true);
    return r;
}

QCoro::Task<std::optional<TulixAiReply>> TulixAiService::ask(QList<HelpChunk> chunks, int packVersion,
                                                             QString question, QString storeId) const {
    // With no help chunks to lean on, nothing is sent and the caller gets no reply; advise has no
    // such condition.
    if (chunks.isEmpty()) co_return std::nullopt;
    const JsonObject body = askBody(chunks, packVersion, question, storeId);
    const std::optional<QJsonObject> reply = co_await _invoke(body);
    co_return _reply(reply);
}

QCoro::Task<std::optional<TulixAiReply>> TulixAiService::advise(std::optional<TulixTurn> history,
                                                                std::optional<QDateTime> chatResetAt, QString question,
                                                                QString storeId, AdviceExtras extras) const {
    const JsonObject body = adviceBody(history, chatResetAt, question, storeId, extras);
    const std::optional<QJsonObject> reply = co_await _invoke(body);
    co_return _reply(reply);
}

void TulixAiService::transcript(QString answer, QString question, QString storeId, QString tool) const {
    // Tested before the body is built, so nothing is prepared or started when sending is not
    // possible.
    if (!canSend()) return;
    detach(fireAndForget(this, transcriptBody(answer, question, storeId, tool)), QStringLiteral("tulix transcript"));
}

void TulixAiService::logUnanswered(QString question, QString storeId) const {
    if (!canSend()) return;
    // The shared fields alone are enough here; the mode tells the server to record the question.
    detach(fireAndForget(this, baseBody(storeId, question, "log_only")), QStringLiteral("tulix log"));
}

// The result depends on kEnabled alone, fixed at compile time, and not on the arguments. Callers
// must handle an empty result.
std::optional<TulixTelemetryTrace> TulixTelemetryTrace::start(const QString &, const QString &, const QString &,
                                                              const QString &) {
    if constexpr (!kEnabled) return std::nullopt;
    return TulixTelemetryTrace();
}
