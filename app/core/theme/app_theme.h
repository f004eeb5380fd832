#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The application's one theme (there is no dark theme): a palette and a style sheet that the
// root application installs. Widgets pick the variants below through dynamic properties:
//   QPushButton  "variant" = "outlined" | "text"   (default: the filled orange button)
//   QLineEdit    "error" = true                    (red border)
//   QFrame       "card" = true;  QWidget "appBar" = true;  QLabel "snackBar" = true
class AppTheme {
public:
    AppTheme() = delete;

    struct Theme {
        QPalette palette;
        QString styleSheet;
    };
    static const Theme &lightTheme();

    static QColor primary() { return QColor(0x1E, 0x1C, 0x5E); }
    static QColor onPrimary() { return Qt::white; }
    static QColor secondary() { return QColor(0xE8, 0x5D, 0x20); }
    static QColor onSecondary() { return Qt::white; }
    static QColor error() { return QColor(0xC6, 0x28, 0x28); }
    static QColor surface() { return QColor(0xFA, 0xF7, 0xF2); }
    static QColor onSurface() { return QColor(0x1A, 0x12, 0x07); }
    static QColor border() { return QColor(0xE0, 0xD8, 0xCC); }

    // A label's text style: its font and colour, and the same as a style-sheet fragment.
    struct TextStyle {
        QFont font;
        QColor color;
        QString styleSheet() const;
    };
    // The main shell's sidebar labels: Plus Jakarta Sans 9, bold #1C2151 / regular #9E9E9E.
    static TextStyle sidebarActiveStyle();
    static TextStyle sidebarInactiveStyle();
};
