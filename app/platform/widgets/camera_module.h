#pragma once

#include <QImage>
#include <functional>

#include "platform/widgets/live_camera.h"

class QDialog;
class QWidget;

// What LiveCamera asks of Qt Multimedia, answered by the module that links it
// (platform/widgets/camera), opened with the first capture or camera asked for.
class CameraModule {
public:
    // Whether `devices` (the system's where its members are empty) hold a camera for `lens`.
    virtual bool hasCamera(SelfieCamera::Lens lens, const LiveCamera::Devices &devices) = 0;
    // The preview window of a capture from the camera for `lens`, over `parent`, deleted when
    // closed; `captured` is called with the frame just before it is accepted. nullptr when there
    // is no camera for `lens`.
    virtual QDialog *open(SelfieCamera::Lens lens, const LiveCamera::Devices &devices, QWidget *parent,
                          std::function<void(const QImage &)> captured) = 0;

    // The module, opened once; nullptr when it cannot be.
    static CameraModule *get();

protected:
    ~CameraModule() = default;
};
