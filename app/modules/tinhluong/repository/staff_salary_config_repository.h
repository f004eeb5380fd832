#pragma once

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/shift_pay.h"

class SupabaseClient;

// One store's salary configurations (the store is the session's, given once).
class StaffSalaryConfigRepo {
public:
    StaffSalaryConfigRepo(SupabaseClient *db, QString storeId) : m_db(db), m_storeId(std::move(storeId)) {}

    // Newest name last is the editor's order: by staff name descending, unnamed rows last. Never fails.
    QCoro::Task<QList<StaffSalaryConfig>> fetchAll() const;
    // Nullopt for none, and on any failure. Never fails.
    QCoro::Task<std::optional<StaffSalaryConfig>> fetchByUserId(QString userId) const;
    // Fails without a store (nothing would be saved) and when the back end refuses the write.
    QCoro::Task<> upsert(StaffSalaryConfig config) const;
    // One configuration for many members, in one request on the member's key. Fails without a
    // store, like upsert.
    QCoro::Task<> upsertMany(QList<StaffSalaryConfig> configs) const;

private:
    SupabaseClient *m_db;
    QString m_storeId;
};
