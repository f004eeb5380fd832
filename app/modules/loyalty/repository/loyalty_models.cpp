/*
 * Turns JSON rows from the back end into the loyalty records. Every fromMap wraps its row in a
 * RowReader labelled with the table name, then copies the columns one by one into a fresh model.
 * The small helpers on top settle what an absent optional column becomes (zero) and how money and
 * counts lose their fraction, so those choices are the same for all records.
 */
#include "modules/loyalty/repository/loyalty_models.h"

#include "core/models/row_reader.h"

namespace {

Decimal numberOr0(const RowReader &r, const QString &column) { return r.optionalNumber(column).value_or(Decimal()); }
// Rounds to no decimals, so 1250.4 is kept as 1250; points go through numberOr0 instead and stay
// fractional.
Decimal moneyOr0(const RowReader &r, const QString &column) { return numberOr0(r, column).roundedTo(0); }
// Counts drop their fraction toward zero (3.9 visits are 3).
int countOr0(const RowReader &r, const QString &column) { return int(numberOr0(r, column).units() / Decimal::kScale); }

}  // namespace

LoyaltyCustomerModel LoyaltyCustomerModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, QStringLiteral("customers"));
    LoyaltyCustomerModel c;
    c.id = r.requiredText(QStringLiteral("id"));
    c.name = r.requiredText(QStringLiteral("name"));
    c.phone = r.optionalText(QStringLiteral("phone"));
    c.loyaltyPts = numberOr0(r, QStringLiteral("loyalty_pts"));
    c.totalSpent = moneyOr0(r, QStringLiteral("total_spent"));
    c.visitCount = countOr0(r, QStringLiteral("visit_count"));
    c.realBalance = moneyOr0(r, QStringLiteral("real_balance"));
    c.bonusBalance = moneyOr0(r, QStringLiteral("bonus_balance"));
    // Read for their type only: the server's wallet rules, not shown here.
    r.optionalNumber(QStringLiteral("bonus_cap_pct"));
    r.optionalText(QStringLiteral("bonus_expires_at"));
    r.optionalNumber(QStringLiteral("total_topup"));
    return c;
}

LoyaltyRewardModel LoyaltyRewardModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, QStringLiteral("loyalty_rewards"));
    LoyaltyRewardModel w;
    w.id = r.requiredText(QStringLiteral("id"));
    w.name = r.requiredText(QStringLiteral("name"));
    w.ptsRequired = r.requiredNumber(QStringLiteral("pts_required"));
    // Stays unset when the column is absent, so a reward without a discount differs from one with
    // a discount of 0.
    if (const auto d = r.optionalNumber(QStringLiteral("discount_amount"))) w.discountAmount = d->roundedTo(0);
    return w;
}

LoyaltyTransactionModel LoyaltyTransactionModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, QStringLiteral("loyalty_transactions"));
    LoyaltyTransactionModel t;
    t.id = r.requiredText(QStringLiteral("id"));
    // Read only as a check: a ledger row without a customer fails here, though the model keeps no
    // customer id.
    r.requiredText(QStringLiteral("customer_id"));
    t.ptsEarned = numberOr0(r, QStringLiteral("pts_earned"));
    t.ptsUsed = numberOr0(r, QStringLiteral("pts_used"));
    t.note = r.optionalText(QStringLiteral("note"));
    // An absent time becomes an empty string and does not fail the row.
    t.createdAt = r.optionalText(QStringLiteral("created_at")).value_or(QString());
    return t;
}

TopupPackageModel TopupPackageModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, QStringLiteral("topup_packages"));
    TopupPackageModel p;
    p.id = r.requiredText(QStringLiteral("id"));
    p.name = r.requiredText(QStringLiteral("name"));
    p.minAmount = r.requiredNumber(QStringLiteral("min_amount")).roundedTo(0);
    p.bonusPct = r.requiredNumber(QStringLiteral("bonus_pct"));
    // A package row without the flag counts as active.
    p.isActive = r.optionalBool(QStringLiteral("is_active")).value_or(true);
    p.sortOrder = countOr0(r, QStringLiteral("sort_order"));
    return p;
}
