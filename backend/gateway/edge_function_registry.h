#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "backend/gateway/http_reply.h"

struct RequestAuth;

// The server functions reachable at /functions/v1/<name>. A name nobody registered answers
// 404 NOT_FOUND, as the hosted runtime does.
class EdgeFunctionRegistry {
public:
    using Handler = std::function<HttpReply(const GatewayRequest &request, const RequestAuth &auth)>;

    void add(const QString &name, Handler handler);
    const Handler *find(const QString &name) const;
    static HttpReply notFound();

private:
    QHash<QString, Handler> m_handlers;
};
