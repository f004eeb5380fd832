#pragma once

#include <QJsonValue>
#include <QString>
#include <cstdio>

#include "bench/cashier_store.h"

// The payroll benches' month: the signed-in member runs payroll as a manager, `members - 1` more
// staff beside, each configured at 27,000 đ an hour with the closed shifts `shiftsSql` inserts
// ($1 store, $2 member, $3 `shiftsEach`), and a draft period of March 2025. Its id, or empty
// when a step failed.
inline QString seedPayrollMonth(CashierStore &shop, int members, const QString &phonePrefix, const QString &shiftsSql, int shiftsEach) {
    if (!shop.db->exec(QStringLiteral("UPDATE store_members SET role = 'Quản lý' WHERE store_id = $1 AND user_id = $2"), {shop.store, shop.user})
             .ok)
        return {};
    const PgResult others = shop.db->exec(
        QStringLiteral("WITH a AS (INSERT INTO user_accounts (phone, display_name) SELECT $3 || lpad(i::text, 7, '0'),"
                       " 'Nhân viên ' || i FROM generate_series(1, $2 - 1) i RETURNING id)"
                       " INSERT INTO store_members (store_id, user_id, role) SELECT $1, id, 'Phục vụ' FROM a RETURNING user_id::text"),
        {shop.store, members, phonePrefix});
    if (!others.ok || others.rows.size() != members - 1) return {};
    QStringList staff{shop.user};
    for (const QJsonValue &row : others.rows) staff << row.toObject().value(QStringLiteral("user_id")).toString();
    for (const QString &user : staff) {
        if (!shop.db->exec(QStringLiteral("INSERT INTO staff_salary_configs (store_id, user_id, staff_name, salary_mode, hourly_rate)"
                                          " VALUES ($1, $2, 'x', 'M1', 27000)"),
                           {shop.store, user})
                 .ok)
            return {};
        const PgResult shifts = shop.db->exec(shiftsSql, {shop.store, user, shiftsEach});
        if (!shifts.ok) {
            std::fprintf(stderr, "shifts: %s\n", qPrintable(shifts.error));
            return {};
        }
    }
    return shop.db
        ->exec(QStringLiteral("INSERT INTO payroll_periods (store_id, name, from_date, to_date) VALUES ($1, 'Tháng 3/2025',"
                              " '2025-03-01', '2025-03-31') RETURNING id::text"),
               {shop.store})
        .scalar()
        .toString();
}
