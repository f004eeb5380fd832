/*
 * Masks phones star for character, so the length is kept; three characters or fewer are starred
 * whole.
 */
#include "core/utils/phone_mask.h"

QString maskedPhone(const QString &phone) {
    if (phone.size() <= 3) return QString(phone.size(), QLatin1Char('*'));
    return QString(phone.size() - 3, QLatin1Char('*')) + phone.right(3);
}

QString withPhoneMasked(QString text, const QString &phone) {
    if (!phone.isEmpty()) text.replace(phone, maskedPhone(phone));
    return text;
}
