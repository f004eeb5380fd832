/*
 * Lets the user correct the stock of one item and read the ledger of stock movements. AdjustDialog
 * turns a positive amount, a direction and a reason into a signed change and sends it through
 * KhoRepository. HistorySheet (one product) and RecentMovementsSheet (several) share
 * MovementsSheet: load() fetches once, shows rows or a failure, then calls follow(), which refills
 * the list on later changes. The show functions at the end open each panel in a BottomSheetHost
 * and wait for its result. Panels may be destroyed during a wait, so the coroutines hold a
 * QPointer to them.
 */
#include "modules/kho/stock_movement_sheets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/repositories/core_product_repository.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/quantity_formatter.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"

namespace {

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);

const QString kFieldStyle = QStringLiteral(
    "QLineEdit { background: #F7F5F2; border: 1px solid #E2DDD6; border-radius: 10px; padding: 8px 10px;"
    " font-size: 15px; color: #2D2A26; } QLineEdit:focus { border: 2px solid #7E57C2; }");


// The change of a ledger row whose product is not in the list: sign and plain number.
QString plainDelta(Decimal delta) {
    // The sign is added separately, so the amount is formatted without one. A plain "0" returns
    // early, as it would otherwise fall into the minus branch and read "-0".
    const QString amount = fmtQty(std::abs(delta.toDouble()));
    if (amount == QLatin1String("0")) return amount;
    return (delta > 0 ? QStringLiteral("+") : QStringLiteral("-")) + amount;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Adjustment

const QList<QPair<QString, QString>> &AdjustDialog::reasons() {
    // Code sent to the repository, then the label shown. The first entry is what the combo box has
    // selected when the dialog opens.
    static const QList<QPair<QString, QString>> list{{QStringLiteral("adjustment"), QStringLiteral("Điều chỉnh tồn kho")},
                                                     {QStringLiteral("waste"), QStringLiteral("Hao hụt")},
                                                     {QStringLiteral("damaged"), QStringLiteral("Hư hỏng")},
                                                     {QStringLiteral("transfer"), QStringLiteral("Chuyển kho")}};
    return list;
}

// Gives no value for text that does not parse, for zero and for negative numbers. The direction
// comes from the two toggle buttons, so "-5" is refused instead of being turned around a second
// time.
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
    name->setStyleSheet(QStringLiteral("color: #6B6258; font-size: 14px;"));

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
    // Only a hint to on-screen keyboards; other text can still be entered, and readQuantity() does
    // the real check.
    m_quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_quantity->setStyleSheet(kFieldStyle);
    body()->addWidget(m_quantity);
    m_reason = new QComboBox;
    m_reason->setObjectName(QStringLiteral("adjustReason"));
    // The code is stored as item data, which is where reasonCode() reads it back, so labels can
    // change without affecting what is sent.
    for (const auto &[code, label] : reasons()) m_reason->addItem(label, code);
    m_reason->setStyleSheet(QStringLiteral("QComboBox { background: #F7F5F2; border: 1px solid #E2DDD6; border-radius: 10px;"
                                           " padding: 8px 10px; font-size: 15px; color: #2D2A26; }"));
    body()->addWidget(m_reason);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("adjustError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #C62828;"));
    m_error->hide();
    body()->addWidget(m_error);

    m_cancel = addAction(QStringLiteral("Huỷ"));
    m_cancel->setObjectName(QStringLiteral("adjustCancel"));
    m_save = addAction(QStringLiteral("Xác nhận"), ActionStyle::Filled);
    m_save->setObjectName(QStringLiteral("adjustSave"));
    connect(m_decrease, &QPushButton::clicked, this, [this] { setDecreasing(true); });
    connect(m_increase, &QPushButton::clicked, this, [this] { setDecreasing(false); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // While a save is running the dialog stays open, so that save() can still show an error in
        // it.
        if (BottomSheetHost *host = BottomSheetHost::of(this); host && !m_saving) host->dismiss();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // An error belongs to the attempt that failed, so it disappears as soon as the amount is
    // edited.
    connect(m_quantity, &QLineEdit::textChanged, this, [this] { m_error->hide(); });
    connect(m_quantity, &QLineEdit::returnPressed, this, [this] { save(); });
    refresh();
}

QString AdjustDialog::reasonCode() const { return m_reason->currentData().toString(); }

// The direction is locked during a save, so the buttons keep showing the change that was sent.
void AdjustDialog::setDecreasing(bool on) {
    if (m_saving) return;
    m_decreasing = on;
    refresh();
}

// Derives the colours of the toggles and the state of the action buttons from m_decreasing and
// m_saving; call it after changing either.
void AdjustDialog::refresh() {
    auto style = [](bool selected, const QColor &fill) {
        return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " font-weight: 700; padding: 8px; }")
                              .arg(fill.name())
                        : QStringLiteral("QPushButton { background: #F7F5F2; color: #6B6258; border: 1px solid #E2DDD6;"
                                         " border-radius: 10px; padding: 8px; }");
    };
    m_decrease->setStyleSheet(style(m_decreasing, kRed));
    m_increase->setStyleSheet(style(!m_decreasing, kGreen));
    m_save->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("Đang lưu...") : QStringLiteral("Xác nhận"));
    m_cancel->setEnabled(!m_saving);
}

