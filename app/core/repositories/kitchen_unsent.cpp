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

QList<BanSessionItemModel> overdueUnsentItems(const QList<BanSessionItemModel> &lines, const QDateTime &now) {
    const qint64 limit = now.toMSecsSinceEpoch() - kUnsentOverdueMs;
    QList<BanSessionItemModel> overdue;
    for (const BanSessionItemModel &l : lines)
        if (l.kitchenStatus == kitchen_state::chuaGui && l.addedAt > 0 && l.addedAt <= limit) overdue << l;
    return overdue;
}

void _logUnsentOverdueOnce(const QString &tableName, const QString &sessionId,
                           const QList<BanSessionItemModel> &overdue) {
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
