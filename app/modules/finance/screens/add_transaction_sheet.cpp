/*
 * Shows the form for entering an income or expense by hand and sends it to the finance repository.
 * The handlers store type, fund and category in members, renew the entry's id through inputChanged
 * where the input changed, and call refresh, which derives the look of the form from that state. A
 * provider view runs build to turn the category list of the current type into chips, and is
 * replaced when the type changes. Saving runs as a coroutine: it copies the input, waits for the
 * repository, then either closes the sheet or shows an error and leaves the input in place.
 */
#include "modules/finance/screens/add_transaction_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/finance_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "modules/finance/screens/finance_style.h"
#include "modules/finance/screens/finance_texts.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/material_icon_view.h"

namespace {

// The label has no parent yet; the layout it is added to gives it one.
QLabel *caption(const QString &text) {
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS)));
    return l;
}

}  // namespace

AddTransactionSheet::AddTransactionSheet(ProviderContainer &container, QString initialType, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_type(std::move(initialType)) {
    setObjectName(QStringLiteral("addTransactionSheet"));
    // Anything other than "bank" in the selected fund starts the form on cash, so m_fund holds one
    // of the two values its buttons know.
    m_fund = m_container.read(selectedFundProvider) == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash");
    // The id exists before the first save and changes with the input, not with each press of the
    // save button.
    m_recordId = m_container.read(financeRepositoryProvider)->newRecordId();
    QVBoxLayout *col = column();
    col->setSpacing(12);

    auto *top = new QHBoxLayout;
    auto *tabs = new QWidget;
    tabs->setObjectName(QStringLiteral("typeTabs"));
    tabs->setStyleSheet(QStringLiteral("#typeTabs { background: " THEME_FINANCE_TABS_FILL "; border-radius: 12px; }"));
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    m_incomeTab = new QPushButton(QStringLiteral("↓ Thu"));
    m_incomeTab->setObjectName(QStringLiteral("typeTab_income"));
    m_expenseTab = new QPushButton(QStringLiteral("↑ Chi"));
    m_expenseTab->setObjectName(QStringLiteral("typeTab_expense"));
    for (QPushButton *b : {m_incomeTab, m_expenseTab}) {
        b->setCursor(Qt::PointingHandCursor);
        tabRow->addWidget(b, 1);
    }
    connect(m_incomeTab, &QPushButton::clicked, this, [this] { setType(QStringLiteral("income")); });
    connect(m_expenseTab, &QPushButton::clicked, this, [this] { setType(QStringLiteral("expense")); });
    top->addWidget(tabs, 1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("addSheetClose"));
    close->setFixedWidth(40);
    close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; min-height: 36px; }"));
    setIconOnly(close, QStringLiteral("close"), Palette::textLabel, 22);
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(); });
    top->addWidget(close);
    col->addLayout(top);

    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: " THEME_DIVIDER ";"));
    col->addWidget(rule);

    col->addWidget(caption(QStringLiteral("Số tiền")));
    auto *amountRow = new QHBoxLayout;
    m_currency = new QLabel(QStringLiteral("₫"));
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    amountRow->addWidget(m_currency);
    amountRow->addWidget(m_amount, 1);
    col->addLayout(amountRow);
    m_amountRule = new QWidget;
    m_amountRule->setFixedHeight(2);
    col->addWidget(m_amountRule);
    // textEdited fires for the user's typing but not for setText, so onAmountEdited can rewrite
    // the field without calling itself again.
    connect(m_amount, &QLineEdit::textEdited, this, [this](const QString &text) { onAmountEdited(text); });

    col->addWidget(caption(QStringLiteral("Quỹ giao dịch")));
    auto *funds = new QHBoxLayout;
    m_cashButton = new QPushButton(QStringLiteral("Tiền mặt"));
    m_cashButton->setObjectName(QStringLiteral("fund_cash"));
    m_bankButton = new QPushButton(QStringLiteral("Tiền gửi (NH)"));
    m_bankButton->setObjectName(QStringLiteral("fund_bank"));
    for (QPushButton *b : {m_cashButton, m_bankButton}) {
        b->setCursor(Qt::PointingHandCursor);
        funds->addWidget(b, 1);
    }
    connect(m_cashButton, &QPushButton::clicked, this, [this] { setFund(QStringLiteral("cash")); });
    connect(m_bankButton, &QPushButton::clicked, this, [this] { setFund(QStringLiteral("bank")); });
    col->addLayout(funds);

    col->addWidget(caption(QStringLiteral("Danh mục")));
    m_categoriesLoading = new QProgressBar;
    // An empty range makes the bar a busy indicator without a percentage.
    m_categoriesLoading->setRange(0, 0);
    m_categoriesLoading->setFixedHeight(3);
    m_categoriesLoading->setTextVisible(false);
    col->addWidget(m_categoriesLoading);
    m_chipBox = new QWidget;
    m_chipFlow = new FlowLayout(m_chipBox, 8);
    col->addWidget(m_chipBox);

    col->addWidget(caption(QStringLiteral("Ghi chú (tuỳ chọn)")));
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setPlaceholderText(QStringLiteral("Nhập ghi chú..."));
    m_note->setFixedHeight(64);
    // The note has no part in the button's label or state, so a new id is enough and no refresh is
    // needed.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { inputChanged(); });
    col->addWidget(m_note);

    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("saveTransaction"));
    m_save->setCursor(Qt::PointingHandCursor);
    // submit is a coroutine and the click handler cannot wait for it, so it is handed off to run
    // by itself under this name.
    connect(m_save, &QPushButton::clicked, this, [this] { detach(submit(), QStringLiteral("Finance entry")); });
    col->addWidget(m_save);

    // Needs the widgets above, since it restyles them. The type is unchanged here, but no view
    // exists yet, which is what makes setType create the first one.
    setType(m_type);
}

