#pragma once

#include <QWidget>

class ProviderContainer;
class QTabBar;
class QStackedWidget;

// "Thiết Kế Mẫu In": the four template designers, one per tab; only a tap on a tab changes it.
class PrintDesignScreen : public QWidget {
    Q_OBJECT
public:
    PrintDesignScreen(ProviderContainer &container, int initialTab, QWidget *parent = nullptr);

    // Into 0..3.
    static int clampTab(int index);
    int currentTab() const;
    QTabBar *tabBar() const { return m_tabs; }
    // The tabs scroll sideways below this width.
    static constexpr int kFullWidthFrom = 600;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTabs();

    QTabBar *m_tabs;
    QStackedWidget *m_pages;
};
