/*
 * Draws the card with its two buttons and runs the membership search behind it. The first show
 * event starts the entrance animation and queues autoCheck(); the check button runs
 * checkMembership(). Both look up a membership for the session's user and pass it to switchTo(),
 * which trades the onboarding token for a store token before it touches the session. The automatic
 * run drops the outcome, while the manual one reports it in a snack bar and holds the button
 * disabled through m_checking. The coroutines ask their guards again after a wait, because the
 * card may be gone by then.
 */
#include "screens/create_store_cta.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"

using namespace std::chrono_literals;

namespace {

const QString kNotAdded = QStringLiteral("Chưa được thêm vào quán nào. Liên hệ chủ quán để được thêm.");
const QString kNoOnboardingToken =
    QStringLiteral("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán.");
const QString kExchangeFallback = QStringLiteral("Không thể đổi phiên làm việc cho quán.");

// Fades the card in while it rises from 15 % of its height below its place.
class EntranceEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    // Takes progress from 0 to 1. The effect has no timer of its own, so update() is what makes
    // the new value visible.
    void setProgress(qreal t) {
        m_t = t;
        update();
    }

protected:
    void draw(QPainter *painter) override {
        QPoint offset;
        // The offset says where the pixmap belongs in logical coordinates; drawing without it
        // would misplace the card.
        const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset);
        // Cubic ease-out: fast at first, slow at the end. At m_t = 0.5 this gives 1 - 0.125 =
        // 0.875, so the card is 87.5 % opaque and sits 0.125 * 0.15, about 1.9 % of its height,
        // below its place.
        const qreal eased = 1 - std::pow(1 - m_t, 3);
        painter->save();
        painter->setOpacity(eased);
        painter->drawPixmap(QPointF(offset) + QPointF(0, (1 - eased) * 0.15 * boundingRect().height()), pm);
        painter->restore();
    }

private:
    qreal m_t = 0;
};

// A small open ring, the spinner of a button that is busy.
QIcon spinnerIcon() {
    QIcon icon;
    // One pixmap per pixel ratio, 18 and 36 pixels wide. Both are drawn in the same 18-unit
    // coordinates because the ratio is set before the painter opens.
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(18, 18) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::disabledText, 2, Qt::SolidLine, Qt::RoundCap));
        // Angles count in sixteenths of a degree: the arc starts at twelve o'clock and runs 270
        // degrees counter-clockwise, leaving the top right quarter open. The 2-unit inset keeps
        // the round pen inside the pixmap.
        p.drawArc(QRectF(2, 2, 14, 14), 90 * 16, 270 * 16);
        p.end();
        icon.addPixmap(pm);
        // The button is disabled while it spins, so the same picture is registered for that mode;
        // otherwise Qt would derive a greyed one.
        icon.addPixmap(pm, QIcon::Disabled);
    }
    return icon;
}

}  // namespace