AddTransactionSheet::~AddTransactionSheet() = default;

Decimal AddTransactionSheet::amount() const { return amountValue(m_amount->text()); }

// Runs for the provider view, so a change in the watched category list rebuilds the chips. While
// there is no list to show, the old chips are still removed and the row stays empty.
void AddTransactionSheet::build(Ref &ref) {
    const AsyncValue<QList<FinanceCategoryModel>> &cats =
        ref.watch(m_type == QLatin1String("income") ? incomeCategoriesProvider : expenseCategoriesProvider);
    m_categoriesLoading->setVisible(cats.isLoading());
    m_categories.clear();
    if (const QList<FinanceCategoryModel> *list = cats.valueOrNull()) {
        for (const FinanceCategoryModel &c : *list) {
            // For income, system categories and the sales revenue category are left out of the
            // manual choices; expense categories are shown unfiltered.
            if (m_type == QLatin1String("income") && (c.isSystem || c.name == QStringLiteral("Doanh thu bán hàng"))) continue;
            m_categories << c;
        }
    }
    // The buttons and their layout items are separate objects: the buttons are deleted later, from
    // the event loop, while the loop below frees the items that held them. Clearing m_chips keeps
    // refresh from styling buttons that are on their way out.
    for (QPushButton *chip : m_chips) chip->deleteLater();
    m_chips.clear();
    while (QLayoutItem *item = m_chipFlow->takeAt(0)) delete item;
    for (const FinanceCategoryModel &c : m_categories) {
        auto *chip = new QPushButton(c.name, m_chipBox);
        chip->setObjectName(QStringLiteral("category_") + c.id);
        chip->setProperty("categoryId", c.id);
        chip->setCursor(Qt::PointingHandCursor);
        // The id is captured by value because m_categories is refilled on the next build.
        connect(chip, &QPushButton::clicked, this, [this, id = c.id] { toggleCategory(id); });
        m_chipFlow->addWidget(chip);
        m_chips << chip;
    }
    // New chips have no style until refresh gives them one, including the mark on a category that
    // is still chosen.
    refresh();
    // A different number of chips can wrap into more or fewer rows and change the sheet's height.
    // The sheet may have no host, hence the check.
    if (BottomSheetHost *h = host()) h->relayout();
}

void AddTransactionSheet::setType(const QString &type) {
    // Must be worked out before m_type is overwritten. A missing view counts as a change, which
    // covers the call from the constructor.
    const bool changed = type != m_type || !m_view;
    m_type = type;
    // Income and expense have separate category lists, so a choice from one has no meaning in the
    // other. Pressing the current tab again clears the choice too.
    m_categoryId.reset();
    inputChanged();
    if (changed) {
        // build reads m_type to pick its provider, so the view is replaced after the type is
        // stored. The old view goes first, so the two do not both fill the same chip row.
        m_view.reset();
        m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
    }
    refresh();
}

