/*
 * Signs a user in or registers a new account, on one screen with two tabs. Each submission reads
 * the fields, marks the screen busy, waits for the account service and then either stores the
 * session and replaces the screen or shows why it failed. A sign-in with a temporary password goes
 * through a dialog that sets a new one, after which the sign-in runs again. The waits are
 * coroutines, so each checks that its widget still exists before touching it. Helpers outside the
 * class choose the error texts and check new passwords.
 */
#include "screens/auth_screen.h"

#include <QAbstractButton>
#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/app_version_label.h"
#include "screens/forgot_password_sheet.h"
#include "screens/store_picker_screen.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace std::chrono_literals;

namespace {
constexpr int kColumnWidth = 420;

const QString kPhoneHint = QStringLiteral("0901 234 567");
const QString kWrongCredentials = QStringLiteral(
    "Sai số điện thoại hoặc mật khẩu. Quên mật khẩu? Bấm \"Quên mật khẩu?\" bên dưới ô mật khẩu.");
const QString kLoginFailed = QStringLiteral("Đăng nhập thất bại. Hãy chụp lại báo chủ app.");
// Shown when the new-password dialog was closed without saving.
const QString kPutOff =
    QStringLiteral("Cần đặt mật khẩu mới trước khi vào app. Bấm \"Đăng nhập\" lại bằng mật khẩu tạm để đặt.");

// One segment of the two-segment tab switch.
class TabSegment : public QAbstractButton {
public:
    TabSegment(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_fill = std::make_unique<ClockAnimation>(200ms, QEasingCurve::InOutCubic, [this] { repaintLevel(); });
    }
    // The change of look eases over 200 ms once the tab is on screen.
    void setSelected(bool selected) {
        m_selected = selected;
        if (isVisible()) {
            // The animation runs from wherever it stands, so a quick change back does not jump.
            m_fill->animateTo(selected ? 1.0 : 0.0);
        } else {
            // A tab that is not on screen gets a fresh animation already standing at its end
            // value, so its first paint shows the final look.
            m_fill = std::make_unique<ClockAnimation>(200ms, QEasingCurve::InOutCubic, [this] { repaintLevel(); },
                                                      selected ? 1.0 : 0.0);
        }
        repaintLevel();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {120, 44}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The level runs from 0 (not selected) to 1 (selected) and drives the fill, the weight and
        // the text colour together.
        const double level = m_fill->value();
        if (level > 0) {
            QColor fill = Palette::accent;
            fill.setAlphaF(fill.alphaF() * level);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
        }
        QFont f = font();
        f.setPixelSize(TextSize::bodyLarge);
        // Weight cannot be blended like a colour, so it switches halfway.
        f.setBold(level >= 0.5);
        p.setFont(f);
        // The text alpha goes from 140 to 255: a level of 0.5 gives 197.5, which rounds to 198.
        p.setPen(Palette::translucent(Palette::onDark, int(std::lround(140 + 115 * level))));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    void repaintLevel() {
        // The property lets the current level be read from outside the class; update only queues
        // the repaint.
        setProperty("selectedLevel", m_fill->value());
        update();
    }

    bool m_selected = false;
    std::unique_ptr<ClockAnimation> m_fill;
};

// The application icon, 72 by 72 with curved corners.
class AppIconView : public QWidget {
public:
    explicit AppIconView(QWidget *parent) : QWidget(parent) {
        setFixedSize(72, 72);
        // A failed load leaves the pixmap null, which paintEvent checks for.
        m_image.load(QStringLiteral(":/assets/branding/app_icon.png"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 18, 18);
        // Set before either way of drawing, so the picture and its substitute get the same
        // corners.
        p.setClipPath(clip);
        if (!m_image.isNull()) {
            p.drawPixmap(rect(), m_image);
            return;
        }
        // Without the shipped image: the brand colours and an "M".
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Palette::accent);
        g.setColorAt(1, Palette::signInAccent);
        p.fillRect(rect(), g);
        QFont f = font();
        f.setPixelSize(TextSize::hero);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("M"));
    }

private:
    QPixmap m_image;
};

QLabel *textLabel(const QString &text, int pixelSize, bool bold, const QString &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    // Some of these labels show text from the server, so markup in it must appear as typed and not
    // be interpreted.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

// The temporary-password dialog's content; it closes its host with the new password.
class TempPasswordDialog : public DialogPanel {
public:
    TempPasswordDialog(TempPasswordSave saveFn, QString tempPassword)
        : DialogPanel(QStringLiteral("Đặt mật khẩu mới")), m_save(std::move(saveFn)), m_temp(std::move(tempPassword)) {
        setObjectName(QStringLiteral("mvTempPasswordDialog"));
        addParagraph(QStringLiteral("Bạn vừa đăng nhập bằng mật khẩu tạm. Hãy đặt mật khẩu mới của riêng bạn (8–72 ký "
                                    "tự) để tiếp tục."));
        m_new = new LabeledTextField(QStringLiteral("Mật khẩu mới"), QString(), QStringLiteral("lock_outline"),
                                     LabeledTextField::Tone::Light, this);
        m_repeat = new LabeledTextField(QStringLiteral("Nhập lại mật khẩu mới"), QString(), QStringLiteral("lock_outline"),
                                        LabeledTextField::Tone::Light, this);
        // Created without icon or tooltip; setShown fills in both.
        m_eye = m_new->addSuffixAction(QIcon(), QString());
        body()->addWidget(m_new);
        body()->addWidget(m_repeat);
        m_message = new StatusMessage(this);
        m_message->setColor(Palette::errorBright);
        m_message->setPixelSize(TextSize::label);
        body()->addWidget(m_message);
        m_later = addAction(QStringLiteral("Để sau"));
        m_saveButton = addAction(QStringLiteral("Lưu và đăng nhập"), ActionStyle::Filled);
        // Called once the fields and the eye exist, to hide both passwords and give the eye its
        // first icon.
        setShown(false);

        connect(m_eye, &QAction::triggered, this, [this] { setShown(!m_shown); });
        connect(m_repeat, &LabeledTextField::submitted, this, [this] {
            if (!m_saving) save();
        });
        connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
        connect(m_later, &QPushButton::clicked, this, [this] {
            // Closing without a value is what showTempPasswordChangeDialog reports as no new
            // password.
            if (auto *host = BottomSheetHost::of(this)) host->dismiss();
        });
    }

    LabeledTextField *newField() const { return m_new; }

private:
    void setShown(bool shown) {
        m_shown = shown;
        m_new->setObscured(!shown);
        m_repeat->setObscured(!shown);
        setActionIcon(m_eye, shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), Palette::placeholder, 20);
        m_eye->setToolTip(shown ? QStringLiteral("Ẩn mật khẩu") : QStringLiteral("Hiện mật khẩu"));
    }

    // Locks both fields and both buttons during the request, so the password being saved cannot
    // change and the dialog cannot be put off halfway.
    void setSaving(bool saving) {
        m_saving = saving;
        m_new->setEnabled(!saving);
        m_repeat->setEnabled(!saving);
        m_later->setEnabled(!saving);
        m_saveButton->setEnabled(!saving);
        m_saveButton->setText(saving ? QStringLiteral("Đang lưu…") : QStringLiteral("Lưu và đăng nhập"));
    }

    void save() { runSave(); }

    QCoro::Task<> runSave() {
        // Clicks reach this without a check of their own, so a second save is stopped here.
        if (m_saving) co_return;
        const QString newPassword = m_new->text();
        // A password refused here is not sent, and the fields keep their text for correction.
        if (const auto problem = newPasswordError(newPassword, m_repeat->text(), m_temp)) {
            m_message->setText(*problem);
            co_return;
        }
        setSaving(true);
        m_message->setText(QString());
        const AwaitGuard guard(this);
        // A copy held by the coroutine, so the function outlives the dialog if that goes away
        // during the call.
        const TempPasswordSave saveFn = m_save;
        const QJsonObject answer = co_await saveFn(newPassword);
        if (!guard) co_return;
        BottomSheetHost *host = BottomSheetHost::of(this);
        // The dialog may still exist while its host has already closed; there is then nothing left
        // to answer.
        if (!host || !host->isOpen()) co_return;
        // Only the JSON value true counts as success; a missing field, a number or the text "true"
        // is a failure.
        if (answer.value(QStringLiteral("success")) == QJsonValue(true)) {
            // The new password is the dialog's result, because the sign-in that follows needs it.
            host->finish(newPassword);
            co_return;
        }
        // The dialog stays open for another try, with the server's reason or a general text when
        // it gave none.
        setSaving(false);
        const QString message = answer.value(QStringLiteral("message")).toString();
        m_message->setText(message.isEmpty() ? QStringLiteral("Đặt mật khẩu mới thất bại") : message);
    }

    TempPasswordSave m_save;
    // Kept only so that the new password can be refused when it equals the temporary one.
    QString m_temp;
    LabeledTextField *m_new;
    LabeledTextField *m_repeat;
    QAction *m_eye;
    StatusMessage *m_message;
    QPushButton *m_later;
    QPushButton *m_saveButton;
    bool m_shown = false;
    bool m_saving = false;
};

// Values the service left out become empty strings. Without a selected store the store fields keep
// their defaults.
SessionData sessionOf(const AuthResult &result) {
    SessionData s;
    s.userId = result.userId.value_or(QString());
    s.phone = result.phone.value_or(QString());
    s.displayName = result.displayName.value_or(QString());
    if (result.selectedStore) {
        s.storeId = result.selectedStore->storeId;
        s.storeName = result.selectedStore->storeName;
        s.storeCode = result.selectedStore->storeCode;
        s.role = result.selectedStore->role;
        s.isOwner = result.selectedStore->isOwner;
    }
    return s;
}

}  // namespace

