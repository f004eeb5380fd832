/*
 * Connects the checklist repository and the session to the providers that screens watch. Several
 * pass on a repository stream or future almost unchanged, while the member's own templates take
 * more steps: roles are fetched, then shifts, and then the template stream is listened to and
 * filtered. A shared state object links that coroutine to the stream's cancel function, so
 * cancelling midway keeps it from subscribing later.
 */
#include "modules/ops/providers/ops_providers.h"

#include "core/clock/clock.h"
#include "core/providers/container/ref.h"
#include "core/services/shift_config_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/supabase_client.h"
#include "core/utils/async_tools.h"
#include "modules/ops/repository/ops_repository.h"

namespace {

using Templates = QList<OpsTaskTemplateModel>;

// Finishes as soon as it is listened to, after one default-built value if withValue is set. The
// cancel function is empty because nothing stays open.
template <class T>
Stream<T> emptyStream(bool withValue) {
    return Stream<T>([withValue](std::shared_ptr<typename Stream<T>::Handlers> h) -> std::function<void()> {
        if (withValue && h->onData) h->onData(T{});
        if (h->onDone) h->onDone();
        return {};
    });
}

// Shared by the coroutine and the cancel function, since either may finish first.
struct MyTemplates {
    std::shared_ptr<Stream<Templates>::Handlers> handlers;
    StreamSubscription upstream;
    bool cancelled = false;
};

// Parameters are taken by value because the coroutine outlives the call that starts it. If no role
// matches, roleId stays empty and loading goes on.
QCoro::Task<> startMyTemplates(std::shared_ptr<MyTemplates> state, std::shared_ptr<OpsRepository> repository,
                               SupabaseClient *client, SessionData session) {
    const AwaitGuard live(client);
    std::optional<QString> roleId;
    QList<ShiftConfig> shifts;
    try {
        const QList<OpsRoleModel> roles = co_await repository->getStoreRoles();
        live.require();
        if (const auto role = opsUserRole(roles, session.role)) roleId = role->id;
    } catch (...) {
        if (!state->cancelled && state->handlers->onError) state->handlers->onError(std::current_exception());
        co_return;
    }
    const ShiftConfigService shiftService(client);
    const QString shiftStore = session.storeId.value_or(QString());
    shifts = co_await shiftService.getShifts(shiftStore);
    // Cancelling may have happened during the awaits, before upstream was set. Without this check
    // the coroutine would subscribe after the only cancel call had passed.
    if (state->cancelled) co_return;
    // One reading serves both shift and weekday, so they can't fall on different sides of
    // midnight. Qt counts weekdays from 1 for Monday to 7 for Sunday.
    const QDateTime now = Clock::nowLocal();
    const std::optional<QString> shift = opsDetectCurrentShift(shifts, now);
    const int weekday = now.date().dayOfWeek();
    // The callbacks hold the state weakly, because the state owns the subscription and a strong
    // pointer back could keep both alive.
    std::weak_ptr<MyTemplates> weak = state;
    const QString userId = session.userId;
    state->upstream = repository->watchTemplates().listen(
        [weak, userId, roleId, shift, weekday](const Templates &all) {
            auto s = weak.lock();
            if (!s || s->cancelled || !s->handlers->onData) return;
            Templates mine;
            for (const OpsTaskTemplateModel &t : all)
                if (opsTemplateApplies(t, userId, roleId, shift, weekday)) mine << t;
            s->handlers->onData(mine);
        },
        [weak](std::exception_ptr e) {
            if (auto s = weak.lock(); s && !s->cancelled && s->handlers->onError) s->handlers->onError(e);
        });
}

// The co_await must stay inside the try, or a failed request would escape the catch.
QCoro::Task<std::optional<OpsShiftHandoverModel>> latestOrNone(std::shared_ptr<OpsRepository> repository) {
    try {
        co_return co_await repository->getLatestHandover();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<OpsRoleModel>> rolesOf(std::shared_ptr<OpsRepository> repository) { co_return co_await repository->getStoreRoles(); }

QCoro::Task<OpsReportData> reportOf(std::shared_ptr<OpsRepository> repository, std::optional<QString> day) {
    co_return co_await repository->getReport(day);
}

// The service lives in this coroutine's frame until the answer arrives; returning its task
// directly would destroy it first.
QCoro::Task<QList<ShiftConfig>> shiftsOf(SupabaseClient *client, QString storeId) {
    const ShiftConfigService service(client);
    co_return co_await service.getShifts(storeId);
}

}  // namespace

const Provider<std::shared_ptr<OpsRepository>> opsRepositoryProvider{
    QStringLiteral("opsRepositoryProvider"), [](Ref &ref) { return std::make_shared<OpsRepository>(appServices(ref)); }};

const StreamProvider<QList<OpsDailyLogModel>> opsMyLogsProvider{
    QStringLiteral("opsMyLogsProvider"),
    [](Ref &ref) {
        const std::shared_ptr<OpsRepository> repository = ref.watch(opsRepositoryProvider);
        const std::optional<SessionData> session = ref.watch(sessionProvider);
        if (!session) return emptyStream<QList<OpsDailyLogModel>>(false);
        return repository->watchMyLogsToday(session->userId);
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<OpsTaskTemplateModel>> opsMyTemplatesProvider{
    QStringLiteral("opsMyTemplatesProvider"),
    [](Ref &ref) {
        const std::shared_ptr<OpsRepository> repository = ref.watch(opsRepositoryProvider);
        const std::optional<SessionData> session = ref.watch(sessionProvider);
        // Signed out gives an empty list and then ends, so watchers get a value, unlike
        // opsMyLogsProvider.
        if (!session) return emptyStream<Templates>(true);
        AppServices *services = &appServices(ref);
        const SessionData who = *session;
        return Stream<Templates>([repository, services, who](std::shared_ptr<Stream<Templates>::Handlers> h) -> std::function<void()> {
            auto state = std::make_shared<MyTemplates>();
            state->handlers = std::move(h);
            detach(startMyTemplates(state, repository, services->client(), who), QStringLiteral("Ops my templates"));
            return [state] {
                // Set before cancelling upstream, so a callback that still arrives is dropped.
                state->cancelled = true;
                state->upstream.cancel();
            };
        });
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<OpsTaskTemplateModel>> opsTemplatesProvider{
    QStringLiteral("opsTemplatesProvider"), [](Ref &ref) { return ref.watch(opsRepositoryProvider)->watchTemplates(); },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<OpsRoleModel>> opsStoreRolesProvider{
    QStringLiteral("opsStoreRolesProvider"), [](Ref &ref) { return rolesOf(ref.watch(opsRepositoryProvider)); },
    ProviderLifetime::AutoDispose};

const FutureProvider<std::optional<OpsShiftHandoverModel>> opsLatestHandoverProvider{
    QStringLiteral("opsLatestHandoverProvider"), [](Ref &ref) { return latestOrNone(ref.watch(opsRepositoryProvider)); },
    ProviderLifetime::AutoDispose};

const FutureFamilyProvider<OpsReportData, std::optional<QString>> opsReportProvider{
    QStringLiteral("opsReportProvider"),
    [](Ref &ref, const std::optional<QString> &day) { return reportOf(ref.watch(opsRepositoryProvider), day); },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<ShiftConfig>> opsShiftConfigsProvider{
    QStringLiteral("opsShiftConfigsProvider"),
    [](Ref &ref) {
        const std::optional<SessionData> session = ref.watch(sessionProvider);
        const QString store = session && session->storeId ? *session->storeId : QString();
        // With no store, answers an empty list without a request. The lambda captures nothing, so
        // its coroutine doesn't depend on the temporary closure.
        if (store.isEmpty()) return []() -> QCoro::Task<QList<ShiftConfig>> { co_return {}; }();
        return shiftsOf(appServices(ref).client(), store);
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<OpsDailyLogModel>> opsLiveTodayLogsProvider{
    QStringLiteral("opsLiveTodayLogsProvider"), [](Ref &ref) { return ref.watch(opsRepositoryProvider)->watchTodayAllLogs(); },
    ProviderLifetime::AutoDispose};
