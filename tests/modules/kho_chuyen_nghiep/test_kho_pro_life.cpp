// A manager's whole day in the professional stock screens against the local back end: a recipe
// built line by line (wastage, a unit in ml of a product kept in bottles, a semi-finished POS
// product), its card and grade, its detail with servings and profit, two batches planned and
// completed past a shortage, the dashboard and the three report tabs, at 1,000 and 600 px.
// Then the faults: a refused completion and a failed delete say "Lỗi: " and reload, "Hoàn
// thành" twice completes once, a cancel changes nothing else, and pictures from http:// or over
// 5 MiB show the book icon.
#include <QBuffer>
#include <QCalendarWidget>
#include <QPointer>
#include <algorithm>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>

#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_dashboard_screen.h"
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_report_screen.h"
#include "modules/kho_chuyen_nghiep/screens/production_order_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_detail_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_form_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_list_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_picture.h"
#include "core/clock/clock.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/fit_label.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/widgets/press.h"
#include "tests/support/steps/step_chain.h"
#include <QJsonDocument>
#include <QUuid>

using catalogtest::CatalogTestCase;
using catalogtest::eventually;
using catalogtest::openCalendar;
using catalogtest::pickerButton;
using catalogtest::visibleChild;

namespace {

// Each recipe card's entry as the card first shows. The list is drawn again once prices arrive,
// and a card drawn after its entry ended stands still: a slow run may draw twice between two looks.
class FirstCardEntries : public QObject {
public:
    // Entry delay by recipe id, as found at the first showing. Later showings of the same recipe
    // do not overwrite it.
    QHash<QString, std::chrono::milliseconds> delays;

protected:
    // Meant to sit on the application object, where it sees the events of all widgets, so it
    // narrows down to recipe cards being shown. A card without an entry is passed over. Returning
    // false lets each event go on to its widget.
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && o->objectName() == QLatin1String("recipeCard")) {
            const QString id = o->property("recipeId").toString();
            if (const auto entry = lastEntry(static_cast<QWidget *>(o)); entry && !delays.contains(id)) delays.insert(id, entry->delay);
        }
        return false;
    }
};

void choose(QComboBox *box, const QString &text) {
    QVERIFY2(box, "no such picker");
    // A picker fills from a read that may still be on its way.
    QPointer<QComboBox> guard(box);
    // Matches the beginning of the entry only, so a picker may add details after the name. The
    // guard keeps the wait from touching a picker that was deleted meanwhile.
    eventually([&] { return guard && guard->findText(text, Qt::MatchStartsWith) >= 0; });
    QVERIFY2(guard, "the picker was replaced");
    const int i = box->findText(text, Qt::MatchStartsWith);
    QVERIFY2(i >= 0, qPrintable("no entry " + text));
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice, so it is emitted by hand for forms that listen to it.
    box->setCurrentIndex(i);
    emit box->activated(i);
    settlePendingEvents();
}

// Clears the field before typing, since some come prefilled and the new text would be added to the
// old.
void typeInto(QLineEdit *edit, const QString &text) {
    QVERIFY2(edit, "no such field");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    screentest::typeText(edit, text);
    settlePendingEvents();
}

// Finds only visible children and gives null when there is none. Settling first may let a page
// rebuild itself, so a pointer taken before this call may no longer be valid after it.
template <typename T>
T *shown(QWidget *root, const QString &name) {
    settlePendingEvents();
    return visibleChild<T>(root, name);
}

// A missing label yields text with its name in it, so a failed comparison tells which label was
// not there.
QString labelText(QWidget *root, const QString &name) {
    QLabel *l = shown<QLabel>(root, name);
    return l ? l->text() : QStringLiteral("<none: ") + name + u'>';
}

// Serves one fixed answer to every GET on loopback.
class PictureStub {
public:
    // Without a port, listen takes any free one; url() reads it back. The server is the context of
    // the connection handler, so the handler ends with it.
    explicit PictureStub(QByteArray body) : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The request is read and dropped, since the answer does not depend on it.
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                             "\r\nConnection: close\r\n\r\n" + m_body);
                    // Closes only after the pending bytes are written, so even the picture of over
                    // 5 MiB goes out whole.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/p.png").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_body;
};

// A square of one colour, encoded in memory, so the picture tests need no file.
QByteArray pngBytes(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0x5D, 0x20));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

}  // namespace

// Slots run in the order they are declared. The ones from wholeDay to soldDishReachesTheReports
// are chained, since they use its recipe and the stock it left behind. The later ones do not need
// the chain, so they remove the recipes they add and have a changed day read anew.
class TestKhoProLife : public CatalogTestCase {
    Q_OBJECT

    QString m_beef, m_sauce, m_greens, m_broth;

    ProviderContainer &container() { return m_world.device->container(); }
    // First value of the first row as text. The queries cast to text themselves where the exact
    // form matters.
    QString scalar(const QString &sql, const QVariantList &args = {}) { return m_world.db->exec(sql, args).scalar().toString(); }
    QWidget *topPage() {
        settlePendingEvents();
        QWidget *top = nullptr;
        for (QObject *o : m_world.window.children())
            if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible() && !qobject_cast<BottomSheetHost *>(w)) top = w;
        return top;
    }
    // Ends with the window at 600 px, so what follows runs at that width until something resizes
    // it.
    void pictures(QWidget *page, const QString &name) {
        for (int width : {1000, 600}) {
            m_world.window.resize(width, 900);
            page->setGeometry(m_world.window.rect());
            settlePendingEvents();
            saveScreen(&m_world.window, QStringLiteral("kho_pro_%1_%2").arg(name).arg(width));
        }
    }

    // The order screen for today's orders, over the window, once its list is in.
    ProductionOrderScreen *productionScreen() {
        // The new page belongs to the window, but the callers take it into a unique_ptr, and
        // deleting it also detaches it from the window.
        auto *screen = new ProductionOrderScreen(container(), false, &m_world.window);
        screen->setGeometry(m_world.window.rect());
        screen->show();
        // Orders inserted by SQL are unknown to the provider, so its list is dropped and read
        // again. The read may still be running on return, so callers wait for their card.
        container().invalidate(productionOrdersByDateProvider);
        return screen;
    }
    // Inserts a pending order for a recipe that is not deleted and returns its id, or an empty
    // string if there is no recipe.
    QString newOrder(const QString &qty) {
        const QString recipe = scalar("SELECT id::text FROM recipes WHERE store_id = $1 AND NOT is_deleted LIMIT 1", {m_world.store.id});
        if (recipe.isEmpty()) return {};
        // The day is taken in the shop's time zone, not in UTC: at 18:00 UTC it is already 01:00
        // of the next day there, and an order dated by UTC would miss the page's list for today.
        return scalar("INSERT INTO production_orders (store_id, recipe_id, recipe_name, quantity, status, scheduled_date) "
                      "VALUES ($1, $2, 'Nước dùng phở', $3::numeric, 'pending', (now() AT TIME ZONE 'Asia/Ho_Chi_Minh')::date) "
                      "RETURNING id::text",
                      {m_world.store.id, recipe, qty});
    }
    // Looks only at visible cards, since a replaced one may linger hidden until it is deleted.
    QWidget *cardOf(QWidget *screen, const QString &order) {
        settlePendingEvents();
        for (QWidget *c : screen->findChildren<QWidget *>("productionCard"))
            if (c->isVisible() && c->property("orderId").toString() == order) return c;
        return nullptr;
    }
    // A card's button looked up afresh, or none while the card is being replaced.
    QPushButton *buttonOf(QWidget *screen, const QString &order, const char *name) {
        QWidget *card = cardOf(screen, order);
        return card ? card->findChild<QPushButton *>(name) : nullptr;
    }
    // All stock of the store in one string. Sorting by name makes two snapshots comparable as
    // plain text.
    QString stockSnapshot() {
        return scalar("SELECT string_agg(name || '=' || stock_qty::text, ',' ORDER BY name) FROM products WHERE store_id = $1",
                      {m_world.store.id});
    }
    // Clears the message so that the next test's wait for one cannot be met by this one.
    void closeSnack() {
        if (SnackBar *bar = SnackBar::current(&m_world.window)) bar->close();
        settlePendingEvents();
    }

