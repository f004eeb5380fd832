// The kitchen tickets and cup labels of BillPdfGenerator.
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/utils/receipt_text.h"
#include "modules/bill_printer/utils/station_normalizer.h"
#include "modules/bill_printer/utils/ticket_layout.h"

using namespace pdf_layout;
using namespace ticket_layout;

namespace {

// As in the receipt, bold is a matter of the face passed in; italic is only a flag on the style.
TextStyle styled(const PdfFontPtr &face, double size, QColor color = Qt::black, bool italic = false) {
    return TextStyle{face->font(size), color, italic};
}

using receipt_text::nonEmpty;

// Has to match the prefix in the item notes to the letter, the trailing space included, or the
// ticket prints the long form unshortened.
const QString kAddedItems = QStringLiteral("+ Thêm món: ");

}  // namespace

// The station only selects the template. No line is filtered by it, so the caller must pass a bill
// that already holds just that station's lines. Arguments are taken by value because they are used
// after the coroutine has suspended.
QCoro::Task<QByteArray> BillPdfGenerator::generateKitchenTicket(PrintServices services, BillData bill, QString station,
                                                                std::optional<double> paperMmOverride,
                                                                std::optional<PdfFontPtr> customFontBold) {
    Faces faces;
    faces.regular = co_await fontLoader().loadRegular();
    // An absent face and a null one both fall back to the bundled bold.
    if (customFontBold && *customFontBold)
        faces.bold = *customFontBold;
    else
        faces.bold = co_await fontLoader().loadBold();
    const KitchenTicketTemplate tpl = co_await KitchenTicketTemplate::load(services, station);
    const double width = paperMmOverride ? *paperMmOverride : paperWidthMm(tpl.paperSize);
    co_return renderKitchenTicket(tpl, bill, faces, width);
}

QByteArray BillPdfGenerator::renderKitchenTicket(const KitchenTicketTemplate &tpl, const BillData &bill,
                                                 const Faces &faces, double paperWidthMm) {
    const PdfFontPtr &nameFace = tpl.boldItemName ? faces.bold : faces.regular;
    std::vector<NodePtr> sections{
        spacedText(tpl.headerText, styled(faces.bold, tpl.headerFontSize), HAlign::center, 1.5),
        gap(4),
    };

    // A null node marks a part that is switched off or has no value. With both present they share
    // one row, table left and number right; with one, it stands alone; with none, no row is added.
    NodePtr table;
    NodePtr number;
    if (tpl.showTableName && bill.tableLabel) table = text(*bill.tableLabel, styled(faces.bold, tpl.tableFontSize));
    if (tpl.showOrderNumber) number = text(QStringLiteral("#") + bill.orderNumber, styled(faces.regular, 10));
    if (table && number) {
        sections.push_back(ends(table, number));
    } else if (table || number) {
        sections.push_back(table ? table : number);  // alone, at the left edge
    }
    if (tpl.showDateTime) sections.push_back(text(receipt_text::fmtDate(bill.createdAt), styled(faces.regular, 9)));
    if (tpl.showWaiterName) {
        if (const std::optional<QString> staff = nonEmpty(bill.staffName)) {
            sections.push_back(gap(2));
            sections.push_back(text(QStringLiteral("NV gọi món: ") + *staff, styled(faces.bold, 9)));
        }
    }
    // The same switch governs this rule below the heading and the one after the last item.
    if (tpl.showDivider) sections.push_back(hline(10, 1));

    for (qsizetype i = 0; i < bill.items.size(); ++i) {
        const BillItem &item = bill.items.at(i);
        std::vector<NodePtr> lines{text(item.name, styled(nameFace, tpl.itemFontSize))};
        if (tpl.showNote) {
            if (const std::optional<QString> note = nonEmpty(item.note)) {
                // Each line of the note gets its own row, two sizes below the dish name. The
                // added-items prefix is cut to a plus sign: "+ Thêm món: Trứng" prints as "   > +
                // Trứng".
                for (QString line : note->split(QLatin1Char('\n'))) {
                    if (line.startsWith(kAddedItems)) line = QStringLiteral("+ ") + line.mid(kAddedItems.size());
                    lines.push_back(text(QStringLiteral("   > ") + line,
                                         styled(faces.regular, tpl.itemFontSize - 2, Qt::black, true)));
                }
            }
        }
        // The badge shows whole portions, so a quantity of 2.5 reads 2. Its size grows with the
        // digits: a font size of 14 gives 22.
        const NodePtr qty = badge(QString::number(item.portions()), styled(faces.bold, tpl.qtyFontSize, Qt::white),
                                  tpl.qtyFontSize + 8);
        const NodePtr block = leftBar(padded(topRow(qty, 8, column(std::move(lines))), QMarginsF(0, 2, 0, 2)), 3, 8);
        sections.push_back(padded(block, QMarginsF(0, 4, 0, 4)));
        // Rules go between items only; the last one is followed by the closing divider, if that is
        // on.
        if (i + 1 < bill.items.size()) sections.push_back(hline(8, 0.5));
    }

    if (tpl.showDivider) sections.push_back(hline(8, 0.5));
    // One setting controls both the notes of the items and this note for the whole order.
    if (tpl.showNote) {
        if (const std::optional<QString> note = nonEmpty(bill.note)) {
            sections.push_back(text(QStringLiteral("Lưu ý: ") + *note, styled(faces.bold, 11), HAlign::center));
        }
    }
    return renderRollPdf(sections, rollPageFormat(paperWidthMm), bill.orderNumber);
}

