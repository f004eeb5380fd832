#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/ref.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/utils/template_store.h"

// The holder of one per-store print template for the designers. It starts with the defaults and
// takes the store's template when its load ends, loads again whenever the session's store
// changes (so one store's design is never saved into another's), and drops a load that ends
// after the owner began editing, so an edit is never overwritten by an older copy.
template <class T>
class StoreTemplateNotifier : public Notifier<T>, public AwaitOwner {
public:
    T build(Ref &ref) override {
        m_outputs = ref.read(printOutputsProvider);
        ref.listen(sessionProvider, [this](const std::optional<SessionData> &previous,
                                           const std::optional<SessionData> &next) {
            if (storeOf(previous) == storeOf(next)) return;
            m_storeId = storeOf(next);
            this->setState(defaults());
            startLoad();
        });
        m_storeId = storeOf(ref.read(sessionProvider));
        m_loadedInBuild.reset();
        m_building = true;
        startLoad();
        m_building = false;
        if (m_loadedInBuild) return *std::exchange(m_loadedInBuild, std::nullopt);
        return defaults();
    }

    // The designer's change of the template in memory.
    void update(T next) {
        ++m_edits;
        this->setState(std::move(next));
    }

    // Saves the current template for the store it belongs to. While the store's design is still
    // on its way it waits for it first, so untouched defaults never overwrite the stored design.
    QCoro::Task<TemplateSaveResult> save() {
        const AwaitGuard guard(this);
        co_await untilLoaded();
        if (!guard) throw StateError(QStringLiteral("Mẫu in đã đóng."));
        const T current = this->state();
        co_return co_await storeFor(current);
    }

    // Whether the store's template is still being read.
    bool isLoading() const { return m_loading && !m_loading->isFired(); }
    // Completes once no load of the store's template is pending.
    // Completes at once when this notifier is gone meanwhile.
    QCoro::Task<> untilLoaded() {
        const AwaitGuard guard(this);
        while (guard && isLoading()) {
            const std::shared_ptr<OneShotEvent> loading = m_loading;
            auto landed = loading->wait();
            co_await landed;
        }
    }

    // Back to the defaults, which are then saved.
    QCoro::Task<TemplateSaveResult> reset() {
        update(defaults());
        const T current = this->state();
        co_return co_await storeFor(current);
    }

    const std::optional<QString> &storeId() const { return m_storeId; }

protected:
    virtual T defaults() const = 0;
    virtual QCoro::Task<T> loadStored(PrintServices services, std::optional<QString> storeId) const = 0;
    virtual QCoro::Task<TemplateSaveResult> store(PrintServices services, T value, std::optional<QString> storeId) const = 0;

private:
    static std::optional<QString> storeOf(const std::optional<SessionData> &session) {
        if (!session || !session->storeId || session->storeId->isEmpty()) return std::nullopt;
        return session->storeId;
    }

    QCoro::Task<TemplateSaveResult> storeFor(T value) {
        if (!m_outputs) throw StateError(QStringLiteral("Chưa cài đặt bộ in của ứng dụng."));
        co_return co_await store(m_outputs->services, std::move(value), m_storeId);
    }

    void startLoad() {
        if (!m_outputs) return;
        const std::shared_ptr<OneShotEvent> previous = std::exchange(m_loading, std::make_shared<OneShotEvent>());
        const std::shared_ptr<OneShotEvent> current = m_loading;
        load(++m_generation, m_edits, current);
        // A load overtaken by this one no longer holds its waiters back.
        if (previous) previous->fire();
    }

    QCoro::Task<> load(quint64 generation, quint64 editsAtStart, std::shared_ptr<OneShotEvent> landed) {
        const AwaitGuard guard(this);
        const std::shared_ptr<PrintOutputs> outputs = m_outputs;
        T loaded = co_await loadStored(outputs->services, m_storeId);
        // Fired on every way out: by then this notifier's state is what the load leaves.
        struct Fire {
            std::shared_ptr<OneShotEvent> event;
            ~Fire() { event->fire(); }
        } fire{landed};
        // A newer load (another store) or an edit since this one began wins.
        if (!guard || generation != m_generation || editsAtStart != m_edits) co_return;
        if (m_building) {
            m_loadedInBuild = std::move(loaded);
        } else {
            this->setState(std::move(loaded));
        }
    }

    std::shared_ptr<PrintOutputs> m_outputs;
    std::optional<QString> m_storeId;
    quint64 m_generation = 0;
    quint64 m_edits = 0;
    bool m_building = false;
    std::optional<T> m_loadedInBuild;
    std::shared_ptr<OneShotEvent> m_loading;
};
