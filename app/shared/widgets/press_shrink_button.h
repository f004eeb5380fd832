#pragma once

#include <QPushButton>
#include <chrono>
#include <memory>

class ClockAnimation;

// A button that shrinks towards `pressedScale` of its size while held (ease in and out, on Clock
// time) and grows back when let go; its click still comes on release, never on press.
class PressShrinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit PressShrinkButton(const QString &text, double pressedScale = 0.93,
                               std::chrono::milliseconds duration = std::chrono::milliseconds(100), QWidget *parent = nullptr);
    ~PressShrinkButton() override;
    // 1 at rest, `pressedScale` fully held, times the growth.
    double scale() const;
    // A scale of its own on top of the press's (a bump), about the centre; 1 for none.
    void setGrowth(double growth) {
        m_growth = growth;
        update();
    }
    double growth() const { return m_growth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_pressedScale;
    double m_growth = 1.0;
    std::unique_ptr<ClockAnimation> m_press;  // 0 at rest .. 1 held
};
