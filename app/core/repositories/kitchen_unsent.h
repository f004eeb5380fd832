#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

// A named step of a kitchen send that did not finish in time. Its requests may still run on.
class KitchenStepTimeout : public AppException {
public:
    KitchenStepTimeout(QString step, std::chrono::milliseconds timeout);
    const QString &step() const { return m_step; }
    std::chrono::milliseconds timeout() const { return m_timeout; }
    // "Bước "<step>" quá <whole seconds> giây"
    QString toString() const override;

private:
    QString m_step;
    std::chrono::milliseconds m_timeout;
};

inline constexpr std::chrono::milliseconds kKitchenStepDefault{10000};

// The result (or the failure) of `pending`, or KitchenStepTimeout when it takes longer than `timeout`.
template <class T>
QCoro::Task<T> kitchenStep(QString step, QCoro::Task<T> pending, std::chrono::milliseconds timeout = kKitchenStepDefault) {
    std::optional<T> result = co_await withTimeout(std::move(pending), timeout);
    if (!result) throw KitchenStepTimeout(step, timeout);
    co_return std::move(*result);
}
QCoro::Task<> kitchenStep(QString step, QCoro::Task<> pending, std::chrono::milliseconds timeout = kKitchenStepDefault);

// A line added and not sent to the kitchen this long ago is overdue.
inline constexpr qint64 kUnsentOverdueMs = 180000;

// The lines, in order, still "chua_gui" and added (addedAt > 0) at least three minutes before `now`.
QList<BanSessionItemModel> overdueUnsentItems(const QList<BanSessionItemModel> &lines, const QDateTime &now);
// The moment (ms since the epoch) the next of the lines not yet overdue at `now` turns overdue,
// if one will: a view that shows the count waits for it instead of asking again and again.
std::optional<qint64> nextUnsentOverdueMs(const QList<BanSessionItemModel> &lines, const QDateTime &now);

// One warning per session and number of overdue lines for the whole run, however often the views
// that show them are rebuilt.
void _logUnsentOverdueOnce(const QString &tableName, const QString &sessionId,
                           const QList<BanSessionItemModel> &overdue);
