// A supplier's card as the directory draws it: the avatar's colour and letter, the tags, the
// details block, typed texts shown as typed, and the menu's two actions.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "core/theme/palette.h"
#include "modules/kho/screens/supplier_list_screen.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Builds supplier cards from small in-memory models, with no back end, and compares what the
// static helpers compute with what the built widgets hold. The data-driven tests feed a helper a
// row and then look for labels by object name, so a rule and its drawing are checked together. A
// "-" in a data row becomes an absent optional, which keeps an absent field distinct from an empty
// one. The last two tests cover the menu, callbacks included, and the wording of the list's
// subtitle.
std::optional<QString> opt(const QString &text) { return text == "-" ? std::nullopt : std::optional<QString>(text); }

// findChildren searches the whole tree and returns labels in child order, so comparing the result
// with a list checks the order as well as the texts. With no match it gives an empty list, which
// is what a card without tags must yield.
QStringList texts(const QWidget &root, const char *name) {
    QStringList out;
    for (QLabel *l : root.findChildren<QLabel *>(name)) out << l->text();
    return out;
}

}  // namespace

// Qt Test calls the slot ending in _data first, then runs its partner once for each row it added,
// with init-time state rebuilt inside the test body.
class TestSupplierCard : public QObject {
    Q_OBJECT
private slots:
    // The expected colours follow the sum of the name's character codes modulo 6. C is 67, and 67
    // % 6 = 1, the blue entry; F is 70, and 70 % 6 = 4, the red one. Entries 0 and 5 are the same
    // violet, so A (65 % 6 = 5) and B (66 % 6 = 0) expect one colour.
    void avatar_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("letter");
        const QColor violet(0x7C, 0x3A, 0xED);
        QTest::newRow("A: 65, the last entry") << "A" << violet << "A";
        QTest::newRow("B: 66, the first entry") << "B" << violet << "B";
        QTest::newRow("C: 67") << "C" << QColor(0x25, 0x63, 0xEB) << "C";
        QTest::newRow("D: 68") << "D" << QColor(0x05, 0x96, 0x69) << "D";
        QTest::newRow("E: 69") << "E" << QColor(0xD9, 0x77, 0x06) << "E";
        QTest::newRow("F: 70") << "F" << QColor(0xDC, 0x26, 0x26) << "F";
        // With no characters the sum stays 0 and gives the first entry; the letter falls back to
        // N, so the avatar is not left blank.
        QTest::newRow("empty name") << "" << violet << "N";
        // The expected colour comes from the function under test, so what this row pins down is
        // the letter: đ must be upper-cased to Đ, beyond ASCII.
        QTest::newRow("lower-case Vietnamese") << "đà lạt" << SupplierCard::avatarColor("đà lạt") << "Đ";
        // 0x62 + 0x63 = 197, 197 % 6 = 5.
        QTest::newRow("two letters add up") << "bc" << violet << "B";
    }
    void avatar() {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(QString, letter);
        QCOMPARE(SupplierCard::avatarColor(name), color);
        QCOMPARE(SupplierCard::avatarLetter(name), letter);
        SupplierModel s;
        s.name = name;
        SupplierCard card(s, {}, {});
        QCOMPARE(card.findChild<QLabel *>("supplierAvatar")->text(), letter);
    }

    // The stored category is one text, cut at commas; each piece is trimmed and empty pieces are
    // dropped. " Khác ,Đồ khô" therefore gives two tags, and " , ,, " gives none.
    void tags_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("two joined with a comma and a blank") << "Rau củ quả, Hải sản tươi" << QStringList{"Rau củ quả", "Hải sản tươi"};
        QTest::newRow("only commas and blanks") << " , ,, " << QStringList{};
        QTest::newRow("absent") << "-" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("a bare comma and blanks around") << " Khác ,Đồ khô" << QStringList{"Khác", "Đồ khô"};
    }
    void tags() {
        QFETCH(QString, category);
        QFETCH(QStringList, tags);
        SupplierModel s;
        s.name = "Chợ";
        s.category = opt(category);
        SupplierCard card(s, {}, {});
        QCOMPARE(texts(card, "supplierTag"), tags);
        // The container exists exactly when there is a tag, so a category made of separators
        // leaves no empty strip on the card.
        QCOMPARE(card.findChild<QWidget *>("supplierTags") != nullptr, !tags.isEmpty());
    }

    // The lines keep a fixed order: phone, contact, payment terms, bank account. The contact alone
    // gets a prefix. Address, e-mail and note yield no line, so a supplier with just one of those
    // has no details block.
    void details_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("bank");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("only a bank account") << "-" << "-" << "-" << "VCB 0123" << "-" << QStringList{"VCB 0123"};
        QTest::newRow("only an address") << "-" << "-" << "-" << "-" << "address" << QStringList{};
        QTest::newRow("only an e-mail") << "-" << "-" << "-" << "-" << "email" << QStringList{};
        QTest::newRow("only a note") << "-" << "-" << "-" << "-" << "note" << QStringList{};
        QTest::newRow("empty texts count as absent") << "" << "" << "-" << "" << "-" << QStringList{};
        QTest::newRow("all four in order") << "0901" << "Chị Hoa" << "Công nợ 15 ngày" << "ACB 99" << "-"
                                           << QStringList{"0901", "Liên hệ: Chị Hoa", "Công nợ 15 ngày", "ACB 99"};
        QTest::newRow("contact and terms") << "-" << "Anh Tư" << "Trả ngay" << "-" << "-" << QStringList{"Liên hệ: Anh Tư", "Trả ngay"};
    }
    void details() {
        QFETCH(QString, phone);
        QFETCH(QString, contact);
        QFETCH(QString, terms);
        QFETCH(QString, bank);
        QFETCH(QString, other);
        QFETCH(QStringList, lines);
        SupplierModel s;
        s.name = "Chợ";
        s.phone = opt(phone);
        s.contactPerson = opt(contact);
        s.paymentTerms = opt(terms);
        s.bankAccount = opt(bank);
        if (other == "address") s.address = "12 Lê Lợi";
        if (other == "email") s.email = "a@b.vn";
        if (other == "note") s.note = "Giao sáng";
        // The static function is compared by text; the widget checks after it compare the block's
        // presence and the number of labels drawn from the same model.
        QCOMPARE(SupplierCard::detailLines(s), lines);
        SupplierCard card(s, {}, {});
        QCOMPARE(card.findChild<QWidget *>("supplierDetails") != nullptr, !lines.isEmpty());
        QCOMPARE(card.findChildren<QLabel *>("supplierDetail").size(), lines.size());
    }

    // Names and tags are people's texts: "<b>A</b>" stays those characters.
    void typedTextsArePlain() {
        SupplierModel s;
        s.name = "<b>A</b>";
        s.category = "<i>x</i>";
        s.phone = "<u>0901</u>";
        SupplierCard card(s, {}, {});
        QLabel *name = card.findChild<QLabel *>("supplierName");
        QCOMPARE(name->text(), QString("<b>A</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(card.findChild<QLabel *>("supplierTag")->textFormat(), Qt::PlainText);
        QCOMPARE(card.findChild<QLabel *>("supplierDetail")->textFormat(), Qt::PlainText);
        // The letter is the first character as typed, even a punctuation mark; markup is not
        // skipped to reach the A.
        QCOMPARE(card.findChild<QLabel *>("supplierAvatar")->text(), QString("<"));
    }

    void menuRunsItsActions() {
        SupplierModel s;
        s.name = "Vinamilk";
        // Declared before the card because both callbacks write to it by reference; it must
        // outlive the card that holds them.
        QStringList heard;
        SupplierCard card(s, [&] { heard << "edit"; }, [&] { heard << "delete"; });
        QStringList entries;
        for (QAction *a : card.menu()->actions())
            entries << (a->isSeparator() ? QString("—") : a->text());
        QCOMPARE(entries, QStringList({"Sửa thông tin", "—", "Xoá"}));
        // Each row its icon; "Xoá" red, past a divider.
        auto *editRow = card.menu()->findChild<QPushButton *>("supplierEditRow");
        auto *deleteRow = card.menu()->findChild<QPushButton *>("supplierDeleteRow");
        // QVERIFY leaves the test on failure, so the rows are not dereferenced below when a lookup
        // returns null.
        QVERIFY(editRow && deleteRow);
        QVERIFY(!editRow->icon().isNull() && !deleteRow->icon().isNull());
        // Compared through rgb(), which ignores alpha and the way the colour was specified.
        QCOMPARE(deleteRow->palette().color(QPalette::ButtonText).rgb(), Palette::danger.rgb());
        QCOMPARE(editRow->palette().color(QPalette::ButtonText).rgb(), Palette::ink.rgb());
        card.show();
        card.menu()->popup(card.mapToGlobal(QPoint(10, 10)));
        // The popup has to be on screen before it is captured and tapped, since showing a window
        // is not immediate on every platform.
        QVERIFY(QTest::qWaitForWindowExposed(card.menu()));
        QVERIFY(!saveScreen(card.menu(), "supplier_card_menu").isEmpty());
        tap(editRow);
        QVERIFY(!card.menu()->isVisible());
        // Choosing a row closes the menu, so it is opened a second time before the next row can be
        // tapped.
        card.menu()->popup(card.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(card.menu()));
        tap(deleteRow);
        // Checked once at the end: the exact list shows that each callback ran a single time, in
        // tap order, and that neither row set off the other.
        QCOMPARE(heard, QStringList({"edit", "delete"}));
    }

    // The text comes from a static function of the count, so no screen is needed; zero uses the
    // same sentence as other counts.
    void subtitle() {
        QCOMPARE(SupplierListScreen::subtitleText(0), QString("0 nhà cung cấp đang hoạt động"));
        QCOMPARE(SupplierListScreen::subtitleText(3), QString("3 nhà cung cấp đang hoạt động"));
    }
};

// Supplies main() with a QApplication, which widgets require. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSupplierCard)
#include "test_supplier_card.moc"
