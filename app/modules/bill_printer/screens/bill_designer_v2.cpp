/*
 * Lets the user arrange a receipt from blocks, choose its paper, preview it and save it. Cards,
 * chips and sheets do not change the layout themselves: they call the notifier of
 * billTemplateProvider, mostly by way of the panel's Actions. The designer listens to that
 * provider, and follow passes each new template to both the block panel and the preview. The panel
 * then replaces all of its cards, so a card or index is good only until the next template. The
 * container is held by reference and has to outlive the designer.
 */
#include "modules/bill_printer/screens/bill_designer_v2.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/models/bill_template_history.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/screens/bill_block_labels.h"
#include "modules/bill_printer/screens/block_config_sheet.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/bill_printer/screens/print_page.h"
#include "modules/bill_printer/screens/template_gallery_screen.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "modules/bill_printer/widgets/designer_shell.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/sheet_panel.h"
#include "shared/widgets/snack_bar.h"

namespace {

// The distance in pixels, horizontal plus vertical, that a press may wander and still count as a
// tap on a card. A move of 3 across and 3 down adds up to 6 and is a tap; 4 and 3 is not.
constexpr int kDragSlop = 6;

QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// The button shows no text, so the tip doubles as its accessible name. It is created without a
// parent and belongs to whichever layout's widget it is added to.
QPushButton *iconButton(const QString &name, const QString &icon, const QColor &colour, const QString &tip) {
    auto *b = new QPushButton;
    b->setObjectName(name);
    b->setIcon(MaterialIconView::icon(icon, colour, 20));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(34, 34);
    b->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; border-radius:17px; }"
                                    " QPushButton:hover { background:" THEME_NEUTRAL_FILL "; }"));
    return b;
}

// A snapshot for the history first, then the template itself.
QCoro::Task<BillTemplateSaveOutcome> storeReceipt(ProviderContainer *container) {
    // The template is copied out of the provider before anything is awaited. The pointer refers to
    // state the provider holds, and that state may be replaced while the history push is
    // suspended.
    const std::optional<BillBlockTemplate> current = [&]() -> std::optional<BillBlockTemplate> {
        const BillBlockTemplate *t = container->read(billTemplateProvider).valueOrNull();
        return t ? std::optional<BillBlockTemplate>(*t) : std::nullopt;
    }();
    if (current) {
        std::shared_ptr<BillTemplateHistoryService> history = container->read(billTemplateHistoryProvider);
        // The push is awaited before the save starts, so an exception from it leaves this
        // coroutine and the save is not reached. With no template loaded the push is skipped, and
        // save itself reports the outcome.
        co_await history->push(*current);
    }
    co_return co_await container->notifier(billTemplateProvider).save();
}

// Reports each outcome of a save in a snack bar, apart from nothingHeld, which stays silent
// because there was no template to save.
void tellReceiptSaved(QWidget *designer, const BillTemplateSaveOutcome &outcome) {
    switch (outcome.status) {
    case BillTemplateSaveOutcome::Status::saved: {
        SnackBar::Appearance navy;
        navy.background = Palette::ink;
        SnackBar::show(designer, QStringLiteral("✅ Đã lưu thiết kế hoá đơn"), navy, std::chrono::seconds(2));
        break;
    }
    case BillTemplateSaveOutcome::Status::notShared:
        SnackBar::show(designer, QStringLiteral("Chưa lưu được mẫu lên máy chủ: ") + outcome.error, SnackBar::Kind::Error);
        break;
    case BillTemplateSaveOutcome::Status::storeChanged:
        SnackBar::show(designer, QStringLiteral("Lưu thất bại: mẫu đang mở thuộc cửa hàng khác."), SnackBar::Kind::Error);
        break;
    case BillTemplateSaveOutcome::Status::nothingHeld:
        break;
    }
}

