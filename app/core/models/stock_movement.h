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
    // "HH:mm dd/MM/yyyy" in local time, "—" when the time is unknown.
    QString timeText() const;

    bool operator==(const StockMovement &) const = default;
};
