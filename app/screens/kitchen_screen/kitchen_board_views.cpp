/*
 * Draws the kitchen board's card lists, columns, tabs, blinking badge, station filter and empty
 * states. Ticket lists enter through KanbanColumn or TicketList and go on to CardList, which
 * reuses the cards it has by ticket id. CardList keeps cards in nested opaque boxes, so a change
 * shifts pixels already drawn instead of repainting each card below it. Its order list, height
 * table and link chain have to agree with each other, and widgets must be moved in a fixed order
 * for the copied pixels to be right. The filter bar only reports taps; its selection is set from
 * outside.
 */
#include "screens/kitchen_screen/kitchen_board_views.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <chrono>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "platform/haptics.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/module_tile.h"

using namespace std::chrono_literals;

namespace kitchen {

// ---------------------------------------------------------------------------------------------

namespace {

// Taller than any view: a link that moves up still covers its parent to the bottom of the view,
// so the parent has nothing to redraw there.
constexpr int kLinkHeight = 1 << 20;

// A link of a card list, or the holder of one card: opaque in the list's backdrop, so moving or
// scrolling it copies its pixels, cards included, instead of redrawing them.
class LinkBox : public QWidget {
public:
    LinkBox(const QColor &backdrop, QWidget *parent, const QString &name) : QWidget(parent), m_backdrop(backdrop) {
        setObjectName(name);
        // Tells Qt that paintEvent covers its whole area, so nothing behind the box is painted
        // first. This holds only as long as the backdrop has no transparency.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Fills just the exposed part, which after a move or scroll is the newly uncovered strip.
    void paintEvent(QPaintEvent *event) override { QPainter(this).fillRect(event->rect(), m_backdrop); }

private:
    QColor m_backdrop;
};

// `tint` at `opacity` laid over the opaque `base`, as a style sheet draws the tint at that opacity.
QColor over(const QColor &base, const QColor &tint, double opacity) {
    // Rounds the opacity to one of 255 steps before mixing: 0.08 gives 20.4, so 20/255 is used. A
    // black base under a white tint then becomes 20 in each channel.
    const double alpha = double(std::lround(255 * opacity)) / 255.0;
    const auto mix = [alpha](int b, int t) { return int(std::lround(b + (t - b) * alpha)); };
    return QColor(mix(base.red(), tint.red()), mix(base.green(), tint.green()), mix(base.blue(), tint.blue()));
}

}  // namespace

// The content is a chain of links, each a child of the one before, and each link holds a run of
// cards. Moving one link therefore carries along everything below it. Coordinates are relative to
// the parent link, and just the first link sits at the list's margins.
CardList::CardList(ProviderContainer &container, int spacing, QMargins margins, QColor backdrop, QWidget *parent)
    : QWidget(parent), m_container(&container), m_spacing(spacing), m_margins(margins), m_backdrop(std::move(backdrop)) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    // The list sizes its content itself: a content widget resized by the view would redraw
    // every card on each change of the list's height.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; } QScrollBar:vertical { width:6px;"
                                           " background:transparent; } QScrollBar::handle:vertical { background:" THEME_ALPHA(THEME_WHITE, 40) ";"
                                           " border-radius:3px; }"));
    m_root = new QWidget;
    m_root->setObjectName(QStringLiteral("cardListContent"));
    // Only the content itself: a background rule reaching the links would keep them from
    // counting as opaque.
    m_root->setStyleSheet(QStringLiteral("#cardListContent { background:transparent; }"));
    // Growing or shrinking redraws only the part that comes into view.
    m_root->setAttribute(Qt::WA_StaticContents);
    m_scroll->setWidget(m_root);
    // The content is sized by hand, so eventFilter has to hear when the view changes size.
    m_scroll->viewport()->installEventFilter(this);
    outer->addWidget(m_scroll);
}

// Puts the view in the same layout as the scroll area, which also gives it a parent. It stays
// hidden until setTickets finds no tickets.
void CardList::setEmptyView(QWidget *empty) {
    m_empty = empty;
    static_cast<QVBoxLayout *>(layout())->addWidget(empty);
    empty->hide();
}

// Clamped at 0, because before the first layout the view can be narrower than the margins.
int CardList::cardWidth() const { return std::max(0, m_scroll->viewport()->width() - m_margins.left() - m_margins.right()); }

int CardList::measure(TicketCard *card) const {
    // Style sheet fonts and paddings must be applied before the height is asked for, or a new card
    // would be measured with default ones.
    card->ensurePolished();
    const int w = cardWidth();
    return card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
}

