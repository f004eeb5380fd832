/*
 * Parses one settings text into a fixed state and position at construction, and answers the
 * permission and position calls from them. A text that fits no form leaves the state at Off.
 */
#include "platform/location_source.h"

#include <QStringList>
#include <cmath>
#include <coroutine>
#include <stdexcept>

namespace {

// Never resumes: a position service that stays silent.
struct Silence {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

}  // namespace

SettingsLocationSource::SettingsLocationSource(QString value) {
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("off")) return;
    if (v == QLatin1String("denied")) {
        m_state = State::Denied;
        return;
    }
    if (v == QLatin1String("silent")) {
        m_state = State::Silent;
        return;
    }
    const QStringList parts = v.split(QLatin1Char(','));
    bool okLat = false, okLng = false;
    // value() gives an empty string for a missing part, so "10.5" alone fails the number check
    // instead of reading past the list.
    const double lat = parts.value(0).trimmed().toDouble(&okLat);
    const double lng = parts.value(1).trimmed().toDouble(&okLng);
    // "91,10" is refused because latitude ends at 90, while "10,91" passes.
    if (parts.size() < 2 || !okLat || !okLng || std::abs(lat) > 90 || std::abs(lng) > 180) return;
    m_state = State::Position;
    m_position.latitude = lat;
    m_position.longitude = lng;
    // "10.5,106.7" gets 10 m, "10.5,106.7,25" gets 25.
    m_position.accuracyMetres = parts.size() > 2 ? parts[2].trimmed().toDouble() : 10.0;
}

QCoro::Task<LocationSource::Permission> SettingsLocationSource::checkPermission() {
    co_return m_state == State::Denied ? Permission::Denied : Permission::Granted;
}

QCoro::Task<LocationSource::Permission> SettingsLocationSource::requestPermission() {
    // A refusal is final once asked for, where the plain check above answers Denied.
    co_return m_state == State::Denied ? Permission::DeniedForever : Permission::Granted;
}

QCoro::Task<GeoPosition> SettingsLocationSource::currentPosition(PositionRequest) {
    // Read before the wait: the answer is fixed from the start.
    const State state = m_state;
    const GeoPosition position = m_position;
    if (state == State::Silent) {
        const Silence silence;
        // The handle is not kept, so nothing resumes this coroutine.
        co_await silence;
    }
    // Off and Denied both end here.
    if (state != State::Position) throw std::runtime_error("location unavailable");
    co_return position;
}
