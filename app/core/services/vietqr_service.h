#pragma once

#include <QList>
#include <QString>
#include <optional>

// A bank that can receive VietQR transfers.
struct VietQrBank {
    QString bin;        // six digits
    QString name;       // shown in pickers and beside the code
    QString shortName;  // the Vietnamese description, only in the text form

    QString toString() const { return name + QStringLiteral(" (") + shortName + QLatin1Char(')'); }
    bool operator==(const VietQrBank &) const = default;
};

// Links of the public VietQR image service, whose address is an installation setting.
class VietQrService {
public:
    VietQrService() = delete;

    // The 23 banks offered for the receiving account, in the pickers' order; the first is the
    // default bank.
    static const QList<VietQrBank> &banks();
    // The first bank whose BIN equals `bin` exactly (no trimming), else none.
    static std::optional<VietQrBank> findByBin(const std::optional<QString> &bin);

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
