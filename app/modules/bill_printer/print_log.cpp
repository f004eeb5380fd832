/*
 * Drops a message that contains either poll tag anywhere; logs the rest before the task finishes.
 */
#include "modules/bill_printer/print_log.h"

#include "core/utils/app_logger.h"

QCoro::Task<> writePrintLog(QString message) {
    if (message.contains(QLatin1String("[Polling Orders]")) || message.contains(QLatin1String("[Polling Tickets]")))
        co_return;
    AppLogger::info(QStringLiteral("printer"), message);
}
