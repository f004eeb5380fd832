#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/fonts/bill_fonts.h"

// Which channel a poster is for: the shared table code, or the counter's take-away code.
enum class QrPosterKind { table, counter };

// "table" or "counter": the poster's file and job name is "qr-<name>.pdf".
QString qrPosterKindName(QrPosterKind kind);

// The faces a poster is set in: Noto Sans when both faces come in time, else the default font.
struct QrPosterTheme {
    std::optional<PdfFontPtr> regular;
    std::optional<PdfFontPtr> bold;
    QFont font(bool bold, double pointSize) const;
};

// One-page posters that guests scan to reach the ordering page, on A5 or A4 with the same layout
// scaled by page width / A5 width.
class QrPdfService {
public:
    QrPdfService() = delete;

    // Each face gets this long; a face that does not come in time leaves the default font.
    static constexpr std::chrono::seconds kFontLimit{10};

    // Fails with std::invalid_argument ("qrUrl rỗng: không được tạo poster QR") for a blank link,
    // before anything else. `fonts` defaults to the bundled faces.
    static QCoro::Task<QByteArray> generatePosterPdf(bool isA4, QrPosterKind kind, QString qrUrl, QString storeName,
                                                     std::shared_ptr<const PdfFontLoader> fonts = {});
    static QCoro::Task<QrPosterTheme> loadTheme(std::shared_ptr<const PdfFontLoader> fonts);
    // The drawing itself, with the faces already at hand.
    static QByteArray renderPoster(bool isA4, QrPosterKind kind, const QString &qrUrl, const QString &storeName,
                                   const QrPosterTheme &theme);
};
