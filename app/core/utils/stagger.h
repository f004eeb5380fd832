#pragma once

#include <chrono>

// Delay of the entry animation of list row `index`: rows from the ninth on share one delay so a
// long list does not keep animating.
std::chrono::milliseconds staggerDelay(int index, int stepMs);
