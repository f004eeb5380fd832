#pragma once

#include <QtGlobal>
#include <ctime>

// What every benchmark runs in, whatever the shell that started it: the shop's time zone (day
// and month boundaries move the figures), UTF-8 text and, unless a platform was asked for, the
// offscreen one. Called first in main, before Qt reads any of it.
inline void setShopEnvironment() {
    qputenv("TZ", "Asia/Ho_Chi_Minh");
    qputenv("LANG", "C.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tzset();
}
