/*
 * Drives the home dashboard and its header as real widgets, with clicks going in and a test clock
 * moving time on. A world is seeded first with saved modules, session and backend answers; then
 * the screen is built, clicked and given time, because taps, fades and saves finish only when the
 * clock advances. Results are read back from the screen, the navigation tab and route, the list of
 * table writes and the reload counter. Checks made before an advance matter as much as those after
 * it, since several prove that nothing has happened yet.
 */
#include <QAbstractButton>
#include <cmath>
#include <QPushButton>
#include <QTest>

#include "shared/widgets/status_bar_scrim.h"
#include "module_widget_support.h"
#include "screens/dashboard_screen.h"
#include "screens/module_picker_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "screens/dashboard_header.h"
#include "shared/widgets/snack_bar.h"
#include <QUrl>
#include "core/providers/dashboard_providers.h"
#include "core/services/pos_jwt_auth_service.h"
#include "screens/dashboard_side_panel.h"
#include "screens/dashboard_today_block.h"
#include "tests/support/http/task_outcome.h"
#include <QGuiApplication>
#include <QJsonArray>

using namespace std::chrono_literals;
using namespace moduletest;

namespace {

// A widget world with the dashboard already on show. An empty role keeps the owner session the
// base world signs in; another role turns the same person into staff of that role.
struct DashboardWorld : WidgetWorld {
    explicit DashboardWorld(const QStringList &active, QSize size = QSize(420, 860), const QString &role = QString())
        : WidgetWorld(size) {
        // The saved list goes in before the screen exists, so the dashboard's first load already
        // finds it.
        table.setIds(kStoreA, active);
        if (!role.isEmpty()) {
            // Edits a copy and hands it back through the notifier, so listeners hear of the
            // change. The owner flag has to be cleared as well, because it outranks the role text.
            SessionData staff = *env.container->read(sessionProvider);
            staff.role = role;
            staff.isOwner = false;
            env.container->notifier(sessionProvider).setSession(staff);
        }
        // The pages pushed over the shell, titled as their tiles.
        QHash<QString, AppNavigator::PageBuilder> pages;
        // Only these four modules open as pushed pages; the remaining tiles switch the shell's
        // tab. Each key must be in the catalogue, since the tileData result is dereferenced
        // unchecked.
        for (const char *key : {"bill_printer", "chain", "velt_ops", "qr_order"}) {
            const QString title = DashboardScreen::tileData(QString::fromLatin1(key))->title;
            // The title is captured by value: the builder runs later, when the route is opened,
            // long after this loop variable is gone.
            pages.insert(QStringLiteral("/") + QString::fromLatin1(key), [title](const QVariantMap &) -> QWidget * { return new QLabel(title); });
        }
        nav.setRoutes(pages);
        dashboard = new DashboardScreen(env.container.get());
        show(dashboard, QStringLiteral("/home"));
        advance(50ms);
    }
    int tab() { return env.container->read(navTabProvider); }
    // Finds a named child in the sheets and dialogs open over the navigator. A null result also
    // serves as proof that no such dialog is open.
    template <class W = QPushButton>
    W *sheetChild(const QString &name) {
        for (BottomSheetHost *host : BottomSheetHost::openHosts(&nav))
            if (auto *b = host->findChild<W *>(name)) return b;
        return nullptr;
    }
    QPushButton *dialogButton(const QString &name) { return sheetChild<QPushButton>(name); }
    // The badge is no widget of its own but an area of the tile, so the click goes to the tile at
    // the badge's centre. The tile must be in the grid, as tileFor gives null for one that is not.
    void tapBadge(const QString &key) {
        ModuleTile *t = dashboard->tileFor(key);
        click(t, t->removeBadgeRect().center().toPoint());
    }
    // A tile opens its module only after kTapDelay, which lets the press show first. The extra 20
    // ms take the clock past that moment.
    void tapTile(const QString &key) {
        click(dashboard->tileFor(key));
        advance(ModuleTile::kTapDelay + 20ms);
    }
    // A QPointer does not own the screen and turns null if the screen is destroyed.
    QPointer<DashboardScreen> dashboard;
};

QStringList catalogueIds() {
    QStringList ids;
    for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) ids << t.id;
    return ids;
}

}  // namespace