// Unlike the kitchen ticket, the template is handed in ready, so only the faces are awaited.
QCoro::Task<QList<QByteArray>> BillPdfGenerator::generateBarLabels(BillData bill, BarLabelTemplate tpl) {
    Faces faces;
    faces.regular = co_await fontLoader().loadRegular();
    faces.bold = co_await fontLoader().loadBold();
    co_return renderBarLabels(tpl, bill, faces);
}

QList<QByteArray> BillPdfGenerator::renderBarLabels(const BarLabelTemplate &tpl, const BillData &bill, const Faces &faces) {
    QStringList headingParts;
    if (tpl.showOrderNumber) headingParts.append(QStringLiteral("#") + bill.orderNumber);
    if (tpl.showTableName && bill.tableLabel) headingParts.append(*bill.tableLabel);
    // Joining a list avoids a stray dash when one part is missing: "#A12 - Bàn 3" with both,
    // "#A12" without a table, and empty with neither.
    const QString heading = headingParts.join(QStringLiteral(" - "));
    const TextStyle info = styled(faces.bold, tpl.infoFontSize);
    const PdfFontPtr &nameFace = tpl.boldName ? faces.bold : faces.regular;

    QList<QByteArray> labels;
    for (const BillItem &item : bill.items) {
        // The same lines as the bar ticket: every code the bar stands for.
        if (normalizeStationCode(item.stationCode) != QLatin1String("bar")) continue;
        // Numbering starts again for each bill line and ignores a fraction: a quantity of 2.5
        // gives two labels, 1/2 and 2/2.
        for (int cup = 1; cup <= item.portions(); ++cup) {
            std::vector<NodePtr> top;
            // The row is needed as soon as either side has something; the other side is then an
            // empty text, which keeps the index at the right edge even without a heading.
            if (!heading.isEmpty() || tpl.showQtyIndex) {
                const QString index = QString::number(cup) + u'/' + QString::number(item.portions());
                top.push_back(ends(text(heading, info), text(tpl.showQtyIndex ? index : QString(), info, HAlign::right)));
            }
            if (tpl.showDivider) top.push_back(hline(4, 0.5));
            top.push_back(gap(1));
            top.push_back(firstLine(item.name, styled(nameFace, tpl.nameFontSize), HAlign::left));
            if (tpl.showNote) {
                if (const std::optional<QString> note = nonEmpty(item.note)) {
                    top.push_back(gap(1));
                    // The note is passed whole to firstLine, not split into rows as on the ticket,
                    // because the label's height is fixed and cannot grow with it.
                    top.push_back(firstLine(*note, styled(faces.regular, tpl.noteFontSize, Qt::black, true), HAlign::left));
                }
            }
            // Kept apart from the top nodes because the page renderer takes the two groups
            // separately; it stays empty when the time is switched off.
            std::vector<NodePtr> bottom;
            if (tpl.showTime) {
                const QString time = bill.createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
                bottom.push_back(text(time, styled(faces.regular, 6), HAlign::right));
            }
            // Each cup becomes a document of its own, and all labels of a bill carry the same
            // name, so only the list order tells them apart.
            labels.append(renderFixedPagePdf(top, bottom, QSizeF(tpl.widthMm(), tpl.heightMm()), 2,
                                             QStringLiteral("tem_bar_") + bill.orderNumber));
        }
    }
    return labels;
}
