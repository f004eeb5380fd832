/*
 * Talks to Supabase for guest ordering: remote functions for guest and staff actions, direct table
 * access for lists, channels and settings. Actions pass through rpc, which turns the answer or a
 * caught exception into a QrRpcResponse, so callers look at a result. Table reads catch their own
 * failures and fall back to an empty, kept or earlier value. State kept between calls is the
 * table-name cache and the last pipeline answer with its parsed requests; the methods that use it
 * after a wait hold an AwaitGuard, while the others read members only before waiting.
 */
#include "modules/qr_order/repository/qr_order_repository.h"

#include "core/clock/clock.h"
#include "core/services/supabase_client.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QString kSchemaOutdated = QStringLiteral("SERVER_SCHEMA_OUTDATED");
const QString kSchemaMessage =
    QStringLiteral("Máy chủ chưa được cập nhật tính năng QR gọi món. Vui lòng báo quản lý kỹ thuật.");
using qr_codes::kNetworkError;
const QString kNetworkMessage = QStringLiteral("Mất kết nối. Vui lòng kiểm tra mạng rồi thử lại.");

// The code and message of a caught failure: a missing function or table, or a lost call.
std::pair<QString, QString> failureOf(const std::exception &e) {
    // A code for an absent function or table means the server's schema lags behind this
    // application, so repeating the call will not help. Other failures, PostgREST errors with
    // different codes included, get the network pair below.
    if (const auto *rest = dynamic_cast<const PostgrestException *>(&e)) {
        if (QrOrderRepository::isMissingCode(rest->code())) return {kSchemaOutdated, kSchemaMessage};
    }
    return {kNetworkError, kNetworkMessage};
}

QString describe(const std::exception &e) {
    if (const auto *app = dynamic_cast<const AppException *>(&e)) return app->toString();
    return QString::fromUtf8(e.what());
}

QJsonObject identity(const QJsonObject &m) { return m; }
QrRequestModel readRequest(const QJsonObject &m) { return QrRequestModel::fromMap(m); }
QrChannelModel readChannel(const QJsonObject &m) { return QrChannelModel::fromMap(m, Clock::now()); }

}  // namespace

// Keeps a reference to the client, which must outlive the repository's use of it, and a function
// for the store id instead of its value, so a later change of store is seen.
QrOrderRepository::QrOrderRepository(SupabaseClient &client, StoreIdSource currentStoreId)
    : m_client(client), m_storeId(std::move(currentStoreId)) {}

// PGRST202 and PGRST205 are PostgREST's codes for a function and a table it cannot find; 42883 and
// 42P01 are PostgreSQL's for the same two cases.
bool QrOrderRepository::isMissingCode(const QString &code) {
    return code == QLatin1String("PGRST202") || code == QLatin1String("PGRST205") || code == QLatin1String("42883") ||
           code == QLatin1String("42P01");
}

// Shared path of the guest and staff actions. The parameters are taken by value because the
// caller's temporaries may be gone while the coroutine waits. failCode and failMessage serve only
// an answer that is not a JSON object; an exception takes its pair from failureOf, and an object
// is judged by QrRpcResponse::fromMap.
template <typename T>
QCoro::Task<QrRpcResponse<T>> QrOrderRepository::rpc(QString function, QJsonObject params,
                                                     std::function<T(const QJsonObject &)> read, QString failMessage,
                                                     QString failCode) {
    try {
        const PostgrestQuery query = m_client.rpc(function, params);
        const PostgrestResponse response = co_await query.execute();
        if (!response.data.isObject()) co_return QrRpcResponse<T>::error(failCode, failMessage);
        // A payload that is not a map reads as an empty one, so a reader gets its defaults.
        const std::function<T(const QJsonValue &)> wrapped = [read](const QJsonValue &payload) {
            return read(payload.isObject() ? payload.toObject() : QJsonObject());
        };
        co_return QrRpcResponse<T>::fromMap(response.data.toObject(), wrapped);
    } catch (const std::exception &e) {
        // Logs the function and the error but not params, which can hold a tracking token.
        qDebug().noquote() << "[QrOrderRepo]" << function << "error:" << describe(e);
        const auto [code, message] = failureOf(e);
        co_return QrRpcResponse<T>::error(code, message);
    }
}

