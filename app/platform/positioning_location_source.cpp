#include <QGeoPositionInfoSource>
#include <coroutine>
#include <memory>

#include "core/utils/await_guard.h"
#include "platform/location_source.h"

namespace {

struct Fix {
    bool done = false;
    std::optional<GeoPosition> position;
    std::optional<QGeoPositionInfoSource::Error> error;
    std::coroutine_handle<> waiter;
    QList<QMetaObject::Connection> connections;

    void finish() {
        if (done) return;
        done = true;
        for (const QMetaObject::Connection &c : connections) QObject::disconnect(c);
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct FixAwaiter {
    std::shared_ptr<Fix> fix;
    bool await_ready() const noexcept { return fix->done; }
    void await_suspend(std::coroutine_handle<> h) const noexcept { fix->waiter = h; }
    void await_resume() const noexcept {}
};

// Medium lets the service combine Wi-Fi, cell and satellites, as a phone's balanced fix does.
QGeoPositionInfoSource::PositioningMethods methodsFor(PositionRequest::Accuracy accuracy) {
    return accuracy == PositionRequest::Accuracy::High ? QGeoPositionInfoSource::SatellitePositioningMethods
                                                       : QGeoPositionInfoSource::AllPositioningMethods;
}

}  // namespace

PositioningLocationSource::PositioningLocationSource(SourceFactory factory) : m_factory(std::move(factory)) {
    if (!m_factory) m_factory = [] { return QGeoPositionInfoSource::createDefaultSource(nullptr); };
}

PositioningLocationSource::~PositioningLocationSource() = default;

QGeoPositionInfoSource *PositioningLocationSource::source() const {
    if (!m_made) {
        m_made = true;
        m_source.reset(m_factory());
    }
    return m_source.get();
}

bool PositioningLocationSource::serviceEnabled() const {
    QGeoPositionInfoSource *s = source();
    return s && s->error() != QGeoPositionInfoSource::ClosedError;
}

QCoro::Task<LocationSource::Permission> PositioningLocationSource::checkPermission() {
    co_return m_denied ? Permission::Denied : Permission::Granted;
}

QCoro::Task<LocationSource::Permission> PositioningLocationSource::requestPermission() {
    // Nothing to ask on a desktop: a refusal stays until the system's settings change.
    co_return m_denied ? Permission::DeniedForever : Permission::Granted;
}

QCoro::Task<GeoPosition> PositioningLocationSource::currentPosition(PositionRequest request) {
    QGeoPositionInfoSource *s = source();
    if (!s) throw LocationError(LocationError::Kind::Off, "no position service on this device");
    auto fix = std::make_shared<Fix>();
    fix->connections << QObject::connect(s, &QGeoPositionInfoSource::positionUpdated, s, [fix](const QGeoPositionInfo &info) {
        if (!info.isValid()) return;
        GeoPosition p;
        p.latitude = info.coordinate().latitude();
        p.longitude = info.coordinate().longitude();
        p.accuracyMetres = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                               ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                               : 0.0;
        p.time = info.timestamp();
        fix->position = p;
        fix->finish();
    });
    fix->connections << QObject::connect(s, &QGeoPositionInfoSource::errorOccurred, s, [fix](QGeoPositionInfoSource::Error e) {
        if (e == QGeoPositionInfoSource::NoError) return;
        fix->error = e;
        fix->finish();
    });
    // The source may be gone before it answers: the wait ends as a failure then.
    fix->connections << QObject::connect(s, &QObject::destroyed, [fix] { fix->finish(); });
    s->setPreferredPositioningMethods(methodsFor(request.accuracy));
    s->requestUpdate(int(request.timeout.count()));
    const AwaitGuard guard(this);
    FixAwaiter answered{fix};  // named: GCC 12 destroys a co_awaited temporary twice
    co_await answered;
    if (fix->position) {
        if (guard) m_denied = false;
        co_return *fix->position;
    }
    switch (fix->error.value_or(QGeoPositionInfoSource::UnknownSourceError)) {
    case QGeoPositionInfoSource::AccessError:
        if (guard) m_denied = true;
        throw LocationError(LocationError::Kind::Denied, "access to the position was refused");
    case QGeoPositionInfoSource::ClosedError:
        throw LocationError(LocationError::Kind::Off, "the position service is off");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        throw LocationError(LocationError::Kind::Failed, "TimeoutException");
    default:
        throw LocationError(LocationError::Kind::Failed, "the position service failed");
    }
}
