#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One named daily shift of a store (a row of `store_shift_configs`). The list order and the
// active filter belong to the query, so neither is kept here.
struct ShiftConfig {
    QString id;
    QString storeId;
    QString name;
    int startHour = 0;
    int startMinute = 0;
    int endHour = 0;
    int endMinute = 0;
    QString color = QStringLiteral("#1C2151");

    // Throws AppException when a required column is missing or a column has another type;
    // numbers are truncated to whole numbers, missing minutes are 0.
    static ShiftConfig fromMap(const QJsonObject &map);

    // "06:05 – 14:00".
    QString timeLabel() const;
    // ARGB; opaque #1C2151 when the text does not read.
    quint32 colorValue() const;
    // Whether the moment's own time of day (seconds ignored) lies in the window; a window ending
    // at or before its start runs over midnight, one ending at its start runs all day.
    bool isCurrentShift(const QDateTime &moment) const;

    bool operator==(const ShiftConfig &) const = default;
};
