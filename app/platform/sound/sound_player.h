#pragma once

#include <QString>
#include <functional>
#include <memory>

// One independent player of the application's sound assets (":/assets/" + name). The desktop's
// players come from Qt Multimedia's media player, which plays WAV and MPEG-4 audio alike; a test
// installs its own factory and hears every play.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void stop() = 0;
    // Starts `asset` ("sounds/kitchen_bell.wav") at `volume` (0 to 1); false when it cannot be
    // played (missing asset, no audio output).
    virtual bool play(const QString &asset, double volume) = 0;
};

class SoundPlayers {
public:
    SoundPlayers() = delete;
    using Factory = std::function<std::unique_ptr<SoundPlayer>()>;

    // A new player: the installed factory's, else a media player on the default output.
    static std::unique_ptr<SoundPlayer> create();
    // Test hook: players made from now on come from `factory` (an empty one restores the
    // media player).
    static void setFactoryForTests(Factory factory);
};
