#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracyMetres = 0;
    QDateTime time;
};

// The device's position service: whether it is on, the permission, and one position fix.
class LocationSource {
public:
    enum class Permission { Granted, Denied, DeniedForever };

    virtual ~LocationSource() = default;
    virtual bool serviceEnabled() const = 0;
    virtual QCoro::Task<Permission> checkPermission() = 0;
    virtual QCoro::Task<Permission> requestPermission() = 0;
    // One fix; fails when none can be had. A source may also never answer: callers bound the wait.
    virtual QCoro::Task<GeoPosition> currentPosition() = 0;
};

// Where no position service exists: a fixed answer from the installation settings. The value is
// "lat,lng" or "lat,lng,accuracy" for a position, or "denied", "off" or "silent"; empty is "off".
class SettingsLocationSource : public LocationSource {
public:
    explicit SettingsLocationSource(QString value);

    bool serviceEnabled() const override { return m_state != State::Off; }
    QCoro::Task<Permission> checkPermission() override;
    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<GeoPosition> currentPosition() override;

private:
    enum class State { Position, Denied, Off, Silent };
    State m_state = State::Off;
    GeoPosition m_position;
};
