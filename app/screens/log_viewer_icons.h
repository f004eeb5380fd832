#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The log viewer's line icons (24-unit grid), painted so the screen needs no icon font.
enum class LogViewerIcon {
    Copy,
    Reload,
    Delete,
    Calendar,
    Clock,
    Search,
    Lock,           // "auth"
    RestaurantMenu, // "order"
    PaymentCard,    // "checkout"
    SettingsSpark,  // "settings"
    Printer,        // "printer"
    Info,           // every other tag
};

class LogViewerIcons {
public:
    LogViewerIcons() = delete;

    static void paint(QPainter &painter, LogViewerIcon icon, const QRectF &box, const QColor &color);
    static QPixmap pixmap(LogViewerIcon icon, const QColor &color, int size);
    static QIcon icon(LogViewerIcon icon, const QColor &color, int size = 24);
};
