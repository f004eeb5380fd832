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
#include <vector>

class Preferences;

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"
#include "features/ai_assistant/help/help_index.h"
#include "features/ai_assistant/models/tulix_message.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"
#include "features/ai_assistant/services/tulix_ai_service.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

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
    QString role;
};

// The label the assistant calls a person by: the address word of the stored title code and the
// given name taken from the display name ("Chị Lan"), or the word alone without a name.
QString tulixGoiNguoiDung(const std::optional<QString> &xungHo, const std::optional<QString> &displayName);

// The reason sent with a rating: the reason code and "đề xuất: " with the proposal, joined by
// " — "; over 300 code points it keeps the first 150; none when empty.
std::optional<QString> tulixFeedbackReason(const std::optional<QString> &reasonCode,
                                           const std::optional<QString> &proposal);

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
        // The device's preferences, where the instant of the last reset is kept per user and store.
        std::shared_ptr<Preferences> prefs;
    };

    explicit TulixChatNotifier(Deps deps, QObject *parent = nullptr);
    ~TulixChatNotifier() override;

    const QList<TulixMessage> &messages() const { return m_messages; }
    bool busy() const { return m_busy; }
    int generation() const { return m_generation; }
    const std::optional<TulixLastTurn> &lastTurn() const { return m_lastTurn; }

    // Completes when the turn has ended, or at once when the text is dropped (blank, or a turn
    // running). A failure of the router reaches the caller once the busy flag is cleared.
    QCoro::Task<> sendMessage(QString text);
    QCoro::Task<> retryLastMessage();
    // A new chat of one greeting; late answers of the old one are refused. `remember` keeps the
    // instant for the answer service's memory age.
    void clearChat(bool remember = true);
    // Resolves to {success, saved} or {success: false, error}.
    QCoro::Task<QVariantMap> submitFeedbackForMessage(QString messageId, QString rating,
                                                      std::optional<QString> reasonCode = std::nullopt,
                                                      std::optional<QString> proposal = std::nullopt);
    // The session may have changed: another user or store starts a new chat; a change of role or
    // name keeps it.
    void sessionChanged();
    // The provider is gone: nothing more is written.
    void dispose();
    std::weak_ptr<const int> alive() const { return m_alive; }
    // Starts reading the help pack so the first question finds it ready; the outcome is ignored.
    void preloadHelpIndex();
    // Something that must last as long as the chat (its session listener).
    void keepWhileAlive(std::shared_ptr<void> held) { m_held.push_back(std::move(held)); }

    std::optional<TulixAsker> asker() const { return m_deps.session ? m_deps.session() : std::nullopt; }
    const std::optional<QString> &xungHo() const { return m_xungHo; }
    bool xungHoLoaded() const { return m_xungHoLoaded; }
    const std::optional<QDateTime> &resetAt() const { return m_chatResetAt; }

    QCoro::Task<> _guarded(std::function<QCoro::Task<>()> body);
    TulixMessage _greeting() const;
    void _updateMessageInState(qsizetype index, const TulixMessage &message);
    std::optional<QString> _resetKey() const;
    void _saveChatReset(const QDateTime &at);
    void _loadChatReset();
    QCoro::Task<> _loadXungHo();
    QCoro::Task<> _saveXungHo(QString code);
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

    // For tests: a conversation as earlier turns left it.
    void setMessagesForTests(QList<TulixMessage> messages) {
        m_messages = std::move(messages);
        publish();
    }
    // For tests: the follow-up memory as a previous turn left it.
    void setLastTurnForTests(std::optional<TulixLastTurn> turn) { m_lastTurn = std::move(turn); }

Q_SIGNALS:
    void messagesChanged();

private:
    QCoro::Task<> _turn(QString text);
    QCoro::Task<> _retryBody();
    QCoro::Task<> _processReply(QString text, QString userMessageId);
    void publish();
    bool current(int generation) const { return m_alive && generation == m_generation; }

    Deps m_deps;
    QList<TulixMessage> m_messages;
    // Ends with the notifier or its disposal, whichever comes first; the shared guard watches it.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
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
    std::optional<QString> m_xungHo;
    bool m_xungHoLoaded = false;
    QString m_sessionUser;
    QString m_sessionStore;
    std::vector<std::shared_ptr<void>> m_held;
};

