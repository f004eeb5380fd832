#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/canonical_json.h"
#include "features/ai_assistant/help/help_search.h"

class SupabaseClient;

struct TulixAiReply {
    QString answer;
    std::optional<QString> logId;
    bool blocked = false;  // any non-null "blocked", false included, is a refusal
    bool cached = false;
};

struct TulixTurn {
    QString q;
    QString a;
    JsonObject toJson() const;
};

// The assistant's only channel to the answer engine: the back end's "tulix-chat" function, called
// only with a signed-in user's token. Every failure is no reply, answered locally by the caller.
class TulixAiService {
public:
    TulixAiService(SupabaseClient *client, std::chrono::milliseconds timeout = std::chrono::seconds(20))
        : m_client(client), m_timeout(timeout) {}
    virtual ~TulixAiService() = default;

    bool canSend() const { return _authHeader().has_value(); }

    virtual QCoro::Task<std::optional<TulixAiReply>> ask(QList<HelpChunk> chunks, int packVersion, QString question,
                                                         QString storeId) const;
    struct AdviceExtras {
        std::optional<JsonObject> chain;
        std::optional<JsonObject> facts;
        std::optional<JsonObject> modules;
    };
    virtual QCoro::Task<std::optional<TulixAiReply>> advise(std::optional<TulixTurn> history,
                                                            std::optional<QDateTime> chatResetAt, QString question,
                                                            QString storeId, AdviceExtras extras = {}) const;
    // Sent and not awaited; the outcome is ignored.
    virtual void transcript(QString answer, QString question, QString storeId, QString tool) const;
    virtual void logUnanswered(QString question, QString storeId) const;

    // A rating of a logged answer; true only when the back end answers true.
    virtual QCoro::Task<bool> rate(QString logId, bool up, std::optional<QString> reason) const;
    // The form-of-address key ("anh", "chi", ...), none to clear; true only when stored.
    virtual QCoro::Task<bool> setXungHo(std::optional<QString> key) const;
    struct XungHo {
        bool ok = false;
        std::optional<QString> key;  // one of the title keys, or none
    };
    virtual QCoro::Task<XungHo> getXungHo() const;
    // A rating sent with the question and answer; true when the back end logged it.
    virtual QCoro::Task<bool> feedback(QString storeId, QString question, bool up, QString answer,
                                       std::optional<QString> reason, std::optional<QString> tool) const;

    // The request bodies, key order included.
    static JsonObject askBody(const QList<HelpChunk> &chunks, int packVersion, const QString &question,
                              const QString &storeId);
    static JsonObject adviceBody(const std::optional<TulixTurn> &history, const std::optional<QDateTime> &chatResetAt,
                                 const QString &question, const QString &storeId, const AdviceExtras &extras);
    static JsonObject transcriptBody(const QString &answer, const QString &question, const QString &storeId,
                                     const QString &tool);

    static JsonObject feedbackBody(const QString &storeId, const QString &question, bool up, const QString &answer,
                                   const std::optional<QString> &reason, const std::optional<QString> &tool);
    static const QStringList &xungHoKeys();

    QCoro::Task<std::optional<QJsonObject>> _invoke(JsonObject body) const;
    static std::optional<TulixAiReply> _reply(const std::optional<QJsonObject> &reply);
    std::optional<QString> _authHeader() const;

private:
    SupabaseClient *m_client;
    std::chrono::milliseconds m_timeout;
};

// Per-question telemetry. Its switch is off in code: no trace starts and nothing is sent.
class TulixTelemetryTrace {
public:
    static constexpr bool kEnabled = false;
    static std::optional<TulixTelemetryTrace> start(const QString &intent, const QString &route, const QString &storeId,
                                                    const QString &userId);
};
