/*
 * Builds the link of a transfer QR image from the bank, the account and optional amount, note and
 * name; one overload takes the service address from the installation settings and hands it to the
 * other.
 */
#include "modules/qr_order/services/viet_qr_service.h"

#include <QStringList>
#include <QUrl>
#include <cmath>

#include "core/services/installation_settings.h"

namespace {

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, everything else is UTF-8
// percent-encoded (a space as %20).
QString uriComponent(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()")); }

}  // namespace

QString VietQrService::generateUrl(const QString &accountName, const QString &accountNo,
                                   const std::optional<QString> &addInfo, std::optional<double> amount,
                                   const QString &bankBin) {
    // The address is read at each call, so a changed setting applies to the next link.
    return generateUrl(InstallationSettings::instance().vietQrImageBaseUrl(), accountName, accountNo, addInfo, amount,
                       bankBin);
}

QString VietQrService::generateUrl(const QString &imageServiceBaseUrl, const QString &accountName,
                                   const QString &accountNo, const std::optional<QString> &addInfo,
                                   std::optional<double> amount, const QString &bankBin) {
    const QString base = imageServiceBaseUrl + QStringLiteral("/image/") + bankBin + QLatin1Char('-') + accountNo +
                         QLatin1Char('-') + QStringLiteral("qr_only") + QStringLiteral(".png");
    QStringList params;
    // Infinity or NaN leaves the amount out, as does 0 or less.
    if (amount && std::isfinite(*amount) && *amount > 0)
        params << QStringLiteral("amount=") + QString::number(std::round(*amount), 'f', 0);
    // "QR 12" becomes "QR%2012".
    if (addInfo && !addInfo->isEmpty()) params << QStringLiteral("addInfo=") + uriComponent(*addInfo);
    if (!accountName.isEmpty()) params << QStringLiteral("accountName=") + uriComponent(accountName);
    // The "?" appears only when a parameter follows.
    return params.isEmpty() ? base : base + QLatin1Char('?') + params.join(QLatin1Char('&'));
}
