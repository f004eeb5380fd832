/*
 * Supplies the dashboard's repositories, permission list, shop name and month revenue as
 * providers. The builders of the asynchronous ones take what they need from Ref synchronously,
 * then pass it to the coroutines below, which never touch Ref. The shop name and revenue
 * coroutines log a failure and answer a fallback.
 */
#include "core/providers/dashboard_providers.h"

#include <QDebug>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/repositories/dashboard_repository.h"
#include "core/repositories/voucher_report_repository.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/staff_providers.h"
#include "core/utils/app_error.h"

namespace {

const QString kDefaultShopName = QStringLiteral("Melvora");

// Parameters are taken by value so that the coroutine owns them across its suspension; the shared
// pointer likewise keeps the service alive until the answer arrives.
QCoro::Task<QStringList> modulePermissions(std::shared_ptr<const StaffService> staff, StoreRoleKey key,
                                           std::optional<QString> userId) {
    co_return co_await staff->getModulePermissions(key.storeId, key.role, userId);
}

QCoro::Task<QString> shopNameOf(std::shared_ptr<DashboardRepository> repository, QString storeId,
                                std::optional<QString> sessionName) {
    try {
        const std::optional<QString> name = co_await repository->getStoreName(storeId);
        // A successful read without a name gives the default even if the session has one; the
        // session's name serves after an exception.
        co_return name.value_or(kDefaultShopName);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[Dashboard] shop name: ") + errorText(std::current_exception());
    }
    co_return sessionName && !sessionName->isEmpty() ? *sessionName : kDefaultShopName;
}

QCoro::Task<qint64> monthRevenueOf(std::shared_ptr<DashboardRepository> repository, qint64 fromMs, qint64 toMs) {
    try {
        const DashboardStats stats = co_await repository->getStatsForRange(fromMs, toMs);
        co_return stats.revenue;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[ReportScreen] _monthRevProvider error: ") +
                                  errorText(std::current_exception());
    }
    co_return 0;
}

}  // namespace

const Provider<std::shared_ptr<DashboardRepository>> dashboardRepositoryProvider{
    QStringLiteral("dashboardRepositoryProvider"),
    [](Ref &ref) { return std::make_shared<DashboardRepository>(appServices(ref)); }};

const Provider<std::shared_ptr<VoucherReportRepository>> voucherReportRepositoryProvider{
    QStringLiteral("voucherReportRepositoryProvider"),
    [](Ref &ref) { return std::make_shared<VoucherReportRepository>(appServices(ref)); }};

const FutureFamilyProvider<QStringList, StoreRoleKey> staffPermsProvider{
    QStringLiteral("staffPermsProvider"), [](Ref &ref, const StoreRoleKey &key) -> QCoro::Task<QStringList> {
        // The value is unused; watching it makes a version bump run this lookup again.
        ref.watch(permsVersionProvider);
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        std::optional<QString> userId;
        // An empty user id is passed on as no user id.
        if (session && !session->userId.isEmpty()) userId = session->userId;
        return modulePermissions(ref.read(staffServiceProvider), key, userId);
    }};

const FutureProvider<QString> dashboardShopNameProvider{
    QStringLiteral("dashboardShopNameProvider"), [](Ref &ref) -> QCoro::Task<QString> {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        // Without a user or a store no query is made. The lambda captures nothing, so its
        // coroutine does not depend on the temporary closure.
        if (!session || session->userId.isEmpty() || !session->storeId || session->storeId->isEmpty())
            return []() -> QCoro::Task<QString> { co_return kDefaultShopName; }();
        return shopNameOf(ref.read(dashboardRepositoryProvider), *session->storeId, session->storeName);
    }};

const FutureProvider<qint64> monthRevenueProvider{
    QStringLiteral("monthRevenueProvider"),
    [](Ref &ref) -> QCoro::Task<qint64> {
        // The month is fixed when the build runs: a provider still watched past the month's end
        // keeps the old bounds until it is rebuilt.
        const QDate today = Clock::nowLocal().date();
        const QDate first(today.year(), today.month(), 1);
        const qint64 from = first.startOfDay().toMSecsSinceEpoch();
        // The upper bound is the start of the next month, with the year carried over: on 15
        // December 2024 the bounds are 1 December 2024 and 1 January 2025. startOfDay also copes
        // with days whose midnight a clock change skips.
        const qint64 to = first.addMonths(1).startOfDay().toMSecsSinceEpoch();
        return monthRevenueOf(ref.read(dashboardRepositoryProvider), from, to);
    },
    ProviderLifetime::AutoDispose};
