/*
 * Corrects a product's stock and shows the ledger of movements. AdjustDialog joins a positive
 * quantity with the chosen direction into a signed delta, writes it through the repository and
 * stays open with the message when that fails. MovementsSheet holds the frame, the display states
 * and the loading; its two subclasses add a fetch and the look of a row. load() leads into
 * follow(), which shows the first fetch through fill() or showFailure() and then sets up a live
 * watch that refetches into fill(). The show functions open each panel in a BottomSheetHost and
 * wait for its result.
 */
#include "modules/kho/screens/stock_movement_sheets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/repositories/core_product_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/quantity_formatter.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/kho_style.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"

namespace {

using kho_style::kFieldStyle;

// The icon of a ledger row: incoming is a change strictly above 0.
QWidget *directionIcon(bool incoming, int size) {
    return new MaterialIconView(incoming ? QStringLiteral("add_circle") : QStringLiteral("remove_circle"),
                                incoming ? Palette::success : Palette::error, size);
}

// Product names and notes are data: plain text keeps QLabel from reading markup in them, which its
// default format would detect.
QLabel *styledPlainLabel(const QString &text, const QString &style) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// The style is bound to the object name, so the rule under the row is not passed on to the labels
// and frames inside it. The "incoming" property records the direction on the row itself.
QFrame *movementRow(bool incoming) {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("movementRow"));
    row->setProperty("incoming", incoming);
    row->setStyleSheet(QStringLiteral("#movementRow { border-bottom: 1px solid " THEME_ROW_RULE "; }"));
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Adjustment

const QList<QPair<QString, QString>> &AdjustDialog::reasons() {
    // The code goes to the repository and the label to the screen. The first entry is the one
    // preselected, as a combo box selects the first item it is given.
    static const QList<QPair<QString, QString>> list{{QStringLiteral("adjustment"), QStringLiteral("Điều chỉnh tồn kho")},
                                                     {QStringLiteral("waste"), QStringLiteral("Hao hụt")},
                                                     {QStringLiteral("damaged"), QStringLiteral("Hư hỏng")},
                                                     {QStringLiteral("transfer"), QStringLiteral("Chuyển kho")}};
    return list;
}

// The sign does not come from the text: " 2 " gives 2, while "0", "-3" and "abc" give nothing.
// setDecreasing() decides the direction.
std::optional<Decimal> AdjustDialog::readQuantity(const QString &text) {
    const std::optional<Decimal> parsed = Decimal::parse(text.trimmed());
    if (!parsed || !(*parsed > Decimal())) return std::nullopt;
    return parsed;
}

AdjustDialog::AdjustDialog(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent)
    : DialogPanel(QStringLiteral("Điều chỉnh tồn kho"), parent), m_repository(std::move(repository)), m_item(std::move(item)) {
    setObjectName(QStringLiteral("adjustDialog"));
    QLabel *name = addParagraph(m_item.name);
    name->setObjectName(QStringLiteral("adjustProduct"));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: " THEME_TEXT_SECONDARY "; " THEME_FONT(BODY)));

    auto *toggles = new QHBoxLayout;
    toggles->setSpacing(8);
    m_decrease = new QPushButton(QStringLiteral("\u2212 Xuất kho"));
    m_decrease->setObjectName(QStringLiteral("adjustDecrease"));
    m_increase = new QPushButton(QStringLiteral("+ Thêm vào"));
    m_increase->setObjectName(QStringLiteral("adjustIncrease"));
    for (QPushButton *b : {m_decrease, m_increase}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        toggles->addWidget(b, 1);
    }
    body()->addLayout(toggles);
    m_quantity = new QLineEdit;
    m_quantity->setObjectName(QStringLiteral("adjustQuantity"));
    m_quantity->setPlaceholderText(QStringLiteral("Số lượng (") + m_item.unit + u')');
    m_quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_quantity->setStyleSheet(kFieldStyle);
    body()->addWidget(m_quantity);
    m_reason = new QComboBox;
    m_reason->setObjectName(QStringLiteral("adjustReason"));
    // The code travels as item data, where reasonCode() reads it back, so a label can change
    // without touching what is sent.
    for (const auto &[code, label] : reasons()) m_reason->addItem(label, code);
    m_reason->setStyleSheet(QStringLiteral("QComboBox { background: " THEME_PAGE_WARM "; border: 1px solid " THEME_FIELD_BORDER_SOFT "; border-radius: 10px;"
                                           " padding: 8px 10px; " THEME_FONT(BODY_LARGE) " color: " THEME_TEXT_STRONG "; }"));
    body()->addWidget(m_reason);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("adjustError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: " THEME_ERROR ";"));
    m_error->hide();
    body()->addWidget(m_error);

