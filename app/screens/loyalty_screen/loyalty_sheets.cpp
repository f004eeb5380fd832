/*
 * Builds the bottom sheets of the loyalty module: the customer form, the customer detail with its
 * point history, the picker, the top-up, the package editor and the reward form. Each constructor
 * stacks its widgets into column() and wires their signals. The form sheets get a callback from
 * their caller; a button click starts a coroutine that checks the fields, raises a busy flag and
 * awaits that callback. After the wait the sheet is touched again only if it still exists and is
 * still shown. The detail and picker sheets save nothing and report the user's choice through
 * signals instead. The arithmetic and number formats come from the loyalty rules, so the sheets
 * mostly move values between fields and models.
 */
#include "screens/loyalty_screen/loyalty_sheets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/server_time.h"
#include "core/utils/string_utils.h"
#include "modules/loyalty/repository/loyalty_rules.h"
#include "screens/loyalty_screen/loyalty_providers.h"
#include "screens/loyalty_screen/loyalty_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/sideways_row.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace loyaltystyle;

namespace {

// The label is made without a parent; the layout it is added to hands it over to the sheet.
QLabel *title(const QString &text) {
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) " color: " THEME_PRIMARY ";"));
    return l;
}

// Hidden from the start, so an untouched form shows no gap under the field. showError() brings it
// up and hides it again.
QLabel *fieldError() {
    auto *l = new QLabel;
    l->setStyleSheet(QStringLiteral("color: " THEME_ERROR "; " THEME_FONT(SMALL)));
    l->hide();
    return l;
}

// Sets and clears alike: an empty text hides the label and drops the field's "error" property, so
// callers can run it on each check without asking which case they have.
void showError(QLabel *label, QLineEdit *field, const QString &text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
    field->setProperty("error", !text.isEmpty());
    // Qt does not look at property selectors again when a dynamic property changes. Without this
    // unpolish and polish pair the field would keep the look it had before.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

QString savingText() { return QStringLiteral("Đang lưu..."); }
// Shared by the constructor and setSaving(), so the button gets back the very caption it started
// with once a save ends.
QString customerSaveText(bool editing) { return editing ? QStringLiteral("Lưu thay đổi") : QStringLiteral("Lưu khách hàng"); }

}  // namespace

// --- customers ---------------------------------------------------------------------------------

CustomerFormSheet::CustomerFormSheet(std::optional<LoyaltyCustomerModel> editing, Save onSave, QWidget *parent)
    : SheetPanel(parent), m_onSave(std::move(onSave)), m_editing(editing.has_value()) {
    // The flag m_editing, taken once from whether a customer was passed in, picks the name, icon,
    // title, caption and button row from here on.
    setObjectName(m_editing ? QStringLiteral("editCustomerSheet") : QStringLiteral("addCustomerSheet"));
    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(m_editing ? QStringLiteral("✏️") : QStringLiteral("👤"), TextSize::headline));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title(m_editing ? QStringLiteral("Sửa thông tin") : QStringLiteral("Thêm khách hàng")));
    // Reading editing->name is allowed only behind this test, as the optional is empty when a
    // customer is being added.
    if (m_editing) titles->addWidget(secondaryText(editing->name, TextSize::small));
    head->addLayout(titles, 1);
    column()->addLayout(head);

    m_name = labelledField(QStringLiteral("Tên khách hàng *"), QStringLiteral("person"));
    m_nameError = fieldError();
    m_phone = labelledField(QStringLiteral("Số điện thoại"), QStringLiteral("phone"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email = labelledField(QStringLiteral("Email"), QStringLiteral("email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_note = new QPlainTextEdit;
    m_note->setFixedHeight(64);
    m_note->setStyleSheet(fieldStyle(QStringLiteral("QPlainTextEdit")));
    keepLabel(m_note, QStringLiteral("Ghi chú"));
    if (editing) {
        m_name->setText(editing->name);
        m_phone->setText(editing->phone.value_or(QString()));
    }
    for (QWidget *w : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_nameError), static_cast<QWidget *>(m_phone),
                       static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_note)})
        column()->addWidget(w);

    m_save = filledButton(customerSaveText(m_editing), Palette::loyaltyAccent);
    m_save->setIcon(MaterialIconView::icon(QStringLiteral("save"), Qt::white, 20));
    m_save->setIconSize(QSize(20, 20));
    if (m_editing) {
        auto *row = new QHBoxLayout;
        // Only the edit form has a delete button. The sheet deletes nothing itself: it emits
        // deleteRequested and leaves the asking and the deleting to whoever listens.
        m_delete = outlinedButton(QStringLiteral("Xoá"), Palette::error);
        m_delete->setIcon(MaterialIconView::icon(QStringLiteral("person_remove"), Palette::error, 18));
        m_delete->setIconSize(QSize(18, 18));
        m_delete->setObjectName(QStringLiteral("deleteCustomer"));
        connect(m_delete, &QPushButton::clicked, this, &CustomerFormSheet::deleteRequested);
        row->addWidget(m_delete);
        // The stretch of 1 gives the save button all the width the delete button leaves.
        row->addWidget(m_save, 1);
        column()->addLayout(row);
    } else {
        column()->addWidget(m_save);
    }
    // save() is a coroutine, while a clicked handler is a plain call that cannot wait for it;
    // detach() lets it run on by itself.
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("loyalty_screen")); });
}

