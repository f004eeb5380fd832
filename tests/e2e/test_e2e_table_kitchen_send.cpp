// A table's kitchen send against the local back end, as a waiter's device makes it: through the
// server function, refused by it, and failed without it, leaving neither ticket nor sent lines.
#include <QJsonArray>
#include <QtTest>

#include "core/repositories/ban_kitchen_send.h"
#include "core/repositories/ban_repository.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// The same text is expected for a refusal and for a missing function; the cause is found only in
// the result's error field.
const QString kFailure = QStringLiteral("⚠️ Gửi bếp thất bại. Hãy chụp lại báo chủ app.");

}  // namespace

// Lines are put in with plain SQL, read back through the waiter's repository as a sheet would,
// then sent with a fresh BanKitchenSend, and the tables are queried to see what was really
// written. Each test opens its own table and session in one shared shop, so counts per session do
// not mix. Qt runs the slots in the order they are declared, and that order matters here because
// the last one changes the database for good.
class TestE2eTableKitchenSend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theFunctionSendsOneRoundOfWholePortions();
    void aRefusalFailsTheSendAndWritesNothing();
    void nothingLeftOnTheServerOnlyReloads();
    // Has to stay last: it drops the server function, and no later send in this run could succeed.
    void withoutTheFunctionNothingIsSent();

private:
    QString openSession(const QString &tableName);
    QString line(const QString &sessionId, const QString &productId, const QString &name, const QString &qty,
                 const QString &status = QStringLiteral("chua_gui"));
    QList<BanSessionItemModel> lines(const QString &sessionId);
    // Takes SQL that yields one value and has one placeholder, $1, as does text() below.
    qint64 count(const QString &sql, const QString &arg) const { return m_shop.db->exec(sql, {arg}).scalar().toInteger(); }
    QString text(const QString &sql, const QString &arg) const { return m_shop.db->exec(sql, {arg}).scalar().toString(); }
    std::unique_ptr<BanKitchenSend> newSender();

    Shop m_shop;
    // Works on the device's services, so it is released before the shop is stopped.
    std::shared_ptr<BanRepository> m_repo;
    QString m_store, m_zone, m_grill, m_tea;
    // Session ids for which the sender asked for a reload since the last newSender().
    QStringList m_refreshed;
};

// start() fills waiter and store through the pointers handed to it, so neither may be read before
// it has returned without an error.
void TestE2eTableKitchenSend::initTestCase() {
    PgFixture::Account waiter;
    PgFixture::Store store;
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hằng")}, {QStringLiteral("Phục vụ Tâm"), &waiter}},
                                         .stores = {{QStringLiteral("Chủ Hằng"), QStringLiteral("Quán Hằng"), &store}},
                                         .members = {{QStringLiteral("Quán Hằng"), QStringLiteral("Phục vụ Tâm"), QStringLiteral("Phục vụ")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_store = store.id;
    m_zone = m_shop.db->exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Sân vườn') RETURNING id::text"),
                        {m_store})
                 .scalar()
                 .toString();
    // The two dishes belong to different stations, so one round can show that each ticket line
    // carries the station of its own product.
    m_grill = m_shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, station_code) "
                                        "VALUES ($1, 'Sườn nướng', 90000, 'nuong') RETURNING id::text"),
                         {m_store})
                  .scalar()
                  .toString();
    m_tea = m_shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, station_code) "
                                      "VALUES ($1, 'Trà chanh', 20000, 'bar') RETURNING id::text"),
                       {m_store})
                .scalar()
                .toString();
    // The sends are made under the waiter's account, not the owner's.
    E2E_AWAIT(signedIn, m_shop.device->signIn(waiter.phone, waiter.password));
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    m_repo = std::make_shared<BanRepository>(m_shop.device->services());
}

void TestE2eTableKitchenSend::cleanupTestCase() {
    m_repo.reset();
    m_shop.stop();
}

// Makes a new table each time, so no two sessions share one. The session's status is left to the
// column's default, which the sends rely on to find it open.
QString TestE2eTableKitchenSend::openSession(const QString &tableName) {
    const QString t = m_shop.db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, $3) "
                                                "RETURNING id::text"),
                                 {m_store, m_zone, tableName})
                          .scalar()
                          .toString();
    return m_shop.db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text"),
                      {m_store, t})
        .scalar()
        .toString();
}

// Quantity travels as text and is cast to numeric, so 1.5 stays exact. The unit price is a fixed
// 10 000, whatever the product costs, giving a subtotal of 15 000 for 1.5; these tests are not
// about money. An empty product id is stored as NULL, which makes a dish that is not on the menu.
QString TestE2eTableKitchenSend::line(const QString &sessionId, const QString &productId, const QString &name,
                                      const QString &qty, const QString &status) {
    return m_shop.db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                                     "quantity, subtotal, kitchen_status, added_by) "
                                     "VALUES ($1, $2, nullif($3, '')::uuid, $4, 10000, $5::numeric, 10000 * $5::numeric, $6, "
                                     "'Tâm') RETURNING id::text"),
                      {m_store, sessionId, productId, name, qty, status})
        .scalar()
        .toString();
}

