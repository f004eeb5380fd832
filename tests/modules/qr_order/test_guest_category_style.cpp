// The colour and icon a guest menu card takes from its category, by the first rule that matches.
#include <QtTest>

#include "modules/qr_order/screens/guest_category_style.h"

// QtTest runs rules() once for each row that rules_data() adds, so a new case needs only a new
// row.
class TestGuestCategoryStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("icon");
        const QColor blue(0x1E, 0x88, 0xE5), orange(0xF4, 0x51, 0x1E), pink(0xD8, 0x1B, 0x60), teal(0x00, 0x89, 0x7B),
            indigo(0x3F, 0x51, 0xB5);
        QTest::newRow("drinks") << "Đồ uống" << blue << "local_cafe";
        // Matches the same rule as the mixed-case row above, so the comparison has to fold
        // Vietnamese capitals such as Đ and Ồ, not just ASCII.
        QTest::newRow("upper case drinks") << "ĐỒ UỐNG" << blue << "local_cafe";
        QTest::newRow("tea") << "Trà sữa" << blue << "local_cafe";
        QTest::newRow("coffee") << "Cà phê máy" << blue << "local_cafe";
        QTest::newRow("food") << "Món ăn" << orange << "restaurant";
        // Holds both "bánh" from the cake row and "ăn" from the food row; orange is expected, so
        // swapping the two rules breaks this row.
        QTest::newRow("food before cake") << "Bánh ăn sáng" << orange << "restaurant";
        QTest::newRow("cake") << "Bánh ngọt" << pink << "cake";
        QTest::newRow("dessert") << "Tráng miệng" << pink << "cake";
        QTest::newRow("juice") << "Nước ép" << teal << "local_drink";
        QTest::newRow("smoothie") << "Sinh tố" << teal << "local_drink";
        // An empty name gets the same indigo default as an unmatched one.
        QTest::newRow("none") << "" << indigo << "fastfood";
        QTest::newRow("other") << "Khác" << indigo << "fastfood";
    }
    void rules() {
        QFETCH(QString, category);
        QFETCH(QColor, color);
        QFETCH(QString, icon);
        const GuestCategoryStyle style = guestCategoryStyle(category);
        QCOMPARE(style.color, color);
        QCOMPARE(style.icon, icon);
    }
};

// QColor is a plain value, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestGuestCategoryStyle)
#include "test_guest_category_style.moc"
