#pragma once

#include <QColor>
#include <QWidget>

#include "core/clock/clock.h"

// A progress ring turning on Clock time, while something loads; it turns only while shown.
class ClockSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ClockSpinner(int diameter = 36, QColor colour = QColor(0x1C, 0x21, 0x51), QWidget *parent = nullptr,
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
