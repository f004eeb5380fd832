/*
 * Draws a kitchen ticket filled with fixed sample data, so that a template's settings can be seen
 * without a real order. layoutKitchenSample walks down the card once and turns the template into a
 * flat list of positioned marks plus the card's height; the card widget paints that list and also
 * uses it to report its texts and its height for a given width. Nothing is cached, so each of
 * these calls lays the ticket out afresh from the template, the style and the current width. The
 * preview widget puts one card into a scroll area.
 */
#include "modules/bill_printer/widgets/kitchen_ticket_preview_widget.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "modules/bill_printer/utils/paper_sizes.h"

namespace {

// Applied on all four sides of the card: the left edge and width of the column, its starting y,
// and the room added after the last mark.
constexpr double kTicketInset = 14;
const QColor kTicketInk(0x11, 0x11, 0x11);
const QColor kTicketGrey(0x6B, 0x72, 0x80);
const QColor kNoteColour(0x47, 0x55, 0x69);
const QString kTicketTable = QStringLiteral("BÀN 5");
const QString kWhen = QStringLiteral("14/05/2026  13:45");
const QString kStaff = QStringLiteral("Minh Anh");

struct SampleItem {
    QString name;
    int qty;
    QString note;
};

// One item has a two-line note, one has none and one has a single line, so each note case shows up
// in the sample.
QList<SampleItem> sampleItems(KitchenSampleStyle style) {
    const QString pho = QStringLiteral("+ Khúc Bạch, Dừa sợi\nGhi chú: Không hành, ít ớt");
    if (style == KitchenSampleStyle::gallery)
        return {{QStringLiteral("Phở Bò Đặc Biệt"), 2, pho},
                {QStringLiteral("Cơm Gà Xối Mỡ"), 1, {}},
                {QStringLiteral("Bún Bò Huế"), 3, QStringLiteral("Ghi chú: Cay vừa")}};
    return {{QStringLiteral("Phở Bò Đặc Biệt"), 2, pho},
            {QStringLiteral("Cơm Gà Xối Mỡ"), 1, {}},
            {QStringLiteral("Bánh Mì Thịt"), 3, QStringLiteral("Ghi chú: Không rau mùi")}};
}

// Qt rejects a pixel size of zero or less, so a template size of 0.4, which rounds to 0, becomes
// 1.
QFont fontOf(double pixels, int weight, bool italic = false) {
    QFont f;
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

// Unwrapped text takes one line's height whatever its length. Wrapped text is measured in a box of
// the given width and practically unlimited height, so the result is the height of the lines it
// breaks into.
double textHeight(const QFont &font, const QString &text, double width, bool wrap) {
    const QFontMetricsF fm(font);
    if (!wrap) return fm.height();
    return fm.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text).height();
}

// Lays marks down the card, top to bottom.
struct Column {
    QList<TicketMark> marks;
    double left = kTicketInset;
    double width;
    // The pen position: the top of whatever is placed next.
    double y = kTicketInset;

    // Places the text at the current y and returns its height without moving y. The caller
    // advances, which lets several marks share one line.
    double text(const QString &text, const QFont &font, const QColor &colour, Qt::Alignment align, double x, double w,
                bool wrap = true) {
        const double h = textHeight(font, text, w, wrap);
        TicketMark m;
        m.kind = TicketMark::Kind::text;
        m.box = QRectF(x, y, w, h);
        m.text = text;
        m.font = font;
        m.color = colour;
        m.align = align | (wrap ? Qt::Alignment() : Qt::Alignment());
        marks << m;
        return h;
    }
    void rule(double thickness, double room, const QColor &colour) {
        TicketMark m;
        m.kind = TicketMark::Kind::rule;
        m.box = QRectF(left, y + (room - thickness) / 2, width, thickness);
        m.color = colour;
        marks << m;
        y += room;
    }
    // Takes a finished box and leaves y alone, so shapes can lie behind or beside text.
    void shape(TicketMark::Kind kind, const QRectF &box, const QColor &colour) {
        TicketMark m;
        m.kind = kind;
        m.box = box;
        m.color = colour;
        marks << m;
    }
};

}  // namespace

