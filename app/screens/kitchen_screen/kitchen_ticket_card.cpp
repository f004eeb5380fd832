/*
 * Draws a kitchen ticket as a card, and also the card of a cancelled ticket and the sheet for a
 * line's kitchen note. Ticket data enters through the TicketCard constructor or update();
 * rebuild() then discards the whole face and builds it anew from the stored entry, status and late
 * flag, carrying over only the wait label. Action buttons report to the owner's callback, while
 * item circles call the repository. Printing and saving a note run as detached coroutines that
 * hold guarded widget pointers, since the widget may be gone when an awaited call returns.
 */
#include "screens/kitchen_screen/kitchen_ticket_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/app_settings_repository.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/screens/bill_preview_page.h"
#include "platform/haptics.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/sheet_panel.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace std::chrono_literals;

namespace kitchen {

namespace {

const QColor kWhite(Qt::white);

// A widget that reports a tap.
class Tappable : public QWidget {
public:
    // An empty function gives an inert widget: no hand cursor, and presses are left to the parent.
    // buildItem() uses that for lines that may not be edited.
    explicit Tappable(std::function<void()> onTap, QWidget *parent = nullptr) : QWidget(parent), m_onTap(std::move(onTap)) {
        // A QWidget subclass does not paint a style sheet's background by itself; this attribute
        // makes it do so.
        setAttribute(Qt::WA_StyledBackground);
        if (m_onTap) setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press keeps it from the parent and brings the release here. An item's circle
    // lies inside its line, so a tap on the circle ticks without also opening the line's note
    // sheet.
    void mousePressEvent(QMouseEvent *e) override {
        if (m_onTap) e->accept();
        else e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        // The release must fall inside the widget, so sliding off before letting go cancels the
        // tap.
        if (m_onTap && rect().contains(e->position().toPoint())) m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Strikes a label's text through with a red line of width 2, line by line as the label lays it
// out; it sits over the label and follows its size.
class RedStrike : public QWidget {
public:
    // The label becomes the parent, so the strike is destroyed with it and callers need not keep
    // the pointer.
    explicit RedStrike(QLabel *label) : QWidget(label), m_label(label) {
        setObjectName(QStringLiteral("redStrike"));
        // Taps must pass through the layer to the label and on to the tappable line beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label's style (a pill's fill) must not paint over its own text through this layer.
        setStyleSheet(QStringLiteral("background: transparent;"));
        setAutoFillBackground(false);
        label->installEventFilter(this);
        // Sets the size the label has now; the event filter keeps up with later changes. Both are
        // needed, since a child widget does not follow its parent's size on its own.
        setGeometry(label->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_label && event->type() == QEvent::Resize) setGeometry(m_label->rect());
        // Returning false lets the label go on to handle its own events; this filter only listens.
        return false;
    }
    void paintEvent(QPaintEvent *) override {
        const QRect area = m_label->contentsRect().adjusted(m_label->margin(), m_label->margin(), -m_label->margin(), -m_label->margin());
        QFont font = m_label->font();
        // Repeats the label's line breaking with the same text, font and width, because QLabel
        // does not tell where its lines fall. A change to the label's wrapping or margin handling
        // must be matched here.
        QTextLayout layout(m_label->text(), font);
        layout.beginLayout();
        qreal height = 0;
        QList<QLineF> strokes;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Without word wrap the line gets a width far beyond any label, so the text stays on
            // one line, as in the label.
            line.setLineWidth(m_label->wordWrap() ? area.width() : 1e6);
            line.setPosition(QPointF(0, height));
            // The stroke runs half an x-height above the baseline, through the middle of the small
            // letters. With ascent 12, x-height 6 and line height 15, the first stroke lies at 0 +
            // 12 - 3 = 9 and the second at 15 + 12 - 3 = 24.
            const qreal y = height + line.ascent() - QFontMetricsF(font).xHeight() / 2;
            strokes << QLineF(0, y, line.naturalTextWidth(), y);
            height += line.height();
        }
        layout.endLayout();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::alert, 2));
        // The strokes were measured from zero, so they are now moved to where the label puts its
        // text. A text 30 high in an area 40 high, centred vertically, starts 5 below the top of
        // the area.
        const qreal top = area.top() + (m_label->alignment() & Qt::AlignVCenter ? (area.height() - height) / 2 : 0);
        for (const QLineF &stroke : strokes) {
            // The stroke is cut to the label's own width: text 120 wide in an area of 100 gets a
            // stroke of 100, starting at the left edge even when centred.
            const qreal width = std::min<qreal>(stroke.x2(), area.width());
            const qreal left = area.left() + (m_label->alignment() & Qt::AlignHCenter ? (area.width() - width) / 2 : 0);
            p.drawLine(QPointF(left, top + stroke.y1()), QPointF(left + width, top + stroke.y1()));
        }
    }

private:
    QLabel *m_label;
};

// The label is returned without a parent, so the caller must put it in a layout or give it one.
// The border argument is a complete declaration with its semicolon, placed last in the sheet, or
// empty for no border.
QLabel *pill(const QString &text, const QColor &fg, const QColor &bg, int px, int weight, const QString &border = {}) {
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:8px; padding:2px 8px; %3 %4")
                         .arg(cssRgba(fg), cssRgba(bg), fontCss(px, weight), border));
    return l;
}

// A note under a line: symbol, gap, the text in italics on a faint tint with a thin border.
QLabel *noteChip(const QString &text, const QString &emoji, const QColor &color) {
    auto *l = new QLabel(emoji + QStringLiteral(" ") + text.toHtmlEscaped());
    l->setObjectName(QStringLiteral("noteChip"));
    l->setWordWrap(true);
    // Text, fill and border come from a single colour at full strength, 10% and 35%, so a caller
    // picks only one to set a chip's look.
    l->setStyleSheet(QStringLiteral("color:%1; background:%2; border:1px solid %3; border-radius:6px; padding:3px 7px;"
                                    " " THEME_FONT(SMALL) " font-style:italic;")
                         .arg(cssRgba(color), cssRgbaShare(color, 0.10), cssRgbaShare(color, 0.35)));
    return l;
}

// Rows are filled by count and not by measured width: nine chips give rows of four, four and one.
// An empty list gives an empty box, which buildItem() avoids by asking first.
QWidget *flowOfChips(const QList<ModifierChip> &chips) {
    auto *box = new QWidget;
    auto *grid = new QVBoxLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    QHBoxLayout *row = nullptr;
    int used = 0;
    for (const ModifierChip &c : chips) {
        // Chips wrap onto further rows of about four each.
        if (!row || used >= 4) {
            row = new QHBoxLayout;
            row->setSpacing(4);
            grid->addLayout(row);
            used = 0;
        }
        auto *chip = c.topping ? pill(c.text, kWhite, Palette::accent, TextSize::caption, 800) : pill(c.text, Palette::slateDisabled, Palette::translucent(Palette::onDark, 20), TextSize::caption, 500);
        chip->setObjectName(c.topping ? QStringLiteral("toppingChip") : QStringLiteral("modifierChip"));
        row->addWidget(chip);
        ++used;
    }
    // No row exists when the list was empty, hence the check. The stretch takes up the space left
    // over in the last row, so that a few chips stay at the left at their own size.
    if (row) row->addStretch(1);
    return box;
}

// Parameters are taken by value because they must live on in the coroutine while it waits for the
// shop's name; by then the card may hold another entry or be gone. The container is a bare pointer
// used again after the wait, so it must outlive the task.
QCoro::Task<> printTask(QPointer<QWidget> context, ProviderContainer *container, TicketWithItems entry) {
    QString shopName;
    try {
        std::shared_ptr<AppSettingsRepository> settings = container->read(settingsRepositoryProvider);
        // Key and fallback are named locals, which keeps them alive in the coroutine until the
        // awaited call has finished.
        const QString key = QStringLiteral("shop_name");
        const QString fallback = QStringLiteral("Melvora");
        shopName = co_await settings->getOrDefault(key, fallback);
    } catch (...) {
        co_return;  // no preview without the shop's name, and nothing to say about it
    }
    // The widget may have been destroyed during the wait, and the preview needs it as its context.
    // The pointer has become null in that case.
    if (!context) co_return;
    const BillData bill = kitchenTicketBill(entry, shopName);
    detach(showBillPreview(context, *container, bill), QStringLiteral("kitchen"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

WaitTimer::WaitTimer(qint64 sentAt, QString effectiveStatus, QWidget *parent)
    : QLabel(parent), m_sentAt(sentAt), m_status(std::move(effectiveStatus)) {
    setObjectName(QStringLiteral("waitTimer"));
    // Shows text and colour at once; the first tick of the timer comes only after 5 seconds.
    refresh();
    // The callback holds a guarded pointer instead of a bare this, so a tick that arrives after
    // the label has gone does nothing.
    QPointer<WaitTimer> self(this);
    m_timer = Clock::periodic(5s, [self] {
        if (self) self->refresh();
    });
}

WaitTimer::~WaitTimer() {
    if (m_timer) m_timer->cancel();
}

// Lets a rebuilt card keep the same label and its running timer. Refreshing here shows the new
// status at once, without waiting up to 5 seconds for the next tick.
void WaitTimer::setInputs(qint64 sentAt, QString effectiveStatus) {
    m_sentAt = sentAt;
    m_status = std::move(effectiveStatus);
    refresh();
}

void WaitTimer::refresh() {
    const qint64 elapsed = Clock::nowMs() - m_sentAt;
    const QColor c = waitColor(m_status, elapsed);
    // Whole minutes, rounded down. At 599,999 ms this is 9 and the fill stays at 12%; at 600,000
    // ms it is 10 and the fill rises to 22%; from 1,200,000 ms, 20 minutes, a border is added.
    const qint64 minutes = elapsed / 60000;
    const QString border = minutes >= 20 ? QStringLiteral("border:1px solid %1;").arg(cssRgba(c)) : QString();
    setText(QStringLiteral("⏱ ") + waitLabel(elapsed));
    setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:8px; padding:2px 7px; " THEME_FONT(SMALL) ""
                                 " font-weight:700; %3")
                      .arg(cssRgba(c), cssRgbaShare(c, minutes >= 10 ? 0.22 : 0.12), border));
}

// ---------------------------------------------------------------------------------------------

namespace {
// Room round the face for its shadow, deeper below where the shadow falls.
const QMargins kShadowRoom(4, 2, 4, 6);
}  // namespace

// The container is kept as a pointer and must outlive the card. The outer layout made here is
// permanent and holds just the face, which rebuild() swaps.
TicketCard::TicketCard(ProviderContainer &container, TicketWithItems entry, QString effectiveStatus,
                       TicketAction onAction, bool isLate, QWidget *parent)
    : QFrame(parent),
      m_container(&container),
      m_entry(std::move(entry)),
      m_status(std::move(effectiveStatus)),
      m_onAction(std::move(onAction)),
      m_late(isLate) {
    setObjectName(QStringLiteral("ticketCard"));
    // The face stands inside the card by its shadow's room: the shadow is painted within the
    // card's own rectangle, so redrawing one card never touches its neighbours.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(kShadowRoom);
    outer->setSpacing(0);
    rebuild();
}

// Returns whether the card was rebuilt. When entry, status and late flag all equal the stored ones
// nothing is touched, so a board may pass every ticket on each refresh without redrawing the
// unchanged cards.
bool TicketCard::update(const TicketWithItems &entry, const QString &effectiveStatus, bool isLate) {
    if (entry == m_entry && effectiveStatus == m_status && isLate == m_late) return false;
    m_entry = entry;
    m_status = effectiveStatus;
    m_late = isLate;
    rebuild();
    return true;
}

void TicketCard::rebuild() {
    // Counts builds of the face, the constructor's included; an update() without changes leaves it
    // as it was.
    ++renders;
    // The wait label sits inside the old face and would be deleted with it. Moving it to the card
    // first saves it, and buildHeader() then places it in the new header.
    if (m_wait) m_wait->setParent(this);
    if (m_body) {
        // The face leaves the layout before it is deleted. Deleting it takes its header, lines and
        // buttons along, so no pointer to them may be kept across a rebuild.
        layout()->removeWidget(m_body);
        delete m_body;
    }
    const QColor urgency = urgencyColor(m_status, m_entry.ticket.sentAt, Clock::nowMs());
    // A finished ticket keeps its hue but is drawn fainter throughout: shadow 12% instead of 35%,
    // border 15% instead of 35%, header 5% instead of 14%, strip at half strength.
    const bool done = m_status == kitchen_status::xong;
    m_shadow = urgency;
    m_shadow.setAlphaF(done ? 0.12f : 0.35f);
    setProperty("status", m_status);
    // The rules name the face and the header by object name, so the card's own rectangle gets no
    // fill from them and the shadow painted there stays visible round the face.
    setStyleSheet(QStringLiteral("#ticketFace { background:%1; border:1px solid %2; border-radius:14px; }"
                                 " #cardHeader { background:%3; border-radius:10px; }")
                      .arg(cssRgba(Palette::kitchenTicketFill), cssRgbaShare(urgency, done ? 0.15 : 0.35),
                           cssRgbaShare(urgency, done ? 0.05 : 0.14)));
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("ticketFace"));
    m_body->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *strip = new QFrame;
    strip->setFixedWidth(5);
    // The strip's left corners use the same 14 px radius as the face; otherwise its square corners
    // would stick out past the rounded edge.
    strip->setStyleSheet(QStringLiteral("background:%1; border-top-left-radius:14px; border-bottom-left-radius:14px;")
                             .arg(cssRgbaShare(urgency, done ? 0.5 : 1.0)));
    row->addWidget(strip);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    for (const KitchenTicketItemModel &item : m_entry.items) column->addWidget(buildItem(item));
    column->addWidget(buildActions());
    row->addLayout(column, 1);
    // The cast relies on the constructor having installed a QHBoxLayout; a different outer layout
    // there would make it invalid.
    static_cast<QHBoxLayout *>(layout())->addWidget(m_body);
    // On later rebuilds the card is already on screen, so the new face is shown explicitly.
    m_body->show();
}

void TicketCard::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (!m_body || !m_shadow.alpha()) return;
    // A soft shadow below the face: a few widening layers of the colour, fading outwards.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF face = QRectF(m_body->geometry());
    constexpr int kLayers = 4;
    // Layers go from the widest and faintest to the narrowest and strongest. Layer i has 0.3 * (5
    // - i) / 4 of the shadow's opacity: for an unfinished ticket at 0.35 that is about 0.026 for
    // the outermost and 0.105 for the innermost, and they add up towards the face.
    for (int i = kLayers; i >= 1; --i) {
        QColor layer = m_shadow;
        layer.setAlphaF(m_shadow.alphaF() * 0.3f * float(kLayers + 1 - i) / kLayers);
        p.setBrush(layer);
        const double spread = i * 1.0;
        // Each layer is shifted 2 px down. The widest, with spread 4, reaches 4 px to the sides, 4
        // - 2 = 2 above and 4 + 2 = 6 below, exactly the margins in kShadowRoom. Change the layer
        // count or the shift and those margins must follow, or the shadow is cut off at the card's
        // edge.
        p.drawRoundedRect(face.adjusted(-spread, -spread + 2, spread, spread + 2), 14 + spread, 14 + spread);
    }
}

