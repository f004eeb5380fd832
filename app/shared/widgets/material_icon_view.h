#pragma once

#include <QColor>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QAction;
class QLabel;

// A Material icon (by ligature name, see MaterialIcons) as a widget of its own, or as a pixmap or
// icon for buttons and tabs.
class MaterialIconView : public QWidget {
public:
    MaterialIconView(QString name, QColor color, int size, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    // Another icon or colour in the same place, as a state changes.
    void setIcon(const QString &name, const QColor &color);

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

// The named icon, drawn `size` pixels, left of `button`'s text, which stays; the button's icon
// size is left as it is.
void setButtonIcon(QAbstractButton *button, const QString &name, const QColor &color, int size);

// `label` shows the named icon as its picture.
void setIconPixmap(QLabel *label, const QString &name, const QColor &color, int size);

// `action` shows the named icon.
void setActionIcon(QAction *action, const QString &name, const QColor &color, int size);

// The named icon inside `edit` at `position` (leading: in front of the text).
QAction *addIconAction(QLineEdit *edit, const QString &name, const QColor &color, int size,
                       QLineEdit::ActionPosition position = QLineEdit::LeadingPosition);
