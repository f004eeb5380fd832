// Purchase vouchers end to end: the repository against the local back end with real members'
// tokens. Creation and cancellation with every row they leave, lost answers and two devices at
// once, the live history through realtime and its polls while realtime fails, and editing with
// the invoice photo in storage.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/store_auth_service.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// A real WebSocket whose voucher channels are refused at join while `broken` is set, as a
// realtime service that fails would answer.
struct RealtimeSwitch {
    // Looked at for each join frame as it is sent, so a change affects later joins and leaves
    // channels that have already joined alone.
    bool broken = false;
    // Lets a test wait for the first refusal and later prove that no further join was tried while
    // the switch was on.
    int refusedJoins = 0;
};

// Wraps the real socket and passes everything through in both directions, except a voucher join
// while the switch is on, which it answers itself. The state is shared, so the test can still flip
// the switch after the client has created its sockets, and each new socket sees the same values.
class SwitchableSocket : public RealtimeSocket {
public:
    // The outer callbacks are looked up when an event comes in and not here, because the client
    // can set them only once the socket exists.
    explicit SwitchableSocket(std::shared_ptr<RealtimeSwitch> state) : m_state(std::move(state)), m_inner(createQtRealtimeSocket()) {
        m_inner->onOpened = [this] { if (onOpened) onOpened(); };
        m_inner->onText = [this](const QString &t) { if (onText) onText(t); };
        m_inner->onClosed = [this] { if (onClosed) onClosed(); };
    }
    void open(const QUrl &url) override { m_inner->open(url); }
    void sendText(const QString &text) override {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString topic = frame.value("topic").toString();
        // Both the event and the topic must match, so heartbeats, other tables' channels and the
        // leaving of a channel still reach the server.
        if (m_state->broken && frame.value("event").toString() == "phx_join" && topic.startsWith("realtime:purchase_orders")) {
            ++m_state->refusedJoins;
            // The reply repeats the ref and join_ref of the request, by which the client matches
            // an answer to the join it sent.
            const QJsonObject reply{{"topic", topic}, {"event", "phx_reply"}, {"ref", frame.value("ref")},
                                    {"join_ref", frame.value("join_ref")},
                                    {"payload", QJsonObject{{"status", "error"}, {"response", QJsonObject{{"reason", "unavailable"}}}}}};
            const QString answer = QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
            // Queued, so that the refusal arrives after sendText has returned, as an answer from
            // the network would, and not in the middle of the client's own join call.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this, answer] { if (onText) onText(answer); }, Qt::QueuedConnection);
            // The refused frame is not passed on, so the server never learns of this join.
            return;
        }
        m_inner->sendText(text);
    }
    void close() override { m_inner->close(); }
    void abort() override { m_inner->abort(); }

private:
    std::shared_ptr<RealtimeSwitch> m_state;
    std::unique_ptr<RealtimeSocket> m_inner;
};

// Writes a small one-coloured picture and returns its path. The file is flushed and closed when
// the QFile goes out of scope, so the path can be uploaded at once.
QString writePhoto(const QTemporaryDir &dir, const QString &name) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x8B, 0x45, 0x13));
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named explicitly: PNG for a name ending in "png" in any case, JPEG for the
    // rest, so "hoadon.JPG" holds real JPEG bytes.
    image.save(&buffer, name.endsWith("png", Qt::CaseInsensitive) ? "PNG" : "JPG");
    file.write(bytes);
    return path;
}

// Quantity and cost come as text so that values such as 1.5 stay exact decimals. Both must parse,
// because the result is dereferenced directly.
PurchaseOrderLine line(const QString &productId, const QString &qty, const QString &cost, const QString &name = "Hàng") {
    return PurchaseOrderLine{productId, name, "kg", *Decimal::parse(qty), *Decimal::parse(cost)};
}

}  // namespace

// Each test makes its own products and vouchers, so the tests share the stores and clients but no
// stock. Actions go through a KhoRepository on a member's client, while the outcome is mostly read
// straight from the database, past the repository, so that a mistake in its reading cannot hide
// one in its writing. Lost answers come from the shop's proxy, and the failing realtime service
// from SwitchableSocket.
class TestE2ePurchaseVouchers : public QObject {
    Q_OBJECT

    Shop m_shop;
    PgFixture::Store m_store, m_storeB;
    PgFixture::Account m_keeperAccount;
    // m_keeper and m_viaProxy are the same member of the same store; only the second goes through
    // the proxy, which can drop a reply. m_owner serves as the second device.
    std::shared_ptr<SupabaseClient> m_owner, m_keeper, m_ownerB, m_viaProxy;
    // Removed with its photos when the test object is destroyed, so the paths stay valid through
    // all tests.
    QTemporaryDir m_files;
    // Numbers the stores made by storeWithVouchers, so that each gets a name of its own.
    int m_historyStores = 0;

