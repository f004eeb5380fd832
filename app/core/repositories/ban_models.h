#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/decimal.h"

// A dine-in row whose column holds a value of the wrong type; the whole read fails with it.
class BanRowTypeError : public AppException {
public:
    explicit BanRowTypeError(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("TypeError: ") + m_message; }
};

namespace kitchen_state {
inline const QString chuaGui = QStringLiteral("chua_gui");
inline const QString daGui = QStringLiteral("da_gui");
inline const QString dangLam = QStringLiteral("dang_lam");
inline const QString xong = QStringLiteral("xong");
inline const QString huy = QStringLiteral("huy");
}  // namespace kitchen_state

namespace ban_repository {

// Epoch milliseconds of an integer (unchanged) or an ISO-8601 text (no zone: local time); 0 for
// anything else.
qint64 _toMs(const QJsonValue &value);
// Names as people number tables: digit runs compare as numbers (of any length), other runs as
// text; negative, zero or positive. Never throws.
int compareNatural(const QString &a, const QString &b);
quint32 _hexToInt(const std::optional<QString> &hex);
QString _intToHex(quint32 value);
// Whether two modifier lists of session lines are the same choice (type, id and quantity of
// each element, in any order).
bool _areModifiersEqual(const std::optional<QString> &a, const std::optional<QString> &b);

inline constexpr quint32 kDefaultZoneColor = 0xFF1C2151u;
inline constexpr int kDefaultZoneIcon = 58136;

}  // namespace ban_repository

struct BanZoneModel {
    QString id;
    QString storeId;
    QString name;
    quint32 colorValue = ban_repository::kDefaultZoneColor;
    int iconCode = ban_repository::kDefaultZoneIcon;
    int sortOrder = 0;
    bool isActive = true;

    static BanZoneModel fromMap(const QJsonObject &row);
    // The body of a zone write; created_at and updated_at are both `nowMs`.
    QJsonObject toMap(qint64 nowMs) const;
    bool operator==(const BanZoneModel &) const = default;
};

struct BanTableModel {
    QString id;
    QString zoneId;
    QString storeId;
    QString name;
    int capacity = 4;
    int sortOrder = 0;
    bool isActive = true;
    std::optional<double> posX;
    std::optional<double> posY;

    static BanTableModel fromMap(const QJsonObject &row);
    bool operator==(const BanTableModel &) const = default;
};

struct BanSessionModel {
    QString id;
    QString tableId;
    qint64 openedAt = 0;
    int guestCount = 1;

    static BanSessionModel fromMap(const QJsonObject &row);
    bool operator==(const BanSessionModel &) const = default;
};

struct BanSessionItemModel {
    QString id;
    QString sessionId;
    QString productId;
    QString productName;
    Decimal unitPrice;
    Decimal quantity = Decimal::fromUnits(Decimal::kScale);
    std::optional<QString> note;
    std::optional<QString> modifiersJson;
    qint64 addedAt = 0;
    QString kitchenStatus = kitchen_state::chuaGui;
    std::optional<QString> addedBy;

    static BanSessionItemModel fromMap(const QJsonObject &row);
    bool operator==(const BanSessionItemModel &) const = default;
};
