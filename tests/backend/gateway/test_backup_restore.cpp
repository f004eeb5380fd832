/*
 * Runs the backup and restore scripts against a PostgreSQL cluster that a gateway is serving, and
 * compares the order ids the gateway answered with the orders found in restored clusters.
 * initTestCase creates the cluster, points the fixtures at it and keeps the gateway, database
 * session and token in members for the later cases. The cases share this state, so their order
 * matters: id lists filled by one are checked by the next. The full restore destroys the gateway
 * and the cluster, after which the work goes on with the backup folder, the id lists and the
 * recorded time.
 */
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/steps/step_chain.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

QString sourceRoot() { return qEnvironmentVariable("MELVORA_SOURCE_DIR"); }

struct Shell {
    // Stays -1 when the script timed out or crashed, so a caller that compares with 0 sees a
    // failure in those cases too.
    int code = -1;
    QString output;
};

// The backup scripts' functions, as run.sh calls them.
Shell shell(const QString &script) {
    QProcess p;
    // Errors and normal output share one stream, so a failed check can print both in the order
    // they were written.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString root = sourceRoot() + QStringLiteral("/scripts");
    // There is no -e, so the exit code is that of the last command run, and callers join their
    // steps with && to stop at the first failure. The two-argument arg fills both places in one
    // pass, so a percent mark inside the script text is not replaced again.
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -uo pipefail; source '%1/common.sh'; source '%1/backup.sh'; %2")
                                                                .arg(root, script)});
    Shell out;
    if (!p.waitForFinished(240000)) {
        // The killed process is waited for once more, so that it has ended and its output so far
        // can be read before the QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        out.output = QStringLiteral("timed out: ") + QString::fromUtf8(p.readAll());
        return out;
    }
    out.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.output = QString::fromUtf8(p.readAll());
    return out;
}

int freePort() {
    QTcpServer s;
    // Listening without a port number makes the system choose an unused one. The socket closes on
    // return, which leaves the port for the cluster to bind.
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time, so one that already holds succeeds at once. qWait
    // keeps the event loop running between tries; a wait can overrun its limit by about one pause
    // and one evaluation.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(100);
    }
    return true;
}

}  // namespace

// The shop's cluster archives its WAL into a backup folder, with base backups beside it; a
// restore from that folder alone brings back every sale the archive holds, or the sales up to a
// given moment; and a backup folder that goes away stops no sale: the archive catches up once it
// is back, and the gateway's log says so meanwhile.
class TestBackupRestore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void salesGoOnWhileTheBackupFolderIsGone();
    void farBehindIsSaidLouder();
    void restoreBringsBackEveryArchivedSale();
    void restoreToATimeBringsBackTheSalesBeforeIt();
    void cleanupTestCase();

private:
    QString sell();
    QString cluster() const { return m_dir.filePath(QStringLiteral("data")); }
    QString backup() const { return m_dir.filePath(QStringLiteral("backup")); }
    // The first cell of the result as text; a boolean arrives as "true" or "false", which the
    // checks on pg_reload_conf rely on.
    QString sql(const QString &text) const { return m_db->exec(text).scalar().toVariant().toString(); }
    // Every segment written up to now reaches the backup folder; false if it does not in time.
    bool archived();
    // The sale ids among `ids` that the restored cluster in `data` holds, each with its count.
    QMap<QString, int> salesIn(const QString &data, const QStringList &ids);

    // Holds the cluster, the backup folder and the restored clusters. As the first member it is
    // destroyed last, after the gateway and the session that use what is inside.
    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<TestHttpClient> m_http;
    QByteArray m_token;
    QString m_store, m_product, m_database;
    // Sales grouped by when they were made: before the base backup, between it and the recorded
    // time, and after that time. The two restore cases expect different groups back.
    QStringList m_beforeBase, m_afterBase, m_afterTime;
    QString m_time;
    StepChain m_steps{this};
};

