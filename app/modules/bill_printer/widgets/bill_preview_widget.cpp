/*
 * Lays out a sample receipt from a block template and shows it as scaled paper in a scroll area.
 * drawReceipt walks the blocks over a ReceiptCanvas, which can paint, record lines or just add up
 * heights, so measuring and painting share one layout. Pictures come from a shared
 * BillPreviewImages cache that returns a null image until a download ends, then emits arrived to
 * repaint the paper. Each paint also yields the height the receipt needs; when that differs from
 * the stored height, the paper queues fitPaper to resize itself.
 */
#include "modules/bill_printer/widgets/bill_preview_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "core/clock/clock.h"
#include "core/providers/container/ref.h"
#include "core/services/qt_http_client.h"
#include "core/services/app_services.h"
#include "core/theme/palette.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/utils/data_image.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "core/services/vietqr_service.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/network_image.h"

namespace {

const QColor kInk(0x21, 0x21, 0x21);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kLightGrey(0xBD, 0xBD, 0xBD);
const QColor kBorderGrey(0xCF, 0xD4, 0xDA);
const QColor kReceiptRed(0xE5, 0x39, 0x35);
const QColor kRuleColour(0xE0, 0xE0, 0xE0);
// The margin inside the white sheet. It counts twice in the paper height, both in the
// constructor's first estimate and in paintEvent, so the two sums must change together.
constexpr int kPaperMargin = 14;
constexpr int kPageMargin = 16;

// The name is a raw UTF-16 pointer so that the table can be constexpr; it becomes a QString when
// the row is drawn.
struct SampleLine {
    const char16_t *name;
    int qty;
    Decimal price;
};
// These lines must add up to bill_preview_sample::kSubtotal: 2 × 85,000 + 30,000 + 25,000 =
// 225,000. The totals block prints that constant and does not sum the table.
constexpr SampleLine kLines[] = {{u"Phở Bò Đặc Biệt", 2, 85000}, {u"Cà Phê Sữa Đá", 1, 30000}, {u"Bánh Mì Thịt", 1, 25000}};

const QString kSurchargeName = QStringLiteral("Phí dịch vụ / Ship");

// Text other than "right" or "left" is centred, including a misspelt or empty setting.
Qt::Alignment alignOf(const QString &align) {
    if (align == QLatin1String("right")) return Qt::AlignRight;
    if (align == QLatin1String("left")) return Qt::AlignLeft;
    return Qt::AlignHCenter;
}

// One pass over the receipt: draws when there is a painter and always moves down.
class ReceiptCanvas {
public:
    // `p` and `lines` are borrowed and may each be null. Every drawing method must advance m_y by
    // the same amount with or without them, or the measured height would no longer match the
    // painted one.
    ReceiptCanvas(QPainter *p, double width, const QFont &base, QStringList *lines = nullptr)
        : m_p(p), m_w(width), m_base(base), m_lines(lines) {}

    double y() const { return m_y; }
    double width() const { return m_w; }
    void gap(double h) { m_y += h; }

    // Block code subtracts from configured sizes (a tagline uses fontSize - 4), so a size of 3
    // would come out as -1. The floor of 1 matters because QFont rejects pixel sizes of zero or
    // less.
    QFont font(int size, int weight = QFont::Normal, bool italic = false) const {
        QFont f = m_base;
        f.setPixelSize(std::max(1, size));
        f.setWeight(QFont::Weight(weight));
        f.setItalic(italic);
        return f;
    }

