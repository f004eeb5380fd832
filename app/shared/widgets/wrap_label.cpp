/*
 * Breaks and paints the label's text with QTextLayout instead of QLabel's own drawing.
 * heightForWidth() and paintEvent() both go through layOut(), one without and one with a painter,
 * so the height asked for matches the lines drawn.
 */
#include "shared/widgets/wrap_label.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace {
// Lays `text` out in lines of `width` and gives the height they take; `at`, when given, draws them.
int layOut(const QString &text, const QFont &font, int width, QPainter *painter = nullptr, QPointF at = {}) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF fm(font);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins can use up the whole width; a line is still given at least 1 pixel.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
    }
    layout.endLayout();
    if (painter) layout.draw(painter, at);
    // Rounded up so the last line is not cut: two lines of 17.4 take 34.8, returned as 35. Empty
    // text keeps one line's height.
    return int(std::ceil(std::max(y, fm.lineSpacing())));
}
}  // namespace

WrapLabel::WrapLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A label 200 wide with a 184 wide contents area gives 16.
int WrapLabel::sideMargins() const { return width() - contentsRect().width(); }
int WrapLabel::topAndBottomMargins() const { return height() - contentsRect().height(); }

QSize WrapLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.horizontalAdvance(text()) + sideMargins(), fm.lineSpacing() + topAndBottomMargins());
}

// A few letters wide: the rest goes on further lines.
QSize WrapLabel::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.averageCharWidth() * 4 + sideMargins(), fm.lineSpacing() + topAndBottomMargins());
}

int WrapLabel::heightForWidth(int width) const {
    return layOut(text(), font(), width - sideMargins()) + topAndBottomMargins();
}

void WrapLabel::paintEvent(QPaintEvent *event) {
    // QFrame's painting is called, not QLabel's, which would draw the text a second time.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    layOut(text(), font(), area.width(), &painter, area.topLeft());
}
