#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

// The new-order alert of the staff devices: two heavy pulses 80 ms apart (none on a desktop),
// then "sounds/notification.mp3" once on one player kept for the whole run; the platform's
// click when that cannot play. Never fails.
class QrSoundService {
public:
    QrSoundService() = delete;

    static QCoro::Task<> playNotificationSound();

    using Click = std::function<void()>;
    // Test hook: hears the fallback click instead of QApplication::beep (empty restores it).
    static void setClickForTests(Click click);
    // Test hook: forgets the shared player, so the next alert makes one from the installed
    // factory.
    static void resetPlayerForTests();
};
