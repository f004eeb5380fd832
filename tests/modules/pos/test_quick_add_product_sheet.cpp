/*
 * Drives the quick add product sheet by typing, tapping and scrolling, and checks what it shows,
 * refuses and hands over for saving. A test opens it with preferences, a suggested name, a list of
 * categories and a save callback. The sheet passes the entered values to that callback, which
 * decides whether a product is created and whether the sheet closes. Tests that need a real
 * product use creating and read it back through m_world; the others pass small lambdas that count
 * calls or keep the values. Saving runs as a coroutine, so tests wait with eventually before they
 * look at the outcome.
 */
#include <QtTest>

#include "core/storage/preferences.h"
#include "modules/pos/quick_add_product_sheet.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/product_form_field.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

// Adding a product from the selling screen, created the way the selling screen creates it
// (the five values only) on the local back end.
class TestQuickAddProductSheet : public CatalogTestCase {
    Q_OBJECT


    // The selling screen's callback: create with the five values, then close.
    QuickAddProductSheet::OnSave creating(QPointer<QuickAddProductSheet> *sheet, QString *createdId) {
        // Copied as a shared pointer, so the callback does not need the test object. The sheet and
        // createdId pointers refer to variables of the calling test, which must stay in scope
        // until the save has ended.
        auto products = m_world.products;
        return [products, sheet, createdId](QuickAddValues v) -> QCoro::Task<> {
            // The captures are passed on as parameters of an inner lambda that captures nothing.
            // Parameters live in the coroutine frame, whereas captures live in the callback
            // object, which could be destroyed while create is awaited.
            return [](std::shared_ptr<CoreProductRepository> products, QPointer<QuickAddProductSheet> *sheet,
                      QString *createdId, QuickAddValues v) -> QCoro::Task<> {
                // An empty category means that none was chosen and is stored as no value, not as
                // an empty name.
                const std::optional<QString> category = v.category.isEmpty() ? std::nullopt : std::optional<QString>(v.category);
                const QString unit = v.unit.isEmpty() ? QStringLiteral("phần") : v.unit;
                *createdId = co_await products->create(v.name, category, unit, v.sellPrice, v.costPrice);
                // The sheet may have been destroyed during the wait, which makes the QPointer
                // null. Closing comes last, so a test that waits for the sheet to go finds
                // createdId already filled in.
                if (*sheet) (*sheet)->closeSheet();
            }(products, sheet, createdId, v);
        };
    }

private slots:

