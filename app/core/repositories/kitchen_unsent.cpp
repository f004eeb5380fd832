/*
 * Finds session lines that have waited too long to be sent to the kitchen, and puts a time limit
 * on the steps of a send. overdueUnsentItems and nextUnsentOverdueMs split the unsent lines at the
 * same limit, so a line counted by one is never awaited by the other. The log function takes the
 * overdue list and remembers what it has already reported in a set that lives as long as the
 * process.
 */
#include "core/repositories/kitchen_unsent.h"

#include <QJsonArray>
#include <QSet>

#include "core/utils/app_logger.h"

namespace {

QSet<QString> &unsentOverdueLogged() {
    static QSet<QString> logged;
    return logged;
}

}  // namespace

KitchenStepTimeout::KitchenStepTimeout(QString step, std::chrono::milliseconds timeout)
    : AppException(QString()), m_step(std::move(step)), m_timeout(timeout) {
    // The base is built before the step and timeout members exist, so it starts with an empty text
    // and gets the real one here.
    m_message = toString();
    refreshWhat();
}

QString KitchenStepTimeout::toString() const {
    // Part seconds are cut off: 1500 ms reads as 1.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count();
    return QStringLiteral("Bước \"") + m_step + QStringLiteral("\" quá ") + QString::number(seconds) + QStringLiteral(" giây");
}

QCoro::Task<> kitchenStep(QString step, QCoro::Task<> pending, std::chrono::milliseconds timeout) {
    const bool finished = co_await withTimeout(std::move(pending), timeout);
    if (!finished) throw KitchenStepTimeout(step, timeout);
}

namespace {

// A line with no added time (0) has no age to measure, so both searches pass over it.
bool unsentAndDated(const BanSessionItemModel &l) { return l.kitchenStatus == kitchen_state::chuaGui && l.addedAt > 0; }

}  // namespace

QList<BanSessionItemModel> overdueUnsentItems(const QList<BanSessionItemModel> &lines, const QDateTime &now) {
    // With `now` at 1000000 the limit is 820000: a line added at 820000 is already overdue, while
    // one added at 820001 turns overdue at 1000001.
    const qint64 limit = now.toMSecsSinceEpoch() - kUnsentOverdueMs;
    QList<BanSessionItemModel> overdue;
    for (const BanSessionItemModel &l : lines)
        if (unsentAndDated(l) && l.addedAt <= limit) overdue << l;
    return overdue;
}

std::optional<qint64> nextUnsentOverdueMs(const QList<BanSessionItemModel> &lines, const QDateTime &now) {
    const qint64 limit = now.toMSecsSinceEpoch() - kUnsentOverdueMs;
    std::optional<qint64> next;
    for (const BanSessionItemModel &l : lines)
        if (unsentAndDated(l) && l.addedAt > limit && (!next || l.addedAt + kUnsentOverdueMs < *next))
            next = l.addedAt + kUnsentOverdueMs;
    return next;
}

void _logUnsentOverdueOnce(const QString &tableName, const QString &sessionId,
                           const QList<BanSessionItemModel> &overdue) {
    // Going from two overdue lines to three logs again; falling back to two stays silent, as that
    // key is already in the set.
    const QString key = sessionId + QLatin1Char(':') + QString::number(overdue.size());
    if (unsentOverdueLogged().contains(key)) return;
    unsentOverdueLogged().insert(key);
    QJsonArray names;
    for (const BanSessionItemModel &l : overdue) names.append(l.productName);
    AppLogger::ActionFields f;
    f.table = tableName;
    f.sessionId = sessionId;
    f.lines = int(overdue.size());
    f.result = QStringLiteral("chưa gửi bếp");
    f.level = QStringLiteral("WARNING");
    f.extra = QJsonObject{{QStringLiteral("item_names"), names}};
    AppLogger::action(QStringLiteral("unsent_overdue"), QStringLiteral("Món chưa gửi bếp quá 3 phút"), f);
}
