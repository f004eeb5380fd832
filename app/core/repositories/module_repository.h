#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/module_config.h"
#include "core/utils/await_guard.h"

class AppServices;

// The outcome of one read of the store's saved module row.
struct ActiveIdsFetch {
    std::optional<QStringList> ids;  // saved active keys in order; none without a row or on error
    bool ok = false;                 // false only when the read failed
    bool operator==(const ActiveIdsFetch &) const = default;
};

// Whether an "Authorization" header value carries an unexpired token of a signed-in user (role
// "authenticated"). Only the claims are read; the signature is not checked.
bool jwtIsAuthenticated(const std::optional<QString> &headerValue);

// The screen's order wins, the saved set wins: the saved keys in the screen's order, then the
// saved keys the screen lacks, in saved order.
QStringList mergeModuleOrder(const QStringList &saved, const QStringList &screen);

// Which modules a store has switched on and in which order, kept as one `app_settings` row
// ("module_config_v2": a JSON array of the active keys) that every device of the store shares.
// It never overwrites the saved choice with a guess: when the row cannot be read it answers the
// last list read for that store (or the defaults) and writes nothing. No operation throws.
class ModuleRepository : public AwaitOwner {
public:
    using UuidGenerator = std::function<QString()>;

    static inline const QString kSettingsKey = QStringLiteral("module_config_v2");
    static inline const QString kLegacyPreferenceKey = QStringLiteral("module_configs_v1");

    // Over one root's back-end client and preferences. Without a generator each save takes a
    // random version-4 UUID.
    explicit ModuleRepository(AppServices &services, UuidGenerator uuid = {});

    // All sixteen modules: the active ones in saved order, then the others in catalogue order.
    QCoro::Task<QList<ModuleConfig>> getAll() const;
    // Appends the module to the saved order. Answers whether the saved row now has it on: true
    // when it was on already or the write succeeded; false without a store, when the row could
    // not be read (nothing is written then) and when the write failed.
    QCoro::Task<bool> activate(QString moduleId) const;
    QCoro::Task<> deactivate(QString moduleId) const;
    // Saves the home grid's order of the active keys, keeping every module the server has on.
    QCoro::Task<> updatePositions(QStringList screenIds) const;

private:
    struct ResolvedIds {
        QStringList ids;
        bool persisted = false;  // the saved row holds exactly these ids
    };

    QCoro::Task<std::optional<QString>> currentStoreId() const;
    QCoro::Task<ActiveIdsFetch> fetchActiveIdsResult(QString storeId) const;
    QCoro::Task<bool> saveActiveIds(QString storeId, QStringList ids) const;
    QStringList migrateFromSharedPrefs() const;
    QCoro::Task<ResolvedIds> resolveIds(QString storeId, ActiveIdsFetch fetch) const;
    // The active built-in keys of `ids`, as getAll would list them.
    QCoro::Task<ResolvedIds> currentActiveIds(QString storeId, ActiveIdsFetch fetch) const;

    // The root's memory of the last list read per store.
    QHash<QString, QStringList> &lastGoodIds() const;

    AppServices *m_services;
    UuidGenerator m_uuid;
};