QWidget *TicketCard::buildHeader() {
    const KitchenTicketModel &t = m_entry.ticket;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("cardHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);

    auto *place = new QVBoxLayout;
    place->setSpacing(2);
    // The zone's label is preferred, then its id. A missing or empty label falls through to the
    // id, and with neither the line is left out instead of taking up an empty row.
    const QString zone = t.zoneLabel && !t.zoneLabel->isEmpty() ? *t.zoneLabel : t.zoneId.value_or(QString());
    if (!zone.isEmpty()) {
        auto *z = textLabel(zone.toUpper(), Palette::translucent(Palette::onDark, 140), TextSize::caption, 700);
        z->setObjectName(QStringLiteral("zoneLine"));
        place->addWidget(z);
    }
    auto *title = textLabel(t.tableLabel.value_or(QStringLiteral("Bàn")), kWhite, TextSize::headlineSmall, 900);
    title->setObjectName(QStringLiteral("tableTitle"));
    place->addWidget(title);
    row->addLayout(place, 1);

    auto *round = new QVBoxLayout;
    round->setSpacing(3);
    auto *roundPill = pill(QStringLiteral("Đợt ") + QString::number(t.round), kWhite, Palette::translucent(Palette::onDark, 30), TextSize::small, 800);
    roundPill->setObjectName(QStringLiteral("roundPill"));
    round->addWidget(roundPill, 0, Qt::AlignHCenter);
    // The count goes by the done flag alone: four lines with one done show 3.
    int open = 0;
    for (const KitchenTicketItemModel &i : m_entry.items) open += i.done ? 0 : 1;
    auto *openLabel = textLabel(QString::number(open) + QStringLiteral(" món"), Palette::translucent(Palette::onDark, 160), TextSize::small, 600);
    openLabel->setObjectName(QStringLiteral("openCount"));
    round->addWidget(openLabel, 0, Qt::AlignHCenter);
    row->addLayout(round);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    // A finished ticket has no badge. Otherwise lateness outranks the status, so a late ticket
    // shows the late badge whether it is still waiting or being made.
    if (m_status != kitchen_status::xong) {
        QLabel *badge;
        if (m_late) badge = pill(QStringLiteral("TRỄ 30P!"), Palette::alert, Qt::transparent, TextSize::caption, 900,
                                 QStringLiteral("border:1.5px solid %1;").arg(cssRgba(Palette::alert)));
        else if (m_status == kitchen_status::cho) badge = pill(QStringLiteral("MỚI"), kWhite, Palette::accent, TextSize::caption, 900);
        else badge = pill(QStringLiteral("LÀM"), kWhite, Palette::caution, TextSize::caption, 900);
        badge->setObjectName(QStringLiteral("statusBadge"));
        right->addWidget(badge, 0, Qt::AlignRight);
    }
    // The first build creates the label; later ones reuse the one rebuild() saved, so a card has a
    // single running timer however often it is rebuilt.
    if (m_wait) m_wait->setInputs(t.sentAt, m_status);
    else m_wait = new WaitTimer(t.sentAt, m_status);
    right->addWidget(m_wait, 0, Qt::AlignRight);
    m_wait->show();
    // Capturing this is sound as long as the chip remains a child of the face, which the card
    // owns.
    auto *chip = new Tappable([this] { print(); });
    chip->setObjectName(QStringLiteral("printChip"));
    chip->setStyleSheet(QStringLiteral("#printChip { background:%1; border:1px solid %2; border-radius:8px; }")
                            .arg(cssRgbaShare(Palette::hotBright, 0.12), cssRgbaShare(Palette::hotBright, 0.5)));
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(7, 2, 7, 2);
    chipRow->setSpacing(4);
    chipRow->addWidget(new KitchenIcon(QStringLiteral("print"), Palette::hotBright, 13));
    chipRow->addWidget(textLabel(QStringLiteral("In phiếu"), Palette::hotBright, TextSize::caption, 700));
    right->addWidget(chip, 0, Qt::AlignRight);
    row->addLayout(right);
    return header;
}

// Builds one line: cancel tag or tick circle, quantity, then name, modifiers and notes. It depends
// on m_status as well as on the item, so a change of the ticket's status needs new lines too;
// rebuild() provides that.
QWidget *TicketCard::buildItem(const KitchenTicketItemModel &item) {
    const bool ticketDone = m_status == kitchen_status::xong;
    const bool cancelled = item.isCancelled;
    // Cancelled wins over done: a line with both flags gets the cancel tag, the red tint and the
    // strikes, and no tick.
    const bool ticked = item.done && !cancelled;
    const bool editable = !ticketDone && !cancelled;
    // The item is captured by value. The reference points into m_entry, which update() replaces,
    // so the tap works on the copy it was built with.
    auto *line = new Tappable(editable ? std::function<void()>([this, item] { openItemNote(item); }) : nullptr);
    line->setObjectName(QStringLiteral("itemLine"));
    line->setProperty("itemId", item.id);
    const QColor tint = cancelled ? Palette::alert : ticked ? Palette::positiveBright : Palette::onDark;
    line->setStyleSheet(QStringLiteral("#itemLine { background:%1; border-radius:10px; }").arg(cssRgbaShare(tint, cancelled || ticked ? 0.10 : 0.04)));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(8);

    if (cancelled) {
        auto *tag = pill(QStringLiteral("HUỶ"), kWhite, Palette::alert, TextSize::tiny, 900);
        tag->setObjectName(QStringLiteral("cancelTag"));
        row->addWidget(tag, 0, Qt::AlignTop);
    } else {
        // Unlike the note, the circle stays tappable on a finished ticket; only a cancelled line
        // has none.
        auto *circle = new Tappable([this, item] { tapItemCircle(item); });
        circle->setObjectName(QStringLiteral("itemCircle"));
        circle->setFixedSize(24, 24);
        // A radius of 12 on a box of 24 by 24 makes a full circle. Change the fixed size and the
        // radius must change with it.
        circle->setStyleSheet(ticked ? QStringLiteral("#itemCircle { background:%1; border-radius:12px; }").arg(cssRgba(Palette::positiveBright))
                                     : QStringLiteral("#itemCircle { border:2px solid " THEME_ALPHA(THEME_ON_PRIMARY, 90) "; border-radius:12px; }"));
        if (ticked) {
            auto *l = new QHBoxLayout(circle);
            l->setContentsMargins(4, 4, 4, 4);
            l->addWidget(new KitchenIcon(QStringLiteral("check"), kWhite, 16));
        }
        row->addWidget(circle, 0, Qt::AlignTop);
    }

    const QColor urgency = urgencyColor(m_status, m_entry.ticket.sentAt, Clock::nowMs());
    // The quantity is cut to a whole number, not rounded: 2.75 shows as x2.
    auto *qty = pill(QStringLiteral("x") + QString::number(qint64(std::trunc(item.quantity))), kWhite, urgency, TextSize::label, 900);
    qty->setObjectName(QStringLiteral("itemQty"));
    if (cancelled) new RedStrike(qty);
    row->addWidget(qty, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(item.productName);
    name->setObjectName(QStringLiteral("itemName"));
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG)).arg(cssRgbaShare(kWhite, cancelled || ticked ? 0.45 : 1.0)));
    if (cancelled) new RedStrike(name);
    texts->addWidget(name);
    const QList<ModifierChip> chips = modifierChips(item);
    if (!chips.isEmpty()) texts->addWidget(flowOfChips(chips));
    // Trimming comes before the test, so a note made up only of spaces gets no pill.
    const QString free = item.freeNote.value_or(QString()).trimmed();
    if (!free.isEmpty()) {
        auto *p = pill(QStringLiteral("📌 ") + free, Palette::caution, Palette::caution.lighter(100), TextSize::small, 800);
        // The appended background comes later in the sheet and therefore wins over the one pill()
        // wrote, turning the solid fill into a 16% tint.
        p->setStyleSheet(p->styleSheet() + QStringLiteral("background:%1;").arg(cssRgbaShare(Palette::caution, 0.16)));
        p->setObjectName(QStringLiteral("freeNote"));
        p->setWordWrap(true);
        texts->addWidget(p);
    }
    const QString own = itemKitchenNote(item);
    if (!own.isEmpty()) {
        auto *c = noteChip(own, QStringLiteral("👨‍🍳"), Palette::kitchenIndigo);
        c->setObjectName(QStringLiteral("kitchenNoteChip"));
        texts->addWidget(c);
    }
    // The guest's note shows in every case: an allergy must reach the cook.
    if (item.note && !item.note->isEmpty()) {
        auto *c = noteChip(*item.note, QStringLiteral("📝"), Palette::caution);
        c->setObjectName(QStringLiteral("itemNoteChip"));
        texts->addWidget(c);
    }
    row->addLayout(texts, 1);
    // The edit icon appears under the same condition that makes the line tappable, so the two must
    // change together.
    if (editable) row->addWidget(new KitchenIcon(QStringLiteral("edit_note"), Palette::translucent(Palette::onDark, 110), 18), 0, Qt::AlignTop);
    return line;
}

