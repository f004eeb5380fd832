/*
 * Draws the phone layout's bottom bar and its round centre button, and turns presses on the four
 * slots into tab switches or slot-picker requests. The bar creates its slot items once; setSlots
 * then hands them new tabs, and their callbacks look up the current tab when tapped. The arch is
 * drawn around a rectangle passed to setGuest, so the bar and the button share no pointers.
 * Animations in a slot item run on values that paintEvent reads back through pressScale and
 * activeShare.
 */
#include "shell/shell_bottom_bar.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/clock_animation.h"
#include "shell/shell_icons.h"
#include "core/providers/shell_tabs.h"

using namespace std::chrono_literals;

namespace {

QColor whiteAt(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QPainterPath ArchNotchedShape::getOuterPath(const QRectF &host, const std::optional<QRectF> &guest) {
    const double L = host.left(), T = host.top(), R = host.right(), B = host.bottom();
    const double radius = 22;
    QPainterPath path;
    path.moveTo(L, B);
    path.lineTo(L, T + radius);
    path.quadTo(L, T, L + radius, T);
    // A button 80 wide arrives here grown to 92, so w is 46 + 12 = 58 and the arch runs from cx -
    // 78 to cx + 78. The control points lie level with the ends of the curves, which makes the
    // arch leave the top edge and cross its peak without a corner. The peak is 16 above the host,
    // so the caller must leave that room.
    if (guest && guest->intersects(host)) {
        const double cx = guest->center().x();
        const double w = guest->width() / 2 + 12;
        path.lineTo(cx - w - 20, T);
        path.cubicTo(cx - w, T, cx - w, T - 16, cx, T - 16);
        path.cubicTo(cx + w, T - 16, cx + w, T, cx + w + 20, T);
    }
    path.lineTo(R - radius, T);
    path.quadTo(R, T, R, T + radius);
    path.lineTo(R, B);
    path.closeSubpath();
    return path;
}

// ---------------------------------------------------------------------------------------------

NavSlotItem::NavSlotItem(int tabIndex, bool isActive, std::function<void()> onTap, std::function<void()> onLongPress,
                         QWidget *parent)
    : QWidget(parent),
      m_tab(tabIndex),
      m_active(isActive),
      m_onTap(std::move(onTap)),
      m_onLongPress(std::move(onLongPress)),
      m_press(std::make_unique<ClockAnimation>(100ms, QEasingCurve::InOutCubic, [this] { update(); })),
      m_activeAnim(std::make_unique<ClockAnimation>(250ms, QEasingCurve::OutCubic, [this] { update(); },
                                                    isActive ? 1.0 : 0.0)) {
    setFixedHeight(ShellBottomBar::kBarHeight);
    setCursor(Qt::PointingHandCursor);
    // This property mirrors m_tab, so setState has to update both together.
    setProperty("tabIndex", tabIndex);
}

NavSlotItem::~NavSlotItem() {
    // The timer's callback captures this item, so it must not outlive it.
    if (m_longPressTimer) m_longPressTimer->cancel();
}

void NavSlotItem::setState(int tabIndex, bool isActive) {
    if (tabIndex != m_tab) {
        // Another tab in this slot: its look starts where it belongs.
        m_tab = tabIndex;
        m_active = isActive;
        setProperty("tabIndex", tabIndex);
        m_activeAnim->animate(isActive ? 1.0 : 0.0, isActive ? 1.0 : 0.0);
        update();
        return;
    }
    // A repeated call with the same state ends here, so refreshing the bar does not restart a
    // running fade.
    if (isActive == m_active) return;
    m_active = isActive;
    m_activeAnim->animateTo(isActive ? 1.0 : 0.0);
}

double NavSlotItem::pressScale() const { return 1.0 - 0.2 * m_press->value(); }

double NavSlotItem::activeShare() const { return m_activeAnim->value(); }

void NavSlotItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double scale = pressScale();
    // Scaling about the centre keeps a pressed slot in place; without the two translations it
    // would shrink towards its top left corner.
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);

    // One share drives the pill, icon and label together: at 0.5 the pill is half opaque, the icon
    // has alpha 0.85 and the label 0.825. The bold weight follows m_active instead and switches at
    // once.
    const double share = activeShare();
    const double w = width();
    const QRectF pill(w / 2 - 26, 10, 52, 32);
    QColor pillColour = Palette::accent;
    pillColour.setAlphaF(share);
    p.setPen(Qt::NoPen);
    p.setBrush(pillColour);
    p.drawRoundedRect(pill, 16, 16);

    const QRectF iconBox(pill.center().x() - 11, pill.center().y() - 11, 22, 22);
    ShellIcons::paint(p, ShellTabs::iconName(m_tab), iconBox, whiteAt(0.7 + 0.3 * share));

    QFont font = this->font();
    font.setPixelSize(TextSize::tiny);
    font.setBold(m_active);
    p.setFont(font);
    p.setPen(whiteAt(0.65 + 0.35 * share));
    const QRectF labelBox(2, 46, w - 4, 16);
    const QString text = QFontMetricsF(font).elidedText(ShellTabs::label(m_tab), Qt::ElideRight, labelBox.width());
    p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignVCenter, text);
}

void NavSlotItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_longPressed = false;
    m_press->setDuration(100ms);
    m_press->animateTo(1.0);
    if (m_longPressTimer) m_longPressTimer->cancel();
    // The timer decides between the two gestures: if it fires while the button is still down,
    // m_longPressed is set and the later release does not count as a tap. The callback comes last,
    // once the flags and the press animation are settled.
    m_longPressTimer = Clock::singleShot(kLongPress, [this] {
        m_longPressTimer.reset();
        if (!m_pressed) return;
        m_longPressed = true;
        m_press->setDuration(200ms);
        m_press->animateTo(0.0);
        if (m_onLongPress) m_onLongPress();
    });
}

void NavSlotItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_longPressTimer) m_longPressTimer->cancel();
    m_longPressTimer.reset();
    m_press->setDuration(200ms);
    m_press->animateTo(0.0);
    // A tap needs a release inside the slot before the long press fired. Dragging off the slot
    // first cancels it, and a hold of 600 ms has already opened the picker. The callback runs last
    // because it may lead back into setState.
    if (!m_longPressed && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
}

// ---------------------------------------------------------------------------------------------

TulixButton::TulixButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("tulixButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
}

// The widget is 80 + 2 * 12 = 104 points square, so the shadows have room outside the circle.
QSize TulixButton::sizeHint() const { return {kDiameter + 2 * kShadow, kDiameter + 2 * kShadow}; }

QRect TulixButton::circleRect() const { return QRect(kShadow, kShadow, kDiameter, kDiameter); }

bool TulixButton::hitButton(const QPoint &pos) const {
    // Compares squared distances to limit presses to the circle. The centre is (52, 52), so a
    // point at (16, 16) gives 2592 against 1600 and misses, although it lies inside circleRect.
    const QPointF d = QPointF(pos) - QRectF(circleRect()).center();
    return d.x() * d.x() + d.y() * d.y() <= (kDiameter / 2.0) * (kDiameter / 2.0);
}

void TulixButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    // Soft shadows: navy below, orange around.
    for (const auto &[colour, dy, spread] : {std::tuple{Palette::translucent(Palette::ink, 70), 4.0, 10.0},
                                             std::tuple{Palette::translucent(Palette::accent, 60), 0.0, 8.0}}) {
        // The orange glow has a radius of 48 and keeps its full colour up to 36, which the white
        // disc of radius 40 then covers, leaving just the fading rim in view. This is why the
        // glows are painted first.
        QRadialGradient glow(circle.center() + QPointF(0, dy), circle.width() / 2 + spread);
        QColor edge = colour;
        edge.setAlpha(0);
        glow.setColorAt(0.75, colour);
        glow.setColorAt(1.0, edge);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(circle.center() + QPointF(0, dy), circle.width() / 2 + spread, circle.height() / 2 + spread);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(circle);
    ShellIcons::paintLogoHead(p, circle.adjusted(6, 6, -6, -6));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::accent, 3));
    // The pen is 3 wide and centred on its path, so an inset of 1.5 puts the ring's outer edge
    // exactly on the circle's edge.
    p.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
}

// ---------------------------------------------------------------------------------------------

ShellBottomBar::ShellBottomBar(std::function<void(int)> onTap, std::function<void(int)> onLongPress, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onLongPress(std::move(onLongPress)) {
    setObjectName(QStringLiteral("shellBottomBar"));
    setFixedHeight(kBarHeight + kArchRise);
    for (int i = 0; i < 4; ++i) {
        // The items start on tab 0 and inactive until setSlots runs. A tap reads m_slots at that
        // moment, and the size check ignores taps made before any tabs are set. A long press
        // passes the slot's position, not its tab, because the picker replaces what is in that
        // position.
        auto *item = new NavSlotItem(
            0, false, [this, i] { if (m_onTap && i < m_slots.size()) m_onTap(m_slots.at(i)); },
            [this, i] { if (m_onLongPress) m_onLongPress(i); }, this);
        item->setObjectName(QStringLiteral("navSlot%1").arg(i));
        m_items << item;
    }
}

void ShellBottomBar::setSlots(const QList<int> &tabs, int currentTab) {
    m_slots = tabs;
    for (int i = 0; i < m_items.size(); ++i) {
        // A missing entry shows tab 0. When the list was padded by repeating a tab, each slot
        // holding the current tab is marked active.
        const int tab = tabs.value(i, 0);
        m_items.at(i)->setState(tab, tab == currentTab);
    }
    placeItems();
}

void ShellBottomBar::setGuest(const std::optional<QRectF> &guest) {
    if (guest == m_guest) return;
    m_guest = guest;
    update();
}

QPainterPath ShellBottomBar::outline() const {
    // The host starts kArchRise down, so the arch's peak lands on y = 0, the widget's top edge.
    const QRectF host(0, kArchRise, width(), kBarHeight);
    std::optional<QRectF> grown;
    if (m_guest) grown = m_guest->adjusted(-kNotchMargin, -kNotchMargin, kNotchMargin, kNotchMargin);
    return ArchNotchedShape::getOuterPath(host, grown);
}

void ShellBottomBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outline(), Palette::ink);
}

void ShellBottomBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeItems();
}

void ShellBottomBar::placeItems() {
    // At a width of 390 each slot gets (390 - 96) / 4 = 73, rounded down. Slots 0 and 1 end at
    // 146, the gap becomes 98, and slots 2 and 3 start at 244 and 317, ending flush at 390. Below
    // 96 the slot width is held at 0 instead of going negative.
    const int slotWidth = std::max(0, (width() - kGap) / 4);
    int x = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (i == 2) x += width() - kGap - 4 * slotWidth + kGap;  // the gap takes the odd pixels too
        m_items.at(i)->setGeometry(x, kArchRise, slotWidth, kBarHeight);
        x += slotWidth;
    }
}
