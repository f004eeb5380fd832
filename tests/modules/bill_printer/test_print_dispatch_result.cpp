/*
 * Checks how the per-station results of a print run are collected and judged, how a few print
 * types turn into text, and which print log lines reach the console. One helper builds the result
 * sets by inserting station after station, so the table rows also exercise the container's own
 * insert. The log test swaps in a Qt message handler around a single call and then compares what
 * that handler left in a list at file scope.
 */
#include <QtTest>

#include "core/utils/app_logger.h"
#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/print_dispatch_result.h"
#include "modules/bill_printer/print_log.h"
#include "core/services/print_result.h"
#include "modules/bill_printer/drivers/sunmi_builtin_driver.h"
#include "tests/support/http/task_outcome.h"

// QTest data columns carry their values through the meta-type system, so addColumn and QFETCH need
// this declaration, and it has to stand at global scope.
Q_DECLARE_METATYPE(PrintDispatchResult)

namespace {

using S = StationPrintStatus;

PrintDispatchResult results(std::initializer_list<std::pair<const char16_t *, S>> entries) {
    PrintDispatchResult r;
    for (const auto &[station, status] : entries)
        r.insert(QString::fromUtf16(station), StationPrintResult{QString::fromUtf16(station), status, std::nullopt});
    return r;
}

// qInstallMessageHandler takes a plain function pointer, so the handler cannot capture a local
// list and has to fill this one.
QStringList g_console;
void capture(QtMsgType, const QMessageLogContext &context, const QString &message) {
    // Filtering by category keeps messages from other sources out of the exact list comparison in
    // printLog.
    if (QByteArray(context.category) == "melvora.console") g_console.append(message);
}

}  // namespace

class TestPrintDispatchResult : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

private slots:
    // QTest runs this slot before the others, so the logger already points at the temporary
    // directory when printLog writes.
    void initTestCase() {
        QVERIFY(m_logs.isValid());
        AppLogger::setDocumentsDir(m_logs.path());
    }

    void success_data() {
        QTest::addColumn<PrintDispatchResult>("result");
        QTest::addColumn<bool>("station");
        QTest::addColumn<bool>("overall");
        QTest::newRow("no entry") << PrintDispatchResult() << false << false;
        QTest::newRow("all skipped") << results({{u"cashier", S::skippedNoItems}, {u"nong", S::skippedNoItems}}) << true
                                     << true;
        // The two verdicts part here: without a cashier entry the station verdict is false, while
        // the overall one accepts a set holding nothing but a skipped station.
        QTest::newRow("skipped without a cashier") << results({{u"nong", S::skippedNoItems}}) << false << true;
        QTest::newRow("cashier not configured") << results({{u"cashier", S::notConfigured}}) << false << false;
        QTest::newRow("cashier printed, kitchen failed")
            << results({{u"cashier", S::success}, {u"nong", S::failed}}) << true << false;
        // One notConfigured entry is enough to make the overall verdict false, although the
        // printed cashier keeps the station verdict true.
        QTest::newRow("a further station")
            << results({{u"cashier", S::success}, {u"nong", S::success}, {u"bar", S::success}, {u"grill", S::notConfigured}})
            << true << false;
        QTest::newRow("everything printed")
            << results({{u"cashier", S::success}, {u"nong", S::success}, {u"barLabel", S::skippedNoItems}}) << true << true;
    }
    void success() {
        QFETCH(PrintDispatchResult, result);
        QFETCH(bool, station);
        QFETCH(bool, overall);
        QCOMPARE(result.isStationSuccess(), station);
        QCOMPARE(result.isOverallSuccess(), overall);
    }

    void keepsInsertionOrder() {
        PrintDispatchResult r = results({{u"cashier", S::success}, {u"nong", S::failed}, {u"bar", S::success}});
        // Inserting a known key replaces its value in place: nong turns from failed to success but
        // stays second instead of moving behind bar.
        r.insert(u"nong"_qs, StationPrintResult{u"nong"_qs, S::success, std::nullopt});
        QStringList keys;
        for (const auto &e : r.results()) keys << e.first;
        QCOMPARE(keys, (QStringList{u"cashier"_qs, u"nong"_qs, u"bar"_qs}));
        QCOMPARE(r.value(u"nong"_qs)->status, S::success);
        QVERIFY(!r.value(u"barLabel"_qs));
    }

    void textForms() {
        QCOMPARE(PrintResult::connectionError(u"x"_qs).toString(), u"PrintResult.error(x)"_qs);
        QCOMPARE(PrintResult::success().toString(), u"PrintResult.success"_qs);
        QCOMPARE((SunmiPrintResult{false, u"Không có máy in"_qs}).toString(), u"SunmiPrintResult(ok=false, Không có máy in)"_qs);
        const DiscoveredPrinter found = DiscoveredPrinter::at(u"192.168.1.50"_qs);
        QCOMPARE(found.name, u"Máy in IP 192.168.1.50"_qs);
        QCOMPARE(found.toString(), u"Máy in IP 192.168.1.50 (192.168.1.50:9100)"_qs);
        QCOMPARE(toText(S::notConfigured), u"StationPrintStatus.notConfigured"_qs);
        QCOMPARE(toText(BillType::kitchen), u"BillType.kitchen"_qs);
    }

    void printLog_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("written");
        QTest::newRow("polled tickets") << u"x [Polling Tickets] 3 vé"_qs << false;
        QTest::newRow("polled orders") << u"[Polling Orders] none"_qs << false;
        QTest::newRow("another line") << u"[PrintServer] Đã in hóa đơn #12"_qs << true;
        QTest::newRow("case differs") << u"[polling tickets]"_qs << true;
    }
    void printLog() {
        QFETCH(QString, message);
        QFETCH(bool, written);
        g_console.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        const auto outcome = startTask(writePrintLog(message));
        // The old handler goes back before the first check, because a failing QVERIFY returns from
        // the slot at once and would leave capture installed.
        qInstallMessageHandler(previous);
        // The slot does not wait here, so the task must have finished by the time startTask
        // returned its outcome.
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        const QStringList expected = written ? QStringList{u"[INFO] [printer] "_qs + message} : QStringList{};
        QCOMPARE(g_console, expected);
    }
};

QTEST_GUILESS_MAIN(TestPrintDispatchResult)
#include "test_print_dispatch_result.moc"
