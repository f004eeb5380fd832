/*
 * Checks LiveCamera and PositioningLocationSource, which put Qt's camera and positioning behind
 * the application's interfaces. Cameras come from a pair of functions and position sources from a
 * factory, so a test can supply an empty device list or an OwnPositionSource that answers with a
 * chosen error. Requests run through startTask; those that reach a position source are awaited
 * with waitDone, while a missing device has to answer at once. One test starts another of this
 * class in a child process without GStreamer's plugins, so that a crash or hang there becomes a
 * failed check.
 */
#include <QApplication>
#include <QBuffer>
#include <QCameraDevice>
#include <QDialog>
#include <QDir>
#include <QMediaDevices>
#include <QTemporaryFile>
#include <QGeoPositionInfoSource>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include "platform/location_source.h"
#include "platform/widgets/live_camera.h"
#include "tests/platform/own_position_source.h"
#include "tests/platform/without_gstreamer.h"
#include "tests/support/http/task_outcome.h"

namespace {

// The first rectangle covers the whole image, which QImage leaves uninitialised. The second adds
// edges, so that scaling and JPEG quality leave traces in the encoded bytes that a plain surface
// would hardly show.
QImage frame(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(0x20, 0x60, 0xA0));
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), QColor(0xF0, 0xC0, 0x30));
    return image;
}

// Both functions have to answer with nothing: with only the list empty, the default device would
// still be chosen.
LiveCamera::Devices noCamera() {
    return {[] { return QList<QCameraDevice>{}; }, [] { return QCameraDevice(); }};
}

}  // namespace

