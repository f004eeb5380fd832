#pragma once

#include <functional>

// Touch feedback. Desktop PCs have no vibration motor, so the feedback goes nowhere; a test may
// listen to what would have been given.
enum class HapticFeedback { SelectionClick, LightImpact, MediumImpact, HeavyImpact, Vibrate };

class Haptics {
public:
    Haptics() = delete;

    static void selectionClick() { give(HapticFeedback::SelectionClick); }
    static void lightImpact() { give(HapticFeedback::LightImpact); }
    static void mediumImpact() { give(HapticFeedback::MediumImpact); }
    static void heavyImpact() { give(HapticFeedback::HeavyImpact); }
    static void vibrate() { give(HapticFeedback::Vibrate); }

    using Listener = std::function<void(HapticFeedback)>;
    // Test hook: hears every feedback until replaced (an empty listener stops it).
    static void setListenerForTests(Listener listener);

private:
    static void give(HapticFeedback feedback);
};
