// The loyalty module through the device's repositories against the local back end: wallet
// top-ups booked once per key whatever the network does, with the bonus and the figures of the
// server, who may write customers, packages and rewards, the default packages seeded once, and
// the header figures read in pages.
#include <QJsonArray>
#include <QUrlQuery>
#include <QUuid>
#include <QtTest>

#include "core/repositories/core_customer_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "modules/loyalty/repository/loyalty_repository.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/decimal_text.h"

using namespace e2e;

namespace {

// Given to the losing transport in initTestCase, so the answer that gets lost is the one to a
// top-up.
const QString kTopUpPath = QStringLiteral("/supabase/rest/v1/rpc/topup_customer_wallet_v1");

// Every call gives another key, and so another top-up. A test that means to replay a request has
// to keep the key in a variable and pass that again.
QString newKey() { return QStringLiteral("topup:") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The transport of a device, remembering the query of every request it sent.
class RecordingTransport : public HttpClient {
public:
    // Not a coroutine itself: the line is noted as soon as send() is called, before the inner task
    // is awaited, so a request that fails later is in the list too. The note has to come before
    // the move, which leaves the request empty.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        requests << request.method + ' ' + request.url.path().toUtf8() + '?' + request.url.query().toUtf8();
        return m_inner->send(std::move(request));
    }
    // The offsets of the reads of `table`, in order.
    QStringList offsetsOf(const QString &table) const {
        // Turns the recorded lines back into offsets. With table `t`, the line "GET
        // /supabase/rest/v1/t?select=id&offset=1000" gives "1000". A read without an offset adds
        // an empty string, so it still counts as a read.
        QStringList out;
        for (const QByteArray &r : requests) {
            const QString line = QString::fromUtf8(r);
            // The closing '?' keeps out tables whose names merely begin with `table`. It can be
            // relied on because send() writes it even when the query is empty.
            if (!line.startsWith(QStringLiteral("GET /supabase/rest/v1/") + table + u'?')) continue;
            out << QUrlQuery(line.section(u'?', 1)).queryItemValue(QStringLiteral("offset"));
        }
        return out;
    }
    // Grows for as long as the device lives, with the sign-in at its start. A test clears it right
    // before the call it wants to measure.
    QList<QByteArray> requests;

private:
    HttpClientPtr m_inner = std::make_shared<QtHttpClient>();
};

// Turns the outcome of a task into one text that QCOMPARE can show. An exception held by pointer
// can be told apart by its type only when thrown again, hence the rethrow. The two texts in
// brackets keep "it succeeded" and "it failed in another way" from passing for a server code.
template <typename T>
QString refusalCode(const std::shared_ptr<TaskOutcome<T>> &outcome) {
    if (!outcome->error) return QStringLiteral("(no refusal)");
    try {
        std::rethrow_exception(outcome->error);
    } catch (const WalletTopUpException &e) {
        return e.errorCode();
    } catch (const PostgrestException &e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("(other failure)");
    }
}

}  // namespace

// Runs the loyalty repositories of several signed-in devices against one back end and checks the
// result in the database through a separate session. Devices, store and accounts are made once and
// shared; init() puts the package tiers back before each test, while customers, rewards and
// top-ups stay. Tests therefore make their own customers and count by customer id, or clear the
// store first where they need totals. Qt Test runs the slots in the order declared here, and some
// depend on what earlier ones left.
class TestE2eLoyalty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void aTopUpIsBookedOnceAndAReplayAnswersTheFirstFigures();
    void aResendAfterALostAnswerCreditsOnce();
    void theBonusIsTheServersWhateverTheSheetExpected();
    void twoSessionsToppingUpOneCustomerBothCount();
    void theBonusExpiryNeverCutsAnEarlierBonusShort_data();
    void theBonusExpiryNeverCutsAnEarlierBonusShort();
    void aMemberWithoutTheModuleIsRefusedEverywhere();
    void aMemberWithTheModuleWritesCustomersButNotTheirBalances();
    void anotherStoresCustomerIsNotFound();
    void theHeaderFiguresReadEveryPage();
    void seedingsThatOverlapLeaveFivePackages();
    void rewardsFollowTheTableLive();
    // Has to stay last: it ends by taking the store away from the owner's device, which m_loyalty
    // works through in the other tests.
    void customersAreCreatedAndEditedThroughTheSharedRepository();

private:
    // Writes straight into the table, past the devices and their rights. An empty `storeId` means
    // the main store. The phone is the same for every customer made here, which lets a test search
    // the log for that one number.
    QString customer(const QString &name, const QString &storeId = {}) const {
        return m_db->exec("INSERT INTO customers (store_id, name, phone) VALUES ($1, $2, '0912345678') RETURNING id::text",
                          {storeId.isEmpty() ? m_storeId : storeId, name})
            .scalar()
            .toString();
    }
    // Puts `tiers` in force in place of the active packages. The old ones are hidden, not deleted,
    // so the table gathers inactive rows with the same minimum and rate; the inserts succeed all
    // the same, so hidden rows do not clash with new ones.
    void packages(const QList<QPair<int, int>> &tiers) const {
        QVERIFY(m_db->exec("UPDATE topup_packages SET is_active = false WHERE store_id = $1", {m_storeId}).ok);
        for (const auto &[minimum, percent] : tiers)
            QVERIFY(m_db->exec("INSERT INTO topup_packages (store_id, name, min_amount, bonus_pct) VALUES ($1, 'Gói', $2, $3)",
                               {m_storeId, minimum, percent})
                        .ok);
    }
    // Reads a numeric column by way of a double, which is exact for whole amounts up to 2^53; a
    // fraction would be cut off. The SQL has to take the id as $1.
    qint64 number(const QString &sql, const QString &id) const { return qint64(m_db->exec(sql, {id}).scalar().toDouble()); }

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    // This transport and the recording one are shared with a device: the test keeps its own
    // pointer to arm the loss or to read the requests after the device has been started.
    std::shared_ptr<LosingTransport> m_losing;
    std::shared_ptr<RecordingTransport> m_recording;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    // m_owner, m_secondOwner, m_lossy and m_counted are four devices signed in to one owner
    // account. m_cashier and m_carer are members of the same store, without and with the loyalty
    // module; m_otherOwner has the other store.
    std::unique_ptr<AppDevice> m_owner, m_secondOwner, m_cashier, m_carer, m_lossy, m_otherOwner, m_counted;
    std::unique_ptr<LoyaltyRepository> m_loyalty, m_secondLoyalty, m_cashierLoyalty, m_lossyLoyalty, m_countedLoyalty;
    QString m_storeId, m_otherStoreId;
};

