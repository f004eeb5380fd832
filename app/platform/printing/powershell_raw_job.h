#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/printing/child_process_runner.h"
#include "platform/printing/system_printers.h"

// Raw jobs to a Windows print queue through a PowerShell script over the spooler's own calls
// (OpenPrinterW, StartDocPrinterW "RAW", WritePrinter). Names and paths reach the script only
// through the environment variables MV_PRN and MV_FILE, never inside its text.
namespace powershell_raw {

// The script's text as UTF-16 little-endian bytes in standard Base64 with padding, as
// "-EncodedCommand" wants it.
QString encodePowerShell(const QString &script);

// The data job: stops at the first PowerShell error, looks up the default printer only when
// `nameEmpty`, prints the bytes of MV_FILE on MV_PRN and writes "MV_OK" or "MV_FAIL".
QString dataScript(bool nameEmpty);
// The drawer kick: the two pulses (pin 2, then pin 5) on MV_PRN, or the default printer when
// that is blank; writes "MV_OK " or "MV_FAIL " and the name used.
QString drawerScript();

inline const QString kProgram = QStringLiteral("powershell.exe");
QStringList arguments(const QString &script);

// "mv_raw_" + microseconds + ".bin" in `tempDir`, with the platform's separators.
QString tempFilePath(const QString &tempDir, qint64 microseconds);

constexpr std::chrono::milliseconds kDataLimit{30000};
constexpr std::chrono::milliseconds kDrawerLimit{20000};

}  // namespace powershell_raw

class PowerShellRawJob {
public:
    using MicrosecondSource = std::function<qint64()>;

    // `micros` names the temporary files (default: the wall clock in microseconds, so that two
    // jobs started together get two names); `tempDir` defaults to the system temporary folder.
    explicit PowerShellRawJob(std::shared_ptr<ChildProcessRunner> runner, QString tempDir = {},
                              MicrosecondSource micros = {});

    // The bytes as one raw job. The temporary file is created only when its name is free (a
    // taken name fails the job and is left alone) and is always deleted afterwards; the child
    // is killed after 30 s.
    QCoro::Task<SystemPrintAnswer> sendData(QString printer, QByteArray bytes);
    // Killed after 20 s.
    QCoro::Task<SystemPrintAnswer> kickDrawer(QString printer);

private:
    std::shared_ptr<ChildProcessRunner> m_runner;
    QString m_tempDir;
    MicrosecondSource m_micros;
};
