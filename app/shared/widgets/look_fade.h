#pragma once

#include <chrono>
#include <functional>

class QString;
class QWidget;

// A change of a widget's look eased over a duration on Clock time: a picture of the old look lies
// over the widget and fades out, so the new look shows through it. For widgets restyled in
// place (a chip selected, a button dimmed); a hidden widget, or a change that leaves the look
// as it was, changes at once.
void fadeLook(QWidget *widget, std::chrono::milliseconds over, const std::function<void()> &change);

// Sets `styleSheet` on `widget` through fadeLook; the same style sheet again changes nothing.
void fadeToStyleSheet(QWidget *widget, const QString &styleSheet, std::chrono::milliseconds over);

// How much of the old look still lies over `widget`: 1 just after a change, 0 once it has gone
// (and for a widget with no change under way).
double oldLookLeft(const QWidget *widget);