// A failed or late read gives an empty list, not an error, which is why the first test checks the
// size before it goes on.
QList<BanSessionItemModel> TestE2eTableKitchenSend::lines(const QString &sessionId) {
    auto read = startTask(m_repo->_querySessionItems(sessionId));
    if (!waitDone(read, kTaskTimeoutMs) || read->error || !read->value) return {};
    return *read->value;
}

// Also clears the record of reloads, so it has to be called before the send whose reloads are
// checked. The refresh callback only writes down the id and loads nothing; the name passed in is
// the one later expected in the ticket's note.
std::unique_ptr<BanKitchenSend> TestE2eTableKitchenSend::newSender() {
    auto sender = std::make_unique<BanKitchenSend>(m_shop.device->services(),
                                                   [] { return std::optional<QString>(QStringLiteral("Phục vụ Tâm")); });
    m_refreshed.clear();
    sender->setLinesRefresh([this](const QString &id) { m_refreshed << id; });
    return sender;
}

void TestE2eTableKitchenSend::theFunctionSendsOneRoundOfWholePortions() {
    const QString s = openSession(QStringLiteral("Bàn 1"));
    const QString half = line(s, m_grill, QStringLiteral("Sườn nướng"), QStringLiteral("1.5"));
    const QString two = line(s, m_tea, QStringLiteral("Trà chanh"), QStringLiteral("2"));
    const QList<BanSessionItemModel> before = lines(s);
    QCOMPARE(before.size(), 2);
    // The button counts whole portions: 1.5 and 2 are shown as 3.
    QCOMPARE(BanKitchenSend::buttonLabel(BanKitchenSend::unsentPortions(before), false), QStringLiteral("Gửi bếp (3)"));

    auto sender = newSender();
    // The tea's note was typed and not yet saved: the round carries it.
    const QHash<QString, QString> edited{{two, QStringLiteral("  ít đá  ")}};
    E2E_AWAIT(sent, sender->sendToKitchen({s, QStringLiteral("Bàn 1"), QStringLiteral("Sân vườn")}, before, edited));
    const KitchenSendResult &r = *sent->value;
    QCOMPARE(r.status, KitchenSendResult::Status::Sent);
    QCOMPARE(r.path, KitchenSendResult::Path::Function);
    QCOMPARE(r.round, std::optional<int>(1));
    QCOMPARE(r.lines, 2);
    // Names only the line whose typed note was saved along with the send, so the sheet can tell
    // which edits are no longer pending.
    QCOMPARE(r.flushedLineIds, QStringList{two});
    QVERIFY(r.message().isEmpty());
    QCOMPARE(m_refreshed, QStringList{s});
    // The lock must be free again once the send is over, or the second send below could not go
    // out.
    QVERIFY(!sender->sendLock().acquiredAt());

    // string_agg joins all tickets of the session into one text, so an exact match also proves
    // that there is only one.
    QCOMPARE(text(QStringLiteral("SELECT string_agg(round || '/' || status || '/' || table_label || '/' || zone_label || '/' || note, ',') "
                                 "FROM kitchen_tickets WHERE session_id = $1"),
                  s),
             QStringLiteral("1/cho/Bàn 1/Sân vườn/Phục vụ Tâm"));
    // qty holds the whole portions and quantity the real amount, so the grill line reads 1 and
    // 1.5. The float8 cast prints the number without trailing zeros. The coalesce calls are needed
    // because joining text with NULL gives NULL, and string_agg would then silently leave that
    // line out.
    QCOMPARE(text(QStringLiteral("SELECT string_agg(k.product_name || ':' || k.qty || ':' || k.quantity::float8 || ':' || "
                                 "coalesce(k.note, '-') || ':' || coalesce(k.free_note, '-') || ':' || k.station_code, ',' "
                                 "ORDER BY k.product_name) "
                                 "FROM kitchen_ticket_items k JOIN kitchen_tickets t ON t.id = k.ticket_id WHERE t.session_id = $1"),
                  s),
             QStringLiteral("Sườn nướng:1:1.5:-:-:nuong,Trà chanh:2:2:-:ít đá:bar"));
    const QList<BanSessionItemModel> after = lines(s);
    for (const BanSessionItemModel &l : after) QCOMPARE(l.kitchenStatus, kitchen_state::daGui);
    QCOMPARE(text(QStringLiteral("SELECT note FROM ban_session_items WHERE id = $1"), two), QStringLiteral("ít đá"));
    QCOMPARE(BanKitchenSend::buttonLabel(BanKitchenSend::unsentPortions(after), false), QStringLiteral("Đã gửi hết"));

    // A later dish is round 2, the sent ones are not sent again.
    line(s, m_tea, QStringLiteral("Trà chanh"), QStringLiteral("1"));
    // All three lines are handed over, two of them already sent, so the sender or the server has
    // to pick out the new one. The ticket lines then come to 2 + 1 = 3; sending everything again
    // would make 5.
    E2E_AWAIT(second, sender->sendToKitchen({s, QStringLiteral("Bàn 1"), QStringLiteral("Sân vườn")}, lines(s)));
    QCOMPARE(second->value->round, std::optional<int>(2));
    QCOMPARE(second->value->lines, 1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM kitchen_ticket_items k JOIN kitchen_tickets t ON t.id = k.ticket_id "
                                  "WHERE t.session_id = $1"),
                   s),
             3);
}

