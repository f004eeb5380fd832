/*
 * Lays out receipts as a tree of nodes and renders them to a PDF of one page whose height follows
 * the content. Each node answers for its natural width, its height at a given width, and its
 * painting at a position; containers do so by asking their children. renderRollPdf() walks the
 * sections twice, first to add up heights and size the page, then to paint. Both passes must use
 * the same device, scale and width, or the drawing would not match the page. All layout is in
 * points and becomes device units only when measuring text or drawing.
 */
#include "modules/bill_printer/utils/pdf_layout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "core/utils/app_error.h"
#include "modules/bill_printer/utils/pdf_face_reuse.h"

namespace pdf_layout {

namespace {

// Device units per point: fine enough that text metrics keep their fractions.
constexpr int kResolution = 720;

// Center leaves the switch and shares the final return, so a value outside the three would be
// centred too.
Qt::Alignment flagsOf(HAlign align) {
    switch (align) {
    case HAlign::left: return Qt::AlignLeft;
    case HAlign::right: return Qt::AlignRight;
    case HAlign::center: break;
    }
    return Qt::AlignHCenter;
}

// Gives the left edge of content inside a slot: content 100 wide centred in a slot of 187 starts
// at x + 43.5. Content wider than its slot would start left of x when centred or right-aligned.
double alignedX(HAlign align, double x, double width, double content) {
    switch (align) {
    case HAlign::left: return x;
    case HAlign::right: return x + width - content;
    case HAlign::center: break;
    }
    return x + (width - content) / 2;
}

// Converts a rectangle from points to device units; at 720 units per inch one point is 10 units.
QRectF device(const Canvas &c, double x, double y, double w, double h) {
    const double k = c.unitsPerPt;
    return QRectF(x * k, y * k, w * k, h * k);
}

// A text that either wraps to its width or, with m_fit, shrinks its font to stay within it. The
// measuring methods call keyTo() first, so that no size from another device or scale is reused.
class TextNode : public Node {
public:
    TextNode(QString text, TextStyle style, HAlign align, bool fit)
        : m_text(std::move(text)), m_style(std::move(style)), m_align(align), m_fit(fit) {}

    // The rows around a text ask for its sizes several times while laying out and drawing; each
    // is measured once for its device and width.
    double naturalWidth(const Canvas &c) const override {
        keyTo(c);
        if (m_natural < 0) {
            const QFontMetricsF fm(m_style.font, c.device);
            // The huge box and the missing word-wrap flag mean only line breaks in the text itself
            // start a new line, so this is the width of its longest line.
            const QRectF r = fm.boundingRect(QRectF(0, 0, 1e7, 1e7), Qt::AlignLeft | Qt::TextExpandTabs, m_text);
            m_natural = r.width() / c.unitsPerPt;
        }
        return m_natural;
    }

    double height(const Canvas &c, double width) const override {
        keyTo(c);
        // m_heightWidth starts as NaN, which equals nothing, so the first call after a reset
        // measures even for width 0.
        if (m_heightWidth == width) return m_height;
        const QFont font = fontFor(c, width);
        const QFontMetricsF fm(font, c.device);
        if (m_fit) {
            // A fitted text takes one line's height, measured with the font already shrunk for
            // this width.
            m_height = fm.height() / c.unitsPerPt;
        } else {
            const QRectF r = fm.boundingRect(QRectF(0, 0, width * c.unitsPerPt, 1e7), flags(), m_text);
            // The floor of one line keeps an empty text from collapsing to zero height.
            m_height = std::max(r.height(), fm.height()) / c.unitsPerPt;
        }
        m_heightWidth = width;
        return m_height;
    }

