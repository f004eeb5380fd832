#include "platform/widgets/live_camera.h"

#include <QApplication>
#include <QCamera>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QLibrary>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWidget>

#include <qcoro/qcorosignal.h>

namespace {

// The preview window of one capture. Owns the camera, the session and the capture object, so
// closing it releases the device.
class CameraWindow : public QDialog {
public:
    CameraWindow(const QCameraDevice &device, QWidget *parent) : QDialog(parent), m_camera(device) {
        setObjectName(QStringLiteral("cameraWindow"));
        setWindowTitle(QStringLiteral("Máy ảnh"));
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
            m_shoot->setEnabled(false);
            m_capture.capture();
        });
        connect(&m_capture, &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
            m_shoot->setEnabled(ready);
            m_status->setVisible(!ready);
        });
        connect(&m_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage &frame) {
            m_frame = frame;
            accept();
        });
        connect(&m_capture, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString &text) {
            qDebug().noquote() << "[Camera] capture error: " + text;
            reject();
        });
        connect(&m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
            qDebug().noquote() << "[Camera] camera error: " + text;
            reject();
        });
        m_camera.start();
    }
    ~CameraWindow() override { m_camera.stop(); }

    const QImage &frame() const { return m_frame; }

private:
    QCamera m_camera;
    QMediaCaptureSession m_session;
    QImageCapture m_capture;
    QLabel *m_status;
    QPushButton *m_shoot;
    QImage m_frame;
};

}  // namespace

bool cameraPipelineAvailable() {
#if defined(Q_OS_LINUX)
    static const bool available = [] {
        QLibrary gst(QStringLiteral("gstreamer-1.0"), 0);
        if (!gst.load()) return true;  // Qt does not use GStreamer here
        using InitCheck = int (*)(int *, char ***, void **);
        using FactoryFind = void *(*)(const char *);
        using Unref = void (*)(void *);
        auto init = reinterpret_cast<InitCheck>(gst.resolve("gst_init_check"));
        auto find = reinterpret_cast<FactoryFind>(gst.resolve("gst_element_factory_find"));
        auto unref = reinterpret_cast<Unref>(gst.resolve("gst_object_unref"));
        if (!init || !find || !unref || !init(nullptr, nullptr, nullptr)) return false;
        for (const char *name : {"v4l2src", "videoconvert", "videoscale", "jpegenc", "appsink", "capsfilter", "queue", "tee"}) {
            void *factory = find(name);
            if (!factory) {
                qDebug().noquote() << QStringLiteral("[Camera] GStreamer element missing: ") + QLatin1String(name);
                return false;
            }
            unref(factory);
        }
        return true;
    }();
    return available;
#else
    return true;
#endif
}

LiveCamera::LiveCamera(Shot shot, Devices devices) : m_shot(shot), m_devices(std::move(devices)) {}

LiveCamera::~LiveCamera() {
    if (m_window) m_window->reject();
}

QList<QCameraDevice> LiveCamera::inputs() const { return m_devices.inputs ? m_devices.inputs() : QMediaDevices::videoInputs(); }

QCameraDevice LiveCamera::defaultInput() const {
    return m_devices.defaultInput ? m_devices.defaultInput() : QMediaDevices::defaultVideoInput();
}

QCameraDevice LiveCamera::choose(Lens lens, const QList<QCameraDevice> &inputs, const QCameraDevice &defaultInput) {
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

bool LiveCamera::available() const { return !choose(Lens::Default, inputs(), defaultInput()).isNull() && cameraPipelineAvailable(); }

QCoro::Task<std::optional<QByteArray>> LiveCamera::capture(Lens lens) {
    // A try that ran out of time still shows its window: it goes before another opens.
    if (m_window) m_window->reject();
    const QCameraDevice device = choose(lens, inputs(), defaultInput());
    if (device.isNull()) {
        qDebug().noquote() << "[Camera] no camera on this device";
        co_return std::nullopt;
    }
    if (!cameraPipelineAvailable()) co_return std::nullopt;
    auto *window = new CameraWindow(device, QApplication::activeWindow());
    m_window = window;
    QPointer<CameraWindow> guard(window);
    window->open();
    const int result = co_await qCoro(window, &QDialog::finished);
    if (!guard || result != QDialog::Accepted) co_return std::nullopt;
    const QByteArray bytes = frameToJpeg(guard->frame());
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return bytes;
}

std::shared_ptr<SelfieCamera> makeInstalledCamera(const QString &testImage, LiveCamera::Shot shot) {
    if (!testImage.isEmpty()) return std::make_shared<StoredImageCamera>(testImage, shot.maxWidth, shot.quality);
    return std::make_shared<LiveCamera>(shot);
}
