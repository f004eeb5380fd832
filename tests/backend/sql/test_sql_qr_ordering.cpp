#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <memory>

// Guest ordering by QR code: what an anonymous caller can read and write through the four guest
// functions (and nothing else), the catalogue's prices, the bounds on every input, one stored
// request per idempotency key, and the limits that stop guessing and flooding.
class TestSqlQrOrdering : public QObject {
    Q_OBJECT

    std::unique_ptr<PgTestDatabase> m_database;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    PgFixture::Account m_owner, m_cashier, m_ownerB;
    PgFixture::Store m_store, m_storeB;
    QString m_tableCode, m_counterCode, m_tableCodeB;
    QString m_pho, m_tra, m_egg, m_freeHerbs, m_unlinked, m_hidden, m_ingredient, m_productB;
    QString m_table, m_closedTable, m_tableB;
    int m_address = 0;

    static QString key() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    static QString hash() { return QString(64, QLatin1Char('a')); }
    // Each case calls from its own address, so the per-address limits of one never reach another.
    QJsonObject freshAddress() { return {{"x-forwarded-for", QStringLiteral("198.51.100.%1").arg(++m_address)}}; }

    QJsonObject guest(const QString &fn, const QJsonObject &args, const QJsonObject &headers) const {
        const PgResult r = m_db->rpcAs("anon", PgClaims::anon(), fn, args, headers);
        if (!r.ok) return {{"sql_error", r.error}};
        return r.object();
    }
    QJsonObject submit(const QString &code, const QJsonArray &items, const QJsonValue &table, const QString &k,
                       const QJsonObject &headers) const {
        return guest("submit_qr_order_v4", {{"p_channel_code", code}, {"p_items", items}, {"p_table_id", table},
                                            {"p_idempotency_key", k}, {"p_payload_hash", hash()}, {"p_ticket", QJsonValue()}},
                     headers);
    }
    static QJsonObject line(const QString &product, int qty, const QJsonArray &mods = {}, const QString &note = {}) {
        return {{"product_id", product}, {"quantity", qty}, {"modifiers_json", mods}, {"note", note}};
    }
    static QJsonObject topping(const QString &id, int qty, double forgedPrice = 1) {
        return {{"id", id}, {"quantity", qty}, {"price", forgedPrice}, {"name", "Giả"}, {"type", "topping"}};
    }
    int requestCount() const { return m_db->exec("SELECT count(*) FROM qr_requests").scalar().toInt(); }
    QString product(const QString &store, const QString &name, const QString &extra = {}, int price = 40000) const {
        return m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price%1) "
                                         "VALUES ($1, $2, $3, 12345%2) RETURNING id")
                              .arg(extra.isEmpty() ? QString() : ", " + extra.section('=', 0, 0),
                                   extra.isEmpty() ? QString() : ", " + extra.section('=', 1)),
                          {store, name, price})
            .scalar()
            .toString();
    }
    QString channel(const PgFixture::Account &who, const PgFixture::Store &store, const QString &type) const {
        const QJsonObject r = m_db->rpcAs("authenticated", PgClaims::store(who.id, store.id), "manage_qr_channel_v4",
                                          {{"p_store_id", store.id}, {"p_type", type}, {"p_is_active", true},
                                           {"p_payment_mode", QJsonValue()}})
                                  .object();
        return r.value("data").toObject().value("channel_code").toString();
    }

