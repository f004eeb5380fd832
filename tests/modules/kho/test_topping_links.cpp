/*
 * Checks the linking of toppings to dishes from both ends: the sheet opened on a dish and the form
 * opened on a product. Taps go through the widgets on a signed-in client, and the outcome is then
 * read both from the widget and straight from the link table. Apart from the price line rows and
 * the empty store case, the slots form a chain: each relies on products and links that earlier
 * ones left in the same store, so their order matters. The empty store case has to come before the
 * first topping is inserted. The owner's client is used where a link should be written and the
 * waiter's where it should be refused.
 */
#include <QLabel>
#include <QtTest>

#include "core/repositories/topping_links.h"
#include "modules/kho/screens/edit_product_sheet.h"
#include "modules/kho/screens/topping_link_sheet.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/steps/step_chain.h"

using namespace catalogtest;

// Lets a ToppingRow travel in a QVariant, which the data table's addColumn and QFETCH need.
Q_DECLARE_METATYPE(ToppingRow)

// Which toppings go with which dish, edited from both ends against the local back end.
class TestToppingLinks : public CatalogTestCase {
    Q_OBJECT

    RecordingHaptics m_haptics;
    // Product ids, filled in by the steps that insert the products and read by the later ones.
    // They stay empty if those steps did not run.
    QString m_dish, m_pearl, m_jelly, m_ingredient, m_hidden, m_plain;

    // Counts link rows through the test's own database session, not through the sheet, so a sheet
    // that merely shows a link cannot pass for a saved one. The checks expect 0 or 1.
    int links(const QString &product, const QString &topping) {
        return m_world.db->exec("SELECT count(*) FROM product_topping_links WHERE product_id = $1 AND topping_id = $2",
                                {product, topping}).scalar().toInt();
    }
    // The client passed in decides whose rights the form works with. Only its address and that of
    // the preferences are kept, so both must outlive the form.
    EditProductSheetServices services(SupabaseClient &client) {
        EditProductSheetServices s;
        s.client = &client;
        s.preferences = m_world.device->prefs.get();
        return s;
    }

private slots:

    void priceLines_data() {
        QTest::addColumn<ToppingRow>("row");
        QTest::addColumn<QString>("line");
        // The topping unit, the last value, wins over the plain unit before it: "viên" is printed,
        // not "phần".
        QTest::newRow("priced, topping unit") << ToppingRow{"a", "Trân châu", 5000, QString("phần"), QString("viên")}
                                              << "+5000đ / viên";
        // A price of zero prints the word for free instead of "+0đ", and with neither unit given
        // the line falls back to "phần".
        QTest::newRow("free, no units") << ToppingRow{"b", "Thạch", 0, std::nullopt, std::nullopt} << "Miễn phí / phần";
        // An empty topping unit counts as none, so "ly" is used. The half is rounded up: 2500.5
        // prints as 2501.
        QTest::newRow("unit only") << ToppingRow{"c", "Kem", *Decimal::parse(u"2500.5"), QString("ly"), QString("")}
                                   << "+2501đ / ly";
    }
    void priceLines() {
        QFETCH(ToppingRow, row);
        QFETCH(QString, line);
        QCOMPARE(row.priceLine(), line);
    }

    void aStoreWithoutToppings() {
        // An ordinary dish, so the store has a product but still no topping to offer. This works
        // only while no earlier slot has inserted one.
        const QString dish = m_world.insertProduct("Phở bò", "sell_price", "50000");
        ToppingLinkSheet *sheet = showToppingLinkSheet(&m_world.window, *m_world.owner.client, *m_world.device->prefs,
                                                       StockItem::fromProduct(*m_world.product(dish)));
        // The sheet reads its list asynchronously, so its contents mean nothing until loading has
        // ended.
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
        QCOMPARE(sheet->emptyText(), QString("Chưa có sản phẩm topping nào\nVào Kho → Thêm SP → bật chip \"Topping\""));
        settle();
        QVERIFY(!saveScreen(&m_world.window, "topping_link_sheet_empty").isEmpty());
    }

