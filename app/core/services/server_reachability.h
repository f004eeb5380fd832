#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "core/clock/clock.h"

class QtHttpClient;

// Whether the shop's server (the installation's base URL) answers, as this process's transport
// last saw it. A request to it that gets no answer at all marks it away; while it is away it is
// asked again every 5 seconds (its version endpoint, which reads nothing) until an answer comes.
// Any answer, whatever its status, marks it back. Requests elsewhere are not its business.
class ServerReachability : public QObject {
    Q_OBJECT
public:
    static ServerReachability &instance();

    bool reachable() const { return m_reachable; }
    // The server's address as a person reads it ("192.168.1.10:54321").
    QString serverName() const;

    // From the transport, for every request.
    void noteAnswer(const QUrl &url);
    void noteNoAnswer(const QUrl &url);
    // Asks the server once now (the application's start, before anything else asks it).
    void check();

signals:
    void reachableChanged(bool reachable);

private:
    ServerReachability();
    bool isServer(const QUrl &url) const;
    void setReachable(bool reachable);

    bool m_reachable = true;
    bool m_asking = false;
    std::shared_ptr<QtHttpClient> m_probe;
    ClockTimerPtr m_retry;
};
