/*
 * Builds the template design screen: a page bar, a tab bar and a stack with one designer widget
 * per tab. A tab and its page share the same index throughout, so the table of tabs, the switch
 * that makes the pages and the clamp range have to change together. The constructor makes the
 * pages up front, then lets the tab bar's signal drive the stack. Each resize decides again
 * whether the tabs stretch across the width or scroll.
 */
#include "modules/bill_printer/screens/print_design_screen.h"

#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/bill_designer_v2.h"
#include "modules/bill_printer/screens/bill_history_sheet.h"
#include "modules/bill_printer/screens/kitchen_ticket_designer.h"
#include "modules/bill_printer/screens/label_designer.h"
#include "modules/bill_printer/screens/print_page.h"

namespace {

struct DesignTab {
    const char16_t *glyph;
    const char16_t *title;
};
constexpr DesignTab kTabs[] = {{u"🧾", u"Hoá Đơn"}, {u"🔥", u"Bếp Nóng"}, {u"🍹", u"Bếp Bar"}, {u"🏷", u"Tem Dán Ly"}};

// Each tab's designer: the receipt, the two kitchen stations and the cup label.
QWidget *designerPage(ProviderContainer &container, int index) {
    switch (index) {
    case 1:
        return new KitchenTicketDesigner(container, QStringLiteral("bepNong"));
    case 2:
        return new KitchenTicketDesigner(container, QStringLiteral("bepBar"));
    case 3:
        return new LabelDesigner(container);
    default: {
        auto *receipt = new BillDesignerV2(container);
        ProviderContainer *providers = &container;
        // The callback holds a pointer to the container, not a copy, so the container has to
        // outlive this page.
        receipt->openHistory = [providers](QWidget *anchor) {
            detach(showBillHistorySheet(anchor, *providers), QStringLiteral("BillHistory"));
        };
        return receipt;
    }
    }
}

}  // namespace

int PrintDesignScreen::clampTab(int index) { return std::clamp(index, 0, 3); }

PrintDesignScreen::PrintDesignScreen(ProviderContainer &container, int initialTab, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("printDesignScreen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#printDesignScreen { background:" THEME_PRINTER_PAGE "; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makePrintPageBar(this, QStringLiteral("Thiết Kế Mẫu In")).bar);
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("designTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar { background:" THEME_INK "; } QTabBar::tab { color:" THEME_ALPHA(THEME_WHITE, 0.7) ";"
                                         " background:" THEME_INK "; padding:10px 16px; font-weight:600; border:none; }"
                                         " QTabBar::tab:selected { color:white; border-bottom:3px solid white; }"));
    m_pages = new QStackedWidget;
    for (const DesignTab &tab : kTabs) {
        const QString title = QString::fromUtf16(tab.title);
        m_tabs->addTab(QString::fromUtf16(tab.glyph) + QStringLiteral("  ") + title);
        // count() is read before the new page goes in, so the calls receive 0, 1, 2 and 3 in the
        // order of kTabs.
        m_pages->addWidget(designerPage(container, m_pages->count()));
    }
    // Only a tap on a tab changes the page: the pages cannot be swiped.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    m_tabs->setCurrentIndex(clampTab(initialTab));
    // Set on the stack too, because the tab bar emits nothing when it already stands at the wanted
    // index, as it does for 0.
    m_pages->setCurrentIndex(clampTab(initialTab));
    column->addWidget(m_tabs);
    column->addWidget(m_pages, 1);
    fitTabs();
}

int PrintDesignScreen::currentTab() const { return m_tabs->currentIndex(); }

void PrintDesignScreen::fitTabs() {
    // Exactly 600 counts as full width; at 599 the tabs keep their own size and get scroll
    // buttons.
    const bool full = width() >= kFullWidthFrom;
    m_tabs->setExpanding(full);
    m_tabs->setUsesScrollButtons(!full);
}

void PrintDesignScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitTabs();
}