// The flag, the enabled state, the caption and the ring change together here, for the start and
// the end of a save. Changing one of them elsewhere would let the button and m_saving disagree.
void CustomerFormSheet::setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? savingText() : customerSaveText(m_editing));
    // While saving, a small ring stands left of "Đang lưu..." in the icon's place.
    ButtonSpinner::setBusy(m_save, saving, Palette::white, 18, ButtonSpinner::Place::Icon);
}

// Sends the form through m_onSave. It does not close the sheet, not even on success; a sheet that
// is still up afterwards simply gets its button back.
QCoro::Task<> CustomerFormSheet::save() {
    // A second call while the first is still waiting ends here, so one form cannot send the same
    // customer twice at once.
    if (m_saving) co_return;
    // Trimmed first, so a name made only of spaces counts as blank.
    const bool blank = m_name->text().trimmed().isEmpty();
    // Runs for a good name too, since that is what clears the message left by an earlier refused
    // try.
    showError(m_nameError, m_name, blank ? QStringLiteral("Vui lòng nhập tên") : QString());
    if (blank) co_return;
    setSaving(true);
    // The texts are copied before the wait, so typing while the save runs does not change what is
    // being saved.
    CustomerFormInput input{m_name->text().trimmed(), m_phone->text().trimmed(), m_email->text().trimmed(),
                            m_note->toPlainText().trimmed()};
    // Taken before the co_await: the sheet may be destroyed while the coroutine is suspended, and
    // the guard has to be watching by then.
    const AwaitGuard guard(this);
    try {
        co_await m_onSave(std::move(input));
    } catch (...) {
        // The action reports its own failures; a stray one only ends the save.
    }
    // The order matters. stillShown() is a member call, so it may run only after the guard has
    // said that the sheet is still there.
    if (guard && stillShown()) setSaving(false);
}

// The head and the tiles are drawn once from the customer handed in and do not follow later
// changes. Only the history below them is tied to a provider and redrawn.
CustomerDetailSheet::CustomerDetailSheet(ProviderContainer &container, LoyaltyCustomerModel customer, QWidget *parent)
    : SheetPanel(parent), m_customer(std::move(customer)) {
    setObjectName(QStringLiteral("customerDetailSheet"));
    auto *head = new QHBoxLayout;
    head->addWidget(avatar(m_customer.name, 52, Palette::primary, Palette::brandNight));
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    who->addWidget(boldText(m_customer.name, TextSize::title));
    if (m_customer.phone) who->addWidget(secondaryText(*m_customer.phone, TextSize::label));
    head->addLayout(who, 1);
    m_edit = new QPushButton(QStringLiteral("✏️"));
    m_edit->setToolTip(QStringLiteral("Sửa thông tin"));
    m_edit->setAccessibleName(QStringLiteral("Sửa thông tin"));
    m_edit->setFixedSize(40, 40);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_LOYALTY_TINT "; border: none; border-radius: 20px; " THEME_FONT(SUBTITLE) " }"));
    // The detail sheet only passes the wish to edit on; it neither opens the form nor closes
    // itself here.
    connect(m_edit, &QPushButton::clicked, this, &CustomerDetailSheet::editRequested);
    head->addWidget(m_edit);
    auto *pts = new QVBoxLayout;
    pts->setSpacing(0);
    pts->addWidget(centred(QStringLiteral("⭐"), TextSize::subtitle));
    pts->addWidget(centred(loyalty::fmtWholePts(m_customer.loyaltyPts), TextSize::titleLarge, Palette::reward, true));
    pts->addWidget(centred(QStringLiteral("điểm"), TextSize::caption));
    head->addLayout(pts);
    column()->addLayout(head);

    auto *tiles = new QHBoxLayout;
    // The conversion to double is for display only; the model keeps its exact Decimal.
    tiles->addWidget(infoTile(QStringLiteral("Tổng chi"), loyalty::fmtShort(m_customer.totalSpent.toDouble()), QStringLiteral("💰")));
    tiles->addWidget(infoTile(QStringLiteral("Số lần"), QString::number(m_customer.visitCount), QStringLiteral("🧾")));
    tiles->addWidget(infoTile(QStringLiteral("Điểm tích"), loyalty::fmtWholePts(m_customer.loyaltyPts), QStringLiteral("⭐")));
    column()->addLayout(tiles);
    column()->addWidget(boldText(QStringLiteral("🕘  Lịch sử điểm"), TextSize::bodyLarge));

    // The message, the spinner and the row box share this place in the column. The view below and
    // showHistory() see to it that just one of them shows.
    m_historyMessage = secondaryText(QString(), TextSize::label);
    m_historyMessage->setAlignment(Qt::AlignCenter);
    column()->addWidget(m_historyMessage);
    m_historySpinner = centredSpinner(24);
    m_historySpinner->hide();
    column()->addWidget(m_historySpinner);
    m_history = new QWidget;
    m_historyRows = new QVBoxLayout(m_history);
    m_historyRows->setContentsMargins(0, 0, 0, 0);
    m_historyRows->setSpacing(6);
    column()->addWidget(m_history);

    // The id is copied into the builder, so the provider watched stays the same one for the life
    // of the sheet.
    const QString id = m_customer.id;
    // Made last, after the history widgets its builder works on.
    m_view = std::make_unique<ProviderView>(
        [this, id](Ref &ref) {
            // Watching, rather than reading once, is what ties the builder to this customer's
            // transactions, so a new state of them redraws the history.
            const AsyncValue<QList<LoyaltyTransactionModel>> &tx = ref.watch(loyaltyCustomerTxProvider(id));
            // Hidden up front for each state; the loading branch alone shows it again.
            m_historySpinner->hide();
            // A value is looked for before an error, so rows that are at hand stay on screen even
            // when the state carries an error as well.
            if (const auto *rows = tx.valueOrNull()) {
                showHistory(*rows);
            } else if (tx.hasError()) {
                // Rows of an earlier read go out of sight, so the error does not stand next to a
                // list that looks current.
                m_history->hide();
                m_historyMessage->setText(QStringLiteral("Lỗi: ") + errorText(tx.error()));
                m_historyMessage->show();
            } else {
                m_history->hide();
                m_historyMessage->hide();
                m_historySpinner->show();
            }
        },
        container);
}

