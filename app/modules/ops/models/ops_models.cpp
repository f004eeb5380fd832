/*
 * Reads checklist rows into models and computes from them what applies to a member, what is
 * overdue, and the report and dashboard figures. The fromMap functions read each row through a
 * RowReader; the logs, templates and roles they give then feed OpsReportData::fromLogs and
 * opsDashboardOf, which group the logs in one pass and sort the groups afterwards. The current
 * moment is passed in by the caller, so no rule here reads the clock. "Cuối ca" and "Khác" are
 * stored target times as well as labels, so the rules that compare them must keep one spelling.
 */
#include "modules/ops/models/ops_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/models/row_reader.h"
#include "core/utils/server_time.h"

namespace {

const QString kRoles = QStringLiteral("store_roles");
const QString kTemplates = QStringLiteral("ops_task_templates");
const QString kLogs = QStringLiteral("ops_daily_logs");
const QString kHandovers = QStringLiteral("ops_shift_handovers");

// ECMAScript's white space: Unicode blanks, line ends, the byte-order mark.
const QString kBlank = QStringLiteral("[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                                      "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");

bool isBlank(QChar c) {
    static const QRegularExpression re(QStringLiteral("\\A") + kBlank + QStringLiteral("\\z"));
    return re.match(QString(c)).hasMatch();
}

// Uses the same blank set as the bullet patterns, which unlike QString::trimmed includes the
// byte-order mark. A text of blanks alone ends with a equal to b and gives an empty text.
QString trimBlank(const QString &s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isBlank(s.at(a))) ++a;
    while (b > a && isBlank(s.at(b - 1))) --b;
    return s.mid(a, b - a);
}

// Gives any JSON value a text, so list elements are kept rather than dropped: 5 becomes "5", a
// null becomes "null", arrays and objects become compact JSON. Seventeen significant digits are
// enough to tell any two doubles apart.
QString textForm(const QJsonValue &v) {
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default: return QStringLiteral("null");
    }
}

// A missing key reads as undefined and a stored null as null; both count as no value.
bool absent(const QJsonValue &v) { return v.isNull() || v.isUndefined(); }

// Tests the shape alone: "7:30" is refused for its single digit, and no range is checked. \z,
// unlike $, also refuses a trailing line end.
bool isClock(const QString &t) {
    static const QRegularExpression re(QStringLiteral("\\A[0-9]{2}:[0-9]{2}\\z"));
    return re.match(t).hasMatch();
}

// The match is exact and case-sensitive, so a log with some other status is counted under none of
// the three names.
template <class R>
int countStatus(const QList<OpsDailyLogModel> &logs, const char *status) {
    return int(std::count_if(logs.begin(), logs.end(), [status](const OpsDailyLogModel &l) { return l.status == QLatin1String(status); }));
}

}  // namespace

OpsRoleModel OpsRoleModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, kRoles);
    OpsRoleModel m;
    m.id = r.requiredText(QStringLiteral("id"));
    m.name = r.requiredText(QStringLiteral("name"));
    m.color = r.optionalText(QStringLiteral("color"));
    // The model has no icon field: the value is read and dropped, so this line has effect only
    // through the reader.
    r.optionalText(QStringLiteral("icon"));
    return m;
}

