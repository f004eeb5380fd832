#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// A picture file the person chose; its bytes are read when needed.
struct PickedFile {
    QString path;
    QString name;  // the file name as the platform gives it, extension included

    // None when the file can no longer be read.
    std::optional<QByteArray> readBytes() const;
    bool operator==(const PickedFile &) const = default;
};

// The platform's picture picker: the camera or the picture library. Answers none when the
// person cancels. `imageQuality` (0 to 100) applies where the platform re-encodes a capture.
class ImagePicker {
public:
    enum class Source { Camera, Gallery };

    virtual ~ImagePicker() = default;
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(Source source, int imageQuality) = 0;
};

// A picked picture as the pickers of phones hand it over when asked for a width and a quality:
// wider than `maxWidth`, or a JPEG, it is written again as a JPEG of that quality (scaled to that
// width) into the application's temporary folder; anything else, or a file that is no picture,
// is kept as it is.
PickedFile limitPickedImage(const PickedFile &file, int maxWidth, int imageQuality);
