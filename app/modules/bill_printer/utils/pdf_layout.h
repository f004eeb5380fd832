#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QString>
#include <memory>
#include <vector>

#include "modules/bill_printer/utils/paper_sizes.h"

class QPaintDevice;
class QPainter;

// A small box layout for the roll PDFs: sections stacked down one page as tall as its content.
// Sizes are PDF points. Texts are always plain text (never taken for rich text).
namespace pdf_layout {

enum class HAlign { left, center, right };
// "left" and "right"; any other text centres.
HAlign alignOf(const QString &key);

struct Canvas {
    QPaintDevice *device = nullptr;  // for text metrics
    double unitsPerPt = 1;
    QPainter *painter = nullptr;  // while drawing
};

class Node {
public:
    virtual ~Node() = default;
    // The width the content takes without wrapping.
    virtual double naturalWidth(const Canvas &canvas) const = 0;
    virtual double height(const Canvas &canvas, double width) const = 0;
    virtual void paint(const Canvas &canvas, double x, double y, double width) const = 0;
};
using NodePtr = std::shared_ptr<const Node>;

struct TextStyle {
    QFont font;
    QColor color = Qt::black;
    bool italic = false;  // the face slanted: it serves as its own italic
};

// Wraps within its width, aligned there.
NodePtr text(QString text, TextStyle style, HAlign align = HAlign::left);
// One line, shrunk (never enlarged) to fit its width.
NodePtr fitText(QString text, TextStyle style, HAlign align);
NodePtr column(std::vector<NodePtr> children);
NodePtr gap(double height);
// A horizontal line across the width, centred in a band.
NodePtr hline(double bandHeight, double thickness, QColor color = Qt::black);
NodePtr padded(NodePtr child, QMarginsF padding);
// A border of `border` points around the child, `inner` points inside it.
NodePtr box(NodePtr child, double border, double inner);
// The first child at the left edge, the second at the right, vertically centred on each other.
NodePtr ends(NodePtr left, NodePtr right);

struct Cell {
    NodePtr node;      // none: empty space
    double flex = 0;   // a share of what fixed and natural cells leave
    double fixed = -1; // points; below 0 and no flex: the node's natural width
};
static inline Cell flexCell(NodePtr node, double flex) { return Cell{std::move(node), flex, -1}; }
static inline Cell naturalCell(NodePtr node) { return Cell{std::move(node), 0, -1}; }
static inline Cell gapCell(double width) { return Cell{nullptr, 0, width}; }
// Cells side by side, vertically centred.
NodePtr row(std::vector<Cell> cells);

// The image `width` points wide, its height by its proportions, placed by `align`.
NodePtr image(QImage image, double width, HAlign align);
// A square of `side` points holding the dark modules of a `size` × `size` symbol, centred.
NodePtr qrSymbol(std::vector<bool> modules, int size, double side);

// One page `format` wide holding `sections` one under the other. Throws AppException when the
// PDF cannot be produced.
QByteArray renderRollPdf(const std::vector<NodePtr> &sections, const RollPageFormat &format, const QString &title);

}  // namespace pdf_layout
