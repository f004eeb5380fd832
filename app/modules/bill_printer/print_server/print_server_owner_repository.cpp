/*
 * Reads and writes the row in "app_settings" that says which device owns a store's print server
 * role. The record is kept as JSON text, and that exact text doubles as a version: replaceOwner
 * and releaseOwner name the text last read in their filter, so a row that has changed since
 * matches nothing and stays as it is. Each answer's "Date" header is noted for lastServerTime once
 * it arrives. Failed requests end as false in insertOwner, transferOwner and releaseOwner, while
 * getOwner and replaceOwner let the exception through to the caller.
 */
#include "modules/bill_printer/print_server/print_server_owner_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

#include "core/services/supabase_client.h"
#include "modules/bill_printer/utils/new_id.h"

// Later writes are matched on this text, so it comes from the canonical writer and not from an ad
// hoc serialisation.
QString ownerValueText(const PrintServerOwnerState &record) {
    return QString::fromUtf8(CanonicalJson::write(record.toMap()));
}

namespace {

using bill_ids::newId;

// "Tue, 15 Dec 2026 15:29:13 GMT"
std::optional<QDateTime> httpDate(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    QDateTime at = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!at.isValid()) return std::nullopt;
    // The pattern treats GMT as literal text, so the parsed value carries no zone. This relabels
    // it as UTC without shifting the clock reading: 15:29:13 stays 15:29:13.
    at.setTimeSpec(Qt::UTC);
    return at;
}

}  // namespace

std::optional<QDateTime> serverTimeOf(const PostgrestResponse &response) {
    return httpDate(response.headers.value(QStringLiteral("Date")));
}

void SupabasePrintServerOwnerRepository::noteServerTime(const PostgrestResponse &response) {
    // An answer without a readable date keeps the time noted before.
    if (const auto at = serverTimeOf(response)) m_serverTime = at;
}

QCoro::Task<std::optional<OwnerRow>> SupabasePrintServerOwnerRepository::getOwner(QString storeId) {
    const AwaitGuard guard(this);
    m_client.setRestHeader(QStringLiteral("x-store-id"), storeId);
    PostgrestQuery q = m_client.from(QStringLiteral("app_settings"));
    q.select(QStringLiteral("value")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("key"), kPrintServerOwnerKey).maybeSingle();
    const PostgrestResponse response = co_await q.execute();
    // The object may be gone after the await, so its member is written only while the guard holds.
    // The rest of the method uses locals alone.
    if (guard) noteServerTime(response);
    // With no row the data is no object, so the lookup yields an undefined value and falls into
    // the same "none" answer as a null.
    const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
    if (!value.isString()) co_return std::nullopt;
    co_return OwnerRow{PrintServerOwnerState::fromJsonString(value.toString()), value.toString()};
}

QCoro::Task<bool> SupabasePrintServerOwnerRepository::insertOwner(PrintServerOwnerState record, QString storeId) {
    const AwaitGuard guard(this);
    try {
        m_client.setRestHeader(QStringLiteral("x-store-id"), storeId);
        const QJsonObject row{{QStringLiteral("id"), newId()},
                              {QStringLiteral("store_id"), storeId},
                              {QStringLiteral("key"), kPrintServerOwnerKey},
                              {QStringLiteral("value"), ownerValueText(record)}};
        PostgrestQuery q = m_client.from(QStringLiteral("app_settings"));
        q.insert(row);
        const PostgrestResponse response = co_await q.execute();
        if (guard) noteServerTime(response);
        co_return true;
    } catch (const std::exception &) {
        co_return false;  // an existing row refuses the claim
    }
}

QCoro::Task<std::optional<QString>> SupabasePrintServerOwnerRepository::replaceOwner(PrintServerOwnerState record,
                                                                                     QString expectedValue,
                                                                                     QString storeId) {
    const AwaitGuard guard(this);
    m_client.setRestHeader(QStringLiteral("x-store-id"), storeId);
    const QJsonObject values{{QStringLiteral("value"), ownerValueText(record)}};
    PostgrestQuery q = m_client.from(QStringLiteral("app_settings"));
    // The filter on the old value makes this a compare and swap in one request. Returning the row
    // is what tells a hit from a miss: an empty array means that nothing matched.
    q.update(values, PostgrestQuery::Returning::Representation)
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("key"), kPrintServerOwnerKey)
        .eq(QStringLiteral("value"), expectedValue)
        .select(QStringLiteral("value"));
    const PostgrestResponse response = co_await q.execute();
    if (guard) noteServerTime(response);
    const QJsonArray rows = response.data.toArray();
    if (rows.isEmpty()) co_return std::nullopt;
    // The stored text is answered, not the text sent, because the back end may have changed it and
    // the next matched write must name what is stored.
    co_return rows.first().toObject().value(QStringLiteral("value")).toString();
}

QCoro::Task<bool> SupabasePrintServerOwnerRepository::transferOwner(PrintServerOwnerState record, QString storeId) {
    const AwaitGuard guard(this);
    try {
        m_client.setRestHeader(QStringLiteral("x-store-id"), storeId);
        const QJsonObject row{{QStringLiteral("id"), newId()},
                              {QStringLiteral("store_id"), storeId},
                              {QStringLiteral("key"), kPrintServerOwnerKey},
                              {QStringLiteral("value"), ownerValueText(record)}};
        PostgrestQuery q = m_client.from(QStringLiteral("app_settings"));
        // The conflict target is the store and key pair, so an existing row is overwritten whoever
        // it names.
        q.upsert(row, QStringLiteral("store_id,key"));
        const PostgrestResponse response = co_await q.execute();
        if (guard) noteServerTime(response);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> SupabasePrintServerOwnerRepository::releaseOwner(QString deviceId, QString claimToken, QString storeId) {
    // The client is used again after the first await, so the guard watches it as well as this
    // object.
    const AwaitGuard guard(this, &m_client);
    try {
        const std::optional<OwnerRow> row = co_await getOwner(storeId);
        if (!guard) co_return false;
        // No row means there is nothing left to give up, which counts as released.
        if (!row) co_return true;
        if (row->record.deviceId != deviceId || row->record.claimToken != claimToken) co_return false;
        PostgrestQuery q = m_client.from(QStringLiteral("app_settings"));
        // A row rewritten between the read and this delete, even by this device's own heartbeat,
        // no longer matches. The answer then holds no row and the result is false.
        q.remove(PostgrestQuery::Returning::Representation)
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("key"), kPrintServerOwnerKey)
            .eq(QStringLiteral("value"), row->value)
            .select(QStringLiteral("id"));
        const PostgrestResponse response = co_await q.execute();
        if (guard) noteServerTime(response);
        co_return response.data.toArray().size() == 1;
    } catch (const std::exception &) {
        co_return false;
    }
}
