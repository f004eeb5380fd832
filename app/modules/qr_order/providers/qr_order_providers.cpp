/*
 * Polls the back end for open guest requests and locked channels and feeds the results to the
 * staff's providers. loopStream builds both streams: it starts a coroutine that fetches, compares
 * with what it last emitted, emits on a change and sleeps. The request list, error, table and id
 * providers are filters over the pipeline's latest value and add no polling of their own. A shared
 * StopFlag ends a loop, which checks it after a fetch before touching its handlers. The set of
 * alerted ids lives outside the loops, so a restarted loop does not sound again for a request
 * already announced.
 */
#include "modules/qr_order/providers/qr_order_providers.h"

#include <QJsonDocument>
#include <QSet>

#include <chrono>

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/services/session_keys.h"
#include "core/storage/preferences.h"
#include "core/services/store_auth_service.h"
#include "core/utils/async_tools.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/services/qr_sound_service.h"
#include "platform/app_lifecycle.h"

namespace {

using namespace std::chrono_literals;

// Ids of the waiting requests this run has already alerted for, shared by every pipeline (one
// replaced after an invalidation inherits it).
QSet<QString> &notifiedRequestIds() {
    static QSet<QString> ids;
    return ids;
}

// Plays at most one sound per poll, however many requests are new, and then forgets ids that are
// no longer waiting. With A known, a poll of A and B sounds once for B; if the next holds only B,
// A is dropped and would sound again if it came back as submitted.
void applyAlertRule(const QList<QrRequestModel> &requests) {
    QSet<QString> waiting;
    bool arrived = false;
    for (const QrRequestModel &r : requests) {
        if (r.status != QStringLiteral("submitted")) continue;
        waiting.insert(r.id);
        if (!notifiedRequestIds().contains(r.id)) {
            notifiedRequestIds().insert(r.id);
            arrived = true;
        }
    }
    if (arrived) detach(QrSoundService::playNotificationSound(), QStringLiteral("QrSound"));
    notifiedRequestIds().intersect(waiting);
}

struct StopFlag {
    bool stopped = false;
};

template <class T>
using Handlers = std::shared_ptr<typename Stream<T>::Handlers>;

template <class T>
void emitOnceAndEnd(const Handlers<T> &h, const T &value) {
    if (h->onData) h->onData(value);
    if (h->onDone) h->onDone();
}

// The preferences pointer is taken by value so the coroutine frame owns it while it waits; no
// stored id becomes an empty text, which the loops take as no store.
QCoro::Task<QString> storeIdOnce(std::shared_ptr<const Preferences> preferences) {
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
    co_return info.storeId.value_or(QString());
}

QCoro::Task<> pipelineLoop(std::shared_ptr<QrOrderRepository> repo, std::shared_ptr<const Preferences> preferences,
                           std::shared_ptr<StopFlag> stop, Handlers<QrFetchResult> h) {
    // Read once per loop: this loop keeps to that store until it is stopped.
    const QString storeId = co_await storeIdOnce(preferences);
    std::optional<QrFetchResult> last;
    QList<QrRequestModel> previous;
    for (;;) {
        if (stop->stopped) co_return;
        if (storeId.isEmpty()) {
            emitOnceAndEnd(h, QrFetchResult::success({}));
            co_return;
        }
        // In the background the fetch is skipped but the sleep goes on, so after a return to the
        // foreground the next fetch can be up to 8 s away.
        if (AppLifecycle::inForeground()) {
            const QrFetchResult poll = co_await repo->fetchActiveRequestsPipeline(previous, storeId);
            // The stream may have been cancelled during the fetch, and a late result must neither
            // sound nor emit.
            if (stop->stopped) co_return;
            // A failed poll leaves previous and the alert memory alone, so the next failure still
            // carries the last good list and recovery does not sound again for known ids.
            if (poll.ok) {
                previous = poll.requests;
                applyAlertRule(poll.requests);
            }
            // last is empty at first, so the first poll is emitted even with no requests; a run of
            // identical failures is emitted once.
            if (!sameQrFetchResult(last, poll)) {
                last = poll;
                if (!h->onData) co_return;
                h->onData(poll);
            }
        }
        co_await sleepFor(8s);
    }
}

// Joins id and lock time of each channel in list order, so a channel locked anew changes the key;
// an empty list gives an empty text.
QString lockKey(const QList<QrChannelModel> &channels) {
    QStringList parts;
    for (const QrChannelModel &c : channels)
        parts << c.id + QLatin1Char(':') + (c.lockedAt ? c.lockedAt->toString(Qt::ISODateWithMs) : QString());
    return parts.join(QLatin1Char('|'));
}

QCoro::Task<> lockedLoop(std::shared_ptr<QrOrderRepository> repo, std::shared_ptr<const Preferences> preferences,
                         std::shared_ptr<StopFlag> stop, Handlers<QList<QrChannelModel>> h) {
    const QString storeId = co_await storeIdOnce(preferences);
    // Starts equal to the key of an empty list, so nothing is emitted while no channel is locked,
    // but an unlock after a lock emits the empty list.
    QString lastKey;
    while (!stop->stopped && !storeId.isEmpty()) {
        if (AppLifecycle::inForeground()) {
            const QList<QrChannelModel> channels = co_await repo->getLockedChannels(storeId);
            if (stop->stopped) co_return;
            const QString key = lockKey(channels);
            if (key != lastKey) {
                lastKey = key;
                if (!h->onData) co_return;
                h->onData(channels);
            }
        }
        co_await sleepFor(10s);
    }
}

template <class T, class Loop>
Stream<T> loopStream(Ref &ref, T whenOff, Loop loop, const char *tag) {
    std::shared_ptr<QrOrderRepository> repo = ref.watch(qrOrderRepoProvider);
    const bool enabled = ref.watch(qrModuleEnabledProvider);
    std::shared_ptr<const Preferences> preferences = appServices(ref).preferencesPtr();
    auto stop = std::make_shared<StopFlag>();
    ref.onDispose([stop] { stop->stopped = true; });
    // The shared pointers captured here pass into the coroutine's parameters, so repository and
    // preferences outlive the provider while a fetch is still running.
    return Stream<T>([=](Handlers<T> h) -> std::function<void()> {
        if (!enabled || !repo) {
            emitOnceAndEnd(h, whenOff);
            return {};
        }
        detach(loop(repo, preferences, stop, h), QString::fromLatin1(tag));
        return [stop] { stop->stopped = true; };
    });
}

QCoro::Task<QrOrderSettingsModel> settingsOf(std::shared_ptr<QrOrderRepository> repo) {
    if (!repo) co_return QrOrderSettingsModel{};
    co_return co_await repo->getSettings();
}

}  // namespace

