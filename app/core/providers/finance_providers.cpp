/*
 * Turns the chosen period, fund and type into cash book reads. Period and fund select the record
 * stream, and the type filter works in memory on what that stream delivered, so changing it starts
 * no new query. The statistics come from the repository; they watch the records as a signal to ask
 * again.
 */
#include "core/providers/finance_providers.h"

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/repositories/finance_repository.h"

// The match is exact and other text passes unchecked: "all" becomes nullopt, "cash" stays "cash".
std::optional<QString> repositoryFund(const QString &choice) {
    if (choice == QLatin1String("all")) return std::nullopt;
    return choice;
}

const NotifierProvider<PeriodNotifier> periodProvider{QStringLiteral("periodProvider")};
const NotifierProvider<FundNotifier> selectedFundProvider{QStringLiteral("selectedFundProvider")};
const NotifierProvider<FinanceFilterNotifier> financeFilterProvider{QStringLiteral("financeFilterProvider")};

const StreamProvider<QList<FinanceRecordModel>> financeRecordsProvider{
    QStringLiteral("financeRecordsProvider"),
    [](Ref &ref) {
        // These three are watched, so a change of period, fund or repository replaces the running
        // stream.
        const DateRange period = ref.watch(periodProvider);
        const QString fund = ref.watch(selectedFundProvider);
        const std::shared_ptr<FinanceRepository> repository = ref.watch(financeRepositoryProvider);
        // The fund stands between the two bounds in the argument list.
        return repository->watchRecords(period.from, repositoryFund(fund), period.to);
    },
    ProviderLifetime::AutoDispose};

const Provider<AsyncValue<QList<FinanceRecordModel>>> filteredRecordsProvider{
    QStringLiteral("filteredRecordsProvider"),
    [](Ref &ref) {
        const std::optional<QString> filter = ref.watch(financeFilterProvider);
        const AsyncValue<QList<FinanceRecordModel>> &records = ref.watch(financeRecordsProvider);
        const QList<FinanceRecordModel> *list = records.valueOrNull();
        // Without a list or a filter the value passes through as it is, which keeps a loading or
        // error state visible to the watcher.
        if (!list || !filter) return records;
        QList<FinanceRecordModel> kept;
        // Keeps the stream's order: with the filter "income", the types income, expense, income
        // leave the first and third records.
        for (const FinanceRecordModel &r : *list)
            if (r.type == *filter) kept << r;
        return AsyncValue<QList<FinanceRecordModel>>::data(kept);
    },
    ProviderLifetime::AutoDispose};

namespace {

// Owns its arguments, since the build that started it may be dropped before the query answers.
QCoro::Task<FinanceStats> statsOf(std::shared_ptr<FinanceRepository> repository, DateRange range, std::optional<QString> fund) {
    co_return co_await repository->getStats(range, fund);
}

QCoro::Task<QList<FinanceCategoryModel>> categoriesOf(std::shared_ptr<FinanceRepository> repository, QString type) {
    co_return co_await repository->getCategories(type);
}

}  // namespace

const FutureProvider<FinanceStats> financeStatsProvider{
    QStringLiteral("financeStatsProvider"),
    [](Ref &ref) {
        const DateRange period = ref.watch(periodProvider);
        const QString fund = ref.watch(selectedFundProvider);
        // Watched for its changes alone. A stream that begins as loading therefore leads to one
        // query now and another when its first event arrives.
        ref.watch(financeRecordsProvider);
        return statsOf(ref.read(financeRepositoryProvider), period, repositoryFund(fund));
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<FinanceStats> todayFinanceStatsProvider{
    QStringLiteral("todayFinanceStatsProvider"),
    [](Ref &ref) {
        const QString fund = ref.watch(selectedFundProvider);
        ref.watch(financeRecordsProvider);
        // The day is taken at build time, so after midnight the figures stay on the old day until
        // something causes a rebuild. A new period also causes one, through the records, but the
        // range is still today.
        return statsOf(ref.read(financeRepositoryProvider), DateRange::today(), repositoryFund(fund));
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<FinanceCategoryModel>> incomeCategoriesProvider{
    QStringLiteral("incomeCategoriesProvider"),
    [](Ref &ref) { return categoriesOf(ref.watch(financeRepositoryProvider), QStringLiteral("income")); },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<FinanceCategoryModel>> expenseCategoriesProvider{
    QStringLiteral("expenseCategoriesProvider"),
    [](Ref &ref) { return categoriesOf(ref.watch(financeRepositoryProvider), QStringLiteral("expense")); },
    ProviderLifetime::AutoDispose};
