/*
 * Checks how a change to one displayed row is divided among the session lines behind it, how a
 * server reply becomes a result kind and message, and how wastage notes are worded. The spreading
 * tests build lines with row(), pass them to ban_line_spread and compare the changes as one string
 * from describe(), so both the new quantities and their order count. Replies are parsed from
 * literal JSON and notes are compared as whole strings, so no back end or clock is involved.
 */
#include <QtTest>

#include "core/repositories/ban_line_changes.h"

namespace {

// Rows share one name and price and differ in id, quantity and kitchen state. The default state is
// already sent to the kitchen.
BanSessionItemModel row(const QString &id, int qty, const QString &state = kitchen_state::daGui) {
    BanSessionItemModel r;
    r.id = id;
    r.productName = QStringLiteral("Trà đào");
    r.unitPrice = Decimal(30000);
    r.quantity = Decimal(qty);
    r.kitchenStatus = state;
    return r;
}

// "id:new" for each change, in order.
QString describe(const QList<BanRowChange> &changes) {
    // newQuantity is the quantity the line ends up with, not the difference: raising line a from 1
    // to 2 gives a:2.
    QStringList out;
    for (const BanRowChange &c : changes) out << c.row.id + QLatin1Char(':') + c.newQuantity.toString();
    return out.join(QLatin1Char(','));
}

}  // namespace