// Same path for actions whose payload is handed on as a map; a payload that is not a map arrives
// as an empty object.
QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::rpcMap(QString function, QJsonObject params,
                                                                      QString failMessage, QString failCode) {
    co_return co_await rpc<QJsonObject>(std::move(function), std::move(params), identity, std::move(failMessage),
                                        std::move(failCode));
}

// Guest ------------------------------------------------------------------------------------------

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::submitQrOrder(QString channelCode, QString idempotencyKey,
                                                                             QJsonArray items, QString payloadHash,
                                                                             std::optional<QString> tableId,
                                                                             std::optional<QString> ticket) {
    // PostgREST picks a function by the names of its arguments, so a missing table or ticket goes
    // as JSON null and is not left out. The caller supplies the idempotency key, so a retry of the
    // same order can send the same key again.
    const QJsonObject params{{"p_channel_code", channelCode},
                             {"p_items", items},
                             {"p_table_id", tableId ? QJsonValue(*tableId) : QJsonValue()},
                             {"p_idempotency_key", idempotencyKey},
                             {"p_payload_hash", payloadHash},
                             {"p_ticket", ticket ? QJsonValue(*ticket) : QJsonValue()}};
    const QString function = QStringLiteral("submit_qr_order_v4");
    const QString failMessage = QStringLiteral("Gửi đơn thất bại");
    co_return co_await rpcMap(function, params, failMessage);
}

QCoro::Task<QrRpcResponse<QrRequestModel>> QrOrderRepository::checkRequestStatus(QString trackingToken) {
    // INVALID_STATE applies when the answer is not an object; a lost connection still reads as a
    // network error, so the caller can tell the two apart.
    const QJsonObject params{{"p_tracking_token", trackingToken}};
    const QString function = QStringLiteral("get_qr_request_status_v4");
    const QString failMessage = QStringLiteral("Không tìm thấy đơn hàng");
    const QString failCode = QStringLiteral("INVALID_STATE");
    co_return co_await rpc<QrRequestModel>(function, params, readRequest,
                                           failMessage, failCode);
}

QCoro::Task<QrRpcResponse<QrChannelModel>> QrOrderRepository::fetchChannelInfo(QString channelCode) {
    // An answer that is no object counts as a bad QR code, whereas an exception keeps failureOf's
    // code, so being offline does not condemn the code.
    const QJsonObject params{{"p_channel_code", channelCode}};
    const QString function = QStringLiteral("get_qr_channel_info_v4");
    const QString failMessage = QStringLiteral("Mã QR không hợp lệ");
    const QString failCode = QStringLiteral("INVALID_QR");
    co_return co_await rpc<QrChannelModel>(function, params, readChannel,
                                           failMessage, failCode);
}

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::fetchQrMenu(QString channelCode) {
    const QJsonObject params{{"p_channel_code", channelCode}};
    const QString function = QStringLiteral("get_qr_menu_v4");
    const QString failMessage = QStringLiteral("Lỗi tải menu");
    co_return co_await rpcMap(function, params, failMessage);
}

// Staff ------------------------------------------------------------------------------------------

QCoro::Task<QrRpcResponse<QrRequestModel>> QrOrderRepository::claimRequest(QString requestId, QString storeId) {
    // The claimed request comes from the server's answer. The kept pipeline list is not touched,
    // so the change shows there after the next poll.
    const QJsonObject params{{"p_request_id", requestId}, {"p_store_id", storeId}};
    const QString function = QStringLiteral("claim_qr_request_v4");
    const QString failMessage = QStringLiteral("Tiếp nhận đơn thất bại");
    co_return co_await rpc<QrRequestModel>(function, params, readRequest,
                                           failMessage);
}

