#include <QtTest>

#include "backend/gateway/drive_photo_functions.h"
#include "backend/gateway/google_drive.h"

// Which Drive folders the clean-up may remove: "yyyy-MM" month folders, by the last day of their
// month at local midnight against a cutoff 90 days back; every other name is never touched.
class TestDriveMonthFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void monthFolderEnds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("end");  // invalid: not a month folder
        QTest::newRow("March") << "2025-03" << QDate(2025, 3, 31);
        QTest::newRow("February of a leap year") << "2024-02" << QDate(2024, 2, 29);
        QTest::newRow("December") << "2024-12" << QDate(2024, 12, 31);
        QTest::newRow("one-digit month") << "2025-4" << QDate(2025, 4, 30);
        QTest::newRow("ops folder") << "ops_proofs" << QDate();
        QTest::newRow("a year") << "2025" << QDate();
        QTest::newRow("a day") << "2025-03-01" << QDate();
        QTest::newRow("words") << "abc-def" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void monthFolderEnds() {
        QFETCH(QString, name);
        QFETCH(QDate, end);
        const std::optional<QDateTime> got = DrivePhotoFunctions::monthFolderEnd(name);
        if (!end.isValid()) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, QDateTime(end, QTime(0, 0), Qt::LocalTime));
    }

    // Today 2025-06-30: the cutoff is 2025-04-01, so 2025-03 goes and 2025-04 stays; a cutoff just
    // after a month's last midnight lets that month go.
    void monthsGoOnceTheirLastDayIsBeforeTheCutoff_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        const QDateTime june30(QDate(2025, 6, 30), QTime(12, 0), Qt::LocalTime);
        QTest::newRow("2025-03 on 2025-06-30") << june30 << "2025-03" << true;
        QTest::newRow("2025-04 on 2025-06-30") << june30 << "2025-04" << false;
        QTest::newRow("2024-11 long ago") << june30 << "2024-11" << true;
        const QDateTime may30(QDate(2025, 5, 30), QTime(12, 0), Qt::LocalTime);
        QTest::newRow("2025-02 with the cutoff on 2025-03-01") << may30 << "2025-02" << true;
        QTest::newRow("2025-03 with the cutoff on 2025-03-01") << may30 << "2025-03" << false;
    }
    void monthsGoOnceTheirLastDayIsBeforeTheCutoff() {
        QFETCH(QDateTime, now);
        QFETCH(QString, name);
        QFETCH(bool, removed);
        const QDateTime cutoff = now.addDays(-90);
        QCOMPARE(*DrivePhotoFunctions::monthFolderEnd(name) < cutoff, removed);
    }

    void driveQueryValuesAreQuoted() {
        QCOMPARE(DriveSession::folderQuery(QStringLiteral("Bếp's\\ca"), QStringLiteral("root' or name contains 'x")),
                 QStringLiteral("name = 'Bếp\\'s\\\\ca' and 'root\\' or name contains \\'x' in parents and mimeType = "
                                "'application/vnd.google-apps.folder' and trashed = false"));
    }
};

QTEST_GUILESS_MAIN(TestDriveMonthFolders)
#include "test_drive_month_folders.moc"
