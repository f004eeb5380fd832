#include "modules/bill_printer/services/system_print_dialog.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>

QCoro::Task<bool> SystemPrintDialog::printWithDialog(QByteArray pdf, QString jobName) {
    QBuffer source(&pdf);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&source);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) co_return false;

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setFullPage(true);
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(QStringLiteral("In ") + jobName);
    if (dialog.exec() != QDialog::Accepted) co_return false;

    QPainter painter;
    if (!painter.begin(&printer)) co_return false;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0 && !printer.newPage()) {
            painter.end();
            co_return false;
        }
        const QRect target = painter.viewport();
        const QSizeF points = document.pagePointSize(page);
        const double scale = std::min(target.width() / points.width(), target.height() / points.height());
        const QSize pixels((points * scale).toSize());
        painter.drawImage(QPoint(0, 0), document.render(page, pixels));
    }
    co_return painter.end();
}
