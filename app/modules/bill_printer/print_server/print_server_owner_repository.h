#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

class SupabaseClient;

// The owner row as read: the record and the exact stored text, which a value-matched write
// names so that it replaces only what was read.
struct OwnerRow {
    PrintServerOwnerState record;
    QString value;
};

inline const QString kPrintServerOwnerKey = QStringLiteral("mv_print_server_owner_v1");

// The owner row of a store in "app_settings". Writes answer whether they changed the row; the
// back end stamps its own clock into the heartbeat, and every answer carries its clock.
class PrintServerOwnerRepository : public AwaitOwner {
public:
    virtual ~PrintServerOwnerRepository() = default;
    // None for no row or a null value; throws when the row cannot be read or decoded.
    virtual QCoro::Task<std::optional<OwnerRow>> getOwner(QString storeId) = 0;
    // A claim where no row is: refused when one exists.
    virtual QCoro::Task<bool> insertOwner(PrintServerOwnerState record, QString storeId) = 0;
    // Replaces the row only while its value is still `expectedValue`; answers the value stored,
    // none when the row had changed (or is gone).
    virtual QCoro::Task<std::optional<QString>> replaceOwner(PrintServerOwnerState record, QString expectedValue,
                                                             QString storeId) = 0;
    // Replaces whatever row is there (the owner's manual transfer).
    virtual QCoro::Task<bool> transferOwner(PrintServerOwnerState record, QString storeId) = 0;
    // Deletes the row while it names this device and token, by its exact value.
    virtual QCoro::Task<bool> releaseOwner(QString deviceId, QString claimToken, QString storeId) = 0;
    // The back end's clock at its last answer, when it gave one.
    virtual std::optional<QDateTime> lastServerTime() const = 0;
};

class SupabasePrintServerOwnerRepository : public PrintServerOwnerRepository {
public:
    explicit SupabasePrintServerOwnerRepository(SupabaseClient &client) : m_client(client) {}
    QCoro::Task<std::optional<OwnerRow>> getOwner(QString storeId) override;
    QCoro::Task<bool> insertOwner(PrintServerOwnerState record, QString storeId) override;
    QCoro::Task<std::optional<QString>> replaceOwner(PrintServerOwnerState record, QString expectedValue,
                                                     QString storeId) override;
    QCoro::Task<bool> transferOwner(PrintServerOwnerState record, QString storeId) override;
    QCoro::Task<bool> releaseOwner(QString deviceId, QString claimToken, QString storeId) override;
    std::optional<QDateTime> lastServerTime() const override { return m_serverTime; }

private:
    void noteServerTime(const struct PostgrestResponse &response);
    SupabaseClient &m_client;
    std::optional<QDateTime> m_serverTime;
};

// The back end's clock from an answer's "Date" header, when it has a readable one.
std::optional<QDateTime> serverTimeOf(const struct PostgrestResponse &response);

// The owner record's JSON text, keys in the record's order.
QString ownerValueText(const PrintServerOwnerState &record);
