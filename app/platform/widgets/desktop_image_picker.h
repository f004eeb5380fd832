#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/image_picker.h"

// The picture picker of a desktop PC: a file dialog over the given window. The camera source
// takes a shot with the PC's camera where it has one (at most kCameraMaxWidth wide, JPEG of the
// quality asked); without one it opens the same dialog in the pictures folder, where a webcam's
// own program saves its shots. A chosen file is used as it is (no re-encoding).
class DesktopImagePicker : public ImagePicker {
public:
    static constexpr int kCameraMaxWidth = 1200;

    explicit DesktopImagePicker(QWidget *parent = nullptr) : m_parent(parent) {}
    QCoro::Task<std::optional<PickedFile>> pickImage(Source source, int imageQuality) override;

private:
    QPointer<QWidget> m_parent;
};
