/*
 * Runs the assistant's chat: it takes a typed question, decides where the answer comes from and
 * types that answer into a bubble word by word. Sending and retrying pass through one busy guard
 * into one reply routine, which chooses between live figures, chain, shop and module facts, the
 * help pack and the model service. m_lastTurn carries a remembered turn into follow-up questions.
 * m_generation is raised when the chat is cleared, and a running reply compares it with its own
 * copy after its waits and stops if it differs. Feedback, the form of address and session changes
 * work on the same message list.
 */
#include "features/ai_assistant/providers/tulix_chat_provider.h"

#include <QRegularExpression>
#include <QUuid>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_chain_facts.h"
#include "features/ai_assistant/providers/tulix_live_answers.h"
#include "features/ai_assistant/providers/tulix_shop_facts.h"
#include "features/ai_assistant/tulix_xung_ho.h"
#include "core/storage/preferences.h"

#include <limits>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMemoryLifeMs = 30 * 60 * 1000;
// Permissions are reused for two minutes, so a change of rights can take that long to show in the
// chat.
constexpr qint64 kPermsCacheMs = 2 * 60 * 1000;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A memory is usable while it is younger than 30 minutes; exactly 30 is expired.
bool fresh(const std::optional<TulixLastTurn> &m) {
    return m && m->at.msecsTo(Clock::now()) < kMemoryLifeMs;
}

// The id comes from the caller, because the loading, streaming and completed stages of one answer
// must share it for _replaceBubble to find the bubble.
TulixMessage assistantMessage(const QString &id, const QString &text, TulixMessage::Status status) {
    TulixMessage m;
    m.id = id;
    m.text = text;
    m.role = TulixMessage::Role::tulix;
    m.createdAt = Clock::now();
    m.status = status;
    return m;
}

}  // namespace

TulixChatNotifier::TulixChatNotifier(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {
    // A reader passed in wins; otherwise one is built over the client. With neither, the pointer
    // stays null and the code that uses it has to cope.
    if (!m_deps.readOnly && m_deps.client) m_deps.readOnly = std::make_shared<TulixReadOnlyDataService>(m_deps.client);
    if (!m_deps.moduleData && m_deps.client) m_deps.moduleData = std::make_shared<TulixModuleDataService>(m_deps.client);
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    // Remembered so that sessionChanged can tell a real change of user or store from other session
    // news.
    m_sessionUser = asker ? asker->userId : QString();
    m_sessionStore = asker ? asker->storeId : QString();
    // Queued, so both loads start from the event loop after construction has finished. With this
    // object as context, Qt drops the calls if it is destroyed first.
    QMetaObject::invokeMethod(this, [this] { detach(_loadXungHo(), QStringLiteral("tulix xung ho")); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] { _loadChatReset(); }, Qt::QueuedConnection);
    m_messages = {_greeting()};
}

TulixChatNotifier::~TulixChatNotifier() = default;

// With m_alive gone, sendMessage, retryLastMessage, sessionChanged and _loadChatReset return at
// once.
void TulixChatNotifier::dispose() { m_alive.reset(); }

void TulixChatNotifier::publish() { Q_EMIT messagesChanged(); }

namespace {

// Waits for the index and drops it, which pays off when the loader keeps its result, as
// tulixHelpIndexProvider does. The loader is taken by value so that it lives in the coroutine
// frame while the read is suspended, and errors end here because the caller detaches the task.
QCoro::Task<> readHelpIndex(std::function<QCoro::Task<std::shared_ptr<const HelpIndex>>()> load) {
    try {
        QCoro::Task<std::shared_ptr<const HelpIndex>> loading = load();
        co_await std::move(loading);
    } catch (...) {
    }
}

}  // namespace

void TulixChatNotifier::preloadHelpIndex() {
    if (m_deps.helpIndex) detach(readHelpIndex(m_deps.helpIndex), QStringLiteral("tulix help"));
}

QCoro::Task<> TulixChatNotifier::sendMessage(QString text) {
    // A blank text, or one sent while another turn runs, is dropped without a message; nothing is
    // queued for later.
    if (!m_alive || text.trimmed().isEmpty() || m_busy) co_return;
    TulixChatNotifier *self = this;
    QCoro::Task<> turn = _guarded([self, text] { return self->_turn(text); });
    co_await std::move(turn);
}

QCoro::Task<> TulixChatNotifier::_turn(QString text) {
    const TulixMessage user(text, TulixMessage::Role::user);
    m_messages.append(user);
    publish();
    // A form-of-address command is saved and confirmed here. It never reaches _processReply, so
    // m_lastTurn keeps the turn before it and a later follow-up can still refer to that.
    if (const std::optional<QString> code = parseXungHoCommand(text)) {
        co_await _saveXungHo(*code);
        co_return;
    }
    co_await _processReply(text, user.id);
}

QCoro::Task<> TulixChatNotifier::retryLastMessage() {
    if (!m_alive) co_return;
    TulixChatNotifier *self = this;
    QCoro::Task<> turn = _guarded([self] { return self->_retryBody(); });
    co_await std::move(turn);
}

QCoro::Task<> TulixChatNotifier::_retryBody() {
    if (m_messages.isEmpty()) co_return;
    // The first message is only a starting value. The loop looks backwards for the newest user
    // message, and if there is none, as in a chat holding just the greeting, the role check below
    // ends the retry.
    TulixMessage asked = m_messages.first();
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
        if (m_messages[i].role == TulixMessage::Role::user) {
            asked = m_messages[i];
            break;
        }
    }
    if (asked.role != TulixMessage::Role::user) co_return;
    // A trailing error bubble is removed so that the new loading bubble takes its place. The
    // question itself is not appended again; the new answer links to its original id.
    if (m_messages.last().role == TulixMessage::Role::tulix && m_messages.last().status == TulixMessage::Status::error) {
        QList<TulixMessage> copy = m_messages;
        copy.removeLast();
        m_messages = std::move(copy);
        publish();
    }
    co_await _processReply(asked.text, asked.id);
}

QCoro::Task<> TulixChatNotifier::_guarded(std::function<QCoro::Task<>()> body) {
    if (m_busy) co_return;
    const AwaitGuard guard(this);
    const int generation = m_generation;
    m_busy = true;
    // The failure is held until the busy flag has been dealt with. Rethrown earlier, it would
    // leave m_busy set and the chat would refuse every later message until cleared.
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = body();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // A reset meanwhile may have let a new turn start: its busy flag is not ours to clear.
    if (guard && generation == m_generation) m_busy = false;
    if (failure) std::rethrow_exception(failure);
}

