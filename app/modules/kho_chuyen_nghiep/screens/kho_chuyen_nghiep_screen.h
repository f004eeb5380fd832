#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;
class QLabel;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class SwipePages;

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
    QWidget *page(int index) const;
    KhoProRightPanel *sidePanel() const { return m_panel; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *countAction() const { return m_count; }
    QToolButton *wasteAction() const { return m_waste; }
    // How far the header has collapsed, 0 (expanded) to the expanded area's height.
    int collapsed() const { return m_collapsed; }
    bool isAnimating() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    void goTo(int index);
    void layoutForWidth();
    void followScroll(QWidget *page);
    void setCollapsed(int offset);

    ProviderContainer &m_container;
    QWidget *m_main = nullptr;
    QWidget *m_expanded = nullptr;
    QLabel *m_subtitle = nullptr;
    QTabBar *m_tabBar = nullptr;
    SwipePages *m_pageArea = nullptr;
    KhoProRightPanel *m_panel = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_count = nullptr;
    QToolButton *m_waste = nullptr;
    int m_selected = 0;
    int m_collapsed = 0;
};
