/*
 * Works the product sheet by typing and tapping, then looks at what reached the database, the
 * picture storage or the preferences. services() gives a sheet the test device's client and
 * preferences plus a picker that needs no person, and savingTo() turns the submitted values into a
 * repository write and closes the sheet. A test that saves therefore waits for the sheet to go
 * before it reads the row back. The slots share one world, window and store, so products are given
 * distinct names and the picker is emptied after use.
 */
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QtTest>

#include "tests/support/widgets/png_bytes.h"

#include "core/services/product_image_service.h"
#include "core/storage/preferences.h"
#include "modules/kho/screens/edit_product_sheet.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/product_form_field.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/backend/test_http_client.h"

using namespace catalogtest;

namespace {

QByteArray redPng() { return redPngBytes(64, 48); }

// A picture picker that hands out one prepared file.
class FilePicker : public ImagePicker {
public:
    // Ignores the source and the size limit and returns a copy of `next`, so repeated picks give
    // the same file. An empty `next` means nothing was picked.
    QCoro::Task<std::optional<PickedFile>> pickImage(Source, int) override { co_return next; }
    std::optional<PickedFile> next;
};

// Asks for the URL's path at its own origin and returns the HTTP status, 200 while a picture is
// stored and 404 once it is gone. A query in the URL is dropped.
int statusOf(const QString &url) {
    TestHttpClient http(QUrl(url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString());
    return http.get(QUrl(url).path()).status;
}

}  // namespace

// The product form as a person fills it in, saving through the repository to the local back
// end: typed numbers, categories, the picture's life, and the buttons' rules.
class TestEditProductSheet : public CatalogTestCase {
    Q_OBJECT

    FilePicker m_picker;
    // Lives as long as the test object, so a picked file is still on disk whenever the sheet gets
    // round to reading it.
    QTemporaryDir m_files;

    // The client, preferences and picker are lent as plain pointers into the world and this
    // object, so a sheet must not be used after either has gone.
    EditProductSheetServices services() {
        EditProductSheetServices s;
        s.client = &m_world.device->client();
        s.preferences = m_world.device->prefs.get();
        s.picker = &m_picker;
        s.imageHttp = m_world.plainHttp;
        return s;
    }

    // What the inventory screen's save callback does: create or change, then close the sheet.
    EditProductSheet::OnSave savingTo(std::optional<QString> productId, QPointer<EditProductSheet> *sheet) {
        // A copy of the shared pointer is captured instead of `this`, and the sheet comes as the
        // address of the caller's QPointer because it does not exist yet when the callback is
        // built. That QPointer has to stay alive until the save has finished.
        auto products = m_world.products;
        return [products, productId, sheet](ProductFormValues v) -> QCoro::Task<> {
            // The coroutine is an inner lambda without captures, given everything by value.
            // Parameters are copied into the coroutine frame, while captures stay in the closure
            // object; if the sheet dropped its callback during a suspended save, captured values
            // would dangle.
            return [](std::shared_ptr<CoreProductRepository> products, std::optional<QString> productId,
                      QPointer<EditProductSheet> *sheet, ProductFormValues v) -> QCoro::Task<> {
                // The type follows from the category alone: "Nguyên liệu" makes an ingredient, and
                // anything else, an empty category included, a finished product.
                const QString type = v.category == QStringLiteral("Nguyên liệu") ? QStringLiteral("ingredient")
                                                                                 : QStringLiteral("finished");
                if (productId) {
                    // An empty category and a missing picture are sent as JSON null, which clears
                    // the column; leaving the key out of an update would keep the old value. This
                    // is how a removed picture disappears from the product.
                    const QJsonObject changes{{"name", v.name},
                                              {"sell_price", v.sellPrice.toJson()},
                                              {"cost_price", v.costPrice.toJson()},
                                              {"category", v.category.isEmpty() ? QJsonValue() : QJsonValue(v.category)},
                                              {"unit", v.unit},
                                              {"min_stock", v.minStock.toJson()},
                                              {"image_url", v.imageUrl ? QJsonValue(*v.imageUrl) : QJsonValue()},
                                              {"is_topping", v.isTopping},
                                              {"topping_unit", v.toppingUnit},
                                              {"station_code", v.stationCode},
                                              {"conversion_rate", v.conversionRate.toJson()},
                                              {"conversion_unit", v.conversionUnit},
                                              {"product_type", type}};
                    co_await products->update(*productId, changes);
                } else {
                    // Creation takes the main values as arguments and the rest through options.
                    // Keep this branch and the update above in step: a form value added to only
                    // one of them would be lost in the other mode.
                    ProductCreateOptions options;
                    options.minStock = v.minStock;
                    options.productType = type;
                    options.stationCode = v.stationCode;
                    options.imageUrl = v.imageUrl;
                    options.isTopping = v.isTopping;
                    options.toppingUnit = v.toppingUnit;
                    options.conversionRate = v.conversionRate;
                    options.conversionUnit = v.conversionUnit;
                    // Here "no category" is an empty optional, the counterpart of the null sent by
                    // the update.
                    const std::optional<QString> category =
                        v.category.isEmpty() ? std::nullopt : std::optional<QString>(v.category);
                    co_await products->create(v.name, category, v.unit, v.sellPrice, v.costPrice, options);
                }
                // Reached only when the write succeeded. An exception from the repository leaves
                // the coroutine before this line, so the sheet stays open to show it. The check
                // covers a sheet destroyed while the write was under way.
                if (*sheet) (*sheet)->closeSheet();
            }(products, productId, sheet, v);
        };
    }

private slots:

