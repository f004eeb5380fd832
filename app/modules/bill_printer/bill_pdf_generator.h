#pragma once

#include <QByteArray>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/print_services.h"
#include "modules/bill_printer/utils/pdf_layout.h"

// The PDFs of the printing engine. So far: the receipt, laid out by the store's template.
class BillPdfGenerator {
public:
    BillPdfGenerator() = delete;

    static const PdfFontLoader &fontLoader();
    // The semi-bold face for a soft-bold station; absent when it cannot be had.
    static QCoro::Task<std::optional<PdfFontPtr>> softBoldFont();

    // The receipt of `bill` from the current store's template, on one roll page `paperWidthMm`
    // wide (else the template's paper). Fails only when a face cannot be had.
    static QCoro::Task<QByteArray> generateReceipt(PrintServices services, BillData bill,
                                                   std::optional<PdfFontPtr> boldFont = std::nullopt,
                                                   std::optional<double> paperWidthMm = std::nullopt);

private:
    struct Faces {
        PdfFontPtr regular;
        PdfFontPtr bold;
    };
    static QByteArray renderReceipt(const BillBlockTemplate &tpl, const BillData &bill, const Faces &faces,
                                    double paperWidthMm);
    // One section of the page, or none when the block has nothing to show.
    static pdf_layout::NodePtr blockToPdf(const BillBlock &block, const BillBlockTemplate &tpl, const BillData &bill,
                                          const Faces &faces);
    static pdf_layout::NodePtr brandingPdf(const PdfFontPtr &regular);
    static pdf_layout::NodePtr fitRow(const QString &left, const QString &right, const pdf_layout::TextStyle &leftStyle,
                                      const pdf_layout::TextStyle &rightStyle);
};
