/*
 * The code shows a restaurant's floor: zone chips and filters above a scrolling grid of table
 * cards, with an overview panel beside it on wide windows. Polled lists arrive in the screen's
 * watch, are copied into members, and flow through onBuild to the bars, the panel and
 * layOutTables. That method updates cards in place while a structure key stays equal, and
 * otherwise rebuilds the grid with empty cells that turn into cards near the viewport. Cards and
 * panel rows watch their own session's dishes, so a new dish redraws them without a layout of the
 * floor. Timers, listeners and watches call back into the widgets and are ended in the
 * destructors.
 */
#include "screens/ban_screen/ban_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QUuid>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/ban_repository.h"
#include "core/repositories/kitchen_unsent.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "platform/haptics.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_style.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/scale_down_box.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/text_styles.h"

using namespace ban_floor;
using namespace ban_style;
using namespace std::chrono_literals;
using ban_widgets::button;
using ban_widgets::label;

namespace {


// One set of pixel measures per card size. The contents margins set in relayout, the sheets made
// in styleParts and the corners drawn in paintEvent take their numbers from the same look, so
// text, pill and painted body stay in proportion.
struct CardLook {
    int margin, radius;
    TextSize::TableCardSizes text;
    int pillAcross, pillDown, pillRadius;        // the status pill's inner margin and corners
    int belowName, aboveTotal, aboveOverdue;     // gaps in the bottom block
};

// Two sizes are matched by name and any other string, "to" included, falls through to the large
// look, so an unknown size still draws. For "vua" the margin of 11 becomes contents margins of 15,
// 14, 15 and 17 in relayout, which adds the room for the shadow.
CardLook lookOf(const QString &size) {
    if (size == QLatin1String("nho")) return {8, 12, TextSize::tableCardSmall, 6, 2, 6, 0, 2, 2};
    if (size == QLatin1String("vua")) return {11, 16, TextSize::tableCardMedium, 8, 3, 8, 2, 6, 5};
    return {14, 16, TextSize::tableCardLarge, 10, 4, 8, 2, 6, 5};
}

// Gives bare declarations with no selector, so the result can be a label's whole sheet or the
// inside of a named rule, as servingCardSheet uses it. The font part comes with no separator after
// it here, so it has to bring its own closing semicolon.
QString textStyle(const QColor &c, double px, int weight) {
    return QStringLiteral("color:%1; %2 font-weight:%3; background:transparent;").arg(cssRgba(c), exactFontCss(px)).arg(weight);
}

// A style sheet set again repolishes the widget even when unchanged; a poll redraws often.
void restyle(QWidget *w, const QString &sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

// The overview panel's cards: white, rounded, a hairline edge.
constexpr int kPanelCardRadius = 16;
// The selector names the card, which keeps the border and the white fill off the labels inside it.
// A card using this sheet must therefore carry the object name rightCard. servingCardSheet starts
// from this text and adds the rules for its rows.
const QString kPanelCardSheet =
    QStringLiteral("#rightCard { background:white; border-radius:%1px; border:1px solid " THEME_CARD_BORDER_LIGHT "; }").arg(kPanelCardRadius);

// The rows of serving tables, styled by one sheet on their card: a row built then parses none
// of its own. Only the dot, in its zone's colour, has its own.
QString servingCardSheet() {
    const QColor grey(0x9E, 0x90, 0x85), red(0xC6, 0x28, 0x28), blue(0x15, 0x65, 0xC0);
    // Each rule finds its label by object name, so the names here must match those given in
    // ActiveTableRow's constructor. The extra text goes in last: the chip's tinted background then
    // wins over the transparent one that textStyle has already written.
    const auto part = [](const char *name, const QColor &c, int px, int weight, const QString &more = QString()) {
        return QStringLiteral("QLabel#%1 { %2%3 }\n").arg(QLatin1String(name), textStyle(c, px, weight), more);
    };
    // The long-stay rule adds an attribute to the plain rowTime rule and changes nothing but the
    // colour. A style sheet does not notice a property changing by itself, so
    // ActiveTableRow::relayout polishes the label again whenever longStay flips.
    return kPanelCardSheet + QLatin1Char('\n') + part("rowName", Palette::ink, 14, 700) + part("rowWarning", red, 12, 400) +
           part("rowTime", grey, 12, 600) + QStringLiteral("QLabel#rowTime[longStay=\"true\"] { color:%1; }\n").arg(cssRgba(red)) +
           part("rowZone", grey, 11, 400) +
           part("rowChip", blue, 11, 600, QStringLiteral("background:" THEME_INFO_TINT "; border-radius:4px; padding:1px 6px;")) +
           part("rowTotal", Palette::ink, 13, 800) + part("rowWaiters", grey, 11, 400) +
           // Its own height: the window's button style would make it taller.
           QStringLiteral("QPushButton#openSessionButton { background:" THEME_INFO_TINT "; color:" THEME_INFO "; border:none; border-radius:6px; " THEME_FONT(SUBTITLE) ""
                          " font-weight:800; min-height:26px; max-height:26px; min-width:26px; max-width:26px; padding:0; }\n"
                          "QFrame#rowDivider { color:" THEME_CARD_BORDER_LIGHT "; }");
}

// The panel card of serving tables, which grows and shrinks by a row at a time: only what a
// resize uncovers and its rounded foot, where it was and where it is, are drawn again, so the
// rows above stay as drawn. The rows stand inside the layout's margins, where the foot's
// corners and edge do not reach.
class GrowingPanelCard : public QFrame {
public:
    // With static contents a resize asks for paint only where the card has grown, measured from
    // its top left corner. The rounded foot moves with the height, which that rule does not cover,
    // so resizeEvent asks for it separately.
    GrowingPanelCard() {
        setObjectName(QStringLiteral("rightCard"));
        setStyleSheet(servingCardSheet());
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QFrame::resizeEvent(event);
        // A new width moves the right edge and both right corners along the whole height, so the
        // saving does not apply and the full card is drawn.
        if (event->oldSize().width() != width()) return update();
        // The corner radius of 16 plus the 1 px border gives strips 17 high. When the card grows
        // from 200 to 240, rows 183 to 199 are cleaned of the old foot and rows 223 to 239 get the
        // new one.
        const int foot = kPanelCardRadius + 1;
        QRegion feet = QRegion(0, event->oldSize().height() - foot, width(), foot) + QRegion(0, height() - foot, width(), foot);
        // The visible children are cut out of the strips, so a row lying over the old foot is not
        // painted a second time. Hidden children do not count as covering anything.
        update(feet - childrenRegion());
    }
};

// A new header and its later update take their words from this one place, so setSectionCount can
// compare texts and leave an unchanged count alone. With 12 tables and 5 of them busy it reads "12
// bàn  •  5 có khách".
QString sectionCountText(int tables, int busy) {
    return QString::number(tables) + QStringLiteral(" bàn  •  ") + QString::number(busy) + QStringLiteral(" có khách");
}

// A zone header's count, changed in place. Pinned to the size the floor's layout gave it, a
// count whose text keeps its width redraws alone rather than re-laying the whole floor; one
// whose width changes is let go, to be laid out anew. It is pinned only once laid out at the
// width its text wants, not while a new layout is still due.
void setSectionCount(QLabel *count, const QString &text) {
    if (count->text() == text) return;
    // The wanted width has to be read before the text changes, as the size hint follows the text.
    // Comparing the two hints tells whether the new count fits the room the old one had.
    const int before = count->sizeHint().width();
    count->setText(text);
    // Letting go means lifting both limits: a fixed size is an equal minimum and maximum, and with
    // either left in place the layout could not give the label its new width. Unequal limits in
    // the other branch mean that it is not pinned yet.
    if (count->sizeHint().width() != before) {
        count->setMinimumSize(0, 0);
        count->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (count->minimumSize() != count->maximumSize() && count->width() == before) {
        count->setFixedSize(count->size());
    }
}

void snack(QWidget *anchor, const QString &text, const QColor &colour, std::chrono::milliseconds duration,
           const QString &icon = {}) {
    SnackBar::Appearance look;
    look.background = colour;
    look.icon = icon;
    SnackBar::show(anchor, text, look, duration);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Table card

void PulsingTableBorder::setActive(bool active) {
    // relayout calls this on each pass, so a repeated value has to leave a running pulse alone, or
    // every poll with changed dishes would start the ring again.
    if (active == m_active) return;
    m_active = active;
    if (active) {
        // The controller is made at the first activation, so a card that never gets a QR request
        // carries none. It is kept afterwards and used again for the next request.
        if (!m_ctrl)
            m_ctrl = std::make_unique<ClockAnimation>(850ms, QEasingCurve::InOutCubic, [this] {
                // The last frame of a run finds the controller stopped and sends it the other way:
                // at 1.0 it heads for 0.0, and from there back to 1.0. One way takes 850 ms, so a
                // full beat lasts 1.7 s.
                if (m_onFrame) m_onFrame();
                // Forward and back without end while active.
                if (m_active && m_ctrl && !m_ctrl->isRunning()) m_ctrl->animateTo(m_ctrl->rawValue() >= 1.0 ? 0.0 : 1.0);
            });
        if (!m_ctrl->isRunning()) m_ctrl->animateTo(m_ctrl->rawValue() >= 1.0 ? 0.0 : 1.0);
    } else if (m_ctrl) {
        // m_active is already false here, so a frame sent while the controller is being stopped or
        // set back cannot start a new run. Going back to 0 makes the next activation begin at its
        // faint end.
        m_ctrl->stop();
        m_ctrl->animate(0.0, 0.0);
    }
    // One more repaint after either change. When the ring is switched off no further animation
    // frames come, and without this the last drawn ring would stay on the card.
    if (m_onFrame) m_onFrame();
}

bool PulsingTableBorder::isPulsing() const { return m_active && m_ctrl && m_ctrl->isRunning(); }

// The active ring moves between 0.3 and 1.0 and so never fades out completely; halfway it stands
// at 0.65. An inactive one gives exactly 0, which paintEvent takes as the sign to draw neither
// glow nor ring.
double PulsingTableBorder::opacity() const {
    if (!m_active || !m_ctrl) return 0.0;
    return 0.3 + 0.7 * m_ctrl->value();
}

// The parts are made once and kept for the card's life. Their texts, sheets and visibility are
// left to relayout, so later changes rewrite labels instead of building new ones. The border gets
// a callback that repaints this card at each step of its pulse.
TableCard::TableCard(ProviderContainer &container, Inputs inputs, QWidget *parent)
    : QWidget(parent), m_container(container), m_inputs(std::move(inputs)), m_border([this] { update(); }) {
    setObjectName(QStringLiteral("tableCard"));
    setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(this);
    col->setSpacing(0);  // the gaps of the bottom block follow the card size (relayout)
    auto *top = new QHBoxLayout;
    m_icon = new QLabel;
    m_status = new QLabel;
    m_qr = new QPushButton;
    m_qr->setCursor(Qt::PointingHandCursor);
    // The requests are read at the moment of the click, not when the badge was drawn, so the list
    // handed on is the current one even if it changed in between. The table id too comes from the
    // present inputs.
    connect(m_qr, &QPushButton::clicked, this, [this] {
        if (onQrBadge) onQrBadge(m_container.read(activeQrRequestsForTableProvider(m_inputs.table.id)));
    });
    top->addWidget(m_icon);
    top->addStretch();
    // The pill stays on one line, shrunk as a whole where the row is too narrow for it.
    m_statusBox = new ScaleDownBox(m_status, Qt::AlignRight | Qt::AlignVCenter);
    m_statusBox->setObjectName(QStringLiteral("tableCardStatusBox"));
    top->addWidget(m_statusBox, 1);
    top->addWidget(m_qr);
    col->addLayout(top);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("tableCardName"));
    m_info = new QLabel;
    m_info->setObjectName(QStringLiteral("tableCardInfo"));
    m_waiters = new ElidedLabel;
    m_waiters->setObjectName(QStringLiteral("tableCardWaiters"));
    m_total = new QLabel;
    m_total->setObjectName(QStringLiteral("tableCardTotal"));
    m_overdue = new QLabel;
    // The bottom block sits at the card's foot and shrinks as a whole on a card too small for it.
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("tableCardLines"));
    block->setStyleSheet(QStringLiteral("#tableCardLines { background:transparent; }"));
    auto *lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // The cast gives the braced list one pointer type, as ElidedLabel and QLabel pointers together
    // would not deduce. Left alignment keeps a label at its own width, so the overdue label's
    // white background ends where its words end.
    for (QLabel *l : {m_name, m_info, static_cast<QLabel *>(m_waiters), m_total, m_overdue}) lines->addWidget(l, 0, Qt::AlignLeft);
    // A long list of waiters must not widen the block, which would make the whole block shrink.
    // The label's own width is therefore ignored, and clearing the alignment lets it take the full
    // line and shorten its text to fit.
    m_waiters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->setAlignment(m_waiters, Qt::Alignment());
    m_block = new ScaleDownBox(block, Qt::AlignLeft | Qt::AlignBottom);
    m_block->setObjectName(QStringLiteral("tableCardBlock"));
    m_block->setFillsWidth(true);
    col->addWidget(m_block, 1);
    // This stays last: the watch it starts leads to relayout, which writes to every part made
    // above.
    watchItems();
}

// The overdue timer, the line listener and the watch hold a plain pointer to this card. They are
// ended here, while the labels and lists they would touch still exist, and not left to the order
// in which members are destroyed.
TableCard::~TableCard() {
    if (m_pressTimer) m_pressTimer->cancel();
    if (m_overdueTimer) m_overdueTimer->cancel();
    m_lineAnswers.cancel();
    m_view.reset();
}

// The number paintEvent mixes its colours by: 0 is the free look, a white card with a
// zone-coloured edge, and 1 the occupied one, filled with the zone's colour. Where no animation
// has been made it follows the session directly.
double TableCard::occupiedLook() const {
    if (!m_look) return m_inputs.session ? 1.0 : 0.0;
    return m_look->value();
}

// Binds the card to the session it has now. The old listener and watch go first and the rows are
// emptied, so dishes of the previous guests are never counted for the new ones. The ids are copied
// into the callbacks, so another session needs another call.
void TableCard::watchItems() {
    m_lineAnswers.cancel();
    m_view.reset();
    m_rows.clear();
    const std::optional<QString> sessionId = m_inputs.session ? std::optional<QString>(m_inputs.session->id) : std::nullopt;
    const QString tableId = m_inputs.table.id;
    // The text that comes with an answer is ignored; its arrival is enough to judge the overdue
    // count again. A free table has no session to listen to, and the cancel above has already
    // ended the earlier listening.
    if (sessionId)
        m_lineAnswers = BanRepository::lineAnswers(*sessionId).listen([this](const QString &) { judgeOverdue(); });
    m_view = std::make_unique<ProviderView>(
        [this, sessionId, tableId](Ref &ref) {
            QList<BanSessionItemModel> rows;
            if (sessionId)
                if (const QList<BanSessionItemModel> *list = ref.watch(sessionItemsProvider(*sessionId)).valueOrNull()) rows = *list;
            // The QR requests hang on the table, not on the session, so a free table shows its
            // badge as well.
            const int qr = int(ref.watch(activeQrRequestsForTableProvider(tableId)).size());
            // A delivery that changes neither rows nor count draws nothing. The pass count lets
            // the very first one through, as a free table starts with no rows and no requests and
            // would otherwise never get its texts.
            if (rows == m_rows && qr == m_qrCount && m_layoutPasses > 0) return;
            m_rows = rows;
            m_qrCount = qr;
            relayout();
        },
        m_container);
}

// A change of zone, size or capacity needs just a new pass over the labels. A changed session or
// table name binds the watches anew. The session is compared as a whole, so a different guest
// count on the same session also takes that way.
void TableCard::setInputs(const Inputs &inputs) {
    if (inputs == m_inputs) return;
    const bool sessionChanged = inputs.session != m_inputs.session || inputs.table.name != m_inputs.table.name;
    m_inputs = inputs;
    if (!sessionChanged) return relayout();
    // A session that closed leaves no rows, as the cleared list already holds: the watch then
    // sees nothing new, and the card must still turn free.
    const int passes = m_layoutPasses;
    watchItems();
    if (m_layoutPasses == passes) relayout();
}

QString TableCard::statusText() const { return m_status->text(); }
QString TableCard::infoText() const { return m_info->text(); }
// isHidden asks for the label's own flag, not whether the card is on screen, so these texts can be
// read from a card in a window that is not shown. relayout writes a text even into a line it
// hides, hence the empty answer for hidden ones.
QString TableCard::waiterText() const { return m_waiters->isHidden() ? QString() : m_waiters->fullText(); }
QString TableCard::totalText() const { return m_total->isHidden() ? QString() : m_total->text(); }
QString TableCard::overdueText() const { return m_overdue->isHidden() ? QString() : m_overdue->text(); }

// Runs when the overdue timer fires and when a line gets an answer. It does nothing for a free
// table or before the first pass, when there is no drawn count to compare with.
void TableCard::judgeOverdue() {
    if (!m_inputs.session || m_layoutPasses == 0) return;
    const QList<BanSessionItemModel> live = tableFigures(m_rows).liveItems;
    // Only the number decides: going from 2 overdue dishes to 3 redraws the card, while the same
    // number leaves it as it is. Both ways end with the timer looked after, as relayout calls
    // awaitOverdue itself.
    if (overdueUnsentItems(live, Clock::now()).size() != m_overdueCount) relayout();
    else if (!m_overdueTimer || !m_overdueTimer->isActive()) awaitOverdue(live);
}

// One timer is set for the moment the next unsent dish turns overdue, so nothing has to be polled.
// If now is 1,000,000 ms and the next moment 1,045,000 ms, it fires after 45 seconds.
void TableCard::awaitOverdue(const QList<BanSessionItemModel> &liveItems) {
    // The earlier timer goes before anything else, so a card never has two of them. With no
    // session, or no dish left that can turn overdue, it ends up with none.
    if (m_overdueTimer) m_overdueTimer->cancel();
    m_overdueTimer.reset();
    const QDateTime now = Clock::now();
    const std::optional<qint64> next = m_inputs.session ? nextUnsentOverdueMs(liveItems, now) : std::nullopt;
    if (!next) return;
    // Cancelled with the card, so the card is there when it fires.
    m_overdueTimer = Clock::singleShot(std::chrono::milliseconds(*next - now.toMSecsSinceEpoch()), [this] { judgeOverdue(); });
}

void TableCard::relayout() {
    // The count also serves as a signal. The watch and judgeOverdue read it to learn whether the
    // card has been drawn at all, and setInputs compares it to see whether the new watch has
    // already redrawn the card.
    ++m_layoutPasses;
    const CardLook look = lookOf(m_inputs.cardSize);
    const bool occupied = m_inputs.session.has_value();
    // The first look is drawn at once; a table turning free or occupied changes over 300 ms.
    if (m_layoutPasses > 1 && occupiedLook() != (occupied ? 1.0 : 0.0)) {
        if (!m_look)
            m_look = std::make_unique<ClockAnimation>(300ms, QEasingCurve::OutCubic, [this] { update(); }, occupied ? 0.0 : 1.0);
        m_look->animateTo(occupied ? 1.0 : 0.0);
    }
    m_border.setActive(m_qrCount > 0);
    // The painted card stands inside the widget by its shadow's room (see paintEvent).
    layout()->setContentsMargins(look.margin + 4, look.margin + 3, look.margin + 4, look.margin + 6);
    // A free table gets empty figures, whatever rows are still held, so the dish count, the total
    // and the waiters of the last guests cannot show on it.
    const TableFigures f = occupied ? tableFigures(m_rows) : TableFigures{};
    styleParts(occupied);
    m_icon->setText(_zoneIconForCode(m_inputs.zone.iconCode));
    // The QR badge and the status pill share one corner and exclude each other: a single waiting
    // request hides the pill, and the pill comes back when the count returns to 0.
    m_qr->setVisible(m_qrCount > 0);
    m_statusBox->setVisible(m_qrCount == 0);
    m_qr->setText(QStringLiteral("⚡ QR (%1)").arg(m_qrCount));
    m_status->setText(occupied ? QStringLiteral("● Có khách") : QStringLiteral("○ Trống"));
    m_name->setText(m_inputs.table.name);
    if (occupied) {
        m_info->setText(QString::number(m_inputs.session->guestCount) + QStringLiteral(" khách • ") + QString::number(f.dishCount) +
                        QStringLiteral(" món"));
    } else {
        m_info->setText(QString::number(m_inputs.table.capacity) + QStringLiteral(" chỗ"));
    }
    // The gaps are top margins of the labels, while the column's own spacing is 0. A line that is
    // hidden therefore takes its gap along, and the lines below close up.
    m_info->setContentsMargins(0, look.belowName, 0, 0);
    const bool waiters = occupied && !f.waiterNames.isEmpty() && m_inputs.cardSize != QLatin1String("nho");
    m_waiters->setVisible(waiters);
    m_waiters->setFullText(QStringLiteral("NV: ") + f.waiterNames);
    const bool total = occupied && f.total > 0;
    m_total->setVisible(total);
    m_total->setText(moneyText(f.total));
    m_total->setContentsMargins(0, look.aboveTotal, 0, 0);
    const QList<BanSessionItemModel> overdue = occupied ? overdueUnsentItems(f.liveItems, Clock::now()) : QList<BanSessionItemModel>();
    // Kept as the number now on the card; judgeOverdue compares later counts with it. It must be
    // set on every pass, also when the count is 0, or a warning that had gone would be judged
    // against the old number.
    m_overdueCount = int(overdue.size());
    if (!overdue.isEmpty()) _logUnsentOverdueOnce(m_inputs.table.name, m_inputs.session->id, overdue);
    m_overdue->setVisible(!overdue.isEmpty());
    m_overdue->setText(QStringLiteral("⚠ ") + QString::number(overdue.size()) + QStringLiteral(" món chưa gửi bếp"));
    m_overdue->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Every pass sets the timer again, because the dishes may have changed and with them the
    // moment the next one turns overdue.
    awaitOverdue(f.liveItems);
    // Both boxes are refreshed at the end, when texts, visibility and sheets have their final
    // values, since they scale content whose size depends on all three.
    m_statusBox->refresh();
    m_block->refresh();
    update();
}

// The parts' sheets follow the card's size, its zone's colour and whether it is served; a pass
// that changes none of them (a dish added, a total changed) makes no sheet at all.
void TableCard::styleParts(bool occupied) {
    const QColor zc = zoneColor(m_inputs.zone.colorValue);
    // Whatever the sheets below depend on has to be in this key, or a change of it would leave the
    // old sheets in place. An occupied medium card in a pure red zone has the key "vua
    // 4294901760+", and the same card when free ends in a minus.
    const QString key = m_inputs.cardSize + QLatin1Char(' ') + QString::number(zc.rgba()) + (occupied ? u'+' : u'-');
    if (key == m_styledFor) return;
    m_styledFor = key;
    const CardLook look = lookOf(m_inputs.cardSize);
    restyle(m_icon, textStyle(occupied ? faded(Qt::white, 0.8) : zc, look.text.icon, 400));
    restyle(m_qr, QStringLiteral("QPushButton { background:" THEME_HIGHLIGHT_AMBER "; color:black; border:none; border-radius:6px; font-weight:700;"
                                 " %1 padding:2px 6px; min-height:0; }")
                      .arg(fontCss(look.text.pill)));
    // The first call fills %1 to %3 together and the later ones take %4, %5 and %6 in turn, so
    // their order must follow the placeholders' numbers and not their places in the text.
    restyle(m_status, QStringLiteral("color:%1; background:%2; border-radius:%4px; padding:%5px %6px; %3 font-weight:700;")
                          .arg(cssRgba(occupied ? QColor(Qt::white) : Palette::positiveBright),
                               cssRgba(occupied ? faded(Qt::white, 0.2) : faded(Palette::positiveBright, 0.12)), fontCss(look.text.pill))
                          .arg(look.pillRadius)
                          .arg(look.pillDown)
                          .arg(look.pillAcross));
    restyle(m_name, textStyle(occupied ? QColor(Qt::white) : Palette::ink, look.text.name, 800));
    restyle(m_info, occupied ? textStyle(faded(Qt::white, 0.9), look.text.info, 500) : textStyle(faded(Palette::ink, 0.55), look.text.info, 500));
    restyle(m_waiters, textStyle(faded(Qt::white, 0.75), look.text.waiters, 400));
    restyle(m_total, textStyle(Qt::white, look.text.total, 800));
    // The gap above is a margin in the sheet, unlike the contents margins used for the other
    // lines. A sheet's margin lies outside the background, so the white label does not stretch up
    // into the gap.
    restyle(m_overdue, QStringLiteral("color:" THEME_ALERT "; background:white; border-radius:8px; padding:1px 6px; %1"
                                      " font-weight:700; margin-top:%2px;")
                           .arg(exactFontCss(look.text.overdue))
                           .arg(look.aboveOverdue));
}

// Painted from the back to the front: shadow, body, thin edge, glow, ring. The labels are child
// widgets and come on top of everything drawn here.
void TableCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CardLook look = lookOf(m_inputs.cardSize);
    const QColor zc = zoneColor(m_inputs.zone.colorValue);
    // Held between 0 and 1 because the mixed channels go to fromRgbF, which expects that range; a
    // value outside it would give an invalid colour.
    const double v = std::clamp(occupiedLook(), 0.0, 1.0);
    // A straight mix of each channel, alpha included. At 0 it gives the first colour and at 1 the
    // second, so the shadow and the body pass from free to occupied by the same measure.
    auto mix = [v](const QColor &from, const QColor &to) {
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * v), float(from.greenF() + (to.greenF() - from.greenF()) * v),
                                float(from.blueF() + (to.blueF() - from.blueF()) * v),
                                float(from.alphaF() + (to.alphaF() - from.alphaF()) * v));
    };
    // Room around the card for its shadow and the QR ring's glow.
    const QRectF body = QRectF(rect()).adjusted(4, 3, -4, -6);
    QPainterPath path;
    path.addRoundedRect(body, look.radius, look.radius);
    // The shadow: the zone colour at 30 % under an occupied card, black at 5 % under a free one,
    // 3 down, softened by a few widening rings.
    const QColor shadow = mix(Palette::translucent(Palette::shade, 13), faded(zc, 0.3));
    p.setPen(Qt::NoPen);
    // Three rounded shapes are laid over each other from the widest inwards, with a quarter, a
    // third and half of the shadow's alpha. With an alpha of 0.3 that is 0.075, 0.1 and 0.15, and
    // as they overlap, the shade is deepest next to the card.
    for (int i = 3; i >= 1; --i) {
        QColor ring = shadow;
        ring.setAlphaF(shadow.alphaF() / float(i + 1));
        QPainterPath s;
        s.addRoundedRect(body.translated(0, 3).adjusted(-i, -i + 1, i, i), look.radius + i, look.radius + i);
        p.fillPath(s, ring);
    }
    p.fillPath(path, mix(Qt::white, zc));
    // The zone-coloured edge belongs to the free look, where the body is white. Its alpha falls as
    // the look moves towards occupied, and at 1 it is left out.
    if (v < 1.0) {
        QColor edge = faded(zc, 0.3);
        edge.setAlphaF(edge.alphaF() * float(1.0 - v));
        p.setPen(QPen(edge, 1.5));
        p.drawPath(path);
    }
    const double ring = m_border.opacity();
    if (ring > 0) {
        // The glow: opacity v × 0.7, reaching v × 14 out, drawn as fading strokes.
        const QColor amber = Palette::highlightAmber;
        // The number of glow strokes follows the pulse: an opacity of 0.3 gives 1.2, rounded to
        // one stroke, and full opacity gives four. The limits keep it between 1 and 4 and so bound
        // the painting done per frame.
        const int reach = std::max(1, int(std::lround(std::min(4.0, ring * 14.0 / 3.5))));
        for (int i = reach; i >= 1; --i) {
            QColor glow = amber;
            // The widest stroke is drawn first and is the faintest. At full opacity the fourth is
            // 13.5 wide with an alpha of 0.14 and the first 7.5 wide with 0.35. Strokes are
            // centred on the card's outline, so half of the width falls inside it.
            glow.setAlphaF(float(ring * 0.7 / double(i + 1)));
            p.setPen(QPen(glow, 3.5 + 2.0 * i + ring * 2.0));
            p.drawPath(path);
        }
        QColor edge = amber;
        edge.setAlphaF(float(ring));
        p.setPen(QPen(edge, 3.5));
        p.drawPath(path);
    }
}

