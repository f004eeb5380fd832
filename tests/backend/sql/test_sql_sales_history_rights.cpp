/*
 * Reads one store's sales as eight kinds of member and checks who gets figures, who gets rows and
 * who is refused. initTestCase gives the members their roles and modules and records three sales
 * of different ages, and the later counts and sums rest on exactly those three. Setup goes through
 * m_db->exec, while the reads under test go through run(), which takes on the authenticated role
 * with a member's claims. The tests share one database, so the one that takes rights away puts
 * them back before it ends.
 */
#include <QtTest>

#include <QJsonDocument>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Who reads the store's sales: the report figures need the report right, except today's, which
// the home dashboard shows every member; sales older than a day (the order history) need the
// history right or the report right; the last day is every member's. The cash book opens the sale
// behind each of its rows, and the assistant counts a period's discounted sales for the loyalty
// module, so those modules read them too.
class TestSqlSalesHistoryRights : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg, so m_pg has to stay declared above them. Only the pointers are
    // const, which lets const helpers such as run() still use the session.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // The barista, bookkeeper, treasurer and host are narrowed by a module list in initTestCase;
    // the others hold what their role gives them.
    PgFixture::Account m_owner, m_manager, m_cashier, m_kitchen, m_barista, m_bookkeeper, m_treasurer, m_host;
    PgFixture::Store m_store;

    // The bookkeeper is the fall-through, so a new member needs a line here. Without it the name
    // would resolve to someone holding the report right, and the test would check the wrong
    // person.
    const PgFixture::Account &person(const QString &name) const {
        if (name == "owner") return m_owner;
        if (name == "manager") return m_manager;
        if (name == "cashier") return m_cashier;
        if (name == "kitchen") return m_kitchen;
        if (name == "barista") return m_barista;
        if (name == "treasurer") return m_treasurer;
        if (name == "host") return m_host;
        return m_bookkeeper;
    }
    PgResult run(const QString &who, const QString &sql, const QVariantList &params = {}) const {
        return m_db->execAs("authenticated", PgClaims::store(person(who).id, m_store.id), sql, params);
    }
    // Asks the server for the rights in force. SkipEmptyParts matters for a member with none:
    // splitting an empty text would otherwise give a list of one empty string.
    QStringList rights(const QString &who) const {
        return m_db->exec("SELECT array_to_string(app.effective_action_permissions($1, $2), ',')", {m_store.id, person(who).id})
            .scalar()
            .toString()
            .split(u',', Qt::SkipEmptyParts);
    }
    // A failure only logs the server's error with its statement; the counts checked later are what
    // turn it into a failed test.
    QString insert(const QString &sql, const QVariantList &params) const {
        const PgResult r = m_db->exec(sql, params);
        if (!r.ok) qWarning().noquote() << r.error << sql;
        return r.scalar().toString();
    }
    // One order with one line, and a settlement, at `at` before now.
    void sale(const QString &ago, int total) {
        // The age arrives as text such as '3 days' and is taken from the server's now(), the clock
        // the ranges in the tests use too.
        const QString order = insert("INSERT INTO orders (store_id, status, subtotal, total, total_amount, payment_method, "
                                     "created_at) VALUES ($1, 'completed', $2, $2, $2, 'cash', now() - $3::interval) "
                                     "RETURNING id::text",
                                     {m_store.id, total, ago});
        // The line is given no time of its own, yet the kitchen is expected to see one line out of
        // three. Its age therefore has to come from the order it belongs to.
        insert("INSERT INTO order_items (order_id, store_id, product_name, name, quantity, qty, unit_price, subtotal) "
               "VALUES ($1, $2, 'Cà phê', 'Cà phê', 1, 1, $3, $3) RETURNING id::text",
               {order, m_store.id, total});
        // The settlement does not refer to the order. It gets the same age, so that the same
        // counts hold for orders, lines and settlements.
        insert("INSERT INTO payment_settlements (store_id, status, subtotal, total_amount, payment_method, created_at) "
               "VALUES ($1, 'completed', $2, $2, 'cash', now() - $3::interval) RETURNING id::text",
               {m_store.id, total, ago});
    }

