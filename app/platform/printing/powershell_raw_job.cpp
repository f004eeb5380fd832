/*
 * Sends raw bytes to a Windows printer by running PowerShell scripts that compile a small C#
 * binding to the spooler. The functions in powershell_raw build the script text and the command
 * line, and PowerShellRawJob runs them through its ChildProcessRunner. The printer name and file
 * path travel as environment variables, so they are never spliced into script text and need no
 * quoting. The script reports back by printing a marker, which answerOf() turns into the answer.
 * Data jobs pass their bytes in a temporary file that must exist until the child has ended; the
 * drawer script contains its own bytes.
 */
#include "platform/printing/powershell_raw_job.h"

#include <QDir>
#include <QFile>
#include <chrono>

namespace powershell_raw {

namespace {

// The spooler binding both scripts share. Send answers true only when every byte was written.
const char kTypeDefinition[] = R"PS(Add-Type -TypeDefinition @"
using System;
using System.Runtime.InteropServices;
public static class MvRawPrn {
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Unicode)]
    public class DOCINFOW {
        [MarshalAs(UnmanagedType.LPWStr)] public string pDocName;
        [MarshalAs(UnmanagedType.LPWStr)] public string pOutputFile;
        [MarshalAs(UnmanagedType.LPWStr)] public string pDataType;
    }
    [DllImport("winspool.drv", EntryPoint = "OpenPrinterW", SetLastError = true, CharSet = CharSet.Unicode)]
    static extern bool OpenPrinter(string name, out IntPtr printer, IntPtr defaults);
    [DllImport("winspool.drv", EntryPoint = "ClosePrinter", SetLastError = true)]
    static extern bool ClosePrinter(IntPtr printer);
    [DllImport("winspool.drv", EntryPoint = "StartDocPrinterW", SetLastError = true, CharSet = CharSet.Unicode)]
    static extern int StartDocPrinter(IntPtr printer, int level, [In, MarshalAs(UnmanagedType.LPStruct)] DOCINFOW doc);
    [DllImport("winspool.drv", EntryPoint = "EndDocPrinter", SetLastError = true)]
    static extern bool EndDocPrinter(IntPtr printer);
    [DllImport("winspool.drv", EntryPoint = "StartPagePrinter", SetLastError = true)]
    static extern bool StartPagePrinter(IntPtr printer);
    [DllImport("winspool.drv", EntryPoint = "EndPagePrinter", SetLastError = true)]
    static extern bool EndPagePrinter(IntPtr printer);
    [DllImport("winspool.drv", EntryPoint = "WritePrinter", SetLastError = true)]
    static extern bool WritePrinter(IntPtr printer, byte[] bytes, int count, out int written);
    public static bool Send(string name, byte[] bytes) {
        IntPtr printer;
        if (!OpenPrinter(name, out printer, IntPtr.Zero)) return false;
        bool ok = false;
        try {
            DOCINFOW doc = new DOCINFOW();
            doc.pDocName = "Melvora drawer";
            doc.pOutputFile = null;
            doc.pDataType = "RAW";
            if (StartDocPrinter(printer, 1, doc) != 0) {
                if (StartPagePrinter(printer)) {
                    int written = 0;
                    ok = WritePrinter(printer, bytes, bytes.Length, out written) && written == bytes.Length;
                    EndPagePrinter(printer);
                }
                EndDocPrinter(printer);
            }
        } finally {
            ClosePrinter(printer);
        }
        return ok;
    }
}
"@
)PS";

// An expression without a trailing newline, because both scripts place it to the right of an
// assignment.
const char kDefaultPrinterName[] =
    "(Get-CimInstance -ClassName Win32_Printer | Where-Object { $_.Default } | Select-Object -First 1).Name";

}  // namespace

// -EncodedCommand expects Base64 over UTF-16 with the low byte first. Splitting each unit by hand
// gives that order on every host: "A" is 0x0041, becomes the bytes 41 00 and encodes as "QQA=".
// Characters outside the basic plane are already two units in a QString and need no special care.
QString encodePowerShell(const QString &script) {
    QByteArray utf16;
    utf16.reserve(script.size() * 2);
    for (const QChar c : script) {
        const char16_t unit = c.unicode();
        utf16.append(char(unit & 0xFF));
        utf16.append(char(unit >> 8));
    }
    return QString::fromLatin1(utf16.toBase64());
}

// The caller decides by `nameEmpty` whether the script looks up the default printer; the script
// itself does not test the name.
QString dataScript(bool nameEmpty) {
    // Makes errors end the script, so a file that cannot be read leaves no marker in the output
    // and the job counts as failed.
    QString script = QStringLiteral("$ErrorActionPreference = 'Stop'\n");
    // The definition ends with the here-string's closing mark, which must start its line, and a
    // newline, so the next statement can simply be appended.
    script += QString::fromUtf8(kTypeDefinition);
    // Overwrites the variable within the child process only, so the Send line below is the same
    // for a named and a default printer.
    if (nameEmpty) script += QStringLiteral("$env:MV_PRN = ") + QString::fromLatin1(kDefaultPrinterName) + u'\n';
    script += QStringLiteral(
        "$bytes = [System.IO.File]::ReadAllBytes($env:MV_FILE)\n"
        "if ([MvRawPrn]::Send($env:MV_PRN, $bytes)) { Write-Output 'MV_OK' } else { Write-Output 'MV_FAIL' }\n");
    return script;
}