    void toppingsAreLinkedFromTheDish() {
        // Starts the chain. The dish and toppings inserted here are used by the steps after it.
        FIRST_STEP(m_steps);
        m_dish = m_world.insertProduct("Trà sữa", "sell_price", "35000");
        m_pearl = m_world.insertProduct("Trân châu đen", "sell_price, is_topping, topping_unit", "5000, true, 'viên'");
        // Free and without either unit, so a topping with NULL units has to load and be listed
        // too.
        m_jelly = m_world.insertProduct("Thạch dừa", "sell_price, is_topping, unit, topping_unit", "0, true, NULL, NULL");
        // A topping that is marked deleted. It must show up neither in this sheet nor, later,
        // among the main products of the form.
        m_hidden = m_world.insertProduct("Pudding cũ", "sell_price, is_topping, is_deleted", "7000, true, true");
        ToppingLinkSheet *sheet = showToppingLinkSheet(&m_world.window, *m_world.owner.client, *m_world.device->prefs,
                                                       StockItem::fromProduct(*m_world.product(m_dish)));
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
        QStringList names;
        for (const ToppingRow &t : sheet->toppings()) names << t.name;
        QCOMPARE(names, (QStringList{"Trân châu đen", "Thạch dừa"}));  // by name, descending; hidden left out
        QCOMPARE(sheet->badgeText(), QString());

        tap(sheet->rowOf(m_pearl));
        QVERIFY(eventually([&] { return sheet->linkedIds().contains(m_pearl); }));
        // The sheet's own state was awaited above. This confirms that the tap reached the table as
        // exactly one row.
        QCOMPARE(links(m_dish, m_pearl), 1);
        QCOMPARE(sheet->badgeText(), QString("1 đã chọn"));
        QCOMPARE(m_haptics.kinds.last(), HapticFeedback::LightImpact);
        settle();
        QVERIFY(!saveScreen(&m_world.window, "topping_link_sheet").isEmpty());

        // Another device already linked the jelly: linking again leaves one row.
        QVERIFY(m_world.db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_dish, m_jelly}).ok);
        // The tap has to act as an add although the row is already there. The sheet must end up
        // linked, without an error and without a second row.
        tap(sheet->rowOf(m_jelly));
        QVERIFY(eventually([&] { return sheet->linkedIds().contains(m_jelly); }));
        QCOMPARE(links(m_dish, m_jelly), 1);

        // A second tap on a linked row removes the link. The dish is left with the jelly alone,
        // which the later banner count of 2 builds on.
        tap(sheet->rowOf(m_pearl));
        QVERIFY(eventually([&] { return !sheet->linkedIds().contains(m_pearl); }));
        QCOMPARE(links(m_dish, m_pearl), 0);
    }

    void aRefusedLinkIsReported() {
        STEP_AFTER(m_steps, toppingsAreLinkedFromTheDish);
        // Same dish, but with the waiter's client, whose attempt to link is refused.
        ToppingLinkSheet *sheet = showToppingLinkSheet(&m_world.window, *m_world.waiter.client, *m_world.device->prefs,
                                                       StockItem::fromProduct(*m_world.product(m_dish)));
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
        // Taken before the tap so that the comparison below catches a row that stays marked after
        // the refusal. The pearl is not linked at this point, so the tap is an attempt to add.
        const QSet<QString> before = sheet->linkedIds();
        tap(sheet->rowOf(m_pearl));
        QVERIFY(eventually([&] { return SnackBar::current(&m_world.window) != nullptr; }));
        QCOMPARE(SnackBar::current(&m_world.window)->text(), QString("Liên kết topping thất bại. Hãy chụp lại báo chủ app."));
        QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
        QCOMPARE(SnackBar::current(&m_world.window)->duration(), std::chrono::milliseconds(4000));
        QCOMPARE(sheet->linkedIds(), before);
        // The refusal has to hold in the table as well as on the screen.
        QCOMPARE(links(m_dish, m_pearl), 0);
    }

    // From the topping's own form: every main product but ingredients and hidden ones, including
    // one without a category.
    void aToppingIsLinkedFromItsForm() {
        STEP_AFTER(m_steps, aRefusedLinkIsReported);
        // Kept out of the chips by its category alone; it is neither a topping nor deleted.
        m_ingredient = m_world.insertProduct("Bột năng", "sell_price, category", "0, 'Nguyên liệu'");
        m_plain = m_world.insertProduct("Bánh flan", "sell_price", "15000");
        // Opened on the pearl, a topping, so the form offers main products to link. The save
        // callback does nothing: the link checked below is written by the tap on the chip itself,
        // without saving the form.
        QPointer<EditProductSheet> sheet = showEditProductSheet(
            &m_world.window, services(*m_world.owner.client), StockItem::fromProduct(*m_world.product(m_pearl)), {},
            [](ProductFormValues) -> QCoro::Task<> { co_return; });
        QVERIFY(eventually([&] { return !sheet->isLoadingLinks(); }));
        QVERIFY(sheet->mainProductChip(m_dish));
        QVERIFY(sheet->mainProductChip(m_plain));
        QVERIFY(!sheet->mainProductChip(m_ingredient));
        // The jelly is itself a topping and so is no main product; the next check covers the
        // deleted one.
        QVERIFY(!sheet->mainProductChip(m_jelly));
        QVERIFY(!sheet->mainProductChip(m_hidden));
        QVERIFY(!sheet->mainProductChip(m_dish)->isSelected());
        tap(sheet->mainProductChip(m_dish));
        QVERIFY(eventually([&] { return sheet->linkedMainIds().contains(m_dish); }));
        QCOMPARE(links(m_dish, m_pearl), 1);
        QVERIFY(sheet->mainProductChip(m_dish)->isSelected());
        settle();
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_topping_links").isEmpty());
        // The chip off: neither chips nor the banner (the banner belongs to dishes).
        tap(sheet->toppingChip());
        // The label exists even while hidden, so findChild finds it in both states. isVisibleTo
        // asks whether it would show within the form, whatever the state of the widgets above the
        // form.
        QVERIFY(!sheet->findChild<QLabel *>("mvToppingBanner")->isVisibleTo(sheet));
    }

    void aDishShowsHowManyToppingsItHas() {
        STEP_AFTER(m_steps, aToppingIsLinkedFromItsForm);
        QPointer<EditProductSheet> sheet = showEditProductSheet(
            &m_world.window, services(*m_world.owner.client), StockItem::fromProduct(*m_world.product(m_dish)), {},
            [](ProductFormValues) -> QCoro::Task<> { co_return; });
        QVERIFY(eventually([&] { return !sheet->isLoadingLinks(); }));
        // Two links: the jelly from the sheet's step and the pearl from the form's step. A change
        // to either step changes this number.
        QCOMPARE(sheet->toppingBannerText(), QString("💬 2 topping đang gắn — Nhấn nút Topping trên thẻ để chỉnh"));
        QVERIFY(sheet->findChild<QLabel *>("mvToppingBanner")->isVisibleTo(sheet));
        // Made a topping in the form: the chips instead of the banner.
        tap(sheet->toppingChip());
        // Turning the product into a topping in the form makes it load the main products, so the
        // chips are looked up only once that has ended.
        QVERIFY(eventually([&] { return !sheet->isLoadingLinks(); }));
        QVERIFY(!sheet->findChild<QLabel *>("mvToppingBanner")->isVisibleTo(sheet));
        QVERIFY(sheet->mainProductChip(m_plain));
        // Turned back without saving, the form returns to the dish's view with its banner.
        tap(sheet->toppingChip());
        QVERIFY(sheet->findChild<QLabel *>("mvToppingBanner")->isVisibleTo(sheet));
    }

    void aRefusedLinkFromTheFormIsReported() {
        STEP_AFTER(m_steps, aDishShowsHowManyToppingsItHas);
        // The same refusal from the other end: the waiter opens a topping's form and tries to
        // attach it to a dish.
        QPointer<EditProductSheet> sheet = showEditProductSheet(
            &m_world.window, services(*m_world.waiter.client), StockItem::fromProduct(*m_world.product(m_jelly)), {},
            [](ProductFormValues) -> QCoro::Task<> { co_return; });
        // Waits for the chip as well as for the end of loading, because the tap needs a chip that
        // exists.
        QVERIFY(eventually([&] { return !sheet->isLoadingLinks() && sheet->mainProductChip(m_plain); }));
        tap(sheet->mainProductChip(m_plain));
        // Waits for this exact text and not for just any message, since one left by an earlier
        // step could still be showing.
        QVERIFY(eventually([&] {
            SnackBar *s = SnackBar::current(&m_world.window);
            return s && s->text() == "Gắn topping thất bại. Hãy chụp lại báo chủ app.";
        }));
        // The form keeps its message for 5 seconds, the sheet only for 4.
        QCOMPARE(SnackBar::current(&m_world.window)->duration(), std::chrono::milliseconds(5000));
        QVERIFY(!sheet->linkedMainIds().contains(m_plain));
    }

    void withoutAStoreNothingIsRead() {
        STEP_AFTER(m_steps, aRefusedLinkFromTheFormIsReported);
        // The client stays signed in; only the store id is taken from the device. That alone must
        // keep the sheet from reading toppings.
        m_world.device->prefs->remove("auth_store_id");
        ToppingLinkSheet *sheet = showToppingLinkSheet(&m_world.window, *m_world.owner.client, *m_world.device->prefs,
                                                       StockItem::fromProduct(*m_world.product(m_dish)));
        // There is no load to wait for, so pending events are settled and the sheet must then
        // already be idle and empty.
        settle();
        QVERIFY(!sheet->isLoading());
        QVERIFY(sheet->toppings().isEmpty());
        // Put back so that the shared device has its store again.
        m_world.device->prefs->setString("auth_store_id", m_world.store.id);
    }
private:
    // Records the order of the dependent slots for FIRST_STEP and STEP_AFTER.
    StepChain m_steps{this};
};

MELVORA_CATALOG_TEST_MAIN(TestToppingLinks)
#include "test_topping_links.moc"
