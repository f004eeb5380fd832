#pragma once

#include <QCameraDevice>
#include <QList>
#include <QPointer>
#include <functional>

#include "platform/selfie_camera.h"

class QDialog;
class QImage;

// The PC's own camera through Qt Multimedia, which is opened with the first capture or camera
// asked for (platform/widgets/camera_module.h): a small preview window with "Chụp ảnh" and "Hủy"
// over the active window. The captured frame is scaled to the shot's width and encoded as a
// JPEG of its quality. No camera, or a media pipeline that cannot be built on this machine,
// answers no picture at once (never a crash); cancelling or closing the window answers none.
class LiveCamera : public SelfieCamera {
public:
    struct Shot {
        int maxWidth;  // at most this wide, never enlarged
        int quality;   // JPEG quality
    };
    // Where the cameras come from; empty members use QMediaDevices.
    struct Devices {
        std::function<QList<QCameraDevice>()> inputs;
        std::function<QCameraDevice()> defaultInput;
    };

    explicit LiveCamera(Shot shot, Devices devices = {});
    ~LiveCamera() override;

    QCoro::Task<std::optional<QByteArray>> capture(Lens lens) override;

    // The device for `lens`: the camera facing that way, else the default one, else the first;
    // a null device when there is none. Inline: only what links Qt Multimedia calls it.
    static QCameraDevice choose(Lens lens, const QList<QCameraDevice> &inputs, const QCameraDevice &defaultInput) {
        const QCameraDevice::Position facing = lens == Lens::Front  ? QCameraDevice::FrontFace
                                               : lens == Lens::Rear ? QCameraDevice::BackFace
                                                                    : QCameraDevice::UnspecifiedPosition;
        if (facing != QCameraDevice::UnspecifiedPosition)
            for (const QCameraDevice &d : inputs)
                if (!d.isNull() && d.position() == facing) return d;
        if (!defaultInput.isNull()) return defaultInput;
        for (const QCameraDevice &d : inputs)
            if (!d.isNull()) return d;
        return {};
    }
    // Whether a capture can be attempted here: a camera exists and its pipeline can be built.
    bool available() const;
    // A captured frame as this camera answers it.
    QByteArray frameToJpeg(const QImage &frame) const { return toJpeg(frame, m_shot.maxWidth, m_shot.quality); }

private:
    Shot m_shot;
    Devices m_devices;
    QPointer<QDialog> m_window;
};

// Whether the GStreamer elements that Qt's camera builds its pipeline from exist on this machine
// (true where Qt does not use GStreamer). Without them Qt 6.4 crashes instead of failing.
bool cameraPipelineAvailable();

// The installed camera: the stored picture that `testImage` names (development machines, tests),
// else the live camera.
std::shared_ptr<SelfieCamera> makeInstalledCamera(const QString &testImage, LiveCamera::Shot shot);
