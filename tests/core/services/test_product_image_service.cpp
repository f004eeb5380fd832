/*
 * Checks how ProductImageService prepares, names, stores, deletes and picks product images. The
 * preparation and file-name tests call static functions on bytes made here: encode,
 * withOrientation and noisy build the input, and decode turns the result back into pixels. The
 * upload, delete and pick tests run the service's coroutines against two doubles, so neither a
 * network nor a platform picker takes part. StorageDouble keeps the requests it gets and
 * ScriptedPicker the questions it was asked, and the tests compare those records with what the
 * service answered.
 */
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "core/services/product_image_service.h"
#include "core/services/supabase_client.h"
#include "tests/support/http/task_outcome.h"

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(PreparedUpload)

namespace {

// The base has a path of its own, so the address checks also show that "/supabase" survives when
// the storage path is appended.
const QString kBase = QStringLiteral("http://127.0.0.1:54321/supabase");

// Answers every storage request as the service does and keeps it; or fails every one.
class StorageDouble : public HttpClient {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Recorded before the failure check, so a request that ends in an exception is kept as
        // well.
        requests << request;
        // Thrown inside a coroutine, the exception is stored in the task and reaches the service
        // when it awaits the result.
        if (fail) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
        HttpResponse r;
        r.statusCode = status;
        r.body = status == 200 ? QByteArray(R"({"Key":"product-images/x"})") : QByteArray(R"({"message":"forbidden"})");
        r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        co_return r;
    }
    QList<HttpRequest> requests;
    // True means no answer at all, as with a dead connection; status below instead shapes an
    // answer that does arrive.
    bool fail = false;
    int status = 200;
};

class ScriptedPicker : public ImagePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickImage(Source source, int quality) override {
        asked << qMakePair(source, quality);
        co_return answer;
    }
    QList<QPair<Source, int>> asked;
    // Empty until a test sets it, and an empty answer stands for a pick the person cancelled.
    std::optional<PickedFile> answer;
};

// A quality of -1 leaves the choice to Qt's default for the format. The buffer writes straight
// into out, so the bytes are there once save returns.
QByteArray encode(const QImage &image, const char *format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

// A JPEG carrying an EXIF orientation mark: an APP1 segment with one IFD entry (tag 0x0112).
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation) {
    // The explicit lengths here and below are needed because the literals contain zero bytes, at
    // which a plain C string would end. "II" announces little-endian order, and the 8 is the
    // offset of the entry table, right behind this header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                                              // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);                            // orientation, SHORT, 1
    // Low byte first, to match the little-endian header: 6 becomes 06 00.
    tiff += char(orientation & 0xff);
    tiff += char(orientation >> 8);
    tiff += QByteArray("\0\0\0\0\0\0", 6);                                        // value padding, no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker. Here tiff is 8 + 2 + 8 +
    // 2 + 6 = 26 bytes, payload 32 and length 34.
    const int length = payload.size() + 2;
    QByteArray app1("\xff\xe1", 2);
    // JPEG lengths are big-endian, unlike the TIFF part, so 34 is written as 00 22.
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    // The first two bytes are the start-of-image marker, which must stay in front; the new segment
    // goes directly behind it.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Auto-transform is off by default in QImageReader; with it on, an orientation mark is applied and
// the size is the one a viewer sees. Bytes that cannot be read give a null image. The data is set
// before open because QBuffer ignores setData while it is open.
QImage decode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

// A photo-like picture: noise compresses badly in PNG and well in JPEG.
QImage noisy(int w, int h, bool alpha) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A fixed seed gives the same picture on each run, so the size comparison between PNG and JPEG
    // cannot vary.
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Shades run from 100 to 139, so a pixel is for example (100, 50, 150). With alpha,
            // the left half is fully transparent yet keeps these colours underneath: dropping the
            // alpha without painting white behind it would leave them visible and fail the test
            // for white.
            const int shade = 100 + int(random.bounded(40));
            image.setPixel(x, y, qRgba(shade, shade / 2, 200 - shade / 2, alpha && x < w / 2 ? 0 : 255));
        }
    return image;
}

}  // namespace

