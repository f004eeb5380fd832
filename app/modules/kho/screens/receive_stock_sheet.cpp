/*
 * Books the receipt of one product from a bottom sheet. Edits to quantity or cost and taps on a
 * fund chip lead to refresh(), which works out the total, the button and the chips anew from the
 * fields, m_fund and m_saving. submit() marks the sheet as saving, gathers the fields into a
 * StockReceipt, passes it through m_keeper and awaits the repository; success closes the sheet
 * with true, failure leaves it open with the input kept. The supplier drop-down arrives
 * separately: a ProviderView calls showSuppliers(), which rebuilds it in its holder and carries
 * the choice over by id.
 */
#include "modules/kho/screens/receive_stock_sheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal_ratio.h"
#include "core/utils/money_formatter.h"
#include "core/utils/number_input.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/kho_style.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

namespace {
using kho_style::kFieldStyle;

QWidget *labelled(const QString &label, QWidget *field) {
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("font-weight: 600; color: " THEME_TEXT_LABEL "; " THEME_FONT(LABEL)));
    col->addWidget(caption);
    col->addWidget(field);
    return box;
}

QLineEdit *field(const QString &hint = {}) {
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(hint);
    edit->setStyleSheet(kFieldStyle);
    return edit;
}

QString wholeText(Decimal value) { return QString::number(value.roundToWhole()); }

}  // namespace

// The row reports a tap and keeps no chosen code of its own. refresh() marks the chosen chip
// afterwards and finds it by its object name, "fund_" plus the code, so these names must stay in
// step with it.
QWidget *buildPurchaseFundPicker(bool enabled, std::function<void(const QString &)> onChanged, const QString &current,
                                 QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("purchaseFundPicker"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Trả bằng:"));
    label->setStyleSheet(QStringLiteral("font-weight: 600; color: " THEME_TEXT_STRONG ";"));
    layout->addWidget(label);
    const QList<QPair<QString, QString>> funds{{QStringLiteral("Tiền mặt"), QStringLiteral("cash")},
                                               {QStringLiteral("Chuyển khoản"), QStringLiteral("bank")}};
    for (const auto &[text, code] : funds) {
        auto *chip = new ChoiceChip(text, Palette::inventoryAccent);
        chip->setObjectName(QStringLiteral("fund_") + code);
        chip->setSelected(code == current);
        chip->setEnabled(enabled);
        // row is the connection's context, so the handler goes when the row does. The code is
        // copied into the lambda because the list it refers to ends with this function, before a
        // tap can come.
        QObject::connect(chip, &QAbstractButton::clicked, row, [onChanged, code = code] {
            if (onChanged) onChanged(code);
        });
        layout->addWidget(chip);
    }
    layout->addStretch();
    return row;
}

// Text that is no number counts as 0, which refresh() answers with a disabled button and submit()
// with an early return.
Decimal ReceiveStockSheet::readQuantity(const QString &text) { return Decimal::parse(text).value_or(Decimal()); }

// A cost that cannot be read becomes 0 and does not hold the receipt back: the quantity decides
// whether it can be submitted, and the total line merely hides.
Decimal ReceiveStockSheet::readUnitCost(const QString &text) { return readPriceText(text).value_or(Decimal()); }

// m_keeper's id source copies m_repository, not the parameter, which has been moved from by then;
// this needs m_repository declared before m_keeper in the class.
ReceiveStockSheet::ReceiveStockSheet(ProviderContainer &container, std::shared_ptr<KhoRepository> repository, StockItem item,
                                     QWidget *parent)
    : SheetPanel(parent), m_repository(std::move(repository)), m_item(std::move(item)),
      m_keeper([repo = m_repository] { return repo->newId(); }) {
    setObjectName(QStringLiteral("receiveStockSheet"));
    QVBoxLayout *col = column();

    auto *titleRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Nhập hàng"));
    title->setObjectName(QStringLiteral("receiveTitle"));
    title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADING, STRONG) " color: " THEME_TEXT_STRONG ";"));
    auto *subtitle = new QLabel(m_item.name);
    subtitle->setStyleSheet(QStringLiteral("color: " THEME_TEXT_SECONDARY "; " THEME_FONT(BODY)));
    subtitle->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    setIconOnly(close, QStringLiteral("close"), Palette::textSecondary, 22);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; min-height: 32px; }"));
    connect(close, &QToolButton::clicked, this, [this] { closeSheet(); });
    titleRow->addWidget(close, 0, Qt::AlignTop);
    col->addLayout(titleRow);
    // Below the title the sheet scrolls within 65 % of the window's height.
    col = addScrollingBody(0.65);

    auto *current = new QLabel(QStringLiteral("Tồn hiện tại: ") + wholeText(m_item.stockQty) + u' ' + m_item.unit);
    current->setObjectName(QStringLiteral("currentStock"));
    current->setStyleSheet(QStringLiteral("background: " THEME_RECEIVE_CURRENT_FILL "; border-radius: 10px; padding: 10px; color: " THEME_PURCHASE_ACCENT ";"));
    col->addWidget(current);

    m_qty = field();
    m_qty->setObjectName(QStringLiteral("quantityField"));
    m_qty->setText(QStringLiteral("1"));
    m_qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_cost = field(QStringLiteral("0"));
    m_cost->setObjectName(QStringLiteral("unitCostField"));
    m_cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (m_item.costPrice > 0) m_cost->setText(wholeText(m_item.costPrice));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(labelled(QStringLiteral("Số lượng (") + m_item.unit + u')', m_qty), 1);
    pair->addWidget(labelled(QStringLiteral("Đơn giá nhập (đ)"), m_cost), 1);
    col->addLayout(pair);
    // Connected after the starting texts are set: refresh() uses m_total and m_submit, which are
    // still null at that point.
    connect(m_qty, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_cost, &QLineEdit::textChanged, this, [this] { refresh(); });

    m_total = new QLabel;
    m_total->setObjectName(QStringLiteral("totalLabel"));
    m_total->setStyleSheet(QStringLiteral("background: " THEME_SUCCESS_TINT "; border-radius: 10px; padding: 10px; color: " THEME_SUCCESS ";"
                                          " font-weight: 700;"));
    col->addWidget(m_total);

    m_supplierHolder = new QWidget;
    m_supplierHolder->setObjectName(QStringLiteral("supplierHolder"));
    auto *supplierLayout = new QVBoxLayout(m_supplierHolder);
    supplierLayout->setContentsMargins(0, 0, 0, 0);
    m_supplierHolder->hide();
    col->addWidget(m_supplierHolder);

    m_fundHolder = new QWidget;
    auto *fundLayout = new QVBoxLayout(m_fundHolder);
    fundLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_fundHolder);

    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setTabChangesFocus(true);
    m_note->setStyleSheet(QString(kFieldStyle).replace(QStringLiteral("QLineEdit"), QStringLiteral("QPlainTextEdit")));
    // Two lines of 15 px type with the field's padding: a longer note wraps and scrolls inside.
    m_note->setFixedHeight(64);
    col->addWidget(labelled(QStringLiteral("Ghi chú"), m_note));

    m_submit = new PrimaryButton(QStringLiteral("Nhập hàng"), Palette::inventoryAccent);
    m_submit->setObjectName(QStringLiteral("receiveSubmit"));
    m_submit->setLeadingIcon(QStringLiteral("check"));
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });
    col->addWidget(m_submit);
    refresh();
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { showSuppliers(ref); }, container);
}