QWidget *TicketCard::buildActions() {
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("cardActions"));
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(8);
    // Makes a click handler for one action key. The key is copied into the handler, but m_entry is
    // read at the moment of the click, so the owner receives the entry the card holds then.
    auto send = [this](const QString &key) {
        return [this, key] {
            if (m_onAction) m_onAction(m_entry, key);
        };
    };
    // The status picks the buttons: waiting offers start, in progress offers done, and any other
    // status gets the reopen, archive and print set.
    if (m_status == kitchen_status::cho) {
        auto *b = new KitchenButton(QStringLiteral("play_arrow"), QStringLiteral("Bắt đầu làm"), Palette::caution, false);
        connect(b, &KitchenButton::clicked, this, send(QStringLiteral("start")));
        row->addWidget(b, 1);
    } else if (m_status == kitchen_status::dangLam) {
        auto *b = new KitchenButton(QStringLiteral("check"), QStringLiteral("Xong"), Palette::positiveBright, false);
        connect(b, &KitchenButton::clicked, this, send(QStringLiteral("done")));
        row->addWidget(b, 1);
    } else {
        auto *reopen = new KitchenButton(QStringLiteral("undo"), QStringLiteral("Mở lại"), Palette::caution, true);
        connect(reopen, &KitchenButton::clicked, this, send(QStringLiteral("reopen")));
        row->addWidget(reopen);
        auto *archive = new KitchenButton(QStringLiteral("archive"), QStringLiteral("Dọn phiếu"), Palette::payrollRankSilver, true);
        connect(archive, &KitchenButton::clicked, this, send(QStringLiteral("archive")));
        row->addWidget(archive, 1);
        auto *print = new KitchenButton(QStringLiteral("print"), QStringLiteral("In"), Palette::hotBright, false);
        // The local button is also called print and hides the method, hence the explicit this.
        connect(print, &KitchenButton::clicked, this, [this] { this->print(); });
        row->addWidget(print);
    }
    return area;
}