// The code decides first and the message second. A server text is shown only for the codes listed
// here; with any other code it is dropped for the general text.
QString loginErrorMessage(const std::optional<QString> &errorCode, const std::optional<QString> &message) {
    static const QStringList wrongCredentials{QStringLiteral("USER_NOT_FOUND"), QStringLiteral("WRONG_PASSWORD"),
                                              QStringLiteral("INVALID_CREDENTIALS")};
    static const QStringList serverWords{QStringLiteral("RATE_LIMIT_EXCEEDED"),    QStringLiteral("SERVER_BUSY"),
                                         QStringLiteral("NETWORK_ERROR"),          QStringLiteral("POS_JWT_NOT_CONFIGURED"),
                                         QStringLiteral("GATEWAY_UNAVAILABLE"),    QStringLiteral("MISSING_PARAMETERS"),
                                         QStringLiteral("STORE_MEMBERSHIP_FORBIDDEN"),
                                         QStringLiteral("TEMP_PASSWORD_EXPIRED")};
    const QString code = errorCode.value_or(QString());
    // An unknown number and a wrong password get the same text, whatever message came along.
    if (wrongCredentials.contains(code)) return kWrongCredentials;
    const QString trimmed = message.value_or(QString()).trimmed();
    // A blank message does not count: SERVER_BUSY with only spaces falls through to the general
    // text.
    if (serverWords.contains(code) && !trimmed.isEmpty()) return trimmed;
    return kLoginFailed;
}

