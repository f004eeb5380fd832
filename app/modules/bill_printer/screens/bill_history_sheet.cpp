/*
 * Shows the saved receipt designs as a list of expandable cards in a bottom sheet, and restores or
 * deletes them. The sheet loads snapshots from the history service and builds one card for each;
 * cards only emit signals, and the sheet answers them, keeping the id of the open card in one
 * place. Loading, restoring and deleting are static coroutines that hold the sheet through a
 * QPointer, since it may be destroyed during any wait, and they look at their guard before
 * touching it again. A card's look comes from two animations, one for the arrow and one for body
 * height and border.
 */
#include "modules/bill_printer/screens/bill_history_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/screens/print_page.h"
#include "modules/bill_printer/screens/template_save_feedback.h"
#include "modules/bill_printer/utils/receipt_text.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

using receipt_text::twoDigits;

// The label has no parent yet; the layout it is added to gives it one. The colours are CSS
// strings, put into the style in a single arg() call.
QLabel *chip(const QString &text, const QString &colour, const QString &fill, const QString &name) {
    auto *l = new QLabel(text);
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:6px; padding:2px 8px; " THEME_FONT_WEIGHTED(CAPTION, STRONG) ""
                                    " border:none;")
                         .arg(colour, fill));
    return l;
}

// The header's arrow, drawn at the angle its card gives.
class TurningArrow : public QWidget {
public:
    // The angle is asked for at each paint rather than stored, so whoever changes it must call
    // update() on this widget to have the new angle drawn.
    explicit TurningArrow(std::function<double()> angle) : m_angle(std::move(angle)) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre first, so the rotation turns the glyph about its own
        // middle; the rectangle from -11 to 11 is centred on that origin.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle());
        MaterialIcons::paint(p, QStringLiteral("expand_more"), QRectF(-11, -11, 22, 22), Palette::neutralText);
    }

private:
    std::function<double()> m_angle;
};

// Shows as much of its one child, laid out at the child's own height, as its height allows.
class ClipBox : public QWidget {
protected:
    // The child takes the box's width but keeps the height of its own size hint, so a low box cuts
    // off its lower part instead of squeezing it.
    void resizeEvent(QResizeEvent *) override {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(0, 0, width(), child->sizeHint().height());
    }
};

}  // namespace

// Builds the header, an empty clip and the two animations, in that order, because the closing
// follow() reads m_grow and sizes m_clip. The parameter has been moved from by the time the body
// runs, so the texts are read from m_snapshot.
BillHistoryCard::BillHistoryCard(ProviderContainer &container, BillTemplateSnapshot snapshot, bool expanded, QWidget *parent)
    : QFrame(parent), m_container(&container), m_snapshot(std::move(snapshot)), m_expanded(expanded) {
    setObjectName(QStringLiteral("historyCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(0);

    m_header = new QPushButton;
    m_header->setObjectName(QStringLiteral("historyCardHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; text-align:left; }"));
    // The row lies inside the button, and its plain labels let mouse presses through to it, so a
    // click anywhere on the row toggles the card.
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *tile = new QLabel;
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_INK, 0.08) "; border-radius:10px; border:none;"));
    tile->setPixmap(MaterialIconView::pixmap(QStringLiteral("description"), Palette::ink, 20));
    row->addWidget(tile);
    auto *words = new QVBoxLayout;
    words->setSpacing(4);
    auto *title = new QLabel(m_snapshot.label);
    title->setObjectName(QStringLiteral("historyCardLabel"));
    title->setStyleSheet(QStringLiteral("color:" THEME_INK "; font-weight:700; " THEME_FONT(BODY) " border:none; background:transparent;"));
    words->addWidget(title);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(chip(m_snapshot.paperSize.toUpper(), QStringLiteral(THEME_HOT_DARK), QStringLiteral(THEME_HOT_TINT_STRONG), QStringLiteral("historyPaper")));
    chips->addWidget(chip(QString::number(m_snapshot.blockCount) + QStringLiteral(" blocks"), QStringLiteral(THEME_NEUTRAL_TEXT_MID),
                          QStringLiteral(THEME_NEUTRAL_FILL), QStringLiteral("historyBlocks")));
    chips->addStretch(1);
    words->addLayout(chips);
    row->addLayout(words, 1);
    // The lambda reads m_turn, which is created further down. That works because the arrow is
    // first painted from the event loop, after the constructor has finished.
    m_arrow = new TurningArrow([this] { return arrowAngle(); });
    m_arrow->setObjectName(QStringLiteral("historyArrow"));
    row->addWidget(m_arrow);
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it, so the height is set by hand; the 38 px tile fits in the 44.
    m_header->setMinimumHeight(44);
    connect(m_header, &QPushButton::clicked, this, &BillHistoryCard::toggled);
    column->addWidget(m_header);

    m_clip = new ClipBox;
    m_clip->setObjectName(QStringLiteral("historyBody"));
    column->addWidget(m_clip);
    // Both animations begin at their end value, so a card created open, as after a reload, stands
    // open at once without growing.
    const double open = expanded ? 1.0 : 0.0;
    m_turn = std::make_unique<ClockAnimation>(kArrowTurn, QEasingCurve(QEasingCurve::Linear), [this] { m_arrow->update(); }, open);
    m_grow = std::make_unique<ClockAnimation>(kResize, QEasingCurve(QEasingCurve::Linear), [this] { follow(); }, open);
    // A closed card gets no body, which spares building a preview for each entry of a long
    // history; setExpanded() makes it on the first opening.
    if (expanded) buildBody();
    follow();
}

