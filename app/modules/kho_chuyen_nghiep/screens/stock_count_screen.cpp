/*
 * Lets the user enter counted quantities against the book stock and sends them as one stock count.
 * build turns the watched stock into a sorted product list and makes one lasting row for each
 * product; relist then decides which rows are on screen. The typed text lives only in the rows'
 * fields, so the button's count, the confirmation and the submission all read it through entered.
 * submit gathers the entries, waits for confirm, and sends them under ids that stay the same when
 * identical entries are sent again after a failure.
 */
#include "modules/kho_chuyen_nghiep/screens/stock_count_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/quantity_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/providers/kho_providers.h"
#include "shared/widgets/material_icon_view.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_page_bar.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_screen_parts.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "core/utils/await_guard.h"

namespace {

// Differences of half a thousandth or less are no difference.
constexpr qint64 kNoDifferenceUnits = 500;

// Going by the limit above, one whole unit is 1,000,000 of these units. A gap of 0.0005 gives 500
// and is ignored, while 0.001 gives 1000 and counts, in either direction.
bool counts(Decimal difference) { return std::abs(difference.units()) > kNoDifferenceUnits; }

QString fmtOf(const StockItem &item, Decimal qty) {
    return fmtStock(item.unit, item.conversionRate.toDouble(), item.conversionUnit, qty.toDouble());
}

using kho_pro_screens::label;

}  // namespace

// Row -------------------------------------------------------------------------------------------

StockCountRow::StockCountRow(const StockItem &item, Decimal system, QWidget *parent)
    : QFrame(parent), m_item(item), m_system(system) {
    // The labels are created empty and refresh fills them in at the end. The book quantity handed
    // in stays with the row, so the difference is measured against the same figure for as long as
    // the row exists.
    setObjectName(QStringLiteral("countRow"));
    setStyleSheet(QStringLiteral("#countRow { background: white; border: 1px solid " THEME_STOCK_FIELD_BORDER "; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 10, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = label(QString(), QStringLiteral("font-weight: 700; " THEME_FONT(BODY) " color: " THEME_STOCK_COUNT_INK "; border: none;"), "countName");
    m_name->setWordWrap(true);
    texts->addWidget(m_name);
    m_book = label(QString(), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SMALL) " border: none;"), "countBook");
    texts->addWidget(m_book);
    m_difference = label(QString(), QString(), "countDifference");
    texts->addWidget(m_difference);
    row->addLayout(texts, 1);
    auto *box = new QVBoxLayout;
    box->setSpacing(2);
    box->addWidget(label(QStringLiteral("Thực tế"), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(CAPTION) " border: none;")));
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("countField"));
    m_field->setAlignment(Qt::AlignRight);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " THEME_STOCK_COUNT_FIELD_BORDER "; border-radius: 8px; padding: 6px 8px; " THEME_FONT(BODY) " }"
                                          "QLineEdit:focus { border: 1.5px solid " THEME_INK "; }"));
    fieldRow->addWidget(m_field, 1);
    m_suffix = label(QString(), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SMALL) " border: none;"), "countSuffix");
    fieldRow->addWidget(m_suffix);
    box->addLayout(fieldRow);
    auto *boxHolder = new QWidget;
    boxHolder->setFixedWidth(110);
    boxHolder->setLayout(box);
    box->setContentsMargins(0, 0, 0, 0);
    row->addWidget(boxHolder);
    // The row updates its own difference first and then tells the screen, which recounts the
    // entries for its button.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        refresh();
        Q_EMIT edited();
    });
    refresh();
}

// Takes over a changed name or unit but leaves the typed text and the book quantity alone, so a
// stock update in the middle of a count does not disturb it.
void StockCountRow::setItem(const StockItem &item) {
    m_item = item;
    refresh();
}

