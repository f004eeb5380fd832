// The floor's rules without widgets: grid shapes, panel width, card figures, time labels, batch
// names and sort orders, chip drops, form colours, combined lines and quick notes.
#include <QtTest>

#include "screens/ban_screen/ban_floor_logic.h"

using namespace ban_floor;

namespace {

// Builds a row of the one session "s", where the product's id serves as its name too. Price is in
// whole đồng, and the defaults describe an unsent dish that nobody is named for.
BanSessionItemModel row(const QString &id, const QString &product, qint64 price, double qty, const QString &status = kitchen_state::chuaGui,
                        std::optional<QString> addedBy = std::nullopt, qint64 addedAt = 0, std::optional<QString> note = std::nullopt) {
    BanSessionItemModel r;
    r.id = id;
    r.sessionId = QStringLiteral("s");
    r.productId = product;
    r.productName = product;
    r.unitPrice = Decimal::fromDouble(double(price)).value();
    r.quantity = Decimal::fromDouble(qty).value();
    r.kitchenStatus = status;
    r.addedBy = std::move(addedBy);
    r.addedAt = addedAt;
    r.note = std::move(note);
    return r;
}

BanZoneModel zone(const QString &id) {
    BanZoneModel z;
    z.id = id;
    z.name = id;
    return z;
}

// Reduces zones to their ids so that an order can be compared as a plain list.
QStringList ids(const QList<BanZoneModel> &zones) {
    QStringList out;
    for (const BanZoneModel &z : zones) out << z.id;
    return out;
}

}  // namespace