// Only sends the change; no member of the card is altered here. The line looks different once
// update() brings an entry that differs from the stored one.
void TicketCard::tapItemCircle(const KitchenTicketItemModel &item) {
    Haptics::selectionClick();
    std::shared_ptr<KitchenRepository> repository = m_container->read(kitchenRepositoryProvider);
    const bool done = m_status != kitchen_status::xong;
    detach(repository->toggleItemDone(item.id, m_entry.ticket.id, done), QStringLiteral("kitchen"));
}

// The sheet receives its own copy of the item, so a rebuild of the card while it is open does not
// change what is being edited.
void TicketCard::openItemNote(const KitchenTicketItemModel &item) {
    auto *sheet = new ItemNoteSheet(*m_container, item);
    BottomSheetHost::open(this, sheet);
    // Focus is asked for after the sheet has been opened, because the field is not part of the
    // board's window before that.
    sheet->field()->setFocus();
}

void TicketCard::print() { printKitchenTicket(this, *m_container, m_entry); }

void printKitchenTicket(QWidget *context, ProviderContainer &container, const TicketWithItems &entry) {
    // The entry is copied into the coroutine, so the caller's reference need only be valid during
    // this call.
    detach(printTask(context, &container, entry), QStringLiteral("kitchen"));
}

// ---------------------------------------------------------------------------------------------

