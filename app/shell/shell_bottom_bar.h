#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock/clock.h"

class ClockAnimation;

// The outline of the phone layout's bar: rounded top corners, and a smooth arch rising 16 points
// under the centre button instead of a notch cut into the bar.
class ArchNotchedShape {
public:
    ArchNotchedShape() = delete;
    // `host` is the bar; `guest` the button's rectangle grown by the notch margin, or none.
    static QPainterPath getOuterPath(const QRectF &host, const std::optional<QRectF> &guest);
};

// One slot of the bottom bar: the tab's icon in a pill and its label under it. A tap switches to
// the tab; a long press (500 ms) opens the slot picker for this slot.
class NavSlotItem : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPress{500};

    NavSlotItem(int tabIndex, bool isActive, std::function<void()> onTap, std::function<void()> onLongPress,
                QWidget *parent = nullptr);
    ~NavSlotItem() override;

    int tabIndex() const { return m_tab; }
    bool isActive() const { return m_active; }
    void setState(int tabIndex, bool isActive);
    // The press scale (1.0 up, 0.8 held) and the active share (0 inactive, 1 active) as drawn.
    double pressScale() const;
    double activeShare() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_tab;
    bool m_active;
    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    std::unique_ptr<ClockAnimation> m_press;
    std::unique_ptr<ClockAnimation> m_activeAnim;
    ClockTimerPtr m_longPressTimer;
    bool m_pressed = false;
    bool m_longPressed = false;
};

// The assistant button: a white circle 80 points across with an orange ring and the assistant's
// head, with soft shadows around it.
class TulixButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 80;
    static constexpr int kShadow = 12;  // room for the shadows around the circle

    explicit TulixButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QRect circleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

// The phone layout's bar: navy, outlined by ArchNotchedShape with a notch margin of 6, a row 72
// high of slot 0, slot 1, a 96-point gap under the centre button, slot 2 and slot 3. The widget
// reaches 16 points above the bar for the arch; outside the outline it is transparent.
class ShellBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 72;
    static constexpr int kArchRise = 16;
    static constexpr int kGap = 96;
    static constexpr int kNotchMargin = 6;

    ShellBottomBar(std::function<void(int tab)> onTap, std::function<void(int slot)> onLongPress,
                   QWidget *parent = nullptr);

    void setSlots(const QList<int> &tabs, int currentTab);
    // The centre button's circle in this widget's coordinates, or none when it is hidden.
    void setGuest(const std::optional<QRectF> &guest);
    QList<NavSlotItem *> items() const { return m_items; }
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeItems();

    std::function<void(int)> m_onTap;
    std::function<void(int)> m_onLongPress;
    QList<NavSlotItem *> m_items;
    QList<int> m_slots;
    std::optional<QRectF> m_guest;
};
