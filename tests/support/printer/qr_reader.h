#pragma once

#include <QImage>
#include <QStringList>

// The QR codes zbar finds in an image, as text.
QStringList readQrCodes(const QImage &image);