QCoro::Task<QrRpcResponse<QrRequestModel>> QrOrderRepository::getRequestDetail(QString requestId, QString storeId) {
    const QJsonObject params{{"p_request_id", requestId}, {"p_store_id", storeId}};
    const QString function = QStringLiteral("get_qr_request_detail_v4");
    const QString failMessage = QStringLiteral("Không lấy được chi tiết đơn");
    co_return co_await rpc<QrRequestModel>(function, params, readRequest,
                                           failMessage);
}

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::updateOrderItems(QString requestId, QString storeId,
                                                                                qint64 expectedVersion, QJsonArray items) {
    // expectedVersion is only passed along: nothing here compares versions, so the caller must
    // give the one of the request it edited.
    const QJsonObject params{{"p_request_id", requestId},
                             {"p_store_id", storeId},
                             {"p_expected_version", expectedVersion},
                             {"p_items", items}};
    const QString function = QStringLiteral("update_qr_order_items_v4");
    const QString failMessage = QStringLiteral("Cập nhật món thất bại");
    co_return co_await rpcMap(function, params, failMessage);
}

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::approveAndSendTable(QString requestId, QString storeId,
                                                                                   qint64 version) {
    const QJsonObject params{{"p_request_id", requestId}, {"p_store_id", storeId}, {"p_version", version}};
    const QString function = QStringLiteral("approve_and_send_table_v4");
    const QString failMessage = QStringLiteral("Duyệt đơn thất bại");
    co_return co_await rpcMap(function, params, failMessage);
}

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::payAndSendCounter(QString requestId, QString storeId,
                                                                                 qint64 version, QString paymentMethod) {
    // There is no retry here. A network error does not prove that nothing was booked, since the
    // answer can be lost after the server has acted; read the request again before repeating the
    // payment.
    const QJsonObject params{{"p_request_id", requestId},
                             {"p_store_id", storeId},
                             {"p_version", version},
                             {"p_payment_method", paymentMethod}};
    const QString function = QStringLiteral("pay_and_send_counter_v4");
    const QString failMessage = QStringLiteral("Thu tiền và gửi bếp thất bại");
    co_return co_await rpcMap(function, params,
                              failMessage);
}

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::cancelOrder(QString requestId, QString storeId,
                                                                           QString reason) {
    const QJsonObject params{{"p_request_id", requestId}, {"p_store_id", storeId}, {"p_reason", reason}};
    const QString function = QStringLiteral("cancel_qr_order_v4");
    const QString failMessage = QStringLiteral("Từ chối đơn thất bại");
    co_return co_await rpcMap(function, params, failMessage);
}

QCoro::Task<QrOrderRepository::MapResponse> QrOrderRepository::setOrderTable(QString requestId, QString storeId,
                                                                             QString tableId) {
    // tableId is a plain text here, unlike in submitQrOrder, so this call cannot send null to
    // clear a table.
    const QJsonObject params{{"p_request_id", requestId}, {"p_store_id", storeId}, {"p_table_id", tableId}};
    const QString function = QStringLiteral("set_qr_order_table_v4");
    const QString failMessage = QStringLiteral("Đổi bàn thất bại");
    co_return co_await rpcMap(function, params, failMessage);
}

QCoro::Task<QrRpcResponse<QrChannelModel>> QrOrderRepository::manageQrChannel(QString storeId, QString type,
                                                                              bool isActive, QString paymentMode) {
    // Active state and payment mode travel together, so changing one means sending the current
    // value of the other as well.
    const QJsonObject params{{"p_store_id", storeId},
                             {"p_type", type},
                             {"p_is_active", isActive},
                             {"p_payment_mode", paymentMode}};
    const QString function = QStringLiteral("manage_qr_channel_v4");
    const QString failMessage = QStringLiteral("Cấu hình kênh QR thất bại");
    co_return co_await rpc<QrChannelModel>(function, params, readChannel,
                                           failMessage);
}

QCoro::Task<QrRpcResponse<QrChannelModel>> QrOrderRepository::rotateQrChannel(QString storeId, QString type) {
    const QJsonObject params{{"p_store_id", storeId}, {"p_type", type}};
    const QString function = QStringLiteral("rotate_qr_channel_v4");
    const QString failMessage = QStringLiteral("Tạo mã QR mới thất bại");
    co_return co_await rpc<QrChannelModel>(function, params, readChannel,
                                           failMessage);
}

// Tables -----------------------------------------------------------------------------------------

