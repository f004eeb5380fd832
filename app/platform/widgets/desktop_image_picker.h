#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/image_picker.h"

// The picture picker of a desktop PC: a file dialog over the given window. A PC has no camera
// the application can drive, so the camera source opens the same dialog in the pictures folder,
// where a webcam's own program saves its shots. The chosen file is used as it is (no re-encoding,
// so the quality is not applied).
class DesktopImagePicker : public ImagePicker {
public:
    explicit DesktopImagePicker(QWidget *parent = nullptr) : m_parent(parent) {}
    QCoro::Task<std::optional<PickedFile>> pickImage(Source source, int imageQuality) override;

private:
    QPointer<QWidget> m_parent;
};