// The order matters: the back end runs before the proxy and the session that need its port and
// connection, the accounts exist before the devices sign in, and the repositories are built last
// from the services of signed-in devices.
void TestE2eLoyalty::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
    QVERIFY(m_proxy->start());
    m_logger = std::make_unique<ScopedLogger>();
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    PgFixture fixture(*m_db);
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Hoa"));
    const PgFixture::Account cashier = fixture.account(QStringLiteral("Thu ngân Mai"));
    const PgFixture::Account carer = fixture.account(QStringLiteral("CSKH Vy"));
    const PgFixture::Account otherOwner = fixture.account(QStringLiteral("Chủ Lan"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Hoa"));
    const PgFixture::Store other = fixture.store(otherOwner, QStringLiteral("Quán Lan"));
    QVERIFY(store.ok());
    QVERIFY(other.ok());
    m_storeId = store.id;
    m_otherStoreId = other.id;
    QVERIFY(fixture.addMember(store, cashier, QStringLiteral("Thu ngân")));
    // A role whose one module is loyalty. It is written before the member who is added under its
    // name.
    QVERIFY(m_db->exec("INSERT INTO store_roles (store_id, name, modules) VALUES ($1, 'Chăm sóc khách', '[\"loyalty\"]')", {m_storeId})
                .ok);
    QVERIFY(fixture.addMember(store, carer, QStringLiteral("Chăm sóc khách")));

    m_losing = std::make_shared<LosingTransport>(*m_proxy, kTopUpPath);
    m_recording = std::make_shared<RecordingTransport>();
    // Fills the given member in place. Two devices pass a transport of their own: the lossy one,
    // to lose answers, and the counted one, to have its requests recorded.
    const auto device = [this](std::unique_ptr<AppDevice> &slot, HttpClientPtr transport = {}) {
        slot = std::make_unique<AppDevice>(*m_backend);
        slot->start(std::move(transport));
    };
    device(m_owner);
    device(m_secondOwner);
    device(m_cashier);
    device(m_carer);
    device(m_lossy, m_losing);
    device(m_otherOwner);
    device(m_counted, m_recording);
    // The pairs point at the local accounts, so the sign-ins have to finish inside this function.
    // The accounts are needed nowhere else: later tests rely on the sessions opened here.
    for (auto [d, who] : {std::pair{m_owner.get(), &owner}, {m_secondOwner.get(), &owner}, {m_cashier.get(), &cashier},
                          {m_carer.get(), &carer}, {m_lossy.get(), &owner}, {m_otherOwner.get(), &otherOwner},
                          {m_counted.get(), &owner}}) {
        E2E_AWAIT(in, d->signIn(who->phone, who->password));
        // The value of a sign-in is an optional error text: none means it worked.
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    }
    m_loyalty = std::make_unique<LoyaltyRepository>(m_owner->services());
    m_secondLoyalty = std::make_unique<LoyaltyRepository>(m_secondOwner->services());
    m_cashierLoyalty = std::make_unique<LoyaltyRepository>(m_cashier->services());
    m_lossyLoyalty = std::make_unique<LoyaltyRepository>(m_lossy->services());
    m_countedLoyalty = std::make_unique<LoyaltyRepository>(m_counted->services());
}

// Takes down in the reverse order of use: the repositories before the devices whose services they
// were given, the devices before the proxy and the back end they talk to.
void TestE2eLoyalty::cleanupTestCase() {
    m_loyalty.reset();
    m_secondLoyalty.reset();
    m_cashierLoyalty.reset();
    m_lossyLoyalty.reset();
    m_countedLoyalty.reset();
    for (auto *d : {&m_owner, &m_secondOwner, &m_cashier, &m_carer, &m_lossy, &m_otherOwner, &m_counted}) d->reset();
    m_db.reset();
    m_logger.reset();
    m_proxy.reset();
    m_backend.reset();
}

// Runs before every data row as well, so each row of the expiry test starts from these five tiers
// again.
void TestE2eLoyalty::init() {
    // The default tiers: 100k +5 %, 200k +10 %, 500k +15 %, 1M +20 %, 2M +30 %.
    packages({{100000, 5}, {200000, 10}, {500000, 15}, {1000000, 20}, {2000000, 30}});
}

// Sends one key four times: a first booking, a replay, and two requests with changed content. The
// checks at the end then look for exactly one credit, one top-up row and one entry in the cash
// book.
void TestE2eLoyalty::aTopUpIsBookedOnceAndAReplayAnswersTheFirstFigures() {
    const QString mai = customer(QStringLiteral("Chị Mai"));
    const QString key = newKey();
    E2E_AWAIT(first, m_loyalty->topUpWallet(mai, 1000000, 200000, QStringLiteral("bank"), key, 12));
    QCOMPARE(first->value->amount, 1000000);
    // 1,000,000 reaches the 20 % tier: 200,000.
    QCOMPARE(first->value->bonusAmount, 200000);
    QVERIFY(!first->value->isReplay);

    // The same request again, from another device: the first figures, nothing credited again.
    E2E_AWAIT(again, m_secondLoyalty->topUpWallet(mai, 1000000, 0, QStringLiteral("bank"), key, 6));
    // This call expected a bonus of 0 and sent 6 months instead of 12, and still counts as the
    // same request. It is a changed amount or fund that makes a conflict, as the next two calls
    // show.
    QVERIFY(again->value->isReplay);
    QCOMPARE(again->value->amount, 1000000);
    QCOMPARE(again->value->bonusAmount, 200000);

    // The key with other content: refused, still nothing more.
    auto conflict = startTask(m_loyalty->topUpWallet(mai, 500000, 75000, QStringLiteral("bank"), key));
    QVERIFY(waitDone(conflict, kTaskTimeoutMs));
    QCOMPARE(refusalCode(conflict), QStringLiteral("IDEMPOTENCY_CONFLICT"));
    // Same amount, other fund: the fund belongs to the content held against the key. Otherwise
    // cash could be answered with a booking made to the bank.
    auto otherFund = startTask(m_loyalty->topUpWallet(mai, 1000000, 200000, QStringLiteral("cash"), key));
    QVERIFY(waitDone(otherFund, kTaskTimeoutMs));
    QCOMPARE(refusalCode(otherFund), QStringLiteral("IDEMPOTENCY_CONFLICT"));

    QCOMPARE(number("SELECT real_balance FROM customers WHERE id = $1", mai), 1000000);
    QCOMPARE(number("SELECT bonus_balance FROM customers WHERE id = $1", mai), 200000);
    // Counts the money paid in, without the bonus: 1,000,000 and not 1,200,000.
    QCOMPARE(number("SELECT total_topup FROM customers WHERE id = $1", mai), 1000000);
    const QJsonObject topup = m_db->exec("SELECT to_jsonb(t) FROM wallet_topups t WHERE customer_id = $1", {mai}).object();
    QCOMPARE(m_db->exec("SELECT count(*) FROM wallet_topups WHERE customer_id = $1", {mai}).scalar().toInt(), 1);
    QCOMPARE(topup.value("idempotency_key").toString(), key);
    // The entry in the cash book is found through the id of the top-up, held as text in
    // reference_id.
    const PgResult income = m_db->exec("SELECT to_jsonb(f) FROM finance_records f WHERE reference_id = $1",
                                       {topup.value("id").toString()});
    QCOMPARE(income.rows.size(), 1);
    const QJsonObject row = income.object();
    QCOMPARE(row.value("type").toString(), QStringLiteral("income"));
    // The income is what the customer paid. The bonus of 200,000 is no money received and must not
    // show up in the cash book.
    QCOMPARE(row.value("amount").toDouble(), 1000000.0);
    QCOMPARE(row.value("fund_type").toString(), QStringLiteral("bank"));
    QCOMPARE(row.value("description").toString(), QStringLiteral("Nạp ví: Chị Mai"));
    QVERIFY(row.value("is_auto").toBool());
    QVERIFY(row.value("category_id").isNull());
    // No phone in the cash book, nor in anything the device logged.
    QVERIFY(!row.value("description").toString().contains(QStringLiteral("0912")));
    // The number customer() gives to every test customer. The logger has been running since before
    // the sign-ins, so this covers all that was logged up to here.
    QVERIFY(!m_logger->everything().contains(QStringLiteral("0912345678")));
}

// The server books the top-up but its answer never arrives, so the device can't know. Sending the
// same key again has to find that booking instead of making a second one.
void TestE2eLoyalty::aResendAfterALostAnswerCreditsOnce() {
    const QString lan = customer(QStringLiteral("Anh Lan"));
    const QString key = newKey();
    // Armed before the task starts, since it is the next POST that loses its answer.
    m_losing->loseNextWrite("POST");
    auto lost = startTask(m_lossyLoyalty->topUpWallet(lan, 500000, 75000, QStringLiteral("cash"), key, 12));
    QVERIFY(waitDone(lost, kTaskTimeoutMs));
    QVERIFY2(lost->error, "the answer was not lost");
    // A WalletTopUpException would be a refusal. The failure has to be of another kind, so that
    // the device does not take an unknown result for a "no".
    QVERIFY(!lost->failedWith<WalletTopUpException>());

    // The sheet's second press sends the same key.
    E2E_AWAIT(resend, m_lossyLoyalty->topUpWallet(lan, 500000, 75000, QStringLiteral("cash"), key, 12));
    // Being a replay proves that the first request did reach the table; had it been lost on the
    // way there, this would be a new booking.
    QVERIFY(resend->value->isReplay);
    QCOMPARE(resend->value->amount, 500000);
    QCOMPARE(resend->value->bonusAmount, 75000);
    QCOMPARE(number("SELECT real_balance FROM customers WHERE id = $1", lan), 500000);
    QCOMPARE(number("SELECT bonus_balance FROM customers WHERE id = $1", lan), 75000);
    QCOMPARE(m_db->exec("SELECT count(*) FROM wallet_topups WHERE customer_id = $1", {lan}).scalar().toInt(), 1);
    // Joined through the top-up to count the cash book too: a credit booked once but entered twice
    // as income would pass the checks above. The id is cast because reference_id is text.
    QCOMPARE(m_db->exec("SELECT count(*) FROM finance_records f JOIN wallet_topups t ON f.reference_id = t.id::text "
                        "WHERE t.customer_id = $1",
                        {lan})
                 .scalar()
                 .toInt(),
             1);
}

// The bonus the sheet expected is passed along with each top-up, here wrong on purpose, and the
// booked bonus has to follow the tiers in the table at that moment.
void TestE2eLoyalty::theBonusIsTheServersWhateverTheSheetExpected() {
    const QString an = customer(QStringLiteral("Chị An"));
    // The sheet loaded 20 % at 1M; the store changed it to 10 % since.
    packages({{1000000, 10}, {500000, 15}});
    E2E_AWAIT(done, m_loyalty->topUpWallet(an, 1200000, 240000, QStringLiteral("cash"), newKey(), 12));
    // 1,200,000 reaches both tiers, and the one with the higher minimum counts although its rate
    // is lower: 10 % is 120,000, not the 180,000 of the 15 % tier nor the 240,000 expected.
    QCOMPARE(done->value->bonusAmount, 120000);
    QCOMPARE(number("SELECT bonus_balance FROM customers WHERE id = $1", an), 120000);

    // Two tiers of one minimum: the higher rate.
    packages({{500000, 10}, {500000, 15}});
    E2E_AWAIT(both, m_loyalty->topUpWallet(an, 500000, 0, QStringLiteral("cash"), newKey(), 12));
    // 15 % of 500,000 is 75,000; the 10 % tier would give 50,000.
    QCOMPARE(both->value->bonusAmount, 75000);

    // Below every tier: no bonus at all.
    E2E_AWAIT(none, m_loyalty->topUpWallet(an, 99999, 5000, QStringLiteral("cash"), newKey()));
    // The lowest minimum in force is now 500,000, so 99,999 earns nothing and the 5,000 expected
    // by the sheet is dropped.
    QCOMPARE(none->value->bonusAmount, 0);
    QCOMPARE(number("SELECT real_balance FROM customers WHERE id = $1", an), 1200000 + 500000 + 99999);
}

// Both top-ups are started before either is waited for, so they may overlap on one customer row.
// If one overwrote the balance the other had read, 200,000 or 100,000 would be left instead of
// 300,000.
void TestE2eLoyalty::twoSessionsToppingUpOneCustomerBothCount() {
    const QString binh = customer(QStringLiteral("Anh Bình"));
    auto one = startTask(m_loyalty->topUpWallet(binh, 200000, 20000, QStringLiteral("cash"), newKey(), 12));
    auto two = startTask(m_secondLoyalty->topUpWallet(binh, 100000, 5000, QStringLiteral("bank"), newKey(), 12));
    QVERIFY(waitDone(one, kTaskTimeoutMs));
    QVERIFY(waitDone(two, kTaskTimeoutMs));
    QVERIFY2(!one->error && !two->error, qPrintable(one->errorText() + two->errorText()));
    QCOMPARE(number("SELECT real_balance FROM customers WHERE id = $1", binh), 300000);
    // 10 % of 200,000 and 5 % of 100,000: 20,000 + 5,000.
    QCOMPARE(number("SELECT bonus_balance FROM customers WHERE id = $1", binh), 25000);
    QCOMPARE(number("SELECT total_topup FROM customers WHERE id = $1", binh), 300000);
    QCOMPARE(m_db->exec("SELECT count(*) FROM wallet_topups WHERE customer_id = $1", {binh}).scalar().toInt(), 2);
}

// Each row sets a bonus balance and its expiry, tops up, and states what has to hold for both. A
// balance has one expiry for all of it, so the rows ask which of the old and the new date wins.
// 500,000 earns 15 %, 75,000, on top of what was there.
void TestE2eLoyalty::theBonusExpiryNeverCutsAnEarlierBonusShort_data() {
    // Pasted into the statement as SQL, because an expression such as now() + interval can't be
    // passed as a parameter.
    QTest::addColumn<QString>("expiresBefore");  // SQL expression or NULL
    QTest::addColumn<int>("balanceBefore");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<int>("months");  // 0: none sent
    QTest::addColumn<QString>("expiresAfter");  // SQL condition on the new expiry, `e` = the old one
    QTest::addColumn<int>("balanceAfter");
    // The check runs a little after the top-up and has its own now(), so the expiry lies slightly
    // before "12 months from now"; a minute of room allows for that.
    QTest::newRow("first bonus, 12 months") << "NULL" << 0 << qint64(500000) << 12
                                            << "x BETWEEN now() + interval '12 months' - interval '1 minute' AND now() + interval '12 months'"
                                            << 75000;
    // Six months from now is earlier than the twenty the balance already has, so the date stays:
    // 10,000 + 75,000 = 85,000.
    QTest::newRow("a later expiry stays") << "now() + interval '20 months'" << 10000 << qint64(500000) << 6 << "x = e" << 85000;
    // Here the new date is the later one and the old 10,000 gains by it. Asking for more than 5
    // months leaves room for the time that passes before the check.
    QTest::newRow("an earlier expiry moves out") << "now() + interval '1 month'" << 10000 << qint64(500000) << 6
                                                 << "x > now() + interval '5 months'" << 85000;
    // A bonus sent without months has no limit, and since the balance shares one expiry, the older
    // part loses its limit too.
    QTest::newRow("no limit lifts the expiry") << "now() + interval '3 months'" << 10000 << qint64(500000) << 0 << "x IS NULL"
                                               << 85000;
    // Setting six months here would put an end to 10,000 that had none.
    QTest::newRow("a balance without expiry keeps none") << "NULL" << 10000 << qint64(500000) << 6 << "x IS NULL" << 85000;
    // The 40,000 ran out yesterday. Without emptying them first, the new date would bring them
    // back and leave 115,000.
    QTest::newRow("an expired balance is emptied first") << "now() - interval '1 day'" << 40000 << qint64(500000) << 6
                                                         << "x > now() + interval '5 months'" << 75000;
    // 50,000 lies below the lowest tier of 100,000. Without a bonus the 12 months sent must not
    // move the date of the old balance.
    QTest::newRow("no bonus, no change") << "now() + interval '2 months'" << 10000 << qint64(50000) << 12 << "x = e" << 10000;
}

void TestE2eLoyalty::theBonusExpiryNeverCutsAnEarlierBonusShort() {
    QFETCH(QString, expiresBefore);
    QFETCH(int, balanceBefore);
    QFETCH(qint64, amount);
    QFETCH(int, months);
    QFETCH(QString, expiresAfter);
    const QString cus = customer(QStringLiteral("Khách hạn"));
    QVERIFY(m_db->exec(QStringLiteral("UPDATE customers SET bonus_balance = $2, bonus_expires_at = %1 WHERE id = $1").arg(expiresBefore),
                       {cus, balanceBefore})
                .ok);
    // Read back after the update, so that "x = e" compares with the stored time and not with an
    // expression worked out a second time. A missing expiry comes back as empty text.
    const QString before = m_db->exec("SELECT bonus_expires_at::text FROM customers WHERE id = $1", {cus}).scalar().toString();
    E2E_AWAIT(done, m_loyalty->topUpWallet(cus, dong(amount), 0, QStringLiteral("cash"), newKey(),
                                           months > 0 ? std::optional<int>(months) : std::nullopt));
    // `x` is the expiry after the top-up and `e` the one before. An empty `before` is passed as
    // NULL, because empty text can't be cast to a timestamp.
    const PgResult check = m_db->exec(
        QStringLiteral("SELECT (%1) FROM (SELECT bonus_expires_at AS x, $2::timestamptz AS e FROM customers WHERE id = $1) s")
            .arg(expiresAfter),
        {cus, before.isEmpty() ? QVariant() : QVariant(before)});
    // Keeps a mistake in a row's SQL apart from a condition that is merely false.
    QVERIFY2(check.ok, qPrintable(check.error));
    // A condition that comes out as NULL fails too, which is why the rows without an expiry ask "x
    // IS NULL" and not "x = e". The message shows the expiry found.
    QVERIFY2(check.scalar().toBool(),
             qPrintable(m_db->exec("SELECT bonus_expires_at::text FROM customers WHERE id = $1", {cus}).scalar().toString()));
    QTEST(int(number("SELECT bonus_balance FROM customers WHERE id = $1", cus)), "balanceAfter");
}

// Tries the same rights by three ways: the top-up call, plain writes with the cashier's token, and
// the repository's own methods. Reading the packages has to keep working.
void TestE2eLoyalty::aMemberWithoutTheModuleIsRefusedEverywhere() {
    const QString mai = customer(QStringLiteral("Chị Mai thu ngân"));
    auto topUp = startTask(m_cashierLoyalty->topUpWallet(mai, 500000, 75000, QStringLiteral("cash"), newKey()));
    QVERIFY(waitDone(topUp, kTaskTimeoutMs));
    QCOMPARE(refusalCode(topUp), QStringLiteral("PERMISSION_DENIED"));
    // The code has been compared above; this second rethrow is there to get at the message shown
    // to the user.
    try {
        std::rethrow_exception(topUp->error);
    } catch (const WalletTopUpException &e) {
        QCOMPARE(e.message(), QStringLiteral("Bạn không có quyền thực hiện thao tác này."));
    }

    // The client bypassed: plain table writes with the cashier's token.
    SupabaseClient &client = m_cashier->client();
    // Expects the query to fail with 42501, PostgreSQL's code for insufficient privilege. The
    // lambda has to return void, because QVERIFY and QCOMPARE leave it with a plain return.
    const auto refused = [&](PostgrestQuery query) {
        auto outcome = startTask(query.execute());
        QVERIFY(waitDone(outcome, kTaskTimeoutMs));
        QCOMPARE(refusalCode(outcome), QStringLiteral("42501"));
    };
    const QJsonObject newCustomer{{"store_id", m_storeId}, {"name", "Khách lạ"}};
    PostgrestQuery insert = client.from(QStringLiteral("customers"));
    insert.insert(newCustomer);
    refused(insert);
    const QJsonObject newPackage{{"store_id", m_storeId}, {"name", "Gói lạ"}, {"min_amount", 1000}, {"bonus_pct", 90}};
    PostgrestQuery package = client.from(QStringLiteral("topup_packages"));
    package.insert(newPackage);
    refused(package);
    const QJsonObject newReward{{"store_id", m_storeId}, {"name", "Quà lạ"}, {"pts_required", 1}};
    PostgrestQuery reward = client.from(QStringLiteral("loyalty_rewards"));
    reward.insert(newReward);
    refused(reward);
    // An update finds no row it may change: nothing changes.
    const QJsonObject rename{{"name", "Đổi tên"}};
    PostgrestQuery update = client.from(QStringLiteral("customers"));
    update.update(rename).eq(QStringLiteral("id"), mai);
    E2E_AWAIT(updated, update.execute());
    // The update above is answered without an error, so its answer proves nothing; the name in the
    // table does.
    QCOMPARE(m_db->exec("SELECT name FROM customers WHERE id = $1", {mai}).scalar().toString(), QStringLiteral("Chị Mai thu ngân"));
    const QJsonObject hide{{"is_active", false}};
    PostgrestQuery hidePackages = client.from(QStringLiteral("topup_packages"));
    hidePackages.update(hide).eq(QStringLiteral("store_id"), m_storeId);
    E2E_AWAIT(hidden, hidePackages.execute());
    // All five tiers from init() are still active, so the attempt to hide them touched none.
    QCOMPARE(m_db->exec("SELECT count(*) FROM topup_packages WHERE store_id = $1 AND is_active", {m_storeId}).scalar().toInt(), 5);

    // The till still reads them, and the repository's own writes fail the same way.
    E2E_AWAIT(read, m_cashierLoyalty->getPackages());
    QCOMPARE(read->value->size(), 5);
    auto create = startTask(m_cashierLoyalty->createReward(QStringLiteral("Quà"), 10));
    QVERIFY(waitDone(create, kTaskTimeoutMs));
    QCOMPARE(refusalCode(create), QStringLiteral("42501"));
    QCOMPARE(m_db->exec("SELECT count(*) FROM wallet_topups WHERE customer_id = $1", {mai}).scalar().toInt(), 0);
}

// Follows one customer through what the role allows and what it does not: creating, renaming and
// topping up work, while balances, store and deletion are out of reach.
void TestE2eLoyalty::aMemberWithTheModuleWritesCustomersButNotTheirBalances() {
    CoreCustomerRepository customers(m_carer->services(), [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
    E2E_AWAIT(made, customers.create(QStringLiteral("Chị Thảo"), QStringLiteral("0987654321")));
    const QString id = *made->value;
    // Balances, the cap and the row's identity are the server's.
    const QJsonObject sneaky{{"real_balance", 5000000}, {"bonus_cap_pct", 100}, {"loyalty_pts", 900}, {"name", "Chị Thảo Nguyễn"}};
    // The request succeeds as a whole: the name is taken and the protected columns sent with it
    // keep their values. An edit form may therefore send back a full row without failing.
    E2E_AWAIT(edited, customers.update(id, sneaky));
    const QJsonObject row = m_db->exec("SELECT to_jsonb(c) FROM customers c WHERE id = $1", {id}).object();
    QCOMPARE(row.value("name").toString(), QStringLiteral("Chị Thảo Nguyễn"));
    QCOMPARE(row.value("real_balance").toDouble(), 0.0);
    QCOMPARE(row.value("loyalty_pts").toDouble(), 0.0);
    // 100 was sent; the row keeps its 15.
    QCOMPARE(row.value("bonus_cap_pct").toInt(), 15);
    const QJsonObject move{{"store_id", m_otherStoreId}};
    auto moved = startTask(customers.update(id, move));
    QVERIFY(waitDone(moved, kTaskTimeoutMs));
    // Unlike the balances, which are passed over in silence, a change of store makes the whole
    // update fail.
    QVERIFY(moved->error);
    QCOMPARE(m_db->exec("SELECT store_id::text FROM customers WHERE id = $1", {id}).scalar().toString(), m_storeId);
    // A customer is never deleted, only hidden.
    PostgrestQuery remove = m_carer->client().from(QStringLiteral("customers"));
    remove.remove().eq(QStringLiteral("id"), id);
    auto removed = startTask(remove.execute());
    QVERIFY(waitDone(removed, kTaskTimeoutMs));
    // How the delete is answered is left open; what counts is that the row is still there.
    QCOMPARE(m_db->exec("SELECT count(*) FROM customers WHERE id = $1", {id}).scalar().toInt(), 1);

    // The module's member tops up too.
    LoyaltyRepository loyalty(m_carer->services());
    E2E_AWAIT(topped, loyalty.topUpWallet(id, 200000, 20000, QStringLiteral("cash"), newKey(), 12));
    // The 10 % tier: 20,000 of 200,000.
    QCOMPARE(topped->value->bonusAmount, 20000);
}

// Goes through the refusals of a top-up one by one. A customer of another store and a hidden one
// of this store get the same code, so the answer does not tell whether an id exists elsewhere.
void TestE2eLoyalty::anotherStoresCustomerIsNotFound() {
    const QString theirs = customer(QStringLiteral("Khách quán Lan"), m_otherStoreId);
    auto topUp = startTask(m_loyalty->topUpWallet(theirs, 500000, 75000, QStringLiteral("cash"), newKey()));
    QVERIFY(waitDone(topUp, kTaskTimeoutMs));
    QCOMPARE(refusalCode(topUp), QStringLiteral("CUSTOMER_NOT_FOUND"));
    const QString gone = customer(QStringLiteral("Khách đã ẩn"));
    QVERIFY(m_db->exec("UPDATE customers SET is_deleted = true WHERE id = $1", {gone}).ok);
    auto hidden = startTask(m_loyalty->topUpWallet(gone, 500000, 75000, QStringLiteral("cash"), newKey()));
    QVERIFY(waitDone(hidden, kTaskTimeoutMs));
    QCOMPARE(refusalCode(hidden), QStringLiteral("CUSTOMER_NOT_FOUND"));
    // The customer is a valid one made on the spot, so the fund is the one thing left to refuse.
    auto fund = startTask(m_loyalty->topUpWallet(customer(QStringLiteral("Khách quỹ")), 500000, 0, QStringLiteral("wallet"), newKey()));
    QVERIFY(waitDone(fund, kTaskTimeoutMs));
    QCOMPARE(refusalCode(fund), QStringLiteral("INVALID_FUND"));
    QCOMPARE(m_db->exec("SELECT real_balance FROM customers WHERE id = $1", {theirs}).scalar().toDouble(), 0.0);
    // The client's own check: nothing is sent.
    auto zero = startTask(m_loyalty->topUpWallet(theirs, 0, 0, QStringLiteral("cash"), newKey()));
    QVERIFY(waitDone(zero, kTaskTimeoutMs));
    // The customer belongs to another store, for which the server answers CUSTOMER_NOT_FOUND, as
    // seen above. Getting INVALID_AMOUNT shows that the amount is looked at first.
    QCOMPARE(refusalCode(zero), QStringLiteral("INVALID_AMOUNT"));
}

// Fills more transactions than fit on one page, because a sum over the first page alone would look
// plausible and be wrong.
void TestE2eLoyalty::theHeaderFiguresReadEveryPage() {
    // Customers left by earlier tests would count in the totals. Hiding them leaves the three made
    // below; the transactions are cleared further down for the same reason.
    QVERIFY(m_db->exec("UPDATE customers SET is_deleted = true WHERE store_id = $1", {m_storeId}).ok);
    const QString rich = customer(QStringLiteral("Khách điểm"));
    const QString some = customer(QStringLiteral("Khách ít điểm"));
    customer(QStringLiteral("Khách không điểm"));
    QVERIFY(m_db->exec("UPDATE customers SET loyalty_pts = 120.5 WHERE id = $1", {rich}).ok);
    QVERIFY(m_db->exec("UPDATE customers SET loyalty_pts = 30 WHERE id = $1", {some}).ok);
    QVERIFY(m_db->exec("DELETE FROM loyalty_transactions WHERE store_id = $1", {m_storeId}).ok);
    // 2,500 rows with 2 points earned each make 5,000, and every tenth row uses 1 point, which
    // makes 250. A first page of 1,000 rows alone would give 2,000 and 100.
    QVERIFY(m_db->exec("INSERT INTO loyalty_transactions (store_id, customer_id, pts_earned, pts_used) "
                       "SELECT $1, $2, 2, CASE WHEN g % 10 = 0 THEN 1 ELSE 0 END FROM generate_series(1, 2500) g",
                       {m_storeId, rich})
                .ok);
    // Cleared after the set-up and right before the call, so that the offsets below come from this
    // one reading.
    m_recording->requests.clear();
    E2E_AWAIT(stats, m_countedLoyalty->getStats());
    QCOMPARE(stats->value->totalCustomers, 3);
    QCOMPARE(stats->value->customersWithPoints, 2);
    // 120.5 + 30. Compared as a decimal, so half points have to survive the sum exactly.
    QCOMPARE(stats->value->pointsOutstanding, *Decimal::parse(u"150.5"));
    QCOMPARE(stats->value->ptsEarnedTotal, Decimal(5000));
    QCOMPARE(stats->value->ptsUsedTotal, Decimal(250));
    // Pages of 1,000 rows: the third holds the last 500, and being short it ends the reading
    // without a fourth request.
    QCOMPARE(m_recording->offsetsOf(QStringLiteral("loyalty_transactions")),
             (QStringList{QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("2000")}));

    // The top list never carries a customer without points.
    auto top = std::make_shared<QList<LoyaltyCustomerModel>>();
    auto got = std::make_shared<bool>(false);
    // The callback holds its own share of `top` and `got`, so both stay valid for as long as it
    // can be called.
    StreamSubscription sub = m_loyalty->watchTopCustomers().listen([top, got](const QList<LoyaltyCustomerModel> &list) {
        *top = list;
        *got = true;
    });
    // Waits for the first delivery through a flag of its own, so that an empty list would fail at
    // the size below and not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(*got, kRealtimeTimeoutMs);
    QCOMPARE(top->size(), 2);
    QCOMPARE(top->first().name, QStringLiteral("Khách điểm"));
    sub.cancel();
}

// Starts three seedings at once, then checks that deleted defaults do not come back and that the
// tier key holds for packages saved by hand.
void TestE2eLoyalty::seedingsThatOverlapLeaveFivePackages() {
    // Really deletes, unlike packages(): hidden rows would count as packages and keep the seeding
    // from starting, as the later part of this test shows.
    QVERIFY(m_db->exec("DELETE FROM topup_packages WHERE store_id = $1", {m_storeId}).ok);
    // The screen's start and the empty view's button on one device, and a second device.
    auto screen = startTask(m_loyalty->seedDefaultPackagesIfEmpty());
    auto button = startTask(m_loyalty->seedDefaultPackagesIfEmpty());
    auto other = startTask(m_secondLoyalty->seedDefaultPackagesIfEmpty());
    QVERIFY(waitDone(screen, kTaskTimeoutMs));
    QVERIFY(waitDone(button, kTaskTimeoutMs));
    QVERIFY(waitDone(other, kTaskTimeoutMs));
    // The button waited for the screen's seeding and found its rows; of the two devices that
    // looked at once, the later insert may be refused by the tier key, never both.
    QVERIFY2(!button->error, qPrintable(button->errorText()));
    QVERIFY2(!screen->error || !other->error, qPrintable(screen->errorText() + other->errorText()));
    // 23505 is PostgreSQL's code for a broken unique key. Any other failure of the losing device
    // would be a real error.
    for (const auto &seeding : {screen, other})
        if (seeding->error) QCOMPARE(refusalCode(seeding), QStringLiteral("23505"));
    QCOMPARE(m_db->exec("SELECT count(*) FROM topup_packages WHERE store_id = $1", {m_storeId}).scalar().toInt(), 5);
    const PgResult rows = m_db->exec("SELECT name, sort_order, min_amount::float8, bonus_pct::float8, created_at = updated_at "
                                     "FROM topup_packages WHERE store_id = $1 ORDER BY sort_order",
                                     {m_storeId});
    QCOMPARE(rows.rows.size(), 5);
    // One creation time for all five: they come from a single seeding and are not a mix of two.
    QCOMPARE(m_db->exec("SELECT count(DISTINCT created_at) FROM topup_packages WHERE store_id = $1", {m_storeId}).scalar().toInt(), 1);
    E2E_AWAIT(listed, m_loyalty->getPackages());
    QCOMPARE(listed->value->size(), 5);
    QCOMPARE(listed->value->first().name, QStringLiteral("Gói Đồng"));
    QCOMPARE(listed->value->last().name, QStringLiteral("Gói Kim Cương"));

    // All hidden: a new opening seeds nothing.
    for (const TopupPackageModel &p : *listed->value) {
        E2E_AWAIT(gone, m_loyalty->deletePackage(p.id));
    }
    E2E_AWAIT(again, m_loyalty->seedDefaultPackagesIfEmpty());
    E2E_AWAIT(empty, m_loyalty->getPackages());
    // The five hidden rows are still in the table, so "empty" is judged by all rows and not by the
    // active ones. Otherwise an owner who removed the defaults would get them back at the next
    // opening.
    QVERIFY(empty->value->isEmpty());

    // Two packages of one minimum at two rates; the same tier twice is refused.
    TopupPackageModel ten{m_loyalty->newId(), QStringLiteral("Gói 10"), 500000, 10, true, 0};
    TopupPackageModel fifteen{m_loyalty->newId(), QStringLiteral("Gói 15"), 500000, 15, true, 0};
    E2E_AWAIT(a, m_loyalty->upsertPackage(ten));
    E2E_AWAIT(b, m_loyalty->upsertPackage(fifteen));
    TopupPackageModel twice = ten;
    // With the id of `ten` this would be an update of that package. A new id makes it a second row
    // of the same minimum and rate, which the key refuses.
    twice.id = m_loyalty->newId();
    auto dup = startTask(m_loyalty->upsertPackage(twice));
    QVERIFY(waitDone(dup, kTaskTimeoutMs));
    QCOMPARE(refusalCode(dup), QStringLiteral("23505"));
    // Same id, new rate: the package is changed in place. The fraction has to reach the column
    // unrounded, which the text comparison below shows.
    fifteen.bonusPct = *Decimal::parse(u"12.7");
    E2E_AWAIT(c, m_loyalty->upsertPackage(fifteen));
    E2E_AWAIT(both, m_loyalty->getPackages());
    QCOMPARE(both->value->size(), 2);
    QCOMPARE(m_db->exec("SELECT bonus_pct::text FROM topup_packages WHERE id = $1", {fifteen.id}).scalar().toString(),
             QStringLiteral("12.7"));
}

// Listens first and writes afterwards, so the list has to catch up with rows added while it is
// being watched.
void TestE2eLoyalty::rewardsFollowTheTableLive() {
    QVERIFY(m_db->exec("INSERT INTO loyalty_rewards (store_id, name, pts_required, is_active) VALUES ($1, 'Ẩn', 10, false)",
                       {m_storeId})
                .ok);
    auto names = std::make_shared<QStringList>();
    StreamSubscription sub = m_loyalty->watchRewards().listen([names](const QList<LoyaltyRewardModel> &list) {
        // A delivery carries the whole list, so the names are replaced and not added to.
        names->clear();
        for (const auto &r : list) names->append(r.name + QLatin1Char('/') + r.ptsRequired.toString());
    });
    E2E_AWAIT(big, m_loyalty->createReward(QStringLiteral("Phần ăn"), 200));
    // Made after the dearer one but expected before it, so creation order can't pass for order by
    // points.
    E2E_AWAIT(small, m_loyalty->createReward(QStringLiteral("Cà phê"), *Decimal::parse(u"12.5")));
    // Fewest points first; an inactive reward never shows.
    QTRY_COMPARE_WITH_TIMEOUT(*names, (QStringList{QStringLiteral("Cà phê/12.5"), QStringLiteral("Phần ăn/200")}), kRealtimeTimeoutMs);
    // Three rows: the hidden one and the two created here. The count covers the whole store, so it
    // also relies on no earlier test leaving a reward behind. A reward made without a discount
    // holds NULL there.
    QCOMPARE(m_db->exec("SELECT count(*) FROM loyalty_rewards WHERE store_id = $1 AND discount_amount IS NULL", {m_storeId})
                 .scalar()
                 .toInt(),
             3);
    sub.cancel();
}

// Checks which fields an edit touches, then the live list, and last what happens on a device
// without a store.
void TestE2eLoyalty::customersAreCreatedAndEditedThroughTheSharedRepository() {
    CoreCustomerRepository customers(m_owner->services(), [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
    E2E_AWAIT(made, customers.create(QStringLiteral("Anh Tú"), QStringLiteral("0903000111"), QStringLiteral("tu@example.com")));
    const QString id = *made->value;
    QJsonObject row = m_db->exec("SELECT to_jsonb(c) FROM customers c WHERE id = $1", {id}).object();
    QCOMPARE(row.value("store_id").toString(), m_storeId);
    QCOMPARE(row.value("email").toString(), QStringLiteral("tu@example.com"));
    // A field not given at creation is stored as NULL, not as empty text.
    QVERIFY(row.value("note").isNull());
    QVERIFY(!row.value("is_deleted").toBool());
    // A null that is sent clears the field, while a field left out keeps its value: the phone goes
    // and the email stays.
    const QJsonObject edit{{"name", "Anh Tú Lê"}, {"phone", QJsonValue(QJsonValue::Null)}};
    E2E_AWAIT(edited, customers.update(id, edit));
    row = m_db->exec("SELECT to_jsonb(c) FROM customers c WHERE id = $1", {id}).object();
    QCOMPARE(row.value("name").toString(), QStringLiteral("Anh Tú Lê"));
    QVERIFY(row.value("phone").isNull());
    QCOMPARE(row.value("email").toString(), QStringLiteral("tu@example.com"));

    // The live list follows the table: a hidden customer leaves it.
    auto names = std::make_shared<QStringList>();
    StreamSubscription sub = m_loyalty->watchCustomers().listen([names](const QList<LoyaltyCustomerModel> &list) {
        names->clear();
        for (const auto &c : list) names->append(c.name);
    });
    // The name has to be seen first. Without this wait the check for its absence below would pass
    // on a list that had not arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(names->contains(QStringLiteral("Anh Tú Lê")), kRealtimeTimeoutMs);
    const QJsonObject hide{{"is_deleted", true}};
    E2E_AWAIT(hidden, customers.update(id, hide));
    QTRY_VERIFY_WITH_TIMEOUT(!names->contains(QStringLiteral("Anh Tú Lê")), kRealtimeTimeoutMs);
    sub.cancel();

    // Without a store: refused before anything is sent.
    m_owner->prefs->remove(QStringLiteral("auth_store_id"));
    // The store id is kept under two names; the device is without a store once both are gone.
    m_owner->prefs->remove(QStringLiteral("store_id"));
    auto noStore = startTask(customers.create(QStringLiteral("Ai đó")));
    QVERIFY(waitDone(noStore, kTaskTimeoutMs));
    QCOMPARE(noStore->errorText(), QStringLiteral("Exception: Chưa chọn quán"));
    E2E_AWAIT(stats, m_loyalty->getStats());
    // Reading differs from writing here: without a store the figures come back empty instead of
    // failing.
    QCOMPARE(*stats->value, LoyaltyStats::empty());
}

// Runs the tests under a QCoreApplication without a GUI, which is enough for the event loop that
// the network calls and timed waits need.
QTEST_GUILESS_MAIN(TestE2eLoyalty)
#include "test_e2e_loyalty.moc"
