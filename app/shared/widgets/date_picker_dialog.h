#pragma once

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class QCalendarWidget;

// Every calendar's title bar: the month and year in white on the navy bar (the theme's palette
// draws them dark there), with white arrows.
void styleCalendarTitle(QCalendarWidget *calendar);

// A calendar over the window between `first` and `last`, opened on `initial` (kept in range),
// with "Hủy" and "Chọn": the chosen day, or none. The panel and its calendar carry the two names.
QCoro::Task<std::optional<QDate>> pickDateDialog(QPointer<QWidget> anchor, QString title, QDate first, QDate last,
                                                 QDate initial, QString name = QStringLiteral("datePicker"),
                                                 QString calendarName = QStringLiteral("datePickerCalendar"));
