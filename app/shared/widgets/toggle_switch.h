#pragma once

#include <QAbstractButton>
#include <QColor>

// An on/off switch drawn as a track and a knob; checked is on, the track then in its colour.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr, QColor onColor = QColor(0x7E, 0x57, 0xC2));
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
