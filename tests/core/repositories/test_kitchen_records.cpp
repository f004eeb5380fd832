// The kitchen's records as they are read from the back end's rows, and the cancellation notices.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "core/repositories/kitchen_repository.h"
#include "core/utils/app_error.h"

namespace {

// Turns small hand-made JSON rows into ticket, line and notice records and checks what comes out,
// without a server. Most tests start from a small row the reader accepts, add, replace or remove a
// key, pass the row to a fromMap and compare the resulting fields, or check that an AppException
// was thrown. The cases sit in the _data slots, which Qt Test runs before the slot of the same
// name. The tests share no state, so their order does not matter.
QJsonObject ticketRow(std::initializer_list<QPair<QString, QJsonValue>> extra = {}) {
    QJsonObject row{{QStringLiteral("id"), QStringLiteral("t-1")},
                    {QStringLiteral("store_id"), QStringLiteral("s-1")},
                    {QStringLiteral("sent_at"), QStringLiteral("2026-01-05T03:00:00+00:00")}};
    // insert replaces a key that is already there, so {"id", 5} turns the text id into a number
    // instead of adding a second one.
    for (const auto &[k, v] : extra) row.insert(k, v);
    return row;
}

// Takes the row by value, so the caller's row keeps the key; the line tests remove two different
// keys from the same row one after the other.
QJsonObject removed(QJsonObject row, const QString &key) {
    row.remove(key);
    return row;
}

// Only an AppException counts as a refusal. An exception of another type passes through and is not
// taken for one.
bool throws(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const AppException &) {
        return true;
    }
    return false;
}

}  // namespace

class TestKitchenRecords : public QObject {
    Q_OBJECT
private slots:
    void aBareTicketRowTakesItsDefaults();
    void roundIsTruncated_data();
    void roundIsTruncated();
    void noteFallsBackToOrderNote();
    void timesReadEveryForm_data();
    void timesReadEveryForm();
    void requiredAndMistypedTicketFields_data();
    void requiredAndMistypedTicketFields();
    void aBareLineRowTakesItsDefaults();
    void requiredAndMistypedLineFields_data();
    void requiredAndMistypedLineFields();
    void copyWithKeepsEverythingButTheStatus();
    void recentCancellation_data();
    void recentCancellation();
    void labelPattern_data();
    void labelPattern();
    void shortLabel_data();
    void shortLabel();
    void noticeRowsOfTheWrongType_data();
    void noticeRowsOfTheWrongType();
    void modifiersComeFromEitherColumn();
};

void TestKitchenRecords::aBareTicketRowTakesItsDefaults() {
    const KitchenTicketModel t = KitchenTicketModel::fromMap(ticketRow());
    QCOMPARE(t.id, QStringLiteral("t-1"));
    QCOMPARE(t.storeId, QStringLiteral("s-1"));
    QCOMPARE(t.status, QStringLiteral("cho"));
    QCOMPARE(t.round, 1);
    QVERIFY(!t.tableId && !t.tableLabel && !t.zoneId && !t.zoneLabel && !t.note && !t.startedAt && !t.doneAt &&
            !t.stationCode && !t.sessionId);
    QCOMPARE(t.sentAt, QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC).toMSecsSinceEpoch());
}

// A round sent as a real number is cut, not rounded: 2.9 gives 2. A missing or null round gives 1.
void TestKitchenRecords::roundIsTruncated_data() {
    QTest::addColumn<QJsonValue>("round");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.0") << QJsonValue(2.0) << 2;
    QTest::newRow("3") << QJsonValue(3) << 3;
    QTest::newRow("2.9") << QJsonValue(2.9) << 2;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 1;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 1;
}

void TestKitchenRecords::roundIsTruncated() {
    QFETCH(QJsonValue, round);
    QFETCH(int, expected);
    QJsonObject row = ticketRow();
    // Undefined stands for the missing column and leaves the key out of the row; null is inserted,
    // so a key without a value is tried as well.
    if (!round.isUndefined()) row.insert(QStringLiteral("round"), round);
    QCOMPARE(KitchenTicketModel::fromMap(row).round, expected);
}

