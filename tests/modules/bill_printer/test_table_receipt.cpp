// A settled table's receipt on the test clock: who prints it, what it holds, and its watchdog
// through a print that succeeds, fails, has no printer, was claimed elsewhere, never answers, or
// is printed again.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

#include "core/clock/clock.h"
#include "core/models/pos_money.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/table_receipt.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/decimal_text.h"

namespace {

// Claimed stands for a bill that another device took, which the dispatcher reports as
// skippedNoItems. Throws ends the print with an exception instead of a result, and Never leaves it
// unanswered.
enum class Outcome { Success, Failed, NotConfigured, Claimed, Throws, Never };

// The result holds a single station, the cashier, and the same message goes with each status, even
// success. Only the status can therefore make a difference to the receipt.
PrintDispatchResult resultOf(StationPrintStatus status) {
    PrintDispatchResult r;
    r.insert(QStringLiteral("cashier"), StationPrintResult{QStringLiteral("cashier"), status, QStringLiteral("kẹt giấy")});
    return r;
}

// A printer that answers after `delay` of the test clock (never, for Outcome::Never).
struct FakePrinter {
    // Read at the moment of each call, so a test can let the first print fail and set another
    // outcome before it prints again.
    Outcome outcome = Outcome::Success;
    std::chrono::milliseconds delay{0};
    int calls = 0;
    QList<BillData> printed;
    // The reprints, and the print state each was handed.
    int reprints = 0;
    QList<StationPrintersState> reprintStates;
};

// The printer and the outcome are taken by value, so they live in the coroutine's frame for as
// long as it is suspended. Changing the printer's outcome later doesn't alter an answer already
// under way.
QCoro::Task<PrintDispatchResult> answerLater(std::shared_ptr<FakePrinter> p, Outcome outcome) {
    if (outcome == Outcome::Never) {
        // Nothing sets this event, so the print stays suspended here however far the clock moves.
        // The delay below isn't reached.
        auto never = std::make_shared<OneShotEvent>();
        auto w = never->wait();
        co_await w;
    }
    if (p->delay.count() > 0) co_await sleepFor(p->delay);
    switch (outcome) {
    case Outcome::Success: co_return resultOf(StationPrintStatus::success);
    case Outcome::Failed: co_return resultOf(StationPrintStatus::failed);
    case Outcome::NotConfigured: co_return resultOf(StationPrintStatus::notConfigured);
    case Outcome::Claimed: co_return resultOf(StationPrintStatus::skippedNoItems);
    default: break;
    }
    // Reached for Throws only, and after the delay, so the error arrives as late as an ordinary
    // answer would.
    throw AppException(QStringLiteral("máy in mất kết nối"));
}

// Both callbacks count in calls, but only reprint counts in reprints, which lets a test tell by
// which path a bill came. They are plain functions that hand the printer on as an argument, so a
// pending answer keeps it alive without needing the callbacks.
TableReceipt::Printers printerOf(std::shared_ptr<FakePrinter> p) {
    TableReceipt::Printers printers;
    printers.checkout = [p](BillData bill, QString, QString) {
        ++p->calls;
        p->printed << bill;
        return answerLater(p, p->outcome);
    };
    printers.reprint = [p](BillData bill, StationPrintersState state) {
        ++p->calls;
        ++p->reprints;
        p->printed << bill;
        p->reprintStates << state;
        return answerLater(p, p->outcome);
    };
    return printers;
}

// Quantity and price come as text so that fractions like 2.5 stay exact. The parsed values are
// dereferenced unchecked, so the text must be a valid number. The name doubles as the line's id.
BanSessionItemModel line(const QString &name, const QString &qty, const QString &price, std::optional<QString> note = std::nullopt) {
    BanSessionItemModel l;
    l.id = name;
    l.productName = name;
    l.quantity = *Decimal::parse(qty);
    l.unitPrice = *Decimal::parse(price);
    l.note = std::move(note);
    l.addedBy = QStringLiteral("Tâm");
    return l;
}

TableReceiptInput input(qint64 surcharge, bool replay = false) {
    TableReceiptInput in;
    in.storeId = QStringLiteral("store");
    in.tableName = QStringLiteral("Bàn 3");
    in.sessionId = QStringLiteral("s1");
    in.lines = {line(QStringLiteral("Bia"), QStringLiteral("2.5"), QStringLiteral("20000"), QStringLiteral("lạnh")),
                line(QStringLiteral("Lẩu"), QStringLiteral("1"), QStringLiteral("250000"))};
    in.settlement.settlementId = QStringLiteral("3f2a9c1e-aaaa");
    in.settlement.isReplay = replay;
    in.settlement.subtotal = 300000;
    in.settlement.discount = 20000;
    in.settlement.total = Decimal(280000) + dong(surcharge);
    in.paymentMethod = QStringLiteral("cash");
    in.surcharge = dong(surcharge);
    return in;
}

// Counts over the whole log queue, so the result is right only because init empties the logger
// before each test.
int overdueLogs() {
    int n = 0;
    for (const QJsonValue &r : AppLogger::queueSnapshot())
        if (r.toObject().value(QStringLiteral("message")).toString().contains(QStringLiteral("Bill chưa in"))) ++n;
    return n;
}

// The details of the queued action entries of `act`, each with its "message" added.
QList<QJsonObject> actions(const QString &act) {
    QList<QJsonObject> found;
    for (const QJsonValue &r : AppLogger::queueSnapshot()) {
        const QJsonObject record = r.toObject();
        // The details are kept as JSON text inside the JSON record and need parsing a second time.
        // Text that doesn't parse gives an empty object, which then fails the match on the action
        // name and is skipped.
        QJsonObject details = QJsonDocument::fromJson(record.value(QStringLiteral("details")).toString().toUtf8()).object();
        if (record.value(QStringLiteral("tag")).toString() != QStringLiteral("action") ||
            details.value(QStringLiteral("act")).toString() != act)
            continue;
        details.insert(QStringLiteral("message"), record.value(QStringLiteral("message")));
        found << details;
    }
    return found;
}

}  // namespace

