/*
 * Turns a caught failure into display text: the exception_ptr overload rethrows its pointer to
 * learn the type, then hands standard exceptions to the reference overload.
 */
#include "core/utils/app_error.h"

QString serverUnreachableText() { return QStringLiteral("Không kết nối được máy chủ. Vui lòng kiểm tra mạng."); }

QString errorText(const std::exception &error, ErrorForm form) {
    // toString is virtual, so a StateError brings its own prefix.
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return form == ErrorForm::Full ? app->toString() : app->message();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error, ErrorForm form, const QString &fallback) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e, form);
    } catch (...) {
    }
    return fallback;
}
