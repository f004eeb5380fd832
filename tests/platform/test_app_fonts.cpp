// The application's faces load beside start-up: the call returns at once, the files are read on
// a worker thread, and the faces are there once it is done.
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QWindow>
#include <QtTest>
#include <atomic>

#include "platform/app_fonts.h"

class TestAppFonts : public QObject {
    Q_OBJECT
private slots:
    // A face that takes as long as it likes to read holds neither the caller nor its thread.
    void theCallerDoesNotWaitForTheFaces() {
        QSemaphore release;
        std::atomic<QThread *> addedOn{nullptr};
        std::atomic<int> asked{0};
        const QFuture<int> done = AppFonts::loadInBackground(
            {QStringLiteral("a.ttf"), QStringLiteral("b.ttf")}, [&](const QString &file) {
                addedOn = QThread::currentThread();
                ++asked;
                release.acquire();
                return file == QLatin1String("a.ttf") ? 7 : -1;
            });
        QTRY_COMPARE_WITH_TIMEOUT(asked.load(), 1, 5000);
        QVERIFY(!done.isFinished());
        QVERIFY(addedOn.load() != nullptr);
        QVERIFY(addedOn.load() != QThread::currentThread());
        release.release(2);
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 5000);
        // The face that could not be added is left out of the count, without a word.
        QCOMPARE(done.result(), 1);
        QCOMPARE(asked.load(), 2);
    }

    // The real files of the Debian font packages, added from the worker, are the application's.
    void theFacesAreAddedFromTheWorker() {
        const QStringList files = AppFonts::fontFiles();
        for (const QString &file : files)
            if (!QFileInfo::exists(file)) QSKIP(qPrintable(file + QStringLiteral(" is missing (scripts/bootstrap.sh)")));
        const QFuture<int> done = AppFonts::loadInBackground(files);
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 20000);
        QCOMPARE(done.result(), int(files.size()));
    }

    // Started with the first window, the worker waits until that window is on the screen: the
    // window is mapped before the faces are read; one closed unseen adds none.
    void theFacesWaitForTheFirstWindow() {
        std::atomic<int> asked{0};
        const auto count = [&](const QString &) {
            ++asked;
            return 1;
        };
        QWindow window;
        window.resize(200, 100);
        const QFuture<int> done = AppFonts::loadOnceShown(&window, {QStringLiteral("a.ttf"), QStringLiteral("b.ttf")}, count);
        QTest::qWait(100);
        QCOMPARE(asked.load(), 0);
        QVERIFY(!done.isFinished());
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 5000);
        QCOMPARE(done.result(), 2);

        auto unseen = std::make_unique<QWindow>();
        const QFuture<int> none = AppFonts::loadOnceShown(unseen.get(), {QStringLiteral("a.ttf")}, count);
        unseen.reset();
        QVERIFY(none.isFinished());
        QCOMPARE(none.result(), 0);
        QCOMPARE(asked.load(), 2);
    }

    // A missing file is skipped.
    void aMissingFileIsSkipped() {
        const QFuture<int> done = AppFonts::loadInBackground({QStringLiteral("/nonexistent/none.ttf")});
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 5000);
        QCOMPARE(done.result(), 0);
    }
};

QTEST_MAIN(TestAppFonts)
#include "test_app_fonts.moc"
