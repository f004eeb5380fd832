#pragma once

#include <memory>

#include "platform/printing/child_process_runner.h"
#include "platform/printing/powershell_raw_job.h"
#include "platform/printing/system_printers.h"

// The Windows spooler: printers with their comments from EnumPrinters, PDFs drawn page by page
// onto the named printer, and raw jobs through the PowerShell script. Listing and PDFs exist
// only on Windows; elsewhere they answer that they cannot.
class WindowsSpoolerPrinters : public SystemPrinters {
public:
    explicit WindowsSpoolerPrinters(std::shared_ptr<ChildProcessRunner> runner = std::make_shared<QProcessRunner>());

    QCoro::Task<std::optional<QList<SystemPrinterInfo>>> listPrinters() override;
    QCoro::Task<SystemPrintAnswer> printPdf(QString printer, QByteArray pdf, QString jobName) override;
    QCoro::Task<SystemPrintAnswer> sendRaw(QString queue, QByteArray bytes, RawJobKind kind) override;

private:
    PowerShellRawJob m_raw;
};
