#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/async_notifier_provider.h"
#include "core/providers/container/provider.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/models/bill_block_template.h"

class AppServices;
class BillTemplateHistoryService;
class CredentialStore;
class Preferences;
class SupabaseService;

// What became of a save. The device copy is written unless nothing was held or the store moved.
struct BillTemplateSaveOutcome {
    enum class Status {
        saved,         // both copies written
        notShared,     // the store-wide copy was refused or unreachable (or there is no store)
        storeChanged,  // the held design belongs to another store than the session's: nothing written
        nothingHeld,   // still loading: nothing written
    };
    Status status = Status::saved;
    QString error;  // the failure of the store-wide write, for notShared

    bool savedEverywhere() const { return status == Status::saved; }
};

// The receipt template the owner is editing, the only way the design screens change it. Edits
// change the held template only; the saving operations write it for the store it was loaded for.
// The holder follows the session's store: a change of store loads that store's template.
class BillTemplateNotifier : public AsyncNotifier<BillBlockTemplate>, public AwaitOwner {
public:
    QCoro::Task<BillBlockTemplate> build(Ref &ref) override;

    // The five edits do nothing while the template is loading.
    void addBlock(BillBlockType kind);
    void removeBlock(const QString &blockId);
    // Drag-and-drop positions: `newIndex` counts before the block is taken out (0..size). An
    // index outside the list throws and leaves the template as it was.
    void reorder(int oldIndex, int newIndex);
    void updateBlock(const QString &blockId, const JsonObject &config);
    void setPaperSize(const QString &paper);

    // Shows `tpl` at once, records the design it replaces in the history, then saves.
    QCoro::Task<BillTemplateSaveOutcome> applyPreset(BillBlockTemplate tpl);
    QCoro::Task<BillTemplateSaveOutcome> save();
    // Shows a fresh default template at once, then saves it.
    QCoro::Task<BillTemplateSaveOutcome> reset();

    // The store the held template was loaded for (none without a store).
    std::optional<QString> storeId() const { return m_storeId; }

private:
    // The root's services a load or save goes through, held so that a save may outlive the notifier.
    struct Services {
        std::shared_ptr<SupabaseService> supabase;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<CredentialStore> credentials;
        static Services of(AppServices &root);
    };

    const BillBlockTemplate *tpl() const;
    void replaceBlocks(QList<BillBlock> blocks);
    // Writes `tpl` for `heldStore` when that is still the store of the call; touches no member,
    // so it may outlive the notifier.
    static QCoro::Task<BillTemplateSaveOutcome> saveFor(Services services, BillBlockTemplate tpl,
                                                        std::optional<QString> heldStore,
                                                        std::optional<QString> sessionStore);

    Services m_services;
    std::optional<QString> m_storeId;
    std::shared_ptr<BillTemplateHistoryService> m_history;
};

inline const AsyncNotifierProvider<BillTemplateNotifier> billTemplateProvider{QStringLiteral("billTemplateProvider")};

// The design history of this application root: one service, so its writes queue behind each other.
extern const Provider<std::shared_ptr<BillTemplateHistoryService>> billTemplateHistoryProvider;
