/*
 * Draws kitchen tickets and cup labels: extra layout nodes for the roll layout, and a renderer for
 * one page of fixed size. Nodes measure and paint in points, and scale by unitsPerPt only where
 * they touch the device themselves. A parent asks a node for its height at a width and then paints
 * it at that same width, so both must come from the same inner widths. The renderer stacks the
 * nodes, closes the painter, and only then works on the finished PDF bytes.
 */
#include "modules/bill_printer/utils/ticket_layout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "core/utils/app_error.h"
#include "modules/bill_printer/utils/pdf_face_reuse.h"

namespace ticket_layout {

namespace {

using pdf_layout::Canvas;
using pdf_layout::HAlign;
using pdf_layout::Node;

// Dots per inch of the PDF writer. With 72 points to the inch, one point is 720 / 72 = 10 device
// units.
constexpr int kResolution = 720;

// Points to device units: at 10 units per point, a bar 3 pt wide becomes 30 units.
QRectF device(const Canvas &c, double x, double y, double w, double h) {
    const double k = c.unitsPerPt;
    return QRectF(x * k, y * k, w * k, h * k);
}

class SpacedTextNode : public Node {
public:
    SpacedTextNode(QString text, TextStyle style, HAlign align, double spacing)
        : m_text(std::move(text)), m_style(std::move(style)), m_align(align), m_spacing(spacing) {}
    double naturalWidth(const Canvas &c) const override { return inner(c)->naturalWidth(c); }
    double height(const Canvas &c, double width) const override { return inner(c)->height(c, width); }
    void paint(const Canvas &c, double x, double y, double width) const override { inner(c)->paint(c, x, y, width); }

private:
    // The fonts are sized in points, and so is their spacing.
    NodePtr inner(const Canvas &) const {
        // The spacing goes into a copy of the font, so measuring, wrapping and painting in
        // pdf_layout::text all work with the same spaced letters.
        TextStyle style = m_style;
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, m_spacing);
        return pdf_layout::text(m_text, style, m_align);
    }
    QString m_text;
    TextStyle m_style;
    HAlign m_align;
    double m_spacing;
};

// Takes a square of its diameter whatever width it is offered; text wider than the disc sticks out
// evenly on both sides and is not counted in naturalWidth.
class BadgeNode : public Node {
public:
    BadgeNode(QString text, TextStyle style, double diameter)
        : m_text(std::move(text)), m_style(std::move(style)), m_diameter(diameter) {}
    double naturalWidth(const Canvas &) const override { return m_diameter; }
    double height(const Canvas &, double) const override { return m_diameter; }
    void paint(const Canvas &c, double x, double y, double) const override {
        QPainter &p = *c.painter;
        p.save();
        // The page is drawn without antialiasing; the disc turns it on for itself, and restore()
        // below puts the old state back.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF disc = device(c, x, y, m_diameter, m_diameter);
        p.drawEllipse(disc);
        p.setFont(m_style.font);
        p.setPen(m_style.color);
        // Wider than the disc when it must be: the number is never shrunk.
        const QFontMetricsF fm(m_style.font, c.device);
        // drawText clips to its rectangle, so the rectangle grows with the text around the disc's
        // centre: a disc 100 units wide with a text of 140 gives a rectangle from 20 units left of
        // the disc to 20 right of it.
        const double w = std::max(disc.width(), fm.horizontalAdvance(m_text));
        p.drawText(QRectF(disc.center().x() - w / 2, disc.top(), w, disc.height()), Qt::AlignCenter, m_text);
        p.restore();
    }

private:
    QString m_text;
    TextStyle m_style;
    double m_diameter;
};

class LeftBarNode : public Node {
public:
    LeftBarNode(NodePtr child, double bar, double inset) : m_child(std::move(child)), m_bar(bar), m_inset(inset) {}
    double naturalWidth(const Canvas &c) const override { return m_bar + m_inset + m_child->naturalWidth(c); }
    double height(const Canvas &c, double width) const override { return m_child->height(c, inner(width)); }
    void paint(const Canvas &c, double x, double y, double width) const override {
        // The bar is as tall as the child at its reduced width, so it grows with each line the
        // child wraps to.
        c.painter->fillRect(device(c, x, y, m_bar, height(c, width)), Qt::black);
        m_child->paint(c, x + m_bar + m_inset, y, inner(width));
    }

private:
    // What the bar and the inset leave for the child: 200 wide with a bar of 3 and an inset of 5
    // gives 192. Never below 0 when the width is too small for both.
    double inner(double width) const { return std::max(0.0, width - m_bar - m_inset); }
    NodePtr m_child;
    double m_bar;
    double m_inset;
};

class FirstLineNode : public Node {
public:
    FirstLineNode(QString text, TextStyle style, HAlign align)
        : m_text(std::move(text)), m_style(std::move(style)), m_align(align) {}
    // The width is large enough to keep wrapping out of it, so this measures the text up to its
    // first line break.
    double naturalWidth(const Canvas &c) const override { return line(c, 1e7)->naturalWidth(c); }
    double height(const Canvas &c, double width) const override { return line(c, width)->height(c, width); }
    void paint(const Canvas &c, double x, double y, double width) const override {
        line(c, width)->paint(c, x, y, width);
    }

private:
    NodePtr line(const Canvas &c, double width) const {
        // The first line break of the text itself ends it, and so does the width.
        const QString firstParagraph = m_text.section(QLatin1Char('\n'), 0, 0);
        // Lays out one line only, to learn how many characters fit. It uses the same font and
        // device as the real drawing, or the cut would fall in another place.
        QTextLayout layout(firstParagraph, m_style.font, c.device);
        QTextOption option;
        // A first word wider than the line is broken inside, so that part of it is still shown.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        QString shown = firstParagraph;
        if (first.isValid()) {
            first.setLineWidth(width * c.unitsPerPt);
            // The space at which the line wrapped belongs to its length; trimming it keeps centred
            // and right-aligned text in place.
            shown = firstParagraph.left(first.textLength()).trimmed();
        }
        layout.endLayout();
        return pdf_layout::text(shown, m_style, m_align);
    }
    QString m_text;
    TextStyle m_style;
    HAlign m_align;
};

// The left child is never squeezed; the right one gets the rest, down to 0. With 200 wide, a left
// child of 30 and a gap of 4, the right one gets 166 and starts at 34.
class TopRowNode : public Node {
public:
    TopRowNode(NodePtr left, double gap, NodePtr right) : m_left(std::move(left)), m_gap(gap), m_right(std::move(right)) {}
    double naturalWidth(const Canvas &c) const override {
        return m_left->naturalWidth(c) + m_gap + m_right->naturalWidth(c);
    }
    double height(const Canvas &c, double width) const override {
        return std::max(m_left->height(c, leftWidth(c)), m_right->height(c, rightWidth(c, width)));
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        m_left->paint(c, x, y, leftWidth(c));
        m_right->paint(c, x + leftWidth(c) + m_gap, y, rightWidth(c, width));
    }

private:
    double leftWidth(const Canvas &c) const { return m_left->naturalWidth(c); }
    double rightWidth(const Canvas &c, double width) const { return std::max(0.0, width - leftWidth(c) - m_gap); }
    NodePtr m_left;
    double m_gap;
    NodePtr m_right;
};

// QPdfWriter rounds the page box to whole points; a label (50 mm is 141.73 pt) is written exactly,
// each number in as many characters as Qt used, so the cross-reference offsets stay right.
void writeExactBox(QByteArray &pdf, double widthPt, double heightPt) {
    static const QByteArray marker = "/MediaBox [0 0 ";
    const qsizetype at = pdf.indexOf(marker);
    // Without the marker the bytes stay as Qt wrote them. Only the first page box is changed.
    if (at < 0) return;
    qsizetype from = at + marker.size();
    for (const double value : {widthPt, heightPt}) {
        qsizetype to = from;
        while (to < pdf.size() && (std::isdigit(uchar(pdf.at(to))) || pdf.at(to) == '.')) ++to;
        const qsizetype length = to - from;
        const QByteArray whole = QByteArray::number(qint64(std::floor(value)));
        // The decimals that fit in the old length, after the whole part and the point: 141.732 in
        // a field of 7 characters leaves 7 - 3 - 1 = 3. A field of 3 gives -1 and is left alone.
        const int decimals = int(length - whole.size() - 1);
        if (decimals >= 1) {
            const QByteArray exact = QByteArray::number(value, 'f', decimals);
            // Rounding can add a digit: 99.999 with 2 decimals becomes "100.00", 6 characters for
            // a field of 5, and is not written.
            if (exact.size() == length) pdf.replace(from, length, exact);
        }
        // The length has not changed, so `to` still marks the end of this number; one further
        // skips the space before the next.
        from = to + 1;
    }
}

}  // namespace

