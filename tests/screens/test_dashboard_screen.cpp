#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "shared/widgets/status_bar_scrim.h"
#include "module_widget_support.h"
#include "screens/dashboard_screen.h"
#include "screens/module_picker_screen.h"
#include "shared/widgets/bottom_sheet_host.h"

using namespace std::chrono_literals;
using namespace moduletest;

namespace {

struct DashboardWorld : WidgetWorld {
    explicit DashboardWorld(const QStringList &active, QSize size = QSize(420, 860)) : WidgetWorld(size) {
        table.setIds(kStoreA, active);
        dashboard = new DashboardScreen(env.container.get());
        show(dashboard, QStringLiteral("/home"));
        advance(50ms);
    }
    int tab() { return env.container->read(navTabProvider); }
    QPushButton *dialogButton(const QString &name) {
        for (BottomSheetHost *host : BottomSheetHost::openHosts(&nav))
            if (auto *b = host->findChild<QPushButton *>(name)) return b;
        return nullptr;
    }
    void tapBadge(const QString &key) {
        ModuleTile *t = dashboard->tileFor(key);
        click(t, t->removeBadgeRect().center().toPoint());
    }
    QPointer<DashboardScreen> dashboard;
};

QStringList catalogueIds() {
    QStringList ids;
    for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) ids << t.id;
    return ids;
}

}  // namespace

