// The motions lists and buttons share, stepped on the test clock: a row fading and rising into
// place after its delay with its shadow given back, a held button shrinking and its click coming
// on release only, and a loading ring that turns only while shown.
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "core/clock/clock.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/press_shrink_button.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {

void step(ScopedTestClock &clock, std::chrono::milliseconds by) {
    for (auto left = by; left.count() > 0; left -= std::min(left, 16ms)) {
        clock->advance(std::min(left, std::chrono::milliseconds(16)));
        QCoreApplication::processEvents();
    }
}

double opacityOf(const QWidget *w) {
    const auto *fade = qobject_cast<const QGraphicsOpacityEffect *>(w->graphicsEffect());
    return fade ? fade->opacity() : 1.0;
}

// A card 100 high with a 10 px margin all round and a drop shadow, in a column.
struct Column {
    ScopedTestClock clock;
    QWidget window;
    QVBoxLayout *col = new QVBoxLayout(&window);
    QFrame *card(const QString &text) {
        auto *c = new QFrame;
        c->setFixedHeight(100);
        c->setStyleSheet(QStringLiteral("background: white; border: 1px solid #E5E0F5; border-radius: 12px;"));
        auto *row = new QHBoxLayout(c);
        row->setContentsMargins(10, 10, 10, 10);
        row->addWidget(new QLabel(text));
        auto *shadow = new QGraphicsDropShadowEffect(c);
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 13));
        c->setGraphicsEffect(shadow);
        col->addWidget(c);
        return c;
    }
    Column() {
        loadTestFonts();
        window.resize(360, 400);
    }
    void show() {
        window.show();
        settlePendingEvents();
    }
};

}  // namespace

