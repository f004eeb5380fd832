/*
 * Builds a five-tab screen: a header whose middle band shrinks as the shown page scrolls, a
 * swipeable page area and a side panel for wide windows. A tab click asks the page area to move.
 * The page area's currentChanged then brings the tab bar and the header offset into line, and its
 * settled signal updates m_selected and the panel. Tab index is the shared key: the icon names,
 * the tab texts, the page factories and the panel rows all have to keep the same order. The header
 * must be built before the pages, since adding a page already adjusts the header.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_screen.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "modules/kho/screens/kho_page.h"
#include "shared/widgets/material_icon_view.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_pushed_pages.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_screen_parts.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_tab_pages.h"
#include "platform/haptics.h"
#include "shared/widgets/swipe_pages.h"

using namespace std::chrono_literals;

namespace {

// Indexed by tab, in the order of KhoProScreen::tabs(). Both the tab strip and the panel rows read
// it, so a reordering here has to be matched in tabs() and in the page factories.
const char *const kIcons[KhoProScreen::kTabCount] = {"dashboard", "egg", "menu_book", "precision_manufacturing",
                                                     "bar_chart"};

// Makes a 40 by 40 button without a parent; the layout it is added to gives it one. Callers may
// override size and style afterwards, as the back button does.
QToolButton *headerButton(const QString &icon, const QString &tooltip, const char *name) {
    auto *b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    setButtonIcon(b, icon, Qt::white, 22);
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 8px; }"
                                    "QToolButton:hover { background: " THEME_ALPHA(THEME_WHITE, 0.12) "; }"));
    return b;
}

}  // namespace

// Side panel ------------------------------------------------------------------------------------

KhoProRightPanel::KhoProRightPanel(int selected, QWidget *parent) : QWidget(parent), m_selected(selected) {
    setObjectName(QStringLiteral("khoProRightPanel"));
    setFixedWidth(kWidth);
    // A QWidget subclass does not paint a style sheet background or border by itself; this
    // attribute makes it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#khoProRightPanel { background: " THEME_STOCK_PANEL "; border-left: 1px solid " THEME_STOCK_FIELD_BORDER "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(12, 12, 12, 12);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("khoProPanelCard"));
    card->setStyleSheet(QStringLiteral("#khoProPanelCard { background: white; border-radius: 14px; border: 1px solid " THEME_STOCK_DIVIDER "; }"));
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(12, 12, 12, 12);
    cardCol->setSpacing(4);
    auto *heading = new QHBoxLayout;
    auto *headingIcon = new QLabel;
    setIconPixmap(headingIcon, QStringLiteral("precision_manufacturing"), Palette::ink, 20);
    heading->addWidget(headingIcon);
    auto *headingText = new QLabel(QStringLiteral("Kho Chuyên Nghiệp"));
    headingText->setStyleSheet(QStringLiteral("color: " THEME_INK "; font-weight: 700; " THEME_FONT(BODY_LARGE)));
    heading->addWidget(headingText, 1);
    cardCol->addLayout(heading);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: " THEME_STOCK_DIVIDER ";"));
    cardCol->addWidget(divider);
    for (int i = 0; i < KhoProScreen::kTabCount; ++i) {
        auto *row = new QFrame;
        // The name is unique to the row because paintRows() builds an id selector from it, which
        // keeps the highlight off the labels inside.
        row->setObjectName(QStringLiteral("panelRow%1").arg(i));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(10);
        auto *icon = new QLabel;
        // The child names repeat in each row. That works because paintRows() searches from the
        // row, not from the panel.
        icon->setObjectName(QStringLiteral("panelRowIcon"));
        h->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *title = new QLabel(KhoProScreen::tabs().at(i).label);
        title->setObjectName(QStringLiteral("panelRowTitle"));
        texts->addWidget(title);
        auto *desc = new QLabel(KhoProScreen::tabs().at(i).description);
        desc->setObjectName(QStringLiteral("panelRowDescription"));
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(CAPTION) " background: transparent;"));
        texts->addWidget(desc);
        h->addLayout(texts, 1);
        auto *dot = new QLabel;
        dot->setObjectName(QStringLiteral("panelRowDot"));
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: " THEME_INK "; border-radius: 4px;"));
        h->addWidget(dot, 0, Qt::AlignVCenter);
        cardCol->addWidget(row);
        // Appended in tab order, so the position in m_rows is the tab index that row(),
        // paintRows() and kIcons rely on.
        m_rows << row;
    }
    col->addWidget(card);
    col->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Runs last because it looks up the icon, title and dot of the finished rows; until then no
    // row has an icon or a title style.
    paintRows();
}

// Setting the index already held does nothing, so selectedChanged reports real changes only. The
// rows are repainted before the signal, and listeners therefore find the panel up to date.
void KhoProRightPanel::setSelected(int index) {
    if (index == m_selected) return;
    m_selected = index;
    paintRows();
    Q_EMIT selectedChanged(index);
}

// Restyles all rows rather than just the two that changed, so it needs no knowledge of the
// previous selection and also serves for the first painting.
void KhoProRightPanel::paintRows() {
    for (int i = 0; i < m_rows.size(); ++i) {
        QWidget *row = m_rows.at(i);
        const bool on = i == m_selected;
        row->setStyleSheet(on ? QStringLiteral("#%1 { background: " THEME_ALPHA(THEME_INK, 0.08) "; border-radius: 10px; }").arg(row->objectName())
                              : QStringLiteral("#%1 { background: transparent; }").arg(row->objectName()));
        setIconPixmap(row->findChild<QLabel *>(QStringLiteral("panelRowIcon")), QString::fromLatin1(kIcons[i]), on ? Palette::ink : Palette::textHint, 20);
        row->findChild<QLabel *>(QStringLiteral("panelRowTitle"))
            ->setStyleSheet(on ? QStringLiteral("color: " THEME_INK "; font-weight: 700; " THEME_FONT(BODY) " background: transparent;")
                               : QStringLiteral("color: " THEME_TEXT_STRONG "; font-weight: 400; " THEME_FONT(BODY) " background: transparent;"));
        row->findChild<QLabel *>(QStringLiteral("panelRowDot"))->setVisible(on);
    }
}

// Screen ----------------------------------------------------------------------------------------

const QList<KhoProScreen::Tab> &KhoProScreen::tabs() {
    // Built on the first call and shared from then on, so the returned reference stays valid. It
    // needs kTabCount entries, since the loops read it with at(i) up to that count.
    static const QList<Tab> list{
        {QStringLiteral("Tổng quan"), QStringLiteral("Tổng hợp kho chuyên nghiệp")},
        {QStringLiteral("Nguyên liệu"), QStringLiteral("Quản lý nguyên liệu đầu vào")},
        {QStringLiteral("Công thức"), QStringLiteral("Định lượng & công thức chế biến")},
        {QStringLiteral("Sản xuất"), QStringLiteral("Lệnh sản xuất & chế biến")},
        {QStringLiteral("Báo cáo"), QStringLiteral("Phân tích giá vốn & tồn kho")},
    };
    return list;
}

KhoProScreen::KhoProScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("khoProScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Everything but the side panel lives in m_main. It has the stretch, so it takes the width the
    // fixed 280 of the panel leaves.
    m_main = new QWidget;
    auto *col = new QVBoxLayout(m_main);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(buildHeader());
    m_pageArea = new SwipePages;
    m_pageArea->setObjectName(QStringLiteral("khoProPageArea"));
    col->addWidget(m_pageArea, 1);
    row->addWidget(m_main, 1);
    m_panel = new KhoProRightPanel(0);
    // Hidden explicitly so that showing the screen does not bring the panel up with it;
    // layoutForWidth() decides when it appears.
    m_panel->hide();
    row->addWidget(m_panel);

    // Same order as tabs(). The array has kTabCount slots, so a forgotten factory would compile as
    // a null pointer that the loop below then calls.
    QWidget *(*const factories[kTabCount])(ProviderContainer &) = {makeKhoProDashboardPage, makeIngredientListPage,
                                                                   makeRecipeListPage, makeProductionPage,
                                                                   makeKhoProReportPage};
    for (auto *factory : factories) {
        QWidget *page = factory(m_container);
        m_pageArea->addPage(page);
        followScroll(page);
    }
    // Each followScroll() in the loop also applied the offset of the page just added. This last
    // call leaves the header at the offset of the first page.
    followScroll(m_pageArea->page(0));
    connect(m_pageArea, &SwipePages::currentChanged, this, [this](int index) {
        // Without the blocker, setCurrentIndex() would emit the tab bar's currentChanged, which
        // calls goTo() and sends the change back to the page area it came from.
        const QSignalBlocker quiet(m_tabBar);
        m_tabBar->setCurrentIndex(index);
        followScroll(m_pageArea->page(index));
    });
    // The side panel marks a tab once its slide has ended.
    connect(m_pageArea, &SwipePages::settled, this, [this](int index) {
        // During a slide the tab bar may already mark the new tab while selectedIndex() and the
        // panel still hold the old one.
        m_selected = index;
        m_panel->setSelected(index);
    });
}

KhoProScreen::~KhoProScreen() = default;

// Stacks three strips: a toolbar of 56, a band of 54 and the tabs of 44. Only the band changes
// height, so the header measures 154 expanded and 100 collapsed. It also fills the member pointers
// to the buttons, band, subtitle and tab bar that later code uses unchecked.
QWidget *KhoProScreen::buildHeader() {
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("khoProHeader"));
    header->setStyleSheet(QStringLiteral("#khoProHeader { background: " THEME_INK "; }"));
    auto *col = new QVBoxLayout(header);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *toolbar = new QWidget;
    toolbar->setFixedHeight(kToolbarHeight);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(8, 0, 4, 0);
    bar->setSpacing(4);
    m_back = headerButton(QStringLiteral("arrow_back"), QStringLiteral("Quay lại"), "khoProBack");
    // Overrides the 40 by 40 of headerButton(). The style sheet set next replaces the helper's as
    // a whole, so this button has a constant tint and no hover rule.
    m_back->setFixedSize(36, 36);
    m_back->setStyleSheet(QStringLiteral("QToolButton { background: " THEME_ALPHA(THEME_WHITE, 0.12) "; border: none; border-radius: 8px; }"));
    connect(m_back, &QToolButton::clicked, this, [this] {
        Haptics::lightImpact();
        // Leaving means switching the app's navigation tab to 0; the screen itself is not closed
        // here.
        m_container.notifier(navTabProvider).set(0);
    });
    bar->addWidget(m_back);
    auto *title = new QLabel(QStringLiteral("Kho Chuyên Nghiệp"));
    title->setObjectName(QStringLiteral("khoProTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-weight: 700; " THEME_FONT(TITLE_LARGE) " background: transparent;"));
    bar->addWidget(title, 1);
    m_count = headerButton(QStringLiteral("checklist"), QStringLiteral("Kiểm kê kho"), "khoProCountAction");
    // The page is made at the click, so each opening gets a new one.
    connect(m_count, &QToolButton::clicked, this, [this] { openKhoPage(this, makeStockCountPage(m_container), QStringLiteral("/kho_pro/count")); });
    bar->addWidget(m_count);
    m_waste = headerButton(QStringLiteral("delete_sweep"), QStringLiteral("Ghi hao hụt"), "khoProWasteAction");
    connect(m_waste, &QToolButton::clicked, this, [this] { openKhoPage(this, makeStockWastePage(m_container), QStringLiteral("/kho_pro/waste")); });
    bar->addWidget(m_waste);
    bar->addSpacing(4);
    col->addWidget(toolbar);

    m_expanded = new QFrame;
    m_expanded->setObjectName(QStringLiteral("khoProExpanded"));
    // Gives 110 - 56 = 54, the same range setCollapsed() uses. It has to agree with m_collapsed
    // starting at 0, because setCollapsed(0) then returns without setting a height.
    m_expanded->setFixedHeight(kExpandedHeight - kToolbarHeight);
    m_expanded->setStyleSheet(QStringLiteral("#khoProExpanded { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_STOCK_BAND_END "); }"));
    auto *exp = new QVBoxLayout(m_expanded);
    exp->setContentsMargins(16, 0, 16, 10);
    exp->addStretch(1);
    m_subtitle = new QLabel(QStringLiteral("Định lượng & giá vốn nhà hàng"));
    m_subtitle->setObjectName(QStringLiteral("khoProSubtitle"));
    m_subtitle->setStyleSheet(QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.75) "; " THEME_FONT(LABEL) " background: transparent;"));
    exp->addWidget(m_subtitle, 0, Qt::AlignLeft | Qt::AlignBottom);
    col->addWidget(m_expanded);

    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("khoProTabs"));
    m_tabBar->setFixedHeight(kTabStripHeight);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setIconSize(QSize(18, 18));
    // A tab's height of 41 plus its bottom border of 3 fills the strip of 44. Unselected tabs
    // carry the border too, transparent, so selecting one does not shift its label.
    m_tabBar->setStyleSheet(QStringLiteral(
        "QTabBar { background: " THEME_INK "; }"
        "QTabBar::tab { background: transparent; color: " THEME_ALPHA(THEME_WHITE, 0.6) "; padding: 0 14px; height: 41px;"
        " border: none; border-bottom: 3px solid transparent; " THEME_FONT(BODY) " }"
        "QTabBar::tab:selected { color: white; font-weight: 700; border-bottom: 3px solid " THEME_SECONDARY "; }"
        "QTabBar QToolButton { background: " THEME_INK "; border: none; color: white; }"));
    for (int i = 0; i < kTabCount; ++i) {
        const QString name = QString::fromLatin1(kIcons[i]);
        QIcon icon;
        // Pixmaps for ratios 1 and 2 keep the icon sharp on both kinds of display. QTabBar draws
        // the selected tab's icon in the On state, hence the full white there and the translucent
        // one for Off.
        for (qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(MaterialIconView::pixmap(name, Palette::translucent(Palette::white, 150), 18, ratio), QIcon::Normal, QIcon::Off);
            icon.addPixmap(MaterialIconView::pixmap(name, Qt::white, 18, ratio), QIcon::Normal, QIcon::On);
            icon.addPixmap(MaterialIconView::pixmap(name, Qt::white, 18, ratio), QIcon::Selected, QIcon::Off);
        }
        m_tabBar->addTab(icon, tabs().at(i).label);
        m_tabBar->setTabData(i, name);
    }
    // Connected only after the tabs are added. The first addTab() on an empty bar emits
    // currentChanged, and goTo() would then use m_pageArea, which is still null while the header
    // is being built.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { goTo(index); });
    col->addWidget(m_tabBar);
    return header;
}

bool KhoProScreen::isAnimating() const { return m_pageArea->isAnimating(); }

QWidget *KhoProScreen::page(int index) const { return m_pageArea->page(index); }

// Touches the page area alone; the header offset and m_selected are brought up to date by the
// handlers of its two signals.
void KhoProScreen::goTo(int index) { m_pageArea->setCurrentIndex(index); }

// Qt also delivers a resize event before a widget is first shown, so the constructor need not call
// layoutForWidth().
void KhoProScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutForWidth();
}

void KhoProScreen::layoutForWidth() {
    // The limit is exclusive: 700 is still narrow, 701 is wide. It measures the whole screen, so
    // showing the panel, which leaves 421 of 701 to the pages, cannot change the answer.
    const bool wide = width() > kPanelBreakpoint;
    if (m_panel->isVisible() != wide) m_panel->setVisible(wide);
}

// The header collapses as the shown page scrolls down.
void KhoProScreen::followScroll(QWidget *page) {
    // The page may itself be the scroll area or contain one. With neither there is nothing to
    // follow, and the header stays expanded.
    QAbstractScrollArea *area = qobject_cast<QAbstractScrollArea *>(page);
    if (!area) area = page->findChild<QAbstractScrollArea *>();
    if (!area) {
        setCollapsed(0);
        return;
    }
    QScrollBar *bar = area->verticalScrollBar();
    // This method runs again on each tab change. The mark on the scroll bar keeps a page from
    // gaining another connection with every visit.
    if (!bar->property("khoProFollowed").toBool()) {
        bar->setProperty("khoProFollowed", true);
        connect(bar, &QScrollBar::valueChanged, this, [this, page](int value) {
            // A page out of view can still have its scroll bar moved, for instance when its
            // content changes; only the current page may drive the header.
            if (m_pageArea->page(m_pageArea->currentIndex()) == page) setCollapsed(value);
        });
    }
    // Takes over the page's present offset at once, since no valueChanged comes from merely
    // switching to it.
    setCollapsed(bar->value());
}

// Turns a scroll offset into a band height between 54 and 0. An offset of 20 leaves 34 with the
// subtitle shown, 30 leaves 24 and hides it because 30 is not below 27, and 200 is clamped to 54
// and leaves 0.
void KhoProScreen::setCollapsed(int offset) {
    const int range = kExpandedHeight - kToolbarHeight;
    const int c = std::clamp(offset, 0, range);
    // Once the band is gone, further scrolling ends here and costs no new layout.
    if (c == m_collapsed) return;
    m_collapsed = c;
    m_expanded->setFixedHeight(range - c);
    m_subtitle->setVisible(c < range / 2);
}