CreateStoreCta::CreateStoreCta(std::function<void()> createAction, QWidget *parent)
    : QFrame(parent), m_createAction(std::move(createAction)), m_check(new QPushButton(this)),
      m_create(new PrimaryButton(QStringLiteral("Tạo quán"), Palette::accent, this)) {
    setObjectName(QStringLiteral("mvCreateStoreCta"));
    setAttribute(Qt::WA_StyledBackground);
    // QLabel is itself a QFrame, so the border is tied to the object name to keep it off the
    // labels inside.
    setStyleSheet(QStringLiteral("QFrame#mvCreateStoreCta { background: white; border: 1px solid " THEME_BORDER ";"
                                 " border-radius: 18px; }"
                                 "QLabel { background: transparent; border: none; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *icon = new QLabel(this);
    setIconPixmap(icon, QStringLiteral("store"), Palette::accent, 36);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Chưa có quán nào"), this);
    QFont tf = title->font();
    tf.setPixelSize(TextSize::title);
    tf.setBold(true);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE ";"));
    auto *line = new QLabel(QStringLiteral("Tạo quán mới hoặc kiểm tra xem chủ đã thêm bạn chưa"), this);
    line->setWordWrap(true);
    QFont lf = line->font();
    lf.setPixelSize(TextSize::label);
    line->setFont(lf);
    line->setStyleSheet(QStringLiteral("color: " THEME_TEXT_SECONDARY ";"));
    texts->addWidget(title);
    texts->addWidget(line);
    header->addLayout(texts, 1);
    column->addLayout(header);
    column->addSpacing(6);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_check->setObjectName(QStringLiteral("mvCtaCheck"));
    m_check->setCursor(Qt::PointingHandCursor);
    m_check->setMinimumHeight(52);
    m_check->setIconSize(QSize(18, 18));
    m_check->setStyleSheet(QStringLiteral("QPushButton#mvCtaCheck { background: transparent; color: " THEME_PRIMARY ";"
                                          " border: 1px solid " THEME_CTA_BORDER "; border-radius: 14px; min-height: 52px;"
                                          " padding: 0 12px; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " }"
                                          "QPushButton#mvCtaCheck:disabled { color: " THEME_DISABLED_TEXT "; }"));
    m_create->setLeadingIcon(QStringLiteral("add"));
    buttons->addWidget(m_check, 1);
    buttons->addWidget(m_create, 1);
    column->addLayout(buttons);
    // The check button was built without text or icon; this gives it its idle look.
    setChecking(false);

    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_check, &QPushButton::clicked, this, [this] { checkMembership(); });
    connect(m_create, &PrimaryButton::clicked, this, [this] {
        if (m_createAction) m_createAction();
    });
}

CreateStoreCta::~CreateStoreCta() {
    // The timer is null if the card was never shown.
    if (m_entrance) m_entrance->cancel();
}

void CreateStoreCta::setChecking(bool checking) {
    m_checking = checking;
    m_check->setEnabled(!checking);
    m_check->setText(checking ? QStringLiteral("Đang kiểm tra...") : QStringLiteral("Kiểm tra lại"));
    if (checking) {
        m_check->setIcon(spinnerIcon());
        // An invalid QVariant removes the dynamic property, so no icon name stays on the button
        // while it carries the drawn spinner.
        m_check->setProperty("iconName", QVariant());
    } else {
        setButtonIcon(m_check, QStringLiteral("refresh"), Palette::primary, 18);
    }
}

void CreateStoreCta::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    if (m_autoChecked) return;
    // Set before anything starts, so hiding and showing the card again neither replays the
    // entrance nor repeats the check.
    m_autoChecked = true;
    startEntrance();
    QPointer<CreateStoreCta> self(this);
    // Queued, so the check begins from the event loop after the show event has returned.
    QMetaObject::invokeMethod(
        this, [self] {
            if (self) self->autoCheck();
        },
        Qt::QueuedConnection);
}

void CreateStoreCta::startEntrance() {
    auto *effect = new EntranceEffect(this);
    // The widget takes ownership of the effect, so the raw pointer captured below stays valid as
    // long as the card lives and keeps this effect.
    setGraphicsEffect(effect);
    m_entranceStart = Clock::nowMs();
    QPointer<CreateStoreCta> self(this);
    m_entrance = Clock::periodic(16ms, [self, effect] {
        if (!self) return;
        // Progress comes from the clock and not from counted ticks, so a late tick jumps ahead
        // instead of stretching the animation: 175 ms after the start gives 0.5.
        const qreal t = qMin<qreal>(1.0, qreal(Clock::nowMs() - self->m_entranceStart) / kEntrance.count());
        effect->setProgress(t);
        if (t >= 1.0) {
            // The timer stops first, because removing the effect deletes it and another tick would
            // use a dangling pointer.
            self->m_entrance->cancel();
            self->setGraphicsEffect(nullptr);
        }
    });
}

