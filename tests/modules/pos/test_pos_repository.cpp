/*
 * Runs PosRepository against a scripted back end and a hand-moved clock, checking that a counter
 * sale keeps one idempotency key until its outcome is settled. A test builds an Env, saves the
 * session of store s1, scripts the answers it needs, and starts a coroutine with startTask. It
 * then compares the result, the request the back end saw and the record left under kPendingKey.
 * completeSale writes that record before it sends; an acknowledgement or a final refusal removes
 * it, while recoverSale and releaseDamagedSale work from what is left. Many tests read the outcome
 * straight after startTask, so their answers must be scripted before the task starts.
 */
#include <QJsonArray>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include "core/utils/money_formatter.h"
#include "modules/pos/repository/pos_repository.h"
#include "modules/pos/services/pos_sale_operation_manager.h"
#include "tests/support/decimal_text.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;

namespace {

const QString kSale = kRpc + QStringLiteral("complete_pos_sale_v1");
const QString kReconcile = kRpc + QStringLiteral("reconcile_pos_sale_v1");
// The part after the colon is the store id. A test that saved a session other than s1 would look
// in the wrong slot and find no record.
const QString kPendingKey = QStringLiteral("pos_sale_v1_pending:s1");

// The quantity is text so that 1.5 reaches Decimal without passing through a double. The parse
// result is dereferenced at once, so pass valid decimal text. The line id derives from the
// product, so two lines of one product would share an id.
CartLine line(const QString &product, const char *quantity, qint64 price) {
    CartLine l;
    l.lineId = product + QStringLiteral("-line");
    l.productId = product;
    l.name = product;
    l.quantity = *Decimal::parse(QString::fromLatin1(quantity));
    l.unitPrice = dong(price);
    return l;
}

// The amounts fit the default Sale: 1.5 x 35000 = 52500 with no discount. Setting replay makes the
// answer say that the order was already booked under this key, which tests read back as isReplay.
QJsonObject booked(const QString &orderId = QStringLiteral("11111111-2222-3333-4444-555555555555"),
                   bool replay = false) {
    return QJsonObject{{"success", true},
                       {"data", QJsonObject{{"order_id", orderId},
                                            {"order_number", "MV-20260105-1"},
                                            {"total_amount", 52500},
                                            {"subtotal", 52500},
                                            {"discount", 0},
                                            {"wallet_real_used", 0},
                                            {"wallet_bonus_used", 0},
                                            {"loyalty_pts_earned", 5},
                                            {"is_replay", replay}}}};
}

// The parts of a sale that tests vary. Two default Sale values have equal contents, one cash line
// of 1.5 x 35000, and tests rely on that to send the same cart twice.
struct Sale {
    std::optional<QString> coupon;
    QList<CartLine> lines{line("p1", "1.5", 35000)};
    QString method = QStringLiteral("cash");
    std::optional<QString> note;
    QStringList sessions;
};

// Discount 0 and expected total 52500 are fixed here and not worked out from the lines, so a Sale
// with other lines still sends 52500. A test that needs other totals has to call completeSale
// itself.
QCoro::Task<PosSaleResult> pay(const PosRepository &repo, Sale sale) {
    return repo.completeSale(sale.coupon, std::nullopt, sale.sessions, sale.lines, sale.note, 0, 52500, Decimal(),
                             sale.method);
}

// What a test opens by hand. (QTimer::timeout is a private signal, whose awaiter binds a null
// reference.)
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The saved store, read once `gate` opens.
QCoro::Task<StoreInfo> storeOnceOpened(Gate *gate, std::shared_ptr<const Preferences> preferences) {
    // Holds the store read open until the test emits the signal. The task must already be waiting
    // here by then, because a signal emitted earlier is not remembered. The preferences are held
    // by shared pointer in the coroutine frame, so they outlive the wait.
    co_await qCoro(gate, &Gate::opened);
    co_return co_await StoreAuthService::getStoreInfo(std::move(preferences));
}

}  // namespace

