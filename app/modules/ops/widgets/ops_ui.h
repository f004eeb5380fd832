#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

#include "core/theme/text_styles.h"

class QBoxLayout;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

// The small building blocks the checklist screens share.
namespace opsui {


QString hex(const QColor &c);
QLabel *label(const QString &text, const QColor &color, int pixelSize = TextSize::body, bool bold = false, QWidget *parent = nullptr);
// A white card with a thin light border.
QFrame *card(QWidget *parent = nullptr);
QProgressBar *bar(double fraction, const QColor &color, QWidget *parent = nullptr);
// The number, then the label, in `color` on a light tint of it.
QLabel *pill(const QString &text, const QColor &color, QWidget *parent = nullptr);
QPushButton *filledButton(const QString &text, const QColor &color, QWidget *parent = nullptr);
QPushButton *textButton(const QString &text, const QColor &color, QWidget *parent = nullptr);
// A Material icon by ligature name ("schedule", "warning"), `size` px square.
QWidget *icon(const QString &name, const QColor &color, int size);
// The navy progress ring of a view still loading.
QWidget *spinner();
// The icon, then the text, in one row; the text is a QLabel as label() makes it.
QWidget *iconLabel(const QString &iconName, const QString &text, const QColor &color, int pixelSize = TextSize::body, bool bold = false);
// The same as a pill: the icon and the text in `color` on a light tint of it.
QFrame *iconPill(const QString &iconName, const QString &text, const QColor &color);
// ≥ 1 green, ≥ 0.6 amber, else red.
QColor thresholdColor(double pct);
// A cream column that scrolls vertically only, filling `owner`; answers the column's layout.
QVBoxLayout *scrolledColumn(QWidget *owner, const QString &name, QScrollArea **area = nullptr);
// The white sheet surface with curved top corners and its drag handle; answers its layout.
QVBoxLayout *sheetSurface(QFrame *sheet, const QString &name);
QLabel *centred(QLabel *l);
// The text without its outer blanks, none when nothing is left.
std::optional<QString> trimmedOrNone(const QString &s);

// A frame that reports taps and long presses (held 500 ms).
class TapFrame : public QFrame {
    Q_OBJECT
public:
    explicit TapFrame(QWidget *parent = nullptr);
    std::function<void()> onTap;
    std::function<void()> onLongPress;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qint64 m_pressedAt = -1;
};

}  // namespace opsui
