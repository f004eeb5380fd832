#pragma once

// Shared pieces of the page tests: a window to host a screen in, what a person presses in the
// dialogs and sheets over it, and what the snack bar says.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "core/theme/app_theme.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace pagestest {

// A top-level window holding one page that fills it.
class Window {
public:
    explicit Window(QSize size = {900, 820}) : m_window(std::make_unique<QWidget>()) {
        m_window->resize(size);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    template <class Page>
    Page *host(Page *page) {
        m_window->layout()->addWidget(page);
        m_window->show();
        settle();
        return page;
    }
    QWidget *widget() const { return m_window.get(); }
    void resize(QSize size) {
        m_window->resize(size);
        settle();
    }
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private:
    std::unique_ptr<QWidget> m_window;
};

// The topmost open dialog or sheet over `window`, or nullptr.
inline QWidget *topDialog(QWidget *window) {
    const auto hosts = BottomSheetHost::openHosts(window);
    return hosts.isEmpty() ? nullptr : hosts.last()->content();
}

template <class Button = QAbstractButton>
Button *buttonWithText(QWidget *root, const QString &text) {
    if (!root) return nullptr;
    for (Button *b : root->findChildren<Button *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// A real press of `button`; false when there was none to press.
inline bool press(QAbstractButton *button) {
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    Window::settle();
    return true;
}

inline QString snackText(QWidget *window) {
    SnackBar *bar = SnackBar::current(window);
    return bar ? bar->text() : QString();
}

// The snack bar's background as drawn (a point inside its right edge).
inline QColor snackColour(QWidget *window) {
    SnackBar *bar = SnackBar::current(window);
    if (!bar) return {};
    const QImage image = bar->grab().toImage();
    return image.pixelColor(image.width() - 5, image.height() / 2);
}

}  // namespace pagestest
