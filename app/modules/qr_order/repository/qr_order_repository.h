#pragma once

#include "core/utils/await_guard.h"
#include "modules/qr_order/models/qr_order_model.h"

#include <QHash>
#include <QJsonArray>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The only data access of QR ordering. Server functions answer in one envelope and never throw
// out of here: a lost call becomes NETWORK_ERROR, a back end without these functions or tables
// SERVER_SCHEMA_OUTDATED. The guest page makes its own instance with the anonymous client.
class QrOrderRepository : public AwaitOwner {
public:
    using StoreIdSource = std::function<QString()>;
    explicit QrOrderRepository(SupabaseClient &client, StoreIdSource currentStoreId = {});

    using MapResponse = QrRpcResponse<QJsonObject>;

    // Guest functions: no store id, the server finds it from the code or the token.
    QCoro::Task<MapResponse> submitQrOrder(QString channelCode, QString idempotencyKey, QJsonArray items,
                                           QString payloadHash, std::optional<QString> tableId,
                                           std::optional<QString> ticket);
    QCoro::Task<QrRpcResponse<QrRequestModel>> checkRequestStatus(QString trackingToken);
    QCoro::Task<QrRpcResponse<QrChannelModel>> fetchChannelInfo(QString channelCode);
    QCoro::Task<MapResponse> fetchQrMenu(QString channelCode);

    // Staff functions.
    QCoro::Task<QrRpcResponse<QrRequestModel>> claimRequest(QString requestId, QString storeId);
    QCoro::Task<QrRpcResponse<QrRequestModel>> getRequestDetail(QString requestId, QString storeId);
    QCoro::Task<MapResponse> updateOrderItems(QString requestId, QString storeId, qint64 expectedVersion,
                                              QJsonArray items);
    QCoro::Task<MapResponse> approveAndSendTable(QString requestId, QString storeId, qint64 version);
    QCoro::Task<MapResponse> payAndSendCounter(QString requestId, QString storeId, qint64 version,
                                               QString paymentMethod);
    QCoro::Task<MapResponse> cancelOrder(QString requestId, QString storeId, QString reason);
    QCoro::Task<MapResponse> setOrderTable(QString requestId, QString storeId, QString tableId);
    QCoro::Task<QrRpcResponse<QrChannelModel>> manageQrChannel(QString storeId, QString type, bool isActive,
                                                               QString paymentMode);
    QCoro::Task<QrRpcResponse<QrChannelModel>> rotateQrChannel(QString storeId, QString type);

    // Table reads.
    QCoro::Task<QrFetchResult> fetchActiveRequestsPipeline(QList<QrRequestModel> previous, QString storeId);
    QCoro::Task<std::optional<QrChannelModel>> getChannelByType(QString storeId, QString type);
    QCoro::Task<QList<QrChannelModel>> getLockedChannels(QString storeId);
    QCoro::Task<QrOrderSettingsModel> getSettings();
    // The same read for a caller that must tell a failure (also: no store) from stored settings:
    // none on failure, the default record when the store has no row yet.
    QCoro::Task<std::optional<QrOrderSettingsModel>> readSettings();
    QCoro::Task<bool> saveSettings(QrOrderSettingsModel settings);

    // Whether a request error means the back end lacks the function or table.
    static bool isMissingCode(const QString &code);

private:
    using Reader = std::function<QJsonObject(const QJsonObject &)>;
    QCoro::Task<MapResponse> rpcMap(QString function, QJsonObject params, QString failMessage,
                                    QString failCode = QStringLiteral("RPC_ERROR"));
    template <typename T>
    QCoro::Task<QrRpcResponse<T>> rpc(QString function, QJsonObject params,
                                      std::function<T(const QJsonObject &)> read, QString failMessage,
                                      QString failCode = QStringLiteral("RPC_ERROR"));
    QCoro::Task<QHash<QString, QString>> loadTableNames(QString storeId);

    SupabaseClient &m_client;
    StoreIdSource m_storeId;
    QHash<QString, QString> m_tableNames;
    std::optional<QDateTime> m_tableNamesAt;
    // The staff poll's last answer and its requests as read from it, before the table names go
    // on: most polls answer what the last one did, and that answer is not read again.
    QByteArray m_activeAnswer;
    QList<QrRequestModel> m_activeRead;
};
