#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracyMetres = 0;
    QDateTime time;
};

// What a fix is asked for: how precise, and how long the service may take. Clock-in asks a
// medium fix within 5 s; the store's own point, which every clock-in is then measured against,
// a high one within 12 s.
struct PositionRequest {
    enum class Accuracy { Medium, High };
    Accuracy accuracy = Accuracy::Medium;
    std::chrono::milliseconds timeout{5000};
};

// Why a fix failed, when the service could tell: it is off, access was refused, or no fix came.
class LocationError : public std::runtime_error {
public:
    enum class Kind { Off, Denied, Failed };
    LocationError(Kind kind, const std::string &what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The device's position service: whether it is on, the permission, and one position fix. A fix
// may come after its source has gone: the source is an AwaitOwner for that.
class LocationSource : public AwaitOwner {
public:
    enum class Permission { Granted, Denied, DeniedForever };

    virtual ~LocationSource() = default;
    virtual bool serviceEnabled() const = 0;
    virtual QCoro::Task<Permission> checkPermission() = 0;
    virtual QCoro::Task<Permission> requestPermission() = 0;
    // One fix as asked; fails when none can be had. A source may also never answer: callers bound
    // the wait.
    virtual QCoro::Task<GeoPosition> currentPosition(PositionRequest request) = 0;
};

// Where no position service exists: a fixed answer from the installation settings. The value is
// "lat,lng" or "lat,lng,accuracy" for a position, or "denied", "off" or "silent"; empty is "off".
class SettingsLocationSource : public LocationSource {
public:
    explicit SettingsLocationSource(QString value);

    bool serviceEnabled() const override { return m_state != State::Off; }
    QCoro::Task<Permission> checkPermission() override;
    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<GeoPosition> currentPosition(PositionRequest request) override;

private:
    enum class State { Position, Denied, Off, Silent };
    State m_state = State::Off;
    GeoPosition m_position;
};

class QGeoPositionInfoSource;
class PositioningModule;

// The system's position service through Qt Positioning, which is opened with the first position
// asked for (platform/positioning_module.h). A desktop asks no permission up front: access is
// known to be refused only when a fix fails with an access error, which the next permission check
// then reports.
class PositioningLocationSource : public LocationSource {
public:
    // Makes the source (the caller owns it); nullptr when the system has none. The default is
    // QGeoPositionInfoSource::createDefaultSource.
    using SourceFactory = std::function<QGeoPositionInfoSource *()>;

    explicit PositioningLocationSource(SourceFactory factory = {});
    ~PositioningLocationSource() override;

    bool serviceEnabled() const override;
    QCoro::Task<Permission> checkPermission() override;
    QCoro::Task<Permission> requestPermission() override;
    // Asks the source for the methods of the request's accuracy (satellites alone for a high one;
    // a source without them uses what it has) and for a fix within its time-out. Throws
    // LocationError: Off without a source (or without Qt Positioning) or when it is closed, Denied
    // on refused access, Failed when no fix came in its time.
    QCoro::Task<GeoPosition> currentPosition(PositionRequest request) override;

private:
    QGeoPositionInfoSource *source() const;

    struct Dropper {
        PositioningModule *module;
        void operator()(QGeoPositionInfoSource *source) const;
    };

    SourceFactory m_factory;
    mutable std::unique_ptr<QGeoPositionInfoSource, Dropper> m_source;
    mutable bool m_made = false;
    bool m_denied = false;
};
