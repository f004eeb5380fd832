/*
 * Recognises an unknown-function answer by searching the error's text: for a PostgrestException
 * its four fields joined by spaces, for anything else what errorText gives.
 */
#include "core/services/missing_server_function.h"

#include "core/services/postgrest_query.h"
#include "core/utils/app_error.h"

bool isMissingServerFunction(const std::exception_ptr &error) {
    QString all;
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException &e) {
        all = e.code() + u' ' + e.message() + u' ' + e.details() + u' ' + e.hint();
    } catch (...) {
        all = errorText(error);
    }
    return all.contains(QStringLiteral("PGRST202")) || all.contains(QStringLiteral("Could not find the function"));
}