std::optional<QString> newPasswordError(const QString &newPassword, const QString &repetition,
                                        const QString &tempPassword) {
    // Counts whole characters outside the basic plane as one, where size() would count two. Seven
    // emoji are 14 units but 7 code points, so they are refused as too short.
    const qsizetype codePoints = newPassword.toUcs4().size();
    if (codePoints < 8 || codePoints > 72) return QStringLiteral("Mật khẩu mới phải từ 8 đến 72 ký tự");
    // The checks run in a fixed order and only the first problem is reported: length, repetition,
    // then equality with the temporary password.
    if (repetition != newPassword) return QStringLiteral("Hai lần nhập mật khẩu mới không khớp");
    if (newPassword == tempPassword) return QStringLiteral("Mật khẩu mới phải khác mật khẩu tạm");
    return std::nullopt;
}

// Waits until the dialog closes and returns the password that was saved, or nothing when it was
// put off or there is no widget to show it over.
QCoro::Task<std::optional<QString>> showTempPasswordChangeDialog(QWidget *context, TempPasswordSave save,
                                                                 QString tempPassword) {
    if (!context) co_return std::nullopt;
    auto *dialog = new TempPasswordDialog(std::move(save), std::move(tempPassword));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    // With the backdrop and Escape switched off, a stray click cannot drop the dialog while a save
    // is running.
    options.dismissOnBackdrop = false;
    options.dismissOnEscape = false;
    options.dialogWidth = 440;
    BottomSheetHost *host = BottomSheetHost::open(context, dialog, options);
    dialog->newField()->lineEdit()->setFocus();
    const QVariant result = co_await host->result();
    // An invalid value means the host closed without finish being called.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

// --- AuthScreen ---------------------------------------------------------------------------------

AuthScreen::AuthScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("mvAuthScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // The viewport and the page stay unfilled so that the gradient from paintEvent shows through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 40, 24, 32);
    auto *columnBox = new QWidget(page);
    columnBox->setMaximumWidth(kColumnWidth);
    centre->addStretch(1);
    // The large stretch gives the column nearly all the width until it reaches its maximum; the
    // rest is then split evenly. With 1000 pixels inside the margins the column takes 420 and each
    // side 290.
    centre->addWidget(columnBox, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new AppIconView(columnBox), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *title = textLabel(QStringLiteral("Melvora POS"), 28, true, QStringLiteral("white"), columnBox);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(new AppVersionLabel(Palette::translucent(Palette::onDark, 150), Qt::AlignHCenter, columnBox));
    column->addSpacing(28);

    auto *tabs = new QFrame(columnBox);
    tabs->setObjectName(QStringLiteral("mvAuthTabs"));
    tabs->setStyleSheet(QStringLiteral("QFrame#mvAuthTabs { background: " THEME_ALPHA(THEME_ON_PRIMARY, 0.08) "; border-radius: 14px; }"));
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    m_loginTab = new TabSegment(QStringLiteral("Đăng nhập"), tabs);
    m_registerTab = new TabSegment(QStringLiteral("Đăng ký"), tabs);
    tabRow->addWidget(m_loginTab);
    tabRow->addWidget(m_registerTab);
    column->addWidget(tabs);
    column->addSpacing(24);

    m_forms = new QStackedWidget(columnBox);
    m_forms->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    // The order fixes the page numbers that selectTab uses: 0 for signing in, 1 for registering.
    m_forms->addWidget(buildLoginForm());
    m_forms->addWidget(buildRegisterForm());
    column->addWidget(m_forms);
    column->addSpacing(16);

    m_errorBox = new QFrame(columnBox);
    m_errorBox->setObjectName(QStringLiteral("mvAuthError"));
    m_errorBox->setStyleSheet(QStringLiteral("QFrame#mvAuthError { background: " THEME_ALPHA(THEME_SIGN_IN_ERROR, 0.14) ";"
                                             " border: 1px solid " THEME_ALPHA(THEME_ERROR_ON_DARK, 0.45) "; border-radius: 12px; }"));
    auto *errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    errorRow->setSpacing(10);
    auto *errorIcon = new QLabel(m_errorBox);
    setIconPixmap(errorIcon, QStringLiteral("error_outline"), Palette::errorOnDark, 20);
    errorIcon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorLabel = textLabel(QString(), 14, false, Palette::errorOnDark.name(), m_errorBox);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(Palette::errorOnDark.name()));
    errorRow->addWidget(m_errorLabel, 1);
    // Hidden until setError gets a text.
    m_errorBox->hide();
    column->addWidget(m_errorBox);
    column->addStretch(1);

    scroll->setWidget(page);
    // Repeated on purpose: setWidget turns the page's background filling on again.
    page->setAutoFillBackground(false);
    page->setStyleSheet(QStringLiteral("background: transparent;"));

    connect(m_loginTab, &QAbstractButton::clicked, this, [this] { selectTab(0); });
    connect(m_registerTab, &QAbstractButton::clicked, this, [this] { selectTab(1); });
    // The cast holds because both tabs were created as TabSegment above. The same goes for the
    // casts in selectTab.
    static_cast<TabSegment *>(m_loginTab)->setSelected(true);
    // Needs both forms in the stack, so that the hidden one stops counting towards its height.
    fitFormsToCurrent();
    // Needs the password fields and eyes of both forms; it gives the eyes their first icon and
    // connection.
    setShowPasswords(false);
}

AuthScreen::~AuthScreen() {
    // Stops the timer of a fade still running when the screen goes away.
    if (m_fade) m_fade->cancel();
}

QWidget *AuthScreen::buildLoginForm() {
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_loginPhone = new LabeledTextField(QStringLiteral("Số điện thoại"), kPhoneHint, QStringLiteral("phone_android"),
                                        LabeledTextField::Tone::Dark, form);
    // This only suggests a keypad to on-screen keyboards; it does not check what is typed.
    m_loginPhone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_loginPassword = new LabeledTextField(QStringLiteral("Mật khẩu"), QStringLiteral("••••••"), QStringLiteral("lock_outline"),
                                           LabeledTextField::Tone::Dark, form);
    // Joins the eyes that setShowPasswords keeps alike. The icon is left empty because that method
    // sets it.
    m_eyeToggles << m_loginPassword->addSuffixAction(QIcon());
    column->addWidget(m_loginPhone);
    column->addWidget(m_loginPassword);

    m_forgot = new QPushButton(QStringLiteral("Quên mật khẩu?"), form);
    m_forgot->setObjectName(QStringLiteral("mvForgotLink"));
    m_forgot->setCursor(Qt::PointingHandCursor);
    m_forgot->setStyleSheet(QStringLiteral("QPushButton#mvForgotLink { background: transparent; border: none;"
                                           " color: " THEME_SIGN_IN_ACCENT "; font-weight: bold; padding: 4px 0; min-height: 0; }"));
    column->addWidget(m_forgot, 0, Qt::AlignRight);

    m_loginButton = new PrimaryButton(QStringLiteral("Đăng nhập"), Palette::accent, form);
    column->addWidget(m_loginButton);
    column->addStretch(1);

    connect(m_forgot, &QPushButton::clicked, this, [this] { showForgotPasswordSheet(this); });
    connect(m_loginButton, &PrimaryButton::clicked, this, &AuthScreen::submitLogin);
    // Enter in either field submits just as the button does, through the same busy check.
    connect(m_loginPhone, &LabeledTextField::submitted, this, &AuthScreen::submitLogin);
    connect(m_loginPassword, &LabeledTextField::submitted, this, &AuthScreen::submitLogin);
    return form;
}

QWidget *AuthScreen::buildRegisterForm() {
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_registerName = new LabeledTextField(QStringLiteral("Tên của bạn"), QStringLiteral("Nguyễn Văn An"),
                                          QStringLiteral("person_outline"), LabeledTextField::Tone::Dark, form);
    m_registerPhone = new LabeledTextField(QStringLiteral("Số điện thoại"), kPhoneHint, QStringLiteral("phone_android"),
                                           LabeledTextField::Tone::Dark, form);
    m_registerPhone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_registerPassword = new LabeledTextField(QStringLiteral("Mật khẩu"), QStringLiteral("Ít nhất 8 ký tự"),
                                              QStringLiteral("lock_outline"), LabeledTextField::Tone::Dark, form);
    m_registerConfirm = new LabeledTextField(QStringLiteral("Xác nhận mật khẩu"), QStringLiteral("Nhập lại mật khẩu"),
                                             QStringLiteral("lock_outline"), LabeledTextField::Tone::Dark, form);
    // Only this field of the form carries an eye, but it shows or hides the password above it as
    // well.
    m_eyeToggles << m_registerConfirm->addSuffixAction(QIcon());
    for (auto *field : {m_registerName, m_registerPhone, m_registerPassword, m_registerConfirm}) {
        column->addWidget(field);
        // Enter in any of the four fields submits the whole form.
        connect(field, &LabeledTextField::submitted, this, &AuthScreen::submitRegistration);
    }
    column->addSpacing(4);
    m_registerButton = new PrimaryButton(QStringLiteral("Tạo tài khoản"), Palette::infoBlue, form);
    column->addWidget(m_registerButton);
    column->addStretch(1);
    connect(m_registerButton, &PrimaryButton::clicked, this, &AuthScreen::submitRegistration);
    return form;
}

void AuthScreen::selectTab(int tab) {
    // Compared before m_tab is overwritten. Choosing the tab already showing still clears the
    // error but starts no fade.
    const bool changed = tab != m_tab;
    m_tab = tab;
    static_cast<TabSegment *>(m_loginTab)->setSelected(tab == 0);
    static_cast<TabSegment *>(m_registerTab)->setSelected(tab == 1);
    // Callers that want an error on the new tab must set it after this method, as switchToSignIn
    // does.
    setError(QString());
    // The form that leaves is kept as a picture over the new one, fading out while it fades in.
    QPixmap leaving;
    // The picture has to be taken before the stack changes page. A screen not yet visible has no
    // leaving picture.
    if (changed && m_forms->isVisible() && m_forms->currentWidget()) leaving = m_forms->currentWidget()->grab();
    m_forms->setCurrentIndex(tab);
    fitFormsToCurrent();
    if (changed) fadeInForm(leaving);
}

// The stack takes the height of the form showing, not of the taller one.
void AuthScreen::fitFormsToCurrent() {
    for (int i = 0; i < m_forms->count(); ++i) {
        QWidget *form = m_forms->widget(i);
        // The stacked layout takes its height from its tallest page but counts an ignored one as
        // zero, so only the current form decides.
        form->setSizePolicy(QSizePolicy::Preferred, i == m_forms->currentIndex() ? QSizePolicy::Preferred
                                                                                 : QSizePolicy::Ignored);
    }
    m_forms->updateGeometry();
}

// Runs the change of form as two opposite fades on one timer: the stack fades in while the picture
// of the old form, if there is one, fades out above it.
void AuthScreen::fadeInForm(const QPixmap &leaving) {
    // A change during a running fade ends that fade first, so two timers do not drive the same
    // widgets.
    if (m_fade) m_fade->cancel();
    delete m_leavingForm;
    auto *effect = new QGraphicsOpacityEffect(m_forms);
    effect->setOpacity(0);
    // The stack takes the effect and deletes the one it had, which is why the timer holds only a
    // guarded pointer to it.
    m_forms->setGraphicsEffect(effect);
    QPointer<QGraphicsOpacityEffect> fadeOut;
    if (!leaving.isNull() && m_forms->parentWidget()) {
        // Placed beside the stack and not inside it; as a child it would fade in with the stack's
        // own effect.
        m_leavingForm = new QLabel(m_forms->parentWidget());
        m_leavingForm->setObjectName(QStringLiteral("authLeavingForm"));
        // Clicks go through the picture to the new form below it.
        m_leavingForm->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_leavingForm->setPixmap(leaving);
        // The size is taken in logical units: on a display with a scale of 2, a picture of 800 by
        // 1000 pixels covers 400 by 500.
        m_leavingForm->setGeometry(QRect(m_forms->geometry().topLeft(), leaving.deviceIndependentSize().toSize()));
        fadeOut = new QGraphicsOpacityEffect(m_leavingForm);
        fadeOut->setOpacity(1);
        m_leavingForm->setGraphicsEffect(fadeOut);
        m_leavingForm->show();
        m_leavingForm->raise();
    }
    const qint64 start = Clock::nowMs();
    QPointer<AuthScreen> self(this);
    QPointer<QGraphicsOpacityEffect> fx(effect);
    m_fade = Clock::periodic(16ms, [self, fx, fadeOut, start] {
        if (!self || !fx) return;
        // Progress comes from the clock and not from counting ticks, so late ticks do not stretch
        // the fade. A quarter of the way through, the new form is at 0.25 and the old picture at
        // 0.75; the cap stops a late last tick from passing 1.
        const double t = qMin(1.0, double(Clock::nowMs() - start) / double(kFormFade.count()));
        fx->setOpacity(t);
        if (fadeOut) fadeOut->setOpacity(1.0 - t);
        if (t >= 1.0) {
            self->m_fade->cancel();
            // Removing the effect deletes it and lets the form paint directly again.
            self->m_forms->setGraphicsEffect(nullptr);
            delete self->m_leavingForm;
        }
    });
}

// m_busy is what submitLogin and submitRegistration test, so one request blocks both forms, Enter
// included.
void AuthScreen::setBusy(bool busy) {
    m_busy = busy;
    m_loginButton->setLoading(busy);
    m_registerButton->setLoading(busy);
}

void AuthScreen::setError(const QString &text) {
    m_errorText = text;
    m_errorLabel->setText(text);
    // An empty text hides the whole box, which is how callers clear an error.
    m_errorBox->setVisible(!text.isEmpty());
}

// One switch for the password fields of both tabs, so passwords shown on one tab are also shown on
// the other.
void AuthScreen::setShowPasswords(bool shown) {
    m_showPasswords = shown;
    for (auto *field : {m_loginPassword, m_registerPassword, m_registerConfirm}) field->setObscured(!shown);
    for (QAction *eye : m_eyeToggles) {
        setActionIcon(eye, shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), Palette::translucent(Palette::onDark, 170), 20);
        // The old connection has to go before the new one is made. With two of them a click would
        // switch twice and seem to do nothing.
        disconnect(eye, nullptr, this, nullptr);
        connect(eye, &QAction::triggered, this, [this] { setShowPasswords(!m_showPasswords); });
    }
}

