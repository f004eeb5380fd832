#include "platform/sound/sound_player.h"

#include <QAudioDevice>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

SoundPlayers::Factory &installedFactory() {
    static SoundPlayers::Factory factory;
    return factory;
}

// QSoundEffect decodes the WAV itself and writes to the audio output directly. A media player
// would build a GStreamer pipeline, and Qt 6.4 crashes when that pipeline's elements are missing.
class EffectSoundPlayer : public SoundPlayer {
public:
    void stop() override {
        if (m_effect) m_effect->stop();
    }

    bool play(const QString &asset, double volume) override {
        const QString path = SoundPlayers::renditionOf(asset);
        if (!QFile::exists(path)) {
            qWarning().noquote() << "[Sound] " + asset + ": no playable file " + path;
            return false;
        }
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            qWarning().noquote() << "[Sound] " + asset + ": no audio output, silent";
            return false;
        }
        if (!m_effect || m_device != output) {
            m_effect = std::make_unique<QSoundEffect>(output);
            m_device = output;
            m_source.clear();
        }
        if (m_source != path || m_effect->status() == QSoundEffect::Error) {
            m_effect->setSource(QUrl(QStringLiteral("qrc") + path));
            m_source = path;
        }
        m_effect->setVolume(float(volume));
        m_effect->stop();
        m_effect->play();
        if (m_effect->status() == QSoundEffect::Error) {
            qWarning().noquote() << "[Sound] " + asset + ": the sound cannot be read, silent";
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
    QAudioDevice m_device;
    QString m_source;
};

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayers::create() {
    if (installedFactory()) return installedFactory()();
    return std::make_unique<EffectSoundPlayer>();
}

void SoundPlayers::setFactoryForTests(Factory factory) { installedFactory() = std::move(factory); }

QString SoundPlayers::renditionOf(const QString &asset) {
    const QFileInfo info(asset);
    const QString folder = info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/');
    return QStringLiteral(":/assets/") + folder + info.completeBaseName() + QStringLiteral(".wav");
}
