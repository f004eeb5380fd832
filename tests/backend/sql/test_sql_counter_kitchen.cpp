/*
 * Runs the kitchen send and cancel functions, and direct table updates, against a PostgreSQL
 * sandbox, then checks both the answer and the rows left behind. initTestCase builds the stores,
 * accounts, product and PIN that the tests share, while each test opens its own session, so one
 * test's lines and tickets do not disturb another's counts. Calls under test go through as() or
 * write(), which run under the authenticated role with one member's claims. Setup and read-back
 * use m_db->exec directly, with no member's claims. A typical test adds lines, sends them, cancels
 * or updates, and reads the state with value() or count().
 */
#include <QtTest>

#include <QJsonArray>
#include <QUuid>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

namespace {

// The braces are left out because ids() puts its values inside an array literal, where a brace
// would open a nested array. The tests use a fresh id as one that matches no line.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// An array argument as the database reads it (the test session binds every argument as text;
// the gateway itself turns a JSON array into the array type).
QJsonValue ids(const QStringList &list) { return QStringLiteral("{") + list.join(QLatin1Char(',')) + QLatin1Char('}'); }

}  // namespace

// The counter's kitchen send and its withdrawal on the server: one ticket per round of a
// session's unsent lines, one-use manager approvals, the all-or-nothing cancellation with its
// notice, and the rule that only managers or server functions cancel.
class TestSqlCounterKitchen : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg and own nothing. m_pg must stay declared above them, so that it
    // is constructed before the addresses of its parts are taken.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // The owner, cashier, cook and manager all belong to m_store; m_otherOwner owns only m_other.
    PgFixture::Account m_owner, m_cashier, m_cook, m_manager, m_otherOwner;
    // m_store is the store whose claims the helpers use by default. m_other supplies sessions that
    // those claims must not reach.
    PgFixture::Store m_store, m_other;
    QString m_tea;

    // Calls a server function with the claims of one user in one store; a null store means
    // m_store. A database error is only logged as a warning, so the caller has to check the
    // returned fields itself.
    QJsonObject as(const PgFixture::Account &who, const QString &function, const QJsonObject &args,
                   const PgFixture::Store *store = nullptr) {
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(who.id, (store ? *store : m_store).id), function, args);
        if (!r.ok) qWarning() << function << r.error;
        return r.object();
    }
    // Runs plain SQL under the same role and claims as as(), always for m_store. It returns the
    // whole result, because a test of a refusal needs sqlState and not just a failed flag.
    PgResult write(const PgFixture::Account &who, const QString &sql, const QVariantList &params) {
        return m_db->execAs("authenticated", PgClaims::store(who.id, m_store.id), sql, params);
    }
    // Creates a new table for each session, as the session row needs a table id. One store can
    // therefore have several open sessions in the same test.
    QString session(const PgFixture::Store &store) {
        const QString table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Mang đi') RETURNING id::text",
                                         {store.id}).scalar().toString();
        return m_db->exec("INSERT INTO ban_sessions (store_id, table_id, status) VALUES ($1, $2, 'open') RETURNING id::text",
                          {store.id, table}).scalar().toString();
    }
    // Each line points to the m_tea product whatever name is given, so all lines share its
    // station. The subtotal is computed in SQL from price and quantity, and empty modifiers are
    // stored as NULL. kitchen_status is not set here, so a new line starts in the state the
    // database gives it.
    QString sessionLine(const QString &sessionId, const QString &name, double qty, double price,
                        const QString &modifiers = {}) {
        return m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                          "quantity, subtotal, modifiers_json) VALUES ($1, $2, $3::uuid, $4, $5::numeric, $6::numeric, $5::numeric * $6::numeric, nullif($7::text, '')) "
                          "RETURNING id::text",
                          {m_store.id, sessionId, m_tea, name, price, qty, modifiers})
            .scalar()
            .toString();
    }
    // The labels and the note are fixed; the first test reads them back from the ticket row. On
    // success the answer carries round, item_count and ticket_id, on refusal an error_code.
    QJsonObject send(const PgFixture::Account &who, const QString &sessionId, const QStringList &lines) {
        return as(who, "send_kitchen_ticket_v2",
                  {{"p_session_id", sessionId}, {"p_store_id", m_store.id}, {"p_table_label", "Mang đi 1"},
                   {"p_zone_label", "Mang đi"}, {"p_note", "Mai"}, {"p_item_ids", ids(lines)}});
    }
    // With no approval argument the function receives null, and the caller must then be allowed to
    // cancel by role alone. The label passed here returns as the start of the label in the audit
    // row.
    QJsonObject cancel(const PgFixture::Account &who, const QStringList &sessions, const QString &reason,
                       const QJsonValue &approval = QJsonValue::Null) {
        return as(who, "cancel_pos_kitchen_v1",
                  {{"p_store_id", m_store.id}, {"p_session_ids", ids(sessions)}, {"p_label", "Mang đi 1"},
                   {"p_reason", reason}, {"p_approval_id", approval}});
    }
    // The caller is the person asking, while the PIN decides who approves. If the answer holds no
    // approval_id the result is an empty string, so check it before use.
    QString approval(const PgFixture::Account &caller, const QString &pin) {
        return as(caller, "verify_manager_quick_pin_v4", {{"p_store_id", m_store.id}, {"p_pin", pin}})
            .value("approval_id").toString();
    }
    // Turns a single result into text for comparison. Null and other types become an empty string,
    // and numbers keep only six significant digits. A lone boolean gives t or f, but one joined to
    // text inside the SQL arrives as true or false, which is why some expected strings end in
    // "true".
    QString value(const QString &sql, const QVariantList &params) {
        const QJsonValue v = m_db->exec(sql, params).scalar();
        return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : v.isBool() ? (v.toBool() ? "t" : "f") : QString();
    }
    // toInteger() gives 0 when the scalar is not a whole number, so a missing result also reads as
    // 0.
    qint64 count(const QString &sql, const QVariantList &params) { return m_db->exec(sql, params).scalar().toInteger(); }

