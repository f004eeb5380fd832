#pragma once

class QWidget;

// Screen-width classes: a tablet from 600 logical pixels of width, a phone below. For a widget
// the width is that of its window (the screen area the application has).
class Responsive {
public:
    Responsive() = delete;

    static constexpr int kTabletMinWidth = 600;

    static bool isTablet(int width) { return width >= kTabletMinWidth; }
    static bool isMobile(int width) { return width < kTabletMinWidth; }
    static int gridColumns(int width) { return isTablet(width) ? 3 : 2; }

    static bool isTablet(const QWidget *widget);
    static bool isMobile(const QWidget *widget);
    static int gridColumns(const QWidget *widget);

    static int screenWidth(const QWidget *widget);
};
