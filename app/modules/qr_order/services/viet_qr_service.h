#pragma once

#include <QString>
#include <optional>

// Links of the public VietQR image service, whose address is an installation setting.
class VietQrService {
public:
    VietQrService() = delete;

    // The QR-only PNG of a transfer to the account: "<base>/image/<bin>-<account>-qr_only.png",
    // then "amount" (rounded, only above 0), "addInfo" and "accountName" (URI-component encoded,
    // only when not empty). Pure; never fails.
    static QString generateUrl(const QString &accountName, const QString &accountNo,
                               const std::optional<QString> &addInfo, std::optional<double> amount,
                               const QString &bankBin);
    // The same under the given service address.
    static QString generateUrl(const QString &imageServiceBaseUrl, const QString &accountName, const QString &accountNo,
                               const std::optional<QString> &addInfo, std::optional<double> amount,
                               const QString &bankBin);
};
