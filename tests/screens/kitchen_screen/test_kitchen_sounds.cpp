// The kitchen's sounds: who hears them, the mute flag, the players used, and the touch feedback
// when a sound cannot be played. All on the test clock.
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "platform/haptics.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"

using namespace std::chrono_literals;
using namespace kitchen_test;

// Each sound test starts a coroutine-like call through detach and then reads two records: m_log
// for what reached the players and m_haptics for touch feedback. The service keeps its players and
// mute flag in static state, so init and cleanup reset them around every test function and data
// row.
class TestKitchenSounds : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roleTest_data();
    void roleTest();
    void bellStopsThenPlays();
    void doneRingsTwice350msApart();
    void mutedSilencesBellAndDoneButNotTheAlarm();
    void alarmHasItsOwnPlayer();
    void fallbacks();

private:
    std::unique_ptr<ScopedTestClock> m_clock;
    std::shared_ptr<PlayLog> m_log;
    QList<HapticFeedback> m_haptics;
};

void TestKitchenSounds::init() {
    m_clock = std::make_unique<ScopedTestClock>();
    m_log = recordSounds();
    // Players are reused between plays, so one kept from an earlier test would not come from the
    // factory recordSounds has just installed, and the count in made would be off.
    KitchenSoundService::resetPlayersForTests();
    KitchenSoundService::muted = false;
    m_haptics.clear();
    Haptics::setListenerForTests([this](HapticFeedback f) { m_haptics << f; });
}

// Runs after a failed test too. The listener captures this and the other hooks are process-wide,
// so they are taken out here; the clock goes last.
void TestKitchenSounds::cleanup() {
    Haptics::setListenerForTests({});
    SoundPlayers::setFactoryForTests({});
    KitchenSoundService::resetPlayersForTests();
    KitchenSoundService::muted = false;
    m_clock.reset();
}

void TestKitchenSounds::roleTest_data() {
    QTest::addColumn<std::optional<QString>>("role");
    QTest::addColumn<bool>("plays");
    QTest::newRow("Bếp trưởng") << std::optional<QString>("Bếp trưởng") << true;
    QTest::newRow("kitchen") << std::optional<QString>("kitchen") << true;
    // Contains the same word as the first row yet expects silence, so a plain search for "bếp" is
    // not enough.
    QTest::newRow("Quản lý bếp: the manager wins") << std::optional<QString>("Quản lý bếp") << false;
    QTest::newRow("Thu ngân") << std::optional<QString>("Thu ngân") << false;
    // No value and an empty string are separate rows because the optional tells them apart; both
    // stay silent.
    QTest::newRow("missing") << std::optional<QString>() << false;
    QTest::newRow("empty") << std::optional<QString>("") << false;
}

void TestKitchenSounds::roleTest() {
    QFETCH(std::optional<QString>, role);
    QFETCH(bool, plays);
    QCOMPARE(shouldPlayKitchenSoundsForRole(role), plays);
}

void TestKitchenSounds::bellStopsThenPlays() {
    detach(KitchenSoundService::playBell(), QStringLiteral("test"));
    // One stop is expected even for the first bell. The clock is not advanced, so the play must
    // already have happened when detach returns.
    QCOMPARE(m_log->stops, 1);
    QCOMPARE(m_log->plays.size(), size_t(1));
    QCOMPARE(m_log->plays[0].asset, QStringLiteral("sounds/kitchen_bell.wav"));
    QCOMPARE(m_log->plays[0].volume, 0.85);
    QVERIFY(m_haptics.isEmpty());
}

void TestKitchenSounds::doneRingsTwice350msApart() {
    detach(KitchenSoundService::playDone(), QStringLiteral("test"));
    QCOMPARE(m_log->plays.size(), size_t(1));
    // 349 ms plus 1 ms pins the second ring to exactly 350 ms after the first.
    m_clock->get().advance(349ms);
    QCOMPARE(m_log->plays.size(), size_t(1));
    m_clock->get().advance(1ms);
    QCOMPARE(m_log->plays.size(), size_t(2));
    QCOMPARE(m_log->plays[0].player, m_log->plays[1].player);
    QCOMPARE(m_log->plays[1].volume, 0.6);
    // Two rings give a single light impact, while the bell gives none when it plays.
    QCOMPARE(m_haptics, QList<HapticFeedback>{HapticFeedback::LightImpact});
}

void TestKitchenSounds::mutedSilencesBellAndDoneButNotTheAlarm() {
    KitchenSoundService::muted = true;
    detach(KitchenSoundService::playBell(), QStringLiteral("test"));
    detach(KitchenSoundService::playDone(), QStringLiteral("test"));
    // One second is well past the 350 ms gap, so a late second ring would show up too.
    m_clock->get().advance(1s);
    QVERIFY(m_log->plays.empty());
    detach(KitchenSoundService::playAlarm(), QStringLiteral("test"));
    QCOMPARE(m_log->plays.size(), size_t(1));
    QCOMPARE(m_log->plays[0].asset, QStringLiteral("sounds/kitchen_alarm.m4a"));
    QCOMPARE(m_log->plays[0].volume, 1.0);
}

void TestKitchenSounds::alarmHasItsOwnPlayer() {
    detach(KitchenSoundService::playBell(), QStringLiteral("test"));
    detach(KitchenSoundService::playAlarm(), QStringLiteral("test"));
    detach(KitchenSoundService::playAlarm(), QStringLiteral("test"));
    // Three plays come from two players: one for the bell, and one that both alarms share.
    QCOMPARE(m_log->made, 2);
    QCOMPARE(m_log->stops, 1);  // the alarm is not stopped before it plays
    QVERIFY(m_log->plays[0].player != m_log->plays[1].player);
}

void TestKitchenSounds::fallbacks() {
    m_log->fail = true;
    detach(KitchenSoundService::playBell(), QStringLiteral("test"));
    QCOMPARE(m_haptics, QList<HapticFeedback>{HapticFeedback::HeavyImpact});
    m_haptics.clear();
    detach(KitchenSoundService::playDone(), QStringLiteral("test"));
    QCOMPARE(m_haptics, QList<HapticFeedback>{HapticFeedback::LightImpact});
    m_haptics.clear();
    detach(KitchenSoundService::playAlarm(), QStringLiteral("test"));
    QCOMPARE(m_haptics, QList<HapticFeedback>{HapticFeedback::Vibrate});
    // Playing done was called at the same clock time, so its 350 ms mark has passed by now; the
    // count of 1 shows that its second ring adds no touch. The alarm's second vibration comes at
    // 400 ms.
    m_clock->get().advance(399ms);
    QCOMPARE(m_haptics.size(), 1);
    m_clock->get().advance(1ms);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(m_haptics, (QList<HapticFeedback>{HapticFeedback::Vibrate, HapticFeedback::Vibrate}));
}

QTEST_GUILESS_MAIN(TestKitchenSounds)
#include "test_kitchen_sounds.moc"