// Starts the wait that tells a tap from a long press. Buttons other than the left one go to the
// base class. Accepting the press keeps the mouse with this card, so the release arrives here too.
void TableCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_longPressed = false;
    QPointer<TableCard> self(this);
    m_pressTimer = Clock::singleShot(500ms, [self] {
        if (!self) return;
        // Set before the handler runs: the long press acts while the finger is still down, and the
        // release that follows must find the mark so as not to count as a tap as well.
        self->m_longPressed = true;
        if (self->onLongPress) self->onLongPress();
    });
    event->accept();
}

// The timer is cancelled first, so a release within 500 ms can no longer turn into a long press. A
// tap also needs the pointer to be still on the card, so sliding off before letting go cancels it.
void TableCard::mouseReleaseEvent(QMouseEvent *event) {
    if (m_pressTimer) m_pressTimer->cancel();
    m_pressTimer.reset();
    if (!m_longPressed && rect().contains(event->position().toPoint()) && onTap) onTap();
    m_longPressed = false;
}

// ---------------------------------------------------------------------------------------------
// Overview panel

ActiveTableRow::ActiveTableRow(ProviderContainer &container, BanTableModel table, BanSessionModel session, BanZoneModel zone,
                                 QWidget *parent)
    : QWidget(parent), m_container(container), m_table(std::move(table)), m_session(std::move(session)), m_zone(std::move(zone)) {
    setObjectName(QStringLiteral("activeTableRow"));
    // Built in place, its parts styled by the serving card's one sheet (servingCardSheet).
    auto part = [this](const char *name, const QString &text = QString()) {
        // The label gets its parent at once, so it stands under the serving card's sheet from the
        // start. A name that is missing from that sheet would leave the label unstyled.
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    m_dot = part("rowDot", QStringLiteral("●"));
    m_name = part("rowName");
    m_warning = part("rowWarning", QStringLiteral("⚠"));
    m_time = part("rowTime");
    m_open = new QPushButton(QStringLiteral("›"), this);
    m_open->setObjectName(QStringLiteral("openSessionButton"));
    m_open->setToolTip(QStringLiteral("Mở bàn"));
    m_open->setCursor(Qt::PointingHandCursor);
    // The row's table, session and zone are read at the click, so a table renamed through
    // setInputs is passed on with its new name.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (onOpenSession) onOpenSession(m_table, m_session, m_zone);
    });
    first->addWidget(m_dot);
    first->addWidget(m_name, 1);
    first->addWidget(m_warning);
    first->addWidget(m_time);
    first->addWidget(m_open);
    col->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setContentsMargins(16, 0, 0, 0);
    second->setSpacing(6);
    m_zoneName = part("rowZone");
    // The zone name is the part of the line that gives way: its wanted width is ignored, so it
    // takes what the chip and the total leave, but never less than 30.
    m_zoneName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_zoneName->setMinimumWidth(30);
    m_chip = part("rowChip");
    m_total = part("rowTotal");
    second->addWidget(m_zoneName, 1);
    second->addWidget(m_chip);
    second->addWidget(m_total);
    col->addLayout(second);
    m_waiters = part("rowWaiters");
    // Waiter names are free text. A label left on automatic format would take a name containing
    // tags for rich text.
    m_waiters->setTextFormat(Qt::PlainText);
    m_waiters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_waiters->setContentsMargins(16, 0, 0, 0);
    col->addWidget(m_waiters);
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("rowDivider"));
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    // A row serves one session for its whole life, and the watch holds that id. setInputs
    // therefore takes just the table and the zone; for another or a changed session
    // BanRightPanel::rebuild makes a new row.
    const QString sessionId = m_session.id;
    m_view = std::make_unique<ProviderView>(
        [this, sessionId](Ref &ref) {
            QList<BanSessionItemModel> items;
            if (const QList<BanSessionItemModel> *rows = ref.watch(sessionItemsProvider(sessionId)).valueOrNull()) items = *rows;
            // The same dishes again leave the row alone. The first delivery goes through even when
            // it is empty, as otherwise a row without dishes would never get its name and time.
            if (items == m_items && m_layoutPasses > 0) return;
            m_items = std::move(items);
            relayout();
        },
        m_container);
}

