// A picked picture made ready as a phone's picker would: wide ones scaled to the width, JPEGs
// written again at the quality, everything else left alone.
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/image_picker.h"

class TestPickedImageLimit : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The format is passed explicitly, so the bytes follow the data row and not the file's
    // extension. Quality 95 lies above the 80 that limits() asks for, and the folder lives as long
    // as the test object.
    QString picture(const QString &name, QSize size, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x44, 0x88, 0xCC));
        const QString path = m_dir.filePath(name);
        image.save(path, format, 95);
        return path;
    }

private slots:
    void limits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QSize>("result");
        // Halving 2400 to the 1200 limit halves the height too, 1800 to 900.
        QTest::newRow("wide PNG scaled, as JPEG") << "wide.png" << QSize(2400, 1800) << QByteArray("PNG") << true << QSize(1200, 900);
        QTest::newRow("small PNG kept") << "small.png" << QSize(800, 600) << QByteArray("PNG") << false << QSize(800, 600);
        QTest::newRow("small JPEG at the quality") << "small.jpg" << QSize(640, 480) << QByteArray("JPG") << true << QSize(640, 480);
        // A width equal to the limit is not too wide: only pictures beyond 1200 are scaled.
        QTest::newRow("exactly the width") << "edge.png" << QSize(1200, 10) << QByteArray("PNG") << false << QSize(1200, 10);
    }
    void limits() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(bool, rewritten);
        QFETCH(QSize, result);
        QVERIFY(m_dir.isValid());
        const PickedFile picked{picture(name, size, format.constData()), name};
        const PickedFile ready = limitPickedImage(picked, 1200, 80);
        // The path tells the two outcomes apart: a kept picture comes back under its own path, a
        // rewritten one under another.
        QCOMPARE(ready.path != picked.path, rewritten);
        QImageReader reader(ready.path);
        QCOMPARE(reader.size(), result);
        if (rewritten) {
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QVERIFY(ready.name.endsWith(".jpg"));
            // The rewritten file is the test's to delete, since m_dir clears only what lies in its
            // own folder.
            QFile::remove(ready.path);
        }
    }

    void notAPictureIsKept() {
        const QString path = m_dir.filePath("ghi-chu.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("không phải ảnh");
        file.close();
        const PickedFile picked{path, "ghi-chu.txt"};
        // Comparing the whole PickedFile also checks that the name was left alone.
        QCOMPARE(limitPickedImage(picked, 1200, 80), picked);
    }
};

QTEST_GUILESS_MAIN(TestPickedImageLimit)
#include "test_picked_image_limit.moc"
