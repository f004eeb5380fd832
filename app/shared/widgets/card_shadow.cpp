/*
 * Puts a drop shadow on a widget through a graphics effect.
 */
#include "shared/widgets/card_shadow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

void applyShadow(QWidget *widget, const QList<KhoTheme::Shadow> &shadow) {
    // An empty list leaves any effect already set in place; otherwise setGraphicsEffect() deletes
    // the old one.
    if (shadow.isEmpty()) return;
    auto *effect = new QGraphicsDropShadowEffect(widget);
    effect->setColor(shadow.first().color);
    effect->setOffset(shadow.first().offset);
    effect->setBlurRadius(shadow.first().blur);
    widget->setGraphicsEffect(effect);
}