// The watch calls into this row, so it ends before the labels and the dish list go.
ActiveTableRow::~ActiveTableRow() { m_view.reset(); }

void ActiveTableRow::setInputs(const BanTableModel &table, const BanZoneModel &zone) {
    if (table == m_table && zone == m_zone) return;
    m_table = table;
    m_zone = zone;
    relayout();
}

void ActiveTableRow::relayout() {
    const TableFigures f = tableFigures(m_items);
    const qint64 minutes = minutesOpen(m_session.openedAt, Clock::nowMs());
    const bool longStay = isLongStay(minutes);
    const QString info = QString::number(m_session.guestCount) + QStringLiteral(" khách • ") + QString::number(f.dishCount) +
                         QStringLiteral(" món");
    const QString total = f.total > 0 ? moneyText(f.total) : QString();
    // Joins everything the row shows into one text, which is compared with the last one to decide
    // whether to touch the labels. The zone's colour and the long-stay mark have no words of their
    // own and are added for that reason; anything new in the row needs a place here too.
    const QString text = QStringList{m_table.name, timeLabel(minutes), m_zone.name, info, total, f.waiterNames,
                                     QString::number(m_zone.colorValue), longStay ? QStringLiteral("!") : QString()}
                             .join(QStringLiteral(" | "));
    // A minute tick or a poll with the same figures leaves the row as drawn.
    if (text == m_text) return;
    m_text = text;
    ++m_layoutPasses;
    restyle(m_dot, QStringLiteral("color:%1; " THEME_FONT(TINY) " background:transparent;").arg(cssRgba(zoneColor(m_zone.colorValue))));
    m_name->setText(m_table.name);
    m_warning->setVisible(longStay);
    m_time->setText(timeLabel(minutes));
    // An existing label does not take up a changed property until it is unpolished and polished
    // again. That costs a style pass, so it happens only when the mark flips. On a new row the
    // unset property reads as false, so a short stay needs none.
    if (m_time->property("longStay").toBool() != longStay) {
        m_time->setProperty("longStay", longStay);
        m_time->style()->unpolish(m_time);
        m_time->style()->polish(m_time);
    }
    m_zoneName->setText(m_zone.name);
    m_chip->setText(info);
    m_total->setVisible(!total.isEmpty());
    m_total->setText(total);
    m_waiters->setVisible(!f.waiterNames.isEmpty());
    m_waiters->setText(QStringLiteral("NV: ") + f.waiterNames);
}