// The button and the Enter key both come through here. The coroutine is started and left to run by
// itself, and a submission made while busy is dropped.
void AuthScreen::submitLogin() {
    if (!m_busy) login();
}

void AuthScreen::submitRegistration() {
    if (!m_busy) registerAccount();
}

QCoro::Task<> AuthScreen::login() {
    const AwaitGuard guard(this);
    setBusy(true);
    setError(QString());
    Haptics::lightImpact();
    // Read before the wait, so later edits to the fields do not affect this attempt or the
    // password change that may follow it.
    const QString phone = m_loginPhone->text();
    const QString password = m_loginPassword->text();

    UserAuthService &auth = appServices(m_container).userAuth();
    const AuthResult result = co_await auth.login(phone, password);
    // The screen may have been closed during the request; nothing of it may be used then.
    if (!guard) co_return;

    if (result.success) {
        Haptics::heavyImpact();
        // Stored before navigating, so the session is in place when the next screen is built.
        m_container.notifier(sessionProvider).setSession(sessionOf(result));
        AppNavigator *nav = AppNavigator::of(this);
        if (!nav) co_return;
        // With a store already chosen by the answer the app goes straight home; otherwise the user
        // picks from the stores that came with it.
        if (result.selectedStore) {
            nav->pushReplacementNamed(QStringLiteral("/home"));
        } else {
            nav->pushReplacementNamed(QStringLiteral("/store_picker"),
                                      StorePickerScreen::arguments(result.stores, !result.stores.isEmpty(),
                                                                   result.userId.value_or(QString()),
                                                                   result.displayName.value_or(QString())));
        }
        co_return;  // busy stays: the screen is being replaced
    }

    if (result.errorCode == QStringLiteral("MUST_CHANGE_PASSWORD")) {
        // Released before the dialog opens, since cancelling it leads back to a usable form and a
        // repeated sign-in sets the flag again.
        setBusy(false);
        UserAuthService *account = &auth;
        // Captures the phone and the temporary password by value, because the change is made with
        // the pair that was just tried and not with what the fields hold later.
        TempPasswordSave save = [account, phone, password](QString newPassword) {
            return account->changeTempPassword(std::move(newPassword), phone, password);
        };
        const std::optional<QString> newPassword = co_await showTempPasswordChangeDialog(this, save, password);
        if (!guard) co_return;
        // Nothing was changed, so the temporary password stays in the field for the next attempt.
        if (!newPassword) {
            setError(kPutOff);
            co_return;
        }
        // login reads the password from the field, so the new one has to be there before it is
        // called again.
        m_loginPassword->setText(*newPassword);
        // The repeated call does its own checks and shows its own errors, so nothing may follow it
        // here.
        co_await login();
        co_return;
    }

    setBusy(false);
    const QString text = loginErrorMessage(result.errorCode, result.message);
    setError(text);
    SnackBar::show(this, text, SnackBar::Kind::Error);
}