void AddTransactionSheet::setFund(const QString &fund) {
    m_fund = fund;
    inputChanged();
    refresh();
}

// A category is optional: tapping the chosen one again clears it. With nothing chosen the
// comparison is false, and the tapped one is taken.
void AddTransactionSheet::toggleCategory(const QString &id) {
    if (m_categoryId == id) m_categoryId.reset();
    else m_categoryId = id;
    inputChanged();
    refresh();
}

// Handlers call this when the form's content changes. If a save fails and nothing is touched
// afterwards, the next attempt therefore carries the same id.
void AddTransactionSheet::inputChanged() {
    // Another entry now: a new id, so it is never taken for the one sent before.
    if (!m_saving) m_recordId = m_container.read(financeRepositoryProvider)->newRecordId();
}

// The formatter compares the new text with the last accepted one and delivers both the text to
// show and the cursor position. If it refuses the edit, the last accepted text is put back and the
// id stays as it was.
void AddTransactionSheet::onAmountEdited(const QString &text) {
    AmountEdit edit;
    if (!formatAmountEdit(m_lastAmountText, text, m_amount->cursorPosition(), edit)) {
        m_amount->setText(m_lastAmountText);
        return;
    }
    m_amount->setText(edit.text);
    // Has to follow setText, which moves the cursor to the end; otherwise typing in the middle of
    // the amount would jump.
    m_amount->setCursorPosition(edit.cursor);
    // Compared before m_lastAmountText is updated. An edit that formats to the same text is not a
    // new entry and keeps its id.
    if (edit.text != m_lastAmountText) inputChanged();
    m_lastAmountText = edit.text;
    refresh();
}

// Sets each style from the current members and from nothing it left behind earlier, so it can be
// called after any change and more than once. Income and expense differ here in the accent colour
// and the button's wording.
void AddTransactionSheet::refresh() {
    const bool income = m_type == QLatin1String("income");
    const QString accent = income ? QStringLiteral(THEME_SUCCESS) : QStringLiteral(THEME_ERROR);
    auto tabStyle = [&](bool selected) {
        return selected ? QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700; border: none;"
                                         " border-radius: 10px; min-height: 38px; }").arg(accent)
                        : QStringLiteral("QPushButton { background: transparent; color: " THEME_TEXT_MUTED "; border: none;"
                                         " border-radius: 10px; min-height: 38px; }");
    };
    m_incomeTab->setStyleSheet(tabStyle(income));
    m_expenseTab->setStyleSheet(tabStyle(!income));
    m_currency->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(DISPLAY, STRONG)).arg(accent));
    m_amount->setStyleSheet(QStringLiteral("QLineEdit { color: %1; " THEME_FONT_WEIGHTED(DISPLAY, STRONG) " border: none;"
                                           " background: transparent; }").arg(accent));
    m_amountRule->setStyleSheet(QStringLiteral("background: %1;").arg(accent));
    auto fundStyle = [](bool selected) {
        return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: 1.5px solid %1;"
                                         " border-radius: 10px; min-height: 40px; font-weight: 600; }").arg(QStringLiteral(THEME_PRIMARY))
                        : QStringLiteral("QPushButton { background: " THEME_SURFACE "; color: " THEME_ON_SURFACE "; border: 1px solid " THEME_BORDER ";"
                                         " border-radius: 10px; min-height: 40px; }");
    };
    m_cashButton->setStyleSheet(fundStyle(m_fund == QLatin1String("cash")));
    m_bankButton->setStyleSheet(fundStyle(m_fund == QLatin1String("bank")));
    for (QPushButton *chip : m_chips) {
        // With no category chosen the first test fails, so the empty optional is not read and no
        // chip is marked.
        const bool selected = m_categoryId && chip->property("categoryId").toString() == *m_categoryId;
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700;"
                                                      " border: 1px solid %1; border-radius: 16px; padding: 4px 12px;"
                                                      " min-height: 26px; }").arg(accent)
                                     : QStringLiteral("QPushButton { background: " THEME_SURFACE "; color: " THEME_ON_SURFACE ";"
                                                      " border: 1px solid " THEME_BORDER "; border-radius: 16px; padding: 4px 12px;"
                                                      " min-height: 26px; }"));
    }
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid " THEME_BORDER "; border-radius: 10px; padding: 6px; }"
                                         " QPlainTextEdit:focus { border: 2px solid %1; }").arg(accent));
    const Decimal value = amount();
    QString label = income ? QStringLiteral("Ghi thu") : QStringLiteral("Ghi chi");
    // An amount above zero is repeated on the button after a bullet; at zero the button shows the
    // bare action.
    if (value > Decimal()) label += QStringLiteral(" • ") + fmtVnd(value);
    // The label is changed while the button is not busy, and the spinner is then switched back on
    // if a save is running.
    ButtonSpinner::setBusy(m_save, false);
    m_save->setText(label);
    ButtonSpinner::setBusy(m_save, m_saving);
    // The same conditions as at the start of submit: an amount above zero and no save under way.
    const bool enabled = value > Decimal() && !m_saving;
    m_save->setEnabled(enabled);
    QColor fill(accent);
    if (!enabled) fill.setAlphaF(0.3f);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700;"
                                         " " THEME_FONT(BODY_LARGE) " border: none; border-radius: 12px; min-height: 52px; max-height: 52px; }")
                              .arg(cssRgba(fill, fill.alphaF())));
}

