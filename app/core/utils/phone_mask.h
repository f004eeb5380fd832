#pragma once

#include <QString>

// A phone as logs and error texts may carry it: stars for all but its last three characters.
QString maskedPhone(const QString &phone);
// `text` with every occurrence of `phone` masked (an empty phone changes nothing).
QString withPhoneMasked(QString text, const QString &phone);
