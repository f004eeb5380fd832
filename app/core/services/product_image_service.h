#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/image_picker.h"

class SupabaseClient;

// The bytes to store, their extension (no dot) and content type.
struct PreparedUpload {
    QByteArray bytes;
    QString extension;
    QString contentType;
    bool operator==(const PreparedUpload &) const = default;
};

// Product pictures: picked from the camera or the library, made upright, at most 1024 pixels on
// their longest side and JPEG where that helps, stored in the public bucket "product-images"
// under a new name, and deleted again by their public address.
class ProductImageService {
public:
    static inline const QString kBucket = QStringLiteral("product-images");

    // Without a picker nothing can be picked (the pick answers none); without a generator names
    // are random version-4 UUIDs.
    ProductImageService(SupabaseClient &client, ImagePicker *picker, std::function<QString()> uuid = {});

    QCoro::Task<std::optional<PickedFile>> pickFromCamera();
    QCoro::Task<std::optional<PickedFile>> pickFromGallery();

    // Answer the public address of the stored picture; a failed store reaches the caller.
    QCoro::Task<QString> uploadFile(PickedFile file);
    QCoro::Task<QString> uploadBytes(QByteArray bytes);

    // Never fails: what cannot be decoded, resized or encoded is kept as it came, with the
    // extension of its content type.
    static PreparedUpload prepareForUpload(const QByteArray &bytes, const QString &contentType);
    // "image/jpeg" for jpg and jpeg, "image/webp" for webp, "image/png" for anything else (the
    // name compared in lower case); the extension is what follows the last dot, else "jpg".
    static std::pair<QString, QString> extensionAndTypeOf(const QString &fileName);

    // Removes the object named by the address's last path segment; every failure is ignored.
    QCoro::Task<> deleteByUrl(QString publicUrl);

private:
    QCoro::Task<QString> upload(QByteArray bytes, QString contentType);

    SupabaseClient &m_client;
    ImagePicker *m_picker;
    std::function<QString()> m_uuid;
};