protected:
    void prepare() override {
        // 0.3 kg is enough for one batch at 0.25 kg but not for two, and the minimum of 1 puts it
        // among the low stock from the start.
        m_beef = m_world.insertProduct("Thịt bò", "unit, stock_qty, cost_price, product_type, min_stock",
                                       "'kg', 0.3, 200000, 'ingredient', 1");
        // Kept in bottles but used in ml: 750 ml to the bottle of 45,000, so 1 ml costs 60.
        m_sauce = m_world.insertProduct("Nước mắm", "unit, stock_qty, cost_price, product_type, conversion_rate, conversion_unit",
                                        "'chai', 3, 45000, 'ingredient', 750, 'ml'");
        m_greens = m_world.insertProduct("Rau muống", "unit, stock_qty, cost_price, product_type", "'kg', 5, 20000, 'ingredient'");
        // What the recipe produces: no stock yet, and the selling price of 150,000 that the margin
        // is worked out against.
        m_broth = m_world.insertProduct("Nước dùng bò", "unit, stock_qty, sell_price, product_type",
                                        "'lít', 0, 150000, 'semi_finished'");
    }

private slots:
    void wholeDay() {
        // Starts the chain. The steps after it rely on the recipe saved and the batches completed
        // here.
        FIRST_STEP(m_steps);
        m_world.window.resize(1000, 900);
        auto *list = new RecipeListScreen(container(), &m_world.window);
        list->setGeometry(m_world.window.rect());
        list->show();
        // The store has no recipe yet, so the empty notice tells that the first read has ended.
        QVERIFY(eventually([&] { return shown<QWidget>(list, "recipeEmpty") != nullptr; }));
        PRESS(shown<QPushButton>(list, "createRecipeButton"));
        RecipeFormScreen *form = m_world.window.findChild<RecipeFormScreen *>();
        QVERIFY(form);
        QVERIFY(eventually([&] { return shown<QPushButton>(form, "addLineButton") != nullptr; }));
        // A form without a name and lines cannot be saved yet.
        QVERIFY(!shown<QPushButton>(form, "saveRecipeButton")->isEnabled());
        typeInto(shown<QLineEdit>(form, "recipeName"), "Nước dùng phở");
        choose(shown<QComboBox>(form, "recipeCategory"), "Món chính");
        choose(shown<QComboBox>(form, "servingUnit"), "lít");
        // The picker appears only once the products have been read.
        QVERIFY(eventually([&] { return shown<QComboBox>(form, "posProductPicker") != nullptr; }));
        choose(shown<QComboBox>(form, "posProductPicker"), "Nước dùng bò");
        // One batch makes 1 lít: the serving count is left as it was and only the unit was chosen.
        QCOMPARE(labelText(form, "productionNote"), QString("Hoàn thành lệnh sản xuất 1 mẻ → nhập 1 lít \"Nước dùng bò\" vào kho."));
        for (int i = 0; i < 3; ++i) PRESS(shown<QPushButton>(form, "addLineButton"));
        // The cards are drawn again once the ingredient list arrives, so they are looked up after it has.
        QVERIFY(eventually([&] {
            // Counts the visible cards whose picker already offers the beef. All three have to, or
            // the cards collected below might still be replaced.
            int filled = 0;
            for (IngLineCard *c : form->findChildren<IngLineCard *>()) {
                auto *picker = c->findChild<QComboBox *>("ingredientPicker");
                filled += c->isVisible() && picker && picker->findText("Thịt bò", Qt::MatchStartsWith) >= 0;
            }
            return filled == 3;
        }));
        QList<IngLineCard *> cards;
        settlePendingEvents();
        for (IngLineCard *c : form->findChildren<IngLineCard *>())
            if (c->isVisible()) cards << c;
        QCOMPARE(cards.size(), 3);
        choose(cards[0]->findChild<QComboBox *>("ingredientPicker"), "Thịt bò");
        // A picked product brings its own unit, which is then changed to gram.
        QCOMPARE(cards[0]->findChild<QComboBox *>("lineUnit")->currentText(), QString("kg"));
        choose(cards[0]->findChild<QComboBox *>("lineUnit"), "gram");
        typeInto(cards[0]->findChild<QLineEdit *>("lineQuantity"), "200");
        typeInto(cards[0]->findChild<QLineEdit *>("lineWaste"), "20");
        // The 200 g are what goes into the pot. With 20 % lost, 200 / 0.8 = 250 g have to be taken
        // from stock.
        QCOMPARE(cards[0]->findChild<QLabel *>("wasteHint")->text(), QString("Lấy 250 gram từ kho"));
        choose(cards[1]->findChild<QComboBox *>("ingredientPicker"), "Nước mắm");
        // This product has a conversion unit, so the line starts in ml and not in bottles.
        QCOMPARE(cards[1]->findChild<QComboBox *>("lineUnit")->currentText(), QString("ml"));
        typeInto(cards[1]->findChild<QLineEdit *>("lineQuantity"), "30");
        choose(cards[2]->findChild<QComboBox *>("ingredientPicker"), "Rau muống");
        choose(cards[2]->findChild<QComboBox *>("lineUnit"), "gram");
        typeInto(cards[2]->findChild<QLineEdit *>("lineQuantity"), "100");
        // The cost counts what is taken, not what is used: 0.25 kg at 200,000 is 50,000.
        QCOMPARE(cards[0]->findChild<QLabel *>("lineCostChip")->text(), QString("= 50.000 đ"));
        // Beef 50,000, sauce 30 ml at 60 is 1,800, greens 0.1 kg at 20,000 is 2,000: together
        // 53,800.
        QCOMPARE(labelText(form, "formTotal"), QString("53.800 đ"));
        QCOMPARE(labelText(form, "linesTitle"), QString("🥚 Định lượng nguyên liệu  (3)"));
        pictures(form, "recipe_form");
        QVERIFY(shown<QPushButton>(form, "saveRecipeButton")->isEnabled());
        QPointer<RecipeFormScreen> formAlive(form);
        // Created right before the press, so that only the haptics of saving are compared.
        catalogtest::RecordingHaptics haptics;
        PRESS(shown<QPushButton>(form, "saveRecipeButton"));
        // The form deletes itself after a successful save; the pointer turning null is the sign
        // that it is through.
        QVERIFY(eventually([&] { return formAlive.isNull(); }));
        // A medium tap on the press, a heavy one once the recipe is saved.
        QCOMPARE(haptics.kinds, QList<HapticFeedback>({HapticFeedback::MediumImpact, HapticFeedback::HeavyImpact}));
        QCOMPARE(scalar("SELECT count(*)::text FROM recipes WHERE store_id = $1", {m_world.store.id}), QString("1"));
        QCOMPARE(scalar("SELECT count(*)::text FROM recipe_ingredients ri JOIN recipes r ON r.id = ri.recipe_id WHERE r.store_id = $1",
                        {m_world.store.id}),
                 QString("3"));
        // The table holds the share that is left, not the share lost: 20 % waste becomes 0.80.
        QCOMPARE(scalar("SELECT round(yield_factor, 2)::text FROM recipe_ingredients WHERE ingredient_id = $1", {m_beef}),
                 QString("0.80"));

        // The card: 53,800 against 150,000 is 64 % profit, green.
        QVERIFY(eventually([&] { return shown<QWidget>(list, "recipeCard") && shown<QLabel>(list, "marginBadge"); }));
        QCOMPARE(labelText(list, "marginBadge"), QString("64% lãi"));
        QVERIFY(shown<QLabel>(list, "marginBadge")->styleSheet().contains("#059669"));
        QCOMPARE(labelText(list, "recipeCost"), QString("53.800 đ"));
        pictures(list, "recipe_list");

        // The detail: 0.3 kg of beef covers one batch of 0.25 kg.
        PRESS(shown<QWidget>(list, "recipeCard"));
        RecipeDetailScreen *detail = m_world.window.findChild<RecipeDetailScreen *>();
        QVERIFY(detail);
        // The servings label holds "..." until the stock behind it has been worked out.
        QVERIFY(eventually([&] { return labelText(detail, "detailServings") != "..."; }));
        // The scarcest ingredient decides. Beef gives 0.3 / 0.25 = 1.2, rounded down to 1; sauce
        // would do for 2,250 / 30 = 75 and greens for 5 / 0.1 = 50.
        QCOMPARE(labelText(detail, "detailServings"), QString("1 lít"));
        QCOMPARE(labelText(detail, "profitRating"), QString("✦ Xuất sắc"));
        // 53,800 / 150,000 is 35.87 %, and the margin below is the rest, 64.13 %. Both are shown
        // to one decimal with a comma, whereas the card rounds the margin to a whole 64.
        QCOMPARE(labelText(detail, "foodCostRatio"), QString("35,9%"));
        QCOMPARE(labelText(detail, "marginLabel"), QString("Biên lãi: 64,1%"));
        // Three lines, two thin rules between them; each profit figure shrinks to its column.
        QCOMPARE(detail->findChildren<QFrame *>("ingredientRule").size(), 2);
        const QList<QLabel *> stats = detail->findChildren<QLabel *>("profitStat");
        QCOMPARE(stats.size(), 3);
        for (QLabel *stat : stats) QVERIFY(qobject_cast<FitLabel *>(stat));
        pictures(detail, "recipe_detail");
        QPointer<RecipeDetailScreen> detailAlive(detail);
        PRESS(shown<QToolButton>(detail, "backButton"));
        QVERIFY(eventually([&] { return detailAlive.isNull(); }));

        // Two batches for today, short of beef.
        auto *production = new ProductionOrderScreen(container(), false, &m_world.window);
        production->setGeometry(m_world.window.rect());
        production->show();
        // Hidden and not deleted; the pages of this test are all deleted together at its end.
        list->hide();
        QVERIFY(eventually([&] { return shown<QLabel>(production, "productionEmpty") != nullptr; }));
        QVERIFY(labelText(production, "productionDay").startsWith("Hôm nay, "));
        // The sheet offers the recipes of this provider, so it is opened only after they have been
        // read.
        QVERIFY(eventually([&] { return container().read(recipesProvider).hasValue(); }));
        if (SnackBar *bar = SnackBar::current(&m_world.window)) bar->close();  // the save's message, gone by now
        settlePendingEvents();
        PRESS(shown<QPushButton>(production, "createProductionButton"));
        auto *sheet = catalogtest::openSheet<CreateProductionSheet>(&m_world.window, "createProductionSheet");
        QVERIFY(sheet);
        // No recipe is picked yet, so there is nothing to submit.
        QVERIFY(!shown<QPushButton>(sheet, "submitProductionButton")->isEnabled());
        choose(shown<QComboBox>(sheet, "recipePicker"), "Nước dùng phở");
        typeInto(shown<QLineEdit>(sheet, "quantityField"), "2");
        QVERIFY(eventually([&] { return shown<QLabel>(sheet, "shortageLines") != nullptr; }));
        // Two batches need 0.5 kg and 0.3 kg is there. The 0.2 kg missing is printed as a whole
        // number, hence the 0.
        QCOMPARE(labelText(sheet, "shortageLines"), QString("• Thịt bò: thiếu 0 kg"));
        // Two batches at 53,800.
        QCOMPARE(labelText(sheet, "costEstimate"), QString("Tổng giá vốn ước tính: 107.600 đ"));
        QCOMPARE(labelText(sheet, "quantityUnit"), QString("lít"));
        saveScreen(&m_world.window, "kho_pro_production_sheet");
        PRESS(shown<QPushButton>(sheet, "submitProductionButton"));
        QVERIFY(eventually([&] { return shown<QWidget>(production, "productionCard") != nullptr; }));
        QCOMPARE(labelText(production, "productionBadge"), QString("⏳ Chờ"));
        // Moves the order from waiting to in progress; the next press completes it.
        PRESS(shown<QPushButton>(production, "startOrderButton"));
        QVERIFY(eventually([&] { return labelText(production, "productionBadge") == "⚡ Đang làm"; }));
        PRESS(shown<QPushButton>(production, "completeOrderButton"));
        // Completing with too little stock asks first. Saying yes goes ahead in spite of the
        // shortage.
        QVERIFY(eventually([&] { return catalogtest::openSheet<QWidget>(&m_world.window, "shortageDialog") != nullptr; }));
        QWidget *dialog = catalogtest::openSheet<QWidget>(&m_world.window, "shortageDialog");
        saveScreen(&m_world.window, "kho_pro_shortage_dialog");
        PRESS(shown<QPushButton>(dialog, "shortageDialogYes"));
        QVERIFY(eventually([&] { return labelText(production, "productionBadge") == "✓ Hoàn thành"; }));
        QVERIFY(SnackBar::current(&m_world.window));
        QCOMPARE(SnackBar::current(&m_world.window)->text(), QString("Đã nhập 2 lít Nước dùng bò vào kho"));
        // Two batches of 1 lít each went into the empty stock.
        QCOMPARE(scalar("SELECT stock_qty::numeric(12,3)::text FROM products WHERE id = $1", {m_broth}), QString("2.000"));
        // Stock may fall below zero: 0.3 − 2 × 0.25 = −0.2.
        QCOMPARE(scalar("SELECT stock_qty::numeric(12,3)::text FROM products WHERE id = $1", {m_beef}), QString("-0.200"));
        pictures(production, "production");

        // The dashboard: one order today, done; beef below its minimum.
        auto *dashboard = new KhoProDashboardScreen(container(), &m_world.window);
        dashboard->setGeometry(m_world.window.rect());
        dashboard->show();
        production->hide();
        QVERIFY(eventually([&] { return shown<QWidget>(dashboard, "productionTile") != nullptr; }));
        QCOMPARE(labelText(dashboard, "productionTileBadge"), QString("Xong ✓"));
        // The day's only order is done, so none is left waiting.
        QCOMPARE(shown<QWidget>(dashboard, "kpiToday")->findChild<QLabel *>("kpiSub")->text(), QString("0 chờ"));
        QVERIFY(eventually([&] { return shown<QLabel>(dashboard, "lowSectionTitle") != nullptr; }));
        // Only the beef is low: −0.2 against its minimum of 1. The other products were inserted
        // without a minimum.
        QCOMPARE(labelText(dashboard, "lowSectionTitle"), QString("Cần nhập hàng (1)"));
        // Icons, not emoji: the factory machine of an order and of its section, the warning of low stock.
        const auto iconOf = [](QWidget *w) { return w->findChild<QLabel *>("iconSquare")->property("iconName").toString(); };
        QCOMPARE(iconOf(shown<QWidget>(dashboard, "productionTile")), QString("precision_manufacturing"));
        {
            // The icon has to agree with the tile's own wording, so the expected one is chosen by
            // whether the tile says "Hết".
            QWidget *low = shown<QWidget>(dashboard, "lowStockTile");
            bool out = false;
            for (QLabel *l : low->findChildren<QLabel *>()) out = out || l->text() == "Hết";
            QCOMPARE(iconOf(low), out ? QString("remove_shopping_cart") : QString("warning_amber"));
        }
        QCOMPARE(iconOf(shown<QWidget>(dashboard, "kpiRecipes")), QString("menu_book"));
        // A rebuilt page leaves no card of an earlier build behind.
        int counters = 0;
        // Counts visible cards only, as one from an earlier build may still exist while it waits
        // to be deleted.
        for (QWidget *w : dashboard->findChildren<QWidget *>("kpiLow")) counters += w->isVisible();
        QCOMPARE(counters, 1);
        pictures(dashboard, "dashboard");

        // The reports: the day's production use, apart from sales.
        auto *reports = new KhoProReportScreen(container(), &m_world.window);
        reports->setGeometry(m_world.window.rect());
        reports->show();
        dashboard->hide();
        QVERIFY(eventually([&] { return shown<QLabel>(reports, "foodCostAverage") != nullptr; }));
        // A dash, because nothing has been sold yet; what the two batches used does not count as
        // food cost.
        QCOMPARE(labelText(reports, "foodCostAverage"), QString("—"));
        pictures(reports, "report_food_cost");
        auto *tabs = shown<QTabBar>(reports, "reportTabs");
        tabs->setCurrentIndex(1);
        QVERIFY(eventually([&] { return shown<QWidget>(reports, "consumptionRow") != nullptr; }));
        // One row for each ingredient of the recipe: beef, sauce and greens.
        QCOMPARE(reports->findChildren<QWidget *>("consumptionRow").size(), 3);
        pictures(reports, "report_consumption");
        tabs->setCurrentIndex(2);
        QVERIFY(eventually([&] { return shown<QWidget>(reports, "reportOrderCard") != nullptr; }));
        pictures(reports, "report_production");
        // The pages read from the container, so they are deleted here while it still exists.
        for (QWidget *w : QList<QWidget *>{list, production, dashboard, reports}) delete w;
    }

    // The server refuses to complete an order cancelled elsewhere: "Lỗi: " and its reason, and
    // the list reloads to show it cancelled.
    void refusedCompletionSaysErrorAndReloads() {
        // newOrder needs the recipe that wholeDay saved.
        STEP_AFTER(m_steps, wholeDay);
        const QString order = newOrder("1");
        QVERIFY(!order.isEmpty());
        std::unique_ptr<ProductionOrderScreen> screen(productionScreen());
        QVERIFY(eventually([&] { return cardOf(screen.get(), order) != nullptr; }));
        // Changed by SQL once the card is on screen, so the page still offers to complete an order
        // that is already cancelled.
        m_world.db->exec("UPDATE production_orders SET status = 'cancelled' WHERE id = $1", {order});
        PRESS(buttonOf(screen.get(), order, "completeOrderButton"));
        // Whether the shortage question comes up is left open here: it is answered if it shows
        // within 3 seconds and otherwise passed over.
        if (eventually([&] { return catalogtest::openSheet<QWidget>(&m_world.window, "shortageDialog") != nullptr; }, 3000))
            PRESS(catalogtest::openSheet<QWidget>(&m_world.window, "shortageDialog")->findChild<QPushButton *>("shortageDialogYes"));
        // The text is looked for by its prefix, as the reason after it comes from the server.
        QVERIFY(eventually([&] { return SnackBar::current(&m_world.window) && SnackBar::current(&m_world.window)->text().startsWith("Lỗi: "); }));
        // The page was never told of the cancellation, so this badge can only come from reading
        // the list again.
        QVERIFY(eventually([&] {
            QWidget *c = cardOf(screen.get(), order);
            return c && c->findChild<QLabel *>("productionBadge")->text() == "✕ Đã hủy";
        }));
        closeSnack();
    }

    // Two taps on "Hoàn thành": the card holds its buttons while the first runs, so one
    // completion books the output once.
    void completionTappedTwiceCompletesOnce() {
        STEP_AFTER(m_steps, refusedCompletionSaysErrorAndReloads);
        const QString order = newOrder("1");
        QVERIFY(!order.isEmpty());
        // Read now and not assumed, so the check does not depend on how many batches earlier steps
        // completed.
        const double before = scalar("SELECT stock_qty::text FROM products WHERE id = $1", {m_broth}).toDouble();
        std::unique_ptr<ProductionOrderScreen> screen(productionScreen());
        QVERIFY(eventually([&] { return cardOf(screen.get(), order) != nullptr; }));
        QPushButton *complete = buttonOf(screen.get(), order, "completeOrderButton");
        QVERIFY(complete);
        // Clicked directly, with the second click right behind it, before the first has been
        // carried through.
        QTest::mouseClick(complete, Qt::LeftButton);
        settlePendingEvents();
        // The first click may have replaced the card, so the button is looked up again. If there
        // is none, there is nothing to press twice.
        if (QWidget *card = cardOf(screen.get(), order))
            if (QPushButton *again = card->findChild<QPushButton *>("completeOrderButton")) {
                QVERIFY(!again->isEnabled());
                QTest::mouseClick(again, Qt::LeftButton);
            }
        QVERIFY(eventually([&] { return catalogtest::openSheet<QWidget>(&m_world.window, "shortageDialog") != nullptr; }));
        // A second completion under way would have opened a second dialog.
        QCOMPARE(BottomSheetHost::openHosts(&m_world.window).size(), 1);
        PRESS(catalogtest::openSheet<QWidget>(&m_world.window, "shortageDialog")->findChild<QPushButton *>("shortageDialogYes"));
        QVERIFY(eventually([&] { return scalar("SELECT status FROM production_orders WHERE id = $1", {order}) == "done"; }));
        // Once the order is done, its card no longer offers to complete it.
        QVERIFY(eventually([&] {
            // One look: each look settles events, which may replace the card.
            QWidget *card = cardOf(screen.get(), order);
            return card && !card->findChild<QPushButton *>("completeOrderButton");
        }));
        // One batch adds 1 lít; a completion booked twice would add 2.
        QCOMPARE(scalar("SELECT stock_qty::text FROM products WHERE id = $1", {m_broth}).toDouble(), before + 1);
        // One log row for each of the three ingredients; a second completion would have made it 6.
        QCOMPARE(scalar("SELECT count(*)::text FROM production_logs WHERE production_order_id = $1", {order}), QString("3"));
        closeSnack();
    }

    // A cancelled order is marked cancelled and nothing else changes.
    void cancelChangesNothingElse() {
        STEP_AFTER(m_steps, completionTappedTwiceCompletesOnce);
        // Three batches, so that any wrong booking of stock would show clearly in the snapshot.
        const QString order = newOrder("3");
        QVERIFY(!order.isEmpty());
        // Taken after the order was inserted and before it is cancelled, so a difference can only
        // come from the cancel.
        const QString stock = stockSnapshot();
        const QString logs = scalar("SELECT count(*)::text FROM production_logs WHERE store_id = $1", {m_world.store.id});
        std::unique_ptr<ProductionOrderScreen> screen(productionScreen());
        QVERIFY(eventually([&] { return cardOf(screen.get(), order) != nullptr; }));
        PRESS(buttonOf(screen.get(), order, "cancelOrderButton"));
        QVERIFY(eventually([&] { return catalogtest::openSheet<QWidget>(&m_world.window, "cancelOrderDialog") != nullptr; }));
        PRESS(catalogtest::openSheet<QWidget>(&m_world.window, "cancelOrderDialog")->findChild<QPushButton *>("cancelOrderDialogYes"));
        // Waits for the stored status first; the stock and the logs are compared only after the
        // cancel has taken effect.
        QVERIFY(eventually([&] { return scalar("SELECT status FROM production_orders WHERE id = $1", {order}) == "cancelled"; }));
        QVERIFY(eventually([&] { return SnackBar::current(&m_world.window) != nullptr; }));
        QCOMPARE(SnackBar::current(&m_world.window)->text(), QString("Đã hủy lệnh \"Nước dùng phở\""));
        QCOMPARE(stockSnapshot(), stock);
        QCOMPARE(scalar("SELECT count(*)::text FROM production_logs WHERE store_id = $1", {m_world.store.id}), logs);
        closeSnack();
    }

    // A delete the back end refuses: "Lỗi: " and the list read again, the recipe still there.
    void failedDeleteSaysErrorAndReloads() {
        STEP_AFTER(m_steps, cancelChangesNothingElse);
        // Makes the delete fail on the server itself. This is an ordinary function despite its
        // name, so it has to be dropped by hand further down.
        m_world.db->exec("CREATE OR REPLACE FUNCTION pg_temp_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$ BEGIN RAISE EXCEPTION 'không cho xoá'; END $$");
        // Deleting a recipe is an update that sets is_deleted, hence a trigger on UPDATE. The WHEN
        // condition leaves other updates alone.
        m_world.db->exec("CREATE TRIGGER refuse_recipe_delete BEFORE UPDATE ON recipes FOR EACH ROW "
                         "WHEN (NEW.is_deleted) EXECUTE FUNCTION pg_temp_refuse()");
        std::unique_ptr<RecipeListScreen> list(new RecipeListScreen(container(), &m_world.window));
        list->setGeometry(m_world.window.rect());
        list->show();
        // Makes the page read the list from the server instead of showing one kept from an earlier
        // step.
        container().invalidate(recipesProvider);
        QVERIFY(eventually([&] { return shown<QWidget>(list.get(), "recipeCard") != nullptr; }));
        PRESS(shown<QToolButton>(list.get(), "recipeMenuButton"));
        QMenu *menu = nullptr;
        // The menu is created by the press, so the lambda looks for it and keeps it once it is
        // there.
        QVERIFY(eventually([&] { return (menu = list->findChild<QMenu *>("recipeMenu")) != nullptr; }));
        // The second entry of the menu is the one that deletes; it opens the dialog awaited next.
        menu->actions().at(1)->trigger();
        QVERIFY(eventually([&] { return catalogtest::openSheet<QWidget>(&m_world.window, "deleteRecipeDialog") != nullptr; }));
        PRESS(catalogtest::openSheet<QWidget>(&m_world.window, "deleteRecipeDialog")->findChild<QPushButton *>("deleteRecipeDialogYes"));
        QVERIFY(eventually([&] { return SnackBar::current(&m_world.window) && SnackBar::current(&m_world.window)->text().startsWith("Lỗi: "); }));
        QVERIFY(eventually([&] { return shown<QWidget>(list.get(), "recipeCard") != nullptr; }));
        // The trigger has to go before its function, because PostgreSQL does not drop a function
        // that a trigger still depends on.
        m_world.db->exec("DROP TRIGGER refuse_recipe_delete ON recipes");
        m_world.db->exec("DROP FUNCTION pg_temp_refuse()");
        // The recipe is still there and not marked deleted, so the refusal held.
        QCOMPARE(scalar("SELECT count(*)::text FROM recipes WHERE store_id = $1 AND NOT is_deleted", {m_world.store.id}), QString("1"));
        closeSnack();
    }

    // A linked dish sold at the counter: its ingredients' use reaches "Food Cost" at today's
    // costs and "Tiêu thụ" under "Dùng khi bán".
    void soldDishReachesTheReports() {
        STEP_AFTER(m_steps, failedDeleteSaysErrorAndReloads);
        // The broth is the product linked to the recipe, and the expected price equals its selling
        // price.
        const QJsonArray lines{QJsonObject{{"product_id", m_broth}, {"quantity", 1}, {"expected_unit_price", 150000}}};
        // Sold by the server's own sale function, as a signed-in member of the store and not as
        // the test's database user. A fresh key on each run keeps the sale from being taken for a
        // repeat.
        const PgResult sold = m_world.db->execAs(
            "authenticated", PgClaims::store(m_world.owner.account.id, m_world.store.id),
            "SELECT public.complete_pos_sale_v1(p_store_id => $1::uuid, p_idempotency_key => $2, p_lines => $3::jsonb, "
            "p_payment_method => 'cash', p_customer_id => NULL, p_discount => 0, p_loyalty_pts_used => 0, p_note => NULL, "
            "p_coupon_code => NULL, p_source_type => 'pos', p_source_id => NULL, p_expected_total => NULL, "
            "p_kitchen_session_ids => '[]'::jsonb)",
            {m_world.store.id, QUuid::createUuid().toString(QUuid::WithoutBraces),
             QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact))});
        QVERIFY2(sold.ok, qPrintable(sold.error));
        // A single sale of the linked dish takes the three ingredients of its recipe from stock,
        // one movement each.
        QCOMPARE(scalar("SELECT count(*)::text FROM stock_movements WHERE store_id = $1 AND reason = 'recipe_usage'", {m_world.store.id}),
                 QString("3"));
        std::unique_ptr<KhoProReportScreen> reports(new KhoProReportScreen(container(), &m_world.window));
        reports->setGeometry(m_world.window.rect());
        reports->show();
        QVERIFY(eventually([&] { return shown<QLabel>(reports.get(), "foodCostTotal") != nullptr; }));
        // One dish sold, at the cost of one batch, so the total and the average are the same
        // figure.
        QCOMPARE(labelText(reports.get(), "foodCostTotal"), QString("53.800 đ"));
        QCOMPARE(labelText(reports.get(), "foodCostAverage"), QString("53.800 đ"));
        saveScreen(&m_world.window, "kho_pro_report_sold");
        shown<QTabBar>(reports.get(), "reportTabs")->setCurrentIndex(1);
        QVERIFY(eventually([&] { return shown<QWidget>(reports.get(), "consumptionRow") != nullptr; }));
        QStringList texts;
        // Gathers the visible text only, so labels on the other tabs do not count.
        for (QLabel *l : reports->findChildren<QLabel *>())
            if (l->isVisible()) texts << l->text();
        // Use by sales and use by production have to appear under headings of their own.
        QVERIFY(texts.contains("Dùng khi bán"));
        QVERIFY(texts.contains("Dùng cho lệnh sản xuất"));
        // The beef of the one dish sold: 0.25 kg at 200,000. Use by production is not mixed into
        // this amount.
        QVERIFY(texts.contains("50.000 đ"));
    }

    // Pictures only from https or this machine, at most 5 MiB, decoded.
    void picturesFromAllowedPlaces_data() {
        // The kind selects what the stub serves or which address is used; shows tells whether a
        // picture should appear.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shows");
        QTest::newRow("small loopback picture") << 0 << true;
        QTest::newRow("over 5 MiB") << 1 << false;
        QTest::newRow("not a picture") << 2 << false;
        QTest::newRow("plain http outside") << 3 << false;
    }
    void picturesFromAllowedPlaces() {
        QFETCH(int, kind);
        QFETCH(bool, shows);
        QByteArray body = pngBytes(32);
        // The picture in front stays valid and only padding follows, so what differs from the
        // first case is the size: more than 5 MiB.
        if (kind == 1) body.append(QByteArray(5 * 1024 * 1024 + 1, '\0'));
        if (kind == 2) body = QByteArray("<html>nope</html>");
        PictureStub stub(body);
        // Neither https nor this machine. The stub's own address is plain http too, but on
        // loopback.
        const QString url = kind == 3 ? QStringLiteral("http://example.com/p.png") : stub.url();
        RecipePicture picture(40, {});
        bool settled = false;
        // Connected before load, so the signal is not missed even if an address is turned down at
        // once.
        connect(&picture, &RecipePicture::settled, this, [&] { settled = true; });
        picture.load(recipePictureHttp(), url);
        QVERIFY(eventually([&] { return settled; }));
        QCOMPARE(picture.showsPicture(), shows);
        // The text holds the icon, so it is empty exactly when a picture is shown.
        QCOMPARE(picture.text().isEmpty(), shows);
    }

    // A name of blanks with one line: "LƯU" shows and saves it, the footer button stays off.
    void blankNameSavesThroughTheBarAction() {
        m_world.window.resize(1000, 900);
        // The form is deleted by this test itself at the end; the pointer would turn null if it
        // went earlier.
        QPointer<RecipeFormScreen> form(new RecipeFormScreen(container(), std::nullopt, &m_world.window));
        form->setGeometry(m_world.window.rect());
        form->show();
        QVERIFY(eventually([&] { return shown<QPushButton>(form.data(), "addLineButton") != nullptr; }));
        QVERIFY(!shown<QPushButton>(form.data(), "saveAction"));
        // Blanks alone do not bring up the action, because there is still no line.
        typeInto(shown<QLineEdit>(form.data(), "recipeName"), "   ");
        QVERIFY(!shown<QPushButton>(form.data(), "saveAction"));
        PRESS(shown<QPushButton>(form.data(), "addLineButton"));
        // A new stock list rebuilds the line cards (the line itself stays): found afresh each step.
        const auto visibleLine = [&]() -> IngLineCard * {
            settlePendingEvents();
            for (IngLineCard *c : form->findChildren<IngLineCard *>())
                if (c->isVisible()) return c;
            return nullptr;
        };
        // The stock list the picker offers may come after the line: its card is rebuilt then.
        QVERIFY(eventually([&] {
            IngLineCard *c = visibleLine();
            auto *picker = c ? c->findChild<QComboBox *>("ingredientPicker") : nullptr;
            return picker && picker->findText("Rau muống", Qt::MatchStartsWith) >= 0;
        }));
        // Each step asks for the visible line again, since the card used a moment before may have
        // been replaced.
        choose(visibleLine()->findChild<QComboBox *>("ingredientPicker"), "Rau muống");
        typeInto(visibleLine()->findChild<QLineEdit *>("lineQuantity"), "100");
        QPushButton *bar = shown<QPushButton>(form.data(), "saveAction");
        QVERIFY(bar && bar->isEnabled());
        QCOMPARE(bar->text(), QString("LƯU"));
        // The two buttons follow different rules: the footer wants a name that is more than
        // blanks, the bar accepts this one.
        QVERIFY(!shown<QPushButton>(form.data(), "saveRecipeButton")->isEnabled());
        saveScreen(&m_world.window, "kho_pro_recipe_blank_name");
        // The blanks are trimmed on saving, so the recipe is stored under an empty name. Counting
        // before and after singles out the new one.
        const QString before = scalar("SELECT count(*)::text FROM recipes WHERE store_id = $1 AND name = ''", {m_world.store.id});
        bool closed = false;
        connect(form, &RecipeFormScreen::closed, this, [&] { closed = true; });
        PRESS(bar);
        QVERIFY(eventually([&] { return closed; }));
        QCOMPARE(scalar("SELECT count(*)::text FROM recipes WHERE store_id = $1 AND name = ''", {m_world.store.id}),
                 QString::number(before.toInt() + 1));
        // The recipe was saved with its one line. Since each nameless recipe counted here has one
        // line, the same number is expected as for the recipes.
        QCOMPARE(scalar("SELECT count(*)::text FROM recipe_ingredients ri JOIN recipes r ON r.id = ri.recipe_id "
                        "WHERE r.store_id = $1 AND r.name = ''",
                        {m_world.store.id}),
                 QString::number(before.toInt() + 1));
        closeSnack();
        // Closed from inside its own save: it goes once that has unwound.
        form->deleteLater();
        // Removes the nameless recipe and has the list read again, so the later tests do not meet
        // it.
        m_world.db->exec("DELETE FROM recipes WHERE store_id = $1 AND name = ''", {m_world.store.id});
        container().invalidate(recipesProvider);
    }

    // The report's "Từ" and "Đến" open the date picker on their bound, between a year ago and
    // today: "Hủy" keeps the range, a picked day becomes that bound's midnight and clears the
    // quick chips, and a "Từ" after "Đến" is taken as it is. The production page picks its day
    // between 90 days back and 30 ahead.
    void reportAndProductionDatePickers() {
        // Fixes the present at 10:00 on 16 December 2026, since the expected dates below depend on
        // it. Declared first, it is released only after the pages of this test.
        ScopedTestClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 0)).toUTC());
        m_world.window.resize(1000, 900);
        std::unique_ptr<KhoProReportScreen> reports(new KhoProReportScreen(container(), &m_world.window));
        reports->setGeometry(m_world.window.rect());
        reports->show();
        QPushButton *from = shown<QPushButton>(reports.get(), "fromChip");
        QPushButton *to = shown<QPushButton>(reports.get(), "toChip");
        QVERIFY(from && to);
        // Opens on the last seven days: 16 − 7 = 9.
        QCOMPARE(from->text(), QString("Từ 9/12"));
        QCOMPARE(to->text(), QString("Đến 16/12"));
        QCOMPARE(reports->currentRange().quickDays, std::optional<int>(7));

        // One round with the picker: which chip is pressed, the day it must open on, the day
        // picked and the chip's text afterwards.
        struct Pick {
            const char *name;
            bool fromChip;
            QDate opensOn;
            QDate picked;  // invalid: "Hủy"
            QString chip;
        };
        // The rounds build on each other. The last one opens on 1 December because the second set
        // it, and it passes the "Đến" that the third moved to the 10th.
        const Pick picks[] = {
            {"cancelled", true, QDate(2026, 12, 9), QDate(), "Từ 9/12"},
            {"from", true, QDate(2026, 12, 9), QDate(2026, 12, 1), "Từ 1/12"},
            {"to", false, QDate(2026, 12, 16), QDate(2026, 12, 10), "Đến 10/12"},
            {"from after to", true, QDate(2026, 12, 1), QDate(2026, 12, 14), "Từ 14/12"},
        };
        for (const Pick &pick : picks) {
            // Kept for comparison: a cancel has to leave the whole range alone, and a pick the
            // other bound.
            const kho_pro::ReportRange before = reports->currentRange();
            PRESS(pick.fromChip ? from : to);
            QCalendarWidget *calendar = nullptr;
            QVERIFY2(eventually([&] { return (calendar = openCalendar(&m_world.window)) != nullptr; }), pick.name);
            // Exactly one year before the fixed day; the latest day allowed is that day itself.
            QCOMPARE(calendar->minimumDate(), QDate(2025, 12, 16));
            QCOMPARE(calendar->maximumDate(), QDate(2026, 12, 16));
            QCOMPARE(calendar->selectedDate(), pick.opensOn);
            if (!pick.picked.isValid()) {
                saveScreen(&m_world.window, "kho_pro_report_date_picker");
                PRESS(pickerButton(&m_world.window, "Hủy"));
                QVERIFY(eventually([&] { return !openCalendar(&m_world.window); }));
                QCOMPARE(reports->currentRange().from, before.from);
                QCOMPARE(reports->currentRange().to, before.to);
                // A cancelled picker must not clear the quick choice either.
                QCOMPARE(reports->currentRange().quickDays, before.quickDays);
                QCOMPARE(from->text(), pick.chip);
                continue;
            }
            calendar->setSelectedDate(pick.picked);
            PRESS(pickerButton(&m_world.window, "Chọn"));
            QVERIFY2(eventually([&] { return !openCalendar(&m_world.window); }), pick.name);
            const kho_pro::ReportRange now = reports->currentRange();
            // The bound is the midnight that begins the picked day, in local time.
            QCOMPARE((pick.fromChip ? now.from : now.to), QDateTime(pick.picked, QTime(0, 0)));
            QCOMPARE((pick.fromChip ? now.to : now.from), (pick.fromChip ? before.to : before.from));
            // A picked day no longer matches "the last 7 days", so no quick choice may remain set.
            QVERIFY2(!now.quickDays, pick.name);
            QCOMPARE((pick.fromChip ? from : to)->text(), pick.chip);
            // White text marks a picked chip, so neither quick chip may have it.
            for (const char *quick : {"quick7", "quick30"})
                if (QPushButton *chip = reports->findChild<QPushButton *>(quick))
                    QVERIFY2(!chip->styleSheet().contains("color: white"), quick);
        }
        // From the 14th to the 10th: nothing falls in it, and the page says so.
        QVERIFY(reports->currentRange().from > reports->currentRange().to);
        QVERIFY(eventually([&] { return shown<QLabel>(reports.get(), "emptyReport") != nullptr; }));
        saveScreen(&m_world.window, "kho_pro_report_picked_from_after_to");
        reports.reset();

        // Sets the selected day from the fixed clock, as the provider may still hold a day read on
        // the real clock.
        container().notifier(productionSelectedDateProvider).pick(Clock::nowLocal());
        std::unique_ptr<ProductionOrderScreen> production(new ProductionOrderScreen(container(), false, &m_world.window));
        production->setGeometry(m_world.window.rect());
        production->show();
        QPushButton *change = shown<QPushButton>(production.get(), "changeDayButton");
        QVERIFY(change);
        // Kept so that the wait below can tell when the heading has changed to the picked day.
        const QString today = labelText(production.get(), "productionDay");
        PRESS(change);
        QCalendarWidget *calendar = nullptr;
        QVERIFY(eventually([&] { return (calendar = openCalendar(&m_world.window)) != nullptr; }));
        // 90 days before 16 December is 17 September, and 30 days after it is 15 January.
        QCOMPARE(calendar->minimumDate(), QDate(2026, 9, 17));
        QCOMPARE(calendar->maximumDate(), QDate(2027, 1, 15));
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 16));
        calendar->setSelectedDate(QDate(2026, 12, 20));
        saveScreen(&m_world.window, "kho_pro_production_date_picker");
        PRESS(pickerButton(&m_world.window, "Chọn"));
        QVERIFY(eventually([&] { return !openCalendar(&m_world.window); }));
        // The pick has to reach the shared provider and not only the heading of the page.
        QCOMPARE(container().read(productionSelectedDateProvider).date(), QDate(2026, 12, 20));
        QVERIFY(eventually([&] { return labelText(production.get(), "productionDay") != today; }));
        saveScreen(&m_world.window, "kho_pro_production_picked_day");
        production.reset();
        // Read again on the real clock by the tests after this one.
        container().invalidate(productionSelectedDateProvider);
    }

    // Half past midnight in the shop is still the day before in UTC: the production page opens
    // on the shop's own day.
    void productionOpensOnTheShopsDay() {
        // Where local time is seven hours ahead, this is 17:30 on the 16th in UTC, so a day taken
        // from UTC would be wrong by one.
        ScopedTestClock clock(QDateTime(QDate(2026, 12, 17), QTime(0, 30)).toUTC());
        // Drops a day worked out earlier, so that the provider takes it from this clock.
        container().invalidate(productionSelectedDateProvider);
        QCOMPARE(container().read(productionSelectedDateProvider).date(), QDate(2026, 12, 17));
        std::unique_ptr<ProductionOrderScreen> production(new ProductionOrderScreen(container(), false, &m_world.window));
        production->setGeometry(m_world.window.rect());
        production->show();
        settlePendingEvents();
        // The heading says "today" only if the page compares the selected day with the shop's day
        // as well.
        QVERIFY2(labelText(production.get(), "productionDay").startsWith("Hôm nay, "),
                 qPrintable(labelText(production.get(), "productionDay")));
        production.reset();
        container().invalidate(productionSelectedDateProvider);
    }

    // The search and the category chips narrow the list together; the picked chip fills over
    // 150 ms; the cards come in 50 ms apart, and listed again they never start over.
    void searchAndCategoryChips() {
        // Paired by position with the categories below: one main dish and two drinks.
        const QStringList added{"Phở gà", "Trà đào", "Trà sữa"};
        const QStringList categories{"Món chính", "Đồ uống", "Đồ uống"};
        for (int i = 0; i < added.size(); ++i)
            QVERIFY(m_world.db->exec("INSERT INTO recipes (store_id, name, category) VALUES ($1, $2, $3)",
                                     {m_world.store.id, added.at(i), categories.at(i)}).ok);
        container().invalidate(recipesProvider);
        m_world.window.resize(1000, 900);
        FirstCardEntries firstEntries;
        // Installed before the page is created, so that the first showing of a card cannot be
        // missed.
        QCoreApplication::instance()->installEventFilter(&firstEntries);
        std::unique_ptr<RecipeListScreen> list(new RecipeListScreen(container(), &m_world.window));
        list->setGeometry(m_world.window.rect());
        list->show();
        // The names on the visible cards, limited to the recipes added here, so others left in the
        // store do not disturb the comparison. Sorted, because the order of the cards is not what
        // is checked.
        const auto names = [&] {
            settlePendingEvents();
            QStringList out;
            for (QWidget *card : list->findChildren<QWidget *>("recipeCard"))
                if (card->isVisible())
                    for (QLabel *l : card->findChildren<QLabel *>())
                        if (added.contains(l->text())) out << l->text();
            out.sort();
            return out;
        };
        QStringList everyone = added;
        everyone.sort();
        QVERIFY2(eventually([&] { return names() == everyone; }), qPrintable(names().join('|')));
        // Taken off before the filters are tried, as cards shown again later are not first
        // entries.
        QCoreApplication::instance()->removeEventFilter(&firstEntries);
        // A QHash has no fixed order, so the delays are sorted before they are compared as a
        // series.
        QList<std::chrono::milliseconds> delays = firstEntries.delays.values();
        std::sort(delays.begin(), delays.end());
        // At least the three added here; a recipe from an earlier test may come on top.
        QVERIFY(delays.size() >= 3);
        // 0, 50, 100 ms and so on. From the ninth card on the delay stays at 400 ms, so a long
        // list does not keep its last cards waiting.
        for (int i = 0; i < delays.size(); ++i) QCOMPARE(delays.at(i), std::chrono::milliseconds(50 * std::min(i, 8)));

        QPushButton *drinks = nullptr;
        QPushButton *all = nullptr;
        for (QPushButton *chip : list->findChildren<QPushButton *>("categoryChip")) {
            if (chip->text() == "Đồ uống") drinks = chip;
            if (chip->text() == "Tất cả") all = chip;
        }
        QVERIFY(drinks && all);
        // Every category is the one picked at first.
        QVERIFY2(all->styleSheet().contains("color: white"), qPrintable(all->styleSheet()));
        QVERIFY(!drinks->styleSheet().contains("color: white"));
        PRESS(drinks);
        QCOMPARE(names(), QStringList({"Trà sữa", "Trà đào"}));  // sorted by code point
        // The colours change over a short fade, so the final styles are waited for and not
        // compared at once.
        QVERIFY(eventually([&] {
            return drinks->styleSheet().contains("color: white") && all->styleSheet().contains("rgba(124,58,237,0.08)");
        }));
        // Typed without accents, it still has to find "Trà sữa", and only among the drinks, since
        // that chip is still picked.
        typeInto(shown<QLineEdit>(list.get(), "recipeSearch"), "sua");
        QCOMPARE(names(), QStringList({"Trà sữa"}));
        // A card that still has an entry must already be under way. Zero elapsed time would mean
        // that drawing the list again had started the entry over.
        for (QWidget *card : list->findChildren<QWidget *>("recipeCard"))
            if (card->isVisible() && lastEntry(card)) QVERIFY(lastEntry(card)->elapsed > std::chrono::milliseconds(0));
        saveScreen(&m_world.window, "kho_pro_recipe_list_drinks_search");
        // Searched under a category, then every category again: the query still finds its dish.
        struct Step {
            // The chip last pressed stays in force when this is null.
            QPushButton *chip;  // pressed before typing, or none
            const char *query;
            QStringList expected;
        };
        // Each row starts from the chip the rows before it left: the first "ga" is searched among
        // the drinks and finds nothing, and with every category it finds "Phở gà". "Phở" with its
        // accents must match as "pho" does.
        const Step steps[] = {
            {nullptr, "ga", {}},
            {all, "ga", {"Phở gà"}},
            {nullptr, "pho", {"Phở gà"}},
            {drinks, "pho", {}},
            {all, "sua", {"Trà sữa"}},
            {nullptr, "Phở", {"Phở gà"}},
            {nullptr, "tra", {"Trà sữa", "Trà đào"}},
        };
        for (const Step &step : steps) {
            if (step.chip) PRESS(step.chip);
            typeInto(shown<QLineEdit>(list.get(), "recipeSearch"), QString::fromUtf8(step.query));
            // Waits for the narrowed list. A recipe from an earlier test that also matches "pho"
            // does not count, as only the added names are compared.
            QVERIFY2(eventually([&] { return names() == step.expected; }), qPrintable(QString::fromUtf8(step.query) + ": " + names().join('|')));
        }
        PRESS(all);
        saveScreen(&m_world.window, "kho_pro_recipe_list_all_search");
        // The page goes before its recipes are deleted and the list is read again.
        list.reset();
        m_world.db->exec("DELETE FROM recipes WHERE store_id = $1 AND name IN ('Phở gà', 'Trà đào', 'Trà sữa')", {m_world.store.id});
        container().invalidate(recipesProvider);
    }
private:
    // Keeps the order of the chained slots for FIRST_STEP and STEP_AFTER.
    StepChain m_steps{this};
};

MELVORA_CATALOG_TEST_MAIN(TestKhoProLife)
#include "test_kho_pro_life.moc"
