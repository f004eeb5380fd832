// Pages that a finger swipes between, stepped on the test clock: past half the width, or a
// quick flick past 48 px, settles on the neighbour; less slides back; nothing lies before the
// first page or after the last; a drag that starts on a button presses nothing, and one that
// starts in a text field is the field's.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "core/clock/clock.h"
#include "shared/widgets/swipe_pages.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/widgets/swipe.h"

using namespace std::chrono_literals;

namespace {

// Three coloured pages, 400 px wide, in a shown window; the button and the text field are on the
// first page only.
struct Pages {
    // Comes first so that it is in place before SwipePages is built and is still there when the
    // window and its pages are destroyed.
    ScopedTestClock clock;
    QWidget window;
    SwipePages *pages = new SwipePages(&window);
    QPushButton *button = nullptr;
    QLineEdit *field = nullptr;

    Pages() {
        loadTestFonts();
        window.resize(400, 300);
        const QStringList colours{"#FDE68A", "#BFDBFE", "#BBF7D0"};
        for (int i = 0; i < 3; ++i) {
            auto *page = new QWidget;
            page->setAutoFillBackground(true);
            page->setStyleSheet(QStringLiteral("background:%1;").arg(colours.at(i)));
            auto *v = new QVBoxLayout(page);
            v->addWidget(new QLabel(QStringLiteral("Trang %1").arg(i + 1)));
            if (i == 0) {
                button = new QPushButton(QStringLiteral("Bấm"));
                field = new QLineEdit(QStringLiteral("chữ"));
                v->addWidget(button);
                v->addWidget(field);
            }
            // Pushes the widgets to the top and leaves the foot of the page bare, so a drag from
            // there starts on neither the button nor the field.
            v->addStretch();
            pages->addPage(page);
        }
        pages->setGeometry(window.rect());
        window.show();
        QTest::qWaitForWindowExposed(&window);
    }
    // Sends the move straight to the widget that was pressed, even when the finger has left it,
    // with the left button reported as held. The point is given in the pages' coordinates and
    // converted to the target's.
    void moveTo(QWidget *target, QPoint inPages) {
        const QPointF local = QPointF(target->mapFrom(pages, inPages));
        QMouseEvent move(QEvent::MouseMove, local, pages->mapToGlobal(QPointF(inPages)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    // A finger drawn `dx` across the pages over `ms`, from near the foot or from `on`, then lifted.
    void drag(int dx, std::chrono::milliseconds ms, QWidget *on = nullptr) {
        // Without a widget to start on, this is (200, 280) in the 400 by 300 window.
        const QPoint start = on ? on->mapTo(pages, on->rect().center()) : QPoint(pages->width() / 2, pages->height() - 20);
        // Time passes only through this callback, ms / 8 at each call, in whole milliseconds: 120
        // gives 15, and 500 gives 62.
        swipeAcross(pages, start, dx, 8, [&] { clock->advance(ms / 8); });
    }
    // Steps the clock by 16 ms until the slide ends. The limit of 40 steps, 640 ms, keeps a slide
    // that never ends from hanging the test. When nothing is moving the clock stays where it is.
    void finishSlide() {
        for (int i = 0; i < 40 && pages->isAnimating(); ++i) {
            clock->advance(16ms);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
};

}  // namespace

class TestSwipePages : public QObject {
    Q_OBJECT
private slots:
    void swipeBetweenPages_data() {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<double>("share");  // of the width, negative to the left
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("endPage");
        QTest::newRow("left past half") << 0 << -0.6 << 500 << 1;
        QTest::newRow("left, a third, slowly: back") << 0 << -0.33 << 500 << 0;
        // -0.15 of 400 px is -60 px, past the 48 px of a flick. The next row covers the same
        // distance in 600 ms instead of 120 and slides back, so speed alone decides between them.
        QTest::newRow("quick flick of 60 px") << 0 << -0.15 << 120 << 1;
        QTest::newRow("slow 60 px: back") << 0 << -0.15 << 600 << 0;
        // 280 px is well past half the width, so only the lack of a page on that side can stop it.
        QTest::newRow("right from the first: nothing") << 0 << 0.7 << 500 << 0;
        QTest::newRow("right past half") << 2 << 0.6 << 500 << 1;
        QTest::newRow("left from the last: nothing") << 2 << -0.7 << 500 << 2;
    }
    void swipeBetweenPages() {
        QFETCH(int, startPage);
        QFETCH(double, share);
        QFETCH(int, ms);
        QFETCH(int, endPage);
        Pages p;
        p.pages->setCurrentIndex(startPage);
        // The change of start page is itself a slide; it has to finish before the spies are made,
        // or its signals would be counted with those of the drag.
        p.finishSlide();
        QSignalSpy changed(p.pages, &SwipePages::currentChanged);
        QSignalSpy settled(p.pages, &SwipePages::settled);
        // Rounded because the share times the width may fall just short of a whole number: -0.33
        // of 400 is meant to be -132, not -131.
        p.drag(int(std::lround(share * p.pages->width())), std::chrono::milliseconds(ms));
        p.finishSlide();
        QCOMPARE(p.pages->currentIndex(), endPage);
        // A page that slides back to where it began reports neither a change nor a settling.
        QCOMPARE(changed.count(), endPage == startPage ? 0 : 1);
        QCOMPARE(settled.count(), endPage == startPage ? 0 : 1);
        for (int i = 0; i < 3; ++i) QCOMPARE(p.pages->page(i)->isVisible(), i == endPage);
        QCOMPARE(p.pages->page(endPage)->geometry(), p.pages->rect());
    }

    // While the finger is down the two pages follow it side by side.
    void pagesFollowTheFinger() {
        Pages p;
        const QPoint mid(200, 280);
        QWidget *target = p.pages->childAt(mid);
        QVERIFY(target);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(p.pages, mid));
        for (int dx : {-20, -90, -150}) p.moveTo(target, mid + QPoint(dx, 0));
        QCoreApplication::processEvents();
        // The page has moved by the full 150 px of the finger, with nothing taken off for the
        // distance needed to start a drag. Its neighbour follows one width to the right, at 250.
        QCOMPARE(p.pages->page(0)->x(), -150);
        QCOMPARE(p.pages->page(1)->x(), 400 - 150);
        QVERIFY(p.pages->page(1)->isVisible());
        saveScreen(&p.window, QStringLiteral("swipe_pages_following"));
        // Makes the release a slow one. 150 px is more than the 48 of a flick but less than the
        // 200 of half the width, so the first page comes back.
        p.clock->advance(400ms);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(p.pages, mid + QPoint(-150, 0)));
        p.finishSlide();
        QCOMPARE(p.pages->currentIndex(), 0);
        QCOMPARE(p.pages->page(0)->geometry(), p.pages->rect());
    }

    void aDragOnAButtonPressesNothingAndATapStillDoes() {
        Pages p;
        QSignalSpy clicked(p.button, &QPushButton::clicked);
        p.drag(-300, 400ms, p.button);
        p.finishSlide();
        QCOMPARE(p.pages->currentIndex(), 1);
        QCOMPARE(clicked.count(), 0);
        // Back to the first page, where the button is, to show that the swallowed press does not
        // affect the next one.
        p.pages->setCurrentIndex(0);
        p.finishSlide();
        PRESS(p.button);
        QCOMPARE(clicked.count(), 1);
    }

    void aDragInATextFieldIsTheFields() {
        Pages p;
        // The same distance and time as the drag on the button, which did turn the page, so only
        // the widget it starts on makes the difference.
        p.drag(-300, 400ms, p.field);
        p.finishSlide();
        QCOMPARE(p.pages->currentIndex(), 0);
    }

    void aChangeAskedForSlidesAndSettles() {
        Pages p;
        QSignalSpy settled(p.pages, &SwipePages::settled);
        p.pages->setCurrentIndex(2);
        // The index changes at once while the pages are still moving; settled follows when the
        // slide ends and carries the new index.
        QCOMPARE(p.pages->currentIndex(), 2);
        QVERIFY(p.pages->isAnimating());
        QCOMPARE(settled.count(), 0);
        p.finishSlide();
        QCOMPARE(settled.count(), 1);
        QCOMPARE(settled.first().first().toInt(), 2);
        QVERIFY(!p.pages->page(0)->isVisible());
    }
};

QTEST_MAIN(TestSwipePages)
#include "test_swipe_pages.moc"