void TestBackupRestore::initTestCase() {
    QVERIFY(m_dir.isValid());
    // QTemporaryDir lets only its owner in, and PostgreSQL refuses to run as root, so under root
    // the server's own account needs a way into this folder. The hex digits stand for owner, user,
    // group and others: 0x7755 is rwxr-xr-x.
    if (::geteuid() == 0) QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7755));
    m_port = freePort();
    // Archiving is configured between creating and starting the cluster, because PostgreSQL reads
    // archive_mode only at server start. The folder goes to the server's account, as it is the
    // server that writes the segments there.
    const Shell started = shell(QStringLiteral("mkdir -p '%1' && { [ \"$(id -u)\" -ne 0 ] || chown \"$(pg_user)\" '%1'; } && "
                                               "init_cluster '%2' && backup_configure '%2' '%1' && start_persistent_cluster '%2' %3")
                                    .arg(backup(), cluster())
                                    .arg(m_port));
    QVERIFY2(started.code == 0, qPrintable(started.output));
    // Every fixture of this test lives on the archiving cluster.
    qputenv("MELVORA_TEST_PG", QStringLiteral("host=%1 port=%2 user=postgres dbname=postgres").arg(cluster()).arg(m_port).toUtf8());
    BackendFixture::Options options;
    // A short interval, so that the gateway's log lines appear well within the waits below.
    options.settings = {{"backup/check_interval_ms", "200"}};
    m_backend = std::make_unique<BackendFixture>(options);
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    QVERIFY(m_db->isOpen());
    // Kept because the restored clusters are asked for the same database after the original one is
    // gone.
    m_database = sql(QStringLiteral("SELECT current_database()"));
    QCOMPARE(sql(QStringLiteral("SHOW archive_mode")), QStringLiteral("on"));
    // A quiet hour's commit still reaches the folder within a minute, its copy included.
    const int timeout = sql(QStringLiteral("SELECT setting FROM pg_settings WHERE name = 'archive_timeout'")).toInt();
    // pg_settings gives the plain number of seconds, so toInt can read it. Zero would mean that no
    // timed switch happens; at most 55 leaves five seconds of the minute for the copy.
    QVERIFY2(timeout > 0 && timeout <= 55, qPrintable(QString::number(timeout)));
    PgFixture fx(*m_db);
    const PgFixture::Account owner = fx.account(QStringLiteral("Chủ"));
    const PgFixture::Store store = fx.store(owner, QStringLiteral("Quán Sao Lưu"));
    QVERIFY(store.ok());
    m_store = store.id;
    m_product = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, unit) "
                                          "VALUES ($1, 'Cà phê sữa', 35000, 12000, 'ly') RETURNING id::text"),
                           {m_store})
                    .scalar()
                    .toString();
    QVERIFY(!m_product.isEmpty());
    // The token lasts 3600 seconds from here and is not renewed, so all cases that sell have to
    // finish within the hour.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    m_token = m_backend->signToken({{"sub", owner.id}, {"role", "authenticated"}, {"aud", "authenticated"},
                                    {"iss", "supabase"}, {"store_id", m_store}, {"iat", now}, {"exp", now + 3600}})
                  .toLatin1();
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
}

// A counter sale through the gateway's server function; its order id once answered, else empty.
QString TestBackupRestore::sell() {
    // Each call carries a new idempotency key, so it counts as a sale of its own and not as a
    // repeat. The expected unit price must equal the 35000 of the product inserted in
    // initTestCase.
    const QJsonObject body{{"p_store_id", m_store},
                           {"p_idempotency_key", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {"p_lines", QJsonArray{QJsonObject{{"product_id", m_product}, {"quantity", 2}, {"expected_unit_price", 35000}}}},
                           {"p_payment_method", "cash"}};
    const auto r = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/complete_pos_sale_v1"), body,
                                    {{"apikey", m_backend->anonKey().toLatin1()}, {"Authorization", "Bearer " + m_token}});
    // A refusal can also come with status 200 and success false, so both are checked. The empty
    // string returned then is what callers look for with contains(QString()).
    if (r.status != 200 || !r.object().value("success").toBool()) {
        qWarning() << "sale refused:" << r.status << r.body;
        return {};
    }
    return r.object().value("data").toObject().value("order_id").toString();
}

