/*
 * Shows the assistant's conversation as a sheet and passes the user's taps and text to a shared
 * notifier. Sending, retrying and rating start detached tasks; the notifier then emits
 * messagesChanged, which rebuilds the changed bubbles, refreshes the bottom panel and scrolls
 * down. The state of the last message decides whether the screen is busy, and with that the send
 * button's look and the starter questions. The notifier can outlive the screen, so work that
 * finishes later holds the screen through a QPointer. It may also be null, in which case the
 * screen shows an empty conversation and sends nothing.
 */
#include "features/ai_assistant/screens/tulix_chat_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/widgets/tulix_message_bubble.h"
#include "features/ai_assistant/widgets/tulix_suggestion_chips.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/logo_head.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

class Logo : public QWidget {
public:
    explicit Logo(QWidget *parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintLogoHead(p, QRectF(rect()));
    }
};

// The 22 px radius is half of the 44 px side, which makes the hover background a circle. Changing
// the size means changing the radius with it.
QPushButton *roundButton(const QString &name, const QString &icon, QWidget *parent) {
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setIcon(MaterialIconView::icon(icon, Palette::ink, 24));
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(44, 44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: 22px; "
                                    "min-height: 0; padding: 0; } QPushButton:hover { background: " THEME_ASSISTANT_HOVER "; }"));
    return b;
}

// Out of the list at once; deleted once the event that dropped it has finished (a chip's own
// click may be what is running).
void drop(QWidget *w) {
    w->hide();
    // Losing its parent also takes the widget out of the parent's layout, so a dropped bubble or
    // chip row leaves no gap while it waits for deletion.
    w->setParent(nullptr);
    w->deleteLater();
}

// What a feedback result turns into on screen: the text, the bar's background and its kind. Kind
// stays Normal unless the row is built by refused().
struct SnackChoice {
    QString text;
    QColor colour;
    SnackBar::Kind kind = SnackBar::Kind::Normal;
};

// The words and colour of a feedback result, first matching row.
SnackChoice snackFor(const QVariantMap &r) {
    // Navy tells of success and orange of something the user can put right or wait out; refused()
    // gives the error colour together with the Error kind.
    const QColor navy = Palette::ink, orange = Palette::orangeDeep;
    const auto refused = [](const QString &text) { return SnackChoice{text, Palette::error, SnackBar::Kind::Error}; };
    const QString error = r.value(QStringLiteral("error")).toString();
    const int status = r.value(QStringLiteral("status")).toInt();
    // Success is tested first, so it wins over any error code or status in the same map. A missing
    // status reads as 0 and matches no row.
    if (r.value(QStringLiteral("success")).toBool())
        return {QStringLiteral("Đã gửi để kiểm duyệt. AI Tulix chưa tự học nội dung này."), navy};
    // Either the error name or the HTTP status is enough. A result with status 401 and no error
    // text still gets the sign-in message.
    if (error == u"UNAUTHORIZED" || error == u"NOT_SIGNED_IN" || status == 401)
        return {QStringLiteral("Phiên làm việc hết hạn hoặc chưa đăng nhập. Vui lòng đăng nhập lại."), orange};
    if (error == u"FORBIDDEN" || status == 403) return refused(QStringLiteral("Bạn không có quyền thực hiện thao tác này."));
    if (error == u"CONFLICT" || status == 409)
        return {QStringLiteral("Phản hồi cho câu trả lời này đã được gửi trước đó."), orange};
    if (error == u"RATE_LIMITED" || status == 429)
        return {QStringLiteral("Thao tác quá nhanh, vui lòng thử lại sau giây lát."), orange};
    // These two are told by name alone, with no status to fall back on.
    if (error == u"NETWORK_ERROR" || error == u"QA_LOG_UNAVAILABLE")
        return refused(QStringLiteral("Không thể kết nối máy chủ, vui lòng kiểm tra kết nối mạng."));
    // The last row takes whatever is left and adds the result's own message, or a general phrase
    // when that is empty, so the user always gets some text.
    const QString message = r.value(QStringLiteral("message")).toString();
    return refused(QStringLiteral("Gửi phản hồi thất bại: ") + (message.isEmpty() ? QStringLiteral("Lỗi hệ thống") : message));
}

// A free coroutine with its parameters by value, because its frame has to own them across the
// wait. The shared notifier stays alive until the reply is in, even if the sheet closes first,
// while the QPointer turns null when the screen is destroyed.
QCoro::Task<> sendFeedback(QPointer<TulixChatScreen> screen, std::shared_ptr<TulixChatNotifier> notifier, QString id,
                           QString rating, std::optional<QString> reason, std::optional<QString> proposal) {
    QCoro::Task<QVariantMap> submitting = notifier->submitFeedbackForMessage(id, rating, reason, proposal);
    const QVariantMap result = co_await std::move(submitting);
    // Nothing to say when the answer's bubble is gone (a reset, the sheet closed).
    if (!screen || !screen->bubbleOf(id)) co_return;
    const SnackChoice choice = snackFor(result);
    SnackBar::Appearance look;
    look.kind = choice.kind;
    look.background = choice.colour;
    SnackBar::show(screen, choice.text, look, 4s);
}

}  // namespace