// Defined here, where ClockAnimation is a complete type: the header only declares it, and the
// unique_ptr members need the full type to delete it.
BillHistoryCard::~BillHistoryCard() = default;

// Maps the animation's 0 to 1 onto half a turn, so a value of 0.5 gives 90 degrees.
double BillHistoryCard::arrowAngle() const { return 180.0 * m_turn->value(); }

// Clamped because the clip height, the pen width and the border colour are all derived from it and
// must stay between their closed and open values.
double BillHistoryCard::openness() const { return std::clamp(m_grow->value(), 0.0, 1.0); }

void BillHistoryCard::setExpanded(bool expanded) {
    // The sheet calls this on all its cards after each toggle; the early return leaves those whose
    // state did not change alone.
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    // The body must exist before m_grow starts, since follow() measures it and would otherwise
    // work with a full height of 0. Once built it is kept, so the restore and delete buttons stay
    // null until the first opening and valid from then on.
    if (expanded && !m_body) buildBody();
    m_turn->animateTo(expanded ? 1.0 : 0.0);
    m_grow->animateTo(expanded ? 1.0 : 0.0);
}

void BillHistoryCard::buildBody() {
    // Parented to the clip, not placed in a layout, so that follow() and the ClipBox alone decide
    // its geometry and it may be taller than the visible part.
    m_body = new QWidget(m_clip);
    m_body->setObjectName(QStringLiteral("historyBodyContent"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border:none;"));
    column->addWidget(line);
    auto *preview = new BillPreviewWidget(m_snapshot.template_, m_container->read(billPreviewImagesProvider));
    preview->setObjectName(QStringLiteral("historyPreview"));
    // The fixed height keeps the body's size hint, and so the height the card grows to,
    // independent of how long the receipt is.
    preview->setFixedHeight(340);
    column->addWidget(preview);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_delete = new QPushButton(QStringLiteral("Xoá"));
    m_delete->setObjectName(QStringLiteral("historyDelete"));
    m_delete->setIcon(MaterialIconView::icon(QStringLiteral("delete"), Palette::danger, 18));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_DANGER "; background:white; border:1.5px solid " THEME_DANGER "; border-radius:10px;"
                                           " padding:9px 14px; font-weight:600; }"));
    // Forwarded as a signal: the card neither deletes nor restores anything itself, as the sheet
    // owns those steps and the list.
    connect(m_delete, &QPushButton::clicked, this, &BillHistoryCard::deleteAsked);
    actions->addWidget(m_delete);
    m_restore = new QPushButton(QStringLiteral("Khôi phục mẫu này"));
    m_restore->setObjectName(QStringLiteral("historyRestore"));
    m_restore->setIcon(MaterialIconView::icon(QStringLiteral("restore"), Qt::white, 18));
    m_restore->setCursor(Qt::PointingHandCursor);
    m_restore->setStyleSheet(QStringLiteral("QPushButton { color:white; background:" THEME_INK "; border:none; border-radius:10px;"
                                            " padding:10px 14px; font-weight:700; }"));
    connect(m_restore, &QPushButton::clicked, this, &BillHistoryCard::restoreAsked);
    actions->addWidget(m_restore, 1);
    column->addLayout(actions);
    // A child added to a parent that is already visible stays hidden until shown, which is the
    // case when the card is opened by a click.
    m_body->show();
}

