/*
 * Converts a role between its table row and a StoreRole. fromMap insists on the required texts and
 * lets the optional ones keep their defaults, while toMap writes the modules as a text that
 * parseModules can read back. Colour and canonical role are worked out from the stored texts at
 * each call, so they follow a change of color or name.
 */
#include "core/models/store_role.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/models/color_text.h"
#include "core/models/staff_role_rules.h"
#include "core/utils/app_error.h"

namespace {

// Full alpha (FF) followed by the same 1C2151 that color has as its default.
constexpr quint32 kDefaultColor = 0xFF1C2151;

QString requiredText(const QJsonObject &map, const char *key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (!v.isString()) throw AppException(QStringLiteral("store_roles: %1 is not a text").arg(QLatin1String(key)));
    return v.toString();
}

}  // namespace

StoreRole StoreRole::fromMap(const QJsonObject &map) {
    StoreRole role;
    role.id = requiredText(map, "id");
    role.name = requiredText(map, "name");
    // Checked for its type alone: the value is dropped, and toMap leaves store_id out as well.
    requiredText(map, "store_id");
    const QJsonValue icon = map.value(QStringLiteral("icon"));
    if (icon.isString()) role.icon = icon.toString();
    const QJsonValue color = map.value(QStringLiteral("color"));
    if (color.isString()) role.color = color.toString();
    role.modules = staff_role_rules::parseModules(map.value(QStringLiteral("modules")));
    return role;
}

QJsonObject StoreRole::toMap() const {
    const QByteArray modulesText = QJsonDocument(QJsonArray::fromStringList(modules)).toJson(QJsonDocument::Compact);
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("icon"), icon},
                       {QStringLiteral("color"), color},
                       {QStringLiteral("modules"), QString::fromUtf8(modulesText)}};
}

quint32 StoreRole::colorValue() const { return colorFromText(color, kDefaultColor); }

QString StoreRole::canonicalRole() const { return staff_role_rules::canonicalRole(name); }