    void addModeOpensEmpty() {
        // No product means add mode. The save callback does nothing, so this test writes no row
        // whatever the buttons do.
        QPointer<EditProductSheet> sheet =
            showEditProductSheet(&m_world.window, services(), std::nullopt, {}, [](ProductFormValues) -> QCoro::Task<> { co_return; });
        settle();
        QCOMPARE(sheet->nameField()->text(), QString());
        QCOMPARE(sheet->priceField()->text(), QString());
        QCOMPARE(sheet->selectedUnit(), QString("phần"));
        QVERIFY(sheet->stationChip("bep_nong")->isSelected());
        QCOMPARE(sheet->category(), QString());
        QVERIFY(!sheet->isTopping());
        QVERIFY(!sheet->hasConversion());
        // The conversion is off, yet its fields already hold 385 and ml, so a new product can show
        // a rate it does not use. hasConversion() tells the two apart, not the text.
        QCOMPARE(sheet->conversionRateField()->text(), QString("385"));
        QCOMPARE(sheet->conversionUnitBox()->currentData().toString(), QString("ml"));
        // There is nothing to delete yet, so the button is not created at all; the accessor
        // returns null, not a hidden button.
        QVERIFY(!sheet->deleteButton());
        QCOMPARE(sheet->saveButton()->text(), QString("Thêm sản phẩm"));

        // Saving the untouched form must mark both fields in one press, not stop at the first
        // error.
        tap(sheet->saveButton());
        settle();
        QCOMPARE(sheet->nameField()->error(), QString("Vui lòng nhập tên"));
        QCOMPARE(sheet->priceField()->error(), QString("Giá > 0"));
        // An ingredient needs no price.
        tap(sheet->categoryChip("Nguyên liệu"));
        // Choosing the ingredient category changes the label at once, before another save is
        // tried.
        QCOMPARE(sheet->priceField()->label(), QString("Giá bán (đ) — không bắt buộc"));
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_add_empty").isEmpty());
    }

