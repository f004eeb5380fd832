#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/finance_models.h"
#include "core/models/finance_period.h"
#include "core/providers/container/stream.h"
#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"

class AppServices;
class SupabaseClient;

// The cash book ("Thu Chi"): its records, categories and period totals, the manual entry and
// the audited deletion. No cache: every call asks the back end; the store is read anew each time.
class FinanceRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    FinanceRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid);
    FinanceRepository(AppServices &services, std::function<QString()> uuid);

    // Every row of every fund and type before `to` (from `from` when given), oldest first.
    QCoro::Task<QList<FinanceRecordModel>> fetchAllRecords(QDateTime to, std::optional<QDateTime> from = std::nullopt) const;
    // The fund ledger's opening balance at `before` for `fundChoice` (ledgerBalance of every
    // earlier row), reading of each row only what the balance needs.
    QCoro::Task<Decimal> openingBalance(QDateTime before, QString fundChoice) const;
    // `fund` "cash" or "bank", none for all funds (never wallet rows).
    QCoro::Task<FinanceStats> getStats(DateRange range, std::optional<QString> fund) const;
    // Descending by name.
    QCoro::Task<QList<FinanceCategoryModel>> getCategories(std::optional<QString> type = std::nullopt) const;
    // The period's rows, newest first, read again after every change of the store's rows.
    Stream<QList<FinanceRecordModel>> watchRecords(QDateTime from, std::optional<QString> fund, QDateTime to) const;

    // Books a manual entry and answers its id. `recordId` is the id a sheet keeps while its input
    // stays the same: sent again after a lost answer, the same entry is not booked twice.
    QCoro::Task<QString> addRecord(std::optional<QString> categoryId, std::optional<QString> description, QString fund,
                                   QString type, Decimal amount, std::optional<QString> recordId = std::nullopt) const;
    // True when the entry had already been deleted. Refusals as FinanceDeleteException.
    QCoro::Task<bool> deleteRecord(QString recordId, QString reason) const;

    QString newRecordId() const { return m_uuid(); }

private:
    QCoro::Task<std::optional<QString>> storeId() const;
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::function<QString()> m_uuid;
};
