#pragma once

#include <functional>
#include <optional>

#include <qnamespace.h>

// The application's lifecycle state as the toolkit reports it, in the terms the polling loops
// use: Qt's active state is "resumed", inactive is "resumed" while a window of the application is
// on screen and inactive otherwise, hidden stays hidden and suspended is "paused". Tests install
// their own source.
enum class AppLifecycleState { None, Resumed, Inactive, Hidden, Paused, Detached };

class AppLifecycle {
public:
    AppLifecycle() = delete;

    static AppLifecycleState current();
    // True with no state yet (none reported since the start) or "resumed": the staff loops poll
    // only then.
    static bool inForeground();

    // Qt's `state` in those terms, given whether a window of the application is on screen.
    static AppLifecycleState fromToolkit(Qt::ApplicationState state, bool windowOnScreen);

    using Source = std::function<AppLifecycleState()>;
    // Test hook: the state comes from `source` until replaced (an empty one restores Qt's).
    static void setSourceForTests(Source source);
    // Test hook: Qt's reported state, as another program taking the focus makes it (none: Qt's).
    static void setToolkitStateForTests(std::optional<Qt::ApplicationState> state);
};