    void paint(const Canvas &c, double x, double y, double width) const override {
        QPainter &p = *c.painter;
        p.save();
        p.setFont(fontFor(c, width));
        p.setPen(m_style.color);
        const double h = height(c, width);
        const QRectF r = device(c, x, y, width, h);
        // Slants by shearing about the centre of the text's box: the middle stays in place, and in
        // a box 20 high the top moves right by 2 and the bottom left by 2. The measured width does
        // not include this slant.
        if (m_style.italic) {
            p.translate(r.center());
            p.shear(-0.2, 0);
            p.translate(-r.center());
        }
        p.drawText(r, int(flags()), m_text);
        p.restore();
    }

private:
    Qt::Alignment flags() const {
        return flagsOf(m_align) | Qt::AlignTop | (m_fit ? Qt::Alignment() : Qt::Alignment(Qt::TextWordWrap));
    }
    // Scales the point size by width over natural width: a 10 pt text 200 wide in a slot of 150 is
    // set at 7.5 pt. It never enlarges, and it stops at 0.5 pt because a font size must stay above
    // zero even when the width is 0. naturalWidth() measures with the unscaled font, so the two do
    // not call each other in a loop.
    QFont fontFor(const Canvas &c, double width) const {
        if (!m_fit) return m_style.font;
        const double natural = naturalWidth(c);
        if (natural <= width || natural <= 0) return m_style.font;
        QFont smaller = m_style.font;
        smaller.setPointSizeF(std::max(0.5, m_style.font.pointSizeF() * width / natural));
        return smaller;
    }

    // Drops the cached sizes when the device or scale differs from the last one. m_height needs no
    // reset, since it counts only while m_heightWidth matches.
    void keyTo(const Canvas &c) const {
        if (c.device == m_device && c.unitsPerPt == m_unitsPerPt) return;
        m_device = c.device;
        m_unitsPerPt = c.unitsPerPt;
        m_natural = -1;
        m_heightWidth = std::nan("");
    }

    QString m_text;
    TextStyle m_style;
    HAlign m_align;
    bool m_fit;
    // Const methods write these caches, so one node must not be measured or painted from two
    // threads at once.
    mutable const QPaintDevice *m_device = nullptr;
    mutable double m_unitsPerPt = 0;
    mutable double m_natural = -1;
    mutable double m_heightWidth = std::nan("");
    mutable double m_height = 0;
};

// Stacks its children from top to bottom, giving each the full width. Painting advances y by the
// same heights that height() adds up, so the drawing ends where the measurement said.
class ColumnNode : public Node {
public:
    explicit ColumnNode(std::vector<NodePtr> children) : m_children(std::move(children)) {}
    double naturalWidth(const Canvas &c) const override {
        double w = 0;
        for (const NodePtr &n : m_children) w = std::max(w, n->naturalWidth(c));
        return w;
    }
    double height(const Canvas &c, double width) const override {
        double h = 0;
        for (const NodePtr &n : m_children) h += n->height(c, width);
        return h;
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        for (const NodePtr &n : m_children) {
            n->paint(c, x, y, width);
            y += n->height(c, width);
        }
    }

private:
    std::vector<NodePtr> m_children;
};

// Empty vertical space. Its natural width of 0 keeps it from widening a column.
class GapNode : public Node {
public:
    explicit GapNode(double h) : m_h(h) {}
    double naturalWidth(const Canvas &) const override { return 0; }
    double height(const Canvas &, double) const override { return m_h; }
    void paint(const Canvas &, double, double, double) const override {}

private:
    double m_h;
};

// A horizontal rule centred vertically in its band: thickness 1 in a band of 6 is drawn 2.5 below
// the top. With a natural width of 0, it needs a fixed or flexible cell to show inside a row.
class LineNode : public Node {
public:
    LineNode(double band, double thickness, QColor color) : m_band(band), m_thickness(thickness), m_color(color) {}
    double naturalWidth(const Canvas &) const override { return 0; }
    double height(const Canvas &, double) const override { return m_band; }
    void paint(const Canvas &c, double x, double y, double width) const override {
        c.painter->fillRect(device(c, x, y + (m_band - m_thickness) / 2, width, m_thickness), m_color);
    }

private:
    double m_band;
    double m_thickness;
    QColor m_color;
};

class PaddedNode : public Node {
public:
    PaddedNode(NodePtr child, QMarginsF m) : m_child(std::move(child)), m_m(m) {}
    double naturalWidth(const Canvas &c) const override {
        return m_child->naturalWidth(c) + m_m.left() + m_m.right();
    }
    double height(const Canvas &c, double width) const override {
        return m_child->height(c, inner(width)) + m_m.top() + m_m.bottom();
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        m_child->paint(c, x + m_m.left(), y + m_m.top(), inner(width));
    }

private:
    // Stops at 0, so margins wider than the slot never hand the child a negative width.
    double inner(double width) const { return std::max(0.0, width - m_m.left() - m_m.right()); }
    NodePtr m_child;
    QMarginsF m_m;
};

// Draws a black frame around its child. Border and inner space together form the edge, which is
// taken off the child's width and added back to the height on both sides.
class BoxNode : public Node {
public:
    BoxNode(NodePtr child, double border, double inner) : m_child(std::move(child)), m_border(border), m_inner(inner) {}
    double naturalWidth(const Canvas &c) const override { return m_child->naturalWidth(c) + 2 * edge(); }
    double height(const Canvas &c, double width) const override {
        return m_child->height(c, std::max(0.0, width - 2 * edge())) + 2 * edge();
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        const double h = height(c, width);
        QPainter &p = *c.painter;
        p.save();
        QPen pen(Qt::black);
        pen.setWidthF(m_border * c.unitsPerPt);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen paints half its width to either side of the path, so the path is inset by half the
        // border. With a border of 1 it runs at 0.5 and the stroke covers 0 to 1, inside the box.
        p.drawRect(device(c, x + m_border / 2, y + m_border / 2, width - m_border, h - m_border));
        p.restore();
        m_child->paint(c, x + edge(), y + edge(), std::max(0.0, width - 2 * edge()));
    }

private:
    double edge() const { return m_border + m_inner; }
    NodePtr m_child;
    double m_border;
    double m_inner;
};

// Places cells side by side, each centred vertically against the tallest. A cell without a node
// only takes up room.
class RowNode : public Node {
public:
    explicit RowNode(std::vector<Cell> cells) : m_cells(std::move(cells)) {}
    double naturalWidth(const Canvas &c) const override {
        double w = 0;
        // A flexible cell counts here with its fixed or natural width, although widthsFor()
        // ignores both and shares out the remaining space.
        for (const Cell &cell : m_cells) w += cell.fixed >= 0 ? cell.fixed : cell.node ? cell.node->naturalWidth(c) : 0;
        return w;
    }
    double height(const Canvas &c, double width) const override {
        const std::vector<double> widths = widthsFor(c, width);
        double h = 0;
        for (size_t i = 0; i < m_cells.size(); ++i)
            if (m_cells[i].node) h = std::max(h, m_cells[i].node->height(c, widths[i]));
        return h;
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        const std::vector<double> widths = widthsFor(c, width);
        const double h = height(c, width);
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i].node) {
                const double ch = m_cells[i].node->height(c, widths[i]);
                m_cells[i].node->paint(c, x, y + (h - ch) / 2, widths[i]);
            }
            x += widths[i];
        }
    }