    void typedPriceShowsInTheBadgeAndIsSaved() {
        QString created;
        // Declared before the sheet is opened because creating needs the address of this variable
        // while the sheet does not exist yet.
        QPointer<QuickAddProductSheet> sheet;
        sheet = showQuickAddProductSheet(&m_world.window, m_world.device->prefs.get(), "Trà đào", {}, creating(&sheet, &created));
        settle();
        QCOMPARE(sheet->nameField()->text(), QString("Trà đào"));
        QCOMPARE(sheet->badgeText(), QString());
        typeText(sheet->priceField()->lineEdit(), "25,000");
        QCOMPARE(sheet->badgeText(), QString("25.000 đ"));
        // Dots and commas both count as thousands separators in the price. From here the badge
        // shortens the amount: 12.500.000 reads "12,5 triệu", while 25,000 is written out in full.
        replaceText(sheet->priceField()->lineEdit(), "12.500.000");
        QCOMPARE(sheet->badgeText(), QString("12,5 triệu"));
        // Puts back the price that the saved product is compared with further down.
        replaceText(sheet->priceField()->lineEdit(), "25,000");
        QCOMPARE(sheet->unit(), QString("phần"));
        QCOMPARE(sheet->category(), QString());
        settle();
        QVERIFY(!saveScreen(&m_world.window, "quick_add_product_sheet").isEmpty());
        tap(sheet->saveButton());
        // Closing may hide the sheet or delete it, so either one counts as closed.
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));
        const std::optional<ProductModel> p = m_world.product(created);
        QVERIFY(p);
        QCOMPARE(p->name, QString("Trà đào"));
        QCOMPARE(p->sellPrice, Decimal(25000));
        QCOMPARE(p->costPrice, Decimal(0));
        QCOMPARE(p->category, std::optional<QString>());
        QCOMPARE(p->unit, QString("phần"));
        // The repository's defaults for everything else.
        QCOMPARE(p->stationCode, QString("nong"));
        QCOMPARE(p->productType, QString("finished"));
        QCOMPARE(p->minStock, Decimal(0));
        QCOMPARE(p->isTopping, false);
        QCOMPARE(p->toppingUnit, QString("phần"));
        QCOMPARE(p->conversionRate, Decimal(0));
        QCOMPARE(p->conversionUnit, QString(""));
    }

    // On a short window the fields scroll under the header: the title and the price badge stay in
    // view while the person scrolls down to "Thêm vào thực đơn".
    void headerStaysWhileTheFieldsScroll() {
        // At 380 pixels high the window is too short for the whole form, which forces it to
        // scroll.
        m_world.window.resize(900, 380);
        QString created;
        QPointer<QuickAddProductSheet> sheet;
        sheet = showQuickAddProductSheet(&m_world.window, m_world.device->prefs.get(), "Trà đào", {}, creating(&sheet, &created));
        settle();
        typeText(sheet->priceField()->lineEdit(), "25000");
        auto *title = sheet->findChild<QLabel *>("mvQuickAddTitle");
        auto *badge = sheet->findChild<QLabel *>("mvQuickAddBadge");
        QVERIFY(title && badge);
        QVERIFY(shownWhole(title));
        // Confirms that the button really starts out of view. Without this the checks after
        // scrolling could pass on a window where nothing had to move.
        QVERIFY(!shownWhole(sheet->saveButton()));
        inView(sheet->saveButton());
        QVERIFY(shownWhole(sheet->saveButton()));
        QVERIFY(shownWhole(title));
        QVERIFY(shownWhole(badge));
        QCOMPARE(badge->text(), QString("25.000 đ"));
        QVERIFY(!saveScreen(&m_world.window, "quick_add_product_sheet_short").isEmpty());
        PRESS(sheet->saveButton());
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));
        QVERIFY(m_world.product(created));
    }

    // An empty error column means that the field must show no error, so the rows also check that a
    // good field is not blamed. A name of spaces counts as missing, and a price of 0 is refused
    // like an empty one.
    void refusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("priceError");
        QTest::newRow("nothing") << "" << "" << "Vui lòng nhập tên" << "Nhập giá > 0";
        QTest::newRow("price 0") << "Bánh" << "0" << "" << "Nhập giá > 0";
        QTest::newRow("blank name") << "   " << "1.500.000" << "Vui lòng nhập tên" << "";
    }
    void refusals() {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, nameError);
        QFETCH(QString, priceError);
        // Stays 0 if the checks stop the save before the callback is reached.
        int calls = 0;
        QPointer<QuickAddProductSheet> sheet = showQuickAddProductSheet(
            &m_world.window, m_world.device->prefs.get(), name, {}, [&calls](QuickAddValues) -> QCoro::Task<> {
                ++calls;
                co_return;
            });
        settle();
        typeText(sheet->priceField()->lineEdit(), price);
        tap(sheet->saveButton());
        settle();
        QCOMPARE(sheet->nameField()->error(), nameError);
        QCOMPARE(sheet->priceField()->error(), priceError);
        QCOMPARE(calls, 0);
    }

    // Covers how the category list is put together, how chips react to a second tap, and what is
    // stored on saving.
    void categoriesAndUnits() {
        // Stored before the sheet opens, under a key that ends with the store id. "Lẩu" is also
        // among the categories passed in, to show that a name found in both places is listed once.
        m_world.device->prefs->setStringList("custom_categories_" + m_world.store.id, {"Hải sản", "Lẩu"});
        QuickAddValues seen;
        QPointer<QuickAddProductSheet> sheet = showQuickAddProductSheet(
            &m_world.window, m_world.device->prefs.get(), "Mực nướng", {"Nướng", "Lẩu"},
            [&seen](QuickAddValues v) -> QCoro::Task<> {
                seen = v;
                co_return;
            });
        settle();
        // The categories passed in come first in their own order, followed by the stored ones that
        // are not there yet.
        QCOMPARE(sheet->customCategories(), (QStringList{"Nướng", "Lẩu", "Hải sản"}));
        QVERIFY(sheet->categoryChip("Hải sản"));  // added earlier in the product form of this store
        tap(sheet->categoryChip("Hải sản"));
        QCOMPARE(sheet->category(), QString("Hải sản"));
        // A second tap on the chosen category clears it, since a product may have none. The unit
        // differs: a second tap on "kg" below leaves it chosen.
        tap(sheet->categoryChip("Hải sản"));
        QCOMPARE(sheet->category(), QString());
        tap(sheet->categoryChip("Nướng"));
        tap(sheet->unitChip("kg"));
        tap(sheet->unitChip("kg"));
        QCOMPARE(sheet->unit(), QString("kg"));
        typeText(sheet->priceField()->lineEdit(), "120000");
        typeText(sheet->costField()->lineEdit(), "80.000");
        tap(sheet->saveButton());
        // This callback does not close the sheet, so the end of the save is read from the sheet's
        // own state.
        QVERIFY(eventually([&] { return !sheet->isSaving(); }));
        QCOMPARE(seen.category, QString("Nướng"));
        QCOMPARE(seen.unit, QString("kg"));
        QCOMPARE(seen.costPrice, Decimal(80000));
        // A custom category chosen here is kept with the others.
        QCOMPARE(m_world.device->prefs->getStringList("custom_categories_" + m_world.store.id),
                 std::optional<QStringList>(QStringList{"Nướng", "Lẩu", "Hải sản"}));
        QVERIFY(sheet->stillShown());  // the callback did not close it
    }
};

MELVORA_CATALOG_TEST_MAIN(TestQuickAddProductSheet)
#include "test_quick_add_product_sheet.moc"