class TestDashboardScreen : public QObject {
    Q_OBJECT

private slots:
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
        for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) QVERIFY(ModuleConfig::builtIn(t.id));
    }

    void theGridShowsTheSavedModulesInOrder() {
        DashboardWorld w({"kitchen", "pos", "ghost", "report", "loyalty"});
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"kitchen", "pos", "report", "loyalty"}));
        QCOMPARE(w.dashboard->storeTitle(), QString("Quán Cô Ba"));
        QVERIFY(w.dashboard->tileFor("kitchen")->evenIndex());
        QVERIFY(!w.dashboard->tileFor("pos")->evenIndex());
        QVERIFY(!w.dashboard->addTile());
        QCOMPARE(w.dashboard->scrim()->color(), QColor(0x1E, 0x1C, 0x5E));
        // Side by side, the first two tiles share a row.
        QCOMPARE(w.dashboard->tileFor("kitchen")->y(), w.dashboard->tileFor("pos")->y());
        QVERIFY(w.dashboard->tileFor("report")->y() > w.dashboard->tileFor("pos")->y());
        QVERIFY(!saveScreen(&w.nav, "dashboard_phone").isEmpty());
    }

    void aWideScreenShowsLargeTiles() {
        DashboardWorld w({"pos", "kho", "finance", "report", "table", "kitchen", "chain"}, QSize(1280, 800));
        QCOMPARE(DashboardScreen::columnsForWidth(1280), 5);
        QCOMPARE(w.dashboard->tileFor("pos")->y(), w.dashboard->tileFor("kitchen")->y() - w.dashboard->tileFor("kitchen")->height());
        QVERIFY(!saveScreen(&w.nav, "dashboard_wide").isEmpty());
    }

    void aLongNameIsCutAndTheButtonsStay_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone") << QSize(420, 860);
        QTest::newRow("1366x768") << QSize(1366 - 89, 728);
    }
    void aLongNameIsCutAndTheButtonsStay() {
        QFETCH(QSize, size);
        DashboardWorld w({"pos", "report"}, size);
        const QString name = QString(300, u'A');
        w.env.container->notifier(sessionProvider).updateDisplayName(name);
        w.advance(50ms);
        auto *greeting = w.dashboard->findChild<QLabel *>("dashboardGreeting");
        QVERIFY(greeting);
        QVERIFY2(greeting->text().startsWith(QStringLiteral("Xin chào, AAA")), qPrintable(greeting->text()));
        QVERIFY2(greeting->text().endsWith(QStringLiteral("…")), qPrintable(greeting->text()));
        QVERIFY(greeting->fontMetrics().horizontalAdvance(greeting->text()) <= greeting->width());
        const QRect page = w.dashboard->rect();
        for (QAbstractButton *button : {w.dashboard->editButton(), w.dashboard->settingsButton()}) {
            QVERIFY(button->isVisible());
            const QRect at(button->mapTo(w.dashboard, QPoint()), button->size());
            QVERIFY2(page.contains(at), qPrintable(button->objectName()));
        }
        QCOMPARE(w.dashboard->storeTitle(), QString("Quán Cô Ba"));
        QVERIFY(!saveScreen(&w.nav, QStringLiteral("dashboard_long_name_%1").arg(size.width())).isEmpty());
        WidgetWorld::click(w.dashboard->settingsButton());
        QCOMPARE(w.tab(), 6);
    }

    void theSettingsButtonOpensTab6() {
        DashboardWorld w({"pos"});
        WidgetWorld::click(w.dashboard->settingsButton());
        QCOMPARE(w.tab(), 6);
    }

    void aTileOpensItsModule_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("route");
        QTest::newRow("counter") << "pos" << 1 << "/home";
        QTest::newRow("tables") << "table" << 7 << "/home";
        QTest::newRow("log viewer") << "log_viewer" << 14 << "/home";
        QTest::newRow("bill printer has no tab: its route") << "bill_printer" << 0 << "/bill_printer";
    }
    void aTileOpensItsModule() {
        QFETCH(QString, key);
        QFETCH(int, tab);
        QFETCH(QString, route);
        DashboardWorld w({key});
        WidgetWorld::click(w.dashboard->tileFor(key));
        QCOMPARE(w.tab(), 0);  // the press shows first
        w.advance(ModuleTile::kTapDelay);
        QCOMPARE(w.tab(), tab);
        QCOMPARE(w.nav.currentRouteName(), route);
    }

    void editModeRemovesAfterConfirmation() {
        DashboardWorld w({"pos", "report", "kho"});
        WidgetWorld::click(w.dashboard->editButton());
        QVERIFY(w.dashboard->isEditing());
        QVERIFY(w.dashboard->addTile());
        QVERIFY(w.dashboard->tileFor("pos")->editing());
        w.advance(500ms);
        QVERIFY(!saveScreen(&w.nav, "dashboard_editing").isEmpty());

        // A tap on a tile in edit mode opens nothing.
        WidgetWorld::click(w.dashboard->tileFor("report"));
        w.advance(300ms);
        QCOMPARE(w.tab(), 0);

        w.tapBadge("report");
        QVERIFY(w.dialogButton("removeModuleCancel"));
        QVERIFY(!saveScreen(&w.nav, "dashboard_remove_confirm").isEmpty());
        WidgetWorld::click(w.dialogButton("removeModuleCancel"));
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report", "kho"}));
        QVERIFY(w.table.writesSeen.isEmpty());

        w.tapBadge("report");
        WidgetWorld::click(w.dialogButton("removeModuleConfirm"));
        w.advance(50ms);
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "kho"}));
        QVERIFY(!w.dashboard->tileFor("report"));
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","kho"])"));
    }

    void editModeAddsThroughThePicker() {
        DashboardWorld w({"pos", "report"});
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(600ms);
        WidgetWorld::click(w.dashboard->addTile());
        auto *picker = qobject_cast<ModulePickerScreen *>(w.nav.currentPage());
        QVERIFY(picker);
        QVERIFY(!picker->offeredIds().contains("pos"));
        w.advance(1500ms);
        WidgetWorld::click(picker->cardFor("chamcong"));
        w.advance(ModulePickerScreen::kHeavyTickAfter + ModulePickerScreen::kActivateAfter +
                  ModulePickerScreen::kAddedShownFor + 50ms);
        QCOMPARE(w.nav.currentPage(), w.dashboard.data());
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report", "chamcong"}));
        QVERIFY(w.dashboard->tileFor("chamcong"));
        QVERIFY(w.dashboard->tileFor("chamcong")->editing());
        w.advance(500ms);
        QVERIFY(!saveScreen(&w.nav, "dashboard_added").isEmpty());

        // Done: the grid's order is saved and read back.
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(300ms);
        QVERIFY(!w.dashboard->isEditing());
        QVERIFY(!w.dashboard->addTile());
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["pos","report","chamcong"])"));
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"pos", "report", "chamcong"}));
    }

    void aDragReordersAndEndingEditSavesTheOrder() {
        DashboardWorld w({"pos", "report", "kho"});
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(100ms);
        ModuleTile *kho = w.dashboard->tileFor("kho");
        ModuleTile *pos = w.dashboard->tileFor("pos");
        QWidget *grid = kho->parentWidget();
        const QPoint from = kho->geometry().center();
        const QPoint to = pos->geometry().center();
        QTest::mousePress(kho, Qt::LeftButton, {}, kho->rect().center());
        QMouseEvent move(QEvent::MouseMove, QPointF(to), grid->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid, &move);
        QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
        Q_UNUSED(from);
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"kho", "pos", "report"}));
        QVERIFY(w.dashboard->tileFor("kho")->evenIndex());
        QVERIFY(!w.dashboard->tileFor("pos")->evenIndex());
        // Meanwhile another device switched "table" on: it stays, at the end.
        w.table.setIds(kStoreA, {"pos", "report", "kho", "table"});
        WidgetWorld::click(w.dashboard->editButton());
        w.advance(300ms);
        QCOMPARE(w.table.value(kStoreA), std::optional<QString>(R"(["kho","pos","report","table"])"));
        QCOMPARE(w.dashboard->gridOrder(), (QStringList{"kho", "pos", "report", "table"}));
    }
};

QTEST_MAIN(TestDashboardScreen)
#include "test_dashboard_screen.moc"
