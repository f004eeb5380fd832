#include "features/ai_assistant/providers/tulix_chat_provider.h"

#include <QRegularExpression>
#include <QUuid>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_live_answers.h"

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMemoryLifeMs = 30 * 60 * 1000;
constexpr qint64 kPermsCacheMs = 2 * 60 * 1000;

const QStringList kLiveIntents = {u"revenue_summary"_qs, u"sales_comparison"_qs, u"top_products"_qs,
                                  u"slow_products"_qs, u"low_stock"_qs, u"purchase_forecast"_qs,
                                  u"staff_on_shift"_qs};
const QStringList kPeriodIntents = {u"revenue_summary"_qs, u"sales_comparison"_qs, u"top_products"_qs,
                                    u"slow_products"_qs};

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

const tulix::VietPair &taxP() {
    static const tulix::VietPair p = tulix::_viPair(QStringLiteral(" (?:thuế(?! nhà| mặt bằng)|hộ kinh doanh) "));
    return p;
}
const tulix::VietPair &priceAdviceP() {
    static const tulix::VietPair p = tulix::_viPair(QStringLiteral(
        " (?:là hợp|hợp lý|nên bán (?:giá )?(?:bao nhiêu|mấy)|định giá|bán giá (?:bao nhiêu|mấy) (?:là|thì)) "));
    return p;
}

bool hits(const tulix::VietPair &pair, const QString &text) { return tulix::_viHit(pair, tulix::_padVi(text)); }

// A memory is usable while it is younger than 30 minutes; exactly 30 is expired.
bool fresh(const std::optional<TulixLastTurn> &m) {
    return m && m->at.msecsTo(Clock::now()) < kMemoryLifeMs;
}

TulixMessage assistantMessage(const QString &id, const QString &text, TulixMessage::Status status) {
    TulixMessage m;
    m.id = id;
    m.text = text;
    m.role = TulixMessage::Role::assistant;
    m.createdAt = Clock::now();
    m.status = status;
    return m;
}

}  // namespace

QString tulixNormalizeTeen(const QString &question) {
    struct Abbrev {
        const char16_t *word;
        const char16_t *marked;
        const char16_t *plain;
    };
    static const Abbrev table[] = {
        {u"ko", u"không", u"khong"}, {u"hok", u"không", u"khong"}, {u"khum", u"không", u"khong"},
        {u"hông", u"không", u"khong"}, {u"đc", u"được", u"duoc"}, {u"dc", u"được", u"duoc"},
        {u"bnhiu", u"bao nhiêu", u"bao nhieu"}, {u"bnhieu", u"bao nhiêu", u"bao nhieu"}, {u"nhiu", u"nhiêu", u"nhieu"},
        {u"trc", u"trước", u"truoc"}, {u"hnay", u"hôm nay", u"hom nay"}, {u"hqua", u"hôm qua", u"hom qua"},
        {u"lm", u"làm", u"lam"}, {u"ntn", u"như thế nào", u"nhu the nao"}, {u"mún", u"muốn", u"muon"},
        {u"bít", u"biết", u"biet"}, {u"cx", u"cũng", u"cung"}, {u"vs", u"với", u"voi"}, {u"ng", u"người", u"nguoi"},
        {u"sp", u"sản phẩm", u"san pham"}, {u"tk", u"tài khoản", u"tai khoan"}, {u"đt", u"điện thoại", u"dien thoai"},
    };
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> out;
        for (const Abbrev &a : table)
            out << QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QString::fromUtf16(a.word) +
                                          QStringLiteral("(?![\\p{L}\\p{N}])"),
                                      QRegularExpression::CaseInsensitiveOption);
        return out;
    }();
    const bool plain = question.toLower() == tulix::_foldKeep(question);
    QString out = question;
    for (qsizetype i = 0; i < patterns.size(); ++i)
        out.replace(patterns[i], QString::fromUtf16(plain ? table[i].plain : table[i].marked));
    return out;
}

std::optional<QString> tulixSmalltalkReply(const QString &text, const QString &address) {
    static const QStringList thanks = {u"cảm ơn"_qs, u"cám ơn"_qs, u"cam on"_qs, u"thank"_qs, u"thanks"_qs, u"tkx"_qs};
    const QString padded = tulix::_padVi(text);
    for (const QString &t : thanks)
        if (padded.contains(u' ' + t + u' '))
            return QStringLiteral("Dạ không có gì ạ! ") + address + QStringLiteral(" cần gì cứ hỏi Bé Tulix nhé.");
    return std::nullopt;
}

