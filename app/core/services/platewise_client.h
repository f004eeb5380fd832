#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

// The outside recipe-image search, Platewise: plain GET requests without the back end's token.
// Its base address is an installation setting; an address that is neither https nor http to
// this machine counts as none.
class PlatewiseClient {
public:
    static constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;

    PlatewiseClient(HttpClientPtr http, QString baseUrl);

    // The matches for a product name (at most 9 asked for): the decoded JSON array. Throws
    // "Không kết nối được Platewise" without a usable base address or for a status other than
    // 200; a body that is not a JSON array throws too.
    QCoro::Task<QJsonArray> search(QString productName) const;
    // The element's picture: `image` as it is when it starts with "http", else appended to the
    // base address.
    QString imageUrlOf(const QJsonObject &element) const;
    // The picture's bytes. Throws "Không tải được ảnh" for a status other than 200, a body over
    // 20 MiB (reading stops there) and bytes that are not a picture: an outside answer must not
    // become a public product picture unchecked.
    QCoro::Task<QByteArray> download(QString imageUrl) const;

    // The search address for a name, the name percent-encoded as a URI component.
    QUrl searchUrl(const QString &productName) const;

private:
    HttpClientPtr m_http;
    QString m_baseUrl;  // empty when the setting is missing or not allowed
};
