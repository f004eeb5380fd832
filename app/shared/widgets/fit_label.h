#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// One line that never wraps nor cuts: a text wider than the label is drawn in a smaller size
// until it fits, so a long amount stays whole.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    // Font and colour as the caller styles the label.
    explicit FitLabel(const QString &text, QWidget *parent = nullptr);
    // In `pixelSize` type of `weight` and `color`, as tall as that type.
    FitLabel(const QString &text, int pixelSize, const QColor &color, QFont::Weight weight = QFont::Bold,
             QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
