#include "shared/widgets/sheet_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "shared/widgets/bottom_sheet_host.h"

namespace {
constexpr int kHandleZone = 34;  // the strip at the top that a drag starts from
}  // namespace

SheetPanel::SheetPanel(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(20, kHandleZone, 20, 24);
    m_column->setSpacing(14);
}

void SheetPanel::setColors(const QColor &fill, const QColor &handle) {
    m_fill = fill;
    m_handle = handle;
    update();
}

void SheetPanel::setDraggable(double opening, double least, double most) {
    m_share = opening;
    m_least = least;
    m_most = most;
    updateGeometry();
}

BottomSheetHost *SheetPanel::host() const { return BottomSheetHost::of(this); }

bool SheetPanel::stillShown() const {
    BottomSheetHost *h = host();
    return h && h->isOpen();
}

bool SheetPanel::isClosed() const {
    BottomSheetHost *h = host();
    return h && !h->isOpen();
}

void SheetPanel::closeSheet(const QVariant &result) {
    if (BottomSheetHost *h = host()) h->finish(result);
}

int SheetPanel::windowHeight() const {
    const QWidget *w = window();
    return w && w != this ? w->height() : 800;
}

QSize SheetPanel::sizeHint() const {
    const QSize content = QWidget::sizeHint();
    if (!m_share) return content;
    return {content.width(), int(windowHeight() * *m_share)};
}

void SheetPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = 24;
    QPainterPath panel;
    panel.moveTo(0, height());
    panel.lineTo(0, r);
    panel.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
    panel.lineTo(width() - r, 0);
    panel.arcTo(QRectF(width() - 2 * r, 0, 2 * r, 2 * r), 90, -90);
    panel.lineTo(width(), height());
    panel.closeSubpath();
    p.fillPath(panel, m_fill);
    p.setPen(Qt::NoPen);
    p.setBrush(m_handle);
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 12, 40, 4), 2, 2);
}

void SheetPanel::mousePressEvent(QMouseEvent *event) {
    if (m_share && event->position().y() <= kHandleZone) {
        m_dragFrom = int(event->globalPosition().y());
        m_shareAtDrag = *m_share;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SheetPanel::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragFrom) return QWidget::mouseMoveEvent(event);
    const double moved = double(*m_dragFrom - int(event->globalPosition().y())) / qMax(1, windowHeight());
    m_share = qBound(m_least, m_shareAtDrag + moved, m_most);
    updateGeometry();
    if (BottomSheetHost *h = host()) h->relayout();
}

void SheetPanel::mouseReleaseEvent(QMouseEvent *event) {
    // Dragged below its least share, the sheet closes, as a swipe down does.
    if (m_dragFrom && *m_share <= m_least && int(event->globalPosition().y()) > *m_dragFrom + 40) closeSheet();
    m_dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}
