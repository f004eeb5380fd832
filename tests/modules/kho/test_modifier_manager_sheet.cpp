/*
 * Drives the option sheet of one product inside a window and checks both what the sheet shows and
 * what the product_modifiers table holds. Each test inserts its own product, opens the sheet
 * through the owner's or the waiter's client, and waits with eventually, because a tap starts work
 * that ends later. The owner's writes reach the table; the waiter's are refused, and a query
 * afterwards shows the stored row unchanged. The widgets of a row are found by object names ending
 * in the option's id, so an id is first looked up by the option's name.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "modules/kho/screens/modifier_manager_sheet.h"
#include "shared/widgets/button_spinner.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

// A product's options against the local back end: adding into groups, the price line, switching
// and deleting; a member without the stock module sees each refused write and the stored list.
class TestModifierManagerSheet : public CatalogTestCase {
    Q_OBJECT

    RecordingHaptics m_haptics;

    // The product must already be stored, since the lookup is dereferenced unchecked. The sheet
    // may still be loading when it is returned, so callers wait for the rows or the widgets they
    // need.
    ModifierManagerSheet *openFor(SupabaseClient &client, const QString &productId) {
        ProductModel product = *m_world.product(productId);
        auto *sheet = showModifierManager(&m_world.window, client, product);
        settle();
        return sheet;
    }
    // Works for accepted and refused adds alike: an accepted one makes the list longer, a refused
    // one leaves a message, and either ends the first wait. A failed QVERIFY here only leaves this
    // helper; the calling test is marked failed but runs on.
    void addOption(ModifierManagerSheet *sheet, const QString &group, const QString &name, const QString &price) {
        replaceText(sheet->groupField(), group);
        replaceText(sheet->nameField(), name);
        replaceText(sheet->priceField(), price);
        // Counted before the tap, otherwise a quick add could already be included and the list
        // would never be seen to grow.
        const int before = int(sheet->rows().size());
        tap(sheet->addButton());
        QVERIFY(eventually([&] { return !sheet->isBusy() && (sheet->rows().size() > before || !sheet->message().isEmpty()); }));
        // Waits out a reload as well, so that the caller doesn't read or tap rows that are about
        // to be replaced.
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
    }
    // Gives the id of the first row with this name, or an empty string if there is none. The
    // delete test relies on the empty result to see that the row has gone.
    QString idOfLine(ModifierManagerSheet *sheet, const QString &name) {
        for (const QJsonValue &v : sheet->rows())
            if (v.toObject().value("name").toString() == name) return v.toObject().value("id").toString();
        return {};
    }

private slots:

    void optionsByGroup() {
        const QString id = m_world.insertProduct("Mì cay", "sell_price", "45000");
        ModifierManagerSheet *sheet = openFor(*m_world.owner.client, id);
        // isVisibleTo asks whether the example would show within the sheet; with no options stored
        // yet it must.
        QVERIFY(eventually([&] { return sheet->findChild<QWidget *>("mvModifierExample")->isVisibleTo(sheet); }));
        QVERIFY(!saveScreen(&m_world.window, "modifier_manager_empty").isEmpty());

        // An option typed without a group is listed under "Mặc định", and one without a price
        // shows its name alone. After the add the name and price fields are empty again.
        addOption(sheet, "", "Ít cay", "");
        QCOMPARE(sheet->shownGroups(), (QList<QPair<QString, QStringList>>{{"Mặc định", {"Ít cay"}}}));
        QCOMPARE(sheet->nameField()->text(), QString());
        QCOMPARE(sheet->priceField()->text(), QString());
        QCOMPARE(m_haptics.kinds.last(), HapticFeedback::LightImpact);
        addOption(sheet, "Mức cay", "Cấp độ 2", "0");
        addOption(sheet, "Mức cay", "Cấp độ 7", "");
        // Point and comma are both read as thousands separators: "15.000" becomes 15000 and
        // "5,000" becomes 5000, and both are shown with a point. The prices "0" and "" add no text
        // to the line.
        addOption(sheet, "Thêm món", "Thêm Mực", "15.000");
        addOption(sheet, "Thêm món", "Thêm trứng", "5,000");
        // Groups come in the stored order (by group, descending); rows that share a group and a
        // position come as the back end gives them.
        QList<QPair<QString, QStringList>> groups = sheet->shownGroups();
        for (auto &g : groups) g.second.sort();
        QCOMPARE(groups, (QList<QPair<QString, QStringList>>{{"Thêm món", {"Thêm Mực  +15.000 đ", "Thêm trứng  +5.000 đ"}},
                                                             {"Mức cay", {"Cấp độ 2", "Cấp độ 7"}},
                                                             {"Mặc định", {"Ít cay"}}}));
        // The price is fetched as text, so the comparison sees exactly what the column holds and
        // not a number converted through JSON.
        const PgResult stored = m_world.db->exec("SELECT store_id::text, price_adjust::text FROM product_modifiers "
                                                 "WHERE product_id = $1 AND name = 'Thêm Mực'", {id});
        QCOMPARE(stored.rows.first().toObject().value("store_id").toString(), m_world.store.id);
        QCOMPARE(stored.rows.first().toObject().value("price_adjust").toString(), QString("15000"));

        const QString mild = idOfLine(sheet, "Ít cay");
        tapChild<QAbstractButton>(sheet, "mvModifierSwitch_" + mild);
        QVERIFY(eventually([&] {
            return m_world.db->exec("SELECT is_active FROM product_modifiers WHERE id = $1", {mild}).scalar() == QJsonValue(false);
        }));
        // The stored flag and the drawn switch are awaited separately, as the row may be redrawn
        // some time after the write. The lambda looks the switch up on every try because a redraw
        // replaces the widget.
        QVERIFY(eventually([&] {
            QAbstractButton *box = visibleChild<QAbstractButton>(sheet, "mvModifierSwitch_" + mild);
            return box && !box->isChecked();
        }));
        settle();
        QVERIFY(!saveScreen(&m_world.window, "modifier_manager_groups").isEmpty());

        const QString squid = idOfLine(sheet, "Thêm Mực");
        tapChild<QPushButton>(sheet, "mvModifierDelete_" + squid);
        QVERIFY(eventually([&] { return idOfLine(sheet, "Thêm Mực").isEmpty(); }));
        QCOMPARE(m_haptics.kinds.last(), HapticFeedback::MediumImpact);
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM product_modifiers WHERE id = $1", {squid}).scalar().toInt(), 0);
    }

    // A null switch counts as on, so its first tap turns it off.
    void aNullSwitchTurnsOff() {
        const QString id = m_world.insertProduct("Hủ tiếu", "sell_price", "40000");
        // Written straight to the table, which lets both group_name and is_active be NULL. The
        // heading for a NULL group must be the same "Mặc định" that an empty typed group gets.
        QVERIFY(m_world.db->exec("INSERT INTO product_modifiers (product_id, store_id, name, group_name, is_active) "
                                 "VALUES ($1, $2, 'Không giá', NULL, NULL)", {id, m_world.store.id}).ok);
        ModifierManagerSheet *sheet = openFor(*m_world.owner.client, id);
        QVERIFY(eventually([&] { return sheet->rows().size() == 1; }));
        QCOMPARE(sheet->shownGroups().first().first, QString("Mặc định"));
        const QString option = idOfLine(sheet, "Không giá");
        settle();
        QVERIFY(visibleChild<QAbstractButton>(sheet, "mvModifierSwitch_" + option)->isChecked());
        tapChild<QAbstractButton>(sheet, "mvModifierSwitch_" + option);
        QVERIFY(eventually([&] {
            return m_world.db->exec("SELECT is_active FROM product_modifiers WHERE id = $1", {option}).scalar() == QJsonValue(false);
        }));
    }

    void refusedWritesAreShownAndTheListReloaded() {
        const QString id = m_world.insertProduct("Cơm gà", "sell_price", "50000");
        // is_active is left out here and takes the column's default; the check after the refused
        // switch expects it to be true.
        QVERIFY(m_world.db->exec("INSERT INTO product_modifiers (product_id, store_id, name, group_name) "
                                 "VALUES ($1, $2, 'Da giòn', 'Thêm')", {id, m_world.store.id}).ok);
        ModifierManagerSheet *sheet = openFor(*m_world.waiter.client, id);
        QVERIFY(eventually([&] { return sheet->rows().size() == 1; }));

        // The row count stays at 1, so addOption ends through the message and not through a longer
        // list.
        addOption(sheet, "Thêm", "Thêm cơm", "5000");
        QVERIFY2(sheet->message().startsWith("Lưu thất bại: "), qPrintable(sheet->message()));
        QVERIFY(!sheet->isBusy());
        QCOMPARE(sheet->rows().size(), 1);
        QCOMPARE(sheet->nameField()->text(), QString("Thêm cơm"));  // kept for another try
        settle();
        QVERIFY(!saveScreen(&m_world.window, "modifier_manager_refused").isEmpty());

        const QString skin = idOfLine(sheet, "Da giòn");
        tapChild<QAbstractButton>(sheet, "mvModifierSwitch_" + skin);
        QVERIFY(eventually([&] { return sheet->message().startsWith("Lưu thất bại: "); }));
        // The refusal reloads the list, which draws its rows anew: the delete is pressed on the new row.
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
        QCOMPARE(m_world.db->exec("SELECT is_active FROM product_modifiers WHERE id = $1", {skin}).scalar(), QJsonValue(true));

        // A refused delete has its own prefix, "Xóa", so the message left by the refused switch
        // can't end this wait.
        tapChild<QPushButton>(sheet, "mvModifierDelete_" + skin);
        QVERIFY(eventually([&] { return sheet->message().startsWith("Xóa thất bại: "); }));
        QCOMPARE(m_world.db->exec("SELECT count(*) FROM product_modifiers WHERE id = $1", {skin}).scalar().toInt(), 1);
        QCOMPARE(sheet->rows().size(), 1);
    }

    // However many options there are, the groups scroll above a bar that stays at the sheet's foot
    // inside the window, and what is typed there is added.
    void theBarStaysBelowAScrollingList() {
        const QString id = m_world.insertProduct("Bún bò", "sell_price", "55000");
        // Odd numbers go to "Thêm" and even ones to "Ghi chú", 15 options each. The distinct
        // sort_order values leave no ties within a group.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(m_world.db->exec("INSERT INTO product_modifiers (product_id, store_id, name, group_name, sort_order) "
                                     "VALUES ($1, $2, $3, $4, $5)",
                                     {id, m_world.store.id, QString("Tùy chọn %1").arg(i), i % 2 ? "Thêm" : "Ghi chú", i})
                        .ok);
        ModifierManagerSheet *sheet = openFor(*m_world.owner.client, id);
        QVERIFY(eventually([&] { return sheet->rows().size() == 30 && !sheet->isLoading(); }));
        settle();
        auto *groups = sheet->findChild<QScrollArea *>("mvModifierScroll");
        QVERIFY(groups);
        // Without something to scroll, the position checks below would hold for any layout and
        // prove nothing.
        QVERIFY(groups->verticalScrollBar()->maximum() > 0);
        const QRect window = m_world.window.rect();
        // Positions are mapped to window coordinates, because the button, the fields and the sheet
        // have different parents and can't be compared directly.
        const QRect bar = QRect(sheet->addButton()->mapTo(&m_world.window, QPoint(0, 0)), sheet->addButton()->size());
        QVERIFY2(window.contains(bar), qPrintable(QString("bar at %1,%2 in %3 px").arg(bar.x()).arg(bar.y()).arg(window.height())));
        const QRect sheetRect = QRect(sheet->mapTo(&m_world.window, QPoint(0, 0)), sheet->size());
        QVERIFY(sheetRect.bottom() <= window.bottom());
        QVERIFY2(sheetRect.bottom() - bar.bottom() < 48, qPrintable(QString::number(sheetRect.bottom() - bar.bottom())));
        // No field may start more than 4 px above the top of the add button, so the inputs sit
        // beside or below it and not in the scrolled part.
        for (QLineEdit *field : {sheet->groupField(), sheet->nameField(), sheet->priceField()})
            QVERIFY(bar.top() - 4 <= field->mapTo(&m_world.window, QPoint(0, 0)).y());
        QVERIFY(!saveScreen(&m_world.window, "modifier_manager_many").isEmpty());
        // Scrolled to the very end, the button must keep the same rectangle, which it could not do
        // inside the scrolled content.
        groups->verticalScrollBar()->setValue(groups->verticalScrollBar()->maximum());
        QCOMPARE(QRect(sheet->addButton()->mapTo(&m_world.window, QPoint(0, 0)), sheet->addButton()->size()), bar);
        // The square add button carries a plus icon, a spinner in its place while the add runs.
        QCOMPARE(sheet->addButton()->text(), QString());
        QVERIFY(!sheet->addButton()->icon().isNull());
        QVERIFY(!ButtonSpinner::isBusy(sheet->addButton()));
        replaceText(sheet->groupField(), "Thêm");
        replaceText(sheet->nameField(), "Thêm bò viên");
        replaceText(sheet->priceField(), "10000");
        tap(sheet->addButton());
        // Checked without waiting: the busy state and the spinner must be there as soon as the tap
        // returns, before the add has ended.
        QVERIFY(sheet->isBusy());
        QVERIFY(ButtonSpinner::isBusy(sheet->addButton()));
        QVERIFY(sheet->addButton()->icon().isNull());
        QVERIFY(eventually([&] { return !sheet->isBusy() && sheet->rows().size() == 31; }));
        QVERIFY(!ButtonSpinner::isBusy(sheet->addButton()));
    }
};

MELVORA_CATALOG_TEST_MAIN(TestModifierManagerSheet)
#include "test_modifier_manager_sheet.moc"