// The texts double as the questions: a tapped starter is sent exactly as it is written here.
const QStringList &TulixChatScreen::starters() {
    static const QStringList list = {QStringLiteral("Hôm nay bán được bao nhiêu?"), QStringLiteral("Huỷ món đã gửi bếp thế nào?"),
                                     QStringLiteral("Kho có gì sắp hết?"), QStringLiteral("Món nào bán chạy nhất?"),
                                     QStringLiteral("Hôm nay ai đang làm?")};
    return list;
}

// Builds the widgets first, then connects to the notifier, then draws. showMessages() and
// updateBottom() use the list, the starters box and the send button without testing them, so these
// must exist before the first messagesChanged can arrive.
TulixChatScreen::TulixChatScreen(QWidget *parent, std::shared_ptr<TulixChatNotifier> notifier)
    : QWidget(parent), m_notifier(std::move(notifier)) {
    setObjectName(QStringLiteral("TulixChatScreen"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(this);
    column->setMaximumWidth(600);
    // Centred once the sheet is wider than the column.
    outer->addStretch(0);
    // The column has the only stretch factor, so a 480 px sheet gives it the full width. At 900 px
    // it stops at its 600 px maximum and the two side stretches share the remaining 300.
    outer->addWidget(column, 1);
    outer->addStretch(0);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);

    // Title bar.
    auto *title = new QHBoxLayout;
    title->setContentsMargins(8, 0, 8, 4);
    title->setSpacing(8);
    auto *close = roundButton(QStringLiteral("tulixCloseButton"), QStringLiteral("keyboard_arrow_down"), column);
    connect(close, &QPushButton::clicked, this, [this] {
        // The screen can also stand outside a bottom sheet; then there is no host and the button
        // does nothing.
        if (auto *host = BottomSheetHost::of(this)) host->dismiss();
    });
    title->addWidget(close);
    title->addStretch(1);
    title->addWidget(new Logo(column));
    auto *name = new QLabel(column);
    name->setTextFormat(Qt::PlainText);
    name->setText(QStringLiteral("Tulix Trợ Lý"));
    name->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(TITLE, HEAVY) " color: " THEME_INK "; background: transparent;"));
    title->addWidget(name);
    title->addStretch(1);
    m_refresh = roundButton(QStringLiteral("tulixRefreshButton"), QStringLiteral("refresh"), column);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_notifier) m_notifier->clearChat(true);
    });
    title->addWidget(m_refresh);
    layout->addLayout(title);

    // The conversation.
    m_scroll = new QScrollArea(column);
    m_scroll->setObjectName(QStringLiteral("tulixConversation"));
    m_scroll->setMinimumHeight(120);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("tulixMessageList"));
    m_list->setStyleSheet(QStringLiteral("QWidget#tulixMessageList { background: transparent; }"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 8, 12, 8);
    m_listLayout->setSpacing(10);
    // This stretch has to stay the last item. showMessages() inserts bubbles from index 0 upward,
    // in front of it, and it takes up the spare height so that a short conversation sits at the
    // top.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll, 1);

    // The bottom panel.
    auto *panel = new QFrame(column);
    panel->setObjectName(QStringLiteral("tulixBottomPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#tulixBottomPanel { background: white; }"));
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(16);
    // The negative offset throws the shadow upward, onto the conversation above the panel.
    shadow->setOffset(0, -2);
    shadow->setColor(Palette::translucent(Palette::shade, 28));
    panel->setGraphicsEffect(shadow);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 8, 12, 12);
    panelLayout->setSpacing(8);
    m_startersBox = new QWidget(panel);
    m_startersLayout = new QVBoxLayout(m_startersBox);
    m_startersLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_startersBox);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_input = new QLineEdit(panel);
    m_input->setObjectName(QStringLiteral("tulixInput"));
    m_input->setPlaceholderText(QStringLiteral("Hỏi Bé Tulix bất kỳ điều gì..."));
    m_input->setMinimumHeight(48);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " THEME_ASSISTANT_INPUT_BORDER "; border-radius: 24px; padding: 0 16px; "
                                          "background: " THEME_SURFACE "; " THEME_FONT(BODY) " color: " THEME_INK "; }"));
    row->addWidget(m_input, 1);
    m_send = new QPushButton(panel);
    m_send->setObjectName(QStringLiteral("tulixSendButton"));
    m_send->setIcon(MaterialIconView::icon(QStringLiteral("send"), Qt::white, 22));
    m_send->setIconSize(QSize(22, 22));
    m_send->setFixedSize(48, 48);
    m_send->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_send);
    panelLayout->addLayout(row);
    layout->addWidget(panel);

    // The button stays enabled while an answer is on its way; updateBottom() only changes its
    // look. The busy test therefore has to be made here at the click, and again below for the
    // Enter key.
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (!busy()) _sendMessage();
    });
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        if (!busy()) _sendMessage(m_input->text());
    });
    if (m_notifier) {
        // With this as the context object the connection ends when the screen is destroyed, which
        // matters because the notifier may go on emitting for other holders.
        connect(m_notifier.get(), &TulixChatNotifier::messagesChanged, this, [this] {
            showMessages();
            _scrollToBottom();
        });
        m_notifier->preloadHelpIndex();
    }
    // Draws what the notifier already holds, so a sheet that is opened again shows the earlier
    // conversation without waiting for a signal.
    showMessages();
}