private Q_SLOTS:
    void initTestCase() {
        // When this slot fails Qt Test runs none of the tests, so an unready database shows up as
        // one clear error.
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ");
        m_manager = m_fx->account("Quản lý");
        m_cashier = m_fx->account("Thu ngân");
        m_kitchen = m_fx->account("Bếp");
        m_barista = m_fx->account("Pha chế");
        m_bookkeeper = m_fx->account("Kế toán");
        m_treasurer = m_fx->account("Thủ quỹ");
        m_host = m_fx->account("Chăm sóc khách");
        m_store = m_fx->store(m_owner, "Quán sổ");
        QVERIFY(m_store.ok());
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_kitchen, "Bếp"));
        QVERIFY(m_fx->addMember(m_store, m_barista, "Pha chế"));
        QVERIFY(m_fx->addMember(m_store, m_bookkeeper, "Kế toán"));
        QVERIFY(m_fx->addMember(m_store, m_treasurer, "Thủ quỹ"));
        QVERIFY(m_fx->addMember(m_store, m_host, "Chăm sóc khách"));
        // The staff row carries the account's id, which ties the module list to the member. The
        // checks below show the effect: 'pos' leaves the history right without the report right,
        // 'report' the reverse, and 'finance' and 'loyalty' leave neither.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name, modules) VALUES "
                           "($1, $2, 'Pha chế', '[\"pos\"]'), ($1, $3, 'Kế toán', '[\"report\"]'), "
                           "($1, $4, 'Thủ quỹ', '[\"finance\"]'), "
                           "($1, $5, 'Chăm sóc khách', '[\"loyalty\"]')",
                           {m_store.id, m_barista.id, m_bookkeeper.id, m_treasurer.id, m_host.id})
                    .ok);
        // What each one holds, as the permission editor would show it.
        for (const char *all : {"owner", "manager", "cashier"})
            QVERIFY2(rights(all).contains("report.view") && rights(all).contains("pos.view_history"), all);
        // The tests below put a refusal down to a right not held, so the premise is checked here
        // first. A change in the default rights then fails at this point and not as a puzzling
        // count later.
        QVERIFY(!rights("kitchen").contains("report.view") && !rights("kitchen").contains("pos.view_history"));
        QVERIFY(!rights("barista").contains("report.view") && rights("barista").contains("pos.view_history"));
        QVERIFY(rights("bookkeeper").contains("report.view") && !rights("bookkeeper").contains("pos.view_history"));
        // These two hold neither right, so the older sales they read later can only be owed to
        // their finance and loyalty modules.
        for (const char *module : {"treasurer", "host"})
            QVERIFY2(!rights(module).contains("report.view") && !rights(module).contains("pos.view_history"), module);
        // The ages fall on different sides of the limits used below: the last day holds one sale,
        // the last 30 days hold two (2 hours and 3 days), and the whole table holds three. Another
        // sale here would change those numbers.
        sale("2 hours", 30000);
        sale("3 days", 50000);
        sale("40 days", 70000);
    }

    // Besides the roles holding both rights, the rows include members with just one right or one
    // module, so a result can be traced to that right and not to a role.
    void reportFiguresNeedTheReportRight_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("cashier") << "cashier" << true;
        QTest::newRow("report right alone") << "bookkeeper" << true;
        QTest::newRow("history right alone") << "barista" << false;
        QTest::newRow("cash book alone") << "treasurer" << false;
        QTest::newRow("loyalty alone") << "host" << false;
        QTest::newRow("kitchen") << "kitchen" << false;
    }
    void reportFiguresNeedTheReportRight() {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        const QVariantList range{m_store.id};
        for (const QString &call : {
                 QStringLiteral("SELECT public.get_report_stats_for_range_v1($1, now() - interval '30 days', now())::text"),
                 QStringLiteral("SELECT public.get_daily_revenue_for_range_v1($1, now() - interval '7 days', now())::text"),
                 QStringLiteral("SELECT public.get_top_products_for_range_v1($1, now() - interval '30 days', now())::text"),
                 QStringLiteral("SELECT public.get_sold_categories_for_range_v1($1, now() - interval '30 days', now())::text"),
                 // Today's range is the dashboard's for the totals only; the reports' tabs need the right.
                 QStringLiteral("SELECT public.get_daily_revenue_for_range_v1($1, now() - interval '12 hours', now() + interval '12 hours')::text"),
                 QStringLiteral("SELECT public.get_top_products_for_range_v1($1, now() - interval '12 hours', now() + interval '12 hours')::text")}) {
            // The outcome has to match in both directions: an unexpected success fails the test
            // just as an unexpected refusal does.
            const PgResult r = run(who, call, range);
            QVERIFY2(r.ok == allowed, qPrintable(call + " → " + r.error));
            if (!allowed) {
                // 42501 is PostgreSQL's insufficient_privilege, which a function without an
                // execute grant would raise too. The REPORT_DENIED text shows that the function
                // itself ran and refused.
                QCOMPARE(r.sqlState, QString("42501"));
                QVERIFY2(r.error.contains("REPORT_DENIED"), qPrintable(r.error));
            }
        }
        // Being let in is not enough, the figure must be right too. The call is repeated without
        // the text cast so that the JSON can be read: 30 days take in the sales of 2 hours and 3
        // days ago, not the one of 40 days, hence 2.
        if (allowed) {
            const PgResult month = run(who, "SELECT public.get_report_stats_for_range_v1($1, now() - interval '30 days', now())", range);
            QCOMPARE(month.object()["total_orders"].toInt(), 2);
        }
    }

    // The home dashboard shows every member today's figures.
    void todaysFiguresAreEveryMembers_data() {
        QTest::addColumn<QString>("who");
        QTest::newRow("kitchen") << "kitchen";
        QTest::newRow("history right alone") << "barista";
        QTest::newRow("cashier") << "cashier";
    }
    void todaysFiguresAreEveryMembers() {
        QFETCH(QString, who);
        // The window is 24 hours long (10 back, 14 ahead) and holds the present moment, as a
        // calendar day seen from its middle does. Only the sale of two hours ago lies in it, hence
        // one order and 30000.
        const PgResult today = run(who, "SELECT public.get_report_stats_for_range_v1($1, now() - interval '10 hours', "
                                        "now() + interval '14 hours')", {m_store.id});
        QVERIFY2(today.ok, qPrintable(today.error));
        QCOMPARE(today.object()["total_orders"].toInt(), 1);
        QCOMPARE(today.object()["total_revenue"].toDouble(), 30000.0);
    }

    // Tries ranges that just miss being today. The second spans 24 + 2 = 26 hours, so holding the
    // present moment does not make a range a dashboard figure when it is longer than a day.
    void aLongerRangeHoldingTodayIsAReport() {
        for (const QString &range : {QStringLiteral("now() - interval '7 days', now() + interval '1 hour'"),
                                     QStringLiteral("now() - interval '24 hours', now() + interval '2 hours'")}) {
            const PgResult r = run("kitchen", "SELECT public.get_report_stats_for_range_v1($1, " + range + ")", {m_store.id});
            QVERIFY2(!r.ok && r.sqlState == "42501", qPrintable(range + " → " + r.error));
        }
        // Yesterday alone is no dashboard figure either.
        const PgResult yesterday = run("kitchen", "SELECT public.get_report_stats_for_range_v1($1, now() - interval '30 hours', "
                                                  "now() - interval '6 hours')", {m_store.id});
        // This range is 30 - 6 = 24 hours long but ends before now, so the right length alone does
        // not open it.
        QCOMPARE(yesterday.sqlState, QString("42501"));
    }

    // 3 stands for the whole history and 1 for the sale of two hours ago alone.
    void olderSalesNeedTheHistoryOrTheReportRight_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("seen");
        QTest::newRow("owner") << "owner" << 3;
        QTest::newRow("manager") << "manager" << 3;
        QTest::newRow("cashier") << "cashier" << 3;
        QTest::newRow("history right alone") << "barista" << 3;
        QTest::newRow("report right alone") << "bookkeeper" << 3;
        QTest::newRow("cash book alone") << "treasurer" << 3;
        QTest::newRow("loyalty alone") << "host" << 3;
        QTest::newRow("kitchen: the last day only") << "kitchen" << 1;
    }
    void olderSalesNeedTheHistoryOrTheReportRight() {
        QFETCH(QString, who);
        QFETCH(int, seen);
        // Unlike the report functions, a table read without the right does not fail, it leaves
        // rows out. So the query must succeed for the kitchen as well, and the count carries the
        // check.
        for (const char *table : {"orders", "order_items", "payment_settlements"}) {
            const PgResult r = run(who, QStringLiteral("SELECT count(*) FROM %1 WHERE store_id = $1").arg(table), {m_store.id});
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.scalar().toInteger(), qint64(seen));
        }
        // The day's order, its line and its settlement stay readable for the receipt and the till.
        const PgResult today = run(who, "SELECT sum(i.subtotal)::int FROM orders o JOIN order_items i ON i.order_id = o.id "
                                        "WHERE o.store_id = $1 AND o.created_at > now() - interval '1 day'", {m_store.id});
        // An order whose line is hidden would drop out of the join, so 30000 shows that both rows
        // are readable together.
        QCOMPARE(today.scalar().toInteger(), qint64(30000));
    }

    // A right taken away by the owner's deny list is taken from the server's reads too.
    void aDeniedRightIsRefused() {
        // The key ends in the role name the cashier was added under. Both rights have to be on the
        // list, since either one alone would keep the older sales readable.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_Thu ngân', "
                           "'[\"report.view\",\"pos.view_history\"]')", {m_store.id}).ok);
        QVERIFY(!rights("cashier").contains("report.view"));
        const PgResult refused = run("cashier", "SELECT public.get_daily_revenue_for_range_v1($1, now() - interval '7 days', now())",
                                     {m_store.id});
        QCOMPARE(refused.sqlState, QString("42501"));
        QCOMPARE(run("cashier", "SELECT count(*) FROM orders WHERE store_id = $1", {m_store.id}).scalar().toInteger(), qint64(1));
        QVERIFY(m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key = 'action_perms_deny_Thu ngân'", {m_store.id}).ok);
        // The count returns to 3 under the same claims, so rights are looked up at the time of the
        // read. It also confirms that the store is back as the other tests expect it.
        QCOMPARE(run("cashier", "SELECT count(*) FROM orders WHERE store_id = $1", {m_store.id}).scalar().toInteger(), qint64(3));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestSqlSalesHistoryRights)
#include "test_sql_sales_history_rights.moc"