private Q_SLOTS:
    void initTestCase() {
        PgTestDatabase::skipUnlessServerConfigured();
        m_database = std::make_unique<PgTestDatabase>();
        QVERIFY2(m_database->isReady(), qPrintable(m_database->error()));
        m_db = std::make_unique<PgSession>(m_database->conninfo());
        QVERIFY(m_db->isOpen());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_owner = m_fx->account("Chủ quán");
        m_cashier = m_fx->account("Thu ngân");
        m_ownerB = m_fx->account("Chủ quán B");
        m_store = m_fx->store(m_owner, "Quán Phở Hà");
        m_storeB = m_fx->store(m_ownerB, "Quán Bên Cạnh");
        QVERIFY(m_store.ok() && m_storeB.ok());
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        m_pho = product(m_store.id, "Phở bò", {}, 45000);
        m_tra = product(m_store.id, "Trà đá", {}, 5000);
        m_egg = product(m_store.id, "Trứng chần", "is_topping=true", 7000);
        m_freeHerbs = product(m_store.id, "Rau thơm", "is_topping=true", 0);
        m_unlinked = product(m_store.id, "Quẩy", "is_topping=true", 3000);
        m_hidden = product(m_store.id, "Bún hết món", "is_available=false");
        m_ingredient = product(m_store.id, "Thịt bò sống", "product_type='ingredient'");
        m_productB = product(m_storeB.id, "Món quán khác");
        for (const QString &t : {m_egg, m_freeHerbs})
            QVERIFY(m_db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_pho, t}).ok);
        m_table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 5') RETURNING id", {m_store.id}).scalar().toString();
        m_closedTable = m_db->exec("INSERT INTO ban_dining_tables (store_id, name, is_active) VALUES ($1, 'Bàn cũ', false) RETURNING id",
                                   {m_store.id}).scalar().toString();
        m_tableB = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn B1') RETURNING id", {m_storeB.id}).scalar().toString();
        m_tableCode = channel(m_owner, m_store, "TABLE_SHARED");
        m_counterCode = channel(m_owner, m_store, "COUNTER_TAKEAWAY");
        m_tableCodeB = channel(m_ownerB, m_storeB, "TABLE_SHARED");
        QVERIFY(!m_tableCode.isEmpty() && !m_counterCode.isEmpty() && !m_tableCodeB.isEmpty());
    }

    void channelCodesAreRandomAndManagedByManagersOnly() {
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{24}$"));
        QVERIFY(shape.match(m_tableCode).hasMatch());
        QVERIFY(m_tableCode != m_counterCode);
        const auto manage = [this](const PgFixture::Account &who, const QString &store) {
            return m_db->rpcAs("authenticated", PgClaims::store(who.id, m_store.id), "manage_qr_channel_v4",
                               {{"p_store_id", store}, {"p_type", "COUNTER_TAKEAWAY"}, {"p_is_active", true},
                                {"p_payment_mode", "CASHIER_CONFIRM"}})
                .object();
        };
        QCOMPARE(manage(m_cashier, m_store.id).value("error_code").toString(), QString("PERMISSION_DENIED"));
        QCOMPARE(manage(m_owner, m_storeB.id).value("error_code").toString(), QString("WRONG_STORE"));
        const QJsonObject ok = manage(m_owner, m_store.id);
        QVERIFY(ok.value("success").toBool());
        QCOMPARE(ok.value("data").toObject().value("payment_mode").toString(), QString("CASHIER_CONFIRM"));
        // A change of mode keeps the printed code.
        QCOMPARE(ok.value("data").toObject().value("channel_code").toString(), m_counterCode);
        const PgResult anon = m_db->rpcAs("anon", PgClaims::anon(), "manage_qr_channel_v4",
                                          {{"p_store_id", m_store.id}, {"p_type", "TABLE_SHARED"}, {"p_is_active", false}});
        QCOMPARE(anon.sqlState, QString("42501"));
    }

    void menuShowsOnlyWhatAGuestMayOrder() {
        const QJsonObject r = guest("get_qr_menu_v4", {{"p_channel_code", m_tableCode}}, freshAddress());
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QJsonObject data = r.value("data").toObject();
        QCOMPARE(data.value("store_name").toString(), QString("Quán Phở Hà"));
        QCOMPARE(data.value("channel_type").toString(), QString("TABLE_SHARED"));
        QStringList products;
        for (const QJsonValue &p : data.value("products").toArray()) {
            products << p.toObject().value("name").toString();
            QVERIFY(!p.toObject().contains("cost_price"));
            QVERIFY(!p.toObject().contains("stock_qty"));
        }
        products.sort();
        QCOMPARE(products, (QStringList{"Phở bò", "Trà đá"}));
        QStringList toppings;
        for (const QJsonValue &t : data.value("toppings").toArray()) toppings << t.toObject().value("name").toString();
        toppings.sort();
        QCOMPARE(toppings, (QStringList{"Quẩy", "Rau thơm", "Trứng chần"}));
        QCOMPARE(data.value("topping_links").toArray().size(), 2);
        const QJsonArray tables = data.value("tables").toArray();
        QCOMPARE(tables.size(), 1);
        QCOMPARE(tables[0].toObject().value("name").toString(), QString("Bàn 5"));
        const QJsonObject counter = guest("get_qr_menu_v4", {{"p_channel_code", m_counterCode}}, freshAddress());
        QVERIFY(counter.value("data").toObject().value("tables").toArray().isEmpty());
        QVERIFY(!QJsonDocument(r).toJson().contains("Món quán khác"));
    }

    void lockedIsAnsweredBeforeDisabled() {
        const PgFixture::Account owner = m_fx->account("Chủ quán khoá");
        const PgFixture::Store store = m_fx->store(owner, "Quán bị khoá");
        const QString code = channel(owner, store, "TABLE_SHARED");
        m_db->exec("UPDATE qr_channels SET is_active = false WHERE channel_code = $1", {code});
        QCOMPARE(guest("get_qr_menu_v4", {{"p_channel_code", code}}, freshAddress()).value("error_code").toString(),
                 QString("CHANNEL_DISABLED"));
        const QJsonObject info = guest("get_qr_channel_info_v4", {{"p_channel_code", code}}, freshAddress());
        QCOMPARE(info.value("data").toObject().value("is_active"), QJsonValue(false));
        m_db->exec("UPDATE qr_channels SET locked_at = now() WHERE channel_code = $1", {code});
        QCOMPARE(guest("get_qr_menu_v4", {{"p_channel_code", code}}, freshAddress()).value("error_code").toString(),
                 QString("CHANNEL_LOCKED"));
        QCOMPARE(guest("get_qr_channel_info_v4", {{"p_channel_code", code}}, freshAddress()).value("error_code").toString(),
                 QString("CHANNEL_LOCKED"));
    }

    void everyLineIsPricedFromTheCatalogue() {
        const QJsonArray items{line(m_pho, 3, {topping(m_egg, 2, 1), topping(m_freeHerbs, 1, 99999)}, "  ít hành  "),
                               line(m_tra, 1)};
        const QJsonObject r = submit(m_tableCode, items, m_table, key(), freshAddress());
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QJsonObject data = r.value("data").toObject();
        // (45000 + 2 × 7000 + 0) × 3 + 5000
        QCOMPARE(data.value("total_amount").toDouble(), 182000.0);
        QCOMPARE(data.value("table_name").toString(), QString("Bàn 5"));
        QCOMPARE(data.value("tracking_token").toString().size(), 43);
        const QJsonArray lines = m_db->exec("SELECT jsonb_agg(i ORDER BY sort_order) FROM qr_request_items i "
                                            "WHERE request_id = $1", {data.value("request_id").toString()})
                                     .scalar()
                                     .toArray();
        QCOMPARE(lines.size(), 2);
        const QJsonObject pho = lines[0].toObject().value("product_id") == QJsonValue(m_pho) ? lines[0].toObject()
                                                                                            : lines[1].toObject();
        QCOMPARE(pho.value("product_name").toString(), QString("Phở bò"));
        QCOMPARE(pho.value("unit_price").toDouble(), 59000.0);
        QCOMPARE(pho.value("subtotal").toDouble(), 177000.0);
        QCOMPARE(pho.value("note").toString(), QString("ít hành"));
        QStringList mods;
        for (const QJsonValue &m : pho.value("modifiers_json").toArray())
            mods << QStringLiteral("%1=%2x%3").arg(m.toObject().value("name").toString())
                        .arg(m.toObject().value("price").toDouble())
                        .arg(m.toObject().value("quantity").toInt());
        mods.sort();
        QCOMPARE(mods, (QStringList{"Rau thơm=0x1", "Trứng chần=7000x2"}));
    }

    void refusedContentWritesNothing_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("code");
        QTest::newRow("another store's table") << "tableB" << "TABLE_NOT_FOUND";
        QTest::newRow("a closed table") << "closedTable" << "TABLE_NOT_FOUND";
        QTest::newRow("no table on a table channel") << "noTable" << "TABLE_REQUIRED";
        QTest::newRow("another store's product") << "productB" << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a product not served") << "hidden" << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("an ingredient") << "ingredient" << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a topping ordered as a dish") << "toppingAsDish" << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a 301-character note") << "longNote" << "INVALID_ITEMS";
        QTest::newRow("a 300-character note is fine") << "note300" << "";
        QTest::newRow("a tab in the note") << "tabNote" << "INVALID_ITEMS";
        QTest::newRow("line breaks in the note are fine") << "breakNote" << "";
        QTest::newRow("quantity 100") << "qty100" << "INVALID_ITEMS";
        QTest::newRow("quantity 0") << "qty0" << "INVALID_ITEMS";
        QTest::newRow("quantity 2.5") << "qtyHalf" << "INVALID_ITEMS";
        QTest::newRow("quantity as text") << "qtyText" << "INVALID_ITEMS";
        QTest::newRow("an unlinked topping") << "unlinked" << "INVALID_ITEMS";
        QTest::newRow("another store's product as topping") << "foreignTopping" << "INVALID_ITEMS";
        QTest::newRow("topping count 100") << "toppingQty" << "INVALID_ITEMS";
        QTest::newRow("21 toppings") << "manyToppings" << "INVALID_ITEMS";
        QTest::newRow("no lines") << "empty" << "INVALID_ITEMS";
        QTest::newRow("51 lines") << "manyLines" << "INVALID_ITEMS";
        QTest::newRow("a key that is not a UUID") << "badKey" << "INVALID_ITEMS";
        QTest::newRow("a code of the wrong shape") << "badCode" << "INVALID_QR";
    }
    void refusedContentWritesNothing() {
        QFETCH(QString, which);
        QFETCH(QString, code);
        QJsonArray items{line(m_pho, 1)};
        QJsonValue table = m_table;
        QString k = key();
        QString channelCode = m_tableCode;
        if (which == "tableB") table = m_tableB;
        else if (which == "closedTable") table = m_closedTable;
        else if (which == "noTable") table = QJsonValue();
        else if (which == "productB") items = {line(m_productB, 1)};
        else if (which == "hidden") items = {line(m_hidden, 1)};
        else if (which == "ingredient") items = {line(m_ingredient, 1)};
        else if (which == "toppingAsDish") items = {line(m_egg, 1)};
        else if (which == "longNote") items = {line(m_pho, 1, {}, QString(301, QChar(0x1ea1)))};
        else if (which == "note300") items = {line(m_pho, 1, {}, QString(300, QChar(0x1ea1)))};
        else if (which == "tabNote") items = {line(m_pho, 1, {}, "ít\thành")};
        else if (which == "breakNote") items = {line(m_pho, 1, {}, "ít hành\nkhông mì chính")};
        else if (which == "qty100") items = {line(m_pho, 100)};
        else if (which == "qty0") items = {line(m_pho, 0)};
        else if (which == "qtyHalf") items = {QJsonObject{{"product_id", m_pho}, {"quantity", 2.5}}};
        else if (which == "qtyText") items = {QJsonObject{{"product_id", m_pho}, {"quantity", "3"}}};
        else if (which == "unlinked") items = {line(m_pho, 1, {topping(m_unlinked, 1)})};
        else if (which == "foreignTopping") items = {line(m_pho, 1, {topping(m_productB, 1)})};
        else if (which == "toppingQty") items = {line(m_pho, 1, {topping(m_egg, 100)})};
        else if (which == "manyToppings") {
            QJsonArray mods;
            for (int i = 0; i < 21; ++i) mods.append(topping(m_egg, 1));
            items = {line(m_pho, 1, mods)};
        } else if (which == "empty") items = {};
        else if (which == "manyLines") {
            items = {};
            for (int i = 0; i < 51; ++i) items.append(line(m_tra, 1));
        } else if (which == "badKey") k = "khoa-1";
        else if (which == "badCode") channelCode = "ab.cd";
        const int before = requestCount();
        const QJsonObject r = submit(channelCode, items, table, k, freshAddress());
        if (code.isEmpty()) {
            QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
            QCOMPARE(requestCount(), before + 1);
        } else {
            QCOMPARE(r.value("error_code").toString(), code);
            QCOMPARE(requestCount(), before);
        }
    }

    void invalidItemsMessage() {
        const QJsonObject r = submit(m_tableCode, {line(m_pho, 100)}, m_table, key(), freshAddress());
        QCOMPARE(r.value("message").toString(),
                 QString("Có món hoặc số lượng không hợp lệ (tối đa 99 mỗi món). Vui lòng kiểm tra lại."));
    }

    void oneRequestPerKey() {
        const QJsonObject address = freshAddress();
        const QString k = key();
        const QJsonArray items{line(m_pho, 2, {topping(m_egg, 1)}), line(m_tra, 1)};
        const int before = requestCount();
        const QJsonObject first = submit(m_tableCode, items, m_table, k, address);
        QVERIFY(first.value("success").toBool());
        // The same content in another order of lines and toppings, the note padded: the same order.
        const QJsonArray reordered{line(m_tra, 1, {}, "  "), line(m_pho, 2, {topping(m_egg, 1, 123)})};
        const QJsonObject again = submit(m_tableCode, reordered, m_table, k.toUpper(), address);
        QVERIFY2(again.value("success").toBool(), QJsonDocument(again).toJson().constData());
        QCOMPARE(again.value("data").toObject().value("tracking_token"), first.value("data").toObject().value("tracking_token"));
        QCOMPARE(again.value("data").toObject().value("request_id"), first.value("data").toObject().value("request_id"));
        QCOMPARE(requestCount(), before + 1);
        // Other content under the key is refused, and so is another table.
        QCOMPARE(submit(m_tableCode, {line(m_pho, 3)}, m_table, k, address).value("error_code").toString(),
                 QString("IDEMPOTENCY_CONFLICT"));
        // The same key on another channel is another order.
        const QJsonObject counter = submit(m_counterCode, items, QJsonValue(), k, address);
        QVERIFY(counter.value("success").toBool());
        QCOMPARE(requestCount(), before + 2);
        // A replay is answered even when the channel was closed and the address is over its limit.
        m_db->exec("UPDATE qr_channels SET is_active = false WHERE channel_code = $1", {m_counterCode});
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 0 WHERE bucket = 'qr_submit_ip'");
        const QJsonObject replay = submit(m_counterCode, items, QJsonValue(), k, address);
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 10 WHERE bucket = 'qr_submit_ip'");
        m_db->exec("UPDATE qr_channels SET is_active = true WHERE channel_code = $1", {m_counterCode});
        QVERIFY2(replay.value("success").toBool(), QJsonDocument(replay).toJson().constData());
        QCOMPARE(replay.value("data").toObject().value("pickup_code"), counter.value("data").toObject().value("pickup_code"));
        QCOMPARE(requestCount(), before + 2);
    }

    void counterPickupCodesCount() {
        const QString a = submit(m_counterCode, {line(m_tra, 1)}, QJsonValue(), key(), freshAddress())
                              .value("data").toObject().value("pickup_code").toString();
        const QString b = submit(m_counterCode, {line(m_tra, 1)}, QJsonValue(), key(), freshAddress())
                              .value("data").toObject().value("pickup_code").toString();
        static const QRegularExpression shape(QStringLiteral("^Q[0-9]{2,}$"));
        QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
        QCOMPARE(b.mid(1).toInt(), a.mid(1).toInt() + 1);
    }

    void guessedCodesAreLimitedPerAddress() {
        const QJsonObject address = freshAddress();
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 3 WHERE bucket = 'qr_unknown_ip'");
        QStringList codes;
        for (int i = 0; i < 5; ++i)
            codes << guest("get_qr_menu_v4", {{"p_channel_code", QStringLiteral("doan%1").arg(i)}}, address)
                         .value("error_code").toString();
        QCOMPARE(codes, (QStringList{"INVALID_QR", "INVALID_QR", "INVALID_QR", "RATE_LIMITED", "RATE_LIMITED"}));
        // Once over the limit even the right code answers nothing of the store there.
        const QJsonObject blocked = guest("get_qr_menu_v4", {{"p_channel_code", m_tableCode}}, address);
        QCOMPARE(blocked.value("error_code").toString(), QString("RATE_LIMITED"));
        QVERIFY(!blocked.contains("data"));
        QCOMPARE(submit(m_tableCode, {line(m_pho, 1)}, m_table, key(), address).value("error_code").toString(),
                 QString("RATE_LIMITED"));
        QVERIFY(guest("get_qr_menu_v4", {{"p_channel_code", m_tableCode}}, freshAddress()).value("success").toBool());
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 20 WHERE bucket = 'qr_unknown_ip'");
    }

    void aFloodLocksOnlyThatChannel() {
        const PgFixture::Account owner = m_fx->account("Chủ quán bị phá");
        const PgFixture::Store store = m_fx->store(owner, "Quán bị phá");
        const QString code = channel(owner, store, "COUNTER_TAKEAWAY");
        const QString dish = product(store.id, "Bánh mì", {}, 20000);
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 2 WHERE bucket = 'qr_submit'");
        QStringList answers;
        for (int i = 0; i < 6; ++i) {
            const QJsonObject r = submit(code, {line(dish, 1)}, QJsonValue(), key(), freshAddress());
            answers << (r.value("success").toBool() ? QStringLiteral("ok") : r.value("error_code").toString());
        }
        QCOMPARE(answers, (QStringList{"ok", "ok", "RATE_LIMITED", "RATE_LIMITED", "RATE_LIMITED", "RATE_LIMITED"}));
        const QJsonObject locked = m_db->exec("SELECT to_jsonb(c) FROM qr_channels c WHERE channel_code = $1", {code}).object();
        QVERIFY(!locked.value("locked_at").isNull());
        QCOMPARE(locked.value("locked_reason").toString(), QString("RATE_LIMIT_ABUSE"));
        QCOMPARE(guest("get_qr_menu_v4", {{"p_channel_code", code}}, freshAddress()).value("error_code").toString(),
                 QString("CHANNEL_LOCKED"));
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 30 WHERE bucket = 'qr_submit'");
        // The neighbour keeps taking orders.
        QVERIFY(m_db->exec("SELECT locked_at IS NULL FROM qr_channels WHERE channel_code = $1", {m_tableCodeB}).scalar().toBool());
        const QJsonObject neighbour = submit(m_tableCodeB, {line(m_productB, 1)}, m_tableB, key(), freshAddress());
        QVERIFY2(neighbour.value("success").toBool(), QJsonDocument(neighbour).toJson().constData());
    }

    void anonymousCannotReadTheTables_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("qr_requests") << "qr_requests";
        QTest::newRow("qr_request_items") << "qr_request_items";
        QTest::newRow("qr_channels") << "qr_channels";
        QTest::newRow("products") << "products";
        QTest::newRow("stores") << "stores";
    }
    void anonymousCannotReadTheTables() {
        QFETCH(QString, table);
        const PgResult r = m_db->execAs("anon", PgClaims::anon(), QStringLiteral("SELECT count(*) FROM public.%1").arg(table));
        QVERIFY2(!r.ok || r.scalar().toInt() == 0, qPrintable(table));
    }

    void membersReadTheirStoreOnly() {
        submit(m_tableCode, {line(m_pho, 1)}, m_table, key(), freshAddress());
        const auto visible = [this](const PgFixture::Account &who, const PgFixture::Store &store) {
            return m_db->execAs("authenticated", PgClaims::store(who.id, store.id),
                                "SELECT count(*) FILTER (WHERE store_id <> $1) AS foreign_rows, count(*) AS all_rows "
                                "FROM qr_requests", {store.id}).rows.first().toObject();
        };
        const QJsonObject mine = visible(m_cashier, m_store);
        QVERIFY(mine.value("all_rows").toInt() > 0);
        QCOMPARE(mine.value("foreign_rows").toInt(), 0);
        QCOMPARE(m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id),
                              "UPDATE qr_requests SET total_amount = 1").sqlState, QString("42501"));
    }

    void trackingShowsOnlyThatRequest() {
        const QJsonObject sent = submit(m_tableCode, {line(m_pho, 2, {topping(m_egg, 1)}, "ít bánh")}, m_table, key(), freshAddress());
        const QString token = sent.value("data").toObject().value("tracking_token").toString();
        const QJsonObject r = guest("get_qr_request_status_v4", {{"p_tracking_token", token}}, freshAddress());
        QVERIFY(r.value("success").toBool());
        const QJsonObject data = r.value("data").toObject();
        QCOMPARE(data.value("status").toString(), QString("submitted"));
        QCOMPARE(data.value("payment_status").toString(), QString("unpaid"));
        QCOMPARE(data.value("table_name").toString(), QString("Bàn 5"));
        QCOMPARE(data.value("total_amount").toDouble(), 104000.0);
        QCOMPARE(data.value("items").toArray().size(), 1);
        QCOMPARE(data.value("items").toArray()[0].toObject().value("note").toString(), QString("ít bánh"));
        for (const char *hidden : {"claimed_by", "store_id", "channel_id", "tracking_token", "idempotency_key"})
            QVERIFY2(!data.contains(QLatin1String(hidden)), hidden);
        const QString wrong = QString(token).replace(0, 1, token.startsWith('A') ? "B" : "A");
        QCOMPARE(guest("get_qr_request_status_v4", {{"p_tracking_token", wrong}}, freshAddress()).value("error_code").toString(),
                 QString("INVALID_STATE"));
        // Nobody took it in time.
        m_db->exec("UPDATE qr_requests SET expires_at = now() - interval '1 second' WHERE tracking_token = $1", {token});
        QCOMPARE(guest("get_qr_request_status_v4", {{"p_tracking_token", token}}, freshAddress())
                     .value("data").toObject().value("status").toString(),
                 QString("expired"));
    }

    void ticketIsCheckedWhenTheChannelNeedsOne() {
        const PgFixture::Account owner = m_fx->account("Chủ quán xác minh");
        const PgFixture::Store store = m_fx->store(owner, "Quán xác minh");
        const QString code = channel(owner, store, "COUNTER_TAKEAWAY");
        const QString dish = product(store.id, "Cơm gà", {}, 35000);
        m_db->exec("UPDATE qr_channels SET require_ticket = true WHERE channel_code = $1", {code});
        const QString k = key();
        const auto send = [&](const QJsonValue &ticket) {
            return guest("submit_qr_order_v4", {{"p_channel_code", code}, {"p_items", QJsonArray{line(dish, 1)}},
                                                {"p_table_id", QJsonValue()}, {"p_idempotency_key", k},
                                                {"p_payload_hash", hash()}, {"p_ticket", ticket}},
                         freshAddress());
        };
        QCOMPARE(send(QJsonValue()).value("error_code").toString(), QString("TICKET_INVALID"));
        const qint64 expiry = m_db->exec("SELECT extract(epoch FROM now())::bigint + 300").scalar().toVariant().toLongLong();
        const QString forged = QStringLiteral("%1.%2").arg(expiry).arg(QString(64, QLatin1Char('0')));
        QCOMPARE(send(forged).value("error_code").toString(), QString("TICKET_INVALID"));
        const QString good = m_db->exec("SELECT $1 || '.' || encode(extensions.hmac(convert_to($2 || ':' || $3 || ':' || $1, 'UTF8'), "
                                        "(SELECT key FROM app_private.qr_ticket_key), 'sha256'), 'hex')",
                                        {QString::number(expiry), code, k})
                                 .scalar()
                                 .toString();
        QVERIFY2(send(good).value("success").toBool(), qPrintable(good));
    }
};

QTEST_APPLESS_MAIN(TestSqlQrOrdering)
#include "test_sql_qr_ordering.moc"
