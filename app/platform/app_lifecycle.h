#pragma once

#include <functional>

// The application's lifecycle state as the toolkit reports it, in the terms the polling loops
// use: Qt's active state is "resumed", inactive stays inactive, hidden stays hidden and
// suspended is "paused". Tests install their own source.
enum class AppLifecycleState { None, Resumed, Inactive, Hidden, Paused, Detached };

class AppLifecycle {
public:
    AppLifecycle() = delete;

    static AppLifecycleState current();
    // True with no state yet (none reported since the start) or "resumed": the staff loops poll
    // only then.
    static bool inForeground();

    using Source = std::function<AppLifecycleState()>;
    // Test hook: the state comes from `source` until replaced (an empty one restores Qt's).
    static void setSourceForTests(Source source);
};