// Defined here, where ProviderView is a complete type, as deleting one through a unique_ptr needs.
CustomerDetailSheet::~CustomerDetailSheet() = default;

// The texts of the last showHistory() call, one {heading, when, points} list per row in the order
// shown. The error and loading states leave them as they were.
QList<QStringList> CustomerDetailSheet::historyRows() const { return m_rowTexts; }

// Rebuilds the whole list, keeping the widgets and m_rowTexts in step: both are emptied first and
// then filled in the same loop.
void CustomerDetailSheet::showHistory(const QList<LoyaltyTransactionModel> &rows) {
    // Done before the test for an empty list, so a history that has become empty does not leave
    // its old rows behind.
    clearLayout(m_historyRows, ClearedWidgets::deletedNow);
    m_rowTexts.clear();
    if (rows.isEmpty()) {
        m_history->hide();
        m_historyMessage->setText(QStringLiteral("Chưa có lịch sử"));
        m_historyMessage->show();
        return;
    }
    m_historyMessage->hide();
    for (const LoyaltyTransactionModel &t : rows) {
        // Earned points decide the kind of the row. With ptsEarned 20 it reads "+20 pt" whatever
        // ptsUsed holds; with ptsEarned 0 and ptsUsed 50 it reads "-50 pt" in the other colour.
        const bool earned = t.ptsEarned > 0;
        const QColor color = earned ? Palette::reward : Palette::loyaltyAccent;
        // The stock heading stands in only for a missing note; a note that is present is shown as
        // it is, even if empty.
        const QString heading = t.note.value_or(earned ? QStringLiteral("Tích điểm") : QStringLiteral("Đổi điểm"));
        // A createdAt that cannot be parsed falls back to the present local time, so the row still
        // has a date to show.
        const QDateTime at = parseServerTime(t.createdAt).value_or(Clock::nowLocal());
        // Day and month carry no leading zero and the year is left out, while the time keeps two
        // digits: 5 March at 09:07 becomes "5/3 09:07".
        const QString when = QStringLiteral("%1/%2 %3").arg(at.date().day()).arg(at.date().month()).arg(at.toString(QStringLiteral("HH:mm")));
        const QString points = (earned ? QStringLiteral("+") + loyalty::fmtWholePts(t.ptsEarned)
                                       : QStringLiteral("-") + loyalty::fmtWholePts(t.ptsUsed)) +
                               QStringLiteral(" pt");
        // The points text uses a plain hyphen, whereas the tinted square below draws the longer
        // minus sign. Code comparing these texts has to expect the hyphen.
        m_rowTexts << QStringList{heading, when, points};
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->addWidget(tintedSquare(earned ? QStringLiteral("+") : QStringLiteral("−"), color, 32));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(boldText(heading, TextSize::label));
        texts->addWidget(secondaryText(when, TextSize::caption));
        h->addLayout(texts, 1);
        h->addWidget(coloredText(points, color, TextSize::label, true));
        m_historyRows->addWidget(row);
    }
    m_history->show();
}

// --- the customer picker -----------------------------------------------------------------------

