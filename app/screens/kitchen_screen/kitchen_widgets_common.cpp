/*
 * Supplies the label, icon and button that kitchen views are assembled from. KitchenButton builds
 * its face from a KitchenIcon and a textLabel in one foreground colour, and turns a mouse press
 * and release into its clicked signal.
 */
#include "screens/kitchen_screen/kitchen_widgets_common.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "shared/widgets/css_colour.h"
#include "shared/widgets/module_tile.h"
#include "core/theme/font_css.h"

namespace kitchen {

QLabel *textLabel(const QString &text, const QColor &color, int pixelSize, int weight, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // The two-argument arg fills both places in one pass, so a percent sign in the colour text
    // could not be taken for a marker.
    label->setStyleSheet(QStringLiteral("color:%1; %2 background:transparent;").arg(cssRgba(color), fontCss(pixelSize, weight)));
    return label;
}

KitchenIcon::KitchenIcon(QString name, QColor color, int size, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_color(std::move(color)), m_size(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KitchenIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    MaterialIcons::paint(p, m_name, QRectF(0, 0, m_size, m_size), m_color);
}

KitchenButton::KitchenButton(const QString &icon, const QString &text, const QColor &color, bool outlined,
                             QWidget *parent)
    : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("kitchenButton"));
    // A plain QWidget subclass does not paint a style sheet's background or border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(outlined ? QStringLiteral("#kitchenButton { border:1.5px solid %1; border-radius:10px; background:%2; }")
                                 .arg(cssRgba(color), cssRgbaShare(color, 0.08))
                           : QStringLiteral("#kitchenButton { border:none; border-radius:10px; background:%1; }")
                                 .arg(cssRgba(color)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(6);
    row->addStretch(1);
    // The outlined form reuses its colour for icon and text over an 8% tint; the filled form needs
    // white to stand out.
    const QColor fg = outlined ? color : QColor(Qt::white);
    row->addWidget(new KitchenIcon(icon, fg, 16));
    auto *label = textLabel(text, fg, TextSize::label, 800);
    row->addWidget(label);
    row->addStretch(1);
}

// QWidget ignores a press by default, which would pass it to the parent. Accepting it makes this
// widget receive the matching release.
void KitchenButton::mousePressEvent(QMouseEvent *event) { event->accept(); }

void KitchenButton::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing outside the button emits nothing, so a cook can slide off to cancel a tap.
    if (rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace kitchen
