#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// A custom role of a store (a row of `store_roles`): the name members carry and the module keys
// it opens ("pos", "ban", "kho", "report", ...).
struct StoreRole {
    QString id;
    QString name;
    QString icon = QStringLiteral("badge");
    QString color = QStringLiteral("#1C2151");
    QStringList modules;

    // `modules` may be a JSON array or a text holding one (as the table keeps it); anything else,
    // and non-text items, give no modules. A colour that is not "#" and six hex digits, and an
    // empty icon, take the defaults.
    static StoreRole fromMap(const QJsonObject &map);
    // `modules` as the table keeps it: a text holding a JSON array.
    QJsonObject toMap() const;

    bool operator==(const StoreRole &) const = default;
};
