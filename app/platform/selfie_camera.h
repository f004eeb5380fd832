#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// A live picture from the device's camera (a clock-in selfie, a checklist's proof photo): never a
// stored picture of the person's. Answers the JPEG bytes, or none when the person cancels or no
// camera answers.
class SelfieCamera {
public:
    // The lens asked for first; a device without it uses its default camera.
    enum class Lens { Front, Rear, Default };
    static constexpr int kMaxWidth = 600;
    static constexpr int kJpegQuality = 50;

    virtual ~SelfieCamera() = default;
    virtual QCoro::Task<std::optional<QByteArray>> capture(Lens lens) = 0;

    // At most `maxWidth` pixels wide (never enlarged), as a JPEG of `quality`.
    static QByteArray toJpeg(const QImage &image, int maxWidth = kMaxWidth, int quality = kJpegQuality);
};

// For development machines without a camera: the image an installation setting names, shrunk
// and re-encoded as a capture would be. Shipped settings name none, so this answers none there.
class StoredImageCamera : public SelfieCamera {
public:
    explicit StoredImageCamera(QString imagePath, int maxWidth = kMaxWidth, int quality = kJpegQuality)
        : m_path(std::move(imagePath)), m_maxWidth(maxWidth), m_quality(quality) {}
    QCoro::Task<std::optional<QByteArray>> capture(Lens lens) override;

private:
    QString m_path;
    int m_maxWidth;
    int m_quality;
};
