#pragma once

// A PDF as a reader sees it: opened with Qt PDF, its text, its page size in points, its first
// page as pixels, and the QR codes zbar reads off those pixels.

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QStringList>
#include <memory>
#include <utility>

#include <zbar.h>

class RenderedPdf {
public:
    explicit RenderedPdf(const QByteArray &pdf) : m_bytes(pdf), m_buffer(&m_bytes) {
        m_buffer.open(QIODevice::ReadOnly);
        m_doc.load(&m_buffer);
    }

    bool ok() const { return m_doc.status() == QPdfDocument::Status::Ready; }
    int pages() const { return m_doc.pageCount(); }
    QSizeF pageSize() const { return m_doc.pagePointSize(0); }
    QString text() const { return m_doc.getAllText(0).text(); }

    // The first page at `pixelsPerPt` on white.
    QImage image(double pixelsPerPt = 4) const {
        const QSizeF pt = pageSize();
        const QSize px(qRound(pt.width() * pixelsPerPt), qRound(pt.height() * pixelsPerPt));
        QImage page = m_doc.render(0, px);
        QImage out(page.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, page);
        return out;
    }

    // Pixels close to `color` on the first page.
    int pixelsNear(const QColor &color, int tolerance = 40) const {
        const QImage img = image(2);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (isNear(img.pixelColor(x, y), color, tolerance)) ++n;
            }
        return n;
    }

    // Where `needle` stands on the first page, in points; empty when the page does not hold it.
    QRectF textBounds(const QString &needle) const {
        const int at = text().indexOf(needle);
        if (at < 0) return {};
        return m_doc.getSelectionAtIndex(0, at, int(needle.size())).boundingRectangle();
    }

    // The smallest box around the pixels close to `color` on the first page, in points, and how
    // many of its pixels are of that colour (0 to 1); an empty box when there are none.
    std::pair<QRectF, double> areaNear(const QColor &color, int tolerance = 40) const {
        constexpr double ppp = 2;
        const QImage img = image(ppp);
        QRect box;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (isNear(img.pixelColor(x, y), color, tolerance)) {
                    box |= QRect(x, y, 1, 1);
                    ++n;
                }
            }
        if (box.isEmpty()) return {QRectF(), 0.0};
        const QRectF points(box.x() / ppp, box.y() / ppp, box.width() / ppp, box.height() / ppp);
        return {points, double(n) / (double(box.width()) * box.height())};
    }

    QStringList qrCodes() const {
        const QImage gray = image(4).convertToFormat(QImage::Format_Grayscale8);
        QByteArray raw;
        raw.reserve(gray.width() * gray.height());
        for (int y = 0; y < gray.height(); ++y)
            raw.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
        zbar::ImageScanner scanner;
        scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
        zbar::Image zimage(unsigned(gray.width()), unsigned(gray.height()), "Y800", raw.constData(),
                           static_cast<unsigned long>(raw.size()));
        scanner.scan(zimage);
        QStringList out;
        for (auto s = zimage.symbol_begin(); s != zimage.symbol_end(); ++s)
            out << QString::fromStdString(s->get_data());
        zimage.set_data(nullptr, 0);
        return out;
    }

    // Leaves the page as build/screens/<name>.png and answers the file.
    QString save(const QString &name) const {
        QString dir = qEnvironmentVariable("MELVORA_SCREENS_DIR");
        if (dir.isEmpty()) dir = QStringLiteral("build/screens");
        QDir().mkpath(dir);
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        return image(4).save(file, "PNG") ? file : QString();
    }

private:
    static bool isNear(const QColor &c, const QColor &color, int tolerance) {
        return std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
               std::abs(c.blue() - color.blue()) <= tolerance;
    }

    QByteArray m_bytes;
    QBuffer m_buffer;
    mutable QPdfDocument m_doc;
};
