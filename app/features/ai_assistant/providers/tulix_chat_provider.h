#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "features/ai_assistant/services/tulix_ai_service.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

struct TulixMessage {
    enum class Role { user, assistant };
    enum class Status { loading, streaming, completed };

    QString id;
    QString text;
    Role role = Role::assistant;
    QDateTime createdAt;
    Status status = Status::completed;
    std::optional<QStringList> suggestions;
    std::optional<QVariantMap> evidenceReference;
    std::optional<QString> sourceMessageId;
};

// The follow-up memory: the last turn a terse next question may lean on.
struct TulixLastTurn {
    TulixTurn turn;
    bool factsAdvice = false;
    bool wasAdvice = false;
    QDateTime at;
    bool chainAdvice = false;
    bool moduleAdvice = false;
    QString rawQuestion;
};

// Who is asking, as the session has it.
struct TulixAsker {
    QString userId;
    QString displayName;
    QString storeId;
    QString storeName;
    bool isOwner = false;
};

// The assistant's chat: the messages, the send path and the on-device reply router. Every wait
// runs on Clock and is followed by the alive and generation check, so a late answer never lands
// in a chat that was cleared or closed meanwhile.
class TulixChatNotifier : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<std::optional<TulixAsker>()> session;
        std::shared_ptr<const TulixAiService> service;  // none when the back end is not set up
        // Replacement points; none in normal use.
        std::shared_ptr<const TulixReadOnlyDataService> readOnly;
        std::function<QCoro::Task<std::optional<TulixPerms>>(QString storeId)> permsLoader;
        // What the defaults read through.
        std::shared_ptr<const TulixModuleDataService> moduleData;
        SupabaseClient *client = nullptr;
    };

    explicit TulixChatNotifier(Deps deps, QObject *parent = nullptr);
    ~TulixChatNotifier() override;

    const QList<TulixMessage> &messages() const { return m_messages; }
    bool busy() const { return m_busy; }
    int generation() const { return m_generation; }
    const std::optional<TulixLastTurn> &lastTurn() const { return m_lastTurn; }

    void sendMessage(const QString &text);
    void clearChat();
    // The provider is gone: nothing more is written.
    void dispose();

    QString _goi() const;
    bool _replaceBubble(int generation, const QString &id, const TulixMessage &message);
    QCoro::Task<std::optional<TulixPerms>> _perms(QString storeId);

    // For tests: the follow-up memory as a previous turn left it.
    void setLastTurnForTests(std::optional<TulixLastTurn> turn) { m_lastTurn = std::move(turn); }

Q_SIGNALS:
    void messagesChanged();

private:
    QCoro::Task<> _guarded(QString text);
    QCoro::Task<> _processReply(QString text, QString userMessageId);
    void publish();
    bool current(int generation) const { return *m_alive && generation == m_generation; }

    Deps m_deps;
    QList<TulixMessage> m_messages;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_generation = 0;
    bool m_busy = false;
    std::optional<TulixLastTurn> m_lastTurn;
    std::optional<QDateTime> m_chatResetAt;
    QList<QPair<QString, QString>> m_chips;  // suggestion label → help chunk id, oldest first
    struct PermsCache {
        qint64 atMs = 0;
        QString key;
        TulixPerms perms;
    };
    std::optional<PermsCache> m_permsCache;
};

// The question with chat abbreviations written out (ko → không, đc → được, ...), in plain
// letters when the question was written without marks.
QString tulixNormalizeTeen(const QString &question);
// "Dạ không có gì ạ! ..." for a thanks; otherwise none (the router's default text applies).
std::optional<QString> tulixSmalltalkReply(const QString &text, const QString &address);
// The router's fallback text.
QString tulixDefaultReply(const QString &address);