CancelledTicketCard::CancelledTicketCard(const TicketWithItems &entry, std::function<void()> onDismiss, QWidget *parent)
    : QFrame(parent), m_ticketId(entry.ticket.id) {
    // This card is built once from the entry and has no rebuild; of the ticket it stores just the
    // id. Later changes to the ticket do not reach it.
    setObjectName(QStringLiteral("cancelledCard"));
    setStyleSheet(QStringLiteral("#cancelledCard { background:" THEME_KITCHEN_CANCELLED_FILL "; border:1.5px solid %1; border-radius:14px; }")
                      .arg(cssRgbaShare(Palette::alert, 0.8)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *tag = pill(QStringLiteral("ĐÃ HUỶ"), kWhite, Palette::alert, TextSize::caption, 900);
    top->addWidget(tag);
    auto *title = textLabel(entry.ticket.tableLabel.value_or(QStringLiteral("Bàn")), kWhite, TextSize::titleLarge, 900);
    title->setObjectName(QStringLiteral("cancelledTitle"));
    title->setMinimumWidth(40);
    // The title's own width is ignored and it takes whatever space the tag and the button leave,
    // down to 40 px. A long table name is therefore cut off and does not push the button out of
    // the card.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(title, 1);
    auto *seen = new QPushButton(QStringLiteral("Đã xem"));
    seen->setObjectName(QStringLiteral("seenButton"));
    seen->setCursor(Qt::PointingHandCursor);
    seen->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_DANGER_BORDER "; background:transparent; border:none; " THEME_FONT(LABEL) ""
                                       " font-weight:800; padding:4px 8px; }"));
    // The callback is copied into the handler, so it outlives the constructor's parameter. The
    // card does not remove itself; that is left to the callback, and an empty one makes the button
    // do nothing.
    connect(seen, &QPushButton::clicked, this, [onDismiss] {
        if (onDismiss) onDismiss();
    });
    top->addWidget(seen);
    column->addLayout(top);

    QStringList detail;
    if (entry.ticket.zoneLabel && !entry.ticket.zoneLabel->isEmpty()) detail << *entry.ticket.zoneLabel;
    // The done time is read as the time of cancelling only when the ticket itself has the
    // cancelled status. A ticket shown here in another status gets no time, and with no zone
    // either the detail line is left out.
    if (entry.ticket.status == kitchen_status::huy && entry.ticket.doneAt)
        detail << QStringLiteral("Huỷ lúc ") +
                      QDateTime::fromMSecsSinceEpoch(*entry.ticket.doneAt).toLocalTime().toString(QStringLiteral("HH:mm"));
    if (!detail.isEmpty()) {
        auto *d = textLabel(detail.join(QStringLiteral(" · ")), Palette::translucent(Palette::onDark, 170), TextSize::small, 600);
        d->setObjectName(QStringLiteral("cancelledDetail"));
        column->addWidget(d);
    }
    QList<KitchenTicketItemModel> lines;
    for (const KitchenTicketItemModel &i : entry.items)
        if (i.isCancelled) lines << i;
    // If some lines are flagged as cancelled, just those are listed; if none is, the whole ticket
    // is. Of five lines with two flagged, two are shown; with none flagged, all five.
    if (lines.isEmpty()) lines = entry.items;
    for (const KitchenTicketItemModel &i : lines) {
        auto *l = new QLabel(QStringLiteral("x") + QString::number(qint64(std::trunc(i.quantity))) + QStringLiteral("  ") +
                             i.productName);
        l->setObjectName(QStringLiteral("cancelledLine"));
        // The style sheet's line-through takes the text's own colour, unlike the red stroke that
        // RedStrike paints on ticket cards.
        l->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_ON_PRIMARY, 140) "; " THEME_FONT(BODY) " text-decoration: line-through;"));
        column->addWidget(l);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