    // Draws wrapped text; a negative `w` means all the width to the right of `x`. The height is
    // measured with the same flags that drawText gets, so the wrapping agrees in both.
    void text(const QString &s, const QFont &f, Qt::Alignment align, const QColor &c, double x = 0, double w = -1) {
        const double width = w < 0 ? m_w - x : w;
        const QFontMetricsF fm(f);
        const int flags = int(align) | Qt::TextWordWrap | Qt::AlignTop;
        const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e6), flags, s);
        // An empty string has no bounding height, so the font height keeps it at one full line.
        const double h = std::max(r.height(), fm.height());
        if (m_lines) *m_lines << s;
        if (m_p) {
            m_p->setFont(f);
            m_p->setPen(c);
            m_p->drawText(QRectF(x, m_y, width, h), flags, s);
        }
        m_y += h;
    }

    // A label at the left and a value at the right, on one line.
    void row(const QString &left, const QFont &lf, const QColor &lc, const QString &right, const QFont &rf,
             const QColor &rc) {
        const double h = std::max(QFontMetricsF(lf).height(), QFontMetricsF(rf).height());
        if (m_lines) *m_lines << left + QStringLiteral(" | ") + right;
        if (m_p) {
            m_p->setFont(rf);
            m_p->setPen(rc);
            // The value is measured first and keeps its full width. The label gets the rest less a
            // gap of 6 and is cut with an ellipsis when it does not fit, so an amount is not
            // shortened in favour of its label.
            const double rw = QFontMetricsF(rf).horizontalAdvance(right);
            m_p->drawText(QRectF(m_w - rw, m_y, rw + 1, h), Qt::AlignRight | Qt::AlignVCenter, right);
            m_p->setFont(lf);
            m_p->setPen(lc);
            const QString cut = QFontMetricsF(lf).elidedText(left, Qt::ElideRight, std::max(0.0, m_w - rw - 6));
            m_p->drawText(QRectF(0, m_y, m_w - rw - 6, h), Qt::AlignLeft | Qt::AlignVCenter, cut);
        }
        m_y += h;
    }

    // Four shares for the name, then the quantity, a gap and the amount at the right.
    void itemRow(const QString &name, const QString &qty, const QString &amount, const QFont &f, double gapPx) {
        const QFontMetricsF fm(f);
        const double h = fm.height();
        if (m_lines) *m_lines << name + QStringLiteral(" | ") + qty + QStringLiteral(" | ") + amount;
        if (m_p) {
            m_p->setFont(f);
            m_p->setPen(kInk);
            // The headings set a minimum for the two right columns, so short amounts and
            // quantities do not make them narrower than their titles. With width 300, amount 50,
            // quantity 12 and gap 8, the name gets 300 - 50 - 12 - 8 - 6 = 224, the quantity
            // starts at 230 and the amount at 250.
            const double rightColumnWidth = std::max(fm.horizontalAdvance(amount), fm.horizontalAdvance(QStringLiteral("T.Tiền")));
            const double qtyColumnWidth = std::max(fm.horizontalAdvance(qty), fm.horizontalAdvance(QStringLiteral("SL")));
            const double nameColumnWidth = std::max(0.0, m_w - rightColumnWidth - qtyColumnWidth - gapPx - 6);
            m_p->drawText(QRectF(0, m_y, nameColumnWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(name, Qt::ElideRight, nameColumnWidth));
            m_p->drawText(QRectF(nameColumnWidth + 6, m_y, qtyColumnWidth, h), Qt::AlignHCenter | Qt::AlignVCenter, qty);
            m_p->drawText(QRectF(m_w - rightColumnWidth, m_y, rightColumnWidth, h), Qt::AlignRight | Qt::AlignVCenter, amount);
        }
        m_y += h;
    }

    // The line sits in the middle of `band`, and the band is what moves the position down:
    // thickness 1 in a band of 10 is drawn 4.5 below the current position. A thickness larger than
    // the band would spill over its neighbours.
    void rule(double thickness, double band, const QColor &c) {
        if (m_lines) *m_lines << QStringLiteral("[rule %1]").arg(thickness);
        if (m_p) m_p->fillRect(QRectF(0, m_y + (band - thickness) / 2, m_w, thickness), c);
        m_y += band;
    }

    // Thirty equal segments, black first.
    void dashes(double thickness) {
        if (m_lines) *m_lines << QStringLiteral("[dashes %1]").arg(thickness);
        if (m_p) {
            // Stepping by two fills segments 0, 2, ... 28, so the strip starts black and ends with
            // a gap. At width 300 each segment is 10 wide.
            const double seg = m_w / 30;
            for (int i = 0; i < 30; i += 2) m_p->fillRect(QRectF(i * seg, m_y, seg, thickness), Qt::black);
        }
        m_y += thickness;
    }

    // Reserves exactly w × h and centres the picture in it without distortion. A 200 × 100 picture
    // in a 110 × 110 box is drawn 110 × 55, starting 27.5 below the top. A null image leaves the
    // space blank but still takes it.
    void image(const QImage &img, double w, double h, double x) {
        if (m_lines) *m_lines << QStringLiteral("[image %1x%2]").arg(w).arg(h);
        if (m_p && !img.isNull()) {
            const QSizeF fitted = QSizeF(img.size()).scaled(QSizeF(w, h), Qt::KeepAspectRatio);
            const QRectF target(x + (w - fitted.width()) / 2, m_y + (h - fitted.height()) / 2, fitted.width(), fitted.height());
            m_p->setRenderHint(QPainter::SmoothPixmapTransform, true);
            m_p->drawImage(target, img);
        }
        m_y += h;
    }

    // A frame with a grey glyph in its middle and an optional caption below it.
    void placeholder(double w, double h, double x, const QString &icon, double iconSize, const QString &caption) {
        if (m_lines) *m_lines << QStringLiteral("[placeholder %1 %2x%3]").arg(icon).arg(w).arg(h);
        if (m_p) {
            const QRectF box(x, m_y, w, h);
            m_p->setPen(QPen(kBorderGrey, 1));
            m_p->setBrush(Qt::NoBrush);
            // The half-pixel inset keeps the one-pixel pen stroke inside the box.
            m_p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            const double capH = caption.isEmpty() ? 0 : QFontMetricsF(font(9)).height();
            // Icon and caption are centred as one group, so a caption moves the icon up by half
            // the caption's height.
            const QRectF iconBox(box.center().x() - iconSize / 2, box.center().y() - (iconSize + capH) / 2, iconSize, iconSize);
            MaterialIcons::paint(*m_p, icon, iconBox, kGrey);
            if (!caption.isEmpty()) {
                m_p->setFont(font(9));
                m_p->setPen(kGrey);
                m_p->drawText(QRectF(box.left(), iconBox.bottom(), w, capH), Qt::AlignCenter, caption);
            }
        }
        m_y += h;
    }

    // Draws what `inner` draws inside a full-width grey frame.
    template <class F>
    void boxed(F inner) {
        // The horizontal shift is put on the painter while m_y stays in receipt coordinates, so
        // `inner` can use the canvas as usual. The width shrinks by 16 even without a painter,
        // because text that wrapped at the full width would measure too short.
        const double top = m_y;
        m_y += 6;
        QPainter *p = m_p;
        if (p) {
            p->save();
            p->translate(8, 0);
        }
        const double outerW = m_w;
        m_w = outerW - 16;
        inner();
        m_w = outerW;
        // The shift must be undone before the frame is drawn, since the frame uses the full outer
        // width. The frame comes last because its height is known only after `inner` has run, and
        // having no brush it does not cover the content.
        if (p) p->restore();
        m_y += 6;
        if (p) {
            p->setPen(QPen(kLightGrey, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(0.5, top + 0.5, m_w - 1, m_y - top - 1), 4, 4);
        }
    }

    QPainter *painter() const { return m_p; }

private:
    QPainter *m_p;
    double m_w;
    QFont m_base;
    QStringList *m_lines;
    double m_y = 0;
};

// Drawn either for an enabled appBranding block or by drawReceipt at the end when no such block
// was drawn.
void branding(ReceiptCanvas &c) {
    c.gap(6);
    if (QPainter *p = c.painter()) p->fillRect(QRectF(20, c.y(), c.width() - 40, 0.5), kRuleColour);
    c.gap(4);
    QFont f = c.font(8);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    c.text(QStringLiteral("Powered by Melvora POS"), f, Qt::AlignHCenter, kGrey);
}

// Picks a square side by size name (80, 110 or 140, with 110 for unknown names) and then a picture
// source. A custom image has to be a data URL; a VietQR picture needs static mode and an account
// number. Every other case ends in the placeholder.
void qrBlock(ReceiptCanvas &c, const BillBlock &b, BillPreviewImages &images) {
    const QString size = b.cfg(QStringLiteral("size"), "medium");
    const double side = size == QLatin1String("small") ? 80 : size == QLatin1String("large") ? 140 : 110;
    const double x = (c.width() - side) / 2;
    const QString mode = b.cfg(QStringLiteral("mode"), "static");
    QImage picture;
    if (b.cfg(QStringLiteral("qrSource"), "vietqr") == QLatin1String("custom_image")) {
        const QString path = b.cfg(QStringLiteral("qrImagePath"), "");
        if (path.startsWith(QLatin1String("data:image"))) picture = images.dataImage(path);
    } else {
        const QString accountNo = b.cfg(QStringLiteral("accountNo"), "");
        if (mode == QLatin1String("static") && !accountNo.isEmpty()) {
            const bool staticAmount = b.cfg(QStringLiteral("qrType"), "dynamic") == QLatin1String("static_amount");
            // The address is also the cache key. The order number and total are sample constants,
            // so repainting the same settings builds the same address and finds the earlier entry;
            // a value that changed per paint would start a download each time.
            const QString url = VietQrService::generateUrl(
                images.vietQrBaseUrl(), b.cfg(QStringLiteral("accountName"), ""), accountNo,
                staticAmount ? std::nullopt : std::optional<QString>(bill_preview_sample::orderNumber()),
                staticAmount ? std::nullopt : std::optional<double>(bill_preview_sample::kTotal.toDouble()),
                b.cfg(QStringLiteral("bankBin"), "970422"));
            picture = images.network(url);
        }
    }
    // The placeholder takes the same square as the picture, so the receipt's height stays the same
    // when a download arrives.
    if (picture.isNull()) c.placeholder(side, side, x, QStringLiteral("qr_code_2"), side / 2, QStringLiteral("Mã QR"));
    else c.image(picture, side, side, x);
    if (b.cfg(QStringLiteral("showLabel"), true)) {
        c.gap(4);
        c.text(b.cfg(QStringLiteral("label"), "Quét để thanh toán"), c.font(10, QFont::DemiBold), Qt::AlignHCenter, kInk);
        if (mode == QLatin1String("static")) {
            // A bank code that the service does not list simply gives no bank line.
            if (const auto bank = VietQrService::findByBin(b.cfg(QStringLiteral("bankBin"), "970422")))
                c.text(bank->name, c.font(9), Qt::AlignHCenter, kGrey);
        }
    }
}

// Draws one block at the canvas position and leaves the position just below it; the space between
// blocks belongs to drawReceipt. Settings are read with their defaults at the point of use, so a
// default here decides what an unconfigured block looks like.
void block(ReceiptCanvas &c, const BillBlock &b, bool surchargeShown, BillPreviewImages &images) {
    using namespace bill_preview_sample;
    const auto align = [&b] { return alignOf(b.cfg(QStringLiteral("align"), "center")); };
    switch (b.type()) {
    case BillBlockType::shopHeader: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 16);
        const QString name = b.cfg(QStringLiteral("shopName"), "");
        c.text(name.isEmpty() ? QStringLiteral("Tên Quán") : name,
               c.font(fs, b.cfg(QStringLiteral("bold"), true) ? QFont::Black : QFont::Normal), align(), kInk);
        const QString tagline = b.cfg(QStringLiteral("tagline"), "");
        if (!tagline.isEmpty()) c.text(tagline, c.font(fs - 4), align(), kGrey);
        break;
    }
    case BillBlockType::shopLogo: {
        const QString path = b.cfg(QStringLiteral("imagePath"), "");
        // A logo set wider than the receipt is cut to the receipt's width, which also keeps `x`
        // from going negative.
        const double w = std::min(b.cfg(QStringLiteral("width"), 80.0), c.width());
        const QString a = b.cfg(QStringLiteral("align"), "center");
        const double x = a == QLatin1String("center") ? (c.width() - w) / 2 : a == QLatin1String("right") ? c.width() - w : 0;
        QImage logo;
        if (path.startsWith(QLatin1String("data:image"))) logo = images.dataImage(path);
        else if (!path.isEmpty()) logo = images.bundled(path);
        if (logo.isNull()) {
            c.placeholder(w, 0.6 * w, x, QStringLiteral("image"), std::min(32.0, 0.3 * w), QString());
        } else {
            // The height follows the picture's proportions: a 200 × 100 logo at width 80 is 40
            // high. The divisor is kept at 1 or more.
            const double h = w * logo.height() / std::max(1, logo.width());
            c.image(logo, w, h, x);
        }
        break;
    }
    case BillBlockType::shopAddress: {
        const QString address = b.cfg(QStringLiteral("address"), "");
        c.text(address.isEmpty() ? QStringLiteral("123 Đường ABC, Quận 1") : address,
               c.font(b.cfg(QStringLiteral("fontSize"), 10)), align(), kGrey);
        break;
    }
    case BillBlockType::shopPhone: {
        const QString phone = b.cfg(QStringLiteral("phone"), "");
        c.text(b.cfg(QStringLiteral("label"), "ĐT:") + QLatin1Char(' ') + (phone.isEmpty() ? QStringLiteral("0901 234 567") : phone),
               c.font(b.cfg(QStringLiteral("fontSize"), 10)), align(), kGrey);
        break;
    }
    case BillBlockType::divider: {
        const QString style = b.cfg(QStringLiteral("style"), "solid");
        const double t = b.cfg(QStringLiteral("thickness"), 1.0);
        // The styles take different heights: dashes use just their thickness, a double line uses
        // two bands of 6 with the upper line half as thick, and any other style is one solid line
        // in a band of 10.
        if (style == QLatin1String("dashed")) {
            c.dashes(t);
        } else if (style == QLatin1String("double")) {
            c.rule(t / 2, 6, kRuleColour);
            c.rule(t, 6, kRuleColour);
        } else {
            c.rule(t, 10, kInk);
        }
        break;
    }
    case BillBlockType::orderInfo: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10);
        const QFont title = c.font(fs + 1, QFont::Bold);
        c.row(QStringLiteral("HÓA ĐƠN"), title, kInk, QStringLiteral("#") + orderNumber(), title, kInk);
        // The time is read on every pass, so this row changes between repaints and between calls
        // of billPreviewLines.
        if (b.cfg(QStringLiteral("showDate"), true))
            c.row(QStringLiteral("Ngày:"), c.font(fs), kInk, Clock::nowLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                  c.font(fs), kInk);
        if (b.cfg(QStringLiteral("showCashier"), true))
            c.row(QStringLiteral("Thu ngân:"), c.font(fs), kInk, QStringLiteral("Lan Anh"), c.font(fs), kInk);
        break;
    }
    case BillBlockType::tableInfo: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10);
        c.row(b.cfg(QStringLiteral("label"), "Bàn:"), c.font(fs), kInk, QStringLiteral("Bàn A 06"), c.font(fs, QFont::Bold), kInk);
        c.gap(2);
        c.row(QStringLiteral("Nhân viên:"), c.font(fs), kInk, QStringLiteral("Nguyễn Văn Minh"), c.font(fs), kInk);
        break;
    }
    case BillBlockType::itemsList: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10) - 1;
        c.itemRow(QStringLiteral("Món"), QStringLiteral("SL"), QStringLiteral("T.Tiền"), c.font(fs, QFont::Bold), 12);
        for (const SampleLine &line : kLines)
            c.itemRow(QString::fromUtf16(line.name), QStringLiteral("×") + QString::number(line.qty), money(Decimal::ofWhole(line.qty * line.price.roundToWhole())),
                      c.font(fs), 8);
        // When the totals block hides the surcharge, it is listed as an item instead. Otherwise
        // the visible figures would not reach the total: 225,000 + 10,000 - 15,000 = 220,000.
        if (!surchargeShown) c.itemRow(kSurchargeName, QStringLiteral("×1"), money(kSurcharge), c.font(fs), 8);
        break;
    }
    case BillBlockType::totals: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10);
        const int tfs = b.cfg(QStringLiteral("totalFontSize"), 14);
        const bool bold = b.cfg(QStringLiteral("boldTotal"), true);
        // The subtotal is the sum of the three sample lines whether or not the surcharge is shown,
        // as the printed receipt adds it up.
        if (b.cfg(QStringLiteral("showSubtotal"), true))
            c.row(QStringLiteral("Tạm tính:"), c.font(fs), kInk, money(kSubtotal), c.font(fs), kInk);
        if (b.cfg(QStringLiteral("showDiscount"), true))
            c.row(QStringLiteral("Giảm giá:"), c.font(fs), kReceiptRed, QStringLiteral("-") + money(kDiscount), c.font(fs), kReceiptRed);
        if (b.cfg(QStringLiteral("showSurcharge"), true))
            c.row(QStringLiteral("Phí dịch vụ/Ship:"), c.font(fs), kInk, money(kSurcharge), c.font(fs), kInk);
        c.gap(4);
        // The grand total does not depend on the three switches above. Hiding the discount row
        // still leaves 220,000 here.
        c.row(QStringLiteral("TỔNG CỘNG:"), c.font(tfs - 2, bold ? QFont::Bold : QFont::Normal), kInk, money(kTotal),
              c.font(tfs, bold ? QFont::Black : QFont::Normal), kInk);
        break;
    }
    case BillBlockType::paymentMethod: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10);
        c.row(b.cfg(QStringLiteral("label"), "Thanh toán:"), c.font(fs), kInk, QStringLiteral("Tiền mặt"), c.font(fs, QFont::DemiBold),
              kInk);
        break;
    }
    case BillBlockType::loyaltyPoints: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10);
        const bool earned = b.cfg(QStringLiteral("showEarned"), true);
        const bool balance = b.cfg(QStringLiteral("showBalance"), true);
        // Shared by the framed and unframed variants, so both show the same lines. The points come
        // from the sample total: 220,000 / 10,000 = 22.
        const auto lines = [&] {
            if (earned)
                c.text(QStringLiteral("⭐ Cộng ") + QString::number(std::lround(kTotal.toDouble() / 10000.0)) + QStringLiteral(" điểm thưởng"),
                       c.font(fs, QFont::Bold), Qt::AlignLeft, kInk);
            if (balance) c.text(QStringLiteral("Tổng điểm: 156 điểm"), c.font(fs - 1), Qt::AlignLeft, kGrey);
        };
        if (b.cfg(QStringLiteral("borderBox"), true)) c.boxed(lines);
        else lines();
        break;
    }
    case BillBlockType::qrCode:
        qrBlock(c, b, images);
        break;
    case BillBlockType::customText: {
        const QString body = b.cfg(QStringLiteral("text"), "");
        const QFont f = c.font(b.cfg(QStringLiteral("fontSize"), 10), b.cfg(QStringLiteral("bold"), false) ? QFont::Bold : QFont::Normal,
                               b.cfg(QStringLiteral("italic"), false));
        // An empty text draws a light grey hint instead of nothing, so the block stays visible in
        // the preview.
        const auto draw = [&] {
            c.text(body.isEmpty() ? QStringLiteral("(Văn bản trống)") : body, f, align(), body.isEmpty() ? kLightGrey : kInk);
        };
        if (b.cfg(QStringLiteral("borderBox"), false)) c.boxed(draw);
        else draw();
        break;
    }
    case BillBlockType::spacer:
        c.gap(b.cfg(QStringLiteral("height"), 8.0));
        break;
    case BillBlockType::footer: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 12);
        const QString main = b.cfg(QStringLiteral("text"), "Cảm ơn quý khách!");
        // An empty main text falls back to the standard thanks, while an empty second line is left
        // out, so a template can drop the second line but not the first.
        c.text(main.isEmpty() ? QStringLiteral("Cảm ơn quý khách!") : main,
               c.font(fs, b.cfg(QStringLiteral("bold"), true) ? QFont::Bold : QFont::Normal), align(), kInk);
        const QString sub = b.cfg(QStringLiteral("subText"), "Hẹn gặp lại 🙏");
        if (!sub.isEmpty()) c.text(sub, c.font(fs - 2), align(), kGrey);
        break;
    }
    case BillBlockType::appBranding:
        branding(c);
        break;
    case BillBlockType::taxInfo: {
        const int fs = b.cfg(QStringLiteral("fontSize"), 10);
        // Trimmed first, so a value of spaces counts as empty and gives no row. With both values
        // empty the block draws nothing, though drawReceipt still adds its gap.
        const QString pattern = b.cfg(QStringLiteral("invoicePattern"), "").trimmed();
        const QString serial = b.cfg(QStringLiteral("invoiceSerial"), "").trimmed();
        if (b.cfg(QStringLiteral("showPattern"), true) && !pattern.isEmpty())
            c.row(QStringLiteral("Mẫu số HĐ:"), c.font(fs), kInk, pattern, c.font(fs, QFont::Bold), kInk);
        if (b.cfg(QStringLiteral("showSerial"), true) && !serial.isEmpty())
            c.row(QStringLiteral("Ký hiệu HĐ:"), c.font(fs), kInk, serial, c.font(fs, QFont::Bold), kInk);
        break;
    }
    }
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension. A failed download reaches `done` as nullopt.
QCoro::Task<> fetchInto(QPointer<BillPreviewImages> images, std::shared_ptr<int> alive, HttpClientPtr http, QString url,
                        std::function<void(std::optional<QImage>)> done) {
    const PictureLimits limits{4 * 1024 * 1024, 800};
    const std::optional<QPixmap> picture = co_await fetchPicture(std::move(http), url, limits);
    // The cache may have been destroyed during the download. `done` dereferences it without a
    // check of its own, so this test has to come first.
    if (!images || alive.use_count() <= 1) co_return;
    done(picture ? std::optional<QImage>(picture->toImage()) : std::nullopt);
}

}  // namespace

