#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/repositories/ban_models.h"

// A line added and not sent to the kitchen this long ago is overdue.
inline constexpr qint64 kUnsentOverdueMs = 180000;

// The lines, in order, still "chua_gui" and added (addedAt > 0) at least three minutes before `now`.
QList<BanSessionItemModel> overdueUnsentItems(const QList<BanSessionItemModel> &lines, const QDateTime &now);

// One warning per session and number of overdue lines for the whole run, however often the views
// that show them are rebuilt.
void _logUnsentOverdueOnce(const QString &tableName, const QString &sessionId,
                           const QList<BanSessionItemModel> &overdue);