QCoro::Task<QHash<QString, QString>> QrOrderRepository::loadTableNames(QString storeId) {
    // Made before the first wait, so the later tests can tell whether the members may still be
    // used.
    const AwaitGuard guard(this);
    // Taken before the read, so the cache's age counts from the request and not from the answer.
    // Whole minutes are compared: 119 s gives 1 and uses the cache, 120 s gives 2 and reads again.
    const QDateTime now = Clock::now();
    // A copy: GCC 12 moves a member named by co_return, which emptied the cache for the next poll.
    if (m_tableNamesAt && m_tableNamesAt->secsTo(now) / 60 < 2) {
        QHash<QString, QString> cached = m_tableNames;
        co_return cached;
    }
    try {
        const PostgrestQuery query =
            m_client.from(QStringLiteral("ban_dining_tables")).select(QStringLiteral("id,name")).eq("store_id", storeId);
        const PostgrestResponse response = co_await query.execute();
        QHash<QString, QString> names;
        for (const QJsonValue &row : response.data.toArray()) {
            const QJsonObject o = row.toObject();
            // A row without an id could not be looked up; it is passed over so that the other
            // names still load.
            if (!row.isObject() || o.value("id").isNull() || o.value("id").isUndefined()) continue;
            // A name that is not a text is stored as empty, which the pipeline takes as no name.
            names.insert(QrValue::asStr(o.value("id")).value_or(QString()), o.value("name").isString() ? o.value("name").toString() : QString());
        }
        // When the guard no longer holds, the names just read still serve the caller, but the
        // members must not be written.
        if (!guard) co_return names;
        m_tableNames = names;
        m_tableNamesAt = now;
    } catch (const std::exception &e) {
        // m_tableNamesAt stays as it was, so the next call tries again while this one falls back
        // to the older names.
        qDebug().noquote() << "[QrOrderRepo] loadTableNames error:" << describe(e);
    }
    if (!guard) co_return QHash<QString, QString>{};
    QHash<QString, QString> kept = m_tableNames;
    co_return kept;
}

QCoro::Task<QrFetchResult> QrOrderRepository::fetchActiveRequestsPipeline(QList<QrRequestModel> previous,
                                                                          QString storeId) {
    // No store is an empty success, not an error, and costs no call.
    if (storeId.isEmpty()) co_return QrFetchResult::success({});
    const AwaitGuard guard(this, &m_client);
    try {
        // The items are embedded in each request's row, so one call brings both. submitted and
        // claimed are the states counted as open; a request in another state drops off the list at
        // the next poll.
        const PostgrestQuery query =
            m_client.from(QStringLiteral("qr_requests"))
                .select(QStringLiteral(
                    "id,store_id,channel_id,type,status,payment_status,table_id,pickup_code,total_amount,version,"
                    "claimed_by,created_at,expires_at,items:qr_request_items(id,request_id,product_id,product_name,"
                    "unit_price,quantity,subtotal,modifiers_json,note)"))
                .eq("store_id", storeId)
                .in("status", QJsonArray{"submitted", "claimed"})
                .order(QStringLiteral("created_at"), true);
        // Kept as raw bytes, so a poll that repeats the last answer skips parsing and building the
        // models.
        const QByteArray answer = co_await query.executeText();
        // Must stand before m_activeAnswer is read, because the repository or the client may have
        // gone during the wait above.
        guard.require();
        if (answer != m_activeAnswer) {
            // The answer and its requests change together, before the next wait: whichever poll
            // answers last, the kept requests are those of the kept answer.
            const QJsonArray rows = QJsonDocument::fromJson(answer).array();
            QList<QrRequestModel> read;
            read.reserve(rows.size());
            for (const QJsonValue &row : rows) read.append(QrRequestModel::fromMap(row.toObject()));
            // Reached only after every row was read: an exception in fromMap would leave the old
            // pair matched, and the same bytes would be parsed again at the next poll.
            m_activeRead = std::move(read);
            m_activeAnswer = answer;
        }
        // Copied before the next wait: after it only locals are used, so another poll may replace
        // m_activeRead meanwhile without changing this result.
        QList<QrRequestModel> requests = m_activeRead;
        const QHash<QString, QString> names = co_await loadTableNames(storeId);
        // The names go on each poll's copy: a table renamed shows although the rows repeat.
        for (QrRequestModel &request : requests) {
            if (!request.tableId) continue;
            // An unknown table or an empty name leaves the tableName that fromMap gave.
            if (const auto name = names.constFind(*request.tableId); name != names.cend() && !name->isEmpty())
                request.tableName = *name;
        }
        co_return QrFetchResult::success(requests);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QrOrderRepo] fetchActiveRequestsPipeline error:" << describe(e);
        const auto [code, message] = failureOf(e);
        // The caller's last good list goes back with the error, so the staff's list stays filled
        // during a failure.
        co_return QrFetchResult::error(code, message, previous);
    }
}