// Tests that need a screen build a world of their own, so no session, saved list or clock reading
// carries over from one to the next.
class TestDashboardScreen : public QObject {
    Q_OBJECT

private slots:
    // The order matters beyond this test: the rules test numbers its module positions from it.
    // Adding or moving a tile changes both.
    void theCatalogue() {
        QCOMPARE(catalogueIds(), (QStringList{"pos", "kho", "finance", "report", "loyalty", "table", "kitchen", "staff",
                                              "chamcong", "kho_pro", "tinhluong", "velt_ops", "bill_printer",
                                              "log_viewer", "qr_order", "chain"}));
        const ModuleTileData *chain = DashboardScreen::tileData("chain");
        QCOMPARE(chain->title, QString("Báo Cáo Nhiều Cửa Hàng / Chuỗi"));
        QCOMPARE(chain->subtitle, QString("Gộp & so sánh chi nhánh"));
        QCOMPARE(chain->color, QColor(0x65, 0xA3, 0x0D));
        QCOMPARE(chain->badge, std::optional<QString>("🏬"));
        QCOMPARE(chain->route, QString("/chain"));
        QCOMPARE(chain->titleLines, 2);
        QCOMPARE(DashboardScreen::tileData("loyalty")->titleLines, 2);
        QCOMPARE(DashboardScreen::tileData("pos")->badge, std::optional<QString>());
        // A tile without a built-in module behind it would have nothing to be switched on by, so
        // the two tables are held together here.
        for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) QVERIFY(ModuleConfig::builtIn(t.id));
    }

    void theGridShowsTheSavedModulesInOrder() {
        DashboardWorld w({"kitchen", "pos", "ghost", "report", "loyalty"});
        // The saved order decides, not the catalogue's, where "pos" comes first. "ghost" is saved
        // but has no tile and leaves no gap: "report" moves up to index 2.
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"kitchen", "pos", "report", "loyalty"}));
        QCOMPARE(w.dashboard->storeTitle(), QString("Quán Cô Ba"));
        // Parity follows the place in the grid: "kitchen" has index 0, "pos" index 1.
        QVERIFY(w.dashboard->tileFor("kitchen")->evenIndex());
        QVERIFY(!w.dashboard->tileFor("pos")->evenIndex());
        QVERIFY(!w.dashboard->addTile());
        QCOMPARE(w.dashboard->scrim()->color(), QColor(0x1E, 0x1C, 0x5E));
        // Side by side, the first two tiles share a row.
        QCOMPARE(w.dashboard->tileFor("kitchen")->y(), w.dashboard->tileFor("pos")->y());
        // At 420 pixels the grid has two columns, so the third tile starts the second row.
        QVERIFY(w.dashboard->tileFor("report")->y() > w.dashboard->tileFor("pos")->y());
        // An empty result from saveScreen fails the test, here and in the later tests.
        QVERIFY(!saveScreen(&w.nav, "dashboard_phone").isEmpty());
    }

    void twoColumnsBelow600AndThreeFrom600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("599") << 599 << 2;
        QTest::newRow("600") << 600 << 3;
        QTest::newRow("1280") << 1280 << 3;
    }
    void twoColumnsBelow600AndThreeFrom600() {
        QFETCH(int, width);
        QFETCH(int, columns);
        // Seven modules are enough for a second row in both layouts, which the spacing check below
        // needs.
        DashboardWorld w({"pos", "kho", "finance", "report", "table", "kitchen", "chain"}, QSize(width, 800));
        QCOMPARE(w.dashboard->columns(), columns);
        // A tile's geometry reaches kMargin beyond its visible face on each side, so the margins
        // come off before its height and proportions are measured.
        const QRectF pos = w.dashboard->tileFor("pos")->geometry().adjusted(ModuleTile::kMargin, ModuleTile::kMargin, -ModuleTile::kMargin, -ModuleTile::kMargin);
        // The index equal to the column count is the first tile of the second row: 2 with two
        // columns, 3 with three.
        ModuleTile *nextRow = w.dashboard->tileFor(w.dashboard->gridOrder().at(columns));
        // The distance from row to row is the visible height plus the spacing. The margins do not
        // add to it.
        QCOMPARE(nextRow->y() - w.dashboard->tileFor("pos")->y(), int(pos.height()) + DashboardScreen::kGridSpacing);
        // Three columns use a fixed row height; two keep a width to height ratio of 1.15, so a
        // face 184 wide is about 160 high. The tolerance absorbs rounding to whole pixels.
        if (columns == 3) QCOMPARE(int(pos.height()), DashboardScreen::kRowHeight);
        else QVERIFY(qAbs(pos.width() / pos.height() - 1.15) < 0.02);
        if (width == 1280) QVERIFY(!saveScreen(&w.nav, "dashboard_wide").isEmpty());
    }

    // The second size is 1277 pixels wide, past the 900 from which the side panel stands, so the
    // header is tried in both layouts.
    void aLongNameIsCutAndTheButtonsStay_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone") << QSize(420, 860);
        QTest::newRow("1366x768") << QSize(1366 - 89, 728);
    }
    void aLongNameIsCutAndTheButtonsStay() {
        QFETCH(QSize, size);
        DashboardWorld w({"pos", "report"}, size);
        // The name changes while the dashboard is already on show, so the header has to pick it up
        // from the session without being rebuilt.
        SessionData session = *w.env.container->read(sessionProvider);
        session.storeName = QString(300, u'A');
        w.env.container->notifier(sessionProvider).setSession(session);
        w.advance(50ms);
        auto *title = w.dashboard->findChild<QLabel *>("dashboardStoreName");
        QVERIFY(title);
        QVERIFY2(title->text().startsWith(QStringLiteral("AAA")), qPrintable(title->text()));
        QVERIFY2(title->text().endsWith(QStringLiteral("…")), qPrintable(title->text()));
        // The shortened text must really fit: its measured width, ellipsis included, stays within
        // the label.
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
        const QRect page = w.dashboard->rect();
        for (QAbstractButton *button : {w.dashboard->header()->bellButton(), w.dashboard->settingsButton()}) {
            QVERIFY(button->isVisible());
            // A button's position is relative to its parent, so it is mapped to the dashboard
            // before being compared with the page.
            const QRect at(button->mapTo(w.dashboard, QPoint()), button->size());
            QVERIFY2(page.contains(at), qPrintable(button->objectName()));
        }
        // Only the label is shortened; the title the dashboard reports keeps its 300 letters.
        QCOMPARE(w.dashboard->storeTitle(), QString(300, u'A'));
        QVERIFY(!saveScreen(&w.nav, QStringLiteral("dashboard_long_name_%1").arg(size.width())).isEmpty());
        WidgetWorld::click(w.dashboard->settingsButton());
        QCOMPARE(w.tab(), 6);
    }

    void theSettingsButtonOpensTab6() {
        DashboardWorld w({"pos"});
        QCOMPARE(w.dashboard->settingsButton()->toolTip(), QString("Cài đặt"));
        WidgetWorld::click(w.dashboard->settingsButton());
        QCOMPARE(w.tab(), 6);
    }

    // A tab module changes the tab and leaves the route at "/home"; a page module changes the
    // route and leaves the tab at 0. Checking both values shows that a tap never does the two
    // together.
    void aTileOpensItsModule_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("route");
        QTest::newRow("counter") << "pos" << 1 << "/home";
        QTest::newRow("tables") << "table" << 7 << "/home";
        QTest::newRow("payroll") << "tinhluong" << 12 << "/home";
        QTest::newRow("log viewer") << "log_viewer" << 14 << "/home";
        QTest::newRow("bill printer has no tab: its route") << "bill_printer" << 0 << "/bill_printer";
        QTest::newRow("the owner's chain tile") << "chain" << 0 << "/chain";
        QTest::newRow("checklists") << "velt_ops" << 0 << "/velt_ops";
        QTest::newRow("QR ordering") << "qr_order" << 0 << "/qr_order";
    }
    void aTileOpensItsModule() {
        QFETCH(QString, key);
        QFETCH(int, tab);
        QFETCH(QString, route);
        // The session is the owner's, so the open-shift gate does not step in and "chain" is
        // allowed.
        DashboardWorld w({key});
        WidgetWorld::click(w.dashboard->tileFor(key));
        QCOMPARE(w.tab(), 0);  // the press shows first
        w.advance(ModuleTile::kTapDelay);
        QCOMPARE(w.tab(), tab);
        QCOMPARE(w.nav.currentRouteName(), route);
    }

    // The owner's edit mode: "Sửa", the switch-off sheet on "Kho hàng" (kept once, then switched
    // off), the module added back from the picker, and "Xong" saving that order once.
    void editModeSwitchesOffAndAddsBack() {
        // Writes are followed throughout: none on entering edit mode or keeping a module, one or
        // more for a switch-off or an addition, exactly one for "Xong".
        DashboardWorld w({"pos", "kho", "report"});
        QVERIFY(w.dashboard->editButton());
        QCOMPARE(w.dashboard->editButton()->text(), QString("Sửa"));
        // The number is the count of tiles in the grid. In edit mode the line changes to
        // instructions for removing and adding.
        QCOMPARE(w.dashboard->sectionLine(), QString("3 đang bật • Giữ ô để sắp xếp"));
        WidgetWorld::click(w.dashboard->editButton());
        QVERIFY(w.dashboard->isEditing());
        QCOMPARE(w.dashboard->editButton()->text(), QString("Xong"));
        QCOMPARE(w.dashboard->sectionLine(), QString("Nhấn  –  để xoá · Nhấn  +  để thêm"));
        QVERIFY(w.dashboard->editHint()->isVisible());
        QVERIFY(!w.dashboard->todayBlock()->isVisible());
        QVERIFY(w.dashboard->addTile());
        QVERIFY(w.dashboard->tileFor("pos")->editing());
        QVERIFY(w.table.writesSeen.isEmpty());  // entering edit mode saves nothing
        w.advance(500ms);
        QVERIFY(!saveScreen(&w.nav, "dashboard_editing").isEmpty());

        // A tap on a tile in edit mode opens nothing, and a drag moves nothing.
        w.tapTile("report");
        QCOMPARE(w.tab(), 0);
        ModuleTile *report = w.dashboard->tileFor("report");
        // Press, move and release are sent one by one, the move to another tile, so a drag handler
        // would have its chance to reorder the grid.
        QTest::mousePress(report, Qt::LeftButton, {}, report->rect().center());
        QTest::mouseMove(w.dashboard->tileFor("pos"), w.dashboard->tileFor("pos")->rect().center());
        QTest::mouseRelease(report, Qt::LeftButton, {}, report->rect().center());
        w.advance(50ms);
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "kho", "report"}));

        w.tapBadge("kho");
        auto *title = w.sheetChild<QLabel>("removeModuleTitle");
        QVERIFY(title);
        QCOMPARE(title->text(), QString("Tắt module \"Kho hàng\"?"));
        QVERIFY(!saveScreen(&w.nav, "dashboard_remove_sheet").isEmpty());
        WidgetWorld::click(w.dialogButton("removeModuleKeep"));
        w.advance(600ms);
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "kho", "report"}));
        // Keeping the module must leave the stored list alone as well as the grid.
        QVERIFY(w.table.writesSeen.isEmpty());

        w.tapBadge("kho");
        WidgetWorld::click(w.dialogButton("removeModuleConfirm"));
        // Still within the exit effect: the tile has to be there now and gone only after
        // kRemoveAfter. Taking it out at once would cut the effect short.
        w.advance(200ms);
        QVERIFY(w.dashboard->tileFor("kho"));  // it leaves with its effect first
        w.advance(DashboardScreen::kRemoveAfter);
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report"}));
        QVERIFY(!w.dashboard->tileFor("kho"));
        // The list is stored as compact JSON text in grid order, so this comparison covers format
        // and order together.
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","report"])"));
        // The count is remembered rather than fixed, because only the growth after this point
        // matters.
        const qsizetype afterSwitchOff = w.table.writesSeen.size();

        WidgetWorld::click(w.dashboard->addTile());
        auto *picker = qobject_cast<ModulePickerScreen *>(w.nav.currentPage());
        QVERIFY(picker);
        // The picker offers only what is off: "pos" is still on, while "kho", just switched off,
        // is back on offer.
        QVERIFY(!picker->offeredIds().contains("pos"));
        QVERIFY(picker->offeredIds().contains("kho"));
        w.advance(1500ms);
        WidgetWorld::click(picker->cardFor("kho"));
        // The picker passes through three timed stages before it closes itself: the tick, the
        // activation and the confirmation. The clock has to cover their sum, or the dashboard is
        // not yet the current page.
        w.advance(ModulePickerScreen::kHeavyTickAfter + ModulePickerScreen::kActivateAfter +
                  ModulePickerScreen::kAddedShownFor + 50ms);
        QCOMPARE(w.nav.currentPage(), w.dashboard.data());
        // "kho" comes back at the end and not at its former second place, although it was switched
        // off earlier in this same edit.
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report", "kho"}));
        QVERIFY(w.dashboard->tileFor("kho")->editing());
        w.advance(DashboardScreen::kJustAddedFor);
        QVERIFY(!saveScreen(&w.nav, "dashboard_added_back").isEmpty());

        // Taken after the picker's own save, so that the write caused by "Xong" can be counted
        // alone.
        const qsizetype beforeDone = w.table.writesSeen.size();
        QVERIFY(beforeDone > afterSwitchOff);  // the picker switched it on
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(300ms);
        QVERIFY(!w.dashboard->isEditing());
        QVERIFY(!w.dashboard->addTile());
        QCOMPARE(w.table.writesSeen.size(), beforeDone + 1);  // "Xong" saves once
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","report","kho"])"));
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report", "kho"}));
    }

    // On the test clock: "Sửa" turns orange with its shadow over 300 ms while its icon and label
    // cross-fade over 200 ms; a tile switched off shrinks, fades and sinks before it goes.
    void theEditButtonBlendsAndARemovedTileFadesOut() {
        DashboardWorld w({"pos", "kho", "report"});
        // editButton() returns a plain button type; the cast reaches fill, shadow and swap, which
        // belong to the dashboard's own button.
        auto *edit = qobject_cast<DashboardEditButton *>(w.dashboard->editButton());
        QVERIFY(edit);
        const QColor navy(0x1E, 0x1C, 0x5E), orange(0xF9, 0x73, 0x16);
        QCOMPARE(edit->fill(), navy);
        QCOMPARE(edit->shadowColor().rgb(), navy.rgb());
        WidgetWorld::click(edit);
        QVERIFY(edit->editing());
        QVERIFY(edit->swap() < 0.2);
        w.advance(100ms);
        // 100 of 300 ms on the ease-out curve is most of the way; the swap, linear, is half done.
        const double blended = 1.0 - std::pow(2.0 / 3.0, 3);
        // A third of the way through, the curve gives 1 - (2/3)^3, about 0.70. Red goes from 30 to
        // 249, which is 0.118 to 0.976, so about 0.72 is expected. The 0.04 leaves room for frame
        // steps.
        QVERIFY2(std::abs(edit->fill().redF() - (navy.redF() + (orange.redF() - navy.redF()) * blended)) < 0.04,
                 qPrintable(edit->fill().name()));
        // rgb() reports an opaque colour whatever the alpha, so this compares the colour alone;
        // the shadow's own alpha of 90 is checked next.
        QCOMPARE(edit->shadowColor().rgb(), edit->fill().rgb());
        QCOMPARE(edit->shadowColor().alpha(), 90);
        // Linear over 200 ms, so 100 ms is one half. The wide bounds allow for the frame on which
        // the animation starts.
        QVERIFY(edit->swap() > 0.3 && edit->swap() < 0.7);
        QVERIFY(!saveScreen(&w.nav, "dashboard_edit_button_blending").isEmpty());
        w.advance(200ms);
        QCOMPARE(edit->fill(), orange);
        QCOMPARE(edit->swap(), 1.0);

        w.tapBadge("kho");
        // The pointer is used only until the removal at kRemoveAfter. After that the test asks
        // tileFor again instead of touching the old tile.
        ModuleTile *kho = w.dashboard->tileFor("kho");
        QCOMPARE(kho->opacity(), 1.0);
        QCOMPARE(kho->sink(), 0.0);
        // The scale before leaving is measured and not taken to be 1, since the shrink to 0.6 is
        // relative to it.
        const double resting = kho->scale();
        WidgetWorld::click(w.dialogButton("removeModuleConfirm"));
        // Half of the fade brings the opacity to around 0.5, while the tile has already begun to
        // sink.
        w.advance(ModuleTile::kExitFadeFor / 2);
        QVERIFY2(kho->opacity() > 0.3 && kho->opacity() < 0.7, qPrintable(QString::number(kho->opacity())));
        QVERIFY(kho->sink() > 0);
        QVERIFY(!saveScreen(&w.nav, "dashboard_tile_leaving").isEmpty());
        // Subtracting the time already spent brings the clock to exactly kExitFor, the end of the
        // effect.
        w.advance(ModuleTile::kExitFor - ModuleTile::kExitFadeFor / 2);
        QCOMPARE(kho->opacity(), 0.0);
        QVERIFY(std::abs(kho->scale() - resting * 0.6) < 0.01);
        // The tile sinks by a fifth of its face height, so a face 150 high ends 30 pixels lower.
        QVERIFY(std::abs(kho->sink() - 0.2 * kho->faceRect().height()) < 0.5);
        QVERIFY(w.dashboard->tileFor("kho"));
        // Invisible by now, the tile stays in the grid until kRemoveAfter. The extra 16 ms allow
        // one more frame for the removal.
        w.advance(DashboardScreen::kRemoveAfter - ModuleTile::kExitFor + 16ms);
        QVERIFY(!w.dashboard->tileFor("kho"));
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report"}));
    }

    // The header's background is its own layer: drawn once per size, only copied by the repaints
    // of its figures, and untouched when the today block below repaints.
    void theHeaderPaintsFromItsOwnLayer() {
        DashboardWorld w({"pos", "report"});
        DashboardHeader *header = w.dashboard->header();
        QVERIFY(header && header->isVisible());
        const int first = header->layerRenders();
        QCOMPARE(first, 1);
        // Counts paint events arriving at the header. Returning false passes the event on, so the
        // header still paints as usual.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        header->installEventFilter(&counter);
        // repaint() paints at once, whereas update() would merge the three requests into one and
        // spoil the count.
        for (int i = 0; i < 3; ++i) header->repaint();
        QCOMPARE(counter.paints, 3);
        QCOMPARE(header->layerRenders(), first);
        counter.paints = 0;
        // The block below must repaint without dragging the header along. If the two overlapped or
        // were painted together, the counter would move.
        w.dashboard->todayBlock()->repaint();
        QCOMPARE(counter.paints, 0);
        // A new width makes the stored layer the wrong size, so it is drawn once more, and only
        // once for the whole resize.
        w.nav.resize(w.nav.width() + 60, w.nav.height());
        w.advance(50ms);
        QCOMPARE(header->layerRenders(), first + 1);
        header->removeEventFilter(&counter);
    }

    void doneWithoutChangesSavesTheOrderOnce() {
        DashboardWorld w({"pos", "report", "kho"});
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(300ms);
        QVERIFY(w.table.writesSeen.isEmpty());
        // Meanwhile another device switched "table" on: it stays, at the end.
        w.table.setIds(kStoreA, {"pos", "report", "kho", "table"});
        // Saving the order from the screen alone would switch the other device's module off again.
        // The latest list is merged in: the known three keep their places and "table" joins behind
        // them.
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(300ms);
        QCOMPARE(w.table.writesSeen.size(), 1);
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","report","kho","table"])"));
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report", "kho", "table"}));
        // Pulling in edit mode does nothing.
        WidgetWorld::click(w.dashboard->editButton());
        // The counter is what a reload raises, so an unchanged value shows that the pull started
        // none.
        const int version = w.env.container->read(permsVersionProvider);
        // The task has to be finished without the clock moving: in edit mode a pull returns at
        // once.
        auto pulled = startTask(w.dashboard->onPullRefresh());
        QVERIFY(pulled->done);
        QCOMPARE(w.env.container->read(permsVersionProvider), version);
    }

    // With nothing switched on, a card takes the grid's place and leads straight to the picker,
    // without passing through edit mode.
    void theEmptyCardOpensThePicker() {
        DashboardWorld w({});
        QVERIFY(w.dashboard->emptyCard()->isVisible());
        QVERIFY(!w.dashboard->isEditing());
        QVERIFY(!saveScreen(&w.nav, "dashboard_empty").isEmpty());
        WidgetWorld::click(w.dashboard->emptyCard());
        QVERIFY(qobject_cast<ModulePickerScreen *>(w.nav.currentPage()));
    }

    // The owner and a cashier at 899 and 900 pixels: the side panel from 900, the cashier's
    // greeting and lock notice instead of the revenue and the edit button.
    void theSidePanelStandsFrom900_data() {
        // The last width without the panel and the first with it, for both kinds of view. An empty
        // role means the owner.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("role");
        QTest::newRow("owner 899") << 899 << "";
        QTest::newRow("owner 900") << 900 << "";
        QTest::newRow("cashier 899") << 899 << "cashier";
        QTest::newRow("cashier 900") << 900 << "cashier";
    }
    void theSidePanelStandsFrom900() {
        QFETCH(int, width);
        QFETCH(QString, role);
        DashboardWorld w({"pos", "kho", "finance", "report", "table", "chamcong"}, QSize(width, 820), role);
        w.advance(200ms);
        QCOMPARE(w.dashboard->width(), width);
        QCOMPARE(w.dashboard->sidePanel()->isVisible(), width >= 900);
        if (width >= 900) {
            QCOMPARE(w.dashboard->sidePanel()->width(), DashboardSidePanel::kWidth);
            // Figures are looked up by their label on the panel. With no sales in this world they
            // show zero and not a blank.
            QCOMPARE(w.dashboard->sidePanel()->valueOf("Doanh thu"), QString("0 đ"));
            QCOMPARE(w.dashboard->sidePanel()->valueOf("Huỷ Bàn / Huỷ Bill"), QString("0 lượt"));
        }
        DashboardHeader *header = w.dashboard->header();
        if (role.isEmpty()) {
            QVERIFY(header->isManagementView());
            QCOMPARE(header->revenueText(), QString("0 đ"));
            QCOMPARE(header->title(), QString("Quán Cô Ba"));
            QCOMPARE(header->chipText(), QString("Melvora POS"));
            // The edit button and the lock notice exclude each other: whoever may arrange the
            // modules gets the first, a cashier the second.
            QVERIFY(w.dashboard->editButton());
            QVERIFY(!w.dashboard->lockNotice()->isVisible());
        } else {
            QVERIFY(!header->isManagementView());
            // The display name "Lan" appears in capitals in the greeting and as written in the
            // title.
            QCOMPARE(header->greetingText(), QString("XIN CHÀO, LAN"));
            QCOMPARE(header->title(), QString("Lan"));
            // The shop's row cannot be read here: the session's store name.
            QCOMPARE(header->chipText(), QString("Quán Cô Ba"));
            QVERIFY(!w.dashboard->editButton());
            QVERIFY(w.dashboard->lockNotice()->isVisible());
        }
        // The weekday stands in front of the date, so only the end is compared. Today's date comes
        // from Clock and not from the system, so it agrees with the time the header sees.
        QVERIFY(header->dateText().endsWith(Clock::nowLocal().date().toString("dd/MM/yyyy")));
        QVERIFY(!saveScreen(&w.nav, QStringLiteral("dashboard_%1_%2").arg(role.isEmpty() ? "owner" : role).arg(width)).isEmpty());
    }

    // Management by the role's own text: the owner flag, "manager", "QUẢN LÝ"; "Manager" with a
    // capital is greeted as staff.
    void theHeadersViewByRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("management");
        QTest::newRow("owner") << "owner" << true << true;
        QTest::newRow("manager") << "manager" << false << true;
        QTest::newRow("Manager") << "Manager" << false << false;
        QTest::newRow("QUẢN LÝ") << "QUẢN LÝ" << false << true;
    }
    void theHeadersViewByRole() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(bool, management);
        // The header stands alone here, without a dashboard around it, so the view is shown to
        // depend on the session only.
        WidgetWorld w(QSize(520, 300));
        SessionData session = *w.env.container->read(sessionProvider);
        session.isOwner = owner;
        session.role = role;
        w.env.container->notifier(sessionProvider).setSession(session);
        auto *header = new DashboardHeader(w.env.container.get());
        w.show(header, QStringLiteral("/home"));
        w.advance(100ms);
        QCOMPARE(header->isManagementView(), management);
        if (management) {
            QCOMPARE(header->revenueText(), QString("0 đ"));
        } else {
            QCOMPARE(header->greetingText(), QString("XIN CHÀO, LAN"));
        }
        // The title follows the owner flag, not the view: a manager sees the revenue like the
        // owner does, but under their own name.
        QCOMPARE(header->title(), owner ? QString("Quán Cô Ba") : QString("Lan"));
        // With nothing low, the bell says so.
        QCOMPARE(header->bellCount(), 0);
        // With a count of 0 the bell answers with a short message; opening an empty low-stock
        // sheet would tell the member nothing.
        WidgetWorld::click(header->bellButton());
        QVERIFY(SnackBar::current(header));
        QCOMPARE(SnackBar::current(header)->text(), QString("✅ Kho ổn định, không có hàng sắp hết"));
        QVERIFY(!header->lowStockSheet());
        // Percent-encoding turns the blank and the accented letters of "QUẢN LÝ" into plain
        // characters that fit a file name.
        QVERIFY(!saveScreen(&w.nav, QStringLiteral("dashboard_header_%1").arg(QString(QUrl::toPercentEncoding(role)))).isEmpty());
    }

    // The chip of a member: the shop's row, "Melvora" without a name, and after a failed read
    // the session's store name, else "Melvora".
    void theShopNameOfAMember_data() {
        QTest::addColumn<int>("answer");  // 0 a row, 1 no row, 2 a null name, 3 a failure
        QTest::addColumn<QString>("sessionStore");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the row's name") << 0 << "Quán Cô Ba" << "Quán Sen";
        QTest::newRow("no row") << 1 << "Quán Cô Ba" << "Melvora";
        QTest::newRow("a null name") << 2 << "Quán Cô Ba" << "Melvora";
        QTest::newRow("a failed read: the session's name") << 3 << "Quán Cô Ba" << "Quán Cô Ba";
        QTest::newRow("a failed read without one") << 3 << "" << "Melvora";
    }
    void theShopNameOfAMember() {
        QFETCH(int, answer);
        QFETCH(QString, sessionStore);
        QFETCH(QString, shown);
        WidgetWorld w;
        const QString stores = kRest + QStringLiteral("stores");
        // For answer 3 no reply is registered, and the read is then expected to fail. An empty or
        // null name is a successful read and must not fall back to the session's store name.
        if (answer == 0) w.env.backend->onJson(stores, 200, QJsonArray{QJsonObject{{"name", "Quán Sen"}}});
        if (answer == 1) w.env.backend->onJson(stores, 200, QJsonArray{});
        if (answer == 2) w.env.backend->onJson(stores, 200, QJsonArray{QJsonObject{{"name", QJsonValue::Null}}});
        SessionData member = *w.env.container->read(sessionProvider);
        member.isOwner = false;
        member.role = QStringLiteral("cashier");
        // An empty text in the table stands for a session without a store name, not for one whose
        // name is empty.
        member.storeName = sessionStore.isEmpty() ? std::nullopt : std::optional<QString>(sessionStore);
        w.env.container->notifier(sessionProvider).setSession(member);
        auto *header = new DashboardHeader(w.env.container.get());
        w.show(header, QStringLiteral("/home"));
        w.advance(100ms);
        // The provider and the chip are checked separately, which tells a wrong fallback from a
        // header that shows the wrong thing. If the provider has no value yet, the empty string
        // matches none of the rows.
        QCOMPARE(w.env.container->read(dashboardShopNameProvider).valueOrNull() ? *w.env.container->read(dashboardShopNameProvider).valueOrNull() : QString(), shown);
        QCOMPARE(header->chipText(), shown);
        QCOMPARE(header->title(), QString("Lan"));
    }

    // A member without an open shift taps "Bán hàng": the dialog; "Đi chấm công" opens tab 10,
    // and the attendance tile opens without the gate.
    void aCashierWithoutAShiftIsAskedToClockIn() {
        DashboardWorld w({"pos", "chamcong"}, QSize(420, 860), "cashier");
        w.advance(200ms);
        // The helper waits out the tap delay, so the tab still at 0 means the gate held it back
        // and not that the tap was pending.
        w.tapTile("pos");
        QCOMPARE(w.tab(), 0);
        QPushButton *go = w.dialogButton("shiftGateGo");
        QVERIFY(go);
        auto *dialog = w.sheetChild<QWidget>("shiftGateDialog");
        QVERIFY(dialog);
        QVERIFY(dialog->findChildren<QLabel *>().size() >= 2);
        bool titled = false;
        // The labels are searched by text because the title is not looked up by a name of its own;
        // one match is enough.
        for (QLabel *l : dialog->findChildren<QLabel *>()) titled |= l->text() == QStringLiteral("Yêu cầu chấm công");
        QVERIFY(titled);
        QVERIFY(!saveScreen(&w.nav, "dashboard_shift_gate").isEmpty());
        WidgetWorld::click(w.dialogButton("shiftGateClose"));
        w.advance(300ms);
        QCOMPARE(w.tab(), 0);
        w.tapTile("pos");
        WidgetWorld::click(w.dialogButton("shiftGateGo"));
        w.advance(300ms);
        QCOMPARE(w.tab(), 10);
        // Back to tab 0 first. The tab is already at 10 from the dialog, so the next check would
        // otherwise pass without the tile doing anything.
        w.env.container->notifier(navTabProvider).set(0);
        w.tapTile("chamcong");
        QCOMPARE(w.tab(), 10);
        // The attendance tile must not raise the dialog either, even though the member still has
        // no shift.
        QVERIFY(!w.dialogButton("shiftGateGo"));
    }

    // The role's own list decides the tiles: pos and ban give the counter, the tables and the
    // checklist module.
    void aCashiersListDecidesHerTiles() {
        DashboardWorld w({"pos", "kho", "report", "table", "velt_ops", "chain"}, QSize(420, 860), "cashier");
        w.env.backend->onJson(kRest + QStringLiteral("store_roles"), 200,
                              QJsonArray{QJsonObject{{"name", "cashier"}, {"modules", QJsonArray{"pos", "ban"}}}});
        // The dashboard loaded its permissions while the world was being built, before this answer
        // existed. Raising the version makes it ask again.
        w.env.container->notifier(permsVersionProvider).bump();
        w.advance(200ms);
        // "kho", "report" and "chain" are switched on for the shop but not allowed to her.
        // "chamcong" is missing for the opposite reason: the shop has it off, and a permission
        // does not switch a module on.
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "table", "velt_ops"}));
        // The line counts the three tiles she sees, not the six the shop has on.
        QCOMPARE(w.dashboard->sectionLine(), QString("3 đang bật • Giữ ô để sắp xếp"));
    }

    // A return to the foreground reloads once 5 s have passed since the last reload, never in
    // edit mode.
    void resumingReloadsAtMostEveryFiveSeconds() {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        // The process's first window brings the application to the foreground, which is no return
        // to it: the dashboard opens in an application already there.
        if (app->applicationState() != Qt::ApplicationActive) {
            // A throwaway window takes the activation, so the dashboard built afterwards does not
            // mistake it for a return and reload once too often.
            QWidget first;
            first.show();
            QVERIFY(QTest::qWaitForWindowActive(&first));
            QTRY_COMPARE(app->applicationState(), Qt::ApplicationActive);
        }
        DashboardWorld w({"pos"});
        // No reload is recorded after opening, so the first return to the foreground is due
        // whatever the time.
        QVERIFY(!w.dashboard->lastReloadAt());
        const int start = w.env.container->read(permsVersionProvider);
        // The signal is emitted by hand, which reaches the listeners without the real application
        // state having to change.
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        w.advance(20ms);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 1);
        // Together with the 20 ms above this makes 4900 ms since the reload, still short of the
        // limit.
        w.advance(4880ms);
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 1);
        // Now exactly 5000 ms, the first moment at which a return reloads again.
        w.advance(100ms);
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 2);
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(60s);
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        // Going to the background is no return, and edit mode holds back reloads in any case, even
        // after a minute.
        Q_EMIT app->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 2);
        // A restored token: nothing in edit mode; outside it a reload even a second after one.
        PosJwtAuthEvents &events = w.env.services->jwt().events();
        Q_EMIT events.jwtRecoveredChanged(1);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 2);
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(300ms);
        // The last reload is more than a minute old by now, so the first return outside edit mode
        // is due. Returns ignored during editing are not made up for: the counter rises by one
        // only.
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 3);
        w.advance(1000ms);
        // Only 1000 ms have passed, too soon for a return to the foreground. A restored token
        // skips that limit, since what was loaded before may have failed for want of it.
        Q_EMIT events.jwtRecoveredChanged(2);
        QCOMPARE(w.env.container->read(permsVersionProvider), start + 4);
    }
};

// Real widgets need a QApplication, which this main creates, unlike the windowless one of the
// rules test.
QTEST_MAIN(TestDashboardScreen)
#include "test_dashboard_screen.moc"