class TestProductImageService : public QObject {
    Q_OBJECT

private slots:
    void quarterTurnedPhotoIsStoredUprightAndSmaller() {
        // Stored sideways: 4000 wide, 3000 high, red in the stored top-left corner; the mark says
        // "turn a quarter clockwise to show".
        QImage stored(4000, 3000, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        // The temporary painter is destroyed at the end of the statement, which ends the painting
        // before the image is encoded.
        QPainter(&stored).fillRect(0, 0, 400, 400, Qt::red);
        const QByteArray photo = withOrientation(encode(stored, "JPG", 90), 6);
        // Checks the helper first: if the mark were not honoured, the size would still be 4000 x
        // 3000 and the checks below would prove nothing.
        QCOMPARE(decode(photo).size(), QSize(3000, 4000));

        const PreparedUpload prepared = ProductImageService::prepareForUpload(photo, QStringLiteral("image/jpeg"));
        QCOMPARE(prepared.extension, QString("jpg"));
        QCOMPARE(prepared.contentType, QString("image/jpeg"));
        const QImage upright = decode(prepared.bytes);
        // The long side goes from 4000 to 1024, a factor of 0.256, and 3000 * 0.256 = 768. The red
        // square shrinks to about 102 pixels, so (760, 8) lies well inside it. The colour limits
        // are loose because JPEG is lossy.
        QCOMPARE(upright.size(), QSize(768, 1024));
        // The stored top-left is shown top-right after the turn.
        QVERIFY(qRed(upright.pixel(760, 8)) > 200 && qBlue(upright.pixel(760, 8)) < 60);
        // The shown top-left was the stored bottom-left, which is blue; a picture left unturned or
        // turned the other way would fail one of the two colour checks.
        QVERIFY(qBlue(upright.pixel(8, 8)) > 200);
    }

    void transparentPng_data() {
        QTest::addColumn<bool>("photoLike");
        QTest::newRow("its JPEG is smaller: JPEG with white") << true;
        QTest::newRow("its JPEG is not smaller: kept") << false;
    }
    void transparentPng() {
        QFETCH(bool, photoLike);
        // The other picture is two flat areas, which PNG packs so tightly that a JPEG gains
        // nothing.
        QImage image = photoLike ? noisy(600, 400, true) : QImage(600, 400, QImage::Format_ARGB32);
        if (!photoLike) {
            image.fill(Qt::transparent);
            QPainter(&image).fillRect(300, 0, 300, 400, QColor(0, 128, 0));
        }
        const QByteArray png = encode(image, "PNG");
        const PreparedUpload prepared = ProductImageService::prepareForUpload(png, QStringLiteral("image/png"));
        if (!photoLike) {
            // Kept means the very same bytes, not a PNG encoded anew.
            QCOMPARE(prepared, (PreparedUpload{png, "png", "image/png"}));
            return;
        }
        QVERIFY(prepared.bytes.size() < png.size());
        QCOMPARE(prepared.extension, QString("jpg"));
        const QImage stored = decode(prepared.bytes);
        QCOMPARE(stored.size(), QSize(600, 400));
        // x = 100 lies in the transparent half, which ends at 300. White may come back slightly
        // darker from JPEG, hence 245 and not 255.
        const QRgb wasTransparent = stored.pixel(100, 200);
        QVERIFY(qRed(wasTransparent) > 245 && qGreen(wasTransparent) > 245 && qBlue(wasTransparent) > 245);
    }

    void whatCannotBeDecodedIsKept_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("extension");
        QTest::newRow("text as webp") << QByteArray("không phải ảnh") << "image/webp" << "webp";
        // The literal is split because the "f" of "ftyp" would otherwise be read as a further hex
        // digit of \x18. The length of 12 keeps the leading zero bytes.
        QTest::newRow("HEIC labelled png") << QByteArray("\0\0\0\x18" "ftypheic", 12) << "image/png" << "png";
        QTest::newRow("empty") << QByteArray() << "image/jpeg" << "jpeg";
        // Forty bytes still begin like a JPEG but hold too little to give a picture. The expected
        // extension follows the content type, hence "jpeg" where a converted picture gets "jpg".
        QTest::newRow("cut JPEG") << encode(noisy(64, 64, false), "JPG").left(40) << "image/jpeg" << "jpeg";
    }
    void whatCannotBeDecodedIsKept() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contentType);
        QFETCH(QString, extension);
        QCOMPARE(ProductImageService::prepareForUpload(bytes, contentType), (PreparedUpload{bytes, extension, contentType}));
    }

    // The extension is what follows the last dot, in lower case. An extension such as heic keeps
    // its name but gets image/png, and a name without a dot counts as jpg.
    void contentTypeOfAFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper-case JPEG") << "IMG_0001.JPEG" << "jpeg" << "image/jpeg";
        QTest::newRow("jpg") << "a.b.jpg" << "jpg" << "image/jpeg";
        QTest::newRow("webp") << "x.WebP" << "webp" << "image/webp";
        QTest::newRow("HEIC") << "IMG_0002.HEIC" << "heic" << "image/png";
        QTest::newRow("no dot") << "photo" << "jpg" << "image/jpeg";
    }
    void contentTypeOfAFileName() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, type);
        QCOMPARE(ProductImageService::extensionAndTypeOf(name), qMakePair(extension, type));
    }

    void uploadStoresUnderANewNameAndAnswersThePublicAddress() {
        auto http = std::make_shared<StorageDouble>();
        SupabaseClient client(kBase, QStringLiteral("anon"), http);
        client.setAuthorizationBearer(QStringLiteral("store-token"));
        ScriptedPicker picker;
        // A fixed id in place of a random one makes the stored name predictable.
        ProductImageService service(client, &picker, [] { return QStringLiteral("11111111-2222-4333-8444-555555555555"); });
        QTemporaryDir dir;
        const QString path = dir.filePath("IMG_7.HEIC");
        {
            // The inner scope closes the file, so its bytes are on disk before the service reads
            // them.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("heic bytes");
        }
        auto done = startTask(service.uploadFile(PickedFile{path, "IMG_7.HEIC"}));
        QVERIFY(waitDone(done));
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        // The text in the file is no picture, so it goes up unchanged as image/png, and the object
        // is named .png although the file was .HEIC. The answered address has "/public/" in it;
        // the request path below does not.
        QCOMPARE(*done->value, kBase + "/storage/v1/object/public/product-images/11111111-2222-4333-8444-555555555555.png");
        const HttpRequest &r = http->requests.first();
        QCOMPARE(r.url.path(), QString("/supabase/storage/v1/object/product-images/11111111-2222-4333-8444-555555555555.png"));
        // Asks storage to refuse, not overwrite, if the name is already taken.
        QCOMPARE(r.headers.value("x-upsert"), QString("false"));
        QCOMPARE(r.headers.value("Authorization"), QString("Bearer store-token"));
        QVERIFY(r.body.contains("Content-Type: image/png\r\n\r\nheic bytes\r\n"));
        QVERIFY(r.body.contains("name=\"cacheControl\"\r\n\r\n3600\r\n"));

        // Downloaded bytes go up as PNG when nothing better comes of them.
        auto bytes = startTask(service.uploadBytes("plain"));
        QVERIFY(waitDone(bytes));
        QVERIFY(bytes->value->endsWith(".png"));
    }

    void aFailedUploadReachesTheCaller() {
        auto http = std::make_shared<StorageDouble>();
        http->status = 403;
        SupabaseClient client(kBase, QStringLiteral("anon"), http);
        // No picker is needed here: uploading bytes does not ask it.
        ProductImageService service(client, nullptr);
        auto done = startTask(service.uploadBytes("x"));
        QVERIFY(waitDone(done));
        QVERIFY(done->error);
    }

    void deleteByUrlRemovesTheNamedObjectAndNeverFails() {
        auto http = std::make_shared<StorageDouble>();
        SupabaseClient client(kBase, QStringLiteral("anon"), http);
        ProductImageService service(client, nullptr);
        // The "?v=1" belongs to the address and not to the object, so the name sent must be
        // "abc.jpg" without it.
        auto done = startTask(service.deleteByUrl(kBase + "/storage/v1/object/public/product-images/abc.jpg?v=1"));
        QVERIFY(waitDone(done));
        QCOMPARE(http->requests.size(), 1);
        QCOMPARE(http->requests.first().method, QByteArray("DELETE"));
        QCOMPARE(QJsonDocument::fromJson(http->requests.first().body).object().value("prefixes").toArray(),
                 QJsonArray{"abc.jpg"});
        // Text that is no address, an empty one, and one that names no object: they end without an
        // error, and the unchanged request count below shows that nothing was sent for them.
        for (const QString &bad : {QString("không phải địa chỉ %%"), QString(), kBase + "/"}) {
            auto ignored = startTask(service.deleteByUrl(bad));
            QVERIFY(waitDone(ignored));
            QVERIFY(!ignored->error);
        }
        QCOMPARE(http->requests.size(), 1);
        // From here the transport itself throws, and the delete must still end without an error.
        http->fail = true;
        auto failed = startTask(service.deleteByUrl(kBase + "/storage/v1/object/public/product-images/abc.jpg"));
        QVERIFY(waitDone(failed));
        QVERIFY(!failed->error);
    }

    void picksAskThePlatformWithQuality85() {
        auto http = std::make_shared<StorageDouble>();
        SupabaseClient client(kBase, QStringLiteral("anon"), http);
        ScriptedPicker picker;
        ProductImageService service(client, &picker);
        auto cancelled = startTask(service.pickFromCamera());
        QVERIFY(waitDone(cancelled));
        // The picker's answer is still empty, so a cancelled pick comes out as an empty optional
        // and not as an error.
        QCOMPARE(*cancelled->value, std::optional<PickedFile>());
        picker.answer = PickedFile{"/tmp/a.jpg", "a.jpg"};
        auto picked = startTask(service.pickFromGallery());
        QVERIFY(waitDone(picked));
        QCOMPARE((*picked->value)->name, QString("a.jpg"));
        QCOMPARE(picker.asked, (QList<QPair<ImagePicker::Source, int>>{{ImagePicker::Source::Camera, 85},
                                                                       {ImagePicker::Source::Gallery, 85}}));
    }
};

// The Q_OBJECT class is defined in a .cpp, so the code moc generates for it has to be included
// below.
QTEST_MAIN(TestProductImageService)
#include "test_product_image_service.moc"