// Runs on each step of m_grow and once from the constructor. With a body 400 px high and an
// openness of 0.25, the body is laid out at 400 and the clip is fixed at 100, so its top quarter
// shows. Without a body the full height is 0.
void BillHistoryCard::follow() {
    const double t = openness();
    // The body keeps its full layout and is uncovered from the top, so nothing in it reflows
    // while the card grows.
    const int full = m_body ? m_body->sizeHint().height() : 0;
    if (m_body) m_body->setGeometry(0, 0, m_clip->width(), full);
    // Changing the fixed height also makes the surrounding layouts recompute, which is what moves
    // the cards below.
    m_clip->setFixedHeight(int(std::lround(full * t)));
    // Hidden when fully closed, so the buttons of a closed body cannot be reached by keyboard
    // focus.
    m_clip->setVisible(t > 0);
    // The border depends on the openness too, so the card itself is repainted, not just the clip.
    update();
}

void BillHistoryCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = openness();
    const double pen = 1.0 + t;
    // A stroke is centred on its path, so the box is inset by half the pen to keep the outer half
    // inside the widget. At half open the pen is 1.5 wide and the inset 0.75.
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    p.setPen(QPen(mixColours(Palette::neutralBorder, Palette::ink, t), pen));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 14, 14);
}

// Prints the fields as they are, without converting time zones, so the caller must pass local
// time. The year is left out.
QString BillHistorySheet::formatMoment(const QDateTime &local) {
    return twoDigits(local.date().day()) + u'/' + twoDigits(local.date().month()) + u' ' + twoDigits(local.time().hour()) + u':' + twoDigits(local.time().minute());
}

// The anchor is kept apart from the parent because messages about a restore are shown on it after
// this sheet has closed.
BillHistorySheet::BillHistorySheet(ProviderContainer &container, QWidget *anchor, QWidget *parent)
    : SheetPanel(parent), m_container(&container), m_anchor(anchor) {
    setObjectName(QStringLiteral("billHistorySheet"));
    setColors(Palette::slateFillLight, Palette::neutralBorderStrong);
    setDraggable(0.85, 0.5, 0.95);
    QVBoxLayout *column = this->column();
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    head->addWidget(new MaterialIconView(QStringLiteral("history"), Palette::ink, 22));
    auto *title = new QLabel(QStringLiteral("Lịch Sử Thiết Kế"));
    title->setObjectName(QStringLiteral("historyTitle"));
    title->setStyleSheet(QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY)));
    head->addWidget(title, 1);
    auto *close = new QPushButton;
    close->setObjectName(QStringLiteral("historyClose"));
    close->setIcon(MaterialIconView::icon(QStringLiteral("close"), Palette::neutralTextMid, 22));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; padding:4px; }"));
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(); });
    head->addWidget(close);
    column->addLayout(head);
    auto *hint = new QLabel(QStringLiteral("Bấm vào bản để xem trước • Chọn \"Khôi phục\" để dùng lại"));
    hint->setObjectName(QStringLiteral("historyHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_TEXT "; " THEME_FONT(SMALL)));
    column->addWidget(hint);

    // The order in which pages are added matters, as they are selected and tested by number: 0
    // loading, 1 failure, 2 empty, 3 list. A new page belongs at the end, or the numbers in the
    // methods below must change with it.
    m_area = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new ClockSpinner(32, Palette::ink), 0, Qt::AlignCenter);
    m_area->addWidget(loading);
    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("historyFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_area->addWidget(m_failure);
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("historyEmpty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new MaterialIconView(QStringLiteral("history"), Palette::slateDisabled, 64), 0, Qt::AlignHCenter);
    auto *none = new QLabel(QStringLiteral("Chưa có lịch sử"));
    none->setObjectName(QStringLiteral("historyEmptyTitle"));
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_TEXT_MID "; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG)));
    emptyColumn->addWidget(none);
    auto *how = new QLabel(QStringLiteral("Bấm \"Lưu\" trong Thiết Kế Hoá Đơn để tạo bản lưu đầu tiên"));
    how->setObjectName(QStringLiteral("historyEmptyHint"));
    how->setAlignment(Qt::AlignCenter);
    how->setWordWrap(true);
    how->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_TEXT "; " THEME_FONT(SMALL)));
    emptyColumn->addWidget(how);
    emptyColumn->addStretch(1);
    m_area->addWidget(m_empty);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto *listPage = new QWidget;
    listPage->setStyleSheet(QStringLiteral("background:transparent;"));
    m_list = new QVBoxLayout(listPage);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    // This stretch keeps the cards at the top and stays the last item of the layout; showList()
    // counts on it being there.
    m_list->addStretch(1);
    scroll->setWidget(listPage);
    m_area->addWidget(scroll);
    column->addWidget(m_area, 1);
    // Comes last because it switches pages and may draw a result, so all the pages must already
    // exist.
    reload();
}

