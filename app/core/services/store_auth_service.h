#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Preferences;
class SupabaseClient;

// The store record of this device as the saved session holds it; a field may be absent.
struct StoreInfo {
    std::optional<QString> storeId;
    std::optional<QString> storeCode;
    std::optional<QString> storeName;
    std::optional<QString> deviceId;
    std::optional<QString> deviceRole;

    // By the record's keys: "store_id", "store_code", "store_name", "device_id", "device_role";
    // nullopt for any other key.
    std::optional<QString> value(const QString &key) const;
};

class StoreAuthService {
public:
    StoreAuthService() = delete;

    // The current store from a root's preferences: each "auth_" key, else its older copy when the
    // "auth_" key is absent. Never fails on missing keys.
    static QCoro::Task<StoreInfo> getStoreInfo(std::shared_ptr<const Preferences> preferences);
    // The same record, read at once.
    static StoreInfo storeInfoOf(const Preferences &preferences);

    // A new store's cash-book categories, settings and ready-made roles, written with `client`
    // (already carrying the new store's token). The first failed row of a step ends that step;
    // the next step still runs. Never fails.
    static QCoro::Task<> seedDefaults(SupabaseClient *client, QString storeId);
};
