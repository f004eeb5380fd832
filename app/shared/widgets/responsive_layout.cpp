/*
 * Keeps a stack of two children and picks one by the window's width, again whenever that window is
 * resized or this widget gets a new parent.
 */
#include "shared/widgets/responsive_layout.h"

#include <QEvent>
#include <QStackedLayout>

#include "shared/widgets/responsive.h"

ResponsiveLayout::ResponsiveLayout(QWidget *mobile, QWidget *tablet, QWidget *parent)
    : QWidget(parent), m_mobile(mobile), m_tablet(tablet), m_stack(new QStackedLayout(this)) {
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_mobile);
    m_stack->addWidget(m_tablet);
    follow();
}

QWidget *ResponsiveLayout::current() const { return m_stack->currentWidget(); }

// The width that counts is the window's, so the layout listens to whichever window holds it.
void ResponsiveLayout::follow() {
    QWidget *w = window();
    if (w != m_window) {
        // m_window is null once the old window is destroyed, so only a living one is asked to drop
        // the filter.
        if (m_window && m_window != this) m_window->removeEventFilter(this);
        m_window = w;
        // When this widget is itself the window, event() sees the resize and no filter is needed.
        if (w != this) w->installEventFilter(this);
    }
    applyWidth();
}

void ResponsiveLayout::applyWidth() {
    m_stack->setCurrentWidget(Responsive::isTablet(this) ? m_tablet : m_mobile);
}

bool ResponsiveLayout::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize) applyWidth();
    return QWidget::eventFilter(watched, event);
}

bool ResponsiveLayout::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange) follow();
    else if (event->type() == QEvent::Resize && window() == this) applyWidth();
    return QWidget::event(event);
}