class TestBanFloorLogic : public QObject {
    Q_OBJECT
private slots:
    // Widths 599 and 600 sit on either side of the breakpoint: from 600 on, each size gains one
    // column and a larger ratio. An unknown size at 1280 must give the same 4 and 1.3 as "vua".
    void columnsAndRatios_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("ratio");
        QTest::newRow("nho 599") << "nho" << 599 << 4 << 0.78;
        QTest::newRow("nho 600") << "nho" << 600 << 5 << 1.15;
        QTest::newRow("vua 599") << "vua" << 599 << 3 << 0.84;
        QTest::newRow("vua 600") << "vua" << 600 << 4 << 1.3;
        QTest::newRow("to 599") << "to" << 599 << 2 << 0.88;
        QTest::newRow("to 600") << "to" << 600 << 3 << 1.45;
        QTest::newRow("unknown size is medium") << "xx" << 1280 << 4 << 1.3;
    }
    void columnsAndRatios() {
        QFETCH(QString, size);
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, ratio);
        QCOMPARE(_getCrossAxisCount(size, width), columns);
        QCOMPARE(_getAspectRatio(size, width), ratio);
    }

    // The panel needs more than 700, so 700 itself still hides it.
    void panelWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("700") << 700 << false;
        QTest::newRow("701") << 701 << true;
    }
    void panelWidth() {
        QFETCH(int, width);
        QFETCH(bool, shown);
        QCOMPARE(showsPanel(width), shown);
    }

    void cardFigures() {
        // 1.5 + 1.0 dishes show as 2; a cancelled row counts for nothing.
        const QList<BanSessionItemModel> rows{row(QStringLiteral("a"), QStringLiteral("Phở"), 50000, 1.5, kitchen_state::chuaGui, QStringLiteral("Lan")),
                                              row(QStringLiteral("b"), QStringLiteral("Trà"), 10000, 1.0, kitchen_state::daGui, QStringLiteral("Minh")),
                                              row(QStringLiteral("c"), QStringLiteral("Cơm"), 40000, 3.0, kitchen_state::huy, QStringLiteral("Hà")),
                                              row(QStringLiteral("d"), QStringLiteral("Bia"), 20000, 1.0, kitchen_state::xong, QStringLiteral("Lan"))};
        // The live quantities add up to 1.5 + 1 + 1 = 3.5 and count as 3, while the money keeps
        // the fraction: 75 000 + 10 000 + 20 000 = 105 000. Lan has two live rows but is named
        // once, and Hà, whose only row is cancelled, is not named.
        const TableFigures f = tableFigures(rows);
        QCOMPARE(f.dishCount, qint64(3));
        QCOMPARE(wholeDong(f.total), qint64(105000));
        QCOMPARE(f.waiterNames, QStringLiteral("Lan, Minh"));
        QCOMPARE(f.liveItems.size(), 3);
        // With nothing but cancelled rows the figures fall back to zero and no names, as for a
        // table without dishes.
        const TableFigures cancelled = tableFigures({row(QStringLiteral("x"), QStringLiteral("Phở"), 50000, 2, kitchen_state::huy)});
        QCOMPARE(cancelled.dishCount, qint64(0));
        QVERIFY(cancelled.total.isZero());
        QVERIFY(cancelled.waiterNames.isEmpty());
    }

    // Hours appear from 60 minutes on, with the minutes padded to two digits: 125 is 2 h and 5
    // min, "2h05p". Exactly 180 is not yet a long stay; 181 is.
    void timeLabels_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("longStay");
        QTest::newRow("59") << qint64(59) << "59p" << false;
        QTest::newRow("60") << qint64(60) << "1h00p" << false;
        QTest::newRow("125") << qint64(125) << "2h05p" << false;
        QTest::newRow("180") << qint64(180) << "3h00p" << false;
        QTest::newRow("181") << qint64(181) << "3h01p" << true;
    }
    // For 59 the elapsed time is 59 × 60 000 + 59 999 = 3 599 999 ms, one millisecond short of an
    // hour, and must still give 59.
    void timeLabels() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QFETCH(bool, longStay);
        QCOMPARE(timeLabel(minutes), text);
        QCOMPARE(isLongStay(minutes), longStay);
        // Minutes are cut toward zero from the opening time.
        QCOMPARE(minutesOpen(0, minutes * 60000 + 59999), minutes);
    }

    void batchNamesAndSortOrders() {
        // A batch of one keeps the typed name unnumbered; from two on, numbers starting at 1 are
        // appended.
        QCOMPARE(batchNames(QStringLiteral("Bàn VIP"), 1), QStringList{QStringLiteral("Bàn VIP")});
        QCOMPARE(batchNames(QStringLiteral("Bàn"), 3), (QStringList{QStringLiteral("Bàn 1"), QStringLiteral("Bàn 2"), QStringLiteral("Bàn 3")}));
        QCOMPARE(batchPreview(QStringLiteral("Bàn"), 3), QStringLiteral("Sẽ tạo: \"Bàn 1\", \"Bàn 2\", \"Bàn 3\""));
        QCOMPARE(batchPreview(QStringLiteral("Bàn"), 1), QStringLiteral("Tên bàn sẽ được dùng nguyên, vd: \"Bàn 5\""));
        BanTableModel a, b, c;
        a.zoneId = QStringLiteral("z1");
        a.sortOrder = 4;
        b.zoneId = QStringLiteral("z1");
        b.sortOrder = 7;
        c.zoneId = QStringLiteral("z2");
        c.sortOrder = 30;
        // The next order is the zone's highest plus one, not its number of tables: z1 holds 4 and
        // 7, so 8. Other zones do not count, which is why z1 ignores the 30 in z2, and a zone
        // without tables starts at 0.
        QCOMPARE(nextTableSortOrder({a, b, c}, QStringLiteral("z1")), 8);
        QCOMPARE(nextTableSortOrder({a, b, c}, QStringLiteral("z2")), 31);
        QCOMPARE(nextTableSortOrder({a, b, c}, QStringLiteral("z3")), 0);
    }

    // "to" names a gap in the list as it was before the move, so 3 is the end of three zones.
    // "selected" counts zones from 1, and 0 stands for no particular zone. An empty order means
    // that no move is expected, and the -1 beside it is never compared.
    void reorders_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("selectedAfter");
        // Selected 2 is B in A, B, C. After the move B is third in C, A, B, so the selection
        // becomes 3 and stays on the same zone.
        QTest::newRow("C to the front keeps B") << 2 << 0 << 2 << QStringList{"C", "A", "B"} << 3;
        // Once A is taken out, gap 3 becomes position 2, the last. The selection was on A itself
        // and follows it from 1 to 3.
        QTest::newRow("A to the end") << 0 << 3 << 1 << QStringList{"B", "C", "A"} << 3;
        // Gap 9 is treated as 3, the end. Selection 0 belongs to no zone, so no move shifts it.
        QTest::newRow("past the end clamps") << 0 << 9 << 0 << QStringList{"B", "C", "A"} << 0;
        // Gap 1 lies directly behind A, where A already is, so there is nothing to reorder.
        QTest::newRow("right after itself") << 0 << 1 << 1 << QStringList{} << -1;
        QTest::newRow("onto itself") << 1 << 1 << 1 << QStringList{} << -1;
        QTest::newRow("old index outside") << 3 << 0 << 1 << QStringList{} << -1;
    }
    void reorders() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, selected);
        QFETCH(QStringList, order);
        QFETCH(int, selectedAfter);
        const QList<BanZoneModel> zones{zone(QStringLiteral("A")), zone(QStringLiteral("B")), zone(QStringLiteral("C"))};
        const std::optional<ReorderResult> r = reorderZones(zones, from, to, selected);
        // No result is the expected outcome here, and returning now keeps the checks below from
        // reading an empty optional.
        if (order.isEmpty()) {
            QVERIFY(!r);
            return;
        }
        QVERIFY(r);
        QCOMPARE(ids(r->zones), order);
        QCOMPARE(r->selectedZoneIndex, selectedAfter);
    }

    void neutralZone() {
        // Without zones the caller still gets a usable one, with a colour and an icon but no name.
        const BanZoneModel none = zoneFor({}, QStringLiteral("x"));
        QCOMPARE(none.colorValue, 0xFF1C2151u);
        QCOMPARE(none.iconCode, 58136);
        QVERIFY(none.name.isEmpty());
        // With zones present, an unknown id falls back to the first of them and not to the neutral
        // zone.
        QCOMPARE(zoneFor({zone(QStringLiteral("A")), zone(QStringLiteral("B"))}, QStringLiteral("x")).id, QStringLiteral("A"));
        QCOMPARE(zoneFor({zone(QStringLiteral("A")), zone(QStringLiteral("B"))}, QStringLiteral("B")).id, QStringLiteral("B"));
    }

    // Valid text gains full alpha, FF. Anything else, including digits without the "#", gives the
    // navy of the neutral zone, so the navy row alone cannot tell parsing from fallback.
    void formColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("green") << "#22C55E" << 0xFF22C55Eu;
        QTest::newRow("navy") << "#1C2151" << 0xFF1C2151u;
        QTest::newRow("not a colour") << "#GGGGGG" << 0xFF1C2151u;
        QTest::newRow("no hash") << "22C55E" << 0xFF1C2151u;
    }
    void formColours() {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        QCOMPARE(colorFromFormText(text), argb);
        QCOMPARE(colorFromFormText(std::nullopt), 0xFF1C2151u);
        // Alpha is dropped on the way back.
        QCOMPARE(_colorToHex(0x8022C55Eu), QStringLiteral("#22C55E"));
        // Leading zeros must stay, as the text always needs six digits to be read back.
        QCOMPARE(_colorToHex(0xFF000A0Bu), QStringLiteral("#000A0B"));
    }

    void unknownIconIsATable() {
        // Two unrelated unknown codes must share one icon; the next check makes sure that a known
        // code does not get that icon as well.
        QCOMPARE(_zoneIconForCode(12345), _zoneIconForCode(-1));
        QVERIFY(_zoneIconForCode(58136) != _zoneIconForCode(12345));
    }

    void priceExample() {
        // 35 000 + 20 000 ÷ 3 a portion (unrounded), three portions: 125.000 đ, never 124.999 đ.
        BanSessionItemModel line = row(QStringLiteral("a"), QStringLiteral("Lẩu"), 0, 3);
        // The integer division cuts the price to just under 41 666.67, so three portions come to
        // slightly less than 125 000. The amount must therefore be rounded, not cut, when it
        // becomes text.
        line.unitPrice = Decimal::fromUnits(35000 * Decimal::kScale + 20000 * Decimal::kScale / 3);
        QCOMPARE(moneyText(linesTotal({line})), QStringLiteral("125.000 đ"));
        // The same price by way of a double may differ in its last digits, yet has to print the
        // same.
        line.unitPrice = Decimal::fromDouble(35000.0 + 20000.0 / 3.0).value();
        QCOMPARE(moneyText(linesTotal({line})), QStringLiteral("125.000 đ"));
    }

    void displayLinesCombine() {
        QList<BanSessionItemModel> rows{row(QStringLiteral("r1"), QStringLiteral("Phở"), 50000, 1, kitchen_state::chuaGui, QStringLiteral("Lan"), 10, QStringLiteral(" ít hành ")),
                                        row(QStringLiteral("r2"), QStringLiteral("Phở"), 50000, 2, kitchen_state::chuaGui, QStringLiteral("Minh"), 20, QStringLiteral("ít hành")),
                                        row(QStringLiteral("r3"), QStringLiteral("Phở"), 50000, 1, kitchen_state::daGui, QStringLiteral("Lan"), 5),
                                        row(QStringLiteral("r4"), QStringLiteral("Trà"), 10000, 1, kitchen_state::huy, {}, 1)};
        const DisplayLines d = buildDisplayLines(rows);
        // r1 and r2 agree in product, price and status, and their notes match once trimmed, so
        // they become one line of 1 + 2 = 3. r3 stays apart because it was sent and has no note;
        // the cancelled r4 gets no line.
        QCOMPARE(d.lines.size(), 2);
        QCOMPARE(d.lines[0].id, QStringLiteral("r3"));  // earliest first
        // A combined line carries the id of its earliest row, here r1 at 10 against r2 at 20.
        QCOMPARE(d.lines[1].id, QStringLiteral("r1"));
        QCOMPARE(d.lines[1].quantity, Decimal(3));
        QVERIFY(!d.lines[1].addedBy);  // a combined line names nobody
        QCOMPARE(d.lines[0].addedBy, std::optional<QString>(QStringLiteral("Lan")));
        // The two maps are opposites: from a line's id to the rows behind it, and from a row to
        // its line. A change to a combined line needs the first to reach every row.
        QCOMPARE(d.groupRowIds.value(QStringLiteral("r1")), (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
        QCOMPARE(d.rowGroupId.value(QStringLiteral("r2")), QStringLiteral("r1"));
        QVERIFY(!d.rowGroupId.contains(QStringLiteral("r4")));
        // Only unsent rows count, 1 + 2; r3 has gone to the kitchen and r4 is cancelled.
        QCOMPARE(unsentUnits(rows), qint64(3));
        // Names found in the rows come first, each once. The second argument is used when the rows
        // name nobody, and "Không rõ" when that is missing too.
        QCOMPARE(_resolveWaiterName(rows, std::nullopt), QStringLiteral("Lan, Minh"));
        QCOMPARE(_resolveWaiterName({}, std::nullopt), QStringLiteral("Không rõ"));
        QCOMPARE(_resolveWaiterName({}, QStringLiteral("Chủ")), QStringLiteral("Chủ"));
    }

    // A chip already in the note is taken out together with its ", ", wherever it stands, so no
    // stray comma is left; otherwise it is added at the end. Applying the same chip twice to "ít
    // đá" gives "ít đá" again.
    void quickNotes_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("after");
        QTest::newRow("append") << "ít đá" << "không hành" << "ít đá, không hành";
        QTest::newRow("remove last") << "ít đá, không hành" << "không hành" << "ít đá";
        QTest::newRow("remove first") << "không hành, ít đá" << "không hành" << "ít đá";
        QTest::newRow("empty note") << "" << "cay" << "cay";
        QTest::newRow("only chip") << "cay" << "cay" << "";
    }
    void quickNotes() {
        QFETCH(QString, note);
        QFETCH(QString, chip);
        QFETCH(QString, after);
        QCOMPARE(toggleQuickNote(note, chip), after);
    }
};

QTEST_GUILESS_MAIN(TestBanFloorLogic)
#include "test_ban_floor_logic.moc"
