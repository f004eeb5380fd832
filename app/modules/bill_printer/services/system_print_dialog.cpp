/*
 * Reads a PDF and hands it to the PDF module's print call under the given job name, answering
 * false beforehand when the module, a readable document or its pages are lacking.
 */
#include "modules/bill_printer/services/system_print_dialog.h"

#include "platform/widgets/pdf_module.h"

QCoro::Task<bool> SystemPrintDialog::printWithDialog(QByteArray pdf, QString jobName) {
    PdfModule *module = PdfModule::get();
    if (!module) co_return false;
    const std::unique_ptr<PdfModule::Document> document = module->read(pdf);
    if (!document || document->pageCount() == 0) co_return false;
    PdfModule::PrintJob job;
    job.docName = jobName;
    job.title = QStringLiteral("In ") + jobName;
    co_return module->print(*document, job);
}