QString tulixDefaultReply(const QString &address) {
    return QStringLiteral("Bé Tulix chưa hiểu rõ lắm ạ. ") + address +
           QStringLiteral(" có thể hỏi về \"doanh thu hôm nay\" hoặc \"món bán chạy\" được không ạ?");
}

TulixChatNotifier::TulixChatNotifier(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.readOnly && m_deps.client) m_deps.readOnly = std::make_shared<TulixReadOnlyDataService>(m_deps.client);
    if (!m_deps.moduleData && m_deps.client) m_deps.moduleData = std::make_shared<TulixModuleDataService>(m_deps.client);
}

TulixChatNotifier::~TulixChatNotifier() { *m_alive = false; }

void TulixChatNotifier::dispose() { *m_alive = false; }

void TulixChatNotifier::publish() { Q_EMIT messagesChanged(); }

void TulixChatNotifier::sendMessage(const QString &text) {
    if (!*m_alive || text.trimmed().isEmpty() || m_busy) return;
    detach(_guarded(text), QStringLiteral("tulix chat"));
}

void TulixChatNotifier::clearChat() {
    ++m_generation;
    m_busy = false;
    m_lastTurn.reset();
    m_chatResetAt = Clock::now();
    m_messages.clear();
    publish();
}

QString TulixChatNotifier::_goi() const {
    const QString title = QStringLiteral("Anh/Chị");
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    if (!asker) return title;
    static const QRegularExpression brackets(QStringLiteral("\\([^)]*\\)|\\[[^\\]]*\\]|\\{[^}]*\\}"));
    static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}\\s]+"));
    QString name = asker->displayName;
    name.remove(brackets);
    name.replace(nonLetters, QStringLiteral(" "));
    const QStringList words = name.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return title;
    const QString whole = words.join(QString());
    const bool shouting = whole == whole.toUpper() && whole != whole.toLower() && whole.size() > 5;
    QString last = words.last();
    if (last.size() > 31) last = last.left(15);
    QString rest = last.mid(1);
    if (shouting) rest = rest.toLower();
    return title + u' ' + last.left(1).toUpper() + rest;
}

bool TulixChatNotifier::_replaceBubble(int generation, const QString &id, const TulixMessage &message) {
    if (!current(generation)) return false;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].id != id) continue;
        QList<TulixMessage> copy = m_messages;
        copy[i] = message;
        m_messages = std::move(copy);
        publish();
        return true;
    }
    return false;
}

QCoro::Task<std::optional<TulixPerms>> TulixChatNotifier::_perms(QString storeId) {
    const auto alive = m_alive;
    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    const QString userId = asker ? asker->userId : QString();
    const QString key = userId + u'|' + storeId;
    if (m_permsCache && m_permsCache->key == key && Clock::nowMs() - m_permsCache->atMs < kPermsCacheMs) {
        // A copy: GCC 12 moves from a member named in co_return, which would empty the cache.
        const std::optional<TulixPerms> cached = m_permsCache->perms;
        co_return cached;
    }
    std::optional<TulixPerms> found;
    try {
        if (m_deps.permsLoader) {
            QCoro::Task<std::optional<TulixPerms>> loading = m_deps.permsLoader(storeId);
            found = (co_await withTimeout(std::move(loading), 6s)).value_or(std::nullopt);
        } else if (m_deps.moduleData) {
            QCoro::Task<TulixPerms> loading = m_deps.moduleData->perms(storeId, userId);
            found = co_await withTimeout(std::move(loading), 6s);
        }
    } catch (...) {
        found.reset();
    }
    if (found && *alive) m_permsCache = PermsCache{Clock::nowMs(), key, *found};
    co_return found;
}

QCoro::Task<> TulixChatNotifier::_guarded(QString text) {
    if (text.trimmed().isEmpty() || m_busy) co_return;
    const auto alive = m_alive;
    const int generation = m_generation;
    m_busy = true;
    TulixMessage user;
    user.id = newId();
    user.text = text;
    user.role = TulixMessage::Role::user;
    user.createdAt = Clock::now();
    user.status = TulixMessage::Status::completed;
    m_messages.append(user);
    publish();
    co_await _processReply(text, user.id);
    if (*alive && generation == m_generation) m_busy = false;
}

