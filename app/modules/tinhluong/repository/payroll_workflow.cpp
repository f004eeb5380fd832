/*
 * Holds the payroll rules that issue no request of their own: it turns shift rows, session data,
 * permissions and error text into plain values for its callers. The functions keep no state
 * between calls, and the time stamps come in as arguments. The largest, the readiness check, walks
 * the shift rows once to collect members and counts, then builds its sentences from those counts.
 * The rights of a session build on the owner test, so the two agree on who is an owner.
 */
#include "modules/tinhluong/repository/payroll_workflow.h"

#include <QHash>
#include <QSet>

#include "core/services/staff_service.h"
#include "core/services/session_data.h"
#include "core/utils/app_error.h"

// The three counts stay 0 here, so hasError alone keeps isReady() false; a caller that looks only
// at the counts would take this value for a ready period.
PayrollReadiness PayrollReadiness::failed() {
    PayrollReadiness r;
    r.issues << QStringLiteral("Lỗi kiểm tra dữ liệu, không thể tính toán trạng thái");
    r.hasError = true;
    return r;
}

namespace payroll_workflow {

QString friendlyErrorText(const QString &text) {
    // Order decides when a text holds several codes: one with both PAYROLL_LOCKED and
    // PAYROLL_OWNER_ONLY gives the owner sentence. The match is case-sensitive and finds a code
    // anywhere in the text.
    static const QList<QPair<QString, QString>> sentences{
        {QStringLiteral("PAYROLL_OWNER_ONLY"), QStringLiteral("Chỉ Chủ quán được duyệt / chốt kỳ lương.")},
        {QStringLiteral("PAYROLL_PAY_DENIED"), QStringLiteral("Chỉ Chủ quán hoặc Quản lý được trả lương.")},
        {QStringLiteral("PAYROLL_CONFIRM_DENIED"), QStringLiteral("Chỉ nhân viên nhận lương được xác nhận đã nhận.")},
        {QStringLiteral("PAYROLL_NOT_APPROVED"), QStringLiteral("Kỳ lương chưa được duyệt nên chưa trả lương được.")},
        {QStringLiteral("PAYROLL_LOCKED"), QStringLiteral("Kỳ lương đã duyệt, số liệu bị khoá.")},
    };
    for (const auto &[code, sentence] : sentences)
        if (text.contains(code)) return sentence;
    return QStringLiteral("Có lỗi xảy ra, vui lòng thử lại.");
}

QString friendlyError(const std::exception_ptr &error) { return friendlyErrorText(errorText(error)); }

QJsonObject periodStatusChange(const QString &status, const QString &nowUtcIso) {
    QJsonObject change{{QStringLiteral("status"), status}};
    // A paid period gets both stamps with the same time, an approved one only locked_at, and
    // another status writes no stamp.
    if (status == QLatin1String("approved") || status == QLatin1String("paid")) change.insert(QStringLiteral("locked_at"), nowUtcIso);
    if (status == QLatin1String("paid")) change.insert(QStringLiteral("paid_at"), nowUtcIso);
    return change;
}

QJsonObject paymentChange(const QString &method, const QString &nowUtcIso) {
    return QJsonObject{{QStringLiteral("payment_status"), QStringLiteral("pending_staff_confirm")},
                       {QStringLiteral("payment_method"), method},
                       {QStringLiteral("paid_at"), nowUtcIso}};
}

std::optional<QDate> splitDate(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3) return std::nullopt;
    bool y = false, m = false, d = false;
    // Each part must be a whole number: "2024-05-01T08:00" also splits in three, but "01T08:00"
    // does not convert. "2024-02-30" converts and is then refused by isValid(), while "2024-5-1"
    // passes without its zeros.
    const QDate date(parts.at(0).toInt(&y), parts.at(1).toInt(&m), parts.at(2).toInt(&d));
    if (!y || !m || !d || !date.isValid()) return std::nullopt;
    return date;
}

