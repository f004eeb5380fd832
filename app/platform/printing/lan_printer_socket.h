#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// One exchange with an ESC/POS printer on the local network (TCP, usually port 9100). Both time
// limits run on the project clock.
struct LanJobLimits {
    std::chrono::milliseconds connect;
    // From the connection until the socket has taken every byte. Zero: close at once after
    // writing, without shutting down or waiting.
    std::chrono::milliseconds finish{0};
    // A pause after the last byte before our side closes (the drawer pulse needs its time).
    std::chrono::milliseconds pauseBeforeClose{0};
    // After our side is shut down, how long the printer may take to close its own before the
    // job counts as done anyway (a reset within it is a dropped job).
    std::chrono::milliseconds closeGrace{300};
};

struct LanJobOutcome {
    bool ok = false;
    // The socket layer's message when it failed ("Connection refused", the time-out text...).
    QString error;
};

class LanPrinterSocket {
public:
    LanPrinterSocket() = delete;

    // The message of a limit that passed.
    static QString timeoutMessage();

    // Writes `bytes` and closes. True once the socket took every byte and our side was shut down
    // in an orderly way, whether or not the printer closes its own; a refused connection, one
    // that never takes the bytes, or a reset before the close grace ends is a failure.
    static QCoro::Task<LanJobOutcome> send(QString host, quint16 port, QByteArray bytes, LanJobLimits limits);
    // Opens a connection and closes it again: whether something listens there.
    static QCoro::Task<LanJobOutcome> probe(QString host, quint16 port, std::chrono::milliseconds limit);
};
