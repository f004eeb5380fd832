#include "core/models/store_role.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

QString textOf(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    return {};
}

QStringList modulesOf(const QJsonValue &v) {
    QJsonArray items;
    if (v.isArray()) {
        items = v.toArray();
    } else if (v.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (doc.isArray()) items = doc.array();
    }
    QStringList out;
    for (const QJsonValue &item : items) {
        if (item.isString()) out << item.toString();
    }
    return out;
}

}  // namespace

StoreRole StoreRole::fromMap(const QJsonObject &map) {
    static const QRegularExpression hexColour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    StoreRole role;
    role.id = textOf(map.value(QStringLiteral("id")));
    role.name = textOf(map.value(QStringLiteral("name")));
    const QString icon = textOf(map.value(QStringLiteral("icon")));
    if (!icon.isEmpty()) role.icon = icon;
    const QString color = textOf(map.value(QStringLiteral("color")));
    if (hexColour.match(color).hasMatch()) role.color = color;
    role.modules = modulesOf(map.value(QStringLiteral("modules")));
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
