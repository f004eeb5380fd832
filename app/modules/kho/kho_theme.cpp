/*
 * Holds two faint black shadow presets and hangs a shadow on a widget as a Qt graphics effect.
 */
#include "modules/kho/kho_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

namespace KhoTheme {

const QList<Shadow> &cardShadow() {
    static const QList<Shadow> shadow{{QColor(0, 0, 0, 13), QPointF(0, 3), 10}};
    return shadow;
}

const QList<Shadow> &subtleShadow() {
    static const QList<Shadow> shadow{{QColor(0, 0, 0, 8), QPointF(0, 2), 6}};
    return shadow;
}

void applyShadow(QWidget *widget, const QList<Shadow> &shadow) {
    if (shadow.isEmpty()) return;
    // A widget carries one graphics effect, so the list's first shadow is the one drawn, and
    // setGraphicsEffect deletes an effect set earlier.
    auto *effect = new QGraphicsDropShadowEffect(widget);
    effect->setColor(shadow.first().color);
    effect->setOffset(shadow.first().offset);
    effect->setBlurRadius(shadow.first().blur);
    widget->setGraphicsEffect(effect);
}

}  // namespace KhoTheme
