#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// A live picture of the person at the device for a clock-in: never a stored picture of theirs.
// Answers the JPEG bytes, or none when the person cancels or no camera answers.
class SelfieCamera {
public:
    enum class Lens { Front, Default };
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
    explicit StoredImageCamera(QString imagePath) : m_path(std::move(imagePath)) {}
    QCoro::Task<std::optional<QByteArray>> capture(Lens lens) override;

private:
    QString m_path;
};