namespace bill_preview_sample {
QString orderNumber() { return QStringLiteral("MV260105042"); }
QString money(Decimal amount) {
    // The sample's amounts are whole đồng.
    QString digits = QString::number(std::abs(amount.roundToWhole()));
    // Dots go in from the right, so earlier insertions do not move the positions still to come.
    // "1234567" becomes "1234.567" and then "1.234.567". The loop stops before 0, so "225000" does
    // not gain a leading dot. The sign is added afterwards and stays out of the grouping.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char('.'));
    return (amount < Decimal() ? QStringLiteral("-") : QString()) + digits + QStringLiteral("đ");
}
}  // namespace bill_preview_sample

BillPreviewImages::BillPreviewImages(QString vietQrBaseUrl, HttpClientPtr http)
    : m_vietQrBase(std::move(vietQrBaseUrl)), m_http(std::move(http)) {}

// A text that fails to decode is stored as a null image too, so a broken picture is not decoded
// again on each repaint.
QImage BillPreviewImages::dataImage(const QString &dataUrl) {
    const auto it = m_decoded.constFind(dataUrl);
    if (it != m_decoded.constEnd()) return *it;
    const QImage img = decodeDataImage(dataUrl);
    m_decoded.insert(dataUrl, img);
    return img;
}

QImage BillPreviewImages::bundled(const QString &path) {
    // Both kinds of picture share m_decoded; the prefix keeps a bundled path from matching a data
    // URL's key.
    const QString key = QStringLiteral("bundled:") + path;
    const auto it = m_decoded.constFind(key);
    if (it != m_decoded.constEnd()) return *it;
    const QImage img = bundledImage(path);
    m_decoded.insert(key, img);
    return img;
}