OpsTaskTemplateModel OpsTaskTemplateModel::fromMap(const QJsonObject &row, const QHash<QString, OpsRoleModel> &roles) {
    const RowReader r(row, kTemplates);
    OpsTaskTemplateModel m;
    m.id = r.requiredText(QStringLiteral("id"));
    m.storeId = r.requiredText(QStringLiteral("store_id"));
    m.storeRoleId = r.optionalText(QStringLiteral("store_role_id"));
    if (m.storeRoleId) {
        const auto it = roles.constFind(*m.storeRoleId);
        // An id missing from `roles` leaves roleName unset but keeps storeRoleId, so the template
        // stays bound to its role and only the name is lost.
        if (it != roles.constEnd()) m.roleName = it->name;
    }
    m.title = r.requiredText(QStringLiteral("title"));
    m.description = r.optionalText(QStringLiteral("description"));
    m.targetTime = r.optionalText(QStringLiteral("target_time"));
    const QJsonValue sort = row.value(QStringLiteral("sort_order"));
    // Fractions are cut toward zero, 2.9 to 2. No value keeps the default 0; any other type goes
    // to the reader's fail.
    if (sort.isDouble()) m.sortOrder = int(std::trunc(sort.toDouble()));
    else if (!absent(sort)) r.fail(QStringLiteral("sort_order"));
    m.shiftConfigId = r.optionalText(QStringLiteral("shift_config_id"));
    const QJsonValue staff = row.value(QStringLiteral("assigned_staff_ids"));
    // Elements are turned into text because opsTemplateApplies compares them with a text user id,
    // so a numeric 5 matches "5". A value that is not an array is ignored here, unlike active_days
    // below.
    if (staff.isArray())
        for (const QJsonValue &v : staff.toArray()) m.assignedStaffIds << textForm(v);
    if (const auto p = r.optionalText(QStringLiteral("priority"))) m.priority = *p;
    const QJsonValue days = row.value(QStringLiteral("active_days"));
    if (days.isArray()) {
        QList<int> list;
        for (const QJsonValue &v : days.toArray()) {
            if (!v.isDouble()) r.fail(QStringLiteral("active_days"));
            list << int(std::trunc(v.toDouble()));
        }
        // An empty array gives an empty list and a null leaves the field unset; opsTemplateApplies
        // treats both as every day.
        m.activeDays = list;
    } else if (!absent(days)) {
        r.fail(QStringLiteral("active_days"));
    }
    m.requiresPhoto = r.optionalBool(QStringLiteral("requires_photo")).value_or(false);
    // The flag is not kept, so an inactive template is returned like an active one and cannot be
    // told apart afterwards.
    r.optionalBool(QStringLiteral("is_active"));
    return m;
}

OpsDailyLogModel OpsDailyLogModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, kLogs);
    OpsDailyLogModel m;
    m.id = r.requiredText(QStringLiteral("id"));
    m.templateId = r.requiredText(QStringLiteral("template_id"));
    // This column and the three below are read but not kept; store_id is still read as a required
    // one.
    r.requiredText(QStringLiteral("store_id"));
    r.optionalText(QStringLiteral("log_date"));
    r.optionalText(QStringLiteral("proof_photo_url"));
    r.optionalText(QStringLiteral("created_at"));
    m.staffId = r.optionalText(QStringLiteral("staff_id"));
    m.staffName = r.optionalText(QStringLiteral("staff_name"));
    // Without a status the model's default "pending" stands, so such a log counts as open work.
    if (const auto s = r.optionalText(QStringLiteral("status"))) m.status = *s;
    m.completedAt = r.optionalText(QStringLiteral("completed_at"));
    m.notes = r.optionalText(QStringLiteral("notes"));
    return m;
}

OpsShiftHandoverModel OpsShiftHandoverModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, kHandovers);
    OpsShiftHandoverModel m;
    m.id = r.requiredText(QStringLiteral("id"));
    m.storeId = r.requiredText(QStringLiteral("store_id"));
    m.fromShiftId = r.optionalText(QStringLiteral("from_shift_id"));
    r.optionalText(QStringLiteral("to_shift_id"));
    // Here and for the creator and creation time, no value becomes an empty text; issues and notes
    // keep the difference.
    m.handoverDate = r.optionalText(QStringLiteral("handover_date")).value_or(QString());
    m.createdBy = r.optionalText(QStringLiteral("created_by")).value_or(QString());
    m.createdByName = r.optionalText(QStringLiteral("created_by_name")).value_or(QString());
    m.issues = r.optionalText(QStringLiteral("issues"));
    m.notes = r.optionalText(QStringLiteral("notes"));
    const QJsonValue tasks = row.value(QStringLiteral("pending_tasks"));
    if (tasks.isArray())
        for (const QJsonValue &v : tasks.toArray()) m.pendingTasks << textForm(v);
    else if (!absent(tasks)) r.fail(QStringLiteral("pending_tasks"));
    m.createdAt = r.optionalText(QStringLiteral("created_at")).value_or(QString());
    return m;
}

