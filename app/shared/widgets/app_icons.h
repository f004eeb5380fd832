#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

// Line icons drawn with QPainter on a 24-unit grid, so screens need no icon font or image files.
enum class AppIcon {
    Phone,
    Lock,
    Eye,
    EyeOff,
    Person,
    People,
    Store,
    Key,
    Link,
    Plus,
    Logout,
    Login,       // an arrow going into a door
    Error,       // a circle with "!"
    CheckCircle,
    Check,
    Cross,
    QrScanner,
    Refresh,
    Help,
    Headset,
    Mail,
    ChevronRight,
    Reset,
    Shield,     // a shield with a tick
    Backspace,  // a key shape pointing left with a cross
    Save,       // a floppy disk
};

class AppIcons {
public:
    AppIcons() = delete;

    static void paint(QPainter &painter, AppIcon icon, const QRectF &box, const QColor &color);
    static QPixmap pixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(AppIcon icon, const QColor &color, int size = 24);
};
