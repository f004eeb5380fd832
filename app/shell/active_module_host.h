#pragma once

#include <QList>
#include <QWidget>
#include <functional>

// Shows the screen of one tab and nothing else: a change of index discards the old screen with
// its state and builds the new one fresh, so no other tab keeps running in the background.
class ActiveModuleHost : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *()>;

    ActiveModuleHost(int index, QList<ScreenFactory> screens, QWidget *parent = nullptr);

    int index() const { return m_index; }
    QWidget *screen() const { return m_screen; }
    // Setting the index already shown keeps its screen as it is.
    void setIndex(int index);

private:
    void buildScreen();

    QList<ScreenFactory> m_screens;
    int m_index;
    QWidget *m_screen = nullptr;
};