    // "1.500.000" typed into the price, "Đồ uống" chosen: the store's list holds 1500000.
    void aPersonAddsAProduct() {
        // Declared first and assigned afterwards, because savingTo() needs the variable's address
        // before the sheet is made. The same pattern returns in the other saving tests.
        QPointer<EditProductSheet> sheet;
        sheet = showEditProductSheet(&m_world.window, services(), std::nullopt, {}, savingTo(std::nullopt, &sheet));
        settle();
        typeText(sheet->nameField()->lineEdit(), "Trà đào cam sả");
        // Dots here and the comma in "1,000" below are both grouping marks to the form, so either
        // habit of typing gives the same whole number.
        typeText(sheet->priceField()->lineEdit(), "1.500.000");
        typeText(sheet->costField()->lineEdit(), "12,5");
        typeText(sheet->minStockField()->lineEdit(), "1,000");
        tap(sheet->categoryChip("Đồ uống"));
        tap(sheet->unitChip("ly"));
        tap(sheet->stationChip("bep_bar"));
        settle();
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_filled").isEmpty());
        tap(sheet->saveButton());
        // The sheet closes only after the repository call has returned, so its going means that
        // the row is written. A null pointer counts too, since a closed sheet may already be
        // deleted.
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));

        // Reads back through the repository's stream, not by SQL, so the mapping into ProductModel
        // is tested as well. The product is looked up by name because the store can hold rows of
        // other tests.
        Stream<QList<ProductModel>> list = m_world.products->watchAll();
        std::optional<QList<ProductModel>> last;
        StreamSubscription sub = list.listen([&](const QList<ProductModel> &l) { last = l; });
        QVERIFY(eventually([&] { return last && !last->isEmpty(); }));
        const auto found = std::find_if(last->begin(), last->end(), [](const ProductModel &p) { return p.name == "Trà đào cam sả"; });
        QVERIFY(found != last->end());
        QCOMPARE(found->sellPrice, Decimal(1500000));
        QCOMPARE(found->costPrice, Decimal(125));  // "12,5": the comma is a thousands mark
        QCOMPARE(found->minStock, Decimal(1000));
        QCOMPARE(found->category, std::optional<QString>("Đồ uống"));
        QCOMPARE(found->unit, QString("ly"));
        QCOMPARE(found->stationCode, QString("bep_bar"));
        // Not a field of the form: savingTo() derives it from the category, and "Đồ uống" is not
        // the ingredient one.
        QCOMPARE(found->productType, QString("finished"));
        sub.cancel();
    }

    // A field left as it opened keeps its exact value, whatever its text shows.
    void anUnchangedEditKeepsEveryValue() {
        // The stored values are picked so that reading them back from the text would do harm:
        // 12500.5 is displayed as 12501, and a save that parsed the field would raise the price by
        // half a unit.
        const QString id = m_world.insertProduct("Bạc xỉu", "sell_price, cost_price, min_stock, station_code, conversion_rate, conversion_unit",
                                                 "12500.5, 0.35, 1.125, 'nong', 1.5, 'ml'");
        const std::optional<ProductModel> before = m_world.product(id);
        QVERIFY(before);
        QPointer<EditProductSheet> sheet;
        sheet = showEditProductSheet(&m_world.window, services(), StockItem::fromProduct(*before), {}, savingTo(id, &sheet));
        settle();
        QCOMPARE(sheet->priceField()->text(), QString("12501"));
        QCOMPARE(sheet->costField()->text(), QString("0.35"));
        QCOMPARE(sheet->minStockField()->text(), QString("1.125"));
        QCOMPARE(sheet->conversionRateField()->text(), QString("1.5"));
        QVERIFY(sheet->hasConversion());
        // The row holds the short code 'nong' while the chip is keyed "bep_nong". The sheet
        // matches the two for display, and the check after saving wants the stored spelling
        // unchanged.
        QVERIFY(sheet->stationChip("bep_nong")->isSelected());
        QCOMPARE(sheet->saveButton()->text(), QString("Lưu thay đổi"));
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_edit").isEmpty());
        tap(sheet->saveButton());
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));
        // A fresh read from the database, compared as exact decimals, so a rounding anywhere
        // between form and row would show.
        const std::optional<ProductModel> after = m_world.product(id);
        QVERIFY(after);
        QCOMPARE(after->sellPrice, *Decimal::parse(u"12500.5"));
        QCOMPARE(after->costPrice, *Decimal::parse(u"0.35"));
        QCOMPARE(after->minStock, *Decimal::parse(u"1.125"));
        QCOMPARE(after->stationCode, QString("nong"));
        QCOMPARE(after->conversionRate, *Decimal::parse(u"1.5"));
        QCOMPARE(after->conversionUnit, QString("ml"));
    }

    // Starts from a product with 385 ml. Switching off must reach the row as rate 0 and an empty
    // unit, not merely hide the fields and save what they held.
    void switchingTheConversionOffSavesNone() {
        const QString id = m_world.insertProduct("Sữa đặc", "sell_price, conversion_rate, conversion_unit", "30000, 385, 'ml'");
        QPointer<EditProductSheet> sheet;
        sheet = showEditProductSheet(&m_world.window, services(), StockItem::fromProduct(*m_world.product(id)), {},
                                     savingTo(id, &sheet));
        settle();
        auto *conversion = sheet->findChild<QAbstractButton *>("mvConversionSwitch");
        QVERIFY(conversion && !qobject_cast<QCheckBox *>(conversion));  // a switch, not a check box
        tap(conversion);
        QVERIFY(!sheet->hasConversion());
        tap(sheet->saveButton());
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));
        QCOMPARE(m_world.product(id)->conversionRate, Decimal(0));
        QCOMPARE(m_world.product(id)->conversionUnit, QString(""));
    }

    // The stored picture goes only once the save succeeded: a failed save keeps it.
    void aClearedPictureWithAFailingSaveKeepsTheStoredFile() {
        ProductImageService images(m_world.device->client(), nullptr);
        // A test slot is not a coroutine and cannot await, so the upload is started as a task and
        // waited for with a time limit.
        auto uploaded = startTask(images.uploadBytes(redPng()));
        QVERIFY(waitDone(uploaded, e2e::kTaskTimeoutMs));
        QVERIFY2(!uploaded->error, qPrintable(uploaded->errorText()));
        const QString url = *uploaded->value;
        // Establishes that the file is reachable beforehand; without this the later 200 and 404
        // would prove little.
        QCOMPARE(statusOf(url), 200);
        const QString id = m_world.insertProduct("Bánh flan", "sell_price, image_url", "15000, '" + url + "'");

        // Captured by reference below, so one open sheet meets a failing save first and a working
        // one after the flag is flipped.
        bool fail = true;
        QPointer<EditProductSheet> sheet;
        auto inner = savingTo(id, &sheet);
        // This lambda contains no co_await or co_return, so it is an ordinary function: the
        // exception is thrown at the call itself, before any task exists. The sheet has to handle
        // that as well as a task that fails later.
        auto onSave = [&fail, inner](ProductFormValues v) -> QCoro::Task<> {
            if (fail) throw AppException(QStringLiteral("Mất kết nối máy chủ"));
            return inner(v);
        };
        sheet = showEditProductSheet(&m_world.window, services(), StockItem::fromProduct(*m_world.product(id)), {}, onSave,
                                     [] () -> QCoro::Task<> { co_return; });
        settle();
        QVERIFY(sheet->clearImageButton()->isVisible());
        tap(sheet->clearImageButton());
        // Clearing changes only the form. The row and the file stay as they are until a save goes
        // through.
        QVERIFY(!sheet->currentImageUrl());
        tap(sheet->saveButton());
        // The sheet is expected to stay open here, so the end of the attempt is read from
        // isSaving() and not from its closing.
        QVERIFY(eventually([&] { return !sheet->isSaving(); }));
        QCOMPARE(sheet->errorText(), QString("Lỗi lưu: Exception: Mất kết nối máy chủ"));
        QVERIFY(sheet->stillShown());
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_failed_save").isEmpty());
        // Row and file are checked together: a file deleted too early would leave the product
        // pointing at a missing picture.
        QCOMPARE(statusOf(url), 200);
        QCOMPARE(m_world.product(id)->imageUrl, std::optional<QString>(url));

        // Saved: the product drops its picture and the file goes with it.
        fail = false;
        // The same sheet is saved again without clearing anew, so the failed attempt must not have
        // put the picture back into the form.
        tap(sheet->saveButton());
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));
        QCOMPARE(m_world.product(id)->imageUrl, std::optional<QString>());
        // Polled, because the file may be removed a moment after the sheet has closed and the row
        // has changed.
        QVERIFY(eventually([&] { return statusOf(url) == 404; }));
    }

    void aPickedPictureIsUploadedOnSave() {
        QVERIFY(m_files.isValid());
        const QString path = m_files.filePath("IMG_1.PNG");
        {
            // The inner block closes the file, and so flushes it, before the picker hands out its
            // path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(redPng());
        }
        m_picker.next = PickedFile{path, "IMG_1.PNG"};
        QPointer<EditProductSheet> sheet;
        sheet = showEditProductSheet(&m_world.window, services(), std::nullopt, {}, savingTo(std::nullopt, &sheet));
        settle();
        tap(sheet->galleryButton());
        // The picked file is read asynchronously. Saving before the bytes are there could create
        // the product without its picture.
        QVERIFY(eventually([&] { return sheet->pickedBytes().has_value(); }));
        QVERIFY(sheet->clearImageButton()->isVisible());
        typeText(sheet->nameField()->lineEdit(), "Bánh mì que");
        typeText(sheet->priceField()->lineEdit(), "10000");
        tap(sheet->saveButton());
        QVERIFY(eventually([&] { return !sheet || !sheet->stillShown(); }));
        // Read straight from the table, so the address tested is the one really stored; fetching
        // it then shows that the upload behind it exists.
        const PgResult row = m_world.db->exec("SELECT image_url FROM products WHERE name = 'Bánh mì que'");
        const QString url = row.scalar().toString();
        QVERIFY2(url.contains("/storage/v1/object/public/product-images/"), qPrintable(url));
        QCOMPARE(statusOf(url), 200);
        // The picker belongs to the whole class; left filled, it would hand this file to a later
        // test.
        m_picker.next.reset();
    }

    void categoriesAndTheToppingChip() {
        QPointer<EditProductSheet> sheet =
            showEditProductSheet(&m_world.window, services(), std::nullopt, {"Lẩu", "Lẩu", " "},
                                 [](ProductFormValues) -> QCoro::Task<> { co_return; });
        settle();
        // A repeated name is dropped, but the name made of one space is kept, and the order stays.
        QCOMPARE(sheet->customCategories(), (QStringList{"Lẩu", " "}));
        // One tap does several things: it sets the flag, moves the category to "Topping", selects
        // the unit "viên" and hides the conversion switch.
        tap(sheet->toppingChip());
        QVERIFY(sheet->isTopping());
        QCOMPARE(sheet->category(), QString("Topping"));
        QVERIFY(sheet->unitChip("viên")->isSelected());
        // isVisibleTo() asks whether the switch is hidden within the sheet, so the answer does not
        // depend on the window being shown.
        QVERIFY(!sheet->findChild<QAbstractButton *>("mvConversionSwitch")->isVisibleTo(sheet));
        // A custom chip leaves the topping flag; a fixed one turns it off.
        tap(sheet->categoryChip("Lẩu"));
        QVERIFY(sheet->isTopping());
        QCOMPARE(sheet->category(), QString("Lẩu"));
        tap(sheet->categoryChip("Đồ uống"));
        QVERIFY(!sheet->isTopping());
        // A second tap on the selected category takes the choice back and leaves the category
        // empty.
        tap(sheet->categoryChip("Đồ uống"));
        QCOMPARE(sheet->category(), QString());
        // Off again while the category is something else keeps it.
        tap(sheet->toppingChip());
        tap(sheet->categoryChip("Lẩu"));
        tap(sheet->toppingChip());
        QCOMPARE(sheet->category(), QString("Lẩu"));
    }

    void aNewCustomCategoryIsKeptForTheStore() {
        // The list is kept per store. Removing the key first makes the exact comparisons below
        // independent of earlier runs.
        const QString key = "custom_categories_" + m_world.store.id;
        m_world.device->prefs->remove(key);
        QPointer<EditProductSheet> sheet =
            showEditProductSheet(&m_world.window, services(), std::nullopt, {}, [](ProductFormValues) -> QCoro::Task<> { co_return; });
        settle();
        tap(sheet->findChild<QAbstractButton *>("mvAddCategoryChip"));
        settle();
        BottomSheetHost *dialog = nullptr;
        // The product sheet sits in a host of its own, so the dialog is recognised by the object
        // name of its content, not by being the only open one.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (h->content()->objectName() == "mvAddCategoryDialog") dialog = h;
        QVERIFY(dialog);
        // Typed with blanks around it on purpose: both the chosen category and the stored list
        // must hold the trimmed "Hải sản".
        typeText(dialog->content()->findChild<QLineEdit *>(), "  Hải sản ");
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_new_category").isEmpty());
        for (auto *b : dialog->content()->findChildren<QPushButton *>())
            if (b->text() == "Thêm") tap(b);
        // The new name is selected as well as added, once the dialog has handed back its answer.
        QVERIFY(eventually([&] { return sheet->category() == "Hải sản"; }));
        QCOMPARE(m_world.device->prefs->getStringList(key), std::optional<QStringList>(QStringList{"Hải sản"}));
        // Its close mark removes it again.
        ChoiceChip *chip = sheet->categoryChip("Hải sản");
        QVERIFY(chip && chip->isClosable());
        // The click is aimed at the close mark's own rectangle, since a tap elsewhere on a chip
        // chooses it or takes the choice back.
        QTest::mouseClick(chip, Qt::LeftButton, Qt::NoModifier, chip->closeMarkRect().center());
        settle();
        QCOMPARE(sheet->category(), QString());
        // The key remains with an empty list, which is not the same as a missing key; the category
        // that was selected is cleared along with its chip.
        QCOMPARE(m_world.device->prefs->getStringList(key), std::optional<QStringList>(QStringList{}));
    }

    void deletingAsksFirst() {
        const QString id = m_world.insertProduct("Chè khúc bạch", "sell_price", "20000");
        // The callback only counts, so the product row is never touched and the number of
        // confirmed deletions can be compared exactly.
        int deletes = 0;
        QPointer<EditProductSheet> sheet = showEditProductSheet(
            &m_world.window, services(), StockItem::fromProduct(*m_world.product(id)), {},
            [](ProductFormValues) -> QCoro::Task<> { co_return; }, [&deletes]() -> QCoro::Task<> {
                ++deletes;
                co_return;
            });
        settle();
        QVERIFY(sheet->deleteButton());
        tap(sheet->deleteButton());
        settle();
        BottomSheetHost *dialog = nullptr;
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (h->content()->objectName() == "mvDeleteProductDialog") dialog = h;
        QVERIFY(dialog);
        QVERIFY(!saveScreen(&m_world.window, "edit_product_sheet_delete").isEmpty());
        for (auto *b : dialog->content()->findChildren<QPushButton *>())
            if (b->text() == "Huỷ") tap(b);
        settle();
        // Cancelling must not call the callback, and the sheet must stay usable, as the next tap
        // asks again.
        QCOMPARE(deletes, 0);
        tap(sheet->deleteButton());
        settle();
        // The cancelled dialog is gone, so the new one is searched for afresh; the earlier pointer
        // must not be reused.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (h->content()->objectName() == "mvDeleteProductDialog")
                for (auto *b : h->content()->findChildren<QPushButton *>())
                    if (b->text() == "Xoá") tap(b);
        settle();
        QCOMPARE(deletes, 1);
    }
};

MELVORA_CATALOG_TEST_MAIN(TestEditProductSheet)
#include "test_edit_product_sheet.moc"
