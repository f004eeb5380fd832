/*
 * Takes a picture with the PC's camera through the separately loaded camera module. A capture
 * checks for the module, a camera and a working media pipeline in that order, then opens the
 * module's window and waits for it to finish. The frame arrives through a callback and is turned
 * into a JPEG after the window is accepted.
 */
#include "platform/widgets/live_camera.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QLibrary>

#include <qcoro/qcorosignal.h>

#include "platform/lazy_module.h"
#include "platform/widgets/camera_module.h"

// The answer is worked out on the first call and kept for the process. GStreamer is looked up by
// symbol at run time, so the program itself does not link to it.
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
            // The lookup returns a reference of its own, which has to be given back.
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
    // Rejecting the window ends a capture still waiting on it with no picture.
    if (m_window) m_window->reject();
}

CameraModule *CameraModule::get() { return lazyModule<CameraModule>("mv_module_camera"); }

bool LiveCamera::available() const {
    CameraModule *module = CameraModule::get();
    return module && module->hasCamera(Lens::Default, m_devices) && cameraPipelineAvailable();
}

QCoro::Task<std::optional<QByteArray>> LiveCamera::capture(Lens lens) {
    // A try that ran out of time still shows its window: it goes before another opens.
    if (m_window) m_window->reject();
    CameraModule *module = CameraModule::get();
    if (!module || !module->hasCamera(lens, m_devices)) {
        qDebug().noquote() << "[Camera] no camera on this device";
        co_return std::nullopt;
    }
    if (!cameraPipelineAvailable()) co_return std::nullopt;
    // Copied before the wait, so the width and quality do not depend on this object afterwards.
    const Shot shot = m_shot;
    // Shared with the callback, which the window may keep longer than this coroutine runs.
    auto frame = std::make_shared<QImage>();
    QDialog *window = module->open(lens, m_devices, QApplication::activeWindow(), [frame](const QImage &f) { *frame = f; });
    if (!window) co_return std::nullopt;
    m_window = window;
    QPointer<QDialog> guard(window);
    const int result = co_await qCoro(window, &QDialog::finished);
    if (!guard || result != QDialog::Accepted) co_return std::nullopt;
    const QByteArray bytes = toJpeg(*frame, shot.maxWidth, shot.quality);
    // An empty encoding counts as no picture, so an answer that holds a value also holds bytes.
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return bytes;
}

std::shared_ptr<SelfieCamera> makeInstalledCamera(const QString &testImage, LiveCamera::Shot shot) {
    // A named test picture wins over the live camera, whether or not the PC has one.
    if (!testImage.isEmpty()) return std::make_shared<StoredImageCamera>(testImage, shot.maxWidth, shot.quality);
    return std::make_shared<LiveCamera>(shot);
}
