/*
 * Collects a PIN on a keypad, checks it through an asynchronous Verifier and hands back the
 * approval or nothing. Digits go from pressDigit() into m_digits, refreshDots() animates the dots
 * from them, and the last digit starts a short timer that leads to check(). That ends in finish(),
 * or in an error text with the dialog open for another try. m_checking and m_closed guard the way:
 * while either is set, keys are ignored. ask() wraps it all for a caller that wants to await the
 * answer.
 */
#include "shared/widgets/manager_pin_input_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <cmath>

#include "core/providers/container/provider_scope.h"
#include "core/services/app_services.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"

namespace {

constexpr double kFilledDiameter = 16;
constexpr double kEmptyDiameter = 12;
constexpr double kShakeAmplitude = 12;
constexpr int kDotSpacing = 14;

// Alpha is left out, so the result is opaque.
QColor mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

}  // namespace

// The six dots in a row, shifted sideways while the row shakes.
class ManagerPinInputDialog::Dots : public QWidget {
public:
    explicit Dots(ManagerPinInputDialog *dialog) : QWidget(dialog), m_dialog(dialog) {
        setFixedHeight(40);
        // Leaves room for the shake on both sides: six dots of 16, five gaps of 14 and twice 12
        // make 190.
        setMinimumWidth(int(kPinLength * kFilledDiameter + (kPinLength - 1) * kDotSpacing + 2 * kShakeAmplitude));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Slots are as wide as a filled dot, so a dot grows about a fixed centre without pushing
        // its neighbours: centres lie 30 apart.
        const double slot = kFilledDiameter + kDotSpacing;
        const double rowWidth = kPinLength * kFilledDiameter + (kPinLength - 1) * kDotSpacing;
        const double left = (width() - rowWidth) / 2.0 + m_dialog->dotsOffset();
        const double centreY = height() / 2.0;
        for (int i = 0; i < kPinLength; ++i) {
            const QPointF centre(left + i * slot + kFilledDiameter / 2.0, centreY);
            const double d = m_dialog->dotDiameter(i);
            // Turns the diameter back into a share: 12 gives 0, 14 gives 0.5 and 16 gives 1, so
            // the glow grows in step with the dot.
            const double fill = (d - kEmptyDiameter) / (kFilledDiameter - kEmptyDiameter);
            if (fill > 0) {
                // The soft glow of a filled dot.
                QRadialGradient glow(centre, d);
                QColor inner = Palette::accent;
                inner.setAlphaF(0.35 * fill);
                QColor outer = Palette::accent;
                outer.setAlphaF(0);
                // The glow's radius is the dot's whole diameter. For a dot of 16 it reaches 16
                // from the centre, and its strongest ring, at 7.2, lies just under the dot's edge
                // at 8, so the fading starts where the dot ends.
                glow.setColorAt(0.45, inner);
                glow.setColorAt(1.0, outer);
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawEllipse(centre, d, d);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(m_dialog->dotColor(i));
            p.drawEllipse(centre, d / 2.0, d / 2.0);
        }
    }

private:
    ManagerPinInputDialog *m_dialog;
};

// The returned function holds a bare pointer, so the service has to outlive it.
ManagerPinInputDialog::Verifier ManagerPinInputDialog::defaultVerifier(UserAuthService &auth) {
    UserAuthService *service = &auth;
    return [service](QString storeId, QString pin) { return service->verifyManagerQuickPin(storeId, pin); };
}

ManagerPinInputDialog::ManagerPinInputDialog(QString storeId, Verifier verify, QWidget *parent)
    : DialogPanel(QStringLiteral("Quản lý phê duyệt"), parent),
      m_storeId(std::move(storeId)),
      m_verify(std::move(verify)),
      m_dots(new Dots(this)),
      m_errorLabel(new QLabel(this)),
      m_backspace(new QPushButton(this)) {
    setTitleIcon(QStringLiteral("shield"), Palette::accent, 24);
    m_shake = std::make_unique<ClockAnimation>(kShakeDuration, QEasingCurve(QEasingCurve::InElastic),
                                               [this] { m_dots->update(); });
    // One animation per dot, so fast typing lets several grow at once. refreshDots() indexes this
    // list and m_dotFilled without a check, so both need kPinLength entries.
    for (int i = 0; i < kPinLength; ++i)
        m_dotFill << std::make_shared<ClockAnimation>(kDotAnimation, QEasingCurve(QEasingCurve::Linear),
                                                      [this] { m_dots->update(); });
    m_dotFilled.fill(false, kPinLength);

    QLabel *instruction = addParagraph(QStringLiteral("Vui lòng gọi Quản lý nhập mã PIN 6 số duyệt thao tác nhạy cảm này."));
    instruction->setAlignment(Qt::AlignCenter);
    body()->addWidget(m_dots);

    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: " THEME_ERROR_BRIGHT "; " THEME_FONT_WEIGHTED(LABEL, STRONG)));
    m_errorLabel->hide();
    body()->addWidget(m_errorLabel);

    auto *keypad = new QGridLayout;
    keypad->setHorizontalSpacing(18);
    keypad->setVerticalSpacing(12);
    // A radius of half the key size makes the square keys round.
    const QString keyStyle = QStringLiteral(
        "QPushButton { background: " THEME_QUIET_FILL "; color: " THEME_ON_SURFACE "; border: none; border-radius: %1px; " THEME_FONT(HEADLINE) ""
        " font-weight: bold; } QPushButton:pressed { background: " THEME_BORDER "; }").arg(kKeySize / 2);
    for (int digit = 0; digit <= 9; ++digit) {
        auto *key = new QPushButton(QString::number(digit), this);
        key->setFixedSize(kKeySize, kKeySize);
        key->setStyleSheet(keyStyle);
        // Keys take no keyboard focus when pressed.
        key->setFocusPolicy(Qt::NoFocus);
        connect(key, &QPushButton::clicked, this, [this, digit] { pressDigit(digit); });
        m_digitKeys << key;
        if (digit == 0) {
            keypad->addWidget(key, 3, 1);
        } else {
            // 1 to 9 fill three rows of three: 6 gives row 5 / 3 = 1 and column 5 % 3 = 2. 0 sits
            // alone in the middle of the fourth row.
            keypad->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
        }
    }
    keypad->addItem(new QSpacerItem(kKeySize, kKeySize), 3, 0);
    m_backspace->setFixedSize(kKeySize, kKeySize);
    m_backspace->setAccessibleName(QStringLiteral("⌫"));
    setButtonIcon(m_backspace, QStringLiteral("backspace"), Palette::onSurface, 26);
    m_backspace->setIconSize(QSize(26, 26));
    m_backspace->setFocusPolicy(Qt::NoFocus);
    m_backspace->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: %1px; }"
                                              "QPushButton:pressed { background: " THEME_QUIET_FILL "; }").arg(kKeySize / 2));
    connect(m_backspace, &QPushButton::clicked, this, [this] { pressBackspace(); });
    keypad->addWidget(m_backspace, 3, 2);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(keypad);
    centred->addStretch(1);
    body()->addLayout(centred);

    m_cancel = addAction(QStringLiteral("Huỷ bỏ"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // An empty result means the request was cancelled.
        if (!m_checking) finish(std::nullopt);
    });
}

