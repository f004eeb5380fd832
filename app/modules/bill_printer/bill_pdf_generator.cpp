/*
 * Turns a bill and the store's block template into a one-page receipt PDF. generateReceipt awaits
 * the template and the two faces, settles the paper width and hands over to renderReceipt, which
 * runs without suspending. That walks the template's blocks in order and asks blockToPdf for a
 * layout node for each enabled one; a null node means the block has nothing to show and takes no
 * space. Settings come from the block, with defaults given at each read, and where the block
 * leaves a shop detail empty the bill's own value stands in. The surcharge is an ordinary bill
 * line that the items and totals blocks must treat consistently.
 */
#include "modules/bill_printer/bill_pdf_generator.h"

#include <QDebug>
#include <algorithm>

#include <qrcodegen/qrcodegen.hpp>

#include "core/models/pos_money.h"
#include "core/utils/quantity_formatter.h"
#include "modules/bill_printer/utils/data_image.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/utils/receipt_text.h"
#include "core/services/vietqr_service.h"

using namespace pdf_layout;
using receipt_text::money;

namespace {

const QColor kDiscountRed(0xF4, 0x43, 0x36);

// Boldness lies in the face passed in, not in the style. Italic starts off; a caller that wants it
// sets the field afterwards, as the custom text block does.
TextStyle styleOf(const PdfFontPtr &face, double size, QColor color = Qt::black) {
    return TextStyle{face->font(size), color, false};
}

// A row at the two ends of two texts.
NodePtr endsRow(const QString &left, const TextStyle &leftStyle, const QString &right, const TextStyle &rightStyle) {
    return ends(text(left, leftStyle, HAlign::left), text(right, rightStyle, HAlign::right));
}

// The charge is known by its name alone, so whatever adds the line to a bill must use
// kSurchargeLineName exactly. A changed spelling would print it as a dish and leave the totals
// without a charge.
bool isSurcharge(const BillItem &item) { return item.name == kSurchargeLineName; }

// The amount comes back in whole đồng, so a fractional quantity or price is already rounded here:
// 0.5 at 45000 gives 22500. The items list and the surcharge both go through this, so the same
// line cannot print two different amounts.
Decimal lineAmount(const BillItem &item) { return Decimal::ofWhole(posmoney::lineAmount(item.qty, item.unitPrice)); }

// The image of a "data:image/...;base64,..." text; an empty image when it is no such text.
// `what` names the debug line of a text that does not decode.
QImage dataImage(const QString &dataUrl, const char *what) {
    // A text without this prefix, including an unset setting, is the normal case of no image and
    // leaves no debug line. Only a text that claims to be an image and fails to decode is logged.
    // Both end in a null image, which callers test with isNull.
    if (!dataUrl.startsWith(QLatin1String("data:image"))) return {};
    QImage img = decodeDataImage(dataUrl);
    if (img.isNull()) qDebug().noquote() << QLatin1String(what) + QStringLiteral("Exception: Không đọc được ảnh");
    return img;
}

// A key outside the four known ones is printed as it stands, so a new payment method still shows
// on the receipt before it gets a text here.
QString paymentMethodText(const QString &method) {
    if (method == QLatin1String("cash")) return QStringLiteral("Tiền mặt");
    if (method == QLatin1String("card")) return QStringLiteral("Thẻ");
    if (method == QLatin1String("momo")) return QStringLiteral("MoMo");
    if (method == QLatin1String("transfer")) return QStringLiteral("Chuyển khoản");
    return method;
}

using receipt_text::nonEmpty;

NodePtr qrOfText(const QString &content, double side) {
    // LOW is the least error correction accepted: the library raises it by itself when the symbol
    // does not have to grow for it. Text too long for the largest symbol makes encodeText throw.
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(content.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
    const int size = code.getSize();
    // Modules are stored row by row, true for dark. In a symbol 25 modules wide the vector has 625
    // entries, and the module at x 3, y 2 sits at 2 * 25 + 3 = 53.
    std::vector<bool> modules(size_t(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) modules[size_t(y * size + x)] = code.getModule(x, y);
    return qrSymbol(std::move(modules), size, side);
}

}  // namespace

const PdfFontLoader &BillPdfGenerator::fontLoader() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid while a coroutine that uses it is suspended.
    static const BundledPdfFontLoader loader;
    return loader;
}

QCoro::Task<std::optional<PdfFontPtr>> BillPdfGenerator::softBoldFont() { return BillFonts::semiBold(); }

// The arguments are taken by value because the coroutine suspends: a reference to a caller's
// temporary could be gone when it resumes.
QCoro::Task<QByteArray> BillPdfGenerator::generateReceipt(PrintServices services, BillData bill,
                                                          std::optional<PdfFontPtr> boldFont,
                                                          std::optional<double> paperWidthMm) {
    const BillBlockTemplate tpl = co_await BillBlockTemplate::load(services);
    Faces faces;
    faces.regular = co_await fontLoader().loadRegular();
    // Two ways of having no face are covered, an absent optional and a present but null pointer.
    // Either one falls back to the bundled bold face, so faces.bold is not taken from a null
    // argument.
    if (boldFont && *boldFont)
        faces.bold = *boldFont;
    else
        faces.bold = co_await fontLoader().loadBold();
    // The parameter hides the free function of the same name, hence the leading colons. An
    // explicit width wins over the template's paper size.
    const double width = paperWidthMm ? *paperWidthMm : ::paperWidthMm(tpl.paperSize());
    co_return renderReceipt(tpl, bill, faces, width);
}

QByteArray BillPdfGenerator::renderReceipt(const BillBlockTemplate &tpl, const BillData &bill, const Faces &faces,
                                           double paperWidthMm) {
    std::vector<NodePtr> sections;
    // Set only by an enabled branding block. A disabled one is skipped before this flag is
    // touched, so it counts as missing and the line is added at the end instead.
    bool branded = false;
    for (const BillBlock &block : tpl.blocks()) {
        if (!block.enabled()) continue;
        if (block.type() == BillBlockType::appBranding) branded = true;
        // A null node is dropped here rather than passed on, which lets blockToPdf answer nullptr
        // for any block without content.
        if (NodePtr section = blockToPdf(block, tpl, bill, faces)) sections.push_back(std::move(section));
    }
    // The branding line is on every receipt: where its block stands, else at the end.
    if (!branded) sections.push_back(brandingPdf(faces.regular));
    return renderRollPdf(sections, rollPageFormat(paperWidthMm), bill.orderNumber);
}

NodePtr BillPdfGenerator::brandingPdf(const PdfFontPtr &regular) {
    return padded(column({hline(10, 0.7), text(QStringLiteral("Powered by Melvora POS"), styleOf(regular, 8), HAlign::center)}),
                  QMarginsF(0, 14, 0, 14));
}

NodePtr BillPdfGenerator::fitRow(const QString &left, const QString &right, const TextStyle &leftStyle,
                                 const TextStyle &rightStyle) {
    // The cells share what the gap leaves in the proportion 5 to 6, the right one getting more. Of
    // 224 units, 4 go to the gap, 100 to the left text and 120 to the right.
    return row({flexCell(fitText(left, leftStyle, HAlign::left), 5), gapCell(4),
                flexCell(fitText(right, rightStyle, HAlign::right), 6)});
}

// Builds the node for one block. It needs the whole template besides the block because the items
// list depends on a setting of the totals block.
NodePtr BillPdfGenerator::blockToPdf(const BillBlock &block, const BillBlockTemplate &tpl, const BillData &bill,
                                     const Faces &faces) {
    const auto face = [&](bool bold) { return bold ? faces.bold : faces.regular; };
    const PdfFontPtr &regular = faces.regular;
    const PdfFontPtr &bold = faces.bold;
    // Read once for all block types, centred by default. Blocks made of two-ended rows, and those
    // that fix their own alignment, do not use it.
    const HAlign align = alignOf(block.cfg(QStringLiteral("align"), "center"));

    switch (block.type()) {
    case BillBlockType::shopHeader: {
        const QString configured = block.cfg(QStringLiteral("shopName"), "");
        const QString tagline = block.cfg(QStringLiteral("tagline"), "");
        const int fs = block.cfg(QStringLiteral("fontSize"), 16);
        // The name set in the template wins over the bill's shop name.
        std::vector<NodePtr> lines{text(configured.isEmpty() ? bill.shopName : configured,
                                        styleOf(face(block.cfg(QStringLiteral("bold"), true)), fs), align)};
        if (!tagline.isEmpty()) {
            lines.push_back(gap(2));
            // The tagline is four sizes below the name but held between 6 and 20: a name at 16
            // gives 12, at 8 gives 6 rather than 4, and at 30 gives 20 rather than 26.
            lines.push_back(text(tagline, styleOf(regular, std::clamp(fs - 4, 6, 20)), align));
        }
        return column(std::move(lines));
    }
    case BillBlockType::shopLogo: {
        const QImage logo = dataImage(block.cfg(QStringLiteral("imagePath"), ""), "Error parsing logo: ");
        if (logo.isNull()) return nullptr;
        return padded(image(logo, block.cfg(QStringLiteral("width"), 80.0), align), QMarginsF(0, 4, 0, 4));
    }
    case BillBlockType::shopAddress: {
        const QString configured = block.cfg(QStringLiteral("address"), "");
        // The template's address comes first, then the bill's if nonEmpty lets it through. With
        // neither, the block vanishes instead of leaving an empty line. The phone block follows
        // the same order.
        const std::optional<QString> address = configured.isEmpty() ? nonEmpty(bill.shopAddress) : configured;
        if (!address) return nullptr;
        return text(*address, styleOf(regular, block.cfg(QStringLiteral("fontSize"), 10)), align);
    }
    case BillBlockType::shopPhone: {
        const QString configured = block.cfg(QStringLiteral("phone"), "");
        const std::optional<QString> phone = configured.isEmpty() ? nonEmpty(bill.shopPhone) : configured;
        if (!phone) return nullptr;
        return text(block.cfg(QStringLiteral("label"), "ĐT:") + QLatin1Char(' ') + *phone,
                    styleOf(regular, block.cfg(QStringLiteral("fontSize"), 10)), align);
    }
    case BillBlockType::divider: {
        // Settings outside 0.5 to 3 are pulled to the nearer limit, so a thickness of 0 still
        // draws a line.
        const double thickness = std::clamp(block.cfg(QStringLiteral("thickness"), 1.0), 0.5, 3.0);
        // The double style is a thin rule above a full one: thickness 1 draws 0.5 and then 1. Any
        // other style name falls through to the single rule.
        if (block.cfg(QStringLiteral("style"), "solid") == QLatin1String("double"))
            return column({hline(4, thickness / 2), hline(4, thickness)});
        return hline(8, thickness);
    }
    case BillBlockType::orderInfo: {
        const int fs = block.cfg(QStringLiteral("fontSize"), 10);
        const TextStyle plain = styleOf(regular, fs);
        // The heading is one size larger than the rows below it. It goes through fitRow because
        // the order number is free text and may be longer than a plain number.
        std::vector<NodePtr> rows{fitRow(QStringLiteral("HÓA ĐƠN"), QStringLiteral("#") + bill.orderNumber,
                                         styleOf(bold, fs + 1), styleOf(bold, fs + 1))};
        if (block.cfg(QStringLiteral("showDate"), true))
            rows.push_back(endsRow(QStringLiteral("Ngày:"), plain, receipt_text::fmtDate(bill.createdAt), plain));
        if (const std::optional<QString> staff = nonEmpty(bill.staffName))
            rows.push_back(endsRow(QStringLiteral("Nhân viên:"), plain, *staff, plain));
        return column(std::move(rows));
    }
    case BillBlockType::tableInfo: {
        // Without a table label the whole block is left out, the staff row included.
        if (!block.cfg(QStringLiteral("showTable"), true) || !bill.tableLabel) return nullptr;
        const int fs = block.cfg(QStringLiteral("fontSize"), 10);
        std::vector<NodePtr> rows{endsRow(block.cfg(QStringLiteral("label"), "Bàn:"), styleOf(regular, fs),
                                          *bill.tableLabel, styleOf(bold, fs))};
        if (const std::optional<QString> staff = nonEmpty(bill.staffName)) {
            rows.push_back(gap(2));
            rows.push_back(endsRow(QStringLiteral("Nhân viên:"), styleOf(regular, fs), *staff, styleOf(regular, fs)));
        }
        return column(std::move(rows));
    }
    case BillBlockType::itemsList: {
        // Rows are set one size below the configured one, so the default 10 prints at 9.
        const double size = block.cfg(QStringLiteral("fontSize"), 10) - 1;
        // The totals block shows the charge on its own line unless it says otherwise.
        const auto totals = std::find_if(tpl.blocks().begin(), tpl.blocks().end(),
                                         [](const BillBlock &b) { return b.type() == BillBlockType::totals; });
        // This must read the same key with the same default as the totals block does, otherwise
        // the charge could be listed as a dish and again as a charge, or the two blocks could
        // disagree about who shows it.
        const bool dropSurcharge = totals == tpl.blocks().end() || totals->cfg(QStringLiteral("showSurcharge"), true);
        std::vector<NodePtr> rows{
            row({flexCell(text(QStringLiteral("Món"), styleOf(bold, size)), 4),
                 naturalCell(text(QStringLiteral("SL"), styleOf(bold, size))), gapCell(10),
                 naturalCell(text(QStringLiteral("T.Tiền"), styleOf(bold, size)))}),
            hline(4, 0.3)};
        for (const BillItem &item : bill.items) {
            // Skipping affects only this list; the bill's own amounts are not recalculated.
            if (dropSurcharge && isSurcharge(item)) continue;
            rows.push_back(padded(row({flexCell(text(item.name, styleOf(regular, size)), 4), gapCell(6),
                                       naturalCell(text(QStringLiteral("x") + fmtQty(item.qty.toDouble()), styleOf(regular, size))),
                                       gapCell(8), naturalCell(text(money(lineAmount(item)), styleOf(bold, size)))}),
                                  QMarginsF(0, 2, 0, 2)));
        }
        return column(std::move(rows));
    }
    case BillBlockType::totals: {
        const int fs = block.cfg(QStringLiteral("fontSize"), 10);
        // One size below the setting, as in the items list: the default 14 prints at 13.
        const double totalSize = block.cfg(QStringLiteral("totalFontSize"), 14) - 1;
        const bool showSurcharge = block.cfg(QStringLiteral("showSurcharge"), true);
        const TextStyle plain = styleOf(regular, fs);
        // Takes the first line with the charge's name. Without one the surcharge is zero, and the
        // charge row further down is not added.
        const auto line = std::find_if(bill.items.begin(), bill.items.end(), isSurcharge);
        const Decimal surcharge = line == bill.items.end() ? Decimal() : lineAmount(*line);
        std::vector<NodePtr> rows;
        if (block.cfg(QStringLiteral("showSubtotal"), true)) {
            const Decimal shown = showSurcharge ? bill.subtotal : bill.subtotal - surcharge;
            rows.push_back(endsRow(QStringLiteral("Tạm tính:"), plain, money(shown), plain));
        }
        // The discount is held as a positive amount and gets its minus sign only here. A zero
        // discount prints no row even when the setting is on.
        if (block.cfg(QStringLiteral("showDiscount"), true) && bill.discount > 0)
            rows.push_back(endsRow(QStringLiteral("Giảm giá:"), plain, QStringLiteral("-") + money(bill.discount),
                                   styleOf(regular, fs, kDiscountRed)));
        if (showSurcharge && surcharge > 0)
            rows.push_back(endsRow(QStringLiteral("Phí dịch vụ/Ship:"), plain, money(surcharge), plain));
        rows.push_back(gap(4));
        const TextStyle total = styleOf(face(block.cfg(QStringLiteral("boldTotal"), true)), totalSize);
        // The total is printed as the bill carries it, never summed from the rows above, so hiding
        // a row does not change it. fitRow gives a long amount the wider share of the line.
        rows.push_back(fitRow(QStringLiteral("TỔNG CỘNG:"), money(bill.total), total, total));
        return column(std::move(rows));
    }
    case BillBlockType::paymentMethod: {
        if (!bill.paymentMethod) return nullptr;
        const int fs = block.cfg(QStringLiteral("fontSize"), 10);
        return endsRow(block.cfg(QStringLiteral("label"), "Thanh toán:"), styleOf(regular, fs),
                       paymentMethodText(*bill.paymentMethod), styleOf(bold, fs));
    }
    case BillBlockType::loyaltyPoints: {
        // Absent, zero and negative points all leave the block out.
        if (!bill.earnedPoints || *bill.earnedPoints < 1) return nullptr;
        const int fs = block.cfg(QStringLiteral("fontSize"), 10);
        // With the text switched off, an empty node rather than a null one stands in, because box
        // and padded below are given the content either way.
        NodePtr content = block.cfg(QStringLiteral("showEarned"), true)
                              ? text(QStringLiteral("Cộng ") + QString::number(*bill.earnedPoints) +
                                         QStringLiteral(" điểm thưởng"),
                                     styleOf(bold, fs), HAlign::center)
                              : gap(0);
        if (block.cfg(QStringLiteral("borderBox"), true)) content = box(content, 1, 6);
        return padded(content, QMarginsF(0, 4, 0, 4));
    }
    case BillBlockType::qrCode: {
        const QString source = block.cfg(QStringLiteral("qrSource"), "vietqr");
        const QString size = block.cfg(QStringLiteral("size"), "medium");
        // Any size other than small or large, a mistyped one included, is taken as medium, 90.
        const double side = size == QLatin1String("small") ? 60 : size == QLatin1String("large") ? 120 : 90;
        const QString accountNo = block.cfg(QStringLiteral("accountNo"), "");
        const QString accountName = block.cfg(QStringLiteral("accountName"), "");
        std::vector<NodePtr> parts;
        if (source == QLatin1String("custom_image")) {
            const QImage qr = dataImage(block.cfg(QStringLiteral("qrImagePath"), ""), "Error parsing custom QR in PDF: ");
            if (qr.isNull()) return nullptr;
            // Fitted whole into the square.
            const double width = qr.height() > qr.width() ? side * qr.width() / qr.height() : side;
            parts.push_back(image(qr, width, HAlign::center));
        } else {
            // Every source but custom_image comes this way and needs an account number. Without
            // one the whole block is dropped, label included.
            if (accountNo.isEmpty()) return nullptr;
            const bool staticAmount = block.cfg(QStringLiteral("qrType"), "dynamic") == QLatin1String("static_amount");
            // The order number and the amount go in together or not at all: static_amount leaves
            // both out, and any other type passes this bill's number and total.
            const QString url = VietQrService::generateUrl(
                accountName, accountNo, staticAmount ? std::nullopt : std::optional<QString>(bill.orderNumber),
                staticAmount ? std::nullopt : std::optional<double>(bill.total.toDouble()),
                block.cfg(QStringLiteral("bankBin"), "970422"));
            parts.push_back(qrOfText(url, side));
        }
        parts.push_back(gap(4));
        if (block.cfg(QStringLiteral("showLabel"), true))
            parts.push_back(text(block.cfg(QStringLiteral("label"), "Quét để thanh toán"), styleOf(bold, 9), HAlign::center));
        // The account line belongs to the account-based code only; beside a custom image it could
        // name an account that the image does not stand for.
        if (source == QLatin1String("vietqr"))
            parts.push_back(text(accountNo + QStringLiteral(" - ") + accountName, styleOf(regular, 8), HAlign::center));
        return padded(column(std::move(parts)), QMarginsF(0, 6, 0, 6));
    }
    case BillBlockType::customText: {
        const QString body = block.cfg(QStringLiteral("text"), "");
        if (body.isEmpty()) return nullptr;
        TextStyle style = styleOf(face(block.cfg(QStringLiteral("bold"), false)), block.cfg(QStringLiteral("fontSize"), 10));
        // Has to be set on the finished style, since styleOf leaves italic off.
        style.italic = block.cfg(QStringLiteral("italic"), false);
        NodePtr content = text(body, style, align);
        if (block.cfg(QStringLiteral("borderBox"), false)) content = box(content, 1, 6);
        return padded(content, QMarginsF(0, 3, 0, 3));
    }
    case BillBlockType::spacer:
        return gap(block.cfg(QStringLiteral("height"), 8.0));
    case BillBlockType::footer: {
        const QString main = receipt_text::cleanEmoji(block.cfg(QStringLiteral("text"), "Cảm ơn quý khách!"));
        const QString sub = receipt_text::cleanEmoji(block.cfg(QStringLiteral("subText"), ""));
        const int fs = block.cfg(QStringLiteral("fontSize"), 12);
        std::vector<NodePtr> lines{text(main, styleOf(face(block.cfg(QStringLiteral("bold"), true)), fs), align)};
        // Emptiness is tested after cleaning, so a sub text with nothing left in it adds no line.
        // It is two sizes below the main text within 6 to 20: 12 gives 10.
        if (!sub.isEmpty()) lines.push_back(text(sub, styleOf(regular, std::clamp(fs - 2, 6, 20)), align));
        return padded(column(std::move(lines)), QMarginsF(0, 8, 0, 0));
    }
    case BillBlockType::appBranding:
        return brandingPdf(regular);
    case BillBlockType::taxInfo: {
        // Trimming comes before the emptiness tests, so a setting of blanks counts as missing. The
        // block disappears only when neither row is left.
        const QString pattern = block.cfg(QStringLiteral("invoicePattern"), "").trimmed();
        const QString serial = block.cfg(QStringLiteral("invoiceSerial"), "").trimmed();
        const int fs = block.cfg(QStringLiteral("fontSize"), 10);
        std::vector<NodePtr> rows;
        if (block.cfg(QStringLiteral("showPattern"), true) && !pattern.isEmpty())
            rows.push_back(endsRow(QStringLiteral("Mẫu số HĐ:"), styleOf(regular, fs), pattern, styleOf(bold, fs)));
        if (block.cfg(QStringLiteral("showSerial"), true) && !serial.isEmpty())
            rows.push_back(endsRow(QStringLiteral("Ký hiệu HĐ:"), styleOf(regular, fs), serial, styleOf(bold, fs)));
        if (rows.empty()) return nullptr;
        return column(std::move(rows));
    }
    }
    // A block type without a case above ends here and prints nothing.
    return nullptr;
}