// Offset of position `index` inside its link, not inside the whole list. With heights 100 and 80
// and a spacing of 8, index 2 lies at 188.
int CardList::top(const Link &link, int index) const {
    int y = 0;
    for (int k = 0; k < index; ++k) y += m_heights.value(link.run[k]) + m_spacing;
    return y;
}

// Answers link number and position within its run, or -1 twice for a card that is not in the
// chain. The callers index with the result unchecked, so they must pass a card that is already
// placed.
std::pair<int, int> CardList::find(TicketCard *card) const {
    for (int l = 0; l < m_links.size(); ++l)
        if (const int at = int(m_links[l].run.indexOf(card)); at >= 0) return {l, at};
    return {-1, -1};
}

// The new box stays invisible until its caller shows it.
QWidget *CardList::newLink(QWidget *parent) {
    auto *box = new LinkBox(m_backdrop, parent, QStringLiteral("cardLink"));
    box->installEventFilter(this);
    return box;
}

TicketCard *CardList::newCard(const TicketWithItems &entry, const QString &status, const TicketAction &onAction,
                              bool late) {
    // Hidden until placed in its link.
    auto *holder = new LinkBox(m_backdrop, m_root, QStringLiteral("cardHolder"));
    holder->hide();
    holder->installEventFilter(this);
    // The card is a direct child of its holder. holderOf relies on that, and deleting the holder
    // deletes the card.
    return new TicketCard(*m_container, entry, status, onAction, late, holder);
}

QWidget *CardList::holderOf(const TicketCard *card) { return card->parentWidget(); }

// Needs the card's height in m_heights beforehand; a missing entry would read as 0.
void CardList::place(TicketCard *card, QWidget *link, int y) {
    const int w = cardWidth();
    const int h = m_heights.value(card);
    // Changing the parent hides a widget in Qt, so callers show the holder again after placing it.
    if (holderOf(card)->parentWidget() != link) holderOf(card)->setParent(link);
    holderOf(card)->setGeometry(0, y, w, h);
    card->setGeometry(0, 0, w, h);
}

// Sends the window its update request directly instead of waiting for the event loop, so
// outstanding repaints happen now. The next move copies pixels and would otherwise carry stale
// ones along.
void CardList::drawPending() {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window(), &request);
}

void CardList::moveBy(QWidget *widget, int by) {
    drawPending();
    widget->move(widget->x(), widget->y() + by);
}

// QWidget::scroll also moves the child widgets, so the holders in the link and the next link all
// shift by the same amount in one step.
void CardList::scrollBy(QWidget *link, int by) {
    drawPending();
    link->scroll(0, by);
}

// Spacing lies between cards and not after the last: margins 8 and 0, spacing 8 and heights 100
// and 80 give 8 + 108 + 88 - 8 = 196.
int CardList::contentHeight(const QList<TicketCard *> &order, const QHash<const TicketCard *, int> &heights) const {
    int content = m_margins.top() + m_margins.bottom();
    for (TicketCard *c : order) content += heights.value(c) + m_spacing;
    return order.isEmpty() ? content : content - m_spacing;
}

// The content is never shorter than the view. With growOnly it also keeps its present height, so
// cards are not cut off while a change is still under way.
void CardList::fitRoot(int content, bool growOnly) {
    const QSize view = m_scroll->viewport()->size();
    int height = std::max(view.height(), content);
    if (growOnly) height = std::max(height, m_root->height());
    if (m_root->size() != QSize(view.width(), height)) m_root->resize(view.width(), height);
}

// Measures and positions each card from scratch, for use when the width changed or the chain is
// new. It records the width it worked with, which later tells whether the placement still holds.
void CardList::placeAll() {
    m_placedWidth = m_scroll->viewport()->width();
    const int w = cardWidth();
    for (const Link &l : std::as_const(m_links))
        for (TicketCard *c : l.run) m_heights.insert(c, measure(c));
    fitRoot(contentHeight(m_order, m_heights), false);
    QPoint at(m_margins.left(), m_margins.top());
    for (const Link &l : std::as_const(m_links)) {
        // The link is far taller than its cards; the parent clips what sticks out.
        l.box->setGeometry(at.x(), at.y(), w, kLinkHeight);
        int y = 0;
        for (TicketCard *c : l.run) {
            place(c, l.box, y);
            y += m_heights.value(c) + m_spacing;
        }
        // The next link is a child of this one, so its position starts again from this link's
        // corner: after one card of height 100 with spacing 8 it lies at (0, 108).
        at = QPoint(0, y);
    }
}

