/*
 * Maps database errors and gateway errors to an HTTP status and a JSON body of four fields. A
 * database error gets its status from its SQLSTATE, first by full code and then by two-character
 * class, and keeps its own code and texts.
 */
#include "backend/gateway/rest_error.h"

#include "backend/pg/pg_error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An absent detail or hint becomes JSON null, so its key still appears in the reply.
QJsonValue orNull(const QString &text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

int statusOf(const QString &state, bool anonymous) {
    // An anonymous caller may gain the right by signing in, hence 401; a signed-in one gets 403.
    if (state == QLatin1String("42501")) return anonymous ? 401 : 403;
    if (state == QLatin1String("23503") || state == QLatin1String("23505")) return 409;
    if (state == QLatin1String("25006")) return 405;
    if (state == QLatin1String("53400")) return 500;
    if (state == QLatin1String("P0001")) return 400;
    if (state == QLatin1String("42883") || state == QLatin1String("42P01")) return 404;
    if (state == QLatin1String("42P17")) return 500;
    // Full codes come first because some differ from their class: 53400 gives 500 where class 53
    // gives 503, and P0001 gives 400 where P0 gives 500.
    const QString cls = state.left(2);
    if (cls == QLatin1String("08") || cls == QLatin1String("53")) return 503;
    if (cls == QLatin1String("0L") || cls == QLatin1String("0P") || cls == QLatin1String("28")) return 403;
    static const QStringList serverClasses = {
        QStringLiteral("09"), QStringLiteral("25"), QStringLiteral("2D"), QStringLiteral("38"), QStringLiteral("39"),
        QStringLiteral("3B"), QStringLiteral("40"), QStringLiteral("54"), QStringLiteral("55"), QStringLiteral("57"),
        QStringLiteral("58"), QStringLiteral("F0"), QStringLiteral("HV"), QStringLiteral("P0"), QStringLiteral("XX")};
    if (serverClasses.contains(cls)) return 500;
    // Whatever is not listed counts as the request's fault, such as 22P02 for malformed input
    // text.
    return 400;
}

}  // namespace

RestError::RestError(int s, QString c, QString m, QJsonValue d, QJsonValue h)
    : status(s), code(std::move(c)), message(std::move(m)), details(std::move(d)), hint(std::move(h)) {}

RestError RestError::fromPg(const PgError &error, bool anonymous) {
    return RestError(statusOf(error.sqlstate, anonymous), error.sqlstate, error.message, orNull(error.detail),
                     orNull(error.hint));
}

RestError RestError::parse(const QString &message, const QString &details) {
    return RestError(400, QStringLiteral("PGRST100"), message, details);
}

HttpReply RestError::reply() const {
    QJsonObject o;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("details"), details);
    o.insert(QStringLiteral("hint"), hint);
    o.insert(QStringLiteral("message"), message);
    return HttpReply::json(status, o);
}
