// The two stock ledger sheets against the local back end: one product's history (direction
// icon, signed quantity, note or direction word, "d/M HH:mm"), the store's latest movements
// (name over a reason chip, quantity at the right, unknown products), the empty and failed
// states, a product made while the sheet is open, and the newest 1000 of a long history.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "modules/kho/repository/kho_repository.h"
#include "modules/kho/screens/stock_movement_sheets.h"
#include "shared/widgets/material_icon_view.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/steps/step_chain.h"

using namespace catalogtest;

// Writes stock movements straight into the database with SQL, opens a sheet over the test window,
// and compares the text, icons and colours of its rows. Products and movements live in the world
// that the cases share, so rows written by one case are still in the ledger for the next. The
// order of the slots therefore matters: the empty state has to be seen before the first movement
// is written, and later cases look for rows that earlier ones left. Sheets are found again by
// object name, so most cases close theirs and wait until it is gone.
class TestStockMovementSheets : public CatalogTestCase {
    Q_OBJECT

    QString m_syrup, m_gone;

    // Makes the two products that the cases share. The syrup has a unit, so its quantities read
    // "ml"; the flan is marked deleted, which is what makes its movement show as an unknown
    // product later.
    void prepare() override {
        m_world.window.resize(900, 800);
        m_syrup = m_world.insertProduct("Siro dâu", "unit, product_type, stock_qty, category", "'ml', 'ingredient', 0, 'Pha chế'");
        m_gone = m_world.insertProduct("Bánh flan cũ", "stock_qty, is_deleted", "0, true");
    }
    std::shared_ptr<KhoRepository> kho() { return m_world.device->container().read(khoRepositoryProvider); }
    // Looks the product up at each call, so the sheet gets its present state. An id that is not
    // found gives a default StockItem instead of a failure here.
    StockItem item(const QString &id) {
        const std::optional<ProductModel> p = m_world.product(id);
        return p ? StockItem::fromProduct(*p) : StockItem();
    }
    // A ledger row at a local time, written as another device would.
    void movement(const QString &product, const QString &delta, const QString &reason, const QString &note,
                  const QDateTime &at) {
        // The delta travels as text and is cast to numeric by the database. An empty note is
        // stored as NULL, but an empty reason stays an empty string. The local time is converted
        // to UTC with milliseconds, so the sheet has to turn it back to show the hour that the
        // case wrote.
        QVERIFY(m_world.db
                    ->exec("INSERT INTO stock_movements (store_id, product_id, delta, reason, note, created_at) "
                           "VALUES ($1, $2, $3::numeric, $4, nullif($5, ''), $6::timestamptz)",
                           {m_world.store.id, product, delta, reason, note, at.toUTC().toString(Qt::ISODateWithMs)})
                    .ok);
    }
    // The year is fixed and does not appear in the expected texts, which carry day and month only:
    // localAt(3, 5, 9, 7) is expected as "5/3 09:07".
    static QDateTime localAt(int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute));
    }
    // Polls until a sheet of this type and name exists and has finished loading, and gives nullptr
    // if that does not happen in time, so callers check the pointer before using it. A failed read
    // must count as loaded too, since the failed state is awaited through this same method.
    template <typename T>
    T *waitSheet(const char *name) {
        T *sheet = nullptr;
        // The pointer is looked up again on each poll, so it belongs to the sheet that passed the
        // isLoaded() check.
        const bool shown = eventually([&] { return (sheet = openSheet<T>(&m_world.window, name)) && sheet->isLoaded(); });
        return shown ? sheet : nullptr;
    }
    // Gives one "name colour" text for each icon in the row, such as "add_circle #2e7d32".
    // Comparing the result with a list of one therefore also proves that the row has no second
    // icon.
    static QStringList iconNames(QWidget *row) {
        QStringList out;
        // The icon widget has no meta-object of its own: findChildren would take any widget for it.
        for (QWidget *w : row->findChildren<QWidget *>())
            if (auto *v = dynamic_cast<MaterialIconView *>(w)) out << v->name() + u' ' + v->color().name();
        return out;
    }

