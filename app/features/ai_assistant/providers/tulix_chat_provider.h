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

#include "features/ai_assistant/help/help_index.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"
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

// What the module-facts loader found: the modules the user may not see, and the facts of those
// read (keys "finance", "kho", "nhan_su", "khach", "khuyen_mai").
struct TulixModuleFacts {
    QList<TulixModule> denied;
    JsonObject facts;
};

// "Thu Chi", "Kho hàng", ... joined with ", ".
QString tulixModuleLabels(const QList<TulixModule> &modules);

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
        std::function<QCoro::Task<TulixModuleFacts>(QString storeId, QList<TulixModule> modules, QString question)>
            moduleLoader;
        // The help pack's index; none until a help pack is installed.
        std::function<QCoro::Task<std::shared_ptr<const HelpIndex>>()> helpIndex;
        // The chain's figures for a question; none while the store belongs to no chain.
        std::function<QCoro::Task<std::optional<JsonObject>>(QString storeId, QString question)> chainFacts;
        TulixQuestionTests tests = TulixQuestionTests::defaults();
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
    QCoro::Task<TulixModuleFacts> _moduleFacts(QString storeId, QList<TulixModule> modules, QString question);
    QCoro::Task<std::optional<JsonObject>> _chainFacts(QString storeId, QString question);
    QCoro::Task<std::optional<JsonObject>> _shopFacts(QString storeId, QString question,
                                                      ClassificationResult classification);
    bool permissionFailed() const { return m_permFailed; }
    // Suggestion label → help chunk id, oldest first.
    const QList<QPair<QString, QString>> &chips() const { return m_chips; }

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
    bool m_permFailed = false;
};