// The PC's own camera and position service behind the application's interfaces.
class TestLiveDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aListWithoutTheLensFallsToTheDefault_data() {
        QTest::addColumn<int>("lens");
        QTest::newRow("front") << int(SelfieCamera::Lens::Front);
        QTest::newRow("rear") << int(SelfieCamera::Lens::Rear);
        QTest::newRow("default") << int(SelfieCamera::Lens::Default);
    }
    void aListWithoutTheLensFallsToTheDefault() {
        QFETCH(int, lens);
        const auto l = SelfieCamera::Lens(lens);
        // This machine's own cameras (none offscreen) and their default.
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        // On a machine without cameras this is a null device, and the comparisons below hold for
        // it as well.
        const QCameraDevice fallback = QMediaDevices::defaultVideoInput();
        // Default also ends up as BackFace here, which does no harm because the check below asks
        // for Default first.
        const auto facing = l == SelfieCamera::Lens::Front ? QCameraDevice::FrontFace : QCameraDevice::BackFace;
        const bool hasLens = std::any_of(inputs.begin(), inputs.end(), [&](const QCameraDevice &d) { return d.position() == facing; });
        // If the machine has a camera facing the wanted way, choose may return that one, so the
        // fallback is expected only without it.
        if (l == SelfieCamera::Lens::Default || !hasLens) QCOMPARE(LiveCamera::choose(l, inputs, fallback), fallback);
        // A list holding only devices that are not there: the default, and without one none.
        QCOMPARE(LiveCamera::choose(l, {QCameraDevice(), QCameraDevice()}, fallback), fallback);
        QVERIFY(LiveCamera::choose(l, {QCameraDevice()}, QCameraDevice()).isNull());
        QVERIFY(LiveCamera::choose(l, {}, QCameraDevice()).isNull());
    }

    void withoutACameraNoPictureAndNoWindow() {
        LiveCamera camera({600, 50}, noCamera());
        QVERIFY(!camera.available());
        for (SelfieCamera::Lens lens : {SelfieCamera::Lens::Front, SelfieCamera::Lens::Default}) {
            auto shot = startTask(camera.capture(lens));
            QVERIFY(shot->done);  // at once: nothing to wait 45 s for
            // Having no camera is an answer without a picture, not an error.
            QVERIFY(!shot->error);
            QVERIFY(!shot->value->has_value());
        }
        QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget *w) { return qobject_cast<QDialog *>(w) && w->isVisible(); }));
    }

    // Run in a child with GStreamer's plugin path pointed at `MELVORA_EXPECT_PIPELINE`'s case:
    // the machine's own cameras, asked for through Qt, answer no picture and nothing crashes.
    void theMachinesOwnCameraAnswersWithoutCrashing() {
        // Unset in a normal run, which skips the check. The child gets "0", so there the pipeline
        // has to be reported as missing.
        const QByteArray expected = qgetenv("MELVORA_EXPECT_PIPELINE");
        if (!expected.isEmpty()) QCOMPARE(cameraPipelineAvailable(), expected == "1");
        LiveCamera camera({600, 50});
        // A picture is asked for only when there is no camera; with one, the test stops at the
        // question whether it is available.
        if (!camera.available()) {
            auto shot = startTask(camera.capture(SelfieCamera::Lens::Front));
            QVERIFY(shot->done && !shot->error && !shot->value->has_value());
        }
    }

    void withoutGStreamerPluginsThePipelineIsMissing() {
        // The child runs just the named test, and the variable tells it what to expect.
        const ChildRun run = runWithoutGStreamerPlugins({QStringLiteral("theMachinesOwnCameraAnswersWithoutCrashing")},
                                                        {{QStringLiteral("MELVORA_EXPECT_PIPELINE"), QStringLiteral("0")}});
        // Checked before the exit code, which means nothing for a child that did not end.
        QVERIFY2(run.finished, "the camera layer hung without plugins");
        QVERIFY2(!run.crashed && run.exitCode == 0, run.output.constData());
        // Qt Test counts initTestCase and cleanupTestCase too, so one test makes three passes.
        QVERIFY(run.output.contains("Totals: 3 passed, 0 failed"));
    }

    void aCapturedFrameIsScaledAndEncoded_data() {
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QSize>("captured");
        QTest::addColumn<QSize>("answered");
        // The height follows the width and is rounded: 720 * 600 / 1280 = 337.5 becomes 338. The
        // next row divides evenly: 1080 * 800 / 1920 = 450.
        QTest::newRow("selfie") << 600 << 50 << QSize(1280, 720) << QSize(600, 338);
        QTest::newRow("proof photo") << 800 << 50 << QSize(1920, 1080) << QSize(800, 450);
        QTest::newRow("invoice") << 1200 << 80 << QSize(1600, 1200) << QSize(1200, 900);
        // 320 is below the limit of 600, so the frame keeps its size.
        QTest::newRow("narrower than the limit") << 600 << 50 << QSize(320, 240) << QSize(320, 240);
    }
    void aCapturedFrameIsScaledAndEncoded() {
        QFETCH(int, maxWidth);
        QFETCH(int, quality);
        QFETCH(QSize, captured);
        QFETCH(QSize, answered);
        // Encoding needs no device, so the camera is built without one and the test does not
        // depend on the machine.
        const LiveCamera camera({maxWidth, quality}, noCamera());
        const QImage shot = frame(captured.width(), captured.height());
        const QByteArray jpeg = camera.frameToJpeg(shot);
        const QImage back = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(back.size(), answered);
        // The same bytes as the scaled frame written as a JPEG of the shot's quality.
        const QImage scaled = captured.width() > maxWidth ? shot.scaledToWidth(maxWidth, Qt::SmoothTransformation) : shot;
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(scaled.save(&buffer, "JPEG", quality));
        // Equal bytes also catch a wrong quality or another way of scaling, which the size check
        // lets through. This works because both sides use the same encoder in the same process.
        QCOMPARE(jpeg, expected);
    }

    void theInstalledCameraIsTheStandInOnlyWhenNamed() {
        QTemporaryFile file(QDir::temp().filePath("stand_in_XXXXXX.png"));
        QVERIFY(file.open());
        QVERIFY(frame(1000, 500).save(&file, "PNG"));
        // Writes out buffered data before the camera opens the file by its name.
        file.close();
        // The file name alone decides the type: with one, the stored image answers, and the shot's
        // limits still apply to it.
        const std::shared_ptr<SelfieCamera> standIn = makeInstalledCamera(file.fileName(), {800, 50});
        QVERIFY(dynamic_cast<StoredImageCamera *>(standIn.get()));
        auto shot = startTask(standIn->capture(SelfieCamera::Lens::Rear));
        QVERIFY(shot->done && shot->value->has_value());
        // The stored image is 1000 wide and is brought down to the limit of 800.
        QCOMPARE(QImage::fromData(**shot->value).width(), 800);
        QVERIFY(dynamic_cast<LiveCamera *>(makeInstalledCamera(QString(), {600, 50}).get()));
    }

    void positionStates_data() {
        QTest::addColumn<int>("answer");  // QGeoPositionInfoSource::Error
        QTest::addColumn<int>("kind");    // LocationError::Kind, or -1 for a fix
        QTest::addColumn<int>("permissionAfter");
        QTest::newRow("a fix") << int(QGeoPositionInfoSource::NoError) << -1 << int(LocationSource::Permission::Granted);
        // A refusal is remembered: the permission reads Denied afterwards, though it was Granted
        // before the request.
        QTest::newRow("access refused") << int(QGeoPositionInfoSource::AccessError) << int(LocationError::Kind::Denied)
                                        << int(LocationSource::Permission::Denied);
        // A closed service leaves the permission alone but makes serviceEnabled false from then
        // on. A time-out or an unknown failure changes neither.
        QTest::newRow("service closed") << int(QGeoPositionInfoSource::ClosedError) << int(LocationError::Kind::Off)
                                        << int(LocationSource::Permission::Granted);
        QTest::newRow("no fix in time") << int(QGeoPositionInfoSource::UpdateTimeoutError) << int(LocationError::Kind::Failed)
                                        << int(LocationSource::Permission::Granted);
        QTest::newRow("unknown failure") << int(QGeoPositionInfoSource::UnknownSourceError) << int(LocationError::Kind::Failed)
                                         << int(LocationSource::Permission::Granted);
    }
    void positionStates() {
        QFETCH(int, answer);
        QFETCH(int, kind);
        QFETCH(int, permissionAfter);
        // Set when the location source calls the factory, so it may be read only after that. The
        // test uses it to look at what was asked and does not delete it.
        OwnPositionSource *own = nullptr;
        PositioningLocationSource location([&own, answer] {
            own = new OwnPositionSource(QGeoPositionInfoSource::Error(answer), QGeoCoordinate(10.7769, 106.7009));
            return own;
        });
        QVERIFY(location.serviceEnabled());
        auto before = startTask(location.checkPermission());
        // Holds in every row, the refused one included, because a refusal is learnt only from a
        // request.
        QCOMPARE(*before->value, LocationSource::Permission::Granted);
        auto fix = startTask(location.currentPosition(PositionRequest{}));
        QVERIFY(waitDone(fix, 5000));
        // One call makes one request to the service, with no second try after a failure.
        QCOMPARE(own->requests, 1);
        if (kind < 0) {
            QVERIFY(!fix->error);
            QCOMPARE(fix->value->latitude, 10.7769);
            QCOMPARE(fix->value->longitude, 106.7009);
        } else {
            QVERIFY(fix->error);
            try {
                // The outcome keeps the exception as a pointer, so its type and kind can be read
                // only by throwing it again. The last handler turns any other type into a plain
                // test failure.
                std::rethrow_exception(fix->error);
            } catch (const LocationError &e) {
                QCOMPARE(int(e.kind()), kind);
            } catch (...) {
                QFAIL("not a LocationError");
            }
        }
        auto after = startTask(location.checkPermission());
        QCOMPARE(int(*after->value), permissionAfter);
        // The service was on before the request, so only the closed row may have changed this.
        QCOMPARE(location.serviceEnabled(), answer != int(QGeoPositionInfoSource::ClosedError));
    }

    // Each request reaches the service as asked: the methods of its accuracy and its time-out.
    void aRequestAsksTheServiceItsAccuracyAndTime_data() {
        QTest::addColumn<int>("accuracy");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("methods");
        // Medium accuracy allows all positioning methods, while high accuracy in the next row
        // restricts the request to satellites.
        QTest::newRow("clock-in: medium, 5 s") << int(PositionRequest::Accuracy::Medium) << 5000
                                               << int(QGeoPositionInfoSource::AllPositioningMethods);
        QTest::newRow("store point: high, 12 s") << int(PositionRequest::Accuracy::High) << 12000
                                                 << int(QGeoPositionInfoSource::SatellitePositioningMethods);
    }
    void aRequestAsksTheServiceItsAccuracyAndTime() {
        QFETCH(int, accuracy);
        QFETCH(int, timeoutMs);
        QFETCH(int, methods);
        OwnPositionSource *own = nullptr;
        PositioningLocationSource location([&own] {
            own = new OwnPositionSource(QGeoPositionInfoSource::NoError, QGeoCoordinate(10.7769, 106.7009));
            return own;
        });
        const PositionRequest request{PositionRequest::Accuracy(accuracy), std::chrono::milliseconds(timeoutMs)};
        auto fix = startTask(location.currentPosition(request));
        QVERIFY(waitDone(fix, 5000));
        QVERIFY(!fix->error);
        // The limit must arrive at the source in milliseconds and unchanged, 5000 or 12000.
        QCOMPARE(own->lastTimeoutMs, timeoutMs);
        QCOMPARE(int(own->methodsAsked), methods);
    }

    void noSourceMeansTheServiceIsOff() {
        // The cast makes the lambda return a source pointer; a bare nullptr would give it the type
        // std::nullptr_t.
        PositioningLocationSource location([] { return static_cast<QGeoPositionInfoSource *>(nullptr); });
        QVERIFY(!location.serviceEnabled());
        auto fix = startTask(location.currentPosition(PositionRequest{}));
        // With no source there is nothing to wait for, so the task has already failed when
        // startTask returns.
        QVERIFY(fix->done && fix->error);
        try {
            std::rethrow_exception(fix->error);
        } catch (const LocationError &e) {
            // The same kind as for a service that closed, so a caller can treat both alike.
            QCOMPARE(e.kind(), LocationError::Kind::Off);
        }
    }
};

QTEST_MAIN(TestLiveDevices)
#include "test_live_devices.moc"
