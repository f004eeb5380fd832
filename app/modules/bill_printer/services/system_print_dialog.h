#pragma once

#include "platform/printing/system_printers.h"

// The operating system's print dialog for one PDF: the person picks a printer, and the pages are
// drawn onto it at its own resolution.
class SystemPrintDialog : public PdfPrintDialog {
public:
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override;
};
