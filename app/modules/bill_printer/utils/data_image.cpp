#include "modules/bill_printer/utils/data_image.h"

#include <QBuffer>
#include <QImageReader>

QImage decodeDataImage(const QString &dataUrl) {
    if (!dataUrl.startsWith(QLatin1String("data:image"))) return {};
    const QByteArray base64 = dataUrl.mid(dataUrl.lastIndexOf(QLatin1Char(',')) + 1).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    QByteArray bytes = *decoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

QImage bundledImage(const QString &path) {
    if (path.isEmpty() || path.contains(QLatin1String("..")) || path.contains(QLatin1Char('\\'))) return {};
    QString resource = path.startsWith(QLatin1String(":/")) ? path : QStringLiteral(":/") + path;
    // ":/" followed by an address or a second root would still be a resource lookup, but such a
    // path names nothing the program ships.
    if (resource.mid(2).contains(QLatin1String("://")) || resource.startsWith(QLatin1String("://"))) return {};
    QImageReader reader(resource);
    return reader.read();
}