// Defined here because the header only forward-declares ClockAnimation, and destroying the
// unique_ptr needs the full type.
TulixChatScreen::~TulixChatScreen() = default;

// Only the last message counts. No notifier or an empty conversation means not busy.
bool TulixChatScreen::busy() const {
    if (!m_notifier || m_notifier->messages().isEmpty()) return false;
    const MessageStatus s = m_notifier->messages().last().status;
    return s == MessageStatus::loading || s == MessageStatus::streaming;
}

// Owners and managers may rate answers. An asker that is not known yet counts as not allowed, so
// the rating controls stay off until the role is certain.
bool TulixChatScreen::mayGiveFeedback() const {
    if (!m_notifier) return false;
    const std::optional<TulixAsker> asker = m_notifier->asker();
    if (!asker) return false;
    return asker->isOwner || asker->role == u"owner" || asker->role == u"manager";
}

TulixSuggestionChips *TulixChatScreen::starterChips() const { return m_starters; }

// Without an argument the text comes from the input field; chips pass their own. It is taken by
// value because sending can change the list and drop the chip it came from.
void TulixChatScreen::_sendMessage(std::optional<QString> given) {
    const QString text = given ? *given : m_input->text();
    // Blank text is ignored, but other text is sent untrimmed.
    if (text.trimmed().isEmpty() || !m_notifier) return;
    detach(m_notifier->sendMessage(text), QStringLiteral("tulix chat"));
    // The field is emptied after a chip was tapped too, so a half-typed draft goes with it.
    m_input->clear();
    _scrollToBottom();
}

void TulixChatScreen::_retryMessage() {
    if (!m_notifier) return;
    detach(m_notifier->retryLastMessage(), QStringLiteral("tulix chat"));
    _scrollToBottom();
}

// Can be called again while a scroll is running: the new call starts from where the bar stands at
// that moment.
void TulixChatScreen::_scrollToBottom() {
    QPointer<TulixChatScreen> self(this);
    // After the next frame, when the list has its new height.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            QScrollBar *bar = self->m_scroll->verticalScrollBar();
            // Kept in a member because the animation is built once and reused; its callback reads
            // the newest start from here instead of a captured old one.
            self->m_scrollFrom = bar->value();
            if (!self->m_scrollMotion) {
                self->m_scrollMotion = std::make_unique<ClockAnimation>(300ms, QEasingCurve::OutCubic, [self] {
                    if (!self) return;
                    QScrollBar *b = self->m_scroll->verticalScrollBar();
                    const double t = self->m_scrollMotion->value();
                    // The maximum is read again on each tick, so the motion still ends at the
                    // bottom when the list grows meanwhile. Adding 0.5 rounds to the nearest
                    // pixel: from 100 towards 401 at t = 0.5 gives 250.5, which becomes 251
                    // instead of 250.
                    b->setValue(int(self->m_scrollFrom + (b->maximum() - self->m_scrollFrom) * t + 0.5));
                });
            }
            self->m_scrollMotion->animate(0, 1);
        },
        Qt::QueuedConnection);
}

