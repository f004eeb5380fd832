#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A small red picture as the bytes of a PNG file, for a server or a picker to hand out.
inline QByteArray redPngBytes(int width = 8, int height = 8) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}
