#include "shared/widgets/sheet_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SheetPanel::SheetPanel(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(20, 34, 20, 24);
    m_column->setSpacing(14);
}

void SheetPanel::setColors(const QColor &fill, const QColor &handle) {
    m_fill = fill;
    m_handle = handle;
    update();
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