// "+ Thêm món: Trứng" becomes "↳ + Trứng"; a line without that prefix just gets the arrow in
// front.
QString kitchenSampleNoteLine(const QString &line) {
    static const QString topping = QStringLiteral("+ Thêm món: ");
    const QString shown = line.startsWith(topping) ? QStringLiteral("+ ") + line.mid(topping.size()) : line;
    return QStringLiteral("↳ ") + shown;
}

double kitchenSampleWidthFraction(const KitchenTicketTemplate &tpl, KitchenSampleStyle style) {
    if (style == KitchenSampleStyle::gallery) return paperWidthMm(tpl.paperSize) > 48 ? 0.9 : 0.72;
    return paperSpecOf(tpl.paperSize).ticketPreviewScale;
}

// The order of the marks is also the painting order, so something meant to lie on top has to be
// appended later. A null height is allowed for callers that need just the marks.
QList<TicketMark> layoutKitchenSample(const KitchenTicketTemplate &tpl, KitchenSampleStyle style, double width,
                                      double *height) {
    Column c;
    // A card of 300 leaves a column of 272. The lower bound keeps the width positive while the
    // widget is still narrower than its insets.
    c.width = std::max(1.0, width - 2 * kTicketInset);
    const bool gallery = style == KitchenSampleStyle::gallery;
    const bool station = style == KitchenSampleStyle::station;

    QFont header = fontOf(tpl.headerFontSize, 900);
    header.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    c.y += c.text(tpl.headerText, header, kTicketInk, Qt::AlignHCenter | Qt::AlignTop, c.left, c.width);

    c.y += 4;
    // Height of the line shared by table name and order number. y stays at its top until both are
    // placed; with both switched off the row remains 0 and takes no room.
    double row = 0;
    if (tpl.showTableName) row = c.text(kTicketTable, fontOf(tpl.tableFontSize, 900), kTicketInk, Qt::AlignLeft | Qt::AlignVCenter, c.left, c.width, false);
    if (tpl.showOrderNumber) {
        const QString number = gallery ? QStringLiteral("#018") : QStringLiteral("#MV-018");
        const QFont small = fontOf(11, 500);
        // Alone on its line it stands at the left.
        const Qt::Alignment side = tpl.showTableName ? Qt::AlignRight : Qt::AlignLeft;
        const double h = QFontMetricsF(small).height();
        // Centres the smaller number on the table name: a row of 30 and a number 14 high give an
        // offset of 8. Without a table name the row is 0, and the bound keeps the number from
        // rising above y.
        const double top = c.y + std::max(0.0, (row - h) / 2);
        TicketMark m;
        m.box = QRectF(c.left, top, c.width, h);
        m.text = number;
        m.font = small;
        m.color = kTicketGrey;
        m.align = side | Qt::AlignVCenter;
        c.marks << m;
        row = std::max(row, h);
    }
    c.y += row;
    if (tpl.showDateTime) c.y += c.text(kWhen, fontOf(10, 500), kTicketGrey, Qt::AlignLeft | Qt::AlignTop, c.left, c.width, false);
    if (station && tpl.showWaiterName) {
        c.y += 2;
        c.y += c.text(QStringLiteral("NV gọi món: ") + kStaff, fontOf(10, 700), kTicketInk, Qt::AlignLeft | Qt::AlignTop, c.left, c.width);
    }
    if (tpl.showDivider) {
        c.y += 6;
        c.rule(1, 8, kTicketInk);
    }

    c.y += 4;
    const QList<SampleItem> items = sampleItems(style);
    for (int i = 0; i < items.size(); ++i) {
        const SampleItem &item = items[i];
        c.y += 6;
        // Remembered because the side bar can be sized only once the item's content has been
        // measured.
        const double blockTop = c.y;
        // Leaves 3.5 for the side bar and 10 of space before the text.
        const double contentLeft = c.left + 3.5 + 10;
        const double contentWidth = std::max(1.0, c.left + c.width - contentLeft);
        c.y += 4;
        double content = 0;
        QStringList notes;
        // Each line of the note becomes its own mark with its own arrow, so the two-line sample
        // note gives two.
        if (tpl.showNote && !item.note.isEmpty())
            for (const QString &line : item.note.split(u'\n')) notes << kitchenSampleNoteLine(line);
        if (station) {
            const QFont qty = fontOf(tpl.qtyFontSize, 900);
            const QString qtyText = QStringLiteral("x") + QString::number(item.qty);
            const double qtyWidth = QFontMetricsF(qty).horizontalAdvance(qtyText);
            // The quantity gets its exact width and a gap of 8 first, and the name wraps in what
            // remains.
            const double nameWidth = std::max(1.0, contentWidth - qtyWidth - 8);
            const double nameH = c.text(item.name, fontOf(tpl.itemFontSize, tpl.boldItemName ? 900 : 500), kTicketInk,
                                        Qt::AlignLeft | Qt::AlignVCenter, contentLeft, nameWidth);
            const double qtyH = QFontMetricsF(qty).height();
            const double line = std::max(nameH, qtyH);
            // The last mark is still the name here, so this must run before the quantity is
            // appended. Giving both boxes the same height centres them on each other when one is
            // taller.
            c.marks.last().box.setHeight(line);
            TicketMark q;
            q.box = QRectF(contentLeft + nameWidth + 8, c.y, qtyWidth, line);
            q.text = qtyText;
            q.font = qty;
            q.color = Qt::black;
            q.align = Qt::AlignRight | Qt::AlignVCenter;
            c.marks << q;
            content = line;
            for (const QString &note : notes) {
                // y is lowered by the content so far to place the note, then put back, because the
                // whole content height is added once after the branch.
                const double top = c.y;
                c.y += content;
                content += c.text(note, fontOf(10, 500, true), kNoteColour, Qt::AlignLeft | Qt::AlignTop, contentLeft + 4, contentWidth - 4);
                c.y = top;
            }
        } else {
            // The disc grows with the quantity's font: size 14 gives 20 in the gallery and 22 in
            // the designer.
            const double diameter = tpl.qtyFontSize + (gallery ? 6 : 8);
            c.shape(TicketMark::Kind::circle, QRectF(contentLeft, c.y, diameter, diameter), Qt::black);
            TicketMark q;
            q.box = QRectF(contentLeft, c.y, diameter, diameter);
            q.text = QString::number(item.qty);
            q.font = fontOf(tpl.qtyFontSize, 900);
            q.color = Qt::white;
            q.align = Qt::AlignCenter;
            // Appended after the disc, so the white number is painted over the black.
            c.marks << q;
            const double nameLeft = contentLeft + diameter + 10;
            const double nameWidth = std::max(1.0, c.left + c.width - nameLeft);
            const int weight = tpl.boldItemName ? 800 : 500;
            double textH = c.text(item.name, fontOf(tpl.itemFontSize, weight), kTicketInk, Qt::AlignLeft | Qt::AlignTop, nameLeft, nameWidth);
            if (!notes.isEmpty()) textH += 4;
            for (const QString &note : notes) {
                const double top = c.y;
                c.y += textH;
                textH += c.text(note, fontOf(tpl.itemFontSize - 2, 500, true), kNoteColour, Qt::AlignLeft | Qt::AlignTop,
                                nameLeft + 4, nameWidth - 4);
                c.y = top;
            }
            // A short name beside a large disc must still leave room for the disc.
            content = std::max(diameter, textH);
        }
        c.y += content + 4;
        // The bar spans the content and the 4 pixels above and below it: content of 40 gives a bar
        // of 48. The outer 6 on each side stay free of it.
        c.shape(TicketMark::Kind::bar, QRectF(c.left, blockTop, gallery ? 4 : 3.5, c.y - blockTop), Qt::black);
        c.y += 6;
        // Separators stand between items, so three items get two.
        if (i + 1 < items.size()) c.rule(0.8, 12, QColor(0, 0, 0, 66));
    }

    if (tpl.showDivider) {
        if (station) {
            c.y += 8;
            c.rule(1, 8, kTicketInk);
        } else {
            c.rule(0.5, 1, QColor(0xD1, 0xD5, 0xDB));
        }
    }
    if (station) {
        c.y += 4;
        c.y += c.text(QStringLiteral("Melvora POS"), fontOf(9, 500), kTicketGrey, Qt::AlignHCenter | Qt::AlignTop, c.left, c.width);
    } else {
        c.y += 4;
        // The tear line: every other of 30 equal segments.
        const double segment = c.width / 30.0;
        // At a column width of 270 a segment is 9, so the dashes start at 0, 18, 36 and so on up
        // to 252.
        for (int s = 0; s < 30; s += 2) c.shape(TicketMark::Kind::rule, QRectF(c.left + s * segment, c.y, segment, 1), QColor(0, 0, 0, 66));
        c.y += 1;
    }
    c.y += kTicketInset;
    if (height) *height = c.y;
    return c.marks;
}

