/*
 * Reads picked files, and writes pictures that are too wide or already JPEG again as JPEG. When a
 * step of that fails, the pick comes back as it was given.
 */
#include "platform/image_picker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QUuid>

std::optional<QByteArray> PickedFile::readBytes() const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

PickedFile limitPickedImage(const PickedFile &file, int maxWidth, int imageQuality) {
    QImageReader reader(file.path);
    const QByteArray format = reader.format().toLower();
    const QSize size = reader.size();
    if (!size.isValid()) return file;
    const bool jpeg = format == "jpeg" || format == "jpg";
    // With a limit of 1024, an 800-pixel PNG stays as it is, but a JPEG of that width is still
    // written again for the quality.
    if (size.width() <= maxWidth && !jpeg) return file;
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return file;
    // Measured anew, since the auto-transform may have swapped the sides: 4000x3000 turned by 90
    // degrees is 3000 wide.
    if (image.width() > maxWidth) image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    QDir folder(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    if (!folder.mkpath(QStringLiteral("melvora-picked")) || !folder.cd(QStringLiteral("melvora-picked"))) return file;
    // Part of a fresh UUID keeps two picks of the same name apart.
    const QString name = QFileInfo(file.path).completeBaseName() + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(8)
                         + QStringLiteral(".jpg");
    const QString path = folder.filePath(name);
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "JPG", imageQuality)) return file;
    return PickedFile{path, name};
}
