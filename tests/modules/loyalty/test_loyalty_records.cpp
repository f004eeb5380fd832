/*
 * Feeds literal JSON to the loyalty models' fromMap functions and to the top-up reply reader, then
 * checks the fields or the exception that come out. The tests share no state and can run in any
 * order; those with a _data partner run once per row of its table. Two rules recur: a missing or
 * null optional value becomes a default, while a missing required value or one of the wrong JSON
 * type throws. Wallet amounts are held in whole đồng, whereas points and percentages keep their
 * fraction.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "modules/loyalty/repository/loyalty_models.h"
#include "modules/loyalty/repository/loyalty_repository.h"
#include "modules/loyalty/repository/loyalty_rules.h"
#include "tests/support/decimal_text.h"

namespace {

// Text that is not a JSON object gives an empty object without any error, so a typo in a literal
// behaves like a row with no columns. Replies that may be lists or plain text are therefore parsed
// differently below.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

}  // namespace

// The loyalty records as the back end's rows build them, and the top-up function's answers.
class TestLoyaltyRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void customerRows_data() {
        QTest::addColumn<QString>("row");
        // When this is false the row must be refused, and the columns after it are only filler
        // that the test does not read.
        QTest::addColumn<bool>("ok");
        // "-" stands for no phone at all, which keeps it apart from an empty text.
        QTest::addColumn<QString>("phone");
        // Points are compared in the Decimal's smallest units, a million to one point, so 12.5
        // points are 12'500'000.
        QTest::addColumn<qint64>("pointsUnits");
        QTest::addColumn<qint64>("spent");
        QTest::addColumn<int>("visits");
        QTest::addColumn<qint64>("real");
        QTest::addColumn<qint64>("bonus");
        QTest::newRow("nulls are zeros, no phone")
            << R"({"id":"c1","name":"Lan","phone":null,"loyalty_pts":null,"total_spent":null,"visit_count":null,
                  "real_balance":null,"bonus_balance":null})"
            << true << "-" << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(0);
        QTest::newRow("missing columns are zeros") << R"({"id":"c1","name":"Lan"})" << true << "-" << qint64(0) << qint64(0) << 0
                                                   << qint64(0) << qint64(0);
        // 3.9 visits become 3, not 4. The expiry "not a time" is accepted, because text is enough
        // for that column even when it is no valid time.
        QTest::newRow("visits truncate, points keep their fraction")
            << R"({"id":"c1","name":"Lan","phone":"0901","loyalty_pts":12.5,"total_spent":450000,"visit_count":3.9,
                  "real_balance":1000000,"bonus_balance":200000,"bonus_cap_pct":15,"bonus_expires_at":"not a time","total_topup":1000000})"
            << true << "0901" << qint64(12'500'000) << qint64(450000) << 3 << qint64(1000000) << qint64(200000);
        QTest::newRow("no id") << R"({"name":"Lan"})" << false << "" << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(0);
        QTest::newRow("no name") << R"({"id":"c1","name":null})" << false << "" << qint64(0) << qint64(0) << 0 << qint64(0)
                                 << qint64(0);
        // A number sent as text is refused and not converted, although a null in the same column
        // counts as zero.
        QTest::newRow("points as text") << R"({"id":"c1","name":"Lan","loyalty_pts":"12"})" << false << "" << qint64(0) << qint64(0)
                                        << 0 << qint64(0) << qint64(0);
        // One column of the wrong type spoils the whole row, even a column whose value no check
        // here looks at.
        QTest::newRow("an unkept column of the wrong type") << R"({"id":"c1","name":"Lan","bonus_cap_pct":"15"})" << false << ""
                                                            << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(0);
        // The counterpart of "not a time" above: the expiry may be any text, but a number there is
        // refused.
        QTest::newRow("an expiry that is not text") << R"({"id":"c1","name":"Lan","total_topup":1,"bonus_expires_at":5})" << false
                                                    << "" << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(0);
        QTest::newRow("phone as a number") << R"({"id":"c1","name":"Lan","phone":901})" << false << "" << qint64(0) << qint64(0) << 0
                                           << qint64(0) << qint64(0);
    }
    // A wallet amount from each edge: a customer row's JSON number, the top-up reply's and a typed
    // amount, as held (whole đồng, halves away from zero) and as the module's short text prints it
    // from the same value it printed before.
    void aWalletAmountFromEachEdge_data() {
        // Selects which reader gets the input: a customer row, a top-up reply, or otherwise the
        // typed amount.
        QTest::addColumn<QString>("edge");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("printed");
        // 12500.5 is held as 12501, and the short text then rounds to whole thousands, giving 13k.
        QTest::newRow("row, a half đồng") << "row" << "12500.5" << "12501" << "13k";
        QTest::newRow("row, below a half") << "row" << "2500000.49" << "2500000" << "2.5M";
        // Above 2,147,483,647, the largest signed 32-bit value, so a conversion through int
        // anywhere on the way would show up.
        QTest::newRow("row, beyond a 32-bit count") << "row" << "3000000000" << "3000000000" << "3000M";
        QTest::newRow("reply, a half đồng") << "reply" << "500000.5" << "500001" << "500k";
        // Half away from zero takes -0.5 to -1; rounding up or to even would give 0. Below a
        // thousand the short text has no suffix.
        QTest::newRow("reply, a negative half") << "reply" << "-0.5" << "-1" << "-1";
        // In typed text the dots separate thousands and are not decimal points, so this is one
        // million.
        QTest::newRow("typed with dot groups") << "typed" << "1.000.000" << "1000000" << "1M";
        QTest::newRow("typed beyond a 32-bit count") << "typed" << "3.000.000.000" << "3000000000" << "3000M";
    }
    void aWalletAmountFromEachEdge() {
        QFETCH(QString, edge);
        QFETCH(QString, input);
        QFETCH(QString, held);
        QFETCH(QString, printed);
        Decimal amount;
        if (edge == u"row"_qs) {
            // The input is inserted without quotes so that it arrives as a JSON number; in quotes
            // it would test the text case instead.
            amount = LoyaltyCustomerModel::fromMap(json(qPrintable(u"{\"id\":\"c1\",\"name\":\"Lan\",\"real_balance\":"_qs + input + u"}"_qs)))
                         .realBalance;
        } else if (edge == u"reply"_qs) {
            // The reply sits inside a one-element array and is taken out again, giving the reader
            // a QJsonValue just as topUpReplies does.
            const QJsonDocument doc = QJsonDocument::fromJson(
                (u"[{\"success\":true,\"data\":{\"amount\":"_qs + input + u",\"bonus_amount\":0}}]"_qs).toUtf8());
            amount = LoyaltyRepository::readTopUpReply(doc.array().at(0)).amount;
        } else {
            // Typed amounts skip JSON entirely and reach the parser as the text itself.
            amount = loyalty::enteredAmount(input);
        }
        QCOMPARE(amount.toString(), held);
        // Prints from the held amount, not from the input. Whole đồng of this size fit a double
        // exactly, so the conversion adds no error of its own.
        QCOMPARE(loyalty::fmtMoney(amount.toDouble()), printed);
    }

    void customerRows() {
        QFETCH(QString, row);
        QFETCH(bool, ok);
        // A refused row ends here: the exception is the entire expectation, and there is no
        // customer to compare.
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(AppException, LoyaltyCustomerModel::fromMap(json(row.toUtf8().constData())));
            return;
        }
        const LoyaltyCustomerModel c = LoyaltyCustomerModel::fromMap(json(row.toUtf8().constData()));
        QFETCH(QString, phone);
        // value_or brings in the table's "-" for a missing phone, so a customer with an empty
        // phone text would fail this check.
        QCOMPARE(c.phone.value_or(QStringLiteral("-")), phone);
        QTEST(c.loyaltyPts.units(), "pointsUnits");
        QFETCH(qint64, spent);
        QFETCH(qint64, real);
        QFETCH(qint64, bonus);
        QCOMPARE(c.totalSpent, dong(spent));
        QTEST(c.visitCount, "visits");
        QCOMPARE(c.realBalance, dong(real));
        QCOMPARE(c.bonusBalance, dong(bonus));
    }

    // The price in points is required: null and a missing column both throw, unlike a customer's
    // points, where null means zero. Otherwise a broken row would become a free reward.
    void rewardRows() {
        const LoyaltyRewardModel r = LoyaltyRewardModel::fromMap(json(R"({"id":"r1","name":"Cà phê","pts_required":50,"discount_amount":null})"));
        QCOMPARE(r.ptsRequired, Decimal(50));
        // A null discount stays absent and does not turn into a discount of 0.
        QVERIFY(!r.discountAmount);
        const LoyaltyRewardModel d =
            LoyaltyRewardModel::fromMap(json(R"({"id":"r1","name":"Giảm","pts_required":12.5,"discount_amount":20000})"));
        QCOMPARE(d.ptsRequired.units(), 12'500'000);
        // The -1 makes an absent discount fail the comparison with a value that cannot be mistaken
        // for a real one.
        QCOMPARE(d.discountAmount.value_or(-1), 20000);
        QVERIFY_THROWS_EXCEPTION(AppException, LoyaltyRewardModel::fromMap(json(R"({"id":"r1","name":"x","pts_required":null})")));
        QVERIFY_THROWS_EXCEPTION(AppException, LoyaltyRewardModel::fromMap(json(R"({"id":"r1","name":"x"})")));
    }

    // Points earned and used are optional and count as zero when null, but the customer id is
    // required and must be text.
    void transactionRows() {
        const LoyaltyTransactionModel t =
            LoyaltyTransactionModel::fromMap(json(R"({"id":"t1","customer_id":"c1","pts_earned":5,"pts_used":null})"));
        QCOMPARE(t.ptsEarned, Decimal(5));
        QCOMPARE(t.ptsUsed, Decimal(0));
        // Without created_at the field is an empty text, while a missing note is an absent
        // optional.
        QCOMPARE(t.createdAt, QString());
        QVERIFY(!t.note);
        const LoyaltyTransactionModel kept = LoyaltyTransactionModel::fromMap(
            json(R"({"id":"t1","customer_id":"c1","note":"Đơn MV-1","created_at":"2026-03-05T02:07:00+00:00"})"));
        // The stamp is kept exactly as sent, offset included, with no conversion to local time.
        QCOMPARE(kept.createdAt, QStringLiteral("2026-03-05T02:07:00+00:00"));
        QCOMPARE(kept.note.value_or(QString()), QStringLiteral("Đơn MV-1"));
        QVERIFY_THROWS_EXCEPTION(AppException, LoyaltyTransactionModel::fromMap(json(R"({"id":"t1"})")));
        // A numeric id is refused and not turned into the text "7".
        QVERIFY_THROWS_EXCEPTION(AppException, LoyaltyTransactionModel::fromMap(json(R"({"id":"t1","customer_id":7})")));
    }

    // A package that says nothing about its state is active and sorts at 0. Only an explicit false
    // switches it off.
    void packageRows() {
        const TopupPackageModel p =
            TopupPackageModel::fromMap(json(R"({"id":"p1","name":"Gói Vàng","min_amount":500000,"bonus_pct":12.7})"));
        QVERIFY(p.isActive);
        QCOMPARE(p.sortOrder, 0);
        QCOMPARE(p.minAmount, 500000);
        // The percentage keeps its fraction, whereas sort_order below is truncated, 3.7 to 3.
        QCOMPARE(p.bonusPct.toString(), QStringLiteral("12.7"));
        const TopupPackageModel off = TopupPackageModel::fromMap(
            json(R"({"id":"p1","name":"x","min_amount":1,"bonus_pct":1,"is_active":false,"sort_order":3.7})"));
        QVERIFY(!off.isActive);
        QCOMPARE(off.sortOrder, 3);
        // min_amount has no default; without it the package is refused.
        QVERIFY_THROWS_EXCEPTION(AppException, TopupPackageModel::fromMap(json(R"({"id":"p1","name":"x","bonus_pct":1})")));
        // is_active must be a real boolean: a 1 throws and is not read as true.
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 TopupPackageModel::fromMap(json(R"({"id":"p1","name":"x","min_amount":1,"bonus_pct":1,"is_active":1})")));
    }

    void topUpReplies_data() {
        QTest::addColumn<QString>("reply");
        // Also selects the branch in topUpReplies: an empty code expects a result, any other an
        // exception carrying that code.
        QTest::addColumn<QString>("code");  // empty: a result
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("bonus");
        QTest::addColumn<bool>("replay");
        QTest::newRow("booked") << R"({"success":true,"data":{"amount":1000000,"bonus_amount":200000,"real_balance":1000000,"bonus_balance":200000,"is_replay":false}})"
                                << "" << "" << qint64(1000000) << qint64(200000) << false;
        // A null bonus counts as zero. A replay is still a success and reports its amount like a
        // new booking.
        QTest::newRow("replayed") << R"({"success":true,"data":{"amount":500000,"bonus_amount":null,"is_replay":true}})" << ""
                                  << "" << qint64(500000) << qint64(0) << true;
        // Only the boolean true marks a replay; the text "true" does not, and it is not an error
        // either. Amounts missing from the data are zero.
        QTest::newRow("replay flag not true") << R"({"success":true,"data":{"is_replay":"true"}})" << "" << "" << qint64(0) << qint64(0)
                                              << false;
        QTest::newRow("refused with a code") << R"({"success":false,"error_code":"IDEMPOTENCY_CONFLICT","message":"Mã đã dùng"})"
                                             << "IDEMPOTENCY_CONFLICT" << "Mã đã dùng" << qint64(0) << qint64(0) << false;
        // A bare refusal still gives the caller a code and a message to show, taken from fixed
        // defaults.
        QTest::newRow("refused without code or message") << R"({"success":false})" << "UNKNOWN" << "Nạp ví thất bại" << qint64(0)
                                                         << qint64(0) << false;
        // A reply that is not an object is reported through WalletTopUpException too, with a code
        // of its own.
        QTest::newRow("a list") << R"([1])" << "BAD_RESPONSE" << "Phản hồi nạp ví không hợp lệ" << qint64(0) << qint64(0) << false;
        QTest::newRow("a text") << R"("ok")" << "BAD_RESPONSE" << "Phản hồi nạp ví không hợp lệ" << qint64(0) << qint64(0) << false;
    }
    void topUpReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, code);
        // The brackets let any JSON value be parsed in one way: the list becomes [[1]] and the
        // text ["ok"], and element 0 is the reply itself.
        const QJsonDocument doc = QJsonDocument::fromJson(("[" + reply + "]").toUtf8());
        const QJsonValue value = doc.array().at(0);
        if (code.isEmpty()) {
            const WalletTopUpResult r = LoyaltyRepository::readTopUpReply(value);
            QFETCH(qint64, amount);
            QFETCH(qint64, bonus);
            QCOMPARE(r.amount, dong(amount));
            QCOMPARE(r.bonusAmount, dong(bonus));
            QTEST(r.isReplay, "replay");
            return;
        }
        try {
            LoyaltyRepository::readTopUpReply(value);
            // Reached only if nothing was thrown. Any other exception type escapes the handler
            // below and fails the test as well.
            QFAIL("no refusal");
        } catch (const WalletTopUpException &e) {
            QCOMPARE(e.errorCode(), code);
            QTEST(e.message(), "message");
        }
    }

    // Booked or not is unknown without the data: never shown as a refusal.
    void aSuccessWithoutDataIsNotARefusal() {
        // Two flags record which handler ran, because both the wrong type and no exception at all
        // have to fail the test.
        bool refusal = false, failed = false;
        try {
            LoyaltyRepository::readTopUpReply(json(R"({"success":true})"));
        } catch (const WalletTopUpException &) {
            // Handlers are tried in order, so the refusal type is named first; behind AppException
            // it could be caught as the general failure and go unnoticed.
            refusal = true;
        } catch (const AppException &) {
            failed = true;
        }
        QVERIFY(!refusal);
        // Some exception is still required: returning a result with zero amounts would claim a
        // booking that the reply does not describe.
        QVERIFY(failed);
    }
};

// No GUI is needed, since the tests only parse and compare. The moc include must follow the class
// because its Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLoyaltyRecords)
#include "test_loyalty_records.moc"
