// The program on a real X server (a private Xvfb) with a session bus that takes the connection
// and never answers, as a hung desktop bus does: the first window still comes up, and the bus is
// reached only after it.
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <xcb/xcb.h>

#include <poll.h>

namespace {

// Waits for a top-level window to be mapped on `x`, at most `limitMs`.
bool windowMapped(xcb_connection_t *x, const QProcess &app, int limitMs) {
    QElapsedTimer waited;
    waited.start();
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    while (waited.elapsed() < limitMs && app.state() == QProcess::Running) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(x)) {
            const bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
            std::free(e);
            if (mapped) return true;
        }
        poll(&fd, 1, 20);
    }
    return false;
}

// What /proc says of `pid`'s mappings: the files it has loaded.
QByteArray mappedFiles(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

}  // namespace

class TestFirstWindowBus : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QProcess m_server;
    xcb_connection_t *m_x = nullptr;
    // Takes every connection and answers none of them.
    QLocalServer m_bus;
    QProcess m_app;

private Q_SLOTS:
    void init() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) QSKIP("no Xvfb on this machine");
        QVERIFY(m_home.isValid());

        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        QVERIFY(m_server.waitForStarted());
        QString display;
        for (int i = 0; i < 100 && !display.contains(QLatin1Char('\n')); ++i) {
            m_server.waitForReadyRead(100);
            display += QString::fromLatin1(m_server.readAllStandardOutput());
        }
        display = QStringLiteral(":") + display.trimmed();
        QVERIFY2(display.size() > 1, "Xvfb named no display");

        m_x = xcb_connect(qPrintable(display), nullptr);
        QVERIFY(xcb_connection_has_error(m_x) == 0);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_x);

        const QString busPath = m_home.filePath(QStringLiteral("bus"));
        QVERIFY(m_bus.listen(busPath));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busPath);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(MELVORA_APP_BINARY), {});
        QVERIFY(m_app.waitForStarted());
    }

    void cleanup() {
        m_app.kill();
        m_app.waitForFinished();
        m_bus.close();
        if (m_x) xcb_disconnect(m_x);
        m_x = nullptr;
        m_server.kill();
        m_server.waitForFinished();
    }

    void theFirstWindowDoesNotWaitForTheSessionBus() {
        // A client that asked the bus first would sit in its handshake for as long as the bus's
        // own time-out (25 s) before mapping anything.
        QVERIFY2(windowMapped(m_x, m_app, 15000), "no window was mapped while the bus stayed silent");
        // The bus is asked all the same, once the window is up (accessibility goes over it).
        QVERIFY(m_bus.waitForNewConnection(15000));
    }

    // Libraries only a later screen or a print needs are not loaded to show the first window.
    void theFirstWindowLoadsNoLibraryItDoesNotUse_data() {
        QTest::addColumn<QByteArray>("library");
        QTest::newRow("printing (CUPS)") << QByteArrayLiteral("/libcups.so");
        QTest::newRow("its TLS, behind CUPS") << QByteArrayLiteral("/libgnutls.so");
        QTest::newRow("its service discovery, behind CUPS") << QByteArrayLiteral("/libavahi-client.so");
        QTest::newRow("the clock-in's position (Qt Positioning)") << QByteArrayLiteral("/libQt6Positioning.so");
        QTest::newRow("sounds and the camera (Qt Multimedia)") << QByteArrayLiteral("/libQt6Multimedia.so");
        QTest::newRow("the camera's preview") << QByteArrayLiteral("/libQt6MultimediaWidgets.so");
        QTest::newRow("the audio server, behind Qt Multimedia") << QByteArrayLiteral("/libpulse.so");
        QTest::newRow("the reports' charts (Qt Charts)") << QByteArrayLiteral("/libQt6Charts.so");
        QTest::newRow("OpenGL widgets, behind Qt Charts") << QByteArrayLiteral("/libQt6OpenGLWidgets.so");
        QTest::newRow("reading PDFs for the printer (Qt PDF)") << QByteArrayLiteral("/libQt6Pdf.so");
        QTest::newRow("the PDF previews") << QByteArrayLiteral("/libQt6PdfWidgets.so");
        QTest::newRow("the print dialog (Qt Print Support)") << QByteArrayLiteral("/libQt6PrintSupport.so");
        QTest::newRow("JPEG 2000, behind Qt PDF") << QByteArrayLiteral("/libopenjp2.so");
    }
    void theFirstWindowLoadsNoLibraryItDoesNotUse() {
        QFETCH(QByteArray, library);
        QVERIFY2(windowMapped(m_x, m_app, 15000), "no window was mapped");
        const QByteArray maps = mappedFiles(m_app.processId());
        QVERIFY(!maps.isEmpty());
        QVERIFY2(!maps.contains(library), library.constData());
    }
};

QTEST_MAIN(TestFirstWindowBus)
#include "test_first_window_bus.moc"