    m_cancel = addAction(QStringLiteral("Huỷ"));
    m_cancel->setObjectName(QStringLiteral("adjustCancel"));
    m_save = addAction(QStringLiteral("Xác nhận"), ActionStyle::Filled);
    m_save->setObjectName(QStringLiteral("adjustSave"));
    // While saving, a small spinner in the button's text colour in place of its label.
    connect(m_decrease, &QPushButton::clicked, this, [this] { setDecreasing(true); });
    connect(m_increase, &QPushButton::clicked, this, [this] { setDecreasing(false); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The host is looked up on the click, as the dialog is built before it is placed in one.
        // During a save the button does nothing.
        if (BottomSheetHost *host = BottomSheetHost::of(this); host && !m_saving) host->dismiss();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_quantity, &QLineEdit::textChanged, this, [this] { m_error->hide(); });
    // Enter goes past the save button and its disabled state, so save() has to check m_saving
    // itself.
    connect(m_quantity, &QLineEdit::returnPressed, this, [this] { save(); });
    refresh();
}

QString AdjustDialog::reasonCode() const { return m_reason->currentData().toString(); }

// Ignored during a save, so the colours keep showing the direction that was sent.
void AdjustDialog::setDecreasing(bool on) {
    if (m_saving) return;
    m_decreasing = on;
    refresh();
}

void AdjustDialog::refresh() {
    auto style = [](bool selected, const QColor &fill) {
        return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " font-weight: 700; padding: 8px; }")
                              .arg(fill.name())
                        : QStringLiteral("QPushButton { background: " THEME_PAGE_WARM "; color: " THEME_TEXT_SECONDARY "; border: 1px solid " THEME_FIELD_BORDER_SOFT ";"
                                         " border-radius: 10px; padding: 8px; }");
    };
    m_decrease->setStyleSheet(style(m_decreasing, Palette::error));
    m_increase->setStyleSheet(style(!m_decreasing, Palette::success));
    m_save->setEnabled(!m_saving);
    // The busy state is lifted before the label is written and put back after it, since the
    // spinner stands in place of the label.
    ButtonSpinner::setBusy(m_save, false);
    m_save->setText(QStringLiteral("Xác nhận"));
    ButtonSpinner::setBusy(m_save, m_saving);
    m_cancel->setEnabled(!m_saving);
}