PayrollReadiness readinessOf(const QJsonArray &shiftRows, const QList<StaffSalaryConfig> &configs) {
    QHash<QString, StaffSalaryConfig> byUser;
    // With two configurations for one member, the later in the list wins.
    for (const StaffSalaryConfig &c : configs) byUser.insert(c.userId, c);
    QList<QString> seen;
    QSet<QString> seenSet;
    PayrollReadiness r;
    for (const QJsonValue &value : shiftRows) {
        QJsonObject row = value.toObject();
        const QString userId = row.value(QStringLiteral("user_id")).toString();
        // Members are noted before the open-shift branch below, so one whose only shift is still
        // open can count as unconfigured. Rows without a user id are left out of that count.
        if (!userId.isEmpty() && !seenSet.contains(userId)) {
            seenSet.insert(userId);
            seen << userId;
        }
        // An open shift has no end to calculate from, so it is counted and skipped before the row
        // is parsed; only its id is checked.
        if (!row.value(QStringLiteral("clock_out")).isString()) {
            if (!row.value(QStringLiteral("id")).isString()) throw AppException(QStringLiteral("ca làm không có id"));
            ++r.openShiftCount;
            continue;
        }
        row.insert(QStringLiteral("user_id"), userId);
        std::optional<ShiftRecord> shift = ShiftRecord::fromRow(row, QStringLiteral("NV"));
        if (!shift || !shift->clockOut) throw AppException(QStringLiteral("ca làm không đọc được"));
        if (!row.value(QStringLiteral("source")).isString()) shift->source = QStringLiteral("app");
        // The late mark is cleared before the calculation, so lateness plays no part in the
        // readiness.
        shift->isLate = false;
        shift->lateMinutes = 0;
        // A member without a configuration is still calculated, with nullopt, so their overtime
        // can be counted too.
        const auto config = byUser.constFind(userId);
        const SingleShiftEarnings pay = shiftpay::calculateSingleShiftEarnings(
            *shift, config == byUser.constEnd() ? std::nullopt : std::optional<StaffSalaryConfig>(*config));
        // The two tests are independent: a closed shift with 30 unapproved overtime minutes that
        // also looks forgotten adds one to each count.
        if (!shift->isOtApproved && pay.overtimeMinutes > 0) ++r.pendingOtCount;
        if (shift->checkIsForgotClockout()) ++r.openShiftCount;
    }
    // Counts members, not shifts: three rows of one unconfigured member add 1.
    for (const QString &userId : seen)
        if (!byUser.contains(userId)) ++r.unconfiguredStaffCount;
    if (r.unconfiguredStaffCount > 0)
        r.issues << QString::number(r.unconfiguredStaffCount) + QStringLiteral(" nhân viên chưa được cấu hình lương");
    if (r.openShiftCount > 0) r.issues << QString::number(r.openShiftCount) + QStringLiteral(" ca làm chưa chốt hoặc quên chốt ca");
    if (r.pendingOtCount > 0) r.issues << QString::number(r.pendingOtCount) + QStringLiteral(" ca làm có OT đang chờ duyệt");
    return r;
}

bool isPayrollOwner(const std::optional<SessionData> &session) {
    if (!session) return false;
    return session->isOwner || StaffService::canonicalRole(session->role) == QLatin1String("owner");
}

PayrollRights rightsOf(const std::optional<SessionData> &session, const QSet<QString> &perms) {
    PayrollRights r;
    r.owner = isPayrollOwner(session);
    r.submit = perms.contains(QStringLiteral("tinhluong.approve_payroll"));
    // Ownership alone is not enough: without the approve_payroll permission an owner may neither
    // approve nor pay.
    r.approve = r.submit && r.owner;
    // Payment compares the role as stored, only trimmed and lowercased, so " Manager " matches.
    // Without a session it is empty, and just the rights that rest on permissions alone can
    // remain.
    const QString raw = session ? session->role.trimmed().toLower() : QString();
    r.pay = r.submit && (r.owner || raw == QLatin1String("manager") || raw == QLatin1String("admin"));
    r.report = perms.contains(QStringLiteral("tinhluong.view_all"));
    return r;
}

}  // namespace payroll_workflow
