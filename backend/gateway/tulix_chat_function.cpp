/*
 * Answers a chat request from a signed-in member of a store and records it in the database. The
 * handler checks method, caller, size, store and fields before it borrows a connection, then runs
 * the rate gate, the answer and the log entry in one transaction. The gate's JSON may carry a
 * scripted reply that takes the place of the answer engine or delays it. The local engine composes
 * its text purely from the request body, without a database or network call.
 */
#include "backend/gateway/tulix_chat_function.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QThread>

#include "backend/gateway/request_auth.h"
#include "backend/pg/caller_transaction.h"

namespace {

// Counted in bytes and checked before the JSON is parsed.
constexpr qsizetype kMaxBody = 64 * 1024;
// A scripted test delay never holds a connection longer than this, whatever the table says.
constexpr int kMaxScriptedDelayMs = 30000;
// Only answer and advice can produce a reply. Transcript and feedback log the answer text sent by
// the client, while log_only logs the question without an answer.
const QStringList kModes = {QStringLiteral("answer"), QStringLiteral("advice"), QStringLiteral("transcript"),
                            QStringLiteral("log_only"), QStringLiteral("feedback")};

// The error code is for programs and is read as Latin-1; the message is the text for the member.
HttpReply failure(int status, const char *code, const QString &message) {
    QJsonObject o;
    o.insert(QStringLiteral("error"), QString::fromLatin1(code));
    o.insert(QStringLiteral("message"), message);
    return HttpReply::json(status, o);
}

// Counts characters outside the basic plane once, where QString::size() would count two, so an
// emoji made of one code point uses one unit of the limit.
qsizetype codePoints(const QString &s) { return s.toUcs4().size(); }

// Rounds to whole đồng and puts a dot before every third digit from the right: 1234567 becomes
// 1.234.567đ. The lower bound of 1 for negative values stops a dot from landing right after the
// sign, so -123456 gives -123.456đ.
QString money(double v) {
    QString digits = QString::number(qint64(std::llround(v)));
    for (qsizetype i = digits.size() - 3; i > (digits.startsWith(u'-') ? 1 : 0); i -= 3) digits.insert(i, u'.');
    return digits + QStringLiteral("đ");
}

// A missing, null or non-string field gives nullopt, while an empty string stays a value of its
// own.
std::optional<QByteArray> textParam(const QJsonObject &body, const char *key) {
    const QJsonValue v = body.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString().toUtf8();
}

// Writes a PostgreSQL array literal. Every item is quoted, so commas, braces, empty strings and
// the word NULL remain plain text; an empty list gives {}. Items that are not strings become empty
// strings.
QByteArray pgTextArray(const QJsonArray &items) {
    QByteArray out = "{";
    for (qsizetype i = 0; i < items.size(); ++i) {
        QByteArray item = items.at(i).toString().toUtf8();
        // Backslashes must be doubled first; the other order would double the ones just added
        // before quotes. The item a"b ends up as "a\"b".
        item.replace('\\', "\\\\").replace('"', "\\\"");
        if (i) out += ',';
        out += '"' + item + '"';
    }
    return out + '}';
}

}  // namespace

