// The floating message paints the colour of its kind's role: neutral dark, error red, success green,
// the sign-in orange; a screen's own shade of a kind keeps the kind.
#include <QImage>
#include <QPushButton>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// The colour painted inside the bar's left padding, clear of its rounded corners and its text.
QColor paintedBackground(SnackBar *bar) {
    const QImage image = bar->grab().toImage();
    return image.pixelColor(6, image.height() / 2);
}

// A shown window to float a message over, on a clock of its own.
struct Stage {
    ScopedTestClock clock;
    QWidget window;
    Stage() {
        window.resize(480, 320);
        window.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
};

}  // namespace

class TestSnackBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void eachKindPaintsItsRole_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("role");
        QTest::addColumn<QString>("text");
        QTest::newRow("neutral") << int(SnackBar::Kind::Normal) << Palette::snackNeutral << QStringLiteral("Đã lưu thiết lập in");
        QTest::newRow("refusal") << int(SnackBar::Kind::Error) << Palette::error
                                 << QStringLiteral("Bạn không có quyền huỷ đơn hàng");
        QTest::newRow("success") << int(SnackBar::Kind::Success) << Palette::success
                                 << QStringLiteral("Đã xóa log kỹ thuật. Nhật ký nghiệp vụ được giữ lại.");
        QTest::newRow("accent") << int(SnackBar::Kind::Accent) << Palette::accent
                                << QStringLiteral("Số điện thoại này đã có tài khoản. Vui lòng đăng nhập để tiếp tục.");
    }
    void eachKindPaintsItsRole() {
        QFETCH(int, kind);
        QFETCH(QColor, role);
        QFETCH(QString, text);
        Stage stage;
        QVERIFY(stage.exposed());
        SnackBar *bar = SnackBar::show(&stage.window, text, SnackBar::Kind(kind));
        QVERIFY(bar);
        QCOMPARE(SnackBar::current(&stage.window), bar);
        QCOMPARE(int(bar->kind()), kind);
        QCOMPARE(bar->appearance().background, role);
        QCOMPARE(SnackBar::colorOf(SnackBar::Kind(kind)), role);
        QCOMPARE(paintedBackground(bar), role);
        QVERIFY(!saveScreen(&stage.window, QStringLiteral("snack_bar_") + QString::fromLatin1(QTest::currentDataTag())).isEmpty());
    }

    // A look of the error kind paints a screen's own shade when it names one, the kind's role when not.
    void anErrorLookKeepsItsKind_data() {
        QTest::addColumn<QColor>("shade");
        QTest::addColumn<QColor>("painted");
        QTest::newRow("the floor's own red") << Palette::alert << Palette::alert;
        QTest::newRow("no shade of its own") << QColor() << Palette::error;
    }
    void anErrorLookKeepsItsKind() {
        QFETCH(QColor, shade);
        QFETCH(QColor, painted);
        Stage stage;
        QVERIFY(stage.exposed());
        SnackBar::Appearance look;
        look.kind = SnackBar::Kind::Error;
        look.background = shade;
        look.icon = QStringLiteral("lock_outline");
        SnackBar *bar = SnackBar::show(&stage.window, QStringLiteral("Bạn không có quyền \"Thêm bàn\"."), look, SnackBar::kDefaultDuration);
        QVERIFY(bar);
        QCOMPARE(bar->kind(), SnackBar::Kind::Error);
        QCOMPARE(bar->appearance().background, painted);
        QCOMPARE(paintedBackground(bar), painted);
    }

    // The close button is the close icon, not a text cross, and a press takes the bar away.
    void theCloseButtonIsAnIcon() {
        Stage stage;
        QVERIFY(stage.exposed());
        SnackBar *bar = SnackBar::show(&stage.window, QStringLiteral("Bill Bàn 1 CHƯA in. Kiểm tra máy in bill."), SnackBar::Kind::Error);
        QPushButton *close = bar->addCloseButton();
        QVERIFY(close->text().isEmpty());
        QCOMPARE(close->property("iconName").toString(), QStringLiteral("close"));
        QVERIFY(!close->icon().isNull());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!SnackBar::current(&stage.window));
    }
};

QTEST_MAIN(TestSnackBar)
#include "test_snack_bar.moc"