BanRightPanel::BanRightPanel(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("banRightPanel"));
    setFixedWidth(kPanelWidth);
    // Growing by a row, only what the growth uncovers is drawn (the background is a plain fill).
    setAttribute(Qt::WA_StaticContents);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 16, 16, 16);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("rightCard"));
    card->setStyleSheet(kPanelCardSheet);
    auto *cc = new QVBoxLayout(card);
    cc->addWidget(label(QStringLiteral("📊 Tổng quan"), TextSize::bodyLarge, Palette::ink, 700));
    bool firstLine = true;
    // The value labels are stored under the very words shown on the left, and rebuild looks them
    // up by the same four texts. A line renamed here must be renamed there too, or the lookup
    // would yield a null label.
    for (const auto &[line, colour] : QList<QPair<QString, QColor>>{{QStringLiteral("Trống"), Palette::success},
                                                                      {QStringLiteral("Đang phục vụ"), Palette::warning},
                                                                      {QStringLiteral("Tổng"), Palette::ink},
                                                                      {QStringLiteral("Số khách"), Palette::info}}) {
        if (!firstLine) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color:" THEME_WARM_GREY_FILL ";"));
            cc->addWidget(divider);
        }
        firstLine = false;
        auto *row = new QHBoxLayout;
        row->addWidget(label(QStringLiteral("●"), TextSize::tiny, colour));
        row->addWidget(label(line, TextSize::label, faded(Palette::ink, 0.75), 500));
        row->addStretch();
        QLabel *value = label(QString(), TextSize::body, colour, 800);
        row->addWidget(value);
        m_counts.insert(line, value);
        cc->addLayout(row);
    }
    col->addWidget(card);
    auto *serving = new GrowingPanelCard;
    auto *sc = new QVBoxLayout(serving);
    // A row more, and the card takes its new height before it lays out its rows, which are
    // so placed once rather than squeezed into the old height and then moved back.
    sc->setSizeConstraint(QLayout::SetMinimumSize);
    sc->addWidget(label(QStringLiteral("👥 Đang phục vụ"), TextSize::bodyLarge, Palette::ink, 700));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    sc->addLayout(m_rows);
    m_none = label(QStringLiteral("Chưa có bàn nào có khách"), TextSize::label, Palette::disabledText);
    m_none->setAlignment(Qt::AlignCenter);
    sc->addWidget(m_none);
    // A row fewer, and the card is laid out once at its old height before it shrinks: the room
    // left over stays below the rows, which would otherwise all move down and back up again.
    sc->addStretch();
    col->addWidget(serving);
    col->addStretch();
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // A poll that answers what was there notifies nobody; a changed one redraws the
            // counts and touches only the rows of tables that came, went or changed.
            if (const QList<BanTableModel> *t = ref.watch(allBanTablesProvider).valueOrNull()) m_tables = *t;
            if (const QMap<QString, BanSessionModel> *s = ref.watch(activeSessionsProvider).valueOrNull()) m_sessions = *s;
            rebuild();
        },
        container);
    QPointer<BanRightPanel> self(this);
    // The time a table has been open moves on without any change in the data, and an unchanged
    // poll notifies nobody, so the rows are told once a minute. The list holds guarded pointers,
    // so a row deleted in the meantime is passed over.
    m_minuteTimer = Clock::periodic(60s, [self] {
        if (!self) return;
        for (const QPointer<ActiveTableRow> &r : self->m_rowWidgets)
            if (r) r->refreshTime();
    });
}

BanRightPanel::~BanRightPanel() {
    // The timer and the watch both lead to the rows, so they are ended before the panel's members
    // and children go.
    if (m_minuteTimer) m_minuteTimer->cancel();
    m_view.reset();
}

// The zones are handed in by the screen, which calls this on every onBuild. The comparison keeps
// those calls from rebuilding the panel when just a filter or the selection changed.
void BanRightPanel::setZones(const QList<BanZoneModel> &zones) {
    if (zones == m_zones) return;
    m_zones = zones;
    rebuild();
}

QString BanRightPanel::countText(const QString &line) const {
    // value() returns null for an unknown line and adds nothing to the map, where the index
    // operator would leave an empty entry behind.
    QLabel *l = m_counts.value(line);
    return l ? l->text() : QString();
}

QList<ActiveTableRow *> BanRightPanel::rows() const {
    QList<ActiveTableRow *> out;
    for (const QPointer<ActiveTableRow> &r : m_rowWidgets)
        if (r) out << r;
    return out;
}

QStringList BanRightPanel::rowTexts() const {
    QStringList out;
    for (ActiveTableRow *r : rows()) out << r->rowText();
    return out;
}

