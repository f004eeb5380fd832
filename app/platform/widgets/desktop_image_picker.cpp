#include "platform/widgets/desktop_image_picker.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<PickedFile>> DesktopImagePicker::pickImage(Source source, int) {
    auto *dialog = new QFileDialog(m_parent, source == Source::Camera ? QStringLiteral("Chọn ảnh đã chụp")
                                                                       : QStringLiteral("Chọn ảnh sản phẩm"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Ảnh (*.jpg *.jpeg *.png *.webp *.heic *.gif *.bmp)"));
    if (source == Source::Camera)
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    const QString path = dialog->selectedFiles().first();
    co_return PickedFile{path, QFileInfo(path).fileName()};
}