    // The client decides whose rights apply and the device's preferences decide the store, so each
    // repository made here works on the store chosen at the start, "Quán A". The lambda holds the
    // shared pointer, which keeps the client alive as long as the repository uses it.
    KhoRepository khoOf(const std::shared_ptr<SupabaseClient> &client) const {
        std::shared_ptr<const Preferences> prefs = m_shop.device->prefs;
        auto products = std::make_shared<CoreProductRepository>([client] { return client.get(); },
                                                                [prefs] { return StoreAuthService::getStoreInfo(prefs); });
        return KhoRepository(products, {});
    }
    // Inserted directly, so the opening stock leaves no row in stock_movements and the tests can
    // count just the movements of their vouchers. An empty storeId means m_store; stock and cost
    // are text that the database casts to numeric.
    QString product(const QString &name, const QString &stock = "0", const QString &cost = "0", const QString &storeId = {}) const {
        return m_shop.db->exec("INSERT INTO products (store_id, name, unit, stock_qty, cost_price) VALUES ($1, $2, 'kg', $3::numeric, "
                          "$4::numeric) RETURNING id", {storeId.isEmpty() ? m_store.id : storeId, name, stock, cost})
            .scalar()
            .toString();
    }
    // Gives the first value of the result as text. NULL would read as an empty string, so the
    // checks for NULL use isNull or do the test in SQL.
    QString text(const QString &sql, const QVariantList &params) const { return m_shop.db->exec(sql, params).scalar().toString(); }
    qint64 count(const QString &sql, const QVariantList &params) const { return m_shop.db->exec(sql, params).scalar().toInteger(); }
    // Without braces, the form in which the database prints a uuid, so ids can be compared as
    // strings.
    QString newId() const { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // Dated now, with supplier, note and photo left unset; a test that needs them fills them in
    // afterwards.
    PurchaseOrderDraft draft(QList<PurchaseOrderLine> lines, const QString &fund = "cash") const {
        PurchaseOrderDraft d;
        d.fundType = fund;
        d.date = QDateTime::currentDateTime();
        d.lines = std::move(lines);
        return d;
    }
    // A voucher stored through the repository; answers its id.
    QString stored(const QList<PurchaseOrderLine> &lines, const QString &fund = "cash") {
        KhoRepository kho = khoOf(m_keeper);
        const QString id = newId();
        auto done = startTask(kho.createPurchaseOrder(id, draft(lines, fund)));
        // A timeout and a refusal both give an empty id, which a caller can test before going on.
        if (!waitDone(done, kTaskTimeoutMs) || done->error) return {};
        return id;
    }

    // The history a repository of `client` emits first for `storeId`.
    std::optional<QList<PurchaseOrderModel>> firstHistory(const std::shared_ptr<SupabaseClient> &client, const QString &storeId) const {
        // Preferences of its own, so the chosen store can differ from the device's, and can even
        // be one that the client's user has no part in.
        auto prefs = std::make_shared<InMemoryPreferences>();
        prefs->setString(QStringLiteral("auth_store_id"), storeId);
        auto products = std::make_shared<CoreProductRepository>([client] { return client.get(); },
                                                                [prefs] { return StoreAuthService::getStoreInfo(prefs); });
        KhoRepository kho(products, {});
        std::optional<QList<PurchaseOrderModel>> shown;
        StreamSubscription sub = kho.watchPurchaseOrders().listen([&](const QList<PurchaseOrderModel> &l) {
            // Later lists, from a poll or an event, must not replace the first one.
            if (!shown) shown = l;
        });
        // No list in time gives nullopt, which keeps it apart from an empty history; the callers
        // check the two separately.
        if (!QTest::qWaitFor([&] { return shown.has_value(); }, kTaskTimeoutMs)) return std::nullopt;
        // The listener writes to a local variable of this function, so it must not be called once
        // the function has returned.
        sub.cancel();
        return shown;
    }
    // `vouchers` vouchers of a new store, voucher g with g % 4 lines; pairs of vouchers share their
    // time and pairs of lines their place, so both orders come down to the ids.
    PgFixture::Store storeWithVouchers(int vouchers) {
        PgFixture fixture(*m_shop.db);
        // The counter goes into the name, so that every call makes a new store, even though the
        // owner is the same each time.
        const PgFixture::Store store = fixture.store(m_shop.person("Chủ kho"), QStringLiteral("Quán lịch sử %1").arg(++m_historyStores));
        if (!store.ok()) return store;
        // g / 2 is an integer division: vouchers 2 and 3 are both one minute old, 4 and 5 two
        // minutes. Voucher 1 alone gets 0 and is the newest, which the history test relies on.
        m_shop.db->exec("INSERT INTO purchase_orders (store_id, po_number, supplier_name, total_cost, total_amount, created_at) "
                        "SELECT $1, 'PO-' || g, 'NCC ' || (g % 3), 1000 * g, 1000 * g, now() - (g / 2) * interval '1 minute' "
                        "FROM generate_series(1, $2::int) g",
                        {store.id, vouchers});
        m_shop.db->exec("INSERT INTO purchase_items (po_id, product_name, quantity, unit_cost, subtotal, line_no) "
                        "SELECT o.id, 'Hàng ' || n, n, 500, 500 * n, (n + 1) / 2 FROM purchase_orders o, "
                        "generate_series(1, 3) n WHERE o.store_id = $1 AND n <= substr(o.po_number, 4)::int % 4",
                        {store.id});
        return store;
    }
    // Each voucher of the store as "id: line id name, ...", newest first, lines in the entered order.
    QStringList storedHistory(const QString &storeId) const {
        // The left join keeps vouchers without lines. For them string_agg yields NULL, and without
        // coalesce the whole text would be NULL instead of the id and a colon.
        const PgResult r = m_shop.db->exec(
            "SELECT o.id || ':' || coalesce(string_agg(' ' || i.id || ' ' || i.product_name, ',' ORDER BY i.line_no, i.id), '') AS v "
            "FROM purchase_orders o LEFT JOIN purchase_items i ON i.po_id = o.id WHERE o.store_id = $1 "
            "GROUP BY o.id ORDER BY o.created_at DESC, o.id DESC",
            {storeId});
        QStringList out;
        for (const QJsonValue &row : r.rows) out << row.toObject().value("v").toString();
        return out;
    }
    // Builds the same text as the query in storedHistory, with a space before each line and commas
    // between them. Nothing is sorted here, so a wrong order in the repository's list shows up as
    // a difference.
    static QStringList shownHistory(const QList<PurchaseOrderModel> &list) {
        QStringList out;
        for (const PurchaseOrderModel &v : list) {
            QStringList lines;
            for (const PurchaseItemModel &l : v.items) lines << " " + l.id + " " + l.productName;
            out << v.id + ":" + lines.join(',');
        }
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        // "Cựu thủ kho" gets an account but no membership here; outsidersSeeNoHistory adds and
        // removes it. The chosen store is the one that the repositories of khoOf read from the
        // device's preferences.
        const QString failed = m_shop.start({.people = {{"Chủ kho"}, {"Thủ kho Minh", &m_keeperAccount}, {"Chủ B"}, {"Cựu thủ kho"}},
                                             .stores = {{"Chủ kho", "Quán A", &m_store}, {"Chủ B", "Quán B", &m_storeB}},
                                             .members = {{"Quán A", "Thủ kho Minh", "Nhân viên kho"}},
                                             .chosenStore = "Quán A",
                                             .proxy = true,
                                             .clients = {{"Chủ kho", "Quán A", &m_owner},
                                                         {"Thủ kho Minh", "Quán A", &m_keeper},
                                                         {"Chủ B", "Quán B", &m_ownerB}},
                                             .realtimeClients = true});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Signed in as the keeper for the same store as m_keeper, so a difference in outcome can
        // come only from the lost reply.
        m_viaProxy = m_shop.realtimeClientFor(m_keeperAccount, m_store.id, std::make_shared<ViaProxy>(*m_shop.proxy));
        QVERIFY(m_viaProxy);
    }
    // The clients are let go before the shop stops the back end and the proxy they talk to.
    void cleanupTestCase() {
        m_owner.reset();
        m_keeper.reset();
        m_ownerB.reset();
        m_viaProxy.reset();
        m_shop.stop();
    }

    // A backdated voucher with a supplier and a photo named ".JPG": every row as it is read back.
    void creationStoresEveryRow() {
        // The two products cover two cases of costing: one without stock, and one that has stock
        // and a cost and then receives goods for nothing.
        const QString pork = product("Thịt heo", "0");
        const QString veg = product("Rau", "4", "5000");
        const QString supplier = text("INSERT INTO suppliers (store_id, name) VALUES ($1, 'Chợ Đầu Mối') RETURNING id", {m_store.id});
        KhoRepository kho = khoOf(m_keeper);
        // 1.5 × 33333 = 49999.5 and 2 × 0 = 0, so the total is 49999.5. The half shows that
        // nothing rounds the amount on its way.
        PurchaseOrderDraft d = draft({line(pork, "1.5", "33333", "Thịt heo"), line(veg, "2", "0", "Rau")}, "bank");
        // A picked day without a time, given as local midnight; the rows must keep that instant
        // and not the time of entry.
        d.date = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
        d.supplierId = supplier;
        d.supplierName = QStringLiteral("Chợ Đầu Mối");
        d.note = QStringLiteral("Giao sáng");
        d.invoicePath = writePhoto(m_files, "hoadon.JPG");
        const QString id = newId();
        E2E_AWAIT(done, kho.createPurchaseOrder(id, d));
        QCOMPARE(*done->value, id);
        E2E_AWAIT(read, kho.fetchPurchaseOrderById(id));
        QVERIFY(read->value->has_value());
        const PurchaseOrderModel po = **read->value;
        // The number is made of the voucher's date as yyMMdd, not today's, and the first four
        // characters of its id in capitals: 1 December 2026 gives "PO-261201-" and those four.
        QCOMPARE(po.poNumber, "PO-261201-" + id.left(4).toUpper());
        QCOMPARE(po.totalAmount, *Decimal::parse(u"49999.5"));
        QCOMPARE(po.status, QString("received"));
        QCOMPARE(po.supplierId, std::optional<QString>(supplier));
        QCOMPARE(po.note, std::optional<QString>("Giao sáng"));
        QCOMPARE(po.items.size(), 2);
        QCOMPARE(po.items.at(0).productName, QString("Thịt heo"));
        QCOMPARE(po.items.at(0).subtotal, *Decimal::parse(u"49999.5"));
        QCOMPARE(po.items.at(1).unitCost, Decimal(0));
        const QString url = po.invoiceImageUrl.value_or(QString());
        // The object is named after the store and the voucher, not after the picked file, and
        // "hoadon.JPG" ends up as ".jpeg".
        QVERIFY2(url.endsWith("/storage/v1/object/public/invoices/purchase-invoices/" + m_store.id + "/" + id + ".jpeg"), qPrintable(url));
        TestHttpClient http(m_shop.backend->baseUrl());
        // Fetched by its public path, which shows that the link works and that the picture was
        // stored with the right content type.
        const auto image = http.get(QUrl(url).path());
        QCOMPARE(image.status, 200);
        QCOMPARE(image.header("content-type"), QByteArray("image/jpeg"));
        // Midnight of the picked local day, the same instant on the voucher, its movements and the expense.
        const QString midnight = QDateTime(QDate(2026, 12, 1), QTime(0, 0)).toUTC().toString(Qt::ISODate);
        QCOMPARE(count("SELECT count(*) FROM purchase_orders WHERE id = $1 AND created_at = $2::timestamptz", {id, midnight}), 1);
        // One movement for each of the two products, including the one that cost nothing.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id IN ($1, $2) AND reason = 'purchase' "
                       "AND created_at = $3::timestamptz AND note = $4", {pork, veg, midnight, "Phiếu " + po.poNumber}), 2);
        // One expense for the whole voucher and not one per line, taken from the fund named in the
        // draft.
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1 AND type = 'expense' AND fund_type = 'bank' "
                       "AND recorded_at = $2::timestamptz AND amount = 49999.5 AND description = $3",
                       {id, midnight, "Nhập hàng " + po.poNumber + " — Chợ Đầu Mối"}), 1);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {pork}), QString("1.500"));
        // With no stock before, there is nothing to average with, so the cost becomes the purchase
        // price.
        QCOMPARE(text("SELECT cost_price::text FROM products WHERE id = $1", {pork}), QString("33333.00"));
        // Stock goes from 4 to 6 but the cost stays at 5000: a line at price 0 is left out of the
        // average, which would otherwise fall to 4 × 5000 / 6 = 3333.33.
        QCOMPARE(text("SELECT cost_price::text || '/' || stock_qty::text FROM products WHERE id = $1", {veg}), QString("5000/6.000"));
    }

    void aRefusedLineWritesNothing() {
        const QString good = product("Bột", "1");
        // Belongs to the other store, so it is unknown to a voucher of this one, although the row
        // exists.
        const QString foreign = product("Của quán B", "1", "0", m_storeB.id);
        KhoRepository kho = khoOf(m_keeper);
        const QString id = newId();
        // The good line comes first, so a voucher stored line by line would already have changed
        // its stock when the second is refused. The checks below show that nothing of it stays.
        auto refused = startTask(kho.createPurchaseOrder(id, draft({line(good, "1", "100"), line(foreign, "1", "100")})));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QCOMPARE(refused->errorText(), QString("Exception: Không tìm thấy sản phẩm"));
        // Adds up two counts, so 0 means that neither the voucher nor its expense exists.
        QCOMPARE(count("SELECT (SELECT count(*) FROM purchase_orders WHERE id::text = $1) + (SELECT count(*) FROM finance_records "
                       "WHERE reference_id = $1)", {id}), 0);
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", {good}), 0);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {good}), QString("1.000"));
    }

    // The answer is lost on the way back: the form's id is looked up, the voucher counts as
    // created once, and a resend under the kept id stores nothing more.
    void aLostAnswerCreatesOnce() {
        const QString rice = product("Gạo", "10", "20000");
        const QString salt = product("Muối", "0");
        KhoRepository kho = khoOf(m_viaProxy);
        int ids = 0;
        // The keeper asks this function for an id when it needs a new one; counting the calls
        // shows that the same draft keeps its first id.
        PurchaseOrderKeeper keeper([&ids] { ++ids; return QUuid::createUuid().toString(QUuid::WithoutBraces); });
        const PurchaseOrderDraft d = draft({line(rice, "5", "26000"), line(salt, "1", "3000")});
        const QString id = keeper.idFor(d);
        // Only the next reply on this path is lost. The request itself gets through, so the
        // voucher is stored although the client hears nothing.
        m_shop.proxy->dropNextReply(QStringLiteral("/supabase/rest/v1/rpc/create_purchase_order_v1"), 1);
        E2E_AWAIT(first, kho.createPurchaseOrder(id, d));
        // Makes sure that a reply was really dropped; otherwise the test would pass without having
        // tried the case.
        QCOMPARE(m_shop.proxy->dropped().size(), 1);
        QCOMPARE(*first->value, id);
        QCOMPARE(keeper.idFor(d), id);
        // The resend carries the id of a voucher that is already stored; it has to succeed, and
        // the counts below must stay those of a single voucher.
        E2E_AWAIT(again, kho.createPurchaseOrder(keeper.idFor(d), d));
        QCOMPARE(ids, 1);
        QCOMPARE(count("SELECT count(*) FROM purchase_orders WHERE id = $1", {id}), 1);
        // One movement per product; a second booking would make it four.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id IN ($1, $2)", {rice, salt}), 2);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", {id}), 1);
        // 10 + 5 = 15 in stock, and (10 × 20000 + 5 × 26000) / 15 = 22000. Booked twice, the stock
        // would be 20.
        QCOMPARE(text("SELECT stock_qty::text || '/' || cost_price::text FROM products WHERE id = $1", {rice}), QString("15.000/22000.00"));
        // Changed content is a new voucher.
        PurchaseOrderDraft changed = d;
        // One quantity is enough to make it another draft. Under the old id it would count as a
        // resend and not be stored.
        changed.lines[0].quantity = 6;
        QVERIFY(keeper.idFor(changed) != id);
    }

    // Receipts of one product at the same moment are averaged one after the other.
    void twoClientsAverageInTurn() {
        const QString milk = product("Sữa", "10", "20000");
        KhoRepository a = khoOf(m_keeper);
        KhoRepository b = khoOf(m_owner);
        // Both tasks are started before either is waited for, so the two requests can overlap in
        // the database.
        auto first = startTask(a.createPurchaseOrder(newId(), draft({line(milk, "10", "30000")})));
        auto second = startTask(b.createPurchaseOrder(newId(), draft({line(milk, "10", "40000")})));
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        QVERIFY2(!first->error && !second->error, qPrintable(first->errorText() + second->errorText()));
        // 25,000 then 30,000, or 30,000 then 30,000: either order ends at 30,000.
        QCOMPARE(text("SELECT stock_qty::text || '/' || cost_price::text FROM products WHERE id = $1", {milk}), QString("30.000/30000.00"));
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", {milk}), 2);
    }

    void cancellationRowsAndRefund() {
        const QString coffee = product("Cà phê", "0");
        const QString id = stored({line(coffee, "4", "50000", "Cà phê")}, "bank");
        QVERIFY(!id.isEmpty());
        // Read from the database because stored() gives back only the id, while the texts checked
        // below contain the number.
        const QString number = text("SELECT po_number FROM purchase_orders WHERE id = $1", {id});
        KhoRepository kho = khoOf(m_keeper);
        E2E_AWAIT(cancelled, kho.cancelPurchaseOrder(id, QStringLiteral("Hàng lỗi")));
        // cancelled_by holds the member's name and not an id.
        QCOMPARE(text("SELECT status || '/' || cancel_reason || '/' || cancelled_by FROM purchase_orders WHERE id = $1", {id}),
                 QString("cancelled/Hàng lỗi/Thủ kho Minh"));
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {coffee}), QString("0.000"));
        // The reversal is a movement of its own with a negative delta; the purchase movement
        // stays.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND reason = 'cancel_purchase' AND delta = -4 "
                       "AND note = $2", {coffee, "Huỷ phiếu " + number + " — Lý do: Hàng lỗi"}), 1);
        // The refund of 4 × 50000 = 200000 goes back to the fund that paid, here the bank.
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1 AND type = 'income' AND fund_type = 'bank' "
                       "AND amount = 200000 AND is_auto AND description = $2", {id, "Huỷ nhập hàng " + number + " — Hàng lỗi"}), 1);
        // The notification speaks of the role, "Nhân viên kho", where the voucher itself names the
        // person.
        QCOMPARE(count("SELECT count(*) FROM notifications WHERE reference_id = $1 AND body = $2",
                       {id, "Nhân viên kho đã huỷ phiếu " + number + ". Lý do: Hàng lỗi"}), 1);
        // Again: completes, nothing more.
        E2E_AWAIT(again, kho.cancelPurchaseOrder(id, std::nullopt));
        // The expense of the purchase and a single refund; a second cancellation must not pay the
        // money back again.
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", {id}), 2);
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", {coffee}), 2);
        E2E_AWAIT(read, kho.fetchPurchaseOrderById(id));
        QVERIFY((*read->value)->isCancelled());
    }

    void cancellingMoreThanTheStockIsRefused() {
        const QString flour = product("Bột mì", "0");
        const QString id = stored({line(flour, "5", "1000", "Bột mì")});
        QVERIFY(!id.isEmpty());
        // Some of the goods are used up, so 4.6 are left where 5 must go back.
        m_shop.db->exec("UPDATE products SET stock_qty = 4.6 WHERE id = $1", {flour});
        KhoRepository kho = khoOf(m_keeper);
        auto refused = startTask(kho.cancelPurchaseOrder(id, std::nullopt));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        // The comparison uses the exact 4.6, but the message shows whole numbers, so both figures
        // read 5.
        QCOMPARE(refused->errorText(), QString("Exception: \"Bột mì\" chỉ còn 5 — không đủ để hoàn kho 5"));
        // The voucher is still valid, with its one purchase movement and its one expense: a
        // refused cancellation leaves no trace, not even a notification.
        QCOMPARE(text("SELECT status FROM purchase_orders WHERE id = $1", {id}), QString("received"));
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", {flour}), 1);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", {id}), 1);
        QCOMPARE(count("SELECT count(*) FROM notifications WHERE reference_id = $1", {id}), 0);
        // An id that no voucher has is refused with a message of its own, unlike a repeated
        // cancellation, which succeeds.
        auto missing = startTask(kho.cancelPurchaseOrder(newId(), std::nullopt));
        QVERIFY(waitDone(missing, kTaskTimeoutMs));
        QCOMPARE(missing->errorText(), QString("Exception: Phiếu nhập không tồn tại"));
    }

    // A lost answer and a resend, then two devices at once: each voucher is reversed once.
    void cancellingTwiceReversesOnce() {
        // The two vouchers bring in 3 + 2 = 5, exactly what both cancellations take out again, so
        // nothing is left over to cover a second reversal.
        const QString tea = product("Trà", "0");
        const QString lost = stored({line(tea, "3", "1000")});
        const QString raced = stored({line(tea, "2", "1000")});
        QVERIFY(!lost.isEmpty() && !raced.isEmpty());
        KhoRepository viaProxy = khoOf(m_viaProxy);
        m_shop.proxy->dropNextReply(QStringLiteral("/supabase/rest/v1/rpc/cancel_purchase_order_v1"), 1);
        auto first = startTask(viaProxy.cancelPurchaseOrder(lost, std::nullopt));
        // Only the end of this task is waited for; whether the lost reply shows as an error is
        // left open. The resend after it has to succeed.
        QVERIFY(waitDone(first, kTaskTimeoutMs));
        E2E_AWAIT(resent, viaProxy.cancelPurchaseOrder(lost, std::nullopt));
        KhoRepository a = khoOf(m_keeper);
        KhoRepository b = khoOf(m_owner);
        // Either device may come first, so the test does not check which reason is stored, only
        // that neither call fails.
        auto one = startTask(a.cancelPurchaseOrder(raced, std::nullopt));
        auto two = startTask(b.cancelPurchaseOrder(raced, QStringLiteral("Trùng")));
        QVERIFY(waitDone(one, kTaskTimeoutMs) && waitDone(two, kTaskTimeoutMs));
        QVERIFY2(!one->error && !two->error, qPrintable(one->errorText() + two->errorText()));
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {tea}), QString("0.000"));
        // One reversal for each of the two vouchers, and likewise one refund and one notification,
        // although four cancellations were sent.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND reason = 'cancel_purchase'", {tea}), 2);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id IN ($1, $2) AND type = 'income'", {lost, raced}), 2);
        QCOMPARE(count("SELECT count(*) FROM notifications WHERE reference_id IN ($1, $2)", {lost, raced}), 2);
    }

    // The four columns, the supplier id cleared; the "-edit" object and a newer "?t=" link; a
    // removed photo stores null.
    void editingWritesItsColumns() {
        // A clock that the test moves by hand, so that the time in the "?t=" part of the link can
        // be made to grow without waiting.
        ScopedTestClock clock(QDateTime::currentDateTimeUtc());
        const QString supplier = text("INSERT INTO suppliers (store_id, name) VALUES ($1, 'NCC Cũ') RETURNING id", {m_store.id});
        KhoRepository kho = khoOf(m_keeper);
        PurchaseOrderDraft d = draft({line(product("Đường", "0"), "1", "1000")});
        d.supplierId = supplier;
        d.supplierName = QStringLiteral("NCC Cũ");
        const QString id = newId();
        E2E_AWAIT(created, kho.createPurchaseOrder(id, d));
        const QString photo = writePhoto(m_files, "sua.jpg");
        // No current link and a new file: the photo is uploaded and the answer is the link to show
        // from now on.
        E2E_AWAIT(first, kho.updatePurchaseOrderInfo(id, std::nullopt, photo, QStringLiteral("Đã kiểm"), "NCC Mới"));
        const QString firstUrl = first->value->value_or(QString());
        // An edit has an object of its own next to the one from creation, and its name does not
        // change from one edit to the next.
        const QString objectPath = "purchase-invoices/" + m_store.id + "/" + id + "-edit.jpeg";
        QVERIFY2(firstUrl.contains("/object/public/invoices/" + objectPath + "?t="), qPrintable(firstUrl));
        const QJsonObject row = m_shop.db->exec("SELECT note, supplier_id, supplier_name, invoice_image_url FROM purchase_orders WHERE id = $1",
                                           {id}).rows.first().toObject();
        QCOMPARE(row.value("note").toString(), QString("Đã kiểm"));
        // The name was typed in, so the voucher must no longer point to the supplier row it was
        // created with.
        QVERIFY(row.value("supplier_id").isNull());
        QCOMPARE(row.value("supplier_name").toString(), QString("NCC Mới"));
        QCOMPARE(row.value("invoice_image_url").toString(), firstUrl);
        TestHttpClient http(m_shop.backend->baseUrl());
        QCOMPARE(http.get(QUrl(firstUrl).path()).status, 200);
        // More than a second, so the number after "?t=" grows whether it counts seconds or
        // milliseconds.
        clock->advance(1500ms);
        // No note stores NULL, while an empty supplier name is stored as an empty text; the two
        // are checked together below.
        E2E_AWAIT(second, kho.updatePurchaseOrderInfo(id, firstUrl, photo, std::nullopt, ""));
        const QString secondUrl = second->value->value_or(QString());
        // The part before "?t=" is the same object. Only the number differs, which makes the link
        // a new address, so a cached picture is not shown in place of the new one.
        QCOMPARE(secondUrl.section("?t=", 0, 0), firstUrl.section("?t=", 0, 0));
        QVERIFY(secondUrl.section("?t=", 1).toLongLong() > firstUrl.section("?t=", 1).toLongLong());
        QVERIFY(m_shop.db->exec("SELECT note IS NULL AND supplier_name = '' FROM purchase_orders WHERE id = $1", {id}).scalar().toBool());
        // Neither a current link nor a new file means that the photo was taken away; the row then
        // holds NULL and the answer is empty.
        E2E_AWAIT(removed, kho.updatePurchaseOrderInfo(id, std::nullopt, std::nullopt, std::nullopt, "NCC Mới"));
        QVERIFY(!removed->value->has_value());
        QVERIFY(m_shop.db->exec("SELECT invoice_image_url FROM purchase_orders WHERE id = $1", {id}).scalar().isNull());
        // Stock, lines and money are left alone.
        QCOMPARE(count("SELECT count(*) FROM purchase_items WHERE po_id = $1", {id}), 1);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", {id}), 1);
    }

    // Another device's voucher reaches this device's history with the next event.
    void theHistoryIsLive() {
        // Watches as the owner while stored() writes as the keeper, so the new voucher comes from
        // another client's action.
        KhoRepository mine = khoOf(m_owner);
        std::optional<QList<PurchaseOrderModel>> shown;
        int lists = 0;
        StreamSubscription sub = mine.watchPurchaseOrders().listen([&](const QList<PurchaseOrderModel> &l) {
            shown = l;
            ++lists;
        });
        QVERIFY(QTest::qWaitFor([&] { return shown.has_value(); }, kTaskTimeoutMs));
        // Newest first, each with its lines.
        for (int i = 1; i < shown->size(); ++i) QVERIFY(shown->at(i - 1).createdAt >= shown->at(i).createdAt);
        QTest::qWait(500);  // the channel joins
        // Taken after the channel has had time to join, so that a list caused by joining does not
        // count as the answer to the new voucher.
        const int before = lists;
        const QString id = stored({line(product("Bơ", "0"), "2", "5000", "Bơ")});
        QVERIFY(QTest::qWaitFor([&] { return lists > before && !shown->isEmpty() && shown->first().id == id; }, kRealtimeTimeoutMs));
        QCOMPARE(shown->first().items.size(), 1);
        QCOMPARE(shown->first().items.first().productName, QString("Bơ"));
        sub.cancel();
    }

    // While realtime fails: fresh lists 5 and 10 seconds later, then live again.
    void pollsWhileRealtimeFails() {
        // The polls run on this clock and the socket on real time: advance() makes a poll due, and
        // the short real waits let its requests finish or a wrong extra list appear.
        ScopedTestClock clock(QDateTime::currentDateTimeUtc());
        auto state = std::make_shared<RealtimeSwitch>();
        state->broken = true;
        // The factory wraps each socket that the client opens, all with the same state, so the
        // switch also holds after a reconnect.
        auto client = m_shop.realtimeClientFor(m_keeperAccount, m_store.id, std::make_shared<QtHttpClient>(),
                                [state] { return std::make_unique<SwitchableSocket>(state); });
        QVERIFY(client);
        KhoRepository kho = khoOf(client);
        std::optional<QList<PurchaseOrderModel>> shown;
        int lists = 0;
        StreamSubscription sub = kho.watchPurchaseOrders().listen([&](const QList<PurchaseOrderModel> &l) {
            shown = l;
            ++lists;
        });
        // The first list does not depend on the channel: it arrives although the join has been
        // refused.
        QVERIFY(QTest::qWaitFor([&] { return shown.has_value() && state->refusedJoins == 1; }, kTaskTimeoutMs));
        QTest::qWait(200);
        // The refusal alone brings no further list; the next one is left to the poll.
        QCOMPARE(lists, 1);
        // Stored through the keeper's other client while this one has no channel, so only a poll
        // can bring it.
        const QString early = stored({line(product("Tiêu", "0"), "1", "1")});
        // 100 ms short of the first poll. The real wait after it gives a poll that came too early
        // the time to show up.
        clock->advance(4900ms);
        QTest::qWait(300);
        QCOMPARE(lists, 1);
        clock->advance(100ms);
        QVERIFY(QTest::qWaitFor([&] { return lists == 2; }, kTaskTimeoutMs));
        QCOMPARE(shown->first().id, early);
        // Mended between the two polls, so the round at 10 seconds can both read the list and join
        // again.
        state->broken = false;
        clock->advance(5s);
        QVERIFY(QTest::qWaitFor([&] { return lists == 3; }, kTaskTimeoutMs));
        // Still the one refusal from the start: the poll at 5 seconds, while the switch was on,
        // read the list without trying to join.
        QCOMPARE(state->refusedJoins, 1);
        QTest::qWait(800);  // the new channel joins
        const QString live = stored({line(product("Ớt", "0"), "1", "1")});
        // The test clock stands still from here on, so no poll is due and the new list must come
        // from the channel.
        QVERIFY(QTest::qWaitFor([&] { return lists > 3 && shown->first().id == live; }, kRealtimeTimeoutMs));
        sub.cancel();
    }

    // Every voucher with every line, in the table's order, at the page ends too.
    void theHistoryShowsEveryVoucherWithItsLines_data() {
        // Sizes around a page of 1000, where a reader that pages could drop or repeat a voucher or
        // stop too early. A full last page is the case in which the size alone does not tell that
        // nothing follows.
        QTest::addColumn<int>("vouchers");
        QTest::newRow("no voucher") << 0;
        QTest::newRow("one voucher") << 1;
        QTest::newRow("a page less one") << 999;
        QTest::newRow("exactly a page") << 1000;
        QTest::newRow("a page and one") << 1001;
        QTest::newRow("exactly two pages") << 2000;
    }
    void theHistoryShowsEveryVoucherWithItsLines() {
        QFETCH(int, vouchers);
        // A new store for each row of data, so the counts are exact and the rows do not add up.
        const PgFixture::Store store = storeWithVouchers(vouchers);
        QVERIFY(store.ok());
        // m_owner was made for "Quán A"; the same person needs a client for the new store.
        const std::shared_ptr<SupabaseClient> owner = m_shop.realtimeClientFor(m_shop.person("Chủ kho"), store.id);
        QVERIFY(owner);
        const std::optional<QList<PurchaseOrderModel>> shown = firstHistory(owner, store.id);
        QVERIFY(shown);
        QCOMPARE(shown->size(), vouchers);
        const QStringList stored = storedHistory(store.id);
        QCOMPARE(stored.size(), vouchers);
        // Compares ids, line names and both orders in one go, so a voucher swapped at a page end
        // fails just like a missing one.
        QCOMPARE(shownHistory(*shown), stored);
        // PO-1 is the only voucher with an age of 0 minutes, so it comes first whatever the ids
        // are. It has supplier 1 % 3 = 1, a total of 1000 × 1 and 1 % 4 = 1 line, of quantity 1
        // and subtotal 500.
        if (vouchers > 0) {
            const PurchaseOrderModel &newest = shown->first();
            QCOMPARE(newest.poNumber, QString("PO-1"));
            QCOMPARE(newest.supplierName, std::optional<QString>("NCC 1"));
            QCOMPARE(newest.totalAmount.toString(), QString("1000"));
            QCOMPARE(newest.items.size(), 1);
            QCOMPARE(newest.items.first().quantity.toString(), QString("1"));
            QCOMPARE(newest.items.first().subtotal.toString(), QString("500"));
        }
    }

    // The history is read with the reader's own rights: who is not a member of the store sees none
    // of its vouchers.
    void outsidersSeeNoHistory_data() {
        QTest::addColumn<QString>("who");
        QTest::newRow("the owner of another store") << "Chủ B";
        QTest::newRow("a member taken off the store") << "Cựu thủ kho";
    }
    void outsidersSeeNoHistory() {
        QFETCH(QString, who);
        // Three vouchers are there to be seen, so an empty history can only come from the reader's
        // missing rights.
        const PgFixture::Store store = storeWithVouchers(3);
        QVERIFY(store.ok());
        std::shared_ptr<SupabaseClient> reader;
        if (who == "Chủ B") {
            // A client made for "Quán B" that firstHistory points at this store: choosing a store
            // in the preferences must not give access to it.
            reader = m_ownerB;
        } else {
            PgFixture fixture(*m_shop.db);
            const PgFixture::Account former = m_shop.person(who);
            // Made a member first and signed in as one, so that the client starts out with the
            // rights it is about to lose.
            QVERIFY(fixture.addMember(store, former, "Nhân viên kho"));
            reader = m_shop.realtimeClientFor(former, store.id);
            QVERIFY(reader);
            // Shows that this client can read the store while the membership lasts. A timeout
            // counts as 0 here and fails the check.
            QCOMPARE(firstHistory(reader, store.id).value_or(QList<PurchaseOrderModel>()).size(), 3);
            // Only the membership goes; the client and its sign-in stay. The next read must
            // therefore follow the membership as it is now and not as it was at sign-in.
            QVERIFY(m_shop.db->exec("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {store.id, former.id}).ok);
        }
        const std::optional<QList<PurchaseOrderModel>> shown = firstHistory(reader, store.id);
        // The outsider gets a list, and an empty one: the refusal shows neither as an error nor as
        // a wait without end.
        QVERIFY(shown);
        QVERIFY(shown->isEmpty());
    }

    void withoutAStoreTheHistoryIsEmpty() {
        // Preferences without any entry, so no store is chosen, although the client itself is
        // signed in.
        auto prefs = std::make_shared<InMemoryPreferences>();
        auto client = m_owner;
        auto products = std::make_shared<CoreProductRepository>([client] { return client.get(); },
                                                                [prefs] { return StoreAuthService::getStoreInfo(prefs); });
        KhoRepository kho(products, {});
        std::optional<QList<PurchaseOrderModel>> shown;
        bool done = false;
        // The last argument is called when the stream ends. Without a store the stream gives one
        // empty list and closes, since there is nothing to watch.
        StreamSubscription sub = kho.watchPurchaseOrders().listen([&](const QList<PurchaseOrderModel> &l) { shown = l; }, {},
                                                                  [&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, kTaskTimeoutMs));
        QVERIFY(shown && shown->isEmpty());
        // The draft has no lines either, yet the answer is about the store: that check comes
        // first.
        auto refused = startTask(kho.createPurchaseOrder(newId(), draft({})));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QCOMPARE(refused->errorText(), QString("Exception: Chưa chọn quán"));
        // Reading without a store finds nothing and does not fail, unlike creating.
        E2E_AWAIT(none, kho.fetchPurchaseOrderById(newId()));
        QVERIFY(!none->value->has_value());
    }
};

MELVORA_BACKEND_TEST_MAIN(TestE2ePurchaseVouchers)
#include "test_e2e_purchase_vouchers.moc"
