/*
 * Holds the collapsible settings cards of QR ordering: the account for counter transfers and the
 * custom ordering domain. Both sections save along the same path: read and check the inputs, lock
 * the controls, hand a change function to the update callback, await its answer, then unlock, show
 * a snack bar and emit saveFinished. The change is a function over the settings and not a finished
 * copy, so a section replaces only its own fields in whatever settings it is given. As the widget
 * can be destroyed during the wait, a guard is tested before any member is used again.
 */
#include "modules/qr_order/screens/tabs/qr_settings_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/await_guard.h"
#include "modules/qr_order/screens/tabs/qr_style.h"
#include "modules/qr_order/services/qr_url_builder.h"
#include "core/services/vietqr_service.h"
#include "core/utils/async_tools.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/snack_bar.h"

namespace {

// Starts hidden, so an input without an error takes no extra room; setError shows it when needed.
QLabel *errorLabel(QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: " THEME_ERROR_BRIGHT "; " THEME_FONT(SMALL)));
    l->hide();
    return l;
}

// The presence of a text decides visibility, so nullopt both clears and hides an earlier error.
void setError(QLabel *label, const std::optional<QString> &text) {
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

QLabel *fieldLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #555; " THEME_FONT(LABEL)));
    return l;
}

// The filled style marks the saving action, while the plain one has neither fill nor border and
// suits the side actions of the domain row.
QPushButton *sectionButton(const QString &text, const QString &name, bool filled, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                             " padding: 0 16px; min-height: 38px; font-weight: bold; }"
                                             "QPushButton:disabled { background: " THEME_VIOLET_DISABLED_FILL "; }")
                                  .arg(QStringLiteral(THEME_VIOLET))
                            : QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                             " padding: 0 10px; min-height: 38px; }"
                                             "QPushButton:disabled { color: " THEME_GREY_DISABLED_TEXT "; }")
                                  .arg(QStringLiteral(THEME_VIOLET)));
    return b;
}

}  // namespace

// Collapsible card -------------------------------------------------------------------------------

QrCollapsibleCard::QrCollapsibleCard(const QString &glyph, const QString &title, QWidget *parent)
    : QFrame(parent), m_header(new QPushButton(this)), m_subtitle(new QLabel(this)), m_body(new QWidget(this)),
      m_bodyLayout(new QVBoxLayout(m_body)) {
    // The style is bound to this object name, so the border does not spread to the frames and
    // labels inside the card.
    setObjectName(QStringLiteral("qrSectionCard"));
    setStyleSheet(QStringLiteral("#qrSectionCard { background: white; border: 1px solid " THEME_INACTIVE_MARK "; border-radius: 12px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 10);
    layout->setSpacing(4);
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setText(glyph + QStringLiteral("  ") + title);
    m_header->setCheckable(true);
    m_header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: none;"
                                           " font-weight: bold; " THEME_FONT(BODY_LARGE) " color: #222; min-height: 34px; }"));
    m_subtitle->setObjectName(QStringLiteral("sectionSubtitle"));
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_header);
    layout->addWidget(m_subtitle);
    m_bodyLayout->setContentsMargins(0, 8, 0, 0);
    m_bodyLayout->setSpacing(6);
    layout->addWidget(m_body);
    // Taller than its rows (a window of its own), the card keeps them together at the top.
    layout->addStretch(1);
    // The header starts unchecked and the body hidden, so the two agree from the beginning. From
    // here on the checked state of the header is the only record of whether the card is open, and
    // the body follows it through toggled.
    m_body->hide();
    connect(m_header, &QPushButton::toggled, this, [this](bool on) { m_body->setVisible(on); });
}

// Text and colour are set together, so a subtitle turned red for an error returns to grey with the
// next normal one.
void QrCollapsibleCard::setSubtitle(const QString &text, const QColor &color) {
    m_subtitle->setText(text);
    m_subtitle->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT(LABEL)).arg(color.name()));
}

QString QrCollapsibleCard::subtitle() const { return m_subtitle->text(); }

// Goes through the header button, whose toggled signal shows or hides the body. Setting the state
// it already has emits nothing and changes nothing.
void QrCollapsibleCard::setExpanded(bool expanded) { m_header->setChecked(expanded); }

bool QrCollapsibleCard::isExpanded() const { return m_header->isChecked(); }

// Transfer account -------------------------------------------------------------------------------

