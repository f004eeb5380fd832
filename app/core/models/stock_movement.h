#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// One row of the stock ledger, as the history sheets show it.
struct StockMovement {
    QString id;
    QString productId;
    Decimal delta;
    QString reason;
    std::optional<QString> note;
    std::optional<QDateTime> createdAt;  // local time

    static StockMovement fromMap(const QJsonObject &row);
    // The reason's Vietnamese name; a code without one is shown as stored.
    static QString reasonLabel(const QString &reason);
    // Day and month without leading zeros, then the 24-hour time ("5/3 09:07"), in local time;
    // a time that could not be read shows as now.
    QString timeText() const;

    bool operator==(const StockMovement &) const = default;
};
