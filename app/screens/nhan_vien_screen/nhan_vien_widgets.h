#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include "core/theme/text_styles.h"

#include "screens/staff_form_parts.h"

// Small pieces the staff screen's views share.
namespace nhan_vien {


QColor storedColour(quint32 value);
// The first character of a name in upper case, "?" for an empty one.
QString initial(const QString &name);
// A pill of `label` in `colour` on a 15 % tint with a 30 % border.
QLabel *pill(const QString &label, const QColor &colour);
// The same pill led by a Material icon (by name) in `colour`; the text is the child "pillText".
QFrame *iconPill(const QString &icon, const QString &label, const QColor &colour);
// A flat text button of its own height (the window's style gives buttons a larger minimum).
QPushButton *flatButton(const QString &label, const QColor &colour, int height = 32, bool filled = false);
QString flatButtonStyle(const QColor &colour, int height = 32, bool filled = false);

// A frame that answers a tap anywhere on it.
class TapFrame : public QFrame {
    Q_OBJECT
public:
    explicit TapFrame(QWidget *parent = nullptr) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }
Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(class QMouseEvent *event) override;
    void mouseReleaseEvent(class QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

}  // namespace nhan_vien