void BanRightPanel::rebuild() {
    // Counted over the tables, not the sessions, so a session whose table is not in the list
    // cannot push the free count below zero. Ten tables with four open sessions among them give 6
    // free, 4 serving and 10 in total. The guests are summed over the sessions.
    int serving = 0;
    for (const BanTableModel &t : m_tables)
        if (m_sessions.contains(t.id)) ++serving;
    int guests = 0;
    for (const BanSessionModel &s : m_sessions) guests += s.guestCount;
    const int all = int(m_tables.size());
    m_counts[QStringLiteral("Trống")]->setText(QString::number(all - serving) + QStringLiteral(" bàn"));
    m_counts[QStringLiteral("Đang phục vụ")]->setText(QString::number(serving) + QStringLiteral(" bàn"));
    m_counts[QStringLiteral("Tổng")]->setText(QString::number(all) + QStringLiteral(" bàn"));
    m_counts[QStringLiteral("Số khách")]->setText(QString::number(guests) + QStringLiteral(" người"));
    // The present rows by session. A row that is used again is taken out in the loop below, so
    // what remains afterwards belongs to tables that closed or sessions that changed.
    QHash<QString, ActiveTableRow *> bySession;
    for (const QPointer<ActiveTableRow> &r : m_rowWidgets)
        if (r) bySession.insert(r->session().id, r);
    QList<QPointer<ActiveTableRow>> next;
    for (const BanTableModel &t : m_tables) {
        const auto it = m_sessions.constFind(t.id);
        if (it == m_sessions.cend()) continue;
        const BanZoneModel zone = zoneFor(m_zones, t.zoneId);
        // take() removes the row from the map as it returns it, and gives null where there is
        // none. With that, one step both finds the row and keeps it from being retired below.
        ActiveTableRow *row = bySession.take(it->id);
        if (row && !(row->session() == *it)) {
            // The session itself changed (guests, time): a fresh row reads it whole.
            bySession.insert(it->id, row);
            row = nullptr;
        }
        if (row) {
            row->setInputs(t, zone);
        } else {
            // Made in its card: placed, it is not styled again for a new parent.
            row = new ActiveTableRow(m_container, t, *it, zone, m_rows->parentWidget());
            QPointer<BanRightPanel> self(this);
            // The row's handler looks up the panel's own handler at the click, so onOpenSession
            // may be set on the panel after its rows were made.
            row->onOpenSession = [self](BanTableModel table, BanSessionModel session, BanZoneModel z) {
                if (self && self->onOpenSession) self->onOpenSession(table, session, z);
            };
        }
        next << row;
    }
    for (ActiveTableRow *gone : std::as_const(bySession)) {
        m_rows->removeWidget(gone);
        // Gone at once, not when deleted: the card's foot it stood over is drawn again.
        gone->hide();
        gone->deleteLater();
    }
    // Only a row out of place moves (a new one goes in at its place); the rest keep their drawing.
    for (int i = 0; i < next.size(); ++i) {
        // With rows A, B, C and a new X after A, place 1 holds B, so X goes in there; B and C are
        // then found at places 2 and 3 and stay untouched. Retired rows have already left the
        // layout, so they cannot shift the count.
        QLayoutItem *item = m_rows->itemAt(i);
        if (item && item->widget() == next[i]) continue;
        m_rows->removeWidget(next[i]);
        m_rows->insertWidget(i, next[i]);
    }
    m_rowWidgets = next;
    m_none->setVisible(next.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// QR entry points

namespace {

// The container comes as a plain pointer from a sheet that may have outlived it, so the lifetime
// token is checked before the pointer is used. Invalidating the providers makes the floor read
// again at once and not at the next turn of each loop.
void refreshAfterQr(ProviderContainer *container, const std::weak_ptr<void> &alive) {
    if (alive.expired()) return;
    container->invalidate(banZonesProvider);
    container->invalidate(allBanTablesProvider);
    container->invalidate(activeSessionsProvider);
    container->invalidate(qrActivePipelineStreamProvider);
}

// Asked before a sheet opens and again after a wait, since the screen may have been left or
// deleted while the sheet was up. The guarded pointer turns null on deletion, and the visibility
// check covers a screen that still exists but is not showing.
bool shown(const QPointer<QWidget> &context) { return context && context->isVisible(); }

}  // namespace

// The arguments are taken by value because the coroutine goes on after its caller has returned.
// References would point at things that are gone by the time the sheet closes.
QCoro::Task<> _openQrQueue(QPointer<QWidget> context, ProviderContainer *container) {
    if (!shown(context)) co_return;
    BottomSheetHost *host = BottomSheetHost::open(context, new QrCounterQueueSheet(*container));
    // The queue closes with the chosen request, or with nothing.
    QCoro::Task<QVariant> closed = host->result();
    const QVariant chosen = co_await std::move(closed);
    // A queue closed without a choice gives a value that does not convert to a request, and the
    // flow ends there. The review opens only from a chosen request and a screen that is still
    // showing.
    if (!shown(context) || !chosen.canConvert<QrRequestModel>()) co_return;
    auto request = chosen.value<QrRequestModel>();
    co_await _openQrReview(context, container, std::move(request));
}

QCoro::Task<> _openQrReview(QPointer<QWidget> context, ProviderContainer *container, QrRequestModel request) {
    if (!shown(context)) co_return;
    // The token is taken while the container is known to be there, and the callbacks carry it
    // along. They may run much later, when the plain container pointer alone could not tell
    // whether it is still good.
    const std::weak_ptr<void> alive = container->lifetime();
    // A send or a rejection may have opened a table; closing without either changes nothing.
    const auto refresh = [container, alive] { refreshAfterQr(container, alive); };
    // The same refresh serves both outcomes, the send and the rejection. The request is moved into
    // the sheet, so it must not be read in this function afterwards.
    BottomSheetHost *host = BottomSheetHost::open(context, new QrOrderReviewSheet(*container, std::move(request), refresh, refresh));
    QCoro::Task<QVariant> closed = host->result();
    co_await std::move(closed);
}

QCoro::Task<> _openQrForTable(QPointer<QWidget> context, ProviderContainer *container, QList<QrRequestModel> requests) {
    // A single request has nothing to choose from and goes straight to its review. Several of them
    // open the queue, and so does an empty list, which can occur when the last request went
    // between the drawing and the click.
    if (requests.size() == 1) {
        const QrRequestModel only = requests.first();
        co_await _openQrReview(context, container, only);
    } else {
        co_await _openQrQueue(context, container);
    }
}

// ---------------------------------------------------------------------------------------------
// Floor screen

BanScreen::BanScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_containerAlive(container.lifetime()) {
    setObjectName(QStringLiteral("banScreen"));
    // A plain widget subclass does not paint the background from its sheet unless this attribute
    // is set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#banScreen { background:" THEME_PAGE_WARM "; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *appBar = new QWidget;
    appBar->setObjectName(QStringLiteral("banAppBar"));
    appBar->setStyleSheet(QStringLiteral("#banAppBar { background:white; border-bottom:1px solid " THEME_CARD_BORDER_LIGHT "; }"));
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(16, 8, 8, 8);
    bar->addWidget(label(QStringLiteral("Quản lý bàn"), TextSize::headlineSmall, Palette::ink, 700));
    bar->addStretch();
    m_qrButton = button(QStringLiteral("▣ QR"), Qt::transparent, Palette::ink, 40);
    m_qrButton->setToolTip(QStringLiteral("Đơn gọi món QR"));
    // The task is started and not waited for, so the click returns at once. The coroutine keeps a
    // guarded pointer to the screen and stops when the screen has gone.
    connect(m_qrButton, &QPushButton::clicked, this, [this] { _openQrQueue(this, &m_container); });
    bar->addWidget(m_qrButton);
    m_addZone = button(QStringLiteral("+▦"), Qt::transparent, Palette::ink, 40);
    m_addZone->setToolTip(QStringLiteral("Thêm khu vực"));
    connect(m_addZone, &QPushButton::clicked, this, [this] { _addZone(); });
    bar->addWidget(m_addZone);
    col->addWidget(appBar);
    col->addWidget(new QrLockedBanner(m_container));
    m_zoneBar = new QWidget;
    auto *zb = new QHBoxLayout(m_zoneBar);
    zb->setContentsMargins(16, 10, 16, 4);
    zb->setSpacing(8);
    col->addWidget(m_zoneBar);
    m_filterBar = new QWidget;
    auto *fb = new QHBoxLayout(m_filterBar);
    fb->setContentsMargins(16, 4, 16, 4);
    fb->setSpacing(8);
    col->addWidget(m_filterBar);
    // The filters depend on no data, so they can stand there while the floor is still loading. The
    // zone bar stays empty until the first onBuild.
    buildFilterBar();

    // The pages are told apart by their index: 0 is the message, 1 the floor and 2 the spinner.
    // layOutTables switches to 1 by number, and buildVisibleCards builds nothing while another
    // page is up, so a new page belongs at the end.
    m_body = new QStackedWidget;
    m_message = label(QString(), TextSize::bodyLarge, faded(Palette::ink, 0.7), 600);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_body->addWidget(m_message);
    auto *area = new QWidget;
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    m_grid = new QWidget;
    m_grid->setStyleSheet(QStringLiteral("background:transparent;"));
    m_gridColumn = new QVBoxLayout(m_grid);
    m_gridColumn->setContentsMargins(16, 16, 16, 16);
    m_gridColumn->setSpacing(12);
    m_scroll->setWidget(m_grid);
    row->addWidget(m_scroll, 3);
    m_panel = new BanRightPanel(container);
    m_panel->onOpenSession = [this](BanTableModel t, BanSessionModel s, BanZoneModel z) { _manageSession(t, s, z); };
    auto *panelScroll = new QScrollArea;
    panelScroll->setWidgetResizable(true);
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setFixedWidth(kPanelWidth + 4);
    // Beside a long list's bar the panel gives up part of its right margin, never scrolls sideways:
    // a bar that came and went with the list redrew the whole panel at each table opened.
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setWidget(m_panel);
    panelScroll->setObjectName(QStringLiteral("banPanelScroll"));
    row->addWidget(panelScroll, 0);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Cards are made as their cells come near the view, and scrolling is what brings them there.
    // Cells that already hold a card are passed over, so the many calls of one scroll cost little.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleCards(); });
    m_body->addWidget(area);
    m_loading = new QWidget;
    auto *loading = new QVBoxLayout(m_loading);
    auto *spinner = new ClockSpinner(32, Palette::ink, m_loading, 3);
    spinner->setObjectName(QStringLiteral("banLoading"));
    loading->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_loading);  // after the area, which stays at index 1
    m_body->setCurrentWidget(m_loading);
    col->addWidget(m_body, 1);

    m_addTable = button(QStringLiteral("+ Thêm bàn"), Palette::ink, Qt::white, 48);
    // The button belongs to the screen and to no layout, so it floats over the grid. layOutTables
    // places it, and raise() keeps it above the widgets already there.
    m_addTable->setParent(this);
    m_addTable->setFixedWidth(150);
    connect(m_addTable, &QPushButton::clicked, this, [this] {
        // Index 0 stands for all zones and index 1 for the first one, hence the minus 1. With all
        // zones selected, or an index past the list, no zone is handed to the form.
        std::optional<QString> zone;
        if (_selectedZoneIndex >= 1 && _selectedZoneIndex - 1 < _localZones.size()) zone = _localZones[_selectedZoneIndex - 1].id;
        _addTable(zone);
    });
    m_addTable->raise();

    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // Any of the watched values changing runs this whole block again. That is cheap
            // because the steps behind onBuild compare what they show with what they showed last.
            const AsyncValue<QList<BanZoneModel>> &zones = ref.watch(banZonesProvider);
            const AsyncValue<QList<BanTableModel>> &tables = ref.watch(allBanTablesProvider);
            const AsyncValue<QMap<QString, BanSessionModel>> &sessions = ref.watch(activeSessionsProvider);
            const bool qrOn = ref.watch(qrModuleEnabledProvider);
            const int qrCount = int(ref.watch(activeQrRequestsProvider).size());
            const bool qrFailed = ref.watch(qrPipelineErrorProvider).has_value();
            m_qrButton->setVisible(qrOn);
            // A failed pipeline wins over the count, because the number could be out of date: the
            // button then reads "▣ QR !". Otherwise 3 requests give "▣ QR 3", and 0 gives the bare
            // label.
            m_qrButton->setText(qrFailed ? QStringLiteral("▣ QR !") : qrCount ? QStringLiteral("▣ QR %1").arg(qrCount) : QStringLiteral("▣ QR"));
            m_qrButton->setToolTip(qrFailed ? QStringLiteral("Đơn QR (mất kết nối, danh sách có thể cũ)") : QStringLiteral("Đơn gọi món QR"));
            if (const QList<BanZoneModel> *list = zones.valueOrNull()) {
                m_zonesFailed = false;
                // The screen's copy keeps a dropped order; names, colours and icons follow each delivery.
                if (_localZones.isEmpty() || _localZones.size() != list->size()) {
                    _localZones = *list;
                } else {
                    // Walks the screen's own order and takes the delivered version of each zone.
                    // With C, A, B held and A, B, C delivered, the result is C, A, B with the new
                    // names and colours. If A, B, D arrives, just two are matched, so the
                    // delivered list is taken as it stands.
                    QList<BanZoneModel> merged;
                    for (const BanZoneModel &mine : _localZones)
                        for (const BanZoneModel &theirs : *list)
                            if (theirs.id == mine.id) merged << theirs;
                    _localZones = merged.size() == list->size() ? merged : *list;
                }
                m_zones = *list;
            } else if (zones.hasError()) {
                // The loop goes on trying after a failure and would log each turn. The flag limits
                // this to the first failure of a run and is cleared when a list arrives. The
                // sessions below follow the same pattern.
                if (!m_zonesFailed)
                    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Tải danh sách khu vực thất bại: ") + errorText(zones.error()));
                m_zonesFailed = true;
            }
            if (const QMap<QString, BanSessionModel> *map = sessions.valueOrNull()) {
                // Set on success alone, so after a failed poll the last good sessions stay in
                // m_sessions and the floor goes on showing them.
                m_sessions = *map;
                m_sessionsFailed = false;
            } else if (sessions.hasError()) {
                if (!m_sessionsFailed)
                    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Tải phiên bàn thất bại: ") + errorText(sessions.error()));
                m_sessionsFailed = true;
            }
            // No value and an empty list mean different things to layOutTables: without a value it
            // draws no cards and no prompt, while an empty list brings up the invitation to set up
            // the first tables.
            m_tables = tables.valueOrNull() ? std::optional<QList<BanTableModel>>(*tables.valueOrNull()) : std::nullopt;
            onBuild();
        },
        container);
    QPointer<BanScreen> self(this);
    m_readyWatch = std::make_unique<ProviderSubscription>(container.listen(
        kitchenReadyStreamProvider, [self](const AsyncValue<QString> &, const AsyncValue<QString> &next) {
            // A dish that becomes ready while another screen is in front is not announced here and
            // is not kept for later. Deliveries without a value, such as loading or an error, are
            // passed over.
            if (!self || !self->isVisible()) return;
            if (const QString *text = next.valueOrNull())
                snack(self, *text + QStringLiteral(": Món ăn đã sẵn sàng!"), Palette::positiveBright, 5s, QStringLiteral("check_circle"));
        }));
}

