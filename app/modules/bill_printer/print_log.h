#pragma once

#include <QString>
#include <exception>

#include <qcoro/qcorotask.h>

// The printing engine's diagnostic log: INFO lines under the tag "printer". The polls' own
// lines ("[Polling Orders]", "[Polling Tickets]") come every few seconds and are left out.
// Never fails.
QCoro::Task<> writePrintLog(QString message);

// The text of a caught failure for a log line: "Exception: ..." with its kind, or the bare
// message.
QString printErrorText(const std::exception_ptr &error, bool withKind = true);