// The note column wins over order_note: "Mai" is kept where both are filled. A null note counts as
// no note, so "Lan" is taken then.
void TestKitchenRecords::noteFallsBackToOrderNote() {
    QCOMPARE(KitchenTicketModel::fromMap(ticketRow({{"order_note", "Lan"}})).note, std::optional<QString>("Lan"));
    QCOMPARE(KitchenTicketModel::fromMap(ticketRow({{"note", "Mai"}, {"order_note", "Lan"}})).note,
             std::optional<QString>("Mai"));
    QCOMPARE(KitchenTicketModel::fromMap(ticketRow({{"note", QJsonValue::Null}, {"order_note", "Lan"}})).note,
             std::optional<QString>("Lan"));
    QVERIFY(!KitchenTicketModel::fromMap(ticketRow()).note);
}

void TestKitchenRecords::timesReadEveryForm_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("expected");
    // 1767582000123 ms is 03:00:00.123 UTC on 5 January 2026, so the integer case and the readable
    // text cases name the same instant.
    const qint64 instant = QDateTime(QDate(2026, 1, 5), QTime(3, 0, 0, 123), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("integer ms") << QJsonValue(qint64(1767582000123)) << qint64(1767582000123);
    QTest::newRow("utc offset") << QJsonValue("2026-01-05T03:00:00.123+00:00") << instant;
    // 10:00 at +07:00 is 03:00 UTC, so the offset has to be subtracted, not dropped.
    QTest::newRow("other offset") << QJsonValue("2026-01-05T10:00:00.123+07:00") << instant;
    QTest::newRow("Z") << QJsonValue("2026-01-05T03:00:00.123Z") << instant;
    // Digits past the millisecond are cut: .123456 reads as 123 ms.
    QTest::newRow("microseconds") << QJsonValue("2026-01-05T03:00:00.123456+00:00") << instant;
    // From here on the value is no readable time. These give 0 and throw nothing; even 1.5 gives
    // 0, although a whole number is taken as milliseconds.
    QTest::newRow("no timestamp") << QJsonValue("hôm qua") << qint64(0);
    QTest::newRow("empty") << QJsonValue("") << qint64(0);
    QTest::newRow("bool") << QJsonValue(true) << qint64(0);
    QTest::newRow("real") << QJsonValue(1.5) << qint64(0);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0);
    QTest::newRow("object") << QJsonValue(QJsonObject{}) << qint64(0);
}

void TestKitchenRecords::timesReadEveryForm() {
    QFETCH(QJsonValue, value);
    QFETCH(qint64, expected);
    QCOMPARE(kitchen_detail::toMs(value), expected);
}

// Id and store are required, and a column of the wrong type is refused instead of converted: the
// text "2" is no round. Times are the exception, as the last two rows show: they are accepted when
// missing or unreadable.
void TestKitchenRecords::requiredAndMistypedTicketFields_data() {
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no id") << removed(ticketRow(), "id") << true;
    QTest::newRow("numeric id") << ticketRow({{"id", 5}}) << true;
    QTest::newRow("no store") << removed(ticketRow(), "store_id") << true;
    QTest::newRow("null store") << ticketRow({{"store_id", QJsonValue::Null}}) << true;
    QTest::newRow("numeric label") << ticketRow({{"table_label", 5}}) << true;
    QTest::newRow("text round") << ticketRow({{"round", "2"}}) << true;
    QTest::newRow("numeric status") << ticketRow({{"status", 1}}) << true;
    QTest::newRow("no sent_at") << removed(ticketRow(), "sent_at") << false;
    QTest::newRow("unreadable started_at") << ticketRow({{"started_at", "sáng nay"}}) << false;
}

