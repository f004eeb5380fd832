#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Who a statement runs for, as PostgREST sets it per request: the database role ("anon" or
// "authenticated"), the token's claims and the request's headers (JSON texts), and the role's
// own settings (statement_timeout...), which a role switch alone would not apply.
struct PgCaller {
    QByteArray role;
    QByteArray claims = "{}";
    QByteArray headers = "{}";
    QList<QPair<QByteArray, QByteArray>> settings;
};
