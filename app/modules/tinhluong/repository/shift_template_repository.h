#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/shift_pay.h"

class SupabaseClient;

// The member's planned shift of a day and its start, for the late mark of a clock-in.
class ShiftTemplateRepository {
public:
    explicit ShiftTemplateRepository(SupabaseClient *db);
    // Never fails: any failure is the on-time answer.
    QCoro::Task<LateDetectionResult> detectLateArrival(QDateTime clockInLocal, QString storeId, QString userId) const;

private:
    SupabaseClient *m_db;
    std::weak_ptr<const int> m_dbAlive;
};
