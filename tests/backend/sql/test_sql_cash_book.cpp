/*
 * Runs finance_records and its delete function in a PostgreSQL sandbox, acting as the people of
 * two stores. A slot sends SQL or a function call under a database role plus the claims of one
 * account and store, then reads the outcome back through the plain session, so a refusal is judged
 * by what is stored as well as by the answer. initTestCase must come first: it builds the stores,
 * members and role that the slots share. Slots keep out of each other's way by giving their rows
 * fresh UUIDs and counting by id, not by counting the table.
 */
#include <QtTest>

#include <QJsonArray>
#include <QUuid>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

namespace {

// Without braces this is the text PostgreSQL itself prints for a uuid. That matters where an id is
// compared as text, as with old_record->>'id' in deletionKeepsWhoAndWhy: a braced id would match
// nothing there.
QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The placeholders follow the order of the list built in insert(). With DO NOTHING a repeated id
// succeeds without writing, so an ok result does not prove that a row was stored, and the slots
// count rows too. created_by is left out on purpose of the check in whoMayEnterManualRows, which
// expects the server to fill it.
const QString kInsert = QStringLiteral(
    "INSERT INTO finance_records (id, store_id, type, amount, category_id, description, reference_id, is_auto, "
    "recorded_at, fund_type) VALUES ($1, $2, $3, $4::numeric, $5::uuid, $6, $7, $8::boolean, now(), $9) "
    "ON CONFLICT (id) DO NOTHING");

}  // namespace

// What a device may write into the cash book (manual rows of its store, by the right people),
// and the audited deletion: its refusals, its audit row and a resent call.
class TestSqlCashBook : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Points into m_pg, which is declared above and therefore constructed first. Members are built
    // in declaration order, so m_pg has to stay ahead of both pointers.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // m_owner and the three members belong to m_store; m_ownerB owns m_storeB and has no place in
    // m_store, which makes that account the stranger in these tests.
    PgFixture::Account m_owner, m_cashier, m_accountant, m_manager, m_ownerB;
    PgFixture::Store m_store, m_storeB;

    // Turns the name in a data row into an account. A name that is not listed gives the owner, so
    // a misspelt name would run with the owner's rights and not fail here.
    const PgFixture::Account &who(const QString &name) const {
        if (name == "cashier") return m_cashier;
        if (name == "accountant") return m_accountant;
        if (name == "manager") return m_manager;
        if (name == "ownerB") return m_ownerB;
        return m_owner;
    }
    // The store named in the caller's claims, which is also the default store of the row or call.
    QString storeOf(const QString &name) const { return name == "ownerB" ? m_storeB.id : m_store.id; }

    // The claims carry the caller's own store whatever storeId says; storeId changes just the
    // store written in the row. Passing m_store.id as ownerB therefore tries to write into a store
    // the token does not name. The defaults describe a valid manual entry: a cash expense of 50000
    // with no category and no reference.
    PgResult insert(const QString &as, const QString &id, const QString &amount = "50000",
                    const QString &fund = "cash", const QVariant &category = QVariant(), bool isAuto = false,
                    const QVariant &reference = QVariant(), const QString &storeId = {},
                    const QString &type = "expense") {
        const PgFixture::Account &a = who(as);
        return m_db->execAs("authenticated", PgClaims::store(a.id, storeOf(as)), kInsert,
                            {id, storeId.isEmpty() ? storeOf(as) : storeId, type, amount, category,
                             QStringLiteral("Mua đá"), reference, isAuto, fund});
    }
    // As in insert(), storeId changes the argument and not the claims. The function reports a
    // refusal inside its answer, with success false and an error_code, so r.ok being false means
    // that the call itself failed; that is logged and the slot's checks judge the object.
    QJsonObject remove(const QString &as, const QString &id, const QString &reason, const QString &storeId = {}) {
        const PgFixture::Account &a = who(as);
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(a.id, storeOf(as)),
                                       "delete_manual_finance_record_v1",
                                       {{"p_store_id", storeId.isEmpty() ? storeOf(as) : storeId},
                                        {"p_record_id", id}, {"p_reason", reason}});
        if (!r.ok) qWarning() << r.error;
        return r.object();
    }
    // Goes through exec and not execAs, so neither the device role nor a person's claims shape the
    // number.
    qint64 count(const QString &sql, const QVariantList &params) { return m_db->exec(sql, params).scalar().toInteger(); }
    // Gives 0 or 1, because the ON CONFLICT (id) clause in kInsert requires id to be unique.
    qint64 rows(const QString &id) { return count("SELECT count(*) FROM finance_records WHERE id = $1::uuid", {id}); }
    qint64 audits(const QString &id) {
        return count("SELECT count(*) FROM app_private.finance_record_deletions WHERE record_id = $1::uuid", {id});
    }
    // Returns the id even when the insert failed; the failure is logged here and shows in the
    // caller's later checks. The row holds the default amount 50000, which two slots compare with
    // after a refused update and in the audit copy.
    QString manualRow(const QString &as = "owner") {
        const QString id = uuid();
        const PgResult r = insert(as, id);
        if (!r.ok) qWarning() << r.error;
        return id;
    }

