/*
 * Alerts staff by vibration and then by sound, with a click as the fallback. The player and the
 * test click sit in function-local statics, made on first use and shared by all calls.
 */
#include "modules/qr_order/services/qr_sound_service.h"

#include <QApplication>

#include <memory>

#include "core/utils/async_tools.h"
#include "platform/haptics.h"
#include "platform/sound/sound_player.h"

namespace {

std::unique_ptr<SoundPlayer> &sharedPlayer() {
    static std::unique_ptr<SoundPlayer> player;
    return player;
}

QrSoundService::Click &installedClick() {
    static QrSoundService::Click click;
    return click;
}

void click() {
    // An empty std::function tests false, which selects the system beep.
    if (installedClick()) installedClick()();
    else QApplication::beep();
}

}  // namespace

QCoro::Task<> QrSoundService::playNotificationSound() {
    try {
        Haptics::heavyImpact();
        const auto delay = std::chrono::milliseconds(80);
        co_await sleepFor(delay);
        Haptics::heavyImpact();
        // A factory that yields no player leaves the pointer empty, so this alert clicks and the
        // next one tries again.
        if (!sharedPlayer()) sharedPlayer() = SoundPlayers::create();
        if (!sharedPlayer() || !sharedPlayer()->play(QStringLiteral("sounds/notification.mp3"), 1.0)) click();
    } catch (...) {
        // An alert never becomes an error of the screen that asked for it.
    }
}

void QrSoundService::setClickForTests(Click click) { installedClick() = std::move(click); }

void QrSoundService::resetPlayerForTests() { sharedPlayer().reset(); }