// Called from inside paint and measuring passes, so it must return at once. An address that failed
// keeps its entry and is not tried again during this object's life.
QImage BillPreviewImages::network(const QString &url) {
    const auto it = m_net.constFind(url);
    if (it != m_net.constEnd()) return it->image;
    // The entry goes in before the download starts, so repaints in the meantime find it and do not
    // start a second one.
    m_net.insert(url, NetEntry{});
    m_fetched << url;
    if (!m_http) {
        m_net[url].state = Net::failed;
        return {};
    }
    QPointer<BillPreviewImages> self(this);
    detach(fetchInto(self, m_alive, m_http, url,
                     [self, url](std::optional<QImage> image) {
                         // Looked up again by address, because other requests may have changed the
                         // hash since this one started and a kept reference could be stale.
                         NetEntry &entry = self->m_net[url];
                         entry.state = image ? Net::shown : Net::failed;
                         if (image) entry.image = *image;
                         emit self->arrived();
                     }),
           QStringLiteral("BillPreview"));
    return {};
}

const Provider<std::shared_ptr<BillPreviewImages>> billPreviewImagesProvider{
    QStringLiteral("billPreviewImagesProvider"), [](Ref &ref) {
        // The object gets no QObject parent, so the shared pointer alone owns it. The service
        // address is read once, when the object is created.
        return std::make_shared<BillPreviewImages>(appServices(ref).settings().vietQrImageBaseUrl(), std::make_shared<QtHttpClient>());
    }};

