/*
 * Wraps Qt Positioning behind the PositioningModule interface and exports the one function that
 * hands it out. For each fix, requestFix turns the source's signals into a single call of the
 * answer: a shared Pending holds the answer and the connections, and the first signal that settles
 * it cuts them all. Positions and errors leave as the program's own types.
 */
#include "platform/positioning_module.h"

#include <QGeoPositionInfoSource>
#include <memory>

namespace {

class Positioning final : public PositioningModule {
public:
    // Made without a parent, so it lives until it is handed to destroy.
    QGeoPositionInfoSource *createDefaultSource() override { return QGeoPositionInfoSource::createDefaultSource(nullptr); }

    // The delete belongs here, where the class is complete: the interface headers only
    // forward-declare it.
    void destroy(QGeoPositionInfoSource *source) override { delete source; }

    // Judged by the last error, so a source that has reported none counts as open.
    bool closed(const QGeoPositionInfoSource *source) override {
        return source->error() == QGeoPositionInfoSource::ClosedError;
    }

    void requestFix(QGeoPositionInfoSource *source, bool satellitesOnly, int timeoutMs, Answer answer) override {
        struct Pending {
            Answer answer;
            QList<QMetaObject::Connection> connections;
            // The first call wins: an empty `answer` marks a settled request, and later calls
            // return at once.
            void finish(std::optional<GeoPosition> fix, std::optional<Failure> failure) {
                if (!answer) return;
                // Disconnected before the answer runs, because the answer may resume a coroutine
                // that drops the source or asks for another fix.
                for (const QMetaObject::Connection &c : connections) QObject::disconnect(c);
                // The member is emptied before the call, so a signal raised from inside the answer
                // finds the request settled.
                std::exchange(answer, {})(std::move(fix), failure);
            }
        };
        // Each slot below holds a share, which keeps the request alive after this method has
        // returned.
        auto pending = std::make_shared<Pending>();
        pending->answer = std::move(answer);
        pending->connections << QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                                                 [pending](const QGeoPositionInfo &info) {
                                                     // An invalid update settles nothing; the wait goes
                                                     // on.
                                                     if (!info.isValid()) return;
                                                     GeoPosition p;
                                                     p.latitude = info.coordinate().latitude();
                                                     p.longitude = info.coordinate().longitude();
                                                     // A source that states no accuracy yields 0, which
                                                     // therefore means unknown, not exact.
                                                     p.accuracyMetres = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                                                            ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                                                            : 0.0;
                                                     p.time = info.timestamp();
                                                     pending->finish(p, std::nullopt);
                                                 });
        pending->connections << QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                                                 [pending](QGeoPositionInfoSource::Error e) {
                                                     switch (e) {
                                                     case QGeoPositionInfoSource::NoError: return;
                                                     case QGeoPositionInfoSource::AccessError:
                                                         return pending->finish(std::nullopt, Failure::Access);
                                                     case QGeoPositionInfoSource::ClosedError:
                                                         return pending->finish(std::nullopt, Failure::Closed);
                                                     case QGeoPositionInfoSource::UpdateTimeoutError:
                                                         return pending->finish(std::nullopt, Failure::Timeout);
                                                     default: return pending->finish(std::nullopt, Failure::Other);
                                                     }
                                                 });
        // The source may be gone before it answers: the wait ends as a failure then.
        pending->connections << QObject::connect(source, &QObject::destroyed,
                                                 [pending] { pending->finish(std::nullopt, Failure::Other); });
        // Medium lets the service combine Wi-Fi, cell and satellites, as a phone's balanced fix does.
        source->setPreferredPositioningMethods(satellitesOnly ? QGeoPositionInfoSource::SatellitePositioningMethods
                                                              : QGeoPositionInfoSource::AllPositioningMethods);
        // Comes last, with all slots connected and the methods chosen: an error raised while the
        // request starts would otherwise go unheard.
        source->requestUpdate(timeoutMs);
    }
};

}  // namespace

// C linkage keeps the name unmangled, as openLazyModule looks it up by that text.
extern "C" Q_DECL_EXPORT void *melvora_module_interface() {
    static Positioning module;
    // Cast to the interface first: lazyModule casts the void pointer straight back to
    // PositioningModule, which holds only if it was made from that type.
    return static_cast<PositioningModule *>(&module);
}
