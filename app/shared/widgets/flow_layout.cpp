/*
 * Lays items out left to right and starts a new line when the next one would pass the right edge.
 * One pass, arrange(), does the work: setGeometry() has it place the items, while with `apply`
 * false it only measures. Both share the same wrapping, so height and placement agree.
 */
#include "shared/widgets/flow_layout.h"

#include <QWidget>

#include "shared/widgets/layout_clear.h"

// A negative run spacing means the same gap between lines as between items.
FlowLayout::FlowLayout(QWidget *parent, int spacing, int runSpacing)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing < 0 ? spacing : runSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

void FlowLayout::clear() {
    clearLayout(this);
    invalidate();
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect &rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        // Hidden widgets take neither room nor spacing. Visibility is asked relative to the
        // parent, so items still count before the window itself is shown.
        if (item->widget() && !item->widget()->isVisibleTo(item->widget()->parentWidget())) continue;
        QSize hint = item->sizeHint();
        if (hint.width() > area.width() && area.width() > 0) hint.setWidth(area.width());
        if (item->hasHeightForWidth()) hint.setHeight(item->heightForWidth(hint.width()));
        // QRect::right() is one less than the true edge. In a width of 100 with spacing 10, two
        // items of 45 end exactly at 100 and share a line. The lineHeight test keeps the first
        // item of a line from wrapping.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_runSpacing;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}
