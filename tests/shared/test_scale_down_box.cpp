// A block drawn whole: at its own size where it fits, shrunk as one where it does not.
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include "shared/widgets/elided_label.h"
#include "shared/widgets/scale_down_box.h"

namespace {

struct Block {
    QWidget *content = new QWidget;
    QLabel *name = new QLabel(QStringLiteral("Bàn VIP sân thượng số 12"));
    ElidedLabel *waiters = new ElidedLabel;
    Block() {
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addWidget(name, 0, Qt::AlignLeft);
        waiters->setFullText(QStringLiteral("NV: Lan, Minh, Hùng, Thảo, Quang, Vy, Tú"));
        waiters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        v->addWidget(waiters);
        name->setStyleSheet(QStringLiteral("color:black; font-size:20px;"));
    }
};

// The darkest pixel's column and row bounds of what the box draws, itself and its children.
QRect inkBounds(QWidget *w) {
    const QImage image = w->grab().toImage();
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The block in a box of `size` at the top left of a white window that holds it, shown.
ScaleDownBox *shownIn(QWidget &window, Block &b, QSize size, bool fillsWidth = false) {
    window.setStyleSheet(QStringLiteral("background:white;"));
    auto *box = new ScaleDownBox(b.content, Qt::AlignLeft | Qt::AlignBottom, &window);
    box->setFillsWidth(fillsWidth);
    box->setGeometry(QRect(QPoint(0, 0), size));
    window.resize(size.expandedTo(QSize(400, 200)));
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? box : nullptr;
}

}  // namespace

class TestScaleDownBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBlockThatFitsStandsAtItsSizeAtTheFoot() {
        QWidget window;
        Block b;
        ScaleDownBox *box = shownIn(window, b, QSize(400, 200));
        QVERIFY(box);
        QCOMPARE(box->scale(), 1.0);
        QVERIFY(box->rect().contains(b.content->geometry()));
        QCOMPARE(b.content->geometry().bottom(), box->rect().bottom());
        QCOMPARE(b.name->width(), b.name->sizeHint().width());
    }

    // Too narrow for the name: the whole block is drawn smaller, the name's whole text with it,
    // inside the box and at its foot; nothing of it is clipped at the edge.
    void aBlockTooWideIsDrawnShrunkAsAWhole() {
        QWidget window;
        Block b;
        const int natural = b.name->sizeHint().width();
        ScaleDownBox *box = shownIn(window, b, QSize(natural / 2, 120));
        QVERIFY(box);
        QVERIFY2(box->scale() > 0.4 && box->scale() < 0.6, qPrintable(QString::number(box->scale())));
        QCOMPARE(b.name->width(), natural);  // laid out whole, not cut
        QVERIFY(!box->rect().intersects(b.content->geometry()));  // drawn by the box, not in place
        const QRect ink = inkBounds(box);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(ink.right() < box->width() - 1, qPrintable(QString::number(ink.right())));
        QVERIFY2(ink.bottom() > box->height() / 2, qPrintable(QString::number(ink.bottom())));
    }

    // A line that elides gives up its width: a long waiter line alone shrinks nothing, and is
    // cut at the box's edge.
    void anElidingLineAloneShrinksNothing() {
        QWidget window;
        Block b;
        b.name->setText(QStringLiteral("Bàn 1"));
        const int width = b.waiters->sizeHint().width() / 2;
        ScaleDownBox *box = shownIn(window, b, QSize(width, 120), true);
        QVERIFY(box);
        QCOMPARE(box->scale(), 1.0);
        QCOMPARE(b.waiters->width(), width);
        QVERIFY(b.waiters->text().endsWith(QStringLiteral("…")));
    }

    // The box grows again: the block is back in place at its own size.
    void roomAgainPutsTheBlockBack() {
        QWidget window;
        Block b;
        ScaleDownBox *box = shownIn(window, b, QSize(60, 40));
        QVERIFY(box);
        QVERIFY(box->scale() < 1.0);
        box->setGeometry(0, 0, 400, 200);
        QCOMPARE(box->scale(), 1.0);
        QVERIFY(box->rect().contains(b.content->geometry()));
    }
};

QTEST_MAIN(TestScaleDownBox)
#include "test_scale_down_box.moc"
