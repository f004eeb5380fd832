#pragma once

#include <functional>
#include <optional>

#include "platform/location_source.h"

class QGeoPositionInfoSource;

// What PositioningLocationSource asks of Qt Positioning, answered by the module that links it
// (platform/positioning), opened with the first position asked for.
class PositioningModule {
public:
    enum class Failure { Access, Closed, Timeout, Other };
    // Exactly one of the two.
    using Answer = std::function<void(std::optional<GeoPosition> fix, std::optional<Failure> failure)>;

    // The system's source; nullptr when it has none.
    virtual QGeoPositionInfoSource *createDefaultSource() = 0;
    virtual void destroy(QGeoPositionInfoSource *source) = 0;
    virtual bool closed(const QGeoPositionInfoSource *source) = 0;
    // Asks `source` for one fix within `timeoutMs`, from satellites alone when `satellitesOnly`
    // (else from every method it has). `answer` is called once: with the fix, with why none came,
    // or with Other when the source goes first; a source may also never answer.
    virtual void requestFix(QGeoPositionInfoSource *source, bool satellitesOnly, int timeoutMs, Answer answer) = 0;

    // The module, opened once; nullptr when it cannot be.
    static PositioningModule *get();

protected:
    ~PositioningModule() = default;
};
