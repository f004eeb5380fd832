/*
 * Plays one WAV resource at a time per effect and hands its factory to the program through an
 * exported C function. An effect keeps its decoded sound between plays and rebuilds it only when
 * the output device or the path changes.
 */
#include "platform/sound/sound_effect_module.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

// QSoundEffect decodes the WAV itself and writes to the audio output directly. A media player
// would build a GStreamer pipeline, and Qt 6.4 crashes when that pipeline's elements are missing.
class QtEffect final : public SoundEffectModule::Effect {
public:
    void stop() override {
        if (m_effect) m_effect->stop();
    }

    std::optional<QString> play(const QString &path, double volume) override {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) return QStringLiteral("no audio output, silent");
        if (!m_effect || m_device != output) {
            m_effect = std::make_unique<QSoundEffect>(output);
            m_device = output;
            // The new effect has nothing loaded; clearing the path forces setSource below.
            m_source.clear();
        }
        // After an error the same path is loaded again instead of staying silent for good.
        if (m_source != path || m_effect->status() == QSoundEffect::Error) {
            // ":/assets/sounds/x.wav" becomes "qrc:/assets/sounds/x.wav", the URL form of a
            // resource path.
            m_effect->setSource(QUrl(QStringLiteral("qrc") + path));
            m_source = path;
        }
        m_effect->setVolume(float(volume));
        // Restarts a sound that is still playing.
        m_effect->stop();
        m_effect->play();
        if (m_effect->status() == QSoundEffect::Error) return QStringLiteral("the sound cannot be read, silent");
        return std::nullopt;
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
    QAudioDevice m_device;
    QString m_source;
};

class Module final : public SoundEffectModule {
public:
    std::unique_ptr<SoundEffectModule::Effect> create() override { return std::make_unique<QtEffect>(); }
};

}  // namespace

extern "C" Q_DECL_EXPORT void *melvora_module_interface() {
    static Module module;
    // The cast comes before the pointer loses its type, so the receiver must cast back to exactly
    // SoundEffectModule.
    return static_cast<SoundEffectModule *>(&module);
}