void TestKitchenRecords::requiredAndMistypedTicketFields() {
    QFETCH(QJsonObject, row);
    QFETCH(bool, refused);
    QCOMPARE(throws([&] { KitchenTicketModel::fromMap(row); }), refused);
    // The two accepted rows differ in what they leave behind: a missing sent_at is 0, and an
    // unreadable started_at is an optional holding 0, not an empty one. Code that asks whether
    // startedAt is set therefore sees such a ticket as started.
    if (!refused && !row.contains(QStringLiteral("sent_at"))) QCOMPARE(KitchenTicketModel::fromMap(row).sentAt, qint64(0));
    if (!refused && row.contains(QStringLiteral("started_at")))
        QCOMPARE(KitchenTicketModel::fromMap(row).startedAt, std::optional<qint64>(0));
}

void TestKitchenRecords::aBareLineRowTakesItsDefaults() {
    const QJsonObject row{{QStringLiteral("id"), QStringLiteral("i-1")}, {QStringLiteral("ticket_id"), QStringLiteral("t-1")}};
    const KitchenTicketItemModel i = KitchenTicketItemModel::fromMap(row);
    QCOMPARE(i.quantity, 1.0);
    QCOMPARE(i.done, false);
    QCOMPARE(i.productId, QString());
    QCOMPARE(i.productName, QString());
    QVERIFY(!i.note && !i.freeNote && !i.kitchenNote && !i.modifiersJson && !i.stationCode && !i.sessionItemId);
    QCOMPARE(i.isCancelled, false);
    // The cancelled mark does not come from this row: the caller passes it as the second argument,
    // and without it the line counts as not cancelled.
    QCOMPARE(KitchenTicketItemModel::fromMap(row, true).isCancelled, true);
    QJsonObject half = row;
    // A quantity keeps its fraction, unlike a ticket's round.
    half.insert(QStringLiteral("quantity"), 0.5);
    QCOMPARE(KitchenTicketItemModel::fromMap(half).quantity, 0.5);
}

void TestKitchenRecords::requiredAndMistypedLineFields_data() {
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<bool>("refused");
    const QJsonObject ok{{"id", "i-1"}, {"ticket_id", "t-1"}};
    QTest::newRow("complete") << ok << false;
    QTest::newRow("no id") << removed(ok, "id") << true;
    QTest::newRow("no ticket") << removed(ok, "ticket_id") << true;
    // Copied anew from ok before each change, so a row has one wrong field and a refusal can be
    // put down to it.
    QJsonObject r = ok;
    r.insert("quantity", "2");
    QTest::newRow("text quantity") << r << true;
    r = ok;
    r.insert("done", "true");
    QTest::newRow("text done") << r << true;
    r = ok;
    r.insert("kitchen_note", QJsonArray{});
    QTest::newRow("list note") << r << true;
}

void TestKitchenRecords::requiredAndMistypedLineFields() {
    QFETCH(QJsonObject, row);
    QFETCH(bool, refused);
    QCOMPARE(throws([&] { KitchenTicketItemModel::fromMap(row); }), refused);
}

void TestKitchenRecords::copyWithKeepsEverythingButTheStatus() {
    const KitchenTicketModel t =
        KitchenTicketModel::fromMap(ticketRow({{"table_label", "Bàn 5"}, {"round", 2}, {"done_at", "2026-01-05T03:10:00Z"}}));
    // Copies the whole record and changes just the status, so a field that copyWith drops makes
    // the records differ, provided operator== compares it.
    KitchenTicketModel expected = t;
    expected.status = QStringLiteral("xong");
    QCOMPARE(t.copyWith(QStringLiteral("xong")), expected);
}