namespace {
double drawReceipt(ReceiptCanvas &c, const BillBlockTemplate &tpl, BillPreviewImages &images);
}

double paintBillPreview(QPainter *painter, double width, const BillBlockTemplate &tpl, BillPreviewImages &images) {
    // Measuring and painting use the same default font, which their heights need in order to
    // agree. A pass without a painter still asks for the pictures and can therefore start
    // downloads.
    ReceiptCanvas c(painter, width, QFont());
    return drawReceipt(c, tpl, images);
}

QStringList billPreviewLines(double width, const BillBlockTemplate &tpl, BillPreviewImages &images) {
    QStringList lines;
    ReceiptCanvas c(nullptr, width, QFont(), &lines);
    drawReceipt(c, tpl, images);
    return lines;
}

namespace {
double drawReceipt(ReceiptCanvas &c, const BillBlockTemplate &tpl, BillPreviewImages &images) {
    // Settled before any drawing, because the items list usually comes ahead of the totals block
    // whose setting it depends on. The first totals block decides; with none, the surcharge counts
    // as shown.
    bool surchargeShown = true;
    for (const BillBlock &b : tpl.blocks())
        if (b.type() == BillBlockType::totals) {
            surchargeShown = b.cfg(QStringLiteral("showSurcharge"), true);
            break;
        }
    bool brandingDrawn = false;
    for (const BillBlock &b : tpl.blocks()) {
        // Skipping comes before the branding flag is set, so a disabled branding block does not
        // count and the branding is added at the end of the receipt.
        if (!b.enabled()) continue;
        if (b.type() == BillBlockType::appBranding) brandingDrawn = true;
        block(c, b, surchargeShown, images);
        c.gap(4);
    }
    if (!brandingDrawn) branding(c);
    c.gap(8);
    c.dashes(1);
    return c.y();
}
}  // namespace