// Checks the input, sends the change and then either closes the dialog or shows the error in it.
// Invalid input ends it silently, before any state has changed.
QCoro::Task<> AdjustDialog::save() {
    // Disabling the save button is not enough, because Enter in the quantity field also leads
    // here.
    if (m_saving) co_return;
    const std::optional<Decimal> quantity = readQuantity(m_quantity->text());
    if (!quantity) co_return;
    // With an amount of 5, "Xuất kho" gives -5 and "Thêm vào" gives 5.
    const Decimal delta = m_decreasing ? -*quantity : *quantity;
    const QString reason = reasonCode();
    // The same change resent keeps its id; anything else is a new adjustment.
    const QString key = delta.toString() + u'|' + reason;
    // Say removing 5 as waste fails: pressing save again sends the same id. Sending 6 creates a
    // second id, and going back to 5 a third, since only the last key sent is remembered.
    if (m_movementId.isEmpty() || key != m_sentKey) {
        m_movementId = m_repository->newId();
        m_sentKey = key;
    }
    m_saving = true;
    m_error->hide();
    refresh();
    QPointer<AdjustDialog> self(this);
    // Local copies of the repository and the item let the write and the log entry complete even
    // when the dialog has been destroyed.
    std::shared_ptr<KhoRepository> repository = m_repository;
    const StockItem item = m_item;
    QString failure;
    try {
        QCoro::Task<Decimal> writing = repository->adjustStock(item.id, reason, delta, m_movementId);
        co_await std::move(writing);
    } catch (...) {
        // The text is carried out of the handler and doubles as the result: empty means the write
        // succeeded.
        failure = errorText(std::current_exception(), ErrorForm::Message);
    }
    // Logged before the check on the dialog, so a failure is recorded even if nobody is left to
    // see it.
    if (!failure.isEmpty())
        AppLogger::error(QStringLiteral("inventory"),
                         QStringLiteral("Lỗi điều chỉnh tồn kho: ") + item.name + QStringLiteral(" (") + item.id + u')', failure);
    if (!self) co_return;
    // Unlocks the dialog before looking at the host, so it is usable again for another try after a
    // failure.
    self->m_saving = false;
    self->refresh();
    BottomSheetHost *host = BottomSheetHost::of(self);
    // A dialog that has no open host any more must not finish it a second time.
    if (!host || !host->isOpen()) co_return;
    if (!failure.isEmpty()) {
        self->m_error->setText(failure);
        self->m_error->show();
        co_return;
    }
    host->finish(true);
}

// ---------------------------------------------------------------------------------------------
// Movement lists

MovementsSheet::MovementsSheet(const QString &title, const QString &subtitle, QWidget *parent) : SheetPanel(parent) {
    setDraggable(0.7, 0.4, 0.95);
    QVBoxLayout *col = column();
    auto *heading = new QLabel(title);
    heading->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700; color: #2D2A26;"));
    col->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle);
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color: #6B6258; font-size: 14px;"));
        col->addWidget(sub);
    }
    m_status = new QLabel(QStringLiteral("Đang tải..."));
    m_status->setObjectName(QStringLiteral("movementsStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color: #8A8075; padding: 24px;"));
    col->addWidget(m_status);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("movementsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    m_rows = new QVBoxLayout(inner);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // Pushes the rows to the top. fill() relies on this stretch being the last item of the layout.
    m_rows->addStretch();
    // The layout is already set on the inner widget at this point, as QScrollArea requires for its
    // content to show.
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);
    m_close = new QPushButton(QStringLiteral("Đóng"));
    m_close->setObjectName(QStringLiteral("movementsClose"));
    m_close->setFixedHeight(44);
    m_close->setStyleSheet(QStringLiteral("QPushButton { background: #EDE7F6; color: #4527A0; border: none; border-radius: 12px;"
                                          " font-weight: 700; min-height: 0; max-height: 44px; }"));
    connect(m_close, &QPushButton::clicked, this, [this] { closeSheet(); });
    col->addWidget(m_close);
}