// The watch writes to the bars, the grid and the panel, so it and the kitchen subscription are
// ended before any of those are destroyed.
BanScreen::~BanScreen() {
    m_readyWatch.reset();
    m_view.reset();
}

// The screen's own order counts as long as it has as many zones as the last delivery. The chips,
// the grid and the drop all read the zones from here, so an index means the same zone in each of
// them.
QList<BanZoneModel> BanScreen::displayedZones() const {
    if (!m_zones) return {};
    if (!_localZones.isEmpty() && _localZones.size() == m_zones->size()) return _localZones;
    return *m_zones;
}

bool BanScreen::showsPanel() const { return m_panel->parentWidget() && m_panel->isVisibleTo(this); }

QPushButton *BanScreen::zoneChip(const QString &text) const { return m_zoneChips.value(text); }
QPushButton *BanScreen::filterChip(const QString &key) const { return m_filterChips.value(key); }
QPushButton *BanScreen::sizeSegment(const QString &key) const { return m_sizeSegments.value(key); }
QPushButton *BanScreen::emptyStateButton() const { return m_empty; }
// Cards are made as they come near the view, so a table further down the floor gives null here
// although it has a cell. Cards hidden within the screen are passed over too.
TableCard *BanScreen::card(const QString &tableName) const {
    for (const QPointer<TableCard> &c : m_cards)
        if (c && c->isVisibleTo(this) && c->inputs().table.name == tableName) return c;
    return nullptr;
}
QList<TableCard *> BanScreen::cards() const {
    QList<TableCard *> out;
    for (const QPointer<TableCard> &c : m_cards)
        if (c && c->isVisibleTo(this)) out << c;
    return out;
}
QString BanScreen::centredText() const { return m_body->currentWidget() == m_message ? m_message->text() : QString(); }

// 0 selects all zones and i + 1 the zone at place i in displayedZones, the numbering the chips use
// when they call this.
void BanScreen::selectZone(int index) {
    _selectedZoneIndex = index;
    onBuild();
}

// A change of data, selection, filter or size ends up here. Both bars, the panel and the grid
// check for themselves whether anything they show has changed, so calling this too often does no
// harm, while leaving it out after a change leaves old chips on screen.
void BanScreen::onBuild() {
    buildZoneBar();
    buildFilterBar();
    m_panel->setZones(m_zones.value_or(QList<BanZoneModel>()));
    layOutTables(false);
}

void BanScreen::buildZoneBar() {
    // Drawn again only when what it shows changed: a chip under a finger stays that chip.
    QStringList key{QString::number(_selectedZoneIndex)};
    // The key holds what a chip shows, besides the selected index: its zone's id, name, colour and
    // icon, in the order displayed. Something new drawn on a chip has to be added, or its change
    // would not reach the bar.
    for (const BanZoneModel &z : displayedZones()) key << z.id + z.name + QString::number(z.colorValue) + QString::number(z.iconCode);
    if (key.join(QLatin1Char('|')) == m_zoneBarKey) return;
    m_zoneBarKey = key.join(QLatin1Char('|'));
    // A chip lifted when the zones changed under it is dropped without a move.
    dropChip();
    m_dragFrom = -1;
    if (m_dragTimer) m_dragTimer->cancel();
    auto *zb = static_cast<QHBoxLayout *>(m_zoneBar->layout());
    clearLayout(zb);
    // Emptied together with the layout, because its pointers lead to the chips just cleared away.
    m_zoneChips.clear();
    auto chip = [this](const QString &text, int icon, const QColor &colour, bool selected, bool add) {
        const QColor border = faded(colour, add ? 0.4 : 0.3);
        QPushButton *b = new QPushButton(_zoneIconForCode(icon) + QLatin1Char(' ') + text);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:1.5px solid %3; border-radius:18px; " THEME_FONT(LABEL) ""
                                        " font-weight:600; padding:0 14px; min-height:36px; max-height:36px; }")
                             .arg(cssRgba(selected ? colour : QColor(Qt::transparent)), cssRgba(selected ? QColor(Qt::white) : colour),
                                  cssRgba(selected ? colour : border)));
        // Stored under the plain text, without the icon. The drop in eventFilter finds the chips
        // by their zone's name, so the key has to stay the bare name.
        m_zoneChips.insert(text, b);
        return b;
    };
    QPushButton *all = chip(QStringLiteral("Tất cả"), 57777, Palette::ink, _selectedZoneIndex == 0, false);
    connect(all, &QPushButton::clicked, this, [this] { selectZone(0); });
    zb->addWidget(all);
    const QList<BanZoneModel> zones = displayedZones();
    for (int i = 0; i < zones.size(); ++i) {
        const BanZoneModel z = zones[i];
        const bool selected = _selectedZoneIndex == i + 1;
        QPushButton *b = chip(z.name, z.iconCode, zoneColor(z.colorValue), selected, false);
        b->setToolTip(z.name + QStringLiteral("\n• Chạm lâu để di chuyển\n• Chạm đúp để sửa"));
        // Marks the chip as one that can be dragged and edited, and tells eventFilter its place.
        // The chips for all zones and for adding one do not get it, so they cannot be lifted. The
        // number holds because a changed order builds the bar anew.
        b->setProperty("zoneIndex", i);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, i] { selectZone(i + 1); });
        zb->addWidget(b);
        if (selected) {
            QPushButton *pencil = button(QStringLiteral("✎"), faded(zoneColor(z.colorValue), 0.12), zoneColor(z.colorValue), 30);
            pencil->setFixedWidth(32);
            pencil->setObjectName(QStringLiteral("zoneEditPencil"));
            setIconOnly(pencil, QStringLiteral("edit"), zoneColor(z.colorValue), 16);
            // The zone is captured by value, as the list it came from is local to this method and
            // gone when the click arrives.
            connect(pencil, &QPushButton::clicked, this, [this, z] { _editZone(z); });
            zb->addWidget(pencil);
        }
    }
    QPushButton *add = chip(QStringLiteral("Thêm khu"), 57669, Palette::floorMutedText, false, true);
    connect(add, &QPushButton::clicked, this, [this] { _addZone(); });
    zb->addWidget(add);
    zb->addStretch();
}

void BanScreen::buildFilterBar() {
    // The bar shows two choices and nothing else, so their two names joined are enough to tell
    // whether it is still right. The constructor's call fills it for the first time.
    if (_statusFilter + _cardSize == m_filterBarKey) return;
    m_filterBarKey = _statusFilter + _cardSize;
    auto *fb = static_cast<QHBoxLayout *>(m_filterBar->layout());
    clearLayout(fb);
    m_filterChips.clear();
    m_sizeSegments.clear();
    for (const auto &[key, text, colour] : QList<std::tuple<QString, QString, QColor>>{
             {QStringLiteral("all"), QStringLiteral("Tất cả bàn"), Palette::ink},
             {QStringLiteral("occupied"), QStringLiteral("● Đang có khách"), Palette::alert},
             {QStringLiteral("empty"), QStringLiteral("● Bàn trống"), Palette::positiveBright}}) {
        const bool on = _statusFilter == key;
        QPushButton *b = button(text, on ? colour : QColor(Qt::white), on ? QColor(Qt::white) : colour, 32, faded(colour, 0.3));
        // A named copy for the handler to keep: the loop's names are bindings to a temporary list,
        // which is gone long before a click.
        const QString k = key;
        connect(b, &QPushButton::clicked, this, [this, k] {
            _statusFilter = k;
            onBuild();
        });
        fb->addWidget(b);
        m_filterChips.insert(key, b);
    }
    fb->addStretch();
    for (const auto &[key, text] : QList<QPair<QString, QString>>{{QStringLiteral("to"), QStringLiteral("To")},
                                                                   {QStringLiteral("vua"), QStringLiteral("Vừa")},
                                                                   {QStringLiteral("nho"), QStringLiteral("Nhỏ")}}) {
        const bool on = _cardSize == key;
        QPushButton *b = button(text, on ? Palette::ink : QColor(Qt::white), on ? QColor(Qt::white) : Palette::ink, 32, faded(Palette::ink, 0.2));
        const QString k = key;
        connect(b, &QPushButton::clicked, this, [this, k] {
            Haptics::selectionClick();
            _cardSize = k;
            onBuild();
        });
        fb->addWidget(b);
        m_sizeSegments.insert(key, b);
    }
}

