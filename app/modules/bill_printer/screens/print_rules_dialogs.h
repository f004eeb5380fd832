#pragma once

#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/routing/print_setup.h"

class QWidget;

// "Thêm máy in" / "Sửa máy in": the finished printer on "Xong", none on "Hủy" or a dismissal.
// The panel is named "printerDialog".
QCoro::Task<std::optional<PrinterEntry>> openPrinterDialog(QPointer<QWidget> anchor, std::optional<PrinterEntry> editing);

// "Thêm luật in" / "Sửa luật in" over the printers of `setup`. The panel is named "ruleDialog".
QCoro::Task<std::optional<PrintRule>> openRuleDialog(QPointer<QWidget> anchor, PrintSetup setup, QString deviceId,
                                                     std::optional<PrintRule> editing);
