#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/models/voucher_report.h"
#include "core/services/paged_query.h"
#include "core/services/store_auth_service.h"

class AppServices;

// The voucher tab's reads: the range's discounted orders and coupon settlements, their table
// sessions, tables and session orders, and the names of the people on them. A failed read is
// written to the debug console and counts as empty; only a missing client or store ends a load.
class VoucherReportRepository {
public:
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
    // Whether the load is still wanted; asked between its steps.
    using StillWanted = std::function<bool()>;

    VoucherReportRepository(ClientSource client, StoreInfoReader storeInfo);
    explicit VoucherReportRepository(AppServices &services);

    // Uses of [fromMs, toMs). None without a store, or when `stillWanted` said no.
    QCoro::Task<std::optional<VoucherReport>> load(qint64 fromMs, qint64 toMs, StillWanted stillWanted = {}) const;

    // Names by staff id: the store's staff, then its members (a member's id or user id), then
    // the accounts the back end lets the store see. Never fails; ids without a name are missing.
    QCoro::Task<QHash<QString, QString>> resolveStaffNames(QString storeId, QStringList ids) const;

private:
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
};
