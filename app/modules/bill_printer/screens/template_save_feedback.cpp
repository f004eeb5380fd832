/*
 * Turns the outcome of a template save into an error snack bar where one is due. Callers check a
 * finished save with showTemplateStoreFailure() and show their success message only if it returns
 * false; a save that threw goes to showTemplateSaveFailure() instead.
 */
#include "modules/bill_printer/screens/template_save_feedback.h"

#include "core/utils/app_error.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "shared/widgets/snack_bar.h"

// False implies that an error text is present, which is why the function below can dereference it
// unchecked.
bool templateStoredForStore(const TemplateSaveResult &result) { return result.storeWideSaved || !result.storeWideError; }

bool showTemplateStoreFailure(QWidget *anchor, const TemplateSaveResult &result) {
    if (templateStoredForStore(result)) return false;
    SnackBar::show(anchor, QStringLiteral("Chưa lưu được mẫu lên máy chủ: ") + *result.storeWideError, SnackBar::Kind::Error);
    return true;
}

bool showTemplateStoreFailure(QWidget *anchor, const BillTemplateSaveOutcome &outcome) {
    // Without a store there is no store copy to miss.
    if (outcome.status != BillTemplateSaveOutcome::Status::notShared || outcome.error.isEmpty()) return false;
    SnackBar::show(anchor, QStringLiteral("Chưa lưu được mẫu lên máy chủ: ") + outcome.error, SnackBar::Kind::Error);
    return true;
}

void showTemplateSaveFailure(QWidget *anchor, std::exception_ptr error) {
    SnackBar::show(anchor, QStringLiteral("Lưu thất bại: ") + errorText(error), SnackBar::Kind::Error);
}