// Item and text are copies, so the save can finish even if the sheet is closed meanwhile. The
// sheet is dismissed only after the save succeeded.
QCoro::Task<> saveNote(QPointer<ItemNoteSheet> sheet, AppServices *services, KitchenTicketItemModel item, QString text) {
    SupabaseClient *client = services->client();
    // With no client nothing is sent, and the sheet stays open with its text, as after a failed
    // save.
    if (!client) co_return;
    try {
        co_await KitchenRepository::saveItemNote(client, item, text);
    } catch (...) {
        co_return;  // the sheet stays open with the text as typed
    }
    // The sheet may have been closed and destroyed while the save was running, in which case
    // nothing is left to dismiss.
    if (!sheet) co_return;
    if (BottomSheetHost *host = BottomSheetHost::of(sheet)) host->dismiss();
}
}  // namespace

ItemNoteSheet::ItemNoteSheet(ProviderContainer &container, KitchenTicketItemModel item, QWidget *parent)
    : QFrame(parent), m_container(&container), m_item(std::move(item)) {
    setObjectName(QStringLiteral("itemNoteSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new SheetPanel;
    panel->setColors(Palette::kitchenBar, Palette::translucent(Palette::onDark, 60));
    outer->addWidget(panel);
    QVBoxLayout *column = panel->column();
    auto *title = textLabel(QStringLiteral("👨‍🍳 ") + m_item.productName, Qt::white, TextSize::titleLarge, 800);
    title->setObjectName(QStringLiteral("noteSheetTitle"));
    column->addWidget(title);
    column->addWidget(textLabel(QStringLiteral("Ghi chú nội bộ bếp (không hiển thị cho khách)"), Palette::translucent(Palette::onDark, 150), TextSize::small, 500));
    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("noteField"));
    m_field->setPlaceholderText(QStringLiteral("Ví dụ: làm chín kỹ, không cay..."));
    // A note column holding the line's modifiers is no note of the kitchen's: start empty.
    m_field->setPlainText(holdsModifierList(m_item.kitchenNote) ? QString() : m_item.kitchenNote.value_or(QString()));
    const int line = m_field->fontMetrics().lineSpacing();
    // With a line spacing of 18 px the field is 18 * 3 + 20 = 74 px high. The height is fixed, so
    // longer notes scroll and the sheet does not grow.
    m_field->setFixedHeight(line * 3 + 20);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { color:white; background:" THEME_KITCHEN_PAGE "; border:1px solid %1;"
                                          " border-radius:10px; padding:6px; " THEME_FONT(BODY) " }")
                               .arg(cssRgbaShare(Palette::kitchenIndigo, 0.6)));
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *cancel = new QPushButton(QStringLiteral("Huỷ"));
    cancel->setObjectName(QStringLiteral("noteCancel"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { color:white; background:" THEME_ALPHA(THEME_ON_PRIMARY, 20) "; border:none;"
                                         " border-radius:10px; padding:11px; " THEME_FONT_WEIGHTED(BODY, STRONG) " }"));
    // Closes the sheet without saving; the typed text is dropped.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (BottomSheetHost *host = BottomSheetHost::of(this)) host->dismiss();
    });
    auto *save = new QPushButton(QStringLiteral("Lưu ghi chú"));
    save->setObjectName(QStringLiteral("noteSave"));
    save->setStyleSheet(QStringLiteral("QPushButton { color:white; background:%1; border:none; border-radius:10px;"
                                       " padding:11px; " THEME_FONT_WEIGHTED(BODY, HEAVY) " }")
                            .arg(cssRgba(Palette::kitchenIndigo)));
    connect(save, &QPushButton::clicked, this, &ItemNoteSheet::save);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 2);
    column->addLayout(buttons);
}

// The text is taken at the moment of the click, so typing during the save is not included. An
// empty field is sent as an empty text, not skipped.
void ItemNoteSheet::save() {
    detach(saveNote(this, &appServices(*m_container), m_item, m_field->toPlainText()), QStringLiteral("kitchen"));
}

}  // namespace kitchen