// Starts the chat over. With remember, the moment is kept and stored, and later advise calls pass
// it along. Without it, the moment is forgotten in memory while the stored value stays, so
// _loadChatReset can read it back after a session change.
void TulixChatNotifier::clearChat(bool remember) {
    m_lastTurn.reset();
    if (remember) {
        const QDateTime at = Clock::nowLocal();
        m_chatResetAt = at;
        _saveChatReset(at);
    } else {
        m_chatResetAt.reset();
    }
    // Raising the generation makes a running reply stop after its next wait, which is why the busy
    // flag can be cleared right away and a new question accepted. If the old turn began at 4 and
    // the chat is now at 5, it neither writes to the list nor clears the new turn's flag.
    ++m_generation;
    m_busy = false;
    m_messages = {_greeting()};
    publish();
    // A form of address that could not be loaded before gets another try with each new chat.
    if (!m_xungHoLoaded)
        QMetaObject::invokeMethod(this, [this] { detach(_loadXungHo(), QStringLiteral("tulix xung ho")); }, Qt::QueuedConnection);
}

void TulixChatNotifier::sessionChanged() {
    if (!m_alive) return;
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    const QString user = asker ? asker->userId : QString();
    const QString store = asker ? asker->storeId : QString();
    // A session event with the same user and store, for instance one with a new display name,
    // keeps the conversation. A new store restarts the chat but keeps the form of address, which
    // belongs to the user.
    const bool userChanged = user != m_sessionUser;
    const bool storeChanged = store != m_sessionStore;
    m_sessionUser = user;
    m_sessionStore = store;
    if (userChanged) {
        // Must come before clearChat, which builds its greeting from m_xungHo and queues a new
        // load when it sees m_xungHoLoaded false. In the other order the new user would be greeted
        // with the previous user's form of address.
        m_xungHo.reset();
        m_xungHoLoaded = false;
        clearChat(false);
        QMetaObject::invokeMethod(this, [this] { _loadChatReset(); }, Qt::QueuedConnection);
    }
    if (storeChanged) {
        clearChat(false);
        QMetaObject::invokeMethod(this, [this] { _loadChatReset(); }, Qt::QueuedConnection);
    }
}

// Joins the address word and the last part of the display name. For "Nguyễn Văn An (quản lý)" the
// brackets go first, the rest splits into three parts, and "An" follows the word. Digits and
// punctuation count as blanks, so "An_123" also gives "An". A name without letters leaves the
// address word alone.
QString tulixGoiNguoiDung(const std::optional<QString> &xungHo, const std::optional<QString> &displayName) {
    static const QRegularExpression brackets(QStringLiteral("\\([^)]*\\)"));
    // ECMAScript's \s, Unicode blanks included.
    static const QString blanks = QStringLiteral(
        "\\t\\n\\x{0b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}");
    static const QRegularExpression others(QStringLiteral("[^\\p{L}\\p{M}") + blanks + QStringLiteral("]"));
    static const QRegularExpression runs(QStringLiteral("[") + blanks + QStringLiteral("]+"));
    QString name = displayName.value_or(QString());
    name.replace(brackets, QStringLiteral(" "));
    name.replace(others, QStringLiteral(" "));
    name = name.trimmed();
    const QStringList pieces = name.split(runs, Qt::SkipEmptyParts);
    QString given = pieces.isEmpty() ? QString() : pieces.last();
    given = tulixCut(given, 15);
    const QString word = tulixAddressWord(xungHo);
    if (given.isEmpty()) return word;
    const QString joined = pieces.join(QString());
    // A name typed in capitals is softened: "NGUYỄN VĂN AN" gives "An". At least three characters
    // are needed, so a bare "AN" stays as it is, and the comparison with the lower-case form
    // leaves out scripts that have no case.
    const bool capitals = joined.size() >= 3 && joined == joined.toUpper() && joined != joined.toLower();
    // A character outside the basic plane takes two UTF-16 units. Both are taken as the first
    // letter, since cutting between them would leave two broken halves.
    const qsizetype firstLen = given.at(0).isHighSurrogate() && given.size() > 1 ? 2 : 1;
    const QString first = given.left(firstLen).toUpper();
    const QString rest = given.mid(firstLen);
    return word + u' ' + first + (capitals ? rest.toLower() : rest);
}

QString TulixChatNotifier::_goi() const {
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    return tulixGoiNguoiDung(m_xungHo, asker ? std::optional<QString>(asker->displayName) : std::nullopt);
}

TulixMessage TulixChatNotifier::_greeting() const {
    const QString l = _goi();
    // The question about Anh or Chị is asked once the load has succeeded and found no choice.
    // Before that the plain ending is used, so a user whose choice is merely not loaded yet is not
    // asked again.
    const bool asking = m_xungHoLoaded && !m_xungHo;
    QString text = QStringLiteral("Dạ, Bé Tulix chào ") + l + QStringLiteral(" ạ! Bé Tulix có thể giúp ") + l +
                   QStringLiteral(" xem doanh thu, món bán chạy, hàng sắp hết, và chỉ cách dùng app (vd: \"huỷ món "
                                  "đã gửi bếp thế nào\"). ");
    if (asking)
        text += QStringLiteral("Bé Tulix nên gọi ") + l +
                QStringLiteral(" là Anh hay Chị ạ? (Muốn gọi khác cứ nhắn \"gọi tôi là Cô / Chú / Chế…\")");
    else
        text += l + QStringLiteral(" muốn hỏi gì ạ?");
    TulixMessage m(text, TulixMessage::Role::tulix);
    if (asking) m.suggestions = QStringList{QStringLiteral("Gọi tôi là Anh"), QStringLiteral("Gọi tôi là Chị")};
    return m;
}

void TulixChatNotifier::_updateMessageInState(qsizetype index, const TulixMessage &message) {
    // The index is just a hint. Callers may have waited since they took it, and the list may have
    // been cleared or changed, so the id decides: a wrong index leads to a search, and a message
    // that is gone is left alone.
    if (index < 0 || index >= m_messages.size() || m_messages[index].id != message.id) {
        index = -1;
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages[i].id == message.id) {
                index = i;
                break;
            }
        }
        if (index < 0) return;
    }
    QList<TulixMessage> copy = m_messages;
    copy[index] = message;
    m_messages = std::move(copy);
    publish();
}

// Returns false when the chat has moved on or the bubble no longer exists, and the typing loop in
// _processReply stops on that.
bool TulixChatNotifier::_replaceBubble(int generation, const QString &id, const TulixMessage &message) {
    if (!current(generation)) return false;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].id != id) continue;
        _updateMessageInState(i, message);
        return true;
    }
    return false;
}

std::optional<QString> TulixChatNotifier::_resetKey() const {
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    // The stored reset moment belongs to one user in one store, so the key holds both ids. Without
    // a session or a store there is no key, and nothing is saved or loaded.
    if (!asker || asker->storeId.isEmpty()) return std::nullopt;
    return QStringLiteral("tulix_chat_reset_") + asker->userId + u'_' + asker->storeId;
}

void TulixChatNotifier::_saveChatReset(const QDateTime &at) {
    const std::optional<QString> key = _resetKey();
    if (!key || !m_deps.prefs) return;
    // A failed write is ignored: m_chatResetAt already holds the moment for this run, and only a
    // later start would miss it.
    try {
        // Milliseconds rounded down, also before 1970.
        m_deps.prefs->setInt(*key, at.toMSecsSinceEpoch());
    } catch (...) {
    }
}

