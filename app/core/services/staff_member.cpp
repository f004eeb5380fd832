/*
 * Turns a staff directory row into a StaffMember and settles which name and owner status the
 * member is shown with. fromDirectoryRow reads the phone and role first, because the name rule
 * falls back on them when the row's own name is not usable.
 */
#include "core/services/staff_member.h"

#include <cmath>

#include "core/services/staff_service.h"

namespace {

// Takes numbers as well as texts: 15.0 gives "15", and a fraction is cut off. Other kinds, null
// included, give an empty text.
QString trimmedText(const QJsonValue &v) {
    if (v.isString()) return v.toString().trimmed();
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    return {};
}

// Unlike trimmedText, it keeps a text as it stands, so an empty one counts as present.
std::optional<QString> optionalText(const QJsonValue &v) {
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    return std::nullopt;
}

}  // namespace

// Compared after trimming but with case: " Nhân viên " is a placeholder, "nhân viên" is not.
bool StaffMember::isUsableName(const std::optional<QString> &name) {
    if (!name) return false;
    const QString t = name->trimmed();
    return !t.isEmpty() && t != QStringLiteral("Nhân viên") && t != QStringLiteral("Nhân viên mới");
}

QString StaffMember::displayName(const QList<std::optional<QString>> &candidates, const QString &phone,
                                 const QString &role) {
    for (const std::optional<QString> &c : candidates) {
        if (isUsableName(c)) return c->trimmed();
    }
    // Separators drop out: "090 123-4" gives "NV 0901234".
    QString digits;
    for (const QChar ch : phone) {
        if (ch.isDigit()) digits += ch;
    }
    if (!digits.isEmpty()) return QStringLiteral("NV ") + digits;
    if (StaffService::isUnassignedRole(role)) return QStringLiteral("Nhân viên mới");
    return QStringLiteral("Nhân viên");
}

bool StaffMember::ownerOf(bool ownerFlag, const QString &role) {
    return ownerFlag || StaffService::canonicalRole(role) == QLatin1String("owner");
}

std::optional<StaffMember> StaffMember::fromDirectoryRow(const QJsonObject &row) {
    StaffMember m;
    m.id = trimmedText(row.value(QStringLiteral("user_id")));
    if (m.id.isEmpty()) return std::nullopt;
    m.phone = trimmedText(row.value(QStringLiteral("phone")));
    const QJsonValue role = row.value(QStringLiteral("role"));
    // A role that is not a text keeps the default "unassigned"; a blank text replaces it with an
    // empty role.
    if (role.isString()) m.role = role.toString().trimmed();
    const QJsonValue name = row.value(QStringLiteral("name"));
    m.name = displayName({name.isString() ? std::optional<QString>(name.toString().trimmed()) : std::nullopt}, m.phone,
                         m.role);
    m.isOwner = ownerOf(row.value(QStringLiteral("is_owner")).toBool(false), m.role);
    const QJsonValue rate = row.value(QStringLiteral("hourly_rate"));
    // Rounded to the nearest whole đồng: 25000.6 gives 25001. A rate sent as text leaves 0.
    if (rate.isDouble()) m.hourlyRate = std::llround(rate.toDouble());
    m.isClockedIn = row.value(QStringLiteral("is_clocked_in")).toBool(false);
    m.shiftConfigId = optionalText(row.value(QStringLiteral("shift_config_id")));
    return m;
}
