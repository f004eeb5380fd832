#include "platform/printing/lan_printer_socket.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <cerrno>
#include <cstring>
#endif

#include "core/clock/clock.h"
#include "platform/printing/completion.h"

namespace {

// Qt folds a connection reset into an orderly end of stream, so the printer's way of closing is
// read from the socket itself, without consuming anything: 1 data waiting, 0 orderly close,
// -1 reset (with its message), -2 nothing yet.
int peekPeer(qintptr descriptor, QString *error) {
    char byte = 0;
#ifdef Q_OS_WIN
    const int r = ::recv(SOCKET(descriptor), &byte, 1, MSG_PEEK);
    if (r > 0) return 1;
    if (r == 0) return 0;
    const int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return -2;
    *error = QStringLiteral("Connection reset by peer (OS Error: %1)").arg(code);
    return -1;
#else
    const ssize_t r = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -2;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
#endif
}

void shutdownWrite(qintptr descriptor) {
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

// One socket job: connect, write, and once the socket took every byte shut our side down and
// give the printer a short grace to close its own. Many printers never close, so the grace ending
// is a success; a reset before then means the printer dropped the job. Every step ends the job
// through finish(), at most once.
class Job : public std::enable_shared_from_this<Job> {
public:
    Job(QByteArray bytes, LanJobLimits limits) : m_bytes(std::move(bytes)), m_limits(limits) {}

    void start(const QString &host, quint16 port) {
        // Unbuffered: Qt reads nothing by itself, so the printer's close can be looked at first.
        m_socket = new QTcpSocket;
        auto self = shared_from_this();
        QObject::connect(m_socket, &QTcpSocket::connected, m_socket, [self] { self->onConnected(); });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, m_socket, [self](qint64) { self->onWritten(); });
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [self] { self->onReadable(); });
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket,
                         [self](QAbstractSocket::SocketError) { self->onError(); });
        m_timer = Clock::singleShot(m_limits.connect, [self] { self->finish(false, LanPrinterSocket::timeoutMessage()); });
        m_socket->connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    LanJobOutcome outcome;

private:
    void onConnected() {
        if (completion->done) return;
        m_connected = true;
        if (m_timer) m_timer->cancel();
        if (m_bytes.isEmpty() && m_limits.finish.count() == 0) {
            finish(true, {});
            return;
        }
        auto self = shared_from_this();
        if (m_limits.finish.count() > 0) {
            m_timer = Clock::singleShot(m_limits.finish, [self] { self->finish(false, LanPrinterSocket::timeoutMessage()); });
        }
        if (!m_bytes.isEmpty() && m_socket->write(m_bytes) != m_bytes.size()) {
            finish(false, m_socket->errorString());
            return;
        }
        onWritten();
    }

    void onWritten() {
        if (completion->done || !m_connected || m_shutDown || m_socket->bytesToWrite() > 0) return;
        if (m_limits.pauseBeforeClose.count() > 0 && !m_paused) {
            m_paused = true;
            auto self = shared_from_this();
            m_pause = Clock::singleShot(m_limits.pauseBeforeClose, [self] { self->onWritten(); });
            return;
        }
        if (m_limits.finish.count() == 0) {
            finish(true, {});
            return;
        }
        // Every byte is with the socket: the kernel delivers what is queued after our FIN.
        m_shutDown = true;
        if (m_timer) m_timer->cancel();
        shutdownWrite(m_socket->socketDescriptor());
        auto self = shared_from_this();
        m_timer = Clock::singleShot(m_limits.closeGrace, [self] { self->finish(true, {}); });
        onReadable();  // the printer may have closed already
    }

    void onReadable() {
        if (completion->done || !m_connected) return;
        for (;;) {
            QString error;
            const int state = peekPeer(m_socket->socketDescriptor(), &error);
            if (state == -2) return;
            if (state == -1) {
                finish(false, error);
                return;
            }
            if (state == 0) {
                // A printer that closes before our side did dropped the job.
                if (m_shutDown) {
                    finish(true, {});
                } else {
                    finish(false, QCoreApplication::translate("QAbstractSocket", "The remote host closed the connection"));
                }
                return;
            }
            if (!drain()) return;
        }
    }

    // Reads away the printer's status bytes: closing with unread data would reset the
    // connection and lose what is still queued for the printer.
    bool drain() {
        char discard[512];
        return m_socket->read(discard, sizeof discard) > 0;
    }

    void onError() {
        if (completion->done) return;
        // The orderly end of stream is judged by onReadable; everything else fails the job.
        if (m_socket->error() == QAbstractSocket::RemoteHostClosedError && m_shutDown) {
            onReadable();
            if (completion->done) return;
        }
        finish(false, m_socket->errorString());
    }

    void finish(bool ok, const QString &error) {
        if (completion->done) return;
        outcome = {ok, error};
        if (m_timer) m_timer->cancel();
        if (m_pause) m_pause->cancel();
        if (m_socket) {
            QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
            if (ok) {
                while (m_socket->state() == QAbstractSocket::ConnectedState && peekReadable() && drain()) {
                }
                m_socket->close();  // orderly: the queued bytes still go out
            } else {
                m_socket->abort();
            }
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        completion->complete();
    }

    bool peekReadable() {
        QString error;
        return peekPeer(m_socket->socketDescriptor(), &error) == 1;
    }

    QByteArray m_bytes;
    LanJobLimits m_limits;
    QTcpSocket *m_socket = nullptr;
    ClockTimerPtr m_timer;
    ClockTimerPtr m_pause;
    bool m_connected = false;
    bool m_paused = false;
    bool m_shutDown = false;
};

}  // namespace

QString LanPrinterSocket::timeoutMessage() {
    return QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
}

QCoro::Task<LanJobOutcome> LanPrinterSocket::send(QString host, quint16 port, QByteArray bytes, LanJobLimits limits) {
    auto job = std::make_shared<Job>(std::move(bytes), limits);
    job->start(host, port);
    Completion::Awaiter awaiter{job->completion};
    co_await awaiter;
    co_return job->outcome;
}

QCoro::Task<LanJobOutcome> LanPrinterSocket::probe(QString host, quint16 port, std::chrono::milliseconds limit) {
    const QByteArray nothing;
    const LanJobLimits limits{limit};
    co_return co_await send(std::move(host), port, nothing, limits);
}