bool TestBackupRestore::archived() {
    // Switching closes the current segment, since the archiver copies finished segments only, and
    // the name is that of the segment just closed.
    const QString last = sql(QStringLiteral("SELECT pg_walfile_name(pg_switch_wal())"));
    // Names on one timeline are hex of fixed width, so comparing them as text follows their order:
    // one ending in 05 is greater than one ending in 04. Before the first copy the value is empty
    // and sorts below all of them.
    return waitFor([&] { return sql(QStringLiteral("SELECT coalesce(last_archived_wal, '') FROM pg_stat_archiver")) >= last; }, 60000);
}

QMap<QString, int> TestBackupRestore::salesIn(const QString &data, const QStringList &ids) {
    const int port = freePort();
    QMap<QString, int> found;
    const Shell started = shell(QStringLiteral("start_persistent_cluster '%1' %2").arg(data).arg(port));
    // A cluster that does not start gives an empty map, so the callers' checks report the sales as
    // missing.
    if (started.code != 0) {
        qWarning().noquote() << "restored cluster did not start:" << started.output;
        return found;
    }
    {
        // The session sits in a block of its own, so its connection is closed before the cluster
        // is told to stop.
        PgSession restored(QStringLiteral("host=%1 port=%2 user=postgres dbname=%3").arg(data).arg(port).arg(m_database).toUtf8());
        // The window count puts the number of rows with the same id on each row, so an order
        // restored twice shows as 2 rather than vanishing in the map. The ids are sent as one
        // array literal such as {a,b}.
        const PgResult r = restored.exec(QStringLiteral("SELECT id::text AS id, count(*) OVER (PARTITION BY id) AS n "
                                                        "FROM orders WHERE id::text = ANY ($1::text[])"),
                                         {QStringLiteral("{%1}").arg(ids.join(u','))});
        if (!r.ok) qWarning() << "reading the restored sales failed:" << r.error;
        for (const QJsonValue &row : r.rows) found.insert(row[QLatin1String("id")].toString(), row[QLatin1String("n")].toInt());
    }
    shell(QStringLiteral("stop_cluster '%1'").arg(data));
    return found;
}

