/*
 * Exercises the server functions that void sent order lines and cancel whole tables, against a
 * PostgreSQL sandbox. A typical test inserts a session and its lines directly, sends them to the
 * kitchen through the send function, calls the function under test as a chosen member, then reads
 * the tables back and compares text. The accounts, store, product and owner PIN are created once
 * in initTestCase and shared by the tests. No slot resets rows in between, so checks are scoped by
 * session, line or ticket id, and any test that changes the schema must undo it itself.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

namespace {

// Builds a PostgreSQL array literal, so two ids become "{a,b}" and an empty list becomes "{}".
// Elements are not quoted, which is fine for uuids but would break on values holding commas,
// braces or quotes.
QJsonValue ids(const QStringList &list) { return QStringLiteral("{") + list.join(QLatin1Char(',')) + QLatin1Char('}'); }

// One requested change to one row. The state and quantity are what the caller believes the row
// holds now, and the server compares them with the real row before it writes.
struct Change {
    QString id;
    // Kitchen status the caller last read. A line just sent holds "da_gui"; a row that has moved
    // on is answered with LINE_CHANGED.
    QString state;
    // Quantity the caller last read, not the amount to remove. Claiming 3 on a row of 2 is
    // answered with LINE_CHANGED.
    double quantity;
    // Quantity that should remain. Zero cancels the row and sets it to "huy"; a value equal to the
    // old quantity is refused with INVALID_QUANTITY.
    double newQuantity;
};

// Keeps the list order in the JSON array. That order matters: when one call changes several rows,
// the single audit row is filed under the id of the first change.
QJsonArray changes(const QList<Change> &list) {
    QJsonArray out;
    for (const Change &c : list)
        out.append(QJsonObject{{"id", c.id}, {"kitchen_status", c.state}, {"quantity", c.quantity}, {"new_quantity", c.newQuantity}});
    return out;
}

}  // namespace

// Changes to a table's sent lines and the cancellation of a whole table on the server: who may
// approve, the lines checked as the device read them, ticket closing, both void records, and
// all or nothing.
class TestSqlDiningLineVoids : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Points into m_pg and owns nothing, so it is usable only while the sandbox lives. Its exec is
    // used for setup and inspection, including writes that members are refused; execAs and rpcAs
    // carry a member's claims and are what the permission checks go through.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    PgFixture::Account m_owner, m_cashier, m_waiter, m_manager;
    PgFixture::Store m_store;
    // Product id that line() puts on every row it inserts, whatever name the row is given. Its
    // catalog price is 30000.
    QString m_tea;

    // Calls a function with the member's claims for the shared store. Business refusals come back
    // inside the object as error_code, while a database error is only logged here and its text is
    // lost to the caller; use rawAs when the error itself is under test.
    QJsonObject as(const PgFixture::Account &who, const QString &function, const QJsonObject &args) {
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(who.id, m_store.id), function, args);
        if (!r.ok) qWarning() << function << r.error;
        return r.object();
    }
    // Same call as as(), but returns the whole result so a test can check the ok flag and the
    // error text of a raised exception.
    PgResult rawAs(const PgFixture::Account &who, const QString &function, const QJsonObject &args) {
        return m_db->rpcAs("authenticated", PgClaims::store(who.id, m_store.id), function, args);
    }
    // Creates a new table and an open session on it at each call. Two calls with the default name
    // therefore give two separate tables that merely share a label.
    QString session(const QString &tableName = QStringLiteral("Bàn 5")) {
        const QString table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, $2) RETURNING id::text",
                                         {m_store.id, tableName}).scalar().toString();
        return m_db->exec("INSERT INTO ban_sessions (store_id, table_id, status) VALUES ($1, $2, 'open') RETURNING id::text",
                          {m_store.id, table}).scalar().toString();
    }
    // Inserts a row directly and leaves its kitchen status to the column default, so the line
    // counts as unsent until send() is called. The subtotal is price times quantity, for example 2
    // at 30000 gives 60000. The price may differ from the catalog, which the settlement test
    // relies on.
    QString line(const QString &sessionId, const QString &name, double qty, double price) {
        return m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                          "quantity, subtotal) VALUES ($1, $2, $3::uuid, $4, $5::numeric, $6::numeric, $5::numeric * $6::numeric) "
                          "RETURNING id::text",
                          {m_store.id, sessionId, m_tea, name, price, qty})
            .scalar()
            .toString();
    }
    // Sends the lines as the owner and returns the new ticket's id, or an empty string when the
    // reply has none. Callers check for that, because later steps would otherwise run on lines the
    // kitchen never got. Each call makes its own ticket, and the table label is "Bàn 5" even for
    // sessions on other tables.
    QString send(const QString &sessionId, const QStringList &lines) {
        const QJsonObject r = as(m_owner, "send_kitchen_ticket_v2",
                                 {{"p_session_id", sessionId}, {"p_store_id", m_store.id}, {"p_table_label", "Bàn 5"},
                                  {"p_zone_label", "Tầng 1"}, {"p_note", ""}, {"p_item_ids", ids(lines)}});
        return r.value("ticket_id").toString();
    }
    // Wraps the line void. With a null approval the caller has to be entitled to approve alone.
    // The reason must be one the server accepts, since free wording is refused with
    // INVALID_REASON, and the fixed label ends up on the audit row.
    QJsonObject voidLines(const PgFixture::Account &who, const QString &sessionId, const QList<Change> &list,
                          const QString &reason = QStringLiteral("Khách đổi ý"), const QJsonValue &approval = QJsonValue::Null,
                          bool loss = false) {
        return as(who, "void_ban_session_lines_v1",
                  {{"p_store_id", m_store.id}, {"p_session_id", sessionId}, {"p_changes", changes(list)},
                   {"p_reason", reason}, {"p_label", "Bàn 5 (Món: Trà đào)"}, {"p_deduct_as_loss", loss},
                   {"p_approval_id", approval}});
    }
    // Wraps the whole-table cancellation. The ids must be exactly the session's lines that are not
    // yet cancelled, unsent ones included; a missing or extra id is answered with LINE_CHANGED. An
    // empty list suits only a table without such lines.
    QJsonObject cancelTable(const PgFixture::Account &who, const QString &sessionId, const QStringList &lines,
                            const QJsonValue &approval = QJsonValue::Null,
                            const QString &reason = QStringLiteral("Mở nhầm bàn")) {
        return as(who, "cancel_ban_session_v1",
                  {{"p_store_id", m_store.id}, {"p_session_id", sessionId}, {"p_line_ids", ids(lines)},
                   {"p_reason", reason}, {"p_label", "Bàn 5"}, {"p_approval_id", approval}});
    }
    // Enters the owner's PIN on behalf of the caller and returns the approval id. The approver is
    // then the owner, because that PIN was stored for the owner, while the approval can be spent
    // only by the caller it was issued to. Requires the PIN set in initTestCase.
    QString approval(const PgFixture::Account &caller) {
        return as(caller, "verify_manager_quick_pin_v4", {{"p_store_id", m_store.id}, {"p_pin", "246810"}})
            .value("approval_id").toString();
    }
    // Turns a scalar into text for comparison, with null becoming an empty string. A bare boolean
    // gives "t" or "f", but one joined with || inside the SQL is already "true" or "false", so
    // expected strings differ between the two forms. Numbers keep six significant digits: 85000
    // prints as is, while 1000000 would print as "1e+06".
    QString value(const QString &sql, const QVariantList &params) {
        const QJsonValue v = m_db->exec(sql, params).scalar();
        return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : v.isBool() ? (v.toBool() ? "t" : "f") : QString();
    }
    qint64 count(const QString &sql, const QVariantList &params) { return m_db->exec(sql, params).scalar().toInteger(); }
    // Adds up both kinds of void record for a session: audit rows filed under the session or under
    // one of its current lines, plus the void log rows. Voiding one line once therefore counts 2.
    // Lines that have moved to another session are counted there instead.
    qint64 records(const QString &sessionId) {
        return count("SELECT (SELECT count(*) FROM void_audit_logs WHERE reference_id = $1 OR reference_id IN "
                     "(SELECT id::text FROM ban_session_items WHERE session_id = $1::uuid)) "
                     "+ (SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1::uuid)",
                     {sessionId});
    }
    // Packs status, quantity and subtotal into one string such as "da_gui:2:60000". The float8
    // casts drop trailing decimals, so a stored 2.00 compares as 2. A cancelled row keeps its old
    // figures, as in "huy:1:30000".
    QString lineState(const QString &id) {
        return value("SELECT kitchen_status || ':' || quantity::float8 || ':' || subtotal::float8 FROM ban_session_items WHERE id = $1", {id});
    }

private Q_SLOTS:
    // Builds the shared cast in dependency order: accounts, then the store, its members, the
    // product and last the PIN. Qt Test runs no test function if a check here fails, so later code
    // may rely on all of it.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Lan");
        m_cashier = m_fx->account("Thu ngân Mai");
        m_waiter = m_fx->account("Phục vụ Nam");
        m_manager = m_fx->account("Quản lý Tú");
        m_store = m_fx->store(m_owner, "Quán Lan");
        QVERIFY(m_store.ok());
        // The owner gets the store through store() above, so only the other three need a
        // membership. The roles given here are what the approval rules tell apart.
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        // The only product most tests use. Its price of 30000 is the catalog price that direct
        // writes to unsent lines are held against.
        m_tea = m_db->exec("INSERT INTO products (store_id, name, sell_price, station_code) VALUES ($1, 'Trà đào', 30000, "
                           "'bar') RETURNING id::text", {m_store.id}).scalar().toString();
        // Stored through the owner's own claims, which ties the PIN to the owner. Without this
        // step approval() would have no PIN to match and the cashier and waiter cases could not
        // succeed.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                             "SELECT public.set_user_quick_pin_v4('246810')").ok);
    }

    // Who approves, for both functions: owner and manager alone; anyone else only with their own
    // unused, unexpired approval.
    void theApprover_data() {
        QTest::addColumn<bool>("wholeTable");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("approvalKind");
        QTest::addColumn<QString>("approver");  // expected approver, or empty for APPROVAL_REQUIRED
        // Runs the same seven cases once per function, 14 rows in total. The prefix keeps the row
        // names distinct.
        for (const bool table : {false, true}) {
            const QString f = table ? QStringLiteral("table: ") : QStringLiteral("line: ");
            QTest::newRow(qPrintable(f + "owner alone")) << table << "owner" << "none" << "owner";
            QTest::newRow(qPrintable(f + "manager alone")) << table << "manager" << "none" << "manager";
            // The expected approver is the owner, not the cashier: entering the PIN lends the
            // owner's authority while the cashier remains the requester.
            QTest::newRow(qPrintable(f + "cashier with an approval")) << table << "cashier" << "fresh" << "owner";
            QTest::newRow(qPrintable(f + "cashier, approval used twice")) << table << "cashier" << "used" << "";
            QTest::newRow(qPrintable(f + "cashier, approval expired")) << table << "cashier" << "expired" << "";
            QTest::newRow(qPrintable(f + "cashier, another caller's")) << table << "cashier" << "foreign" << "";
            QTest::newRow(qPrintable(f + "waiter, none")) << table << "waiter" << "none" << "";
        }
    }
    // Prepares an approval in the state named by the row, then asks either function to remove a
    // sent line of two. An empty approver means the call must be refused without a trace;
    // otherwise the audit row must name both people correctly.
    void theApprover() {
        QFETCH(bool, wholeTable);
        QFETCH(QString, caller);
        QFETCH(QString, approvalKind);
        QFETCH(QString, approver);
        const QMap<QString, PgFixture::Account> who{
            {"owner", m_owner}, {"manager", m_manager}, {"cashier", m_cashier}, {"waiter", m_waiter}};
        const QString s = session();
        const QString a = line(s, "Trà đào", 2, 30000);
        // The line has to be sent first, because the line void handles only rows the kitchen
        // already has.
        QVERIFY(!send(s, {a}).isEmpty());
        QJsonValue approvalId = QJsonValue::Null;
        if (approvalKind == "fresh" || approvalKind == "used" || approvalKind == "expired") approvalId = approval(who[caller]);
        // The PIN is entered in the waiter's name and the approval is then presented by the
        // cashier, so the approval is valid in itself but belongs to someone else.
        if (approvalKind == "foreign") approvalId = approval(m_waiter);
        // Spends the approval on a real void at another table. Using a second session leaves line
        // a untouched, so the later refusal can only be due to the spent approval.
        if (approvalKind == "used") {
            const QString other = session(QStringLiteral("Bàn 9"));
            const QString b = line(other, "Chè", 1, 15000);
            QVERIFY(!send(other, {b}).isEmpty());
            QVERIFY(voidLines(who[caller], other, {{b, "da_gui", 1, 0}}, "Khác", approvalId).value("success").toBool());
        }
        // Moves the expiry into the past instead of waiting for it. The table is in a private
        // schema, hence the setup connection.
        if (approvalKind == "expired")
            QVERIFY(m_db->exec("UPDATE app_private.manager_approvals SET expires_at = now() - interval '1 second' "
                               "WHERE id = $1", {approvalId.toString()}).ok);
        // Both calls ask for the same outcome, the full removal of the line, so one set of checks
        // serves both. The line call states the old quantity 2 and the new quantity 0.
        const QJsonObject r = wholeTable ? cancelTable(who[caller], s, {a}, approvalId)
                                         : voidLines(who[caller], s, {{a, "da_gui", 2, 0}}, "Hết món", approvalId);
        if (approver.isEmpty()) {
            QCOMPARE(r.value("error_code").toString(), QString("APPROVAL_REQUIRED"));
            // Unchanged means still sent, 2 pieces and 2 × 30000 = 60000. Together with the record
            // count and session status below, this shows the refusal came before any write stuck.
            QCOMPARE(lineState(a), QString("da_gui:2:60000"));
            QCOMPARE(records(s), 0);
            QCOMPARE(value("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("open"));
            return;
        }
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        // The audit row is filed under the session id for a cancelled table and under the line id
        // for a voided line, hence the choice of key.
        QCOMPARE(value("SELECT approved_by_user_id::text FROM void_audit_logs WHERE reference_id = $1", {wholeTable ? s : a}),
                 who[approver].id);
        // The requester is the caller, whatever the device would say.
        QCOMPARE(value("SELECT requested_by_user_id::text FROM void_audit_logs WHERE reference_id = $1", {wholeTable ? s : a}),
                 who[caller].id);
        // Compares the status alone, the first field of the packed string, since quantity and
        // subtotal are kept on a cancelled row.
        QCOMPARE(lineState(a).section(':', 0, 0), QString("huy"));
    }

    // Each row is one SET clause that is tried twice, on a sent line and on an unsent one. The
    // flag tells whether the sent line must refuse it; the last column is the exact error expected
    // from the unsent line, empty meaning the write goes through.
    void aSentLineChangesOnlyThroughApproval_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("unsent");  // what the same write does to an unsent line: "" or its refusal
        QTest::newRow("quantity") << "quantity = quantity + 1" << true << "";
        QTest::newRow("unit price") << "unit_price = 0" << true << "PRICE_CHANGED";
        QTest::newRow("price") << "price = 0" << true << "PRICE_CHANGED";
        QTest::newRow("subtotal") << "subtotal = 0" << true << "";
        QTest::newRow("product") << "product_id = gen_random_uuid()" << true << "PRICE_UNKNOWN";
        QTest::newRow("options") << "modifiers_json = '[{\"name\":\"Size L\"}]'" << true << "PRICE_UNKNOWN";
        QTest::newRow("note") << "note = 'Ít đá'" << false << "";
        QTest::newRow("adder") << "added_by = 'Nam'" << false << "";
        // The rule is reversed for this column. A sent line may have its kitchen status moved
        // forward by a member, but an unsent line may not, because that would mark it as sent
        // without a ticket behind it.
        QTest::newRow("kitchen mirror") << "kitchen_status = 'dang_lam'" << false
                                        << "SENT_LINE_BY_SEND_ONLY: a line reaches the kitchen only through its send";
    }
    // Holds two lines of the same product in one session, only one of them sent, so the difference
    // in outcome comes from the sending alone.
    void aSentLineChangesOnlyThroughApproval() {
        QFETCH(QString, set);
        QFETCH(bool, refused);
        QFETCH(QString, unsent);
        const QString s = session();
        const QString sent = line(s, "Trà đào", 2, 30000);
        const QString unsentLine = line(s, "Trà đào", 1, 30000);
        QVERIFY(!send(s, {sent}).isEmpty());
        const QString before = lineState(sent);
        // The clause is joined into the text because column names cannot be bound as parameters.
        // Only the row id is bound.
        const QString update = "UPDATE ban_session_items SET " + set + " WHERE id = $1";
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(m_waiter.id, m_store.id), update, {sent});
        if (refused) {
            // 42501 is PostgreSQL's insufficient_privilege. The message is checked as well,
            // because a missing table grant would give the same code for a different reason.
            QCOMPARE(r.sqlState, QString("42501"));
            QCOMPARE(r.error, QString("SENT_LINE_NEEDS_APPROVAL"));
            QCOMPARE(lineState(sent), before);
        } else {
            QVERIFY2(r.ok, qPrintable(r.error));
            // Success alone proves little: row level security can hide a row, and the update then
            // succeeds with zero rows. One affected row shows the write reached the line.
            QCOMPARE(r.affected, 1);
        }
        // A line not yet sent takes the same direct write, priced from the catalog.
        const PgResult open = m_db->execAs("authenticated", PgClaims::store(m_waiter.id, m_store.id), update, {unsentLine});
        // The error text is empty on success, so this one comparison covers both the accepted and
        // the refused clauses.
        QCOMPARE(open.error, unsent);
    }

    // Served, then erased: each direct way back from the kitchen to a cheaper bill is refused,
    // and the table settles for what was sent.
    void aServedLineIsNotErasedBeforeSettlement_data() {
        // A row may hold several statements separated by "; ". The test splits on exactly that, so
        // a statement must not contain the sequence itself.
        QTest::addColumn<QString>("write");  // $1 the sent line, $2 its ticket
        QTest::newRow("back to unsent, then lowered")
            << "UPDATE ban_session_items SET kitchen_status = 'chua_gui' WHERE id = $1; "
               "UPDATE ban_session_items SET quantity = 1, subtotal = 25000 WHERE id = $1";
        QTest::newRow("back to unsent, then removed")
            << "UPDATE ban_session_items SET kitchen_status = 'pending' WHERE id = $1; DELETE FROM ban_session_items WHERE id = $1";
        QTest::newRow("removed as sent") << "DELETE FROM ban_session_items WHERE id = $1";
        QTest::newRow("its ticket removed") << "DELETE FROM kitchen_tickets WHERE id = $2";
        QTest::newRow("its ticket line lowered") << "UPDATE kitchen_ticket_items SET quantity = 0, qty = 0 WHERE ticket_id = $2";
        QTest::newRow("its ticket line removed") << "DELETE FROM kitchen_ticket_items WHERE ticket_id = $2";
        QTest::newRow("a ticket of its own") << "INSERT INTO kitchen_tickets (store_id, session_id, round) "
                                                "SELECT store_id, session_id, 9 FROM kitchen_tickets WHERE id = $2";
        QTest::newRow("relabelled") << "UPDATE ban_session_items SET product_name = 'Trà đá' WHERE id = $1";
    }
    // Runs the statements as a newly added member, then proves that the line, its ticket items and
    // the number of tickets are as before, and finally settles to show that the bill still has the
    // full amount.
    void aServedLineIsNotErasedBeforeSettlement() {
        QFETCH(QString, write);
        const auto joiner = m_fx->account("Người mới");
        QVERIFY(m_fx->addMember(m_store, joiner, "waiter"));
        const QString s = session("Bàn 9");
        const QString served = line(s, "Trà đào", 2, 25000);
        // A second line, left unsent and never targeted. It makes the final total depend on more
        // than the protected line.
        QVERIFY(!line(s, "Trà đào", 1, 35000).isEmpty());
        const QString ticket = send(s, {served});
        QVERIFY(!ticket.isEmpty());
        // Takes the whole row as JSON rather than chosen columns, so a change to any column shows
        // up in the comparison after the attempts.
        const QString sent = value("SELECT to_jsonb(i)::text FROM ban_session_items i WHERE id = $1", {served});
        const QString kitchen = value("SELECT jsonb_agg(to_jsonb(k) ORDER BY id)::text FROM kitchen_ticket_items k "
                                      "WHERE ticket_id = $1", {ticket});
        // The statements run one by one, and a later one is still tried after an earlier one was
        // refused. Each must end in an error or touch no row; both count, since row level security
        // may filter a row silently instead of raising.
        for (const QString &statement : write.split("; ")) {
            const PgResult r = m_db->execAs("authenticated", PgClaims::store(joiner.id, m_store.id), statement, {served, ticket});
            QVERIFY2(!r.ok || r.affected == 0, qPrintable(statement));
        }
        QCOMPARE(value("SELECT to_jsonb(i)::text FROM ban_session_items i WHERE id = $1", {served}), sent);
        QCOMPARE(value("SELECT jsonb_agg(to_jsonb(k) ORDER BY id)::text FROM kitchen_ticket_items k WHERE ticket_id = $1",
                       {ticket}), kitchen);
        // Catches the case that inserts a ticket, which would leave the existing line and ticket
        // items unchanged.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1", {s}), 1);
        // The cashier settles, a different member from the one who tried the writes. A new
        // idempotency key makes this a settlement of its own.
        const PgResult settled = m_db->rpcAs("authenticated", PgClaims::store(m_cashier.id, m_store.id), "settle_ban_session_v5",
                                             {{"p_session_id", s}, {"p_store_id", m_store.id}, {"p_payment_method", "cash"},
                                              {"p_idempotency_key", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        QVERIFY2(settled.object().value("success").toBool(), qPrintable(settled.error + QJsonDocument(settled.object()).toJson()));
        // Takes the store's newest order. The total is 2 × 25000 + 1 × 35000 = 85000, so the
        // prices stored on the lines are charged, not the catalog's 30000, and the unsent line is
        // included.
        QCOMPARE(value("SELECT total_amount FROM orders WHERE store_id = $1 ORDER BY created_at DESC LIMIT 1", {m_store.id}),
                 QString("85000"));
    }

    // A cancellation record is the void's own: one written by hand, naming the owner as its
    // approver or anyone as its author, is refused for every member.
    void aCancellationRecordIsWrittenOnlyByItsVoid_data() {
        QTest::addColumn<QString>("insert");  // $1 store, $2 the owner, $3 a session
        QTest::newRow("approved by the owner") << "INSERT INTO void_audit_logs (store_id, void_type, reference_id, label, "
                                                  "approved_by_user_id, approved_by_name, reason, amount) VALUES ($1, 'void_item', "
                                                  "$3, 'Bàn 5', $2, 'Chủ Lan', 'Khách đổi ý', 50000)";
        QTest::newRow("a table's void by anyone") << "INSERT INTO ban_session_void_logs (store_id, session_id, reason) "
                                                     "VALUES ($1, $3::uuid, 'Khách đổi ý')";
    }
    // Tries the same handwritten insert as each of the four roles, the owner included, so no role
    // can put a record in place without performing the void.
    void aCancellationRecordIsWrittenOnlyByItsVoid() {
        QFETCH(QString, insert);
        const QString s = session("Bàn 10");
        for (const PgFixture::Account &who : {m_waiter, m_cashier, m_manager, m_owner}) {
            // The unused WITH clause gives all three parameters a type. One of the inserts never
            // mentions $2, and PostgreSQL cannot prepare a statement with a parameter whose type
            // it cannot determine.
            const PgResult r = m_db->execAs("authenticated", PgClaims::store(who.id, m_store.id),
                                            "WITH args AS (SELECT $1::uuid, $2::uuid, $3::text) " + insert,
                                            {m_store.id, m_owner.id, s});
            QCOMPARE(r.sqlState, QString("42501"));
        }
        // Counted after all four attempts, so a single row that slipped through under any role
        // would fail here.
        QCOMPARE(records(s), 0);
    }

    // Moving a sent line to another session is a direct write that stays allowed, unlike changes
    // to its price, quantity or product. The line must then remain voidable under its new session.
    void aSentLineMovesWithItsTable() {
        const QString from = session("Bàn 6");
        const QString to = session("Bàn 7");
        const QString sent = line(from, "Trà đào", 1, 30000);
        QVERIFY(!send(from, {sent}).isEmpty());
        // Done with the waiter's own claims, because the setup connection would prove nothing
        // about what a member may do.
        const PgResult moved = m_db->execAs("authenticated", PgClaims::store(m_waiter.id, m_store.id),
                                            "UPDATE ban_session_items SET session_id = $2 WHERE id = $1", {sent, to});
        QVERIFY2(moved.ok, qPrintable(moved.error));
        // Read back separately, since an update that matched no row would also report success.
        QCOMPARE(value("SELECT session_id::text FROM ban_session_items WHERE id = $1", {sent}), to);
        // The approved way still reduces it.
        const QJsonObject reduced = voidLines(m_manager, to, {{sent, "da_gui", 1, 0}});
        QVERIFY2(reduced.value("success").toBool(), qPrintable(QJsonDocument(reduced).toJson()));
        QCOMPARE(lineState(sent).section(':', 0, 0), QString("huy"));
    }

    // Lowers a sent line from 3 to 2 and follows the change through the places it has to reach:
    // the line, its ticket item, the ticket, the void log and the audit row.
    void aReductionKeepsTheTicketInStepAndWritesBothRecords() {
        const QString s = session();
        const QString a = line(s, "Trà đào", 3, 30000);
        const QString ticket = send(s, {a});
        const QJsonObject r = voidLines(m_owner, s, {{a, "da_gui", 3, 2}}, "Nhân viên nhập nhầm", QJsonValue::Null, true);
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        QCOMPARE(lineState(a), QString("da_gui:2:60000"));
        // The ticket item carries the quantity in two columns and both must follow the line. It is
        // not marked done, as two pieces are still to be made.
        QCOMPARE(value("SELECT quantity::float8 || ':' || qty::float8 || ':' || done FROM kitchen_ticket_items WHERE session_item_id = $1", {a}),
                 QString("2:2:false"));
        // A partial reduction leaves the ticket waiting; only cancelled lines can close one.
        QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE id = $1", {ticket}), QString("cho"));
        // The void log holds the old and new quantities, while the audit row below holds the
        // amount removed. The label passed by the caller does not appear here; it goes to the
        // audit row.
        QCOMPARE(value("SELECT table_label || '|' || product_name || '|' || action || '|' || old_qty::float8 || '|' || "
                       "new_qty::float8 || '|' || reason || '|' || staff_name FROM ban_session_void_logs WHERE session_id = $1", {s}),
                 QString("Bàn 5|Trà đào|reduce_qty|3|2|Nhân viên nhập nhầm|Chủ Lan"));
        const QJsonObject audit = m_db->exec("SELECT row_to_json(v)::jsonb FROM void_audit_logs v WHERE reference_id = $1", {a})
                                      .scalar().toObject();
        QCOMPARE(audit.value("void_type").toString(), QString("void_item"));
        QCOMPARE(audit.value("label").toString(), QString("Bàn 5 (Món: Trà đào)"));
        // The value of what was removed: (3 − 2) × 30000 = 30000, not the 60000 that remains on
        // the line.
        QCOMPARE(audit.value("amount").toDouble(), 30000.0);
        // details_json arrives as a string inside the row's JSON, so it needs a second parse
        // before its array can be read.
        const QJsonArray details = QJsonDocument::fromJson(audit.value("details_json").toString().toUtf8()).array();
        QCOMPARE(details.size(), 1);
        // Counts the pieces taken off, here 1, not the 2 that are left.
        QCOMPARE(details[0].toObject().value("quantity").toDouble(), 1.0);
        QCOMPARE(details[0].toObject().value("subtotal").toDouble(), 30000.0);
        // The loss flag of the call is kept per detail entry, so the audit tells waste from an
        // ordinary correction.
        QCOMPARE(details[0].toObject().value("deducted_as_loss").toBool(), true);
    }

    // One call, one change per row: a display line over two rows is reduced 3 → 1 by taking from the
    // last row first; the audit row carries both.
    void aReductionOverTwoRowsIsOneCall() {
        const QString s = session();
        const QString first = line(s, "Trà đào", 2, 30000);
        const QString last = line(s, "Trà đào", 1, 30000);
        QVERIFY(!send(s, {first, last}).isEmpty());
        // The last row is listed first, which makes its id the reference of the audit row. The
        // first row drops from 2 to 1, leaving one piece of the original three.
        const QJsonObject r = voidLines(m_owner, s, {{last, "da_gui", 1, 0}, {first, "da_gui", 2, 1}});
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        QCOMPARE(lineState(first), QString("da_gui:1:30000"));
        // Cancelling changes only the status. The row keeps 1 and 30000 as a trace of what it was.
        QCOMPARE(lineState(last), QString("huy:1:30000"));
        // Searches under both ids and expects one row, so the audit is written per call and not
        // per changed line.
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id IN ($1, $2)", {first, last}), 1);
        // Both changes are summed: 1 × 30000 from the cancelled row and (2 − 1) × 30000 from the
        // reduced one.
        QCOMPARE(value("SELECT amount::float8 FROM void_audit_logs WHERE reference_id = $1", {last}), QString("60000"));
        // The void log, unlike the audit, has one row per change. Sorting by action fixes the
        // order of the joined text, with "cancel" before "reduce_qty".
        QCOMPARE(value("SELECT string_agg(action || ':' || old_qty::float8 || '>' || new_qty::float8, ',' ORDER BY action) "
                       "FROM ban_session_void_logs WHERE session_id = $1", {s}),
                 QString("cancel:1>0,reduce_qty:2>1"));
    }

    // When a cancelled line's ticket closes: only once none of its items is left undone, and only
    // from "cho" or "dang_lam".
    void ticketClosing_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("ticketAfter");
        QTest::newRow("only line, ticket waiting") << "alone" << "huy";
        QTest::newRow("other item done, ticket cooking") << "other_done" << "huy";
        QTest::newRow("other item still open") << "other_open" << "dang_lam";
        QTest::newRow("ticket already done") << "ticket_xong" << "xong";
    }
    // Brings a ticket into the state named by the row, cancels line a and checks how far the
    // ticket follows. Whatever happens to the ticket, the cancelled line's own item must end up
    // done.
    void ticketClosing() {
        QFETCH(QString, setup);
        QFETCH(QString, ticketAfter);
        const QString s = session();
        const QString a = line(s, "Trà đào", 1, 30000);
        QStringList lines{a};
        QString b;
        // Adds the second dish only where the case needs one. Its id is kept in b so that its
        // ticket item can be marked done later.
        if (setup == "other_done" || setup == "other_open") lines << (b = line(s, "Chè", 1, 15000));
        const QString ticket = send(s, lines);
        // The "alone" case keeps the ticket waiting as it was sent, which covers closing from
        // "cho"; the others start from "dang_lam", and one of them is then moved on to "xong".
        if (setup != "alone") QVERIFY(m_db->exec("UPDATE kitchen_tickets SET status = 'dang_lam' WHERE id = $1", {ticket}).ok);
        if (setup == "other_done") QVERIFY(m_db->exec("UPDATE kitchen_ticket_items SET done = true WHERE session_item_id = $1", {b}).ok);
        if (setup == "ticket_xong") QVERIFY(m_db->exec("UPDATE kitchen_tickets SET status = 'xong' WHERE id = $1", {ticket}).ok);
        QVERIFY(voidLines(m_owner, s, {{a, "da_gui", 1, 0}}).value("success").toBool());
        // A closing time is expected only when the void closed the ticket. The finished ticket has
        // none either, because the setup changed just its status and the void must leave such a
        // ticket alone.
        QCOMPARE(value("SELECT status || ':' || (done_at IS NOT NULL) FROM kitchen_tickets WHERE id = $1", {ticket}),
                 ticketAfter + (ticketAfter == "huy" ? ":true" : ":false"));
        // The item is done even while its ticket stays open for the other dish, so nobody keeps
        // cooking what was cancelled.
        QCOMPARE(value("SELECT done FROM kitchen_ticket_items WHERE session_item_id = $1", {a}), QString("t"));
    }

    // One line may appear on several tickets. The void has to find them all through the line id on
    // the ticket items, not just the ticket that first sent it.
    void aLineOnTwoTicketsClosesBoth() {
        const QString s = session();
        const QString a = line(s, "Trà đào", 1, 30000);
        const QString first = send(s, {a});
        // A second ticket holding the same line (a reprint round the kitchen made).
        const QString second = m_db->exec("INSERT INTO kitchen_tickets (store_id, session_id, table_label, status, round) "
                                          "VALUES ($1, $2, 'Bàn 5', 'dang_lam', 2) RETURNING id::text", {m_store.id, s})
                                   .scalar().toString();
        // The link is session_item_id. Without this row the second ticket would have no tie to the
        // line and would not be expected to close.
        QVERIFY(m_db->exec("INSERT INTO kitchen_ticket_items (ticket_id, store_id, session_item_id, product_name, quantity, qty) "
                           "VALUES ($1, $2, $3, 'Trà đào', 1, 1)", {second, m_store.id, a}).ok);
        QVERIFY(voidLines(m_owner, s, {{a, "da_gui", 1, 0}}).value("success").toBool());
        // The two tickets start in different states, waiting and cooking, and both must be closed
        // with a time set.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE id IN ($1, $2) AND status = 'huy' AND done_at IS NOT NULL",
                       {first, second}), 2);
    }

    // A change not as the device read it is refused whole: nothing written, the approval kept.
    void aLineThatMovedOnIsRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("code");
        QTest::newRow("kitchen started it") << "state" << "LINE_CHANGED";
        QTest::newRow("quantity changed") << "quantity" << "LINE_CHANGED";
        QTest::newRow("row of another session") << "foreign" << "LINE_CHANGED";
        QTest::newRow("unsent row") << "unsent" << "LINE_CHANGED";
        QTest::newRow("same row twice") << "twice" << "LINE_CHANGED";
        QTest::newRow("unknown row") << "unknown" << "LINE_CHANGED";
        QTest::newRow("raised quantity") << "raise" << "INVALID_QUANTITY";
        QTest::newRow("free text reason") << "reason" << "INVALID_REASON";
        QTest::newRow("closed session") << "closed" << "SESSION_NOT_OPEN";
    }
    // Starts from a valid two-row request and spoils one thing per case. Apart from the closed
    // session and the reason, the fault lies in a single change, yet the whole call must be
    // refused.
    void aLineThatMovedOnIsRefused() {
        QFETCH(QString, what);
        QFETCH(QString, code);
        const QString s = session();
        const QString a = line(s, "Trà đào", 2, 30000);
        const QString b = line(s, "Chè", 1, 15000);
        QVERIFY(!send(s, {a, b}).isEmpty());
        const QString unsent = line(s, "Bánh", 1, 10000);
        // The change to b comes first and is normally valid. If the server applied changes one
        // after another without undoing them, b would be altered by the time a later entry is
        // refused.
        QList<Change> list{{b, "da_gui", 1, 0}, {a, "da_gui", 2, 1}};
        QString reason = QStringLiteral("Khác");
        // Changes the row behind the caller's back, while the request still claims "da_gui".
        if (what == "state") QVERIFY(m_db->exec("UPDATE ban_session_items SET kitchen_status = 'dang_lam' WHERE id = $1", {a}).ok);
        // Here the request is altered instead of the row, with the same effect: it claims 3 where
        // the row holds 2.
        if (what == "quantity") list[1].quantity = 3;
        if (what == "foreign") {
            const QString other = session(QStringLiteral("Bàn 7"));
            const QString c = line(other, "Trà đào", 1, 30000);
            QVERIFY(!send(other, {c}).isEmpty());
            list << Change{c, "da_gui", 1, 0};
        }
        // The change describes the unsent row truthfully, so the refusal is not about a mismatch;
        // this function does not take rows the kitchen never received.
        if (what == "unsent") list << Change{unsent, "chua_gui", 1, 0};
        if (what == "twice") list << Change{b, "da_gui", 1, 0};
        if (what == "unknown") list << Change{QUuid::createUuid().toString(QUuid::WithoutBraces), "da_gui", 1, 0};
        // The row holds 2 and 2 is requested, so even a change that changes nothing is refused. A
        // new quantity has to be lower than the old.
        if (what == "raise") list[1].newQuantity = 2;
        if (what == "reason") reason = QStringLiteral("Tự nhiên");
        if (what == "closed") QVERIFY(m_db->exec("UPDATE ban_sessions SET status = 'closed', closed_at = now() WHERE id = $1", {s}).ok);
        // A fresh approval that belongs to the caller, so the refusal cannot be due to missing
        // authority. It is also what the last check looks at.
        const QString approvalId = approval(m_cashier);
        QCOMPARE(voidLines(m_cashier, s, list, reason, approvalId).value("error_code").toString(), code);
        QCOMPARE(lineState(b), QString("da_gui:1:15000"));
        // Skips the status and compares the rest, because the "state" case itself moved the row to
        // "dang_lam".
        QCOMPARE(lineState(a).section(':', 1), QString("2:60000"));
        QCOMPARE(records(s), 0);
        // A refused call must not use up the approval, or the member would need the PIN again just
        // to send a corrected request.
        QCOMPARE(value("SELECT used_at IS NULL FROM app_private.manager_approvals WHERE id = $1", {approvalId}), QString("t"));
    }

    // There is no idempotency key on this call; the claimed state does that work. After the first
    // void the row is "huy", so an identical second request no longer matches.
    void aRepeatMeetsTheChangedLine() {
        const QString s = session();
        const QString a = line(s, "Trà đào", 2, 30000);
        QVERIFY(!send(s, {a}).isEmpty());
        QVERIFY(voidLines(m_owner, s, {{a, "da_gui", 2, 0}}).value("success").toBool());
        QCOMPARE(voidLines(m_owner, s, {{a, "da_gui", 2, 0}}).value("error_code").toString(), QString("LINE_CHANGED"));
        // Two is the trace of a single void, one audit row and one void log row. The repeat adds
        // neither.
        QCOMPARE(records(s), 2);
    }

    // A failure at the last write leaves nothing behind: no line, ticket or record changed, the
    // approval unspent.
    void aFailureAtTheLastWriteLeavesNothing_data() {
        QTest::addColumn<bool>("wholeTable");
        QTest::newRow("line cancellation") << false;
        QTest::newRow("table cancellation") << true;
    }
    // Plants a trigger that raises on the last write of the chosen function, runs the call, and
    // checks that each earlier write was undone with it. The call is then repeated without the
    // trigger to show that nothing is stuck.
    void aFailureAtTheLastWriteLeavesNothing() {
        QFETCH(bool, wholeTable);
        const QString s = session();
        const QString a = line(s, "Trà đào", 2, 30000);
        const QString ticket = send(s, {a});
        // The raised text is a marker that the test later looks for, to tell this failure from an
        // accidental one.
        QVERIFY(m_db->exec("CREATE FUNCTION public.test_fail_last_write() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN RAISE EXCEPTION 'injected'; END $$").ok);
        // The line call's last write is its audit row; the table call's is the session's state.
        QVERIFY(m_db->exec(wholeTable ? "CREATE TRIGGER test_fail_last_write BEFORE UPDATE ON public.ban_sessions "
                                        "FOR EACH ROW WHEN (NEW.status = 'cancelled') EXECUTE FUNCTION public.test_fail_last_write()"
                                      : "CREATE TRIGGER test_fail_last_write BEFORE INSERT ON public.void_audit_logs "
                                        "FOR EACH ROW EXECUTE FUNCTION public.test_fail_last_write()").ok);
        const QString approvalId = approval(m_cashier);
        // Goes through rawAs because the outcome is a raised exception, and the helpers built on
        // as() would drop its text.
        const PgResult r = wholeTable ? rawAs(m_cashier, "cancel_ban_session_v1",
                                              {{"p_store_id", m_store.id}, {"p_session_id", s}, {"p_line_ids", ids({a})},
                                               {"p_reason", "Khác"}, {"p_label", "Bàn 5"}, {"p_approval_id", approvalId}})
                                      : rawAs(m_cashier, "void_ban_session_lines_v1",
                                              {{"p_store_id", m_store.id}, {"p_session_id", s},
                                               {"p_changes", changes({{a, "da_gui", 2, 0}})}, {"p_reason", "Khác"},
                                               {"p_label", "Bàn 5 (Món: Trà đào)"}, {"p_deduct_as_loss", false},
                                               {"p_approval_id", approvalId}});
        // The trigger is removed before the result is checked. A failing check returns from the
        // test at once, and a trigger left behind would then break the tests that follow.
        QVERIFY(m_db->exec(wholeTable ? "DROP TRIGGER test_fail_last_write ON public.ban_sessions"
                                      : "DROP TRIGGER test_fail_last_write ON public.void_audit_logs").ok);
        // Must come after the trigger is dropped, as PostgreSQL refuses to drop a function that a
        // trigger still depends on.
        QVERIFY(m_db->exec("DROP FUNCTION public.test_fail_last_write()").ok);
        QVERIFY(!r.ok);
        // Proves the call got as far as the planted trigger. An earlier error would leave the
        // tables unchanged too and make the checks below meaningless.
        QVERIFY(r.error.contains("injected"));
        QCOMPARE(lineState(a), QString("da_gui:2:60000"));
        QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE id = $1", {ticket}), QString("cho"));
        QCOMPARE(value("SELECT done FROM kitchen_ticket_items WHERE session_item_id = $1", {a}), QString("f"));
        QCOMPARE(records(s), 0);
        QCOMPARE(value("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("open"));
        // Spending the approval is part of the same transaction, so it is undone along with the
        // other writes.
        QCOMPARE(value("SELECT used_at IS NULL FROM app_private.manager_approvals WHERE id = $1", {approvalId}), QString("t"));
        // The same approval then carries the retry.
        const QJsonObject retry = wholeTable ? cancelTable(m_cashier, s, {a}, approvalId)
                                             : voidLines(m_cashier, s, {{a, "da_gui", 2, 0}}, "Khác", approvalId);
        QVERIFY2(retry.value("success").toBool(), qPrintable(QJsonDocument(retry).toJson()));
    }

    // Gives the session one line of each kind: finished, waiting, unsent and already voided. The
    // cancellation treats them differently in the tickets, the audit row and the void log.
    void aTableCancellationWritesEverythingOnce() {
        const QString s = session();
        const QString cooked = line(s, "Trà đào", 2, 30000);
        const QString waiting = line(s, "Chè", 1, 15000);
        // Sent separately so that each line has its own ticket. One can then be finished while the
        // other is still waiting.
        const QString cookedTicket = send(s, {cooked});
        const QString waitingTicket = send(s, {waiting});
        const QString unsent = line(s, "Bánh", 1, 10000);
        const QString gone = line(s, "Nước", 1, 5000);
        QVERIFY(!send(s, {gone}).isEmpty());
        // Leaves an earlier void log row in this session with another reason. The log check
        // further down filters on the table cancellation's prefix so that this row stays out.
        QVERIFY(voidLines(m_owner, s, {{gone, "da_gui", 1, 0}}).value("success").toBool());
        // Marks the dish as cooked on both the line and its ticket, so the cancellation meets food
        // that has already been made.
        QVERIFY(m_db->exec("UPDATE ban_session_items SET kitchen_status = 'xong' WHERE id = $1", {cooked}).ok);
        QVERIFY(m_db->exec("UPDATE kitchen_tickets SET status = 'xong' WHERE id = $1", {cookedTicket}).ok);
        const QString reason = QStringLiteral("[HAO PHÍ - Khách bỏ trốn / bùng bill] Đã ký cam kết chịu trách nhiệm");
        // The line voided earlier is not listed, because only lines that still stand belong in the
        // request. The manager approves alone, hence the null approval.
        const QJsonObject r = cancelTable(m_manager, s, {cooked, waiting, unsent}, QJsonValue::Null, reason);
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        QCOMPARE(value("SELECT status || ':' || (closed_at IS NOT NULL) FROM ban_sessions WHERE id = $1", {s}), QString("cancelled:true"));
        // Covers the unsent line too: it becomes "huy" although no ticket ever held it.
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1 AND kitchen_status <> 'huy'", {s}), 0);
        // A finished ticket keeps its status, while the waiting one below is closed with a time.
        QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE id = $1", {cookedTicket}), QString("xong"));
        QCOMPARE(value("SELECT status || ':' || (done_at IS NOT NULL) FROM kitchen_tickets WHERE id = $1", {waitingTicket}),
                 QString("huy:true"));
        const QJsonObject audit = m_db->exec("SELECT row_to_json(v)::jsonb FROM void_audit_logs v WHERE reference_id = $1", {s})
                                      .scalar().toObject();
        QCOMPARE(audit.value("void_type").toString(), QString("cancel_table"));
        QCOMPARE(audit.value("label").toString(), QString("Bàn 5"));
        QCOMPARE(audit.value("reason").toString(), reason);
        QCOMPARE(audit.value("approved_by_user_id").toString(), m_manager.id);
        // 2 × 30000 + 15000 + 10000 = 85000. The unsent line counts, and the 5000 voided earlier
        // does not, having its own audit row.
        QCOMPARE(audit.value("amount").toDouble(), 85000.0);
        // One entry per line of the request, the unsent one included, whereas the void log lists
        // only the two lines that had been sent.
        QCOMPARE(QJsonDocument::fromJson(audit.value("details_json").toString().toUtf8()).array().size(), 3);
        // Void log rows only for the lines the kitchen had, named by the approver.
        QCOMPARE(value("SELECT string_agg(product_name || ':' || old_qty::float8 || ':' || reason || ':' || staff_name, ',' "
                       "ORDER BY product_name) FROM ban_session_void_logs WHERE session_id = $1 AND action = 'cancel' "
                       "AND new_qty = 0 AND reason LIKE 'Huỷ bàn: %'", {s}),
                 QString("Chè:1:Huỷ bàn: %1:Quản lý Tú,Trà đào:2:Huỷ bàn: %1:Quản lý Tú").arg(reason));
        // A repeat finds the table closed and writes nothing.
        QCOMPARE(cancelTable(m_manager, s, {}, QJsonValue::Null, reason).value("error_code").toString(), QString("SESSION_NOT_OPEN"));
        // Counts by session id, so the audit row of the earlier line void, filed under its line,
        // does not interfere.
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {s}), 1);
    }

    // Nothing of a cancelled table is left to make, on its own tickets and on those of a table
    // merged into it (which stay on the merged table's closed session); other tables keep theirs.
    void aTableCancellationFinishesEveryTicketOfItsLines() {
        // Sent before the merge, so its ticket belongs to this session and stays there when the
        // line moves. The cancellation cannot find that ticket by its own session id; it has to go
        // through the line.
        const QString merged = session(QStringLiteral("Bàn 7"));
        const QString mergedLine = line(merged, "Chè", 1, 15000);
        const QString mergedTicket = send(merged, {mergedLine});
        const QString s = session();
        const QString hot = line(s, "Trà đào", 2, 30000);
        const QString drink = line(s, "Bánh", 1, 10000);
        const QString ticket = send(s, {hot, drink});
        QVERIFY(m_db->exec("UPDATE kitchen_tickets SET status = 'dang_lam' WHERE id = $1", {ticket}).ok);
        // One item is already done and the other open, so the cancellation has to finish the rest
        // and close the ticket.
        QVERIFY(m_db->exec("UPDATE kitchen_ticket_items SET done = true WHERE session_item_id = $1", {drink}).ok);
        const QString other = session(QStringLiteral("Bàn 9"));
        // A control at an unrelated table, which shows that the cancellation reaches no further
        // than its own lines.
        const QString otherTicket = send(other, {line(other, "Nước", 1, 5000)});
        // The merge as the device writes it: the lines move, the merged session closes.
        QVERIFY(m_db->exec("UPDATE ban_session_items SET session_id = $2 WHERE session_id = $1", {merged, s}).ok);
        QVERIFY(m_db->exec("UPDATE ban_sessions SET status = 'closed', closed_at = now() WHERE id = $1", {merged}).ok);

        // The merged line is listed as well, because after the move it is one of this session's
        // standing lines.
        const QJsonObject r = cancelTable(m_owner, s, {hot, drink, mergedLine});
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        for (const QString &t : {ticket, mergedTicket}) {
            // Both tickets close alike, although one was cooking in the cancelled session and the
            // other waiting in the merged one.
            QCOMPARE(value("SELECT status || ':' || (done_at IS NOT NULL) FROM kitchen_tickets WHERE id = $1", {t}), QString("huy:true"));
            QCOMPARE(count("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1 AND NOT done", {t}), 0);
        }
        QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE id = $1", {otherTicket}), QString("cho"));
        QCOMPARE(count("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1 AND NOT done", {otherTicket}), 1);
        // The merged session was closed, not cancelled, and must stay so even though one of its
        // tickets was changed.
        QCOMPARE(value("SELECT status FROM ban_sessions WHERE id = $1", {merged}), QString("closed"));
    }

    // The device names the lines it shows; one added or cancelled elsewhere meanwhile keeps the table open.
    void aTableCancellationNeedsTheLinesAsTheyStand_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a dish added meanwhile") << "added";
        QTest::newRow("a listed dish cancelled meanwhile") << "cancelled";
        QTest::newRow("nothing listed") << "none";
        QTest::newRow("another session's line") << "foreign";
    }
    // Starts from a session with two sent lines, makes the list and the table disagree in one way,
    // and expects the cancellation to be refused with nothing altered.
    void aTableCancellationNeedsTheLinesAsTheyStand() {
        QFETCH(QString, what);
        const QString s = session();
        const QString a = line(s, "Trà đào", 1, 30000);
        const QString b = line(s, "Chè", 1, 15000);
        QVERIFY(!send(s, {a, b}).isEmpty());
        QStringList listed{a, b};
        // The new dish is not even sent, yet it blocks the cancellation: an unsent line the device
        // has not seen is also a difference.
        if (what == "added") line(s, "Bánh", 1, 10000);
        // Here the list is too long: b is already "huy" but still named.
        if (what == "cancelled") QVERIFY(voidLines(m_owner, s, {{b, "da_gui", 1, 0}}).value("success").toBool());
        if (what == "none") listed.clear();
        if (what == "foreign") listed << line(session(QStringLiteral("Bàn 8")), "Bánh", 1, 10000);
        // Taken after the setup because the "cancelled" case has written two records of its own.
        // Comparing with zero would fail there.
        const qint64 before = records(s);
        QCOMPARE(cancelTable(m_owner, s, listed).value("error_code").toString(), QString("LINE_CHANGED"));
        QCOMPARE(value("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("open"));
        QCOMPARE(lineState(a), QString("da_gui:1:30000"));
        QCOMPARE(records(s), before);
    }

    // An empty list is accepted when the session has no lines, unlike the "nothing listed" case
    // above, where lines exist.
    void anEmptyTableIsCancelledWithNothingToLog() {
        const QString s = session();
        const QJsonObject r = cancelTable(m_owner, s, {});
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        // The cancellation is still audited, with an amount of 0 and an empty array, so that a
        // table closed this way has an approver and a reason on record.
        QCOMPARE(value("SELECT amount::float8 || ':' || details_json FROM void_audit_logs WHERE reference_id = $1", {s}), QString("0:[]"));
        // The void log has one row per line the kitchen had, and here there were none.
        QCOMPARE(count("SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1", {s}), 0);
    }

    // A table is either settled or cancelled: whichever call comes second writes nothing.
    void cancellationAgainstSettlement_data() {
        QTest::addColumn<bool>("settleFirst");
        QTest::newRow("settled, then cancelled") << true;
        QTest::newRow("cancelled, then settled") << false;
    }
    // Runs the two calls in either order on one sent line. The second must be refused because the
    // session is no longer open, and the traces of the first must stand.
    void cancellationAgainstSettlement() {
        QFETCH(bool, settleFirst);
        const QString s = session();
        const QString a = line(s, "Trà đào", 1, 30000);
        QVERIFY(!send(s, {a}).isEmpty());
        // Made once outside the lambda, so each use of settle() within a row would carry the same
        // key.
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        auto settle = [&] {
            return as(m_owner, "settle_ban_session_v5", {{"p_session_id", s}, {"p_store_id", m_store.id},
                                                         {"p_payment_method", "cash"}, {"p_idempotency_key", key}});
        };
        if (settleFirst) {
            const QJsonObject paid = settle();
            QVERIFY2(paid.value("success").toBool(), qPrintable(QJsonDocument(paid).toJson()));
            QCOMPARE(cancelTable(m_owner, s, {a}).value("error_code").toString(), QString("SESSION_NOT_OPEN"));
            QCOMPARE(records(s), 0);
            QCOMPARE(value("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("closed"));
            // Settling leaves the line's kitchen status as it was, and the refused cancellation
            // must not turn it into "huy" afterwards.
            QCOMPARE(value("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {a}), QString("da_gui"));
        } else {
            QVERIFY(cancelTable(m_owner, s, {a}).value("success").toBool());
            QVERIFY(!settle().value("success").toBool());
            // Checked in the table as well as in the reply, since a refused settlement must not
            // leave a payment behind.
            QCOMPARE(count("SELECT count(*) FROM payment_settlements WHERE session_id = $1", {s}), 0);
            QCOMPARE(value("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("cancelled"));
        }
    }

    // Wastage is booked by the void that spends the approval, never by the device.
    void aMemberCannotBookAWastageMovementDirectly() {
        const QString s = session();
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(m_waiter.id, m_store.id),
                                        "INSERT INTO stock_movements (id, store_id, product_id, delta, reason, note, created_at, "
                                        "reference_id) VALUES (gen_random_uuid(), $1, $2, -2, 'loss', 'Hao hụt', now(), $3)",
                                        {m_store.id, m_tea, s});
        // The insert is shaped like a loss movement, so what is refused is the member's right to
        // write it. The count below confirms that no row remained.
        QCOMPARE(r.sqlState, QString("42501"));
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE reference_id = $1", {s}), 0);
    }

    // Only the first two rows book anything. The recipe flag decides whether the dish's own stock
    // goes down or that of its ingredients.
    void aVoidAsWasteBooksItsStock_data() {
        QTest::addColumn<bool>("loss");
        QTest::addColumn<bool>("recipe");
        QTest::newRow("the dish itself") << true << false;
        QTest::newRow("the dish's recipe") << true << true;
        QTest::newRow("not as waste") << false << false;
    }
    // Reduces three dishes to one, so two are wasted, and follows that number into the stock and
    // the movement note.
    void aVoidAsWasteBooksItsStock() {
        QFETCH(bool, loss);
        QFETCH(bool, recipe);
        // New products for each row, so the stock always starts at 10 and 1000 whatever earlier
        // rows have booked.
        const QString dish = m_db->exec("INSERT INTO products (store_id, name, sell_price, stock_qty) VALUES ($1, 'Bánh flan', "
                                        "20000, 10) RETURNING id::text", {m_store.id}).scalar().toString();
        const QString milk = m_db->exec("INSERT INTO products (store_id, name, unit, stock_qty) VALUES ($1, 'Sữa', 'ml', 1000) "
                                        "RETURNING id::text", {m_store.id}).scalar().toString();
        // The recipe takes 50 ml per dish. Its existence alone switches the booking from the dish
        // to the ingredient; the void call is the same.
        if (recipe) {
            const QString r = m_db->exec("INSERT INTO recipes (store_id, name, pos_product_id) VALUES ($1, 'Flan', $2) "
                                         "RETURNING id::text", {m_store.id, dish}).scalar().toString();
            QVERIFY(m_db->exec("INSERT INTO recipe_ingredients (recipe_id, ingredient_id, quantity, unit) "
                               "VALUES ($1, $2, 50, 'ml')", {r, milk}).ok);
        }
        const QString s = session("Bàn 9");
        // Inserted by hand because line() always uses the shared tea product, and the stock to be
        // checked is that of this dish.
        const QString a = m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                                     "quantity, subtotal) VALUES ($1, $2, $3, 'Bánh flan', 20000, 3, 60000) RETURNING id::text",
                                     {m_store.id, s, dish}).scalar().toString();
        QVERIFY(!send(s, {a}).isEmpty());
        // A waiter with a manager's one-use approval reduces three to one.
        const QJsonObject r = voidLines(m_waiter, s, {{a, "da_gui", 3, 1}}, QStringLiteral("Hết món"), approval(m_waiter), loss);
        QVERIFY2(r.value("success").toBool(), qPrintable(QJsonDocument(r).toJson()));
        const QString stock = value("SELECT (SELECT stock_qty::float8 FROM products WHERE id = $1) || ':' || "
                                    "(SELECT stock_qty::float8 FROM products WHERE id = $2)", {dish, milk});
        // Movements are filed under the session, not the line. With none, the aggregate is null
        // and value() gives an empty string.
        const QString moved = value("SELECT string_agg(delta::float8 || ' ' || reason || ' ' || note, '|') FROM stock_movements "
                                    "WHERE reference_id = $1", {s});
        if (!loss) {
            QCOMPARE(stock, QString("10:1000"));
            QCOMPARE(moved, QString());
        } else if (recipe) {
            // Two dishes × 50 ml = 100, so the milk drops from 1000 to 900 while the dish's own
            // stock stays at 10.
            QCOMPARE(stock, QString("10:900"));
            // The note names the dish, the number wasted and the reason. The table name is the
            // session's own, "Bàn 9", not the "Bàn 5" label that the helper passes.
            QCOMPARE(moved, QString("-100 loss Hao hụt hủy món: \"Bánh flan\" x 2 tại Bàn \"Bàn 9\" (Lý do: Hết món)"));
        } else {
            // Without a recipe the dish is its own stock item: 10 − 2 = 8, and the milk is
            // untouched.
            QCOMPARE(stock, QString("8:1000"));
            QCOMPARE(moved, QString("-2 loss Hao hụt hủy món: \"Bánh flan\" tại Bàn \"Bàn 9\" (Lý do: Hết món)"));
        }
        // The approval is spent: the same call again books nothing more.
        const QJsonObject again = voidLines(m_waiter, s, {{a, "da_gui", 1, 0}}, QStringLiteral("Hết món"), approval(m_owner), loss);
        // The approval used here was issued to the owner but presented by the waiter, so the call
        // is refused although the line state it claims, one piece left, is correct.
        QCOMPARE(again.value("error_code").toString(), QString("APPROVAL_REQUIRED"));
    }
};

// Provides a main() with a core application and no GUI, enough for database tests. The moc include
// that follows is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSqlDiningLineVoids)
#include "test_sql_dining_line_voids.moc"