// Gives each card in m_order a link of its own, so m_order must already hold the new order and
// none of its cards may have been deleted.
void CardList::rebuildChain() {
    // Takes the holders out of the old links first, because deleting a link deletes whatever is
    // still inside it.
    for (TicketCard *c : std::as_const(m_order)) holderOf(c)->setParent(m_root);
    if (!m_links.isEmpty()) {
        // Later: this may run inside a tap on one of the cards the links hold.
        m_links.first().box->hide();
        m_links.first().box->deleteLater();
    }
    m_links.clear();
    QWidget *parent = m_root;
    for (TicketCard *c : std::as_const(m_order)) {
        QWidget *box = newLink(parent);
        holderOf(c)->setParent(box);
        m_links.append(Link{box, {c}});
        parent = box;
    }
    placeAll();
    // Shown only after placing, so nothing appears at a wrong spot; the change of parent above had
    // hidden the holders.
    for (const Link &l : std::as_const(m_links)) {
        holderOf(l.run.first())->show();
        l.box->show();
    }
}

// Everything from `index` on in link `link` (its later cards, then the next link) moves by `by`,
// one holder or link at a time. Each moves into room already drawn and leaves a strip that is
// drawn before the next one moves over it: going down the next link moves first, going up last.
void CardList::shiftAfter(int link, int index, int by) {
    const Link &l = m_links[link];
    // The next link carries the whole rest of the chain, so the number of moves depends on the
    // cards in this link and not on the length of the list.
    QWidget *next = link + 1 < m_links.size() ? m_links[link + 1].box : nullptr;
    if (next && by > 0) moveBy(next, by);
    if (by > 0)
        for (int k = int(l.run.size()) - 1; k >= index; --k) moveBy(holderOf(l.run[k]), by);
    else
        for (int k = index; k < l.run.size(); ++k) moveBy(holderOf(l.run[k]), by);
    if (next && by < 0) moveBy(next, by);
}

// Closes the gap a card leaves and deletes the card. The card must be in the chain, and m_order is
// left for the caller to update.
void CardList::remove(TicketCard *card) {
    const auto [link, index] = find(card);
    // Takes the height out of the table and makes the shift negative: a card of 100 with spacing 8
    // pulls the rest up by 108.
    const int by = -(m_heights.take(card) + m_spacing);
    Link &l = m_links[link];
    // First in its link: the link's whole content moves up at once, the card out of sight above it.
    if (index == 0) scrollBy(l.box, by);
    l.run.removeAt(index);
    delete holderOf(card);
    // Below others: they stay, and the room it leaves is drawn before the rest moves up into it.
    if (index > 0) shiftAfter(link, index, by);
    // A link left empty at the end holds nothing more; one in the middle stays as a pass-through.
    while (!m_links.isEmpty() && m_links.last().run.isEmpty()) {
        m_links.last().box->hide();
        m_links.last().box->deleteLater();
        m_links.removeLast();
    }
}

// The card's height must be in m_heights, and `next`, if given, must already be placed. Null means
// the end of the list.
void CardList::insertBefore(TicketCard *card, TicketCard *next) {
    const int w = cardWidth();
    const int by = m_heights.value(card) + m_spacing;
    if (!next) {
        const bool first = m_links.isEmpty();
        // A card at the end opens a new link inside the last one, so nothing that is already
        // placed has to move.
        QWidget *box = newLink(first ? m_root : m_links.last().box);
        if (first) box->setGeometry(m_margins.left(), m_margins.top(), w, kLinkHeight);
        else box->setGeometry(0, top(m_links.last(), int(m_links.last().run.size())), w, kLinkHeight);
        place(card, box, 0);
        m_links.append(Link{box, {card}});
        holderOf(card)->show();
        box->show();
        return;
    }
    const auto [link, index] = find(next);
    Link &l = m_links[link];
    if (index == 0 && link > 0 && m_links[link - 1].run.isEmpty()) {
        // An empty link just before takes the card; the rest moves down below it.
        moveBy(l.box, by);
        place(card, m_links[link - 1].box, 0);
        m_links[link - 1].run.append(card);
    } else if (index == 0) {
        // Pushes the link's whole content down, later links included, and so frees the room at its
        // top.
        scrollBy(l.box, by);
        place(card, l.box, 0);
        l.run.prepend(card);
    } else {
        // Read before the shift and the insertion: the new card takes the place where `next`
        // stands now.
        const int y = top(l, index);
        shiftAfter(link, index, by);
        place(card, l.box, y);
        l.run.insert(index, card);
    }
    holderOf(card)->show();
}

