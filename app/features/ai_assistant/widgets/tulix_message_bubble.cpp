/*
 * Builds one chat row in the constructor from the message's role, status and feedback state, and
 * hands each click to a callback. No code here changes the stored message or redraws the row for a
 * new state, so a changed message needs a new bubble. A thumbs up goes straight to the feedback
 * callback, while a thumbs down or an edit first waits for the rating dialog in a detached
 * coroutine. That coroutine carries its own copy of the callback, so it never reads the bubble's
 * members after the wait.
 */
#include "features/ai_assistant/widgets/tulix_message_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/widgets/feedback_dialog.h"
#include "features/ai_assistant/widgets/tulix_suggestion_chips.h"
#include "features/ai_assistant/widgets/tulix_typing_indicator.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/logo_head.h"
#include "shared/widgets/material_icon_view.h"

namespace {

// Caps the minimum width of the text label, in pixels. It is no maximum: the label may still grow
// with the bubble, up to the 440 set on the frame.
constexpr int kTextMeasure = 280;

class Avatar : public QWidget {
public:
    explicit Avatar(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tulixAvatar"));
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintLogoHead(p, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The format is forced to plain because a QLabel by default guesses from the text, and a message
// holding tags would be rendered as markup.
QLabel *plain(const QString &text, const QString &style, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(style);
    return label;
}

// The key becomes the object name. The icon is made in its colour here, once, so a button for
// another state has to be made anew.
QToolButton *iconButton(const QString &key, const QString &icon, const QColor &color, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(MaterialIconView::icon(icon, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"));
    return button;
}

// All parameters are taken by value: the coroutine is suspended while the dialog is open, long
// after the caller has returned, and a reference to the caller's string or callback would dangle
// by then.
QCoro::Task<> feedbackFromDialog(QPointer<TulixMessageBubble> bubble, QString initialRating,
                                 TulixMessageBubble::FeedbackFn onFeedback) {
    QCoro::Task<std::optional<FeedbackDialogResult>> asking = FeedbackDialog::show(bubble, initialRating);
    const std::optional<FeedbackDialogResult> chosen = co_await std::move(asking);
    // A cancelled dialog sends nothing, and an empty callback is allowed.
    if (!chosen || !onFeedback) co_return;
    // The rating passed on is the one chosen in the dialog, which may differ from the one it was
    // opened with.
    onFeedback(chosen->rating, chosen->reasonCode, chosen->proposedAnswer);
}

}  // namespace

// Any of the three callbacks may be empty; each is tested at the moment of the click. The layout
// is an outer column holding the message row and, below it, the optional chips.
TulixMessageBubble::TulixMessageBubble(TulixMessage message, std::function<void(const QString &)> onSuggestionTap,
                                       std::function<void()> onRetry, FeedbackFn onFeedback, bool canGiveFeedback,
                                       QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_onSuggestionTap(std::move(onSuggestionTap)),
      m_onRetry(std::move(onRetry)), m_onFeedback(std::move(onFeedback)) {
    setObjectName(QStringLiteral("tulixMessageBubble"));
    const bool mine = m_message.role == MessageRole::user;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch stands before the person's bubble and, further down, after the assistant's,
    // which pushes the two to opposite sides.
    if (mine) row->addStretch(1);
    if (!mine) row->addWidget(new Avatar(this), 0, Qt::AlignBottom);

    // Loading is decided before anything else, so no frame, text, retry button or feedback row
    // exists in that state.
    if (m_message.status == MessageStatus::loading) {
        row->addWidget(new TulixTypingIndicator(this), 0, Qt::AlignBottom);
    } else {
        auto *bubble = new QFrame(this);
        bubble->setObjectName(QStringLiteral("tulixBubble"));
        const bool error = m_message.status == MessageStatus::error;
        QString frame;
        QString textColor;
        // The error look is tested before the role, so a failed message gets the danger colours
        // whoever wrote it. In the two normal looks the corner on the speaker's own side is 4px
        // instead of 16px.
        if (error) {
            frame = QStringLiteral("background: " THEME_DANGER_TINT_SOFT "; border: 1px solid " THEME_ASSISTANT_ERROR_BORDER "; border-radius: 16px;");
            textColor = QStringLiteral(THEME_ERROR);
        } else if (mine) {
            frame = QStringLiteral("background: " THEME_INK "; border: none; border-radius: 16px; border-bottom-right-radius: 4px;");
            textColor = QStringLiteral("white");
        } else {
            frame = QStringLiteral("background: white; border: none; border-radius: 16px; border-bottom-left-radius: 4px;");
            textColor = QStringLiteral(THEME_INK);
        }
        // The rule is tied to the object name because QLabel derives from QFrame: a bare QFrame
        // rule would also draw the background and border around the text inside.
        bubble->setStyleSheet(QStringLiteral("QFrame#tulixBubble { ") + frame + QStringLiteral(" }"));
        bubble->setMaximumWidth(440);
        auto *inside = new QVBoxLayout(bubble);
        inside->setContentsMargins(14, 10, 14, 10);
        inside->setSpacing(6);
        QLabel *text = plain(m_message.text,
                             QStringLiteral(THEME_FONT(BODY) " background: transparent; border: none; color: ") + textColor + u';',
                             bubble);
        text->setObjectName(mine ? QStringLiteral("tulixUserMessage") : QStringLiteral("tulixAnswer"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A wrapped label asks for little width; a short text keeps one line, a long one wraps at
        // the bubble's measure instead of a narrow column.
        int widest = 0;
        // Each line is measured by itself, since only the longest one decides the width. A widest
        // line of 90px gives a minimum of 92, one of 600px gives 280 and wraps.
        for (const QString &line : m_message.text.split(u'\n'))
            widest = qMax(widest, text->fontMetrics().horizontalAdvance(line));
        text->setMinimumWidth(qMin(widest + 2, kTextMeasure));
        inside->addWidget(text);
        if (error) {
            auto *retry = new QPushButton(bubble);
            retry->setObjectName(QStringLiteral("tulixRetry"));
            retry->setText(QStringLiteral("Thử lại"));
            retry->setIcon(MaterialIconView::icon(QStringLiteral("refresh"), Palette::error, 16));
            retry->setCursor(Qt::PointingHandCursor);
            retry->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: " THEME_ERROR "; "
                                                "" THEME_FONT(LABEL) " padding: 0; min-height: 0; text-align: left; }"));
            // The callback is looked up through the bubble when clicked, and the bubble as context
            // object ends the connection when it is destroyed.
            connect(retry, &QPushButton::clicked, this, [this] {
                if (m_onRetry) m_onRetry();
            });
            inside->addWidget(retry, 0, Qt::AlignLeft);
        }
        // Only a completed answer of the assistant can be rated, and only when the caller allows
        // it.
        if (!mine && m_message.status == MessageStatus::completed && canGiveFeedback)
            inside->addWidget(feedbackRow(), 0, Qt::AlignRight);
        row->addWidget(bubble, 1);
    }
    if (!mine) row->addStretch(1);
    outer->addLayout(row);

    if (!mine && m_message.suggestions && !m_message.suggestions->isEmpty()) {
        auto *chipsRow = new QHBoxLayout;
        // The head takes 36 and the row's spacing 8, so the bubble starts at 44; 48 sets the chips
        // 4px further in.
        chipsRow->setContentsMargins(48, 0, 0, 0);
        chipsRow->addWidget(new TulixSuggestionChips(*m_message.suggestions, m_onSuggestionTap, this));
        outer->addLayout(chipsRow);
    }
}

// Shows exactly one of four states, tested in order: submitting, submitted, failed, else the
// rating buttons. The first two offer no button, so no second rating can be sent from this row
// meanwhile.
QWidget *TulixMessageBubble::feedbackRow() {
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("tulixFeedbackRow"));
    box->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const TulixMessage &m = m_message;
    if (m.isFeedbackSubmitting()) {
        row->addWidget(new ClockSpinner(14, Palette::ink, box, 2));
        row->addWidget(plain(QStringLiteral("Đang gửi..."), QStringLiteral(THEME_FONT(SMALL) " color: " THEME_ASSISTANT_META ";"), box));
    } else if (m.isFeedbackSubmitted()) {
        row->addWidget(new MaterialIconView(QStringLiteral("check_circle"), Palette::success, 16, box));
        QLabel *done = plain(QStringLiteral("Đã gửi phản hồi"), QStringLiteral(THEME_FONT(SMALL) " color: " THEME_SUCCESS ";"), box);
        done->setObjectName(QStringLiteral("feedback_status_submitted"));
        row->addWidget(done);
    } else if (m.isFeedbackFailed()) {
        QLabel *failed = plain(QStringLiteral("⚠️ Gửi thất bại"), QStringLiteral(THEME_FONT(SMALL) " color: " THEME_ERROR ";"), box);
        failed->setObjectName(QStringLiteral("feedback_status_failed"));
        row->addWidget(failed);
        auto *retry = new QPushButton(QStringLiteral("Thử lại"), box);
        retry->setObjectName(QStringLiteral("feedback_retry_button"));
        retry->setCursor(Qt::PointingHandCursor);
        retry->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: " THEME_ERROR "; "
                                            "text-decoration: underline; " THEME_FONT(SMALL) " padding: 0; min-height: 0; }"));
        // Sends the stored rating, reason and proposal again without reopening the dialog. Without
        // a stored rating there is nothing to repeat and the click does nothing.
        connect(retry, &QPushButton::clicked, this, [this] {
            if (!m_message.feedbackRating || !m_onFeedback) return;
            m_onFeedback(*m_message.feedbackRating, m_message.feedbackReason, m_message.proposedAnswer);
        });
        row->addWidget(retry);
    } else {
        // A filled, coloured icon marks the rating already given; the other thumb stays outlined
        // and muted.
        QToolButton *up = iconButton(QStringLiteral("feedback_thumbs_up"), m.isThumbsUp() ? QStringLiteral("thumb_up")
                                                                                          : QStringLiteral("thumb_up_off_alt"),
                                     m.isThumbsUp() ? Palette::success : Palette::assistantMuted, box);
        QToolButton *down = iconButton(QStringLiteral("feedback_thumbs_down"),
                                       m.isThumbsDown() ? QStringLiteral("thumb_down") : QStringLiteral("thumb_down_off_alt"),
                                       m.isThumbsDown() ? Palette::error : Palette::assistantMuted, box);
        QToolButton *edit = iconButton(QStringLiteral("feedback_edit_proposed"), QStringLiteral("edit"),
                                       m.proposedAnswer ? Palette::assistantBlue : Palette::assistantMuted, box);
        // A thumbs up is sent at once, with neither a reason nor a proposed answer.
        connect(up, &QToolButton::clicked, this, [this] {
            if (m_onFeedback) m_onFeedback(QStringLiteral("thumbs_up"), std::nullopt, std::nullopt);
        });
        connect(down, &QToolButton::clicked, this, [this] { askFeedback(QStringLiteral("thumbs_down")); });
        // Editing keeps the rating already given as the starting choice and falls back to thumbs
        // down when there is none.
        connect(edit, &QToolButton::clicked, this,
                [this] { askFeedback(m_message.feedbackRating.value_or(QStringLiteral("thumbs_down"))); });
        row->addWidget(up);
        row->addWidget(down);
        row->addWidget(edit);
    }
    return box;
}

// Returns at once while the dialog is still open. Nothing is sent until the coroutine resumes with
// a confirmed result.
void TulixMessageBubble::askFeedback(const QString &initialRating) {
    detach(feedbackFromDialog(QPointer<TulixMessageBubble>(this), initialRating, m_onFeedback),
           QStringLiteral("tulix feedback"));
}