// Stops the supplier watch before the members and widgets that showSuppliers() uses are torn down.
ReceiveStockSheet::~ReceiveStockSheet() { m_view.reset(); }

void ReceiveStockSheet::showSuppliers(Ref &ref) {
    const AsyncValue<QList<SupplierModel>> &suppliers = ref.watch(suppliersProvider);
    // A failed or reloading list keeps what is shown; only a loaded one replaces it.
    if (!suppliers.hasValue()) return;
    const QList<SupplierModel> list = *suppliers.valueOrNull();
    // An equal list leaves the box alone, so a repeated notification does not disturb a choice
    // being made.
    if (m_supplier && list == m_suppliers) return;
    // Both are read before the old box is cleared away. The id alone cannot tell index -1, where
    // nothing was picked and the placeholder shows, from the "Không chọn" entry, whose data is
    // empty too; anyChosen keeps them apart.
    const QString chosen = m_supplier ? m_supplier->currentData().toString() : QString();
    const bool anyChosen = m_supplier && m_supplier->currentIndex() >= 0;
    m_suppliers = list;
    clearLayout(m_supplierHolder->layout());
    m_supplier = nullptr;
    m_supplierHolder->setVisible(!m_suppliers.isEmpty());
    if (m_suppliers.isEmpty()) {
        if (BottomSheetHost *h = host()) h->relayout();
        return;
    }
    m_supplier = new QComboBox;
    m_supplier->setObjectName(QStringLiteral("supplierBox"));
    m_supplier->setPlaceholderText(QStringLiteral("Chọn NCC (tuỳ chọn)"));
    m_supplier->addItem(QStringLiteral("Không chọn"), QString());
    for (const SupplierModel &s : m_suppliers) m_supplier->addItem(s.name, s.id);
    // The choice is found by id, not position. If the second supplier was chosen (index 2, after
    // "Không chọn") and the new list puts it first, it is reselected at index 1; if it is gone,
    // findData() gives -1 and the placeholder returns.
    m_supplier->setCurrentIndex(anyChosen ? m_supplier->findData(chosen) : -1);
    m_supplier->setEnabled(!m_saving);
    m_supplierHolder->layout()->addWidget(labelled(QStringLiteral("Nhà cung cấp"), m_supplier));
    if (BottomSheetHost *h = host()) h->relayout();
}

