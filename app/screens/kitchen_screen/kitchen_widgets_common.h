#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include "core/theme/text_styles.h"

// Small pieces every kitchen view draws with.
namespace kitchen {

QLabel *textLabel(const QString &text, const QColor &color, int pixelSize, int weight, QWidget *parent = nullptr);

// A Material icon by ligature name, in one colour.
class KitchenIcon : public QWidget {
    Q_OBJECT
public:
    KitchenIcon(QString name, QColor color, int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }
    const QString &name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    QColor m_color;
    int m_size;
};

// A flat button of one colour with an icon and a text; `outlined` draws only its border.
class KitchenButton : public QWidget {
    Q_OBJECT
public:
    KitchenButton(const QString &icon, const QString &text, const QColor &color, bool outlined, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text;
};

}  // namespace kitchen