// Gives a placed card a new height and shifts what follows by the difference. A card growing from
// 100 to 120 first moves the rest down by 20, so it expands into free room.
void CardList::resizeCard(TicketCard *card, int height) {
    const auto [link, index] = find(card);
    const int by = height - m_heights.value(card);
    m_heights.insert(card, height);
    if (by > 0) shiftAfter(link, index + 1, by);
    holderOf(card)->resize(card->width(), height);
    card->resize(card->width(), height);
    // The strip a shrinking card gives up is drawn before what follows moves up over it.
    if (by < 0) shiftAfter(link, index + 1, by);
}

// Reacts to two things: the view changing size and a card asking for a new height. The events are
// passed on as usual.
bool CardList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // Another width can wrap the texts differently, so the cards are measured again; for a new
        // height it is enough to fit the content.
        if (m_scroll->viewport()->width() != m_placedWidth) placeAll();
        else fitRoot(contentHeight(m_order, m_heights), false);
    } else if (event->type() == QEvent::LayoutRequest && dynamic_cast<LinkBox *>(watched)) {
        // A card asks for another height (its lines wrapped anew): the rest moves, unredrawn.
        for (TicketCard *c : std::as_const(m_order))
            if (holderOf(c) == watched && m_heights.contains(c))
                if (const int h = measure(c); h != m_heights.value(c)) resizeCard(c, h);
        fitRoot(contentHeight(m_order, m_heights), false);
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the cards in line with the given list, reusing a card whose ticket id is still there.
// Kept cards get new data but not a new onAction, so the action passed has to stay equivalent from
// call to call. Each ticket id is expected once per list.
void CardList::setTickets(const QList<TicketWithItems> &tickets, const StatusOf &statusOf, const TicketAction &onAction,
                          const QSet<QString> &lateIds) {
    QHash<QString, TicketCard *> next;
    QList<TicketCard *> order;
    QSet<TicketCard *> created, redrawn;
    for (const TicketWithItems &t : tickets) {
        const QString status = statusOf(t);
        const bool late = lateIds.contains(t.ticket.id);
        // Taking cards out as they are matched leaves in m_cards just those whose tickets are
        // gone.
        TicketCard *card = m_cards.take(t.ticket.id);
        if (!card) {
            card = newCard(t, status, onAction, late);
            created.insert(card);
        } else if (card->update(t, status, late)) {
            redrawn.insert(card);
        }
        next.insert(t.ticket.id, card);
        order.append(card);
    }
    const QList<TicketCard *> gone = m_cards.values();
    m_cards = next;
    // Compares the order of the surviving cards. From A B C to A C D both lists are A C, so single
    // steps are enough; from A B C to C A they differ and the chain is rebuilt.
    QList<TicketCard *> keptBefore, keptAfter;
    for (TicketCard *c : std::as_const(m_order))
        if (!gone.contains(c)) keptBefore << c;
    for (TicketCard *c : std::as_const(order))
        if (!created.contains(c)) keptAfter << c;
    int empties = 0;
    // Removing a link's last card can leave it empty in the middle of the chain, so such links
    // pile up over time; counting them limits how deep the nesting grows.
    for (const Link &l : std::as_const(m_links)) empties += l.run.isEmpty() ? 1 : 0;
    // Out of view, first filled, reordered, at another width or with too many empty links: the
    // chain is laid anew. Otherwise the cards that went, changed height or came each shift the rest once.
    if (!m_root->isVisible() || m_order.isEmpty() || keptBefore != keptAfter ||
        m_scroll->viewport()->width() != m_placedWidth || empties > 32 + int(order.size())) {
        for (TicketCard *c : gone) {
            m_heights.remove(c);
            delete holderOf(c);
        }
        // rebuildChain reads m_order, so the new order must be in place first.
        m_order = order;
        rebuildChain();
    } else {
        // Collects the target heights in a copy. m_heights keeps describing what is on screen,
        // since the steps below derive their shifts from it.
        QHash<const TicketCard *, int> heights = m_heights;
        for (TicketCard *c : std::as_const(order))
            if (created.contains(c) || redrawn.contains(c)) heights.insert(c, measure(c));
        for (TicketCard *c : gone) heights.remove(c);
        const int content = contentHeight(order, heights);
        // Room first, so what moves down stays inside the content.
        fitRoot(content, true);
        // The order matters: removals first, then height changes of kept cards, then insertions,
        // so each step finds its neighbours already placed.
        for (TicketCard *c : gone) remove(c);
        for (TicketCard *c : std::as_const(order))
            if (redrawn.contains(c) && heights.value(c) != m_heights.value(c)) resizeCard(c, heights.value(c));
        // Runs from the back so that the following card is in the chain by the time it is needed
        // as the insertion point.
        for (int i = int(order.size()) - 1; i >= 0; --i)
            if (created.contains(order[i])) {
                // insertBefore and place read the height from the table, so it has to be entered
                // first.
                m_heights.insert(order[i], heights.value(order[i]));
                insertBefore(order[i], i + 1 < order.size() ? order[i + 1] : nullptr);
            }
        m_order = order;
        // Now that the cards are in place, the content may shrink to its real height.
        fitRoot(content, false);
    }
    const bool empty = order.isEmpty();
    // Without an empty view the scroll area stays visible even with no tickets.
    m_scroll->setVisible(!empty || !m_empty);
    if (m_empty) m_empty->setVisible(empty);
}

// ---------------------------------------------------------------------------------------------

namespace {
// Builds the icon and text centred between two stretches. The widget has no parent yet;
// setEmptyView gives it one.
QWidget *emptyBlock(const QString &icon, const QColor &iconColor, int iconSize, const QString &text, int px) {
    auto *w = new QWidget;
    auto *c = new QVBoxLayout(w);
    c->addStretch(1);
    c->addWidget(new KitchenIcon(icon, iconColor, iconSize), 0, Qt::AlignHCenter);
    c->addSpacing(iconSize > 40 ? 12 : 10);
    auto *l = textLabel(text, Palette::translucent(Palette::white, 61), px, 500);
    l->setObjectName(QStringLiteral("emptyText"));
    c->addWidget(l, 0, Qt::AlignHCenter);
    c->addStretch(1);
    return w;
}
}  // namespace

// Joins a tinted frame, a header with title and count, and a CardList.
KanbanColumn::KanbanColumn(ProviderContainer &container, QString title, QString icon, QColor color, QWidget *parent)
    : QFrame(parent), m_color(color) {
    setObjectName(QStringLiteral("kanbanColumn"));
    setStyleSheet(QStringLiteral("#kanbanColumn { background:%1; border:1.2px solid %2; border-radius:16px; }")
                      .arg(cssRgbaShare(color, 0.08), cssRgbaShare(color, 0.25)));
    auto *column = new QVBoxLayout(this);
    // The list's bottom gap lies outside its view, so its opaque links stop short of the
    // column's rounded corners.
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("columnHeader"));
    header->setStyleSheet(QStringLiteral("#columnHeader { background:%1; border:none; border-bottom:1px solid %2;"
                                         " border-top-left-radius:15px; border-top-right-radius:15px; }")
                              .arg(cssRgbaShare(color, 0.15), cssRgbaShare(color, 0.20)));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->addWidget(new KitchenIcon(icon, color, 18));
    auto *t = textLabel(title, Qt::white, TextSize::body, 800);
    t->setObjectName(QStringLiteral("columnTitle"));
    row->addWidget(t, 1);
    m_count = textLabel(QStringLiteral("0"), Qt::white, TextSize::label, 900);
    m_count->setObjectName(QStringLiteral("columnCount"));
    row->addWidget(m_count);
    column->addWidget(header);
    // The links have to be opaque, so the column's translucent tint is worked out as a solid
    // colour over the page. The 0.08 must match the background share in the style sheet above, or
    // the cards would stand in visible bands.
    m_list = new CardList(container, 8, QMargins(8, 8, 8, 0), over(Palette::kitchenPage, color, 0.08));
    m_list->setEmptyView(emptyBlock(icon, QColor(color.red(), color.green(), color.blue(), 64), 36, QStringLiteral("Trống"), TextSize::label));
    column->addWidget(m_list, 1);
    // Brings up the empty view and gives the count its first style.
    setTickets({}, false, {}, {}, {});
}

