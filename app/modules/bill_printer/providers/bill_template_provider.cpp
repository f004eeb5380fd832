/*
 * Loads, edits and saves the receipt template that one notifier holds, keeping it tied to the
 * store it was read for. build() settles the store, remembers it in `m_storeId` and loads through
 * preferences pinned to it; a session change to another store invalidates the notifier, so build()
 * runs again. The edits copy the block list, change the copy and publish it as a new state,
 * without writing it. The saving operations note the held store and the session's store before
 * they suspend, then go through saveFor(), which writes only when the store of the call is the
 * held one.
 */
#include "modules/bill_printer/providers/bill_template_provider.h"

#include <QDebug>

#include "core/providers/container/ref.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/storage/credential_store.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "modules/bill_printer/models/bill_template_history.h"

namespace {

// A missing session, a missing store id and an empty one all become nullopt, so that comparing the
// result with `m_storeId` treats the three alike.
std::optional<QString> nonEmptyStoreOf(const std::optional<SessionData> &session) {
    if (!session || !session->storeId || session->storeId->isEmpty()) return std::nullopt;
    return session->storeId;
}

// Kinds a template may hold more than once; every other kind is added only once.
bool isRepeatable(BillBlockType kind) {
    switch (kind) {
    case BillBlockType::divider:
    case BillBlockType::customText:
    case BillBlockType::spacer:
    case BillBlockType::itemsList:
    case BillBlockType::totals:
    case BillBlockType::appBranding:
        return true;
    default:
        return false;
    }
}

// The session's store, else the saved store record's; none when neither has one.
QCoro::Task<std::optional<QString>> storeOfCall(std::optional<QString> sessionStore,
                                                std::shared_ptr<const Preferences> preferences) {
    // The parameters are taken by value because this coroutine may suspend below: references could
    // outlive what the caller passed.
    if (sessionStore) co_return sessionStore;
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
    if (!info.storeId || info.storeId->isEmpty()) co_return std::nullopt;
    co_return info.storeId;
}

// This device's preferences as they would read with `storeId` as the saved store record: the
// template's load and save then work for that store even while the session's store change has
// not reached the preferences yet (the session is set before its preference writes).
class StorePinnedPreferences : public Preferences {
public:
    StorePinnedPreferences(Preferences &inner, std::optional<QString> storeId)
        : m_inner(inner), m_storeId(std::move(storeId)) {}

    std::optional<QString> getString(const QString &key) const override {
        // Both store keys answer with the pinned id, the legacy one too, or a reader falling back
        // on it would find the device's earlier store. A pin of nullopt hides any saved store.
        if (isStoreKey(key)) return m_storeId;
        return m_inner.getString(key);
    }
    std::optional<bool> getBool(const QString &key) const override { return m_inner.getBool(key); }
    std::optional<qint64> getInt(const QString &key) const override { return m_inner.getInt(key); }
    std::optional<double> getDouble(const QString &key) const override { return m_inner.getDouble(key); }
    std::optional<QStringList> getStringList(const QString &key) const override { return m_inner.getStringList(key); }
    bool containsKey(const QString &key) const override {
        return isStoreKey(key) ? m_storeId.has_value() : m_inner.containsKey(key);
    }
    QStringList keys() const override { return m_inner.keys(); }
    // Writes are not pinned: they reach the device's preferences under the key given, so a
    // template saved through this object stays after it is gone.
    bool setString(const QString &key, const QString &value) override { return m_inner.setString(key, value); }
    bool setBool(const QString &key, bool value) override { return m_inner.setBool(key, value); }
    bool setInt(const QString &key, qint64 value) override { return m_inner.setInt(key, value); }
    bool setDouble(const QString &key, double value) override { return m_inner.setDouble(key, value); }
    bool setStringList(const QString &key, const QStringList &value) override { return m_inner.setStringList(key, value); }
    bool remove(const QString &key) override { return m_inner.remove(key); }

private:
    static bool isStoreKey(const QString &key) {
        return key == session_keys::storeId || key == session_keys::legacyStoreId;
    }
    // Not owned: the wrapped preferences must outlive this object. build() and saveFor() see to it
    // by holding the shared pointer in the same coroutine frame.
    Preferences &m_inner;
    std::optional<QString> m_storeId;
};

}  // namespace

BillTemplateNotifier::Services BillTemplateNotifier::Services::of(AppServices &root) {
    return Services{root.supabasePtr(), root.preferencesPtr(), root.credentialsPtr()};
}

