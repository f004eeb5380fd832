#pragma once

#include <QString>
#include <exception>

#include "modules/bill_printer/utils/template_store.h"

class QWidget;

// Whether a save reached the store's copy, or was meant only for this device (no store).
bool templateStoredForStore(const TemplateSaveResult &result);
// Shows the red "Chưa lưu được mẫu lên máy chủ: …" for a store write that failed and answers true;
// answers false, showing nothing, otherwise.
bool showTemplateStoreFailure(QWidget *anchor, const TemplateSaveResult &result);
struct BillTemplateSaveOutcome;
// The same for the receipt's holder.
bool showTemplateStoreFailure(QWidget *anchor, const BillTemplateSaveOutcome &outcome);
// The red "Lưu thất bại: …" of a save whose device copy could not be written.
void showTemplateSaveFailure(QWidget *anchor, std::exception_ptr error);