// The picker of block kinds: one row per kind, those already present (and not repeatable) done.
class BlockPickerSheet : public SheetPanel {
public:
    // Builds all rows up front from the set of kinds present at opening time. A chosen row calls
    // add with its kind and closes the sheet, so one opening adds at most one block per click and
    // the marks need no refreshing.
    BlockPickerSheet(const QSet<BillBlockType> &present, std::function<void(BillBlockType)> add) {
        setObjectName(QStringLiteral("blockPicker"));
        setDraggable(0.6, 0.6, 0.9);
        auto *title = new QLabel(QStringLiteral("Chọn block thêm vào"));
        title->setObjectName(QStringLiteral("blockPickerTitle"));
        title->setStyleSheet(QStringLiteral("font-weight:700; " THEME_FONT(TITLE) " color:" THEME_NEUTRAL_INK ";"));
        column()->addWidget(title);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        // Walks the enumeration by number, which relies on taxInfo being its last value and on
        // there being no gaps. A kind declared after taxInfo would not be offered until this bound
        // is moved.
        for (int i = 0; i <= int(BillBlockType::taxInfo); ++i) {
            const auto type = BillBlockType(i);
            const BillBlockLabel &info = billBlockLabel(type);
            // Only a kind that is present and not repeatable is closed off. With one divider in
            // the template the divider row still works, whereas a kind limited to one use is
            // greyed, ticked and disabled.
            const bool added = present.contains(type) && !billBlockRepeatable(type);
            auto *row = new QPushButton;
            row->setObjectName(QStringLiteral("blockPickerRow_") + nameOf(type));
            row->setEnabled(!added);
            row->setCursor(Qt::PointingHandCursor);
            row->setMinimumHeight(52);
            row->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; border-radius:10px; text-align:left; }"
                                              " QPushButton:hover { background:" THEME_NEUTRAL_FILL "; }"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(10, 6, 10, 6);
            line->setSpacing(12);
            line->addWidget(new MaterialIconView(info.icon, faded(Palette::ink, 0.7), 22));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto *label = new QLabel(info.label);
            label->setObjectName(QStringLiteral("blockPickerLabel"));
            label->setStyleSheet(QStringLiteral(THEME_FONT(BODY) " color:%1;").arg(added ? QStringLiteral(THEME_NEUTRAL_HINT) : QStringLiteral(THEME_NEUTRAL_INK)));
            texts->addWidget(label);
            QString sub;
            // Locked is tested first, so a kind that was both locked and repeatable would be
            // described as required.
            if (billBlockLocked(type)) sub = QStringLiteral("Bắt buộc");
            else if (billBlockRepeatable(type)) sub = QStringLiteral("Có thể thêm nhiều lần");
            if (!sub.isEmpty()) {
                auto *subtitle = new QLabel(sub);
                subtitle->setObjectName(QStringLiteral("blockPickerSubtitle"));
                subtitle->setStyleSheet(QStringLiteral(THEME_FONT(CAPTION) " color:" THEME_NEUTRAL_TEXT ";"));
                texts->addWidget(subtitle);
            }
            line->addLayout(texts, 1);
            auto *mark = new MaterialIconView(added ? QStringLiteral("check_circle") : QStringLiteral("add_circle_outline"),
                                              added ? Palette::positiveBright : Palette::ink, 22);
            mark->setObjectName(added ? QStringLiteral("blockPickerDone") : QStringLiteral("blockPickerAdd"));
            line->addWidget(mark);
            // The icon and labels lie on top of the button, so they are made transparent to the
            // mouse and the click and hover reach the row itself. This has to come after the
            // layouts are joined: the labels in texts become children of the row only when texts
            // is added to line, and findChildren would miss them earlier.
            for (QWidget *child : row->findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The callback and the kind are captured by value, as the constructor's argument and
            // the loop variable are gone by the time of a click.
            QObject::connect(row, &QPushButton::clicked, this, [this, add, type] {
                add(type);
                closeSheet();
            });
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        column()->addWidget(scroll, 1);
    }
};

}  // namespace

// The grip on the left of a card, and the only place where a reorder can start. It remembers the
// index its card had when it was built, which stays right because the panel builds new cards and
// handles for each template.
BlockDragHandle::BlockDragHandle(BillBlocksPanel *panel, int index, QWidget *parent)
    : QWidget(parent), m_panel(panel), m_index(index) {
    setObjectName(QStringLiteral("blockDragHandle"));
    setCursor(Qt::OpenHandCursor);
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("Kéo để sắp xếp"));
}

