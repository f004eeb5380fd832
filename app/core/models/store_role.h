#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// A role of a store (a row of `store_roles`): the name members carry as their role text, the
// role editor's icon and colour, and the module keys it opens ("pos", "ban", "kho", ...).
struct StoreRole {
    QString id;
    QString name;
    QString icon = QStringLiteral("badge");
    QString color = QStringLiteral("#1C2151");
    QStringList modules;

    // Throws AppException unless `id`, `name` and `store_id` are texts. An absent icon or colour
    // takes the default; `modules` is read as every stored module value is (a list, a JSON array
    // text or "pos, ban").
    static StoreRole fromMap(const QJsonObject &map);
    // `modules` as the table keeps it: a text holding a JSON array.
    QJsonObject toMap() const;

    // The colour as an ARGB value: the text without "#" after "FF", read as hexadecimal; the
    // opaque #1C2151 when it cannot be read.
    quint32 colorValue() const;
    QString canonicalRole() const;

    bool operator==(const StoreRole &) const = default;
};