// The size check keeps the index within both lists. Order counts: the same requests in another
// order are a difference.
bool sameQrFetchResult(const std::optional<QrFetchResult> &last, const QrFetchResult &next) {
    if (!last) return false;
    if (last->ok != next.ok || last->errorCode != next.errorCode || last->message != next.message) return false;
    if (last->requests.size() != next.requests.size()) return false;
    for (qsizetype i = 0; i < next.requests.size(); ++i) {
        if (QJsonDocument(last->requests[i].toMap()).toJson(QJsonDocument::Compact) !=
            QJsonDocument(next.requests[i].toMap()).toJson(QJsonDocument::Compact))
            return false;
    }
    return true;
}

void resetQrAlertMemoryForTests() { notifiedRequestIds().clear(); }

const Provider<std::shared_ptr<QrOrderRepository>> qrOrderRepoProvider{
    QStringLiteral("qrOrderRepoProvider"), [](Ref &ref) -> std::shared_ptr<QrOrderRepository> {
        SupabaseClient *client = appServices(ref).client();
        if (!client) return nullptr;
        std::shared_ptr<const Preferences> preferences = appServices(ref).preferencesPtr();
        // Runs at each call, so the repository follows a change of store without being rebuilt.
        // The current key wins when present, even if its text is empty; the legacy key is read
        // only when it is absent.
        return std::make_shared<QrOrderRepository>(*client, [preferences] {
            if (preferences->containsKey(session_keys::storeId))
                return preferences->getString(session_keys::storeId).value_or(QString());
            return preferences->getString(session_keys::legacyStoreId).value_or(QString());
        });
    }};

const Provider<bool> qrModuleEnabledProvider{
    QStringLiteral("qrModuleEnabledProvider"),
    [](Ref &ref) {
        const auto &modules = ref.watch(allModulesProvider);
        if (!modules.hasValue()) return false;
        for (const ModuleConfig &m : modules.value())
            if (m.id == QStringLiteral("qr_order") && m.isActive) return true;
        return false;
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QrFetchResult> qrActivePipelineStreamProvider{
    QStringLiteral("qrActivePipelineStreamProvider"),
    [](Ref &ref) { return loopStream<QrFetchResult>(ref, QrFetchResult::success({}), pipelineLoop, "QrPipeline"); },
    ProviderLifetime::AutoDispose};

const Provider<QList<QrRequestModel>> activeQrRequestsProvider{
    QStringLiteral("activeQrRequestsProvider"),
    [](Ref &ref) {
        const QrFetchResult *latest = ref.watch(qrActivePipelineStreamProvider).valueOrNull();
        return latest ? latest->requests : QList<QrRequestModel>();
    },
    ProviderLifetime::AutoDispose};

const Provider<std::optional<QrFetchResult>> qrPipelineErrorProvider{
    QStringLiteral("qrPipelineErrorProvider"),
    [](Ref &ref) -> std::optional<QrFetchResult> {
        const QrFetchResult *latest = ref.watch(qrActivePipelineStreamProvider).valueOrNull();
        if (latest && !latest->ok) return *latest;
        return std::nullopt;
    },
    ProviderLifetime::AutoDispose};

const FamilyProvider<QList<QrRequestModel>, QString> activeQrRequestsForTableProvider{
    QStringLiteral("activeQrRequestsForTableProvider"),
    [](Ref &ref, const QString &tableId) {
        QList<QrRequestModel> out;
        // tableId is optional in a request; one without a table equals no id and is left out.
        for (const QrRequestModel &r : ref.watch(activeQrRequestsProvider))
            if (r.type == QStringLiteral("TABLE_SHARED") && r.tableId == tableId) out.append(r);
        return out;
    },
    ProviderLifetime::AutoDispose};

const FamilyProvider<std::optional<QrRequestModel>, QString> qrRequestByIdProvider{
    QStringLiteral("qrRequestByIdProvider"),
    [](Ref &ref, const QString &id) -> std::optional<QrRequestModel> {
        for (const QrRequestModel &r : ref.watch(activeQrRequestsProvider))
            if (r.id == id) return r;
        return std::nullopt;
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QrOrderSettingsModel> qrOrderSettingsProvider{
    QStringLiteral("qrOrderSettingsProvider"),
    [](Ref &ref) -> QCoro::Task<QrOrderSettingsModel> { return settingsOf(ref.watch(qrOrderRepoProvider)); }};

const StreamProvider<QList<QrChannelModel>> qrLockedChannelsProvider{
    QStringLiteral("qrLockedChannelsProvider"),
    [](Ref &ref) { return loopStream<QList<QrChannelModel>>(ref, {}, lockedLoop, "QrLocked"); },
    ProviderLifetime::AutoDispose};