QrTransferCheck QrTransferCheck::of(const std::optional<QString> &bin, const QString &accountNo,
                                    const QString &accountName) {
    // Checks the length as well as the digits: 12345 is refused for having five, 123456 passes.
    // Being static, the pattern is compiled once.
    static const QRegularExpression digits(QStringLiteral("^\\d{6,19}$"));
    QrTransferCheck check;
    // The bank is required in every case and must be one the service knows, so a missing choice
    // and an unknown code give the same message.
    if (!bin || !VietQrService::findByBin(bin)) check.bank = QStringLiteral("Vui lòng chọn ngân hàng trong danh sách");
    const QString number = accountNo.trimmed();
    // Only ASCII digits: \d would also take other scripts' digits.
    bool ascii = true;
    for (QChar c : number) ascii = ascii && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // An empty number is accepted, and then the holder is not asked for either. With a number
    // present the holder becomes required, so "0123456789" with a blank name yields only the name
    // error.
    if (!number.isEmpty() && (!ascii || !digits.match(number).hasMatch()))
        check.accountNo = QStringLiteral("Số tài khoản gồm 6-19 chữ số");
    if (!number.isEmpty() && accountName.trimmed().isEmpty())
        check.accountName = QStringLiteral("Nhập tên chủ tài khoản");
    return check;
}

QrTransferSection::QrTransferSection(const QrOrderSettingsModel &settings, QrSettingsUpdate update, QWidget *parent)
    : QrCollapsibleCard(QStringLiteral("🏦"), QStringLiteral("Chuyển khoản tại quầy"), parent), m_update(std::move(update)) {
    setSubtitle(QStringLiteral("Tài khoản nhận tiền khi khách mang đi chuyển khoản (VietQR)"), Palette::greyText);
    // The layout belongs to the card's inner body widget, so this is the parent that folds away
    // with it. Fields parented to the card itself would not be owned by the part that opens and
    // closes.
    QWidget *host = body()->parentWidget();

    body()->addWidget(fieldLabel(QStringLiteral("Ngân hàng nhận tiền"), host));
    m_bank = new QComboBox(host);
    m_bank->setObjectName(QStringLiteral("bankPicker"));
    // The bank code travels as item data beside the visible name, and both the preselection and
    // save work with that code.
    for (const VietQrBank &bank : VietQrService::banks()) m_bank->addItem(bank.name, bank.bin);
    const std::optional<VietQrBank> stored = VietQrService::findByBin(settings.transferBankBin);
    // Filling an empty combo box selects its first entry, so -1 has to be set explicitly when no
    // known bank is stored. Otherwise the first bank would look chosen and could be saved by
    // accident.
    m_bank->setCurrentIndex(stored ? m_bank->findData(stored->bin) : -1);
    m_bank->setPlaceholderText(QStringLiteral("Chọn ngân hàng"));
    body()->addWidget(m_bank);
    m_bankError = errorLabel(host);
    body()->addWidget(m_bankError);

    body()->addWidget(fieldLabel(QStringLiteral("Số tài khoản"), host));
    m_accountNo = new QLineEdit(settings.transferAccountNo, host);
    m_accountNo->setObjectName(QStringLiteral("accountNo"));
    m_accountNo->setInputMethodHints(Qt::ImhDigitsOnly);
    body()->addWidget(m_accountNo);
    m_accountNoError = errorLabel(host);
    body()->addWidget(m_accountNoError);

    body()->addWidget(fieldLabel(QStringLiteral("Tên chủ tài khoản"), host));
    m_accountName = new QLineEdit(settings.transferAccountName, host);
    m_accountName->setObjectName(QStringLiteral("accountName"));
    m_accountName->setPlaceholderText(QStringLiteral("NGUYEN VAN A"));
    m_accountName->setInputMethodHints(Qt::ImhUppercaseOnly);
    // textEdited fires for typing but not for setText, so writing the capitals back does not call
    // this handler again. setText moves the cursor to the end, hence the position is noted first
    // and restored; without that, editing in the middle of a name would jump.
    connect(m_accountName, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int cursor = m_accountName->cursorPosition();
        m_accountName->setText(upper);
        m_accountName->setCursorPosition(cursor);
    });
    body()->addWidget(m_accountName);
    m_accountNameError = errorLabel(host);
    body()->addWidget(m_accountNameError);

    m_save = sectionButton(QStringLiteral("Lưu"), QStringLiteral("transferSave"), true, host);
    setButtonIcon(m_save, QStringLiteral("save"), Qt::white, 18);
    // Fixes the width measured with icon and label, so the button does not shrink when the spinner
    // takes their place.
    m_save->setMinimumWidth(m_save->sizeHint().width());
    // While saving, a small spinner in place of the icon and the label.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_save);
    body()->addLayout(row);
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("QrTransfer")); });
}

