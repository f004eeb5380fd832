#pragma once

#include <QDate>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// A member's stored profile in one store (`staff_profiles`), as the detail sheet reads it back so
// a save keeps what it does not show.
struct StaffProfile {
    QString jobDesc;
    std::optional<QDate> startDate;
    qint64 baseSalary = 0;  // whole đồng
    std::optional<qint64> hourlyRate;
};

// None when there is no row or no client; a failed read fails.
QCoro::Task<std::optional<StaffProfile>> readStaffProfile(SupabaseClient *db, QString storeId, QString userId);
