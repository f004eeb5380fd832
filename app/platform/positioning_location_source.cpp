/*
 * Opens the positioning module on first use, keeps the source made with it and turns the module's
 * callback into something a coroutine can await. currentPosition shares a Fix with the callback,
 * which fills it and resumes the coroutine; that then returns the position or throws a
 * LocationError. A refusal stays in m_denied for the permission calls until a later fix succeeds.
 */
#include <coroutine>
#include <memory>

#include "core/utils/await_guard.h"
#include "platform/lazy_module.h"
#include "platform/location_source.h"
#include "platform/positioning_module.h"

namespace {

// Owned jointly by the coroutine and the callback, so neither depends on the other still being
// there.
struct Fix {
    bool done = false;
    std::optional<GeoPosition> position;
    std::optional<PositioningModule::Failure> failure;
    std::coroutine_handle<> waiter;
};

struct FixAwaiter {
    std::shared_ptr<Fix> fix;
    // True when the answer came while requestFix was still running; suspending then would wait for
    // a resume that has already been missed.
    bool await_ready() const noexcept { return fix->done; }
    void await_suspend(std::coroutine_handle<> h) const noexcept { fix->waiter = h; }
    void await_resume() const noexcept {}
};

}  // namespace

PositioningModule *PositioningModule::get() { return lazyModule<PositioningModule>("mv_module_positioning"); }

// Goes through the module because the source's class is incomplete here.
void PositioningLocationSource::Dropper::operator()(QGeoPositionInfoSource *source) const {
    if (source && module) module->destroy(source);
}

PositioningLocationSource::PositioningLocationSource(SourceFactory factory) : m_factory(std::move(factory)) {}

PositioningLocationSource::~PositioningLocationSource() = default;

QGeoPositionInfoSource *PositioningLocationSource::source() const {
    if (!m_made) {
        // Set before the attempt, so a missing module or source is not looked for again and null
        // stays the answer.
        m_made = true;
        if (PositioningModule *module = PositioningModule::get())
            m_source = std::unique_ptr<QGeoPositionInfoSource, Dropper>(m_factory ? m_factory() : module->createDefaultSource(),
                                                                        Dropper{module});
    }
    return m_source.get();
}

bool PositioningLocationSource::serviceEnabled() const {
    QGeoPositionInfoSource *s = source();
    // Asking this makes the source if need be. Where there is a source, its deleter holds a
    // module, so the pointer is not null here.
    return s && !m_source.get_deleter().module->closed(s);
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
    m_source.get_deleter().module->requestFix(
        s, request.accuracy == PositionRequest::Accuracy::High, int(request.timeout.count()),
        [fix](std::optional<GeoPosition> position, std::optional<PositioningModule::Failure> failure) {
            fix->done = true;
            fix->position = std::move(position);
            fix->failure = failure;
            // The handle is cleared before resuming. Without a waiter, `done` alone carries the
            // answer to await_ready.
            if (auto h = std::exchange(fix->waiter, {})) h.resume();
        });
    // This object may be gone when the wait ends, so m_denied is touched only while the guard
    // holds.
    const AwaitGuard guard(this);
    FixAwaiter answered{fix};  // named: GCC 12 destroys a co_awaited temporary twice
    co_await answered;
    if (fix->position) {
        if (guard) m_denied = false;
        co_return *fix->position;
    }
    // An answer with neither position nor failure counts as Other.
    switch (fix->failure.value_or(PositioningModule::Failure::Other)) {
    case PositioningModule::Failure::Access:
        // Remembered for the next permission check, as a desktop shows a refusal only through a
        // failed fix.
        if (guard) m_denied = true;
        throw LocationError(LocationError::Kind::Denied, "access to the position was refused");
    case PositioningModule::Failure::Closed:
        throw LocationError(LocationError::Kind::Off, "the position service is off");
    case PositioningModule::Failure::Timeout:
        throw LocationError(LocationError::Kind::Failed, "TimeoutException");
    case PositioningModule::Failure::Other: break;
    }
    throw LocationError(LocationError::Kind::Failed, "the position service failed");
}