QCoro::Task<> TulixChatNotifier::_processReply(QString question, QString userMessageId) {
    const auto alive = m_alive;
    const int generation = m_generation;
    const auto stillCurrent = [alive, generation, this] { return *alive && m_generation == generation; };
    const std::optional<TulixLastTurn> memory = m_lastTurn;

    // A tapped chip is sent as its label and is not rewritten.
    const QString trimmed = question.trimmed();
    const bool chipTapped = std::any_of(m_chips.cbegin(), m_chips.cend(), [&](const auto &c) { return c.first == trimmed; });
    QString text = chipTapped ? question : tulixNormalizeTeen(question);

    const ClassificationResult result = IntentClassifier::classify(text);
    bool live = kLiveIntents.contains(result.intent) && !hits(taxP(), text);
    if (live) live = !hits(priceAdviceP(), text);

    TulixMessage loading = assistantMessage(newId(), QString(), TulixMessage::Status::loading);
    const QString bubbleId = loading.id;
    m_messages.append(loading);
    publish();

    const std::optional<TulixAsker> asker = m_deps.session ? m_deps.session() : std::nullopt;
    const QString storeId = asker ? asker->storeId : QString();
    const QString storeName = asker ? asker->storeName : QString();
    const std::shared_ptr<const TulixAiService> service = m_deps.service;
    const std::shared_ptr<const TulixReadOnlyDataService> readOnly = m_deps.readOnly;
    const bool rpc = live;

    // The loading bubble shows at least this long.
    co_await sleepFor(600ms);
    if (!stillCurrent()) co_return;

    const QString address = _goi();
    QString answer = result.intent == u"smalltalk" ? tulixSmalltalkReply(text, address).value_or(tulixDefaultReply(address))
                                                   : tulixDefaultReply(address);
    QString label = QStringLiteral("huong_dan_none");
    QStringList chips;
    std::optional<TulixLiveAnswer> liveAnswer;
    if (rpc) {
        TulixLiveRequest request;
        request.result = result;
        request.storeId = storeId;
        request.storeName = storeName;
        request.address = address;
        request.perms = [this, storeId] { return _perms(storeId); };
        request.data = readOnly;
        request.stillCurrent = stillCurrent;
        if (!readOnly) request.storeId.clear();  // nothing to read through: the failure answer
        liveAnswer = co_await tulixLiveAnswer(std::move(request));
        if (!stillCurrent() || !liveAnswer) co_return;
        answer = liveAnswer->text;
        chips = liveAnswer->chips;
    }

    std::optional<QVariantMap> evidence;
    if (liveAnswer && liveAnswer->toolName)
        evidence = QVariantMap{{QStringLiteral("tool_name"), *liveAnswer->toolName},
                               {QStringLiteral("latency_ms"), liveAnswer->fetchMs},
                               {QStringLiteral("status"), QStringLiteral("success")},
                               {QStringLiteral("route"), QStringLiteral("rpc")}};

    const bool rememberLive = rpc && liveAnswer && !liveAnswer->failed && liveAnswer->toolName &&
                              kPeriodIntents.contains(result.intent);
    if (rememberLive) {
        TulixLastTurn turn;
        turn.turn = TulixTurn{text, QString()};
        turn.factsAdvice = true;
        turn.at = Clock::now();
        turn.rawQuestion = question;
        m_lastTurn = turn;
    } else {
        m_lastTurn.reset();
    }
    (void)memory;

    if (service && !storeId.isEmpty() && !answer.trimmed().isEmpty()) {
        const QString tool = liveAnswer && liveAnswer->toolName ? *liveAnswer->toolName : label;
        service->transcript(answer, question, storeId, tool);
    }

    // Word by word: 50 ms a word, about 1.5 s in all for long answers.
    const QStringList words = answer.split(u' ');
    const qsizetype n = words.size();
    const int delay = n > 30 ? qBound(4, int(1500 / n), 50) : 50;
    for (qsizetype i = 0; i < n; ++i) {
        const TulixMessage streaming =
            assistantMessage(bubbleId, words.mid(0, i + 1).join(u' '), TulixMessage::Status::streaming);
        if (!_replaceBubble(generation, bubbleId, streaming)) co_return;
        co_await sleepFor(std::chrono::milliseconds(delay));
        if (!stillCurrent()) co_return;
    }
    TulixMessage done = assistantMessage(bubbleId, answer, TulixMessage::Status::completed);
    if (!chips.isEmpty()) done.suggestions = chips;
    done.evidenceReference = evidence;
    done.sourceMessageId = userMessageId;
    _replaceBubble(generation, bubbleId, done);
}