// Expects a code of the picker, "cash" or "bank": refresh() finds the chip to mark by it and
// submit() copies it into the receipt.
void ReceiveStockSheet::setFund(const QString &fund) {
    m_fund = fund;
    refresh();
}

// Recomputes total, button and chips from the current input, so it can follow a change of text,
// fund or saving state in any order.
void ReceiveStockSheet::refresh() {
    const Decimal qty = readQuantity(m_qty->text());
    const Decimal cost = readUnitCost(m_cost->text());
    // 3 units at 12000 give 36000; a product of 0 hides the line instead of showing a zero total.
    const Decimal total = decimalProduct(qty, cost);
    m_total->setVisible(total > 0);
    m_total->setText(QStringLiteral("Tổng tiền: ") + fmtVnd(total));
    m_submit->setText(qty > 0 ? QStringLiteral("Nhập ") + wholeText(qty) + u' ' + m_item.unit : QStringLiteral("Nhập hàng"));
    m_submit->setEnabled(qty > 0 && !m_saving);
    m_submit->setLoading(m_saving);
    // Built once and then only updated, so a tap, which comes back here through setFund(), does
    // not destroy the chip that is still sending it.
    if (!m_fundRow) {
        m_fundRow = buildPurchaseFundPicker(!m_saving, [this](const QString &code) { setFund(code); }, m_fund, m_fundHolder);
        m_fundHolder->layout()->addWidget(m_fundRow);
    }
    for (ChoiceChip *chip : m_fundRow->findChildren<ChoiceChip *>()) {
        chip->setSelected(chip->objectName() == QStringLiteral("fund_") + m_fund);
        chip->setEnabled(!m_saving);
    }
}

QCoro::Task<> ReceiveStockSheet::submit() {
    const Decimal qty = readQuantity(m_qty->text());
    if (qty <= 0 || m_saving) co_return;
    Haptics::mediumImpact();
    m_saving = true;
    refresh();
    StockReceipt receipt;
    receipt.fundType = m_fund;
    receipt.productId = m_item.id;
    receipt.productName = m_item.name;
    receipt.quantity = qty;
    receipt.unitCost = readUnitCost(m_cost->text());
    if (!m_note->toPlainText().isEmpty()) receipt.note = m_note->toPlainText();
    // The placeholder and "Không chọn" both yield an empty id, so the receipt then goes without a
    // supplier name.
    const QString supplierId = m_supplier ? m_supplier->currentData().toString() : QString();
    for (const SupplierModel &s : m_suppliers)
        if (!supplierId.isEmpty() && s.id == supplierId) receipt.supplierName = s.name;
    // The keeper returns the receipt to send. It hears of booked() only after a write succeeds, so
    // a retry after a failure passes through it while the earlier attempt is still open.
    receipt = m_keeper.prepare(receipt);

    const AwaitGuard guard(this);
    std::shared_ptr<KhoRepository> repository = m_repository;
    QString failure;
    try {
        co_await repository->receiveStock(receipt);
    } catch (const AppException &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // After the await the sheet may be deleted or closed, so members and widgets must not be
    // touched before this check. Leaving here does not undo a receipt that was written.
    if (!guard || !stillShown()) co_return;
    m_saving = false;
    if (!failure.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Lỗi: ") + failure, SnackBar::Kind::Error);
        refresh();
        co_return;
    }
    m_keeper.booked();
    Haptics::heavyImpact();
    // Uses the local qty: the field stays editable during the save and may show something else by
    // now.
    const QString message = QStringLiteral("✅ Đã nhập ") + wholeText(qty) + u' ' + m_item.unit + QStringLiteral(" — ")
                            + m_item.name;
    // Fetched before closing, because the message has to appear on a widget that stays when the
    // sheet goes.
    QWidget *anchor = window();
    closeSheet(true);
    SnackBar::Appearance green{Palette::success, QString()};
    SnackBar::show(anchor, message, green, SnackBar::kDefaultDuration);
}

// The sheet is made without a parent and handed to the host. The caller gets true only if the
// sheet closed with true; an empty result reads as false, since an empty QVariant converts to
// false.
QCoro::Task<bool> showReceiveStockSheet(QWidget *anchor, ProviderContainer &container, std::shared_ptr<KhoRepository> repository,
                                        StockItem item) {
    auto *sheet = new ReceiveStockSheet(container, std::move(repository), std::move(item));
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    const QVariant result = co_await host->result();
    co_return result.toBool();
}