void TulixChatNotifier::_loadChatReset() {
    if (!m_alive) return;
    const std::optional<QString> key = _resetKey();
    if (!key || !m_deps.prefs) return;
    try {
        const std::optional<qint64> ms = m_deps.prefs->getInt(*key);
        // Without a stored value m_chatResetAt is left as it is rather than cleared.
        if (ms && _resetKey() == key) m_chatResetAt = QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
    } catch (...) {
    }
}

QCoro::Task<> TulixChatNotifier::_loadXungHo() {
    const AwaitGuard guard(this);
    if (!guard) co_return;
    const std::shared_ptr<const TulixAiService> service = m_deps.service;
    // Returning here leaves m_xungHoLoaded false, so the next clearChat tries again. The same
    // holds for a reply that is not ok.
    if (!service || !service->_authHeader()) co_return;
    const TulixAiService::XungHo got = co_await service->getXungHo();
    if (!guard || !got.ok) co_return;
    m_xungHo = got.key;
    m_xungHoLoaded = true;
    // The greeting is rewritten with the loaded form of address only while it stands alone. Once
    // the user has written something, the first message stays as it was shown.
    if (m_messages.size() == 1 && m_messages.first().role == TulixMessage::Role::tulix) {
        m_messages = {_greeting()};
        publish();
    }
}

QCoro::Task<> TulixChatNotifier::_saveXungHo(QString code) {
    const AwaitGuard guard(this);
    const int generation = m_generation;
    const std::shared_ptr<const TulixAiService> service = m_deps.service;
    bool ok = false;
    if (service) ok = co_await service->setXungHo(code);
    if (!guard || generation != m_generation) co_return;
    // The new form is taken over after the back end accepted it and before _goi runs, so the
    // confirmation already uses it. Without a service ok stays false, and the apology uses the old
    // form.
    if (ok) m_xungHo = code;
    const QString l = _goi();
    const QString text = ok ? QStringLiteral("Dạ, Bé Tulix nhớ rồi ạ! Từ giờ Bé Tulix gọi là ") + l + QStringLiteral(". ") +
                                  l + QStringLiteral(" cần Bé Tulix giúp gì ạ?")
                            : QStringLiteral("Dạ, Bé Tulix chưa lưu được ạ. ") + l + QStringLiteral(" thử lại sau nhé.");
    QList<TulixMessage> copy = m_messages;
    copy.append(TulixMessage(text, TulixMessage::Role::tulix));
    m_messages = std::move(copy);
    publish();
}

std::optional<QString> tulixFeedbackReason(const std::optional<QString> &reasonCode,
                                           const std::optional<QString> &proposal) {
    QStringList parts;
    if (reasonCode) parts << *reasonCode;
    // A proposal of blanks adds nothing. Code "sai" with proposal " giá mới " joins to "sai — đề
    // xuất: giá mới", and with neither part the result is none.
    if (proposal && !proposal->trimmed().isEmpty()) parts << QStringLiteral("đề xuất: ") + proposal->trimmed();
    QString reason = parts.join(QStringLiteral(" — "));
    const QList<uint> points = reason.toUcs4();
    if (points.size() > 300) reason = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 150);
    if (reason.isEmpty()) return std::nullopt;
    return reason;
}

namespace {

QVariantMap failed(const QString &code) {
    return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), code}};
}

}  // namespace

QCoro::Task<QVariantMap> TulixChatNotifier::submitFeedbackForMessage(QString messageId, QString rating,
                                                                     std::optional<QString> reasonCode,
                                                                     std::optional<QString> proposal) {
    const AwaitGuard guard(this);
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (m_messages[i].id == messageId) at = i;
    if (at < 0) co_return failed(QStringLiteral("MESSAGE_NOT_FOUND"));
    const TulixMessage rated = m_messages[at];
    // The message is marked as submitting before the first wait, so a second tap meets this check
    // and is refused. A failed submission passes it and can be sent again.
    if (rated.isFeedbackSubmitting() || rated.isFeedbackSubmitted())
        co_return failed(QStringLiteral("ALREADY_SUBMITTING_OR_SUBMITTED"));
    const TulixMessage marked = rated.copyWith(QStringLiteral("submitting"), rating, reasonCode, proposal);
    _updateMessageInState(at, marked);

    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    const QString storeId = asker ? asker->storeId.trimmed() : QString();
    if (storeId.isEmpty()) {
        _updateMessageInState(at, marked.copyWith(QStringLiteral("failed")));
        co_return failed(QStringLiteral("MISSING_STORE_CONTEXT"));
    }
    // The text used when the rated answer has no source message, as with the greeting, or when
    // that message is no longer in the list.
    QString question = QStringLiteral("Query");
    if (rated.sourceMessageId)
        for (const TulixMessage &m : m_messages)
            if (m.id == *rated.sourceMessageId) question = m.text;
    const std::shared_ptr<const TulixAiService> service = m_deps.service;
    std::optional<QString> queryId;
    std::optional<QString> tool;
    if (rated.evidenceReference) {
        // Only string values are taken. Evidence of a live answer has a tool_name but no query_id,
        // so such an answer skips rate and goes straight to feedback.
        const QVariant q = rated.evidenceReference->value(QStringLiteral("query_id"));
        if (q.typeId() == QMetaType::QString) queryId = q.toString();
        const QVariant t = rated.evidenceReference->value(QStringLiteral("tool_name"));
        if (t.typeId() == QMetaType::QString) tool = t.toString();
    }
    const bool up = rating == u"thumbs_up";
    const std::optional<QString> reason = tulixFeedbackReason(reasonCode, proposal);

    bool ok = false;
    if (service) {
        // With a log id the logged answer is rated directly. If there is no id, or rating it
        // fails, the question and answer are sent in full instead.
        if (queryId) ok = co_await service->rate(*queryId, up, reason);
        if (!ok) ok = co_await service->feedback(storeId, question, up, rated.text, reason, tool);
    }
    // The chat object may be gone after the waits, so the outcome is returned without touching its
    // members.
    if (!guard) co_return QVariantMap{{QStringLiteral("success"), ok}};
    if (ok) {
        // The index was taken before the waits. _updateMessageInState checks it against the id, so
        // a cleared chat simply ignores the new status.
        _updateMessageInState(at, marked.copyWith(QStringLiteral("submitted")));
        co_return QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("saved"), QStringLiteral("tulix_qa_log")}};
    }
    _updateMessageInState(at, marked.copyWith(QStringLiteral("failed")));
    co_return failed(!service || !service->canSend() ? QStringLiteral("NOT_SIGNED_IN") : QStringLiteral("QA_LOG_UNAVAILABLE"));
}

