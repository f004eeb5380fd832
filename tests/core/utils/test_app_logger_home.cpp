/*
 * Runs the static logger against a temporary home directory, so its files land in a folder the
 * tests may delete. The environment is redirected once. Before each test the folder is removed,
 * the logger's memory is reset and a sender that fails is installed. The tests then log, read the
 * files back, and in one case reset the logger to play a restart and restore the queue from disk.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "core/utils/app_logger.h"

// The logger on the platform's own documents folder, in a home that has no such folder yet.
class TestAppLoggerHome : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QString documents() const { return m_home.filePath(QStringLiteral("Documents")); }
    static QByteArray read(const QString &path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a missing log shows up as a failed
        // content check.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("melvora.console=false"));
        // A home of its own without user-dirs settings: the documents folder is <home>/Documents.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        qunsetenv("XDG_DOCUMENTS_DIR");
        // A mismatch here stops the run before any test logs, so nothing is written to a documents
        // folder outside the temporary home.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents());
    }

    void init() {
        QDir(documents()).removeRecursively();
        QVERIFY(!QFileInfo::exists(documents()));
        AppLogger::resetForTests();
        // No upload gets through: what is queued stays queued.
        AppLogger::setSender([](const QString &, const QJsonArray &) -> QCoro::Task<> {
            // The co_return below is never reached, but it makes the lambda a coroutine: the
            // exception is kept in the returned task and surfaces when that is awaited, not out of
            // the call itself.
            throw std::runtime_error("offline");
            co_return;
        });
    }

    void cleanup() { AppLogger::resetForTests(); }

    void localFileIsWrittenIntoTheFolderItMakes() {
        AppLogger::info(QStringLiteral("system"), QStringLiteral("Khởi động máy bán hàng"));
        AppLogger::warning(QStringLiteral("printer"), QStringLiteral("Máy in chậm"));
        QCOMPARE(AppLogger::documentsDir(), documents());
        // No event loop runs between logging and reading, so both lines must be on disk once the
        // calls return. No session was set, hence the Unknown and System fields.
        const QByteArray local = read(documents() + QStringLiteral("/app_logs.txt"));
        QVERIFY2(local.contains("[INFO] [Unknown] [System] [system] Khởi động máy bán hàng\n"), local.constData());
        QVERIFY2(local.contains("[WARNING] [Unknown] [System] [printer] Máy in chậm\n"), local.constData());
    }

    void unsentQueueSurvivesARestart() {
        AppLogger::updateSession(QStringLiteral("store-a"), QStringLiteral("Chị Lan"));
        AppLogger::warning(QStringLiteral("printer"), QStringLiteral("Máy in chậm"));
        AppLogger::logUserAction(QStringLiteral("Hủy bàn"), QJsonObject{{"table", "Bàn 5"}}, QStringLiteral("ban_screen"));
        QCOMPARE(AppLogger::queueLength(), 2);
        const QByteArray pending = read(documents() + QStringLiteral("/app_logs_pending.jsonl"));
        QCOMPARE(pending.count('\n'), 2);

        // A restart: everything in memory is gone, the files stay.
        AppLogger::resetForTests();
        // An empty queue here proves that the two entries found later come from the file.
        QCOMPARE(AppLogger::queueLength(), 0);
        QCoro::waitFor(AppLogger::restorePending());
        const QJsonArray queue = AppLogger::queueSnapshot();
        QCOMPARE(queue.size(), 2);
        QCOMPARE(queue.at(0).toObject().value("message").toString(), QStringLiteral("Máy in chậm"));
        // The session is not set again after the reset, so store and staff must have been saved
        // with the entry.
        QCOMPARE(queue.at(0).toObject().value("store_id").toString(), QStringLiteral("store-a"));
        QCOMPARE(queue.at(0).toObject().value("staff_name").toString(), QStringLiteral("Chị Lan"));
        QCOMPARE(queue.at(1).toObject().value("message").toString(), QStringLiteral("Hủy bàn"));
        // The details are a string of compact JSON, not a nested object, for which toString()
        // would give an empty string.
        QCOMPARE(queue.at(1).toObject().value("details").toString(), QStringLiteral("{\"table\":\"Bàn 5\"}"));
    }
};

QTEST_GUILESS_MAIN(TestAppLoggerHome)
#include "test_app_logger_home.moc"