private:
    // Cells without flex take their fixed or natural width first, and the others split the rest by
    // weight. In 187 with cells of 40 and 27 and weights 2 and 1, the rest is 120, giving 80 and
    // 40.
    std::vector<double> widthsFor(const Canvas &c, double width) const {
        std::vector<double> widths(m_cells.size(), 0);
        double used = 0;
        double flex = 0;
        for (size_t i = 0; i < m_cells.size(); ++i) {
            const Cell &cell = m_cells[i];
            if (cell.flex > 0) {
                flex += cell.flex;
                continue;
            }
            widths[i] = cell.fixed >= 0 ? cell.fixed : cell.node ? cell.node->naturalWidth(c) : 0;
            used += widths[i];
        }
        // When the other cells already fill the row, flexible cells get 0; the others are not
        // narrowed and may run past the row's width.
        const double rest = std::max(0.0, width - used);
        // The division is reached only for a cell with positive flex, so the sum cannot be 0 here.
        for (size_t i = 0; i < m_cells.size(); ++i)
            if (m_cells[i].flex > 0) widths[i] = rest * m_cells[i].flex / flex;
        return widths;
    }
    std::vector<Cell> m_cells;
};

// Sets one node at the left edge and one at the right, both centred vertically in the taller one's
// height.
class EndsNode : public Node {
public:
    EndsNode(NodePtr left, NodePtr right) : m_left(std::move(left)), m_right(std::move(right)) {}
    double naturalWidth(const Canvas &c) const override { return m_left->naturalWidth(c) + m_right->naturalWidth(c); }
    double height(const Canvas &c, double width) const override {
        const auto [lw, rw] = widthsFor(c, width);
        return std::max(m_left->height(c, lw), m_right->height(c, rw));
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        const auto [lw, rw] = widthsFor(c, width);
        const double h = height(c, width);
        m_left->paint(c, x, y + (h - m_left->height(c, lw)) / 2, lw);
        m_right->paint(c, x + width - rw, y + (h - m_right->height(c, rw)) / 2, rw);
    }

private:
    // The right side keeps its width; the left wraps in what is left.
    std::pair<double, double> widthsFor(const Canvas &c, double width) const {
        // The right side is capped at the full width, which leaves the left 0. In 187 with a right
        // side of 60, the left gets 127 at most, or less when its natural width is smaller.
        const double rw = std::min(width, m_right->naturalWidth(c));
        const double lw = std::min(m_left->naturalWidth(c), std::max(0.0, width - rw));
        return {lw, rw};
    }
    NodePtr m_left;
    NodePtr m_right;
};

