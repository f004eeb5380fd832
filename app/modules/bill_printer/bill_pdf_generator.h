#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/print_services.h"
#include "modules/bill_printer/providers/bar_label_template_provider.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"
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

    // The ticket of a station ("bepNong" or "bepBar") for the lines of `bill`, from that station's
    // template, on one roll page `paperMmOverride` wide (else the template's paper).
    static QCoro::Task<QByteArray> generateKitchenTicket(PrintServices services, BillData bill, QString station,
                                                         std::optional<double> paperMmOverride = std::nullopt,
                                                         std::optional<PdfFontPtr> customFontBold = std::nullopt);
    // One label per cup of the bill's bar lines (normalised code "bar"), in line order and cup 1
    // first; empty without such lines.
    static QCoro::Task<QList<QByteArray>> generateBarLabels(BillData bill, BarLabelTemplate tpl);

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
    static QByteArray renderKitchenTicket(const KitchenTicketTemplate &tpl, const BillData &bill, const Faces &faces,
                                          double paperWidthMm);
    static QList<QByteArray> renderBarLabels(const BarLabelTemplate &tpl, const BillData &bill, const Faces &faces);
    static pdf_layout::NodePtr brandingPdf(const PdfFontPtr &regular);
    static pdf_layout::NodePtr fitRow(const QString &left, const QString &right, const pdf_layout::TextStyle &leftStyle,
                                      const pdf_layout::TextStyle &rightStyle);
};