// The window is 15 minutes, 900000 ms, with its end left out: 899999 ms ago is recent, 900000 is
// not. Without done_at there is no age to measure and the ticket is not recent. A finished ticket
// does not count, however new.
void TestKitchenRecords::recentCancellation_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::optional<qint64>>("ago");
    QTest::addColumn<bool>("recent");
    QTest::newRow("899999 ms") << "huy" << std::optional<qint64>(899999) << true;
    QTest::newRow("900000 ms") << "huy" << std::optional<qint64>(900000) << false;
    QTest::newRow("no done_at") << "huy" << std::optional<qint64>() << false;
    QTest::newRow("done, not cancelled") << "xong" << std::optional<qint64>(1000) << false;
}

void TestKitchenRecords::recentCancellation() {
    QFETCH(QString, status);
    QFETCH(std::optional<qint64>, ago);
    QFETCH(bool, recent);
    const qint64 now = 1767582000000;
    KitchenTicketModel t = KitchenTicketModel::fromMap(ticketRow());
    t.status = status;
    if (ago) t.doneAt = now - *ago;
    QCOMPARE(isRecentCancelledTicket(t, now), recent);
}

// The brackets at the end are cut from the label if they hold a known kind: "(lầu 2)" belongs to
// the table's name and stays, and so does "(Món Gà)", which lacks the colon. "Giảm món" marks a
// reduced quantity, the other kinds a cancellation. "Huỷ" and "Hủy" are different characters to a
// pattern, so both spellings are tried.
void TestKitchenRecords::labelPattern_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("reduce");
    QTest::newRow("cancel") << "Bàn 5 (Món: Phở bò)" << "Bàn 5" << false;
    QTest::newRow("reduce") << "Bàn 5 (Giảm món: Phở bò)" << "Bàn 5" << true;
    QTest::newRow("counter, mark on y") << "Mang đi 3 (Huỷ phiếu bếp)" << "Mang đi 3" << false;
    QTest::newRow("counter, mark on u") << "Mang đi 3 (Hủy phiếu bếp)" << "Mang đi 3" << false;
    QTest::newRow("brackets in the name") << "Bàn VIP (lầu 2) (Món: Gà)" << "Bàn VIP (lầu 2)" << false;
    QTest::newRow("bare table") << "Bàn 7" << "Bàn 7" << false;
    QTest::newRow("kind without colon") << "Bàn 5 (Món Gà)" << "Bàn 5 (Món Gà)" << false;
}

void TestKitchenRecords::labelPattern() {
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QFETCH(bool, reduce);
    const VoidNoticeModel n = VoidNoticeModel::fromMap(QJsonObject{{"id", "v-1"}, {"label", label}});
    QCOMPARE(n.label, shown);
    QCOMPARE(n.isReduce, reduce);
}

void TestKitchenRecords::shortLabel_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QJsonValue>("details");
    QTest::addColumn<QString>("expected");
    // Despite its name the list holds one item. Its quantity 2.0 is shown as ×2, without decimals.
    const QJsonArray two{QJsonObject{{"product_name", "Phở bò"}, {"quantity", 2.0}}};
    QTest::newRow("no details, cancel") << "Bàn 5 (Món: Phở bò)" << QJsonValue(QJsonValue::Undefined) << "❌ Huỷ món";
    QTest::newRow("no details, reduce") << "Bàn 5 (Giảm món: Phở bò)" << QJsonValue(QJsonValue::Null) << "✏️ Giảm món";
    QTest::newRow("one item 2.0") << "Bàn 5 (Món: Phở bò)" << QJsonValue(two) << "❌ Huỷ ×2 \"Phở bò\"";
    QTest::newRow("one item 0.5, as text column")
        << "Bàn 5 (Giảm món: Trà)"
        << QJsonValue(QStringLiteral(R"([{"product_name":"Trà","quantity":0.5}])")) << "✏️ Giảm ×0.5 \"Trà\"";
    // A missing quantity counts as 0 and is shown, not left out.
    QTest::newRow("no quantity") << "Bàn 5 (Món: Gà)" << QJsonValue(QJsonArray{QJsonObject{{"product_name", "Gà"}}})
                                 << "❌ Huỷ ×0 \"Gà\"";
    // With more than one item the text becomes a list with the quantity behind the name. The 7
    // between them is no object and is skipped.
    QTest::newRow("two items") << "Mang đi 3 (Huỷ phiếu bếp)"
                               << QJsonValue(QJsonArray{QJsonObject{{"product_name", "Gà"}, {"quantity", 1}}, 7,
                                                        QJsonObject{{"product_name", "Trà"}, {"quantity", 1.5}}})
                               << "❌ Huỷ: Gà ×1, Trà ×1.5";
    QTest::newRow("details an object") << "Bàn 5 (Món: Gà)" << QJsonValue(QJsonObject{{"product_name", "Gà"}})
                                       << "❌ Huỷ món";
}

