/*
 * Paints a checkable button as a rounded track with a white knob; clicks and the checked state
 * come from QAbstractButton.
 */
#include "shared/widgets/toggle_switch.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent, QColor onColor) : QAbstractButton(parent), m_on(onColor) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? m_on : Palette::switchOff);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = height() - 6;
    // At 46 by 26 the knob is 20 wide, at x 3 when off, 23 when on.
    const qreal x = isChecked() ? width() - d - 3 : 3;
    p.setBrush(Palette::white);
    p.drawEllipse(QRectF(x, 3, d, d));
}
