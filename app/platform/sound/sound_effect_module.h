#pragma once

#include <QString>
#include <memory>
#include <optional>

// What the sound player asks of Qt Multimedia, answered by the module that links it
// (platform/sound/effect), opened with the first sound played.
class SoundEffectModule {
public:
    // One sound effect on the default output.
    class Effect {
    public:
        virtual ~Effect() = default;
        virtual void stop() = 0;
        // Starts the WAV resource at `path` (":/assets/sounds/x.wav") at `volume` (0 to 1); why
        // not when it cannot be played.
        virtual std::optional<QString> play(const QString &path, double volume) = 0;
    };

    virtual std::unique_ptr<Effect> create() = 0;

    // The module, opened once; nullptr when it cannot be.
    static SoundEffectModule *get();

protected:
    ~SoundEffectModule() = default;
};