// Gives the asker's permissions in a store, from the cache when the user and store match and the
// entry is younger than two minutes: stored at 0 ms, it serves at 119,999 ms and is read again at
// 120,000. None means the check itself failed, which callers must keep apart from a denial.
QCoro::Task<std::optional<TulixPerms>> TulixChatNotifier::_perms(QString storeId) {
    const AwaitGuard guard(this);
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    const QString userId = asker ? asker->userId : QString();
    const QString key = userId + u'|' + storeId;
    if (m_permsCache && m_permsCache->key == key && Clock::nowMs() - m_permsCache->atMs < kPermsCacheMs) {
        // A copy: GCC 12 moves from a member named in co_return, which would empty the cache.
        const std::optional<TulixPerms> cached = m_permsCache->perms;
        co_return cached;
    }
    std::optional<TulixPerms> found;
    const auto loader = m_deps.permsLoader;
    const std::shared_ptr<const TulixModuleDataService> data = m_deps.moduleData;
    try {
        if (loader) {
            QCoro::Task<std::optional<TulixPerms>> loading = loader(storeId);
            // The timeout wraps the loader's own optional in a second one. Flattening them makes a
            // timeout and a loader that found nothing look the same.
            found = (co_await withTimeout(std::move(loading), 6s)).value_or(std::nullopt);
        } else if (data) {
            QCoro::Task<TulixPerms> loading = data->perms(storeId, userId);
            found = co_await withTimeout(std::move(loading), 6s);
        }
    } catch (...) {
        found.reset();
    }
    // A failed check is not cached, so the next question asks again instead of being held back for
    // two minutes.
    if (found && guard) m_permsCache = PermsCache{Clock::nowMs(), key, *found};
    co_return found;
}

namespace {

const QString kSmalltalk = QStringLiteral("smalltalk");

// True when the remembered turn was about figures or advice. A live figures answer counts through
// factsAdvice, while a help answer sets none of the four, so its follow-ups are treated as help
// questions.
bool adviceTurn(const TulixLastTurn &m) { return m.factsAdvice || m.wasAdvice || m.chainAdvice || m.moduleAdvice; }

QString moduleLabel(TulixModule m) {
    switch (m) {
    case TulixModule::finance: return QStringLiteral("Thu Chi");
    case TulixModule::kho: return QStringLiteral("Kho hàng");
    case TulixModule::nhanSu: return QStringLiteral("Chấm công / Lương");
    case TulixModule::khach: return QStringLiteral("Khách hàng");
    case TulixModule::khuyenMai: return QStringLiteral("Khuyến mãi");
    }
    return QString();
}

// The period module facts cover: the question's own, else this month (also for a current
// shift, an unsupported phrase or more than 92 days).
TulixPeriodRange modulePeriod(const QString &question, const QDateTime &now) {
    const TulixPeriodKey key = IntentClassifier::timeRangeIn(question);
    if (key && *key != u"unsupported" && *key != u"current_shift") {
        try {
            const TulixPeriodRange asked = tulixRangeOf(key, now);
            // Whole days of 24 hours are counted, so 92 days are still accepted and 93 fall
            // through to this month, as does a range that cannot be worked out.
            if (asked.from.secsTo(asked.to) / (24 * 3600) <= 92) return asked;
        } catch (...) {
        }
    }
    return tulixPeriodRange(TulixPeriod::thisMonth, now);
}

// The line break at the start is there because this text is appended to figures already written
// out. The same goes for r9 and r11, which follow an existing answer.
QString r2() { return QStringLiteral("\nBé Tulix chưa phân tích được câu này lúc này ạ."); }
QString r3() {
    return QStringLiteral("Bé Tulix không có và không chia sẻ số liệu của quán khác ạ. Bé Tulix chỉ giúp xem số liệu của "
                          "chính quán mình (Báo cáo, Thu Chi) thôi ạ.");
}
QString r4(const QString &a) {
    return QStringLiteral("Bé Tulix chưa kiểm tra được quyền xem số liệu lúc này. ") + a +
           QStringLiteral(" thử lại sau một chút nhé!");
}
QString r5(const QString &modules) {
    return QStringLiteral("Bé Tulix chưa xem được số liệu ") + modules +
           QStringLiteral(": mục này đang tắt ở quán (bật trong phần chọn module của app) hoặc Bé Tulix chưa đọc được "
                          "lúc này ạ.");
}
QString r6(const QString &modules, const QString &a) {
    return QStringLiteral("Bé Tulix chưa xem được số liệu ") + modules + QStringLiteral(" vì tài khoản của ") + a +
           QStringLiteral(" chưa được mở mục này trong app. ") + a +
           QStringLiteral(" nhờ chủ quán hoặc quản lý xem giúp, hoặc xin cấp quyền nhé ạ.");
}
QString r7(const QString &a) {
    return QStringLiteral("Bé Tulix chưa đọc được số liệu của quán lúc này. ") + a +
           QStringLiteral(" thử lại sau một chút nhé!");
}
QString r8(const QString &a) {
    return QStringLiteral("Bé Tulix chưa trả lời được câu này lúc này. ") + a + QStringLiteral(" thử lại sau một chút nhé!");
}
QString r9(const QString &modules) { return QStringLiteral("\n(Phần ") + modules + QStringLiteral(": tài khoản này chưa được xem.)"); }
QString r10(const QString &a) {
    return QStringLiteral("Bé Tulix chưa chắc ") + a +
           QStringLiteral(" hỏi phần nào. Có phải một trong các mục dưới đây không ạ? Bấm vào để xem hướng dẫn.");
}
QString r11(const QString &a) { return QStringLiteral("\nChưa đúng ý ") + a + QStringLiteral("? Chọn mục gần nhất bên dưới ạ."); }

QStringList chainChips() { return {QStringLiteral("Chi nhánh nào cần cải thiện?"), QStringLiteral("So sánh chi nhánh tháng trước")}; }
QStringList shopChips() { return {QStringLiteral("Món nào bán ế?"), QStringLiteral("Doanh thu tháng này?")}; }

// Wraps a tapped topic as if the search had found it with certainty: one hit, decision answer.
// topHits is filled because later code reads its first entry.
HelpResult chipResult(const HelpChunk &chunk) {
    HelpHit hit;
    hit.chunk = chunk;
    hit.score = std::numeric_limits<double>::infinity();
    HelpResult r;
    r.decision = HelpDecision::answer;
    r.topHits = {hit};
    r.allHits = {hit};
    return r;
}

std::optional<QVariantMap> evidenceFor(const QString &label, const std::optional<QString> &liveTool, qint64 fetchMs,
                                       const std::optional<HelpResult> &help, const std::optional<QString> &logId) {
    // A live answer is recorded first and without a query_id. Otherwise the label decides:
    // "huong_dan_gpt" with first hit "x1" gives the tool_name "huong_dan_gpt:x1", advice and
    // fallback labels are used as they are, and a refusal or a list of suggestions gives no
    // evidence. The query_id stored here is what submitFeedbackForMessage later rates.
    if (liveTool)
        return QVariantMap{{QStringLiteral("tool_name"), *liveTool},
                           {QStringLiteral("latency_ms"), fetchMs},
                           {QStringLiteral("status"), QStringLiteral("success")},
                           {QStringLiteral("route"), QStringLiteral("rpc")}};
    QVariantMap m;
    if (label == u"huong_dan" || label == u"huong_dan_gpt" || label == u"huong_dan_cache") {
        if (!help || help->topHits.isEmpty()) return std::nullopt;
        const QString chunk = help->topHits.first().chunk.id;
        m.insert(QStringLiteral("tool_name"), label + u':' + chunk);
        m.insert(QStringLiteral("chunk_id"), chunk);
    } else if (label.startsWith(u"tulix_tu_van") || label == u"tulix_so_lieu_du_phong" ||
               label == u"tulix_so_lieu_chuoi_du_phong" || label == u"tulix_so_lieu_module_du_phong") {
        m.insert(QStringLiteral("tool_name"), label);
    } else {
        return std::nullopt;
    }
    if (logId) m.insert(QStringLiteral("query_id"), *logId);
    m.insert(QStringLiteral("status"), QStringLiteral("success"));
    m.insert(QStringLiteral("route"), QStringLiteral("rag"));
    return m;
}

TulixAiService::AdviceExtras extrasOf(std::optional<JsonObject> chain, std::optional<JsonObject> facts,
                                      std::optional<JsonObject> modules) {
    TulixAiService::AdviceExtras e;
    e.chain = std::move(chain);
    e.facts = std::move(facts);
    e.modules = std::move(modules);
    return e;
}

// One composed answer: its text, label, chips, and what the model gave.
struct Composed {
    QString text;
    // Stays in place when no branch claims the answer. This label yields no evidence and is not
    // remembered for follow-ups.
    QString label = QStringLiteral("huong_dan_none");
    QStringList chips;
    bool fromModel = false;
    std::optional<QString> logId;
};

// A model reply read into an answer: refusal, cached or plain; none for no reply.
void takeReply(Composed &out, const TulixAiReply &reply, const QString &cachedLabel, const QString &label) {
    out.fromModel = true;
    out.text = reply.answer;
    // A refusal returns before the log id is copied. That leaves it without evidence and keeps it
    // out of m_lastTurn, which needs the id for a model answer.
    if (reply.blocked) {
        out.label = QStringLiteral("tulix_tu_choi");
        return;
    }
    out.logId = reply.logId;
    out.label = reply.cached ? cachedLabel : label;
}

}  // namespace