void TestE2eTableKitchenSend::aRefusalFailsTheSendAndWritesNothing() {
    // The table was settled on another device while this sheet still showed its lines.
    const QString s = openSession(QStringLiteral("Bàn 2"));
    const QString a = line(s, m_grill, QStringLiteral("Sườn nướng"), QStringLiteral("1"));
    // Has to be read before the session is closed, since the test needs a sheet whose view is out
    // of date.
    const QList<BanSessionItemModel> shown = lines(s);
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE ban_sessions SET status = 'closed' WHERE id = $1"), {s}).ok);

    auto sender = newSender();
    E2E_AWAIT(sent, sender->sendToKitchen({s, QStringLiteral("Bàn 2"), QStringLiteral("Sân vườn")}, shown));
    QCOMPARE(sent->value->status, KitchenSendResult::Status::Failed);
    QCOMPARE(sent->value->message(), kFailure);
    // The server's reason is kept in error for whoever looks into it, while the waiter sees only
    // the general text.
    QVERIFY2(sent->value->error.contains(QStringLiteral("SESSION_NOT_OPEN")), qPrintable(sent->value->error));
    // The lines are reloaded after a refusal too, so the sheet does not go on showing a state the
    // server has just rejected.
    QCOMPARE(m_refreshed, QStringList{s});
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1"), s), 0);
    QCOMPARE(text(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1"), a), kitchen_state::chuaGui);
    QVERIFY(!sender->sendLock().acquiredAt());
}

void TestE2eTableKitchenSend::nothingLeftOnTheServerOnlyReloads() {
    // Another device sent the lines after this sheet loaded them.
    const QString s = openSession(QStringLiteral("Bàn 3"));
    line(s, m_tea, QStringLiteral("Trà chanh"), QStringLiteral("1"));
    const QList<BanSessionItemModel> shown = lines(s);
    // Only the database changes; the list in hand still calls the line unsent, so the device
    // learns the truth from the server.
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE ban_session_items SET kitchen_status = 'da_gui' WHERE session_id = $1"), {s}).ok);

    auto sender = newSender();
    E2E_AWAIT(sent, sender->sendToKitchen({s, QStringLiteral("Bàn 3"), QStringLiteral("Sân vườn")}, shown));
    // Neither an error nor a round: no message is shown, no ticket is written, and the reload
    // alone brings the sheet up to date.
    QCOMPARE(sent->value->status, KitchenSendResult::Status::NothingToSend);
    QVERIFY(sent->value->message().isEmpty());
    QCOMPARE(m_refreshed, QStringList{s});
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1"), s), 0);
}

// Kitchen tickets are the server function's alone: without it the send fails, and the device
// writes no round of its own.
void TestE2eTableKitchenSend::withoutTheFunctionNothingIsSent() {
    // PostgreSQL tells overloaded functions apart by their argument types, so the list has to
    // match the function exactly or the DROP fails and the test stops here.
    QVERIFY(m_shop.db->exec(QStringLiteral("DROP FUNCTION public.send_kitchen_ticket_v2(uuid, uuid, text, text, text, uuid[])")).ok);
    const QString s = openSession(QStringLiteral("Bàn 4"));
    const QString a = line(s, m_grill, QStringLiteral("Sườn nướng"), QStringLiteral("1.5"));
    // A dish without a product id next to one from the menu, so that both kinds of line are shown
    // to stay unsent.
    const QString b = line(s, QString(), QStringLiteral("Món ngoài thực đơn"), QStringLiteral("2"));

    auto sender = newSender();
    E2E_AWAIT(sent, sender->sendToKitchen({s, QStringLiteral("Bàn 4"), QStringLiteral("Sân vườn")}, lines(s)));
    QCOMPARE(sent->value->status, KitchenSendResult::Status::Failed);
    QCOMPARE(sent->value->message(), kFailure);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1"), s), 0);
    QCOMPARE(text(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1"), a), kitchen_state::chuaGui);
    QCOMPARE(text(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE id = $1"), b), kitchen_state::chuaGui);
    // A failed call must release the lock just as a successful one does, so the waiter can try
    // again.
    QVERIFY(!sender->sendLock().acquiredAt());
}

QTEST_MAIN(TestE2eTableKitchenSend)
#include "test_e2e_table_kitchen_send.moc"
