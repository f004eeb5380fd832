#pragma once

#include <QColor>
#include <QString>
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The loyalty screens' colours and the small pieces they are drawn with.
namespace loyaltystyle {


QString css(const QColor &c);
QLabel *iconLabel(const QString &glyph, int px);
QLabel *boldText(const QString &text, int px);
QLabel *secondaryText(const QString &text, int px);
QLabel *coloredText(const QString &text, const QColor &color, int px, bool bold = false);
QLabel *centred(const QString &text, int px, const QColor &color = Palette::greyText, bool bold = false);
// The centred purple spinner of a list or tab that is loading.
QWidget *centredSpinner(int diameter = 32);
// A text field with a light fill whose outline turns purple while focused.
QLineEdit *formField(const QString &placeholder);
// A sheet's form field: the label as the hint while empty and, once filled, small above the text
// inside the field; the icon (a Material name) in the accent purple before the text.
QLineEdit *labelledField(const QString &label, const QString &icon);
// The same label for a field of several lines (no icon).
void keepLabel(QPlainTextEdit *field, const QString &label);
QString fieldStyle(const QString &selector);
QPushButton *filledButton(const QString &text, const QColor &color);
QPushButton *outlinedButton(const QString &text, const QColor &color);
// The first character of the name in capitals ("?" for none) on a square with soft corners.
QLabel *avatar(const QString &name, int px, const QColor &from, const QColor &to);
QFrame *infoTile(const QString &label, const QString &value, const QString &glyph);
QLabel *tintedSquare(const QString &glyph, const QColor &color, int px);
// The centred empty view of a tab list: a faint 72 px icon above a semi-bold 15 px text.
QWidget *emptyState(const QString &glyph, const QString &text);
QString initialOf(const QString &name);

}  // namespace loyaltystyle
