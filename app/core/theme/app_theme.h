#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

// The application's one theme (there is no dark theme): a palette and the style sheet of
// app_theme.qss that the root application installs. Widgets pick the looks below through dynamic
// properties:
//   QPushButton  "variant" = "outlined" | "text" | "danger"   (default: the filled orange button)
//   QLineEdit    "error" = true                               (red border)
//   QLabel       "tone" = "muted" | "hint" | "error" | "success" | "warning" | "info"
//   QFrame       "banner" = "error" | "warning" | "info";  "card" = true
//   QWidget "appBar" = true;  QLabel "snackBar" = true
class AppTheme {
public:
    AppTheme() = delete;

    struct Theme {
        QPalette palette;
        QString styleSheet;
    };
    static const Theme &lightTheme();

    static QColor primary() { return Palette::primary; }
    static QColor onPrimary() { return Palette::onPrimary; }
    static QColor secondary() { return Palette::secondary; }
    static QColor onSecondary() { return Palette::onSecondary; }
    static QColor error() { return Palette::error; }
    static QColor surface() { return Palette::surface; }
    static QColor onSurface() { return Palette::onSurface; }
    static QColor border() { return Palette::border; }

    // `sheet` with every @role token replaced by the role's colour ("color: @ink;"); an unknown
    // token is left as it is and warned about, so a misspelt role shows in the log.
    static QString themed(const QString &sheet);

    // A label's text style: its font and colour, and the same as a style-sheet fragment.
    struct TextStyle {
        QFont font;
        QColor color;
        QString styleSheet() const;
    };
    // The main shell's sidebar labels: Plus Jakarta Sans 9, bold ink / regular disabled grey.
    static TextStyle sidebarActiveStyle();
    static TextStyle sidebarInactiveStyle();
};