// Recomputes all the texts from the item, the book quantity and the field. It runs on every edit
// and every item update.
void StockCountRow::refresh() {
    m_name->setText(m_item.name);
    m_book->setText(QStringLiteral("Sổ sách: ") + m_item.formatQty(m_system));
    m_suffix->setText(m_item.unit);
    // Empty when the field holds no usable count, which is not the same as a count of zero: zero
    // is compared with the book like any other number.
    const std::optional<Decimal> counted = stockCountEntered(m_field->text());
    const Decimal diff = counted ? *counted - m_system : Decimal();
    m_difference->setVisible(counted && counts(diff));
    // The old text stays in the hidden label and is replaced before the label can be seen again.
    if (!counted || !counts(diff)) return;
    const bool up = diff > Decimal();
    // The sign is written separately and the amount is formatted as a positive number. With 10 in
    // the books and 7 counted, diff is -3 and the label shows a minus followed by the formatted 3.
    m_difference->setText((up ? QStringLiteral("+") : QStringLiteral("-")) + m_item.formatQty(up ? diff : -diff));
    m_difference->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS) " border: none;")
                                    .arg(up ? QStringLiteral(THEME_GAIN) : QStringLiteral(THEME_DANGER)));
}

// Screen ----------------------------------------------------------------------------------------

