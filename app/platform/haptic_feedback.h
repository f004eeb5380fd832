#pragma once

// Touch feedback of the platform. A desktop PC has no actuator, so screens hold a nullable
// pointer and give no feedback without one; a tablet build installs its own.
class HapticFeedback {
public:
    enum class Kind { SelectionClick, LightImpact, MediumImpact, HeavyImpact, Vibrate };

    virtual ~HapticFeedback() = default;
    virtual void perform(Kind kind) = 0;

    static void perform(HapticFeedback *haptics, Kind kind) {
        if (haptics) haptics->perform(kind);
    }
};