// Lets the enums be used as data columns and read with QFETCH. The macro must stand at global
// scope, outside the namespace above.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(BillPrintStatus)

class TestTableReceipt : public QObject {
    Q_OBJECT
private slots:
    void init() {
        qputenv("MELVORA_NO_LOG_TIMERS", "1");
        AppLogger::resetForTests();
        AppLogger::updateSession(QStringLiteral("store"), QStringLiteral("Vy"));
    }

    // The last argument of printsHere marks a replayed settlement, whose bill must not come out
    // twice. For a replay start gives back no receipt at all and leaves the printer untouched.
    void whoPrints() {
        StationPrintersState state;
        QVERIFY(TableReceipt::printsHere(state, false, false));
        QVERIFY(!TableReceipt::printsHere(state, false, true));
        StationPrintersState off = state;
        off.autoPrintCheckout = false;
        QVERIFY(!TableReceipt::printsHere(off, false, false));
        // Central routing with a live print server and no bill rule here: the server prints it.
        StationPrintersState routed = state;
        routed.centralPrintRoutingEnabled = true;
        QVERIFY(!TableReceipt::printsHere(routed, true, false));
        auto printer = std::make_shared<FakePrinter>();
        QVERIFY(!TableReceipt::start(state, false, input(0, true), printerOf(printer)));
        QCOMPARE(printer->calls, 0);
    }

    // A surcharge becomes a third item at the end while the subtotal stays that of the dishes; a
    // surcharge of zero adds no line. The order number is the settlement id's first eight
    // characters in capitals, and the staff name comes from who added the lines.
    void payload() {
        ScopedTestClock clock;
        const BillData with = TableReceipt::bill(input(20000));
        QCOMPARE(with.items.size(), 3);
        // The weighed line as sold, 2.5 × 20 000.
        QCOMPARE(with.items[0], (BillItem{QStringLiteral("Bia"), *Decimal::parse(u"2.5"), 20000, QStringLiteral("lạnh"),
                                          QStringLiteral("bep_nong")}));
        QCOMPARE(with.items.last(), (BillItem{QStringLiteral("Phí dịch vụ / Ship"), 1, 20000, std::nullopt, QStringLiteral("bep_nong")}));
        QCOMPARE(with.total, dong(300000));
        QCOMPARE(with.subtotal, dong(300000));
        QCOMPARE(with.discount, dong(20000));
        QCOMPARE(with.orderNumber, QStringLiteral("3F2A9C1E"));
        QCOMPARE(with.tableLabel, std::optional<QString>(QStringLiteral("Bàn 3")));
        QCOMPARE(with.staffName, std::optional<QString>(QStringLiteral("Tâm")));
        QCOMPARE(with.billType, BillType::receipt);
        const BillData without = TableReceipt::bill(input(0));
        QCOMPARE(without.items.size(), 2);
        QCOMPARE(without.items.last().name, QStringLiteral("Lẩu"));
    }

