#pragma once

// Rows of a small shop written straight into the local back end: sales, and the rows that the
// assistant's module readers count (cash book, customers and their wallets, staff and shifts,
// payroll periods, coupons and the table settlements that used them).

#include <QDateTime>
#include <QDebug>
#include <QString>
#include <QVariantList>

#include "tests/support/pg/pg_session.h"

namespace e2e {

// Half way through today so far, local time: inside today, this week and this month however
// soon after midnight a test runs.
inline QDateTime earlierToday() {
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(0, 0)).addSecs(now.time().msecsSinceStartOfDay() / 2000);
}

// As far into last month as `at` is into its own month, and never past last month's end: inside
// the stretch of last month that "this month" is compared with.
inline QDateTime sameTimeLastMonth(const QDateTime &at) {
    const QDateTime monthStart(QDate(at.date().year(), at.date().month(), 1), QTime(0, 0));
    const QDateTime lastMonthStart = monthStart.addMonths(-1);
    return qMin(lastMonthStart.addSecs(monthStart.secsTo(at)), monthStart.addSecs(-12 * 3600));
}

inline QString utcText(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

// One order of `total` after `discount`; its id, empty when the row was refused.
inline QString sale(const PgSession &db, const QString &storeId, const QDateTime &at, qint64 total,
                    const QString &method = QStringLiteral("cash"), const QString &status = QStringLiteral("completed"),
                    qint64 discount = 0) {
    const PgResult r = db.exec(QStringLiteral("INSERT INTO orders (store_id, status, subtotal, total, total_amount, discount, "
                                              "payment_method, created_at) VALUES ($1, $2, $3::numeric + $4::numeric, "
                                              "$3::numeric, $3::numeric, $4::numeric, $5, $6::timestamptz) RETURNING id::text"),
                               {storeId, status, total, discount, method, utcText(at)});
    if (!r.ok) qWarning().noquote() << "sale not written:" << r.error;
    return r.scalar().toString();
}

// At `at`, an instant of this month before now: the cash book (two expenses, one of them in the
// category "Điện" from the bank, an automatic cash income and a wallet row that is not the cash
// book's), three customers (one unnamed, one deleted) with wallets, `user` as the staff member
// " Lan " with a finished shift of 90 minutes and `other` with an open one, two payroll periods,
// the coupon "KM10" and four table settlements (two completed with the code spelled two ways, a
// cancelled one with it, one without a code). Returns false when a row was refused.
inline bool seedModuleRows(const PgSession &db, const QString &store, const QString &user, const QString &other,
                           const QDateTime &at) {
    const QString when = utcText(at);
    bool ok = true;
    const auto run = [&](const QString &sql, const QVariantList &params) {
        const PgResult r = db.exec(sql, params);
        if (!r.ok) qWarning().noquote() << "seed failed:" << r.error << sql;
        ok = ok && r.ok;
        return r;
    };
    const QString cat = run(QStringLiteral("INSERT INTO finance_categories (store_id, name, type) VALUES ($1, 'Điện', 'expense') "
                                           "RETURNING id::text"),
                            {store})
                            .scalar()
                            .toString();
    run(QStringLiteral("INSERT INTO finance_records (store_id, type, amount, category_id, fund_type, is_auto, recorded_at) VALUES "
                       "($1, 'expense', 1.005, $2, 'bank', false, $3), ($1, 'expense', 2, NULL, NULL, false, $3),"
                       "($1, 'income', 100000, NULL, 'cash', true, $3), ($1, 'income', 500000, NULL, 'wallet', false, $3)"),
        {store, cat, when});
    run(QStringLiteral("INSERT INTO customers (store_id, name, total_spent, visit_count, loyalty_pts, real_balance, bonus_balance, "
                       "is_deleted) VALUES ($1, 'Chị Hoa', 300000, 3, 10, 50000.005, 0, false), ($1, NULL, 90000, 1, 0, 0, 5000, false),"
                       "($1, 'Đã xoá', 900000, 9, 99, 1000, 1000, true)"),
        {store});
    run(QStringLiteral("INSERT INTO staff_members (id, store_id, name) VALUES ($1, $2, ' Lan ')"), {user, store});
    run(QStringLiteral("INSERT INTO staff_shifts (user_id, store_id, clock_in, clock_out) VALUES "
                       "($1, $2, $4, $4::timestamptz + interval '90 minutes'), ($3, $2, $4, NULL)"),
        {user, store, other, when});
    run(QStringLiteral("INSERT INTO payroll_periods (store_id, name, status, total_amount, from_date, to_date) VALUES "
                       "($1, 'Tháng 10', 'paid', 9000000, '2026-10-01', '2026-10-31'),"
                       "($1, 'Tháng 11', 'approved', 12500000.5, '2026-11-01', '2026-11-30'),"
                       "($1, 'Tháng 9', 'paid', 8000000, '2026-09-01', '2026-09-30')"),
        {store});
    run(QStringLiteral("INSERT INTO coupons (store_id, code, discount_type, value, min_order_amount) VALUES "
                       "($1, 'KM10', 'percent', 10, 0)"),
        {store});
    run(QStringLiteral("INSERT INTO payment_settlements (store_id, total_amount, status, coupon_code, coupon_discount, created_at) "
                       "VALUES ($1, 90000, 'completed', ' km10 ', 10000, $2), ($1, 45000, 'completed', 'KM10', 5000, $2),"
                       "($1, 45000, 'cancelled', 'KM10', 5000, $2), ($1, 45000, 'completed', NULL, 0, $2)"),
        {store, when});
    return ok;
}

}  // namespace e2e