// A picture shown at its wanted width, or narrower where the slot is smaller. Height follows the
// drawn width to keep the proportions: a 400 by 200 image wanted at 100 but given 80 is drawn 80
// by 40.
class ImageNode : public Node {
public:
    ImageNode(QImage image, double width, HAlign align) : m_image(std::move(image)), m_width(width), m_align(align) {}
    double naturalWidth(const Canvas &) const override { return m_width; }
    double height(const Canvas &, double width) const override {
        // The floor of 1 avoids dividing by zero for an image without pixels, whose height then
        // comes out as 0.
        return drawnWidth(width) * m_image.height() / std::max(1, m_image.width());
    }
    void paint(const Canvas &c, double x, double y, double width) const override {
        const double w = drawnWidth(width);
        c.painter->drawImage(device(c, alignedX(m_align, x, width, w), y, w, height(c, width)), m_image);
    }

private:
    double drawnWidth(double available) const { return std::min(m_width, available); }
    QImage m_image;
    double m_width;
    HAlign m_align;
};

// Draws a square symbol from modules stored row by row, so m_modules must hold at least m_size *
// m_size entries. The side is fixed: unlike an image it does not shrink in a narrow slot, but
// overhangs equally on both sides.
class QrNode : public Node {
public:
    QrNode(std::vector<bool> modules, int size, double side) : m_modules(std::move(modules)), m_size(size), m_side(side) {}
    double naturalWidth(const Canvas &) const override { return m_side; }
    double height(const Canvas &, double) const override { return m_side; }
    void paint(const Canvas &c, double x, double y, double width) const override {
        const double module = m_side / m_size;
        const double left = x + (width - m_side) / 2;
        // One rectangle per run of dark modules, so no seam shows between neighbours.
        for (int r = 0; r < m_size; ++r) {
            int run = -1;
            // Goes one column past the end, which counts as light, so that a run reaching the
            // right edge is closed too. The bound is tested first, so the extra step never reads
            // the next row's first module.
            for (int col = 0; col <= m_size; ++col) {
                const bool dark = col < m_size && m_modules[size_t(r * m_size + col)];
                if (dark && run < 0) run = col;
                if (!dark && run >= 0) {
                    c.painter->fillRect(device(c, left + run * module, y + r * module, (col - run) * module, module),
                                        Qt::black);
                    run = -1;
                }
            }
        }
    }

private:
    std::vector<bool> m_modules;
    int m_size;
    double m_side;
};

// QPdfWriter rounds the page box to whole points, while a roll is a fractional number of points
// wide (70 mm is 198.43 pt). The width is written exactly in place, in as many characters as Qt
// wrote, so that the cross-reference offsets stay right.
void writeExactWidth(QByteArray &pdf, double widthPt) {
    static const QByteArray marker = "/MediaBox [0 0 ";
    // Only the first page box is rewritten, which suits a document of one page.
    const qsizetype at = pdf.indexOf(marker);
    if (at < 0) return;
    const qsizetype from = at + marker.size();
    const qsizetype to = pdf.indexOf(' ', from);
    if (to < 0) return;
    const qsizetype length = to - from;
    const QByteArray whole = QByteArray::number(qint64(std::floor(widthPt)));
    // Decimals are what remains of the field after the whole digits and the point. For 70 mm, a
    // field of 10 characters leaves 6, giving "198.425197"; one with no room for a decimal leaves
    // the document as it was.
    const int decimals = int(length - whole.size() - 1);
    if (decimals < 1) return;
    const QByteArray exact = QByteArray::number(widthPt, 'f', decimals);
    // Rounding can add a digit: 99.96 with one decimal becomes "100.0", one character too long,
    // and is then not written.
    if (exact.size() == length) pdf.replace(from, length, exact);
}

}  // namespace

