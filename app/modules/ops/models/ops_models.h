#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/shift_config.h"
#include "core/utils/app_error.h"

// A row of the checklist tables that does not read: the whole read that met it fails.
class OpsRowTypeError : public AppException {
public:
    explicit OpsRowTypeError(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("TypeError: ") + m_message; }
};

struct OpsRoleModel {
    QString id;
    QString name;
    std::optional<QString> color;

    static OpsRoleModel fromMap(const QJsonObject &row);
    bool operator==(const OpsRoleModel &) const = default;
};

struct OpsTaskTemplateModel {
    QString id;
    QString storeId;
    std::optional<QString> storeRoleId;
    std::optional<QString> roleName;
    QString title;
    std::optional<QString> description;
    std::optional<QString> targetTime;
    int sortOrder = 0;
    std::optional<QString> shiftConfigId;
    QStringList assignedStaffIds;
    QString priority = QStringLiteral("normal");
    std::optional<QList<int>> activeDays;
    bool requiresPhoto = false;

    // `roles` by id fills roleName.
    static OpsTaskTemplateModel fromMap(const QJsonObject &row, const QHash<QString, OpsRoleModel> &roles);
    bool operator==(const OpsTaskTemplateModel &) const = default;
};

struct OpsDailyLogModel {
    QString id;
    QString templateId;
    std::optional<QString> staffId;
    std::optional<QString> staffName;
    QString status = QStringLiteral("pending");
    std::optional<QString> completedAt;
    std::optional<QString> notes;

    static OpsDailyLogModel fromMap(const QJsonObject &row);
    bool isCompleted() const { return status == QLatin1String("completed"); }
    bool isMissed() const { return status == QLatin1String("missed"); }
    bool operator==(const OpsDailyLogModel &) const = default;
};

struct OpsShiftHandoverModel {
    QString id;
    QString storeId;
    std::optional<QString> fromShiftId;
    QString handoverDate;
    QString createdBy;
    QString createdByName;
    std::optional<QString> issues;
    std::optional<QString> notes;
    QStringList pendingTasks;
    QString createdAt;

    static OpsShiftHandoverModel fromMap(const QJsonObject &row);
    bool operator==(const OpsShiftHandoverModel &) const = default;
};

// Rows of one read; the first row that does not read fails the whole list.
QList<OpsDailyLogModel> opsLogsOf(const QJsonArray &rows);

// The day key: the local date "yyyy-MM-dd".
QString opsDayKey(const QDateTime &moment);
// UTC ISO-8601 with milliseconds and "Z".
QString opsInstantText(const QDateTime &moment);

// The completed share as a whole percentage, halves away from zero; 0 for no items.
int opsPercent(int done, int total);
// A role's colour text "#RRGGBB": its first "#" replaced by "FF", read as ARGB.
std::optional<quint32> opsRoleColor(const std::optional<QString> &text);
// Ascending by UTF-16 code units (not by locale).
bool opsCodeUnitLess(const QString &a, const QString &b);

struct OpsStaffReport {
    QString staffName;
    QList<OpsDailyLogModel> logs;
    int completed() const;
    int missed() const;
    int pending() const;
    double completionPct() const;  // 0..1
};

struct OpsRoleReport {
    QString roleName;
    QList<OpsDailyLogModel> logs;
    int completed() const;
    double completionPct() const;
};

struct OpsReportData {
    int total = 0;
    int completed = 0;
    int missed = 0;
    int pending = 0;
    QList<OpsStaffReport> staffReports;
    QList<OpsRoleReport> roleReports;

    // `templates` by id (rows with id, title, store_role_id), `roleNames` by role id.
    static OpsReportData fromLogs(const QList<OpsDailyLogModel> &logs, const QHash<QString, QJsonObject> &templates,
                                  const QHash<QString, QString> &roleNames);
    static const OpsReportData &empty();
};

// Whether `t` is on the member's checklist now: given to them by name, or of their role (none:
// every role), of the current shift (none: every shift) and of today's weekday (1 Monday..7).
bool opsTemplateApplies(const OpsTaskTemplateModel &t, const QString &userId, const std::optional<QString> &userRoleId,
                        const std::optional<QString> &currentShiftId, int weekday);
// The first shift running at `now`, in the list's order.
std::optional<QString> opsDetectCurrentShift(const QList<ShiftConfig> &shifts, const QDateTime &now);
// The user's store role: the first whose trimmed, lower-cased name is the role text's.
std::optional<OpsRoleModel> opsUserRole(const QList<OpsRoleModel> &roles, const QString &roleText);

// The staff checklist's order of group keys: clock texts as text, then "Khác", "Cuối ca" last.
int opsCompareTime(const QString &a, const QString &b);
// The checklist's overdue rule: pending (or any status but completed and missed) over 15 minutes
// past an "H:M" target, minutes of the day, seconds dropped.
bool opsChecklistOverdue(const QString &status, const std::optional<QString> &targetTime, const QDateTime &nowLocal);
// The dashboard's: exactly "pending", a "dd:dd" target, any moment after it.
bool opsDashboardOverdue(const QString &status, const std::optional<QString> &targetTime, const QDateTime &nowLocal);
// The description as bullet texts.
QStringList opsDescriptionBullets(const QString &description);
// The header's label of a role text.
QString opsRoleLabel(const QString &role);
// A completion time (ISO-8601) as local "HH:mm"; "" when it does not read.
QString opsClockText(const QString &iso);

// The manager dashboard's figures of today's logs.
struct OpsDashboardLog {
    OpsDailyLogModel log;
    QString staff;
    QString title;
};
struct OpsDashboardRoleGroup {
    QString key;  // role id, or "__all__"
    QString name;
    quint32 color = 0;
    QList<OpsDailyLogModel> logs;
};
struct OpsDashboardSlot {
    QString key;
    QList<OpsDashboardLog> entries;
};
struct OpsDashboardData {
    int total = 0;
    int completed = 0;
    int missed = 0;
    QList<OpsDashboardRoleGroup> roles;
    QList<OpsDashboardSlot> timeSlots;
    QStringList overdueNames;
};
OpsDashboardData opsDashboardOf(const QList<OpsDailyLogModel> &logs, const QList<OpsTaskTemplateModel> &templates,
                                const QList<OpsRoleModel> &roles, const QDateTime &nowLocal);
