/*
 * Lists the installed printers, draws PDFs onto a printer page by page as bitmaps, and passes raw
 * jobs on to `m_raw`. Listing and PDF printing use the Windows API directly and contain no
 * co_await, so they run to their end in the caller's thread; raw jobs wait for a child process
 * instead. Failures come back as nullopt or a failed answer.
 */
#include "platform/printing/windows_spooler_printers.h"

#ifdef Q_OS_WIN
#include <QImage>
#include <QPdfDocument>
#include <QBuffer>
#include <windows.h>
#include <winspool.h>
#include <vector>
#endif

WindowsSpoolerPrinters::WindowsSpoolerPrinters(std::shared_ptr<ChildProcessRunner> runner) : m_raw(std::move(runner)) {}

QCoro::Task<SystemPrintAnswer> WindowsSpoolerPrinters::sendRaw(QString queue, QByteArray bytes, RawJobKind kind) {
    // A kick passes no bytes on: the drawer script carries its own pulses, so whatever the caller
    // put in `bytes` is dropped here.
    if (kind == RawJobKind::DrawerKick) co_return co_await m_raw.kickDrawer(queue);
    co_return co_await m_raw.sendData(queue, bytes);
}

#ifdef Q_OS_WIN

QCoro::Task<std::optional<QList<SystemPrinterInfo>>> WindowsSpoolerPrinters::listPrinters() {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    // Called with no buffer only to learn the size in `needed`; the second call fills the list. A
    // printer added between the two makes the buffer too small and ends in nullopt.
    EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &count)) {
        // Nothing to list and no error is an empty list, which callers can tell from nullopt.
        if (needed == 0 && GetLastError() == ERROR_SUCCESS) co_return QList<SystemPrinterInfo>{};
        co_return std::nullopt;
    }
    QList<SystemPrinterInfo> printers;
    // The records' string pointers lead into `buffer` too, so the names must be copied into
    // QStrings before it goes.
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        printers.append({QString::fromWCharArray(info[i].pPrinterName),
                         info[i].pComment ? QString::fromWCharArray(info[i].pComment) : QString()});
    }
    co_return printers;
}

QCoro::Task<SystemPrintAnswer> WindowsSpoolerPrinters::printPdf(QString printer, QByteArray pdf, QString jobName) {
    // Declared before `document` so that it outlives it: pages are read from this buffer while
    // they are rendered.
    QBuffer source(&pdf);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&source);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) {
        co_return SystemPrintAnswer::failed(QStringLiteral("unreadable PDF"));
    }
    const std::wstring name = printer.toStdWString();
    HDC dc = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
    if (!dc) co_return SystemPrintAnswer::failed(QStringLiteral("printer %1 not found").arg(printer));
    const std::wstring title = jobName.toStdWString();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = title.c_str();
    bool ok = StartDocW(dc, &doc) > 0;
    const int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    const int printableWidth = GetDeviceCaps(dc, HORZRES);
    for (int page = 0; ok && page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        // Points are 1/72 inch. A 612 x 792 page at 300 dpi becomes 2550 x 3300 pixels; with 2400
        // printable, the next line shrinks it to 2400 x 3105.
        QSize pixels(qRound(points.width() * dpiX / 72.0), qRound(points.height() * dpiY / 72.0));
        if (pixels.width() > printableWidth) pixels = pixels.scaled(printableWidth, INT_MAX, Qt::KeepAspectRatio);
        QImage image = document.render(page, pixels).convertToFormat(QImage::Format_RGB32);
        BITMAPINFO bitmap{};
        bitmap.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bitmap.bmiHeader.biWidth = image.width();
        // A negative height tells GDI that the first row is the top one, as QImage stores it; a
        // positive one would print the page upside down.
        bitmap.bmiHeader.biHeight = -image.height();
        bitmap.bmiHeader.biPlanes = 1;
        bitmap.bmiHeader.biBitCount = 32;
        bitmap.bmiHeader.biCompression = BI_RGB;
        ok = StartPage(dc) > 0 &&
             StretchDIBits(dc, 0, 0, image.width(), image.height(), 0, 0, image.width(), image.height(),
                           image.constBits(), &bitmap, DIB_RGB_COLORS, SRCCOPY) != GDI_ERROR &&
             EndPage(dc) > 0;
    }
    if (ok) {
        ok = EndDoc(dc) > 0;
    } else {
        // Discards the pages drawn so far, so a failed job does not come out in part.
        AbortDoc(dc);
    }
    DeleteDC(dc);
    if (!ok) co_return SystemPrintAnswer::failed(QStringLiteral("spooler refused %1").arg(jobName));
    SystemPrintAnswer answer;
    answer.ok = true;
    co_return answer;
}

#else

QCoro::Task<std::optional<QList<SystemPrinterInfo>>> WindowsSpoolerPrinters::listPrinters() {
    co_return std::nullopt;
}

QCoro::Task<SystemPrintAnswer> WindowsSpoolerPrinters::printPdf(QString printer, QByteArray pdf, QString jobName) {
    Q_UNUSED(printer);
    Q_UNUSED(pdf);
    Q_UNUSED(jobName);
    co_return SystemPrintAnswer::failed(QStringLiteral("the Windows spooler exists only on Windows"));
}

#endif