// Returns nullopt when there is nothing to say: a mode other than answer or advice, or an answer
// request without chunk ids.
std::optional<TulixAnswerEngine::Answer> LocalTulixAnswerEngine::answer(const QJsonObject &body) const {
    const QString mode = body.value(QStringLiteral("mode")).toString();
    if (mode == u"answer") {
        QStringList ids;
        for (const QJsonValue &v : body.value(QStringLiteral("chunk_ids")).toArray()) ids << v.toString();
        if (ids.isEmpty()) return std::nullopt;
        return Answer{QStringLiteral("Bé Tulix dựa vào các mục hướng dẫn: ") + ids.join(QStringLiteral(", ")) + u'.'};
    }
    if (mode != u"advice") return std::nullopt;
    const QJsonObject facts = body.value(QStringLiteral("facts")).toObject();
    // Each fact present adds one part, and absent ones are left out. Revenue 1500000 with 12
    // orders and period "hôm nay" gives "Bé Tulix xem số liệu hôm nay: doanh thu 1.500.000đ từ 12
    // đơn."
    QStringList parts;
    if (facts.contains(QStringLiteral("revenue")))
        parts << QStringLiteral("doanh thu ") + money(facts.value(QStringLiteral("revenue")).toDouble()) +
                     QStringLiteral(" từ ") + QString::number(facts.value(QStringLiteral("orders")).toInt()) +
                     QStringLiteral(" đơn");
    const QJsonArray top = facts.value(QStringLiteral("top")).toArray();
    if (!top.isEmpty())
        parts << QStringLiteral("món bán chạy nhất là ") + top.first().toObject().value(QStringLiteral("name")).toString();
    const QJsonObject modules = body.value(QStringLiteral("modules")).toObject();
    if (!modules.isEmpty()) parts << QStringLiteral("có số liệu ") + modules.keys().join(QStringLiteral(", "));
    // Without usable facts the reply is general advice, so advice mode always gets some text from
    // this engine.
    if (parts.isEmpty())
        return Answer{QStringLiteral("Bé Tulix gợi ý: theo dõi doanh thu mỗi ngày và giữ món bán chạy luôn đủ hàng.")};
    const QString period = facts.value(QStringLiteral("period")).toString();
    return Answer{QStringLiteral("Bé Tulix xem số liệu") + (period.isEmpty() ? QString() : u' ' + period) +
                  QStringLiteral(": ") + parts.join(QStringLiteral("; ")) + u'.'};
}

