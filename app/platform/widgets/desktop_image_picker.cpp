/*
 * Picks one picture on a desktop PC, from the camera when that is asked for and possible,
 * otherwise through a file dialog. Both ways wait inside a coroutine, so what is needed after the
 * wait is held by the coroutine and not by the picker.
 */
#include "platform/widgets/desktop_image_picker.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include "platform/widgets/live_camera.h"

namespace {

// A camera shot as a picked file in the temporary folder.
std::optional<PickedFile> savedShot(const QByteArray &jpeg) {
    // The random part keeps two shots from sharing a file. Nothing here deletes the file
    // afterwards.
    const QString name = QStringLiteral("camera_") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    const QString path = QDir(QDir::tempPath()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) return std::nullopt;
    return PickedFile{path, name};
}

}  // namespace

QCoro::Task<std::optional<PickedFile>> DesktopImagePicker::pickImage(Source source, int imageQuality) {
    const QPointer<QWidget> parent = m_parent;  // the picker itself may be gone after the camera
    if (source == Source::Camera) {
        // The coroutine holds the camera, so it lives until the capture has ended.
        auto camera = std::make_shared<LiveCamera>(LiveCamera::Shot{kCameraMaxWidth, imageQuality});
        if (camera->available()) {
            const std::optional<QByteArray> shot = co_await camera->capture(SelfieCamera::Lens::Default);
            // A cancelled or failed capture ends the pick; the file dialog is only for a PC where
            // no capture can be attempted.
            if (!shot) co_return std::nullopt;
            co_return savedShot(*shot);
        }
    }
    auto *dialog = new QFileDialog(parent, source == Source::Camera ? QStringLiteral("Chọn ảnh đã chụp")
                                                                       : QStringLiteral("Chọn ảnh sản phẩm"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Ảnh (*.jpg *.jpeg *.png *.webp *.heic *.gif *.bmp)"));
    if (source == Source::Camera)
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // The dialog deletes itself on closing and may also go with its parent, so the guard is tested
    // before the dialog is touched.
    if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    const QString path = dialog->selectedFiles().first();
    co_return PickedFile{path, QFileInfo(path).fileName()};
}