// Replaces the whole list, for the first load as well as for each live update. With named set,
// every title starts with the product's name; items supplies those names and the number format.
void MovementsSheet::fill(const QList<StockMovement> &rows, const QList<StockItem> &items, bool named) {
    m_loaded = true;
    // A fresh read replaces the rows shown (the last item is the stretch).
    while (m_rows->count() > 1) {
        QLayoutItem *old = m_rows->takeAt(0);
        // takeAt() hands over just the layout item. The widget is not owned by it and has to be
        // deleted separately.
        if (old->widget()) old->widget()->deleteLater();
        delete old;
    }
    m_status->setVisible(rows.isEmpty());
    // Replaces the loading or failure text; it is seen only when there are no rows.
    m_status->setText(m_emptyText);
    // Holds pointers into items, which is valid because the list stays unchanged for the whole
    // call.
    QHash<QString, const StockItem *> byId;
    for (const StockItem &i : items) byId.insert(i.id, &i);
    for (const StockMovement &m : rows) {
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("movementRow"));
        row->setStyleSheet(QStringLiteral("#movementRow { border-bottom: 1px solid #F0ECE6; }"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 8, 4, 8);
        // Null when the product is not in items. The row is still shown, with plainDelta() for the
        // amount and, if named, a placeholder for the name.
        const StockItem *item = byId.value(m.productId);
        auto *delta = new QLabel(item ? item->formatDelta(m.delta) : plainDelta(m.delta));
        delta->setObjectName(QStringLiteral("movementDelta"));
        delta->setMinimumWidth(96);
        // Green for stock added, red for stock removed and grey for a change of zero.
        delta->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;")
                                 .arg(m.delta > 0 ? kGreen.name() : m.delta < 0 ? kRed.name() : QStringLiteral("#8A8075")));
        line->addWidget(delta);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QString title = StockMovement::reasonLabel(m.reason);
        if (named) title = (item ? item->name : QStringLiteral("(Sản phẩm đã xoá)")) + QStringLiteral(" · ") + title;
        auto *what = new QLabel(title);
        what->setTextFormat(Qt::PlainText);
        what->setStyleSheet(QStringLiteral("color: #2D2A26; font-weight: 600;"));
        texts->addWidget(what);
        if (m.note && !m.note->isEmpty()) {
            auto *note = new QLabel(*m.note);
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            note->setStyleSheet(QStringLiteral("color: #6B6258; font-size: 12px;"));
            texts->addWidget(note);
        }
        line->addLayout(texts, 1);
        auto *when = new QLabel(m.timeText());
        when->setStyleSheet(QStringLiteral("color: #8A8075; font-size: 12px;"));
        line->addWidget(when, 0, Qt::AlignTop);
        // Inserts just before the stretch, which keeps the order of rows: with two rows present
        // the count is 3, so the next goes to index 2.
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
}

// The error detail goes to the log while the user sees a fixed sentence. Setting m_loaded marks
// the attempt as over, and a later fill() can still replace the message.
void MovementsSheet::showFailure(const QString &error) {
    m_loaded = true;
    AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Tải biến động kho thất bại: ") + error, error);
    m_status->setText(QStringLiteral("Tải biến động kho thất bại. Hãy chụp lại báo chủ app."));
    m_status->show();
}

// Keeps the sheet up to date by fetching again when stock_movements changes for the store. The
// arguments are taken by value because they must survive the wait for the store id.
QCoro::Task<> MovementsSheet::follow(std::shared_ptr<KhoRepository> repository,
                                     std::function<QCoro::Task<QList<StockMovement>>()> fetch, QList<StockItem> items,
                                     bool named) {
    QPointer<MovementsSheet> self(this);
    QString storeId;
    try {
        storeId = co_await repository->products()->readStoreId();
    } catch (...) {
    }
    // A store id that could not be read leaves the sheet with the rows it has, without live
    // updates. An existing m_live is kept, so calling this again does not start a second watch.
    if (!self || storeId.isEmpty() || self->m_live) co_return;
    std::shared_ptr<CoreProductRepository> products = repository->products();
    // Looks the client up on each call and turns an exception into null. It captures the product
    // repository and not the sheet, so it does not depend on the sheet's lifetime.
    ClientSource client = [products, storeId]() -> SupabaseClient * {
        try {
            return &products->clientForStore(storeId);
        } catch (...) {
            return nullptr;
        }
    };
    self->m_live = watchByRefetch<QList<StockMovement>>(std::move(fetch), storeId, QStringLiteral("stock_movements"), client);
    MovementsSheet *sheet = self.data();
    // The listener holds a plain pointer to the sheet, so it must not be called once the sheet is
    // gone.
    self->m_live->listen([sheet, items, named](const QList<StockMovement> &rows) { sheet->fill(rows, items, named); });
}