class TestEntryMotion : public QObject {
    Q_OBJECT

private slots:
    // Waits for its delay hidden, then fades in while its content rises from 5 % of its height.
    void fadesAndRisesAfterItsDelay() {
        Column c;
        QFrame *card = c.card(QStringLiteral("Phở bò"));
        c.show();
        playEntry(card, EntryMotion{.duration = 250ms, .delay = 100ms, .rise = 0.05});
        QCOMPARE(entryProgress(card), 0.0);
        QCOMPARE(opacityOf(card), 0.0);
        QCOMPARE(card->layout()->contentsMargins().top(), 15);
        step(c.clock, 96ms);
        QCOMPARE(opacityOf(card), 0.0);
        step(c.clock, 128ms);
        const double mid = entryProgress(card);
        QVERIFY2(mid > 0.3 && mid < 1.0, qPrintable(QString::number(mid)));
        QVERIFY(std::abs(opacityOf(card) - mid) < 0.15);
        QVERIFY(card->layout()->contentsMargins().top() > 10 && card->layout()->contentsMargins().top() < 15);
        QCOMPARE(card->height(), 100);
        step(c.clock, 200ms);
        QCOMPARE(entryProgress(card), 1.0);
        QCOMPARE(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(card->graphicsEffect());
        QVERIFY2(shadow, "the card's shadow is given back once it is in");
        QCOMPARE(shadow->offset(), QPointF(0, 3));
        QCOMPARE(shadow->blurRadius(), 10.0);
        QCOMPARE(shadow->color(), QColor(0, 0, 0, 13));
    }

    // From the left: the content starts a share of the width to the left, the right margin giving way.
    void slidesInFromTheLeft() {
        Column c;
        QFrame *card = c.card(QStringLiteral("Lệnh sản xuất hôm nay"));
        c.show();
        playEntry(card, EntryMotion{.duration = 280ms, .rise = 0, .fromLeft = 0.05});
        const int width = card->width();
        QCOMPARE(card->layout()->contentsMargins().left(), 10 + int(std::lround(0.05 * width)));
        QCOMPARE(card->layout()->contentsMargins().top(), 10);
        step(c.clock, 300ms);
        QCOMPARE(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    }

    // A fade of its own length: done at 250 ms while the slide still has its last 50 ms to go.
    void fadesOverItsOwnLength() {
        Column c;
        QFrame *card = c.card(QStringLiteral("Sắp hết hàng"));
        c.show();
        playEntry(card, EntryMotion{.duration = 300ms, .rise = 0, .fromLeft = 0.1, .fadeFor = 250ms});
        QCOMPARE(lastEntry(card)->fadeFor, 250ms);
        QCOMPARE(opacityOf(card), 0.0);
        step(c.clock, 96ms);
        QVERIFY2(opacityOf(card) > entryProgress(card) + 0.05, qPrintable(QString::number(opacityOf(card))));
        QVERIFY(card->layout()->contentsMargins().left() > 10);
        step(c.clock, 160ms);
        QCOMPARE(opacityOf(card), 1.0);
        QVERIFY(entryProgress(card) < 1.0);
        step(c.clock, 64ms);
        QCOMPARE(entryProgress(card), 1.0);
        QCOMPARE(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    }

    // Played again mid-way it starts over from its place, not from where the first one left it.
    void playedAgainStartsOver() {
        Column c;
        QFrame *card = c.card(QStringLiteral("Cà phê sữa"));
        c.show();
        playEntry(card, EntryMotion{.duration = 200ms, .rise = 0.04});
        step(c.clock, 96ms);
        playEntry(card, EntryMotion{.duration = 200ms, .rise = 0.04});
        QCOMPARE(entryProgress(card), 0.0);
        QCOMPARE(card->layout()->contentsMargins().top(), 14);
        step(c.clock, 240ms);
        QCOMPARE(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(card->graphicsEffect()));
    }

    // A picture of the screen shows every row in place, still coming in or not yet started.
    void finishedAtOnceForAPicture() {
        Column c;
        QList<QFrame *> cards;
        for (int i = 0; i < 3; ++i) cards << c.card(QStringLiteral("Dòng %1").arg(i + 1));
        c.show();
        for (int i = 0; i < 3; ++i) playEntry(cards.at(i), EntryMotion{.duration = 200ms, .delay = std::chrono::milliseconds(40 * i)});
        step(c.clock, 48ms);
        finishEntries(&c.window);
        for (QFrame *card : cards) {
            QCOMPARE(entryProgress(card), 1.0);
            QCOMPARE(opacityOf(card), 1.0);
            QCOMPARE(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        }
        // Nothing moves afterwards.
        step(c.clock, 300ms);
        QCOMPARE(cards.last()->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        saveScreen(&c.window, QStringLiteral("entry_motion_settled"));
    }

    // A screen building its rows afresh: the row built again mid-way carries on from where the
    // old one was, once in it stands still, and a new list brings every row in again.
    void aLedgerCarriesRowsOnAcrossRebuilds() {
        Column c;
        QFrame *first = c.card(QStringLiteral("Trứng gà"));
        c.show();
        EntryLedger ledger;
        const EntryMotion motion{.duration = 200ms, .delay = 40ms, .rise = 0.04};
        ledger.enter(first, QStringLiteral("egg"), motion);
        QCOMPARE(lastEntry(first)->elapsed, 0ms);
        step(c.clock, 144ms);
        const double before = entryProgress(first);
        QVERIFY(before > 0.3 && before < 1.0);
        delete first;
        QFrame *again = c.card(QStringLiteral("Trứng gà"));
        settlePendingEvents();
        ledger.enter(again, QStringLiteral("egg"), motion);
        QCOMPARE(lastEntry(again)->elapsed, 144ms);
        QCOMPARE(lastEntry(again)->delay, 40ms);
        QCOMPARE(entryProgress(again), before);
        step(c.clock, 112ms);
        QCOMPARE(entryProgress(again), 1.0);
        delete again;
        QFrame *still = c.card(QStringLiteral("Trứng gà"));
        ledger.enter(still, QStringLiteral("egg"), motion);
        QVERIFY(!lastEntry(still));
        QCOMPARE(entryProgress(still), 1.0);
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(still->graphicsEffect()));
        // Another key comes in on its own; a cleared ledger brings the first in again.
        QFrame *other = c.card(QStringLiteral("Bột mì"));
        ledger.enter(other, QStringLiteral("flour"), motion);
        QCOMPARE(entryProgress(other), 0.0);
        ledger.clear();
        ledger.enter(still, QStringLiteral("egg"), motion);
        QCOMPARE(lastEntry(still)->elapsed, 0ms);
        QCOMPARE(entryProgress(still), 0.0);
    }

    // Held, the button shrinks to 0.93 in 100 ms; the click comes on release, and a press dragged
    // off it only grows it back.
    void heldButtonShrinksAndClicksOnRelease() {
        ScopedTestClock clock;
        QWidget window;
        window.resize(300, 120);
        auto *button = new PressShrinkButton(QStringLiteral("+ Ghi thu"), 0.93, 100ms, &window);
        button->setGeometry(20, 30, 200, 44);
        window.show();
        settlePendingEvents();
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 22));
        QCOMPARE(clicked.count(), 0);
        step(clock, 48ms);
        QVERIFY(button->scale() < 1.0 && button->scale() > 0.93);
        step(clock, 80ms);
        QCOMPARE(button->scale(), 0.93);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 22));
        QCOMPARE(clicked.count(), 1);
        step(clock, 120ms);
        QCOMPARE(button->scale(), 1.0);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 22));
        step(clock, 120ms);
        QMouseEvent away(QEvent::MouseMove, QPointF(100, 200), button->mapToGlobal(QPointF(100, 200)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(button, &away);
        step(clock, 120ms);
        QCOMPARE(button->scale(), 1.0);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 200));
        QCOMPARE(clicked.count(), 1);
    }

    // The ring turns with the clock while shown and asks for no frames when hidden.
    void spinnerTurnsOnlyWhileShown() {
        ScopedTestClock clock;
        QWidget window;
        window.resize(100, 100);
        auto *spinner = new ClockSpinner(32, QColor(0x7C, 0x3A, 0xED), &window);
        window.show();
        settlePendingEvents();
        const QImage first = spinner->grab().toImage();
        step(clock, 250ms);
        settlePendingEvents();
        QVERIFY2(spinner->grab().toImage() != first, "a quarter second later the ring has turned");
        QCOMPARE(spinner->sizeHint(), QSize(32, 32));
        spinner->hide();
        int paints = 0;
        struct Counter : QObject {
            int *count;
            explicit Counter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) ++*count;
                return false;
            }
        } counter(&paints);
        spinner->installEventFilter(&counter);
        step(clock, 200ms);
        QCOMPARE(paints, 0);
    }
};

QTEST_MAIN(TestEntryMotion)
#include "test_entry_motion.moc"
