/*
 * Keeps one tab's screen in a layout without margins. The constructor and setIndex() both go
 * through buildScreen(), which retires the old screen before it calls the factory for the new one.
 */
#include "shell/active_module_host.h"

#include <QVBoxLayout>

ActiveModuleHost::ActiveModuleHost(int index, QList<ScreenFactory> screens, QWidget *parent)
    : QWidget(parent), m_screens(std::move(screens)), m_index(index) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildScreen();
}

void ActiveModuleHost::setIndex(int index) {
    if (index == m_index && m_screen) return;
    m_index = index;
    buildScreen();
}

void ActiveModuleHost::buildScreen() {
    if (m_screen) {
        // The old screen may be the sender of the tap that switched tabs: delete it from the loop.
        m_screen->hide();
        layout()->removeWidget(m_screen);
        m_screen->deleteLater();
        m_screen = nullptr;
    }
    // An index out of range or an empty factory leaves the host blank; setIndex() with the same
    // index then tries again.
    if (m_index < 0 || m_index >= m_screens.size() || !m_screens.at(m_index)) return;
    m_screen = m_screens.at(m_index)();
    if (!m_screen) return;
    m_screen->setParent(this);
    m_screen->setProperty("tabIndex", m_index);
    layout()->addWidget(m_screen);
    m_screen->show();
}
