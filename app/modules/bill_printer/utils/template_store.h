#pragma once

#include <QString>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/canonical_json.h"
#include "modules/bill_printer/print_services.h"

// How a template save ended beyond this device: the device copy is always written when the save
// returns.
struct TemplateSaveResult {
    bool storeWideSaved = false;
    std::optional<QString> storeWideError;  // why the store's other devices will not get it
};

// The current store of this device's saved session, none without one.
std::optional<QString> templateStoreId(const Preferences &preferences);

// The JSON text of a per-store template kept under `key` (the device preference and the store's
// `app_settings` row share it), chosen by the template cache policy; none without a store or
// without a usable copy. A store row that answers is copied to the device, stamped. Never fails.
QCoro::Task<std::optional<QString>> loadTemplateJson(PrintServices services, QString key);
// The same for a given store (none: no store), for a caller that knows the store before this
// device's saved session does.
QCoro::Task<std::optional<QString>> loadTemplateJsonFor(PrintServices services, QString key,
                                                        std::optional<QString> storeId);

// An integer field of a stored template: absent or null gives the fallback; a real (18.0) or
// any other type throws JsonTypeError, so that the template is refused as a whole.
int templateInteger(const JsonObject &map, const QString &key, int fallback);

// Why the store's row of a template was not written: a refusal of the back end's row rules
// (only the owner writes the store's templates) in words, else the error's own text.
QString templateStoreWriteError(std::exception_ptr error);

// Writes the device copy (stamped with the store when there is one) and then the store's row for
// `storeId` (else the current store). A device copy that cannot be written throws; a store row
// that cannot be written is reported in the result.
QCoro::Task<TemplateSaveResult> saveTemplateJson(PrintServices services, QString key, QString json,
                                                 std::optional<QString> storeId = std::nullopt);
