#pragma once

#include <QImage>
#include <QString>

// The picture of a "data:image…" text: the Base64 after its last comma, decoded under Qt's image
// allocation limit. Null for any other text, bad Base64 or bytes that are no picture.
QImage decodeDataImage(const QString &dataUrl);

// A picture that ships inside the program (":/…", or the same path without the ":/"). Any other
// path (a file, a share, an address) is never opened: null. A synced template must not make a
// device read paths of its choosing.
QImage bundledImage(const QString &path);
