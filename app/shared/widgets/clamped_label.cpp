/*
 * Breaks the text into lines itself and paints them, instead of leaving that to QLabel. linesFor
 * is the one place where lines are made: the height, the clamped test and the painting all go
 * through it, so they agree for a given width. Nothing is cached, so a new width or font takes
 * effect at the next call.
 */
#include "shared/widgets/clamped_label.h"

#include <QPainter>
#include <QTextLayout>

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_full(text), m_maxLines(qMax(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QLabel::setText(text);
}

void ClampedLabel::setFullText(const QString &text) {
    if (text == m_full) return;
    m_full = text;
    QLabel::setText(text);
    updateGeometry();
    update();
}

QStringList ClampedLabel::linesFor(int width) const {
    // Still one entry for an empty text or no width, so heightForWidth reserves at least one line.
    if (m_full.isEmpty() || width <= 0) return {m_full};
    QTextLayout layout(m_full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before textLength is read, as this is what decides how much text
        // the line takes.
        line.setLineWidth(width);
        // With m_maxLines 2 this holds at the second line, when one is already stored; with 1 it
        // holds at once.
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest of the text, cut to the width.
            const QString rest = m_full.mid(line.textStart()).simplified();
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << m_full.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

bool ClampedLabel::isClamped() const {
    const QStringList lines = shownLines();
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026));
}

int ClampedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    return int(linesFor(inner).size()) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int w = fontMetrics().horizontalAdvance(m_full) + m.left() + m.right();
    return {w, heightForWidth(w)};
}

// Zero width lets a layout squeeze the label below its one-line width; the text then wraps or is
// cut.
QSize ClampedLabel::minimumSizeHint() const {
    return {0, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
}

void ClampedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    const int step = fontMetrics().lineSpacing();
    int y = box.top();
    for (const QString &line : linesFor(box.width())) {
        // Only the horizontal part of the alignment is used; the lines are stacked from the top of
        // the contents.
        p.drawText(QRect(box.left(), y, box.width(), step), int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += step;
    }
}