// The one place that makes a card or gives it fresh inputs. There is at most one card per table
// id, and the guarded pointer in m_cards reads as null for a table that never had one as well as
// for one whose card was deleted.
TableCard *BanScreen::cardFor(const BanTableModel &table, const BanZoneModel &zone) {
    TableCard::Inputs inputs{table, m_sessions && m_sessions->contains(table.id) ? std::optional(m_sessions->value(table.id)) : std::nullopt,
                              zone, _cardSize};
    QPointer<TableCard> &slot = m_cards[table.id];
    if (!slot) {
        // The card is made without a parent; placing it in the grid gives it one. Its first inputs
        // come with the constructor, so setInputs is needed just for a card that already exists.
        slot = new TableCard(m_container, inputs);
        ++m_cardsBuilt;
        QPointer<BanScreen> self(this);
        TableCard *card = slot;
        card->onTap = [self, card] {
            if (!self) return;
            // Read at the tap and not when the handler was made. A table that was free then and
            // has guests now opens its session, without the handlers having to be set again.
            const TableCard::Inputs &in = card->inputs();
            if (in.session) self->_manageSession(in.table, *in.session, in.zone);
            else self->_openTable(in.table, in.zone);
        };
        card->onQrBadge = [self](QList<QrRequestModel> requests) {
            if (self) _openQrForTable(self.data(), &self->m_container, std::move(requests));
        };
        card->onLongPress = [self, card] {
            if (self) self->_showTableOptions(card->inputs().table, card->inputs().session);
        };
    } else {
        slot->setInputs(inputs);
    }
    return slot;
}

void BanScreen::rebuildAll() {
    for (const QPointer<TableCard> &c : m_cards)
        if (c) c->deleteLater();
    // The map is emptied at once while the old cards wait for deletion, so layOutTables finds no
    // card to use again. Its force argument is needed because the structure key may well be
    // unchanged.
    m_cards.clear();
    layOutTables(true);
}

// Picks the page first, message, spinner or floor, and then takes one of two ways. An unchanged
// structure updates the present cards and headers in place; a changed one clears the grid, sorts
// the tables into sections again and leaves the rest to placeCards. Forcing skips the first way.
void BanScreen::layOutTables(bool force) {
    const bool panel = ban_floor::showsPanel(width());
    // Done before any return below, so the button keeps its corner on the message and loading
    // pages too. It stands 16 from the right and bottom edges, moved left by the panel's width
    // when the panel has room.
    m_addTable->move(width() - m_addTable->width() - 16 - (panel ? kPanelWidth : 0), height() - m_addTable->height() - 16);
    // A failure takes over the page only when no zones have ever arrived. With an earlier list in
    // hand the floor stays up on the last known state.
    if (m_zonesFailed && !m_zones) {
        m_message->setText(QStringLiteral("Tải danh sách khu vực thất bại. Hãy chụp lại báo chủ app."));
        m_body->setCurrentWidget(m_message);
        return;
    }
    // Waits for the zones, and for the sessions unless they have failed. The tables are not waited
    // for: the floor appears without cards and fills when they come.
    if (!m_zones || (!m_sessions && !m_sessionsFailed)) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    if (m_sessionsFailed && !m_sessions) {
        m_message->setText(QStringLiteral("Tải phiên bàn thất bại. Hãy chụp lại báo chủ app."));
        m_body->setCurrentWidget(m_message);
        return;
    }
    m_body->setCurrentIndex(1);
    // The scroll area has put the panel inside its viewport, so the area itself is two parents up.
    // Hiding the area, and not just the panel, gives its width back to the grid.
    m_panel->parentWidget()->parentWidget()->setVisible(panel);
    const QList<BanZoneModel> zones = displayedZones();
    const QList<BanTableModel> all = m_tables.value_or(QList<BanTableModel>());
    const QMap<QString, BanSessionModel> sessions = m_sessions.value_or(QMap<QString, BanSessionModel>());
    // What decides which cards stand where; everything else is a card's own figures.
    QStringList key{QString::number(_selectedZoneIndex), _statusFilter, _cardSize, m_tables ? QStringLiteral("t") : QStringLiteral("-")};
    for (const BanZoneModel &z : zones) key << z.id + z.name + QString::number(z.colorValue) + QString::number(z.iconCode);
    // Occupancy decides which tables a status filter shows; under "all" it only changes cards
    // and the headers' counts, which are updated in place.
    const bool filtered = _statusFilter != QLatin1String("all");
    // With the filter on occupied tables, one whose guests leave turns its "o" into "f", and the
    // changed key makes the grid be built again without it. The table's zone is in the key as
    // well, so a table moved to another zone changes section.
    for (const BanTableModel &t : all)
        key << t.id + t.zoneId + (filtered ? (sessions.contains(t.id) ? QStringLiteral("o") : QStringLiteral("f")) : QString());
    const QString structure = key.join(QLatin1Char('|'));
    if (!force && structure == m_structureKey) {
        QHash<QString, const BanTableModel *> byId;
        for (const BanTableModel &t : all) byId.insert(t.id, &t);
        for (const QPointer<TableCard> &c : m_cards)
            if (c) {
                // Starts from what the card has and replaces the session and the table. Zone and
                // card size need no look here, since a change in either would have changed the
                // key.
                TableCard::Inputs in = c->inputs();
                in.session = sessions.contains(in.table.id) ? std::optional(sessions.value(in.table.id)) : std::nullopt;
                if (const BanTableModel *t = byId.value(in.table.id)) in.table = *t;
                c->setInputs(in);
            }
        // Cells still without a card keep their own copy of the table. It is renewed here too, so
        // a card made on a later scroll starts with the present name and capacity.
        for (auto &section : m_sections)
            for (CardSlot &slot : section.second)
                if (const BanTableModel *t = byId.value(slot.table.id)) slot.table = *t;
        for (const auto &[zoneId, count] : m_sectionCounts) {
            if (!count) continue;
            int tables = 0, busy = 0;
            for (const BanTableModel &t : all)
                if (t.zoneId == zoneId) {
                    ++tables;
                    busy += sessions.contains(t.id) ? 1 : 0;
                }
            setSectionCount(count, sectionCountText(tables, busy));
        }
        return;
    }
    m_structureKey = structure;
    m_sectionCounts.clear();
    // Cards outlive a rebuild, as making one costs far more than moving it. They are taken out of
    // the grid's widget before it is cleared. Losing the parent also hides them, which is why
    // placeCards shows each holder again.
    for (const QPointer<TableCard> &c : m_cards)
        if (c) c->setParent(nullptr);
    clearLayout(m_gridColumn, ClearedWidgets::hiddenThenDeleted, [](QWidget *w) { return qobject_cast<TableCard *>(w) != nullptr; });
    // The sections point at the grid layouts just cleared, and m_empty at a button among the
    // cleared widgets, so both are dropped before anything new is built.
    m_sections.clear();
    m_empty = nullptr;
    QSet<QString> used;
    // A card already built keeps its place (with fresh inputs); the others wait as empty cells
    // until they scroll into view.
    auto slotFor = [this](const BanTableModel &t, const BanZoneModel &z) {
        CardSlot slot{t, z, nullptr};
        // A table that has a card gets it back with fresh inputs, while one without keeps a null
        // holder. placeCards fills that with an empty cell, and buildVisibleCards replaces the
        // cell once it comes near the view.
        if (m_cards.value(t.id)) slot.holder = cardFor(t, z);
        return slot;
    };
    // The zone given here goes on to the add-table form, so starting from an empty zone has that
    // zone chosen already.
    auto emptyState = [this](std::optional<QString> zone) {
        auto *box = new QWidget;
        auto *c = new QVBoxLayout(box);
        c->setSpacing(10);
        for (QLabel *l : {label(QStringLiteral("🪑"), 56, Palette::ink), label(QStringLiteral("Bắt đầu thiết lập"), TextSize::headlineSmall, Palette::ink, 800),
                          label(QStringLiteral("Thêm khu vực (Trong nhà, Ngoài trời...)"), TextSize::body, faded(Palette::ink, 0.6)),
                          label(QStringLiteral("Rồi thêm bàn vào từng khu"), TextSize::body, faded(Palette::ink, 0.6))}) {
            l->setAlignment(Qt::AlignCenter);
            c->addWidget(l);
        }
        m_empty = button(QStringLiteral("+ Bắt đầu thiết lập ngay"), Palette::ink, Qt::white, 50);
        connect(m_empty, &QPushButton::clicked, this, [this, zone] { _addTable(zone); });
        c->addWidget(m_empty);
        m_gridColumn->addWidget(box);
        m_gridColumn->addStretch();
    };
    auto centred = [this](const QString &text) {
        QLabel *l = label(text, TextSize::bodyLarge, faded(Palette::ink, 0.6), 600);
        l->setAlignment(Qt::AlignCenter);
        m_gridColumn->addStretch();
        m_gridColumn->addWidget(l);
        m_gridColumn->addStretch();
    };
    if (m_tables) {
        if (all.isEmpty()) {
            emptyState(std::nullopt);
        } else {
            // An index past the list, as when the last zone went while it was selected, names no
            // zone: the tables are then not narrowed and stand in one grid without headers. The
            // test also guards the zones[...] reads below.
            const bool oneZone = _selectedZoneIndex >= 1 && !zones.isEmpty() && _selectedZoneIndex - 1 < zones.size();
            QList<BanTableModel> left;
            for (const BanTableModel &t : all) {
                if (oneZone && t.zoneId != zones[_selectedZoneIndex - 1].id) continue;
                const bool occupied = sessions.contains(t.id);
                if (_statusFilter == QLatin1String("occupied") && !occupied) continue;
                if (_statusFilter == QLatin1String("empty") && occupied) continue;
                left << t;
            }
            if (left.isEmpty()) {
                // An empty result under a status filter means no table matches just now, and gets
                // a plain message. The prompt to add tables is kept for a floor or zone that has
                // none.
                if (_statusFilter == QLatin1String("occupied")) centred(QStringLiteral("👥\nHiện tại không có bàn nào có khách"));
                else if (_statusFilter == QLatin1String("empty")) centred(QStringLiteral("✔\nKhông có bàn nào trống"));
                else emptyState(oneZone ? std::optional<QString>(zones[_selectedZoneIndex - 1].id) : std::nullopt);
            } else if (_selectedZoneIndex != 0) {
                auto *grid = new QGridLayout;
                grid->setSpacing(12);
                QList<CardSlot> cards;
                for (const BanTableModel &t : left) {
                    cards << slotFor(t, zoneFor(zones, t.zoneId));
                    used.insert(t.id);
                }
                m_gridColumn->addLayout(grid);
                m_sections << qMakePair(grid, cards);
                m_gridColumn->addStretch();
            } else {
                for (const BanZoneModel &z : zones) {
                    QList<BanTableModel> mine;
                    for (const BanTableModel &t : left)
                        if (t.zoneId == z.id) mine << t;
                    if (mine.isEmpty()) continue;
                    int busy = 0;
                    for (const BanTableModel &t : mine) busy += sessions.contains(t.id) ? 1 : 0;
                    auto *head = new QHBoxLayout;
                    QLabel *badge = label(_zoneIconForCode(z.iconCode) + QLatin1Char(' ') + z.name, TextSize::label, Qt::white, 700);
                    badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background:%1; border-radius:10px; padding:4px 10px;")
                                                                   .arg(cssRgba(zoneColor(z.colorValue))));
                    head->addWidget(badge);
                    QLabel *count = label(sectionCountText(int(mine.size()), busy), TextSize::label, faded(Palette::ink, 0.6), 500);
                    head->addWidget(count);
                    m_sectionCounts << qMakePair(z.id, QPointer<QLabel>(count));
                    head->addStretch();
                    m_gridColumn->addLayout(head);
                    auto *grid = new QGridLayout;
                    grid->setSpacing(12);
                    QList<CardSlot> cards;
                    for (const BanTableModel &t : mine) {
                        cards << slotFor(t, z);
                        used.insert(t.id);
                    }
                    m_gridColumn->addLayout(grid);
                    m_sections << qMakePair(grid, cards);
                    auto *divider = new QFrame;
                    divider->setFrameShape(QFrame::HLine);
                    divider->setStyleSheet(QStringLiteral("color:" THEME_CARD_BORDER_LIGHT ";"));
                    m_gridColumn->addWidget(divider);
                }
                // Blank room at the end of the list, so the last cards can be scrolled clear of
                // the add button that floats over the corner.
                m_gridColumn->addSpacing(80);
                m_gridColumn->addStretch();
            }
        }
    }
    // Cards of tables that are not shown now are let go, be it that the table was removed or that
    // zone or filter left it out; when it returns it gets a new card. erase() gives the next
    // position, so the loop does not step on after it.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!used.contains(it.key())) {
            if (*it) (*it)->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    placeCards();
}