// Keeps the order of the list: finance and kho give "Thu Chi, Kho hàng", and an empty list gives
// an empty text.
QString tulixModuleLabels(const QList<TulixModule> &modules) {
    QStringList labels;
    for (const TulixModule m : modules) labels << moduleLabel(m);
    return labels.join(QStringLiteral(", "));
}

QCoro::Task<TulixModuleFacts> TulixChatNotifier::_moduleFacts(QString storeId, QList<TulixModule> modules,
                                                              QString question) {
    const AwaitGuard guard(this);
    const std::shared_ptr<const TulixModuleDataService> data = m_deps.moduleData;
    const std::optional<TulixPerms> perms = co_await _perms(storeId);
    TulixModuleFacts out;
    if (!guard) co_return out;
    // Empty facts alone do not say why they are empty. This flag lets _processReply offer a later
    // try when the check failed, instead of telling the user that access was refused.
    m_permFailed = !perms;
    if (!perms) co_return out;
    const TulixPeriodRange range = modulePeriod(question, Clock::nowLocal());
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    QCoro::Task<TulixModuleFacts> reading =
        tulixReadModuleFacts(data, storeId, modules, *perms, range, asker ? asker->userId : QString());
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<JsonObject>> TulixChatNotifier::_chainFacts(QString storeId, QString question) {
    // The built-in reader turns its own failures into none, so only the injected loader below
    // needs a catch.
    if (!m_deps.chainFacts) co_return co_await tulixChainFacts(m_deps.client, storeId, question);
    try {
        QCoro::Task<std::optional<JsonObject>> loading = m_deps.chainFacts(storeId, question);
        co_return co_await std::move(loading);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<JsonObject>> TulixChatNotifier::_shopFacts(QString storeId, QString question,
                                                                     ClassificationResult classification) {
    QCoro::Task<std::optional<JsonObject>> reading =
        tulixShopFacts(m_deps.readOnly, std::move(storeId), std::move(question), std::move(classification));
    co_return co_await std::move(reading);
}

// Answers one question in stages: rewrite and classify it, show a loading bubble, search the help
// pack, read chain and module facts, compose the text, update m_lastTurn and type the answer out.
// text is the rewritten question used for decisions, while question stays as the user typed it and
// is what the service receives. After a wait the guard and generation are checked before members
// are used again.
QCoro::Task<> TulixChatNotifier::_processReply(QString question, QString userMessageId) {
    const AwaitGuard guard(this);
    const int generation = m_generation;
    const auto sameTurn = [generation, this] { return m_generation == generation; };
    // Refers to the guard in this coroutine's frame, so it must not be kept beyond the awaited
    // call it is handed to.
    const std::function<bool()> stillCurrent = [&guard, sameTurn] { return guard && sameTurn(); };
    const std::optional<TulixLastTurn> memory = m_lastTurn;
    const bool memoryFresh = fresh(memory);
    const TulixQuestionTests tests = m_deps.tests;
    // m_chips pairs a chip's label with the id of its help chunk, which lets a tapped chip be
    // recognized by its text alone.
    const auto chipChunk = [this](const QString &label) -> std::optional<QString> {
        for (const auto &c : m_chips)
            if (c.first == label) return c.second;
        return std::nullopt;
    };

    // A tapped chip is sent as its label and is not rewritten.
    QString text = chipChunk(question.trimmed()) ? question : tests.normalizeTeen(question);
    // After a turn about figures, a short follow-up is first completed from the previous question;
    // if that does not apply, the earlier period may be carried over. After a help answer the text
    // is left alone.
    if (memoryFresh && (memory->factsAdvice || memory->moduleAdvice || memory->chainAdvice)) {
        if (const std::optional<QString> r = tests.rewriteFollowUp(text, memory->turn.q)) text = *r;
        else if (const std::optional<QString> c = tests.carryPeriod(text, memory->turn.q)) text = *c;
    }

    const ClassificationResult result = IntentClassifier::classify(text);
    const QString intent = result.intent;
    const bool otherStore = tests.asksOtherStore(text);
    const bool dataAdvice = tests.wantsDataAdvice(text);

    // A live intent alone is not enough. Questions about another store, for advice, on how to do
    // something or about tax leave the live route, even when they mention a figure.
    bool live = tulixIsLiveIntent(intent) && !otherStore && !tests.wantsAdvice(text) && !dataAdvice &&
                !tests.asksHowTo(text) && !tulix::hits(tulix::_taxP(), text);
    // A revenue or comparison question that touches a module's topic without a sales word is not
    // answered with sales figures. It goes on to the module facts instead.
    if (live && (intent == u"revenue_summary" || intent == u"sales_comparison") && !tests.moduleTopics(text).isEmpty() &&
        !tulix::hits(tulix::_salesWordP(), text))
        live = false;
    if (live) live = !tulix::hits(tulix::_priceAdviceP(), text);

    std::optional<TulixLastTurn> context;
    // The earlier turn is used only if this question seems to continue it and the memory is still
    // fresh. A short follow-up counts after an advice turn, a help follow-up after any other. Live
    // questions, small talk and questions about another store start from nothing.
    if (!live && !otherStore && intent != kSmalltalk && memoryFresh) {
        const QString previous = memory->turn.q;
        if (tests.isFollowUp(text, previous) || (adviceTurn(*memory) && tests.shortFollowUp(text, previous)) ||
            tests.helpAboutPrevious(text) || (!adviceTurn(*memory) && tests.helpFollowUp(text)))
            context = memory;
    }
    // Tells a follow-up about how to do something from one about figures. A question about the
    // previous help is always the former; after a help turn, so is one that isFollowUp does not
    // recognize.
    bool helpFollow = false;
    if (context) {
        if (tests.helpAboutPrevious(text)) helpFollow = true;
        else if (!adviceTurn(*context)) helpFollow = !tests.isFollowUp(text, context->turn.q);
    }

    // Appended before the first wait so that the user sees a reaction at once. Later stages
    // replace this bubble by its id.
    TulixMessage loading = assistantMessage(newId(), QString(), TulixMessage::Status::loading);
    const QString bubbleId = loading.id;
    m_messages.append(loading);
    publish();

    // The help pack.
    const QString trimmed = text.trimmed();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Small talk of five words or more may hide a real question, so it is searched as well. Four
    // words are not, unless they are a chip's label.
    const bool longSmalltalk = intent == kSmalltalk && trimmed.split(blanks, Qt::SkipEmptyParts).size() >= 5;
    std::optional<HelpResult> help;
    bool chipHit = false;
    int packVersion = 0;
    bool usedContext = false;
    if (intent != kSmalltalk || longSmalltalk || chipChunk(trimmed)) {
        const std::optional<QString> chipId = chipChunk(trimmed);
        try {
            std::shared_ptr<const HelpIndex> index;
            if (m_deps.helpIndex) {
                QCoro::Task<std::shared_ptr<const HelpIndex>> waiting = m_deps.helpIndex();
                // After eight seconds the reply goes on without an index. help then stays none and
                // the other sources are still tried.
                index = (co_await withTimeout(std::move(waiting), 8s)).value_or(nullptr);
                if (!guard || !sameTurn()) co_return;
            }
            if (index) {
                packVersion = index->version();
                // A chip opens its chunk by id, without a search. If the pack no longer has that
                // id, the label is searched like a typed question.
                const std::optional<HelpChunk> chunk = chipId ? index->byId(*chipId) : std::nullopt;
                if (chunk) {
                    chipHit = true;
                    help = chipResult(*chunk);
                } else {
                    help = decideHelp(*index, text);
                    // A help follow-up that finds its own answer is left as it is. Otherwise the
                    // previous question is put in front for a second search, so "huỷ món" followed
                    // by "còn bàn thì sao" is searched as "huỷ món còn bàn thì sao". A follow-up
                    // about figures gets an empty result instead, so that a chance match does not
                    // pull it into the help pack.
                    if (context && (!helpFollow || help->decision != HelpDecision::answer)) {
                        if (!adviceTurn(*context) || helpFollow)
                            help = decideHelp(*index, context->turn.q + u' ' + text);
                        else
                            help = HelpResult();
                        usedContext = true;
                    }
                }
                // Long small talk keeps a help result only for a clear answer. Anything weaker is
                // dropped so the small talk reply stands.
                if (longSmalltalk && !chipHit && help->decision != HelpDecision::answer) help.reset();
            }
        } catch (...) {
            help.reset();
        }
    }
    if (!guard || !sameTurn()) co_return;

    // Chain facts.
    const bool helpWins = tulixHelpWins(tests, result, help, chipHit, text);
    // Used together with helpWins: when both hold, the question is about doing something the pack
    // explains, and no chain, module or advice figures are read for it.
    const bool helpAction = tulixHelpAction(tests, text);
    const std::shared_ptr<const TulixAiService> service = m_deps.service;
    const std::shared_ptr<const TulixReadOnlyDataService> readOnly = m_deps.readOnly;
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    const QString storeId = asker ? asker->storeId : QString();
    const QString storeName = asker ? asker->storeName : QString();
    const bool owner = asker && asker->isOwner;
    const bool canCall = service && !storeId.isEmpty();
    // The search above is what normally marks the context as used. Without a help result that step
    // was missed, and the earlier turn would be lost for the advice branches.
    if (context && !help) usedContext = true;
    const bool chainFollow = usedContext && context && context->chainAdvice;
    std::optional<JsonObject> chain;
    if (!chipHit && canCall && !(helpWins && helpAction) && (tests.asksChain(text) || chainFollow)) {
        // A follow-up that names no period is joined to the previous question, so that a period
        // named there still applies. One with its own period is sent alone.
        const QString chainQuestion =
            chainFollow && !IntentClassifier::timeRangeIn(text) ? context->turn.q + u' ' + text : text;
        chain = co_await _chainFacts(storeId, chainQuestion);
        if (!guard || !sameTurn()) co_return;
    }

    // Chain facts and a winning help answer outrank live figures. If the chain read gave nothing,
    // a live question can still be answered from the store's own data.
    const bool rpc = live && !chain && !helpWins && !tulixHelpSuggestInstead(tests, result, help, text);
    const QString route = rpc ? QStringLiteral("rpc") : helpWins ? QStringLiteral("rag") : QStringLiteral("clarification");
    (void)TulixTelemetryTrace::start(intent, route, storeId, asker ? asker->userId : QString());

    // The loading bubble shows at least this long.
    co_await sleepFor(600ms);
    if (!guard || !sameTurn()) co_return;

    const QString address = _goi();
    const QString fallback = intent == kSmalltalk ? tests.smalltalkReply(text, address) : tulixDefaultReply(address);
    const std::optional<QDateTime> resetAt = m_chatResetAt;
    std::optional<TulixTurn> history;
    // The model gets the earlier question as typed, or the rewritten one when no typed form was
    // kept. The earlier answer can be empty, because answers with live, module or chain figures
    // are not remembered.
    if (usedContext && context)
        history = TulixTurn{context->rawQuestion.isEmpty() ? context->turn.q : context->rawQuestion, context->turn.a};

    // Set for a plain request for advice on the figures, for a follow-up to such advice, or for a
    // question on the business or a shop number that neither help nor a module covers.
    bool shopAdvice = false;
    if (!rpc && !otherStore && !chipHit) {
        if (dataAdvice && !(helpWins && helpAction)) shopAdvice = true;
        else if (usedContext && context && context->factsAdvice && !helpFollow) shopAdvice = true;
        else
            shopAdvice = (tests.mentionsShopBusiness(text) && !helpWins && !helpAction && !tests.asksHowTo(text) &&
                          !tests.generalKnowledge(text)) ||
                         ((tests.asksShopNumber(text) || tulixAsksPeriodMetric(text)) && tests.moduleTopics(text).isEmpty());
    }

    const bool moduleFollow = usedContext && context && context->moduleAdvice && !helpFollow;
    QList<TulixModule> modules;
    if (!chain && !rpc && !otherStore && !chipHit && !(helpWins && helpAction) && canCall) {
        // A module follow-up that names no topic, such as one asking just why, takes over the
        // topics of the previous question.
        modules = tests.moduleTopics(text);
        if (moduleFollow && modules.isEmpty()) modules = tests.moduleTopics(context->turn.q);
    }
    TulixModuleFacts moduleFacts;
    if (!modules.isEmpty()) {
        const QString moduleQuestion =
            moduleFollow && !IntentClassifier::timeRangeIn(text) ? context->turn.q + u' ' + text : text;
        if (m_deps.moduleLoader) {
            QCoro::Task<TulixModuleFacts> reading = m_deps.moduleLoader(storeId, modules, moduleQuestion);
            moduleFacts = co_await std::move(reading);
        } else {
            moduleFacts = co_await _moduleFacts(storeId, modules, moduleQuestion);
        }
        if (!guard || !sameTurn()) co_return;
    }
    const bool hasModuleFacts = !moduleFacts.facts.isEmpty();
    const QString denied = tulixModuleLabels(moduleFacts.denied);

    Composed out;
    // The branches below are tried in order and the first that fits answers. Chain facts come
    // before the refusal about other stores, and permission messages before advice. A branch that
    // sets no text leaves this default in place.
    out.text = fallback;
    std::optional<TulixLiveAnswer> liveAnswer;
    if (chain) {
        const TulixAiService::AdviceExtras extras = extrasOf(chain, std::nullopt, std::nullopt);
        const std::optional<TulixAiReply> reply = co_await service->advise(history, resetAt, question, storeId, extras);
        if (!guard || !sameTurn()) co_return;
        if (!reply) {
            // When the model gives no reply, the question is logged and the figures already read
            // are written out with a short apology, so the user still gets the numbers.
            service->logUnanswered(question, storeId);
            out.text = _chainText(*chain) + r2();
            out.label = QStringLiteral("tulix_so_lieu_chuoi_du_phong");
        } else {
            takeReply(out, *reply, QStringLiteral("tulix_tu_van_so_lieu_chuoi"), QStringLiteral("tulix_tu_van_so_lieu_chuoi"));
        }
        out.chips = chainChips();
    } else if (otherStore) {
        out.text = r3();
        out.label = QStringLiteral("tulix_tu_choi");
    } else if (!modules.isEmpty() && !hasModuleFacts && moduleFacts.denied.isEmpty() && m_permFailed && !shopAdvice) {
        // Reached when the permission check itself gave nothing. No module was denied, so the text
        // asks for another try and does not speak of missing rights.
        out.text = r4(address);
    } else if (!modules.isEmpty() && !hasModuleFacts && !moduleFacts.denied.isEmpty() && !(helpWins && helpAction) &&
               !shopAdvice) {
        // An owner is told that the module may be switched off or unreadable, since sending an
        // owner to ask the owner for access would make no sense.
        out.text = owner ? r5(denied) : r6(denied, address);
        out.label = QStringLiteral("tulix_khong_quyen");
    } else if (shopAdvice && canCall) {
        // If a follow-up names no usable period, the facts are read for the previous question:
        // after one about this week, "vì sao giảm" still gets this week's figures. The model
        // receives the new question as typed.
        QString factsQuestion = text;
        if (usedContext && context) {
            const TulixPeriodKey key = IntentClassifier::timeRangeIn(text);
            if (!key || *key == u"unsupported") factsQuestion = context->turn.q;
        }
        const std::optional<TulixPerms> perms = co_await _perms(storeId);
        if (!guard || !sameTurn()) co_return;
        std::optional<JsonObject> facts;
        // Without the right to see sales no shop facts are read, yet the advice call still goes
        // out, with module facts if there are any.
        if (perms && tulixCanSeeSales(*perms)) {
            const ClassificationResult factsClass = usedContext ? IntentClassifier::classify(factsQuestion) : result;
            facts = co_await _shopFacts(storeId, factsQuestion, factsClass);
            if (!guard || !sameTurn()) co_return;
        }
        const TulixAiService::AdviceExtras extras =
            extrasOf(std::nullopt, facts, hasModuleFacts ? std::optional<JsonObject>(moduleFacts.facts) : std::nullopt);
        const std::optional<TulixAiReply> reply = co_await service->advise(history, resetAt, question, storeId, extras);
        if (!guard || !sameTurn()) co_return;
        if (!reply) {
            service->logUnanswered(question, storeId);
            // The text for figures that could not be read is used when the check failed or sales
            // may be seen. Otherwise a neutral text is used, which does not blame a read that was
            // never tried.
            if (!facts) out.text = !perms || tulixCanSeeSales(*perms) ? r7(address) : r8(address);
            else out.text = _factsText(*facts) + r2();
            out.label = QStringLiteral("tulix_so_lieu_du_phong");
        } else {
            takeReply(out, *reply, QStringLiteral("tulix_tu_van_cache"),
                      hasModuleFacts ? QStringLiteral("tulix_tu_van_so_lieu_module") : QStringLiteral("tulix_tu_van_so_lieu"));
        }
        out.chips = shopChips();
    } else if (hasModuleFacts) {
        const TulixAiService::AdviceExtras extras = extrasOf(std::nullopt, std::nullopt, moduleFacts.facts);
        const std::optional<TulixAiReply> reply = co_await service->advise(history, resetAt, question, storeId, extras);
        if (!guard || !sameTurn()) co_return;
        if (!reply) {
            service->logUnanswered(question, storeId);
            out.text = tulixModulesText(moduleFacts.facts, [](double v) { return _formatCurrency(Decimal::fromDouble(v).value_or(Decimal())); }) + r2();
            out.label = QStringLiteral("tulix_so_lieu_module_du_phong");
        } else {
            takeReply(out, *reply, QStringLiteral("tulix_tu_van_so_lieu_module"), QStringLiteral("tulix_tu_van_so_lieu_module"));
        }
        // When some modules were readable and others denied, the answer covers the first and this
        // note names the rest, so the gap is not taken for a lack of data.
        if (!moduleFacts.denied.isEmpty()) out.text += r9(denied);
    } else if (rpc) {
        // The live figures take the place of the help case below, which needs a help result.
        TulixLiveRequest request;
        request.result = result;
        request.storeId = readOnly ? storeId : QString();  // nothing to read through: the failure answer
        request.storeName = storeName;
        request.address = address;
        // Handed over as a call, so permissions are looked up when the live reader asks for them,
        // through the same cache as the other branches.
        request.perms = [this, storeId] { return _perms(storeId); };
        request.data = readOnly;
        request.stillCurrent = stillCurrent;
        liveAnswer = co_await tulixLiveAnswer(std::move(request));
        if (!guard || !sameTurn() || !liveAnswer) co_return;
        out.text = liveAnswer->text;
        out.chips = liveAnswer->chips;
    } else if (!help) {
        // The default text.
    } else {
        // A tapped chip is not sent to the service; its chunk is already known and can be shown
        // from the pack.
        const bool canAsk = canCall && !chipHit;
        // A search that decided on none but whose best hit scores 11.0 or more is still sent to
        // the model with its chunks; at 10.9 it is not.
        const bool weakNone = canAsk && help->decision == HelpDecision::none && !help->topHits.isEmpty() &&
                              help->topHits.first().score >= 11.0;
        const bool grounded =
            helpWins || ((help->decision != HelpDecision::none || weakNone) && !tests.generalKnowledge(text));
        if (grounded) {
            const QList<HelpChunk> chunks = helpChunksForGpt(*help, helpWins);
            std::optional<TulixAiReply> reply;
            if (canAsk) {
                reply = co_await service->ask(chunks, packVersion, question, storeId);
                if (!guard || !sameTurn()) co_return;
            }
            if (reply && reply->blocked && helpWins) reply.reset();  // the local help answer wins
            if (reply && reply->blocked) {
                takeReply(out, *reply, QString(), QString());
            } else if (reply) {
                takeReply(out, *reply, QStringLiteral("huong_dan_cache"), QStringLiteral("huong_dan_gpt"));
                QStringList sent;
                // Hits whose chunks went to the model are not offered again when help wins, since
                // the answer already draws on them. The first hit is the exception and keeps its
                // chip, as the way to the full instructions.
                for (const HelpChunk &c : chunks.mid(0, 8)) sent << c.id;
                for (qsizetype i = 0; i < help->topHits.size(); ++i) {
                    const HelpChunk &c = help->topHits[i].chunk;
                    if (helpWins && i > 0 && sent.contains(c.id)) continue;
                    out.chips << _helpLabel(c, m_chips);
                }
            } else if (helpWins) {
                // No usable model reply, but the pack has a clear answer: the first hit is shown
                // in full and the others become chips. The hint to choose below is added only if
                // there is a chip to choose.
                const HelpChunk &first = help->topHits.first().chunk;
                out.text = formatHelpAnswer(first);
                for (qsizetype i = 1; i < help->topHits.size(); ++i)
                    if (help->topHits[i].chunk.id != first.id) out.chips << _helpLabel(help->topHits[i].chunk, m_chips);
                if (!out.chips.isEmpty()) out.text += r11(address);
                out.label = QStringLiteral("huong_dan");
            } else if (weakNone) {
                // The match was too weak to suggest to the user, so the default text stays and the
                // question is logged.
                service->logUnanswered(question, storeId);
            } else {
                // The match is good enough to suggest but not to answer, so the user picks from
                // the hits.
                out.text = r10(address);
                for (const HelpHit &h : help->topHits) out.chips << _helpLabel(h.chunk, m_chips);
                out.label = QStringLiteral("huong_dan_suggest");
            }
        } else if (canAsk) {
            // Nothing in the pack fits, so the model answers from the question and history alone,
            // with empty extras. Without a reply the default text stays.
            const TulixAiService::AdviceExtras extras;
            const std::optional<TulixAiReply> reply = co_await service->advise(history, resetAt, question, storeId, extras);
            if (!guard || !sameTurn()) co_return;
            if (!reply) service->logUnanswered(question, storeId);
            else takeReply(out, *reply, QStringLiteral("tulix_tu_van_cache"), QStringLiteral("tulix_tu_van"));
        }
    }

    const std::optional<QString> liveTool = liveAnswer ? liveAnswer->toolName : std::nullopt;
    const std::optional<QVariantMap> evidence =
        evidenceFor(out.label, liveTool, liveAnswer ? liveAnswer->fetchMs : 0, help, out.logId);

    // A live answer is remembered only if its read succeeded and its intent has a period, because
    // a follow-up needs a period to change or carry over.
    const bool rememberLive = rpc && liveAnswer && !liveAnswer->failed && liveTool && tulixIsPeriodIntent(intent);
    // A model answer needs a log id and a label of these two families. Help served from the cache
    // or straight from the pack is not remembered.
    const bool rememberAdvice =
        out.logId && (out.label.startsWith(u"huong_dan_gpt") || out.label.startsWith(u"tulix_tu_van"));
    if (rememberLive || rememberAdvice) {
        TulixLastTurn turn;
        // Figures go out of date, so live, module and chain turns keep the question but an empty
        // answer. Help and shop advice keep both.
        const bool keepAnswer = !rememberLive && !out.label.contains(u"_module") && !out.label.contains(u"_chuoi");
        turn.turn = TulixTurn{text, keepAnswer ? out.text : QString()};
        turn.factsAdvice = shopAdvice || rememberLive;
        turn.wasAdvice = out.label.startsWith(u"tulix_tu_van");
        turn.chainAdvice = out.label == u"tulix_tu_van_so_lieu_chuoi";
        turn.moduleAdvice = out.label == u"tulix_tu_van_so_lieu_module";
        turn.at = Clock::now();
        turn.rawQuestion = question;
        m_lastTurn = turn;
    } else {
        // A turn that is not worth remembering also erases the older memory, so a follow-up cannot
        // attach itself to a question further back.
        m_lastTurn.reset();
    }

    // Sent for answers that did not come from the model, with the live tool's name or else the
    // label as their source.
    if (!out.fromModel && service && !storeId.isEmpty() && !out.text.trimmed().isEmpty())
        service->transcript(out.text, question, storeId, liveTool.value_or(out.label));

    // Word by word: 50 ms a word, about 1.5 s in all for long answers.
    const QStringList words = out.text.split(u' ');
    const qsizetype n = words.size();
    // Up to 30 words take 50 ms each. 100 words get 1500 / 100 = 15 ms, and 500 words would get 3
    // but are held at 4, about two seconds in all.
    const int delay = n > 30 ? qBound(4, int(1500 / n), 50) : 50;
    for (qsizetype i = 0; i < n; ++i) {
        const TulixMessage streaming =
            assistantMessage(bubbleId, words.mid(0, i + 1).join(u' '), TulixMessage::Status::streaming);
        if (!_replaceBubble(generation, bubbleId, streaming)) co_return;
        const std::chrono::milliseconds pause(delay);
        co_await sleepFor(pause);
        if (!guard || !sameTurn()) co_return;
    }
    // Chips and evidence are attached only now, so they cannot be used on a half-typed answer. The
    // source id lets feedback find the question that was asked.
    TulixMessage done = assistantMessage(bubbleId, out.text, TulixMessage::Status::completed);
    if (!out.chips.isEmpty()) done.suggestions = out.chips;
    done.evidenceReference = evidence;
    done.sourceMessageId = userMessageId;
    _replaceBubble(generation, bubbleId, done);
}