CustomerPickerSheet::CustomerPickerSheet(QList<LoyaltyCustomerModel> customers, QWidget *parent)
    : SheetPanel(parent), m_customers(std::move(customers)) {
    // The sheet works on its own list of customers and builds a row for each of them once;
    // searching afterwards only hides and shows rows.
    setObjectName(QStringLiteral("customerPickerSheet"));
    setDraggable(0.7, 0.7, 0.7);
    column()->addWidget(title(QStringLiteral("Chọn khách để nạp ví")));
    m_search = formField(QStringLiteral("Tên hoặc số điện thoại"));
    column()->addWidget(m_search);
    m_empty = secondaryText(QStringLiteral("Không có khách phù hợp — thêm khách ở tab Khách hàng trước."), TextSize::label);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    column()->addWidget(m_empty);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // Rows are added in the order of m_customers, one for one, so m_rows[i] belongs to
    // m_customers[i]. filter(), listedNames() and rowOf() rely on that pairing; skipping or
    // sorting a row here would break all three.
    for (const LoyaltyCustomerModel &c : m_customers) {
        auto *row = new QPushButton;
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(52);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-bottom: 1px solid #EEE; }"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(boldText(c.name, TextSize::body));
        texts->addWidget(secondaryText(c.phone.value_or(QString()), TextSize::small));
        h->addLayout(texts, 1);
        h->addWidget(coloredText(loyalty::fmtMoney(c.walletTotal().toDouble()), Palette::success, TextSize::label, true));
        connect(row, &QPushButton::clicked, this, [this, c] {
            // Copied out of the lambda before closeSheet(), so the value emitted does not depend
            // on the row and its connection outliving the closing.
            const LoyaltyCustomerModel chosen = c;
            // Closing comes before the signal, so a listener that opens the next sheet runs when
            // this one has already been told to close.
            closeSheet();
            Q_EMIT picked(chosen);
        });
        rows->addWidget(row);
        m_rows << row;
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // sheet.
    rows->addStretch();
    auto *scroll = new QScrollArea;
    // Lets the list follow the width of the viewport; without it the rows would keep their own
    // size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    column()->addWidget(scroll, 1);
    connect(m_search, &QLineEdit::textChanged, this, &CustomerPickerSheet::filter);
    // No text has changed yet, so the filter is run by hand once. It settles the "no match" line,
    // which shows at once when there are no customers at all.
    filter();
    m_search->setFocus();
}

// A blank query keeps everyone; otherwise the name or the phone number has to match. It runs on
// each change of the text and goes through the whole list.
void CustomerPickerSheet::filter() {
    const QString q = m_search->text().trimmed();
    int shown = 0;
    for (qsizetype i = 0; i < m_customers.size(); ++i) {
        const LoyaltyCustomerModel &c = m_customers.at(i);
        const bool match = q.isEmpty() || containsSearch(c.name, q) || loyalty::phoneMatches(c.phone, q);
        m_rows.at(i)->setVisible(match);
        // A bool adds as 0 or 1, so this counts the rows kept.
        shown += match;
    }
    m_empty->setVisible(shown == 0);
}

// Asks isHidden() rather than isVisible(): the latter is false for each row while the sheet itself
// is not on screen, whereas isHidden() tells what the filter decided.
QStringList CustomerPickerSheet::listedNames() const {
    QStringList out;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (!m_rows.at(i)->isHidden()) out << m_customers.at(i).name;
    return out;
}

// With two customers of the same name the earlier shown row wins. A name that is unknown or
// filtered out gives nullptr.
QPushButton *CustomerPickerSheet::rowOf(const QString &name) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_customers.at(i).name == name && !m_rows.at(i)->isHidden()) return m_rows.at(i);
    return nullptr;
}

// --- the top-up sheet --------------------------------------------------------------------------