QList<OpsDailyLogModel> opsLogsOf(const QJsonArray &rows) {
    QList<OpsDailyLogModel> out;
    out.reserve(rows.size());
    for (const QJsonValue &v : rows) {
        // toObject would turn any other value into an empty object, and the failure would then be
        // about a missing column instead of the row itself.
        if (!v.isObject()) throw OpsRowTypeError(QStringLiteral("a row is not an object"));
        out << OpsDailyLogModel::fromMap(v.toObject());
    }
    return out;
}

// The day is that of the device's time zone: 18:30 UTC on 1 May gives 2 May at UTC+7.
QString opsDayKey(const QDateTime &moment) { return moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

QString opsInstantText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODateWithMs); }

int opsPercent(int done, int total) {
    if (total <= 0) return 0;
    // Multiplying by 100.0 first keeps the division in floating point: 1 of 8 is 12.5 and gives
    // 13.
    return int(std::lround(done * 100.0 / total));
}

// "#1C2151" becomes "FF1C2151", an opaque colour. A text without "#" is read as it stands, with no
// alpha added.
std::optional<quint32> opsRoleColor(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    QString hex = *text;
    const qsizetype hash = hex.indexOf(QLatin1Char('#'));
    if (hash >= 0) hex.replace(hash, 1, QStringLiteral("FF"));
    if (hex.isEmpty()) return std::nullopt;
    for (const QChar c : hex)
        if (!std::isxdigit(c.unicode() < 128 ? int(c.unicode()) : 'g')) return std::nullopt;
    bool ok = false;
    const qulonglong v = hex.toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    // Of more than eight digits the last eight count: "#FF1C2151" becomes FFFF1C2151 and gives
    // FF1C2151. Numbers too large for 64 bits have already been refused above.
    return quint32(v & 0xFFFFFFFFu);
}

// In this order digits come before letters, capitals before small letters, and "Đ" after every
// plain Latin letter.
bool opsCodeUnitLess(const QString &a, const QString &b) { return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0; }

int OpsStaffReport::completed() const { return countStatus<OpsStaffReport>(logs, "completed"); }
int OpsStaffReport::missed() const { return countStatus<OpsStaffReport>(logs, "missed"); }
int OpsStaffReport::pending() const { return countStatus<OpsStaffReport>(logs, "pending"); }
// The cast avoids integer division, which would give 0 for anything short of complete: 3 of 4
// gives 0.75.
double OpsStaffReport::completionPct() const { return logs.isEmpty() ? 0.0 : double(completed()) / logs.size(); }
int OpsRoleReport::completed() const { return countStatus<OpsRoleReport>(logs, "completed"); }
double OpsRoleReport::completionPct() const { return logs.isEmpty() ? 0.0 : double(completed()) / logs.size(); }

const OpsReportData &OpsReportData::empty() {
    static const OpsReportData none;
    return none;
}

