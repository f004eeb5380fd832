#pragma once

#include <QSizeF>

#include "modules/bill_printer/utils/pdf_layout.h"

// The pieces kitchen tickets and cup labels add to the roll layout.
namespace ticket_layout {

using pdf_layout::NodePtr;
using pdf_layout::TextStyle;

// A text whose letters stand `spacingPt` further apart.
NodePtr spacedText(QString text, TextStyle style, pdf_layout::HAlign align, double spacingPt);
// A black disc `diameterPt` across with the text centred on it in its own style (not shrunk).
NodePtr badge(QString text, TextStyle style, double diameterPt);
// The child with a solid black bar `barPt` wide along its left edge, the child `insetPt` in.
NodePtr leftBar(NodePtr child, double barPt, double insetPt);
// Only the first line of the text as it would wrap in the width; the rest is not printed.
NodePtr firstLine(QString text, TextStyle style, pdf_layout::HAlign align);
// `left` at its natural width, a gap, and `right` in the rest, both at the top.
NodePtr topRow(NodePtr left, double gapPt, NodePtr right);

// One fixed page (a label) `pageMm` in size with `marginsMm` on every side: `top` stacked from the
// top edge, `bottom` stacked against the bottom edge, free space between them.
QByteArray renderFixedPagePdf(const std::vector<NodePtr> &top, const std::vector<NodePtr> &bottom, QSizeF pageMm,
                              double marginsMm, const QString &title);

}  // namespace ticket_layout
