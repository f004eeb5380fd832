#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Voucher use of a range: table settlements carry their code in a column, counter orders name it
// in their note. Discounts are whole đồng, as the sellers book them.

// One use of a code: a settlement or an order.
struct VoucherUseRow {
    QString id;
    QString label;  // "Mã đơn / Bàn"
    QDateTime createdAt;  // local
    qint64 amount = 0;
    QString staff;
    bool operator==(const VoucherUseRow &) const = default;
};

struct VoucherGroup {
    QString code;  // upper case
    qint64 useCount = 0;
    qint64 discountTotal = 0;
    QList<VoucherUseRow> uses;  // newest first
    bool operator==(const VoucherGroup &) const = default;
};

struct VoucherReport {
    qint64 totalOrders = 0;
    qint64 totalDiscount = 0;
    QList<VoucherGroup> groups;  // largest total first
    bool operator==(const VoucherReport &) const = default;
};

// What one load read: the range's discounted orders and coupon settlements, and what the
// settlements' table sessions and the staff ids resolve to.
struct VoucherSources {
    QJsonArray orders;       // id, order_number, discount, note, created_at, staff_id, waiter_id
    QJsonArray settlements;  // id, session_id, coupon_code, coupon_discount, discount, cashier_staff_id, created_at
    QHash<QString, QJsonObject> sessions;  // by id: id, table_id, waiter_id
    QHash<QString, QString> tableNames;    // by table id
    QSet<QString> sessionOrderIds;         // orders booked through these sessions
    QHash<QString, QString> staffNames;    // by staff id
};

namespace voucher_report {

// The code an order's note names: "[Voucher: …]" first, else "Voucher:", "Mã giảm giá:" or
// "Coupon:" before a word of letters, digits, "_" and "-"; any letter case. Trimmed, upper case;
// empty when neither is there.
QString codeFromNote(const QString &note);
// A settlement's reference: its id in upper case, cut to 6 characters.
QString shortId(const QString &id);
// "Bàn 5 (QRT-QR5T8W)", or "QRT-QR5T8W" without a known table.
QString settlementLabel(const std::optional<QString> &tableName, const QString &id);
// The order number, else the id cut to 8 characters.
QString orderLabel(const QJsonObject &order);
// A table's trimmed name, else its trimmed label, else "Bàn".
QString tableName(const QJsonObject &table);
// The first named of the two ids; without a name "NV-" and the first present id's last 4
// characters in upper case (a shorter id as it is); without any id the fallback.
QString resolveStaff(const QHash<QString, QString> &names, const std::optional<QString> &primaryId,
                     const std::optional<QString> &secondaryId, const QString &fallback);

// The sessions the settlements name, non-blank, each once, in order met.
QStringList sessionIdsOf(const QJsonArray &settlements);
// The non-blank table ids of the sessions, each once.
QStringList tableIdsOf(const QHash<QString, QJsonObject> &sessions, const QStringList &sessionIds);
// Every staff id the rows name (orders' staff and waiter, settlements' cashier, sessions' waiter),
// trimmed, non-blank, each once.
QStringList staffIdsOf(const VoucherSources &sources);

// Names from the store's staff rows (id, name): trimmed, non-empty.
void addStaffMemberNames(QHash<QString, QString> &names, const QJsonArray &rows);
// Names from the store's member rows (id, user_id, display_name, user_accounts{display_name,
// phone}) for the `wanted` ids still without one, by member id or by user id.
void addMemberNames(QHash<QString, QString> &names, const QJsonArray &rows, const QSet<QString> &wanted);
// Names from account rows (id, display_name, phone).
void addAccountNames(QHash<QString, QString> &names, const QJsonArray &rows);
// The `ids` without a name yet.
QStringList unnamed(const QHash<QString, QString> &names, const QStringList &ids);

// The uses, counted once each: settlements first, then the orders that are neither a session's
// nor a counted settlement's. A time that cannot be read is `now`.
VoucherReport voucherReportOf(const VoucherSources &sources, const QDateTime &now);

}  // namespace voucher_report
