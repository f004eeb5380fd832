/*
 * Builds a one-page poster PDF in memory: fonts are loaded asynchronously first, then the page is
 * drawn in one synchronous go. generatePosterPdf refuses a blank link, awaits loadTheme and hands
 * the theme to renderPoster, which also works alone with a theme at hand. Drawing takes two
 * passes: the text blocks are measured, then placed with the leftover height shared out between
 * them. Both passes must therefore use the same fonts, texts and widths, or blocks would be cut or
 * collide.
 */
#include "modules/qr_order/services/qr_pdf_service.h"

#include <QBuffer>
#include <QDebug>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QStringList>

#include <qrcodegen/qrcodegen.hpp>

#include "core/utils/async_tools.h"

namespace {

// Page sizes in points, 1/72 inch: A5 is 148 mm wide, and 148 / 25.4 * 72 = 419.5276. The A5
// height equals the A4 width.
constexpr double kA5Width = 419.5276;
constexpr double kA5Height = 595.2756;
constexpr double kA4Width = 595.2756;
constexpr double kA4Height = 841.8898;

const QColor kFrameGrey(0x42, 0x42, 0x42);
const QColor kQrBoxGrey(0xBD, 0xBD, 0xBD);
const QColor kNoteGrey(0x9E, 0x9E, 0x9E);
const QColor kInk(0x1A, 0x1A, 0x1A);

struct PosterTexts {
    QString title;
    QStringList steps;
    // Empty when the poster has no note box; renderPoster then reserves no height for one.
    std::optional<QString> pickupNote;
};

PosterTexts textsOf(QrPosterKind kind) {
    if (kind == QrPosterKind::table)
        return {QStringLiteral("QUÉT MÃ QR ĐỂ GỌI MÓN"),
                {QStringLiteral("1. Quét mã QR bằng Camera hoặc Zalo"), QStringLiteral("2. Chọn số bàn của bạn và chọn món"),
                 QStringLiteral("3. Bấm Gửi đơn, nhân viên sẽ xác nhận")},
                std::nullopt};
    return {QStringLiteral("QUÉT MÃ QR GỌI MÓN TẠI QUẦY"),
            {QStringLiteral("1. Quét mã QR bằng Camera hoặc Zalo"), QStringLiteral("2. Chọn món và bấm Gửi đơn"),
             QStringLiteral("3. Thanh toán tại quầy, chờ gọi mã lấy món")},
            QStringLiteral("Sau khi gửi đơn, vui lòng giữ điện thoại để đọc mã lấy món (ví dụ Q01) tại quầy.")};
}

// The height of `text` set in `font` across `width`, wrapped at words.
double textHeight(QPainter &p, const QFont &font, const QString &text, double width) {
    // The height of 1e6 is a bound no poster text reaches, so only the width limits the layout.
    p.setFont(font);
    return p.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text).height();
}

// Leaves its font and the ink pen set on the painter, so an outline drawn afterwards must set its
// own pen first.
void drawText(QPainter &p, const QFont &font, const QString &text, const QRectF &box) {
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

void drawQr(QPainter &p, const QString &content, const QRectF &square) {
    // MEDIUM is the minimum error correction: the library raises the level when the code stays the
    // same size. Text too long for the largest QR code makes encodeText throw.
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeText(content.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = code.getSize();
    // Side of one module: a code of 29 modules in a 190 point square gives 190 / 29 = 6.55 points.
    const double m = square.width() / n;
    // The dark modules are gathered in one path and filled once. Filled one by one with
    // antialiasing, neighbours could show hairline gaps, which make a code harder to scan.
    QPainterPath path;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code.getModule(x, y)) path.addRect(QRectF(square.left() + x * m, square.top() + y * m, m, m));
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path, Qt::black);
}

}  // namespace

QString qrPosterKindName(QrPosterKind kind) {
    return kind == QrPosterKind::table ? QStringLiteral("table") : QStringLiteral("counter");
}

QFont QrPosterTheme::font(bool isBold, double pointSize) const {
    // A loaded face is used only when both are present, so a poster never mixes Noto Sans with the
    // default font. The bold face is a font of its own, hence setBold is needed only for the
    // fallback.
    const std::optional<PdfFontPtr> &face = isBold ? bold : regular;
    if (regular && bold && face && *face) return (*face)->font(pointSize);
    QFont f;
    f.setPointSizeF(pointSize);
    f.setBold(isBold);
    return f;
}

QCoro::Task<QrPosterTheme> QrPdfService::loadTheme(std::shared_ptr<const PdfFontLoader> fonts) {
    if (!fonts) fonts = std::make_shared<BundledPdfFontLoader>();
    QrPosterTheme theme;
    try {
        // The faces are awaited one after the other, each with its own limit, so the fallback can
        // take up to about 20 seconds. An empty result means the time ran out; it is thrown to
        // share the path of a failed load.
        QCoro::Task<std::optional<PdfFontPtr>> regularTask = withTimeout(fonts->loadRegular(), kFontLimit);
        std::optional<PdfFontPtr> regular = co_await regularTask;
        if (!regular) throw std::runtime_error("Noto Sans Regular: quá thời gian");
        QCoro::Task<std::optional<PdfFontPtr>> boldTask = withTimeout(fonts->loadBold(), kFontLimit);
        std::optional<PdfFontPtr> bold = co_await boldTask;
        if (!bold) throw std::runtime_error("Noto Sans Bold: quá thời gian");
        // Stored only once both have arrived, so the theme holds either two faces or none.
        theme.regular = std::move(regular);
        theme.bold = std::move(bold);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[QrPdfService] Không tải được font Noto, dùng font mặc định: ") +
                                  QString::fromUtf8(e.what());
        theme = {};
    }
    co_return theme;
}

