#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

// The text-frame connection under the realtime client: a WebSocket in the application, an
// in-memory pipe in tests. After close(), abort() or destruction no callback runs any more.
class RealtimeSocket {
public:
    virtual ~RealtimeSocket() = default;
    virtual void open(const QUrl &url) = 0;
    virtual void sendText(const QString &text) = 0;
    virtual void close() = 0;  // lets frames already sent go out first
    virtual void abort() = 0;  // drops the connection at once

    std::function<void()> onOpened;
    std::function<void(const QString &text)> onText;
    std::function<void()> onClosed;  // the connection ended, or could not be made
};
using RealtimeSocketFactory = std::function<std::unique_ptr<RealtimeSocket>()>;

// A Qt WebSocket; wss uses Qt's certificate verification and never ignores SSL errors.
std::unique_ptr<RealtimeSocket> createQtRealtimeSocket();