// Runs unawaited from the button or Enter, so a failure of the write is caught and turned into
// text here.
QCoro::Task<> AdjustDialog::save() {
    if (m_saving) co_return;
    const std::optional<Decimal> quantity = readQuantity(m_quantity->text());
    if (!quantity) co_return;
    // 5 with "Xuất kho" chosen becomes -5; with "Thêm vào" it stays 5.
    const Decimal delta = m_decreasing ? -*quantity : *quantity;
    const QString reason = reasonCode();
    // The same change resent keeps its id; anything else is a new adjustment.
    const QString key = delta.toString() + u'|' + reason;
    // If -5 for "waste" fails and is sent again, the key matches and the id is reused; switching
    // the reason to "damaged" changes the key and brings a new id. Key and id are set together so
    // that both describe the last change sent.
    if (m_movementId.isEmpty() || key != m_sentKey) {
        m_movementId = m_repository->newId();
        m_sentKey = key;
    }
    m_saving = true;
    m_error->hide();
    refresh();
    const AwaitGuard guard(this);
    // Copies for the time after the await: they keep the repository alive and give the log its
    // product even when the dialog has been destroyed.
    std::shared_ptr<KhoRepository> repository = m_repository;
    const StockItem item = m_item;
    QString failure;
    try {
        QCoro::Task<Decimal> writing = repository->adjustStock(item.id, reason, delta, m_movementId);
        co_await std::move(writing);
    } catch (...) {
        failure = errorText(std::current_exception(), ErrorForm::Message);
    }
    // Logged before the guard is checked, so that a failed write leaves a trace even if the dialog
    // is gone.
    if (!failure.isEmpty())
        AppLogger::error(QStringLiteral("inventory"),
                         QStringLiteral("Lỗi điều chỉnh tồn kho: ") + item.name + QStringLiteral(" (") + item.id + u')', failure);
    if (!guard) co_return;
    m_saving = false;
    refresh();
    BottomSheetHost *host = BottomSheetHost::of(this);
    // The dialog can still exist after its host has closed; then there is nothing left to show or
    // finish.
    if (!host || !host->isOpen()) co_return;
    if (!failure.isEmpty()) {
        m_error->setText(failure);
        m_error->show();
        co_return;
    }
    host->finish(true);
}

// ---------------------------------------------------------------------------------------------
// Movement lists

