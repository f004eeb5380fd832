/*
 * Keeps handlers by exact name in a hash; adding a name twice keeps the later handler.
 */
#include "backend/gateway/edge_function_registry.h"

#include <QJsonObject>

void EdgeFunctionRegistry::add(const QString &name, Handler handler) { m_handlers.insert(name, std::move(handler)); }

const EdgeFunctionRegistry::Handler *EdgeFunctionRegistry::find(const QString &name) const {
    auto it = m_handlers.constFind(name);
    // Points into the hash, so a later add may leave the pointer dangling.
    return it == m_handlers.constEnd() ? nullptr : &*it;
}

HttpReply EdgeFunctionRegistry::notFound() {
    QJsonObject o;
    o.insert(QStringLiteral("code"), QStringLiteral("NOT_FOUND"));
    o.insert(QStringLiteral("message"), QStringLiteral("Requested function was not found"));
    return HttpReply::json(404, o);
}
