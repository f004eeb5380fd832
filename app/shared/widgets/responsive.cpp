/*
 * Takes the width of the window a widget sits in and leaves the classing to the overloads on int.
 */
#include "shared/widgets/responsive.h"

#include <QWidget>

int Responsive::screenWidth(const QWidget *widget) { return widget->window()->width(); }

bool Responsive::isTablet(const QWidget *widget) { return isTablet(screenWidth(widget)); }

bool Responsive::isMobile(const QWidget *widget) { return isMobile(screenWidth(widget)); }

int Responsive::gridColumns(const QWidget *widget) { return gridColumns(screenWidth(widget)); }