// One pass puts each log into one staff report and one role report. Lists are filled in order of
// first appearance, which the stable sort below keeps between equal shares.
OpsReportData OpsReportData::fromLogs(const QList<OpsDailyLogModel> &logs, const QHash<QString, QJsonObject> &templates,
                                      const QHash<QString, QString> &roleNames) {
    if (logs.isEmpty()) return empty();
    OpsReportData d;
    // These hold positions, not pointers, because appending to a report list may move its
    // elements. They are valid only until the lists are sorted.
    QHash<QString, qsizetype> staffIndex, roleIndex;
    for (const OpsDailyLogModel &log : logs) {
        // Logs without a staff id all share one report.
        const QString staffKey = log.staffId.value_or(QStringLiteral("unknown"));
        auto s = staffIndex.constFind(staffKey);
        if (s == staffIndex.constEnd()) {
            // The position is taken before the append, so the current size is the index of the
            // report about to be added. The report keeps the name found on this first log, even if
            // later logs carry another.
            s = staffIndex.insert(staffKey, d.staffReports.size());
            d.staffReports << OpsStaffReport{log.staffName.value_or(QStringLiteral("Không rõ")), {}};
        }
        d.staffReports[*s].logs << log;

        // This name stays when the template is unknown or has no role; a role id with no known
        // name gives "Khác" instead.
        QString roleName = QStringLiteral("Tất cả");
        const auto t = templates.constFind(log.templateId);
        if (t != templates.constEnd()) {
            const QJsonValue role = t->value(QStringLiteral("store_role_id"));
            if (role.isString()) roleName = roleNames.value(role.toString(), QStringLiteral("Khác"));
        }
        // Groups go by name, not id, so two roles of one name share a report, as do all roles
        // without a known name.
        auto g = roleIndex.constFind(roleName);
        if (g == roleIndex.constEnd()) {
            g = roleIndex.insert(roleName, d.roleReports.size());
            d.roleReports << OpsRoleReport{roleName, {}};
        }
        d.roleReports[*g].logs << log;
    }
    // The total counts every log, so a log with an unlisted status makes it larger than the sum of
    // the three counts.
    d.total = int(logs.size());
    d.completed = countStatus<OpsReportData>(logs, "completed");
    d.missed = countStatus<OpsReportData>(logs, "missed");
    d.pending = countStatus<OpsReportData>(logs, "pending");
    std::stable_sort(d.staffReports.begin(), d.staffReports.end(),
                     [](const OpsStaffReport &a, const OpsStaffReport &b) { return a.completionPct() > b.completionPct(); });
    std::stable_sort(d.roleReports.begin(), d.roleReports.end(),
                     [](const OpsRoleReport &a, const OpsRoleReport &b) { return opsCodeUnitLess(a.roleName, b.roleName); });
    return d;
}

bool opsTemplateApplies(const OpsTaskTemplateModel &t, const QString &userId, const std::optional<QString> &userRoleId,
                        const std::optional<QString> &currentShiftId, int weekday) {
    // Being named overrides role, shift and weekday. The reverse does not hold: a member who is
    // not on the list goes on to the tests below and may still get the template.
    if (t.assignedStaffIds.contains(userId)) return true;
    // A member without a role fails a template bound to one; the shift test below treats a missing
    // current shift the same way.
    if (t.storeRoleId && (!userRoleId || *userRoleId != *t.storeRoleId)) return false;
    if (t.shiftConfigId && (!currentShiftId || *currentShiftId != *t.shiftConfigId)) return false;
    if (!t.activeDays || t.activeDays->isEmpty()) return true;
    return t.activeDays->contains(weekday);
}

std::optional<QString> opsDetectCurrentShift(const QList<ShiftConfig> &shifts, const QDateTime &now) {
    // Where shifts overlap, the earlier one in the list wins.
    for (const ShiftConfig &s : shifts)
        if (s.isCurrentShift(now)) return s.id;
    return std::nullopt;
}

std::optional<OpsRoleModel> opsUserRole(const QList<OpsRoleModel> &roles, const QString &roleText) {
    const QString wanted = roleText.trimmed().toLower();
    for (const OpsRoleModel &r : roles)
        if (r.name.trimmed().toLower() == wanted) return r;
    return std::nullopt;
}

// "Cuối ca" is tested before "Khác", so it ends last even when the two meet.
int opsCompareTime(const QString &a, const QString &b) {
    const QString end = QStringLiteral("Cuối ca"), other = QStringLiteral("Khác");
    if (a == end) return 1;
    if (b == end) return -1;
    if (a == other) return 1;
    if (b == other) return -1;
    // Text order equals time order only for two-digit hours: "09:00" precedes "10:00", but "9:00"
    // would follow it.
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
}