QCoro::Task<std::optional<QrChannelModel>> QrOrderRepository::getChannelByType(QString storeId, QString type) {
    try {
        // maybeSingle asks for one row or none; no row and a failed read both end as nullopt, so
        // the caller cannot tell them apart.
        const PostgrestQuery query =
            m_client.from(QStringLiteral("qr_channels")).select().eq("store_id", storeId).eq("type", type).maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        if (!response.data.isObject()) co_return std::nullopt;
        co_return QrChannelModel::fromMap(response.data.toObject(), Clock::now());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QrOrderRepo] getChannelByType error:" << describe(e);
        co_return std::nullopt;
    }
}

QCoro::Task<QList<QrChannelModel>> QrOrderRepository::getLockedChannels(QString storeId) {
    try {
        // SQL tests null with "is" and not with equality, so this filter reads as locked_at is not
        // null.
        const PostgrestQuery query = m_client.from(QStringLiteral("qr_channels"))
                                         .select()
                                         .eq("store_id", storeId)
                                         .notFilter("locked_at", QStringLiteral("is"), QJsonValue());
        const PostgrestResponse response = co_await query.execute();
        QList<QrChannelModel> out;
        for (const QJsonValue &row : response.data.toArray()) {
            // Caught below in this method: one malformed row gives an empty list for the whole
            // read, not a partial one.
            if (!row.isObject()) throw QrReadError("channel row is not a map");
            out.append(QrChannelModel::fromMap(row.toObject(), Clock::now()));
        }
        co_return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QrOrderRepo] getLockedChannels error:" << describe(e);
        co_return {};
    }
}

QCoro::Task<QrOrderSettingsModel> QrOrderRepository::getSettings() {
    // readSettings tells a failure from a store without settings; here both become the default
    // record, for callers that just need values to work with.
    const std::optional<QrOrderSettingsModel> read = co_await readSettings();
    co_return read.value_or(QrOrderSettingsModel{});
}

// Gives nullopt when no store is chosen or the read fails, the default record when the row or its
// value is missing, and the stored settings otherwise. A caller that means to edit and save can
// thus avoid writing defaults over settings it failed to read.
QCoro::Task<std::optional<QrOrderSettingsModel>> QrOrderRepository::readSettings() {
    const QString storeId = m_storeId ? m_storeId() : QString();
    if (storeId.isEmpty()) co_return std::nullopt;
    try {
        const PostgrestQuery query = m_client.from(QStringLiteral("app_settings"))
                                         .select(QStringLiteral("value"))
                                         .eq("store_id", storeId)
                                         .eq("key", QStringLiteral("qr_order_settings"))
                                         .maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        if (!response.data.isObject()) co_return QrOrderSettingsModel{};
        const QJsonValue value = response.data.toObject().value("value");
        if (value.isNull() || value.isUndefined()) co_return QrOrderSettingsModel{};
        // The column holds JSON as a text, as saveSettings writes it; a value of another shape
        // counts as a failure and gives nullopt, not defaults.
        if (!value.isString()) throw QrReadError("settings value is not a text");
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isObject()) throw QrReadError("settings value is not a JSON object");
        co_return QrOrderSettingsModel::fromMap(doc.object());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QrOrderRepo] getSettings error:" << describe(e);
        co_return std::nullopt;
    }
}

// False means no store or a failed call. Saving does not refresh qrOrderSettingsProvider, which
// keeps its old value until it is invalidated.
QCoro::Task<bool> QrOrderRepository::saveSettings(QrOrderSettingsModel settings) {
    const QString storeId = m_storeId ? m_storeId() : QString();
    if (storeId.isEmpty()) co_return false;
    try {
        // The id is new at each save, but the conflict target below is store_id and key, so a
        // second save meets the first one's row. This relies on a unique constraint over those two
        // columns.
        const QJsonObject row{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                              {"store_id", storeId},
                              {"key", QStringLiteral("qr_order_settings")},
                              {"value", QString::fromUtf8(QJsonDocument(settings.toMap()).toJson(QJsonDocument::Compact))}};
        const PostgrestQuery query =
            m_client.from(QStringLiteral("app_settings")).upsert(row, QStringLiteral("store_id,key"));
        co_await query.execute();
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QrOrderRepo] saveSettings error:" << describe(e);
        co_return false;
    }
}