const Provider<std::shared_ptr<BillTemplateHistoryService>> billTemplateHistoryProvider{
    QStringLiteral("billTemplateHistoryProvider"),
    [](Ref &ref) { return std::make_shared<BillTemplateHistoryService>(appServices(ref).preferencesPtr()); }};

// The session's store is read before the first suspension, and the listener is in place before it
// too, so a store change during the load is not missed by a late subscription.
QCoro::Task<BillBlockTemplate> BillTemplateNotifier::build(Ref &ref) {
    m_services = Services::of(appServices(ref));
    m_history = ref.read(billTemplateHistoryProvider);
    const std::optional<QString> sessionStore = nonEmptyStoreOf(ref.read(sessionProvider));
    // Without this a design loaded for one store would be saved into the next one.
    const AwaitGuard guard(this);
    ref.listen(sessionProvider, [this, guard](const std::optional<SessionData> &, const std::optional<SessionData> &next) {
        // A session change that keeps the store ends here; reloading for it would replace edits
        // that are not saved yet.
        if (!guard || nonEmptyStoreOf(next) == m_storeId) return;
        this->ref().invalidateSelf();
    });
    // A local copy of the shared pointers, since `m_services` may be gone when the coroutine
    // resumes.
    const Services services = m_services;
    const std::optional<QString> storeId = co_await storeOfCall(sessionStore, services.preferences);
    // The notifier is gone, so `m_storeId` must not be touched; the default template only gives
    // the coroutine something to return.
    if (!guard) co_return BillBlockTemplate::defaultTemplate();
    m_storeId = storeId;
    // `pinned` lives in this coroutine's frame, so it stays valid until the awaited load has
    // finished with it.
    StorePinnedPreferences pinned(*services.preferences, storeId);
    const PrintServices print{services.supabase->client(), pinned, *services.credentials};
    co_return co_await BillBlockTemplate::load(print);
}

const BillBlockTemplate *BillTemplateNotifier::tpl() const { return state().valueOrNull(); }

// Callers must have found tpl() non-null, as it is dereferenced here without a check. The other
// template settings come along through copyWith().
void BillTemplateNotifier::replaceBlocks(QList<BillBlock> blocks) {
    setState(AsyncValue<BillBlockTemplate>::data(tpl()->copyWith(std::move(blocks))));
}

void BillTemplateNotifier::addBlock(BillBlockType kind) {
    const BillBlockTemplate *current = tpl();
    if (!current) return;
    QList<BillBlock> blocks = current->blocks();
    // A second block of a kind that is not repeatable leaves the state untouched, so no new state
    // is published for it.
    if (!isRepeatable(kind)) {
        for (const BillBlock &b : blocks)
            if (b.type() == kind) return;
    }
    blocks.append(BillBlock::create(kind));
    replaceBlocks(std::move(blocks));
}

void BillTemplateNotifier::removeBlock(const QString &blockId) {
    const BillBlockTemplate *current = tpl();
    if (!current) return;
    QList<BillBlock> blocks = current->blocks();
    // A locked block stays even when its id is given. An unknown id removes nothing, and the same
    // blocks are published again.
    blocks.removeIf([&blockId](const BillBlock &b) { return b.id() == blockId && !b.locked(); });
    replaceBlocks(std::move(blocks));
}

void BillTemplateNotifier::reorder(int oldIndex, int newIndex) {
    const BillBlockTemplate *current = tpl();
    if (!current) return;
    QList<BillBlock> blocks = current->blocks();
    const int size = int(blocks.size());
    if (oldIndex < 0 || oldIndex >= size || newIndex < 0 || newIndex > size)
        throw AppException(QStringLiteral("Vị trí khối không hợp lệ: từ %1 đến %2 trong %3 khối").arg(oldIndex).arg(newIndex).arg(size));
    // Taking the block out shifts those behind it down by one, hence the correction when moving
    // towards the end. With A B C D, reorder(0, 3) leaves B C D and inserts at 2, giving B C A D;
    // reorder(3, 0) inserts at 0 and gives D A B C.
    BillBlock moved = blocks.takeAt(oldIndex);
    blocks.insert(newIndex > oldIndex ? newIndex - 1 : newIndex, std::move(moved));
    replaceBlocks(std::move(blocks));
}

