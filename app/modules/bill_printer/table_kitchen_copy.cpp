/*
 * Reads the shop's identity from the store's settings, one key after another, and stamps it on a
 * bill. Each read has its own time limit and swallows its own failure, so one bad setting leaves
 * the others intact, and the whole wait can reach about 3 × 2 s = 6 s.
 */
#include "modules/bill_printer/table_kitchen_copy.h"

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/app_settings_repository.h"
#include "core/utils/async_tools.h"

// Overwrites all three fields, so an absent address or phone also clears what the bill held.
void ShopIdentity::applyTo(BillData &bill) const {
    bill.shopName = name;
    bill.shopAddress = address;
    bill.shopPhone = phone;
}

namespace {

constexpr std::chrono::milliseconds kSettingLimit{2000};

QCoro::Task<std::optional<QString>> settingText(std::shared_ptr<AppSettingsRepository> settings, QString key) {
    std::optional<QString> value;
    try {
        QCoro::Task<std::optional<QString>> read = settings->get(key);
        // The outer optional is empty when the limit passes, the inner one when the setting has no
        // value.
        const std::optional<std::optional<QString>> got = co_await withTimeout(std::move(read), kSettingLimit);
        if (got && *got && !(*got)->trimmed().isEmpty()) value = (*got)->trimmed();
    } catch (...) {
    }
    co_return value;
}

}  // namespace

QCoro::Task<ShopIdentity> readShopIdentity(ProviderContainer *container, QString fallbackName) {
    const std::shared_ptr<AppSettingsRepository> settings = container->read(settingsRepositoryProvider);
    ShopIdentity shop{fallbackName, std::nullopt, std::nullopt};
    if (!settings) co_return shop;
    const QString key = QStringLiteral("shop_name");
    const std::optional<QString> name = co_await settingText(settings, key);
    const QString key2 = QStringLiteral("shop_address");
    shop.address = co_await settingText(settings, key2);
    const QString key3 = QStringLiteral("shop_phone");
    shop.phone = co_await settingText(settings, key3);
    if (name) shop.name = *name;
    co_return shop;
}
