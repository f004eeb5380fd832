#include "modules/bill_printer/print_log.h"

#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

QCoro::Task<> writePrintLog(QString message) {
    if (message.contains(QLatin1String("[Polling Orders]")) || message.contains(QLatin1String("[Polling Tickets]")))
        co_return;
    AppLogger::info(QStringLiteral("printer"), message);
}

QString printErrorText(const std::exception_ptr &error, bool withKind) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return withKind ? e.toString() : e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