bool opsChecklistOverdue(const QString &status, const std::optional<QString> &targetTime, const QDateTime &nowLocal) {
    if (status == QLatin1String("completed") || status == QLatin1String("missed")) return false;
    if (!targetTime || *targetTime == QStringLiteral("Cuối ca") || *targetTime == QStringLiteral("Khác")) return false;
    const QStringList parts = targetTime->split(QLatin1Char(':'));
    if (parts.size() < 2) return false;
    bool ok = false;
    int hour = parts.at(0).toInt(&ok);
    // A part that is not a number counts as 0, so "8:xx" is read as 8:00.
    if (!ok) hour = 0;
    int minute = parts.at(1).toInt(&ok);
    if (!ok) minute = 0;
    const QTime t = nowLocal.toLocalTime().time();
    // For a target of 08:00 the limit is minute 495 of the day: 08:15:59 is still minute 495 and
    // not overdue, 08:16 is 496 and is.
    return t.hour() * 60 + t.minute() > hour * 60 + minute + 15;
}

bool opsDashboardOverdue(const QString &status, const std::optional<QString> &targetTime, const QDateTime &nowLocal) {
    if (status != QLatin1String("pending") || !targetTime || !isClock(*targetTime)) return false;
    const int hour = targetTime->left(2).toInt();
    const int minute = targetTime->mid(3, 2).toInt();
    const QDateTime local = nowLocal.toLocalTime();
    // Adding seconds to midnight also accepts an hour QTime would refuse: "24:00" is the next
    // day's midnight.
    const QDateTime due = QDateTime(local.date(), QTime(0, 0)).addSecs(qint64(hour) * 3600 + qint64(minute) * 60);
    // There is no grace period and seconds count: a target of 08:00 is overdue from just after
    // 08:00:00.
    return local > due;
}

// Turns sentence ends, semicolons and line ends into "|" and splits there, so a "|" already in the
// text splits too. "Lau bàn. Rửa ly; Đổ rác." gives three bullets, the last keeping its full stop.
QStringList opsDescriptionBullets(const QString &description) {
    // At least one blank must follow the full stop, so "1.5" stays whole.
    static const QRegularExpression stop(kBlank + QStringLiteral("*\\.") + kBlank + QStringLiteral("+"));
    static const QRegularExpression semi(QStringLiteral(";") + kBlank + QStringLiteral("*"));
    static const QRegularExpression lines(QStringLiteral("\\n+"));
    QString s = description;
    s.replace(stop, QStringLiteral("|"));
    s.replace(semi, QStringLiteral("|"));
    s.replace(lines, QStringLiteral("|"));
    QStringList out;
    for (const QString &piece : s.split(QLatin1Char('|'))) {
        const QString t = trimBlank(piece);
        if (!t.isEmpty()) out << t;
    }
    // Keeps the result from being empty: a blank description gives one empty bullet, and ";" alone
    // gives itself.
    if (out.isEmpty()) out << trimBlank(description);
    return out;
}

QString opsRoleLabel(const QString &role) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("owner"), QStringLiteral("Chủ quán")},     {QStringLiteral("manager"), QStringLiteral("Quản lý")},
        {QStringLiteral("cashier"), QStringLiteral("Thu ngân")},   {QStringLiteral("waiter"), QStringLiteral("Phục vụ")},
        {QStringLiteral("kitchen"), QStringLiteral("Bếp")},        {QStringLiteral("bar"), QStringLiteral("Bartender")},
        {QStringLiteral("stock"), QStringLiteral("Kho")},          {QStringLiteral("guard"), QStringLiteral("Bảo vệ")},
        {QStringLiteral("cleaner"), QStringLiteral("Vệ sinh")}};
    // An unknown role is shown as it was written; only an empty one gets the general staff label.
    if (role.isEmpty()) return QStringLiteral("Nhân viên");
    return labels.value(role.toLower(), role);
}

