#pragma once

#include <QList>
#include <QSet>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class ProviderContainer;

class ClockAnimation;
class ProviderView;

// One tab in the slot picker's grid: its icon in an accent circle and its label. The tab in the
// slot being changed is drawn selected; a tab held by another slot is dimmed and cannot be chosen.
class SlotTabTile : public QWidget {
    Q_OBJECT
public:
    SlotTabTile(int tab, QColor color, bool isCurrent, bool isTaken, std::function<void()> onTap,
                QWidget *parent = nullptr);
    ~SlotTabTile() override;

    int tab() const { return m_tab; }
    bool isCurrent() const { return m_current; }
    bool isTaken() const { return m_taken; }
    void setMarks(bool isCurrent, bool isTaken);
    // The entrance: 0 hidden below its place, 1 in place.
    void setEntrance(double fade, double slide);
    double entranceOpacity() const { return m_fade; }
    double pressScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_tab;
    QColor m_color;
    bool m_current;
    bool m_taken;
    std::function<void()> m_onTap;
    std::unique_ptr<ClockAnimation> m_scale;
    double m_fade = 0;
    double m_slide = 0;
    bool m_pressed = false;
};

// The sheet that pins a tab into one slot of the bottom bar. Offers the allowed tabs (those of
// switched-off modules too) in ascending order; a choice saves through NavSlotsNotifier and
// closes the sheet.
class SlotPickerSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 10;
    static constexpr int kPadding = 16;
    static QColor accentColor(int tab);

    SlotPickerSheet(ProviderContainer &container, int slotIndex, QSet<int> allowedTabs, QList<int> currentSlots,
                    QWidget *parent = nullptr);
    ~SlotPickerSheet() override;

    int slotIndex() const { return m_slotIndex; }
    QList<int> shownSlots() const { return m_shown; }
    QList<SlotTabTile *> tiles() const { return m_tiles; }
    SlotTabTile *tileFor(int tab) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyShownSlots(const QList<int> &shown);
    void choose(int tab);
    void placeTiles();
    int headerHeight() const;
    void tickEntrance(int tab);

    ProviderContainer &m_container;
    int m_slotIndex;
    QSet<int> m_allowed;
    QList<int> m_currentSlots;
    QList<int> m_shown;
    QWidget *m_header;
    QList<SlotTabTile *> m_tiles;
    std::array<std::unique_ptr<ClockAnimation>, 15> m_controllers;
    std::unique_ptr<ProviderView> m_view;
    bool m_closing = false;
};
