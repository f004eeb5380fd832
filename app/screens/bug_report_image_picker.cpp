/*
 * Gets a screenshot's path from an installed picker or the system's file dialog, and turns a
 * picked image into a small opaque JPEG.
 */
#include "screens/bug_report_image_picker.h"

#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>

#include "core/utils/app_error.h"

namespace {

BugReportImagePicker::Picker &installed() {
    static BugReportImagePicker::Picker picker;
    return picker;
}

}  // namespace

QCoro::Task<std::optional<QString>> BugReportImagePicker::pick(QWidget *parent, BugReportImageSource source) {
    // The copy keeps the picker alive while its coroutine runs, even if setPicker() replaces it
    // meanwhile.
    if (const Picker picker = installed()) co_return co_await picker(parent, source);
    if (source == BugReportImageSource::Camera)
        throw AppException(QStringLiteral("Thiết bị này không có máy ảnh"));
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Chọn ảnh chụp màn hình"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Ảnh (*.png *.jpg *.jpeg *.bmp *.webp)"));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

void BugReportImagePicker::setPicker(Picker picker) { installed() = std::move(picker); }

void BugReportImagePicker::writeScaledJpeg(const QString &imagePath, const QString &targetPath) {
    QImageReader reader(imagePath);
    // Applies the orientation stored in the image, so the size check below sees it upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) throw AppException(QStringLiteral("Không đọc được ảnh: ") + reader.errorString());
    // A 2560 x 1440 image becomes 1280 x 720; one of 800 x 600 stays as it is.
    if (image.width() > kMaxSide || image.height() > kMaxSide)
        image = image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha channel, so transparent parts are laid on white first.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    if (!image.save(targetPath, "JPEG", kQuality)) throw AppException(QStringLiteral("Không lưu được ảnh"));
}
