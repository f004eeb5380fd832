/*
 * Shows a live preview window, takes one still frame from it and gives that to the caller's
 * callback. The module picks the device for the wanted lens, then opens a window that owns
 * everything the capture needs. The window closes itself after the frame, on cancel or on an
 * error, and the callback runs only in the first case.
 */
#include "platform/widgets/camera_module.h"

#include <QCamera>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// The preview window of one capture. Owns the camera, the session and the capture object, so
// closing it releases the device.
class CameraWindow : public QDialog {
public:
    CameraWindow(const QCameraDevice &device, QWidget *parent, std::function<void(const QImage &)> captured)
        : QDialog(parent), m_camera(device) {
        setObjectName(QStringLiteral("cameraWindow"));
        setWindowTitle(QStringLiteral("Máy ảnh"));
        // The window deletes itself once accepted or rejected, so a caller holding the pointer
        // from `open` must not use it after that.
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(true);
        auto *column = new QVBoxLayout(this);
        auto *preview = new QVideoWidget(this);
        preview->setMinimumSize(480, 360);
        column->addWidget(preview, 1);
        m_status = new QLabel(QStringLiteral("Đang mở máy ảnh..."), this);
        m_status->setObjectName(QStringLiteral("cameraStatus"));
        column->addWidget(m_status);
        auto *row = new QHBoxLayout;
        auto *cancel = new QPushButton(QStringLiteral("Hủy"), this);
        cancel->setObjectName(QStringLiteral("cameraCancel"));
        m_shoot = new QPushButton(QStringLiteral("Chụp ảnh"), this);
        m_shoot->setObjectName(QStringLiteral("cameraCapture"));
        m_shoot->setDefault(true);
        // Stays off until the capture object reports that it is ready.
        m_shoot->setEnabled(false);
        row->addWidget(cancel);
        row->addStretch(1);
        row->addWidget(m_shoot);
        column->addLayout(row);

        m_session.setCamera(&m_camera);
        m_session.setImageCapture(&m_capture);
        m_session.setVideoOutput(preview);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_shoot, &QPushButton::clicked, this, [this] {
            // Switched off at once, so a second click cannot ask for another frame before
            // readiness changes.
            m_shoot->setEnabled(false);
            m_capture.capture();
        });
        connect(&m_capture, &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
            m_shoot->setEnabled(ready);
            m_status->setVisible(!ready);
        });
        // The callback is moved into this lambda, so `captured` is empty for any code added below.
        // It runs before accept(), so the caller has the frame by the time the dialog reports that
        // it finished.
        connect(&m_capture, &QImageCapture::imageCaptured, this, [this, captured = std::move(captured)](int, const QImage &frame) {
            captured(frame);
            accept();
        });
        connect(&m_capture, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString &text) {
            qDebug().noquote() << "[Camera] capture error: " + text;
            // Closes like a cancel, so the caller sees no frame rather than a window that hangs.
            reject();
        });
        connect(&m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
            qDebug().noquote() << "[Camera] camera error: " + text;
            reject();
        });
        // Started last, when the preview and the handlers are in place, so an early error or
        // readiness signal is not lost.
        m_camera.start();
    }
    ~CameraWindow() override { m_camera.stop(); }

private:
    // Declared before the session and the capture object, so it is destroyed after both.
    QCamera m_camera;
    QMediaCaptureSession m_session;
    QImageCapture m_capture;
    QLabel *m_status;
    QPushButton *m_shoot;
};

QCameraDevice deviceFor(SelfieCamera::Lens lens, const LiveCamera::Devices &devices) {
    // A caller may supply its own device list and default; an unset function falls back to the
    // system's. `hasCamera` and `open` both come through here, so they choose by the same rule.
    const QList<QCameraDevice> inputs = devices.inputs ? devices.inputs() : QMediaDevices::videoInputs();
    const QCameraDevice fallback = devices.defaultInput ? devices.defaultInput() : QMediaDevices::defaultVideoInput();
    return LiveCamera::choose(lens, inputs, fallback);
}

class Module final : public CameraModule {
public:
    bool hasCamera(SelfieCamera::Lens lens, const LiveCamera::Devices &devices) override {
        return !deviceFor(lens, devices).isNull();
    }

    QDialog *open(SelfieCamera::Lens lens, const LiveCamera::Devices &devices, QWidget *parent,
                  std::function<void(const QImage &)> captured) override {
        const QCameraDevice device = deviceFor(lens, devices);
        // Nothing is shown and `captured` is never called; the null pointer is the only sign.
        if (device.isNull()) return nullptr;
        auto *window = new CameraWindow(device, parent, std::move(captured));
        // Returns without waiting for the person, so the result arrives later through `captured`
        // or the dialog's own signals.
        window->open();
        return window;
    }
};

}  // namespace

extern "C" Q_DECL_EXPORT void *melvora_module_interface() {
    static Module module;
    // Cast to the interface first, because the receiver gets a bare void pointer and can only cast
    // back to that same type. The static object is never handed over for deletion.
    return static_cast<CameraModule *>(&module);
}
