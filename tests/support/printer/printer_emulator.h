#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "tests/support/printer/escpos_document.h"

class QTcpServer;
class QTcpSocket;

// A network thermal printer on a free 127.0.0.1 port, or on a given loopback address and port
// (Linux routes all of 127.0.0.0/8 to the loopback device). It keeps what each connection sent,
// decodes it as ESC/POS and renders it to a PNG, and misbehaves on cue.
class PrinterEmulator : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Normal,       // reads to the end, then closes its side
        Refuse,       // nothing listens: connections are refused
        CloseAfter,   // reads `closeAfterBytes`, then resets the connection
        NeverRead,    // accepts and then neither reads nor closes
        NeverAccept,  // the listen queue is full: connections never open
        NeverClose,   // reads everything, and keeps its side open even after the client closed
    };

    struct Connection {
        QByteArray bytes;
        bool ended = false;  // the client closed its side (normal mode) or we dropped it
        bool clientClosed = false;  // never-close mode: the client's end of stream arrived
    };

    explicit PrinterEmulator(QObject *parent = nullptr);
    ~PrinterEmulator() override;

    bool start();
    // On `address` (a 127.x.y.z text) and `port` (0: a free one).
    bool start(const QString &address, quint16 port);
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    void setMode(Mode mode, int closeAfterBytes = 0);

    const QList<Connection> &connections() const { return m_connections; }
    int endedCount() const;
    int clientClosedCount() const;
    // Runs the event loop (network only) until `count` connections have ended.
    bool waitForEnded(int count, int timeoutMs = 10000) const;
    // Everything received, all connections in order, as one stream.
    QByteArray allBytes() const;
    EscPosDocument document(int connection) const;
    // Renders the connection to $MELVORA_SCREENS_DIR/<name>.png; answers the file.
    QString savePng(int connection, const QString &name, int dots = 576) const;
    void clear() { m_connections.clear(); }

private:
    void onNewConnection();
    void onReadable(QTcpSocket *socket, int index);
    bool listen();
    void fillBacklog();
    void releaseBacklog();
    void holdOpen(QTcpSocket *socket, int index);

    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QString m_address = QStringLiteral("127.0.0.1");
    Mode m_mode = Mode::Normal;
    int m_closeAfter = 0;
    QList<Connection> m_connections;
    QList<QTcpSocket *> m_backlog;
    QList<int> m_heldOpen;  // descriptors of never-close connections, closed with the emulator
};

// The PNG path for `name` under $MELVORA_SCREENS_DIR (default build/screens).
QString screenPath(const QString &name);
