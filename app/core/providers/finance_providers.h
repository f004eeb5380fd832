#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/models/finance_models.h"
#include "core/models/finance_period.h"
#include "core/providers/container/async_value.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"

// The cash book seen through three choices kept for the whole run: a period, a fund ("all",
// "cash", "bank") and a type filter. Code that moves money invalidates financeRecordsProvider,
// financeStatsProvider and todayFinanceStatsProvider together.

class PeriodNotifier : public Notifier<DateRange> {
public:
    DateRange build(Ref &) override { return DateRange::today(); }
    DateRange setToday() { return set(DateRange::today()); }
    DateRange setYesterday() { return set(DateRange::yesterday()); }
    DateRange setLast7Days() { return set(DateRange::last7Days()); }
    DateRange setThisWeek() { return set(DateRange::thisWeek()); }
    DateRange setThisMonth() { return set(DateRange::thisMonth()); }
    DateRange setLastMonth() { return set(DateRange::lastMonth()); }
    DateRange setCustom(const QDate &start, const QDate &end) { return set(DateRange::custom(start, end)); }
    // Other screens hand over bounds and a label of their own.
    DateRange set(DateRange range) {
        setState(range);
        return range;
    }
};

class FundNotifier : public Notifier<QString> {
public:
    QString build(Ref &) override { return QStringLiteral("all"); }
    void setAll() { setState(QStringLiteral("all")); }
    void setCash() { setState(QStringLiteral("cash")); }
    void setBank() { setState(QStringLiteral("bank")); }
};

class FinanceFilterNotifier : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build(Ref &) override { return std::nullopt; }
    void showAll() { setState(std::nullopt); }
    void showIncome() { setState(QStringLiteral("income")); }
    void showExpense() { setState(QStringLiteral("expense")); }
};

extern const NotifierProvider<PeriodNotifier> periodProvider;
extern const NotifierProvider<FundNotifier> selectedFundProvider;
extern const NotifierProvider<FinanceFilterNotifier> financeFilterProvider;

// The period's records of the fund, newest first, following the back end live.
extern const StreamProvider<QList<FinanceRecordModel>> financeRecordsProvider;
// The same, only the filter's type.
extern const Provider<AsyncValue<QList<FinanceRecordModel>>> filteredRecordsProvider;
extern const FutureProvider<FinanceStats> financeStatsProvider;
// Today's, whatever the period; follows the fund.
extern const FutureProvider<FinanceStats> todayFinanceStatsProvider;
extern const FutureProvider<QList<FinanceCategoryModel>> incomeCategoriesProvider;
extern const FutureProvider<QList<FinanceCategoryModel>> expenseCategoriesProvider;

// "all" is no fund at all for the repository.
std::optional<QString> repositoryFund(const QString &choice);
