#pragma once

#include <QAbstractButton>
#include <QColor>

#include "core/theme/palette.h"

// An on/off switch drawn as a track and a knob; checked is on, the track then in its colour.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr, QColor onColor = Palette::switchOn);
    QSize sizeHint() const override { return {46, 26}; }
    void setOnColor(const QColor &color) {
        m_on = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_on;
};
