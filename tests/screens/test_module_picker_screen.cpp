/*
 * Drives the module picker in simulated time: it taps cards, moves the clock forward and checks
 * what the screen shows, emits and stores. PickerWorld places the picker over a "/home" page and
 * keeps the stored list of active modules in a fake table that can be told to fail. A tap leads
 * first to an activation that reads and writes that table, then to a spell in which the card shows
 * as added, and at last to the moduleAdded signal and the return to "/home". The tests advance the
 * clock by the screen's own constants, so they can stop between these stages.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "module_widget_support.h"
#include "screens/dashboard_screen.h"
#include "screens/module_picker_screen.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;
using namespace moduletest;

namespace {

// Simulated time from a tap until the activation has been decided: both delays of the screen run
// one after the other, so advancing by just one of them would check too early.
const auto kTapToActivation = ModulePickerScreen::kHeavyTickAfter + ModulePickerScreen::kActivateAfter;

// The table is filled before the picker is built, so stored list and constructor argument agree.
// The home page is shown first because it is what the navigator must fall back to when the picker
// closes.
struct PickerWorld : WidgetWorld {
    explicit PickerWorld(const QStringList &active, QSize size = QSize(420, 860)) : WidgetWorld(size) {
        table.setIds(kStoreA, active);
        home = new QLabel(QStringLiteral("Trang chủ"));
        show(home, QStringLiteral("/home"));
        picker = new ModulePickerScreen(env.container.get(), active);
        spy = std::make_unique<QSignalSpy>(picker.data(), &ModulePickerScreen::moduleAdded);
        show(picker, QStringLiteral("/module_picker"));
        advance(1500ms);  // the cards' entrance
    }
    QLabel *home;
    // Becomes null when the picker is destroyed, which lets a test tell a closed picker from one
    // that is merely covered.
    QPointer<ModulePickerScreen> picker;
    // Created once the picker exists, and still holds the recorded signals after the picker is
    // gone.
    std::unique_ptr<QSignalSpy> spy;
};

}  // namespace

class TestModulePickerScreen : public QObject {
    Q_OBJECT

private slots:
    void offersTheCatalogueLessTheActiveModules() {
        PickerWorld w({"pos", "report", "finance"});
        QCOMPARE(w.picker->offeredIds(),
                 (QStringList{"kho", "loyalty", "table", "kitchen", "staff", "chamcong", "kho_pro", "tinhluong",
                              "velt_ops", "bill_printer", "log_viewer", "qr_order", "chain"}));
        QCOMPARE(w.picker->headerLine(), QString("13 tính năng có thể thêm"));
        QCOMPARE(w.picker->findChild<QLabel *>("pickerHeaderLine")->text(), QString("13 tính năng có thể thêm"));
        QVERIFY(!w.picker->isEmptyStateShown());
        QCOMPARE(w.picker->columns(), 2);
        QVERIFY(!w.picker->cardFor("pos"));
        QVERIFY(!saveScreen(&w.nav, "module_picker_phone").isEmpty());
    }

    void everythingOnShowsTheEmptyState() {
        QStringList all;
        for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) all << t.id;
        PickerWorld w(all);
        QVERIFY(w.picker->offeredIds().isEmpty());
        QVERIFY(w.picker->isEmptyStateShown());
        // isVisibleTo leaves out labels that are hidden inside the picker, so a text that exists
        // but isn't displayed doesn't count.
        QStringList texts;
        for (QLabel *l : w.picker->findChildren<QLabel *>())
            if (l->isVisibleTo(w.picker)) texts << l->text();
        QVERIFY(texts.contains("Tất cả bật rồi! 🎉"));
        QVERIFY(texts.contains("Không còn module nào để thêm"));
        QVERIFY(texts.contains("0 tính năng có thể thêm"));
        QVERIFY(!saveScreen(&w.nav, "module_picker_empty").isEmpty());
    }

    // The rows sit on the edges of the width bands: 600 still gives 2 columns while 601 gives 4,
    // and 901 and 1201 are just past the next steps.
    void gridColumnsByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("aspect");
        QTest::newRow("phone") << 600 << 2 << 0.88;
        QTest::newRow("small tablet") << 601 << 4 << 1.15;
        QTest::newRow("tablet") << 901 << 5 << 1.2;
        QTest::newRow("desktop") << 1201 << 6 << 1.2;
    }
    void gridColumnsByWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, aspect);
        QCOMPARE(ModulePickerScreen::columnsForWidth(width), columns);
        QCOMPARE(ModulePickerScreen::aspectForColumns(columns), aspect);
    }

    void anActivatedModuleTurnsGreenAndIsReturned() {
        PickerWorld w({"pos", "report", "finance", "kho"}, QSize(1024, 768));
        QWidget *card = w.picker->cardFor("table");
        QVERIFY(card);
        WidgetWorld::click(card);
        WidgetWorld::click(card);  // a second tap changes nothing
        w.advance(kTapToActivation);
        QVERIFY(w.picker->isCardAdded("table"));
        // The card is already marked, yet the page is still up: closing waits for kAddedShownFor.
        QCOMPARE(w.nav.currentPage(), w.picker.data());
        w.advance(100ms);
        QVERIFY(!saveScreen(&w.nav, "module_picker_added").isEmpty());

        w.advance(ModulePickerScreen::kAddedShownFor);
        QCOMPARE(w.spy->count(), 1);
        QCOMPARE(w.spy->first().first().toString(), QString("table"));
        QCOMPARE(w.nav.currentRouteName(), QString("/home"));
        QVERIFY(w.picker.isNull());
        QCOMPARE(w.table.writesSeen.size(), 1);
        // The new id goes to the end and the stored order of the others stays as it was.
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","report","finance","kho","table"])"));
    }

    // The failures travel as int and are cast back in the test. A failed read ends the attempt
    // before anything is written, hence 0 writes tried; a refused write is counted as 1 although
    // the stored list doesn't change.
    void aRefusedActivationLeavesThePickerOpen_data() {
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("writesTried");
        QTest::newRow("saved list unreadable") << int(ModuleSettingsTable::Failure::Network)
                                               << int(ModuleSettingsTable::Failure::None) << 0;
        QTest::newRow("write refused") << int(ModuleSettingsTable::Failure::None)
                                       << int(ModuleSettingsTable::Failure::ServerError) << 1;
    }
    void aRefusedActivationLeavesThePickerOpen() {
        QFETCH(int, reads);
        QFETCH(int, writes);
        QFETCH(int, writesTried);
        PickerWorld w({"pos", "report"});
        w.table.reads = ModuleSettingsTable::Failure(reads);
        w.table.writes = ModuleSettingsTable::Failure(writes);
        QWidget *card = w.picker->cardFor("staff");
        WidgetWorld::click(card);
        w.advance(kTapToActivation);
        // Goes past the moment at which a successful activation would have closed the page, so a
        // picker that is still open really means refusal.
        w.advance(ModulePickerScreen::kAddedShownFor + 200ms);

        QVERIFY(!w.picker.isNull());
        QCOMPARE(w.nav.currentPage(), w.picker.data());
        QVERIFY(!w.picker->isCardAdded("staff"));
        QCOMPARE(w.spy->count(), 0);
        QCOMPARE(w.table.writesSeen.size(), writesTried);
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","report"])"));
        SnackBar *snack = SnackBar::current(&w.nav);
        QVERIFY(snack);
        QCOMPARE(snack->text(), ModulePickerScreen::kRefusedText);
        QCOMPARE(snack->kind(), SnackBar::Kind::Error);
        // The count of tried writes, 0 or 1, differs between the two rows and so gives each its
        // own picture name.
        QVERIFY(!saveScreen(&w.nav, QStringLiteral("module_picker_refused_%1").arg(writesTried)).isEmpty());

        // The card is as before: once the back end answers again, the same tap adds the module.
        w.table.reads = ModuleSettingsTable::Failure::None;
        w.table.writes = ModuleSettingsTable::Failure::None;
        w.advance(5000ms);
        WidgetWorld::click(card);
        w.advance(kTapToActivation + ModulePickerScreen::kAddedShownFor);
        QCOMPARE(w.spy->count(), 1);
        QCOMPARE(w.nav.currentRouteName(), QString("/home"));
    }

    void theBackButtonReturnsNothing() {
        PickerWorld w({"pos"});
        auto *back = w.picker->findChild<QPushButton *>("pickerBackButton");
        QVERIFY(back);
        WidgetWorld::click(back);
        QCOMPARE(w.nav.currentRouteName(), QString("/home"));
        QCOMPARE(w.spy->count(), 0);
        QCOMPARE(w.table.writesSeen.size(), 0);
    }
};

QTEST_MAIN(TestModulePickerScreen)
#include "test_module_picker_screen.moc"
