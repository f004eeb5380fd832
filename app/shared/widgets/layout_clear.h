#pragma once

#include <functional>

class QLayout;
class QWidget;

// What becomes of the widgets of an emptied layout.
enum class ClearedWidgets {
    // Hidden at once, so they are gone now and not at the next turn of the event loop that deletes them.
    hiddenThenDeleted,
    // Drawn until the next turn of the event loop deletes them.
    deletedLater,
    // Hidden and out of the widget tree at once, so no lookup finds them before they are deleted.
    detachedThenDeleted,
    deletedNow,
};

// Empties `layout` and the layouts in it: a nested layout deleted with its widgets still in it would
// leave them behind. A widget `keep` answers true for stays as it is, only out of the layout.
void clearLayout(QLayout *layout, ClearedWidgets widgets = ClearedWidgets::hiddenThenDeleted,
                 const std::function<bool(QWidget *)> &keep = {});
