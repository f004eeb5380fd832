#pragma once

#include "platform/printing/system_printers.h"

#include <mutex>

struct CupsLibrary;

// The printers of a CUPS scheduler through libcups: the server named at construction, else the
// one CUPS_SERVER names at each call, else the system's. A job counts as printed once the
// scheduler has taken it for a queue that is running and accepting jobs (a stopped queue would
// hold it silently, so it is refused here). Calls block for at most a few seconds on a local
// scheduler; no command line or shell is involved. libcups (`libcups`, a soname or a path) is
// opened at the first call; a machine without it has no printers and prints nothing.
class CupsSystemPrinters : public SystemPrinters {
public:
    explicit CupsSystemPrinters(QString server = {}, QByteArray libcups = QByteArrayLiteral("libcups.so.2"));

    QCoro::Task<std::optional<QList<SystemPrinterInfo>>> listPrinters() override;
    QCoro::Task<SystemPrintAnswer> printPdf(QString printer, QByteArray pdf, QString jobName) override;
    QCoro::Task<SystemPrintAnswer> sendRaw(QString queue, QByteArray bytes, RawJobKind kind) override;

    // Every raw job carries this name in the queue, receipts and tickets included.
    static inline const QString kRawJobName = QStringLiteral("Melvora drawer");
    // Why a job failed on a machine without libcups.
    static inline const QString kNoCupsText = QStringLiteral("Máy này chưa cài CUPS (libcups.so.2): không in được qua máy in hệ thống");

private:
    SystemPrintAnswer submit(const QString &printer, const QString &title, const char *format,
                             const QByteArray &bytes) const;
    // nullptr when libcups is missing.
    const CupsLibrary *cups() const;
    QString m_server;
    QByteArray m_libcups;
    mutable std::once_flag m_opening;
    mutable std::shared_ptr<const CupsLibrary> m_cups;
};
