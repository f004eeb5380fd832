/*
 * Checks how installed system queues whose names begin with "MV-" take over printing stations. The
 * cases hand a list of queues and a station state to MvQueueResolver and compare the state that
 * comes back: which queue serves a station, which stations may be replaced, and the paper width
 * read from the queue's comment. The list itself is cached, which one case follows by moving a
 * test clock. The printers are a fake, so no real queue is needed.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "modules/bill_printer/utils/mv_queue_resolver.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/printer/fake_system_printers.h"

using namespace std::chrono_literals;

namespace {

// Leaves the paper width and the other fields at their defaults, so a width found in a result was
// put there by the resolver.
PrinterConfig station(QString name, QString type, bool enabled, int darkness = 3) {
    PrinterConfig c;
    c.name = std::move(name);
    c.type = std::move(type);
    c.enabled = enabled;
    c.darkness = darkness;
    return c;
}

// Runs one apply over a fake list of queues. Each call makes its own resolver, so no cached list
// passes from one call to the next. The task has to be finished as soon as it is started. A
// failure ends the program through qFatal, because QVERIFY returns without a value and cannot be
// used in a function that has to return one.
StationPrintersState applied(const QList<SystemPrinterInfo> &installed, const StationPrintersState &state) {
    auto layer = std::make_shared<FakeSystemPrinters>();
    layer->printers = installed;
    MvQueueResolver resolver(layer);
    const auto outcome = startTask(resolver.apply(state));
    if (!outcome->done) qFatal("apply did not end");
    return *outcome->value;
}

}  // namespace

class TestMvQueueResolver : public QObject {
    Q_OBJECT

private slots:
    // Two queues end in "-Bep". "MV-A-Bep" wins because it sorts before "MV-Bep", although it is
    // listed second. The queue brings the name and the width, while the station keeps its own
    // darkness of 5. A station with no matching queue, here the cashier, comes back unchanged.
    void theFirstQueueByNameServesAStation() {
        StationPrintersState state;
        state.bepNong = station(QStringLiteral("Bep cu"), QStringLiteral("system"), true, 5);
        const StationPrintersState result =
            applied({{"MV-Bep", ""}, {"MV-A-Bep", "paper=58"}, {"Máy in văn phòng", ""}}, state);
        QCOMPARE(result.bepNong.name, QStringLiteral("MV-A-Bep"));
        QCOMPARE(result.bepNong.type, QStringLiteral("system"));
        QVERIFY(result.bepNong.enabled);
        QCOMPARE(result.bepNong.paperWidthMm, std::optional<double>(48.0));
        QCOMPARE(result.bepNong.darkness, 5);
        QVERIFY(!result.bepNong.softBold);
        QCOMPARE(result.cashier, state.cashier);
    }

    // The station's word has to be the last part of the name, set off by a hyphen:
    // "MV-Kitchen-Bep" matches, "MV-KitchenBep" and "MV-Bep2" do not. A change of case in either
    // the prefix or the word also breaks the match.
    void namesAreExactAndCaseSensitive_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("servesKitchen");
        QTest::newRow("MV-Bep") << QStringLiteral("MV-Bep") << true;
        QTest::newRow("MV-Kitchen-Bep") << QStringLiteral("MV-Kitchen-Bep") << true;
        QTest::newRow("MV-bep") << QStringLiteral("MV-bep") << false;
        QTest::newRow("mv-Bep") << QStringLiteral("mv-Bep") << false;
        QTest::newRow("MV-Bep2") << QStringLiteral("MV-Bep2") << false;
        QTest::newRow("MV-KitchenBep") << QStringLiteral("MV-KitchenBep") << false;
    }
    void namesAreExactAndCaseSensitive() {
        QFETCH(QString, queue);
        QFETCH(bool, servesKitchen);
        const StationPrintersState result = applied({{queue, ""}}, StationPrintersState{});
        QCOMPARE(result.bepNong.name == queue, servesKitchen);
        QCOMPARE(result.bepNong.enabled, servesKitchen);
    }

    // A queue replaces a station that is switched off, whatever its type, as the disabled network
    // label printer shows. An enabled network or sunmi station is kept although a matching queue
    // exists.
    void onlyDisabledOrSystemStationsAreTakenOver() {
        StationPrintersState state;
        state.cashier = station(QStringLiteral("192.168.1.50"), QStringLiteral("network"), true);
        state.bepNong = station(QStringLiteral("Máy in tích hợp"), QStringLiteral("sunmi"), true);
        state.bepBar = station(QString(), QStringLiteral("system"), false);
        state.barLabel = station(QStringLiteral("192.168.1.60"), QStringLiteral("network"), false);
        const StationPrintersState result = applied(
            {{"MV-ThuNgan", ""}, {"MV-Bep", ""}, {"MV-Bar", "Paper=58"}, {"MV-Tem", ""}}, state);
        QCOMPARE(result.cashier, state.cashier);  // a LAN cashier stays
        QCOMPARE(result.bepNong, state.bepNong);
        QCOMPARE(result.bepBar.name, QStringLiteral("MV-Bar"));  // a disabled bar is switched on
        QVERIFY(result.bepBar.enabled);
        QCOMPARE(result.bepBar.paperWidthMm, std::optional<double>(70.0));
        QCOMPARE(result.barLabel.name, QStringLiteral("MV-Tem"));
    }

    // The marker "paper=58" may stand anywhere in the comment and gives 48 mm, the printable
    // width. Its case matters: "Paper=58" counts as no marker and leaves the 70 mm default.
    void paperComesFromTheComment_data() {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<double>("mm");
        QTest::newRow("paper=58") << QStringLiteral("paper=58") << 48.0;
        QTest::newRow("inside a longer comment") << QStringLiteral("XP-58 paper=58 quầy") << 48.0;
        QTest::newRow("Paper=58") << QStringLiteral("Paper=58") << 70.0;
        QTest::newRow("none") << QString() << 70.0;
    }
    void paperComesFromTheComment() {
        QFETCH(QString, comment);
        QFETCH(double, mm);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((MvQueue{QStringLiteral("MV-ThuNgan"), comment}.paperMm()), mm);
    }

    void anEmptyListChangesNothing() {
        StationPrintersState state;
        state.bepBar = station(QStringLiteral("Bar"), QStringLiteral("system"), true);
        QCOMPARE(MvQueueResolver::applyTo(state, {}), state);
    }

    // A failed listing is cached as an empty list, so a broken spooler is not asked again at each
    // print. At 29,999 ms the second call still gets that list and the listing count stays 1. One
    // millisecond later, at 30,000 ms, the queues are listed again and "Kitchen" is filtered out
    // for lacking the prefix.
    void theListIsCachedFor30sAFailureToo() {
        ScopedTestClock clock;
        auto layer = std::make_shared<FakeSystemPrinters>();
        layer->printers = std::nullopt;  // the listing fails
        MvQueueResolver resolver(layer);
        const auto first = startTask(resolver.installed());
        QVERIFY(first->done && first->value->isEmpty());
        // From here the listing would succeed, so an empty answer below can only come from the
        // cache.
        layer->printers = QList<SystemPrinterInfo>{{"MV-Bep", ""}, {"Kitchen", ""}};
        clock->advance(29999ms);
        const auto cached = startTask(resolver.installed());
        QVERIFY(cached->value->isEmpty());
        QCOMPARE(layer->listings, 1);
        clock->advance(1ms);
        const auto fresh = startTask(resolver.installed());
        QCOMPARE(*fresh->value, (QList<MvQueue>{{"MV-Bep", ""}}));
        QCOMPARE(layer->listings, 2);
    }

    // Nothing needs to follow the prefix, and the name is not trimmed first: a leading space makes
    // it an ordinary queue.
    void isMvRawQueueIsAPrefixMatch() {
        QVERIFY(isMvRawQueue(QStringLiteral("MV-")));
        QVERIFY(isMvRawQueue(QStringLiteral("MV-Anything")));
        QVERIFY(!isMvRawQueue(QStringLiteral("mv-Bep")));
        QVERIFY(!isMvRawQueue(QStringLiteral(" MV-Bep")));
    }
};

QTEST_GUILESS_MAIN(TestMvQueueResolver)
#include "test_mv_queue_resolver.moc"