// Passes on all three results, also the empty ones, so messages from an earlier attempt disappear
// once their field is right.
void QrTransferSection::showErrors(const QrTransferCheck &check) {
    setError(m_bankError, check.bank);
    setError(m_accountNoError, check.accountNo);
    setError(m_accountNameError, check.accountName);
}

void QrTransferSection::setSaving(bool saving) {
    m_saving = saving;
    m_bank->setEnabled(!saving);
    m_accountNo->setEnabled(!saving);
    m_accountName->setEnabled(!saving);
    m_save->setEnabled(!saving);
    // The spinner is taken off before the label and icon are set and put on last if saving begins.
    // Both directions thus start from the same plain button.
    ButtonSpinner::setBusy(m_save, false);
    m_save->setText(QStringLiteral("Lưu"));
    setButtonIcon(m_save, QStringLiteral("save"), Qt::white, 18);
    ButtonSpinner::setBusy(m_save, saving);
}

// Returns early, without a signal, when a save is already running or a check fails; listeners of
// saveFinished hear only of attempts that got past the checks.
QCoro::Task<> QrTransferSection::save() {
    if (m_saving) co_return;
    const std::optional<QString> bin =
        m_bank->currentIndex() >= 0 ? std::optional(m_bank->currentData().toString()) : std::nullopt;
    const QrTransferCheck check = QrTransferCheck::of(bin, m_accountNo->text(), m_accountName->text());
    showErrors(check);
    if (!check.ok()) co_return;
    // ok() implies that a bank was found, and so that bin holds a value.
    const QString chosenBin = *bin;
    const QString number = m_accountNo->text().trimmed();
    const QString holder = m_accountName->text().trimmed().toUpper();
    setSaving(true);
    const AwaitGuard guard(this);
    // The values are captured by copy, since the function may run after the inputs have changed.
    // The first argument is the custom domain, left as nullopt because this section does not edit
    // it.
    const QrSettingsChange change = [chosenBin, number, holder](QrOrderSettingsModel s) {
        return s.copyWith(std::nullopt, chosenBin, number, holder);
    };
    bool saved = false;
    if (m_update) {
        // Held in a local, the task lives in the coroutine frame for as long as it is awaited.
        // Without an update callback, saved stays false and the failure message is shown.
        QCoro::Task<bool> task = m_update(change);
        saved = co_await task;
    }
    // The section may have been deleted during the wait, so nothing below may run unless the guard
    // still holds.
    if (!guard) co_return;
    setSaving(false);
    if (saved)
        SnackBar::show(this, QStringLiteral("Đã lưu thông tin chuyển khoản."));
    else
        SnackBar::show(this, QStringLiteral("Không lưu được thông tin chuyển khoản. Vui lòng thử lại."), SnackBar::Kind::Error);
    Q_EMIT saveFinished(saved);
}

// Ordering domain --------------------------------------------------------------------------------

