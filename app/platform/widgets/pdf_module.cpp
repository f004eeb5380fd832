/*
 * Opens the PDF module by its library name on request.
 */
#include "platform/widgets/pdf_module.h"

#include "platform/lazy_module.h"

PdfModule *PdfModule::get() { return lazyModule<PdfModule>("mv_module_pdf"); }
