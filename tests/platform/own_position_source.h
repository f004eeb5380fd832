#pragma once

#include <QDateTime>
#include <QGeoPositionInfoSource>
#include <QTimer>

// A position service of our own behind Qt's interface: it answers each request, on the next turn
// of the event loop, with the fix or the error it was given, as the system's service would, and
// keeps what the request asked of it.
class OwnPositionSource : public QGeoPositionInfoSource {
public:
    explicit OwnPositionSource(Error answer, QGeoCoordinate at = {}) : QGeoPositionInfoSource(nullptr), m_answer(answer), m_at(at) {}
    int requests = 0;
    // What the last request asked: its time-out and the methods preferred when it was made.
    int lastTimeoutMs = -1;
    PositioningMethods methodsAsked = NoPositioningMethods;

    void setUpdateInterval(int) override {}
    QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return m_last; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int timeoutMs) override {
        ++requests;
        lastTimeoutMs = timeoutMs;
        methodsAsked = preferredPositioningMethods();
        QTimer::singleShot(0, this, [this] {
            if (m_answer != NoError) {
                m_last = m_answer;
                emit errorOccurred(m_answer);
                return;
            }
            emit positionUpdated(QGeoPositionInfo(m_at, QDateTime::currentDateTimeUtc()));
        });
    }

private:
    Error m_answer;
    QGeoCoordinate m_at;
    Error m_last = NoError;
};
