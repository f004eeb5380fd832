#pragma once

#include <QList>
#include <QString>

#include "core/utils/canonical_json.h"
#include "modules/bill_printer/models/bill_block_template.h"

// The store's receipt: the default template with a dynamic transfer QR code to the bank account
// 970436 / 0123456789 / "NGUYEN VAN A", which carries the bill's number and total.
inline QString receiptWithQr() {
    QList<BillBlock> blocks = BillBlockTemplate::defaultTemplate().blocks();
    JsonObject config = defaultConfig(BillBlockType::qrCode);
    config.insert(QStringLiteral("bankBin"), QStringLiteral("970436"));
    config.insert(QStringLiteral("accountNo"), QStringLiteral("0123456789"));
    config.insert(QStringLiteral("accountName"), QStringLiteral("NGUYEN VAN A"));
    config.insert(QStringLiteral("qrType"), QStringLiteral("dynamic"));
    blocks.insert(blocks.size() - 2, BillBlock::create(BillBlockType::qrCode).copyWith(config));
    return QString::fromUtf8(CanonicalJson::write(BillBlockTemplate(blocks, QStringLiteral("80mm")).toJson()));
}
