#pragma once

#include <QString>

#include "core/utils/canonical_json.h"

// The kinds of blocks a receipt template is made of, in the order stored names are matched.
enum class BillBlockType {
    shopHeader,
    shopLogo,
    shopAddress,
    shopPhone,
    divider,
    orderInfo,
    tableInfo,
    itemsList,
    totals,
    paymentMethod,
    loyaltyPoints,
    qrCode,
    customText,
    spacer,
    footer,
    appBranding,
    taxInfo,
};

QString nameOf(BillBlockType type);
QString toText(BillBlockType type);  // "BillBlockType.qrCode"
// A new map on every call, keys in their table order.
JsonObject defaultConfig(BillBlockType type);

namespace bill_block_keys {
// A QR block's SePay API key: the stored template keeps it blank and the config sheet gives it no field.
inline const QString kSepayKey = QStringLiteral("sepayApiKey");
}  // namespace bill_block_keys

// One block of a template. Its id (a version-4 UUID) never changes.
class BillBlock {
public:
    BillBlock(QString id, BillBlockType type, bool enabled, JsonObject config);

    static BillBlock create(BillBlockType type);
    // Throws JsonTypeError for a value of the wrong JSON type under one of its four keys.
    static BillBlock fromJson(const JsonObject &json);
    JsonObject toJson() const;
    BillBlock copyWith(JsonObject config) const;

    const QString &id() const { return m_id; }
    BillBlockType type() const { return m_type; }
    bool enabled() const { return m_enabled; }
    const JsonObject &config() const { return m_config; }
    // Items, totals and the branding line cannot be removed from a template.
    bool locked() const;

    // The value under `key` when it is of the fallback's kind, else the fallback: an integer
    // key holding 12.0 and a real key holding 8 both give the fallback.
    QString cfg(const QString &key, const QString &fallback) const;
    QString cfg(const QString &key, const char *fallback) const { return cfg(key, QString::fromUtf8(fallback)); }
    qint64 cfg(const QString &key, qint64 fallback) const;
    int cfg(const QString &key, int fallback) const;
    double cfg(const QString &key, double fallback) const;
    bool cfg(const QString &key, bool fallback) const;

    bool operator==(const BillBlock &) const = default;

private:
    QString m_id;
    BillBlockType m_type;
    bool m_enabled;
    JsonObject m_config;
};