MovementsSheet::MovementsSheet(const QString &title, const QString &subtitle, bool historyIcon, double heightShare,
                               QWidget *parent)
    : SheetPanel(parent) {
    setDraggable(heightShare, 0.4, heightShare);
    QVBoxLayout *col = column();
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    if (historyIcon) head->addWidget(new MaterialIconView(QStringLiteral("history"), Palette::purchaseAccent, 24));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = styledPlainLabel(title, QStringLiteral(THEME_FONT_WEIGHTED(HEADING, STRONG) " color: " THEME_TEXT_STRONG ";"));
    m_title->setObjectName(QStringLiteral("movementsTitle"));
    titles->addWidget(m_title);
    // No wrapping label outside the list: one would make the sheet as tall as its text instead of
    // its share of the window.
    QLabel *sub = styledPlainLabel(subtitle, QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY "; " THEME_FONT(BODY)));
    sub->setObjectName(QStringLiteral("movementsSubtitle"));
    titles->addWidget(sub);
    head->addLayout(titles, 1);
    m_close = new QPushButton;
    m_close->setObjectName(QStringLiteral("movementsClose"));
    m_close->setToolTip(QStringLiteral("Đóng"));
    m_close->setAccessibleName(QStringLiteral("Đóng"));
    m_close->setIcon(MaterialIconView::icon(QStringLiteral("close"), Palette::neutralTextMid, 22));
    m_close->setIconSize(QSize(22, 22));
    m_close->setFixedSize(40, 40);
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 20px;"
                                          " min-height: 0; padding: 0; } QPushButton:hover { background: " THEME_ROW_RULE "; }"));
    connect(m_close, &QPushButton::clicked, this, [this] { closeSheet(); });
    head->addWidget(m_close, 0, Qt::AlignTop);
    col->addLayout(head);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: " THEME_DIVIDER_WARM "; border: none;"));
    col->addWidget(divider);

    // Spinner, status text and list share the space below the divider and one of them shows at a
    // time: the spinner until the first result, then the list if it has rows, otherwise the
    // status.
    m_spinner = new ClockSpinner(32, Palette::purchaseAccent);
    m_spinner->setObjectName(QStringLiteral("movementsSpinner"));
    col->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("movementsStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY "; padding: 24px;"));
    m_status->hide();
    col->addWidget(m_status, 1);
    m_scroll = new QScrollArea;
    QScrollArea *scroll = m_scroll;
    scroll->setObjectName(QStringLiteral("movementsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: none; }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    scroll->hide();
    auto *inner = new QWidget;
    m_rows = new QVBoxLayout(inner);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // Pushes a short list to the top. fill() counts on this stretch being the last item.
    m_rows->addStretch();
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);
}

// Replaces the list wholesale, on the first result and on each later one. m_shown keeps the rows
// for a redraw; RecentMovementsSheet passes m_shown itself back in, so rows may refer to that
// member.
void MovementsSheet::fill(const QList<StockMovement> &rows) {
    m_loaded = true;
    m_shown = rows;
    m_spinner->hide();
    // A fresh read replaces the rows shown (the last item is the stretch).
    while (m_rows->count() > 1) {
        // takeAt() hands over the layout item but not its widget, so both are disposed of. Three
        // rows make four items with the stretch, and three rounds leave one. The widgets go later
        // from the event loop, which spares one that is still handling an event.
        QLayoutItem *old = m_rows->takeAt(0);
        if (old->widget()) old->widget()->deleteLater();
        delete old;
    }
    m_status->setVisible(rows.isEmpty());
    m_status->setText(m_emptyText);
    m_scroll->setVisible(!rows.isEmpty());
    // Position count - 1 lies just before the stretch, so the rows keep the order of the list.
    for (const StockMovement &m : rows) m_rows->insertWidget(m_rows->count() - 1, buildRow(m));
}

// The full error goes to the log, while the user sees a fixed text. follow() calls this when the
// first fetch fails.
void MovementsSheet::showFailure(const QString &logMessage, const QString &error) {
    m_loaded = true;
    m_spinner->hide();
    AppLogger::error(QStringLiteral("inventory"), logMessage + error, error);
    m_status->setText(QStringLiteral("Tải biến động thất bại. Hãy chụp lại báo chủ app."));
    m_status->setStyleSheet(QStringLiteral("color: " THEME_ERROR "; padding: 24px;"));
    m_status->show();
    // A failure after a first list keeps that list.
    m_scroll->setVisible(!m_shown.isEmpty());
    m_status->setVisible(m_shown.isEmpty());
}

// Shows a first fetch, then keeps the list live with the same fetch. The parameters are taken by
// value so that they live in the coroutine across its awaits.
QCoro::Task<> MovementsSheet::follow(std::shared_ptr<KhoRepository> repository,
                                     std::function<QCoro::Task<QList<StockMovement>>()> fetch, QString failureLog) {
    const AwaitGuard guard(this);
    QList<StockMovement> rows;
    QString failure;
    try {
        rows = co_await fetch();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The sheet may have been closed and deleted during the fetch, so the guard comes before any
    // member is touched; the same holds after the next await.
    if (!guard) co_return;
    if (!failure.isEmpty()) showFailure(failureLog, failure);
    else fill(rows);
    QString storeId;
    // Without a readable store id the result just shown remains, but it is not followed.
    try {
        storeId = co_await repository->products()->readStoreId();
    } catch (...) {
    }
    if (!guard || storeId.isEmpty() || m_live) co_return;
    std::shared_ptr<CoreProductRepository> products = repository->products();
    // Asks for the store's client on each call instead of holding one, and turns a throw into
    // null. It captures the products repository, not the sheet, so it does not depend on the
    // sheet's life.
    ClientSource client = [products, storeId]() -> SupabaseClient * {
        try {
            return &products->clientForStore(storeId);
        } catch (...) {
            return nullptr;
        }
    };
    m_live = watchByRefetch<QList<StockMovement>>(std::move(fetch), storeId, QStringLiteral("stock_movements"), client);
    MovementsSheet *sheet = this;
    // The listener holds a plain pointer, so the watch must not outlive the sheet.
    m_live->listen([sheet](const QList<StockMovement> &rows) { sheet->fill(rows); });
}

QList<QWidget *> MovementsSheet::rowWidgets() const {
    QList<QWidget *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget *row = m_rows->itemAt(i)->widget()) out << row;
    return out;
}

// Gives one line per row: the texts of the labels that buildRow() put in it, nested ones included,
// joined by " | ".
QStringList MovementsSheet::rowTexts() const {
    QStringList out;
    for (QWidget *row : rowWidgets()) {
        QStringList parts;
        for (QLabel *l : row->findChildren<QLabel *>()) parts << l->text();
        out << parts.join(QStringLiteral(" | "));
    }
    return out;
}

// item.name is read for the base class, which is initialised first; only afterwards is item moved
// into m_item.
HistorySheet::HistorySheet(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent)
    : MovementsSheet(QStringLiteral("Lịch sử biến động"), item.name, false, 0.7, parent),
      m_repository(std::move(repository)), m_item(std::move(item)) {
    setObjectName(QStringLiteral("historySheet"));
}

// The rows concern one product, named in the subtitle, so a row leads with the change and gives
// the cause below it.
QWidget *HistorySheet::buildRow(const StockMovement &m) const {
    const bool incoming = m.delta > Decimal();
    const QString colour = (incoming ? Palette::success : Palette::error).name();
    QFrame *row = movementRow(incoming);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 10, 4, 10);
    line->setSpacing(12);
    auto *badge = new QFrame;
    badge->setObjectName(QStringLiteral("movementBadge"));
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(QStringLiteral("#movementBadge { background: %1; border-radius: 10px; }")
                             .arg(incoming ? QStringLiteral(THEME_SUCCESS_TINT) : QStringLiteral(THEME_ERROR_TINT)));
    auto *inBadge = new QHBoxLayout(badge);
    inBadge->setContentsMargins(0, 0, 0, 0);
    inBadge->addWidget(directionIcon(incoming, 22), 0, Qt::AlignCenter);
    line->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *delta = styledPlainLabel(m_item.formatDelta(m.delta),
                               QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: %1;").arg(colour));
    delta->setObjectName(QStringLiteral("movementDelta"));
    texts->addWidget(delta);
    // The note wins when it has text; otherwise the direction names the row: 5 without a note
    // reads "Nhập hàng", -2 reads "Xuất kho".
    const QString what = m.note && !m.note->isEmpty() ? *m.note : incoming ? QStringLiteral("Nhập hàng") : QStringLiteral("Xuất kho");
    QLabel *note = styledPlainLabel(what, QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY "; " THEME_FONT(LABEL)));
    note->setWordWrap(true);
    texts->addWidget(note);
    line->addLayout(texts, 1);
    line->addWidget(styledPlainLabel(m.timeText(), QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY "; " THEME_FONT(SMALL))));
    return row;
}