// Booking a counter sale once: the pending record, its bytes, which answers end the key, the
// shared request, the till's time limit and the recovery.
class TestPosRepository : public QObject {
    Q_OBJECT

private slots:
    // Pins the exact bytes of the pending record. The fingerprint is the SHA-256 of the intent's
    // bytes, so a change in field order, number form or escaping would give the same cart a
    // different fingerprint and an earlier record would no longer match it.
    void intentBytesAndFingerprint() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSale, 200, booked());
        const PosRepository repo(*env.services);
        Sale sale;
        // Outer spaces and mixed case show the two forms side by side: the intent holds "sale10"
        // and "cash", while the request carries the code and the method as entered.
        sale.coupon = QStringLiteral(" Sale10 ");
        // Accented letters, quotes and a double space show that the note is stored word for word.
        // Unlike the coupon code it is neither lower-cased nor tidied; only the quotes gain a
        // backslash for JSON.
        sale.note = QStringLiteral("Ít đá \"lạnh\" | [Voucher:  Sale10 ]");
        sale.method = QStringLiteral(" Cash ");
        sale.sessions = {"a-session", "b-session"};
        sale.lines = {line("p1", "1.5", 35000), line("p2", "2", 35000)};
        auto out = startTask(pay(repo, sale));
        QVERIFY(out->done);
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        // Written before the request and still there: the sheet acknowledges it.
        const QString record = env.prefs->getString(kPendingKey).value_or(QString());
        // Whole numbers keep a decimal part, so 35000 is written 35000.0 and quantity 2 is written
        // 2.0. An absent customer or source id is written as null and not left out.
        const QByteArray intent =
            "{\"store_id\":\"s1\",\"lines\":[{\"product_id\":\"p1\",\"quantity\":1.5,\"expected_unit_price\":35000.0},"
            "{\"product_id\":\"p2\",\"quantity\":2.0,\"expected_unit_price\":35000.0}],\"payment_method\":\"cash\","
            "\"customer_id\":null,\"discount\":0.0,\"loyalty_pts_used\":0.0,\"coupon_code\":\"sale10\",\"source_type\":\"pos\","
            "\"source_id\":null,\"expected_total\":52500.0,\"kitchen_session_ids\":[\"a-session\",\"b-session\"],"
            "\"note\":\"Ít đá \\\"lạnh\\\" | [Voucher:  Sale10 ]\"}";
        // Hashed from the bytes above and not pasted as hex, so the record's fingerprint and its
        // intent are checked against a single text.
        const QString fingerprint =
            QString::fromLatin1(QCryptographicHash::hash(intent, QCryptographicHash::Sha256).toHex());
        const QJsonObject sent = env.backend->lastBody(kSale);
        // The key between these two ends is not known in advance, so the record is matched from
        // both sides of it. The key itself is then compared between the request and the result.
        QVERIFY(record.toUtf8().startsWith("{\"fingerprint\":\"" + fingerprint.toLatin1() + "\",\"idempotency_key\":\""));
        QVERIFY(record.toUtf8().endsWith("\",\"intent\":" + intent + "}"));
        QCOMPARE(sent.value("p_idempotency_key").toString(), out->value->idempotencyKey);
        // QUuid::fromString gives a null id for text that is not a UUID, so this checks the form
        // of the key.
        QVERIFY(!QUuid::fromString(out->value->idempotencyKey).isNull());
        // The first attempt sends the voucher code and the method as held.
        QCOMPARE(sent.value("p_coupon_code").toString(), QString(" Sale10 "));
        QCOMPARE(sent.value("p_payment_method").toString(), QString(" Cash "));
        QCOMPARE(sent.value("p_source_type").toString(), QString("pos"));
        QVERIFY(sent.value("p_source_id").isNull());
        QCOMPARE(out->value->orderNumber, QString("MV-20260105-1"));
        QCOMPARE(out->value->loyaltyPtsEarned, qint64(5));
        QCOMPARE(out->value->storeId, QString("s1"));
    }

    // A missing voucher has two forms: an empty string in the stored intent and null in the
    // request. A missing note is null in both. Mixing the forms up would alter the intent's bytes
    // and with them the fingerprint.
    void noVoucherIsEmptyInTheIntentAndNullOnTheWire() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSale, 200, booked());
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QVERIFY(out->value);
        // The name of the next field is part of the searched text, so the check fixes the field's
        // place as well as its empty value.
        QVERIFY(env.prefs->getString(kPendingKey)->contains("\"coupon_code\":\"\",\"source_type\""));
        QVERIFY(env.prefs->getString(kPendingKey)->contains("\"note\":null}"));
        QVERIFY(env.backend->lastBody(kSale).value("p_coupon_code").isNull());
        QVERIFY(env.backend->lastBody(kSale).value("p_note").isNull());
    }

    // A row with cleared set is a refusal that settles the sale, so its record goes. The other
    // rows leave the outcome open. The shown text falls back in steps: the server's message, then
    // its error code, then a fixed sentence when both are missing.
    void answersThatEndTheKey_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("shown");
        QTest::newRow("voucher expired") << "COUPON_EXPIRED" << "Voucher đã hết hạn" << true << "Exception: Voucher đã hết hạn";
        QTest::newRow("price changed") << "FINANCIAL_QUOTE_CHANGED" << "" << true << "Exception: FINANCIAL_QUOTE_CHANGED";
        QTest::newRow("no right to sell") << "PERMISSION_DENIED" << "Không có quyền" << true << "Exception: Không có quyền";
        QTest::newRow("product paused") << "PRODUCT_NOT_AVAILABLE" << "Trà đào đang tạm ngưng bán" << true
                                        << "Exception: Trà đào đang tạm ngưng bán";
        QTest::newRow("wallet short") << "INSUFFICIENT_WALLET" << "" << true << "Exception: INSUFFICIENT_WALLET";
        QTest::newRow("session changed") << "SESSION_CART_CHANGED" << "" << true << "Exception: SESSION_CART_CHANGED";
        QTest::newRow("unknown code keeps") << "SOMETHING_ELSE" << "Lỗi lạ" << false << "Exception: Lỗi lạ";
        QTest::newRow("no code keeps") << "" << "" << false << "Exception: Thanh toán thất bại";
    }
    // Makes two payments: the first meets the refusal, and the second, with a changed cart, shows
    // what the refusal did to the key. The status is 200 throughout, so the decision rests on the
    // body alone.
    void answersThatEndTheKey() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, cleared);
        QFETCH(QString, shown);
        Env env;
        env.saveStoreSession("s1");
        QJsonObject refusal{{"success", false}};
        // An empty column leaves the field out of the answer altogether, so the last row tests a
        // refusal without a code or a message, not one with empty strings.
        if (!code.isEmpty()) refusal.insert("error_code", code);
        if (!message.isEmpty()) refusal.insert("message", message);
        env.backend->queueJson(kSale, 200, refusal);
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QVERIFY(out->done);
        QCOMPARE(out->errorText(), shown);
        QCOMPARE(env.prefs->containsKey(kPendingKey), !cleared);
        // A corrected cart pays with a new key only where the first one went.
        env.backend->onJson(kSale, 200, booked());
        Sale changed;
        // Another payment method makes this a different intent from the one on record, so the old
        // key cannot serve it. The sale either starts under a new key or, while the old record
        // remains, is refused.
        changed.method = "transfer";
        auto next = startTask(pay(repo, changed));
        if (cleared) {
            QVERIFY2(next->value, qPrintable(next->errorText()));
        } else {
            QVERIFY(next->failedWith<StateError>());
            QVERIFY(next->errorText().startsWith("Bad state: Còn thanh toán POS chưa rõ kết quả."));
        }
    }

    // After a lost answer nobody knows whether the order was booked, so the key has to survive. An
    // equal cart retries under that key and gets the first order back; a different cart must wait,
    // since paying it could leave two orders for one customer.
    void sameCartReusesTheKeyAfterALostAnswer() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->queueFailure(kSale);
        const PosRepository repo(*env.services);
        auto first = startTask(pay(repo, Sale{}));
        QVERIFY(first->done && first->error);
        const QString key = env.backend->lastBody(kSale).value("p_idempotency_key").toString();
        // The different cart comes between the failure and the retry on purpose: the retry then
        // also shows that a refused sale did not overwrite the stored key.
        Sale other;
        other.method = "card";
        auto refused = startTask(pay(repo, other));
        QCOMPARE(env.backend->count(kSale), 1);  // refused before any request
        QVERIFY(refused->failedWith<StateError>());
        // The true flag plays a server that recognises the key and returns the order it already
        // holds.
        env.backend->onJson(kSale, 200, booked("11111111-2222-3333-4444-555555555555", true));
        auto retry = startTask(pay(repo, Sale{}));
        QVERIFY2(retry->value, qPrintable(retry->errorText()));
        QCOMPARE(env.backend->lastBody(kSale).value("p_idempotency_key").toString(), key);
        QVERIFY(retry->value->isReplay);
        // Acknowledging another key leaves the record; the sale's own key removes it.
        PosSaleResult stranger = *retry->value;
        stranger.idempotencyKey = "another";
        Env::runNow(repo.acknowledgeSale(stranger));
        QVERIFY(env.prefs->containsKey(kPendingKey));
        Env::runNow(repo.acknowledgeSale(*retry->value));
        QVERIFY(!env.prefs->containsKey(kPendingKey));
    }

    // A key that could not be saved would be gone after a restart, and a retry could then book the
    // order twice. The failed write therefore has to stop the sale before the request leaves, even
    // though the back end here would have accepted it.
    void failingPreferencesWriteSendsNothing() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSale, 200, booked());
        env.prefs->setFailWrites(true);
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QCOMPARE(out->errorText(), QString("Bad state: Không thể lưu khóa chống thanh toán POS trùng"));
        QCOMPARE(env.backend->count(kSale), 0);
    }

    // The second checkout comes through another repository object, yet it joins the request
    // already under way. What they share has to live in the services and not in the repository, or
    // each would send its own.
    void twoCheckoutsShareOneRequest() {
        Env env;
        env.saveStoreSession("s1");
        auto held = env.backend->hold(kSale);
        const PosRepository repo(*env.services);
        const PosRepository rebuilt(*env.services);  // a repository rebuilt by its provider meanwhile
        auto a = startTask(pay(repo, Sale{}));
        auto b = startTask(pay(rebuilt, Sale{}));
        // Checked while the answer is still held and both checkouts have started, so a second
        // request would show up here.
        QCOMPARE(env.backend->count(kSale), 1);
        held->release(jsonResponse(200, booked()));
        // The released answer reaches the two waiting tasks through the event loop, so the test
        // lets it run instead of checking at once.
        QTRY_VERIFY(a->done && b->done);
        QVERIFY2(a->value && b->value, qPrintable(a->errorText() + b->errorText()));
        QCOMPARE(a->value->orderId, b->value->orderId);
        QCOMPARE(a->value->idempotencyKey, b->value->idempotencyKey);
        QCOMPARE(a->value->total, b->value->total);
        // Compares the whole result after the named fields, which come first so that a failure
        // says which of them differs.
        QCOMPARE(*a->value, *b->value);
        QCOMPARE(env.backend->count(kSale), 1);
    }

    // The limit belongs to the till's wait and not to the request. At 29999 ms the sale still
    // waits, and one more millisecond makes 30000 and ends it with SaleTimeoutError.
    void theTillStopsWaitingAtThirtySecondsAndKeepsTheKey() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->setHeldRepliesTimeOut(false);
        auto held = env.backend->hold(kSale);
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QCOMPARE(env.backend->to(kSale).first().timeout.count(), 0);  // the request itself waits
        env.clock->advance(std::chrono::milliseconds(29999));
        QVERIFY(!out->done);
        env.clock->advance(std::chrono::milliseconds(1));
        QVERIFY(out->done);
        QVERIFY(out->failedWith<SaleTimeoutError>());
        // The request is still open, so the order may yet be booked. Without the record a later
        // attempt could not ask for it under the same key.
        QVERIFY(env.prefs->containsKey(kPendingKey));
        // Released after the checks, so the late answer cannot have influenced them.
        held->release(jsonResponse(200, booked()));
    }

    void withoutOrderNumberTheIdStandsIn() {
        Env env;
        env.saveStoreSession("s1");
        QJsonObject answer = booked("abcdef12-3456-7890-abcd-ef1234567890");
        // toObject returns a copy, so the changed object has to be put back into the answer, or
        // the order number would still be sent.
        QJsonObject data = answer["data"].toObject();
        data.remove("order_number");
        answer["data"] = data;
        env.backend->onJson(kSale, 200, answer);
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QCOMPARE(out->value->orderNumber, QString("abcdef12"));
    }

    // The sale function's figures, each a JSON number of its answer, as the result holds them
    // (whole đồng, halves away from zero) and as a receipt prints them.
    void theAnswersFiguresAreWholeDong_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("answered");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("printed");
        QTest::newRow("an integer") << "total_amount" << QJsonValue(52500) << "52500" << "52.500 đ";
        QTest::newRow("a half đồng rounds up") << "total_amount" << QJsonValue(52500.5) << "52501" << "52.501 đ";
        QTest::newRow("below a half rounds down") << "subtotal" << QJsonValue(52500.49) << "52500" << "52.500 đ";
        QTest::newRow("a negative half rounds away from zero") << "discount" << QJsonValue(-0.5) << "-1" << "-1 đ";
        // A figure that arrives as text counts as 0, even though "25000" would parse, and the sale
        // still succeeds. The row below gives 0 in the same way for a number that is too large.
        QTest::newRow("text is no figure") << "wallet_real_used" << QJsonValue("25000") << "0" << "0 đ";
        QTest::newRow("beyond the amounts held") << "wallet_bonus_used" << QJsonValue(1e13) << "0" << "0 đ";
        // 2500000000 is above 2147483647, the largest signed 32-bit value, so a conversion through
        // a 32-bit integer would spoil it.
        QTest::newRow("beyond a 32-bit count") << "subtotal" << QJsonValue(2500000000.0) << "2500000000"
                                               << "2.500.000.000 đ";
    }
    // Each row replaces one figure of a good answer, so an unexpected result points to that field.
    void theAnswersFiguresAreWholeDong() {
        QFETCH(QString, field);
        QFETCH(QJsonValue, answered);
        QFETCH(QString, held);
        QFETCH(QString, printed);
        Env env;
        env.saveStoreSession("s1");
        QJsonObject answer = booked();
        QJsonObject data = answer["data"].toObject();
        data[field] = answered;
        answer["data"] = data;
        env.backend->onJson(kSale, 200, answer);
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QVERIFY2(out->value, qPrintable(out->errorText()));
        // Links the field names of the answer to the members of the result, so one body serves all
        // rows. QHash::value returns a default Decimal for an unknown name, so a row for a new
        // field needs an entry here too.
        const QHash<QString, Decimal> figures{{"total_amount", out->value->total},
                                              {"subtotal", out->value->subtotal},
                                              {"discount", out->value->discount},
                                              {"wallet_real_used", out->value->walletRealUsed},
                                              {"wallet_bonus_used", out->value->walletBonusUsed}};
        QCOMPARE(figures.value(field).toString(), held);
        QCOMPARE(fmtVnd(figures.value(field)), printed);
    }

    // The cart's figures as the sale function receives them: JSON numbers of whole đồng.
    void theCartsFiguresAreSentAsNumbers_data() {
        // The expected total is price x 1.5 - discount: 35000 x 1.5 - 2500 = 50000, and 2500000000
        // x 1.5 = 3750000000.
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("small") << qint64(35000) << qint64(2500) << qint64(50000);
        QTest::newRow("beyond a 32-bit count") << qint64(2500000000) << qint64(0) << qint64(3750000000);
    }
    void theCartsFiguresAreSentAsNumbers() {
        QFETCH(qint64, price);
        QFETCH(qint64, discount);
        QFETCH(qint64, expected);
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSale, 200, booked());
        const PosRepository repo(*env.services);
        auto out = startTask(repo.completeSale(std::nullopt, std::nullopt, {}, {line("p1", "1.5", price)}, std::nullopt,
                                               dong(discount), dong(expected), Decimal(), QStringLiteral("cash")));
        QVERIFY2(out->value, qPrintable(out->errorText()));
        const QJsonObject sent = env.backend->lastBody(kSale);
        // A QJsonValue holding a double does not equal one holding a string, so this fails if the
        // price is sent as text.
        QCOMPARE(sent.value("p_lines").toArray().at(0).toObject().value("expected_unit_price"), QJsonValue(double(price)));
        QCOMPARE(sent.value("p_discount"), QJsonValue(double(discount)));
        QCOMPARE(sent.value("p_expected_total"), QJsonValue(double(expected)));
        const QString record = env.prefs->getString(kPendingKey).value_or(QString());
        // The closing brace, and the comma in the next check, pin the end of the number. A large
        // total must be written out in full as 3750000000.0, not in exponent form.
        QVERIFY2(record.contains("\"expected_unit_price\":" + QString::number(price) + ".0}"), qPrintable(record));
        QVERIFY2(record.contains("\"expected_total\":" + QString::number(expected) + ".0,"), qPrintable(record));
    }

    // The status is 200 but the body does not confirm an order, so the sale may or may not be
    // booked. Such an answer must not end the key.
    void badAnswersKeepTheKey_data() {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << "Exception: Phản hồi thanh toán POS không hợp lệ";
        QTest::newRow("no order id") << QJsonValue(QJsonObject{{"success", true}, {"data", QJsonObject{}}})
                                     << "Exception: Server không trả order_id hợp lệ";
    }
    void badAnswersKeepTheKey() {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, shown);
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSale, 200, answer);
        const PosRepository repo(*env.services);
        auto out = startTask(pay(repo, Sale{}));
        QCOMPARE(out->errorText(), shown);
        QVERIFY(env.prefs->containsKey(kPendingKey));
    }

    // Recovery has no cart to work from and builds the request from the stored intent. It
    // therefore sends the tidied forms, "sale10" and "transfer", where the first attempt sent the
    // values as entered.
    void recoveryReplaysTheStoredIntent() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->queueFailure(kSale);
        const PosRepository repo(*env.services);
        Sale sale;
        sale.coupon = " Sale10 ";
        sale.method = "Transfer";
        // The outcome is dropped because this attempt is meant to fail; what counts is the record
        // it leaves behind.
        startTask(pay(repo, sale));
        env.backend->onJson(kSale, 200, booked("11111111-2222-3333-4444-555555555555", true));
        auto out = startTask(repo.recoverSale());
        QVERIFY2(out->value, qPrintable(out->errorText()));
        const QJsonObject sent = env.backend->lastBody(kSale);
        QCOMPARE(sent.value("p_coupon_code").toString(), QString("sale10"));
        QCOMPARE(sent.value("p_payment_method").toString(), QString("transfer"));
        QCOMPARE(sent.value("p_lines").toArray().first().toObject().value("quantity").toDouble(), 1.5);
        // An empty list of sessions comes back from the record as an empty array, not as null.
        QCOMPARE(sent.value("p_kitchen_session_ids").toArray(), QJsonArray());
        QVERIFY(out->value->isReplay);
    }

    // The rows differ in what can still be read. With a key, the server can be asked about the
    // sale even when the intent is unusable. Without a key there is nothing to ask with, and the
    // error speaks of the record itself.
    void recoveryOfARecordWithoutAReadableIntent_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("serverKnows");
        QTest::addColumn<QString>("shown");  // empty: recovered
        QTest::addColumn<bool>("damaged");
        QTest::newRow("intent missing, server knows")
            << "{\"fingerprint\":\"f\",\"idempotency_key\":\"k1\"}" << true << "" << false;
        QTest::newRow("intent unreadable, server knows")
            << "{\"fingerprint\":\"f\",\"idempotency_key\":\"k1\",\"intent\":{\"lines\":\"x\"}}" << true << "" << false;
        QTest::newRow("intent missing, server does not know")
            << "{\"fingerprint\":\"f\",\"idempotency_key\":\"k1\"}" << false
            << "Bad state: Chưa tìm thấy kết quả đơn cũ và thiếu dữ liệu gửi lại. Giữ khóa để đối soát; không xóa khóa "
               "thủ công."
            << true;
        QTest::newRow("not JSON") << "{broken" << false
                                  << "Bad state: Khóa thanh toán POS bị lỗi; cần đối soát trước khi tạo đơn mới" << true;
        QTest::newRow("no key") << "{\"fingerprint\":\"f\"}" << false
                                << "Bad state: Khóa thanh toán POS bị lỗi; cần đối soát trước khi tạo đơn mới" << true;
    }
    void recoveryOfARecordWithoutAReadableIntent() {
        QFETCH(QString, record);
        QFETCH(bool, serverKnows);
        QFETCH(QString, shown);
        QFETCH(bool, damaged);
        Env env;
        env.saveStoreSession("s1");
        // Written straight into the preferences, because these texts are not ones that
        // completeSale is shown to produce.
        env.prefs->setString(kPendingKey, record);
        env.backend->onJson(kReconcile, 200,
                            serverKnows ? QJsonValue(QJsonObject{{"success", true},
                                                                 {"data", QJsonObject{{"order_id", "o1"},
                                                                                      {"order_number", "MV-20260105-3"},
                                                                                      {"total_amount", 150000},
                                                                                      {"subtotal", 150000},
                                                                                      {"discount", 0},
                                                                                      {"wallet_real_used", 0},
                                                                                      {"wallet_bonus_used", 0}}}})
                                        : QJsonValue(QJsonObject{{"success", false}, {"error_code", "NOT_FOUND"}}));
        const PosRepository repo(*env.services);
        auto pending = startTask(repo.pendingSaleText());
        // There are two optionals here: the outer one says the task succeeded, the inner one
        // whether a record exists.
        QCOMPARE(pending->value->value_or(QString()), record);  // counted as pending, decodable or not
        auto out = startTask(repo.recoverSale());
        QVERIFY(out->done);
        // Holds for all rows: without a readable intent there is nothing to send again, so
        // recovery may ask about the sale but must not submit one.
        QCOMPARE(env.backend->count(kSale), 0);
        if (shown.isEmpty()) {
            QVERIFY2(out->value, qPrintable(out->errorText()));
            QCOMPARE(out->value->orderNumber, QString("MV-20260105-3"));
            // The scripted answer has no is_replay field, so the flag comes from the recovery
            // itself: an order found this way was booked earlier.
            QVERIFY(out->value->isReplay);
            // A recovered sale ends here. The rest concerns records that could not be recovered
            // and need a release.
            return;
        }
        QCOMPARE(out->errorText(), shown);
        QCOMPARE(out->failedWith<DamagedSaleRecordError>(), damaged);
        QVERIFY(env.prefs->containsKey(kPendingKey));
        // A manager's release keeps the text aside and frees the till.
        auto released = startTask(repo.releaseDamagedSale(record));
        QVERIFY(released->value && *released->value);
        QVERIFY(!env.prefs->containsKey(kPendingKey));
        // The name of the copy depends on the store and the time of release in milliseconds. The
        // test can work it out because its clock stands still between the release and this line.
        const QString copy = PosSaleOperationManager::damagedKey("s1", env.clock->now().toMSecsSinceEpoch());
        QCOMPARE(env.prefs->getString(copy), std::optional<QString>(record));
    }

    // The caller passes the text it saw, and the release goes ahead only if the store still holds
    // that text. Here "{other" differs from "{broken", so a record that replaced the one on
    // display is not thrown away.
    void releaseLeavesARecordThatChangedMeanwhile() {
        Env env;
        env.saveStoreSession("s1");
        env.prefs->setString(kPendingKey, "{broken");
        const PosRepository repo(*env.services);
        auto released = startTask(repo.releaseDamagedSale("{other"));
        // The task succeeds with the value false: declining the release is a normal answer, not an
        // error.
        QVERIFY(released->value && !*released->value);
        QCOMPARE(env.prefs->getString(kPendingKey), std::optional<QString>("{broken"));
    }

    // A repository dropped while it reads the store goes no further: no key, no request, and
    // the sale ends as not sent.
    void ownerGoneWhileTheStoreIsReadGoesNoFurther() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSale, 200, booked());
        Gate gate;
        const PosRepository base(*env.services);
        const std::shared_ptr<const Preferences> preferences = env.services->preferencesPtr();
        // Built from its parts so that the store read can wait at the gate. It borrows the
        // operations of base, which stays alive after this repository is destroyed.
        auto repo = std::make_unique<PosRepository>(
            [root = env.services.get()] { return root->client(); },
            [&gate, preferences] { return storeOnceOpened(&gate, preferences); }, base.operations());
        auto out = startTask(pay(*repo, Sale{}));
        // Proves that the sale is suspended in the store read. Had it already finished, dropping
        // the repository would test nothing.
        QVERIFY(!out->done);
        // The drop has to come before the signal. In the other order the sale would resume with
        // its repository alive and go through.
        repo.reset();
        Q_EMIT gate.opened();
        QTRY_VERIFY(out->done);
        QCOMPARE(out->errorText(), QString("Bad state: Không thể kết nối cơ sở dữ liệu server."));
        // The back end was scripted to accept the sale, so a count of zero means that nothing was
        // sent, not that a request failed.
        QCOMPARE(env.backend->count(kSale), 0);
        QVERIFY(!env.prefs->containsKey(kPendingKey));
    }

    // The same for the day's figures and the vouchers: a repository dropped while it reads the
    // store asks for no client and reads no rows.
    void ownerGoneWhileTheStoreIsReadReadsNoFigures() {
        Env env;
        env.saveStoreSession("s1");
        Gate gate;
        const PosRepository base(*env.services);
        const std::shared_ptr<const Preferences> preferences = env.services->preferencesPtr();
        // Counts the calls for a client. It is shared with the lambda, so the counter stays valid
        // for the checks after the repository and its copy of the lambda are gone.
        auto clients = std::make_shared<int>(0);
        auto repo = std::make_unique<PosRepository>(
            [clients, root = env.services.get()] {
                ++*clients;
                return root->client();
            },
            [&gate, preferences] { return storeOnceOpened(&gate, preferences); }, base.operations());
        auto stats = startTask(repo->getTodayStats());
        auto coupons = startTask(repo->getCoupons());
        QVERIFY(!stats->done && !coupons->done);
        repo.reset();
        Q_EMIT gate.opened();
        QTRY_VERIFY(stats->done && coupons->done);
        QCOMPARE(stats->errorText(), QString("Bad state: Không thể kết nối cơ sở dữ liệu server."));
        QCOMPARE(*clients, 0);
        QCOMPARE(env.backend->count(kRest + "orders"), 0);
        QCOMPARE(env.backend->count(kRest + "coupons"), 0);
    }

    // Without a record there is no key to ask about, so recovery ends with an error and not with
    // an empty result.
    void recoveryWithoutARecord() {
        Env env;
        env.saveStoreSession("s1");
        const PosRepository repo(*env.services);
        auto out = startTask(repo.recoverSale());
        QCOMPARE(out->errorText(), QString("Bad state: Không còn giao dịch chờ đối soát"));
    }

    // The figures can be worked out by hand. Revenue is 1250 x 10000 = 12500000. Each order has
    // one line costing 2500 x 1.5 = 3750, so the profit is 12500000 - 4687500 = 7812500. Odd
    // orders belong to c1 and even ones to nobody, which makes one customer.
    void todayStatsPageEveryQuery() {
        Env env;
        env.saveStoreSession("s1");
        // 1250 orders today: two pages of orders, thirteen slices of lines.
        env.backend->on(kRest + "orders", [](const HttpRequest &r) {
            const QString range = r.headers.value("Range");
            // A missing offset reads as empty text, which toInt turns into 0, so the first page
            // works with or without the parameter.
            const int offset = queryOf(r, "offset").toInt();
            // Without a limit the answer stops at 1000 rows, so code that read a single page would
            // count 1000 orders and not 1250.
            const int limit = queryOf(r, "limit").isEmpty() ? 1000 : queryOf(r, "limit").toInt();
            Q_UNUSED(range);
            QJsonArray rows;
            // From offset 1000 the loop stops at 1250 and gives 250 rows; from 1250 on it gives an
            // empty page, which lets the paging end.
            for (int i = offset; i < qMin(1250, offset + limit); ++i)
                rows.append(QJsonObject{{"id", QString("o%1").arg(i)},
                                        {"total_amount", 10000},
                                        {"customer_id", i % 2 ? QJsonValue("c1") : QJsonValue(QJsonValue::Null)}});
            return jsonResponse(200, rows);
        });
        env.backend->on(kRest + "order_items", [](const HttpRequest &r) {
            const QString ids = queryOf(r, "order_id");
            // The ids are separated by commas, so 99 commas mean 100 ids. One row goes back per
            // id, and the profit is right only if each order is asked for once.
            const int count = ids.count(',') + 1;
            QJsonArray rows;
            for (int i = 0; i < count; ++i)
                rows.append(QJsonObject{{"id", QString::number(i)}, {"cost_price", 2500}, {"quantity", 1.5}});
            return jsonResponse(200, rows);
        });
        const PosRepository repo(*env.services);
        auto out = startTask(repo.getTodayStats());
        QVERIFY2(out->value, qPrintable(out->errorText()));
        QCOMPARE(out->value->orderCount, qint64(1250));
        QCOMPARE(out->value->revenue, Decimal(12500000));
        QCOMPARE(out->value->profit, Decimal(12500000 - 1250 * 3750));
        QCOMPARE(out->value->customerCount, qint64(1));
        // Thirteen requests fit slices of 100 ids: twelve full ones and a last one of 50.
        QCOMPARE(env.backend->count(kRest + "order_items"), 13);
        // A lower bound, since 1250 rows need two pages of 1000 and a further request to find the
        // end is allowed.
        QVERIFY(env.backend->count(kRest + "orders") >= 2);
    }
};

// Runs the tests with an event loop but no GUI. The moc file has to be included below because the
// Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestPosRepository)
#include "test_pos_repository.moc"
