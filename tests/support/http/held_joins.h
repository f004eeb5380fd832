#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/services/realtime_socket.h"

// Realtime sockets whose joins of chosen channels wait on their way to the server until the test
// lets them go: a channel that joins late, as on a slow connection. Every other frame passes.
// sockets() is the factory to give the installation.
class HeldJoins : public std::enable_shared_from_this<HeldJoins> {
public:
    // From now on the joins of the channel `name` wait.
    void hold(const QString &name) { m_names.insert(name); }
    // The joins of `name` waiting now, on every socket still open.
    int held(const QString &name) const {
        int n = 0;
        for (const Socket *s : m_sockets) n += int(s->waiting(name).size());
        return n;
    }
    // The joins of `name` that waited are sent now; the later ones are no longer held.
    void release(const QString &name) {
        m_names.remove(name);
        const QList<Socket *> sockets = m_sockets;
        for (Socket *s : sockets) s->send(name);
    }
    void releaseAll() {
        for (const QString &name : QStringList(m_names.begin(), m_names.end())) release(name);
    }

    RealtimeSocketFactory sockets() {
        const std::weak_ptr<HeldJoins> self = weak_from_this();
        return [self]() -> std::unique_ptr<RealtimeSocket> { return std::make_unique<Socket>(self); };
    }

private:
    class Socket : public RealtimeSocket {
    public:
        explicit Socket(std::weak_ptr<HeldJoins> joins) : m_joins(std::move(joins)), m_inner(createQtRealtimeSocket()) {
            m_inner->onOpened = [this] { if (onOpened) onOpened(); };
            m_inner->onText = [this](const QString &t) { if (onText) onText(t); };
            m_inner->onClosed = [this] { if (onClosed) onClosed(); };
            if (auto joins = m_joins.lock()) joins->m_sockets.append(this);
        }
        ~Socket() override {
            if (auto joins = m_joins.lock()) joins->m_sockets.removeAll(this);
        }
        void open(const QUrl &url) override { m_inner->open(url); }
        void sendText(const QString &text) override {
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString name = frame.value(QStringLiteral("topic")).toString().section(QLatin1Char(':'), 1);
            const auto joins = m_joins.lock();
            if (joins && frame.value(QStringLiteral("event")).toString() == QLatin1String("phx_join") && joins->m_names.contains(name)) {
                m_waiting.append({name, text});
                return;
            }
            m_inner->sendText(text);
        }
        void close() override { m_inner->close(); }
        void abort() override { m_inner->abort(); }

        QList<QString> waiting(const QString &name) const {
            QList<QString> out;
            for (const auto &[n, text] : m_waiting)
                if (n == name) out << text;
            return out;
        }
        void send(const QString &name) {
            const QList<QString> frames = waiting(name);
            m_waiting.removeIf([&](const auto &w) { return w.first == name; });
            for (const QString &text : frames) m_inner->sendText(text);
        }

    private:
        std::weak_ptr<HeldJoins> m_joins;
        std::unique_ptr<RealtimeSocket> m_inner;
        QList<std::pair<QString, QString>> m_waiting;  // channel name, frame
    };

    QSet<QString> m_names;
    QList<Socket *> m_sockets;
};