QCoro::Task<> HistorySheet::load() {
    std::shared_ptr<KhoRepository> repository = m_repository;
    const QString productId = m_item.id;
    // The lambda captures the repository and the id, not the sheet, because the live watch keeps
    // it and calls it again later.
    std::function<QCoro::Task<QList<StockMovement>>()> fetch = [repository, productId] {
        return repository->fetchProductMovements(productId);
    };
    const QString failureLog = QStringLiteral("Tải biến động kho thất bại: ");
    co_await follow(repository, std::move(fetch), failureLog);
}

// Ledger rows are matched to products by id, so names come from allStockProvider, which the view
// follows into m_items. Rows and products can arrive in either order.
RecentMovementsSheet::RecentMovementsSheet(std::shared_ptr<KhoRepository> repository, ProviderContainer &container,
                                           QWidget *parent)
    : MovementsSheet(QStringLiteral("Biến động kho"), QStringLiteral("Lịch sử nhập / xuất gần nhất"), true, 0.75, parent),
      m_repository(std::move(repository)) {
    setObjectName(QStringLiteral("recentMovementsSheet"));
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<StockItem>> &all = ref.watch(allStockProvider);
            QHash<QString, StockItem> items;
            if (const QList<StockItem> *list = all.valueOrNull())
                for (const StockItem &i : *list) items.insert(i.id, i);
            if (items == m_items) return;
            m_items = std::move(items);
            // Before the first list there is nothing to redraw; fill() will use the new m_items
            // when the rows come.
            if (isLoaded() && !m_shown.isEmpty()) fill(m_shown);
        },
        container);
}

