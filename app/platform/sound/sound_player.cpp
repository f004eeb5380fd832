#include "platform/sound/sound_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace {

SoundPlayers::Factory &installedFactory() {
    static SoundPlayers::Factory factory;
    return factory;
}

class MediaSoundPlayer : public SoundPlayer {
public:
    MediaSoundPlayer() { m_player.setAudioOutput(&m_output); }

    void stop() override { m_player.stop(); }

    bool play(const QString &asset, double volume) override {
        const QString path = QStringLiteral(":/assets/") + asset;
        if (!QFile::exists(path)) return false;
        if (QMediaDevices::defaultAudioOutput().isNull()) return false;
        if (m_player.error() != QMediaPlayer::NoError && m_source == path) m_source.clear();
        if (m_source != path) {
            m_player.setSource(QUrl(QStringLiteral("qrc") + path));
            m_source = path;
        }
        m_output.setVolume(float(volume));
        m_player.setPosition(0);
        m_player.play();
        return m_player.error() == QMediaPlayer::NoError;
    }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
    QString m_source;
};

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayers::create() {
    if (installedFactory()) return installedFactory()();
    return std::make_unique<MediaSoundPlayer>();
}

void SoundPlayers::setFactoryForTests(Factory factory) { installedFactory() = std::move(factory); }
