/*
 * Draws the kitchen-send button and runs one send at a time from it. A tap either reports that the
 * kitchen module is off or starts run(), which awaits the caller's action under a time limit. The
 * module switch, the unsent count and the sending flag together decide the look, so restyle() has
 * to follow a change to the switch or the flag. The count is set in the constructor and not
 * changed afterwards: a new count needs a new button.
 */
#include "screens/ban_screen/send_kitchen_button.h"

#include <QDebug>

#include "core/repositories/ban_kitchen_send.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "screens/ban_screen/ban_style.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace ban_style;

SendKitchenButton::SendKitchenButton(ProviderContainer &container, qint64 unsentPortions, SendAction send,
                                       QString tableName, QString sessionId, QWidget *parent)
    : QPushButton(parent), m_units(unsentPortions), m_send(std::move(send)), m_table(std::move(tableName)),
      m_session(std::move(sessionId)) {
    setObjectName(QStringLiteral("sendKitchenButton"));
    setCursor(Qt::PointingHandCursor);
    QPointer<SendKitchenButton> self(this);
    // The subscription covers later changes and the read below takes the present value. The
    // QPointer turns a late callback into a no-op once the button is destroyed.
    m_moduleWatch = container.listen(posKitchenModuleActiveProvider, [self](const bool &, const bool &on) {
        if (!self) return;
        self->m_moduleOn = on;
        self->restyle();
    });
    m_moduleOn = container.read(posKitchenModuleActiveProvider);
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_moduleOn) {
            AppLogger::ActionFields f;
            f.table = m_table;
            f.sessionId = m_session;
            f.result = QStringLiteral("module kitchen không bật");
            f.level = QStringLiteral("WARNING");
            f.critical = true;
            AppLogger::action(QStringLiteral("send_kitchen_blocked"), QStringLiteral("Gửi bếp bị chặn: module Bếp đang tắt"), f);
            SnackBar::show(this, kModuleOffText, SnackBar::Kind::Error, std::chrono::seconds(8));
            return;
        }
        // A second tap during a send must not start another, and an empty std::function would
        // throw when called.
        if (m_sending || m_units <= 0 || !m_send) return;
        run();
    });
    restyle();
}

QCoro::Task<> SendKitchenButton::run() {
    // m_alive dies with the button, so this weak copy, kept in the coroutine frame, can be tested
    // after the await without touching a member.
    std::weak_ptr<int> alive = m_alive;
    m_sending = true;
    restyle();
    QString error;
    const AwaitGuard guard(this);
    try {
        auto task = m_send();
        const bool inTime = co_await withTimeout(std::move(task), kSendLimit);
        if (!inTime) error = QStringLiteral("quá 50 giây");
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // A failure or a timeout is only logged here; the button then returns to its idle look and can
    // be tapped again.
    if (!error.isEmpty()) qDebug().noquote() << "[SendKitchenButton] unhandled: " + error;
    if (alive.expired()) co_return;
    if (!guard) co_return;
    m_sending = false;
    restyle();
}

void SendKitchenButton::restyle() {
    const bool something = m_units > 0;
    setText(m_sending ? BanKitchenSend::buttonLabel(m_units, true)
                      : QStringLiteral("🔥 ") + BanKitchenSend::buttonLabel(m_units, false));
    // Off, it still answers a tap with the reason.
    setEnabled(!m_moduleOn || (something && !m_sending));
    QColor fill, text, border = Qt::transparent;
    if (!m_moduleOn) {
        fill = faded(Palette::ink, 0.06);
        // 0.35 × 0.38 gives an opacity of 0.133, fainter than the 0.35 used when nothing is left
        // to send.
        text = faded(Palette::ink, 0.35 * 0.38);
        border = faded(Palette::ink, 0.2);
    } else if (something) {
        fill = m_sending ? faded(Palette::accent, 0.6) : Palette::accent;
        text = Qt::white;
    } else {
        fill = faded(Palette::ink, 0.12);
        text = faded(Palette::ink, 0.35);
    }
    setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %3; border-radius:14px;"
                                 " " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " min-height:48px; max-height:48px; padding:0 12px; }")
                      .arg(cssRgba(fill), cssRgba(text), cssRgba(border)));
}
