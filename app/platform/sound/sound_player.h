#pragma once

#include <QString>
#include <functional>
#include <memory>

// One independent player of the application's sound assets (":/assets/" + name). Callers name the
// assets as shipped ("sounds/payment_success.mp3"); what plays is the asset's WAV rendition beside
// it, through Qt's sound effect, which needs neither a media pipeline nor its plugins: a machine
// without them stays silent instead of crashing. A test installs its own factory and hears every
// play.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void stop() = 0;
    // Starts `asset` ("sounds/kitchen_bell.wav") at `volume` (0 to 1); false when it cannot be
    // played (missing asset, no audio output), with one log line saying why.
    virtual bool play(const QString &asset, double volume) = 0;
};

class SoundPlayers {
public:
    SoundPlayers() = delete;
    using Factory = std::function<std::unique_ptr<SoundPlayer>()>;

    // A new player: the installed factory's, else a sound effect on the default output.
    static std::unique_ptr<SoundPlayer> create();
    // Test hook: players made from now on come from `factory` (an empty one restores the
    // sound effect).
    static void setFactoryForTests(Factory factory);

    // The resource that plays for `asset`: ":/assets/sounds/notification.wav" for
    // "sounds/notification.mp3"; a WAV asset is its own rendition.
    static QString renditionOf(const QString &asset);
};
