/*
 * Plays the guest of a shop with QR codes against a PostgreSQL sandbox: reads the menu, submits
 * orders and follows them as the anon role, then checks replies and stored rows. Most orders go
 * through m_shop.submit(), the reading functions through guest(), with headers from freshAddress()
 * that decide whether calls share an address in the rate counters. The shop and the limits in
 * app_private.qr_limits are shared, so a test that lowers a limit or closes a shared channel puts
 * it back for those that follow. Tests that get a channel locked open a store of their own.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_qr_shop.h"
#include "tests/support/pg/pg_sandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

// Guest ordering by QR code: what an anonymous caller can read and write through the four guest
// functions (and nothing else), the catalogue's prices, the bounds on every input, one stored
// request per idempotency key, and the limits that stop guessing and flooding.
class TestSqlQrOrdering : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // The pointers and m_shop are built from parts of m_pg, so m_pg has to stay declared first:
    // members are initialised in the order of declaration.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    PgQrShop m_shop{m_pg.db, m_pg.fx};
    PgFixture::Account m_cashier;
    // Products added to the shop's own set, one for each reason to accept or refuse: a free linked
    // topping, a topping without a link, a dish that is not available and an ingredient.
    QString m_freeHerbs, m_unlinked, m_hidden, m_ingredient;

    // A fixed 64-character value for p_payload_hash, the same on each attempt, so that the ticket
    // test varies nothing but the ticket.
    static QString hash() { return QString(64, QLatin1Char('a')); }

    // An SQL error comes back as an object with sql_error and no success or error_code. Checks on
    // those two then fail, and the tests that print the whole reply show the database's message.
    QJsonObject guest(const QString &fn, const QJsonObject &args, const QJsonObject &headers) const {
        const PgResult r = m_db->rpcAs("anon", PgClaims::anon(), fn, args, headers);
        if (!r.ok) return {{"sql_error", r.error}};
        return r.object();
    }
    // Price, name and type are what a dishonest device might send. The tests expect the
    // catalogue's name and price instead, so these values must not turn up in a stored request.
    static QJsonObject topping(const QString &id, int qty, double forgedPrice = 1) {
        return {{"id", id}, {"quantity", qty}, {"price", forgedPrice}, {"name", "Giả"}, {"type", "topping"}};
    }
    // Counts the requests of every store, so tests compare it with a value taken just before and
    // not with a fixed number.
    int requestCount() const { return m_db->exec("SELECT count(*) FROM qr_requests").scalar().toInt(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        // The shop has to be built first: the member and the products below need its store id, and
        // the topping link needs its phở.
        QVERIFY(m_shop.build());
        m_cashier = m_fx->account("Thu ngân");
        QVERIFY(m_fx->addMember(m_shop.store, m_cashier, "Thu ngân"));
        const QString store = m_shop.store.id;
        m_freeHerbs = m_shop.product(store, "Rau thơm", 0, "is_topping", "true");
        // No row in product_topping_links names this topping, so the menu lists it but an order
        // that puts it on the phở is refused.
        m_unlinked = m_shop.product(store, "Quẩy", 3000, "is_topping", "true");
        m_hidden = m_shop.product(store, "Bún hết món", 40000, "is_available", "false");
        // The inner quotes belong to the argument because it is an SQL text literal; the true and
        // false above need none.
        m_ingredient = m_shop.product(store, "Thịt bò sống", 40000, "product_type", "'ingredient'");
        // Together with the egg that the shop already links to its phở this makes two links, the
        // number the menu test expects.
        QVERIFY(m_db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_shop.pho, m_freeHerbs}).ok);
    }

    void channelCodesAreRandomAndManagedByManagersOnly() {
        // 24 characters of the URL-safe Base64 alphabet, so a code can stand in a link without
        // escaping.
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{24}$"));
        QVERIFY(shape.match(m_shop.tableCode).hasMatch());
        QVERIFY(m_shop.tableCode != m_shop.counterCode);
        // The claims name m_shop.store whatever `store` is. Passing storeB therefore makes
        // argument and claims disagree, and that gives WRONG_STORE even to an owner.
        const auto manage = [this](const PgFixture::Account &who, const QString &store) {
            return m_db
                ->rpcAs("authenticated", PgClaims::store(who.id, m_shop.store.id), "manage_qr_channel_v4",
                        {{"p_store_id", store},
                         {"p_type", "COUNTER_TAKEAWAY"},
                         {"p_is_active", true},
                         {"p_payment_mode", "CASHIER_CONFIRM"}})
                .object();
        };
        // The cashier belongs to the store and is refused all the same: membership is not enough
        // to manage channels.
        QCOMPARE(manage(m_cashier, m_shop.store.id).value("error_code").toString(), QString("PERMISSION_DENIED"));
        QCOMPARE(manage(m_shop.owner, m_shop.storeB.id).value("error_code").toString(), QString("WRONG_STORE"));
        const QJsonObject ok = manage(m_shop.owner, m_shop.store.id);
        QVERIFY(ok.value("success").toBool());
        QCOMPARE(ok.value("data").toObject().value("payment_mode").toString(), QString("CASHIER_CONFIRM"));
        // A change of mode keeps the printed code.
        QCOMPARE(ok.value("data").toObject().value("channel_code").toString(), m_shop.counterCode);
        // An anonymous caller gets no JSON reply with an error_code but the SQL error 42501,
        // insufficient privilege.
        const PgResult anon =
            m_db->rpcAs("anon", PgClaims::anon(), "manage_qr_channel_v4",
                        {{"p_store_id", m_shop.store.id}, {"p_type", "TABLE_SHARED"}, {"p_is_active", false}});
        QCOMPARE(anon.sqlState, QString("42501"));
    }

    void menuShowsOnlyWhatAGuestMayOrder() {
        const QJsonObject r = guest("get_qr_menu_v4", {{"p_channel_code", m_shop.tableCode}}, m_shop.freshAddress());
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QJsonObject data = r.value("data").toObject();
        QCOMPARE(data.value("store_name").toString(), QString("Quán Phở Hà"));
        QCOMPARE(data.value("channel_type").toString(), QString("TABLE_SHARED"));
        // Names are collected and sorted before comparing, so the order in which the server lists
        // them is not part of the test.
        QStringList products;
        for (const QJsonValue &p : data.value("products").toArray()) {
            products << p.toObject().value("name").toString();
            // Checked by key and not by value: a cost or stock figure must be absent altogether,
            // since a null would still show a guest that the field exists.
            QVERIFY(!p.toObject().contains("cost_price"));
            QVERIFY(!p.toObject().contains("stock_qty"));
        }
        products.sort();
        // The unavailable dish, the ingredient and the toppings were added to the same store, so
        // their absence here is the filter at work.
        QCOMPARE(products, (QStringList{"Phở bò", "Trà đá"}));
        QStringList toppings;
        for (const QJsonValue &t : data.value("toppings").toArray()) toppings << t.toObject().value("name").toString();
        toppings.sort();
        // "Quẩy" is listed although no dish offers it. Which topping goes with which dish is told
        // by topping_links.
        QCOMPARE(toppings, (QStringList{"Quẩy", "Rau thơm", "Trứng chần"}));
        QCOMPARE(data.value("topping_links").toArray().size(), 2);
        QStringList tables;  // the closed "Bàn cũ" is not offered
        for (const QJsonValue &t : data.value("tables").toArray()) tables << t.toObject().value("name").toString();
        tables.sort();
        QCOMPARE(tables, (QStringList{"Bàn 5", "Bàn 7"}));
        // A takeaway counter has no tables to choose from, so its list is empty although the store
        // has open ones.
        const QJsonObject counter =
            guest("get_qr_menu_v4", {{"p_channel_code", m_shop.counterCode}}, m_shop.freshAddress());
        QVERIFY(counter.value("data").toObject().value("tables").toArray().isEmpty());
        // Searches the whole serialised reply, so the other store's dish would be found in
        // whichever field it appeared.
        QVERIFY(!QJsonDocument(r).toJson().contains("Món quán khác"));
    }

    // Uses a store of its own because the channel ends up closed and locked. While it is merely
    // disabled the menu is refused but the channel info still answers; once locked, both functions
    // refuse.
    void lockedIsAnsweredBeforeDisabled() {
        const PgFixture::Account owner = m_fx->account("Chủ quán khoá");
        const PgFixture::Store store = m_fx->store(owner, "Quán bị khoá");
        const QString code = m_shop.channel(owner, store.id, "TABLE_SHARED");
        m_db->exec("UPDATE qr_channels SET is_active = false WHERE channel_code = $1", {code});
        QCOMPARE(
            guest("get_qr_menu_v4", {{"p_channel_code", code}}, m_shop.freshAddress()).value("error_code").toString(),
            QString("CHANNEL_DISABLED"));
        const QJsonObject info = guest("get_qr_channel_info_v4", {{"p_channel_code", code}}, m_shop.freshAddress());
        // Compared with a JSON false, because toBool() would also turn a missing field into false.
        QCOMPARE(info.value("data").toObject().value("is_active"), QJsonValue(false));
        // is_active is still false at this point, so both conditions hold at once and the answer
        // shows which one is tested first.
        m_db->exec("UPDATE qr_channels SET locked_at = now() WHERE channel_code = $1", {code});
        QCOMPARE(
            guest("get_qr_menu_v4", {{"p_channel_code", code}}, m_shop.freshAddress()).value("error_code").toString(),
            QString("CHANNEL_LOCKED"));
        QCOMPARE(guest("get_qr_channel_info_v4", {{"p_channel_code", code}}, m_shop.freshAddress())
                     .value("error_code")
                     .toString(),
                 QString("CHANNEL_LOCKED"));
    }

    void everyLineIsPricedFromTheCatalogue() {
        // The egg claims a price of 1 and the herbs 99999, and the note is padded with blanks.
        // None of this may reach the stored line.
        const QJsonArray items{
            PgQrShop::line(m_shop.pho, 3, {topping(m_shop.egg, 2, 1), topping(m_freeHerbs, 1, 99999)}, "  ít hành  "),
            PgQrShop::line(m_shop.tra, 1)};
        const QJsonObject r =
            m_shop.submit(m_shop.tableCode, items, m_shop.table, PgQrShop::key(), m_shop.freshAddress());
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QJsonObject data = r.value("data").toObject();
        // (45000 + 2 × 7000 + 0) × 3 + 5000
        QCOMPARE(data.value("total_amount").toDouble(), 182000.0);
        QCOMPARE(data.value("table_name").toString(), QString("Bàn 5"));
        QCOMPARE(data.value("tracking_token").toString().size(), 43);
        // The stored lines are read back from the table, because the prices and notes kept there
        // are what the shop works from, whatever the reply says.
        const QJsonArray lines = m_db->exec(
                                         "SELECT jsonb_agg(i ORDER BY sort_order) FROM qr_request_items i "
                                         "WHERE request_id = $1",
                                         {data.value("request_id").toString()})
                                     .scalar()
                                     .toArray();
        QCOMPARE(lines.size(), 2);
        // Picks the phở by product id, so the test holds whichever of the two lines is stored
        // first.
        const QJsonObject pho = lines[0].toObject().value("product_id") == QJsonValue(m_shop.pho) ? lines[0].toObject()
                                                                                                  : lines[1].toObject();
        QCOMPARE(pho.value("product_name").toString(), QString("Phở bò"));
        // The unit price includes the toppings of one portion: 45000 + 2 × 7000 + 1 × 0 = 59000,
        // and 3 × 59000 = 177000.
        QCOMPARE(pho.value("unit_price").toDouble(), 59000.0);
        QCOMPARE(pho.value("subtotal").toDouble(), 177000.0);
        QCOMPARE(pho.value("note").toString(), QString("ít hành"));
        QStringList mods;
        for (const QJsonValue &m : pho.value("modifiers_json").toArray())
            mods << QStringLiteral("%1=%2x%3")
                        .arg(m.toObject().value("name").toString())
                        .arg(m.toObject().value("price").toDouble())
                        .arg(m.toObject().value("quantity").toInt());
        mods.sort();
        // Names and prices come from the catalogue, not from topping(). The egg's quantity stays
        // 2, the count for one portion, and is not multiplied by the 3 portions.
        QCOMPARE(mods, (QStringList{"Rau thơm=0x1", "Trứng chần=7000x2"}));
    }

    // An empty code marks a row that must be accepted. Such rows sit next to a refused neighbour
    // and show on which side of the bound the content lies.
    void refusedContentWritesNothing_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("code");
        QTest::newRow("another store's table") << "tableB"
                                               << "TABLE_NOT_FOUND";
        QTest::newRow("a closed table") << "closedTable"
                                        << "TABLE_NOT_FOUND";
        QTest::newRow("no table on a table channel") << "noTable"
                                                     << "TABLE_REQUIRED";
        // A foreign, an unavailable and a raw product, and a topping ordered as a dish, share one
        // code, so the reply does not tell a guest which of these it was.
        QTest::newRow("another store's product") << "productB"
                                                 << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a product not served") << "hidden"
                                              << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("an ingredient") << "ingredient"
                                       << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a topping ordered as a dish") << "toppingAsDish"
                                                     << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a 301-character note") << "longNote"
                                              << "INVALID_ITEMS";
        // The note repeats a letter that takes three bytes in UTF-8, so 300 of them are 900 bytes:
        // the bound counts characters, not bytes.
        QTest::newRow("a 300-character note is fine") << "note300"
                                                      << "";
        QTest::newRow("a tab in the note") << "tabNote"
                                           << "INVALID_ITEMS";
        // A line break is a control character like the tab above, yet it is allowed, as a guest
        // may write a note of several lines.
        QTest::newRow("line breaks in the note are fine") << "breakNote"
                                                          << "";
        // 99 is the largest quantity the refusal message names, so 100 is the first one above it.
        QTest::newRow("quantity 100") << "qty100"
                                      << "INVALID_ITEMS";
        QTest::newRow("quantity 0") << "qty0"
                                    << "INVALID_ITEMS";
        // This row and the next are sent as hand-written objects, one with a fraction and one with
        // the string "3". Neither may be rounded or converted into a quantity.
        QTest::newRow("quantity 2.5") << "qtyHalf"
                                      << "INVALID_ITEMS";
        QTest::newRow("quantity as text") << "qtyText"
                                          << "INVALID_ITEMS";
        QTest::newRow("an unlinked topping") << "unlinked"
                                             << "INVALID_ITEMS";
        QTest::newRow("another store's product as topping") << "foreignTopping"
                                                            << "INVALID_ITEMS";
        QTest::newRow("topping count 100") << "toppingQty"
                                           << "INVALID_ITEMS";
        // The same linked egg 21 times with quantity 1, so product and counts are fine and the
        // number of entries is what gets refused.
        QTest::newRow("21 toppings") << "manyToppings"
                                     << "INVALID_ITEMS";
        QTest::newRow("no lines") << "empty"
                                  << "INVALID_ITEMS";
        QTest::newRow("51 lines") << "manyLines"
                                  << "INVALID_ITEMS";
        QTest::newRow("a key that is not a UUID") << "badKey"
                                                  << "INVALID_ITEMS";
        // The dot lies outside the alphabet that channelCodesAreRandomAndManagedByManagersOnly
        // expects of a code.
        QTest::newRow("a code of the wrong shape") << "badCode"
                                                   << "INVALID_QR";
    }
    void refusedContentWritesNothing() {
        QFETCH(QString, which);
        QFETCH(QString, code);
        // Starts from a request that would be accepted; the chain below changes one part of it, so
        // the expected code can be put down to that part.
        QJsonArray items{PgQrShop::line(m_shop.pho, 1)};
        QJsonValue table = m_shop.table;
        QString k = PgQrShop::key();
        QString channelCode = m_shop.tableCode;
        if (which == "tableB")
            table = m_shop.tableB;
        else if (which == "closedTable")
            table = m_shop.closedTable;
        else if (which == "noTable")
            table = QJsonValue();
        else if (which == "productB")
            items = {PgQrShop::line(m_shop.productB, 1)};
        else if (which == "hidden")
            items = {PgQrShop::line(m_hidden, 1)};
        else if (which == "ingredient")
            items = {PgQrShop::line(m_ingredient, 1)};
        else if (which == "toppingAsDish")
            items = {PgQrShop::line(m_shop.egg, 1)};
        else if (which == "longNote")
            items = {PgQrShop::line(m_shop.pho, 1, {}, QString(301, QChar(0x1ea1)))};
        else if (which == "note300")
            items = {PgQrShop::line(m_shop.pho, 1, {}, QString(300, QChar(0x1ea1)))};
        else if (which == "tabNote")
            items = {PgQrShop::line(m_shop.pho, 1, {}, "ít\thành")};
        else if (which == "breakNote")
            items = {PgQrShop::line(m_shop.pho, 1, {}, "ít hành\nkhông mì chính")};
        else if (which == "qty100")
            items = {PgQrShop::line(m_shop.pho, 100)};
        else if (which == "qty0")
            items = {PgQrShop::line(m_shop.pho, 0)};
        else if (which == "qtyHalf")
            items = {QJsonObject{{"product_id", m_shop.pho}, {"quantity", 2.5}}};
        else if (which == "qtyText")
            items = {QJsonObject{{"product_id", m_shop.pho}, {"quantity", "3"}}};
        else if (which == "unlinked")
            items = {PgQrShop::line(m_shop.pho, 1, {topping(m_unlinked, 1)})};
        else if (which == "foreignTopping")
            items = {PgQrShop::line(m_shop.pho, 1, {topping(m_shop.productB, 1)})};
        else if (which == "toppingQty")
            items = {PgQrShop::line(m_shop.pho, 1, {topping(m_shop.egg, 100)})};
        else if (which == "manyToppings") {
            QJsonArray mods;
            for (int i = 0; i < 21; ++i) mods.append(topping(m_shop.egg, 1));
            items = {PgQrShop::line(m_shop.pho, 1, mods)};
        } else if (which == "empty")
            items = {};
        else if (which == "manyLines") {
            // Emptied first, so that the loop gives exactly 51 lines without the phở from above.
            items = {};
            for (int i = 0; i < 51; ++i) items.append(PgQrShop::line(m_shop.tra, 1));
        } else if (which == "badKey")
            k = "khoa-1";
        else if (which == "badCode")
            channelCode = "ab.cd";
        const int before = requestCount();
        // A fresh address per row keeps the many submissions from adding up to the limit of a
        // single address.
        const QJsonObject r = m_shop.submit(channelCode, items, table, k, m_shop.freshAddress());
        if (code.isEmpty()) {
            QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
            // The accepted rows must add exactly one request, which also proves that
            // requestCount() notices a write.
            QCOMPARE(requestCount(), before + 1);
        } else {
            QCOMPARE(r.value("error_code").toString(), code);
            QCOMPARE(requestCount(), before);
        }
    }

    // INVALID_ITEMS covers many causes, so the text shown to the guest has to name the likely one,
    // the bound of 99. The exact wording is compared.
    void invalidItemsMessage() {
        const QJsonObject r = m_shop.submit(m_shop.tableCode, {PgQrShop::line(m_shop.pho, 100)}, m_shop.table,
                                            PgQrShop::key(), m_shop.freshAddress());
        QCOMPARE(r.value("message").toString(),
                 QString("Có món hoặc số lượng không hợp lệ (tối đa 99 mỗi món). Vui lòng kiểm tra lại."));
    }

    void oneRequestPerKey() {
        // One address for the whole test, as with a phone that sends its order again after a lost
        // reply.
        const QJsonObject address = m_shop.freshAddress();
        const QString k = PgQrShop::key();
        const QJsonArray items{PgQrShop::line(m_shop.pho, 2, {topping(m_shop.egg, 1)}), PgQrShop::line(m_shop.tra, 1)};
        const int before = requestCount();
        const QJsonObject first = m_shop.submit(m_shop.tableCode, items, m_shop.table, k, address);
        QVERIFY(first.value("success").toBool());
        // The same content in another order of lines and toppings, the note padded: the same order.
        const QJsonArray reordered{PgQrShop::line(m_shop.tra, 1, {}, "  "),
                                   PgQrShop::line(m_shop.pho, 2, {topping(m_shop.egg, 1, 123)})};
        // The key comes back in upper case and still matches, so it is compared as a UUID and not
        // as text. The egg's claimed price differs too, which does not count as other content.
        const QJsonObject again = m_shop.submit(m_shop.tableCode, reordered, m_shop.table, k.toUpper(), address);
        QVERIFY2(again.value("success").toBool(), QJsonDocument(again).toJson().constData());
        // The guest gets the same token and request id as before, so a phone that missed the first
        // reply can still follow its order.
        QCOMPARE(again.value("data").toObject().value("tracking_token"),
                 first.value("data").toObject().value("tracking_token"));
        QCOMPARE(again.value("data").toObject().value("request_id"),
                 first.value("data").toObject().value("request_id"));
        QCOMPARE(requestCount(), before + 1);
        // Other content under the key is refused, and so is another table.
        QCOMPARE(m_shop.submit(m_shop.tableCode, {PgQrShop::line(m_shop.pho, 3)}, m_shop.table, k, address)
                     .value("error_code")
                     .toString(),
                 QString("IDEMPOTENCY_CONFLICT"));
        // The same key on another channel is another order.
        const QJsonObject counter = m_shop.submit(m_shop.counterCode, items, QJsonValue(), k, address);
        QVERIFY(counter.value("success").toBool());
        QCOMPARE(requestCount(), before + 2);
        // A replay is answered even when the channel was closed and the address is over its limit.
        m_db->exec("UPDATE qr_channels SET is_active = false WHERE channel_code = $1", {m_shop.counterCode});
        // With max_hits 0 a new submission from this address would be over the limit at once, so a
        // success can come only from the stored request.
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 0 WHERE bucket = 'qr_submit_ip'");
        const QJsonObject replay = m_shop.submit(m_shop.counterCode, items, QJsonValue(), k, address);
        // Both settings are restored before the checks, because a failing QVERIFY2 leaves the
        // function at once and would pass the closed channel on to later tests.
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 10 WHERE bucket = 'qr_submit_ip'");
        m_db->exec("UPDATE qr_channels SET is_active = true WHERE channel_code = $1", {m_shop.counterCode});
        QVERIFY2(replay.value("success").toBool(), QJsonDocument(replay).toJson().constData());
        // The same pickup code must come back; a new one would mean a second order at the counter.
        QCOMPARE(replay.value("data").toObject().value("pickup_code"),
                 counter.value("data").toObject().value("pickup_code"));
        QCOMPARE(requestCount(), before + 2);
    }

    void counterPickupCodesCount() {
        // No other order reaches this counter between the two, so their numbers must be
        // neighbours. Cutting off the Q and reading the rest as a number copes with leading zeros:
        // after Q09 comes Q10, 9 + 1.
        const QString a = m_shop
                              .submit(m_shop.counterCode, {PgQrShop::line(m_shop.tra, 1)}, QJsonValue(),
                                      PgQrShop::key(), m_shop.freshAddress())
                              .value("data")
                              .toObject()
                              .value("pickup_code")
                              .toString();
        const QString b = m_shop
                              .submit(m_shop.counterCode, {PgQrShop::line(m_shop.tra, 1)}, QJsonValue(),
                                      PgQrShop::key(), m_shop.freshAddress())
                              .value("data")
                              .toObject()
                              .value("pickup_code")
                              .toString();
        static const QRegularExpression shape(QStringLiteral("^Q[0-9]{2,}$"));
        QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
        QCOMPARE(b.mid(1).toInt(), a.mid(1).toInt() + 1);
    }

    void guessedCodesAreLimitedPerAddress() {
        // Kept for the whole test, since the counter of wrong codes belongs to the address.
        const QJsonObject address = m_shop.freshAddress();
        // Lowered to 3 so that five attempts are enough: the first three are answered INVALID_QR,
        // the fourth and fifth RATE_LIMITED.
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 3 WHERE bucket = 'qr_unknown_ip'");
        QStringList codes;
        for (int i = 0; i < 5; ++i)
            codes << guest("get_qr_menu_v4", {{"p_channel_code", QStringLiteral("doan%1").arg(i)}}, address)
                         .value("error_code")
                         .toString();
        QCOMPARE(codes, (QStringList{"INVALID_QR", "INVALID_QR", "INVALID_QR", "RATE_LIMITED", "RATE_LIMITED"}));
        // Once over the limit even the right code answers nothing of the store there.
        const QJsonObject blocked = guest("get_qr_menu_v4", {{"p_channel_code", m_shop.tableCode}}, address);
        QCOMPARE(blocked.value("error_code").toString(), QString("RATE_LIMITED"));
        // Besides the code, the reply must not carry a data object, or it would confirm that the
        // guess was right.
        QVERIFY(!blocked.contains("data"));
        // The limit reached by reading menus also stops submissions, so switching to the other
        // function gives no further tries.
        QCOMPARE(
            m_shop.submit(m_shop.tableCode, {PgQrShop::line(m_shop.pho, 1)}, m_shop.table, PgQrShop::key(), address)
                .value("error_code")
                .toString(),
            QString("RATE_LIMITED"));
        // The same code works at once from a new address, so other guests of the shop are not
        // affected.
        QVERIFY(guest("get_qr_menu_v4", {{"p_channel_code", m_shop.tableCode}}, m_shop.freshAddress())
                    .value("success")
                    .toBool());
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 20 WHERE bucket = 'qr_unknown_ip'");
    }

    void aFloodLocksOnlyThatChannel() {
        const PgFixture::Account owner = m_fx->account("Chủ quán bị phá");
        const PgFixture::Store store = m_fx->store(owner, "Quán bị phá");
        const QString code = m_shop.channel(owner, store.id, "COUNTER_TAKEAWAY");
        const QString dish = m_shop.product(store.id, "Bánh mì", 20000);
        // With 2 allowed, the third of the six submissions is the first one refused.
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 2 WHERE bucket = 'qr_submit'");
        QStringList answers;
        // New key and new address on each turn: no submission is a replay and no address collects
        // hits, so what fills up is the count of the channel itself.
        for (int i = 0; i < 6; ++i) {
            const QJsonObject r =
                m_shop.submit(code, {PgQrShop::line(dish, 1)}, QJsonValue(), PgQrShop::key(), m_shop.freshAddress());
            answers << (r.value("success").toBool() ? QStringLiteral("ok") : r.value("error_code").toString());
        }
        // The refused ones all read RATE_LIMITED, even the last. The lock shows in the channel's
        // row afterwards and in what the menu then answers.
        QCOMPARE(answers, (QStringList{"ok", "ok", "RATE_LIMITED", "RATE_LIMITED", "RATE_LIMITED", "RATE_LIMITED"}));
        const QJsonObject locked =
            m_db->exec("SELECT to_jsonb(c) FROM qr_channels c WHERE channel_code = $1", {code}).object();
        QVERIFY(!locked.value("locked_at").isNull());
        QCOMPARE(locked.value("locked_reason").toString(), QString("RATE_LIMIT_ABUSE"));
        QCOMPARE(
            guest("get_qr_menu_v4", {{"p_channel_code", code}}, m_shop.freshAddress()).value("error_code").toString(),
            QString("CHANNEL_LOCKED"));
        // Raised again before the neighbour orders, so that its success does not depend on the
        // lowered limit.
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 30 WHERE bucket = 'qr_submit'");
        // The neighbour keeps taking orders.
        QVERIFY(m_db->exec("SELECT locked_at IS NULL FROM qr_channels WHERE channel_code = $1", {m_shop.tableCodeB})
                    .scalar()
                    .toBool());
        const QJsonObject neighbour = m_shop.submit(m_shop.tableCodeB, {PgQrShop::line(m_shop.productB, 1)},
                                                    m_shop.tableB, PgQrShop::key(), m_shop.freshAddress());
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
    // Either outcome will do: the query is refused for lack of privilege, or row policies leave
    // nothing to count. The table name is put into the text because identifiers cannot be bound as
    // parameters.
    void anonymousCannotReadTheTables() {
        QFETCH(QString, table);
        const PgResult r =
            m_db->execAs("anon", PgClaims::anon(), QStringLiteral("SELECT count(*) FROM public.%1").arg(table));
        QVERIFY2(!r.ok || r.scalar().toInt() == 0, qPrintable(table));
    }

    void membersReadTheirStoreOnly() {
        // Makes sure that the store has a request, so that the cashier's count above 0 does not
        // depend on earlier tests.
        m_shop.submit(m_shop.tableCode, {PgQrShop::line(m_shop.pho, 1)}, m_shop.table, PgQrShop::key(),
                      m_shop.freshAddress());
        // The query has no filter by store; it counts what the policies let through and, apart
        // from that, the rows of other stores. Orders that the flood test left in two other stores
        // would show up there.
        const auto visible = [this](const PgFixture::Account &who, const PgFixture::Store &store) {
            return m_db
                ->execAs("authenticated", PgClaims::store(who.id, store.id),
                         "SELECT count(*) FILTER (WHERE store_id <> $1) AS foreign_rows, count(*) AS all_rows "
                         "FROM qr_requests",
                         {store.id})
                .rows.first()
                .toObject();
        };
        const QJsonObject mine = visible(m_cashier, m_shop.store);
        QVERIFY(mine.value("all_rows").toInt() > 0);
        QCOMPARE(mine.value("foreign_rows").toInt(), 0);
        // Reading does not include writing: the update is refused with insufficient privilege even
        // for the member's own store.
        QCOMPARE(m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_shop.store.id),
                              "UPDATE qr_requests SET total_amount = 1")
                     .sqlState,
                 QString("42501"));
    }

    void trackingShowsOnlyThatRequest() {
        const QJsonObject sent =
            m_shop.submit(m_shop.tableCode, {PgQrShop::line(m_shop.pho, 2, {topping(m_shop.egg, 1)}, "ít bánh")},
                          m_shop.table, PgQrShop::key(), m_shop.freshAddress());
        const QString token = sent.value("data").toObject().value("tracking_token").toString();
        const QJsonObject r = guest("get_qr_request_status_v4", {{"p_tracking_token", token}}, m_shop.freshAddress());
        QVERIFY(r.value("success").toBool());
        const QJsonObject data = r.value("data").toObject();
        QCOMPARE(data.value("status").toString(), QString("submitted"));
        QCOMPARE(data.value("payment_status").toString(), QString("unpaid"));
        QCOMPARE(data.value("table_name").toString(), QString("Bàn 5"));
        // 2 × (45000 + 7000) = 104000: the egg belongs to each of the two portions.
        QCOMPARE(data.value("total_amount").toDouble(), 104000.0);
        QCOMPARE(data.value("items").toArray().size(), 1);
        QCOMPARE(data.value("items").toArray()[0].toObject().value("note").toString(), QString("ít bánh"));
        // Whoever holds the token may follow the order, so fields that name staff, the store's
        // internals or the keys of the request must be missing from the reply.
        for (const char *hidden : {"claimed_by", "store_id", "channel_id", "tracking_token", "idempotency_key"})
            QVERIFY2(!data.contains(QLatin1String(hidden)), hidden);
        // Changes the first character and keeps length and alphabet, so the token is refused for
        // being unknown and not for its shape.
        const QString wrong = QString(token).replace(0, 1, token.startsWith('A') ? "B" : "A");
        QCOMPARE(guest("get_qr_request_status_v4", {{"p_tracking_token", wrong}}, m_shop.freshAddress())
                     .value("error_code")
                     .toString(),
                 QString("INVALID_STATE"));
        // Nobody took it in time.
        m_db->exec("UPDATE qr_requests SET expires_at = now() - interval '1 second' WHERE tracking_token = $1",
                   {token});
        QCOMPARE(guest("get_qr_request_status_v4", {{"p_tracking_token", token}}, m_shop.freshAddress())
                     .value("data")
                     .toObject()
                     .value("status")
                     .toString(),
                 QString("expired"));
    }

    // Uses a store of its own because require_ticket changes what its channel accepts. No ticket
    // and a forged one are refused with the same code, then a properly signed one passes.
    void ticketIsCheckedWhenTheChannelNeedsOne() {
        const PgFixture::Account owner = m_fx->account("Chủ quán xác minh");
        const PgFixture::Store store = m_fx->store(owner, "Quán xác minh");
        const QString code = m_shop.channel(owner, store.id, "COUNTER_TAKEAWAY");
        const QString dish = m_shop.product(store.id, "Cơm gà", 35000);
        m_db->exec("UPDATE qr_channels SET require_ticket = true WHERE channel_code = $1", {code});
        const QString k = PgQrShop::key();
        // The key k is the same in each attempt because the ticket is signed for it. The two
        // refusals do not use it up: the third call still succeeds with it.
        const auto send = [&](const QJsonValue &ticket) {
            return guest("submit_qr_order_v4",
                         {{"p_channel_code", code},
                          {"p_items", QJsonArray{PgQrShop::line(dish, 1)}},
                          {"p_table_id", QJsonValue()},
                          {"p_idempotency_key", k},
                          {"p_payload_hash", hash()},
                          {"p_ticket", ticket}},
                         m_shop.freshAddress());
        };
        QCOMPARE(send(QJsonValue()).value("error_code").toString(), QString("TICKET_INVALID"));
        // Taken from the database's clock, so that a difference to the test machine's clock cannot
        // make the ticket expire. It lies 300 seconds ahead.
        const qint64 expiry =
            m_db->exec("SELECT extract(epoch FROM now())::bigint + 300").scalar().toVariant().toLongLong();
        // Has the right form and an expiry in the future, so the signature is the one thing wrong
        // with it.
        const QString forged = QStringLiteral("%1.%2").arg(expiry).arg(QString(64, QLatin1Char('0')));
        QCOMPARE(send(forged).value("error_code").toString(), QString("TICKET_INVALID"));
        // A ticket is the expiry, a dot and the hex HMAC-SHA256 of "code:key:expiry" under the
        // server's own key. It therefore fits one channel, one idempotency key and one expiry. The
        // order of the parts and the colons must match what the server computes, or the signature
        // differs.
        const QString good =
            m_db->exec(
                    "SELECT $1 || '.' || encode(extensions.hmac(convert_to($2 || ':' || $3 || ':' || $1, 'UTF8'), "
                    "(SELECT key FROM app_private.qr_ticket_key), 'sha256'), 'hex')",
                    {QString::number(expiry), code, k})
                .scalar()
                .toString();
        QVERIFY2(send(good).value("success").toBool(), qPrintable(good));
    }
};

// Runs the tests without an application object, unlike the GUI and guiless variants of this macro.
// The .moc include after it is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_APPLESS_MAIN(TestSqlQrOrdering)
#include "test_sql_qr_ordering.moc"