// Bubbles are kept while their message is unchanged, so a bubble that is still built is the
// same answer the person rated.
void TulixChatScreen::showMessages() {
    const QList<TulixMessage> messages = m_notifier ? m_notifier->messages() : QList<TulixMessage>();
    // Handed to a bubble when it is built, so a kept bubble keeps the value it was given.
    const bool feedback = mayGiveFeedback();
    QHash<QString, TulixMessageBubble *> kept;
    int at = 0;
    for (const TulixMessage &m : messages) {
        // Taking bubbles out of the old hash leaves in it just those whose message no longer
        // exists; the loop after this one drops them. Ids have to be unique, since the hash holds
        // one bubble per id.
        TulixMessageBubble *bubble = m_bubbles.take(m.id);
        // The whole message is compared, so an answer that grows while streaming gets a new bubble
        // at each change, while the untouched ones above it stay.
        if (bubble && !(bubble->message() == m)) {
            drop(bubble);
            bubble = nullptr;
        }
        if (!bubble) {
            // Copied for the callbacks, which run long after the loop's reference to the message
            // has ended.
            const QString id = m.id;
            bubble = new TulixMessageBubble(
                m, [this](const QString &chip) { _sendMessage(chip); }, [this] { _retryMessage(); },
                [this, id](const QString &rating, std::optional<QString> reason, std::optional<QString> proposal) {
                    submitFeedback(id, rating, std::move(reason), std::move(proposal));
                },
                feedback, m_list);
        }
        // A kept bubble that is inserted again is moved, not doubled, so the layout follows the
        // order of the messages.
        m_listLayout->insertWidget(at++, bubble);
        kept.insert(m.id, bubble);
    }
    for (TulixMessageBubble *gone : std::as_const(m_bubbles)) drop(gone);
    m_bubbles = std::move(kept);
    updateBottom();
}

// Starters are offered when nothing is running and the last message brings no suggestions of its
// own: an empty chat, a user message at the end, or an answer without chips. An answer with
// suggestions hides them, so the two sets do not compete.
void TulixChatScreen::updateBottom() {
    const QList<TulixMessage> messages = m_notifier ? m_notifier->messages() : QList<TulixMessage>();
    const bool isBusy = busy();
    bool showStarters = !isBusy;
    if (showStarters && !messages.isEmpty()) {
        const TulixMessage &last = messages.last();
        showStarters = last.role == MessageRole::user || !last.suggestions || last.suggestions->isEmpty();
    }
    if (showStarters && !m_starters) {
        m_starters = new TulixSuggestionChips(starters(), [this](const QString &text) { _sendMessage(text); }, m_startersBox);
        m_starters->setObjectName(QStringLiteral("tulixStarters"));
        m_startersLayout->addWidget(m_starters);
    } else if (!showStarters && m_starters) {
        // The old chips live on until the event loop deletes them, so the pointer is cleared at
        // once; otherwise the next pass would take them for usable and build no new ones.
        drop(m_starters);
        m_starters = nullptr;
    }
    // Hiding the box as well frees its room in the panel.
    m_startersBox->setVisible(showStarters);
    m_send->setStyleSheet(isBusy ? QStringLiteral("QPushButton { min-height: 0; padding: 0; border: none; border-radius: 24px; "
                                                  "background: " THEME_ASSISTANT_SEND_DISABLED "; }")
                                 : QStringLiteral("QPushButton { min-height: 0; padding: 0; border: none; border-radius: 24px; "
                                                  "background: " THEME_WARNING_BRIGHT "; }"));
    if (!isBusy) {
        // The button owns its effect and deletes the previous one when a new one is set, so
        // building a glow on each pass piles nothing up.
        auto *glow = new QGraphicsDropShadowEffect(m_send);
        glow->setBlurRadius(18);
        glow->setOffset(0, 3);
        glow->setColor(Palette::translucent(Palette::warningBright, 110));
        m_send->setGraphicsEffect(glow);
    } else {
        m_send->setGraphicsEffect(nullptr);
    }
    m_send->setProperty("busy", isBusy);
}

void TulixChatScreen::submitFeedback(const QString &messageId, const QString &rating, std::optional<QString> reasonCode,
                                     std::optional<QString> proposal) {
    if (!m_notifier) return;
    detach(sendFeedback(QPointer<TulixChatScreen>(this), m_notifier, messageId, rating, std::move(reasonCode),
                        std::move(proposal)),
           QStringLiteral("tulix feedback"));
}

// Nine tenths of the window's height, held between 360 and 900: a 700 px window gives 630, and
// 1200 gives 1080, cut to 900. With no window around it the sheet asks for 640.
QSize TulixChatScreen::sizeHint() const {
    const QWidget *w = window();
    const int height = w && w != this ? std::clamp(w->height() * 9 / 10, 360, 900) : 640;
    return {480, height};
}

// Rounds the top corners alone, with the control point of each curve in the corner itself. The
// bottom stays square, as it meets the lower edge of the sheet.
void TulixChatScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const QRectF r = rect();
    const double radius = 24;
    panel.moveTo(r.left(), r.bottom());
    panel.lineTo(r.left(), r.top() + radius);
    panel.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    panel.lineTo(r.right() - radius, r.top());
    panel.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    panel.lineTo(r.right(), r.bottom());
    panel.closeSubpath();
    p.fillPath(panel, Palette::surface);
}
