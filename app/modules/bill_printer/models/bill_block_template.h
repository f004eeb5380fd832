#pragma once

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/models/bill_block.h"
#include "modules/bill_printer/print_services.h"

// How a save ended beyond this device: the device copy is always written when `save` returns.
struct BillTemplateSaveResult {
    bool storeWideSaved = false;
    std::optional<QString> storeWideError;  // why the store's other devices will not get it
};

// The cashier's receipt template: its blocks in print order and its paper key.
class BillBlockTemplate {
public:
    static const QString kDeviceKey;    // preference "bill_blocks_v2_cashier"
    static const QString kSettingsKey;  // app_settings "mv_bill_template_cashier"

    BillBlockTemplate(QList<BillBlock> blocks, QString paperSize = QStringLiteral("80mm"));

    const QList<BillBlock> &blocks() const { return m_blocks; }
    const QString &paperSize() const { return m_paperSize; }
    BillBlockTemplate copyWith(std::optional<QList<BillBlock>> blocks, std::optional<QString> paperSize = std::nullopt) const;

    // Fresh block ids on every call.
    static BillBlockTemplate defaultTemplate();

    // {"paper", "blocks"}: no store stamp.
    JsonObject toJson() const;
    // Throws for text that is not such an object (JsonFormatError, JsonTypeError).
    static BillBlockTemplate fromJsonText(const QString &json);

    // The current store's template: the store's copy, else this device's copy where it may
    // serve, else the default. Never fails. A SePay key found in a copy moves to protected
    // storage and is never written back into a copy.
    static QCoro::Task<BillBlockTemplate> load(PrintServices services);
    // Writes the device copy and the store's copy (for `storeId`, else the current store). A
    // failure to keep the copy on this device throws; a store-wide copy that could not be written
    // is reported in the result.
    QCoro::Task<BillTemplateSaveResult> save(PrintServices services, std::optional<QString> storeId = std::nullopt) const;

    // Where the store's SePay key is kept in protected storage.
    static QString sepayKeyCredentialKey(const QString &storeId);

    bool operator==(const BillBlockTemplate &) const = default;

private:
    QList<BillBlock> m_blocks;
    QString m_paperSize;
};
