/*
 * Maps an asset name to its WAV resource and plays it through a module opened on demand, logging
 * and answering false on failure. `SoundPlayers::create` chooses between that player and an
 * installed factory.
 */
#include "platform/sound/sound_player.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include "platform/lazy_module.h"
#include "platform/sound/sound_effect_module.h"

namespace {

SoundPlayers::Factory &installedFactory() {
    static SoundPlayers::Factory factory;
    return factory;
}

// A sound effect of Qt Multimedia, whose module is opened with the first sound played.
class EffectSoundPlayer : public SoundPlayer {
public:
    void stop() override {
        if (m_effect) m_effect->stop();
    }

    bool play(const QString &asset, double volume) override {
        const QString path = SoundPlayers::renditionOf(asset);
        // Checked before the module is asked for, so a missing asset never opens the audio
        // library.
        if (!QFile::exists(path)) {
            qWarning().noquote() << "[Sound] " + asset + ": no playable file " + path;
            return false;
        }
        // The effect is kept for later plays; when the module is missing it stays null and the
        // next play asks again.
        if (!m_effect) {
            SoundEffectModule *module = SoundEffectModule::get();
            if (!module) {
                qWarning().noquote() << "[Sound] " + asset + ": no audio library, silent";
                return false;
            }
            m_effect = module->create();
        }
        if (const std::optional<QString> failure = m_effect->play(path, volume)) {
            qWarning().noquote() << "[Sound] " + asset + ": " + *failure;
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<SoundEffectModule::Effect> m_effect;
};

}  // namespace

SoundEffectModule *SoundEffectModule::get() { return lazyModule<SoundEffectModule>("mv_module_sound_effect"); }

std::unique_ptr<SoundPlayer> SoundPlayers::create() {
    // An empty std::function tests false, which is how an empty factory brings the real player
    // back.
    if (installedFactory()) return installedFactory()();
    return std::make_unique<EffectSoundPlayer>();
}

void SoundPlayers::setFactoryForTests(Factory factory) { installedFactory() = std::move(factory); }

QString SoundPlayers::renditionOf(const QString &asset) {
    const QFileInfo info(asset);
    // QFileInfo gives "." for a bare name, so "bell.mp3" becomes ":/assets/bell.wav".
    const QString folder = info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/');
    // completeBaseName drops only the last suffix: "sounds/a.b.mp3" gives
    // ":/assets/sounds/a.b.wav".
    return QStringLiteral(":/assets/") + folder + info.completeBaseName() + QStringLiteral(".wav");
}
