/*
 * Tests the catalogue tables and the functions that hide products or change stock, in a PostgreSQL
 * sandbox with two stores. run() and rpc() act as a member of the first store, while the plain
 * session prepares rows and reads results past those rights. Refusals come in three forms that the
 * slots keep apart: SQL error 42501, a statement that succeeds but touches no row of the other
 * store, and a function answer with an error_code. initTestCase sets up members and permissions
 * once, and most slots create their own product, except that m_productB is shared and must stay
 * unchanged.
 */
#include <QtTest>
#include <QUuid>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"


// Products, their options and topping links: who may write which column, hiding by the delete
// permission on every path, no removal, and nothing of another store reachable.
class TestSqlCatalog : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Like m_fx, this points into m_pg, so m_pg must remain declared before both. The pointer is
    // const but the session is not, which is why the const helpers below can still run statements.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // m_stock and m_stockNoDelete differ in their role text and in the denial stored for it, see
    // initTestCase. m_ownerB has no membership in m_store.
    PgFixture::Account m_owner, m_manager, m_cashier, m_waiter, m_stock, m_stockNoDelete, m_ownerB;
    PgFixture::Store m_store, m_storeB;
    // A product of the other store, used as the target of attempts from the first one. Several
    // slots expect its stock to be 0 and is_deleted to be false, so a test that changed it would
    // break the others.
    QString m_productB;

    // A name that is not listed gives the waiter, so a misspelt one loses rights and does not gain
    // them. There is no entry for the other store's owner; slots that need that account build its
    // claims themselves.
    const PgFixture::Account &person(const QString &name) const {
        if (name == "owner") return m_owner;
        if (name == "manager") return m_manager;
        if (name == "cashier") return m_cashier;
        if (name == "stock") return m_stock;
        if (name == "stockNoDelete") return m_stockNoDelete;
        return m_waiter;
    }
    // The claims name m_store for whoever acts. Reaching for the other store is therefore done
    // through the SQL and its parameters, with a token that stays with the first store.
    PgResult run(const QString &who, const QString &sql, const QVariantList &params = {}) const {
        return m_db->execAs("authenticated", PgClaims::store(person(who).id, m_store.id), sql, params);
    }
    // An ok result says that the function ran, not that it agreed: FORBIDDEN, NOT_FOUND and the
    // like come back in the answer object, so callers look at error_code as well.
    PgResult rpc(const QString &who, const QString &fn, const QJsonObject &args) const {
        return m_db->rpcAs("authenticated", PgClaims::store(person(who).id, m_store.id), fn, args);
    }
    // Inserted by the plain session, so the rights under test play no part and either store can be
    // given. Just three columns are set; stock therefore starts at its default of 0, which the
    // stock tests count on.
    QString newProduct(const QString &storeId, const QString &name = QStringLiteral("Cà phê sữa")) const {
        return m_db->exec("INSERT INTO products (store_id, name, sell_price) VALUES ($1, $2, 25000) RETURNING id",
                          {storeId, name}).scalar().toString();
    }
    // The test session binds every argument as text, so an array goes in PostgreSQL's own form
    // (the gateway turns the device's JSON array into the same value).
    static QString uuidArray(const QStringList &ids) { return "{" + ids.join(',') + "}"; }
    // Reads through the plain session, so it also sees m_productB and rows that have been hidden.
    QJsonObject row(const QString &id) const {
        return m_db->exec("SELECT * FROM products WHERE id = $1", {id}).rows.first().toObject();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ");
        m_manager = m_fx->account("Quản lý");
        m_cashier = m_fx->account("Thu ngân");
        m_waiter = m_fx->account("Phục vụ");
        m_stock = m_fx->account("Kho");
        m_stockNoDelete = m_fx->account("Kho không xoá");
        m_ownerB = m_fx->account("Chủ B");
        m_store = m_fx->store(m_owner, "Quán hàng");
        m_storeB = m_fx->store(m_ownerB, "Quán khác");
        QVERIFY(m_store.ok() && m_storeB.ok());
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "waiter"));
        QVERIFY(m_fx->addMember(m_store, m_stock, "Nhân viên kho"));
        // The same canonical role, with the delete permission taken away for its role text.
        QVERIFY(m_fx->addMember(m_store, m_stockNoDelete, "stock"));
        // The key ends in the role text of the membership, here stock, and the value lists the
        // action taken away from it.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_stock', "
                           "'[\"kho.delete_item\"]')", {m_store.id}).ok);
        // The other role text gets an empty denial list, so m_stock keeps the right to hide
        // products. The pair shows that the denial goes by the role text and not by the canonical
        // role the two accounts share.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_Nhân viên kho', "
                           "'[]')", {m_store.id}).ok);
        m_productB = newProduct(m_storeB.id, "Món quán khác");
        QVERIFY(!m_productB.isEmpty());
    }

    void insertNeedsManagerOrStockModule_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("cashier (the store role has no stock module)") << "cashier" << false;
        QTest::newRow("stock") << "stock" << true;
        QTest::newRow("waiter") << "waiter" << false;
    }
    void insertNeedsManagerOrStockModule() {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        // Sends the id, the cost and both times as well, so the right to insert covers these
        // columns too. created_at is a timestamp and updated_at a number of milliseconds since
        // 1970; 1767582000000 is the same instant as 2026-01-05T03:00:00Z.
        const PgResult r = run(who, "INSERT INTO products (id, store_id, name, sell_price, cost_price, created_at, updated_at) "
                                    "VALUES (gen_random_uuid(), $1, $2, 25000, 12000, '2026-01-05T03:00:00Z', 1767582000000)",
                               {m_store.id, "Trà đào " + who});
        QVERIFY2(r.ok == allowed, qPrintable(r.error));
        if (!allowed) QCOMPARE(r.sqlState, QStringLiteral("42501"));
    }

    void insertIntoAnotherStoreIsRefused() {
        // The owner may insert products, so the store id in the row is the one thing wrong here.
        // The count below uses the plain session, which would see the row in either store.
        const PgResult r = run("owner", "INSERT INTO products (store_id, name) VALUES ($1, 'Lạc')", {m_storeB.id});
        QCOMPARE(r.sqlState, QStringLiteral("42501"));
        QCOMPARE(m_db->exec("SELECT count(*) FROM products WHERE name = 'Lạc'").scalar().toInt(), 0);
    }

    void defaultsOfARowWithTheRequiredColumnsOnly() {
        const QJsonObject p = row(newProduct(m_store.id));
        QCOMPARE(p.value("unit").toString(), QString("phần"));
        QCOMPARE(p.value("product_type").toString(), QString("finished"));
        QCOMPARE(p.value("station_code").toString(), QString("nong"));
        QCOMPARE(p.value("topping_unit").toString(), QString("phần"));
        QCOMPARE(p.value("conversion_unit").toString(), QString(""));
        // Compared as JSON values and not through toBool(), which would read a missing or null
        // column as false and let the is_deleted check pass.
        QCOMPARE(p.value("is_available"), QJsonValue(true));
        QCOMPARE(p.value("is_deleted"), QJsonValue(false));
        // 1.7e12 milliseconds falls in November 2023. A default written in seconds would be about
        // a thousand times smaller and fail.
        QVERIFY(p.value("updated_at").toDouble() > 1.7e12);  // epoch milliseconds
    }

    void columnRights_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<bool>("allowed");
        // Stock moves only with its ledger row, through the stock functions; costs are the catalogue's.
        QTest::newRow("waiter's stock without a ledger row") << "waiter" << "stock_qty = 999, updated_at = 1" << false;
        QTest::newRow("waiter's cost") << "waiter" << "cost_price = 1, cost_price_latest = 1" << false;
        QTest::newRow("stock keeper's stock without a ledger row") << "stock" << "stock_qty = stock_qty + 1" << false;
        QTest::newRow("owner's stock without a ledger row") << "owner" << "stock_qty = 999" << false;
        QTest::newRow("stock keeper's cost") << "stock" << "cost_price = 9000, cost_price_latest = 9000" << true;
        QTest::newRow("waiter renames") << "waiter" << "name = 'Đổi tên'" << false;
        QTest::newRow("waiter reprices") << "waiter" << "sell_price = 1" << false;
        QTest::newRow("waiter pauses") << "waiter" << "is_available = false" << false;
        QTest::newRow("waiter deactivates") << "waiter" << "is_active = false" << false;
        // The store id can be pasted in here because Qt Test calls the data functions after
        // initTestCase; before that it would be empty.
        QTest::newRow("waiter moves the product") << "waiter" << "store_id = '" + m_storeB.id + "'" << false;
        QTest::newRow("stock reprices") << "stock" << "sell_price = 1, category = 'Đồ uống'" << true;
        QTest::newRow("manager moves the product") << "manager" << "store_id = '" + m_storeB.id + "'" << false;
    }
    void columnRights() {
        QFETCH(QString, who);
        QFETCH(QString, assignment);
        QFETCH(bool, allowed);
        const QString id = newProduct(m_store.id);
        // Keeps the whole row, so that a refused update is shown to have left all columns alone,
        // not just those it named.
        const QJsonObject before = row(id);
        const PgResult r = run(who, "UPDATE products SET " + assignment + " WHERE id = $1", {id});
        QVERIFY2(r.ok == allowed, qPrintable(r.error));
        if (allowed) {
            // An update that finds no row it may touch also succeeds, with 0 affected, so ok alone
            // would not show that the assignment took effect.
            QCOMPARE(r.affected, 1);
        } else {
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
            QCOMPARE(row(id), before);
        }
    }

    void hidingNeedsTheDeletePermission_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("stock: derived from the module") << "stock" << true;
        QTest::newRow("stock with the permission denied") << "stockNoDelete" << false;
        QTest::newRow("waiter") << "waiter" << false;
    }
    void hidingNeedsTheDeletePermission() {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        // The direct update (the batch's fallback and the single delete) ...
        const QString one = newProduct(m_store.id);
        // Hiding is an ordinary UPDATE that sets is_deleted, so the delete permission has to be
        // enforced on the table as well as in the function. The stock keeper may change other
        // columns, which makes stockNoDelete the case that isolates this permission.
        const PgResult direct = run(who, "UPDATE products SET is_deleted = true, is_active = false, updated_at = 5 "
                                         "WHERE store_id = $1 AND id = $2", {m_store.id, one});
        QVERIFY2(direct.ok == allowed, qPrintable(direct.error));
        if (!allowed) QCOMPARE(direct.sqlState, QStringLiteral("42501"));
        QCOMPARE(row(one).value("is_deleted").toBool(), allowed);

        // ... and the server function refuse alike.
        const QString two = newProduct(m_store.id);
        const QString three = newProduct(m_store.id);
        // Three ids go in, two of the caller's store and one of the other. With permission the
        // answer counts 2: the foreign id is skipped without failing the batch, and the last check
        // shows it untouched.
        const PgResult batch = rpc(who, "batch_soft_delete_products_v1",
                                   {{"p_store_id", m_store.id}, {"p_product_ids", uuidArray({two, three, m_productB})}});
        // Holds for the refused callers too, because the function answers FORBIDDEN in its object
        // and raises no SQL error.
        QVERIFY2(batch.ok, qPrintable(batch.error));
        const QJsonObject answer = batch.object();
        QCOMPARE(answer.value("success").toBool(), allowed);
        if (allowed) {
            QCOMPARE(answer.value("deleted").toInt(), 2);
            const QJsonObject hidden = row(two);
            QCOMPARE(hidden.value("is_active"), QJsonValue(false));
            QVERIFY(hidden.value("updated_at").toDouble() > 1.7e12);
        } else {
            QCOMPARE(answer.value("error_code").toString(), QString("FORBIDDEN"));
        }
        QCOMPARE(row(two).value("is_deleted").toBool(), allowed);
        QCOMPARE(row(three).value("is_deleted").toBool(), allowed);
        QCOMPARE(row(m_productB).value("is_deleted").toBool(), false);
    }

    void batchDeleteForAnotherStoreIsRefused() {
        // Here the other store itself is named in p_store_id, and the whole call is refused. In
        // the slot above the own store is named and a foreign id is merely passed over.
        const PgResult batch = rpc("owner", "batch_soft_delete_products_v1",
                                   {{"p_store_id", m_storeB.id}, {"p_product_ids", uuidArray({m_productB})}});
        QCOMPARE(batch.object().value("error_code").toString(), QString("FORBIDDEN"));
        QCOMPARE(row(m_productB).value("is_deleted").toBool(), false);
    }

    void productsAreNeverRemoved() {
        const QString id = newProduct(m_store.id);
        const PgResult r = run("owner", "DELETE FROM products WHERE id = $1", {id});
        // An error and not a DELETE that matches 0 rows, and it meets even the owner. Products
        // leave the catalogue through is_deleted.
        QCOMPARE(r.sqlState, QStringLiteral("42501"));
        QCOMPARE(m_db->exec("SELECT count(*) FROM products WHERE id = $1", {id}).scalar().toInt(), 1);
    }

    void anotherStoresProductIsOutOfReach() {
        QCOMPARE(run("owner", "SELECT count(*) FROM products WHERE id = $1", {m_productB}).scalar().toInt(), 0);
        // The same assignment on a product of the own store ends in 42501, see columnRights. Here
        // it succeeds with 0 rows, because the foreign product is filtered out before a row is
        // reached. A revoked column privilege would refuse the statement even with no match, so
        // this slot also fixes how stock is guarded.
        const PgResult r = run("owner", "UPDATE products SET stock_qty = 99 WHERE id = $1", {m_productB});
        QVERIFY(r.ok);
        QCOMPARE(r.affected, 0);
        QCOMPARE(row(m_productB).value("stock_qty").toDouble(), 0.0);
    }

    // Stands among the slots but is not run as a test: Qt Test picks the private slots that return
    // void and take no arguments.
    static QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // Stock is kept to three decimals and within 9999999 on either side of zero. 1 + 0.0005 =
    // 1.0005 becomes 1.001 and -1 - 0.0005 = -1.0005 becomes -1.001, while 1.0004 falls to 1.000.
    // 9999990 + 100 = 10000090 is cut to 9999999, so a sum past the limit is stored at the limit
    // and not refused.
    void stockDelta_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("delta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("adds") << "2" << "3.5" << "5.500";
        QTest::newRow("a half rounds away from zero") << "1" << "0.0005" << "1.001";
        QTest::newRow("below a half rounds down") << "1" << "0.0004" << "1.000";
        QTest::newRow("negative half") << "-1" << "-0.0005" << "-1.001";
        QTest::newRow("clamped above") << "9999990" << "100" << "9999999.000";
        QTest::newRow("clamped below") << "-9999990" << "-100" << "-9999999.000";
        QTest::newRow("may go below zero") << "1" << "-3" << "-2.000";
    }
    void stockDelta() {
        QFETCH(QString, start);
        QFETCH(QString, delta);
        QFETCH(QString, expected);
        const QString id = newProduct(m_store.id);
        // numeric(14,3) keeps the start value at three decimals, as the device writes it.
        QVERIFY(m_db->exec("UPDATE products SET stock_qty = $2::numeric, updated_at = 1 WHERE id = $1", {id, start}).ok);
        const PgResult r = rpc("stock", "apply_stock_delta_v1",
                               {{"p_store_id", m_store.id}, {"p_product_id", id}, {"p_delta", delta.toDouble()},
                                {"p_request_key", newKey()}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.object().value("success").toBool(), true);
        const QString stored = m_db->exec("SELECT stock_qty::text FROM products WHERE id = $1", {id}).scalar().toString();
        // Both sides are brought to three decimals as text, which compares the values and not the
        // way the column prints them.
        QCOMPARE(QString::number(stored.toDouble(), 'f', 3), QString::number(expected.toDouble(), 'f', 3));
        // The answer must hold the stock after rounding and clamping, the same figure that was
        // stored, not the raw sum.
        QCOMPARE(r.object().value("new_stock").toDouble(), expected.toDouble());
        QVERIFY(row(id).value("updated_at").toDouble() > 1.7e12);
    }

    // The own store with a foreign product gives NOT_FOUND, which does not reveal that the product
    // exists elsewhere. Naming the other store gives FORBIDDEN, since it is not the store in the
    // claims.
    void stockDeltaOutsideTheStore_data() {
        QTest::addColumn<QString>("storeId");
        QTest::addColumn<QString>("code");
        QTest::newRow("another store's product") << "own" << "NOT_FOUND";
        QTest::newRow("another store named") << "other" << "FORBIDDEN";
    }
    void stockDeltaOutsideTheStore() {
        QFETCH(QString, storeId);
        QFETCH(QString, code);
        // The owner and a fresh key are used so that neither a missing right nor a missing key can
        // be the cause of the refusal.
        const PgResult r = rpc("owner", "apply_stock_delta_v1",
                               {{"p_store_id", storeId == "own" ? m_store.id : m_storeB.id},
                                {"p_product_id", m_productB}, {"p_delta", 5}, {"p_request_key", newKey()}});
        QCOMPARE(r.object().value("error_code").toString(), code);
        QCOMPARE(row(m_productB).value("stock_qty").toDouble(), 0.0);
    }

    // The catalog's stock edit is the only member call left: the stock screens' right, no reason
    // of another flow, and a request key.
    void stockDeltaNeedsItsRightAndAKey_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QString>("code");
        QTest::newRow("waiter") << "waiter" << "" << true << "PERMISSION_DENIED";
        QTest::newRow("cashier") << "cashier" << "" << true << "PERMISSION_DENIED";
        // The owner has the right to edit stock, yet may not pass loss as the reason; the stock
        // keeper meets the same with production. The reason is thus checked apart from the
        // person's rights.
        QTest::newRow("table wastage by hand") << "owner" << "loss" << true << "REASON_NOT_ALLOWED";
        QTest::newRow("production by hand") << "stock" << "production" << true << "REASON_NOT_ALLOWED";
        QTest::newRow("no request key") << "stock" << "" << false << "INVALID_REQUEST_KEY";
        QTest::newRow("stock keeper") << "stock" << "" << true << "";
        QTest::newRow("manager") << "manager" << "" << true << "";
    }
    void stockDeltaNeedsItsRightAndAKey() {
        QFETCH(QString, who);
        QFETCH(QString, reason);
        QFETCH(bool, keyed);
        QFETCH(QString, code);
        const QString id = newProduct(m_store.id);
        QJsonObject args{{"p_store_id", m_store.id}, {"p_product_id", id}, {"p_delta", -2}};
        // An empty reason or a missing key is left out of the arguments altogether and not sent as
        // an empty string.
        if (!reason.isEmpty()) args.insert("p_reason", reason);
        if (keyed) args.insert("p_request_key", newKey());
        const PgResult r = rpc(who, "apply_stock_delta_v1", args);
        QVERIFY2(r.ok, qPrintable(r.error));
        // An answer without error_code reads as an empty string, which is what the table gives for
        // the two callers who succeed.
        QCOMPARE(r.object().value("error_code").toString(), code);
        // The product starts at 0, so an accepted call leaves -2 and a refused one leaves 0.
        QCOMPARE(row(id).value("stock_qty").toDouble(), code.isEmpty() ? -2.0 : 0.0);
        // Expected to be 0 for accepted and refused calls alike: this stock edit adds no row to
        // stock_movements.
        QCOMPARE(m_db->exec("SELECT count(*) FROM stock_movements WHERE product_id = $1", {id}).scalar().toInt(), 0);
    }

    // A resend after a lost answer meets the kept answer; the key is bound to its product.
    void stockDeltaResentChangesStockOnce() {
        const QString id = newProduct(m_store.id);
        const QString key = newKey();
        const QJsonObject args{{"p_store_id", m_store.id}, {"p_product_id", id}, {"p_delta", 3}, {"p_request_key", key}};
        QCOMPARE(rpc("stock", "apply_stock_delta_v1", args).object().value("is_replay").toBool(), false);
        // The same arguments with the same key get the stored outcome back, marked is_replay.
        // Stock stays at 3; applying the delta twice would give 6.
        const QJsonObject again = rpc("stock", "apply_stock_delta_v1", args).object();
        QCOMPARE(again.value("success").toBool(), true);
        QCOMPARE(again.value("is_replay").toBool(), true);
        QCOMPARE(again.value("new_stock").toDouble(), 3.0);
        QCOMPARE(row(id).value("stock_qty").toDouble(), 3.0);
        QJsonObject other = args;
        // Changes just the product and keeps the key. A key already used for one product is
        // refused for another, so a mixed-up key cannot pass for a replay.
        other["p_product_id"] = newProduct(m_store.id);
        QCOMPARE(rpc("stock", "apply_stock_delta_v1", other).object().value("error_code").toString(),
                 QStringLiteral("IDEMPOTENCY_CONFLICT"));
    }

    void theLedgerIsWrittenOnlyByServerFunctions_data() {
        QTest::addColumn<QString>("who");
        QTest::newRow("waiter") << "waiter";
        QTest::newRow("owner") << "owner";
    }
    // The owner is among the callers because no right within the store opens these two tables. The
    // attempts use a product of the own store, so the refusal is not about reach.
    void theLedgerIsWrittenOnlyByServerFunctions() {
        QFETCH(QString, who);
        const QString id = newProduct(m_store.id);
        const PgResult movement = run(who, "INSERT INTO stock_movements (store_id, product_id, delta, reason, note) "
                                           "VALUES ($1, $2, -5, 'loss', 'Hao hụt')", {m_store.id, id});
        QCOMPARE(movement.sqlState, QStringLiteral("42501"));
        const PgResult log = run(who, "INSERT INTO production_logs (store_id, ingredient_id, ingredient_name, qty_used, "
                                      "unit, cost_at_time, total_cost) VALUES ($1, $2, 'Gạo', 1, 'kg', 1000, 1000)",
                                 {m_store.id, id});
        QCOMPARE(log.sqlState, QStringLiteral("42501"));
    }

    // product chooses whose product the option hangs on and rowStore which store id the row
    // carries. The owner fails as soon as either is foreign, so a matching store_id cannot cover
    // for a foreign product.
    void options_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("product");   // own / other
        QTest::addColumn<QString>("rowStore");  // own / other
        QTest::addColumn<bool>("allowed");
        QTest::newRow("stock module, own product") << "stock" << "own" << "own" << true;
        QTest::newRow("cashier") << "cashier" << "own" << "own" << false;
        QTest::newRow("manager, own product") << "manager" << "own" << "own" << true;
        QTest::newRow("waiter") << "waiter" << "own" << "own" << false;
        QTest::newRow("another store's product under the own store id") << "owner" << "other" << "own" << false;
        QTest::newRow("another store's id") << "owner" << "own" << "other" << false;
    }
    void options() {
        QFETCH(QString, who);
        QFETCH(QString, product);
        QFETCH(QString, rowStore);
        QFETCH(bool, allowed);
        const QString productId = product == "own" ? newProduct(m_store.id) : m_productB;
        // Names both the product and the store, so the two can disagree. The columns are those of
        // a complete option, and the refusal must come as 42501, not as some other error that
        // would also make ok false.
        const PgResult r = run(who, "INSERT INTO product_modifiers (product_id, store_id, group_name, name, price_adjust, "
                                    "sort_order, is_active) VALUES ($1, $2, 'Mức cay', 'Cấp độ 2', 0, 0, true)",
                               {productId, rowStore == "own" ? m_store.id : m_storeB.id});
        QVERIFY2(r.ok == allowed, qPrintable(r.error));
        if (!allowed) QCOMPARE(r.sqlState, QStringLiteral("42501"));
    }

    void optionsGoWithTheirProduct() {
        const QString id = newProduct(m_store.id);
        QVERIFY(run("owner", "INSERT INTO product_modifiers (product_id, store_id, name) VALUES ($1, $2, 'Ít đá')",
                    {id, m_store.id}).ok);
        // The other store sees none of them; its writes find none.
        const auto asB = PgClaims::store(m_ownerB.id, m_storeB.id);
        QCOMPARE(m_db->execAs("authenticated", asB, "SELECT count(*) FROM product_modifiers WHERE product_id = $1", {id})
                     .scalar().toInt(), 0);
        QCOMPARE(m_db->execAs("authenticated", asB, "DELETE FROM product_modifiers WHERE product_id = $1", {id}).affected, 0);
        // A member without the stock module is refused loudly, not answered with no row.
        const PgResult waiterSwitches = run("waiter", "UPDATE product_modifiers SET is_active = false WHERE product_id = $1", {id});
        // The waiter belongs to the store, so the write ends in an error, while the other store's
        // delete above just affected 0 rows.
        QCOMPARE(waiterSwitches.sqlState, QStringLiteral("42501"));
        const PgResult waiterDeletes = run("waiter", "DELETE FROM product_modifiers WHERE product_id = $1", {id});
        QCOMPARE(waiterDeletes.sqlState, QStringLiteral("42501"));
        // One affected row also shows that the option outlived the delete attempts of the other
        // store and the waiter.
        QCOMPARE(run("stock", "UPDATE product_modifiers SET is_active = false WHERE product_id = $1", {id}).affected, 1);
        // The plain session removes the product, which members cannot do, and its options have to
        // disappear with it. Changing how the two tables are tied would show in the count below.
        QVERIFY(m_db->exec("DELETE FROM products WHERE id = $1", {id}).ok);
        QCOMPARE(m_db->exec("SELECT count(*) FROM product_modifiers WHERE product_id = $1", {id}).scalar().toInt(), 0);
    }

    // The statement gives a link no store id, just its two products. Both ends are therefore
    // tested in turn, and one foreign end is enough for a refusal even to the owner.
    void toppingLinks_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("topping");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("both ends in the store") << "stock" << "own" << "own" << true;
        QTest::newRow("waiter") << "waiter" << "own" << "own" << false;
        QTest::newRow("topping of another store") << "owner" << "own" << "other" << false;
        QTest::newRow("main product of another store") << "owner" << "other" << "own" << false;
    }
    void toppingLinks() {
        QFETCH(QString, who);
        QFETCH(QString, main);
        QFETCH(QString, topping);
        QFETCH(bool, allowed);
        const QString mainId = main == "own" ? newProduct(m_store.id) : m_productB;
        const QString toppingId = topping == "own" ? newProduct(m_store.id, "Trân châu") : m_productB;
        // The conflict branch writes back the same two ids, so a repeat runs as an update and not
        // as a no-op. The rights on this table must allow that update as well as the first insert.
        const QString upsert = "INSERT INTO product_topping_links (product_id, topping_id) VALUES ($1, $2) "
                               "ON CONFLICT (product_id, topping_id) DO UPDATE SET product_id = EXCLUDED.product_id, "
                               "topping_id = EXCLUDED.topping_id";
        const PgResult r = run(who, upsert, {mainId, toppingId});
        QVERIFY2(r.ok == allowed, qPrintable(r.error));
        if (!allowed) {
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
            // Stops here because no link was made; the checks below need one to read, repeat and
            // delete.
            return;
        }
        // Linking again (another device) leaves one row.
        QVERIFY(run(who, upsert, {mainId, toppingId}).ok);
        // The waiter reads the link, so seeing links needs less than making or removing them.
        QCOMPARE(run("waiter", "SELECT count(*) FROM product_topping_links WHERE product_id = $1", {mainId})
                     .scalar().toInt(), 1);
        const auto asB = PgClaims::store(m_ownerB.id, m_storeB.id);
        QCOMPARE(m_db->execAs("authenticated", asB, "SELECT count(*) FROM product_topping_links WHERE product_id = $1",
                              {mainId}).scalar().toInt(), 0);
        QCOMPARE(m_db->execAs("authenticated", asB, "DELETE FROM product_topping_links WHERE product_id = $1",
                              {mainId}).affected, 0);
        const PgResult waiterUnlinks = run("waiter", "DELETE FROM product_topping_links WHERE product_id = $1", {mainId});
        QCOMPARE(waiterUnlinks.sqlState, QStringLiteral("42501"));
        // Exactly one row goes, so the link was still there after the attempts of the other owner
        // and the waiter, and the repeat had not doubled it.
        QCOMPARE(run(who, "DELETE FROM product_topping_links WHERE product_id = $1", {mainId}).affected, 1);
    }

    void functionsAreNotForAnonymousCallers() {
        for (const char *fn : {"batch_soft_delete_products_v1", "apply_stock_delta_v1"}) {
            // Looking the function up in pg_proc gives its oid, so the test need not spell out the
            // argument types. The result is compared with a JSON false and not read through
            // toBool(), which would turn a null into false and hide a missing answer.
            const PgResult r = m_db->exec("SELECT has_function_privilege('anon', p.oid, 'EXECUTE') FROM pg_proc p "
                                          "WHERE p.proname = $1", {QString::fromLatin1(fn)});
            QCOMPARE(r.scalar(), QJsonValue(false));
        }
    }
};

// Makes a console test program with its own main(). The .moc include below supplies the
// meta-object code through which Qt Test finds the slots.
QTEST_GUILESS_MAIN(TestSqlCatalog)
#include "test_sql_catalog.moc"