HttpReply tulixChatFunction(PgPool &pool, const TulixAnswerEngine &engine, const GatewayRequest &request,
                            const RequestAuth &auth) {
    if (request.method != "POST") return failure(405, "METHOD_NOT_ALLOWED", QStringLiteral("Chỉ nhận POST"));
    // User and store are taken from the token's claims; the body's store_id is only compared with
    // them.
    const QString userId = auth.claims.value(QStringLiteral("sub")).toString();
    const QString tokenStore = auth.claims.value(QStringLiteral("store_id")).toString();
    if (auth.anonymous() || userId.isEmpty())
        return failure(401, "UNAUTHORIZED", QStringLiteral("Cần đăng nhập bằng tài khoản của quán"));
    if (request.body.size() > kMaxBody) return failure(400, "BODY_TOO_LARGE", QStringLiteral("Nội dung quá lớn"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return failure(400, "INVALID_REQUEST", QStringLiteral("Nội dung yêu cầu không hợp lệ"));
    const QJsonObject body = doc.object();
    const QString storeId = body.value(QStringLiteral("store_id")).toString();
    // The empty check matters: a token without a store and a body without store_id would both read
    // as "" and compare equal.
    if (tokenStore.isEmpty() || storeId != tokenStore)
        return failure(403, "STORE_MISMATCH", QStringLiteral("Không thuộc quán đang đăng nhập"));
    const QString mode = body.value(QStringLiteral("mode")).toString();
    const QJsonValue question = body.value(QStringLiteral("question"));
    const QJsonValue shown = body.value(QStringLiteral("answer"));
    // The answer may be absent or null, but chunk_ids must be an array or absent, so an explicit
    // null there is refused. Limits are 500 code points for the question and 8000 for the answer.
    if (!kModes.contains(mode) || !question.isString() || codePoints(question.toString()) > 500 ||
        (!shown.isUndefined() && !shown.isNull() && (!shown.isString() || codePoints(shown.toString()) > 8000)) ||
        !(body.value(QStringLiteral("chunk_ids")).isArray() || body.value(QStringLiteral("chunk_ids")).isUndefined()))
        return failure(400, "INVALID_REQUEST", QStringLiteral("Nội dung yêu cầu không hợp lệ"));
    if (mode == u"feedback") {
        const QJsonValue rating = body.value(QStringLiteral("rating"));
        const QJsonValue reason = body.value(QStringLiteral("reason"));
        // A rating must be exactly "up" or "down". The reason is optional and holds at most 300
        // code points.
        if (!(rating == QJsonValue(QStringLiteral("up")) || rating == QJsonValue(QStringLiteral("down"))) ||
            (!reason.isUndefined() && !reason.isNull() && (!reason.isString() || codePoints(reason.toString()) > 300)))
            return failure(400, "INVALID_REQUEST", QStringLiteral("Đánh giá không hợp lệ"));
    }

    // The connection is borrowed only now, so requests refused above cost the pool nothing.
    PgPool::Lease db = pool.acquire();
    CallerTransaction tx(db, nullptr, false);
    const PgQueryResult begun = tx.exec("SELECT app_gateway.tulix_chat_begin($1::uuid)::text", {userId.toUtf8()});
    const QJsonObject gate = QJsonDocument::fromJson(begun.bytes(0, 0)).object();
    // Only an explicit true lets the call through; a missing field or unreadable JSON reads as
    // false and ends in 429.
    if (!gate.value(QStringLiteral("allowed")).toBool()) {
        tx.commit();  // a refused call still counts
        return failure(429, "RATE_LIMITED", QStringLiteral("Bạn hỏi quá nhanh. Vui lòng thử lại sau ít phút."));
    }

    const bool answers = mode == u"answer" || mode == u"advice";
    std::optional<TulixAnswerEngine::Answer> reply;
    const QJsonObject scripted = gate.value(QStringLiteral("scripted")).toObject();
    const QString kind = scripted.value(QStringLiteral("kind")).toString();
    // Scripts apply only to modes that produce a reply. A kind not listed below leaves reply unset
    // without asking the engine, and the client then receives an empty answer.
    if (answers && !kind.isEmpty()) {
        const QString text = scripted.value(QStringLiteral("answer")).toString();
        if (kind == u"refusal") reply = TulixAnswerEngine::Answer{text, true, false};
        else if (kind == u"cached") reply = TulixAnswerEngine::Answer{text, false, true};
        else if (kind == u"empty") reply = TulixAnswerEngine::Answer{QString(), false, false};
        else if (kind == u"delay") {
            // The bound turns 45000 into 30000 and a negative or missing value into no wait; the
            // engine then answers as usual.
            QThread::msleep(ulong(qBound(0, scripted.value(QStringLiteral("delay_ms")).toInt(), kMaxScriptedDelayMs)));
            reply = engine.answer(body);
        } else if (kind == u"text") {
            // This path returns plain text instead of JSON and skips the log entry, but commits so
            // that what the gate recorded is kept.
            tx.commit();
            HttpReply r;
            r.status = 200;
            r.headers.append(qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain; charset=utf-8")));
            r.body = text.toUtf8();
            return r;
        }
    } else if (answers) {
        reply = engine.answer(body);
    }

    const QJsonArray chunkIds = body.value(QStringLiteral("chunk_ids")).toArray();
    const QJsonValue pack = body.value(QStringLiteral("pack_version"));
    // Client text is logged only for transcript and feedback; in answer and advice modes an answer
    // field in the body is ignored in favour of the reply produced here.
    const QString logged = mode == u"transcript" || mode == u"feedback" ? shown.toString() : (reply ? reply->text : QString());
    // The user id comes from the token and the store id has already matched it. pack_version is
    // passed on only when it is a JSON number, and rating and reason only in feedback mode, even
    // if another mode's body contains them.
    const PgQueryResult row = tx.exec(
        "SELECT app_gateway.tulix_chat_log($1::uuid, $2::uuid, $3, $4, $5, $6, $7::text[], $8::int, $9::boolean, "
        "$10::boolean, $11, $12)::text",
        {storeId.toUtf8(), userId.toUtf8(), mode.toUtf8(), question.toString().toUtf8(),
         logged.isEmpty() ? std::nullopt : std::optional<QByteArray>(logged.toUtf8()), textParam(body, "tool"),
         pgTextArray(chunkIds), pack.isDouble() ? std::optional<QByteArray>(QByteArray::number(pack.toInt())) : std::nullopt,
         QByteArray(reply && reply->blocked ? "true" : "false"), QByteArray(reply && reply->cached ? "true" : "false"),
         mode == u"feedback" ? textParam(body, "rating") : std::nullopt,
         mode == u"feedback" ? textParam(body, "reason") : std::nullopt});
    // Commits the gate's record and the log entry together, before the log id is put into the
    // response.
    tx.commit();

    QJsonObject out;
    // The answer and cached fields are present in every mode, with "" and false when there is no
    // reply; blocked and logged appear only when true.
    out.insert(QStringLiteral("answer"), reply ? reply->text : QString());
    out.insert(QStringLiteral("log_id"), row.text(0, 0));
    if (reply && reply->blocked) out.insert(QStringLiteral("blocked"), true);
    out.insert(QStringLiteral("cached"), reply ? reply->cached : false);
    if (mode == u"feedback") out.insert(QStringLiteral("logged"), true);
    return HttpReply::json(200, out);
}