void KanbanColumn::setTickets(const QList<TicketWithItems> &tickets, bool highlight, const StatusOf &statusOf,
                              const TicketAction &onAction, const QSet<QString> &lateIds) {
    // Without a status function, each ticket shows under its own status.
    m_list->setTickets(tickets, statusOf ? statusOf : StatusOf([](const TicketWithItems &t) { return t.ticket.status; }),
                       onAction, lateIds);
    const QString count = QString::number(tickets.size());
    // Sets the style sheet again only when the count or the highlight changes. The "styled"
    // property forces the first pass, when "0" without highlight could look unchanged.
    if (m_count->text() != count || m_highlight != highlight || !m_count->property("styled").toBool()) {
        m_count->setProperty("styled", true);
        m_highlight = highlight;
        m_count->setText(count);
        m_count->setStyleSheet(QStringLiteral("color:white; " THEME_FONT_WEIGHTED(LABEL, BLACK) " background:%1;"
                                              " border-radius:12px; padding:4px 10px;")
                                   .arg(cssRgbaShare(m_color, highlight ? 0.9 : 0.3)));
    }
}

// ---------------------------------------------------------------------------------------------

TicketList::TicketList(ProviderContainer &container, QString emptyIcon, QString emptyText, QWidget *parent) : QWidget(parent) {
    auto *c = new QVBoxLayout(this);
    c->setContentsMargins(0, 0, 0, 0);
    m_list = new CardList(container, 0, QMargins(16, 12, 16, 100), Palette::kitchenPage);
    m_list->setEmptyView(emptyBlock(emptyIcon, Palette::translucent(Palette::white, 31), 48, emptyText, TextSize::bodyLarge));
    c->addWidget(m_list);
    // The empty status function is never called here, because there are no tickets; the call only
    // brings up the empty view.
    m_list->setTickets({}, {}, {}, {});
}