// Sizes and seats every cell of the sections. The number of columns and the shape follow the
// window's width, while the width of a cell follows the room the grid really has beside the panel.
void BanScreen::placeCards() {
    const int windowWidth = Responsive::screenWidth(this);
    const int cols = _getCrossAxisCount(_cardSize, windowWidth);
    const double ratio = _getAspectRatio(_cardSize, windowWidth);
    // The table area's own width now, not the scroll view's, which follows a resize later.
    const int area = width() - (ban_floor::showsPanel(width()) ? kPanelWidth + 4 : 0);
    // Takes off the column's margins of 16 on each side and the scroll bar's width, whether or not
    // the bar shows. Without that the cards would change size when the list grows long enough to
    // need the bar.
    const int avail = std::max(120, area - 32 - m_scroll->verticalScrollBar()->sizeHint().width());
    // The gaps of 12 lie between the columns, one fewer than there are columns. With 900 available
    // and 4 columns a card is (900 - 36) / 4 = 216 wide, and at a ratio of 1.5 it is 144 high.
    const int w = std::max(40, (avail - 12 * (cols - 1)) / cols);
    const int h = int(w / ratio);
    for (auto &[grid, cards] : m_sections) {
        for (int i = 0; i < cards.size(); ++i) {
            CardSlot &slot = cards[i];
            // An empty cell has the exact size of the card to come. The grid thus has its full
            // height from the start, and the scroll bar does not jump as cards are filled in.
            if (!slot.holder) {
                slot.holder = new QWidget;
                slot.holder->setObjectName(QStringLiteral("cardPlaceholder"));
            }
            slot.holder->setFixedSize(w, h);
            // Fills row by row: with 4 columns, the sixth cell has i = 5 and goes to row 1, column
            // 1, both counted from 0.
            grid->addWidget(slot.holder, i / cols, i % cols, Qt::AlignLeft | Qt::AlignTop);
            slot.holder->show();
        }
        for (int c = 0; c < cols; ++c) grid->setColumnStretch(c, 0);
        // The column after the last card takes the spare width, so cards keep to the left with
        // even gaps also when a row is not full.
        grid->setColumnStretch(cols, 1);
    }
    // Once the grid has its new geometry, the cells in view get their cards.
    QMetaObject::invokeMethod(this, [this] { buildVisibleCards(); }, Qt::QueuedConnection);
}

// Replaces empty cells near the view with real cards and returns how many it made. It runs after
// each placement and on scrolling. With a viewport 600 high, cells between -300 and 900 are
// wanted.
int BanScreen::buildVisibleCards() {
    if (m_body->currentIndex() != 1) return 0;
    QWidget *viewport = m_scroll->viewport();
    // Half a screen ahead either way, so a slow scroll finds its cards ready.
    const QRect wanted = viewport->rect().adjusted(0, -viewport->height() / 2, 0, viewport->height() / 2);
    int built = 0;
    for (auto &[grid, cards] : m_sections) {
        for (CardSlot &slot : cards) {
            // A holder that is a card already needs nothing. This makes the method free to be
            // called again and again over the same cells.
            if (!slot.holder || qobject_cast<TableCard *>(slot.holder)) continue;
            // The cell's place is measured in the viewport's own coordinates, which have the
            // scroll position in them already, so it can be compared with the wanted band
            // directly.
            const QRect at(slot.holder->mapTo(viewport, QPoint(0, 0)), slot.holder->size());
            if (!at.intersects(wanted)) continue;
            TableCard *card = cardFor(slot.table, slot.zone);
            card->setFixedSize(slot.holder->size());
            QWidget *placeholder = slot.holder;
            // replaceWidget hands back the layout item of the old widget and leaves its deletion
            // to the caller. The placeholder itself is not part of that and is removed separately.
            delete grid->replaceWidget(placeholder, card);
            placeholder->deleteLater();
            placeholder->hide();
            // From here on the slot must name the card: the placeholder is about to be deleted,
            // and the next pass tells finished cells by this pointer.
            slot.holder = card;
            card->show();
            ++built;
        }
    }
    return built;
}

void BanScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The cells' sizes depend on the width, which is not in the key. Clearing the key, where a
    // forced call would act once, also holds when the layout stops early on the loading page: the
    // first floor shown afterwards is then built at the new size.
    m_structureKey.clear();
    layOutTables(false);
}

bool BanScreen::eventFilter(QObject *watched, QEvent *event) {
    auto *chip = qobject_cast<QPushButton *>(watched);
    if (!chip || !chip->property("zoneIndex").isValid()) return QWidget::eventFilter(watched, event);
    const int index = chip->property("zoneIndex").toInt();
    // The double click is consumed, so the button does not take it as another press. The index is
    // checked because the zones may have become fewer since the chip was made.
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QList<BanZoneModel> zones = displayedZones();
        if (index < zones.size()) _editZone(zones[index]);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        QPointer<BanScreen> self(this);
        QPointer<QPushButton> pressed(chip);
        m_dragFrom = -1;
        // The press itself is passed on, so a short one stays an ordinary click that selects the
        // zone. After 500 ms held down the chip is lifted, and m_dragFrom records that a drag is
        // under way.
        m_dragTimer = Clock::singleShot(500ms, [self, pressed, index] {
            if (!self || !pressed) return;
            self->m_dragFrom = index;
            self->liftChip(pressed);
        });
    } else if (event->type() == QEvent::MouseMove && m_dragFrom >= 0 && m_dragShadow) {
        // The lifted chip follows the finger along the strip.
        const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        // Keeps the lifted chip centred under the pointer and inside the screen: at 800 wide with
        // a chip of 100, its left edge stays between 0 and 700. The inner max keeps the upper
        // limit from falling below the lower one, which clamp does not allow.
        m_dragShadow->move(std::clamp(at.x() - m_dragShadow->width() / 2, 0, std::max(0, width() - m_dragShadow->width())),
                           m_dragShadow->y());
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Cancelled whatever follows, so a press that ends early cannot lift a chip when nothing
        // is held any more.
        if (m_dragTimer) m_dragTimer->cancel();
        dropChip();
        if (m_dragFrom >= 0) {
            const int from = m_dragFrom;
            m_dragFrom = -1;
            // The insertion position under the pointer, counted before the chip leaves its place.
            const int x = m_zoneBar->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint()).x();
            const QList<BanZoneModel> zones = displayedZones();
            // Starts at the end of the list and moves to the first chip whose centre lies right of
            // the pointer. With centres at 60, 160 and 260, a drop at 200 gives 2 and a drop at
            // 300 gives 3.
            int to = int(zones.size());
            for (int i = 0; i < zones.size(); ++i) {
                QPushButton *c = m_zoneChips.value(zones[i].name);
                if (c && x < c->geometry().center().x()) {
                    to = i;
                    break;
                }
            }
            _handleReorderZones(zones, from, to);
            // Swallows the release after a drag, so the button does not also report a click and
            // select the zone that was just moved.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lets go of an earlier chip first, so there is never more than one picture over the strip or one
// faint chip in it.
void BanScreen::liftChip(QPushButton *chip) {
    dropChip();
    // Drawn over the strip at 1.05 times the chip's size with a soft shadow; the chip itself
    // stays faint in its place until the drop.
    const QPixmap face = chip->grab();
    // The grabbed picture counts device pixels, so the size is divided by the ratio to get the
    // widget's units. On a screen with ratio 2, a chip 100 wide is grabbed at 200 and gives 105.
    const QSize lifted(qRound(face.width() * 1.05 / face.devicePixelRatio()), qRound(face.height() * 1.05 / face.devicePixelRatio()));
    auto *shadow = new QLabel(this);
    shadow->setObjectName(QStringLiteral("zoneDragShadow"));
    // The picture lies under the pointer. Letting the mouse through keeps it from getting in the
    // way of the chip below, whose moves and release drive the drag.
    shadow->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Scaled in device pixels, 210 in the same example, so the enlarged face stays sharp on a
    // dense screen while the label keeps its 105.
    shadow->setPixmap(face.scaled(lifted * face.devicePixelRatio(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    shadow->setFixedSize(lifted);
    auto *effect = new QGraphicsDropShadowEffect(shadow);
    effect->setBlurRadius(14);
    effect->setOffset(0, 4);
    effect->setColor(Palette::translucent(Palette::shade, 70));
    shadow->setGraphicsEffect(effect);
    // Half of the added size is taken off each side, so the larger picture sits centred over the
    // chip and seems to grow in place.
    const QPoint at = chip->mapTo(this, QPoint(0, 0)) - QPoint((lifted.width() - chip->width()) / 2, (lifted.height() - chip->height()) / 2);
    shadow->move(at);
    shadow->show();
    shadow->raise();
    auto *faint = new QGraphicsOpacityEffect(chip);
    faint->setOpacity(0.35);
    chip->setGraphicsEffect(faint);
    m_dragShadow = shadow;
    m_liftedChip = chip;
    Haptics::mediumImpact();
}

// Undoes liftChip and does nothing when no chip is lifted, so it may be called at any time. Taking
// the effect off also deletes it and gives the chip its full strength back. m_dragFrom is left
// alone, as the release still needs it to know where the drag began.
void BanScreen::dropChip() {
    if (m_dragShadow) m_dragShadow->deleteLater();
    m_dragShadow = nullptr;
    if (m_liftedChip) m_liftedChip->setGraphicsEffect(nullptr);
    m_liftedChip = nullptr;
}
