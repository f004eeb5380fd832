#include "modules/bill_printer/screens/template_save_feedback.h"

#include "core/utils/app_error.h"
#include "shared/widgets/snack_bar.h"

bool templateStoredForStore(const TemplateSaveResult &result) { return result.storeWideSaved || !result.storeWideError; }

bool showTemplateStoreFailure(QWidget *anchor, const TemplateSaveResult &result) {
    if (templateStoredForStore(result)) return false;
    SnackBar::show(anchor, QStringLiteral("Chưa lưu được mẫu lên máy chủ: ") + *result.storeWideError, SnackBar::Kind::Error);
    return true;
}

void showTemplateSaveFailure(QWidget *anchor, std::exception_ptr error) {
    SnackBar::show(anchor, QStringLiteral("Lưu thất bại: ") + errorText(error), SnackBar::Kind::Error);
}
