/*
 * Gives dashboard labels one look: plain text with a pixel size, a weight and a CSS colour; the
 * factory passes its new label through the styling function, so both routes match.
 */
#include "screens/dashboard_text.h"

#include <QLabel>

void styleDashboardLabel(QLabel *label, int px, QFont::Weight weight, const QString &color) {
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
}

QLabel *dashboardLabel(const QString &text, int px, QFont::Weight weight, const QString &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    styleDashboardLabel(l, px, weight, color);
    return l;
}
