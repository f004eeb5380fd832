/*
 * Builds a fixed-width column of self-painted tap targets: the assistant on top, a scrolling list
 * of tabs in the middle and a shop mark at the bottom. A tap runs a callback given to the
 * constructor; the sidebar doesn't change its own selection, so the highlight moves only when
 * setTabs is called with the new current tab. Entries read that shared current tab while painting,
 * which lets a mere change of selection be a repaint, whereas a changed tab list rebuilds the
 * entries.
 */
#include "shell/shell_sidebar.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "shell/shell_icons.h"
#include "core/providers/shell_tabs.h"
#include "core/theme/palette.h"

namespace {


QColor navyTint(double alpha) {
    QColor c = Palette::ink;
    c.setAlphaF(alpha);
    return c;
}

// A widget that is one tap target and draws itself through a function.
class TapTarget : public QWidget {
public:
    // The paint function must not be empty, as paintEvent calls it unchecked. The tap function may
    // be empty: the target then keeps the normal cursor and a tap does nothing.
    TapTarget(std::function<void(QPainter &, const QRect &)> paint, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_paint(std::move(paint)), m_onTap(std::move(onTap)) {
        if (m_onTap) setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        m_paint(p, rect());
    }
    // Assigning the comparison, rather than only setting true, means that pressing another button
    // while the left one is held cancels the tap.
    void mousePressEvent(QMouseEvent *event) override { m_down = event->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A tap needs both press and release of the left button, with the release inside the
        // widget, so dragging off before letting go cancels it.
        const bool tap = m_down && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_down = false;
        if (tap && m_onTap) m_onTap();
    }

private:
    std::function<void(QPainter &, const QRect &)> m_paint;
    std::function<void()> m_onTap;
    bool m_down = false;
};

QFrame *hairline(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: " THEME_CARD_BORDER_LIGHT "; border: none;"));
    return line;
}

void paintAssistant(QPainter &p, const QRect &r) {
    // Positions assume the 88 by 104 entry: the circle spans 12 to 76 both ways, the glow reaches
    // 4 to 84, and the label takes 80 to 96 vertically.
    const QRectF circle(r.width() / 2.0 - 32, 12, 64, 64);
    // Glow, then the navy-to-orange diagonal ring around the head.
    QRadialGradient glow(circle.center(), 40);
    // The fade starts at 0.7 of radius 40, that is 28, which the ring of radius 32 covers. Only
    // the outer 8 pixels of the glow stay visible.
    glow.setColorAt(0.7, Palette::translucent(Palette::secondary, 60));
    glow.setColorAt(1.0, Palette::translucent(Palette::secondary, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(circle.center(), 40, 40);
    QLinearGradient ring(circle.topLeft(), circle.bottomRight());
    ring.setColorAt(0, Palette::primary);
    ring.setColorAt(1, Palette::secondary);
    p.setBrush(ring);
    p.drawEllipse(circle);
    p.setBrush(Qt::white);
    // Each disc is painted over the one before: an inset of 3 leaves a 3 pixel gradient ring, and
    // the head's inset of 6 leaves a white gap of 3 inside it.
    p.drawEllipse(circle.adjusted(3, 3, -3, -3));
    ShellIcons::paintLogoHead(p, circle.adjusted(6, 6, -6, -6));
    QFont font = p.font();
    font.setPixelSize(TextSize::caption);
    font.setWeight(QFont::ExtraBold);
    p.setFont(font);
    p.setPen(Palette::ink);
    p.drawText(QRectF(0, circle.bottom() + 4, r.width(), 16), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Tulix AI"));
}

}  // namespace

ShellSidebar::ShellSidebar(std::function<void(int)> onTap, std::function<void()> onAssistant, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onAssistant(std::move(onAssistant)) {
    setObjectName(QStringLiteral("shellSidebar"));
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_assistant = new TapTarget(paintAssistant, [this] { if (m_onAssistant) m_onAssistant(); }, this);
    m_assistant->setObjectName(QStringLiteral("sidebarAssistant"));
    m_assistant->setFixedHeight(104);
    layout->addWidget(m_assistant);
    layout->addWidget(hairline(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both bars are off so the narrow column keeps its full width; a list taller than the area can
    // still be scrolled with the wheel.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 4, 0, 4);
    m_listLayout->setSpacing(0);
    // This stretch stays the last item of the list and pushes the entries to the top. setTabs
    // inserts in front of it.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(hairline(this));

    auto *shop = new TapTarget(
        [](QPainter &p, const QRect &r) {
            const QRectF box(r.width() / 2.0 - 14, r.height() / 2.0 - 14, 28, 28);
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::warmGreyFill);
            p.drawRoundedRect(box, 8, 8);
            ShellIcons::paint(p, QStringLiteral("storefront"), box.adjusted(6, 6, -6, -6), Palette::disabledText);
        },
        {}, this);
    shop->setFixedHeight(48);
    layout->addWidget(shop);
}

// Stores the new state first, then does the least work: nothing if both values are unchanged, a
// repaint if only the selection moved, a rebuild if the list differs.
void ShellSidebar::setTabs(const QList<int> &tabs, int currentTab) {
    if (tabs == m_tabs && currentTab == m_current) return;
    const bool sameTabs = tabs == m_tabs;
    m_tabs = tabs;
    m_current = currentTab;
    if (sameTabs) {
        // Repainting is enough because the paint lambdas capture `this` and compare their tab with
        // m_current at paint time, not with a copy from when they were built.
        for (QWidget *entry : m_entries) entry->update();
        return;
    }
    for (QWidget *entry : m_entries) {
        // Deletion waits for the event loop, so setTabs may be called from within an entry's own
        // tap callback. Hiding takes the old entry off the screen and out of the layout's spacing
        // at once.
        entry->hide();
        entry->deleteLater();
    }
    m_entries.clear();
    for (int tab : tabs) {
        auto *entry = new TapTarget(
            [this, tab](QPainter &p, const QRect &r) {
                const bool active = tab == m_current;
                if (active) p.fillRect(r, navyTint(0.06));
                if (active) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(Palette::accent);
                    p.drawRoundedRect(QRectF(r.width() / 2.0 - 11, 0, 22, 3), 1.5, 1.5);
                }
                const QRectF square(r.width() / 2.0 - 17, 7, 34, 34);
                if (active) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(navyTint(0.10));
                    p.drawRoundedRect(square, 10, 10);
                }
                ShellIcons::paint(p, ShellTabs::iconName(tab), square.adjusted(7, 7, -7, -7), active ? Palette::ink : Palette::sidebarGrey);
                const AppTheme::TextStyle style =
                    active ? AppTheme::sidebarActiveStyle() : AppTheme::sidebarInactiveStyle();
                p.setFont(style.font);
                p.setPen(style.color);
                const QRectF labelBox(3, 44, r.width() - 6, 16);
                p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignVCenter,
                           QFontMetricsF(style.font).elidedText(ShellTabs::label(tab), Qt::ElideRight, labelBox.width()));
            },
            [this, tab] { if (m_onTap) m_onTap(tab); }, m_list);
        entry->setObjectName(QStringLiteral("sidebarTab%1").arg(tab));
        entry->setProperty("tabIndex", tab);
        entry->setFixedHeight(kEntryHeight);
        // Index count - 1 is the place just before the stretch, so entries keep the order of
        // `tabs`.
        m_listLayout->insertWidget(m_listLayout->count() - 1, entry);
        // m_entries runs parallel to m_tabs, index for index; entryFor depends on this.
        m_entries << entry;
    }
}

QWidget *ShellSidebar::entryFor(int tab) const {
    const int i = m_tabs.indexOf(tab);
    return i >= 0 ? m_entries.value(i) : nullptr;
}

void ShellSidebar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The faint shadow on the right edge.
    QLinearGradient shade(width() - 6, 0, width(), 0);
    shade.setColorAt(0, Palette::translucent(Palette::shade, 0));
    shade.setColorAt(1, Palette::translucent(Palette::shade, 14));
    p.fillRect(QRect(width() - 6, 0, 6, height()), shade);
}
