/*
 * Gives a designer test a whole signed-in app in memory and lets it look at both places a template
 * is kept: the settings table and the device's preferences. Calls made through notifier() use the
 * app's own services, whose client sends its requests into the holding transport and on to the
 * table. putStoreTemplate and storeTemplate go straight to the table, so a held request does not
 * stop them. A test builds a device, signs in, acts through the notifier and then compares
 * state(), the store's row and the device's copy.
 */
#pragma once

// One device for the designer's tests: in-memory preferences and protected storage, a back-end
// client over the fake settings table whose reads and writes can be held back, the test clock and
// a provider container with the session.

#include <coroutine>
#include <memory>
#include <vector>

#include "core/providers/container/provider_container.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/storage/credential_store.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/storage/preferences.h"
#include "core/utils/canonical_json.h"
#include "core/clock/clock.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "tests/modules/bill_printer/fake_app_settings.h"
#include "tests/modules/bill_templates/holding_settings.h"
#include "tests/support/http/task_outcome.h"

struct DesignerDevice {
    // The two ids differ in their last character alone, which signIn and switchStore turn into the
    // store's name: an id ending in "a" gives "Quán A" and the code "MV-000A".
    static inline const QString kStoreA = QStringLiteral("5a1b7c2d-0000-4000-8000-00000000000a");
    static inline const QString kStoreB = QStringLiteral("5a1b7c2d-0000-4000-8000-00000000000b");
    static inline const QString kSettingsKey = QStringLiteral("mv_bill_template_cashier");
    static inline const QString kDeviceKey = QStringLiteral("bill_blocks_v2_cashier");

    // The table stands before the transport because members are initialised in the order they are
    // declared and the transport wraps the table.
    std::shared_ptr<FakeAppSettings> table = std::make_shared<FakeAppSettings>();
    std::shared_ptr<HoldingSettings> transport = std::make_shared<HoldingSettings>(table);
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    // 01:07 UTC is 08:07 in a UTC+7 zone, and the date is the same in both.
    ScopedTestClock clock{QDateTime(QDate(2026, 3, 5), QTime(1, 7), Qt::UTC)};
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ScopedProviderContainer> container;

    // The services share the device's own preferences and credentials, so a test reads exactly the
    // objects the app wrote to. The test client is in place before the container exists, so no
    // provider can be read with another client.
    DesignerDevice() {
        AppServices::Parts parts;
        parts.settings = InstallationSettings(InstallationSettings::Values{});
        parts.preferences = prefs;
        parts.credentials = credentials;
        services = std::make_unique<AppServices>(std::move(parts));
        services->supabase().setClientForTests(std::make_shared<SupabaseClient>(
            QStringLiteral("http://127.0.0.1:54321/supabase"), QStringLiteral("anon"), transport));
        container = std::make_unique<ScopedProviderContainer>();
        installAppServices(container->get(), *services);
    }
    // The container goes first because installAppServices handed it a reference to *services. The
    // clock, being a member, is still there while both are taken down.
    ~DesignerDevice() {
        container.reset();
        services.reset();
    }

    ProviderContainer &providers() { return container->get(); }
    BillTemplateNotifier &notifier() { return providers().notifier(billTemplateProvider); }
    const AsyncValue<BillBlockTemplate> &state() { return providers().read(billTemplateProvider); }

    // An owner signed in to `storeId`, as the saved session and the in-memory session both hold it.
    void signIn(const QString &storeId) {
        // The id is saved before setSession, so whatever reacts to the new session already finds
        // the same store in the preferences.
        prefs->setString(QStringLiteral("auth_store_id"), storeId);
        SessionData session;
        session.userId = QStringLiteral("chu-quan");
        session.displayName = QStringLiteral("Chủ quán");
        session.storeId = storeId;
        session.storeName = QStringLiteral("Quán ") + storeId.right(1).toUpper();
        session.role = QStringLiteral("owner");
        session.isOwner = true;
        providers().notifier(sessionProvider).setSession(session);
    }
    // Writes no preference itself, unlike signIn: a store id saved by the switch comes from
    // updateStore.
    void switchStore(const QString &storeId) {
        StoreMembership membership;
        membership.storeId = storeId;
        membership.storeName = QStringLiteral("Quán ") + storeId.right(1).toUpper();
        membership.storeCode = QStringLiteral("MV-000") + storeId.right(1).toUpper();
        membership.role = QStringLiteral("owner");
        membership.isOwner = true;
        auto done = startTask(providers().notifier(sessionProvider).updateStore(membership));
        // The switch has to end inside startTask. A request still held back that the switch waits
        // for stops the whole run here, where a failed check would merely leave this helper.
        if (!done->done) qFatal("store switch did not end");
    }

    // Stores `tpl` as the store's row, as another device of the store would have saved it.
    void putStoreTemplate(const QString &storeId, const BillBlockTemplate &tpl) {
        table->put(storeId, kSettingsKey, QString::fromUtf8(CanonicalJson::write(JsonValue(tpl.toJson()))));
    }
    std::optional<BillBlockTemplate> storeTemplate(const QString &storeId) const {
        const std::optional<QString> row = table->row(storeId, kSettingsKey);
        if (!row) return std::nullopt;
        return BillBlockTemplate::fromJsonText(*row);
    }
    // The key names no store, so after switchStore this still reads the same entry; deviceStamp
    // reads the "store" field kept in it.
    std::optional<BillBlockTemplate> deviceTemplate() const {
        const std::optional<QString> copy = prefs->getString(kDeviceKey);
        if (!copy) return std::nullopt;
        return BillBlockTemplate::fromJsonText(*copy);
    }
    std::optional<QString> deviceStamp() const {
        const std::optional<QString> copy = prefs->getString(kDeviceKey);
        if (!copy) return std::nullopt;
        const JsonValue stamp = CanonicalJson::read(*copy).toObject().value(QStringLiteral("store"));
        // A "store" value that is not a string gives nullopt, as a missing copy does;
        // deviceTemplate tells the two apart.
        return stamp.type() == JsonValue::Type::String ? std::optional<QString>(stamp.toString()) : std::nullopt;
    }
};

// Keeps the block order, so comparing two lists shows a moved block as well as an added or removed
// one.
inline QStringList idsOf(const BillBlockTemplate &tpl) {
    QStringList ids;
    for (const BillBlock &b : tpl.blocks()) ids << b.id();
    return ids;
}

inline QStringList kindsOf(const BillBlockTemplate &tpl) {
    QStringList kinds;
    for (const BillBlock &b : tpl.blocks()) kinds << nameOf(b.type());
    return kinds;
}

// A template of the given kinds whose blocks are called "a", "b", "c"... in order.
inline BillBlockTemplate lettered(const QList<BillBlockType> &kinds, const QString &paper = QStringLiteral("80mm")) {
    QList<BillBlock> blocks;
    char id = 'a';
    for (BillBlockType kind : kinds) blocks << BillBlock(QString(QLatin1Char(id++)), kind, true, defaultConfig(kind));
    return BillBlockTemplate(blocks, paper);
}