TopUpSheet::TopUpSheet(LoyaltyCustomerModel customer, QList<TopupPackageModel> packages, QString key, Submit onSubmit,
                       QWidget *parent)
    : SheetPanel(parent), m_customer(std::move(customer)), m_packages(std::move(packages)), m_key(std::move(key)),
      m_onSubmit(std::move(onSubmit)) {
    // Nothing here fills in texts that depend on the amount; the widgets are made bare and the
    // refresh() at the end gives them their first state.
    setObjectName(QStringLiteral("topUpSheet"));
    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("👛"), TextSize::headlineLarge));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title(QStringLiteral("Nạp tiền — ") + m_customer.name));
    // The bonus part is added only when there is one, so a customer without it sees a single sum.
    QString balance = QStringLiteral("Số dư hiện tại: ") + loyalty::fmtMoney(m_customer.realBalance.toDouble());
    if (m_customer.bonusBalance > 0)
        balance += QStringLiteral(" + ") + loyalty::fmtMoney(m_customer.bonusBalance.toDouble()) + QStringLiteral(" bonus");
    titles->addWidget(secondaryText(balance, TextSize::label));
    head->addLayout(titles, 1);
    column()->addLayout(head);

    column()->addWidget(boldText(QStringLiteral("Số tiền nạp:"), TextSize::body));
    m_amount = formField(QStringLiteral("Nhập số tiền (VD: 500000)"));
    // A hint for on-screen keyboards only. It does not stop other characters from a hardware
    // keyboard, so the text still goes through loyalty::enteredAmount().
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(m_amount, 1);
    amountRow->addWidget(boldText(QStringLiteral("đ"), TextSize::bodyLarge));
    column()->addLayout(amountRow);
    m_packageLine = coloredText(QString(), Palette::loyaltyAccent, TextSize::label, true);
    m_packageLine->setWordWrap(true);
    column()->addWidget(m_packageLine);

    m_quick = new QWidget;
    auto *quick = new QVBoxLayout(m_quick);
    quick->setContentsMargins(0, 0, 0, 0);
    quick->addWidget(secondaryText(QStringLiteral("Gợi ý nhanh:"), TextSize::label));
    // One row of package chips that scrolls sideways.
    const SidewaysRow chips = makeSidewaysRow("topUpPackageRow");
    // One chip per package in list order: refresh() pairs m_packageChips[i] with m_packages[i].
    for (const TopupPackageModel &p : m_packages) {
        auto *chip = new ChoiceChip(p.name + QStringLiteral(" +") + loyalty::fmtWholePts(p.bonusPct) + QStringLiteral("%"), Palette::loyaltyAccent);
        // A chip does not choose a package directly. It writes the package's minimum into the
        // amount field, and the change of text makes refresh() work out which package applies and
        // mark its chip. The minimum is captured by value because the loop's reference is gone by
        // the time of the click.
        connect(chip, &QAbstractButton::clicked, this, [this, min = p.minAmount] { m_amount->setText(min.toString()); });
        chips.row->addWidget(chip);
        m_packageChips << chip;
    }
    fitSidewaysRow(chips);
    quick->addWidget(chips.area);
    column()->addWidget(m_quick);

    m_monthsRow = new QWidget;
    auto *months = new QHBoxLayout(m_monthsRow);
    months->setContentsMargins(0, 0, 0, 0);
    months->addWidget(secondaryText(QStringLiteral("Thời hạn bonus:"), TextSize::label));
    m_months = new QComboBox;
    // The number is the term in months kept as item data; 0 stands for no time limit, which
    // submit() turns into an empty optional.
    for (const auto &[value, label] : {std::pair{6, "6 tháng"}, {12, "12 tháng"}, {24, "2 năm"}, {0, "Không hạn"}})
        m_months->addItem(QString::fromUtf8(label), value);
    // Index 1 is the 12-month entry. The activated signal comes only from the user's own choice,
    // so this call does not write m_bonusMonths; its starting value has to agree with the entry
    // preselected here.
    m_months->setCurrentIndex(1);
    connect(m_months, &QComboBox::activated, this, [this](int index) { m_bonusMonths = m_months->itemData(index).toInt(); });
    months->addWidget(m_months);
    months->addStretch();
    column()->addWidget(m_monthsRow);

    column()->addWidget(secondaryText(QStringLiteral("Khách trả bằng:"), TextSize::label));
    auto *funds = new QHBoxLayout;
    m_cash = new ChoiceChip(QStringLiteral("Tiền mặt"), Palette::success);
    m_bank = new ChoiceChip(QStringLiteral("Chuyển khoản"), Palette::success);
    for (ChoiceChip *chip : {m_cash, m_bank}) {
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            // The chosen fund is kept as a string and handed to the callback as it is, so these
            // two values are part of the contract with it.
            m_fund = chip == m_cash ? QStringLiteral("cash") : QStringLiteral("bank");
            refresh();
        });
        funds->addWidget(chip);
    }
    funds->addStretch();
    column()->addLayout(funds);

    m_summary = new QLabel;
    // refresh() fills this label with an HTML table, so the format is set outright rather than
    // left to Qt's detection.
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setStyleSheet(QStringLiteral("background: " THEME_LOYALTY_TINT "; border-radius: 10px; padding: 10px; " THEME_FONT(BODY)));
    column()->addWidget(m_summary);
    m_error = new QLabel;
    m_error->setWordWrap(true);
    m_error->setStyleSheet(
        QStringLiteral("background: " THEME_ERROR_TINT "; color: " THEME_ERROR "; border: 1px solid " THEME_ERROR_BORDER "; border-radius: 8px; padding: 8px;"));
    column()->addWidget(m_error);
    m_confirm = filledButton(QString(), Palette::loyaltyAccent);
    m_confirm->setObjectName(QStringLiteral("confirmTopUp"));
    column()->addWidget(m_confirm);

    connect(m_amount, &QLineEdit::textChanged, this, &TopUpSheet::refresh);
    connect(m_confirm, &QPushButton::clicked, this, [this] { detach(submit(), QStringLiteral("loyalty_screen")); });
    // Brings the fresh widgets in line with an empty amount: the package line, term row and
    // summary are hidden and the confirm button is disabled.
    refresh();
    m_amount->setFocus();
}

// Parsed from the field on each call and not stored, so refresh() and submit() cannot work from a
// stale amount.
Decimal TopUpSheet::enteredAmount() const { return loyalty::enteredAmount(m_amount->text()); }
Decimal TopUpSheet::bonusAmount() const { return loyalty::bonusAmount(m_packages, enteredAmount()); }

// Any value other than "bank" gives the cash chip.
ChoiceChip *TopUpSheet::fundChip(const QString &fund) const { return fund == QLatin1String("bank") ? m_bank : m_cash; }

