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
    // From the connection to the printer's close: every byte written, our side shut down, and
    // the printer's orderly close seen. Zero: close at once after writing, without waiting.
    std::chrono::milliseconds finish{0};
    // A pause after the last byte before our side closes (the drawer pulse needs its time).
    std::chrono::milliseconds pauseBeforeClose{0};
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

    // Writes `bytes` and closes. True only when every byte was written and the printer then
    // closed its side in an orderly way: a refused, silent or resetting printer is a failure,
    // never a success.
    static QCoro::Task<LanJobOutcome> send(QString host, quint16 port, QByteArray bytes, LanJobLimits limits);
    // Opens a connection and closes it again: whether something listens there.
    static QCoro::Task<LanJobOutcome> probe(QString host, quint16 port, std::chrono::milliseconds limit);
};