// Paints the sheet and reports its needed height back to the owning widget. It reads the owner's
// template and pictures directly, so it always draws their current state.
class BillPreviewWidget::Paper : public QWidget {
public:
    explicit Paper(BillPreviewWidget *owner) : QWidget(owner), m_owner(owner) {
        setObjectName(QStringLiteral("billPreviewPaper"));
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    int contentHeight = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The sheet is inset by 3 at the sides, 2 at the top and 4 at the bottom. That leaves room
        // for the shadow, whose lowest layer is shifted down by 3.
        const QRectF sheet = QRectF(rect()).adjusted(3, 2, -3, -4);
        // A soft shadow under the white sheet.
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            // The layer shifted furthest is drawn first with strength 10, then 20 and 30, so the
            // shadow fades outward.
            p.setBrush(Palette::translucent(Palette::shade, 10 * (4 - i)));
            p.drawRoundedRect(sheet.translated(0, i), 6, 6);
        }
        p.setBrush(Qt::white);
        p.drawRoundedRect(sheet, 6, 6);
        p.translate(sheet.left() + kPaperMargin, sheet.top() + kPaperMargin);
        p.setFont(font());
        const double used = paintBillPreview(&p, sheet.width() - 2 * kPaperMargin, m_owner->m_tpl, *m_owner->m_images);
        // Adds both paper margins and the sheet's vertical insets (2 + 4 = 6). A drawing of 400.2
        // needs 401 + 28 + 6 = 435.
        const int need = int(std::ceil(used)) + 2 * kPaperMargin + 6;
        // The drawing itself gives the height, so a change that keeps it costs one pass.
        if (need != contentHeight) {
            contentHeight = need;
            // Queued, since fitPaper resizes this widget and that should not happen in the middle
            // of its own paint event. contentHeight is already updated, so a further paint needing
            // the same height queues nothing.
            QMetaObject::invokeMethod(m_owner, [o = QPointer<BillPreviewWidget>(m_owner)] {
                if (o) o->fitPaper();
            }, Qt::QueuedConnection);
        }
    }

