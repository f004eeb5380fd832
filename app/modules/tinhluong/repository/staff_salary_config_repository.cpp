/*
 * Reads and writes the salary configurations of one store in staff_salary_configs. The two halves
 * treat trouble differently: reads log a failure and answer with nothing, while writes let it
 * reach the caller, so a save is not taken for done when it was not. Writes put this repository's
 * store on each row and upsert on store and member, then record the action once the request has
 * succeeded.
 */
#include "modules/tinhluong/repository/staff_salary_config_repository.h"

#include <QDebug>
#include <QJsonArray>

#include "core/clock/clock.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

namespace {

// Built outside the coroutines: GCC 12 may free an initializer list kept across a suspension.
QJsonObject userIdField(const QString &userId) { return QJsonObject{{QStringLiteral("user_id"), userId}}; }

}  // namespace

QCoro::Task<QList<StaffSalaryConfig>> StaffSalaryConfigRepo::fetchAll() const {
    // No client or no store gives the same empty list as a store without configurations, and so
    // does a failed read; callers cannot tell them apart.
    if (!m_db || m_storeId.isEmpty()) co_return {};
    try {
        PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
        q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId).order(QStringLiteral("staff_name"), false, false);
        const PostgrestResponse r = co_await q.execute();
        QList<StaffSalaryConfig> out;
        for (const QJsonValue &v : r.data.toArray()) {
            // A row that the model cannot read is skipped, so the others still show.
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
        if (!r.data.isObject()) co_return std::nullopt;
        co_return StaffSalaryConfig::fromMap(r.data.toObject());
    } catch (...) {
        qDebug().noquote() << "[SalaryCfg] fetchByUserId error: " + errorText(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> StaffSalaryConfigRepo::upsert(StaffSalaryConfig config) const {
    if (m_storeId.isEmpty()) throw StateError(QStringLiteral("Không xác định được cửa hàng để lưu cấu hình lương."));
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    // Replaces whatever store the caller's configuration carried, so a copy from another store is
    // saved under this one. The parameter is a copy, and the caller's own object keeps its value.
    config.storeId = m_storeId;
    QJsonObject row = config.toRow();
    row.insert(QStringLiteral("updated_at"), Clock::now().toUTC().toString(Qt::ISODateWithMs));
    PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
    // Store and member form the conflict key: saving the same member again updates their row
    // instead of adding a second.
    q.upsert(row, QStringLiteral("store_id,user_id"));
    co_await q.execute();
    // Reached only after the write returned; a refused one throws above and leaves no action
    // logged.
    AppLogger::logUserAction(QStringLiteral("Cấu hình lương nhân viên [") + config.staffName + QLatin1Char(']'),
                             userIdField(config.userId), QStringLiteral("payroll"));
}

QCoro::Task<> StaffSalaryConfigRepo::upsertMany(QList<StaffSalaryConfig> configs) const {
    if (m_storeId.isEmpty()) throw StateError(QStringLiteral("Không xác định được cửa hàng để lưu cấu hình lương."));
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    // Comes after the two checks, so even an empty list throws without a store or client. With
    // both present it ends here, with no request and no log entry for 0 members.
    if (configs.isEmpty()) co_return;
    // Taken once, so the rows of one batch share the same updated_at.
    const QString now = Clock::now().toUTC().toString(Qt::ISODateWithMs);
    QJsonArray rows;
    for (StaffSalaryConfig &c : configs) {
        c.storeId = m_storeId;
        QJsonObject row = c.toRow();
        row.insert(QStringLiteral("updated_at"), now);
        rows << row;
    }
    PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
    q.upsert(rows, QStringLiteral("store_id,user_id"));
    // The rows travel in a single request, so a refusal reaches the caller as one exception for
    // the batch, not one per member.
    co_await q.execute();
    AppLogger::logUserAction(QStringLiteral("Áp dụng chính sách lương cho ") + QString::number(configs.size()) + QStringLiteral(" nhân viên"),
                             QJsonObject{}, QStringLiteral("payroll"));
}
