#pragma once

#include <QAction>
#include <QStringList>
#include <QWidget>

#include "shared/widgets/material_icon_view.h"

// The names of the icons `root` and the widgets in it would show (those hidden left out): icon
// views, and the widgets and actions that carry the name of the icon they draw.
inline QStringList shownIconNames(QWidget *root) {
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QStringList out;
    for (QWidget *w : widgets) {
        if (w != root && !w->isVisibleTo(root)) continue;
        // The icon view has no meta-object of its own: findChildren would take any widget for it.
        if (auto *view = dynamic_cast<MaterialIconView *>(w)) out << view->name();
        else if (const QString name = w->property("iconName").toString(); !name.isEmpty()) out << name;
        for (QAction *a : w->actions())
            if (const QString name = a->property("iconName").toString(); !name.isEmpty() && a->isVisible()) out << name;
    }
    return out;
}
