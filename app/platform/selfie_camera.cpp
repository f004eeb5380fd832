/*
 * Turns a picture into a bounded JPEG and serves a stored image through the camera interface.
 */
#include "platform/selfie_camera.h"

#include <QBuffer>

QByteArray SelfieCamera::toJpeg(const QImage &image, int maxWidth, int quality) {
    if (image.isNull()) return {};
    // With a limit of 600, 1200 x 800 becomes 600 x 400, while a 500-pixel-wide image keeps its
    // size.
    const QImage scaled = image.width() > maxWidth ? image.scaledToWidth(maxWidth, Qt::SmoothTransformation) : image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality)) return {};
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> StoredImageCamera::capture(Lens) {
    if (m_path.isEmpty()) co_return std::nullopt;
    const QImage image(m_path);
    const QByteArray bytes = toJpeg(image, m_maxWidth, m_quality);
    // Covers an unreadable file too, since a null image encodes to no bytes.
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return bytes;
}
