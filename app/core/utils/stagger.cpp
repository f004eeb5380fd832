/*
 * The index is capped at 8, so at 40 ms steps row 20 waits 320 ms.
 */
#include "core/utils/stagger.h"

#include <algorithm>

std::chrono::milliseconds staggerDelay(int index, int stepMs) {
    return std::chrono::milliseconds(std::chrono::milliseconds::rep(stepMs) * std::min(index, 8));
}
