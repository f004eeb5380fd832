/*
 * Shows a page on the navigator when one is found, else as a child stretched over the window,
 * marked by a property so that closing can tell an overlay from a navigator page.
 */
#include "modules/kho/screens/kho_page.h"

#include <QEvent>

#include "shared/widgets/app_navigator.h"

namespace {

const char *const kOverlay = "khoPageOverlay";

// Keeps an overlay page as large as its window.
class FillWindow : public QObject {
public:
    // Parented to the page, so the filter is destroyed with it and Qt drops it from the window.
    FillWindow(QWidget *page, QWidget *window) : QObject(page), m_page(page) { window->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize) m_page->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QWidget *m_page;
};

}  // namespace

void openKhoPage(QWidget *from, QWidget *page, const QString &routeName) {
    if (AppNavigator *nav = AppNavigator::of(from)) {
        nav->pushPage(page, routeName);
        return;
    }
    QWidget *window = from->window();
    page->setParent(window);
    page->setProperty(kOverlay, true);
    page->setAutoFillBackground(true);
    page->setGeometry(window->rect());
    new FillWindow(page, window);
    page->show();
    page->raise();
}

void closePage(QWidget *page) {
    if (!page->property(kOverlay).toBool()) {
        if (AppNavigator *nav = AppNavigator::of(page); nav && nav->currentPage() == page) {
            nav->pop();
            return;
        }
    }
    // Deferred, since a page may call this from one of its own button handlers.
    page->hide();
    page->deleteLater();
}