// Ends at once for an amount of zero or less, or while an earlier save is still running, so two
// quick presses start one save.
QCoro::Task<> AddTransactionSheet::submit() {
    const Decimal value = amount();
    if (value <= Decimal() || m_saving) co_return;
    Haptics::mediumImpact();
    // Set before the first suspension, because the event loop runs during the wait and could
    // deliver another press. The refresh shows the spinner and disables the button.
    m_saving = true;
    refresh();
    // Created before the wait and tested after it: the sheet may be gone by then, and its members
    // must not be touched until the guard has been checked.
    const AwaitGuard guard(this);
    // From here on the save works with local copies. The fields stay editable during the wait, so
    // reading members later could mix two entries, and the shared pointer keeps the repository
    // alive even if the sheet is closed.
    const std::shared_ptr<FinanceRepository> repository = m_container.read(financeRepositoryProvider);
    const QString note = m_note->toPlainText();
    // An empty note is sent as no description rather than as an empty string.
    const std::optional<QString> description = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    const std::optional<QString> category = m_categoryId;
    const QString fund = m_fund;
    const QString type = m_type;
    const QString id = m_recordId;
    std::exception_ptr failure;
    try {
        co_await repository->addRecord(category, description, fund, type, value, id);
    } catch (...) {
        // Kept so that logging and the message can be handled after the catch block has ended.
        failure = std::current_exception();
    }
    if (!failure) {
        // The guard is tested first because stillShown is a call on the sheet itself. If the sheet
        // is gone the record has still been added, and there is nothing left to close.
        if (guard && stillShown()) {
            Haptics::heavyImpact();
            m_saving = false;
            closeSheet(true);
        }
        co_return;
    }
    const QString text = errorText(failure);
    // Logged before the guard is checked, so a failure is recorded even when the sheet has been
    // closed meanwhile. Nothing up to here uses a member of the sheet.
    AppLogger::error(QStringLiteral("finance"), QStringLiteral("Lỗi thêm giao dịch thu chi: ") + text, text, std::nullopt);
    if (!guard || !stillShown()) co_return;
    // A refusal for lack of permission is recognised by its code within the error text and gets
    // its own message; any other failure gets the general one.
    const QString message = text.contains(QLatin1String("FINANCE_MANUAL_DENIED"))
                                ? QStringLiteral("Bạn không có quyền Thu Chi nên không ghi được phiếu thu/chi. Nhờ Chủ quán hoặc Quản lý.")
                                : QStringLiteral("Lưu giao dịch thất bại. Hãy chụp lại báo chủ app.");
    SnackBar::show(this, message, SnackBar::Kind::Error);
    // Lifts the block on saving, and the refresh enables the button again. Amount, note, fund and
    // category are left as they are, so the user can try again without retyping.
    m_saving = false;
    refresh();
}