private Q_SLOTS:
    // Qt Test calls this once before the tests, and a failure here stops them from running.
    // Accounts come first because stores need an owner, and stores come before members and
    // products.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Lan");
        m_cashier = m_fx->account("Thu ngân Mai");
        m_cook = m_fx->account("Bếp Hùng");
        m_manager = m_fx->account("Quản lý Tú");
        m_otherOwner = m_fx->account("Chủ Cúc");
        m_store = m_fx->store(m_owner, "Quán Lan");
        m_other = m_fx->store(m_otherOwner, "Quán Cúc");
        QVERIFY(m_store.ok() && m_other.ok());
        // The role names matter: later tests expect "Thu ngân" to need an approval and "Quản lý"
        // to cancel without one.
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_cook, "Bếp trưởng"));
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        // The station code set here is what the ticket lines are expected to carry as "bar".
        m_tea = m_db->exec("INSERT INTO products (store_id, name, sell_price, station_code) VALUES ($1, 'Trà đào', 30000, "
                           "'bar') RETURNING id::text", {m_store.id}).scalar().toString();
        // The PIN is set under the owner's own claims, so it belongs to the owner. That is why a
        // cancellation approved with it names m_owner as approver.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                             "SELECT public.set_user_quick_pin_v4('246810')").ok);
    }

    void aSendMakesOneTicketPerRoundOfUnsentLines() {
        const QString s = session(m_store);
        const QString a = sessionLine(s, "Trà đào", 2, 30000, "[\"ít đá\"]");
        const QString b = sessionLine(s, "Bánh mì", 1, 20000);
        const QJsonObject first = send(m_cashier, s, {a, b});
        QVERIFY2(first.value("success").toBool(), qPrintable(QJsonDocument(first).toJson()));
        QCOMPARE(first.value("round").toInt(), 1);
        QCOMPARE(first.value("item_count").toInt(), 2);
        const QString ticket = first.value("ticket_id").toString();
        // A new ticket starts in the state "cho" and keeps the labels and note given to the send.
        QCOMPARE(value("SELECT status || '/' || table_label || '/' || zone_label || '/' || note FROM kitchen_tickets WHERE id = $1", {ticket}),
                 QString("cho/Mang đi 1/Mang đi/Mai"));
        // The descending name order fixes the sequence of string_agg, putting "Trà đào" before
        // "Bánh mì". A dash stands for NULL. The modifiers appear twice because they are copied to
        // both modifiers_json and kitchen_note.
        QCOMPARE(value("SELECT string_agg(name || ':' || qty || ':' || coalesce(modifiers_json, '-') || ':' || coalesce(kitchen_note, '-') || ':' "
                       "|| coalesce(station_code, '-') || ':' || done, ',' ORDER BY name DESC) FROM kitchen_ticket_items WHERE ticket_id = $1",
                       {ticket}),
                 QString("Trà đào:2:[\"ít đá\"]:[\"ít đá\"]:bar:false,Bánh mì:1:-:-:bar:false"));
        // The send also marks the session's own lines as da_gui, not just the ticket.
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1 AND kitchen_status = 'da_gui'", {s}), 2);
        // The same ids again make no second ticket.
        QCOMPARE(send(m_cashier, s, {a, b}).value("error_code").toString(), QString("NOTHING_TO_SEND"));
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1", {s}), 1);
        // A later line is the next round; a line of another session among the ids is left out.
        const QString other = session(m_store);
        const QString foreign = sessionLine(other, "Cà phê", 1, 25000);
        const QString c = sessionLine(s, "Chè", 1, 15000);
        // Two ids go in, but only the line of this session counts, so item_count is 1 and the
        // round moves from 1 to 2.
        const QJsonObject second = send(m_cashier, s, {foreign, c});
        QCOMPARE(second.value("round").toInt(), 2);
        QCOMPARE(second.value("item_count").toInt(), 1);
        // The skipped line keeps its unsent state, so its own session can still send it.
        QCOMPARE(value("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {foreign}), QString("chua_gui"));
    }

    // The line's note reaches the kitchen once, as the ticket line's free note.
    void aLineNoteIsSentOnceAsTheFreeNote() {
        const QString s = session(m_store);
        const QString a = sessionLine(s, "Trà đào", 1, 30000);
        const QString b = sessionLine(s, "Bánh mì", 1, 20000);
        // sessionLine() has no note parameter, so the note is added afterwards, but before the
        // send that copies it.
        QVERIFY(m_db->exec("UPDATE ban_session_items SET note = 'ít đá' WHERE id = $1", {a}).ok);
        const QJsonObject sent = send(m_cashier, s, {a, b});
        QVERIFY2(sent.value("success").toBool(), qPrintable(QJsonDocument(sent).toJson()));
        // Both note columns are printed side by side: "-:ít đá" means the text is in free_note
        // alone. If it were in both, the kitchen would see it twice.
        QCOMPARE(value("SELECT string_agg(name || ':' || coalesce(note, '-') || ':' || coalesce(free_note, '-'), ',' "
                       "ORDER BY name DESC) FROM kitchen_ticket_items WHERE ticket_id = $1",
                       {sent.value("ticket_id").toString()}),
                 QString("Trà đào:-:ít đá,Bánh mì:-:-"));
    }

    // An empty list on an open session gives NOTHING_TO_SEND. On a session that is not open, an id
    // that matches no line still gives SESSION_NOT_OPEN, so the session's state is decided before
    // the lines are looked at.
    void aSendRefusesAClosedSessionAndNothingToSend() {
        const QString s = session(m_store);
        QCOMPARE(send(m_cashier, s, {}).value("error_code").toString(), QString("NOTHING_TO_SEND"));
        QVERIFY(m_db->exec("UPDATE ban_sessions SET status = 'cancelled' WHERE id = $1", {s}).ok);
        QCOMPARE(send(m_cashier, s, {newId()}).value("error_code").toString(), QString("SESSION_NOT_OPEN"));
        // Another store's session is not open for this store.
        PgFixture::Store other = m_other;
        // The session itself is open, but the send still carries m_store in its claims and
        // arguments, so only the store differs.
        const QString foreign = session(other);
        QCOMPARE(send(m_cashier, foreign, {newId()}).value("error_code").toString(), QString("SESSION_NOT_OPEN"));
    }

    void aCashiersCancellationSpendsOneApproval() {
        const QString s = session(m_store);
        const QString a = sessionLine(s, "Trà đào", 2, 30000);
        // A fractional quantity is used on purpose in the amounts checked below: 2 × 30000 = 60000
        // and 0.5 × 20000 = 10000, together 70000.
        const QString b = sessionLine(s, "Bánh mì", 0.5, 20000);
        QVERIFY(send(m_cashier, s, {a, b}).value("success").toBool());
        QCOMPARE(cancel(m_cashier, {s}, "Khách đổi ý").value("error_code").toString(), QString("APPROVAL_REQUIRED"));
        // The refusal must leave the lines as they were; none may be cancelled yet.
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1 AND kitchen_status = 'huy'", {s}), 0);
        // The cashier makes the call and the owner's PIN is entered, which ties the approval to
        // the cashier as the one who may spend it.
        const QString approvalId = approval(m_cashier, "246810");
        QVERIFY(!approvalId.isEmpty());
        // Another caller cannot spend it.
        QCOMPARE(cancel(m_cook, {s}, "Khách đổi ý", approvalId).value("error_code").toString(),
                 QString("APPROVAL_REQUIRED"));
        // This succeeds after the cook's refused attempt with the same id, so a refusal does not
        // use the approval up.
        const QJsonObject done = cancel(m_cashier, {s}, "Hết món", approvalId);
        QVERIFY2(done.value("success").toBool(), qPrintable(QJsonDocument(done).toJson()));
        QCOMPARE(done.value("data").toObject().value("tickets").toInt(), 1);
        QCOMPARE(done.value("data").toObject().value("lines").toInt(), 2);
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1 AND kitchen_status = 'huy'", {s}), 2);
        // The cancellation reaches four places: the session lines, the ticket with its done_at,
        // the ticket lines, which are ticked done, and the session, which is closed.
        QCOMPARE(value("SELECT status || ':' || (done_at IS NOT NULL) FROM kitchen_tickets WHERE session_id = $1", {s}), QString("huy:true"));
        QCOMPARE(count("SELECT count(*) FROM kitchen_ticket_items i JOIN kitchen_tickets t ON t.id = i.ticket_id "
                       "WHERE t.session_id = $1 AND NOT i.done", {s}), 0);
        QCOMPARE(value("SELECT status || ':' || (closed_at IS NOT NULL) FROM ban_sessions WHERE id = $1", {s}), QString("cancelled:true"));
        // The notice: requester from the token, approver from the approval, amount from the sent lines.
        const QJsonObject audit = m_db->exec("SELECT row_to_json(v)::jsonb FROM void_audit_logs v WHERE reference_id = $1", {s})
                                      .scalar().toObject();
        QCOMPARE(audit.value("requested_by_user_id").toString(), m_cashier.id);
        QCOMPARE(audit.value("approved_by_user_id").toString(), m_owner.id);
        QCOMPARE(audit.value("void_type").toString(), QString("void_item"));
        // The label is the one passed by cancel() with a fixed suffix added by the server.
        QCOMPARE(audit.value("label").toString(), QString("Mang đi 1 (Huỷ phiếu bếp)"));
        QCOMPARE(audit.value("reason").toString(), QString("Hết món"));
        QCOMPARE(audit.value("amount").toDouble(), 70000.0);
        // details_json arrives as a string that itself holds JSON, so it is parsed a second time.
        // The entries are expected in the order the lines were added.
        const QJsonArray details = QJsonDocument::fromJson(audit.value("details_json").toString().toUtf8()).array();
        QCOMPARE(details.size(), 2);
        QCOMPARE(details[0].toObject().value("subtotal").toDouble(), 60000.0);
        QCOMPARE(details[1].toObject().value("subtotal").toDouble(), 10000.0);
        // A second use of the same approval is refused.
        const QString s2 = session(m_store);
        // The second session gets a sent line of its own, so there is something to cancel and the
        // refusal comes from the approval.
        QVERIFY(send(m_cashier, s2, {sessionLine(s2, "Chè", 1, 15000)}).value("success").toBool());
        QCOMPARE(cancel(m_cashier, {s2}, "Khác", approvalId).value("error_code").toString(), QString("APPROVAL_REQUIRED"));
        // An expired one too.
        const QString late = approval(m_cashier, "246810");
        // Moving the expiry into the past avoids waiting for it. This approval has never been
        // spent, so expiry is the only reason left to refuse it.
        QVERIFY(m_db->exec("UPDATE app_private.manager_approvals SET expires_at = now() - interval '1 second' WHERE id = $1", {late}).ok);
        QCOMPARE(cancel(m_cashier, {s2}, "Khác", late).value("error_code").toString(), QString("APPROVAL_REQUIRED"));
    }

    // The same steps run for the owner and the manager, neither passing an approval. The caller is
    // then recorded as the approver.
    void anOwnerOrManagerApprovesAloneAndARepeatChangesNothing() {
        for (const PgFixture::Account *who : {&m_owner, &m_manager}) {
            const QString s = session(m_store);
            const QString a = sessionLine(s, "Trà đào", 1, 30000);
            QVERIFY(send(m_cashier, s, {a}).value("success").toBool());
            // A ticket the kitchen has finished keeps its state; its lines are still cancelled.
            QVERIFY(m_db->exec("UPDATE kitchen_tickets SET status = 'xong' WHERE session_id = $1", {s}).ok);
            QVERIFY(cancel(*who, {s}, "Nhân viên nhập nhầm").value("success").toBool());
            QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE session_id = $1", {s}), QString("xong"));
            QCOMPARE(value("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {a}), QString("huy"));
            QCOMPARE(value("SELECT approved_by_user_id::text FROM void_audit_logs WHERE reference_id = $1", {s}), who->id);
            // The repeat still reports success, but with 0 lines and no second audit row, so a
            // client may retry a cancellation without doubling the notice.
            const QJsonObject again = cancel(*who, {s}, "Nhân viên nhập nhầm");
            QVERIFY(again.value("success").toBool());
            QCOMPARE(again.value("data").toObject().value("lines").toInt(), 0);
            QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {s}), 1);
        }
    }

    // The first two rows fail on the reason, which must be one the server knows; other text is
    // refused just like an empty one. The last row passes the reason check and fails only on the
    // session.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("code");
        QTest::newRow("free text reason") << "Tự nhiên" << false << "INVALID_REASON";
        QTest::newRow("no reason") << "" << false << "INVALID_REASON";
        QTest::newRow("another store's session") << "Khác" << true << "SESSION_NOT_FOUND";
    }
    // The owner makes the call, so a missing approval cannot be the cause of the refusal.
    void refusalsWriteNothing() {
        QFETCH(QString, reason);
        QFETCH(bool, foreign);
        QFETCH(QString, code);
        const QString s = session(m_store);
        const QString a = sessionLine(s, "Trà đào", 1, 30000);
        QVERIFY(send(m_cashier, s, {a}).value("success").toBool());
        QStringList sessions{s};
        // The valid session stays first in the list and has a sent line. One foreign session must
        // fail the whole call, leaving that line at da_gui and writing no audit row.
        if (foreign) sessions << session(m_other);
        QCOMPARE(cancel(m_owner, sessions, reason).value("error_code").toString(), code);
        QCOMPARE(value("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {a}), QString("da_gui"));
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {s}), 0);
    }

    // SQLSTATE 42501 is PostgreSQL's insufficient_privilege. The same UPDATE on the ticket is
    // refused to the cashier and accepted from the manager, while the cook's other status changes
    // go through.
    void onlyManagersWriteTheCancelledStateDirectly() {
        const QString s = session(m_store);
        const QString a = sessionLine(s, "Trà đào", 1, 30000);
        const QString ticket = send(m_cashier, s, {a}).value("ticket_id").toString();
        // A cashier's direct cancellation is refused, on the ticket and on the line.
        QCOMPARE(write(m_cashier, "UPDATE kitchen_tickets SET status = 'huy' WHERE id = $1", {ticket}).sqlState, QString("42501"));
        QCOMPARE(write(m_cashier, "UPDATE ban_session_items SET kitchen_status = 'huy' WHERE id = $1", {a}).sqlState,
                 QString("42501"));
        // The kitchen's board moves pass: start, mirror, done, tick, reopen, archive.
        QVERIFY(write(m_cook, "UPDATE kitchen_tickets SET status = 'dang_lam', started_at = now() WHERE id = $1", {ticket}).ok);
        QVERIFY(write(m_cook, "UPDATE ban_session_items SET kitchen_status = 'dang_lam' WHERE id = $1", {a}).ok);
        QVERIFY(write(m_cook, "UPDATE kitchen_ticket_items SET done = true WHERE ticket_id = $1", {ticket}).ok);
        QVERIFY(write(m_cook, "UPDATE kitchen_tickets SET status = 'xong', done_at = now() WHERE id = $1", {ticket}).ok);
        QVERIFY(write(m_cook, "UPDATE ban_session_items SET kitchen_status = 'xong' WHERE id = $1", {a}).ok);
        // Reopening clears done_at along with the status, so the ticket no longer counts as
        // finished at a given time.
        QVERIFY(write(m_cook, "UPDATE kitchen_tickets SET status = 'dang_lam', done_at = NULL WHERE id = $1", {ticket}).ok);
        // Archiving has no status of its own here: the ticket stays "xong" and its done_at is set
        // one day back.
        QVERIFY(write(m_cook, "UPDATE kitchen_tickets SET status = 'xong', done_at = now() - interval '1 day' WHERE id = $1", {ticket}).ok);
        // An UPDATE that matches no row also succeeds, so the status is read back to show that the
        // moves took effect.
        QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE id = $1", {ticket}), QString("xong"));
        // A manager may.
        QVERIFY(write(m_manager, "UPDATE kitchen_tickets SET status = 'huy' WHERE id = $1", {ticket}).ok);
    }

    // Builds seven rows: three target states, each tried by the cook and the manager, plus one run
    // without any member's claims.
    void aCancelledTicketStaysCancelled_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("status");
        for (const char *status : {"xong", "dang_lam", "cho"}) {
            QTest::newRow(qPrintable(QString("cook to ") + status)) << "cook" << status;
            QTest::newRow(qPrintable(QString("manager to ") + status)) << "manager" << status;
        }
        // This row goes through m_db->exec directly, to show that the rule holds outside the
        // member roles as well.
        QTest::newRow("the database owner to xong") << "server" << "xong";
    }
    // Even the manager, who may cancel a ticket, may not bring it back. The expected SQLSTATE is
    // 55000, object not in prerequisite state, and not 42501: the refusal depends on the ticket's
    // state and not on who asks.
    void aCancelledTicketStaysCancelled() {
        QFETCH(QString, who);
        QFETCH(QString, status);
        const QString s = session(m_store);
        const QString a = sessionLine(s, "Trà đào", 1, 30000);
        const QString ticket = send(m_cashier, s, {a}).value("ticket_id").toString();
        QVERIFY(write(m_manager, "UPDATE kitchen_tickets SET status = 'huy' WHERE id = $1", {ticket}).ok);
        // The statement also sets done_at, but a refused UPDATE changes nothing, so the ticket
        // must still read "huy" afterwards.
        const QString move = "UPDATE kitchen_tickets SET status = $2, done_at = now() WHERE id = $1";
        const PgResult r = who == "server" ? m_db->exec(move, {ticket, status})
                                           : write(who == "cook" ? m_cook : m_manager, move, {ticket, status});
        QCOMPARE(r.sqlState, QString("55000"));
        QCOMPARE(r.error, QString("KITCHEN_TICKET_CANCELLED"));
        QCOMPARE(value("SELECT status FROM kitchen_tickets WHERE id = $1", {ticket}), QString("huy"));
        // Its other columns still take the board's writes.
        QVERIFY(write(m_cook, "UPDATE kitchen_tickets SET status = 'huy', done_at = now() WHERE id = $1", {ticket}).ok);
    }

    // The cashier asks to delete a sent and an unsent line in one statement. The statement
    // succeeds, but the sent line is passed over without an error, so a client cannot tell from
    // success alone that every id was removed.
    void aFailedSendRemovesOnlyItsUnsentLines() {
        const QString s = session(m_store);
        const QString sent = sessionLine(s, "Trà đào", 1, 30000);
        QVERIFY(send(m_cashier, s, {sent}).value("success").toBool());
        const QString unsent = sessionLine(s, "Chè", 1, 15000);
        // ids() returns a JSON value, while write() takes variants, so the same "{a,b}" array
        // literal is built by hand.
        QVERIFY(write(m_cashier, "DELETE FROM ban_session_items WHERE id = ANY ($1::uuid[])",
                      {QString("{%1,%2}").arg(sent, unsent)}).ok);
        // The count comes first because value() reads a single result; together they prove that
        // the sent line is the only one left.
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {s}), 1);
        QCOMPARE(value("SELECT id::text FROM ban_session_items WHERE session_id = $1", {s}), sent);
    }
};

// The guiless main needs no display. The .moc include below is required because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqlCounterKitchen)
#include "test_sql_counter_kitchen.moc"
