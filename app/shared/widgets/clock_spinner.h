#pragma once

#include <QColor>
#include <QWidget>

#include "core/clock/clock.h"
#include "core/theme/palette.h"

// The progress indicator: a ring turning on Clock time while something loads or runs; it turns
// only while shown. Loading is drawn with it, never with a text such as "Đang tải...".
class ClockSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ClockSpinner(int diameter = 36, QColor colour = Palette::ink, QWidget *parent = nullptr,
                          int stroke = 4);
    ~ClockSpinner() override;
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_colour;
    int m_stroke;
    ClockTimerPtr m_timer;
};
