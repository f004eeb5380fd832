#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

enum class MessageRole { user, tulix };

// `error` is drawn with a retry link; the router never sets it, its failures are answers.
enum class MessageStatus { loading, streaming, completed, error };

// One message of the assistant's chat. Immutable: a change is a copy.
struct TulixMessage {
    using Role = MessageRole;
    using Status = MessageStatus;

    QString id;
    QString text;
    Role role = Role::tulix;
    QDateTime createdAt;
    Status status = Status::completed;
    std::optional<QStringList> suggestions;
    std::optional<QString> feedbackRating;  // "thumbs_up" or "thumbs_down"
    std::optional<QString> feedbackReason;
    std::optional<QString> proposedAnswer;
    std::optional<QVariantMap> evidenceReference;  // "query_id", "tool_name"
    std::optional<QString> sourceMessageId;
    std::optional<QString> feedbackStatus;  // "submitting", "submitted", "failed"

    TulixMessage() = default;
    // A new id (UUID v4) and the clock's now, status completed.
    TulixMessage(QString text, Role role);

    // The feedback status replaced; a rating, reason or proposal only when given, so a copy can
    // never clear one.
    TulixMessage copyWith(std::optional<QString> feedbackStatus, std::optional<QString> feedbackRating = std::nullopt,
                          std::optional<QString> feedbackReason = std::nullopt,
                          std::optional<QString> proposedAnswer = std::nullopt) const;

    bool operator==(const TulixMessage &) const = default;

    bool isFeedbackSubmitted() const { return feedbackStatus == QStringLiteral("submitted"); }
    bool isFeedbackSubmitting() const { return feedbackStatus == QStringLiteral("submitting"); }
    bool isFeedbackFailed() const { return feedbackStatus == QStringLiteral("failed"); }
    bool isThumbsUp() const { return feedbackRating == QStringLiteral("thumbs_up"); }
    bool isThumbsDown() const { return feedbackRating == QStringLiteral("thumbs_down"); }
};
