#pragma once

#include <QList>
#include <QMarginsF>
#include <QString>

// One paper of the designers' chooser. The printable width, not the roll's nominal width,
// becomes the page width.
struct PaperSpec {
    QString key;  // as stored in templates, lower case
    QString label;
    double printableWidthMm = 0;
    double billPreviewScale = 1;
    double ticketPreviewScale = 1;
    QString description;
    bool isThermal = false;
};

// The catalogue, in the chooser's order: "50mm", "58mm", "80mm", "a5", "a4".
const QList<PaperSpec> &paperSpecs();
// The entry of `key` (letter case ignored); any other key gives "80mm".
const PaperSpec &paperSpecOf(const QString &key);
double paperWidthMm(const QString &key);
// The roll papers, which the kitchen-ticket designer offers.
const QList<PaperSpec> &kKitchenPaperSpecs();

// The page of a receipt or ticket on a roll: the given width, as tall as its content, 5 mm
// margins at top and bottom and 2 mm at the sides. In PDF points.
struct RollPageFormat {
    double widthPt = 0;
    QMarginsF marginsPt;

    double printableWidthPt() const { return widthPt - marginsPt.left() - marginsPt.right(); }
};
RollPageFormat rollPageFormat(double widthMm);
double mmToPt(double mm);