StockCountScreen::StockCountScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    // Creates two alternatives, m_state and m_body, of which relist shows one at a time. The
    // provider view comes last, once every widget that build and relist touch is there.
    setObjectName(QStringLiteral("stockCountScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(khoProPageBar(this, QStringLiteral("Kiểm kê kho")));

    // While the stock loads, or when it cannot be read, a centred spinner or message stands in
    // for the whole body: no search, filter or button over a list that is not there.
    m_state = new QWidget;
    m_state->setObjectName(QStringLiteral("countState"));
    auto *stateCol = new QVBoxLayout(m_state);
    stateCol->setContentsMargins(16, 16, 16, 16);
    stateCol->addStretch(1);
    m_spinner = new ClockSpinner(36, Palette::ink);
    m_spinner->setObjectName(QStringLiteral("countSpinner"));
    stateCol->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_status = label(QString(), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; padding: 24px;"), "countStatus");
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    stateCol->addWidget(m_status);
    stateCol->addStretch(1);
    col->addWidget(m_state, 1);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("countBody"));
    auto *bodyCol = new QVBoxLayout(m_body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    bodyCol->setSpacing(0);
    col->addWidget(m_body, 1);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(16, 12, 16, 4);
    top->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("countSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm mặt hàng..."));
    addIconAction(m_search, QStringLiteral("search"), Palette::stockHint, 18);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid " THEME_STOCK_FIELD_BORDER "; border-radius: 12px;"
                                           " padding: 9px 10px; " THEME_FONT(BODY) " }"));
    // A search only rearranges existing rows, so what has been typed in them is kept.
    connect(m_search, &QLineEdit::textChanged, this, [this] { relist(); });
    top->addWidget(m_search);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QList<QPair<QString, QString>> filters{{QStringLiteral("all"), QStringLiteral("Tất cả")},
                                                 {QStringLiteral("ingredient"), QStringLiteral("Nguyên liệu")},
                                                 {QStringLiteral("retail"), QStringLiteral("Hàng bán")}};
    for (const auto &[key, text] : filters) {
        auto *chip = new ChoiceChip(text, Palette::ink);
        chip->setObjectName(QStringLiteral("filter_") + key);
        chip->setSelected(key == m_filter);
        connect(chip, &ChoiceChip::clicked, this, [this, key] {
            m_filter = key;
            // Goes through all the chips, so that exactly the one whose key matches the filter is
            // selected.
            for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) it.value()->setSelected(it.key() == m_filter);
            relist();
        });
        m_chips.insert(key, chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    top->addLayout(chips);
    auto *hint = label(QStringLiteral("Nhập số lượng ĐẾM THỰC TẾ (theo đơn vị kho). Để trống = không kiểm mặt hàng đó."),
                       QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL)), "countHint");
    hint->setWordWrap(true);
    top->addWidget(hint);
    bodyCol->addLayout(top);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("countScroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("countList"));
    m_list->setStyleSheet(QStringLiteral("#countList { background: " THEME_STOCK_FIELD_FILL "; }"));
    auto *listCol = new QVBoxLayout(m_list);
    listCol->setContentsMargins(16, 4, 16, 12);
    listCol->setSpacing(8);
    // The rows have a layout of their own inside listCol. relist can then empty it completely
    // without removing the stretch that keeps the rows at the top.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    listCol->addLayout(m_rows);
    listCol->addStretch(1);
    scroll->setWidget(m_list);
    bodyCol->addWidget(scroll, 1);

    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(16, 8, 16, 12);
    m_submit = new PrimaryButton(QString(), Palette::ink);
    m_submit->setObjectName(QStringLiteral("countSubmit"));
    m_submit->setLeadingIcon(QStringLiteral("check_circle"));
    m_submit->setFixedHeight(48);
    // The task is not kept: the coroutine starts on the click and runs on by itself.
    connect(m_submit, &PrimaryButton::clicked, this, [this] { submit(); });
    foot->addWidget(m_submit);
    bodyCol->addLayout(foot);
    refreshButton();
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Placed here because unique_ptr needs the complete ProviderView type to destroy it.
StockCountScreen::~StockCountScreen() = default;

// Semi-finished goods count as ingredients. Every other product type falls under the retail
// filter.
bool StockCountScreen::isIngredient(const StockItem &item) {
    return item.productType == QStringLiteral("ingredient") || item.productType == QStringLiteral("semi_finished");
}

// Runs again whenever the stock changes. The product list is rebuilt each time, but rows are
// looked up by id and reused, so typed counts survive the update.
void StockCountScreen::build(Ref &ref) {
    m_items = ref.watch(allStockProvider);
    m_products.clear();
    if (const QList<StockItem> *items = m_items.valueOrNull()) {
        // Inactive products and toppings are left out and so can be neither listed nor counted.
        for (const StockItem &item : *items)
            if (item.isActive && !item.isTopping) m_products << item;
        // Sorts by name without regard to case. Products with equal names keep the order in which
        // the provider gave them.
        std::stable_sort(m_products.begin(), m_products.end(),
                         [](const StockItem &a, const StockItem &b) { return a.name.toLower() < b.name.toLower(); });
    }
    for (const StockItem &item : m_products) {
        StockCountRow *row = m_rowById.value(item.id);
        if (!row) {
            // The snapshot is the stock at first listing and is never refreshed.
            row = new StockCountRow(item, item.stockQty, m_list);
            connect(row, &StockCountRow::edited, this, [this] { refreshButton(); });
            m_rowById.insert(item.id, row);
        } else {
            row->setItem(item);
        }
    }
    relist();
}

// Rebuilds the visible list from the provider's state, the filter and the search. It creates no
// rows and deletes none; it only moves them in and out of the layout.
void StockCountScreen::relist() {
    // Loading takes precedence: if the provider reports an error while it is loading, the spinner
    // is shown and the message is not.
    const bool loading = m_items.isLoading();
    const bool failed = m_items.hasError();
    m_state->setVisible(loading || failed);
    m_body->setVisible(!loading && !failed);
    m_spinner->setVisible(loading);
    m_status->setVisible(failed && !loading);
    m_status->setText(failed && !loading ? QStringLiteral("Lỗi: ") + errorText(m_items.error()) : QString());
    while (m_rows->count() > 0) delete m_rows->takeAt(0);
    // Taking an item out of the layout leaves its widget alive and visible at its old place, so
    // all rows are hidden first and only the matching ones shown again.
    for (StockCountRow *row : std::as_const(m_rowById)) row->hide();
    if (loading || failed) {
        refreshButton();
        return;
    }
    const QString query = m_search->text().trimmed().toLower();
    for (const StockItem &item : std::as_const(m_products)) {
        // The two tests exclude opposite groups, and a filter of all passes both.
        if (m_filter == QStringLiteral("ingredient") && !isIngredient(item)) continue;
        if (m_filter == QStringLiteral("retail") && isIngredient(item)) continue;
        if (!containsSearch(item.name, query)) continue;
        StockCountRow *row = m_rowById.value(item.id);
        m_rows->addWidget(row);
        row->show();
    }
    refreshButton();
}

// Gives nullopt both for a product without a row and for a field whose text is not accepted as a
// count.
std::optional<Decimal> StockCountScreen::entered(const QString &productId) const {
    const StockCountRow *row = m_rowById.value(productId);
    if (!row) return std::nullopt;
    return stockCountEntered(row->field()->text());
}

QList<StockItem> StockCountScreen::countable() const { return m_products; }

int StockCountScreen::countedCount() const {
    int n = 0;
    // Walks all the products, not just the visible rows: an entry hidden by the search or filter
    // still counts here and is still sent by submit.
    for (const StockItem &item : m_products)
        if (entered(item.id)) ++n;
    return n;
}

void StockCountScreen::refreshButton() {
    m_submit->setText(QStringLiteral("Hoàn tất kiểm kê (%1 đã đếm)").arg(countedCount()));
}

// Checks the current products first, because m_rowById also keeps the rows of products that have
// since left the list.
StockCountRow *StockCountScreen::row(const QString &productId) const {
    for (const StockItem &item : m_products)
        if (item.id == productId) return m_rowById.value(productId);
    return nullptr;
}

// Reads the layout, so the rows come in display order and only those that passed the last relist
// are included.
QList<StockCountRow *> StockCountScreen::visibleRows() const {
    QList<StockCountRow *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *r = qobject_cast<StockCountRow *>(m_rows->itemAt(i)->widget())) out << r;
    return out;
}