    // A missing printer counts as overdue but brings neither a log entry nor a reminder, unlike a
    // print that failed. A bill claimed elsewhere counts as printed, since it will come out on
    // another device.
    void watchdog_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<BillPrintStatus>("at31s");
        QTest::addColumn<bool>("notConfigured");
        QTest::addColumn<int>("overdueLogs");
        QTest::addColumn<bool>("reminder");
        QTest::newRow("printed") << Outcome::Success << 2000 << BillPrintStatus::printed << false << 0 << false;
        QTest::newRow("failed after 5 s") << Outcome::Failed << 5000 << BillPrintStatus::overdue << false << 1 << true;
        QTest::newRow("not configured") << Outcome::NotConfigured << 0 << BillPrintStatus::overdue << true << 0 << false;
        QTest::newRow("claimed elsewhere") << Outcome::Claimed << 0 << BillPrintStatus::printed << false << 0 << false;
        QTest::newRow("print error") << Outcome::Throws << 1000 << BillPrintStatus::overdue << false << 1 << true;
        QTest::newRow("overdue at 30 s") << Outcome::Never << 0 << BillPrintStatus::overdue << false << 1 << true;
    }
    void watchdog() {
        QFETCH(Outcome, outcome);
        QFETCH(int, delayMs);
        QFETCH(BillPrintStatus, at31s);
        QFETCH(bool, notConfigured);
        QFETCH(int, overdueLogs);
        QFETCH(bool, reminder);
        ScopedTestClock clock;
        auto printer = std::make_shared<FakePrinter>();
        printer->outcome = outcome;
        printer->delay = std::chrono::milliseconds(delayMs);
        std::shared_ptr<TableReceipt> receipt = TableReceipt::start(StationPrintersState{}, false, input(0), printerOf(printer));
        QVERIFY(receipt);
        // The print has begun by the time start returns, before the clock moves at all.
        QCOMPARE(printer->calls, 1);
        // Stops 1 ms short of the 30-second limit, where a print that never answers must still be
        // pending. The next step goes on to 31 s, past the limit.
        clock->advance(std::chrono::milliseconds(29999));
        if (outcome == Outcome::Never) QCOMPARE(receipt->watchdog().status(), BillPrintStatus::pending);
        clock->advance(std::chrono::milliseconds(1001));
        QCOMPARE(receipt->watchdog().status(), at31s);
        QCOMPARE(receipt->watchdog().notConfigured(), notConfigured);
        // The leading colons reach the counting function, which the fetched column of the same
        // name hides here.
        QCOMPARE(::overdueLogs(), overdueLogs);
        QCOMPARE(!receipt->reminderText().isEmpty(), reminder);
        if (reminder) QCOMPARE(receipt->reminderText(), QStringLiteral("Bill Bàn 3 CHƯA in. Kiểm tra máy in bill."));
    }

    // Overdue, then printed again from the reminder: back to pending, then printed, with the
    // same payload and no second overdue entry.
    void reprint() {
        ScopedTestClock clock;
        auto printer = std::make_shared<FakePrinter>();
        printer->outcome = Outcome::Failed;
        std::shared_ptr<TableReceipt> receipt = TableReceipt::start(StationPrintersState{}, false, input(15000), printerOf(printer));
        // The clock hasn't moved yet: a failed answer makes the bill overdue at once, without
        // waiting for the 30 seconds.
        QCOMPARE(receipt->watchdog().status(), BillPrintStatus::overdue);
        QCOMPARE(overdueLogs(), 1);
        printer->outcome = Outcome::Success;
        printer->delay = std::chrono::milliseconds(3000);
        auto again = startTask(receipt->reprintBill());
        // The reprint answers only after 3 seconds, which leaves time to see the status go back to
        // pending.
        QCOMPARE(receipt->watchdog().status(), BillPrintStatus::pending);
        clock->advance(std::chrono::milliseconds(3000));
        QVERIFY(again->done);
        QCOMPARE(receipt->watchdog().status(), BillPrintStatus::printed);
        QCOMPARE(printer->calls, 2);
        QCOMPARE(printer->printed[1], printer->printed[0]);
        QCOMPARE(overdueLogs(), 1);
    }

    // The reprint is logged for the owner and goes to this device's printers with the print state
    // the settlement started from, not through the checkout path again.
    void reprintIsLoggedAndPrintedHere() {
        ScopedTestClock clock;
        auto printer = std::make_shared<FakePrinter>();
        printer->outcome = Outcome::Failed;
        StationPrintersState before;
        // Two values away from their defaults, so that a reprint handed a freshly made state would
        // not pass the comparison below.
        before.autoOpenDrawer = false;
        before.cashier.name = QStringLiteral("Máy in quầy");
        std::shared_ptr<TableReceipt> receipt = TableReceipt::start(before, false, input(15000), printerOf(printer));
        QVERIFY(receipt);
        QCOMPARE(printer->reprints, 0);
        QVERIFY(actions(QStringLiteral("reprint_bill")).isEmpty());
        // Answers at once, so the task is done without moving the clock. It also shows that the
        // second print's outcome replaces the first: the bill is overdue still, but now for want
        // of a printer.
        printer->outcome = Outcome::NotConfigured;
        auto again = startTask(receipt->reprintBill());
        QVERIFY(again->done);
        QCOMPARE(printer->reprints, 1);
        QCOMPARE(printer->reprintStates.first(), before);
        QCOMPARE(receipt->watchdog().status(), BillPrintStatus::overdue);
        QVERIFY(receipt->watchdog().notConfigured());
        const QList<QJsonObject> logged = actions(QStringLiteral("reprint_bill"));
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().value(QStringLiteral("table")).toString(), QStringLiteral("Bàn 3"));
        QCOMPARE(logged.first().value(QStringLiteral("session")).toString(), QStringLiteral("s1"));
        QCOMPARE(logged.first().value(QStringLiteral("total")).toInteger(), receipt->payload().total.roundToWhole());
        QVERIFY2(logged.first().value(QStringLiteral("message")).toString().startsWith(QStringLiteral("In lại bill · Bàn 3")),
                 qPrintable(logged.first().value(QStringLiteral("message")).toString()));
    }

    // A topping spread over three cups leaves a fraction in the line's unit price: the printed
    // line still comes to what the settlement billed, so the lines add up to the subtotal.
    void fractionalUnitPricesAddUpToTheSubtotal() {
        ScopedTestClock clock;
        TableReceiptInput in = input(0);
        // 3 × 21666.666667 = 65000.000001, which the line amount brings to 65000, and 2 × 12500.5
        // = 25001. Rounding the unit price first would give 3 × 21667 = 65001, one đồng more than
        // was billed.
        in.lines = {line(QStringLiteral("Trà sữa trân châu"), QStringLiteral("3"), QStringLiteral("21666.666667")),
                    line(QStringLiteral("Bánh flan"), QStringLiteral("2"), QStringLiteral("12500.5"))};
        in.settlement.subtotal = 65000 + 25001;
        const BillData bill = TableReceipt::bill(in);
        QCOMPARE(bill.items.size(), 2);
        qint64 printed = 0;
        for (const BillItem &item : bill.items) printed += posmoney::lineAmount(item.qty, item.unitPrice);
        QCOMPARE(posmoney::lineAmount(bill.items[0].qty, bill.items[0].unitPrice), qint64(65000));
        QCOMPARE(dong(printed), bill.subtotal);
    }

};

QTEST_GUILESS_MAIN(TestTableReceipt)
#include "test_table_receipt.moc"
