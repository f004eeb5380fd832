#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/print_result.h"
#include "modules/bill_printer/routing/print_setup.h"

struct PrintOutputs;

// The system printer's test page of a station: one A4 portrait page with 2 cm margins and four
// centred lines, in the bill fonts. Throws when a font cannot be read.
QCoro::Task<QByteArray> stationTestPage(QString stationTitle, QString printerName);
// A rules-screen printer's test slip: a page 70 mm wide for 80 mm paper, 48 mm otherwise, with
// 2 mm margins and four lines. Throws when a font cannot be read.
QCoro::Task<QByteArray> printerTestSlip(QString printerName, PaperWidth paper);
double testSlipWidthMm(PaperWidth paper);

// The slip to the system queue `printer.address`; the failure's reason when it did not go.
QCoro::Task<PrintResult> sendPrinterTestSlip(std::shared_ptr<PrintOutputs> outputs, PrinterEntry printer);
