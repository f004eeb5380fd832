/*
 * Runs the chain functions of a real Postgres database and compares their answer codes, their
 * figures and the rows they leave behind. A test makes an owner with a first store, turns that
 * pair into token claims, and sends them through call(), which runs the function under the claims'
 * role; code() then reduces the answer to one comparable string. Set-up that the functions do not
 * offer, such as orders, voids and a change of owner, is written straight to the tables over the
 * same session. All tests share that one database and nothing clears it between them, so each
 * makes its own owners and counts rows by owner, chain or store.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QUuid>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Chains of an owner's stores: who may make, fill and read them, the caps, what a store handed
// to someone else becomes, and the figures, which equal each store's own report.
class TestSqlStoreChains : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // These point into m_pg, so m_pg has to stay declared above them: members are initialised in
    // declaration order.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;

    // The claims tie the account to its first store even when the account owns more. A test that
    // needs another store in the token builds the claims itself.
    struct Owner {
        PgFixture::Account account;
        PgFixture::Store first;
        QJsonObject claims() const { return PgClaims::store(account.id, first.id); }
    };

    // Names need not be unique: rangeCodes makes an owner of the same name for every data row.
    Owner owner(const QString &name) {
        Owner o;
        o.account = m_fx->account(name);
        o.first = m_fx->store(o.account, QStringLiteral("Quán của ") + name);
        return o;
    }
    // The database role is read from the claims, so token and role cannot disagree. A failed
    // statement comes back as an object with sql_error and sql_state, which lets code() handle
    // refusals by Postgres and refusals by the function alike.
    QJsonObject call(const QJsonObject &claims, const QString &fn, const QJsonObject &args = {}) {
        const PgResult r = m_db->rpcAs(claims.value("role").toString(), claims, fn, args);
        return r.ok ? r.object() : QJsonObject{{"sql_error", r.error}, {"sql_state", r.sqlState}};
    }
    // sql_state is tested first because an object built from a failed statement has neither
    // "success" nor "error". The results look like "SQL 42501", "OK" or "CHAIN_FULL".
    static QString code(const QJsonObject &answer) {
        if (answer.contains("sql_state")) return QStringLiteral("SQL ") + answer.value("sql_state").toString();
        return answer.value("success").toBool() ? QStringLiteral("OK") : answer.value("error").toString();
    }
    // Does not check the answer: a refused creation gives an empty id here and shows up later,
    // when the test uses that id.
    QString chain(const Owner &o, const QString &name) {
        return call(o.claims(), "create_store_chain_v1", {{"p_name", name}}).value("chain_id").toString();
    }
    QString add(const Owner &o, const QString &chainId, const QString &storeId) {
        return code(call(o.claims(), "add_store_to_chain_v1", {{"p_chain", chainId}, {"p_store", storeId}}));
    }
    // The store's owner becomes `to`; the former owner stays on as a manager.
    void handOver(const QString &storeId, const PgFixture::Account &from, const PgFixture::Account &to) {
        // Ownership is held twice, in stores.owner_user_id and in the is_owner flag of
        // store_members, so both have to change together. A failing QVERIFY returns from this
        // helper alone; the test that called it carries on, though it is marked as failed.
        QVERIFY(m_db->exec("UPDATE stores SET owner_user_id = $2 WHERE id = $1", {storeId, to.id}).ok);
        QVERIFY(m_db->exec("UPDATE store_members SET is_owner = false, role = 'manager' WHERE store_id = $1 AND user_id = $2",
                           {storeId, from.id}).ok);
        QVERIFY(m_db->exec("INSERT INTO store_members (store_id, user_id, role, is_owner) VALUES ($1, $2, 'owner', true)",
                           {storeId, to.id}).ok);
    }
    // `total` is what was paid after the discount, and the subtotal is rebuilt from both: total
    // 35000 with discount 5000 is stored as subtotal 40000.
    QString order(const QString &storeId, const QString &at, int total, const QString &method, int discount = 0,
                  const QString &status = QStringLiteral("completed")) {
        const PgResult r = m_db->exec(
            "INSERT INTO orders (store_id, status, subtotal, total, total_amount, discount, payment_method, created_at) "
            "VALUES ($1, $2, $3::numeric + $4::numeric, $3::numeric, $3::numeric, $4::numeric, $5, $6::timestamptz) RETURNING id::text",
            {storeId, status, total, discount, method, at});
        // QVERIFY returns without a value, so it does not fit a function that returns a string. A
        // failed insert is logged instead, and the test then fails on its figures.
        if (!r.ok) qWarning().noquote() << "order not made:" << r.error;
        return r.scalar().toString();
    }
    // A store missing from the report gives an empty object, whose numbers read as 0. Compare with
    // a non-zero figure, or check for a key, to notice the absence.
    QJsonObject storeOf(const QJsonObject &report, const QString &storeId) {
        for (const QJsonValue &s : report.value("stores").toArray())
            if (s.toObject().value("store_id").toString() == storeId) return s.toObject();
        return {};
    }

private Q_SLOTS:
    // QtTest runs this before the other slots and runs none of them if it fails, so the tests can
    // rely on an open database.
    void initTestCase() { QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error())); }

    void creationCodes() {
        const Owner lan = owner("Lan");
        const auto cashier = m_fx->account("Thu ngân");
        QVERIFY(m_fx->addMember(lan.first, cashier, "cashier"));
        // The token names the owner's store and the cashier is a real member of it, so what is
        // refused is the role, not the membership.
        const QJsonObject cashierClaims = PgClaims::store(cashier.id, lan.first.id);
        QCOMPARE(code(call(cashierClaims, "create_store_chain_v1", {{"p_name", "Chuỗi thu ngân"}})), QStringLiteral("OWNER_ONLY"));
        QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", "   "}})), QStringLiteral("INVALID_NAME"));
        // A default QJsonValue is JSON null, which must get the same code as a blank name and not
        // an SQL error.
        QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", QJsonValue()}})), QStringLiteral("INVALID_NAME"));
        // 80 code points of Vietnamese (several bytes each) pass; 81 do not.
        const QString eighty = QString(20, u'Ữ') + QString(20, u'ấ') + QString(20, u'đ') + QString(20, u'ợ');
        // size() counts UTF-16 units, and each of these letters is one unit, so it equals the
        // number of code points. In UTF-8 the name takes 20 × (3 + 3 + 2 + 3) = 220 bytes, so a
        // limit counted in bytes would refuse it.
        QCOMPARE(eighty.size(), 80);
        QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", eighty + u'a'}})), QStringLiteral("INVALID_NAME"));
        // With its four spaces the name is 84 characters long, yet it is accepted and stored as
        // 80: trimming comes before the length check.
        const QJsonObject made = call(lan.claims(), "create_store_chain_v1", {{"p_name", "  " + eighty + "  "}});
        QCOMPARE(code(made), QStringLiteral("OK"));
        QCOMPARE(m_db->exec("SELECT name FROM store_chains WHERE id = $1", {made.value("chain_id").toString()}).scalar().toString(),
                 eighty);
        // Names are compared without regard to case, and that has to hold for accented letters
        // such as ấ and đ too.
        QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", eighty.toUpper()}})), QStringLiteral("DUPLICATE_NAME"));
        // Nine more chains join the one above, which makes ten, the most an owner may have. The
        // refused calls before this have used up none of the ten.
        for (int i = 2; i <= 10; ++i)
            QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", QStringLiteral("Chuỗi %1").arg(i)}})),
                     QStringLiteral("OK"));
        QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", "Chuỗi 11"}})), QStringLiteral("TOO_MANY_CHAINS"));
        // Another owner may use the same names.
        const Owner mai = owner("Mai");
        QCOMPARE(code(call(mai.claims(), "create_store_chain_v1", {{"p_name", eighty}})), QStringLiteral("OK"));
    }

    void callersWithoutAHoldingMembershipAreRefused() {
        const Owner lan = owner("Lan B");
        const auto staff = m_fx->account("Người đã nghỉ");
        QVERIFY(m_fx->addMember(lan.first, staff, "waiter"));
        // The claims used below still name the store after the row is gone. The functions
        // therefore have to look the membership up on each call and cannot rely on the token.
        QVERIFY(m_db->exec("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {lan.first.id, staff.id}).ok);
        const QStringList functions{"list_my_chains_v1", "create_store_chain_v1"};
        for (const QString &fn : functions) {
            const QJsonObject args = fn == "list_my_chains_v1" ? QJsonObject{} : QJsonObject{{"p_name", "X"}};
            QCOMPARE(code(call(PgClaims::store(staff.id, lan.first.id), fn, args)), QStringLiteral("UNAUTHENTICATED"));
            // These claims are built from the account id alone. The account does own a store, but
            // that does not help while the token names none.
            QCOMPARE(code(call(PgClaims::onboarding(lan.account.id), fn, args)), QStringLiteral("UNAUTHENTICATED"));
            // A store token names its store; a store the account is no member of grants nothing.
            const Owner other = owner("Người lạ " + fn);
            QCOMPARE(code(call(PgClaims::store(lan.account.id, other.first.id), fn, args)), QStringLiteral("UNAUTHENTICATED"));
            // 42501 is Postgres's insufficient_privilege: an anonymous caller gets an SQL error,
            // where the callers above get an answer object with a code.
            QCOMPARE(code(call(PgClaims::anon(), fn, args)), QStringLiteral("SQL 42501"));
        }
        // The chain id is random and matches no chain, so this also fixes the order of the checks:
        // the caller is judged before the chain is looked up.
        QCOMPARE(code(call(PgClaims::store(staff.id, lan.first.id), "get_chain_report_v1",
                           {{"p_chain", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"p_from", "2025-01-01"}, {"p_to", "2025-01-02"}})),
                 QStringLiteral("UNAUTHENTICATED"));
    }

    void aRepeatedKeyReplaysTheFirstAnswer() {
        const Owner lan = owner("Lan khóa");
        // The key travels with the request, and the second call repeats both key and name. A
        // client that lost the first answer can thus send the same request again and get the same
        // chain id.
        const QJsonObject args{{"p_name", "Chuỗi Sài Gòn"}, {"p_request_key", "sheet-1:Chuỗi Sài Gòn"}};
        const QJsonObject first = call(lan.claims(), "create_store_chain_v1", args);
        QCOMPARE(code(first), QStringLiteral("OK"));
        const QJsonObject again = call(lan.claims(), "create_store_chain_v1", args);
        QCOMPARE(code(again), QStringLiteral("OK"));
        QCOMPARE(again.value("chain_id").toString(), first.value("chain_id").toString());
        // The matching id alone would not rule out a second row, so the rows are counted too.
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_chains WHERE owner_user_id = $1", {lan.account.id}).scalar().toInt(), 1);
        // Without the key the same name is a duplicate.
        QCOMPARE(code(call(lan.claims(), "create_store_chain_v1", {{"p_name", "Chuỗi Sài Gòn"}})), QStringLiteral("DUPLICATE_NAME"));
    }

    void membershipCodes() {
        const Owner lan = owner("Lan thành viên");
        const Owner mai = owner("Mai thành viên");
        const auto second = m_fx->store(lan.account, "Quán thứ hai");
        const QString a = chain(lan, "Chuỗi A");
        const QString b = chain(lan, "Chuỗi B");
        const QString maiChain = chain(mai, "Chuỗi Mai");
        // Another owner's chain, an unknown id and text that is no id share one code, so the
        // answer does not tell a caller whether a chain exists. The same goes for stores in the
        // two STORE_OWNER_ONLY lines below.
        QCOMPARE(add(lan, maiChain, lan.first.id), QStringLiteral("CHAIN_NOT_FOUND"));
        QCOMPARE(add(lan, QUuid::createUuid().toString(QUuid::WithoutBraces), lan.first.id), QStringLiteral("CHAIN_NOT_FOUND"));
        QCOMPARE(add(lan, "not an id", lan.first.id), QStringLiteral("CHAIN_NOT_FOUND"));
        QCOMPARE(add(lan, a, mai.first.id), QStringLiteral("STORE_OWNER_ONLY"));
        QCOMPARE(add(lan, a, "rubbish"), QStringLiteral("STORE_OWNER_ONLY"));
        QCOMPARE(add(lan, a, lan.first.id), QStringLiteral("OK"));
        // Adding a store to the chain it is already in succeeds and changes nothing; the count of
        // 2 below, after three successful adds, confirms it. A different chain of the same owner
        // is refused, since a store belongs to one chain at most.
        QCOMPARE(add(lan, a, lan.first.id), QStringLiteral("OK"));
        QCOMPARE(add(lan, b, lan.first.id), QStringLiteral("STORE_ALREADY_IN_CHAIN"));
        // The id is passed in upper case, so it has to be compared as a uuid and not as text.
        QCOMPARE(add(lan, a, second.id.toUpper()), QStringLiteral("OK"));
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_chain_members WHERE chain_id = $1", {a}).scalar().toInt(), 2);

        auto remove = [&](const QString &chainId, const QString &storeId) {
            return code(call(lan.claims(), "remove_store_from_chain_v1", {{"p_chain", chainId}, {"p_store", storeId}}));
        };
        // Removal checks the chain before the store. Unlike a repeated add, a repeated removal is
        // reported, with STORE_NOT_IN_CHAIN.
        QCOMPARE(remove(maiChain, lan.first.id), QStringLiteral("CHAIN_NOT_FOUND"));
        QCOMPARE(remove(b, lan.first.id), QStringLiteral("STORE_NOT_IN_CHAIN"));
        QCOMPARE(remove(a, second.id), QStringLiteral("OK"));
        QCOMPARE(remove(a, second.id), QStringLiteral("STORE_NOT_IN_CHAIN"));

        // By now chain A holds the first store, chain B is empty and the second store is in no
        // chain. Chain B must still be listed.
        const QJsonObject list = call(lan.claims(), "list_my_chains_v1");
        QCOMPARE(code(list), QStringLiteral("OK"));
        const QJsonArray chains = list.value("chains").toArray();
        QCOMPARE(chains.size(), 2);
        QCOMPARE(chains.at(0).toObject().value("name").toString(), QStringLiteral("Chuỗi A"));
        QCOMPARE(chains.at(1).toObject().value("name").toString(), QStringLiteral("Chuỗi B"));
        const QJsonArray members = chains.at(0).toObject().value("stores").toArray();
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.at(0).toObject().value("store_code").toString(), lan.first.code);
        const QJsonArray owned = list.value("owned_stores").toArray();
        QCOMPARE(owned.size(), 2);
        QCOMPARE(owned.at(0).toObject().value("store_id").toString(), lan.first.id);
        QCOMPARE(owned.at(0).toObject().value("chain_id").toString(), a);
        QCOMPARE(owned.at(1).toObject().value("store_id").toString(), second.id);
        // A store outside any chain has no chain_id key at all; a null would fail this check.
        QVERIFY(!owned.at(1).toObject().contains("chain_id"));
        QCOMPARE(owned.at(1).toObject().value("store_code").toString(), second.code);
    }

    void aChainHoldsFiftyStoresEvenWhenTwoAddsRace() {
        const Owner lan = owner("Lan năm mươi");
        const QString full = chain(lan, "Chuỗi lớn");
        // The 51 stores are used as follows: indexes 0 to 47 fill the chain, the owner's first
        // store is the 49th member, index 48 becomes the 50th, and indexes 49 and 50 must be
        // turned away.
        const QStringList stores = m_fx->bareStores(lan.account, 51);
        QCOMPARE(stores.size(), 51);
        // Written directly to the table to save 48 calls. The ids are joined into an array
        // literal, {id,id,...}, which unnest turns into rows.
        QVERIFY(m_db->exec("INSERT INTO store_chain_members (chain_id, store_id) SELECT $1, unnest($2::uuid[]) ",
                           {full, QStringLiteral("{%1}").arg(stores.mid(0, 48).join(u','))}).ok);
        QCOMPARE(add(lan, full, lan.first.id), QStringLiteral("OK"));  // 49

        // The first add holds the chain row inside an open transaction; the second waits for it.
        PgSession first(m_pg.database.conninfo());
        PgSession second(m_pg.database.conninfo());
        QVERIFY(first.isOpen() && second.isOpen());
        const QString claims = QString::fromUtf8(QJsonDocument(lan.claims()).toJson(QJsonDocument::Compact));
        // SET LOCAL and set_config(..., true) last until the transaction ends, so BEGIN has to
        // come first. COMMIT later drops both the role and the claims.
        QVERIFY(first.exec("BEGIN").ok);
        QVERIFY(first.exec("SET LOCAL ROLE authenticated").ok);
        QVERIFY(first.exec("SELECT set_config('request.jwt.claims', $1, true)", {claims}).ok);
        // This add brings the chain to 50, but the other session cannot see that until the commit.
        const PgResult firstAdd = first.exec("SELECT public.add_store_to_chain_v1(p_chain => $1, p_store => $2)",
                                             {full, stores.at(48)});
        QCOMPARE(firstAdd.object().value("success").toBool(), true);
        // Has to be read before the query is sent, since the connection can take no other
        // statement while one is running.
        const QString backendPid = second.exec("SELECT pg_backend_pid()::text").scalar().toString();
        // Several statements in one string are possible only without bound parameters, so the
        // values are put into the text. They stand inside single quotes and must contain none
        // themselves. The three-argument arg() fills all places in one pass, so a percent sign in
        // the claims is not taken for a placeholder.
        const QString secondSql =
            QStringLiteral("BEGIN; SET LOCAL ROLE authenticated; SELECT set_config('request.jwt.claims', '%1', true); "
                           "SELECT public.add_store_to_chain_v1(p_chain => '%2', p_store => '%3')::text; COMMIT;")
                .arg(claims, full, stores.at(49));
        // Returns once the query is sent, without waiting for the result; a blocking call would
        // hang here, as the lock is released further down by this same thread.
        QVERIFY(PQsendQuery(second.handle(), secondSql.toUtf8().constData()) == 1);
        QElapsedTimer waited;
        waited.start();
        bool blocked = false;
        // Committing before the second add is really waiting would let the two run one after the
        // other, and the test would pass without a race. So the server is asked, for up to ten
        // seconds, whether that backend is waiting for a lock.
        while (!blocked && waited.elapsed() < 10000) {
            blocked = m_db->exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int AND wait_event_type = 'Lock'",
                                 {backendPid}).scalar().toInt() == 1;
            if (!blocked) QTest::qWait(20);
        }
        QVERIFY2(blocked, "the second add never waited for the first");
        // Releases the second add, which must now count 50 members and not the 49 that were
        // committed when it started.
        QVERIFY(first.exec("COMMIT").ok);
        QString secondAnswer;
        // There is one result per statement, and libpq wants them read until null. The set_config
        // result is also a single row with a single column, so the answer is recognised by its
        // column name.
        while (PGresult *r = PQgetResult(second.handle())) {
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQnfields(r) == 1 && PQntuples(r) == 1 &&
                QByteArray(PQfname(r, 0)) == "add_store_to_chain_v1")
                secondAnswer = QString::fromUtf8(PQgetvalue(r, 0, 0));
            PQclear(r);
        }
        QCOMPARE(code(QJsonDocument::fromJson(secondAnswer.toUtf8()).object()), QStringLiteral("CHAIN_FULL"));
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_chain_members WHERE chain_id = $1", {full}).scalar().toInt(), 50);
        QCOMPARE(add(lan, full, stores.at(50)), QStringLiteral("CHAIN_FULL"));
    }

    void aHandedOverStoreIsOnlyNamedAndMayJoinTheNewOwnersChain() {
        const Owner lan = owner("Lan bán quán");
        const Owner mai = owner("Mai mua quán");
        const auto sold = m_fx->store(lan.account, "Quán đã bán");
        const QString lanChain = chain(lan, "Chuỗi Lan");
        const QString maiChain = chain(mai, "Chuỗi Mai");
        QCOMPARE(add(lan, lanChain, lan.first.id), QStringLiteral("OK"));
        QCOMPARE(add(lan, lanChain, sold.id), QStringLiteral("OK"));
        // Both sales are made before the hand-over, at 10:00 Vietnamese time on 4 March, and fall
        // inside the range below, which is that local day.
        order(sold.id, "2025-03-04T03:00:00Z", 90000, "cash");
        order(lan.first.id, "2025-03-04T03:00:00Z", 40000, "cash");
        handOver(sold.id, lan.account, mai.account);

        const QJsonObject range{{"p_chain", lanChain}, {"p_from", "2025-03-03T17:00:00Z"}, {"p_to", "2025-03-04T17:00:00Z"}};
        const QJsonObject report = call(lan.claims(), "get_chain_report_v1", range);
        QCOMPARE(code(report), QStringLiteral("OK"));
        // The sold store still has its row in this chain, but the report counts only what the
        // caller owns now: 40000, not 40000 + 90000 = 130000.
        QCOMPARE(report.value("stores").toArray().size(), 1);
        QCOMPARE(report.value("totals").toObject().value("revenue").toDouble(), 40000.0);
        QCOMPARE(report.value("totals").toObject().value("store_count").toInt(), 1);
        const QJsonArray excluded = report.value("excluded_stores").toArray();
        QCOMPARE(excluded.size(), 1);
        QCOMPARE(excluded.at(0).toObject().value("store_id").toString(), sold.id);
        QCOMPARE(excluded.at(0).toObject().value("name").toString(), QStringLiteral("Quán đã bán"));
        // An absent key and an empty text both read as an empty string here, so either form
        // passes; what matters is that the code is not disclosed.
        QCOMPARE(excluded.at(0).toObject().value("store_code").toString(), QString());
        for (const QJsonValue &d : report.value("daily").toArray()) QVERIFY(d.toObject().value("store_id").toString() != sold.id);
        // The former owner's list names it without its code and no longer owns it.
        const QJsonObject lanList = call(lan.claims(), "list_my_chains_v1");
        const QJsonArray lanMembers = lanList.value("chains").toArray().at(0).toObject().value("stores").toArray();
        // The hand-over itself does not touch the chain: the store stays listed until the new
        // owner moves it or it is removed.
        QCOMPARE(lanMembers.size(), 2);
        QCOMPARE(lanMembers.at(1).toObject().value("store_code").toString(), QString());
        for (const QJsonValue &s : lanList.value("owned_stores").toArray())
            QVERIFY(s.toObject().value("store_id").toString() != sold.id);
        // The new owner sees it free and moves it into her chain; the old chain lets it go.
        const QJsonObject maiList = call(mai.claims(), "list_my_chains_v1");
        bool listed = false;
        for (const QJsonValue &s : maiList.value("owned_stores").toArray()) {
            if (s.toObject().value("store_id").toString() != sold.id) continue;
            listed = true;
            // The store still sits in the seller's chain at this point, but that chain is not
            // shown to the new owner.
            QVERIFY(!s.toObject().contains("chain_id"));
            QCOMPARE(s.toObject().value("store_code").toString(), sold.code);
        }
        QVERIFY(listed);
        // Within one owner's chains this would be STORE_ALREADY_IN_CHAIN. A membership left over
        // from a former owner does not block the add; it is replaced, as the single chain id read
        // below shows.
        QCOMPARE(add(mai, maiChain, sold.id), QStringLiteral("OK"));
        QCOMPARE(m_db->exec("SELECT chain_id::text FROM store_chain_members WHERE store_id = $1", {sold.id}).scalar().toString(),
                 maiChain);
        // The former owner may still tidy: the store has left her chain already.
        QCOMPARE(code(call(lan.claims(), "remove_store_from_chain_v1", {{"p_chain", lanChain}, {"p_store", sold.id}})),
                 QStringLiteral("STORE_NOT_IN_CHAIN"));
        const QJsonObject maiReport = call(mai.claims(), "get_chain_report_v1",
                                           {{"p_chain", maiChain}, {"p_from", "2025-03-03T17:00:00Z"}, {"p_to", "2025-03-04T17:00:00Z"}});
        // The 90000 were sold under the former owner. Past sales follow the store, so they now
        // appear in the new owner's report.
        QCOMPARE(storeOf(maiReport, sold.id).value("revenue").toDouble(), 90000.0);
        QCOMPARE(storeOf(maiReport, sold.id).value("store_code").toString(), sold.code);
    }

    void rangeCodes_data() {
        // The bounds are QJsonValue and not QString so that a row can pass JSON null. QtTest runs
        // rangeCodes once for each row.
        QTest::addColumn<QJsonValue>("from");
        QTest::addColumn<QJsonValue>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unreadable") << QJsonValue("hôm qua") << QJsonValue("2025-03-02T00:00:00Z") << "INVALID_RANGE";
        QTest::newRow("missing") << QJsonValue() << QJsonValue("2025-03-02T00:00:00Z") << "INVALID_RANGE";
        QTest::newRow("from equals to") << QJsonValue("2025-03-02T00:00:00Z") << QJsonValue("2025-03-02T00:00:00Z") << "INVALID_RANGE";
        QTest::newRow("backwards") << QJsonValue("2025-03-03T00:00:00Z") << QJsonValue("2025-03-02T00:00:00Z") << "INVALID_RANGE";
        // 2024 is a leap year: 366 days to 1 January 2025 and 34 more to 4 February make exactly
        // 400, the longest range allowed. The next row is one day longer.
        QTest::newRow("400 days") << QJsonValue("2024-01-01T00:00:00Z") << QJsonValue("2025-02-04T00:00:00Z") << "OK";
        QTest::newRow("401 days") << QJsonValue("2024-01-01T00:00:00Z") << QJsonValue("2025-02-05T00:00:00Z") << "INVALID_RANGE";
        // The two bounds may use different offsets and fractions of a second. The first is
        // 2025-02-28T17:00Z, so the range is 31 days and 7 hours.
        QTest::newRow("local offset") << QJsonValue("2025-03-01T00:00:00+07:00") << QJsonValue("2025-04-01T00:00:00.000Z") << "OK";
    }
    void rangeCodes() {
        QFETCH(QJsonValue, from);
        QFETCH(QJsonValue, to);
        QFETCH(QString, expected);
        const Owner lan = owner("Lan khoảng");
        // No store is added, so the range alone decides the code; it also shows that an empty
        // chain gets a report and not an error.
        const QString c = chain(lan, "Chuỗi khoảng");
        QCOMPARE(code(call(lan.claims(), "get_chain_report_v1", {{"p_chain", c}, {"p_from", from}, {"p_to", to}})), expected);
    }

    // Each store's figures equal its own report; cancelled orders, another range's orders and
    // sales on either side of Vietnamese midnight fall where that store's report puts them.
    void figuresEqualEachStoresReport() {
        const Owner lan = owner("Lan số liệu");
        const auto second = m_fx->store(lan.account, "Quán Hai");
        const auto never = m_fx->store(lan.account, "Quán Chưa Bán");
        const QString c = chain(lan, "Chuỗi số liệu");
        for (const QString &s : {lan.first.id, second.id, never.id}) QCOMPARE(add(lan, c, s), QStringLiteral("OK"));
        // 2025-03-04 local is [03-03 17:00Z, 03-04 17:00Z).
        order(lan.first.id, "2025-03-03T16:59:59Z", 11000, "cash");  // 3 March, local 23:59:59
        order(lan.first.id, "2025-03-03T17:00:00Z", 35000, "cash", 5000);  // 4 March, local 00:00
        order(lan.first.id, "2025-03-04T05:00:00Z", 50000, "transfer");
        order(lan.first.id, "2025-03-04T06:00:00Z", 20000, "card", 2000);
        order(lan.first.id, "2025-03-04T07:00:00Z", 99000, "cash", 0, "cancelled");
        // 17:00Z is already midnight in Vietnam, so this sale on 5 March UTC has to be listed
        // under 6 March.
        order(lan.first.id, "2025-03-05T17:00:00Z", 70000, "wallet");  // 6 March local
        order(second.id, "2025-03-02T01:00:00Z", 15000, "cash");
        order(second.id, "2025-03-04T16:59:59Z", 25000, "wallet", 1000);
        // With false as its last argument the setting lasts for the session, so the insert, a
        // separate statement on the same session, still sees it. Nothing here switches it off
        // afterwards.
        QVERIFY(m_db->exec("SELECT set_config('app.server_write', 'on', false)").ok);
        QVERIFY(m_db->exec("INSERT INTO void_audit_logs (store_id, void_type, amount, created_at) VALUES "
                           "($1, 'void_item', 12000, '2025-03-04T08:00:00Z'), ($1, 'cancel_table', 30500.4, '2025-03-04T09:00:00Z'), "
                           "($1, 'void_item', 7000, '2025-03-10T09:00:00Z')", {lan.first.id}).ok);

        // Three local days, 4 to 6 March, with the end excluded. Out of range are the 11000 and
        // 15000 sales and the void of 10 March.
        const QString from = "2025-03-03T17:00:00Z", to = "2025-03-06T17:00:00Z";
        const QJsonObject report = call(lan.claims(), "get_chain_report_v1", {{"p_chain", c}, {"p_from", from}, {"p_to", to}});
        QCOMPARE(code(report), QStringLiteral("OK"));
        QCOMPARE(report.value("name").toString(), QStringLiteral("Chuỗi số liệu"));
        QCOMPARE(report.value("chain").toObject().value("id").toString(), c);
        QCOMPARE(report.value("chain").toObject().value("name").toString(), QStringLiteral("Chuỗi số liệu"));
        const QJsonArray stores = report.value("stores").toArray();
        QCOMPARE(stores.size(), 3);
        QCOMPARE(stores.at(0).toObject().value("store_id").toString(), lan.first.id);
        QCOMPARE(stores.at(2).toObject().value("store_id").toString(), never.id);

        double revenue = 0, orders = 0;
        for (const QString &storeId : {lan.first.id, second.id, never.id}) {
            // Each store's own report is asked for with a token naming that store and with the
            // same two bounds, so a difference can only come from the calculation. The field names
            // differ: orders against total_orders, revenue against total_revenue.
            const QJsonObject own = m_db->rpcAs("authenticated", PgClaims::store(lan.account.id, storeId), "get_report_stats_for_range_v1",
                                                {{"p_store_id", storeId}, {"p_from", from}, {"p_to", to}}).object();
            const QJsonObject mine = storeOf(report, storeId);
            QCOMPARE(mine.value("orders").toDouble(), own.value("total_orders").toDouble());
            QCOMPARE(mine.value("revenue").toDouble(), own.value("total_revenue").toDouble());
            QCOMPARE(mine.value("avg_order_value").toDouble(), own.value("avg_order_value").toDouble());
            QCOMPARE(mine.value("cash_revenue").toDouble(), own.value("cash_revenue").toDouble());
            QCOMPARE(mine.value("transfer_revenue").toDouble(), own.value("transfer_revenue").toDouble());
            QCOMPARE(mine.value("card_revenue").toDouble(), own.value("card_revenue").toDouble());
            // The key has to be there for the store without sales too, where its value is null.
            QVERIFY(mine.contains("first_order_at"));
            revenue += own.value("total_revenue").toDouble();
            orders += own.value("total_orders").toDouble();
        }
        const QJsonObject first = storeOf(report, lan.first.id);
        // Fixed figures, so that an error shared by both reports is still caught. The four orders
        // are 35000 + 50000 + 20000 + 70000 = 175000; the cancelled 99000 is left out. With
        // discounts of 5000 + 2000 the gross is 182000.
        QCOMPARE(first.value("orders").toInt(), 4);
        QCOMPARE(first.value("revenue").toDouble(), 175000.0);
        QCOMPARE(first.value("wallet_revenue").toDouble(), 70000.0);
        QCOMPARE(first.value("discount").toDouble(), 7000.0);
        QCOMPARE(first.value("gross_revenue").toDouble(), 182000.0);
        QCOMPARE(first.value("void_count").toInt(), 2);
        // 12000 + 30500.4 = 42500.4, reported as a whole amount.
        QCOMPARE(first.value("void_amount").toDouble(), 42500.0);
        // The first order is looked up over the store's whole history and not within the range:
        // this sale was made one second before the range begins.
        QCOMPARE(QDateTime::fromString(first.value("first_order_at").toString(), Qt::ISODate).toUTC(),
                 QDateTime(QDate(2025, 3, 3), QTime(16, 59, 59), Qt::UTC));
        const QJsonObject neverSold = storeOf(report, never.id);
        QVERIFY(neverSold.value("first_order_at").isNull());
        QCOMPARE(neverSold.value("orders").toInt(), 0);
        QCOMPARE(neverSold.value("revenue").toDouble(), 0.0);

        const QJsonObject totals = report.value("totals").toObject();
        QCOMPARE(totals.value("revenue").toDouble(), revenue);
        QCOMPARE(totals.value("orders").toDouble(), orders);
        QCOMPARE(totals.value("store_count").toInt(), 3);
        // Revenue divided by orders over the whole chain, not the mean of the stores' averages:
        // 43750, 25000 and 0 would give about 22917.
        QCOMPARE(totals.value("avg_order_value").toDouble(), 40000.0);  // 200 000 over 5 orders
        QCOMPARE(totals.value("discount").toDouble(), 8000.0);

        QStringList daily;
        for (const QJsonValue &d : report.value("daily").toArray()) {
            const QJsonObject o = d.toObject();
            // Store ids differ from run to run, so they are replaced by A and B to make the lines
            // comparable.
            daily << QStringLiteral("%1 %2 %3 %4").arg(o.value("date").toString(), o.value("store_id").toString() == lan.first.id ? "A" : "B")
                         .arg(o.value("orders").toInt()).arg(o.value("revenue").toDouble());
        }
        daily.sort();  // days in order; stores of one day by id
        // Days without sales, such as 5 March, have no line, and neither does the store that never
        // sold. A's 105000 is 35000 + 50000 + 20000.
        QCOMPARE(daily, QStringList({"2025-03-04 A 3 105000", "2025-03-04 B 1 25000", "2025-03-06 A 1 70000"}));
    }

    void theTablesAreClosedToDirectRequests() {
        const Owner lan = owner("Lan bảng");
        chain(lan, "Chuỗi bảng");
        // Row security alone would make a select return no rows, not an error, so 42501 shows that
        // the role may not read the tables at all. The insert names the caller as owner and is
        // refused all the same, which leaves the functions as the way in.
        for (const char *sql : {"SELECT * FROM public.store_chains", "SELECT * FROM public.store_chain_members",
                                "INSERT INTO public.store_chains (owner_user_id, name) VALUES (app.uid(), 'Lậu')"}) {
            const PgResult r = m_db->execAs("authenticated", lan.claims(), QString::fromLatin1(sql));
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
        }
        QCOMPARE(m_db->execAs("anon", PgClaims::anon(), "SELECT * FROM public.store_chains").sqlState, QStringLiteral("42501"));
    }
};

// Starts a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSqlStoreChains)
#include "test_sql_store_chains.moc"