// Stops a check that is still waiting out its delay.
ManagerPinInputDialog::~ManagerPinInputDialog() {
    if (m_checkTimer) m_checkTimer->cancel();
}

BottomSheetHost *ManagerPinInputDialog::open(QWidget *anchor, QString storeId, Verifier verify) {
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dismissOnBackdrop = false;
    // Escape would close it while a check runs, past the disabled "Huỷ bỏ".
    options.dismissOnEscape = false;
    options.dialogWidth = 380;
    return BottomSheetHost::open(anchor, new ManagerPinInputDialog(std::move(storeId), std::move(verify)), options);
}

QCoro::Task<std::optional<QJsonObject>> ManagerPinInputDialog::ask(QWidget *anchor, QString storeId, Verifier verify) {
    // Guarded, as the host may be gone by the time it is used.
    QPointer<BottomSheetHost> host = open(anchor, std::move(storeId), std::move(verify));
    if (!host) co_return std::nullopt;
    const QVariant result = co_await host->result();
    // An invalid result stands for no approval, matching what finish() passes on for an empty
    // optional.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toJsonObject();
}

// At rest the row is centred (the shake's end value would leave it 12 pixels aside).
double ManagerPinInputDialog::shakeValue() const { return m_shake->isRunning() ? m_shake->value() : 0.0; }

// The sign flips when the whole part of the value is odd. 0.25 gives 3 pixels; -0.25 rounds down
// to -1, which is odd, so its -3 becomes 3 as well.
double ManagerPinInputDialog::dotsOffset() const {
    const double v = shakeValue();
    const double offset = v * kShakeAmplitude;
    return int(std::floor(v)) % 2 != 0 ? -offset : offset;
}

bool ManagerPinInputDialog::isShaking() const { return m_shake->isRunning(); }

double ManagerPinInputDialog::dotDiameter(int index) const {
    // value() yields null for an index out of range, which then counts as an empty dot.
    const double t = m_dotFill.value(index) ? m_dotFill.value(index)->value() : 0.0;
    return kEmptyDiameter + (kFilledDiameter - kEmptyDiameter) * t;
}

