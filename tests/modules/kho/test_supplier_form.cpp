// The supplier form filled and saved as a person would, against the local back end: a blank
// name refused, presets and typed tags (one never confirmed), emptied fields stored as null.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "modules/kho/repository/kho_repository.h"
#include "modules/kho/screens/supplier_form_screen.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/primary_button.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

// Drives the form through its fields, chips and buttons, waits for its closed signal, then reads
// the supplier's row straight from the database, so the checks rest on what was stored and not on
// what the form shows. Each test opens its own form inside the shared window, either empty or with
// an existing supplier. Saving is asynchronous, so a row may be read only after the signal has
// reported success.
class TestSupplierForm : public CatalogTestCase {
    Q_OBJECT

    std::unique_ptr<SupplierFormScreen> open(std::optional<SupplierModel> supplier, int width = 1280) {
        // The window and the form get the same size, so a screenshot shows the layout for the
        // width the test asked for.
        m_world.window.resize(width, 900);
        auto form = std::make_unique<SupplierFormScreen>(m_world.device->container(), std::move(supplier), &m_world.window);
        form->resize(width, 900);
        form->show();
        return form;
    }
    // row_to_json writes an SQL null as a JSON null, while a key that is absent reads as
    // undefined. An isNull() check on this object therefore passes for a column really stored as
    // null, not for a misspelt one.
    QJsonObject stored(const QString &name) {
        return m_world.db->exec("SELECT row_to_json(s) FROM suppliers s WHERE store_id = $1 AND name = $2",
                                {m_world.store.id, name}).object();
    }

private slots:
    // Three blanks are not empty, so this shows that the name is trimmed before it is judged. The
    // count then confirms that the refused save left no row.
    void blankNameIsRefused() {
        auto form = open(std::nullopt);
        typeText(form->field("name"), "   ");
        tap(form->saveButton());
        QVERIFY(form->nameError()->isVisible());
        QCOMPARE(form->nameError()->text(), QString("Bắt buộc nhập"));
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM suppliers WHERE store_id = $1", {m_world.store.id}).scalar().toInt(), 0);
    }

    void addWithPresetsAndAnUnconfirmedTag() {
        auto form = open(std::nullopt);
        bool saved = false;
        connect(form.get(), &SupplierFormScreen::closed, this, [&](bool ok) { saved = ok; });
        typeText(form->field("name"), "  Rau Sạch Đà Lạt ");
        typeText(form->field("phone"), "0901234567");
        // The order of selection is what gets stored. After these two taps it is seafood, greens;
        // the next two drop seafood and add it again, leaving greens, seafood.
        tapChild<ChoiceChip>(form.get(), "tag_Hải sản tươi");
        tapChild<ChoiceChip>(form.get(), "tag_Rau củ quả");
        // Deselected and selected again: it moves to the end.
        tapChild<ChoiceChip>(form.get(), "tag_Hải sản tươi");
        tapChild<ChoiceChip>(form.get(), "tag_Hải sản tươi");
        // A typed preset selects that preset and is not shown twice.
        typeText(form->customTagField(), "Khác");
        QTest::keyClick(form->customTagField(), Qt::Key_Return);
        QCOMPARE(form->findChildren<ChoiceChip *>("tag_Khác").size(), 1);
        typeText(form->customTagField(), "Nấm rừng");
        // The previous tag was confirmed with Return, this one with the button, so both ways of
        // adding are used.
        tap(form->addTagButton());
        settle();
        ChoiceChip *custom = visibleChild<ChoiceChip>(form.get(), "tag_Nấm rừng");
        QVERIFY(custom && custom->isClosable() && custom->isSelected());
        // The text left in the field is still taken as a tag on saving, and it comes last in the
        // stored category.
        typeText(form->customTagField(), "Trứng gà");  // never confirmed
        saveScreen(form.get(), "supplier_form_1280");
        tap(form->saveButton());
        QVERIFY(eventually([&] { return saved; }));
        // Looked up by the trimmed name: the row would not be found had the surrounding blanks
        // been stored.
        const QJsonObject row = stored("Rau Sạch Đà Lạt");
        QCOMPARE(row.value("category").toString(), QString("Rau củ quả, Hải sản tươi, Khác, Nấm rừng, Trứng gà"));
        QCOMPARE(row.value("phone").toString(), QString("0901234567"));
        // Fields never touched are stored as null, not as empty texts.
        QVERIFY(row.value("email").isNull());
        QVERIFY(row.value("note").isNull());
        QCOMPARE(row.value("is_deleted").toBool(), false);
    }

    // Opened from a stored text with a bare comma; the phone emptied is stored as null.
    void editClearsAnEmptiedField() {
        const QString id = m_world.db->exec("INSERT INTO suppliers (store_id, name, phone, category) VALUES ($1, 'Bình An', "
                                            "'0911', 'Rau củ quả,Khác') RETURNING id", {m_world.store.id}).scalar().toString();
        SupplierModel s;
        // The id ties the form to the inserted row, so saving updates that row; the other values
        // repeat what the insert stored.
        s.id = id;
        s.name = "Bình An";
        s.phone = "0911";
        s.category = "Rau củ quả,Khác";
        auto form = open(s, 599);
        bool saved = false;
        connect(form.get(), &SupplierFormScreen::closed, this, [&](bool ok) { saved = ok; });
        settle();
        ChoiceChip *greens = visibleChild<ChoiceChip>(form.get(), "tag_Rau củ quả");
        ChoiceChip *other = visibleChild<ChoiceChip>(form.get(), "tag_Khác");
        // Both chips must be selected although the stored text has no blank after its comma.
        QVERIFY(greens && greens->isSelected());
        QVERIFY(other && other->isSelected());
        QCOMPARE(form->saveButton()->text(), QString("Cập nhật nhà cung cấp"));
        replaceText(form->field("phone"), "");
        saveScreen(form.get(), "supplier_form_edit_599");
        // Saves through the second save control; the other tests use the main button.
        tap(form->saveTextButton());
        QVERIFY(eventually([&] { return saved; }));
        const QJsonObject row = stored("Bình An");
        QVERIFY(row.value("phone").isNull());
        // Saving writes the tags joined with a comma and a blank, so "Rau củ quả,Khác" comes back
        // as "Rau củ quả, Khác" though no tag was touched.
        QCOMPARE(row.value("category").toString(), QString("Rau củ quả, Khác"));
    }
};

MELVORA_CATALOG_TEST_MAIN(TestSupplierForm)
#include "test_supplier_form.moc"