// Takes its arguments by value so they live in the coroutine frame across the waits. If the
// services go away midway it returns the default outcome, which is Done, so callers check their
// own guard before they act on the result.
QCoro::Task<CreateStoreCta::SwitchOutcome> CreateStoreCta::switchTo(QString userId, StoreMembership membership) {
    ProviderContainer &providers = ProviderScope::of(this);
    AppServices &services = appServices(providers);
    // Guards the services and not the card, since the steps after the exchange need only the
    // former.
    const AwaitGuard live(&services);
    const PosJwtAuthService jwt = services.jwt();
    const std::optional<QString> onboarding = co_await jwt.getStoredOnboardingJwtFor(userId);
    if (!onboarding) co_return SwitchOutcome{Switch::NoToken, kNoOnboardingToken};
    const QJsonObject exchange = co_await jwt.exchangeStoreJwt(*onboarding, membership.storeId);
    // Succeeds on the JSON boolean true alone; a missing field, the string "true" or the number 1
    // counts as a failure.
    if (exchange.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString message = exchange.value(QStringLiteral("message")).toString();
        co_return SwitchOutcome{Switch::ExchangeFailed, message.isEmpty() ? kExchangeFallback : message};
    }
    // The device now holds this store's token, so the session follows even if the card is gone;
    // a root that has gone took the session with it.
    if (!live) co_return SwitchOutcome{};
    co_await providers.notifier(sessionProvider).updateStore(membership);
    if (!live) co_return SwitchOutcome{};
    co_await services.userAuth().updateSameStoreRoleInPrefs(membership);
    co_return SwitchOutcome{};
}

QCoro::Task<> CreateStoreCta::autoCheck() {
    const AwaitGuard guard(this);
    ProviderContainer &providers = ProviderScope::of(this);
    const std::optional<SessionData> session = providers.read(sessionProvider);
    // With a store already current there is nothing to look for.
    if (!session || session->storeId) co_return;
    UserAuthService &auth = appServices(providers).userAuth();
    std::optional<StoreMembership> membership;
    try {
        membership = co_await auth.fetchStoreMembership(session->userId);
    } catch (...) {
        // A failed lookup stays silent here; the button still offers the same lookup.
        co_return;
    }
    // switchTo() finds its providers through this card, so the card must still exist when it is
    // called.
    if (!membership || !guard) co_return;
    co_await switchTo(session->userId, *membership);
}

QCoro::Task<> CreateStoreCta::checkMembership() {
    const AwaitGuard guard(this);
    ProviderContainer &providers = ProviderScope::of(this);
    const std::optional<SessionData> session = providers.read(sessionProvider);
    // The button is disabled during a check, but this also stops a second direct call while the
    // first one is waiting.
    if (!session || m_checking) co_return;
    setChecking(true);
    UserAuthService &auth = appServices(providers).userAuth();
    std::optional<StoreMembership> membership;
    std::exception_ptr failure;
    try {
        membership = co_await auth.fetchStoreMembership(session->userId);
    } catch (...) {
        // The exception is carried out of the handler so that one guard check covers success and
        // failure before the card is touched.
        failure = std::current_exception();
    }
    if (!guard) co_return;
    if (failure) {
        setChecking(false);
        SnackBar::show(this, errorText(failure, ErrorForm::Message, QString()), SnackBar::Kind::Error);
        co_return;
    }
    if (!membership) {
        setChecking(false);
        SnackBar::show(this, kNotAdded, SnackBar::Kind::Normal, 4s);
        co_return;
    }
    const SwitchOutcome outcome = co_await switchTo(session->userId, *membership);
    // switchTo() can finish after the card has gone, so the guard is asked again before the button
    // and the snack bar are used.
    if (!guard) co_return;
    setChecking(false);
    if (outcome.kind != Switch::Done) {
        SnackBar::show(this, outcome.message, SnackBar::Kind::Error);
        co_return;
    }
    SnackBar::show(this, StatusMessage::successPrefix() + QStringLiteral("Đã kết nối quán: ") + membership->storeName);
}
