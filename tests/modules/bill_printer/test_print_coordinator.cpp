/*
 * Checks how the coordinator turns receipts and kitchen tickets into print calls without printing
 * a station twice. It asks the cache what is already done, sends the stations that are left
 * through a scripted transport, and marks what succeeded: a task key per station and, once none is
 * open, the whole ticket. A station still being printed is refused to a second caller. Tests start
 * with an initialised cache, a fresh transport and a test clock; the transport reports success
 * unless an answer was queued, and can be told to hold.
 */
#include <QtTest>

#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "tests/modules/bill_printer/print_server_support.h"

namespace {

BillItem line(const QString &name, const QString &station) {
    BillItem item;
    item.name = name;
    item.qty = 1;
    item.stationCode = station;
    return item;
}

BillData receipt() {
    BillData bill;
    bill.shopName = QStringLiteral("Quán A");
    bill.orderNumber = QStringLiteral("ORDER-1");
    bill.items = {line(QStringLiteral("Phở bò"), QStringLiteral("cashier"))};
    bill.total = bill.subtotal = 50000;
    return bill;
}

// bepNong and bepBar are on; labels stay off unless asked for, since with barLabel on the bar
// lines call for a label print as well.
StationPrintersState profile(bool labels = false) {
    StationPrintersState s;
    s.bepNong.enabled = true;
    s.bepBar.enabled = true;
    s.barLabel.enabled = labels;
    return s;
}

}  // namespace

