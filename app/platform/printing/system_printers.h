#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// One printer the operating system knows, with the comment its owner gave it ("paper=58").
struct SystemPrinterInfo {
    QString name;
    QString comment;

    bool operator==(const SystemPrinterInfo &) const = default;
};

// How the system answered one job. `ok` is true only when the system took the job; the texts are
// for the print log: what the spooler said, what it wrote on its error channel, and why the job
// could not be handed over at all.
struct SystemPrintAnswer {
    bool ok = false;
    QString output;
    QString errorOutput;
    std::optional<QString> failure;

    static SystemPrintAnswer failed(QString why) { return {false, {}, {}, std::move(why)}; }
};

// The two kinds of raw job: bytes to print, and the cash-drawer kick (on Windows each has its own
// script and time limit; elsewhere they travel alike).
enum class RawJobKind { Data, DrawerKick };

// The operating system's printing: its printers, a PDF to a named printer, and raw bytes to a
// named queue as one job. An empty name is the system's default printer. Nothing here throws.
class SystemPrinters {
public:
    virtual ~SystemPrinters() = default;

    // nullopt when the printers cannot be listed.
    virtual QCoro::Task<std::optional<QList<SystemPrinterInfo>>> listPrinters() = 0;
    virtual QCoro::Task<SystemPrintAnswer> printPdf(QString printer, QByteArray pdf, QString jobName) = 0;
    virtual QCoro::Task<SystemPrintAnswer> sendRaw(QString queue, QByteArray bytes, RawJobKind kind) = 0;
};

// The system's print dialog for one PDF: true only when the person chose a printer and the
// document was handed to it (false when cancelled).
class PdfPrintDialog {
public:
    virtual ~PdfPrintDialog() = default;
    virtual QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) = 0;
};

// This platform's printing: CUPS on Linux, the Windows spooler on Windows.
std::shared_ptr<SystemPrinters> makeSystemPrinters();
