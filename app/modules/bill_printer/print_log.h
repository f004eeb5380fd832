#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The printing engine's diagnostic log: INFO lines under the tag "printer". The polls' own
// lines ("[Polling Orders]", "[Polling Tickets]") come every few seconds and are left out.
// Never fails.
QCoro::Task<> writePrintLog(QString message);