// Each row becomes one string in display order: change, title, note if there is one, time. The
// stretch has no widget and is skipped.
QStringList MovementsSheet::rowTexts() const {
    QStringList out;
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *row = m_rows->itemAt(i)->widget();
        if (!row) continue;
        QStringList parts;
        for (QLabel *l : row->findChildren<QLabel *>()) parts << l->text();
        out << parts.join(QStringLiteral(" | "));
    }
    return out;
}

// The base class is initialised first, so item.name is read before item is moved into m_item.
HistorySheet::HistorySheet(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent)
    : MovementsSheet(QStringLiteral("Lịch sử xuất nhập"), item.name, parent), m_repository(std::move(repository)),
      m_item(std::move(item)) {
    setObjectName(QStringLiteral("historySheet"));
    m_emptyText = QStringLiteral("Chưa có biến động kho nào");
}

// The first fetch is made here directly so that its failure can be shown. follow() is called in
// either case, so a later update can still fill a sheet whose first load failed.
QCoro::Task<> HistorySheet::load() {
    QPointer<HistorySheet> self(this);
    std::shared_ptr<KhoRepository> repository = m_repository;
    const QString productId = m_item.id;
    QList<StockMovement> rows;
    QString failure;
    try {
        rows = co_await repository->fetchProductMovements(productId);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) self->showFailure(failure);
    else self->fill(rows, {self->m_item}, false);
    // Captures the repository and the id by value, so fetching again needs nothing from the sheet.
    std::function<QCoro::Task<QList<StockMovement>>()> fetch = [repository, productId] {
        return repository->fetchProductMovements(productId);
    };
    const QList<StockItem> items{self->m_item};
    co_await self->follow(repository, std::move(fetch), items, false);
}

RecentMovementsSheet::RecentMovementsSheet(std::shared_ptr<KhoRepository> repository, QList<StockItem> items, QWidget *parent)
    : MovementsSheet(QStringLiteral("Biến động kho gần đây"), QString(), parent), m_repository(std::move(repository)),
      m_items(std::move(items)) {
    setObjectName(QStringLiteral("recentMovementsSheet"));
    m_emptyText = QStringLiteral("Chưa có biến động kho nào");
}

// Works like HistorySheet::load(), but over all products: the fetch is capped at kLimit rows and
// each row is named from m_items.
QCoro::Task<> RecentMovementsSheet::load() {
    QPointer<RecentMovementsSheet> self(this);
    std::shared_ptr<KhoRepository> repository = m_repository;
    QList<StockMovement> rows;
    QString failure;
    try {
        rows = co_await repository->fetchRecentMovements(kLimit);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) self->showFailure(failure);
    else self->fill(rows, self->m_items, true);
    std::function<QCoro::Task<QList<StockMovement>>()> fetch = [repository] {
        return repository->fetchRecentMovements(kLimit);
    };
    co_await self->follow(repository, std::move(fetch), self->m_items, true);
}

QCoro::Task<> showAdjustDialog(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item) {
    auto *dialog = new AdjustDialog(std::move(repository), std::move(item));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, options);
    // Focus is set after opening, when the dialog is part of a window, so the user can type the
    // amount right away.
    dialog->quantityField()->setFocus();
    // The task ends with the dialog. The result value is not passed on, so callers learn that it
    // closed, not whether anything was saved.
    co_await host->result();
}

QCoro::Task<> showHistorySheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item) {
    auto *sheet = new HistorySheet(std::move(repository), std::move(item));
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    // Not awaited: the task runs by itself while the open sheet shows its loading text, and this
    // function waits for the sheet to close instead.
    sheet->load();
    co_await host->result();
}

QCoro::Task<> showRecentMovementsSheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository, QList<StockItem> items) {
    auto *sheet = new RecentMovementsSheet(std::move(repository), std::move(items));
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    // Started after open() and left to run, so a slow fetch does not delay the sheet's appearance
    // or its closing.
    sheet->load();
    co_await host->result();
}
