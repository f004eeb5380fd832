/*
 * Builds the voucher report: which codes were used, by which bills, for how much and under whose
 * name. The id collectors list the sessions, tables and staff that the settlements and orders
 * refer to, and the name functions fill one map from id to name. voucherReportOf then takes the
 * finished VoucherSources, reads settlements before orders so that an order already counted is
 * passed over, and collects the uses by code in a Grouping. Names and sessions must be in the
 * sources by then, as it looks nothing up elsewhere.
 */
#include "core/models/voucher_report.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/models/dashboard_stats.h"
#include "core/utils/server_time.h"

namespace voucher_report {

namespace {

// A present value as text; none for absent or null.
std::optional<QString> present(const QJsonValue &v) {
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return stats_read::text(v);
}

QString textOr(const QJsonValue &v) { return present(v).value_or(QString()); }

// A missing or unreadable time becomes `now`, so such a use sorts among the newest of its group.
QDateTime timeOf(const QJsonValue &v, const QDateTime &now) {
    const std::optional<QDateTime> t = parseServerTime(v.isString() ? std::optional<QString>(v.toString()) : std::nullopt);
    return t && t->isValid() ? t->toLocalTime() : now;
}

// Takes everything up to the closing bracket, spaces included: "[Voucher: tet 25]" captures "tet
// 25". The expression is static, so it is built once.
const QRegularExpression &bracketed() {
    static const QRegularExpression re(QStringLiteral("\\[Voucher:\\s*([^\\]]+)\\]"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Without brackets nothing marks the end of the code, so it stops at the first character outside
// the set: "Coupon: tet-25, quen" captures "tet-25".
const QRegularExpression &named() {
    static const QRegularExpression re(QStringLiteral("(?:Voucher|Mã giảm giá|Coupon):\\s*([A-Za-z0-9_-]+)"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Groups in order of first use.
struct Grouping {
    QList<VoucherGroup> groups;
    QHash<QString, qsizetype> index;
    VoucherReport report;

    // Adds one use to the report's totals and to its code's group. Codes are compared as they
    // stand, so callers pass them upper-cased; otherwise "tet" and "TET" would form two groups.
    void add(const QString &code, VoucherUseRow use) {
        ++report.totalOrders;
        report.totalDiscount += use.amount;
        auto it = index.find(code);
        if (it == index.end()) {
            // The size before the append is the position the new group is about to take. Positions
            // stay right when the list grows and moves its elements, which pointers would not.
            it = index.insert(code, groups.size());
            VoucherGroup g;
            g.code = code;
            groups.append(g);
        }
        groups[*it].uses.append(std::move(use));
    }
};

}  // namespace

// The bracketed form wins over the loose one because its end is certain. An empty result means the
// note names no voucher.
QString codeFromNote(const QString &note) {
    QRegularExpressionMatch m = bracketed().match(note);
    if (!m.hasMatch()) m = named().match(note);
    if (!m.hasMatch()) return {};
    return m.captured(1).trimmed().toUpper();
}

// "8f3c2a1b" gives "8F3C2A"; a shorter id is used whole.
QString shortId(const QString &id) { return (id.size() < 6 ? id : id.left(6)).toUpper(); }

QString settlementLabel(const std::optional<QString> &tableName, const QString &id) {
    if (tableName) return *tableName + QStringLiteral(" (QRT-") + shortId(id) + QLatin1Char(')');
    return QStringLiteral("QRT-") + shortId(id);
}

QString orderLabel(const QJsonObject &order) {
    if (const std::optional<QString> number = present(order.value(QLatin1String("order_number")))) return *number;
    const QString id = textOr(order.value(QLatin1String("id")));
    // Unlike shortId, this keeps eight characters and their case.
    return id.size() < 8 ? id : id.left(8);
}

QString tableName(const QJsonObject &table) {
    const QString name = textOr(table.value(QLatin1String("name"))).trimmed();
    if (!name.isEmpty()) return name;
    const QString label = textOr(table.value(QLatin1String("label"))).trimmed();
    if (!label.isEmpty()) return label;
    return QStringLiteral("Bàn");
}

QString resolveStaff(const QHash<QString, QString> &names, const std::optional<QString> &primaryId,
                     const std::optional<QString> &secondaryId, const QString &fallback) {
    // Both ids are tried for a name before either is shown as a code, so a named secondary person
    // wins over an unnamed primary one.
    for (const std::optional<QString> &id : {primaryId, secondaryId})
        if (id && !names.value(*id).isEmpty()) return names.value(*id);
    QString id;
    if (primaryId && !primaryId->isEmpty()) id = *primaryId;
    else if (secondaryId && !secondaryId->isEmpty()) id = *secondaryId;
    if (id.isEmpty()) return fallback;
    // An id ending in "91ab" shows as "NV-91AB"; one shorter than four characters is shown whole
    // in its own case.
    return QStringLiteral("NV-") + (id.size() >= 4 ? id.right(4).toUpper() : id);
}

QStringList sessionIdsOf(const QJsonArray &settlements) {
    QStringList out;
    for (const QJsonValue &row : settlements) {
        const QString id = textOr(row.toObject().value(QLatin1String("session_id")));
        // The id is kept untrimmed, because it serves as the key into the sessions map; trimming
        // is just for the blank test.
        if (!id.trimmed().isEmpty() && !out.contains(id)) out << id;
    }
    return out;
}

QStringList tableIdsOf(const QHash<QString, QJsonObject> &sessions, const QStringList &sessionIds) {
    QStringList out;
    for (const QString &s : sessionIds) {
        const auto it = sessions.constFind(s);
        // A session that was not loaded adds no table, and its settlement is later labelled
        // without one.
        if (it == sessions.cend()) continue;
        const QString id = textOr(it->value(QLatin1String("table_id")));
        if (!id.trimmed().isEmpty() && !out.contains(id)) out << id;
    }
    return out;
}

// Gathers the ids that voucherReportOf later hands to resolveStaff, each once and in order of
// first appearance. The set answers the duplicate test quickly while the list keeps the order.
QStringList staffIdsOf(const VoucherSources &sources) {
    QStringList out;
    QSet<QString> seen;
    auto take = [&](const QJsonValue &v) {
        const std::optional<QString> id = present(v);
        if (!id || id->trimmed().isEmpty() || seen.contains(*id)) return;
        seen.insert(*id);
        out << *id;
    };
    for (const QJsonValue &row : sources.orders) {
        take(row.toObject().value(QLatin1String("staff_id")));
        take(row.toObject().value(QLatin1String("waiter_id")));
    }
    for (const QJsonValue &row : sources.settlements) take(row.toObject().value(QLatin1String("cashier_staff_id")));
    // A settlement's waiter is recorded on its session, so the id is reached through the session
    // map.
    for (const QString &sessionId : sessionIdsOf(sources.settlements)) {
        const auto it = sources.sessions.constFind(sessionId);
        if (it != sources.sessions.cend()) take(it->value(QLatin1String("waiter_id")));
    }
    return out;
}

void addStaffMemberNames(QHash<QString, QString> &names, const QJsonArray &rows) {
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const QString id = textOr(row.value(QLatin1String("id")));
        const QString name = textOr(row.value(QLatin1String("name"))).trimmed();
        // insert replaces a name already in the map, whereas addMemberNames leaves it alone.
        if (!id.isEmpty() && !name.isEmpty()) names.insert(id, name);
    }
}

namespace {
// The display name trimmed, else "NV (" phone ")" for a non-blank phone, else none.
std::optional<QString> personName(const std::optional<QString> &displayName, const QJsonValue &phone) {
    const QString name = displayName.value_or(QString()).trimmed();
    if (!name.isEmpty()) return name;
    const QString p = textOr(phone);
    if (p.trimmed().isEmpty()) return std::nullopt;
    return QStringLiteral("NV (") + p + QLatin1Char(')');
}
}  // namespace

// Adds names for wanted ids that have none yet, so names found earlier keep precedence.
void addMemberNames(QHash<QString, QString> &names, const QJsonArray &rows, const QSet<QString> &wanted) {
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const QJsonObject account = row.value(QLatin1String("user_accounts")).toObject();
        std::optional<QString> display = present(account.value(QLatin1String("display_name")));
        // The row's own display name is read when the account's is absent or null; a blank account
        // name leads on to the phone instead.
        if (!display) display = present(row.value(QLatin1String("display_name")));
        const std::optional<QString> name = personName(display, account.value(QLatin1String("phone")));
        if (!name) continue;
        // One row may be referred to by its own id or by its user's id, so the name is filed under
        // whichever of them is wanted.
        for (const char *key : {"id", "user_id"}) {
            const QString id = textOr(row.value(QLatin1String(key)));
            if (wanted.contains(id) && !names.contains(id)) names.insert(id, *name);
        }
    }
}

// Files names under the account id and replaces an earlier entry; a row with neither display name
// nor phone leaves the map as it was.
void addAccountNames(QHash<QString, QString> &names, const QJsonArray &rows) {
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const QString id = textOr(row.value(QLatin1String("id")));
        const std::optional<QString> name = personName(present(row.value(QLatin1String("display_name"))), row.value(QLatin1String("phone")));
        if (!id.isEmpty() && name) names.insert(id, *name);
    }
}

// Lists the ids still without an entry, in their given order, so that a further source can be
// asked for just those.
QStringList unnamed(const QHash<QString, QString> &names, const QStringList &ids) {
    QStringList out;
    for (const QString &id : ids)
        if (!names.contains(id)) out << id;
    return out;
}

// Two passes feed one Grouping: settlements carry their code in a column, orders carry it in the
// note. Sorting and group sums wait until both are done, since either pass can add to the same
// code.
VoucherReport voucherReportOf(const VoucherSources &sources, const QDateTime &now) {
    Grouping grouping;
    QSet<QString> counted;
    for (const QJsonValue &v : sources.settlements) {
        const QJsonObject row = v.toObject();
        const QString code = textOr(row.value(QLatin1String("coupon_code"))).trimmed();
        if (code.isEmpty()) continue;
        const QJsonValue coupon = row.value(QLatin1String("coupon_discount"));
        // A coupon_discount that is present decides alone, even at 0: with 0 there and a discount
        // of 5000 the row is skipped. The general discount stands in when the coupon's is absent
        // or null.
        const qint64 amount = stats_read::asDong(coupon.isUndefined() || coupon.isNull() ? row.value(QLatin1String("discount")) : coupon);
        if (amount <= 0) continue;
        const QString id = textOr(row.value(QLatin1String("id")));
        if (id.isEmpty()) continue;
        // Remembered after the row has passed the tests above, so a settlement skipped for its
        // code or amount does not block an order of the same id.
        counted.insert(id);
        std::optional<QJsonObject> session;
        if (const std::optional<QString> s = present(row.value(QLatin1String("session_id")))) {
            const auto it = sources.sessions.constFind(*s);
            if (it != sources.sessions.cend()) session = *it;
        }
        std::optional<QString> table;
        // The table is known through the session alone; without a session or a table name the
        // label is just the "QRT-" code.
        if (session) {
            const auto it = sources.tableNames.constFind(textOr(session->value(QLatin1String("table_id"))));
            if (it != sources.tableNames.cend()) table = *it;
        }
        VoucherUseRow use;
        use.id = id;
        use.label = settlementLabel(table, id);
        use.createdAt = timeOf(row.value(QLatin1String("created_at")), now);
        use.amount = amount;
        use.staff = resolveStaff(sources.staffNames, present(row.value(QLatin1String("cashier_staff_id"))),
                                 session ? present(session->value(QLatin1String("waiter_id"))) : std::nullopt,
                                 QStringLiteral("Thu ngân bàn"));
        // Upper-cased here to match what codeFromNote returns, so both passes meet in one group.
        grouping.add(code.toUpper(), std::move(use));
    }
    for (const QJsonValue &v : sources.orders) {
        const QJsonObject row = v.toObject();
        const QString id = textOr(row.value(QLatin1String("id")));
        // Orders that belong to a table session are left out, as are ids the first pass has
        // counted; otherwise one discount could enter the totals twice.
        if (id.isEmpty() || sources.sessionOrderIds.contains(id) || counted.contains(id)) continue;
        const QString code = codeFromNote(textOr(row.value(QLatin1String("note"))));
        if (code.isEmpty()) continue;
        const qint64 amount = stats_read::asDong(row.value(QLatin1String("discount")));
        if (amount <= 0) continue;
        VoucherUseRow use;
        use.id = id;
        use.label = orderLabel(row);
        use.createdAt = timeOf(row.value(QLatin1String("created_at")), now);
        use.amount = amount;
        use.staff = resolveStaff(sources.staffNames, present(row.value(QLatin1String("staff_id"))),
                                 present(row.value(QLatin1String("waiter_id"))), QStringLiteral("Thu ngân"));
        grouping.add(code, std::move(use));
    }
    for (VoucherGroup &g : grouping.groups) {
        // Newest use first; uses with equal times keep the order in which they were read.
        std::stable_sort(g.uses.begin(), g.uses.end(),
                         [](const VoucherUseRow &a, const VoucherUseRow &b) { return a.createdAt > b.createdAt; });
        g.useCount = g.uses.size();
        for (const VoucherUseRow &u : g.uses) g.discountTotal += u.amount;
    }
    // Largest total discount first. Groups with equal totals stay in order of first use, which a
    // plain sort would not promise.
    std::stable_sort(grouping.groups.begin(), grouping.groups.end(),
                     [](const VoucherGroup &a, const VoucherGroup &b) { return a.discountTotal > b.discountTotal; });
    // The overall totals were already summed in add; the groups move in last, once their order and
    // sums are final.
    grouping.report.groups = std::move(grouping.groups);
    return grouping.report;
}

}  // namespace voucher_report
