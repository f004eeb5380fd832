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

}  // namespace

class TestFirstWindowBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theFirstWindowDoesNotWaitForTheSessionBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) QSKIP("no Xvfb on this machine");
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcess server;
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted());
        QString display;
        for (int i = 0; i < 100 && !display.contains(QLatin1Char('\n')); ++i) {
            server.waitForReadyRead(100);
            display += QString::fromLatin1(server.readAllStandardOutput());
        }
        display = QStringLiteral(":") + display.trimmed();
        QVERIFY2(display.size() > 1, "Xvfb named no display");

        xcb_connection_t *x = xcb_connect(qPrintable(display), nullptr);
        auto closeX = qScopeGuard([&] {
            xcb_disconnect(x);
            server.kill();
            server.waitForFinished();
        });
        QVERIFY(xcb_connection_has_error(x) == 0);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x);

        // Takes every connection and answers none of them.
        QLocalServer bus;
        const QString busPath = home.filePath(QStringLiteral("bus"));
        QVERIFY(bus.listen(busPath));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busPath);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(MELVORA_APP_BINARY), {});
        auto stopApp = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        QVERIFY(app.waitForStarted());

        // A client that asked the bus first would sit in its handshake for as long as the bus's
        // own time-out (25 s) before mapping anything.
        QVERIFY2(windowMapped(x, app, 15000), "no window was mapped while the bus stayed silent");
        // The bus is asked all the same, once the window is up (accessibility goes over it).
        QVERIFY(bus.waitForNewConnection(15000));
    }
};

QTEST_MAIN(TestFirstWindowBus)
#include "test_first_window_bus.moc"