// The one place that turns the state (amount text, m_fund, m_submitting, m_errorText) into
// widgets. Whoever changes one of these members calls it afterwards; it can be run as often as
// needed.
void TopUpSheet::refresh() {
    const Decimal amount = enteredAmount();
    const std::optional<TopupPackageModel> pkg = loyalty::applicablePackage(m_packages, amount);
    const Decimal bonus = bonusAmount();
    // Three cases: a package applies and is named with its percentage; there are no packages; or
    // the amount is below what earns a bonus. The last names the minimum of the first package, so
    // the list has to come with the lowest minimum first for that sum to be the nearest goal.
    if (amount > 0) {
        if (pkg)
            m_packageLine->setText(QStringLiteral("Áp dụng: ") + pkg->name + QStringLiteral(" (+") + loyalty::fmtWholePts(pkg->bonusPct) +
                                   QStringLiteral("% thưởng)"));
        else if (m_packages.isEmpty())
            m_packageLine->setText(QStringLiteral("Chưa có gói nào — nạp không có bonus"));
        else
            m_packageLine->setText(QStringLiteral("Nạp từ ") + loyalty::fmtMoney(m_packages.first().minAmount.toDouble()) +
                                   QStringLiteral(" mới có bonus"));
    }
    // With no amount the line keeps its old text but is hidden, so the text need not be cleared.
    m_packageLine->setVisible(amount > 0);
    m_quick->setVisible(!m_packages.isEmpty());
    // Compared by id. When no package applies, the test fails for each chip and none stays marked.
    for (qsizetype i = 0; i < m_packages.size(); ++i)
        m_packageChips.at(i)->setSelected(pkg && pkg->id == m_packages.at(i).id);
    // The term concerns the bonus alone, so without a bonus there is nothing to ask.
    m_monthsRow->setVisible(bonus > 0);
    m_cash->setSelected(m_fund == QLatin1String("cash"));
    m_bank->setSelected(m_fund == QLatin1String("bank"));
    m_cash->setEnabled(!m_submitting);
    m_bank->setEnabled(!m_submitting);
    if (amount > 0) {
        QString html = QStringLiteral("<table width='100%'><tr><td>Khách trả:</td><td align='right'><b>%1</b></td></tr>")
                           .arg(loyalty::fmtMoney(amount.toDouble()));
        if (bonus > 0)
            html += QStringLiteral("<tr><td>Thưởng tặng:</td><td align='right' style='color:" THEME_REWARD "'><b>+%1</b></td></tr>")
                        .arg(loyalty::fmtMoney(bonus.toDouble()));
        // The usable total is payment plus bonus: 500000 paid with a bonus of 75000 shows 575000.
        // The sum is made in Decimal and turned into a double only for the text.
        html += QStringLiteral("<tr><td colspan='2'><hr/></td></tr><tr><td>Tổng dùng được:</td>"
                               "<td align='right' style='color:" THEME_LOYALTY_ACCENT "'><b>%1</b></td></tr></table>")
                    .arg(loyalty::fmtMoney((amount + bonus).toDouble()));
        m_summary->setText(html);
    }
    m_summary->setVisible(amount > 0);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    m_confirm->setEnabled(amount > 0 && !m_submitting);
    // The busy look is taken off before the caption is written and put back afterwards if a
    // submission is running, so the caption is set on a button in its normal state.
    ButtonSpinner::setBusy(m_confirm, false);
    m_confirm->setText(amount > 0 ? QStringLiteral("Xác nhận nạp ") + loyalty::fmtMoney(amount.toDouble())
                                  : QStringLiteral("Chọn gói hoặc nhập số tiền"));
    ButtonSpinner::setBusy(m_confirm, m_submitting);
    // There may be no host, as in the constructor's first refresh(), hence the test. The hold
    // follows m_submitting and is let go by the refresh() that ends the submission.
    if (BottomSheetHost *h = host()) h->setHeld(m_submitting);
    // Rows have come and gone, so the size the sheet asks for may differ; this tells the layout
    // around it to ask again.
    updateGeometry();
}

// Hands the top-up to m_onSubmit and shows the text it returns, if any, in the error box. Like the
// other saves it does not close the sheet itself.
QCoro::Task<> TopUpSheet::submit() {
    const Decimal amount = enteredAmount();
    // Repeats the conditions under which the button is disabled, so a call that does not come from
    // the button is held to them too.
    if (amount <= 0 || m_submitting) co_return;
    m_submitting = true;
    // The message of the last try goes before the refresh(), so it is not shown while the new one
    // runs.
    m_errorText.reset();
    refresh();
    const Decimal bonus = bonusAmount();
    // A term is passed only with a bonus and a limit. A bonus of 75000 with 12 chosen gives 12;
    // the same bonus with 0, or no bonus at all, gives an empty optional.
    const std::optional<int> months = bonus > 0 && m_bonusMonths >= 1 ? std::optional<int>(m_bonusMonths) : std::nullopt;
    const AwaitGuard guard(this);
    std::optional<QString> message;
    bool failed = false;
    try {
        // The key belongs to the sheet and not to the click: a second try after a failure carries
        // the same m_key as the first.
        message = co_await m_onSubmit(amount, bonus, months, m_fund, m_key);
    } catch (...) {
        failed = true;
    }
    // Checked before any member is touched, as the lines below write to the sheet.
    if (!guard || !stillShown()) co_return;
    m_submitting = false;
    // An empty optional hides the error box. A callback that throws leaves no text, and the button
    // then simply works again.
    m_errorText = failed ? std::nullopt : message;
    refresh();
}