private:
    BillPreviewWidget *m_owner;
};

BillPreviewWidget::BillPreviewWidget(const BillBlockTemplate &tpl, std::shared_ptr<BillPreviewImages> images, QWidget *parent)
    : QScrollArea(parent), m_tpl(tpl), m_images(std::move(images)) {
    setObjectName(QStringLiteral("billPreview"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // fitPaper sizes the page itself; automatic resizing by the scroll area would compete with it.
    setWidgetResizable(false);
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("billPreviewPage"));
    m_page->setAttribute(Qt::WA_StyledBackground);
    m_page->setStyleSheet(QStringLiteral("#billPreviewPage { background:" THEME_PREVIEW_BACKDROP "; }"));
    setStyleSheet(QStringLiteral("#billPreview { background:" THEME_PREVIEW_BACKDROP "; }"));
    // Created with this widget as owner and then moved onto the page. m_owner still points here,
    // while the page now owns the paper and the scroll area owns the page through setWidget.
    m_paper = new Paper(this);
    m_paper->setParent(m_page);
    setWidget(m_page);
    // A first estimate at a nominal width of 300, needed before fitPaper reads contentHeight. The
    // first real paint corrects it for the actual width.
    m_paper->contentHeight = int(std::ceil(paintBillPreview(nullptr, 300, m_tpl, *m_images))) + 2 * kPaperMargin + 6;
    connect(m_images.get(), &BillPreviewImages::arrived, this, [this] { m_paper->update(); });
    fitPaper();
}

QWidget *BillPreviewWidget::paper() const { return m_paper; }

// fitPaper applies the new paper width, still with the old height. The repaint then measures the
// new template and queues another fit if the height changed.
void BillPreviewWidget::setTemplate(const BillBlockTemplate &tpl) {
    m_tpl = tpl;
    fitPaper();
    m_paper->update();
}

void BillPreviewWidget::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    fitPaper();
}

// Centres the paper on the page. With a viewport of 400, 368 is available; a scale of 0.75 would
// give a paper 276 wide at x = 16 + 92 / 2 = 62. The page gets the viewport's full width, so there
// is nothing to scroll sideways.
void BillPreviewWidget::fitPaper() {
    // A viewport narrower than the two margins gives 0 instead of a negative paper width.
    const int available = std::max(0, viewport()->width() - 2 * kPageMargin);
    const int paperW = int(std::round(available * paperSpecOf(m_tpl.paperSize()).billPreviewScale));
    const int h = m_paper->contentHeight;
    m_page->resize(viewport()->width(), h + 2 * kPageMargin);
    m_paper->setGeometry(kPageMargin + (available - paperW) / 2, kPageMargin, paperW, h);
}