NodePtr spacedText(QString text, TextStyle style, HAlign align, double spacingPt) {
    return std::make_shared<SpacedTextNode>(std::move(text), std::move(style), align, spacingPt);
}
NodePtr badge(QString text, TextStyle style, double diameterPt) {
    return std::make_shared<BadgeNode>(std::move(text), std::move(style), diameterPt);
}
NodePtr leftBar(NodePtr child, double barPt, double insetPt) {
    return std::make_shared<LeftBarNode>(std::move(child), barPt, insetPt);
}
NodePtr firstLine(QString text, TextStyle style, HAlign align) {
    return std::make_shared<FirstLineNode>(std::move(text), std::move(style), align);
}
NodePtr topRow(NodePtr left, double gapPt, NodePtr right) {
    return std::make_shared<TopRowNode>(std::move(left), gapPt, std::move(right));
}

QByteArray renderFixedPagePdf(const std::vector<NodePtr> &top, const std::vector<NodePtr> &bottom, QSizeF pageMm,
                              double marginsMm, const QString &title) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Melvora POS"));
    // The painter stays null until it has begun; until then nodes can be measured through the
    // device but not painted.
    Canvas canvas{&writer, kResolution / 72.0, nullptr};
    // ExactMatch keeps Qt from swapping a label size for a standard paper size close to it.
    const QPageSize size(pageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    if (!writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF())))
        throw AppException(QStringLiteral("Không tạo được trang PDF"));

    const double pageW = mmToPt(pageMm.width());
    const double pageH = mmToPt(pageMm.height());
    const double margin = mmToPt(marginsMm);
    // The page layout has no margins of its own; they are made here, by this width and the x and y
    // given to the nodes. A 50 mm page with margins of 2 mm leaves 46 mm, about 130 pt.
    const double width = pageW - 2 * margin;
    // Declared after the buffer and the writer, so that when an exception leaves this function the
    // painter is destroyed while its device still exists.
    QPainter painter;
    if (!painter.begin(&writer)) throw AppException(QStringLiteral("Không tạo được tệp PDF"));
    pdf_layout::FaceReuse faces(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    canvas.painter = &painter;
    double y = margin;
    for (const NodePtr &n : top) {
        n->paint(canvas, margin, y, width);
        y += n->height(canvas, width);
    }
    double bottomHeight = 0;
    for (const NodePtr &n : bottom) bottomHeight += n->height(canvas, width);
    // Against the bottom margin, unless the top block reaches further; then right under it. On a
    // page 85 high with a margin of 6, a bottom block of 20 starts at 59, or at 65 if the top
    // block ends there.
    y = std::max(y, pageH - margin - bottomHeight);
    for (const NodePtr &n : bottom) {
        n->paint(canvas, margin, y, width);
        y += n->height(canvas, width);
    }
    // Has to run while the painter is still active; finish() needs the whole PDF, which is in the
    // buffer only after end().
    faces.beforeEnd();
    if (!painter.end()) throw AppException(QStringLiteral("Không tạo được tệp PDF"));
    QByteArray pdf = faces.finish(buffer.data());
    writeExactBox(pdf, pageW, pageH);
    return pdf;
}

}  // namespace ticket_layout