// --- packages ----------------------------------------------------------------------------------

PackageEditSheet::PackageEditSheet(std::optional<TopupPackageModel> package, QString newId, Save onSave, QWidget *parent)
    : SheetPanel(parent), m_package(std::move(package)), m_newId(std::move(newId)), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("packageEditSheet"));
    column()->addWidget(title(m_package ? QStringLiteral("Sửa gói nạp") : QStringLiteral("Thêm gói nạp mới")));
    m_name = formField(QStringLiteral("Tên gói (VD: Gói Vàng)"));
    column()->addWidget(m_name);
    auto *row = new QHBoxLayout;
    m_amount = formField(QStringLiteral("VD: 500000"));
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    m_pct = formField(QStringLiteral("VD: 15"));
    m_pct->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *amountCol = new QVBoxLayout;
    amountCol->addWidget(secondaryText(QStringLiteral("Nạp từ (đ)"), TextSize::small));
    amountCol->addWidget(m_amount);
    auto *pctCol = new QVBoxLayout;
    pctCol->addWidget(secondaryText(QStringLiteral("% Bonus"), TextSize::small));
    auto *pctRow = new QHBoxLayout;
    pctRow->addWidget(m_pct, 1);
    pctRow->addWidget(boldText(QStringLiteral("%"), TextSize::body));
    pctCol->addLayout(pctRow);
    row->addLayout(amountCol, 1);
    row->addLayout(pctCol, 1);
    column()->addLayout(row);
    // The texts come from the counterparts of the functions save() reads them back with; change
    // the two sides together, or an untouched package may not read back as it was.
    if (m_package) {
        m_name->setText(m_package->name);
        m_amount->setText(loyalty::packageMinimumText(m_package->minAmount));
        m_pct->setText(loyalty::packagePercentText(m_package->bonusPct));
    }
    m_save = filledButton(m_package ? QStringLiteral("Lưu thay đổi") : QStringLiteral("Thêm gói"), Palette::loyaltyAccent);
    column()->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("loyalty_screen")); });
}

// Builds the package from the fields and passes it to m_onSave, for a new package and an edited
// one alike.
QCoro::Task<> PackageEditSheet::save() {
    if (m_saving) co_return;
    const QString name = m_name->text().trimmed();
    const Decimal minimum = loyalty::packageMinimumOf(m_amount->text());
    const Decimal pct = loyalty::packagePercentOf(m_pct->text());
    // Needs a name and two numbers above zero. The test stands before m_saving is set, so a
    // refused click leaves the button usable.
    if (name.isEmpty() || minimum <= 0 || pct <= 0) co_return;
    m_saving = true;
    m_save->setEnabled(false);
    ButtonSpinner::setBusy(m_save, true);
    // An edited package keeps its id and sort order. A new one takes the id given to the sheet,
    // the same for each retry, and sort order 0. Either way it is saved as active.
    TopupPackageModel p;
    p.id = m_package ? m_package->id : m_newId;
    p.name = name;
    p.minAmount = minimum;
    p.bonusPct = pct;
    p.isActive = true;
    p.sortOrder = m_package ? m_package->sortOrder : 0;
    const AwaitGuard guard(this);
    try {
        co_await m_onSave(p);
    } catch (...) {
        // The sheet stays open with its entries; its button works again.
    }
    // Reached after success and failure alike, so a sheet that is still open can be used again in
    // both cases.
    if (!guard || !stillShown()) co_return;
    m_saving = false;
    m_save->setEnabled(true);
    ButtonSpinner::setBusy(m_save, false);
}

// --- rewards -----------------------------------------------------------------------------------

