/*
 * Provides the list of selectable banks and builds image links for transfer QR codes. The list is
 * a shared constant that the lookup by BIN searches in order. Building a link is plain text
 * assembly without a network call: the short overload reads the service address from the
 * installation settings and hands everything to the long one, which depends on its arguments
 * alone.
 */
#include "core/services/vietqr_service.h"

#include <QStringList>
#include <QUrl>
#include <cmath>

#include "core/services/installation_settings.h"

namespace {

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, everything else is UTF-8
// percent-encoded (a space as %20).
QString uriComponent(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()")); }

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// returned reference. Order matters, because pickers show it as it stands and the first entry is
// the default.
const QList<VietQrBank> &VietQrService::banks() {
    static const QList<VietQrBank> list{
        {u"970422"_qs, u"MB Bank"_qs, u"Ngân hàng Quân Đội"_qs},
        {u"970436"_qs, u"Vietcombank"_qs, u"Ngân hàng Ngoại thương"_qs},
        {u"970415"_qs, u"VietinBank"_qs, u"Ngân hàng Công thương"_qs},
        {u"970418"_qs, u"BIDV"_qs, u"Ngân hàng Đầu tư và Phát triển"_qs},
        {u"970405"_qs, u"Agribank"_qs, u"Ngân hàng Nông nghiệp"_qs},
        {u"970432"_qs, u"VPBank"_qs, u"Ngân hàng Việt Nam Thịnh vượng"_qs},
        {u"970423"_qs, u"TPBank"_qs, u"Ngân hàng Tiên Phong"_qs},
        {u"970407"_qs, u"Techcombank"_qs, u"Ngân hàng Kỹ thương"_qs},
        {u"970443"_qs, u"SHB"_qs, u"Ngân hàng Sài Gòn - Hà Nội"_qs},
        {u"970448"_qs, u"OCB"_qs, u"Ngân hàng Phương Đông"_qs},
        {u"970416"_qs, u"ACB"_qs, u"Ngân hàng Á Châu"_qs},
        {u"970454"_qs, u"Timo"_qs, u"Timo by Ban Viet Bank"_qs},
        {u"970426"_qs, u"MSB"_qs, u"Ngân hàng Hàng Hải"_qs},
        {u"970400"_qs, u"Sacombank"_qs, u"Ngân hàng Sài Gòn Thương Tín"_qs},
        {u"970441"_qs, u"VIB"_qs, u"Ngân hàng Quốc tế"_qs},
        {u"970437"_qs, u"HDBank"_qs, u"Ngân hàng Phát triển TP.HCM"_qs},
        {u"970462"_qs, u"SeABank"_qs, u"Ngân hàng Đông Nam Á"_qs},
        {u"970403"_qs, u"Eximbank"_qs, u"Ngân hàng Xuất Nhập khẩu"_qs},
        {u"970458"_qs, u"Kienlongbank"_qs, u"Ngân hàng Kiên Long"_qs},
        {u"970427"_qs, u"LPBank"_qs, u"Ngân hàng Lộc Phát"_qs},
        {u"970439"_qs, u"PVcomBank"_qs, u"Ngân hàng Đại Chúng"_qs},
        {u"546034"_qs, u"MoMo"_qs, u"Ví MoMo"_qs},
        {u"970472"_qs, u"VietQR Pay"_qs, u"VietQR Pay"_qs},
    };
    return list;
}

// A missing and an empty BIN are treated alike. The bank is returned as a copy, independent of the
// list.
std::optional<VietQrBank> VietQrService::findByBin(const std::optional<QString> &bin) {
    if (!bin || bin->isEmpty()) return std::nullopt;
    for (const VietQrBank &bank : banks())
        if (bank.bin == *bin) return bank;
    return std::nullopt;
}

QString VietQrService::generateUrl(const QString &accountName, const QString &accountNo,
                                   const std::optional<QString> &addInfo, std::optional<double> amount,
                                   const QString &bankBin) {
    return generateUrl(InstallationSettings::instance().vietQrImageBaseUrl(), accountName, accountNo, addInfo, amount,
                       bankBin);
}

// For example, BIN 970422, account 123, amount 1500.6 and no texts give
// "/image/970422-123-qr_only.png?amount=1501" after the base address.
QString VietQrService::generateUrl(const QString &imageServiceBaseUrl, const QString &accountName,
                                   const QString &accountNo, const std::optional<QString> &addInfo,
                                   std::optional<double> amount, const QString &bankBin) {
    const QString base = imageServiceBaseUrl + QStringLiteral("/image/") + bankBin + QLatin1Char('-') + accountNo +
                         QLatin1Char('-') + QStringLiteral("qr_only") + QStringLiteral(".png");
    QStringList params;
    // The finite check keeps NaN and infinity out of the link. Format 'f' with no decimals writes
    // 25000000 in full, where the default format would give "2.5e+07".
    if (amount && std::isfinite(*amount) && *amount > 0)
        params << QStringLiteral("amount=") + QString::number(std::round(*amount), 'f', 0);
    // Encoding keeps the text inside its own parameter: "A&B" becomes "A%26B" instead of starting
    // a new one.
    if (addInfo && !addInfo->isEmpty()) params << QStringLiteral("addInfo=") + uriComponent(*addInfo);
    if (!accountName.isEmpty()) params << QStringLiteral("accountName=") + uriComponent(accountName);
    // The question mark is added only when a parameter follows.
    return params.isEmpty() ? base : base + QLatin1Char('?') + params.join(QLatin1Char('&'));
}
