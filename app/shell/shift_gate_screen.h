#pragma once

#include <QWidget>
#include <functional>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "shared/widgets/clock_spinner.h"

class QLabel;
class QPushButton;

// The gate's progress ring, in navy.
class ShellSpinner : public ClockSpinner {
    Q_OBJECT
public:
    explicit ShellSpinner(QWidget *parent = nullptr, int diameter = 36) : ClockSpinner(diameter, Palette::ink, parent) {}
};

// The three screens of the clock-in gate, shown in the content area only (bar and sidebar stay
// usable), centred on the warm page background.
class ShiftGateScreen : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Checking, ClockInRequired, Error };

    // `action` is the button's: "Đi chấm công ngay" or "Thử lại" (the checking screen has none).
    explicit ShiftGateScreen(Kind kind, std::function<void()> action = {}, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QPushButton *button() const { return m_button; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    std::function<void()> m_action;
    QLabel *m_title = nullptr;
    QPushButton *m_button = nullptr;
};
