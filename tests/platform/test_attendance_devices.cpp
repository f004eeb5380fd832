/*
 * Checks a position source driven by a settings text and a camera that answers with a stored
 * image. The text is either coordinates or a word for a state, and each test reads what the source
 * then says about service, permission and position. Images pass through SelfieCamera::toJpeg and
 * are decoded again to compare their size. Tasks finish inside startTask, so done is checked at
 * once; only the "silent" source is expected to stay pending.
 */
#include <QDir>
#include <QTemporaryFile>
#include <QImage>
#include <QtTest>

#include "tests/support/http/task_outcome.h"
#include "platform/location_source.h"
#include "platform/selfie_camera.h"

// The stand-ins for a camera and a position service on machines that have neither.
class TestAttendanceDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsNameAPositionOrAState_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("permission");  // LocationSource::Permission after a request
        QTest::addColumn<bool>("fix");
        QTest::newRow("position") << "10.7769, 106.7009" << true << int(LocationSource::Permission::Granted) << true;
        // A third number is accepted as the accuracy and leaves the coordinates as they are.
        QTest::newRow("with accuracy") << "10.7769,106.7009,35" << true << int(LocationSource::Permission::Granted) << true;
        // Denied and off are opposites: here the service is on but permission is refused, in the
        // next row permission is granted but the service is off. Neither gives a position.
        QTest::newRow("denied") << "denied" << true << int(LocationSource::Permission::DeniedForever) << false;
        QTest::newRow("off") << "off" << false << int(LocationSource::Permission::Granted) << false;
        QTest::newRow("empty is off") << "" << false << int(LocationSource::Permission::Granted) << false;
        // Latitude ends at 90, so 95 makes the whole setting count as off instead of being
        // clamped.
        QTest::newRow("out of range is off") << "95,106" << false << int(LocationSource::Permission::Granted) << false;
    }
    void settingsNameAPositionOrAState() {
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        QFETCH(int, permission);
        QFETCH(bool, fix);
        SettingsLocationSource source(value);
        QCOMPARE(source.serviceEnabled(), enabled);
        auto asked = startTask(source.requestPermission());
        QVERIFY(asked->done);
        QCOMPARE(int(*asked->value), permission);
        auto position = startTask(source.currentPosition(PositionRequest{}));
        QVERIFY(position->done);
        // A position that cannot be given ends the task with an error, not with an empty value.
        QCOMPARE(!position->error, fix);
        if (fix) {
            QCOMPARE(position->value->latitude, 10.7769);
            QCOMPARE(position->value->longitude, 106.7009);
        }
    }

    void silentSourceNeverAnswers() {
        SettingsLocationSource source("silent");
        auto position = startTask(source.currentPosition(PositionRequest{}));
        // Lets posted events run, so an answer that was merely delayed to the event loop would be
        // seen.
        QCoreApplication::processEvents();
        QVERIFY(!position->done);
    }

    void capturesAreShrunkToAJpegOf600Pixels_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("stored");
        // 1800 / 600 = 3, so the height becomes 1200 / 3 = 400. The next row is already below 600
        // and must not be enlarged.
        QTest::newRow("wide") << QSize(1800, 1200) << QSize(600, 400);
        QTest::newRow("small stays") << QSize(320, 480) << QSize(320, 480);
    }
    void capturesAreShrunkToAJpegOf600Pixels() {
        QFETCH(QSize, size);
        QFETCH(QSize, stored);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        const QByteArray jpeg = SelfieCamera::toJpeg(image);
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(QImage::fromData(jpeg, "JPEG").size(), stored);
    }

    void storedImageCameraNeedsAnImage() {
        StoredImageCamera none{QString()};
        auto nothing = startTask(none.capture(SelfieCamera::Lens::Front));
        // No path and a path without a file end alike: the task is done and holds an empty
        // optional.
        QVERIFY(nothing->done && !nothing->value->has_value());
        StoredImageCamera missing{"/nonexistent/selfie.png"};
        auto gone = startTask(missing.capture(SelfieCamera::Lens::Front));
        QVERIFY(gone->done && !gone->value->has_value());
        QTemporaryFile file(QDir::tempPath() + "/selfie_XXXXXX.png");
        QVERIFY(file.open());
        QImage image(900, 900, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QVERIFY(image.save(&file, "PNG"));
        // Closing writes out what is still buffered, so the camera reads a complete image by name.
        // The file itself stays until the QTemporaryFile is destroyed.
        file.close();
        StoredImageCamera stored{file.fileName()};
        auto shot = startTask(stored.capture(SelfieCamera::Lens::Default));
        QVERIFY(shot->done && shot->value->has_value());
        // The first star takes the task's value, the second the bytes out of the optional.
        QCOMPARE(QImage::fromData(**shot->value, "JPEG").width(), 600);
    }
};

QTEST_GUILESS_MAIN(TestAttendanceDevices)
#include "test_attendance_devices.moc"
