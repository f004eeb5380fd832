/*
 * Decides whether a clock-in is late by two reads in sequence: the member's assignment for that
 * day, then the template it points to. The template's start time and grace go to the shared late
 * calculation, and the ids of both rows are added to its answer. A missing row, a missing client
 * or an error ends in a default result, so the caller sees no exception.
 */
#include "modules/tinhluong/repository/shift_template_repository.h"

#include <QDebug>

#include "core/models/shift_pay.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

ShiftTemplateRepository::ShiftTemplateRepository(SupabaseClient *db)
    : m_db(db), m_dbAlive(db ? db->alive() : std::weak_ptr<const int>()) {}

QCoro::Task<LateDetectionResult> ShiftTemplateRepository::detectLateArrival(QDateTime clockInLocal, QString storeId,
                                                                           QString userId) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(m_dbAlive);
    if (!db) co_return LateDetectionResult{};
    try {
        // The assignment is looked up by the calendar day of the clock-in in local time; one at
        // 00:10 searches the new day, not the evening before.
        const QString day = clockInLocal.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        PostgrestQuery a = db->from(QStringLiteral("shift_assignments"));
        a.select(QStringLiteral("id, template_id"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("user_id"), userId)
            .eq(QStringLiteral("assigned_date"), day)
            .maybeSingle();
        const PostgrestResponse ar = co_await a.execute();
        if (!ar.data.isObject()) co_return LateDetectionResult{};
        const QJsonObject assignment = ar.data.toObject();
        // The client may have gone away during the wait, so this check must stay between the first
        // answer and the next use of db.
        guard.require();
        const QString templateId = assignment.value(QStringLiteral("template_id")).toString();
        PostgrestQuery t = db->from(QStringLiteral("shift_templates"));
        t.select(QStringLiteral("start_time, late_grace_minutes")).eq(QStringLiteral("id"), templateId).maybeSingle();
        const PostgrestResponse tr = co_await t.execute();
        if (!tr.data.isObject()) co_return LateDetectionResult{};
        const QJsonObject tmpl = tr.data.toObject();
        const QJsonValue grace = tmpl.value(QStringLiteral("late_grace_minutes"));
        // A grace that is missing or not a number is passed as nullopt, which keeps it distinct
        // from a grace of 0 minutes.
        std::optional<LateDetectionResult> result =
            shiftpay::lateAgainst(clockInLocal, tmpl.value(QStringLiteral("start_time")).toString(),
                                  grace.isDouble() ? std::optional<int>(grace.toInt()) : std::nullopt);
        // Caught just below, so an unreadable start time is logged and answered like a failed
        // read.
        if (!result) throw StateError(QStringLiteral("start_time không đọc được"));
        result->templateId = templateId;
        result->assignmentId = assignment.value(QStringLiteral("id")).toString();
        co_return *result;
    } catch (...) {
        qDebug().noquote() << "[ShiftTemplateRepository] detectLateArrival error: " + errorText(std::current_exception());
        co_return LateDetectionResult{};
    }
}
