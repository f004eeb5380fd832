/*
 * Turns a picture into a stored object and answers its public address. Both upload entry points
 * end in upload(), which runs prepareForUpload() first, so a PNG or WebP may well be stored as
 * JPEG. The declared content type therefore counts only when the original bytes are kept.
 * Uploading and deleting each read the Authorization header again from the client, so no token is
 * held here between calls.
 */
#include "core/services/product_image_service.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <QUuid>
#include <cmath>

#include "core/services/storage_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"

namespace {

constexpr int kLongestSide = 1024;
constexpr int kJpegQuality = 80;
constexpr int kPickQuality = 85;

// The extension is whatever follows the last slash of the type, so kept "image/jpeg" bytes are
// named ".jpeg" while re-encoded ones are named ".jpg".
PreparedUpload keep(const QByteArray &bytes, const QString &contentType) {
    return {bytes, contentType.section(QLatin1Char('/'), -1), contentType};
}

// Scales one side by the ratio that brings the longest to 1024: for 4000 x 3000 the sides become
// 1024 and 3000 * 1024 / 4000 = 768.
int scaledSide(int side, int longest) {
    return int(std::lround(double(side) * kLongestSide / double(longest)));
}

}  // namespace

ProductImageService::ProductImageService(SupabaseClient &client, ImagePicker *picker, std::function<QString()> uuid)
    : m_client(client), m_picker(picker), m_uuid(std::move(uuid)) {
    // From here on m_uuid is callable, which is why upload() calls it without a test.
    if (!m_uuid) m_uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

QCoro::Task<std::optional<PickedFile>> ProductImageService::pickFromCamera() {
    if (!m_picker) co_return std::nullopt;
    co_return co_await m_picker->pickImage(ImagePicker::Source::Camera, kPickQuality);
}

QCoro::Task<std::optional<PickedFile>> ProductImageService::pickFromGallery() {
    if (!m_picker) co_return std::nullopt;
    co_return co_await m_picker->pickImage(ImagePicker::Source::Gallery, kPickQuality);
}

std::pair<QString, QString> ProductImageService::extensionAndTypeOf(const QString &fileName) {
    const QString name = fileName.toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QStringLiteral("jpg") : name.mid(dot + 1);
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return {extension, QStringLiteral("image/jpeg")};
    if (extension == QLatin1String("webp")) return {extension, QStringLiteral("image/webp")};
    return {extension, QStringLiteral("image/png")};
}

QCoro::Task<QString> ProductImageService::uploadFile(PickedFile file) {
    const std::optional<QByteArray> bytes = file.readBytes();
    // An unreadable file ends here, before anything is sent. The type below comes from the file
    // name, not from the bytes.
    if (!bytes) throw AppException(QStringLiteral("Không đọc được tệp ảnh ") + file.name);
    const QString contentType = extensionAndTypeOf(file.name).second;
    co_return co_await upload(*bytes, contentType);
}

QCoro::Task<QString> ProductImageService::uploadBytes(QByteArray bytes) {
    const QString contentType = QStringLiteral("image/png");
    co_return co_await upload(std::move(bytes), contentType);
}

PreparedUpload ProductImageService::prepareForUpload(const QByteArray &bytes, const QString &contentType) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return keep(bytes, contentType);
    QImageReader reader(&buffer);
    // The orientation mark is applied, so the stored pixels are upright without it.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return keep(bytes, contentType);

    bool resized = false;
    const int longest = qMax(image.width(), image.height());
    // Pictures of exactly 1024 pixels or less are never enlarged.
    if (longest > kLongestSide) {
        image = image.scaled(scaledSide(image.width(), longest), scaledSide(image.height(), longest), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        resized = true;
    }
    // JPEG has no alpha channel, so transparent areas are laid over white first; otherwise their
    // colour would be left to the encoder.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "JPG", kJpegQuality) || jpeg.isEmpty())
        return keep(bytes, contentType);
    // A resized picture is taken even if its JPEG came out larger, because the size limit matters
    // more than the bytes. An 800-pixel PNG of 200 kB whose JPEG takes 250 kB stays the PNG it
    // was.
    if (jpeg.size() < bytes.size() || resized) return {jpeg, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    return keep(bytes, contentType);
}

QCoro::Task<QString> ProductImageService::upload(QByteArray bytes, QString contentType) {
    const PreparedUpload prepared = prepareForUpload(bytes, contentType);
    // The extension comes from the prepared bytes, so the name agrees with the content type sent
    // beside it.
    const QString name = m_uuid() + QLatin1Char('.') + prepared.extension;
    StorageBucket bucket = m_client.storage().from(kBucket);
    // Writes need the store's token, which the table interface carries.
    const QString authorization = m_client.restHeader(QStringLiteral("Authorization"));
    if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
    const QString cacheControl = QStringLiteral("3600");
    co_await bucket.upload(name, prepared.bytes, prepared.contentType, false, cacheControl);
    co_return bucket.getPublicUrl(name);
}

QCoro::Task<> ProductImageService::deleteByUrl(QString publicUrl) {
    try {
        const QUrl url(publicUrl, QUrl::StrictMode);
        // The query is not part of the path: "/a/b/x.jpg?v=2" gives "x.jpg". A path ending in a
        // slash gives an empty name, and nothing is removed.
        const QString name = url.path().section(QLatin1Char('/'), -1);
        if (!url.isValid() || name.isEmpty()) co_return;
        StorageBucket bucket = m_client.storage().from(kBucket);
        const QString authorization = m_client.restHeader(QStringLiteral("Authorization"));
        if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
        const QStringList names{name};
        co_await bucket.remove(names);
    } catch (...) {
    }
}
