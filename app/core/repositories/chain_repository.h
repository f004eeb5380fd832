#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/chain_records.h"
#include "core/services/paged_query.h"

class AppServices;

// The one way to the back end's chain functions. It keeps no state: every caller makes its own.
// A refusal of the server is a ChainException; a reply that is no object is one too
// ("GATEWAY_UNAVAILABLE"); a malformed object and transport errors reach the caller as they are.
class ChainRepository {
public:
    explicit ChainRepository(ClientSource client);
    explicit ChainRepository(AppServices &services);

    QCoro::Task<MyChains> listMine() const;
    // [from, to) of local times.
    QCoro::Task<ChainReport> report(QString chainId, QDateTime from, QDateTime to) const;
    // The new chain's id. A retry with the same request key gets the first answer, so a
    // creation whose reply was lost is not refused as a duplicate of itself.
    QCoro::Task<QString> createChain(QString name, std::optional<QString> requestKey = std::nullopt) const;
    QCoro::Task<QJsonObject> addStore(QString chainId, QString storeId) const;
    QCoro::Task<QJsonObject> removeStore(QString chainId, QString storeId) const;

    // A bound as the functions read it: UTC, milliseconds, "Z".
    static QString isoUtc(const QDateTime &t);

private:
    QCoro::Task<QJsonObject> call(QString function, QJsonObject params) const;

    ClientSource m_client;
};
