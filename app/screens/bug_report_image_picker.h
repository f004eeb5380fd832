#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

enum class BugReportImageSource { Camera, Gallery };

// Where the feedback form's screenshot comes from. The platform picker answers the path of the
// chosen image, nullopt for a cancel, and throws when it cannot pick (no camera, say).
class BugReportImagePicker {
public:
    BugReportImagePicker() = delete;

    using Picker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, BugReportImageSource source)>;

    // The desktop has no camera here: the camera throws; the gallery is the system's file dialog.
    static QCoro::Task<std::optional<QString>> pick(QWidget *parent, BugReportImageSource source);
    // Tests put their own picker in; an empty one restores the platform's.
    static void setPicker(Picker picker);

    static constexpr int kMaxSide = 1280;
    static constexpr int kQuality = 75;
    // Writes `imagePath` as a JPEG of at most 1280 x 1280 (the aspect kept, never enlarged) at
    // quality 75 to `targetPath`. Throws AppException when the image cannot be read or written.
    static void writeScaledJpeg(const QString &imagePath, const QString &targetPath);
};
