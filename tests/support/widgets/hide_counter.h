#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

// Counts how often a widget is hidden while this counter lives: a reload that swaps figures for
// a skeleton hides them for a moment, long enough for a tap to land on what moved into their place.
struct HideCounter : QObject {
    int count = 0;
    explicit HideCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Hide) ++count;
        return false;
    }
};
