#pragma once

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "tests/shared/widget_taps.h"

// Runs the redraws and layouts already asked for, as the window does before a finger lands.
// A reply handled on the way may draw a list anew; the showing and laying out of its new rows
// are posted again, so they are sent once more.
inline void settlePendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Scrolls `w` into view in every scrolled list around it, innermost first, as a finger would,
// clear of a floating button at the list's foot. A list may draw its rows anew while it settles
// after a scroll: then `w` is gone and nullptr comes back (the caller looks its widget up again).
inline QWidget *inView(QWidget *w) {
    constexpr int kFoot = 120;  // where a floating button sits at a list's foot
    const QPointer<QWidget> alive(w);
    for (QPointer<QWidget> p = w ? w->parentWidget() : nullptr; alive && p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p.data())) {
            area->ensureWidgetVisible(w, 10, kFoot);
            // A widget already in view is left where it is, even in the list's foot: lifted out of it
            // as far as its top stays in view.
            const int top = w->mapTo(area->viewport(), QPoint()).y();
            const int intoFoot = top + w->height() - (area->viewport()->height() - kFoot);
            if (intoFoot > 0 && top > 0)
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + std::min(intoFoot, top));
            settlePendingEvents();
        }
    return alive.data();
}

// Whether all of `w` shows: no scrolled list around it, nor the window's edge, hides any part of it.
inline bool shownWhole(QWidget *w) {
    settlePendingEvents();
    return w && w->isVisible() && w->visibleRegion().boundingRect() == w->rect();
}

// What a finger on the centre of `w` would touch instead of it, or an empty text when it
// touches `w`: a sheet, a dialog or a backdrop over it, or the window's edge.
inline QString coveredBy(QWidget *w) {
    QWidget *under = w->window()->childAt(centreInWindow(w));
    if (under == w || w->isAncestorOf(under)) return {};
    if (!under) return QStringLiteral("outside the window");
    QStringList chain;
    for (QWidget *p = under; p && chain.size() < 4; p = p->parentWidget())
        chain << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(p->metaObject()->className()), p->objectName());
    return chain.join(QStringLiteral(" in "));
}

// The widget `find` names, scrolled into view. A list drawn anew while it settled after the scroll
// has put another widget in the place of the one scrolled, wherever the new list stands, and a
// list whose rows show a moment late grows after the scroll and moves the widget on: so it is
// looked up and scrolled in turn until the one looked up is the one scrolled and nothing lies
// over it (a sheet or dialog over it stays so, and the tap then fails naming it).
inline QWidget *scrolledIntoView(const std::function<QWidget *()> &find) {
    QWidget *w = find();
    for (int tries = 0; w && tries < 5; ++tries) {
        inView(w);
        QWidget *again = find();
        if (again == w && coveredBy(w).isEmpty()) return w;
        w = again;
    }
    return w;
}

// A tap on what is on screen now: pending redraws run first and the widget is looked up after
// them and again after scrolling, since a widget found before either may be gone by the tap.
// A tap that something else would take fails here, naming it, rather than later as a change
// that never came.
#define PRESS(widget)                                                                           \
    do {                                                                                        \
        settlePendingEvents();                                                                  \
        QWidget *pressed_ = scrolledIntoView([&]() -> QWidget * { return (widget); });         \
        QVERIFY2(pressed_, "not on screen: " #widget);                                          \
        const QString covered_ = coveredBy(pressed_);                                           \
        QVERIFY2(covered_.isEmpty(), qPrintable(QStringLiteral(#widget " is under ") + covered_)); \
        tap(pressed_);                                                                          \
    } while (false)

// Types `text` into `widget` key by key, as a person would once it has the focus: plain letters as
// key presses, other letters as the key events a Vietnamese keyboard sends; "\n" presses Return.
inline void typeText(QWidget *widget, const QString &text) {
    if (!widget->hasFocus()) widget->setFocus();
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Types `text` into the focused field `w` as a keyboard does: plain letters as key presses,
// Vietnamese letters through the input method.
inline void typeWithInputMethod(QWidget *w, const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(w, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &commit);
        }
    }
}
