#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "features/ai_assistant/models/tulix_message.h"

// One message of the chat: the person's at the right in navy, the assistant's at the left in
// white beside its head, typing dots while it loads; under an answer its chips and, for those
// who may rate, the feedback row. Texts are always shown as typed, never as rich text.
class TulixMessageBubble : public QWidget {
    Q_OBJECT
public:
    using FeedbackFn =
        std::function<void(const QString &rating, std::optional<QString> reasonCode, std::optional<QString> proposal)>;

    TulixMessageBubble(TulixMessage message, std::function<void(const QString &)> onSuggestionTap,
                       std::function<void()> onRetry, FeedbackFn onFeedback, bool canGiveFeedback,
                       QWidget *parent = nullptr);

    const TulixMessage &message() const { return m_message; }

private:
    QWidget *feedbackRow();
    void askFeedback(const QString &initialRating);

    TulixMessage m_message;
    std::function<void(const QString &)> m_onSuggestionTap;
    std::function<void()> m_onRetry;
    FeedbackFn m_onFeedback;
};
