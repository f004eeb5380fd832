#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"
#include "core/services/http_client.h"

class LocationSource;
class ProviderContainer;

namespace chamcong {

// The clock flow's questions and notices, over the window of `anchor`.
QCoro::Task<bool> askOffLocation(QPointer<QWidget> anchor, QString distance, QString radius);
void showSelfieRequired(QWidget *anchor);
void showUploadFailed(QWidget *anchor);
QCoro::Task<bool> askClockOut(QPointer<QWidget> anchor, QString hhmm);
void showClockedIn(QWidget *anchor, const QString &hhmm);
// "ĐÃ RA CA THÀNH CÔNG" with the shift's pay and the month so far; only its button closes it.
void showClockOutEarningsDialog(QWidget *anchor, const SingleShiftEarnings &shift, const std::optional<RealtimeMonthlyEarnings> &month);

// "Định vị của quán": the store's clock-in point, its address note and radius. Completes when closed.
QCoro::Task<> showLocationSettingsDialog(QPointer<QWidget> anchor, ProviderContainer *container, std::shared_ptr<LocationSource> location);

// The selfie, times and place of one shift; with `manager` its four corrections.
QCoro::Task<> showPhotoAuditDialog(QPointer<QWidget> anchor, ProviderContainer *container, ShiftRecord shift, bool manager,
                                   HttpClientPtr images);
// An audit dialog is being prepared: a second tap meanwhile is ignored.
bool auditDialogPreparing();

}  // namespace chamcong
