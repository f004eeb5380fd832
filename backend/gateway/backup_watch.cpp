/*
 * Polls the state of the WAL archive on a timer and logs it when it changes or has stayed bad for
 * a while. check() keeps one connection between polls and compares the answer with the last state
 * and the time it was stored. A failed poll leaves both untouched, so an outage of the database is
 * not taken for a change.
 */
#include "backend/gateway/backup_watch.h"

#include <QDateTime>
#include <QLoggingCategory>

#include "backend/pg/pg_connection.h"

namespace {

Q_LOGGING_CATEGORY(lcBackup, "melvora.backend.backup")

constexpr qint64 kRepeatMs = 10 * 60 * 1000;

}  // namespace

BackupWatch::BackupWatch(QString ownerConninfo, int intervalMs) : m_conninfo(std::move(ownerConninfo)) {
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
    // The first check comes one interval after construction and needs a running event loop.
    m_timer.start(intervalMs);
}

BackupWatch::~BackupWatch() = default;

void BackupWatch::check() {
    QString state, since;
    qint64 pendingMb = 0, farBehindMb = 0;
    try {
        if (!m_db || !m_db->isOk()) m_db = std::make_unique<PgConnection>(m_conninfo, "melvora-backend backup");
        const PgQueryResult r = m_db->exec(
            "SELECT state, pending_bytes / 1048576, "
            "coalesce(to_char(last_archived_at, 'YYYY-MM-DD HH24:MI:SS TZ'), 'never'), "
            "app_private.backup_far_behind_bytes() / 1048576 FROM app_private.backup_state()");
        state = r.text(0, 0);
        pendingMb = r.bytes(0, 1).toLongLong();
        since = r.text(0, 2);
        farBehindMb = r.bytes(0, 3).toLongLong();
    } catch (const PgError &) {
        // Dropping the connection makes the next check open a new one.
        m_db.reset();
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool changed = state != m_state;
    // An unchanged "ok" or "off" stays silent. Others repeat after 600000 ms: with "behind" logged
    // at minute 0, a check at minute 5 says nothing and one at minute 10 logs again. A step from
    // "behind" to "urgent" is a change and is logged at once.
    if (!changed && (state == QLatin1String("ok") || state == QLatin1String("off") || now - m_saidAt < kRepeatMs)) return;
    if (state == QLatin1String("behind")) {
        qCWarning(lcBackup).noquote() << "backup is behind:" << pendingMb << "MB of WAL wait in pg_wal for the backup folder"
                                      << "(last archived:" << since + QLatin1String("); sales go on, the archive catches up once the folder is back");
    } else if (state == QLatin1String("urgent")) {
        qCCritical(lcBackup).noquote() << QStringLiteral("backup is far behind: %1 MB of WAL wait in pg_wal (%2 MB or more; last "
                                                        "archived: %3); the database disk fills with it until the backup folder is back")
                                              .arg(pendingMb)
                                              .arg(farBehindMb)
                                              .arg(since);
    } else if (state == QLatin1String("ok") && !m_state.isEmpty()) {
        qCInfo(lcBackup).noquote() << "backup caught up: every WAL segment is in the backup folder";
    }
    // Stored even when no branch logged, so a first "ok" is remembered and later ones count as
    // unchanged.
    m_state = state;
    m_saidAt = now;
}