void BillTemplateNotifier::updateBlock(const QString &blockId, const JsonObject &config) {
    const BillBlockTemplate *current = tpl();
    if (!current) return;
    QList<BillBlock> blocks = current->blocks();
    for (BillBlock &b : blocks) {
        if (b.id() != blockId) continue;
        // `config` is laid over a copy of the block's own settings, so a caller may pass just the
        // keys it changes and the others keep their values.
        JsonObject merged = b.config();
        for (const auto &[key, value] : config) merged.insert(key, value);
        b = b.copyWith(std::move(merged));
    }
    replaceBlocks(std::move(blocks));
}

void BillTemplateNotifier::setPaperSize(const QString &paper) {
    const BillBlockTemplate *current = tpl();
    if (!current) return;
    // nullopt in the place of the blocks leaves them as they are; only the paper changes.
    setState(AsyncValue<BillBlockTemplate>::data(current->copyWith(std::nullopt, paper)));
}

QCoro::Task<BillTemplateSaveOutcome> BillTemplateNotifier::applyPreset(BillBlockTemplate tpl) {
    const BillBlockTemplate *current = this->tpl();
    // Copied before setState() below, because `current` points into the state that call replaces.
    std::optional<BillBlockTemplate> replaced = current ? std::optional<BillBlockTemplate>(*current) : std::nullopt;
    const std::optional<QString> heldStore = m_storeId;
    const std::optional<QString> sessionStore = nonEmptyStoreOf(ref().read(sessionProvider));
    const std::shared_ptr<BillTemplateHistoryService> history = m_history;
    // The save goes on with its own copy when the designer closes during the push.
    const Services services = m_services;
    setState(AsyncValue<BillBlockTemplate>::data(tpl));
    // One tap on a preset must not lose a design this device never recorded.
    if (replaced && history && (!sessionStore || sessionStore == heldStore)) co_await history->push(std::move(*replaced));
    co_return co_await saveFor(services, std::move(tpl), heldStore, sessionStore);
}

QCoro::Task<BillTemplateSaveOutcome> BillTemplateNotifier::reset() {
    // Unlike applyPreset(), this does not put the replaced design in the history.
    BillBlockTemplate fresh = BillBlockTemplate::defaultTemplate();
    const std::optional<QString> heldStore = m_storeId;
    const std::optional<QString> sessionStore = nonEmptyStoreOf(ref().read(sessionProvider));
    setState(AsyncValue<BillBlockTemplate>::data(fresh));
    co_return co_await saveFor(m_services, std::move(fresh), heldStore, sessionStore);
}

QCoro::Task<BillTemplateSaveOutcome> BillTemplateNotifier::save() {
    const BillBlockTemplate *current = tpl();
    if (!current) co_return BillTemplateSaveOutcome{BillTemplateSaveOutcome::Status::nothingHeld, {}};
    auto sessionStore = nonEmptyStoreOf(ref().read(sessionProvider));
    // The template goes to saveFor() by value, so edits made while the save is under way neither
    // change what is written nor disturb it.
    co_return co_await saveFor(m_services, *current, m_storeId, std::move(sessionStore));
}

QCoro::Task<BillTemplateSaveOutcome> BillTemplateNotifier::saveFor(Services services, BillBlockTemplate tpl,
                                                                   std::optional<QString> heldStore,
                                                                   std::optional<QString> sessionStore) {
    const std::optional<QString> storeId = co_await storeOfCall(sessionStore, services.preferences);
    // Held for A while the session is in B gives storeChanged. When neither side has a store the
    // two are equal and the save goes on without one.
    if (storeId != heldStore) {
        qDebug().noquote() << QStringLiteral("[BillTemplate] save skipped: the design belongs to another store");
        co_return BillTemplateSaveOutcome{BillTemplateSaveOutcome::Status::storeChanged, {}};
    }
    StorePinnedPreferences pinned(*services.preferences, storeId);
    const PrintServices print{services.supabase->client(), pinned, *services.credentials};
    const BillTemplateSaveResult result = co_await tpl.save(print, storeId);
    if (result.storeWideSaved) co_return BillTemplateSaveOutcome{BillTemplateSaveOutcome::Status::saved, {}};
    // The device copy is kept in this case; the error text is empty when the save gave no reason.
    co_return BillTemplateSaveOutcome{BillTemplateSaveOutcome::Status::notShared, result.storeWideError.value_or(QString())};
}
