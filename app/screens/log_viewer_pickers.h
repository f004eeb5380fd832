#pragma once

#include <QDate>
#include <QPair>
#include <QTime>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The log viewer's date-range and time-of-day pickers, centred dialogs over the window of
// `anchor`. Object names for what a person touches: "mvRangeStart", "mvRangeEnd", "mvTimeEdit";
// the buttons read "Hủy" and "Chọn".
namespace LogViewerPickers {

// The picked first and last day (the last never before the first), or nullopt when cancelled.
QCoro::Task<std::optional<QPair<QDate, QDate>>> pickDateRange(QWidget *anchor, QDate start, QDate end,
                                                              QDate firstDay, QDate lastDay);
QCoro::Task<std::optional<QTime>> pickTime(QWidget *anchor, const QString &title, QTime initial);

}  // namespace LogViewerPickers