QCoro::Task<> AuthScreen::registerAccount() {
    const AwaitGuard guard(this);
    const QString name = m_registerName->text();
    const QString phone = m_registerPhone->text();
    const QString password = m_registerPassword->text();
    // Compared before the screen turns busy, so there is nothing to undo on a mismatch and no
    // request is sent.
    if (password != m_registerConfirm->text()) {
        setError(QStringLiteral("Mật khẩu xác nhận không khớp."));
        co_return;
    }
    setBusy(true);
    setError(QString());
    Haptics::lightImpact();

    UserAuthService &auth = appServices(m_container).userAuth();
    // The password comes before the phone here. All three are strings, so the compiler would not
    // notice a swap.
    const AuthResult result = co_await auth.registerAccount(name, password, phone);
    if (!guard) co_return;

    if (result.success) {
        // The session starts without a store, which is why the next screen is the store picker.
        SessionData session;
        session.userId = result.userId.value_or(QString());
        session.phone = result.phone.value_or(QString());
        session.displayName = result.displayName.value_or(QString());
        m_container.notifier(sessionProvider).setSession(session);
        Haptics::heavyImpact();
        if (AppNavigator *nav = AppNavigator::of(this)) {
            nav->pushReplacementNamed(QStringLiteral("/store_picker"),
                                      StorePickerScreen::arguments({}, std::nullopt, session.userId, session.displayName));
        }
        co_return;
    }

    setBusy(false);
    const QString code = result.errorCode.value_or(QString());
    // Moves the user to the sign-in tab with the phone filled in. The error is set last because
    // selectTab clears it.
    const auto switchToSignIn = [this, phone](const QString &error) {
        m_loginPhone->setText(phone.trimmed());
        selectTab(0);
        setError(error);
    };
    // The number already has an account, so signing in is the way on and the notice uses the
    // accent style, not the error one.
    if (code == QLatin1String("PHONE_ALREADY_EXISTS")) {
        switchToSignIn(QStringLiteral("Số điện thoại này đã có tài khoản. Vui lòng đăng nhập."));
        SnackBar::show(this, QStringLiteral("Số điện thoại này đã có tài khoản. Vui lòng đăng nhập để tiếp tục."),
                       SnackBar::Kind::Accent);
        co_return;
    }
    // The account exists but no session came with it, so the user has to sign in once by hand.
    if (code == QLatin1String("ACCOUNT_CREATED_LOGIN_REQUIRED")) {
        switchToSignIn(QStringLiteral("Tài khoản đã tạo. Vui lòng đăng nhập để tiếp tục."));
        SnackBar::show(this,
                       QStringLiteral("Tài khoản đã được tạo thành công! Vui lòng đăng nhập để tiếp tục nhập mã quán."),
                       SnackBar::Kind::Accent);
        co_return;
    }
    QString text;
    if (code == QLatin1String("INVALID_PHONE") || code == QLatin1String("PASSWORD_TOO_SHORT") ||
        code == QLatin1String("NAME_REQUIRED")) {
        // The message is read directly only when the test found it non-empty, which also proves it
        // is present. These three codes name something the user can correct, so the server's text
        // is shown.
        text = result.message.value_or(QString()).isEmpty() ? QStringLiteral("Thông tin không hợp lệ.") : *result.message;
    } else {
        // Other codes get a general text, and the server's message is not shown.
        text = QStringLiteral("Tạo tài khoản thất bại. Hãy chụp lại báo chủ app.");
    }
    setError(text);
    SnackBar::show(this, text, SnackBar::Kind::Error, 5s);
}

void AuthScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The radius grows with the longer side. On a screen of 1000 by 800 it is 1600, so the colour
    // change from the top left corner ends at 800 pixels and the rest is even.
    QRadialGradient g(QPointF(0, 0), 1.6 * qMax(width(), height()));
    g.setColorAt(0, Palette::inkBandEnd);
    g.setColorAt(0.5, Palette::brandNight);
    g.setColorAt(1, Palette::brandNight);
    p.fillRect(rect(), g);
}