void TicketList::setTickets(const QList<TicketWithItems> &tickets, const StatusOf &statusOf, const TicketAction &onAction,
                            const QSet<QString> &lateIds) {
    // Passes the status function on without a fallback, unlike KanbanColumn, so it must be set
    // whenever there are tickets.
    m_list->setTickets(tickets, statusOf, onAction, lateIds);
}

// ---------------------------------------------------------------------------------------------

TabWithBadge::TabWithBadge(QString icon, QString label, QColor color, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_label(std::move(label)), m_color(std::move(color)) {
    setFixedHeight(50);
    setMinimumWidth(60);
    setCursor(Qt::PointingHandCursor);
}

// An accepted press makes Qt deliver the matching release to this widget; the default handler
// would let the press go on to the parent.
void TabWithBadge::mousePressEvent(QMouseEvent *e) { e->accept(); }

void TabWithBadge::set(int count, bool highlight, bool selected) {
    // Repeated calls with the same values cause no repaint.
    if (count == m_countValue && highlight == m_highlight && selected == m_selected) return;
    m_countValue = count;
    m_highlight = highlight;
    m_selected = selected;
    QWidget::update();
}

// Works out the widths first, so that icon, label and pill can be centred as one group; the label
// is what gives way when space is short.
void TabWithBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = m_selected ? QColor(Qt::white) : Palette::translucent(Palette::white, 97);
    QFont f = font();
    f.setPixelSize(TextSize::label);
    f.setWeight(m_selected ? QFont::ExtraBold : QFont::Medium);
    QFont pf = font();
    pf.setPixelSize(TextSize::caption);
    pf.setWeight(QFont::ExtraBold);
    const QString countText = QString::number(m_countValue);
    // The pill takes no room at all when the count is 0.
    const int pillW = m_countValue > 0 ? QFontMetrics(pf).horizontalAdvance(countText) + 12 : 0;
    const int fixed = 16 + 5 + (pillW ? 5 + pillW : 0);
    // Keeps 12 pixels free and leaves the rest to the label: at width 120 with a pill of 20, fixed
    // is 46 and the label gets 62.
    const int room = std::max(0, width() - 12 - fixed);
    const QFontMetrics fm(f);
    const QString label = fm.elidedText(m_label, Qt::ElideRight, room);
    const int total = fixed + fm.horizontalAdvance(label);
    int x = (width() - total) / 2;
    const int cy = height() / 2;
    MaterialIcons::paint(p, m_icon, QRectF(x, cy - 8, 16, 16), fg);
    x += 21;
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRect(x, 0, fm.horizontalAdvance(label) + 1, height()), Qt::AlignVCenter, label);
    x += fm.horizontalAdvance(label) + 5;
    if (m_countValue > 0) {
        const QRectF pill(x, cy - 9, pillW, 18);
        if (m_highlight) {
            QColor glow = m_color;
            glow.setAlphaF(0.5);
            for (int i = 4; i > 0; --i) {
                // Drawn from the outside in, with alpha rising from 0.12 to 0.48. The layers
                // overlap, so the glow gets denser towards the pill.
                glow.setAlphaF(0.12 * (5 - i));
                p.setBrush(glow);
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(pill.adjusted(-i, -i, i, i), 10 + i, 10 + i);
            }
        }
        QColor bg = m_color;
        bg.setAlphaF(m_highlight ? 1.0 : 0.8);
        p.setBrush(bg);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(pf);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, countText);
    }
    if (m_selected) p.fillRect(QRect(0, height() - 3, width(), 3), Palette::accent);
}

