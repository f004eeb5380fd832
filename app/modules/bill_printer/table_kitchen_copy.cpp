#include "modules/bill_printer/table_kitchen_copy.h"

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/provider_container.h"
#include "core/repositories/app_settings_repository.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

bool printsKitchenCopyHere(const StationPrintersState &state, bool ownerActive) {
    if (!state.autoPrintKitchen) return false;
    return !state.centralPrintRoutingEnabled || (!ownerActive && state.isDesignatedPrintServerDevice());
}

BillData kitchenCopyBill(const KitchenCopy &copy) {
    BillData b;
    b.shopName = QStringLiteral("MELVORA POS");
    b.orderNumber = QStringLiteral("Bep-") + QString::number(copy.round);
    b.createdAt = Clock::nowLocal();
    b.tableLabel = copy.tableName;
    for (const KitchenCopyLine &l : copy.lines) b.items << BillItem{l.name, int(l.quantity), 0, l.note, l.stationCode};
    b.note = QString();
    b.billType = BillType::kitchen;
    b.staffName = copy.staffName;
    return b;
}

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
        const std::optional<std::optional<QString>> got = co_await withTimeout(std::move(read), kSettingLimit);
        if (got && *got && !(*got)->trimmed().isEmpty()) value = (*got)->trimmed();
    } catch (...) {
    }
    co_return value;
}

QCoro::Task<> printCopy(ProviderContainer *container, KitchenCopy copy) {
    const StationPrintersState state = container->read(printerSettingsProvider);
    if (!printsKitchenCopyHere(state, container->notifier(printerSettingsProvider).hasLivePrintServerOwner())) co_return;
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    BillData bill = kitchenCopyBill(copy);
    const ShopIdentity shop = co_await readShopIdentity(container, bill.shopName);
    shop.applyTo(bill);
    co_await StationPrinterDispatcher::printBill(outputs, bill, state);
}

}  // namespace

QCoro::Task<ShopIdentity> readShopIdentity(ProviderContainer *container, QString fallbackName) {
    const std::shared_ptr<AppSettingsRepository> settings = container->read(settingsRepositoryProvider);
    ShopIdentity shop{fallbackName, std::nullopt, std::nullopt};
    if (!settings) co_return shop;
    const std::optional<QString> name = co_await settingText(settings, QStringLiteral("shop_name"));
    shop.address = co_await settingText(settings, QStringLiteral("shop_address"));
    shop.phone = co_await settingText(settings, QStringLiteral("shop_phone"));
    if (name) shop.name = *name;
    co_return shop;
}

BanKitchenSend::CopyPrinter kitchenCopyPrinter(ProviderContainer &container) {
    return [c = &container](KitchenCopy copy) { return printCopy(c, std::move(copy)); };
}