void BlockDragHandle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    MaterialIcons::paint(p, QStringLiteral("drag_indicator"), QRectF(2, (height() - 22) / 2.0, 22, 22), Palette::neutralHint);
}

// Accepting the press keeps it from travelling up to the card, which would otherwise take the
// press and release for a tap and open the settings.
void BlockDragHandle::mousePressEvent(QMouseEvent *event) {
    m_pressedAt = event->globalPosition().toPoint();
    m_dragging = false;
    event->accept();
}

void BlockDragHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressedAt) return;
    // A press and a move start the drag at once: the handle has no other gesture.
    m_dragging = true;
    m_panel->dragMoved(m_index, event->globalPosition().toPoint());
    event->accept();
}

// A press that never moved is not a drop, so a plain click on the handle changes nothing.
void BlockDragHandle::mouseReleaseEvent(QMouseEvent *event) {
    const bool dropped = m_dragging && m_pressedAt;
    // The drag state is cleared before the panel is told. The drop may change the template and
    // make the panel replace its cards, this handle included, so nothing here touches the handle
    // afterwards.
    m_pressedAt.reset();
    m_dragging = false;
    event->accept();
    if (dropped) m_panel->dragDropped(m_index, event->globalPosition().toPoint());
}

// Draws one block as it stands at this moment; the card keeps only the block's id and has no way
// to update itself. Locked and disabled are independent: locked decides the border and the
// controls on the right, and disabled greys the fill, title and icon.
BillBlockCard::BillBlockCard(BillBlocksPanel *panel, const BillBlock &block, int index, QColor accent)
    : m_panel(panel), m_id(block.id()) {
    setObjectName(QStringLiteral("blockCard"));
    setProperty("blockType", nameOf(block.type()));
    setCursor(Qt::PointingHandCursor);
    const bool locked = block.locked();
    const bool enabled = block.enabled();
    const BillBlockLabel &info = billBlockLabel(block.type());
    const QString border = locked ? QStringLiteral("1.5px solid " THEME_ALPHA(THEME_ACCENT, 0.4)) : QStringLiteral("1px solid " THEME_NEUTRAL_BORDER);
    setStyleSheet(QStringLiteral("#blockCard { background:%1; border:%2; border-radius:12px; }")
                      .arg(enabled ? QStringLiteral("white") : QStringLiteral(THEME_NEUTRAL_FILL), border));
    setFixedHeight(58);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    m_handle = new BlockDragHandle(panel, index);
    row->addWidget(m_handle);
    // Disabled wins over locked, so a locked block that is switched off shows a grey icon, not an
    // accented one.
    const QColor iconColour = !enabled ? Palette::neutralHint : locked ? Palette::accent : faded(accent, 0.7);
    row->addWidget(new MaterialIconView(info.icon, iconColour, 22));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(info.label);
    title->setObjectName(QStringLiteral("blockCardTitle"));
    title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(BODY, EMPHASIS) " color:%1; border:none;")
                             .arg(enabled ? QStringLiteral(THEME_NEUTRAL_INK) : QStringLiteral(THEME_NEUTRAL_HINT)));
    texts->addWidget(title);
    if (locked) {
        auto *sub = new QLabel(QStringLiteral("Bắt buộc"));
        sub->setObjectName(QStringLiteral("blockCardLocked"));
        sub->setStyleSheet(QStringLiteral(THEME_FONT(CAPTION) " color:" THEME_ACCENT "; border:none;"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    const BillBlocksPanel::Actions &actions = panel->actions();
    // A locked card carries a padlock in place of the settings and delete buttons. Its body still
    // answers a tap by opening the settings, through mouseReleaseEvent.
    if (!locked) {
        auto *settings = iconButton(QStringLiteral("blockSettings"), QStringLiteral("tune"), accent, QStringLiteral("Cài đặt"));
        // The callback is copied into the connection, while the id is read from the card at the
        // time of the click. Making the card the context object ends the connection when the card
        // is destroyed.
        connect(settings, &QPushButton::clicked, this, [this, open = actions.openConfig] { open(m_id); });
        row->addWidget(settings);
        auto *remove = iconButton(QStringLiteral("blockDelete"), QStringLiteral("delete_outline"), Palette::danger,
                                  QStringLiteral("Xóa block"));
        connect(remove, &QPushButton::clicked, this, [this, del = actions.confirmDelete] { del(m_id); });
        row->addWidget(remove);
    } else {
        auto *lock = new MaterialIconView(QStringLiteral("lock"), Palette::accent, 20);
        lock->setObjectName(QStringLiteral("blockLock"));
        lock->setToolTip(QStringLiteral("Block bắt buộc, không thể xóa"));
        lock->setFixedSize(34, 34);
        row->addWidget(lock);
    }
}

// Accepting the press makes this card the receiver of the matching release, where the tap is
// decided.
void BillBlockCard::mousePressEvent(QMouseEvent *event) {
    m_pressedAt = event->globalPosition().toPoint();
    event->accept();
}

// A tap needs a press recorded on this card, little movement, and a release inside its bounds.
// Pressing here and letting go over another card does nothing.
void BillBlockCard::mouseReleaseEvent(QMouseEvent *event) {
    // A tap opens the settings; a drag on the body is no gesture at all.
    const bool tap = m_pressedAt && (event->globalPosition().toPoint() - *m_pressedAt).manhattanLength() <= kDragSlop &&
                     rect().contains(event->position().toPoint());
    m_pressedAt.reset();
    event->accept();
    if (tap) m_panel->actions().openConfig(m_id);
}

// Lays out three parts from top to bottom: the paper chips with their description, the scrolling
// card list, and the button that adds a block. The list is empty and no chip is selected until
// setTemplate runs. What the controls do is up to the owner, so the callbacks in Actions must be
// filled in: they are called without a check.
BillBlocksPanel::BillBlocksPanel(QColor accent, Actions actions, QWidget *parent)
    : QWidget(parent), m_accent(accent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("blocksPanel"));
    // A QWidget subclass does not paint its style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#blocksPanel { background:" THEME_PRINTER_PAGE "; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *paperBar = new QWidget;
    paperBar->setObjectName(QStringLiteral("paperSizeBar"));
    paperBar->setAttribute(Qt::WA_StyledBackground);
    paperBar->setStyleSheet(QStringLiteral("#paperSizeBar { background:white; }"));
    auto *paperColumn = new QVBoxLayout(paperBar);
    paperColumn->setContentsMargins(14, 10, 14, 10);
    paperColumn->setSpacing(8);
    auto *paperTitle = new QLabel(QStringLiteral("Khổ giấy"));
    paperTitle->setStyleSheet(QStringLiteral("font-weight:700; " THEME_FONT(LABEL) " color:" THEME_NEUTRAL_INK ";"));
    paperColumn->addWidget(paperTitle);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const PaperSpec &spec : paperSpecs()) {
        auto *chip = new DesignerChip(spec.label, false, [this, key = spec.key] { m_actions.setPaper(key); });
        chip->setObjectName(QStringLiteral("paperChip_") + spec.key);
        chip->setAccent(m_accent);
        // The chips are kept in the order of paperSpecs(), because setTemplate pairs chip and
        // specification by position.
        m_paperChips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    paperColumn->addLayout(chips);
    auto *info = new QFrame;
    info->setObjectName(QStringLiteral("paperInfoBox"));
    info->setStyleSheet(QStringLiteral("#paperInfoBox { background:" THEME_INDIGO_TINT "; border-radius:8px; }"));
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(10, 8, 10, 8);
    infoRow->addWidget(new MaterialIconView(QStringLiteral("info_outline"), m_accent, 18), 0, Qt::AlignTop);
    m_paperInfo = new QLabel;
    m_paperInfo->setObjectName(QStringLiteral("paperDescription"));
    m_paperInfo->setWordWrap(true);
    m_paperInfo->setStyleSheet(QStringLiteral(THEME_FONT(SMALL) " color:" THEME_NEUTRAL_TEXT_DARK ";"));
    infoRow->addWidget(m_paperInfo, 1);
    paperColumn->addWidget(info);
    column->addWidget(paperBar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("blockListScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("blockList"));
    m_list->setAttribute(Qt::WA_StyledBackground);
    m_list->setStyleSheet(QStringLiteral("#blockList { background:" THEME_PRINTER_PAGE "; }"));
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(12, 12, 12, 12);
    m_listColumn->setSpacing(8);
    // The stretch and the spacing stay last in the column. Cards are inserted at 0, 1, 2 and so
    // on, which pushes these two down and keeps the cards packed at the top.
    m_listColumn->addStretch(1);
    m_listColumn->addSpacing(72);  // the last card scrolls clear of the button below
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    // The drop mark is a child of the list but not part of its layout, so it can be placed freely
    // and showing it does not shift the cards.
    m_dropMark = new QFrame(m_list);
    m_dropMark->setFixedHeight(3);
    m_dropMark->setStyleSheet(QStringLiteral("background:%1; border-radius:1px;").arg(m_accent.name()));
    m_dropMark->hide();

    auto *foot = new QWidget;
    foot->setObjectName(QStringLiteral("addBlockFoot"));
    auto *footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(12, 8, 12, 12);
    m_add = new QPushButton(MaterialIconView::icon(QStringLiteral("add"), m_accent, 18), QStringLiteral("Thêm block"));
    m_add->setObjectName(QStringLiteral("addBlockButton"));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QPushButton { color:%1; background:white; border:1.5px solid %1; border-radius:10px;"
                                        " padding:10px; font-weight:700; " THEME_FONT(BODY) " }")
                             .arg(m_accent.name()));
    connect(m_add, &QPushButton::clicked, this, [this] { m_actions.openPicker(); });
    footRow->addWidget(m_add);
    column->addWidget(foot);
}

// Shows a template from scratch: chip, description, then a new card for each block. Nothing is
// compared with the previous template, so it may be called as often as the template changes.
void BillBlocksPanel::setTemplate(const BillBlockTemplate &tpl) {
    // Lower-casing lets a size stored with capitals match a lower-case key. If no key matches,
    // every chip ends up unselected.
    m_paperKey = tpl.paperSize().toLower();
    for (int i = 0; i < m_paperChips.size(); ++i) m_paperChips[i]->setSelected(paperSpecs().at(i).key == m_paperKey);
    m_paperInfo->setText(paperSpecOf(tpl.paperSize()).description);
    // Old cards are removed with deleteLater because this can run from inside one of their own
    // mouse handlers: a drop calls reorder, the provider changes, and follow ends up here.
    // Deleting at once would destroy a widget whose handler is still on the stack. They are hidden
    // right away since they live on until control returns to the event loop and would be seen
    // among the new ones.
    for (BillBlockCard *card : m_cards) {
        m_listColumn->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    for (int i = 0; i < tpl.blocks().size(); ++i) {
        // The index passed here is what the handle later reports as the origin of a drag, so it
        // has to equal the block's position in the template.
        auto *card = new BillBlockCard(this, tpl.blocks().at(i), i, m_accent);
        m_listColumn->insertWidget(i, card);
        m_cards << card;
    }
}

// Counts the cards whose centre lies above the pointer, which gives a slot from 0 to the number of
// cards. With cards 58 high, gaps of 8 and a top margin of 12, the first three centres are at 40,
// 106 and 172. Dragging the first card to y = 110 gives 2, the gap between the old second and
// third cards, because the dragged card is counted too.
int BillBlocksPanel::dropIndex(const QPoint &globalPos) const {
    // As a drag-and-drop list counts: the dragged card still stands at its old place.
    const int y = m_list->mapFromGlobal(globalPos).y();
    int at = 0;
    for (BillBlockCard *card : m_cards)
        if (card->geometry().center().y() < y) ++at;
    return at;
}

// Moves the mark to the gap where a drop would land now. It uses the same dropIndex as the drop
// itself, so the mark and the result agree.
void BillBlocksPanel::dragMoved(int, const QPoint &globalPos) {
    const int at = dropIndex(globalPos);
    // Before a card the mark sits in the gap above it: a card starting at 78 gets the mark at 73,
    // inside the gap from 70 to 77. In the slot past the end it goes 3 below the last card.
    const int y = at < m_cards.size() ? m_cards[at]->geometry().top() - 5
                                      : (m_cards.isEmpty() ? 8 : m_cards.last()->geometry().bottom() + 3);
    // The 12 and 24 repeat the list's side margins, so the mark is as wide as the cards; change
    // them together.
    m_dropMark->setGeometry(12, y, m_list->width() - 24, 3);
    m_dropMark->show();
    // The cards are created after the mark and so are stacked above it, and it has to be raised to
    // stay visible where they meet.
    m_dropMark->raise();
}

// The slot is worked out before reorder is called, because that call may replace the very cards
// dropIndex measures.
void BillBlocksPanel::dragDropped(int index, const QPoint &globalPos) {
    m_dropMark->hide();
    const int to = dropIndex(globalPos);
    // Both numbers refer to the order before the move, and the slot is not reduced for the card
    // being taken out. The receiver has to read them that way.
    m_actions.reorder(index, to);
}

// Sets up the waiting page and the error page only; the editor itself is added by follow once
// there is a template. The waiting page has to be added first, as follow returns to it by index 0.
BillDesignerV2::BillDesignerV2(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("billDesigner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    column->addWidget(m_stack);
    auto *waiting = new QWidget;
    auto *waitColumn = new QVBoxLayout(waiting);
    auto *spinner = new ClockSpinner(36, Palette::ink);
    spinner->setObjectName(QStringLiteral("billDesignerLoading"));
    waitColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(waiting);
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("billDesignerError"));
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setWordWrap(true);
    m_stack->addWidget(m_state);
    // Later changes arrive through this subscription, which is held in m_watch.
    m_watch = m_container.listen(billTemplateProvider, [this](const auto &, const auto &next) { follow(next); });
    // The current state is also passed in by hand, so a template that is already loaded appears
    // without waiting for a change. It comes last because follow needs both pages in place.
    follow(m_container.read(billTemplateProvider));
}

// Gives the error text only while the error page is in front; a message left over from an earlier
// failure reads as empty.
QString BillDesignerV2::stateText() const { return m_stack->currentWidget() == m_state ? m_state->text() : QString(); }

// Picks the page for a provider state. A value wins even if an error comes with it; an error alone
// shows the error page. Loading without a value shows the spinner only until the editor exists,
// after which the page in front is left alone so the editor does not flicker away.
void BillDesignerV2::follow(const AsyncValue<BillBlockTemplate> &value) {
    if (!value.hasValue()) {
        if (value.hasError()) {
            m_state->setText(QStringLiteral("Lỗi: ") + value.errorText());
            m_stack->setCurrentWidget(m_state);
        } else if (!m_shell) {
            m_stack->setCurrentIndex(0);
        }
        return;
    }
    const BillBlockTemplate &tpl = *value.valueOrNull();
    // The editor is built once, on the first template, as the preview needs one to be constructed.
    // Later templates only go through the two setTemplate calls below, which keep the same shell
    // and its widgets.
    if (!m_shell) {
        BillBlocksPanel::Actions actions;
        actions.openConfig = [this](const QString &id) { openConfig(id); };
        actions.confirmDelete = [this](const QString &id) { confirmDelete(id); };
        // These callbacks only ask the notifier for a change. The panel is redrawn when the new
        // state comes back through follow, so the widgets and the template have a single source.
        actions.reorder = [this](int from, int to) { m_container.notifier(billTemplateProvider).reorder(from, to); };
        actions.setPaper = [this](const QString &key) { m_container.notifier(billTemplateProvider).setPaperSize(key); };
        actions.openPicker = [this] { openPicker(); };
        m_blocks = new BillBlocksPanel(Palette::ink, actions);
        m_preview = new BillPreviewWidget(tpl, m_container.read(billPreviewImagesProvider));
        m_history = new QPushButton;
        m_history->setObjectName(QStringLiteral("billDesignerHistory"));
        m_history->setIcon(MaterialIconView::icon(QStringLiteral("history"), Palette::ink, 22));
        m_history->setIconSize(QSize(22, 22));
        m_history->setToolTip(QStringLiteral("Lịch sử thiết kế"));
        m_history->setAccessibleName(QStringLiteral("Lịch sử thiết kế"));
        m_history->setFixedSize(32, 34);
        m_history->setCursor(Qt::PointingHandCursor);
        m_history->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; min-height:0px; }"));
        connect(m_history, &QPushButton::clicked, this, [this] {
            // Looked up at the time of the click, so the owner may set openHistory after the
            // editor is built; until then the button does nothing.
            if (openHistory) openHistory(this);
        });
        m_action = makeDesignerSaveAction(Palette::ink, {.spinner = 20});
        connect(m_action.button, &QPushButton::clicked, this, &BillDesignerV2::save);
        // The gallery's apply returns the shell to its design mode.
        auto *presets = new BillPresetPicker(m_container, [this] {
            // The picker is created before the shell that takes it, so the shell cannot be
            // captured directly. The member is read when the callback runs and is still null until
            // the next statement has finished.
            if (m_shell) m_shell->showConfig();
        });
        m_shell = new DesignerShell(Palette::ink, m_blocks, m_preview, presets, {m_history, m_action.stack});
        m_stack->addWidget(m_shell);
    }
    m_blocks->setTemplate(tpl);
    m_preview->setTemplate(tpl);
    // Brings the editor forward again after the spinner or an error page.
    m_stack->setCurrentWidget(m_shell);
}

// Finds the block by id in the template held now, so the sheet opens with its current settings and
// not those the card was drawn with. If the block has gone or nothing is loaded, no sheet opens.
void BillDesignerV2::openConfig(const QString &blockId) {
    const BillBlockTemplate *tpl = m_container.read(billTemplateProvider).valueOrNull();
    if (!tpl) return;
    for (const BillBlock &b : tpl->blocks())
        if (b.id() == blockId) {
            BottomSheetHost::open(this, new BlockConfigSheet(m_container, b));
            return;
        }
}

// Takes the set of kinds present at the moment of opening. Without a template the set is empty,
// and every row is offered.
void BillDesignerV2::openPicker() {
    QSet<BillBlockType> present;
    if (const BillBlockTemplate *tpl = m_container.read(billTemplateProvider).valueOrNull())
        for (const BillBlock &b : tpl->blocks()) present.insert(b.type());
    // The callback holds the container and not the designer, so choosing a row does not depend on
    // the designer's members.
    ProviderContainer *container = &m_container;
    BottomSheetHost::open(this, new BlockPickerSheet(present, [container](BillBlockType type) {
                              container->notifier(billTemplateProvider).addBlock(type);
                          }));
}

// Asks before removing a block. The label is fetched first, since the dialog runs asynchronously
// and the template pointer must not be kept across the wait.
void BillDesignerV2::confirmDelete(const QString &blockId) {
    const BillBlockTemplate *tpl = m_container.read(billTemplateProvider).valueOrNull();
    if (!tpl) return;
    QString titled;
    for (const BillBlock &b : tpl->blocks())
        if (b.id() == blockId) titled = billBlockLabel(b.type()).titled;
    // Everything the coroutine needs is passed as a parameter and nothing is captured. Parameters
    // are copied into the coroutine's frame, whereas captures would live in this temporary lambda,
    // which is destroyed at the end of the statement while the dialog is still open.
    detach(
        [](QPointer<BillDesignerV2> self, ProviderContainer *container, QString id, QString titled) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const QString name = QStringLiteral("blockDeleteDialog");
            const QString title = QStringLiteral("Xóa ") + titled + QStringLiteral("?");
            const QString text = QStringLiteral("Block này sẽ bị xóa khỏi hoá đơn.");
            const QString no = QStringLiteral("Huỷ");
            const QString yes = QStringLiteral("Xóa");
            const QPointer<QWidget> anchor(self.data());
            const bool confirmed = co_await confirmPrintDialog(anchor, name, title, text, no, yes, true);
            // The designer may be closed while the dialog waits, so the guard is tested together
            // with the answer, before the container pointer is used.
            if (!confirmed || !guard) co_return;
            // Removal goes by id, not position, so a reorder made in the meantime cannot make it
            // hit a different block.
            container->notifier(billTemplateProvider).removeBlock(id);
        }(this, &m_container, blockId, titled),
        QStringLiteral("BillDesigner"));
}

// Hands the action the task to run and the function that reports its outcome. The task holds only
// the container pointer, so storeReceipt does not reach into the designer while it is suspended.
void BillDesignerV2::save() {
    ProviderContainer *container = &m_container;
    m_action.run<BillTemplateSaveOutcome>(this, [container] { return storeReceipt(container); }, &tellReceiptSaved);
}
