#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "backend/gateway/http_reply.h"
#include "backend/pg/pg_pool.h"

struct RequestAuth;

// What produces the assistant's answers. No language model ships: the local engine below is a
// deterministic stand-in; a hosted deployment would put its model client behind this interface.
class TulixAnswerEngine {
public:
    struct Answer {
        QString text;
        bool blocked = false;
        bool cached = false;
    };
    virtual ~TulixAnswerEngine() = default;
    // `body` is the checked request; none when the engine has nothing to say.
    virtual std::optional<Answer> answer(const QJsonObject &body) const = 0;
};

// Names the help chunks it was given, or sums up the facts it was given.
class LocalTulixAnswerEngine : public TulixAnswerEngine {
public:
    std::optional<Answer> answer(const QJsonObject &body) const override;
};

// POST /functions/v1/tulix-chat: a signed-in member's store token only (else 401), the token's
// own store (else 403), one of the five modes and the size bounds (else 400), the caller's
// "assistant" bucket (else 429). Each call logs one row and answers {answer, log_id, blocked,
// cached}; "blocked" is present only for a refusal. Safe from several threads at once.
HttpReply tulixChatFunction(PgPool &pool, const TulixAnswerEngine &engine, const GatewayRequest &request,
                            const RequestAuth &auth);
