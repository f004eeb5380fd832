/*
 * Builds chat messages with a fresh id and local creation time, and derives copies that carry
 * changed feedback fields.
 */
#include "features/ai_assistant/models/tulix_message.h"

#include <QUuid>

#include "core/clock/clock.h"

TulixMessage::TulixMessage(QString text_, Role role_)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces)), text(std::move(text_)), role(role_),
      createdAt(Clock::nowLocal()) {}

TulixMessage TulixMessage::copyWith(std::optional<QString> status, std::optional<QString> rating,
                                    std::optional<QString> reason, std::optional<QString> proposal) const {
    TulixMessage copy = *this;
    // Assigned without a check, unlike the fields below: passing none clears the status. The copy
    // keeps the id, so it can replace its source in a list.
    copy.feedbackStatus = std::move(status);
    if (rating) copy.feedbackRating = std::move(rating);
    if (reason) copy.feedbackReason = std::move(reason);
    if (proposal) copy.proposedAnswer = std::move(proposal);
    return copy;
}
