#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "core/utils/decimal.h"

// A value of the wrong kind under a key that is read with a fixed type. The repository catches it
// like any other failure of a read.
class QrReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server sends many spellings of a request's status; the application works with six.
struct QrStatus {
    static QString normalize(const std::optional<QString> &status);
};

namespace qr_codes {
// The channel type of one code for all tables.
inline const QString kTable = QStringLiteral("TABLE_SHARED");
// The code of a request that never got an answer from the server.
inline const QString kNetworkError = QStringLiteral("NETWORK_ERROR");
}  // namespace qr_codes

// "TABLE_SHARED" (one code for all tables, the guest picks one) or "COUNTER_TAKEAWAY".
struct QrChannelType {
    static QString normalize(const std::optional<QString> &type);
};

// Tolerant readers of row values: missing keys and numbers sent as text never fail a row.
struct QrValue {
    static std::optional<QString> asStr(const QJsonValue &value);
    static qint64 asInt(const QJsonValue &value);  // 1 when it does not read
    // An amount in đồng: a JSON number or its text; 0 when it does not read.
    static Decimal asAmount(const QJsonValue &value);
    // unit price × a whole quantity, exactly.
    static Decimal lineAmount(Decimal unitPrice, qint64 quantity);
    static std::optional<QDateTime> asDate(const QJsonValue &value);
};

struct QrRequestItemModel {
    QString id;
    QString requestId;
    QString productId;
    QString productName;
    Decimal unitPrice;
    qint64 quantity = 1;
    Decimal subtotal;
    QList<QJsonObject> modifiersJson;
    QString note;

    static QrRequestItemModel fromMap(const QJsonObject &map);
    QJsonObject toMap() const;
    QrRequestItemModel copyWith(std::optional<qint64> quantity, std::optional<Decimal> subtotal) const;
    bool operator==(const QrRequestItemModel &) const = default;
};

struct QrRequestModel {
    QString id;
    QString storeId;
    QString channelId;
    QString type = QStringLiteral("TABLE_SHARED");
    std::optional<QString> tableId;
    std::optional<QString> tableName;
    std::optional<QString> pickupCode;
    QString trackingToken;
    QString status = QStringLiteral("submitted");
    QString paymentStatus = QStringLiteral("unpaid");
    std::optional<QString> claimedBy;
    QString customerNote;
    std::optional<QString> rejectReason;
    Decimal totalAmount;
    qint64 version = 1;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> expiresAt;
    QList<QrRequestItemModel> items;

    static QrRequestModel fromMap(const QJsonObject &map);
    QJsonObject toMap() const;
    QrRequestModel copyWith(qint64 version) const;

    bool isOpen() const;
    bool isPaid() const;
    QString displayPickupCode() const;
    QString displayTitle() const;
    bool operator==(const QrRequestModel &) const = default;
};

struct QrChannelModel {
    QString id;
    std::optional<QString> storeId;
    QString type = QStringLiteral("TABLE_SHARED");
    QString channelCode;
    QString name;
    bool isActive = true;
    QString paymentMode = QStringLiteral("PAY_BEFORE_KITCHEN");
    QDateTime createdAt;
    std::optional<QDateTime> lockedAt;
    std::optional<QString> lockedReason;
    bool requireTicket = false;
    QString turnstileSiteKey;

    bool isLocked() const { return lockedAt.has_value(); }

    // `now` stands in for a missing or unreadable creation time. Throws QrReadError.
    static QrChannelModel fromMap(const QJsonObject &map, const QDateTime &now);
    bool operator==(const QrChannelModel &) const = default;
};

struct QrOrderSettingsModel {
    bool isTableEnabled = true;
    bool isCounterEnabled = true;
    QString customBaseUrl;
    QString counterPaymentMode = QStringLiteral("CASHIER_CONFIRM");
    QString transferBankBin = QStringLiteral("970422");
    QString transferAccountNo;
    QString transferAccountName;
    QString counterPreset = QStringLiteral("classic_orange");
    QString counterSizePreset = QStringLiteral("a5");
    double counterWidthMm = 148;
    double counterHeightMm = 210;
    QString counterTitle = QStringLiteral("QUÉT QR GỌI MÓN TẠI QUẦY");
    QString counterSubtitle = QStringLiteral("Tự chọn món & Nhận mã Pickup #Q01");
    QString counterInstructions = QStringLiteral("1. Quét mã QR • 2. Chọn món & Gửi đơn • 3. Đợi đọc mã Pickup #Q01");
    bool showCounterNotice = true;
    QString counterNoticeText =
        QStringLiteral("Sau khi gửi đơn, vui lòng giữ điện thoại để nhận mã số lấy món tại quầy.");
    QString wifiSsid;
    QString wifiPassword;
    QString hotline;
    QString openingHours;
    QString promoFooter;

    // Throws QrReadError for a value of the wrong kind.
    static QrOrderSettingsModel fromMap(const QJsonObject &map);
    QJsonObject toMap() const;  // keys in the order above; QJsonObject sorts them when serialised
    QrOrderSettingsModel copyWith(std::optional<QString> customBaseUrl, std::optional<QString> transferBankBin,
                                  std::optional<QString> transferAccountNo,
                                  std::optional<QString> transferAccountName) const;
    bool operator==(const QrOrderSettingsModel &) const = default;
};

// The envelope {"success", "data", "message", "error_code"} of every QR server function.
template <typename T>
struct QrRpcResponse {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> errorCode;
    std::optional<QString> message;

    static QrRpcResponse ok(T payload, std::optional<QString> message = std::nullopt) {
        return {true, std::move(payload), std::nullopt, std::move(message)};
    }
    static QrRpcResponse error(QString code, QString message, std::optional<T> payload = std::nullopt) {
        return {false, std::move(payload), std::move(code), std::move(message)};
    }

    // Throws QrReadError when "error_code" or "message" is neither a text nor null, and passes on
    // whatever the payload reader throws.
    static QrRpcResponse fromMap(const QJsonObject &answer, const std::function<T(const QJsonValue &)> &read) {
        const auto textOrNull = [&answer](const char *key) -> std::optional<QString> {
            const QJsonValue v = answer.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull()) return std::nullopt;
            if (!v.isString()) throw QrReadError(std::string(key) + " is not a text");
            return v.toString();
        };
        const QJsonValue data = answer.value(QStringLiteral("data"));
        const bool hasData = !data.isUndefined() && !data.isNull();
        if (answer.value(QStringLiteral("success")) == QJsonValue(true)) {
            return ok(read(hasData ? data : QJsonValue(answer)), textOrNull("message"));
        }
        QrRpcResponse out;
        out.errorCode = textOrNull("error_code").value_or(QStringLiteral("RPC_ERROR"));
        out.message = textOrNull("message").value_or(QStringLiteral("Lỗi không xác định"));
        if (hasData) out.data = read(data);
        return out;
    }
};

// One poll of the open guest requests; a failed poll keeps the last good list.
struct QrFetchResult {
    bool ok = false;
    std::optional<QString> errorCode;
    std::optional<QString> message;
    QList<QrRequestModel> requests;

    static QrFetchResult success(QList<QrRequestModel> requests) { return {true, {}, {}, std::move(requests)}; }
    static QrFetchResult error(QString code, QString message, QList<QrRequestModel> keep) {
        return {false, std::move(code), std::move(message), std::move(keep)};
    }
    bool operator==(const QrFetchResult &) const = default;
};

#include <QMetaType>
Q_DECLARE_METATYPE(QrRequestModel)