AddRewardSheet::AddRewardSheet(Save onSave, QWidget *parent) : SheetPanel(parent), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("addRewardSheet"));
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("rewardSheetHeader"));
    band->setStyleSheet(QStringLiteral("QFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_LOYALTY_ACCENT ", stop:1 " THEME_LOYALTY_DEEP ");"
                                       " border-radius: 14px; }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 12, 14, 12);
    bandRow->addWidget(iconLabel(QStringLiteral("🎁"), TextSize::headlineLarge));
    auto *t = new QLabel(QStringLiteral("Thêm phần thưởng"));
    t->setStyleSheet(QStringLiteral("color: white; " THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) " background: transparent;"));
    bandRow->addWidget(t, 1);
    m_preview = new QLabel;
    m_preview->setStyleSheet(
        QStringLiteral("background: " THEME_REWARD "; color: white; border-radius: 10px; padding: 3px 10px; font-weight: 700;"));
    m_preview->hide();
    bandRow->addWidget(m_preview);
    column()->addWidget(band);
    // Below the header the sheet scrolls; the header stays.
    QVBoxLayout *body = addScrollingBody();

    body->addWidget(secondaryText(QStringLiteral("Chọn mẫu nhanh:"), TextSize::label));
    auto *presetBox = new QWidget;
    auto *presets = new FlowLayout(presetBox);
    // Name and points of the quick presets. Each only fills the two fields, which the user can
    // still change before saving.
    const struct {
        const char16_t *label;
        int pts;
    } kPresets[] = {{u"☕ Cà phê miễn phí", 50},
                    {u"🥤 Nước uống miễn phí", 30},
                    {u"🎁 Giảm 10%", 100},
                    {u"🍜 Phần ăn miễn phí", 200},
                    {u"🎂 Bánh sinh nhật", 150}};
    for (const auto &p : kPresets) {
        auto *chip = new QPushButton(QString::fromUtf16(p.label));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_LOYALTY_TINT "; color: " THEME_LOYALTY_DEEP "; border: 1px solid " THEME_LOYALTY_CHIP_BORDER ";"
                                           " border-radius: 14px; padding: 5px 12px; " THEME_FONT(LABEL) " }"));
        // Label and points are captured by value because the table is local to the constructor.
        // The fields are created further down, which is fine as the lambda runs only on a click.
        // The 100-point preset, for example, writes "100" and so sets off the preview below.
        connect(chip, &QPushButton::clicked, this, [this, label = QString::fromUtf16(p.label), pts = p.pts] {
            m_name->setText(label);
            m_points->setText(QString::number(pts));
        });
        presets->addWidget(chip);
        m_templates << chip;
    }
    body->addWidget(presetBox);
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #EEE;"));
    body->addWidget(rule);

    m_name = labelledField(QStringLiteral("Tên phần thưởng *"), QStringLiteral("card_giftcard"));
    m_nameError = fieldError();
    m_points = labelledField(QStringLiteral("Điểm yêu cầu *"), QStringLiteral("stars"));
    m_points->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_pointsError = fieldError();
    // Two lines high; a longer description scrolls inside.
    m_description = new QPlainTextEdit;
    m_description->setObjectName(QStringLiteral("rewardDescription"));
    // Tab would otherwise type a tab character into the description and keep the keyboard from
    // moving on to the save button.
    m_description->setTabChangesFocus(true);
    m_description->setStyleSheet(fieldStyle(QStringLiteral("QPlainTextEdit")));
    keepLabel(m_description, QStringLiteral("Mô tả (tuỳ chọn)"));
    m_description->setFixedHeight(64);  // two lines of 14 px type inside the padding
    for (QWidget *w : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_nameError), static_cast<QWidget *>(m_points),
                       static_cast<QWidget *>(m_pointsError), static_cast<QWidget *>(m_description)})
        body->addWidget(w);
    m_save = filledButton(QStringLiteral("+  Thêm phần thưởng"), Palette::loyaltyAccent);
    body->addWidget(m_save);

    // Reads the text just as save() does, so a visible preview means the points will be accepted:
    // "150" shows "150 điểm", while "abc" counts as zero and hides it.
    connect(m_points, &QLineEdit::textChanged, this, [this](const QString &text) {
        const Decimal pts = Decimal::parse(text.trimmed()).value_or(Decimal());
        m_preview->setText(loyalty::fmtWholePts(pts) + QStringLiteral(" điểm"));
        m_preview->setVisible(pts > 0);
    });
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("loyalty_screen")); });
}

// The idle caption has to match the one given in the constructor, or the button would read
// differently after a failed save.
void AddRewardSheet::setSaving(bool saving) {
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_save->setText(saving ? savingText() : QStringLiteral("+  Thêm phần thưởng"));
}

QCoro::Task<> AddRewardSheet::save() {
    if (m_saving) co_return;
    const bool blank = m_name->text().trimmed().isEmpty();
    const std::optional<Decimal> pts = Decimal::parse(m_points->text().trimmed());
    // The empty case is tested first; only then may the optional be read.
    const bool badPoints = !pts || *pts <= 0;
    // Both fields are checked before the return, so two mistakes show together and a corrected
    // field loses its message even while the other is still wrong.
    showError(m_nameError, m_name, blank ? QStringLiteral("Vui lòng nhập tên") : QString());
    showError(m_pointsError, m_points, badPoints ? QStringLiteral("Nhập điểm > 0") : QString());
    if (blank || badPoints) co_return;
    setSaving(true);
    // Both texts are taken before the wait; later typing does not reach the reward being saved.
    const QString name = m_name->text().trimmed();
    const QString description = m_description->toPlainText().trimmed();
    const AwaitGuard guard(this);
    try {
        co_await m_onSave(name, *pts, description);
    } catch (...) {
        // The action reports its own failures.
    }
    // A sheet the callback has closed is left alone; one that is still open keeps its entries and
    // can be sent again.
    if (guard && stillShown()) setSaving(false);
}