// Reads the cards from the layout, top to bottom. The trailing stretch has no widget, so the cast
// gives null and it is skipped.
QList<BillHistoryCard *> BillHistorySheet::cards() const {
    QList<BillHistoryCard *> out;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto *card = qobject_cast<BillHistoryCard *>(m_list->itemAt(i)->widget())) out << card;
    return out;
}

bool BillHistorySheet::isLoading() const { return m_area->currentIndex() == 0; }

// Also empty while loading. The empty view's text is repeated from the label built in the
// constructor, so the two must be changed together.
QString BillHistorySheet::stateText() const {
    if (m_area->currentIndex() == 1) return m_failure->text();
    if (m_area->currentIndex() == 2) return QStringLiteral("Chưa có lịch sử");
    return {};
}

// May be called again while a load is running. The old cards stay in the layout behind the loading
// page until showList() replaces them, so cards() still returns them meanwhile.
void BillHistorySheet::reload() {
    m_area->setCurrentIndex(0);
    detach(load(this, m_container->read(billTemplateHistoryProvider)), QStringLiteral("BillHistory"));
}

// Each load takes a ticket from m_loads. If a second reload starts before the first answers, the
// tickets are 1 and 2 and m_loads is 2, so the first answer is dropped whichever arrives first.
// The guard is tested before self is used, because self is null once the sheet is gone.
QCoro::Task<> BillHistorySheet::load(QPointer<BillHistorySheet> self, std::shared_ptr<BillTemplateHistoryService> history) {
    const AwaitGuard guard(self);
    const quint64 ticket = self ? ++self->m_loads : 0;
    QList<BillTemplateSnapshot> list;
    QString failure;
    try {
        // Thrown inside the try so that an absent service reaches the failure page by the same
        // route as a failed load.
        if (!history) throw StateError(QStringLiteral("Chưa có dịch vụ lịch sử."));
        list = co_await history->load();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Only the newest load draws the list.
    if (!guard || self->m_loads != ticket) co_return;
    if (!failure.isEmpty()) {
        self->showFailure(failure);
        co_return;
    }
    self->showList(list);
}

void BillHistorySheet::showFailure(const QString &error) {
    m_failure->setText(QStringLiteral("Lỗi: ") + error);
    m_area->setCurrentIndex(1);
}

void BillHistorySheet::showList(const QList<BillTemplateSnapshot> &list) {
    m_snapshots = list;
    // Stops at one item to spare the stretch. takeAt() hands over the layout item but does not
    // delete the widget it points to, so both are deleted.
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (list.isEmpty()) {
        m_area->setCurrentIndex(2);
        return;
    }
    int at = 0;
    for (const BillTemplateSnapshot &s : list) {
        // An empty m_expanded equals no id, so all cards start closed; otherwise the card that was
        // open before a reload is open again.
        auto *card = new BillHistoryCard(*m_container, s, m_expanded == s.id);
        const QString id = s.id;
        connect(card, &BillHistoryCard::toggled, this, [this, id] { toggle(id); });
        // The snapshot is captured by value and copied on into the coroutine, so a restore does
        // not depend on the card or the list surviving.
        connect(card, &BillHistoryCard::restoreAsked, this, [this, s] {
            detach(restore(this, m_container, m_anchor, s), QStringLiteral("BillHistory"));
        });
        connect(card, &BillHistoryCard::deleteAsked, this, [this, id] {
            detach(remove(this, m_container->read(billTemplateHistoryProvider), id), QStringLiteral("BillHistory"));
        });
        // Inserting at 0, 1, 2 and so on keeps the order of the list and pushes the stretch along
        // behind the last card.
        m_list->insertWidget(at++, card);
    }
    m_area->setCurrentIndex(3);
}

// With A open, a click on B stores B, so A closes as B opens; a second click on B clears the id
// and closes it.
void BillHistorySheet::toggle(const QString &id) {
    // At most one card is open; the cards stay, so they move from where they stand.
    m_expanded = m_expanded == id ? std::nullopt : std::optional<QString>(id);
    for (BillHistoryCard *card : cards()) card->setExpanded(m_expanded == card->snapshot().id);
}

// Asks, backs up the current design, applies the chosen one, closes the sheet and then reports on
// the anchor. The container is held as a plain pointer and must outlive the whole run.
QCoro::Task<> BillHistorySheet::restore(QPointer<BillHistorySheet> self, ProviderContainer *container, QPointer<QWidget> anchor,
                                        BillTemplateSnapshot snapshot) {
    const QString name = QStringLiteral("historyRestoreDialog");
    const QString title = QStringLiteral("Khôi phục bản lưu?");
    const QString text = QStringLiteral("Thiết kế hiện tại sẽ bị thay thế bằng \"") + snapshot.label +
                         QStringLiteral("\".\nBản hiện tại sẽ tự lưu vào lịch sử trước.");
    const QString no = QStringLiteral("Huỷ");
    const QString yesText = QStringLiteral("Khôi phục");
    const AwaitGuard guard(self);
    const QPointer<QWidget> dialogAnchor(self.data());
    const bool yes = co_await confirmPrintDialog(dialogAnchor, name, title, text, no, yesText, false);
    // The sheet can still exist though already closed, so both are checked before anything is
    // changed.
    if (!yes || !guard || self->isClosed()) co_return;

    const std::shared_ptr<BillTemplateHistoryService> history = container->read(billTemplateHistoryProvider);
    const AsyncValue<BillBlockTemplate> &held = container->read(billTemplateProvider);
    // With no loaded design or no history service the restore goes on without a backup. If push()
    // throws, the coroutine ends here, before the current design is replaced.
    if (held.hasValue() && history) {
        // The design in memory, unsaved edits included, is kept before it is replaced.
        BillBlockTemplate current = held.value();
        const QString backup = QStringLiteral("Trước khôi phục ") + formatMoment(Clock::nowLocal());
        co_await history->push(std::move(current), backup);
    }
    BillTemplateSaveOutcome outcome;
    std::exception_ptr failure;
    try {
        // Applies a copy, which leaves the snapshot whole; its label is still needed for the
        // message.
        BillBlockTemplate chosen = snapshot.template_;
        outcome = co_await container->notifier(billTemplateProvider).applyPreset(std::move(chosen));
    } catch (...) {
        // Kept for later so that success and failure both pass through the same check and closing
        // of the sheet before anything is reported.
        failure = std::current_exception();
    }
    // If the sheet was closed or destroyed during the wait, the restore ends without a message;
    // what applyPreset() did stays done.
    if (!guard || self->isClosed()) co_return;
    self->closeSheet();
    QWidget *where = anchor ? anchor.data() : nullptr;
    if (!where) co_return;
    // Three endings: a thrown error, an outcome that showTemplateStoreFailure() reports itself by
    // returning true, and otherwise the success message.
    if (failure) {
        showTemplateSaveFailure(where, failure);
    } else if (!showTemplateStoreFailure(where, outcome)) {
        SnackBar::Appearance look;
        look.background = Palette::ink;
        SnackBar::show(where, QStringLiteral("✅ Đã khôi phục \"") + snapshot.label + QStringLiteral("\""), look, 2s);
    }
}

// The id is taken by value because it must outlive the card that asked. If deleteSnapshot()
// throws, the lines after it do not run and the list stays as it is.
QCoro::Task<> BillHistorySheet::remove(QPointer<BillHistorySheet> self, std::shared_ptr<BillTemplateHistoryService> history, QString id) {
    const AwaitGuard guard(self);
    if (history) co_await history->deleteSnapshot(id);
    if (!guard) co_return;
    // Forgets the id only if the deleted card was the open one; another open card keeps its id and
    // is rebuilt open by the reload.
    if (self->m_expanded == id) self->m_expanded.reset();
    self->reload();
}

// The context serves as the sheet's anchor, not its parent; the sheet is handed to the host
// instead. The container is passed by reference and kept by the sheet as a pointer, so it must
// live at least as long as the sheet.
QCoro::Task<> showBillHistorySheet(QWidget *context, ProviderContainer &container) {
    auto *sheet = new BillHistorySheet(container, context);
    BottomSheetHost *host = BottomSheetHost::open(context, sheet);
    // Its share of the window is known only once it stands in the window.
    sheet->updateGeometry();
    host->relayout();
    co_await host->result();
}