// ---------------------------------------------------------------------------------------------

BlinkingBadge::BlinkingBadge(int count, bool blink, QWidget *parent) : QWidget(parent), m_count(count), m_blink(blink) {
    setObjectName(QStringLiteral("blinkingBadge"));
    if (m_blink) start();
}

// Cancels the timer so that it does not go on ticking for a badge that is gone.
BlinkingBadge::~BlinkingBadge() { stop(); }

// Starts or stops the timer only when the blinking actually changes, so a new count does not
// disturb the running rhythm.
void BlinkingBadge::set(int count, bool blink) {
    m_count = count;
    if (blink && !m_timer) {
        m_blink = true;
        start();
    } else if (!blink && m_timer) {
        m_blink = false;
        stop();
        m_opacity = 0.35;
        // 600 is the phase with opacity 0.35, the value set just above. Blinking that starts again
        // thus continues from the opacity on screen without a jump.
        m_startPhase = 600;
    }
    m_blink = blink;
    // The width depends on the text, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

void BlinkingBadge::start() {
    m_startedAt = Clock::nowMs();
    // The callback holds a guarded pointer, which turns null when the badge is destroyed.
    QPointer<BlinkingBadge> self(this);
    m_timer = Clock::periodic(16ms, [self] {
        if (self) self->tick();
    });
    // Sets the opacity at once instead of waiting for the first interval.
    tick();
}

void BlinkingBadge::stop() {
    // Without a running timer this does nothing, so the destructor can call it in either state.
    if (m_timer) m_timer->cancel();
    m_timer.reset();
}

void BlinkingBadge::tick() {
    // The phase comes from elapsed time and not from the number of ticks, so late ticks do not
    // slow the blinking.
    const double phase = std::fmod(m_startPhase + double(Clock::nowMs() - m_startedAt), 1200.0);
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    // Rises from 0 to 1 in the first 600 ms and falls back in the next 600. At phase 300 it is
    // 0.5, the curve also gives 0.5 and the opacity is 0.675.
    const double t = phase < 600 ? phase / 600.0 : (1200.0 - phase) / 600.0;
    m_opacity = 1.0 - 0.65 * curve.valueForProgress(t);
    update();
}

QSize BlinkingBadge::sizeHint() const {
    QFont f = font();
    f.setPixelSize(TextSize::label);
    f.setWeight(QFont::ExtraBold);
    // These widths mirror paintEvent: 12 before the icon, 13 for the icon and 4 after it make the
    // 29 where the text starts. A change to one needs the other changed as well.
    return QSize(8 + 12 + 13 + 4 + QFontMetrics(f).horizontalAdvance(text()) + 12 + 6, 32);
}

void BlinkingBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn below, so glow, pill, icon and text fade together.
    p.setOpacity(m_opacity);
    const QRectF pill(3, (height() - 26) / 2.0, width() - 11, 26);
    if (m_blink) {
        for (int i = 5; i > 0; --i) {
            QColor glow = Palette::alert;
            // Five layers from the outside in, with alpha from 0.08 to 0.40.
            glow.setAlphaF(0.08 * (6 - i));
            p.setBrush(glow);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(pill.adjusted(-i, -i, i, i), 13 + i, 13 + i);
        }
    }
    p.setBrush(Palette::alert);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pill, 13, 13);
    MaterialIcons::paint(p, QStringLiteral("notifications_active"), QRectF(pill.left() + 12, pill.center().y() - 6.5, 13, 13),
                         Qt::white);
    QFont f = font();
    f.setPixelSize(TextSize::label);
    f.setWeight(QFont::ExtraBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(pill.left() + 29, pill.top(), pill.width() - 29, pill.height()), Qt::AlignVCenter, text());
}

// ---------------------------------------------------------------------------------------------

