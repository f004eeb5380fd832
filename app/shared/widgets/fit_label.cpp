/*
 * Draws a single line of plain text and picks the font size anew at each paint from the width at
 * hand. The label's own font is left alone, so the text grows back when the label widens.
 */
#include "shared/widgets/fit_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

FitLabel::FitLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

FitLabel::FitLabel(const QString &text, int pixelSize, const QColor &color, QFont::Weight weight, QWidget *parent)
    : FitLabel(text, parent) {
    setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name()));
    // An ignored width lets the layout squeeze the label below its text's width, which is when the
    // shrinking sets in.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    setFont(f);
    setFixedHeight(QFontMetrics(f).height());
}

QSize FitLabel::minimumSizeHint() const { return {8, QLabel::minimumSizeHint().height()}; }

void FitLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect box = contentsRect();
    QFont f = font();
    const int natural = QFontMetrics(f).horizontalAdvance(text());
    if (natural > box.width() && natural > 0) {
        // Text 200 wide in a box of 100 turns a 20 pixel font into 10; the pixel size is cut down,
        // not rounded, to stay inside the box.
        const double scaled = (f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF()) * double(box.width()) / double(natural);
        if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(scaled)));
        else f.setPointSizeF(std::max(1.0, scaled));
    }
    painter.setFont(f);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(box, int(alignment()) | Qt::TextSingleLine, text());
}
