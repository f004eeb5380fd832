#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

// The large layout's sidebar, 88 points wide: the assistant entry ("Tulix AI"), then one entry
// per allowed tab in ascending order, then a small shop mark without an action.
class ShellSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 88;
    static constexpr int kEntryHeight = 64;

    ShellSidebar(std::function<void(int tab)> onTap, std::function<void()> onAssistant, QWidget *parent = nullptr);

    // `tabs` sorted ascending.
    void setTabs(const QList<int> &tabs, int currentTab);
    QList<int> tabs() const { return m_tabs; }
    int currentTab() const { return m_current; }
    QWidget *entryFor(int tab) const;
    QWidget *assistantEntry() const { return m_assistant; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(int)> m_onTap;
    std::function<void()> m_onAssistant;
    QWidget *m_assistant;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<QWidget *> m_entries;
    QList<int> m_tabs;
    int m_current = -1;
};
