/*
 * Drives the repository and its lookups against a back end whose answers are scripted per address,
 * then checks both the results and the requests that went out. A test queues its answers, starts a
 * task or subscribes to a poll, lets the event loop run until the result is there, and counts the
 * requests. Polls run on a test clock that is moved by hand, so an interval of many seconds costs
 * no real time. Answers have to be scripted before the call or clock step that fetches them.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "core/repositories/ban_lookups.h"
#include "core/repositories/ban_repository.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/pg/table_bill_cases.h"

using namespace sessiontest;

namespace {

// These addresses are the keys for scripting answers and for counting requests, so a changed
// function name in the repository shows up as a missing request.
const QString kSettle = kRpc + QStringLiteral("settle_ban_session_v5");
const QString kReconcile = kRpc + QStringLiteral("reconcile_ban_settlement_v1");
const QString kAdd = kRpc + QStringLiteral("add_ban_session_items_v1");
const QString kItems = kRest + QStringLiteral("ban_session_items");

// Holds the three things a confirmed settlement needs: both flags and a non-empty id. Tests vary
// the id to tell which answer reached the caller.
QJsonObject settled(const QString &id = QStringLiteral("st-1")) {
    return {{"success", true}, {"is_settled", true}, {"data", QJsonObject{{"settlement_id", id}, {"is_replay", false}}}};
}

// Everything but key and store is fixed, so two calls with equal arguments are the same request
// and the key alone decides whether they may share a flight.
QCoro::Task<QJsonObject> settle(const BanRepository &repo, QString key, QString store = QStringLiteral("s1")) {
    return repo.settleBanSession(store, QStringLiteral("sess-1"), QStringLiteral("cash"), key, std::nullopt, 0, 0, 0,
                                 std::nullopt, Decimal(125000), Decimal(3));
}

// The product id doubles as its name, and the row carries neither note nor modifiers. The default
// status is unsent, the state in which a row may still take a merge.
QJsonObject row(const QString &id, const QString &product, double price, double qty, const QString &status = "chua_gui") {
    return {{"id", id},        {"session_id", "sess-1"}, {"product_id", product}, {"product_name", product},
            {"unit_price", price}, {"quantity", qty},     {"kitchen_status", status}, {"added_at", "2026-01-01T00:00:00Z"}};
}

// Matches the shape of row() so that a draft and a stored row can meet on product and price. The
// conversions are dereferenced unchecked, so pass finite numbers.
BanDraftLine draft(const QString &product, double price, double qty, std::optional<QString> note = std::nullopt) {
    return BanDraftLine{product, product, *Decimal::fromDouble(price), *Decimal::fromDouble(qty), std::move(note), std::nullopt};
}

}  // namespace

// The repository over a scripted back end: the settlement's single flight per store and session,
// its reconciliation after a failed transport, the lines sent as one keyed call, and the line check.
class TestBanRepository : public QObject {
    Q_OBJECT

private slots:
    void oneFlightPerStoreAndSession() {
        Env env;
        env.saveStoreSession("s1");
        // Holding the answer keeps the first settlement in flight while the other calls arrive; an
        // immediate reply would leave nothing to join or refuse.
        auto held = env.backend->hold(kSettle);
        const BanRepository repo(*env.services);
        auto first = startTask(settle(repo, "k1"));
        auto joined = startTask(settle(repo, "k1"));
        auto other = startTask(settle(repo, "k2"));
        // Another key is refused at once; nothing is sent for it.
        QVERIFY(other->done);
        QCOMPARE(other->value->value("error_code").toString(), QString("CHECKOUT_IN_PROGRESS"));
        QCOMPARE(other->value->value("message").toString(), QString("Bàn này đang được xử lý thanh toán. Vui lòng chờ."));
        // Without trimming, a blank in front of the store makes another flight.
        auto spaced = startTask(settle(repo, "k3", " s1"));
        // Both must still be waiting here, otherwise the second call could have been answered on
        // its own and the test would not show a shared flight.
        QVERIFY(!first->done && !joined->done);
        held->release(jsonResponse(200, settled()));
        QTRY_VERIFY(first->done && joined->done);
        QCOMPARE(first->value->value("data").toObject().value("settlement_id").toString(), QString("st-1"));
        QCOMPARE(*joined->value, *first->value);
        // Four calls, two requests: one shared by the two k1 calls and one for the store with the
        // leading blank. The k2 call sent none.
        QCOMPARE(env.backend->count(kSettle), 2);
        const QJsonObject body = QJsonDocument::fromJson(env.backend->to(kSettle).first().body).object();
        QCOMPARE(body.value("p_expected_subtotal").toDouble(), 125000.0);
        QCOMPARE(body.value("p_expected_quantity").toDouble(), 3.0);
        Q_UNUSED(spaced);
        // After the first completes, another key goes out normally.
        env.backend->onJson(kSettle, 200, settled("st-2"));
        // This must run after the held flight has ended: the same call with another key was
        // refused as CHECKOUT_IN_PROGRESS while it was open.
        auto after = startTask(settle(repo, "k4"));
        QTRY_VERIFY(after->done);
        QCOMPARE(after->value->value("data").toObject().value("settlement_id").toString(), QString("st-2"));
    }

    // Both are valid JSON sent with status 200, so the transport succeeded and only the shape of
    // the answer is wrong.
    void answersThatAreNotObjects_data() {
        QTest::addColumn<QJsonValue>("answer");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("list") << QJsonValue(QJsonArray{1});
    }
    void answersThatAreNotObjects() {
        QFETCH(QJsonValue, answer);
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kSettle, 200, answer);
        const BanRepository repo(*env.services);
        auto out = startTask(settle(repo, "k-rpc"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->value("error_code").toString(), QString("RPC_ERROR"));
        // An answer did arrive, so this is reported as an error and not treated as a lost
        // connection; the reconcile call must not be made.
        QCOMPARE(env.backend->count(kReconcile), 0);
    }

    // An empty code means that the settlement is expected to be found. In the other rows the
    // caller must get NETWORK_UNCERTAIN, also when the reconciling answer carries its own code or
    // claims success without an id.
    void transportFailureIsReconciled_data() {
        QTest::addColumn<QJsonObject>("reconciled");
        QTest::addColumn<QString>("code");
        QTest::newRow("committed") << settled("st-9") << QString();
        QTest::newRow("empty settlement id")
            << QJsonObject{{"success", true}, {"is_settled", true}, {"data", QJsonObject{{"settlement_id", ""}}}}
            << QString("NETWORK_UNCERTAIN");
        QTest::newRow("not found")
            << QJsonObject{{"success", false}, {"is_settled", false}, {"error_code", "NOT_RECONCILED"}}
            << QString("NETWORK_UNCERTAIN");
    }
    void transportFailureIsReconciled() {
        QFETCH(QJsonObject, reconciled);
        QFETCH(QString, code);
        Env env;
        env.saveStoreSession("s1");
        // The settlement request fails on the way, so the client cannot know whether it was
        // committed. The repository has to ask the back end before it reports anything.
        env.backend->queueFailure(kSettle);
        env.backend->onJson(kReconcile, 200, reconciled);
        const BanRepository repo(*env.services);
        auto out = startTask(settle(repo, "k-lost"));
        QTRY_VERIFY(out->done);
        // The lookup must carry the key of the lost request; a new key could not find a settlement
        // made under the old one.
        QCOMPARE(env.backend->lastBody(kReconcile).value("p_idempotency_key").toString(), QString("k-lost"));
        if (code.isEmpty())
            QCOMPARE(out->value->value("data").toObject().value("settlement_id").toString(), QString("st-9"));
        else
            QCOMPARE(out->value->value("error_code").toString(), code);
    }

    void linesGoAsOneKeyedCallWithTheRowsRead() {
        Env env;
        env.saveStoreSession("s1");
        // Each row tests one reason: r-sent has the exact price but went to the kitchen, r-near is
        // 0.005 off, r-far is 0.02 off, and r-note is met by a draft with a note.
        env.backend->onJson(kItems, 200,
                            QJsonArray{row("r-sent", "p1", 30000, 1, "da_gui"), row("r-near", "p1", 30000.005, 2),
                                       row("r-far", "p2", 30000.02, 1), row("r-note", "p3", 10000, 1)});
        env.backend->onJson(kAdd, 200, QJsonObject{{"success", true}, {"data", QJsonObject{}}});
        // The counter is captured by reference, so it is declared before the repository that keeps
        // the generator. Predictable ids make the sent lines comparable.
        int n = 0;
        const BanRepository repo(*env.services, [&n] { return QStringLiteral("new-%1").arg(++n); });
        auto out = startTask(repo.addSessionItems({draft("p1", 30000, 1), draft("p2", 30000, 1),
                                                   draft("p3", 10000, 1, QStringLiteral(" ít đá "))},
                                                  QStringLiteral("sess-1"), QStringLiteral("draft-key")));
        QTRY_VERIFY(out->done);
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        const QJsonObject body = env.backend->lastBody(kAdd);
        QCOMPARE(body.value("p_idempotency_key").toString(), QString("draft-key"));
        const QJsonArray lines = body.value("p_lines").toArray();
        QCOMPARE(lines.size(), 3);
        // Within a hundredth of a đồng of an unsent row: merged into it at the quantity read;
        // the sent row is never a match.
        QCOMPARE(lines[0].toObject().value("merge_into").toString(), QString("r-near"));
        // This is the quantity that was read, 2, and not the sum with the draft, 3. It tells the
        // server which state of the row the merge was based on.
        QCOMPARE(lines[0].toObject().value("merge_quantity").toDouble(), 2.0);
        QVERIFY(!lines[1].toObject().contains("merge_into"));
        // A note never matches a row without one.
        QVERIFY(!lines[2].toObject().contains("merge_into"));
        // The blanks around the note are trimmed before it is sent.
        QCOMPARE(lines[2].toObject().value("note").toString(), QString("ít đá"));
        // A line that merges into an existing row still gets a new id of its own.
        QCOMPARE(lines[0].toObject().value("id").toString(), QString("new-1"));
    }

    // A reply with success false must fail the task and show the server's message, even though the
    // HTTP status is 200.
    void aRefusedAdditionFailsAndReleasesTheSession() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->onJson(kItems, 200, QJsonArray{});
        env.backend->onJson(kAdd, 200,
                            QJsonObject{{"success", false}, {"error_code", "SESSION_NOT_OPEN"}, {"message", "Bàn này đã đóng hoặc đã thanh toán."}});
        const BanRepository repo(*env.services);
        auto out = startTask(repo.addSessionItems({draft("p1", 1000, 1)}, QStringLiteral("sess-1")));
        QTRY_VERIFY(out->done);
        QVERIFY(out->errorText().contains(QStringLiteral("Bàn này đã đóng hoặc đã thanh toán.")));
        // The second call shows that the refusal ended the first one properly: if the session
        // stayed marked as busy, no second request would go out and the count would remain 1.
        auto again = startTask(repo.addSessionItems({draft("p1", 1000, 1)}, QStringLiteral("sess-1")));
        QTRY_VERIFY(again->done);
        QCOMPARE(env.backend->count(kAdd), 2);
    }

    // Products keep the order of their first row, so p2 comes before p1 without any sorting. The
    // row m2 has no product and is left out, and m4 joins m1 under p2.
    void modifiersGroupInRowOrder() {
        const QJsonArray rows{QJsonObject{{"id", "m1"}, {"product_id", "p2"}, {"group_name", "Size"}},
                              QJsonObject{{"id", "m2"}, {"group_name", "Đá"}},
                              QJsonObject{{"id", "m3"}, {"product_id", "p1"}},
                              QJsonObject{{"id", "m4"}, {"product_id", "p2"}, {"name", "L"}}};
        const StoreModifierMap map = groupModifiersByProduct(rows);
        QCOMPARE(map.order, QStringList({"p2", "p1"}));
        QCOMPARE(map.of("p2").size(), 2);
        QCOMPARE(map.of("p2").at(1).toObject().value("name").toString(), QString("L"));
        // An unknown product gives an empty list, so callers need not test for it first.
        QVERIFY(map.of("p9").isEmpty());
    }

    void storeOptionsPollKeepsTheLastGoodMap() {
        Env env;
        const QString path = kRest + QStringLiteral("product_modifiers");
        // One good answer and then one failure: the first poll uses up the first, the poll after
        // 30 seconds the second.
        env.backend->queueJson(path, 200, QJsonArray{QJsonObject{{"id", "m1"}, {"product_id", "p1"}}});
        env.backend->queueFailure(path);
        BanLookups lookups([&env] { return env.services->client(); });
        QList<StoreModifierMap> seen;
        StreamSubscription sub = lookups.watchStoreModifiers("s1").listen([&seen](const StoreModifierMap &m) { seen << m; });
        QTRY_COMPARE(seen.size(), 1);
        env.clock->advance(std::chrono::seconds(30));
        // The failed poll still delivers, and what it delivers is the previous map. An empty one
        // would make a product's options disappear on a short loss of connection.
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(seen[1].of("p1").size(), 1);
        sub.cancel();
        const QUrl url = env.backend->to(path).first().url;
        // The query is decoded first so that escaped commas do not hide the order. The order has
        // to start with the group name, with empty names last.
        QVERIFY2(url.query(QUrl::FullyDecoded).contains("group_name.desc.nullslast,sort_order.desc.nullslast") ||
                     url.query(QUrl::FullyDecoded).contains("order=group_name.desc.nullslast"),
                 qPrintable(url.toString()));
    }

    // One session's line poll hands on an answer only when its bytes differ from the last one
    // read for the same request; a lost connection still hands on the last good rows, and the
    // answer after it is read afresh; every read carries the token set at its time.
    void theLinePollHandsOnOnlyChangedAnswers_data() {
        QTest::addColumn<QStringList>("answers");    // one a poll: "a" one line, "b" two, "x" a lost connection
        QTest::addColumn<int>("newTokenAt");         // the poll that goes out after a new token (-1: none)
        QTest::addColumn<QStringList>("handedOn");   // the line ids of each delivery
        QTest::newRow("the same answer") << QStringList{"a", "a", "a"} << -1 << QStringList{"l1"};
        QTest::newRow("changed after the same") << QStringList{"a", "a", "b", "b"} << -1 << QStringList{"l1", "l1,l2"};
        QTest::newRow("back to an earlier one") << QStringList{"a", "b", "a"} << -1 << QStringList{"l1", "l1,l2", "l1"};
        // Traced: the first answer is delivered, the failure repeats the last rows, the next
        // answer is delivered although it equals them, its repeat is dropped, and the changed one
        // is delivered. That makes four deliveries from five polls.
        QTest::newRow("a lost connection between") << QStringList{"a", "x", "a", "a", "b"} << -1
                                                   << QStringList{"l1", "l1", "l1", "l1,l2"};
        // Polls count from 0, so the new token goes out with the third one. Its answer has the
        // same bytes as before but belongs to a different request, so it is delivered again.
        QTest::newRow("a new token") << QStringList{"a", "a", "a", "b"} << 2 << QStringList{"l1", "l1", "l1,l2"};
    }
    void theLinePollHandsOnOnlyChangedAnswers() {
        QFETCH(QStringList, answers);
        QFETCH(int, newTokenAt);
        QFETCH(QStringList, handedOn);
        Env env;
        const QJsonArray one{row("l1", "p1", 30000, 1)};
        const QJsonArray two{row("l1", "p1", 30000, 1), row("l2", "p2", 15000, 2)};
        const BanRepository repo(*env.services);
        QStringList seen;
        StreamSubscription sub;
        // No store session is saved in this test, so the requests start out with the anonymous
        // key.
        QString token = kAnonKey;
        for (int i = 0; i < answers.size(); ++i) {
            // Exactly one answer is queued before each poll, which keeps answer i tied to request
            // i.
            if (answers[i] == "x") env.backend->queueFailure(kItems);
            else env.backend->queueJson(kItems, 200, answers[i] == "a" ? one : two);
            // The token changes before the clock moves, so the poll of this very round has to
            // carry it. A token remembered from the subscription would fail the bearer check
            // below.
            if (i == newTokenAt) {
                token = QStringLiteral("tok-2");
                env.client->setAuthorizationBearer(token);
            }
            // Subscribing sends the first poll at once; later ones need the clock moved by the
            // five-second interval.
            if (i == 0) {
                sub = repo.watchSessionItems(QStringLiteral("sess-1")).listen([&seen](const QList<BanSessionItemModel> &rows) {
                    QStringList ids;
                    for (const BanSessionItemModel &r : rows) ids << r.id;
                    seen << ids.join(',');
                });
            } else {
                env.clock->advance(std::chrono::seconds(5));
            }
            // Waits for the request before the next round queues an answer or moves the clock, so
            // polls cannot overlap.
            QTRY_COMPARE(env.backend->count(kItems), i + 1);
            QCOMPARE(bearerOf(env.backend->to(kItems).last()), QStringLiteral("Bearer ") + token);
            QCOMPARE(queryOf(env.backend->to(kItems).last(), "session_id"), QStringLiteral("eq.sess-1"));
        }
        // The count rises when a request goes out, before its answer is handled. This short wait
        // lets the last delivery arrive, and lets an unwanted extra one show up.
        QTest::qWait(10);
        sub.cancel();
        QCOMPARE(seen, handedOn);
    }

    // The floor's zone, table and session polls likewise hand on only a changed answer; after a
    // lost connection they hand on nothing found, and then the answer again even if it repeats.
    void theFloorPollsHandOnOnlyChangedAnswers_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("seconds");           // between two polls
        QTest::addColumn<QStringList>("answers");   // one a poll: "a" one row, "b" two, "x" a lost connection
        QTest::addColumn<QStringList>("handedOn");  // the row ids of each delivery
        // The three polls have their own intervals, so each is run with its own step. The clock
        // has to move by the full interval for the next request to go out.
        for (const auto &[table, seconds] : QList<QPair<QString, int>>{{"ban_zones", 15}, {"ban_dining_tables", 12}, {"ban_sessions", 8}}) {
            QTest::addRow("%s: the same answer, then another", qPrintable(table))
                << table << seconds << QStringList{"a", "a", "b", "b"} << QStringList{"r1", "r1,r2"};
            // An empty string is the delivery of an empty list. The line poll repeats its last
            // rows on a failure, but these three report nothing; the same row is then delivered
            // again because the list had been emptied.
            QTest::addRow("%s: a lost connection between", qPrintable(table))
                << table << seconds << QStringList{"a", "x", "a", "a"} << QStringList{"r1", "", "r1"};
        }
    }
    void theFloorPollsHandOnOnlyChangedAnswers() {
        QFETCH(QString, table);
        QFETCH(int, seconds);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, handedOn);
        Env env;
        env.saveStoreSession("s1");
        // One row carries the fields of zones, tables and sessions together, so the same builder
        // serves all three decoders.
        const auto floorRow = [](int n) {
            const QString id = QStringLiteral("r%1").arg(n);
            return QJsonObject{{"id", id},         {"store_id", "s1"},  {"zone_id", "z1"},   {"table_id", QStringLiteral("t%1").arg(n)},
                               {"name", id},       {"sort_order", n},   {"capacity", 4},     {"is_active", true},
                               {"status", "open"}, {"guest_count", 2}, {"opened_at", "2026-01-05T02:30:00Z"}};
        };
        const QString path = kRest + table;
        // All answers are queued up front here, since nothing else changes between polls; they are
        // used up in order, one a poll.
        for (const QString &a : answers) {
            if (a == "x") env.backend->queueFailure(path);
            else env.backend->queueJson(path, 200, a == "a" ? QJsonArray{floorRow(1)} : QJsonArray{floorRow(1), floorRow(2)});
        }
        const BanRepository repo(*env.services);
        QStringList seen;
        // The three streams carry different record types. A generic lambda that reads just the id
        // can listen to any of them.
        const auto ids = [&seen](const auto &rows) {
            QStringList out;
            for (const auto &r : rows) out << r.id;
            seen << out.join(',');
        };
        StreamSubscription sub = table == "ban_zones"           ? repo.watchZones().listen(ids)
                                 : table == "ban_dining_tables" ? repo.watchAllTables().listen(ids)
                                                                : repo.watchActiveSessions().listen(ids);
        for (int i = 0; i < answers.size(); ++i) {
            // The first round moves no clock because its poll came with the subscription.
            if (i > 0) env.clock->advance(std::chrono::seconds(seconds));
            QTRY_COMPARE(env.backend->count(path), i + 1);
        }
        QTest::qWait(10);
        sub.cancel();
        QCOMPARE(seen, handedOn);
    }

    void toppingsKeepSuccessesOnly() {
        Env env;
        const QString links = kRest + QStringLiteral("product_topping_links");
        const QString products = kRest + QStringLiteral("products");
        // The failure is used up by the first read; the standing answer scripted after it serves
        // the reads that follow.
        env.backend->queueFailure(links);
        env.backend->onJson(links, 200, QJsonArray{QJsonObject{{"topping_id", "t2"}}, QJsonObject{{"topping_id", "t1"}}});
        env.backend->onJson(products, 200,
                            QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Trân châu"}}, QJsonObject{{"id", "t2"}, {"name", "Thạch"}}});
        BanLookups lookups([&env] { return env.services->client(); });
        auto failed = startTask(lookups.toppingsOf("p1"));
        QTRY_VERIFY(failed->done);
        // A failed read gives an empty list and no error, so the caller cannot tell it from a
        // product without toppings.
        QVERIFY(failed->value->isEmpty());
        auto read = startTask(lookups.toppingsOf("p1"));
        QTRY_VERIFY(read->done);
        QCOMPARE(read->value->size(), 2);
        QCOMPARE(read->value->first().value("id").toString(), QString("t2"));  // the links' order
        auto kept = startTask(lookups.toppingsOf("p1"));
        QTRY_VERIFY(kept->done);
        QCOMPARE(*kept->value, *read->value);
        // Three calls but two requests for the links: the failed read was not kept, so the second
        // call asked again, and the third was answered from the kept result.
        QCOMPARE(env.backend->count(links), 2);
    }

    // The local line is 2 at 10 000, billed 20 000. The server's rows are taken when the billed
    // sum or the quantity differs; 10 000.2 twice is 20 000.4, which still bills 20 000.
    void lineCheckThresholds_data() {
        QTest::addColumn<double>("serverPrice");
        QTest::addColumn<double>("serverQty");
        QTest::addColumn<bool>("server");
        QTest::newRow("same") << 10000.0 << 2.0 << false;
        QTest::newRow("the same đồng billed") << 10000.2 << 2.0 << false;
        // 20 000.5 is billed 20 001.
        QTest::newRow("half a đồng") << 10000.25 << 2.0 << true;
        QTest::newRow("more than half") << 10000.26 << 2.0 << true;
        // Here 2.00004 × 10 000 is 20 000.4 and bills the same, and the quantity is off by far
        // less than a real portion, so the local line stays.
        QTest::newRow("quantity within") << 10000.0 << 2.00004 << false;
        QTest::newRow("quantity just beyond") << 10000.0 << 2.002 << true;
        // 4 at 5 000 also bills 20 000, so the sums agree and the quantity alone has to reveal the
        // difference.
        QTest::newRow("quantity beyond") << 5000.0 << 4.0 << true;
    }
    void lineCheckThresholds() {
        QFETCH(double, serverPrice);
        QFETCH(double, serverQty);
        QFETCH(bool, server);
        Env env;
        env.saveStoreSession("s1");
        // The second row is cancelled. If it were counted, the server would stand at 3 portions
        // and 5 000 more, and the first case would no longer match.
        env.backend->onJson(kItems, 200, QJsonArray{row("r1", "p1", serverPrice, serverQty), row("r2", "p2", 5000, 1, "huy")});
        auto repo = std::make_shared<BanRepository>(*env.services);
        QList<BanSessionItemModel> local{BanSessionItemModel::fromMap(row("r1", "p1", 10000, 2))};
        // The note marks where the result came from: the server row has none, so a line that still
        // has its note is the local one.
        local.first().note = QStringLiteral("màn hình");
        auto out = startTask(reconcileSessionItems(repo, QStringLiteral("sess-1"), local, QStringLiteral("mở thanh toán")));
        QTRY_VERIFY(out->done);
        // One line comes back whichever side is taken, so the cancelled row is dropped from the
        // server's list as well.
        QCOMPARE(out->value->size(), 1);
        QCOMPARE(out->value->first().note.has_value(), !server);
    }

    // The compared sums round each line as the settlement does; the shown total stays exact.
    void theBilledSumRoundsEachLine_data() {
        // The cases come from a shared header, which also has to add the four columns fetched
        // below.
        addTableBillCaseRows();
    }
    void theBilledSumRoundsEachLine() {
        QFETCH(QStringList, quantities);
        QFETCH(QStringList, prices);
        QFETCH(qint64, billed);
        QFETCH(QString, shown);
        QList<BanSessionItemModel> lines;
        // Quantities and prices are paired by position, so both lists need the same length, and
        // every text must parse because the result is dereferenced directly.
        for (qsizetype i = 0; i < quantities.size(); ++i) {
            BanSessionItemModel l;
            l.quantity = *Decimal::parse(quantities[i]);
            l.unitPrice = *Decimal::parse(prices[i]);
            lines << l;
        }
        // The case gives whole đồng; multiplying by the scale turns them into the decimal's own
        // units.
        QCOMPARE(banBilledSums(lines).first, Decimal::fromUnits(billed * Decimal::kScale));
        QCOMPARE(banLineSums(lines).first, *Decimal::parse(shown));
        // Rounding touches the money alone, so both functions have to report the same total
        // quantity.
        QCOMPARE(banBilledSums(lines).second, banLineSums(lines).second);
    }
};

QTEST_GUILESS_MAIN(TestBanRepository)
#include "test_ban_repository.moc"