QCoro::Task<QByteArray> QrPdfService::generatePosterPdf(bool isA4, QrPosterKind kind, QString qrUrl, QString storeName,
                                                        std::shared_ptr<const PdfFontLoader> fonts) {
    // Inside a coroutine this exception reaches the caller when the task is awaited, not at the
    // call itself.
    if (qrUrl.trimmed().isEmpty()) throw std::invalid_argument("qrUrl rỗng: không được tạo poster QR");
    QCoro::Task<QrPosterTheme> themeTask = loadTheme(std::move(fonts));
    const QrPosterTheme theme = co_await themeTask;
    co_return renderPoster(isA4, kind, qrUrl, storeName, theme);
}

QByteArray QrPdfService::renderPoster(bool isA4, QrPosterKind kind, const QString &qrUrl, const QString &storeName,
                                      const QrPosterTheme &theme) {
    const double width = isA4 ? kA4Width : kA5Width;
    const double height = isA4 ? kA4Height : kA5Height;
    // Scale of the layout: 1 on A5 and 595.2756 / 419.5276 = 1.419 on A4. Lengths and font sizes
    // are multiplied by it, while pen widths stay the same on both.
    const double s = width / kA5Width;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in this inner block so that they are destroyed before the
        // return. The painter goes first and finishes the document; until then the bytes are not a
        // complete PDF.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one unit of the painter is one point
        // ExactMatch keeps the given size instead of snapping to a similar standard one. With zero
        // margins the painter's origin is the corner of the sheet.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setTitle(QStringLiteral("qr-") + qrPosterKindName(kind));
        QPainter p(&writer);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, width, height), Qt::white);

        const QRectF frame(18 * s, 18 * s, width - 36 * s, height - 36 * s);
        p.setPen(QPen(kFrameGrey, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 12 * s, 12 * s);
        // On A5 this leaves 419.5 - 36 - 32 = 351.5 points of width for the content.
        const QRectF inner = frame.adjusted(16 * s, 16 * s, -16 * s, -16 * s);
        const double w = inner.width();

        const PosterTexts texts = textsOf(kind);
        // At 72 dpi a font's point size is also its size in painter units, so text scales together
        // with the boxes.
        const QFont titleFont = theme.font(true, 22 * s);
        const QFont stepFont = theme.font(false, 13 * s);
        const QFont noteFont = theme.font(true, 11 * s);
        const QFont nameFont = theme.font(true, 16 * s);
        const QString name = storeName.toUpper();

        const double qrSide = 190 * s;
        // Blank margin around the code, which scanners need to find it: 0.15 of the side is 28.5
        // points on A5, or 4.35 modules for a code of 29. The outer box is then 190 + 57 = 247
        // points.
        const double qrPad = 0.15 * qrSide;
        const double qrBox = qrSide + 2 * qrPad;
        const double titleH = textHeight(p, titleFont, texts.title, w);
        QList<double> stepHeights;
        double stepsH = 0;
        for (const QString &step : texts.steps) {
            stepHeights << textHeight(p, stepFont, step, w);
            // The 4 * s is the 2 * s drawn above and below each step further down; the two places
            // must agree.
            stepsH += stepHeights.last() + 4 * s;
        }
        // Width inside the note's 8 * s padding. It must match the box the note is drawn in, or
        // the text would wrap differently from what was measured.
        const double noteInnerW = w - 2 * 8 * s;
        const double noteTextH = texts.pickupNote ? textHeight(p, noteFont, *texts.pickupNote, noteInnerW) : 0;
        if (texts.pickupNote) stepsH += 8 * s + noteTextH + 2 * 8 * s;
        const double nameH = textHeight(p, nameFont, name, w);
        // Three gaps: title to code, code to steps, and steps to store name. The floor of zero
        // keeps blocks from being pulled over each other by a negative gap when the texts are
        // tall.
        const double gap = std::max(0.0, (inner.height() - titleH - qrBox - stepsH - nameH) / 3);

        double y = inner.top();
        drawText(p, titleFont, texts.title, QRectF(inner.left(), y, w, titleH));
        y += titleH + gap;

        const QRectF box(inner.center().x() - qrBox / 2, y, qrBox, qrBox);
        p.setPen(QPen(kQrBoxGrey, 1));
        p.setBrush(Qt::white);
        p.drawRect(box);
        drawQr(p, qrUrl, box.adjusted(qrPad, qrPad, -qrPad, -qrPad));
        y += qrBox + gap;

        for (int i = 0; i < texts.steps.size(); ++i) {
            y += 2 * s;
            drawText(p, stepFont, texts.steps.at(i), QRectF(inner.left(), y, w, stepHeights.at(i)));
            y += stepHeights.at(i) + 2 * s;
        }
        if (texts.pickupNote) {
            y += 8 * s;
            const QRectF noteBox(inner.left(), y, w, noteTextH + 2 * 8 * s);
            p.setPen(QPen(kNoteGrey, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(noteBox, 6 * s, 6 * s);
            drawText(p, noteFont, *texts.pickupNote, noteBox.adjusted(8 * s, 8 * s, -8 * s, -8 * s));
        }
        // Anchored to the bottom edge rather than to y, so the third gap is whatever remains above
        // it.
        drawText(p, nameFont, name, QRectF(inner.left(), inner.bottom() - nameH, w, nameH));
    }
    return bytes;
}