QString opsClockText(const QString &iso) {
    const std::optional<QDateTime> t = parseServerTime(iso);
    if (!t || !t->isValid()) return QString();
    return t->toString(QStringLiteral("HH:mm"));
}

// Groups each log twice, by role and by target time, and gathers the names of staff with overdue
// work. Unlike the report, it keys roles by id, so two roles of one name stay apart.
OpsDashboardData opsDashboardOf(const QList<OpsDailyLogModel> &logs, const QList<OpsTaskTemplateModel> &templates,
                                const QList<OpsRoleModel> &roles, const QDateTime &nowLocal) {
    constexpr quint32 kNavy = 0xFF1C2151u, kGrey = 0xFF9E9085u;
    // The pointers lead into `templates`, which must stay unchanged while this runs. Of two
    // templates with one id the later is used.
    QHash<QString, const OpsTaskTemplateModel *> index;
    for (const OpsTaskTemplateModel &t : templates) index.insert(t.id, &t);
    QHash<QString, quint32> colors;
    for (const OpsRoleModel &r : roles)
        if (const auto c = opsRoleColor(r.color)) colors.insert(r.id, *c);

    OpsDashboardData d;
    d.total = int(logs.size());
    QHash<QString, qsizetype> roleIndex, slotIndex;
    for (const OpsDailyLogModel &log : logs) {
        if (log.isCompleted()) ++d.completed;
        if (log.isMissed()) ++d.missed;
        // Null for a log whose template is not in the list. Such a log still counts: it goes to
        // the "__all__" group and the undefined time slot, with "?" as its title.
        const OpsTaskTemplateModel *t = index.value(log.templateId, nullptr);
        const bool hasRole = t && t->storeRoleId;
        const QString key = hasRole ? *t->storeRoleId : QStringLiteral("__all__");
        auto g = roleIndex.constFind(key);
        if (g == roleIndex.constEnd()) {
            g = roleIndex.insert(key, d.roles.size());
            OpsDashboardRoleGroup group;
            group.key = key;
            group.name = t && t->roleName ? *t->roleName : QStringLiteral("Tất cả vai trò");
            // Navy stands in for a role whose colour is absent or does not read, grey marks the
            // group without a role.
            group.color = hasRole ? colors.value(key, kNavy) : kGrey;
            d.roles << group;
        }
        d.roles[*g].logs << log;

        const QString slotKey = t && t->targetTime ? *t->targetTime : QStringLiteral("Không xác định");
        auto s = slotIndex.constFind(slotKey);
        if (s == slotIndex.constEnd()) {
            s = slotIndex.insert(slotKey, d.timeSlots.size());
            d.timeSlots << OpsDashboardSlot{slotKey, {}};
        }
        d.timeSlots[*s].entries << OpsDashboardLog{log, log.staffName.value_or(QStringLiteral("?")), t ? t->title : QStringLiteral("?")};

        if (t && opsDashboardOverdue(log.status, t->targetTime, nowLocal)) {
            const QString name = log.staffName.value_or(QStringLiteral("?"));
            // Each name is listed once, in the order first met; logs without a staff name share
            // one "?".
            if (!d.overdueNames.contains(name)) d.overdueNames << name;
        }
    }
    std::stable_sort(d.roles.begin(), d.roles.end(),
                     [](const OpsDashboardRoleGroup &a, const OpsDashboardRoleGroup &b) { return opsCodeUnitLess(a.name, b.name); });
    std::stable_sort(d.timeSlots.begin(), d.timeSlots.end(), [](const OpsDashboardSlot &a, const OpsDashboardSlot &b) {
        const bool ca = isClock(a.key), cb = isClock(b.key);
        // Clock keys come first, then the other keys in text order. This puts "Cuối ca" before
        // "Khác", the opposite of opsCompareTime.
        if (ca != cb) return ca;
        return opsCodeUnitLess(a.key, b.key);
    });
    return d;
}
