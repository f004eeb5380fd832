#include "modules/tinhluong/repository/tinhluong_repositories.h"

#include <QDebug>
#include <QJsonArray>

#include "core/clock/clock.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

namespace {

std::optional<QJsonObject> objectOf(const QJsonValue &data) {
    if (data.isObject()) return data.toObject();
    return std::nullopt;
}

}  // namespace

QCoro::Task<QList<StaffSalaryConfig>> StaffSalaryConfigRepo::fetchAll() const {
    if (!m_db || m_storeId.isEmpty()) co_return {};
    try {
        PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
        q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId).order(QStringLiteral("staff_name"), false, false);
        const PostgrestResponse r = co_await q.execute();
        QList<StaffSalaryConfig> out;
        for (const QJsonValue &v : r.data.toArray()) {
            if (const auto c = StaffSalaryConfig::fromMap(v.toObject())) out << *c;
        }
        co_return out;
    } catch (...) {
        qDebug().noquote() << "[SalaryCfg] fetchAll error: " + errorText(std::current_exception());
        co_return {};
    }
}

QCoro::Task<std::optional<StaffSalaryConfig>> StaffSalaryConfigRepo::fetchByUserId(QString userId) const {
    if (!m_db || m_storeId.isEmpty()) co_return std::nullopt;
    try {
        PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
        q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId).eq(QStringLiteral("user_id"), userId).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        const auto row = objectOf(r.data);
        if (!row) co_return std::nullopt;
        co_return StaffSalaryConfig::fromMap(*row);
    } catch (...) {
        qDebug().noquote() << "[SalaryCfg] fetchByUserId error: " + errorText(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> StaffSalaryConfigRepo::upsert(StaffSalaryConfig config) const {
    if (m_storeId.isEmpty()) throw StateError(QStringLiteral("Không xác định được cửa hàng để lưu cấu hình lương."));
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    config.storeId = m_storeId;
    QJsonObject row = config.toRow();
    row.insert(QStringLiteral("updated_at"), Clock::now().toUTC().toString(Qt::ISODateWithMs));
    PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
    q.upsert(row, QStringLiteral("store_id,user_id"));
    co_await q.execute();
    AppLogger::logUserAction(QStringLiteral("Cấu hình lương nhân viên [") + config.staffName + QLatin1Char(']'),
                             QJsonObject{{QStringLiteral("user_id"), config.userId}}, QStringLiteral("payroll"));
}

QCoro::Task<LateDetectionResult> ShiftTemplateRepository::detectLateArrival(QDateTime clockInLocal, QString storeId,
                                                                           QString userId) const {
    if (!m_db) co_return LateDetectionResult{};
    try {
        const QString day = clockInLocal.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        PostgrestQuery a = m_db->from(QStringLiteral("shift_assignments"));
        a.select(QStringLiteral("id, template_id"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("user_id"), userId)
            .eq(QStringLiteral("assigned_date"), day)
            .maybeSingle();
        const PostgrestResponse ar = co_await a.execute();
        const auto assignment = objectOf(ar.data);
        if (!assignment) co_return LateDetectionResult{};
        const QString templateId = assignment->value(QStringLiteral("template_id")).toString();
        PostgrestQuery t = m_db->from(QStringLiteral("shift_templates"));
        t.select(QStringLiteral("start_time, late_grace_minutes")).eq(QStringLiteral("id"), templateId).maybeSingle();
        const PostgrestResponse tr = co_await t.execute();
        const auto tmpl = objectOf(tr.data);
        if (!tmpl) co_return LateDetectionResult{};
        const QJsonValue grace = tmpl->value(QStringLiteral("late_grace_minutes"));
        std::optional<LateDetectionResult> result =
            shiftpay::lateAgainst(clockInLocal, tmpl->value(QStringLiteral("start_time")).toString(),
                                  grace.isDouble() ? std::optional<int>(grace.toInt()) : std::nullopt);
        if (!result) throw StateError(QStringLiteral("start_time không đọc được"));
        result->templateId = templateId;
        result->assignmentId = assignment->value(QStringLiteral("id")).toString();
        co_return *result;
    } catch (...) {
        qDebug().noquote() << "[ShiftTemplateRepository] detectLateArrival error: " + errorText(std::current_exception());
        co_return LateDetectionResult{};
    }
}

QCoro::Task<RealtimeMonthlyEarnings> TinhLuongRepository::fetchRealtimeMonthlyEarnings(QString userId, QDateTime monthLocal) const {
    const StaffSalaryConfigRepo configs(m_db, m_storeId);
    const std::optional<StaffSalaryConfig> config = co_await configs.fetchByUserId(userId);
    const StaffService staff(m_db);
    const QList<ShiftRecord> shifts = co_await staff.getShifts(300, m_storeId, userId);
    co_return shiftpay::sumMonth(shifts, config, monthLocal.toLocalTime().date());
}
