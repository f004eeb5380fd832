#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class PgConnection;

// Tells the log whether the cluster's WAL archive keeps up (app_private.backup_state): a warning
// when it falls behind and again every ten minutes while it stays behind, a critical line once
// the WAL kept for it passes the urgent size, and a line when it has caught up. Asks on the
// migrations' login (reading the archive's status takes a superuser); a database that cannot be
// asked is the rest of the gateway's to report.
class BackupWatch : public QObject {
public:
    BackupWatch(QString ownerConninfo, int intervalMs);
    ~BackupWatch() override;

    void check();

private:
    QString m_conninfo;
    std::unique_ptr<PgConnection> m_db;
    QTimer m_timer;
    QString m_state;     // the last one logged
    qint64 m_saidAt = 0;  // ms since the epoch
};