QrAdvancedSection::QrAdvancedSection(const QrOrderSettingsModel &settings, QString defaultBaseUrl,
                                     QrSettingsUpdate update, std::function<void(const QString &)> openLink,
                                     QWidget *parent)
    : QrCollapsibleCard(QStringLiteral("🎛"), QStringLiteral("Nâng cao"), parent), m_settings(settings),
      m_defaultBaseUrl(std::move(defaultBaseUrl)), m_update(std::move(update)), m_openLink(std::move(openLink)) {
    QWidget *host = body()->parentWidget();
    body()->addWidget(fieldLabel(QStringLiteral("Tên miền tùy chỉnh (để trống = mặc định)"), host));
    m_domain = new QLineEdit(settings.customBaseUrl, host);
    m_domain->setObjectName(QStringLiteral("domainInput"));
    // Uses the member because the constructor parameter has already been moved from.
    m_domain->setPlaceholderText(m_defaultBaseUrl);
    m_domain->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    body()->addWidget(m_domain);
    m_error = errorLabel(host);
    m_error->setObjectName(QStringLiteral("domainError"));
    // Caps the message at four lines and 4 pixels; with a line spacing of 15 that is 64 pixels.
    m_error->setMaximumHeight(m_error->fontMetrics().lineSpacing() * 4 + 4);
    body()->addWidget(m_error);

    m_reset = sectionButton(QStringLiteral("Dùng mặc định"), QStringLiteral("domainReset"), false, host);
    m_try = sectionButton(QStringLiteral("Mở thử"), QStringLiteral("domainTry"), false, host);
    m_save = sectionButton(QStringLiteral("Lưu"), QStringLiteral("domainSave"), true, host);
    setButtonIcon(m_save, QStringLiteral("save"), Qt::white, 18);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_reset);
    row->addWidget(m_try);
    row->addWidget(m_save);
    body()->addLayout(row);
    connect(m_reset, &QPushButton::clicked, this, [this] { detach(save(true), QStringLiteral("QrAdvanced")); });
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(false), QStringLiteral("QrAdvanced")); });
    // Opens the address resolved from the stored settings, not the text in the input, so a newly
    // typed domain can be tried only after it is saved and setSettings has brought it here.
    connect(m_try, &QPushButton::clicked, this, [this] {
        const std::optional<QString> base = QrUrlBuilder::resolveBaseUrl(m_settings.customBaseUrl.trimmed(), m_defaultBaseUrl);
        if (base && m_openLink) m_openLink(*base);
    });
    refresh();
}

void QrAdvancedSection::setSettings(const QrOrderSettingsModel &settings) {
    m_settings = settings;
    refresh();
}

// Derives the subtitle and the enabled buttons from m_settings and m_saving, so it must run after
// either changes. Resetting makes sense only with a stored domain, and trying only when an address
// can be resolved. The input's text is left alone, so typing in progress is not lost.
void QrAdvancedSection::refresh() {
    const QString saved = m_settings.customBaseUrl.trimmed();
    const std::optional<QString> base = QrUrlBuilder::resolveBaseUrl(saved, m_defaultBaseUrl);
    if (base)
        setSubtitle(QStringLiteral("Tên miền đang dùng: ") + *base, Palette::greyText);
    else
        setSubtitle(QStringLiteral("Tên miền đã lưu không hợp lệ - QR bị khóa"), Palette::errorBright);
    m_domain->setEnabled(!m_saving);
    m_reset->setEnabled(!m_saving && !saved.isEmpty());
    m_try->setEnabled(base.has_value());
    m_save->setEnabled(!m_saving);
}

void QrAdvancedSection::setSaving(bool saving) {
    m_saving = saving;
    refresh();
}

QCoro::Task<> QrAdvancedSection::save(bool reset) {
    if (m_saving) co_return;
    // An empty value stands for the default domain and skips the URL check. Resetting and saving a
    // cleared input therefore store the same thing.
    QString value = reset ? QString() : m_domain->text().trimmed();
    if (!value.isEmpty()) {
        // The normalized form is what gets checked, stored and written back to the input, so all
        // three agree.
        value = QrUrlBuilder::normalizeUrl(value);
        if (!QrUrlBuilder::isValidPublicUrl(value)) {
            setError(m_error, QStringLiteral("Tên miền không hợp lệ. Cần https://, tên miền công khai, không có tài khoản, "
                                             "tham số hoặc #. Ví dụ: ") +
                                  m_defaultBaseUrl);
            co_return;
        }
    }
    setError(m_error, std::nullopt);
    setSaving(true);
    const AwaitGuard guard(this);
    // The domain is passed even when empty, which is how a reset overwrites the stored one;
    // nullopt leaves the three transfer fields to the other section.
    const QrSettingsChange change = [value](QrOrderSettingsModel s) {
        return s.copyWith(value, std::nullopt, std::nullopt, std::nullopt);
    };
    bool saved = false;
    if (m_update) {
        QCoro::Task<bool> task = m_update(change);
        saved = co_await task;
    }
    if (!guard) co_return;
    setSaving(false);
    if (saved) {
        // Shows the stored form, which is empty after a reset. m_settings is not changed here: the
        // subtitle and the buttons reflect the new domain only when the screen calls setSettings.
        // After a failure the typed text stays for another try.
        m_domain->setText(value);
        SnackBar::show(this, QStringLiteral("Đã lưu tên miền."));
    } else {
        SnackBar::show(this, QStringLiteral("Không lưu được tên miền. Vui lòng thử lại."), SnackBar::Kind::Error);
    }
    Q_EMIT saveFinished(saved);
}