class TestPrintCoordinator : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestClock> m_clock;
    std::shared_ptr<FlakyPreferences> m_prefs;
    std::shared_ptr<SharedPreferencesPrintCache> m_cache;
    std::shared_ptr<ScriptedTransport> m_transport;
    std::unique_ptr<PrintCoordinator> m_coordinator;

    // Always sends ticket-1, so calling it again within a test means the same ticket with the
    // marks left by the earlier calls. A run without a value gives a default result instead of
    // reading an empty optional.
    PrintDispatchResult ticket(const QList<BillItem> &lines, bool labels = false, QSet<QString> skip = {}) {
        auto out = runOnClock(m_clock->get(),
                              m_coordinator->processTicketData(lines, QStringLiteral("Lan"), QStringLiteral("Bep-2"),
                                                               profile(labels), QStringLiteral("Bàn 3"),
                                                               QStringLiteral("ticket-1"), skip));
        return out->value.value_or(PrintDispatchResult{});
    }

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<ScopedTestClock>();
        m_prefs = std::make_shared<FlakyPreferences>();
        m_cache = std::make_shared<SharedPreferencesPrintCache>(std::make_shared<SharedPreferencesCacheStorage>(m_prefs));
        // The cache has to be initialised before the coordinator relies on it, and its init runs
        // on the clock made above.
        QVERIFY(*runOnClock(m_clock->get(), m_cache->init(QStringLiteral("store-a")))->value);
        m_transport = std::make_shared<ScriptedTransport>();
        m_coordinator = std::make_unique<PrintCoordinator>(m_cache, m_transport);
    }
    void cleanup() {
        // The coordinator goes while its clock still exists.
        m_coordinator.reset();
        m_clock.reset();
    }

    void sameReceiptTwiceInARowPrintsOnce() {
        auto first = runOnClock(m_clock->get(), m_coordinator->processOrderData(receipt(), QStringLiteral("o1"), profile()));
        QVERIFY(first->value->isStationSuccess());
        QVERIFY(m_transport->calls.first().options.onlyReceipt);
        // The first run marked o1 in the cache, so this one is answered without reaching the
        // transport.
        auto second = runOnClock(m_clock->get(), m_coordinator->processOrderData(receipt(), QStringLiteral("o1"), profile()));
        QCOMPARE(*second->value, PrintCoordinator::alreadyPrintedReceipt());
        QCOMPARE(m_transport->calls.size(), 1);
        QVERIFY(m_cache->isOrderPrinted(QStringLiteral("o1")));
    }

    void twoReceiptsAtOnceGiveOnePrint() {
        // With the transport holding, the first print stays open and its key o1:cashier is in
        // flight. The second call is turned away at once, with no clock step, and reports failed,
        // so its caller cannot take the receipt for printed.
        m_transport->hold = true;
        auto first = startTask(m_coordinator->processOrderData(receipt(), QStringLiteral("o1"), profile()));
        auto second = startTask(m_coordinator->processOrderData(receipt(), QStringLiteral("o1"), profile()));
        QVERIFY(second->done);
        QCOMPARE(second->value->value(QStringLiteral("cashier"))->message,
                 std::optional<QString>(QStringLiteral("Phiếu này đang được in ở luồng khác")));
        QCOMPARE(second->value->value(QStringLiteral("cashier"))->status, StationPrintStatus::failed);
        m_transport->release();
        for (int i = 0; i < 100 && !first->done; ++i) m_clock->get().advance(std::chrono::milliseconds(10));
        QVERIFY(first->value->isStationSuccess());
        QCOMPARE(m_transport->calls.size(), 1);
        // The key must be released after the print, or the receipt could not be tried again.
        QVERIFY(!m_coordinator->isInFlight(QStringLiteral("o1:cashier")));
    }

    void failedReceiptIsNotMarked() {
        m_transport->answers.push_back(resultOf({{QStringLiteral("cashier"), StationPrintStatus::failed}}));
        runOnClock(m_clock->get(), m_coordinator->processOrderData(receipt(), QStringLiteral("o1"), profile()));
        QVERIFY(!m_cache->isOrderPrinted(QStringLiteral("o1")));
        // The queued failure has been used up, so the same receipt now goes out again and
        // succeeds.
        auto again = runOnClock(m_clock->get(), m_coordinator->processOrderData(receipt(), QStringLiteral("o1"), profile()));
        QVERIFY(again->value->isStationSuccess());
        QCOMPARE(m_transport->calls.size(), 2);
    }

    // "nong" came out and the bar failed: the next call sends only the bar lines, "nong" skipped.
    void failedStationIsPrintedAloneNextTime() {
        const QList<BillItem> lines{line(QStringLiteral("Phở"), QStringLiteral("nong")),
                                    line(QStringLiteral("Trà đá"), QStringLiteral("bar"))};
        m_transport->answers.push_back(resultOf({{QStringLiteral("nong"), StationPrintStatus::success},
                                                 {QStringLiteral("bar"), StationPrintStatus::failed}}));
        const PrintDispatchResult first = ticket(lines);
        QVERIFY(!first.isOverallSuccess());
        QCOMPARE(m_transport->calls.at(0).bill.billType, BillType::kitchen);
        QCOMPARE(m_transport->calls.at(0).bill.orderNumber, QStringLiteral("Bep-2"));
        // Marks are kept per station, so the success of nong survives the failure of bar while the
        // ticket stays open.
        QVERIFY(m_cache->isTaskKeyPrinted(QStringLiteral("ticket-1:nong")));
        QVERIFY(!m_cache->isTicketPrinted(QStringLiteral("ticket-1")));

        const PrintDispatchResult second = ticket(lines);
        QVERIFY(second.isOverallSuccess());
        const auto &call = m_transport->calls.at(1);
        QCOMPARE(call.bill.items.size(), 1);
        QCOMPARE(call.bill.items.first().stationCode, QStringLiteral("bar"));
        QVERIFY(call.options.skipStationCodes.contains(QStringLiteral("nong")));
        QVERIFY(call.options.onlyKitchen);
        QVERIFY(m_cache->isTicketPrinted(QStringLiteral("ticket-1")));

        // Both stations are marked now, so a third call sends nothing.
        QCOMPARE(ticket(lines), PrintCoordinator::nothingLeftTicket());
        QCOMPARE(m_transport->calls.size(), 2);
    }

    void labelsAloneAreSentWithAllLines() {
        const QList<BillItem> lines{line(QStringLiteral("Trà sữa"), QStringLiteral("bar"))};
        m_transport->answers.push_back(resultOf({{QStringLiteral("bar"), StationPrintStatus::success},
                                                 {QStringLiteral("barLabel"), StationPrintStatus::failed}}));
        // Labels have no lines of their own: they are made from the bar lines. Only barLabel is
        // left after this run, so the bar line has to be sent again, with bar itself among the
        // skipped stations to keep it from printing twice.
        ticket(lines, true);
        m_transport->answers.push_back(resultOf({{QStringLiteral("barLabel"), StationPrintStatus::success}}));
        QVERIFY(ticket(lines, true).isOverallSuccess());
        const auto &call = m_transport->calls.at(1);
        QCOMPARE(call.bill.items.size(), 1);
        QVERIFY(call.options.skipStationCodes.contains(QStringLiteral("bar")));
        QVERIFY(!call.options.skipStationCodes.contains(QStringLiteral("barLabel")));
    }

    void everyStationDoneClosesTheTicket() {
        // Sets up a ticket whose only station is done while the ticket itself is not marked, as
        // after a stop between the two marks. The coordinator then closes it without printing.
        QVERIFY(*runOnClock(m_clock->get(), m_cache->markTaskKeyPrinted(QStringLiteral("ticket-1:nong")))->value);
        QCOMPARE(ticket({line(QStringLiteral("Phở"), QStringLiteral("nong"))}), PrintCoordinator::nothingLeftTicket());
        QVERIFY(m_transport->calls.isEmpty());
        QVERIFY(m_cache->isTicketPrinted(QStringLiteral("ticket-1")));
    }

    void stationInFlightIsRefused() {
        m_transport->hold = true;
        const QList<BillItem> lines{line(QStringLiteral("Phở"), QStringLiteral("nong"))};
        auto first = startTask(m_coordinator->processTicketData(lines, {}, QStringLiteral("Bep-1"), profile(), {},
                                                                QStringLiteral("ticket-1")));
        auto second = startTask(m_coordinator->processTicketData(lines, {}, QStringLiteral("Bep-1"), profile(), {},
                                                                 QStringLiteral("ticket-1")));
        // The second call wants the same key, ticket-1:nong, and is refused while the transport
        // still holds the first.
        QVERIFY(second->done);
        QCOMPARE(second->value->value(QStringLiteral("nong"))->message,
                 std::optional<QString>(QStringLiteral("Phiếu ticket-1:nong đang được in ở luồng khác")));
        m_transport->release();
        for (int i = 0; i < 100 && !first->done; ++i) m_clock->get().advance(std::chrono::milliseconds(10));
        QVERIFY(first->value->isOverallSuccess());
    }

    // A station another device hosts is left to it: not sent here, and the ticket still closes.
    void hostedStationCountsAsSkipped() {
        const QList<BillItem> lines{line(QStringLiteral("Phở"), QStringLiteral("nong")),
                                    line(QStringLiteral("Trà đá"), QStringLiteral("bar"))};
        const PrintDispatchResult r = ticket(lines, false, {QStringLiteral("bar")});
        QVERIFY(r.isOverallSuccess());
        QCOMPARE(r.value(QStringLiteral("bar"))->status, StationPrintStatus::skippedNoItems);
        QCOMPARE(m_transport->calls.first().bill.items.size(), 1);
        QVERIFY(m_transport->calls.first().options.skipStationCodes.contains(QStringLiteral("bar")));
        QVERIFY(m_cache->isTicketPrinted(QStringLiteral("ticket-1")));
        // bar is reported as having no items here, which lets the ticket count as complete, but
        // its task key stays unmarked because this device did not print it.
        QVERIFY(!m_cache->isTaskKeyPrinted(QStringLiteral("ticket-1:bar")));
    }
};

QTEST_GUILESS_MAIN(TestPrintCoordinator)
#include "test_print_coordinator.moc"
