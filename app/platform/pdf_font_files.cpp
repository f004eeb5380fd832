/*
 * Loads whole font files from the application's resources or fixed system folders; one that cannot
 * be opened or is empty becomes an AppException naming its path.
 */
#include "platform/pdf_font_files.h"

#include <QFile>
#include <QFileInfo>

#include "core/utils/app_error.h"

namespace {

QByteArray readWhole(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw AppException(file.errorString() + QStringLiteral(": ") + path);
    const QByteArray bytes = file.readAll();
    // readAll also gives empty bytes when reading fails, so that ends here too.
    if (bytes.isEmpty()) throw AppException(QStringLiteral("Tệp rỗng: ") + path);
    return bytes;
}

}  // namespace

QByteArray PdfFontFiles::readAsset(const QString &assetPath) { return readWhole(QStringLiteral(":/") + assetPath); }

// "sub/x.ttf" differs from its last part "x.ttf" and is refused.
QByteArray PdfFontFiles::readSystemFace(const QString &fileName) {
    // Only a bare file name: the folder is fixed.
    if (fileName.isEmpty() || fileName != QFileInfo(fileName).fileName())
        throw AppException(QStringLiteral("Tên tệp font không hợp lệ: ") + fileName);
    if (fileName.startsWith(QLatin1String("Roboto-")))
        return readWhole(QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/") + fileName);
    return readWhole(QStringLiteral("/usr/share/fonts/truetype/noto/") + fileName);
}
