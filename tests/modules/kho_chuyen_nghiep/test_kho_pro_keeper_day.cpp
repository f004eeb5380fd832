// A stock keeper's round through "Kho CN" and "Kho hàng" against the local back end: a count of
// three ingredients (one unchanged), 500 g of waste of one kept in kg, an adjustment, and the
// movement sheets showing each change once, also changes made by another device and changes
// made while the connection was down.
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/store_auth_service.h"
#include "modules/kho/screens/stock_movement_sheets.h"
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_screen.h"
#include "modules/kho_chuyen_nghiep/screens/stock_count_screen.h"
#include "modules/kho_chuyen_nghiep/screens/stock_waste_screen.h"
#include "shared/widgets/primary_button.h"
#include "tests/modules/kho_chuyen_nghiep/kho_pro_screen_world.h"

using namespace khoprotest;

namespace {

// Finds an open sheet by the object name of its content. Null means either that no such sheet is
// open or that its content is not a T.
template <typename T = QWidget>
T *sheetContent(QWidget *window, const QString &name) {
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (h->content()->objectName() == name) return qobject_cast<T *>(h->content());
    return nullptr;
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// The whole round is one slot, because each count of movements builds on the changes before it.
class TestKhoProKeeperDay : public QObject {
    Q_OBJECT

    World m_world;
    // Ids of the products inserted by initTestCase.
    QString m_tomato, m_onion, m_fishSauce, m_meat, m_cola;

    // Reads the product through the device's own repository, so the pages are handed what the app
    // itself would load. Nothing is returned on a timeout, on an error or when the product is not
    // found.
    std::optional<StockItem> itemOf(const QString &id) {
        auto repo = m_world.device->container().read(khoRepositoryProvider);
        auto found = startTask(repo->products()->getById(id));
        if (!eventually([&] { return found->done; }) || found->error || !*found->value) return std::nullopt;
        return StockItem::fromProduct(**found->value);
    }
    // Another device of the same store, signed in on its own, straight to the gateway.
    std::shared_ptr<e2e::TokenClient> elsewhere() {
        // Signs in anew on each call and returns an empty pointer on failure, which the callers
        // check.
        auto signedIn = startTask(e2e::signInElsewhere(m_world.backend.get(), m_world.owner, m_world.store.id));
        if (!eventually([&] { return signedIn->done; }) || signedIn->error) return {};
        return *signedIn->value;
    }
    // Builds a separate repository on the other client, so the device under test gets no local
    // notice of the change. The store is taken from the device's preferences, which keeps both on
    // the same one. The caller holds the client for as long as the task runs.
    bool adjustElsewhere(const std::shared_ptr<e2e::TokenClient> &other, const QString &productId, Decimal delta) {
        SupabaseClient *client = other->get();
        std::shared_ptr<const Preferences> prefs = m_world.device->prefs;
        auto products = std::make_shared<CoreProductRepository>([client] { return client; },
                                                                [prefs] { return StoreAuthService::getStoreInfo(prefs); });
        KhoRepository repo(products, [] { return newId(); });
        auto done = startTask(repo.adjustStock(productId, QStringLiteral("adjustment"), delta, newId()));
        return eventually([&] { return done->done; }) && !done->error;
    }
    // Counts rows that contain the text, so a change listed twice shows up as 2.
    int rowsWith(const QStringList &rows, const QString &text) const {
        int n = 0;
        for (const QString &r : rows) n += r.contains(text) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() {
        // With true, the realtime socket runs through the proxy as well, which the dropped
        // connection at the end needs.
        const QString error = m_world.start(true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_tomato = m_world.product("Cà chua", "kg", "10");
        m_onion = m_world.product("Hành tây", "kg", "4");
        m_fishSauce = m_world.product("Nước mắm", "lít", "2");
        // Kept in kg with 1,000 g to the kilogram, so that waste can be entered in grams.
        m_meat = m_world.product("Thịt bò", "kg", "3", "ingredient", "1000", "g");
        m_cola = m_world.product("Coca lon", "lon", "30", "retail");
    }
    void cleanupTestCase() { m_world.stop(); }

    void aKeepersRound() {
        auto *screen = new KhoProScreen(m_world.device->container(), &m_world.window);
        screen->setGeometry(m_world.window.rect());
        screen->show();
        QPointer<KhoProScreen> alive(screen);

        // The count: three ingredients, the fish sauce unchanged.
        PRESS(screen->countAction());
        // The page is created as a child of the window, so it is found there and not under the
        // screen that opened it.
        QPointer<StockCountScreen> count = m_world.window.findChild<StockCountScreen *>();
        QVERIFY(count);
        // The rows arrive with an asynchronous read; the fish sauce stands for the list being in.
        QVERIFY(eventually([&] { return count->row(m_fishSauce) != nullptr; }));
        // Tomato goes from 10 to 11, onion from 4 to 3.5 typed with a decimal comma, and fish
        // sauce stays at 2. The beef is left untyped. Hence 2 adjusted items in the message.
        typeInto(count->row(m_tomato)->field(), "11");
        typeInto(count->row(m_onion)->field(), "3,5");
        typeInto(count->row(m_fishSauce)->field(), "2");
        PRESS(count->submitButton());
        QVERIFY(eventually([&] { return sheetContent(&m_world.window, "countConfirm") != nullptr; }));
        PRESS(sheetContent(&m_world.window, "countConfirm")->findChild<QPushButton *>("countConfirmOk"));
        // The page deletes itself later. Delivering its DeferredDelete event here is what turns
        // the QPointer null.
        QVERIFY(eventually([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return count.isNull();
        }));
        QCOMPARE(snackText(&m_world.window), QString("Đã kiểm kê xong — điều chỉnh 2 mặt hàng"));
        QVERIFY(alive && screen->isVisible());
        // Cleared so that it neither covers the next button nor gets mistaken for the next
        // message.
        waitOutSnack(&m_world.window);

        // 500 g of the beef kept in kg.
        PRESS(screen->wasteAction());
        QPointer<StockWasteScreen> waste = m_world.window.findChild<StockWasteScreen *>();
        QVERIFY(waste);
        // The field is enabled only once the products it offers have been read.
        QVERIFY(eventually([&] { return waste->productField()->isEnabled(); }));
        const std::optional<StockItem> meat = itemOf(m_meat);
        QVERIFY(meat);
        waste->select(*meat);
        // Switches the entry to grams: 500 g at 1,000 g to the kilogram is 0.5 kg, and 3 − 0.5
        // leaves the 2.500 checked below.
        PRESS(waste->subUnitButton());
        typeInto(waste->quantityField(), "500");
        PRESS(waste->submitButton());
        QVERIFY(eventually([&] { return snackText(waste).startsWith("Đã ghi hao hụt "); }));
        QCOMPARE(m_world.stockOf(m_meat), QString("2.500"));
        PRESS(waste->findChild<QToolButton *>("backButton"));
        QVERIFY(eventually([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return waste.isNull();
        }));
        waitOutSnack(&m_world.window);

        // An adjustment in "Kho hàng": 24 cans in.
        const std::optional<StockItem> cola = itemOf(m_cola);
        QVERIFY(cola);
        std::shared_ptr<KhoRepository> kho = m_world.device->container().read(khoRepositoryProvider);
        // The task runs until the dialog closes, so its done flag tells when the adjustment is
        // over.
        auto adjusting = startTask(showAdjustDialog(&m_world.window, kho, *cola));
        auto *dialog = sheetContent<AdjustDialog>(&m_world.window, QString());
        // The dialog is picked out by its type among the open sheets, which does not depend on an
        // object name.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (auto *d = qobject_cast<AdjustDialog *>(h->content())) dialog = d;
        QVERIFY(dialog);
        PRESS(dialog->increaseButton());
        typeInto(dialog->quantityField(), "24");
        saveScreen(&m_world.window, "kho_pro_adjust_dialog");
        PRESS(dialog->saveButton());
        QVERIFY(eventually([&] { return adjusting->done; }));
        // 30 cans and 24 more.
        QCOMPARE(m_world.stockOf(m_cola), QString("54.000"));

        // "Biến động kho": each change once.
        auto recent = startTask(showRecentMovementsSheet(&m_world.window, kho, m_world.device->container()));
        auto *sheet = sheetContent<RecentMovementsSheet>(&m_world.window, "recentMovementsSheet");
        QVERIFY(sheet);
        // Four changes so far: tomato and onion from the count, beef from the waste, cola from the
        // adjustment. The unchanged fish sauce leaves no movement.
        QVERIFY(eventually([&] { return sheet->isLoaded() && sheet->rowTexts().size() == 4; }));
        QStringList rows = sheet->rowTexts();
        QCOMPARE(rowsWith(rows, "Cà chua"), 1);
        QCOMPARE(rowsWith(rows, "Hành tây"), 1);
        QCOMPARE(rowsWith(rows, "Nước mắm"), 0);
        QCOMPARE(rowsWith(rows, "Thịt bò"), 1);
        QCOMPARE(rowsWith(rows, "Coca lon"), 1);
        // Opened on top of the recent movements, which stay open, so that both have to follow the
        // next change.
        auto history = startTask(showHistorySheet(&m_world.window, kho, *itemOf(m_cola)));
        auto *product = sheetContent<HistorySheet>(&m_world.window, "historySheet");
        QVERIFY(product);
        QVERIFY(eventually([&] { return product->isLoaded() && product->rowTexts().size() == 1; }));

        // Another device's change shows in both without reopening them.
        auto other = elsewhere();
        QVERIFY(other);
        // One more movement of the cola: the recent list grows from 4 to 5 and the cola's history
        // from 1 to 2.
        QVERIFY(adjustElsewhere(other, m_cola, Decimal(-4)));
        QVERIFY2(eventually([&] { return sheet->rowTexts().size() == 5 && product->rowTexts().size() == 2; }, 20000),
                 qPrintable(sheet->rowTexts().join("\n")));
        saveScreen(&m_world.window, "kho_pro_history_refreshed");
        product->closeSheet();
        QVERIFY(eventually([&] { return history->done; }));
        saveScreen(&m_world.window, "kho_pro_recent_refreshed");

        // The connection drops; two changes land meanwhile; each shows once when it is back.
        QVERIFY(m_world.backend->restart());
        // Points the proxy at the back end's port as it is after the restart, so the device's
        // connections can be made again.
        m_world.proxy->setUpstreamPort(m_world.backend->port());
        auto another = elsewhere();
        QVERIFY(another);
        QVERIFY(adjustElsewhere(another, m_tomato, Decimal(1)));
        QVERIFY(adjustElsewhere(another, m_onion, Decimal(-1)));
        // The two changes landed while the device was cut off, so the sheet has to fetch them
        // after reconnecting: 5 + 2 = 7. The longer limit leaves time for that.
        QVERIFY2(eventually([&] { return sheet->rowTexts().size() == 7; }, 40000), qPrintable(sheet->rowTexts().join("\n")));
        // A row delivered twice could arrive just after the count reached 7, so some time passes
        // before the rows are read again.
        QTest::qWait(600);
        rows = sheet->rowTexts();
        QCOMPARE(rows.size(), 7);
        // Tomato, onion and cola each have two changes and the beef one, which makes up the 7.
        QCOMPARE(rowsWith(rows, "Cà chua"), 2);
        QCOMPARE(rowsWith(rows, "Hành tây"), 2);
        QCOMPARE(rowsWith(rows, "Coca lon"), 2);
        // The table agrees with the sheet, so the 7 rows are 7 stored movements and not repeats
        // hiding a gap.
        QCOMPARE(m_world.scalarInt("SELECT count(*) FROM stock_movements WHERE store_id = $1", {m_world.store.id}), 7);
        sheet->closeSheet();
        QVERIFY(eventually([&] { return recent->done; }));
        // The page goes while the device and its container still exist; cleanupTestCase takes
        // those down.
        delete screen;
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestKhoProKeeperDay)
#include "test_kho_pro_keeper_day.moc"
