#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// A modal dialog with one obscured field and the actions "Hủy" and "Xác nhận": completes with
// the confirmed text, trimmed, or nullopt when cancelled or dismissed. Enter confirms.
QCoro::Task<std::optional<QString>> promptPassword(QWidget *context, QString title, QString fieldLabel,
                                                   bool dismissOnBackdrop);
