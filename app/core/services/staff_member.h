#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One row of the store's staff directory.
struct StaffMember {
    QString id;     // the member's user id
    QString name;   // by the name rule
    QString phone;  // as stored, not reduced to digits
    QString role = QStringLiteral("unassigned");
    bool isOwner = false;
    qint64 hourlyRate = 0;  // whole đồng
    bool isClockedIn = false;
    std::optional<QString> shiftConfigId;

    // A row of get_store_staff_directory_v4; none when it names no user.
    static std::optional<StaffMember> fromDirectoryRow(const QJsonObject &row);

    // The first usable candidate (present, not blank, not one of the placeholder names "Nhân
    // viên" and "Nhân viên mới"); else "NV " and the phone's digits, else "Nhân viên mới" for a
    // member without a role, else "Nhân viên".
    static QString displayName(const QList<std::optional<QString>> &candidates, const QString &phone,
                               const QString &role);
    static bool isUsableName(const std::optional<QString> &name);
    // The owner flag, or a role whose canonical key is "owner".
    static bool ownerOf(bool ownerFlag, const QString &role);

    bool operator==(const StaffMember &) const = default;
};
