#pragma once

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/shift_config.h"

class SupabaseClient;

// The store's named shifts in `store_shift_configs` and the members' place in them
// (`store_members.shift_config_id`), over one back-end client. Reading forgives (an empty list);
// writing passes every back-end error on; without a client the writes do nothing, except
// createShift, which fails.
class ShiftConfigService {
public:
    explicit ShiftConfigService(SupabaseClient *db) : m_db(db) {}

    // The active shifts, `sort_order` descending (rows without one last); a store without any
    // is seeded with the three defaults first.
    QCoro::Task<QList<ShiftConfig>> getShifts(QString storeId) const;
    QCoro::Task<ShiftConfig> createShift(QString storeId, QString name, int startHour, int startMinute, int endHour,
                                         int endMinute, QString color) const;
    QCoro::Task<> updateShift(QString shiftId, QString name, int startHour, int startMinute, int endHour, int endMinute,
                              QString color) const;
    // Soft delete: the row and the members pointing at it stay.
    QCoro::Task<> deleteShift(QString shiftId) const;
    // None clears the member's shift.
    QCoro::Task<> assignShiftToStaff(QString storeId, QString userId, std::optional<QString> shiftId) const;

    // Sort order of every shift made by createShift.
    static constexpr int kCreatedSortOrder = 99;

private:
    QCoro::Task<QList<ShiftConfig>> readActive(QString storeId) const;
    static QCoro::Task<> seed(SupabaseClient *db, QString storeId);

    SupabaseClient *m_db;
};