// isVisible also depends on the parents, so the text is empty as long as the screen itself is not
// shown.
QString StockCountScreen::statusText() const { return m_status->isVisible() ? m_status->text() : QString(); }

void StockCountScreen::toast(const QString &text) { SnackBar::show(this, text); }

// Shows what is about to be sent and waits for the answer. counted covers all entries, while
// differences holds only those that depart from the books: 12 counted with 3 differing lists 3
// lines.
QCoro::Task<bool> StockCountScreen::confirm(int counted, QList<Difference> differences) {
    auto *dialog = new DialogPanel(QStringLiteral("Xác nhận kiểm kê"));
    dialog->setObjectName(QStringLiteral("countConfirm"));
    if (differences.isEmpty()) {
        dialog->addParagraph(QStringLiteral("Đã đếm %1 mặt hàng, không có chênh lệch.").arg(counted));
    } else {
        QLabel *head = dialog->addParagraph(QStringLiteral("Đã đếm %1 mặt hàng, %2 mặt hàng lệch:").arg(counted).arg(differences.size()));
        head->setStyleSheet(QStringLiteral("font-weight: 700;"));
        QStringList lines;
        for (const Difference &d : differences) {
            const Decimal diff = d.counted - d.system;
            const bool up = d.counted > d.system;
            // All five values go into a single arg call, which replaces them in one pass, so a
            // percent sign with a digit in a product name is not taken for a placeholder.
            lines << QStringLiteral("%1: sổ %2 → đếm %3 (%4%5)")
                         .arg(d.item.name, fmtOf(d.item, d.system), fmtOf(d.item, d.counted),
                              up ? QStringLiteral("+") : QStringLiteral("-"), fmtOf(d.item, up ? diff : -diff));
        }
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("countConfirmLines"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Caps the height so that a long list scrolls inside the dialog and does not push the
        // buttons away.
        scroll->setMaximumHeight(260);
        auto *text = new QLabel(lines.join(QLatin1Char('\n')));
        text->setObjectName(QStringLiteral("countConfirmText"));
        text->setWordWrap(true);
        scroll->setWidget(text);
        dialog->body()->addWidget(scroll);
    }
    QPushButton *back = dialog->addAction(QStringLiteral("Quay lại"));
    back->setObjectName(QStringLiteral("countConfirmBack"));
    QPushButton *ok = dialog->addAction(QStringLiteral("Xác nhận"), DialogPanel::ActionStyle::Filled);
    ok->setObjectName(QStringLiteral("countConfirmOk"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 360;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    connect(back, &QPushButton::clicked, host, [host] { host->finish(false); });
    connect(ok, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant answer = co_await host->result();
    // An empty QVariant converts to false, so a result that carries no value is treated as a
    // refusal.
    co_return answer.toBool();
}

// Collects the entries, has them confirmed, sends them and closes the page. The entries are copied
// before the dialog opens, so the numbers confirmed are the numbers sent.
QCoro::Task<> StockCountScreen::submit() {
    if (m_submitting) co_return;
    const AwaitGuard guard(this);
    // A local reference, because the invalidation after the send must work even if the page, and
    // its member with it, is gone by then.
    ProviderContainer &container = m_container;
    QList<Difference> differences;
    QList<StockCountEntry> items;
    QStringList key;
    for (const StockItem &item : m_products) {
        const std::optional<Decimal> counted = entered(item.id);
        if (!counted) continue;
        // The row is there, since entered has just read a count from it.
        const Decimal system = m_rowById.value(item.id)->system();
        // The differences feed only the dialog. A product counted exactly as booked is still added
        // to items and sent.
        if (counts(*counted - system)) differences << Difference{*counted, item, system};
        items << StockCountEntry{QString(), item.id, system, *counted};
        // Describes the entry by product, book quantity and count: p1 with 10 booked and 8 counted
        // gives p1=10>8. The joined parts tell submit whether a later attempt carries the same
        // entries.
        key << item.id + QLatin1Char('=') + system.toString() + QLatin1Char('>') + counted->toString();
    }
    if (items.isEmpty()) {
        toast(QStringLiteral("Chưa nhập số lượng thực tế cho mặt hàng nào"));
        co_return;
    }
    const int counted = int(items.size());
    const bool yes = co_await confirm(counted, differences);
    if (!guard || !yes) co_return;
    m_submitting = true;
    m_submit->setLoading(true);
    try {
        const std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        // A resend of the same entries finishes the count already started; other entries are a new count.
        const QString sentKey = key.join(QLatin1Char(';'));
        // After a failed send the ids and the key are still set, so pressing again with the same
        // numbers reuses them. Changing one count from 8 to 9 alters the key and leads to a new
        // id.
        if (sentKey != m_sentKey || m_countId.isEmpty()) {
            m_countId = repo->newId();
            // The item ids belong to the count they were made for, so a new count cannot keep
            // them.
            m_itemIds.clear();
            m_sentKey = sentKey;
        }
        for (StockCountEntry &e : items) {
            // An id is made once for each product and looked up on a resend, so every entry goes
            // out under the id it had before.
            if (!m_itemIds.contains(e.productId)) m_itemIds.insert(e.productId, repo->newId());
            e.id = m_itemIds.value(e.productId);
        }
        const int changed = co_await repo->submitStockCount(m_countId, items);
        // Comes before the guard check: the count has been submitted, and other users of the
        // provider need to reload even when this page has been closed.
        container.invalidate(stockCountsProvider);
        Haptics::mediumImpact();
        if (!guard) co_return;
        // Clearing these after a success makes the next submission a new count, even with
        // identical numbers.
        m_countId.clear();
        m_sentKey.clear();
        m_itemIds.clear();
        toast(QStringLiteral("Đã kiểm kê xong — điều chỉnh %1 mặt hàng").arg(changed));
        m_submitting = false;
        m_submit->setLoading(false);
        closePage(this);
        co_return;
    } catch (...) {
        // The ids are deliberately left in place here for the next attempt. The toast needs a
        // living page, hence the guard.
        if (guard) toast(QStringLiteral("Lỗi: ") + khoProFailureText(std::current_exception()));
    }
    // Reached only after a failure, as the success path has already returned. It makes the button
    // usable again for a retry.
    if (!guard) co_return;
    m_submitting = false;
    m_submit->setLoading(false);
}
