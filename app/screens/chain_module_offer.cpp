/*
 * Checks, once for each widget placed, whether the store's module should be switched on, in a
 * coroutine that the constructor starts. The widget may be deleted while that coroutine waits, so
 * runOnce() copies what it needs before the first co_await and afterwards touches the widget only
 * if the shared m_alive flag, cleared by the destructor, is still true.
 */
#include "screens/chain_module_offer.h"

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/chain_repository.h"
#include "core/repositories/module_repository.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/storage/preferences.h"
#include "core/utils/async_tools.h"

ChainModuleOffer::ChainModuleOffer(ProviderContainer &container, QString storeId, std::function<void()> onActivated, QWidget *parent)
    : QWidget(parent), m_container(container), m_storeId(std::move(storeId)), m_onActivated(std::move(onActivated)) {
    setObjectName(QStringLiteral("chainModuleOffer"));
    setFixedSize(0, 0);
    hide();
    detach(runOnce(), QStringLiteral("ChainModuleOffer"));
}

ChainModuleOffer::~ChainModuleOffer() { *m_alive = false; }

ChainModuleOffer *ChainModuleOffer::install(QWidget *dashboard, ProviderContainer &container) {
    const std::optional<SessionData> session = container.read(sessionProvider);
    if (!dashboard || !session || !session->isOwner || !session->storeId) return nullptr;
    ProviderContainer *c = &container;
    return new ChainModuleOffer(container, *session->storeId, [c] { c->invalidate(allModulesProvider); }, dashboard);
}

QCoro::Task<> ChainModuleOffer::runOnce() {
    // This share of the flag stays readable after the widget and its own m_alive are gone.
    const std::shared_ptr<bool> alive = m_alive;
    AppServices *services = m_container.read(appServicesProvider);
    const std::shared_ptr<ModuleRepository> modules = m_container.read(moduleRepositoryProvider);
    const QString key = prefsKey(m_storeId);
    const std::function<void()> onActivated = m_onActivated;
    auto end = [this, alive] {
        if (!*alive) return;
        m_done = true;
        emit finished();
    };
    if (!services || !modules || services->preferences().getBool(key).value_or(false)) {
        // A QCoro task runs at once up to its first wait, so this end comes inside the
        // constructor, before a caller can connect to finished(); isDone() covers that case.
        end();
        co_return;
    }
    const std::shared_ptr<Preferences> prefs = services->preferencesPtr();
    try {
        const ChainRepository repo(*services);
        QCoro::Task<MyChains> listed = repo.listMine();
        const MyChains mine = co_await std::move(listed);
        if (mine.worthShowing()) {
            QCoro::Task<bool> switching = modules->activate(QStringLiteral("chain"));
            const bool on = co_await std::move(switching);
            if (on) {
                // Written even when the widget is gone, since the module is on by then; only the
                // callback needs a living widget.
                prefs->setBool(key, true);
                if (*alive && onActivated) onActivated();
            }
        }
    } catch (...) {
        // The offer never reports a failure; the next visit asks again.
    }
    end();
}
