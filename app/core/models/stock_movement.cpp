/*
 * Turns a ledger row into a StockMovement, with empty values for parts that hold no usable text or
 * number, and words its reason and time for display.
 */
#include "core/models/stock_movement.h"

#include "core/clock/clock.h"
#include "core/utils/quantity_formatter.h"

#include <QHash>
#include <QJsonValue>

#include "core/utils/server_time.h"

StockMovement StockMovement::fromMap(const QJsonObject &row) {
    StockMovement m;
    m.id = row.value(QStringLiteral("id")).toString();
    m.productId = row.value(QStringLiteral("product_id")).toString();
    // A missing or unreadable delta counts as zero.
    m.delta = Decimal::fromJson(row.value(QStringLiteral("delta"))).value_or(Decimal());
    m.reason = row.value(QStringLiteral("reason")).toString();
    const QJsonValue note = row.value(QStringLiteral("note"));
    if (note.isString()) m.note = note.toString();
    const QJsonValue at = row.value(QStringLiteral("created_at"));
    m.createdAt = parseServerTime(at.isString() ? std::optional<QString>(at.toString()) : std::nullopt);
    return m;
}

// The leading :: picks the free function; without it the method would call itself without end.
QString StockMovement::reasonLabel(const QString &reason) { return ::reasonLabel(reason); }

QString StockMovement::timeText() const {
    return (createdAt ? createdAt->toLocalTime() : Clock::nowLocal()).toString(QStringLiteral("d/M HH:mm"));
}
