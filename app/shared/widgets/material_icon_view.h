#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAbstractButton;

// A Material icon (by ligature name, see MaterialIcons) as a widget of its own, or as a pixmap or
// icon for buttons and tabs.
class MaterialIconView : public QWidget {
public:
    MaterialIconView(QString name, QColor color, int size, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    QColor color() const { return m_color; }

    static QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &name, const QColor &color, int size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
};

// `button` shows the named icon (a close cross, a bin, a pencil) in place of a text glyph, in
// `color` at `size` pixels.
void setIconOnly(QAbstractButton *button, const QString &name, const QColor &color, int size);