// Here the script tests the name when it runs, so a name of nothing but spaces also falls back to
// the default printer, and one script text serves both cases.
QString drawerScript() {
    QString script = QString::fromUtf8(kTypeDefinition);
    script += QStringLiteral("$name = $env:MV_PRN\n"
                             "if ([string]::IsNullOrWhiteSpace($name)) { $name = ") +
              QString::fromLatin1(kDefaultPrinterName) + QStringLiteral(" }\n");
    // The marker is followed by the name used, so the output shows which printer the default
    // turned out to be.
    script += QStringLiteral(
        "$kick = [byte[]](0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1B, 0x70, 0x01, 0x19, 0xFA)\n"
        "if ([MvRawPrn]::Send($name, $kick)) { Write-Output ('MV_OK ' + $name) } else { Write-Output ('MV_FAIL ' + $name) }\n");
    return script;
}

// The encoded script comes last, as the value of its switch, and being Base64 it needs no quoting.
// -NoProfile keeps profile scripts from running first, and -NonInteractive makes a prompt fail
// instead of waiting for an answer nobody can give.
QStringList arguments(const QString &script) {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"), QStringLiteral("-EncodedCommand"), encodePowerShell(script)};
}

// Only the time makes the name unique: 42 gives "mv_raw_42.bin". Two jobs in the same microsecond
// get the same path, which sendData() catches when it opens the file.
QString tempFilePath(const QString &tempDir, qint64 microseconds) {
    return QDir::toNativeSeparators(tempDir + QStringLiteral("/mv_raw_") + QString::number(microseconds) +
                                    QStringLiteral(".bin"));
}

}  // namespace powershell_raw

namespace {

// A child that never started or ran out of time is reported by the runner's own error text.
// Otherwise only the marker decides, not an exit code, and both output streams are kept, so a
// failed job still carries what the script said. The marker is searched for rather than compared,
// because the drawer script adds the printer name after it.
SystemPrintAnswer answerOf(const ChildProcessResult &result) {
    if (!result.started || result.timedOut) return SystemPrintAnswer::failed(result.errorText);
    SystemPrintAnswer answer;
    answer.output = QString::fromUtf8(result.standardOutput).trimmed();
    answer.errorOutput = QString::fromUtf8(result.standardError).trimmed();
    answer.ok = answer.output.contains(QStringLiteral("MV_OK"));
    return answer;
}

}  // namespace

// An empty `tempDir` selects the system's temporary directory, and an empty `micros` selects the
// system clock, in microseconds since the epoch.
PowerShellRawJob::PowerShellRawJob(std::shared_ptr<ChildProcessRunner> runner, QString tempDir, MicrosecondSource micros)
    : m_runner(std::move(runner)),
      m_tempDir(tempDir.isEmpty() ? QDir::tempPath() : std::move(tempDir)),
      m_micros(micros ? std::move(micros) : MicrosecondSource([] {
          return qint64(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
      })) {}

// The parameters are taken by value, so they live in the coroutine frame and stay valid while the
// child process runs.
QCoro::Task<SystemPrintAnswer> PowerShellRawJob::sendData(QString printer, QByteArray bytes) {
    const QString path = powershell_raw::tempFilePath(m_tempDir, m_micros());
    QFile file(path);
    // NewOnly: a file of that name already there belongs to another job and is not ours to
    // overwrite or delete.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        co_return SystemPrintAnswer::failed(QStringLiteral("FileSystemException: ") + file.errorString() +
                                            QStringLiteral(", path = '") + path + u'\'');
    }
    // QFile buffers its writes, so a full disk may show only at the flush; both results must be
    // good before the script is started.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // Read before close(), which clears the error text.
    const QString writeError = file.errorString();
    // The child opens this file by its path, so our handle is closed first and the contents are
    // complete by then.
    file.close();
    SystemPrintAnswer answer;
    if (!written) {
        answer = SystemPrintAnswer::failed(QStringLiteral("FileSystemException: ") + writeError +
                                           QStringLiteral(", path = '") + path + u'\'');
    } else {
        const ChildProcessRunner::Environment environment{{QStringLiteral("MV_PRN"), printer},
                                                          {QStringLiteral("MV_FILE"), path}};
        const QStringList arguments = powershell_raw::arguments(powershell_raw::dataScript(printer.isEmpty()));
        // The job suspends here until the child has ended or its time limit has passed, and the
        // file must stay in place until then.
        const ChildProcessResult result =
            co_await m_runner->run(powershell_raw::kProgram, arguments, environment, powershell_raw::kDataLimit);
        answer = answerOf(result);
    }
    // Reached after a failed write as well as after any outcome of the script, so the file goes in
    // both cases. The early return above skips it because that file was not created by this job.
    QFile::remove(path);
    co_return answer;
}

// Needs no temporary file, so the printer name is the only variable passed; an empty one is
// resolved by the script.
QCoro::Task<SystemPrintAnswer> PowerShellRawJob::kickDrawer(QString printer) {
    const ChildProcessRunner::Environment environment{{QStringLiteral("MV_PRN"), printer}};
    const QStringList arguments = powershell_raw::arguments(powershell_raw::drawerScript());
    const ChildProcessResult result =
        co_await m_runner->run(powershell_raw::kProgram, arguments, environment, powershell_raw::kDrawerLimit);
    co_return answerOf(result);
}