void TestBackupRestore::salesGoOnWhileTheBackupFolderIsGone() {
    // Starts from a proven good state, so the later change to "behind" is caused by the missing
    // folder.
    QVERIFY(!sell().isEmpty());
    QVERIFY(archived());
    QCOMPARE(sql(QStringLiteral("SELECT state FROM app_private.backup_state()")), QStringLiteral("ok"));

    // The drive is pulled out: sales are answered, and the segments wait in pg_wal.
    QVERIFY(QDir(backup()).removeRecursively());
    QStringList during;
    for (int i = 0; i < 5; ++i) during << sell();
    QVERIFY(!during.contains(QString()));
    // Names the closed segment, which cannot be copied yet; the same name is looked for in the
    // folder once it is back.
    const QString waiting = sql(QStringLiteral("SELECT pg_walfile_name(pg_switch_wal())"));
    QVERIFY(!sell().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(sql(QStringLiteral("SELECT state FROM app_private.backup_state()")), QStringLiteral("behind"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_backend->log().contains(QLatin1String("backup is behind")), 10000);
    const Shell said = shell(QStringLiteral("backup_report \"$(backup_state '%1' %2 %3)\" '%4'")
                                 .arg(cluster())
                                 .arg(m_port)
                                 .arg(m_database, backup()));
    QVERIFY2(said.output.contains(QLatin1String("BEHIND")), qPrintable(said.output));
    QCOMPARE(m_http->get(QStringLiteral("/supabase/rest/v1/app_versions?select=id"), {{"apikey", m_backend->anonKey().toLatin1()}}).status, 200);

    // Plugged in again: everything that waited is archived, the log says the backup caught up.
    const Shell back = shell(QStringLiteral("mkdir '%1' && { [ \"$(id -u)\" -ne 0 ] || chown \"$(pg_user)\" '%1'; }").arg(backup()));
    QCOMPARE(back.code, 0);
    QVERIFY(archived());
    // archived() trusts the server's statistics; this checks that the segment that had to wait is
    // really there as a file.
    QVERIFY(QFile::exists(backup() + QStringLiteral("/wal/") + waiting + QStringLiteral(".gz")));
    QTRY_COMPARE_WITH_TIMEOUT(sql(QStringLiteral("SELECT state FROM app_private.backup_state()")), QStringLiteral("ok"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_backend->log().contains(QLatin1String("backup caught up")), 10000);
    // Sales made during the outage join the list, so the restores must bring them back as well.
    m_beforeBase << during;
}

// Once the WAL waiting for the folder reaches the far-behind size, the log and the run script say
// so louder; the size is the cluster's setting, so one segment is enough to show it here.
void TestBackupRestore::farBehindIsSaidLouder() {
    // Nothing is left waiting at this point, so the size measured below grows from this case
    // alone.
    QVERIFY(archived());
    const auto configure = [&](const QString &farBehindMb) {
        // The assignment in front of the call sets the variable for that call only. The running
        // server then reads the new value through pg_reload_conf, without a restart.
        const Shell written = shell(QStringLiteral("MELVORA_BACKUP_FAR_BEHIND_MB=%1 backup_configure '%2' '%3'")
                                        .arg(farBehindMb, cluster(), backup()));
        return written.code == 0 && sql(QStringLiteral("SELECT pg_reload_conf()")) == QLatin1String("true");
    };
    const auto report = [&] {
        return shell(QStringLiteral("backup_report \"$(backup_state '%1' %2 %3)\" '%4'").arg(cluster()).arg(m_port).arg(m_database, backup()))
            .output;
    };
    // A setting that is no size is refused, not taken as none.
    QVERIFY(shell(QStringLiteral("MELVORA_BACKUP_FAR_BEHIND_MB=0 backup_configure '%1' '%2'").arg(cluster(), backup())).code != 0);
    QVERIFY(configure(QStringLiteral("1")));
    QVERIFY(QDir(backup()).removeRecursively());
    QVERIFY(!sell().isEmpty());
    // Finishes the segment that holds the sale, so that there is something complete waiting for
    // the missing folder.
    sql(QStringLiteral("SELECT pg_switch_wal()"));
    QVERIFY(!sell().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(sql(QStringLiteral("SELECT state FROM app_private.backup_state()")), QStringLiteral("urgent"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_backend->log().contains(QLatin1String("backup is far behind")), 10000);
    QVERIFY2(m_backend->log().contains(QLatin1String("(1 MB or more;")), qPrintable(m_backend->log().right(2000)));
    const QString loud = report();
    QVERIFY2(loud.contains(QLatin1String("FAR BEHIND")), qPrintable(loud));
    QCOMPARE(m_http->get(QStringLiteral("/supabase/rest/v1/app_versions?select=id"), {{"apikey", m_backend->anonKey().toLatin1()}}).status, 200);

    // At the default size the same wait is only behind.
    QVERIFY(shell(QStringLiteral("backup_configure '%1' '%2'").arg(cluster(), backup())).code == 0);
    QCOMPARE(sql(QStringLiteral("SELECT pg_reload_conf()")), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(sql(QStringLiteral("SELECT state FROM app_private.backup_state()")), QStringLiteral("behind"), 10000);
    // 1024 * 1024 * 1024 bytes, which is 1024 MB.
    QCOMPARE(sql(QStringLiteral("SELECT app_private.backup_far_behind_bytes()")), QStringLiteral("1073741824"));
    const QString quieter = report();
    // "FAR BEHIND" contains "BEHIND", so the second condition is needed to tell the two reports
    // apart.
    QVERIFY2(quieter.contains(QLatin1String("BEHIND")) && !quieter.contains(QLatin1String("FAR BEHIND")), qPrintable(quieter));

    // The log may already hold this line from the case before, so a rise in the count is awaited
    // and not its mere presence.
    const qsizetype caughtUp = m_backend->log().count(QLatin1String("backup caught up"));
    const Shell back = shell(QStringLiteral("mkdir '%1' && { [ \"$(id -u)\" -ne 0 ] || chown \"$(pg_user)\" '%1'; }").arg(backup()));
    QCOMPARE(back.code, 0);
    QVERIFY(archived());
    QTRY_COMPARE_WITH_TIMEOUT(sql(QStringLiteral("SELECT state FROM app_private.backup_state()")), QStringLiteral("ok"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_backend->log().count(QLatin1String("backup caught up")) > caughtUp, 10000);
}

void TestBackupRestore::restoreBringsBackEveryArchivedSale() {
    FIRST_STEP(m_steps);
    for (int i = 0; i < 5; ++i) m_beforeBase << sell();
    const Shell base = shell(QStringLiteral("backup_base '%1' %2 '%3'").arg(cluster()).arg(m_port).arg(backup()));
    QVERIFY2(base.code == 0, qPrintable(base.output));
    for (int i = 0; i < 5; ++i) m_afterBase << sell();
    // The moment of the second case: the sales so far are before it, the next ones after.
    QTest::qWait(1100);
    // clock_timestamp gives the moment of the call by the server's own clock, and the UTC suffix
    // keeps it independent of time zone settings. The pauses of 1100 ms on both sides keep it more
    // than a second away from the neighbouring sales.
    m_time = sql(QStringLiteral("SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US') || ' UTC'"));
    QTest::qWait(1100);
    for (int i = 0; i < 5; ++i) m_afterTime << sell();
    // A refused sale would leave an empty id that no restore could bring back, so it is ruled out
    // before the cluster is destroyed.
    QVERIFY(!(m_beforeBase + m_afterBase + m_afterTime).contains(QString()));
    QVERIFY(archived());
    QStringList unarchived;
    for (int i = 0; i < 3; ++i) unarchived << sell();  // may or may not come back

    // The PC dies and its cluster's folder is lost.
    m_backend->kill();
    // The first line of this file is the server's process id, and it has to be read before the
    // folder is removed.
    QFile pidFile(cluster() + QStringLiteral("/postmaster.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLong());
    pidFile.close();
    QVERIFY(postmaster > 0);
    // SIGKILL allows no orderly shutdown, during which the server could still archive its last
    // segments.
    QCOMPARE(::kill(postmaster, SIGKILL), 0);
    // Signal 0 delivers nothing and just asks whether the process exists, so the folder is removed
    // after the server has gone.
    QVERIFY(waitFor([&] { return ::kill(postmaster, 0) != 0; }, 10000));
    QVERIFY(QDir(cluster()).removeRecursively());

    const QString restored = m_dir.filePath(QStringLiteral("restored"));
    const Shell restore = shell(QStringLiteral("bash '%1/scripts/restore.sh' '%2' --into '%3'").arg(sourceRoot(), backup(), restored));
    QVERIFY2(restore.code == 0, qPrintable(restore.output));
    const QStringList answered = m_beforeBase + m_afterBase + m_afterTime;
    const QMap<QString, int> found = salesIn(restored, answered);
    // An id that is missing counts as 0 and a doubled one as 2 or more, so exactly 1 excludes both
    // loss and repetition.
    for (const QString &id : answered) QVERIFY2(found.value(id) == 1, qPrintable(id + QStringLiteral(" restored %1 times").arg(found.value(id))));

    // Restoring again into a folder that holds a cluster needs the second word, and keeps it.
    const Shell refused = shell(QStringLiteral("bash '%1/scripts/restore.sh' '%2' --into '%3'").arg(sourceRoot(), backup(), restored));
    QVERIFY(refused.code != 0);
    QVERIFY2(refused.output.contains(QLatin1String("--replace")), qPrintable(refused.output));
    QVERIFY(QFile::exists(restored + QStringLiteral("/PG_VERSION")));
    // A refused restore must not leave a partial or set-aside folder next to the target.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("restored.*")}, QDir::Dirs), QStringList());
    // A running cluster is never replaced, second word or not.
    const int port = freePort();
    QCOMPARE(shell(QStringLiteral("start_persistent_cluster '%1' %2").arg(restored).arg(port)).code, 0);
    const Shell running = shell(QStringLiteral("bash '%1/scripts/restore.sh' '%2' --into '%3' --replace").arg(sourceRoot(), backup(), restored));
    // Stopped before the checks, because a failing check returns at once and would leave this
    // cluster running; the replacement below needs it stopped too.
    shell(QStringLiteral("stop_cluster '%1'").arg(restored));
    QVERIFY(running.code != 0);
    QVERIFY2(running.output.contains(QLatin1String("running")), qPrintable(running.output));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("restored.*")}, QDir::Dirs), QStringList());
    // Stopped and with the second word, it is set aside whole and the restore takes its place.
    const Shell replaced = shell(QStringLiteral("bash '%1/scripts/restore.sh' '%2' --into '%3' --replace").arg(sourceRoot(), backup(), restored));
    QVERIFY2(replaced.code == 0, qPrintable(replaced.output));
    const QStringList aside = QDir(m_dir.path()).entryList({QStringLiteral("restored.before-restore-*")}, QDir::Dirs);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFile::exists(m_dir.filePath(aside.front()) + QStringLiteral("/PG_VERSION")));
    // The map holds one entry per distinct id, so equal sizes mean that all answered sales came
    // back.
    QCOMPARE(salesIn(restored, answered).size(), answered.size());
}

void TestBackupRestore::restoreToATimeBringsBackTheSalesBeforeIt() {
    STEP_AFTER(m_steps, restoreBringsBackEveryArchivedSale);
    QVERIFY(!m_time.isEmpty());
    const QString restored = m_dir.filePath(QStringLiteral("at-time"));
    // The recorded time is the extra argument here. Sales before the base backup are in its files,
    // while those between it and the time come from replaying the archived segments.
    const Shell restore = shell(QStringLiteral("bash '%1/scripts/restore.sh' '%2' '%3' --into '%4'").arg(sourceRoot(), backup(), m_time, restored));
    QVERIFY2(restore.code == 0, qPrintable(restore.output));
    // Asks for the later sales too, since their absence is half of what this case proves.
    const QMap<QString, int> found = salesIn(restored, m_beforeBase + m_afterBase + m_afterTime);
    for (const QString &id : m_beforeBase + m_afterBase) QVERIFY2(found.value(id) == 1, qPrintable(id));
    for (const QString &id : m_afterTime) QVERIFY2(!found.contains(id), qPrintable(id + QStringLiteral(" is after the time")));
}

void TestBackupRestore::cleanupTestCase() {
    // The session is closed before the gateway fixture it was opened from is destroyed, and the
    // server is stopped last. The result of that stop is not checked, as the full restore has
    // already removed this cluster.
    m_db.reset();
    m_backend.reset();
    shell(QStringLiteral("stop_cluster '%1'").arg(cluster()));
}

MELVORA_BACKEND_TEST_MAIN(TestBackupRestore)
#include "test_backup_restore.moc"