private Q_SLOTS:
    // Before any movement: both sheets say so; with the ledger unreadable, both say that.
    void emptyThenFailedStates() {
        showRecentMovementsSheet(&m_world.window, kho(), m_world.device->container());
        RecentMovementsSheet *recent = waitSheet<RecentMovementsSheet>("recentMovementsSheet");
        QVERIFY(recent);
        QVERIFY(recent->statusLabel()->isVisible());
        QCOMPARE(recent->statusLabel()->text(), QString("Chưa có biến động nào"));
        QVERIFY(recent->rowTexts().isEmpty());
        saveScreen(&m_world.window, "stock_recent_movements_empty");
        tap(recent->closeButton());
        // Closing is awaited, not assumed, because a later waitSheet() searches by the same name
        // and could otherwise find this sheet again.
        QVERIFY(eventually([&] { return !openSheet<RecentMovementsSheet>(&m_world.window, "recentMovementsSheet"); }));

        showHistorySheet(&m_world.window, kho(), item(m_syrup));
        HistorySheet *history = waitSheet<HistorySheet>("historySheet");
        QVERIFY(history);
        QCOMPARE(history->statusLabel()->text(), QString("Chưa có biến động nào"));
        saveScreen(&m_world.window, "stock_history_empty");
        tap(history->closeButton());

        // Takes the read right from the role so that the sheets' own query fails while the table
        // and the rest of the data stay in place.
        QVERIFY(m_world.db->exec("REVOKE SELECT ON public.stock_movements FROM authenticated").ok);
        showHistorySheet(&m_world.window, kho(), item(m_syrup));
        history = waitSheet<HistorySheet>("historySheet");
        showRecentMovementsSheet(&m_world.window, kho(), m_world.device->container());
        recent = waitSheet<RecentMovementsSheet>("recentMovementsSheet");
        // The right is given back before the pointers are checked. QVERIFY leaves the method on
        // failure, and the later cases would then find the ledger still unreadable.
        QVERIFY(m_world.db->exec("GRANT SELECT ON public.stock_movements TO authenticated").ok);
        QVERIFY(history && recent);
        // Both are cast to their common base so that the list has one element type and a single
        // loop can check them.
        for (MovementsSheet *sheet : {static_cast<MovementsSheet *>(history), static_cast<MovementsSheet *>(recent)}) {
            QVERIFY(sheet->statusLabel()->isVisible());
            QCOMPARE(sheet->statusLabel()->text(), QString("Tải biến động thất bại. Hãy chụp lại báo chủ app."));
        }
        saveScreen(&m_world.window, "stock_recent_movements_failed");
    }

    // Incoming rows are green plus, outgoing (0 included) red minus; the note, or the direction
    // word without one; the reason is not shown here.
    void historyRowsShowDirectionQuantityNoteAndTime() {
        FIRST_STEP(m_steps);
        // The four rows differ in what decides the display: a note, no note, a zero quantity, and
        // a late evening in December. The two adjustments carry the same reason but must get
        // different direction words, which shows that the word follows the sign.
        movement(m_syrup, "1500", "purchase", "Nhập từ NCC Hoà Bình", localAt(3, 5, 9, 7));
        movement(m_syrup, "-30", "recipe_usage", "", localAt(3, 6, 14, 30));
        movement(m_syrup, "0", "adjustment", "", localAt(3, 7, 8, 0));
        movement(m_syrup, "250", "adjustment", "", localAt(12, 1, 23, 59));
        showHistorySheet(&m_world.window, kho(), item(m_syrup));
        HistorySheet *history = waitSheet<HistorySheet>("historySheet");
        QVERIFY(history);
        QCOMPARE(history->titleLabel()->text(), QString("Lịch sử biến động"));
        QCOMPARE(history->findChild<QLabel *>("movementsSubtitle")->text(), QString("Siro dâu"));
        QCOMPARE(history->closeButton()->toolTip(), QString("Đóng"));
        QVERIFY(history->closeButton()->text().isEmpty());
        // Newest first, the reverse of the order of writing. Day and month have no leading zero
        // while hours and minutes do, and zero is written without a sign although it counts as
        // outgoing.
        QCOMPARE(history->rowTexts(), QStringList({"+250 ml | Nhập hàng | 1/12 23:59", "0 ml | Xuất kho | 7/3 08:00",
                                                   "-30 ml | Xuất kho | 6/3 14:30",
                                                   "+1500 ml | Nhập từ NCC Hoà Bình | 5/3 09:07"}));
        const QList<QWidget *> rows = history->rowWidgets();
        QCOMPARE(rows.size(), 4);
        const QString plus = QStringLiteral("add_circle #2e7d32"), minus = QStringLiteral("remove_circle #c62828");
        QCOMPARE(iconNames(rows[0]), QStringList{plus});
        QCOMPARE(iconNames(rows[1]), QStringList{minus});
        QCOMPARE(iconNames(rows[2]), QStringList{minus});
        QCOMPARE(iconNames(rows[3]), QStringList{plus});
        QVERIFY(rows[1]->findChild<QLabel *>("movementDelta")->styleSheet().contains("#c62828"));
        QVERIFY(rows[0]->findChild<QLabel *>("movementDelta")->styleSheet().contains("#2e7d32"));
        saveScreen(&m_world.window, "stock_history_rows");
        // A movement booked elsewhere while the sheet is open shows on its own.
        movement(m_syrup, "-5", "waste", "Đổ vỡ", QDateTime::currentDateTime());
        // Nothing is called on the sheet between the insert and this check, so the fifth row can
        // only come from the sheet's own update.
        QVERIFY(eventually([&] { return history->rowTexts().size() == 5; }));
        QVERIFY2(history->rowTexts().first().startsWith("-5 ml | Đổ vỡ | "), qPrintable(history->rowTexts().first()));
        tap(history->closeButton());
        QVERIFY(eventually([&] { return !openSheet<HistorySheet>(&m_world.window, "historySheet"); }));
    }

    // The store's sheet: the name in bold over the reason chip and the time, the quantity at the
    // right, no note; an unknown product "Không rõ" with a unitless number; no chip for no reason.
    void recentRowsNameReasonAndUnknownProducts() {
        // Builds on the history case: the "+1500 ml" row searched for below was written there.
        STEP_AFTER(m_steps, historyRowsShowDirectionQuantityNoteAndTime);
        // Newer than every row of the cases before.
        movement(m_gone, "-3", "waste", "Hỏng cả khay", QDateTime::currentDateTime().addSecs(1));
        // One second later than the flan's row, so the syrup is expected at index 0 and the flan
        // at index 1. The empty reason is what must leave out the chip.
        movement(m_syrup, "12", "", "", QDateTime::currentDateTime().addSecs(2));
        showRecentMovementsSheet(&m_world.window, kho(), m_world.device->container());
        RecentMovementsSheet *recent = waitSheet<RecentMovementsSheet>("recentMovementsSheet");
        QVERIFY(recent);
        QCOMPARE(recent->titleLabel()->text(), QString("Biến động kho"));
        QCOMPARE(recent->findChild<QLabel *>("movementsSubtitle")->text(), QString("Lịch sử nhập / xuất gần nhất"));
        QCOMPARE(recent->closeButton()->toolTip(), QString("Đóng"));
        // Waits for the name itself, as a loaded sheet is not taken as proof that product names
        // have arrived. value(0) gives an empty string when there are no rows, so polling is safe
        // on an empty list.
        QVERIFY(eventually([&] { return recent->rowTexts().value(0).startsWith("Siro dâu | "); }));
        const QStringList texts = recent->rowTexts();
        // Name, time and quantity make two separators; a chip would add a third, as in the "+1500
        // ml" row checked below.
        QVERIFY2(texts[0].endsWith(" | +12 ml") && texts[0].count(" | ") == 2, qPrintable(texts[0]));  // no chip
        // Ending in "-3" proves that no unit follows the number.
        QVERIFY2(texts[1].startsWith("Không rõ | Hao hụt | ") && texts[1].endsWith(" | -3"), qPrintable(texts[1]));
        QVERIFY(!texts.join('\n').contains("Hỏng cả khay"));
        // The same movement showed its note in the history sheet; here its reason label takes that
        // place.
        QVERIFY2(texts.join('\n').contains("Siro dâu | Nhập kho | 5/3 09:07 | +1500 ml"), qPrintable(texts.join('\n')));
        QWidget *unknown = recent->rowWidgets()[1];
        QCOMPARE(unknown->property("incoming").toBool(), false);
        QVERIFY(unknown->findChild<QLabel *>("movementReason")->styleSheet().contains("#c62828"));
        QCOMPARE(unknown->findChild<QLabel *>("movementName")->text(), QString("Không rõ"));
        QVERIFY(recent->rowWidgets()[0]->findChild<QLabel *>("movementReason") == nullptr);
        saveScreen(&m_world.window, "stock_recent_movements_rows");

        // A product made while the sheet is open is named, with its unit, once the stock list has it.
        auto made = startTask(m_world.products->create("Nước cốt chanh", QStringLiteral("Pha chế"), "chai", Decimal(),
                                                        Decimal(8000)));
        QVERIFY(eventually([&] { return made->done; }));
        QVERIFY2(!made->error, qPrintable(made->errorText()));
        // The task's value is read only after the checks above have shown that it finished without
        // an error. The adjustment is what puts the new product into the ledger.
        auto adjusted = startTask(kho()->adjustStock(*made->value, "adjustment", Decimal(4), kho()->newId()));
        QVERIFY(eventually([&] { return adjusted->done; }));
        QVERIFY2(!adjusted->error, qPrintable(adjusted->errorText()));
        // Reads the rows afresh on each call, so polling it sees a row whose name arrives late. An
        // empty string means there is no such row yet.
        const auto madeRow = [&] {
            for (const QString &t : recent->rowTexts())
                if (t.startsWith("Nước cốt chanh | ")) return t;
            return QString();
        };
        QVERIFY(eventually([&] { return !madeRow().isEmpty(); }));
        QVERIFY2(madeRow().startsWith("Nước cốt chanh | Hiệu chỉnh | ") && madeRow().endsWith(" | +4 chai"), qPrintable(madeRow()));
        // The row must have been renamed, not doubled. The flan's unknown row remains, but its
        // reason is another one, so it does not match.
        QVERIFY(!recent->rowTexts().join('\n').contains("Không rõ | Hiệu chỉnh"));
        saveScreen(&m_world.window, "stock_recent_movements_new_product");
        tap(recent->closeButton());
    }

    // A code the reason table has no label for, such as a voucher's cancellation, is shown on the
    // chip as it is stored.
    void aReasonWithoutALabelShowsItsCode() {
        STEP_AFTER(m_steps, recentRowsNameReasonAndUnknownProducts);
        // Three seconds ahead keeps this row above those the case before wrote one and two seconds
        // ahead of its own time.
        movement(m_syrup, "-500", "cancel_purchase", "Huỷ phiếu PN-7", QDateTime::currentDateTime().addSecs(3));
        showRecentMovementsSheet(&m_world.window, kho(), m_world.device->container());
        RecentMovementsSheet *recent = waitSheet<RecentMovementsSheet>("recentMovementsSheet");
        QVERIFY(recent);
        QVERIFY(eventually([&] { return recent->rowTexts().value(0).startsWith("Siro dâu | cancel_purchase | "); }));
        QVERIFY2(recent->rowTexts().value(0).endsWith(" | -500 ml"), qPrintable(recent->rowTexts().value(0)));
        QCOMPARE(recent->rowWidgets()[0]->findChild<QLabel *>("movementReason")->text(), QString("cancel_purchase"));
        saveScreen(&m_world.window, "stock_recent_movements_unlabelled_reason");
        tap(recent->closeButton());
        QVERIFY(eventually([&] { return !openSheet<RecentMovementsSheet>(&m_world.window, "recentMovementsSheet"); }));
    }

    // The store's sheet reads its newest 50 rows; one product's history its newest 1000.
    void theSheetsReadTheirNewestRowsOnly() {
        // A product of its own, so that its history holds nothing but the rows inserted here.
        const QString busy = m_world.insertProduct("Đá viên", "unit, stock_qty", "'kg', 0");
        // Row g has quantity g and lies 2000 - g minutes back, so a larger quantity is newer: 1001
        // is 999 minutes old and 1 is 1999 minutes old.
        QVERIFY(m_world.db
                    ->exec("INSERT INTO stock_movements (store_id, product_id, delta, reason, created_at) "
                           "SELECT $1, $2, g, 'adjustment', now() - make_interval(mins => 2000 - g) "
                           "FROM generate_series(1, 1001) g",
                           {m_world.store.id, busy})
                    .ok);
        showHistorySheet(&m_world.window, kho(), item(busy));
        HistorySheet *history = waitSheet<HistorySheet>("historySheet");
        QVERIFY(history);
        // Of 1001 rows the oldest, +1, must be dropped, which leaves +1001 first and +2 last.
        QCOMPARE(history->rowTexts().size(), 1000);
        QVERIFY2(history->rowTexts().first().startsWith("+1001 kg | "), qPrintable(history->rowTexts().first()));
        QVERIFY2(history->rowTexts().last().startsWith("+2 kg | "), qPrintable(history->rowTexts().last()));
        tap(history->closeButton());
        QVERIFY(eventually([&] { return !openSheet<HistorySheet>(&m_world.window, "historySheet"); }));
        showRecentMovementsSheet(&m_world.window, kho(), m_world.device->container());
        RecentMovementsSheet *recent = waitSheet<RecentMovementsSheet>("recentMovementsSheet");
        QVERIFY(recent);
        QCOMPARE(recent->rowTexts().size(), 50);
    }
private:
    // FIRST_STEP and STEP_AFTER use this chain to name the case that each one builds on. A case
    // that reads rows left by another needs its STEP_AFTER line.
    StepChain m_steps{this};
};

MELVORA_CATALOG_TEST_MAIN(TestStockMovementSheets)
#include "test_stock_movement_sheets.moc"
