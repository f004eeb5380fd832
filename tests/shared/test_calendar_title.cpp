// A date picker under the application's theme: the month and year over the calendar's navy
// title bar are drawn light, so a person reads them.
#include <QCalendarWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/date_picker_dialog.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// The lightest and the darkest pixel of `w` as drawn in its window (what is behind it included).
std::pair<int, int> lightness(QWidget *w) {
    const QImage shot = w->window()->grab(QRect(w->mapTo(w->window(), QPoint()), w->size())).toImage();
    int light = 0, dark = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int l = shot.pixelColor(x, y).lightness();
            light = std::max(light, l);
            dark = std::min(dark, l);
        }
    return {light, dark};
}

}  // namespace

class TestCalendarTitle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void theMonthAndYearAreLightOnTheNavyBar() {
        QWidget window;
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto picked = pickDateDialog(&window, QStringLiteral("Chọn ngày"), QDate(2026, 1, 1), QDate(2026, 12, 31),
                                     QDate(2026, 3, 5));
        QCalendarWidget *calendar = window.findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"));
        QVERIFY(calendar);
        QCoreApplication::processEvents();
        QWidget *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
        QVERIFY(bar && bar->isVisible());
        QVERIFY2(bar->height() >= 36, qPrintable(QString::number(bar->height())));  // the month whole, not cut
        // And every week row whole below it.
        auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        const int last = days->model()->rowCount() - 1;
        QVERIFY2(days->rowViewportPosition(last) + days->rowHeight(last) <= days->viewport()->height(),
                 qPrintable(QStringLiteral("last row ends at %1 of %2")
                                .arg(days->rowViewportPosition(last) + days->rowHeight(last))
                                .arg(days->viewport()->height())));
        // The bar itself is navy.
        const QColor fill = window.grab(QRect(bar->mapTo(&window, QPoint()), bar->size())).toImage().pixelColor(2, bar->height() / 2);
        QVERIFY2(fill.lightness() < 80, qPrintable(fill.name()));
        for (const char *name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton", "qt_calendar_prevmonth",
                                 "qt_calendar_nextmonth"}) {
            auto *button = calendar->findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY2(button && button->isVisible(), name);
            const auto [light, dark] = lightness(button);
            QVERIFY2(light > 200 && dark < 80, qPrintable(QStringLiteral("%1: %2 to %3").arg(name).arg(dark).arg(light)));
        }
        saveScreen(&window, QStringLiteral("date_picker_title"));
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&window)) h->dismiss();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestCalendarTitle)
#include "test_calendar_title.moc"