RecentMovementsSheet::~RecentMovementsSheet() = default;

// The rows mix products, so each leads with the product's name and puts the change at the right
// end.
QWidget *RecentMovementsSheet::buildRow(const StockMovement &m) const {
    const bool incoming = m.delta > Decimal();
    const QString colour = (incoming ? Palette::success : Palette::error).name();
    // A movement can refer to a product that m_items does not hold, for instance while the stock
    // list is still loading; known then selects the fallbacks for name and amount.
    const auto item = m_items.constFind(m.productId);
    const bool known = item != m_items.constEnd();
    QFrame *row = movementRow(incoming);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(4, 10, 4, 10);
    line->setSpacing(12);
    line->addWidget(directionIcon(incoming, 26));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *name = styledPlainLabel(known ? item->name : QStringLiteral("Không rõ"),
                              QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: " THEME_TEXT_STRONG ";"));
    name->setObjectName(QStringLiteral("movementName"));
    texts->addWidget(name);
    auto *under = new QHBoxLayout;
    under->setSpacing(8);
    // A reason without a label gets no chip, and the time takes its place at the left.
    if (const QString reason = StockMovement::reasonLabel(m.reason); !reason.isEmpty()) {
        QLabel *chip = styledPlainLabel(reason, QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 1px 8px;"
                                                         " " THEME_FONT_WEIGHTED(SMALL, EMPHASIS))
                                              .arg(incoming ? QStringLiteral(THEME_SUCCESS_TINT) : QStringLiteral(THEME_ERROR_TINT), colour));
        chip->setObjectName(QStringLiteral("movementReason"));
        under->addWidget(chip);
    }
    under->addWidget(styledPlainLabel(m.timeText(), QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY "; " THEME_FONT(SMALL))));
    under->addStretch();
    texts->addLayout(under);
    line->addLayout(texts, 1);
    // The product formats its own change when it is known; without it the bare number is
    // formatted.
    QLabel *delta = styledPlainLabel(known ? item->formatDelta(m.delta) : fmtDelta(m.delta.toDouble()),
                               QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: %1;").arg(colour));
    delta->setObjectName(QStringLiteral("movementDelta"));
    line->addWidget(delta);
    return row;
}

QCoro::Task<> RecentMovementsSheet::load() {
    std::shared_ptr<KhoRepository> repository = m_repository;
    std::function<QCoro::Task<QList<StockMovement>>()> fetch = [repository] {
        // The limit holds for live refetches too, since the watch uses this same function.
        return repository->fetchRecentMovements(KhoRepository::kRecentMovementLimit);
    };
    const QString failureLog = QStringLiteral("Tải biến động món thất bại: ");
    co_await follow(repository, std::move(fetch), failureLog);
}

// Completes when the dialog closes, whether saved or cancelled; the result is awaited but not
// passed on.
QCoro::Task<> showAdjustDialog(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item) {
    auto *dialog = new AdjustDialog(std::move(repository), std::move(item));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, options);
    // Set after opening, once the dialog has been placed in its host, so that typing can start at
    // once.
    dialog->quantityField()->setFocus();
    co_await host->result();
}

QCoro::Task<> showHistorySheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item) {
    auto *sheet = new HistorySheet(std::move(repository), std::move(item));
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    // Not awaited: the sheet is open with its spinner and fills while this function waits for the
    // close. The guard in follow() covers a sheet that is gone before the rows arrive.
    sheet->load();
    co_await host->result();
}

QCoro::Task<> showRecentMovementsSheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository,
                                       ProviderContainer &container) {
    auto *sheet = new RecentMovementsSheet(std::move(repository), container);
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    // Started after opening and left to run beside the wait below, so a slow first list does not
    // delay the sheet.
    sheet->load();
    co_await host->result();
}
