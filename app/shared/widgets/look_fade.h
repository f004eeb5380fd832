#pragma once

#include <chrono>
#include <functional>
#include <optional>

class QString;
class QWidget;

// A change of a widget's look eased over a duration on Clock time: a picture of the old look lies
// over the widget and fades out, so the new look shows through it. For widgets restyled in
// place (a chip selected, a button dimmed); a hidden widget, or a change that leaves the look
// as it was, changes at once.
void fadeLook(QWidget *widget, std::chrono::milliseconds over, const std::function<void()> &change);

// For a widget built afresh in the place of one whose look was changing: it shows first in the
// look it is built with, and `change` then eases in over `over` once it is on screen (at once
// when `over` is not positive).
void fadeLookOnceShown(QWidget *widget, std::chrono::milliseconds over, std::function<void()> change);

// Sets `styleSheet` on `widget` through fadeLook; the same style sheet again changes nothing.
void fadeToStyleSheet(QWidget *widget, const QString &styleSheet, std::chrono::milliseconds over);

// The length of the last change of look eased on `widget` (or waiting for it to show), none when
// it has had none; it stays after the change has ended.
std::optional<std::chrono::milliseconds> lastLookFade(const QWidget *widget);

// How much of the old look still lies over `widget`: 1 just after a change, 0 once it has gone
// (and for a widget with no change under way).
double oldLookLeft(const QWidget *widget);
