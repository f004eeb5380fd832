/*
 * Drives the real sound player to check that shipped sounds map to WAV resources, that many
 * players can run side by side, and that a missing asset is only a warning. The run without
 * GStreamer plugins starts this same program again as a child with two of its test functions, so a
 * crash or a hang there becomes a result to check. The mapping and playback tests share one list
 * of sounds, which the mapping rows pick from by position.
 */
#include <QAudioDevice>
#include <QMediaDevices>
#include <QtTest>
#include <vector>

#include "platform/sound/sound_player.h"
#include "tests/platform/without_gstreamer.h"

// The real player, not a recorder: whatever the machine lacks, a sound is silent or plays, and the
// process lives on.
class TestSoundPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyShippedSoundHasARendition_data();
    void everyShippedSoundHasARendition();
    void playsEverySoundRepeatedlyAndInParallel();
    void livesWithoutGStreamerPlugins();
    void aMissingAssetIsSilent();
};

namespace {

const QStringList kShipped = {QStringLiteral("sounds/payment_success.mp3"), QStringLiteral("sounds/notification.mp3"),
                              QStringLiteral("sounds/kitchen_alarm.m4a"), QStringLiteral("sounds/kitchen_bell.wav")};

}  // namespace

void TestSoundPlayer::everyShippedSoundHasARendition_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("rendition");
    QTest::newRow("payment") << kShipped[0] << QStringLiteral(":/assets/sounds/payment_success.wav");
    QTest::newRow("new order") << kShipped[1] << QStringLiteral(":/assets/sounds/notification.wav");
    QTest::newRow("kitchen alarm") << kShipped[2] << QStringLiteral(":/assets/sounds/kitchen_alarm.wav");
    QTest::newRow("kitchen bell") << kShipped[3] << QStringLiteral(":/assets/sounds/kitchen_bell.wav");
}

void TestSoundPlayer::everyShippedSoundHasARendition() {
    QFETCH(QString, asset);
    QFETCH(QString, rendition);
    QCOMPARE(SoundPlayers::renditionOf(asset), rendition);
    QFile file(rendition);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(rendition));
    // A WAV file opens with "RIFF", four bytes of size, then "WAVE", so twelve bytes are enough to
    // check the content and not just the name.
    const QByteArray head = file.read(12);
    QVERIFY(head.startsWith("RIFF"));
    QCOMPARE(head.mid(8, 4), QByteArray("WAVE"));
}

void TestSoundPlayer::playsEverySoundRepeatedlyAndInParallel() {
    const bool hasOutput = !QMediaDevices::defaultAudioOutput().isNull();
    std::vector<std::unique_ptr<SoundPlayer>> players;
    // Twelve players for four sounds: with i % 4 below, three players share each sound in every
    // round.
    for (int i = 0; i < 3 * int(kShipped.size()); ++i) players.push_back(SoundPlayers::create());
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < players.size(); ++i) {
            const QString asset = kShipped[int(i % kShipped.size())];
            // Without an output nothing can play; with one every shipped sound does.
            QCOMPARE(players[i]->play(asset, 0.1 + 0.1 * round), hasOutput);
        }
        QTest::qWait(50);
        // Stopping only after rounds 1 and 3 means that rounds 1 and 3 call play() on players that
        // were not stopped since the last call.
        if (round % 2) for (auto &p : players) p->stop();
    }
    players.clear();
    // Running the event loop once more lets work left over from the destroyed players surface
    // inside this test.
    QTest::qWait(50);
}

void TestSoundPlayer::livesWithoutGStreamerPlugins() {
    const ChildRun run = runWithoutGStreamerPlugins({QStringLiteral("playsEverySoundRepeatedlyAndInParallel"), QStringLiteral("aMissingAssetIsSilent")});
    QVERIFY2(run.finished, "the player hung without plugins");
    QVERIFY2(!run.crashed && run.exitCode == 0, run.output.constData());
    // QtTest also counts initTestCase and cleanupTestCase, so two functions give four passes. A
    // child that ran nothing would not match.
    QVERIFY(run.output.contains("Totals: 4 passed, 0 failed"));
}

void TestSoundPlayer::aMissingAssetIsSilent() {
    const std::unique_ptr<SoundPlayer> player = SoundPlayers::create();
    // QtTest also fails the test if this warning does not arrive. The path shows the .mp3 name
    // already turned into its .wav rendition.
    QTest::ignoreMessage(QtWarningMsg, "[Sound] sounds/none.mp3: no playable file :/assets/sounds/none.wav");
    QVERIFY(!player->play(QStringLiteral("sounds/none.mp3"), 1.0));
    // stop() must be harmless when nothing was started.
    player->stop();
}

QTEST_MAIN(TestSoundPlayer)
#include "test_sound_player.moc"