// Any key other than "left" and "right", the empty one included, means centred.
HAlign alignOf(const QString &key) {
    if (key == QLatin1String("left")) return HAlign::left;
    if (key == QLatin1String("right")) return HAlign::right;
    return HAlign::center;
}

NodePtr text(QString t, TextStyle style, HAlign align) {
    return std::make_shared<TextNode>(std::move(t), std::move(style), align, false);
}
// Differs from text() only in the last argument, which trades wrapping for shrinking.
NodePtr fitText(QString t, TextStyle style, HAlign align) {
    return std::make_shared<TextNode>(std::move(t), std::move(style), align, true);
}
// Children of a column must not be null, nor those given to padded(), box() and ends(): they are
// used unchecked. Only a row's cell may lack a node.
NodePtr column(std::vector<NodePtr> children) { return std::make_shared<ColumnNode>(std::move(children)); }
NodePtr gap(double height) { return std::make_shared<GapNode>(height); }
NodePtr hline(double bandHeight, double thickness, QColor color) {
    return std::make_shared<LineNode>(bandHeight, thickness, color);
}
NodePtr padded(NodePtr child, QMarginsF padding) { return std::make_shared<PaddedNode>(std::move(child), padding); }
NodePtr box(NodePtr child, double border, double inner) { return std::make_shared<BoxNode>(std::move(child), border, inner); }
NodePtr ends(NodePtr left, NodePtr right) { return std::make_shared<EndsNode>(std::move(left), std::move(right)); }
NodePtr row(std::vector<Cell> cells) { return std::make_shared<RowNode>(std::move(cells)); }
NodePtr image(QImage img, double width, HAlign align) { return std::make_shared<ImageNode>(std::move(img), width, align); }
NodePtr qrSymbol(std::vector<bool> modules, int size, double side) {
    return std::make_shared<QrNode>(std::move(modules), size, side);
}

// Throws AppException when the page cannot be set or the painter cannot begin or end. Without
// sections the page is just its top and bottom margins high.
QByteArray renderRollPdf(const std::vector<NodePtr> &sections, const RollPageFormat &format, const QString &title) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Set before anything is measured, because font metrics are taken for this device at its
    // resolution.
    writer.setResolution(kResolution);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Melvora POS"));
    // The painter stays null during the measuring pass, so a node's height() and naturalWidth()
    // must not touch it.
    Canvas canvas{&writer, kResolution / 72.0, nullptr};

    const double width = format.printableWidthPt();
    double contentHeight = 0;
    for (const NodePtr &s : sections) contentHeight += s->height(canvas, width);
    // Whole points: the page box is written in whole points of height, and the drawing is
    // placed from its top.
    const double pageHeight = std::ceil(contentHeight + format.marginsPt.top() + format.marginsPt.bottom());
    // Points go back to millimetres for Qt. Content of 300.2 pt with margins of 28.35 pt gives a
    // page 329 pt high. ExactMatch keeps Qt from swapping in a standard size that is merely close.
    const QPageSize size(QSizeF(format.widthPt * 25.4 / 72.0, pageHeight * 25.4 / 72.0), QPageSize::Millimeter,
                         QString(), QPageSize::ExactMatch);
    // The layout's own margins are zero because the painting below offsets everything by the
    // format's margins; setting them here as well would apply them twice.
    if (!writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF())))
        throw AppException(QStringLiteral("Không tạo được trang PDF"));

    QPainter painter;
    if (!painter.begin(&writer)) throw AppException(QStringLiteral("Không tạo được tệp PDF"));
    // Must follow begin(), as it acts only on an active PDF engine.
    pdf_layout::FaceReuse faces(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    canvas.painter = &painter;
    double y = format.marginsPt.top();
    for (const NodePtr &s : sections) {
        s->paint(canvas, format.marginsPt.left(), y, width);
        // Same canvas device and width as in the first pass, so texts answer from their caches and
        // the sections add up to the measured height.
        y += s->height(canvas, width);
    }
    faces.beforeEnd();
    // The writer completes the document here, so the buffer can be read only afterwards.
    if (!painter.end()) throw AppException(QStringLiteral("Không tạo được tệp PDF"));

    QByteArray pdf = faces.finish(buffer.data());
    writeExactWidth(pdf, format.widthPt);
    return pdf;
}

}  // namespace pdf_layout
