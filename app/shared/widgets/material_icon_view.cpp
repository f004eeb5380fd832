/*
 * Turns a named Material icon into what a Qt control can show: a widget that paints itself, a
 * pixmap, or a QIcon set on a button, label, action or line edit. All the drawing ends in
 * MaterialIcons::paint, and the helpers that set an icon on a control also keep its name in the
 * "iconName" property, so the shown icon can be read back by name.
 */
#include "shared/widgets/material_icon_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPainter>

#include "shared/widgets/module_tile.h"

MaterialIconView::MaterialIconView(QString name, QColor color, int size, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_color(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MaterialIconView::setIcon(const QString &name, const QColor &color) {
    if (name == m_name && color == m_color) return;
    m_name = name;
    m_color = color;
    update();
}

void MaterialIconView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    MaterialIcons::paint(p, m_name, QRectF(rect()), m_color);
}

QPixmap MaterialIconView::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio) {
    // The buffer is sized in device pixels and then told its ratio, so the painting below stays in
    // logical units: size 24 at ratio 2.0 makes a 48 x 48 buffer drawn on as 24 x 24.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap starts with undefined contents, so it is cleared before the glyph goes on top.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    MaterialIcons::paint(p, name, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon MaterialIconView::icon(const QString &name, const QColor &color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

void setIconOnly(QAbstractButton *button, const QString &name, const QColor &color, int size) {
    button->setText(QString());
    button->setIcon(MaterialIconView::icon(name, color, size));
    button->setIconSize(QSize(size, size));
    button->setProperty("iconName", name);
}

void setButtonIcon(QAbstractButton *button, const QString &name, const QColor &color, int size) {
    button->setIcon(MaterialIconView::icon(name, color, size));
    button->setProperty("iconName", name);
}

void setIconPixmap(QLabel *label, const QString &name, const QColor &color, int size) {
    label->setPixmap(MaterialIconView::pixmap(name, color, size, label->devicePixelRatioF()));
    label->setProperty("iconName", name);
}

QAction *addIconAction(QLineEdit *edit, const QString &name, const QColor &color, int size,
                       QLineEdit::ActionPosition position) {
    QAction *action = edit->addAction(QIcon(), position);
    setActionIcon(action, name, color, size);
    return action;
}

void setActionIcon(QAction *action, const QString &name, const QColor &color, int size) {
    action->setIcon(MaterialIconView::icon(name, color, size));
    action->setProperty("iconName", name);
}