private Q_SLOTS:
    // Qt Test calls this once before the other slots and runs none of them if a check here fails,
    // so they may rely on the accounts and stores being present.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Hoa");
        m_cashier = m_fx->account("Thu ngân Lan");
        m_accountant = m_fx->account("Kế toán Mai");
        m_manager = m_fx->account("Quản lý Tùng");
        m_ownerB = m_fx->account("Chủ quán khác");
        m_store = m_fx->store(m_owner, "Quán Hoa");
        m_storeB = m_fx->store(m_ownerB, "Quán khác");
        QVERIFY(m_store.ok() && m_storeB.ok());
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_accountant, "Kế toán"));
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        // The name equals the role text of the accountant's membership above, and the module list
        // includes finance. This row is what sets the accountant apart from the cashier, whose
        // role gets no modules here.
        QVERIFY(m_db->exec("INSERT INTO store_roles (store_id, name, modules) VALUES ($1, 'Kế toán', '[\"finance\",\"report\"]')",
                           {m_store.id}).ok);
    }

    void whoMayEnterManualRows_data() {
        QTest::addColumn<QString>("as");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("member with the cash-book module") << "accountant" << true;
        QTest::newRow("cashier without it") << "cashier" << false;
    }
    // Compares both the result and the stored row, since either alone could mislead: an insert can
    // report ok and write nothing.
    void whoMayEnterManualRows() {
        QFETCH(QString, as);
        QFETCH(bool, allowed);
        const QString id = uuid();
        const PgResult r = insert(as, id);
        QCOMPARE(r.ok, allowed);
        QCOMPARE(rows(id), allowed ? 1 : 0);
        if (allowed) {
            // The writer is the token's user, whatever the device would claim.
            QCOMPARE(m_db->exec("SELECT created_by::text FROM finance_records WHERE id = $1::uuid", {id}).scalar().toString(),
                     who(as).id);
        } else {
            // The message starts with a code of the cash book, while 42501 is PostgreSQL's
            // insufficient_privilege. Both are checked, so changing either one in the database
            // breaks this slot.
            QVERIFY2(r.error.startsWith("FINANCE_MANUAL_DENIED"), qPrintable(r.error));
            QCOMPARE(r.sqlState, QString("42501"));
        }
    }

    // The rows differ from a valid entry in one respect at a time, so the expected prefix names
    // the cause. A reference is enough to be refused as automatic even with is_auto false. Amounts
    // are text, so 1000.5 reaches the numeric cast with its fraction intact.
    void deviceRowsThatAreRefused_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("fund");
        QTest::addColumn<bool>("isAuto");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("automatic") << "50000" << "cash" << true << "" << "FINANCE_AUTO_DENIED";
        QTest::newRow("with a reference") << "50000" << "cash" << false << "order-1" << "FINANCE_AUTO_DENIED";
        QTest::newRow("amount 0") << "0" << "cash" << false << "" << "FINANCE_INVALID_AMOUNT";
        QTest::newRow("negative") << "-5000" << "cash" << false << "" << "FINANCE_INVALID_AMOUNT";
        QTest::newRow("a fraction of a đồng") << "1000.5" << "cash" << false << "" << "FINANCE_INVALID_AMOUNT";
        QTest::newRow("wallet fund") << "50000" << "wallet" << false << "" << "FINANCE_INVALID_FUND";
    }
    void deviceRowsThatAreRefused() {
        QFETCH(QString, amount);
        QFETCH(QString, fund);
        QFETCH(bool, isAuto);
        QFETCH(QString, reference);
        QFETCH(QString, prefix);
        const QString id = uuid();
        // An empty cell in the table means no reference and is passed as an invalid QVariant, not
        // as an empty string. The owner makes the call, so a lack of rights cannot be the reason
        // for the refusal.
        const PgResult r = insert("owner", id, amount, fund, QVariant(), isAuto,
                                  reference.isEmpty() ? QVariant() : QVariant(reference));
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(prefix), qPrintable(r.error));
        QCOMPARE(rows(id), 0);
    }

    void categoryMustBeTheStores() {
        const QString foreign = m_db->exec("SELECT id::text FROM finance_categories WHERE store_id = $1 AND name = 'Chi khác'",
                                           {m_storeB.id}).scalar().toString();
        const QString own = m_db->exec("SELECT id::text FROM finance_categories WHERE store_id = $1 AND name = 'Chi khác'",
                                       {m_store.id}).scalar().toString();
        // Without this check a missing category would leave an empty id, and the insert below
        // would be refused for a malformed uuid and not for belonging to the other store.
        QVERIFY(!foreign.isEmpty() && !own.isEmpty());
        const QString refused = uuid();
        QVERIFY(!insert("owner", refused, "1000", "cash", foreign).ok);
        QCOMPARE(rows(refused), 0);
        const QString kept = uuid();
        // Differs from the refused insert in the category's store and in the fund, so it also
        // shows that bank is accepted where wallet is not.
        QVERIFY(insert("owner", kept, "1000", "bank", own).ok);
        QCOMPARE(rows(kept), 1);
    }

    // The sales category belongs to the sales the server books: a manual income cannot pose as
    // one, while a manual expense may use any of the store's expense categories.
    void aManualIncomeIsNotBookedAsSales() {
        const auto category = [&](const QString &name) {
            return m_db->exec("SELECT id::text FROM finance_categories WHERE store_id = $1 AND name = $2", {m_store.id, name})
                .scalar().toString();
        };
        const QString sales = category("Doanh thu bán hàng"), other = category("Thu khác"), stock = category("Nhập hàng");
        QVERIFY(!sales.isEmpty() && !other.isEmpty() && !stock.isEmpty());
        const QString refused = uuid();
        // The row is an income, while insert() defaults to expense, hence the full argument list.
        // The accountant may enter manual rows, so the category is what gets this one refused.
        const PgResult r = insert("accountant", refused, "1000", "cash", sales, false, QVariant(), {}, "income");
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith("FINANCE_INVALID_CATEGORY"), qPrintable(r.error));
        QCOMPARE(rows(refused), 0);
        const QString income = uuid();
        QVERIFY(insert("accountant", income, "1000", "cash", other, false, QVariant(), {}, "income").ok);
        const QString expense = uuid();
        QVERIFY(insert("accountant", expense, "1000", "cash", stock).ok);
        // Either count is at most 1, so a sum of 2 means that both rows were stored.
        QCOMPARE(rows(income) + rows(expense), 2);
    }

    void resentUnderItsIdIsOneRow() {
        const QString id = uuid();
        QVERIFY(insert("owner", id).ok);
        // The repeat has to come back ok, because a device that lost the first answer cannot tell
        // whether its row arrived.
        const PgResult again = insert("owner", id);
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(rows(id), 1);
    }

    // A manual row is dated when it reaches the server: a device cannot slip an expense into a
    // month that was already reported, nor into one to come.
    void aManualRowIsDatedByTheServer() {
        // One date lies in the past and one in the future. The statement is written out here
        // because kInsert sets recorded_at to now() itself and has no place for a date from the
        // device.
        for (const QString &at : {QStringLiteral("2020-01-15T03:00:00Z"), QStringLiteral("2099-01-15T03:00:00Z")}) {
            const QString id = uuid();
            const PgResult r = m_db->execAs(
                "authenticated", PgClaims::store(m_accountant.id, m_store.id),
                "INSERT INTO finance_records (id, store_id, type, amount, description, is_auto, recorded_at, fund_type) "
                "VALUES ($1, $2, 'expense', 20000, 'Mua đá', false, $3::timestamptz, 'cash')",
                {id, m_store.id, at});
            QVERIFY2(r.ok, qPrintable(r.error));
            // The insert is accepted and its date replaced, not refused. The database compares
            // with its own clock, and abs() catches a date too far on either side of now.
            QVERIFY(m_db->exec("SELECT abs(extract(epoch FROM recorded_at - now())) < 60 FROM finance_records "
                               "WHERE id = $1::uuid", {id}).scalar().toBool());
        }
    }

    void devicesNeitherChangeNorDelete() {
        const QString id = manualRow();
        const QJsonObject claims = PgClaims::store(m_owner.id, m_store.id);
        const PgResult update = m_db->execAs("authenticated", claims, "UPDATE finance_records SET amount = 1 WHERE id = $1::uuid", {id});
        // PostgreSQL can stop a write in two ways: an error for a missing privilege, or no
        // matching row under row-level security. Both count as refused here, and the amount read
        // at the end confirms that the row survived unchanged.
        QVERIFY(!update.ok || update.affected == 0);
        const PgResult del = m_db->execAs("authenticated", claims, "DELETE FROM finance_records WHERE id = $1::uuid", {id});
        QVERIFY(!del.ok || del.affected == 0);
        QCOMPARE(m_db->exec("SELECT amount::text FROM finance_records WHERE id = $1::uuid", {id}).scalar().toString(), QString("50000"));
    }

    void deletionCodes_data() {
        QTest::addColumn<QString>("as");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString denied = "Chỉ Chủ quán hoặc Quản lý được xoá giao dịch.";
        const QString badReason = "Lý do xoá cần từ 3 đến 300 ký tự.";
        QTest::newRow("cashier") << "cashier" << "manual" << "nhập nhầm" << "PERMISSION_DENIED" << denied;
        QTest::newRow("member with the module") << "accountant" << "manual" << "nhập nhầm" << "PERMISSION_DENIED" << denied;
        QTest::newRow("two characters") << "owner" << "manual" << "ab" << "INVALID_REASON" << badReason;
        // Seven characters as sent but two once trimmed, so the minimum of 3 applies to the
        // trimmed reason. The 301 characters of the next row are one past the upper limit.
        QTest::newRow("spaces around two") << "owner" << "manual" << "   ab  " << "INVALID_REASON" << badReason;
        QTest::newRow("301 characters") << "owner" << "manual" << QString(301, 'x') << "INVALID_REASON" << badReason;
        QTest::newRow("automatic row") << "owner" << "auto" << "nhập nhầm" << "AUTO_RECORD" << "Giao dịch tự động không xoá được.";
        QTest::newRow("unknown id") << "owner" << "none" << "nhập nhầm" << "NOT_FOUND" << "Không tìm thấy giao dịch.";
        QTest::newRow("another store's row") << "ownerB" << "manual" << "nhập nhầm" << "PERMISSION_DENIED" << denied;
    }
    void deletionCodes() {
        QFETCH(QString, as);
        QFETCH(QString, record);
        QFETCH(QString, reason);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QString id = uuid();
        if (record == "manual") id = manualRow();
        // Written by the plain session, since a device is refused automatic rows. For "none" the
        // fresh id simply stays without a row, which is why the count below expects 0.
        if (record == "auto")
            QVERIFY(m_db->exec("INSERT INTO finance_records (id, store_id, type, amount, reference_id, is_auto, fund_type) "
                               "VALUES ($1::uuid, $2, 'income', 35000, 'x', true, 'cash')", {id, m_store.id}).ok);
        // Another store's owner names store A: refused as a stranger, and naming its own store, not found.
        const QJsonObject answer = remove(as, id, reason, as == "ownerB" ? m_store.id : QString());
        QCOMPARE(answer.value("success").toBool(), false);
        // toBool() also gives false when success is missing from the answer, so it is the code
        // that proves a deliberate refusal.
        QCOMPARE(answer.value("error_code").toString(), code);
        QCOMPARE(answer.value("message").toString(), message);
        QCOMPARE(rows(id), record == "none" ? 0 : 1);
        QCOMPARE(audits(id), 0);
        if (as == "ownerB") QCOMPARE(remove(as, id, reason).value("error_code").toString(), QString("NOT_FOUND"));
    }

    void deletionKeepsWhoAndWhy() {
        const QString id = manualRow("accountant");
        const QJsonObject answer = remove("manager", id, "  nhập nhầm số tiền ");
        QVERIFY(answer.value("success").toBool());
        QCOMPARE(answer.value("data").toObject().value("already_deleted").toBool(), false);
        QCOMPARE(rows(id), 0);
        // Folding the audit row into one JSON object lets a single query bring all fields. The
        // column named row is quoted because ROW is an SQL keyword; it holds the deleted record,
        // and ->> reads its fields as text, hence the amount compared as "50000".
        const QJsonObject audit = m_db->exec("SELECT jsonb_build_object('store', store_id::text, 'reason', reason, "
                                             "'by', deleted_by::text, 'amount', \"row\"->>'amount', 'writer', \"row\"->>'created_by', "
                                             "'recent', deleted_at > now() - interval '1 minute') "
                                             "FROM app_private.finance_record_deletions WHERE record_id = $1::uuid", {id}).object();
        QCOMPARE(audit.value("store").toString(), m_store.id);
        QCOMPARE(audit.value("reason").toString(), QString("nhập nhầm số tiền"));
        QCOMPARE(audit.value("by").toString(), m_manager.id);
        // The accountant wrote the row and the manager deleted it, so the two ids would show up if
        // writer and deleter were mixed up.
        QCOMPARE(audit.value("writer").toString(), m_accountant.id);
        QCOMPARE(audit.value("amount").toString(), QString("50000"));
        QVERIFY(audit.value("recent").toBool());
        // The DELETE reaches the store's watchers.
        QCOMPARE(count("SELECT count(*) FROM app_private.realtime_changes WHERE tbl = 'finance_records' AND op = 'DELETE' "
                       "AND old_record->>'id' = $1", {id}), 1);

        // A repeat by another person with another reason still succeeds, but adds no audit row and
        // leaves the first reason in place.
        const QJsonObject again = remove("owner", id, "gửi lại");
        QVERIFY(again.value("success").toBool());
        QCOMPARE(again.value("data").toObject().value("already_deleted").toBool(), true);
        QCOMPARE(audits(id), 1);
        QCOMPARE(m_db->exec("SELECT reason FROM app_private.finance_record_deletions WHERE record_id = $1::uuid", {id})
                     .scalar().toString(), QString("nhập nhầm số tiền"));
    }

    void otherStoreNeitherReadsNorAdds() {
        const QString id = manualRow();
        const QJsonObject claimsB = PgClaims::store(m_ownerB.id, m_storeB.id);
        const PgResult read = m_db->execAs("authenticated", claimsB, "SELECT count(*) FROM finance_records WHERE store_id = $1", {m_store.id});
        QVERIFY(read.ok);
        // The query succeeds and counts nothing: the rows of store A are hidden from store B, not
        // refused. The last check shows that the row does exist.
        QCOMPARE(read.scalar().toInteger(), 0);
        const QString foreign = uuid();
        QVERIFY(!insert("ownerB", foreign, "1000", "cash", QVariant(), false, QVariant(), m_store.id).ok);
        QCOMPARE(rows(foreign), 0);
        QCOMPARE(rows(id), 1);
    }

    void serverFunctionsStillBook() {
        // The owner role (every server function) writes automatic rows as before.
        const QString id = uuid();
        // A device could not write this row: it is automatic, carries a reference, has a fraction
        // of a đồng and comes with the claims of a cashier. It passes because of the backend_owner
        // role, so the device rules must not reach that role.
        QVERIFY(m_db->execAs("backend_owner", PgClaims::store(m_cashier.id, m_store.id),
                             "INSERT INTO finance_records (id, store_id, type, amount, reference_id, is_auto, fund_type) "
                             "VALUES ($1::uuid, $2, 'expense', 49999.5, 'voucher', true, 'cash')", {id, m_store.id}).ok);
        QCOMPARE(rows(id), 1);
    }
};

// Builds a main() without a GUI application, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSqlCashBook)
#include "test_sql_cash_book.moc"