KitchenTicketCard::KitchenTicketCard(KitchenTicketTemplate tpl, KitchenSampleStyle style, QWidget *parent)
    : QWidget(parent), m_tpl(std::move(tpl)), m_style(style) {
    setObjectName(QStringLiteral("kitchenTicketCard"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Settings such as font sizes or hidden lines can change the card's height, so the layout is told
// as well as the painter. An equal template costs neither.
void KitchenTicketCard::setTemplate(const KitchenTicketTemplate &tpl) {
    if (tpl == m_tpl) return;
    m_tpl = tpl;
    updateGeometry();
    update();
}

// Runs the full layout just to learn the height. A widget 400 wide with a fraction of 0.9 gives a
// card 360 wide, starting at x = 20.
QRectF KitchenTicketCard::cardRect() const {
    const double w = width() * kitchenSampleWidthFraction(m_tpl, m_style);
    double h = 0;
    layoutKitchenSample(m_tpl, m_style, w, &h);
    return QRectF((width() - w) / 2, 0, w, h);
}

// The width must be computed just as in cardRect, or the text would wrap differently from the card
// it is painted on.
QList<TicketMark> KitchenTicketCard::marks() const {
    return layoutKitchenSample(m_tpl, m_style, width() * kitchenSampleWidthFraction(m_tpl, m_style), nullptr);
}

QStringList KitchenTicketCard::texts() const {
    QStringList out;
    for (const TicketMark &m : marks())
        if (m.kind == TicketMark::Kind::text) out << m.text;
    return out;
}

int KitchenTicketCard::heightForWidth(int width) const {
    double h = 0;
    layoutKitchenSample(m_tpl, m_style, width * kitchenSampleWidthFraction(m_tpl, m_style), &h);
    // The shadow reaches 4 down plus a spread of 8, which is 12 pixels below the card and fits
    // within the 20 added.
    return int(std::ceil(h)) + 20;  // room for the shadow
}

QSize KitchenTicketCard::sizeHint() const { return {300, heightForWidth(300)}; }

void KitchenTicketCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // The soft shadow under the card: black at 15 %, 4 px down, spread over 16 px.
    for (int i = 8; i >= 1; --i) {
        // Eight nested shapes are drawn from the largest to the smallest, with strengths running
        // from 1 to 9. They overlap, so the shade builds up towards the card's edge and fades
        // outwards.
        QPainterPath shade;
        shade.addRoundedRect(card.translated(0, 4).adjusted(-i, -i, i, i), 4 + i, 4 + i);
        p.fillPath(shade, Palette::translucent(Palette::shade, int(38.0 / 8 * (9 - i) / 4)));
    }
    QPainterPath path;
    path.addRoundedRect(card, 4, 4);
    p.fillPath(path, Qt::white);
    // Marks are in the card's own coordinates. The clip is set after the shift, so it uses them
    // too and cuts off anything that runs past the card.
    p.translate(card.topLeft());
    p.setClipRect(QRectF(0, 0, card.width(), card.height()));
    for (const TicketMark &m : marks()) {
        switch (m.kind) {
        case TicketMark::Kind::text:
            p.setFont(m.font);
            p.setPen(m.color);
            p.drawText(m.box, int(m.align) | Qt::TextWordWrap, m.text);
            break;
        case TicketMark::Kind::rule:
        case TicketMark::Kind::bar:
            p.fillRect(m.box, m.color);
            break;
        case TicketMark::Kind::circle:
            p.setPen(Qt::NoPen);
            p.setBrush(m.color);
            p.drawEllipse(m.box);
            break;
        }
    }
}

KitchenTicketPreviewWidget::KitchenTicketPreviewWidget(KitchenTicketTemplate tpl, QWidget *parent, KitchenSampleStyle style)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("kitchenTicketPreview"));
    // Lets the holder follow the viewport's width, from which the card derives its own width and
    // height.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto *holder = new QWidget;
    holder->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(20, 20, 20, 20);
    m_card = new KitchenTicketCard(std::move(tpl), style);
    column->addWidget(m_card);
    // Takes up spare height, so the card stays at the top when the viewport is taller than it.
    column->addStretch(1);
    setWidget(holder);
}
