/*
 * Turns a cart into one text that does not depend on the order of its lines or of the modifiers
 * inside a line, then digests that text. Every array element becomes a bracketed piece; the pieces
 * are sorted and joined behind the channel code and the table. No state is kept between calls, so
 * equal carts give equal hashes.
 */
#include "modules/qr_order/models/qr_order_payload.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

// Plain text form: texts unchanged, whole numbers in decimal, anything missing "null".
QString plain(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        const qint64 whole = qint64(d);
        // 2.0 prints as "2" and 1.5 as "1.5"; 17 significant digits keep two different doubles
        // apart.
        return double(whole) == d ? QString::number(whole) : QString::number(d, 'g', 17);
    }
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}

}  // namespace

QString QrOrderPayload::canonicalText(const QString &channelCode, const QJsonArray &items,
                                      const std::optional<QString> &tableId) {
    QStringList lines;
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        QStringList mods;
        const QJsonValue modifiers = item.value(QStringLiteral("modifiers_json"));
        if (modifiers.isArray()) {
            for (const QJsonValue &m : modifiers.toArray()) {
                if (!m.isObject()) continue;
                const QJsonObject mod = m.toObject();
                mods.append(plain(mod.value(QStringLiteral("id"))) + QLatin1Char(':') +
                            plain(mod.value(QStringLiteral("quantity"))));
            }
        }
        // The sort is by text, so "10:1" comes before "2:1"; what counts is that any order of
        // choosing ends the same.
        std::sort(mods.begin(), mods.end());
        const QJsonValue note = item.value(QStringLiteral("note"));
        // Two of product 5 with modifier 3 twice, modifier 1 once and no note give
        // "[p:5;q:2;n:;m:1:1,3:2]"; a missing note and an empty one read alike.
        lines.append(QStringLiteral("[p:") + plain(item.value(QStringLiteral("product_id"))) + QStringLiteral(";q:") +
                     plain(item.value(QStringLiteral("quantity"))) + QStringLiteral(";n:") +
                     (note.isUndefined() || note.isNull() ? QString() : plain(note)) + QStringLiteral(";m:") +
                     mods.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    std::sort(lines.begin(), lines.end());
    return QStringLiteral("ch:") + channelCode + QStringLiteral("|tbl:") + tableId.value_or(QString()) +
           QStringLiteral("|items:") + lines.join(QString());
}

QString QrOrderPayload::computeCanonicalPayloadHash(const QString &channelCode, const QJsonArray &items,
                                                    const std::optional<QString> &tableId) {
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalText(channelCode, items, tableId).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}
