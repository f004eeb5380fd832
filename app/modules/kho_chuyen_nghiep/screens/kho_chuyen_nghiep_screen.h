#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockAnimation;
class ProviderContainer;
class QLabel;
class QMouseEvent;
class QTabBar;
class QToolButton;
class QVBoxLayout;

// The side panel of a wide "Kho Chuyên Nghiệp": the five tabs with their descriptions, the shown
// one marked. It takes no taps.
class KhoProRightPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    explicit KhoProRightPanel(int selected, QWidget *parent = nullptr);
    int selected() const { return m_selected; }
    void setSelected(int index);
    // The row of tab `index` (its title label is "panelRowTitle").
    QWidget *row(int index) const { return m_rows.value(index); }

Q_SIGNALS:
    void selectedChanged(int index);

private:
    void paintRows();
    int m_selected = 0;
    QList<QWidget *> m_rows;
};

// The professional stock module: a collapsing navy header with the count and waste actions, five
// tabs whose pages are the module's screens and, wider than 700, the side panel. A new one opens
// on "Tổng quan"; it holds nothing of its own.
class KhoProScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;
    static constexpr int kPanelBreakpoint = 700;
    static constexpr int kExpandedHeight = 110;
    static constexpr int kToolbarHeight = 56;
    static constexpr int kTabStripHeight = 44;

    struct Tab {
        QString label;
        QString description;
    };
    static const QList<Tab> &tabs();

    explicit KhoProScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~KhoProScreen() override;

    // The tab whose change has settled (the side panel shows it).
    int selectedIndex() const { return m_selected; }
    QTabBar *tabBar() const { return m_tabBar; }
    QWidget *page(int index) const { return m_pages.value(index); }
    KhoProRightPanel *sidePanel() const { return m_panel; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *countAction() const { return m_count; }
    QToolButton *wasteAction() const { return m_waste; }
    // How far the header has collapsed, 0 (expanded) to the expanded area's height.
    int collapsed() const { return m_collapsed; }
    bool isAnimating() const;
    // A swipe settles on the next page past half the width, or past 48 px when quick (300 ms).
    static constexpr int kFlingDistance = 48;
    static constexpr int kFlingMs = 300;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    void goTo(int index);
    void placePages();
    void settle();
    void layoutForWidth();
    void followScroll(QWidget *page);
    void setCollapsed(int offset);
    bool followSwipe(QWidget *target, QEvent *event);
    void endSwipe(QWidget *target, QMouseEvent *release);

    ProviderContainer &m_container;
    QWidget *m_main = nullptr;
    QWidget *m_expanded = nullptr;
    QLabel *m_subtitle = nullptr;
    QTabBar *m_tabBar = nullptr;
    QWidget *m_pageArea = nullptr;
    QList<QWidget *> m_pages;
    KhoProRightPanel *m_panel = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_count = nullptr;
    QToolButton *m_waste = nullptr;
    std::unique_ptr<ClockAnimation> m_slide;
    int m_shown = 0;     // the page the strip points at
    int m_leaving = -1;  // the page sliding out
    int m_selected = 0;
    int m_collapsed = 0;

    // A horizontal drag on the pages: they follow the finger, and the release settles on a page.
    struct Swipe {
        QPointF start;
        qint64 startMs = 0;
        bool dragging = false;
        int from = 0;       // the page the drag started on
        int neighbour = -1; // the page being dragged in
        double share = 0;   // how far, 0..1 of the width
    };
    std::optional<Swipe> m_swipe;
};
