/*
 * Reads one member's stored profile for a store and converts the loosely typed columns into a
 * StaffProfile.
 */
#include "core/services/staff_profile.h"

#include <QJsonObject>
#include <cmath>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"

namespace {

// Takes a number or numeric text and rounds halves away from zero, so "25000.5" gives 25001. Null,
// empty or other text gives none.
std::optional<qint64> amount(const QJsonValue &v) {
    if (v.isDouble()) return std::llround(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok) return std::llround(d);
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<StaffProfile>> readStaffProfile(SupabaseClient *db, QString storeId, QString userId) {
    if (!db) co_return std::nullopt;
    PostgrestQuery query = db->from(QStringLiteral("staff_profiles"));
    query.select(QStringLiteral("job_desc, start_date, base_salary, hourly_rate"))
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("user_id"), userId)
        .maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.isObject()) co_return std::nullopt;
    const QJsonObject row = response.data.toObject();
    StaffProfile p;
    p.jobDesc = row.value(QStringLiteral("job_desc")).toString();
    // The first ten characters drop a time part: "2024-03-05T08:00:00" is read as 2024-03-05.
    const QDate start = QDate::fromString(row.value(QStringLiteral("start_date")).toString().left(10), Qt::ISODate);
    if (start.isValid()) p.startDate = start;
    // A missing salary becomes 0, while a missing hourly rate stays unset.
    p.baseSalary = amount(row.value(QStringLiteral("base_salary"))).value_or(0);
    p.hourlyRate = amount(row.value(QStringLiteral("hourly_rate")));
    co_return p;
}
