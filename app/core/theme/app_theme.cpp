#include "core/theme/app_theme.h"

namespace {

QString hex(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }

QPalette buildPalette() {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, AppTheme::surface());
        p.setColor(group, QPalette::WindowText, AppTheme::onSurface());
        p.setColor(group, QPalette::Base, Qt::white);
        p.setColor(group, QPalette::AlternateBase, AppTheme::surface());
        p.setColor(group, QPalette::Text, AppTheme::onSurface());
        p.setColor(group, QPalette::Button, AppTheme::secondary());
        p.setColor(group, QPalette::ButtonText, AppTheme::onSecondary());
        p.setColor(group, QPalette::Highlight, AppTheme::primary());
        p.setColor(group, QPalette::HighlightedText, AppTheme::onPrimary());
        p.setColor(group, QPalette::Link, AppTheme::secondary());
        p.setColor(group, QPalette::PlaceholderText, QColor(0x8A, 0x80, 0x74));
        p.setColor(group, QPalette::ToolTipBase, AppTheme::primary());
        p.setColor(group, QPalette::ToolTipText, AppTheme::onPrimary());
        p.setColor(group, QPalette::Mid, AppTheme::border());
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9E, 0x9E, 0x9E));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9E, 0x9E, 0x9E));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xBD, 0xB5, 0xAA));
    p.setColor(QPalette::Disabled, QPalette::Window, AppTheme::surface());
    p.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    return p;
}

// Qt style sheets take whole pixels for borders, so the 1.5 borders are drawn as 2px in the
// border colour; the focused 2.0 border is 2px in the primary colour.
QString buildStyleSheet() {
    const QString primary = hex(AppTheme::primary());
    const QString secondary = hex(AppTheme::secondary());
    const QString error = hex(AppTheme::error());
    const QString surface = hex(AppTheme::surface());
    const QString text = hex(AppTheme::onSurface());
    const QString border = hex(AppTheme::border());
    return QStringLiteral(R"(
QWidget { color: %5; }
QMainWindow, QDialog, QStackedWidget { background: %4; }
QDialog { border-radius: 20px; }
QWidget[appBar="true"] { background: %1; color: white; border: none; }
QWidget[appBar="true"] QLabel { color: white; background: transparent; }
QPushButton {
  background: %2; color: white; font-weight: bold; border: none; border-radius: 26px;
  min-height: 52px; padding: 0 24px;
}
QPushButton:disabled { background: #BDB5AA; color: #F5F5F5; }
QPushButton[variant="outlined"] {
  background: transparent; color: %1; font-weight: normal; border: 1px solid %6;
  border-radius: 24px; min-height: 48px;
}
QPushButton[variant="text"] {
  background: transparent; color: %2; font-weight: normal; border: none; min-height: 40px; padding: 0 12px;
}
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: white; color: %5; border: 2px solid %6; border-radius: 12px; padding: 8px 12px;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
  border: 2px solid %1;
}
QLineEdit[error="true"], QPlainTextEdit[error="true"] { border: 2px solid %3; }
QFrame[card="true"] { background: white; border: 2px solid %6; border-radius: 16px; }
QLabel[snackBar="true"] { background: %1; color: white; border-radius: 12px; padding: 14px 16px; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: %6; }
)")
        .arg(primary, secondary, error, surface, text, border);
}

AppTheme::TextStyle sidebarStyle(QFont::Weight weight, const QColor &color) {
    QFont font;
    font.setFamilies({QStringLiteral("PlusJakartaSans"), QStringLiteral("Plus Jakarta Sans")});
    font.setPixelSize(9);
    font.setWeight(weight);
    return {font, color};
}

}  // namespace

const AppTheme::Theme &AppTheme::lightTheme() {
    static const Theme theme{buildPalette(), buildStyleSheet()};
    return theme;
}

QString AppTheme::TextStyle::styleSheet() const {
    return QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: %3; color: %4;")
        .arg(font.families().value(0), QString::number(font.pixelSize()), QString::number(font.weight()),
             hex(color));
}

AppTheme::TextStyle AppTheme::sidebarActiveStyle() { return sidebarStyle(QFont::Bold, QColor(0x1C, 0x21, 0x51)); }

AppTheme::TextStyle AppTheme::sidebarInactiveStyle() { return sidebarStyle(QFont::Normal, QColor(0x9E, 0x9E, 0x9E)); }
