/*
 * Makes test accounts, stores and memberships by calling the server's own functions under the
 * claims a real caller would carry. An account comes first, since its id goes into the onboarding
 * claims that create a store or join one, and joining also needs the store's code. Statements that
 * bypass those functions run on the plain session instead. The only state kept here is the phone
 * counter.
 */
#include "tests/support/pg/pg_fixture.h"

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_session.h"

// The counter is padded to eight digits, so the first number is "0900000001". It belongs to this
// fixture object: a second fixture on the same database would start from the same number.
QString PgFixture::nextPhone() {
    return QStringLiteral("09%1").arg(++m_phones, 8, 10, QLatin1Char('0'));
}

PgFixture::Account PgFixture::account(const QString &displayName, const QString &password) {
    Account a;
    a.password = password;
    const PgResult r = m_db.rpcAs(QStringLiteral("anon"), PgClaims::anon(), QStringLiteral("register_user_account_v4"),
                                  {{"p_phone", nextPhone()}, {"p_password", password}, {"p_display_name", displayName}});
    // A failed call is stored under "error", so `answer` explains the failure whether the
    // statement failed or the function itself refused.
    a.answer = r.ok ? r.object() : QJsonObject{{"error", r.error}};
    if (a.answer.value("success").toBool()) {
        a.id = a.answer.value("user_id").toString();
        a.phone = a.answer.value("phone").toString();
    }
    return a;
}

PgFixture::Store PgFixture::store(const Account &owner, const QString &name) {
    Store s;
    const PgResult r = m_db.rpcAs(QStringLiteral("authenticated"), PgClaims::onboarding(owner.id),
                                  QStringLiteral("create_store_with_owner_v4"), {{"p_store_name", name}});
    s.answer = r.ok ? r.object() : QJsonObject{{"error", r.error}};
    if (s.answer.value("success").toBool()) {
        s.id = s.answer.value("store_id").toString();
        s.code = s.answer.value("store_code").toString();
        s.name = s.answer.value("store_name").toString();
    }
    return s;
}

QStringList PgFixture::bareStores(const Account &owner, int n) {
    // Candidates run from MV-T000 to MV-T999 and codes already in the table are skipped, so
    // repeated calls continue with the next free ones. With fewer than n codes free, fewer ids
    // come back; a failed insert gives none.
    const PgResult r = m_db.exec(
        QStringLiteral("INSERT INTO stores (name, store_code, owner_user_id) "
                       "SELECT 'Chi nhánh ' || row_number() OVER (), c.code, $1 FROM ("
                       "  SELECT 'MV-T' || lpad(g::text, 3, '0') AS code FROM generate_series(0, 999) g"
                       "  WHERE NOT EXISTS (SELECT 1 FROM stores s WHERE s.store_code = 'MV-T' || lpad(g::text, 3, '0'))"
                       "  ORDER BY g LIMIT $2) c RETURNING id::text"),
        {owner.id, n});
    QStringList ids;
    for (const QJsonValue &row : r.rows) ids << row.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

bool PgFixture::addMember(const Store &store, const Account &member, const QString &role) {
    const PgResult joined = m_db.rpcAs(QStringLiteral("authenticated"), PgClaims::onboarding(member.id),
                                       QStringLiteral("join_store_by_code_v4"), {{"p_store_code", store.code}});
    if (!joined.ok || !joined.object().value("success").toBool()) return false;
    // Runs as the session's own login, not as the member. Exactly one row must change, so a
    // membership that is not there counts as a failure.
    const PgResult set = m_db.exec(QStringLiteral("UPDATE store_members SET role = $3 WHERE store_id = $1 AND user_id = $2"),
                                   {store.id, member.id, role});
    return set.ok && set.affected == 1;
}
