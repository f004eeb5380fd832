#include "tests/support/printer/printer_emulator.h"

#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A reset rather than an orderly close, as a printer that drops the job sends it.
void resetConnection(QTcpSocket *socket) {
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
}

}  // namespace

QString screenPath(const QString &name) {
    QString dir = qEnvironmentVariable("MELVORA_SCREENS_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("build/screens");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

PrinterEmulator::PrinterEmulator(QObject *parent) : QObject(parent) {}

PrinterEmulator::~PrinterEmulator() {
    releaseBacklog();
    for (int fd : std::as_const(m_heldOpen)) ::close(fd);
}

bool PrinterEmulator::start() { return listen(); }

bool PrinterEmulator::start(const QString &address, quint16 port) {
    if (m_server) return false;
    m_address = address;
    m_port = port;
    return listen();
}

bool PrinterEmulator::listen() {
    if (m_server) return true;
    m_server = new QTcpServer(this);
    m_server->setListenBacklogSize(1);
    if (!m_server->listen(QHostAddress(m_address), m_port)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &PrinterEmulator::onNewConnection);
    return true;
}

void PrinterEmulator::setMode(Mode mode, int closeAfterBytes) {
    if (m_mode == Mode::NeverAccept) {
        // The connections queued so far would be taken as jobs: start over with an empty queue.
        releaseBacklog();
        delete m_server;
        m_server = nullptr;
    }
    m_mode = mode;
    m_closeAfter = closeAfterBytes;
    if (mode == Mode::Refuse) {
        delete m_server;
        m_server = nullptr;
        return;
    }
    listen();
    if (mode == Mode::NeverAccept) {
        fillBacklog();
    } else {
        m_server->resumeAccepting();
    }
}

// With accepting paused, connections that nobody takes fill the kernel's listen queue; beyond
// it, new connection attempts get no answer at all.
void PrinterEmulator::fillBacklog() {
    m_server->pauseAccepting();
    for (int i = 0; i < 4; ++i) {
        auto *filler = new QTcpSocket(this);
        filler->connectToHost(QHostAddress(m_address), m_port);
        m_backlog.append(filler);
    }
    (void)QTest::qWaitFor([this] {
        int open = 0;
        for (auto *s : m_backlog) open += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return open >= 2;
    }, 2000);
}

void PrinterEmulator::releaseBacklog() {
    for (auto *s : std::as_const(m_backlog)) {
        s->abort();
        s->deleteLater();
    }
    m_backlog.clear();
}

void PrinterEmulator::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const int index = int(m_connections.size());
        m_connections.append(Connection{});
        socket->setParent(this);
        if (m_mode == Mode::NeverClose) {
            holdOpen(socket, index);
            continue;
        }
        if (m_mode == Mode::NeverRead) {
            socket->setReadBufferSize(1);  // Qt takes no more from the kernel, so its buffers fill
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] { onReadable(socket, index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
            onReadable(socket, index);
            m_connections[index].ended = true;
            socket->deleteLater();
        });
        onReadable(socket, index);
    }
}

void PrinterEmulator::onReadable(QTcpSocket *socket, int index) {
    Connection &connection = m_connections[index];
    if (connection.ended) return;
    if (m_mode == Mode::CloseAfter) {
        const qsizetype room = m_closeAfter - connection.bytes.size();
        connection.bytes.append(socket->read(qMax<qsizetype>(0, room)));
        if (connection.bytes.size() >= m_closeAfter) {
            connection.ended = true;
            socket->disconnect(this);
            resetConnection(socket);
            socket->deleteLater();
        }
        return;
    }
    // When the client shuts its side, Qt closes ours as a printer does; `disconnected` marks the end.
    connection.bytes.append(socket->readAll());
}

// Qt closes a socket whose peer ended its stream, so the connection is read from a duplicate of
// its descriptor, which stays open however the client closes.
void PrinterEmulator::holdOpen(QTcpSocket *socket, int index) {
    const int fd = ::dup(int(socket->socketDescriptor()));
    m_connections[index].bytes.append(socket->readAll());
    socket->disconnect(this);
    socket->abort();  // the duplicate keeps the connection up
    socket->deleteLater();
    if (fd < 0) return;
    m_heldOpen.append(fd);
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, fd, index] {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_connections[index].bytes.append(buffer, qsizetype(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            m_connections[index].clientClosed = true;
            notifier->setEnabled(false);
        }
    });
}

int PrinterEmulator::clientClosedCount() const {
    int n = 0;
    for (const auto &c : m_connections) n += c.clientClosed ? 1 : 0;
    return n;
}

int PrinterEmulator::endedCount() const {
    int n = 0;
    for (const auto &c : m_connections) n += c.ended ? 1 : 0;
    return n;
}

bool PrinterEmulator::waitForEnded(int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return endedCount() >= count; }, timeoutMs);
}

QByteArray PrinterEmulator::allBytes() const {
    QByteArray all;
    for (const auto &c : m_connections) all += c.bytes;
    return all;
}

EscPosDocument PrinterEmulator::document(int connection) const {
    return EscPosDocument::decode(m_connections.value(connection).bytes);
}

QString PrinterEmulator::savePng(int connection, const QString &name, int dots) const {
    const QString path = screenPath(name);
    return document(connection).render(dots).save(path, "PNG") ? path : QString();
}
