#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

// The guest page's content hash of an order: what it sends beside the idempotency key. The
// server judges replays by its own fingerprint; this text joins values unescaped, as the
// server-side contract expects, so the page never relies on it alone to tell carts apart.
struct QrOrderPayload {
    // "ch:<code>|tbl:<table>|items:" + the sorted "[p:..;q:..;n:..;m:..]" texts of the lines.
    static QString canonicalText(const QString &channelCode, const QJsonArray &items,
                                 const std::optional<QString> &tableId);
    // Lower-case hex SHA-256 of the canonical text's UTF-8 bytes.
    static QString computeCanonicalPayloadHash(const QString &channelCode, const QJsonArray &items,
                                               const std::optional<QString> &tableId);
};