namespace {
struct Chip {
    const char *value;
    const char *icon;
    const char16_t *label;
    QColor color;
};
// The values are the same strings as kAll, kNong and kNuoc, since they are handed on as the filter
// and compared with those. Their order here is the order on screen.
const Chip kChips[] = {
    {"all", "restaurant_menu", u"Tất cả", Palette::neutralText},
    {"nong", "outdoor_grill", u"Bếp nóng", Palette::accent},
    {"nuoc", "local_drink", u"Bếp nước", Palette::infoBlue},
};

class ChipWidget : public QWidget {
public:
    ChipWidget(const Chip &chip, std::function<void()> onTap) : m_chip(chip), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("stationChip_") + QLatin1String(chip.value));
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not draw a style sheet background unless this attribute is
        // set.
        setAttribute(Qt::WA_StyledBackground);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 7, 12, 7);
        row->setSpacing(6);
        m_icon = new KitchenIcon(QLatin1String(chip.icon), chip.color, 14);
        row->addWidget(m_icon);
        m_label = new QLabel(QString::fromUtf16(chip.label));
        row->addWidget(m_label);
        // Comes last because it restyles the label and replaces the icon, so both must exist.
        setSelected(false);
    }
    void setSelected(bool selected) {
        const QColor c = m_chip.color;
        // The rule names this widget by its object name, so border and background do not spread to
        // the icon and label inside.
        setStyleSheet(selected ? QStringLiteral("#%1 { background:%2; border:1.5px solid %3; border-radius:16px; }")
                                     .arg(objectName(), cssRgbaShare(c, 0.18), cssRgbaShare(c, 0.7))
                               : QStringLiteral("#%1 { background:" THEME_ALPHA(THEME_WHITE, 10) "; border:1px solid " THEME_ALPHA(THEME_WHITE, 26) ";"
                                                " border-radius:16px; }")
                                     .arg(objectName()));
        m_label->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT(SMALL) " font-weight:%2; background:transparent; border:none;")
                                   .arg(selected ? cssRgba(c) : QStringLiteral(THEME_ALPHA(THEME_WHITE, 97)))
                                   .arg(selected ? 800 : 500));
        // The icon gets its colour at construction, so a new one is made for each state. Deleting
        // the old one also takes it out of the layout, and the new one goes back to the front.
        delete m_icon;
        m_icon = new KitchenIcon(QLatin1String(m_chip.icon), selected ? c : Palette::translucent(Palette::white, 97), 14);
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_icon);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override {
        // Counts as a tap only when the release is still inside the chip; sliding off before
        // letting go cancels it.
        if (rect().contains(e->position().toPoint())) m_onTap();
    }

private:
    Chip m_chip;
    std::function<void()> m_onTap;
    KitchenIcon *m_icon;
    QLabel *m_label;
};
}  // namespace

StationFilterBar::StationFilterBar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("stationFilterBar"));
    setStyleSheet(QStringLiteral("#stationFilterBar { background:" THEME_KITCHEN_BAR "; border:none; border-bottom:1px solid " THEME_ALPHA(THEME_WHITE, 15) "; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    // Chips are stored under their filter value, which setSelected uses to find the one to light.
    for (const Chip &c : kChips) {
        const QString value = QLatin1String(c.value);
        auto *chip = new ChipWidget(c, [this, value] { tap(value); });
        m_chips.insert(value, chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    setSelected(kAll);
}

void StationFilterBar::setSelected(const QString &value) {
    // Skips restyling the chips when the selection stays the same.
    if (value == m_selected) return;
    m_selected = value;
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
        static_cast<ChipWidget *>(it.value())->setSelected(it.key() == value);
}

// Only reports the choice. The chip does not light up until setSelected is called with the value.
void StationFilterBar::tap(const QString &value) {
    Haptics::selectionClick();
    emit changed(value);
}

// ---------------------------------------------------------------------------------------------

EmptyKitchenState::EmptyKitchenState(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptyKitchenState"));
    auto *c = new QVBoxLayout(this);
    c->addStretch(1);
    auto *circle = new QLabel(QStringLiteral("🍳"));
    circle->setFixedSize(90, 90);
    circle->setAlignment(Qt::AlignCenter);
    // The radius of 45 is half of the fixed size of 90, which makes the square label a circle;
    // both have to change together.
    circle->setStyleSheet(QStringLiteral("background:%1; border-radius:45px; " THEME_FONT(HERO_LARGE)).arg(cssRgbaShare(Palette::accent, 0.10)));
    c->addWidget(circle, 0, Qt::AlignHCenter);
    c->addSpacing(20);
    c->addWidget(textLabel(QStringLiteral("Bếp đang yên tĩnh"), Qt::white, TextSize::headline, 800), 0, Qt::AlignHCenter);
    c->addSpacing(8);
    auto *text = textLabel(QStringLiteral("Chưa có phiếu bếp nào.\nCác phiếu mới sẽ hiện ngay khi nhân viên gửi bếp."),
                           Palette::translucent(Palette::white, 97), TextSize::body, 400);
    // Centres the two lines against each other; the alignment given to the layout only centres the
    // label as a whole.
    text->setAlignment(Qt::AlignCenter);
    c->addWidget(text, 0, Qt::AlignHCenter);
    c->addStretch(1);
}

}  // namespace kitchen