// How one action on a row of the session sheet is spread over the lines it stands for, and how
// the server's answers are read.
class TestBanLineChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An increase goes to the first line, while a reduction eats lines from the last one
    // backwards. The target is the total wanted over all lines and matters only for reduce.
    void spread_data() {
        QTest::addColumn<QList<int>>("rows");  // quantities of rows a, b, c...
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("+ on 1 + 1 adds to the first") << QList<int>{1, 1} << "plus" << 0 << "a:2";
        QTest::newRow("− on 1 + 1 empties the last") << QList<int>{1, 1} << "reduce" << 1 << "b:0";
        QTest::newRow("remove 1 + 1 takes both") << QList<int>{1, 1} << "all" << 0 << "a:0,b:0";
        QTest::newRow("cancel 1 + 1 takes both") << QList<int>{1, 1} << "all" << 0 << "a:0,b:0";
        // The total is 3 and the target 1, so 2 must go: b gives its 1 and drops to 0, then a
        // gives the other 1 and drops from 2 to 1.
        QTest::newRow("3 → 1 over 2 + 1 from the last") << QList<int>{2, 1} << "reduce" << 1 << "b:0,a:1";
        QTest::newRow("3 → 2 over 2 + 1 touches only the last") << QList<int>{2, 1} << "reduce" << 2 << "b:0";
        QTest::newRow("one row 3 → 2") << QList<int>{3} << "reduce" << 2 << "a:2";
        QTest::newRow("one row to 0") << QList<int>{3} << "reduce" << 0 << "a:0";
        // A negative target empties both lines, listed from the last. The "all" action lists the
        // same kind of result from the first, so the two orders must not be mixed up.
        QTest::newRow("below 0 counts as 0") << QList<int>{1, 2} << "reduce" << -1 << "b:0,a:0";
        // Nothing has to be removed, so the list of changes is empty and no line is rewritten with
        // its old quantity.
        QTest::newRow("no change at the same total") << QList<int>{1, 2} << "reduce" << 3 << "";
        QTest::newRow("+ on one row") << QList<int>{4} << "plus" << 0 << "a:5";
    }
    void spread() {
        QFETCH(QList<int>, rows);
        QFETCH(QString, action);
        QFETCH(int, target);
        QFETCH(QString, expected);
        QList<BanSessionItemModel> lines;
        for (int i = 0; i < rows.size(); ++i) lines << row(QString(QChar('a' + i)), rows[i]);
        // An action other than plus or all falls through to reduceTo, so a misspelt action in a
        // data row would be tested as a reduction.
        const QList<BanRowChange> changes = action == "plus"     ? ban_line_spread::increase(lines)
                                            : action == "all"    ? ban_line_spread::all(lines)
                                                                 : ban_line_spread::reduceTo(lines, Decimal(target));
        QCOMPARE(describe(changes), expected);
        // Each change carries the row as read, so the server can tell when it moved on.
        for (const BanRowChange &c : changes) {
            const auto it = std::find_if(lines.cbegin(), lines.cend(), [&](const BanSessionItemModel &l) { return l.id == c.row.id; });
            QVERIFY(it != lines.cend());
            QCOMPARE(c.row.quantity, it->quantity);
        }
    }

    void aFractionalReductionIsExact() {
        BanSessionItemModel a = row("a", 1);
        a.quantity = *Decimal::parse(u"0.5");
        BanSessionItemModel b = row("b", 1);
        b.quantity = *Decimal::parse(u"0.25");
        // From 0.75 down to 0.5, removing b's 0.25 is enough. Down to 0.25, another 0.25 comes off
        // a, which keeps 0.25 of its 0.5.
        QCOMPARE(describe(ban_line_spread::reduceTo({a, b}, *Decimal::parse(u"0.5"))), QString("b:0"));
        QCOMPARE(describe(ban_line_spread::reduceTo({a, b}, *Decimal::parse(u"0.25"))), QString("b:0,a:0.25"));
        QCOMPARE(ban_line_spread::total({a, b}), *Decimal::parse(u"0.75"));
    }

    void serverAnswers_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        using K = BanLineChangeResult::Kind;
        QTest::newRow("done") << R"({"success":true,"data":{"lines":1}})" << int(K::Done) << "";
        QTest::newRow("line changed") << R"({"success":false,"error_code":"LINE_CHANGED","message":"Món vừa đổi trạng thái."})"
                                      << int(K::LineChanged) << "Món vừa đổi trạng thái.";
        QTest::newRow("approval") << R"({"success":false,"error_code":"APPROVAL_REQUIRED","message":"Cần quản lý duyệt."})"
                                  << int(K::ApprovalRequired) << "Cần quản lý duyệt.";
        // Without a message in the reply, the error code itself becomes the text.
        QTest::newRow("closed") << R"({"success":false,"error_code":"SESSION_NOT_OPEN"})" << int(K::SessionNotOpen)
                                << "SESSION_NOT_OPEN";
        QTest::newRow("other refusal") << R"({"success":false,"error_code":"INVALID_REASON","message":"Lý do huỷ không hợp lệ."})"
                                       << int(K::Refused) << "Lý do huỷ không hợp lệ.";
        // An answer that is not a success is never taken for one.
        QTest::newRow("success as text") << R"({"success":"true"})" << int(K::Refused) << "máy chủ từ chối";
        // With neither message nor code, a fixed text is used, so a refusal still has something to
        // show.
        QTest::newRow("empty") << "{}" << int(K::Refused) << "máy chủ từ chối";
    }
    void serverAnswers() {
        QFETCH(QString, reply);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const BanLineChangeResult r = BanLineChangeResult::fromReply(QJsonDocument::fromJson(reply.toUtf8()).object());
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.message, message);
        // ok() holds for Done alone; the refusal kinds with their own names are not successes
        // either.
        QCOMPARE(r.ok(), kind == int(BanLineChangeResult::Kind::Done));
    }

    void wastageNotes() {
        QCOMPARE(BanLineChangeService::stockNote("Bò lúc lắc", "Bàn 5", "Hết món"),
                 QString("Hao hụt hủy món: \"Bò lúc lắc\" tại Bàn \"Bàn 5\" (Lý do: Hết món)"));
        // Unlike the stock note, the recipe note includes the quantity, written as a whole number:
        // 2.4 appears as 2.
        QCOMPARE(BanLineChangeService::recipeNote("Bò lúc lắc", *Decimal::parse(u"2.4"), "Bàn 5", "Khác"),
                 QString("Hao hụt hủy món: \"Bò lúc lắc\" x 2 tại Bàn \"Bàn 5\" (Lý do: Khác)"));
    }
};

// Runs without a GUI application, as nothing here needs a window.
QTEST_GUILESS_MAIN(TestBanLineChanges)
#include "test_ban_line_changes.moc"