void TestKitchenRecords::shortLabel() {
    QFETCH(QString, label);
    QFETCH(QJsonValue, details);
    QFETCH(QString, expected);
    QJsonObject row{{"id", "v-1"}, {"label", label}};
    if (!details.isUndefined()) row.insert("details_json", details);
    QCOMPARE(VoidNoticeModel::fromMap(row).shortLabel(), expected);
}

// The id is required but the label is not: the last row has none and is accepted. Within the
// details a text quantity is refused, while a number as product name is let through.
void TestKitchenRecords::noticeRowsOfTheWrongType_data() {
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<bool>("refused");
    QTest::newRow("complete") << QJsonObject{{"id", "v"}, {"label", "Bàn 5"}, {"reason", "Khách đổi"}} << false;
    QTest::newRow("no id") << QJsonObject{{"label", "Bàn 5"}} << true;
    QTest::newRow("numeric label") << QJsonObject{{"id", "v"}, {"label", 5}} << true;
    QTest::newRow("numeric reference") << QJsonObject{{"id", "v"}, {"reference_id", 5}} << true;
    QTest::newRow("numeric approver") << QJsonObject{{"id", "v"}, {"approved_by_name", 5}} << true;
    QTest::newRow("text quantity")
        << QJsonObject{{"id", "v"}, {"details_json", QJsonArray{QJsonObject{{"product_name", "Gà"}, {"quantity", "2"}}}}}
        << true;
    QTest::newRow("numeric product name")
        << QJsonObject{{"id", "v"}, {"details_json", QJsonArray{QJsonObject{{"product_name", 12}, {"quantity", 1}}}}} << false;
}

void TestKitchenRecords::noticeRowsOfTheWrongType() {
    QFETCH(QJsonObject, row);
    QFETCH(bool, refused);
    QCOMPARE(throws([&] { VoidNoticeModel::fromMap(row); }), refused);
}

// Modifiers can sit in modifiersJson or, as a JSON list, in the kitchen note itself. Such a list
// must not show up as a note, so the note is empty then. Plain text is a note, trimmed at both
// ends, and gives no modifiers.
void TestKitchenRecords::modifiersComeFromEitherColumn() {
    KitchenTicketItemModel i;
    i.kitchenNote = QStringLiteral(R"([{"name":"Trân châu","type":"topping","qty":2}])");
    QCOMPARE(itemModifiers(i).size(), 1);
    QCOMPARE(itemKitchenNote(i), QString());
    i.kitchenNote = QStringLiteral("  ít cay ");
    QVERIFY(itemModifiers(i).isEmpty());
    i.modifiersJson = QStringLiteral(R"([{"name":"Size L"}])");
    QCOMPARE(itemModifiers(i).size(), 1);
    QCOMPARE(itemKitchenNote(i), QStringLiteral("ít cay"));
    // A text that opens with a bracket but is no valid list is still not shown as a note, and the
    // modifiers from the other column are read as before.
    i.kitchenNote = QStringLiteral("[không phải danh sách");
    QCOMPARE(itemKitchenNote(i), QString());
    QCOMPARE(itemModifiers(i).size(), 1);
}

QTEST_GUILESS_MAIN(TestKitchenRecords)
#include "test_kitchen_records.moc"