QColor ManagerPinInputDialog::dotColor(int index) const {
    const double t = m_dotFill.value(index) ? m_dotFill.value(index)->value() : 0.0;
    return mix(Palette::border, Palette::accent, t);
}

void ManagerPinInputDialog::pressDigit(int digit) {
    // Further digits are dropped once the PIN is full, so the check cannot be started twice by
    // extra presses.
    if (m_digits.size() >= kPinLength || m_checking || m_closed) return;
    Haptics::selectionClick();
    m_digits += QString::number(digit);
    setError(QString());
    refreshDots();
    if (m_digits.size() < kPinLength) return;
    // Deleting and retyping the last digit within the delay would otherwise leave two timers
    // running, each starting a check.
    if (m_checkTimer) m_checkTimer->cancel();
    const QPointer<ManagerPinInputDialog> self(this);
    // The check takes the digits entered when it starts: a digit deleted meanwhile is missing.
    m_checkTimer = Clock::singleShot(kCheckDelay, [self] {
        // Tested again because the dialog may have been closed or destroyed during the delay.
        if (!self || self->m_checking || self->m_closed) return;
        self->m_checkTimer.reset();
        self->setChecking(true);
        // Not awaited: the coroutine runs on by itself and reports through the dialog.
        check(self, self->m_verify, self->m_storeId, self->m_digits);
    });
}

void ManagerPinInputDialog::pressBackspace() {
    // No deleting during a check, so the digits shown stay those being checked.
    if (m_digits.isEmpty() || m_checking || m_closed) return;
    Haptics::lightImpact();
    m_digits.chop(1);
    refreshDots();
}

// Works through `self` and copies of its other arguments instead of the dialog's members, since
// the dialog can be destroyed while the coroutine waits.
QCoro::Task<> ManagerPinInputDialog::check(QPointer<ManagerPinInputDialog> self, Verifier verify, QString storeId,
                                           QString pin) {
    std::optional<QJsonObject> approval;
    std::exception_ptr failure;
    const AwaitGuard guard(self);
    try {
        // Inside the try, so a failure to reach the service is reported like a failed check.
        if (!verify) verify = defaultVerifier(appServices(ProviderScope::of(self.data())).userAuth());
        approval = co_await verify(storeId, pin);
    } catch (...) {
        // Kept for later: reporting it touches the dialog, which must first be known to exist.
        failure = std::current_exception();
    }
    // The order matters: the guard is tested before `self` is followed.
    if (!guard || self->m_closed) co_return;
    if (failure) {
        const QString text = ::errorText(failure);
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Xác thực mã PIN quản lý thất bại: ") + text, text);
        // The digits stay after a failed check, so with all six entered the user has to delete one
        // and type it again to retry.
        self->setError(QStringLiteral("Lỗi kết nối. Hãy chụp lại báo chủ app."));
        self->setChecking(false);
        co_return;
    }
    // Having a value is what counts as approval, even if the object in it is empty.
    if (approval) {
        Haptics::heavyImpact();
        self->finish(approval);
        co_return;
    }
    Haptics::vibrate();
    // A wrong PIN, unlike a failure, shakes the row and empties it, ready for a new entry.
    self->m_shake->animate(0.0, 1.0);
    self->m_digits.clear();
    self->refreshDots();
    self->setError(QStringLiteral("Mã PIN Quản lý không đúng"));
    self->setChecking(false);
}

void ManagerPinInputDialog::setError(const QString &text) {
    m_error = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
    // Showing or hiding the line changes the dialog's height, so the host has to lay it out again.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->relayout();
}

void ManagerPinInputDialog::setChecking(bool checking) {
    m_checking = checking;
    m_cancel->setEnabled(!checking);
}

void ManagerPinInputDialog::refreshDots() {
    for (int i = 0; i < kPinLength; ++i) {
        const bool filled = i < m_digits.size();
        // Dots whose state is unchanged are left alone, so one still growing is not started afresh
        // by the next digit.
        if (m_dotFilled[i] == filled) continue;
        m_dotFilled[i] = filled;
        m_dotFill[i]->animateTo(filled ? 1.0 : 0.0);
    }
    m_dots->update();
}

void ManagerPinInputDialog::finish(std::optional<QJsonObject> result) {
    // Only the first result counts; the flag is set before anything is emitted, so a call back
    // into finish() from a slot does nothing.
    if (m_closed) return;
    m_closed = true;
    m_result = std::move(result);
    if (m_checkTimer) m_checkTimer->cancel();
    m_shake->stop();
    emit closed();
    // The host learns the result last, after the timer and shake have stopped and closed() has
    // gone out.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(m_result ? QVariant(*m_result) : QVariant());
}
