#include "platform/image_picker.h"

#include <QFile>

std::optional<QByteArray> PickedFile::readBytes() const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}
