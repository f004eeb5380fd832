// The attendance rows and figures as drawn from plain shift records: the location badge against
// the store's point, the pay badges of a full row, employee groups and their times, the month
// card, and who counts as in charge.
#include <QLabel>
#include <QVBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QtTest>
#include <cmath>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "core/services/session_data.h"
#include "screens/chamcong_screen/chamcong_providers.h"
#include "screens/chamcong_screen/chamcong_widgets.h"
#include "shared/widgets/entry_motion.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

using namespace chamcong;

namespace {

// The store's point. Rows with a store set use it as the store's position, and shift() places
// clock-ins at a chosen distance due north of it.
constexpr double kLat = 10.776889;
constexpr double kLng = 106.700806;

// A fixed "now" for the shift tests, so that clock times can be worked out by hand: eleven hours
// earlier is 04:00 the same day.
const QDateTime kNow(QDate(2025, 3, 12), QTime(15, 0));

// Builds a shift record for one fixed person. An empty out leaves the shift open. The position
// defaults to the store's own point, and passing nullopt leaves latitude and longitude unset,
// which stands for a clock-in without GPS.
ShiftRecord shift(const QDateTime &in, std::optional<QDateTime> out, std::optional<double> northMetres = 0.0) {
    ShiftRecord s;
    s.id = QStringLiteral("s1");
    s.userId = QStringLiteral("u1");
    s.staffName = QStringLiteral("Thu Ngân Mai");
    s.clockIn = in;
    s.clockOut = out;
    if (northMetres) {
        // Metres along a meridian divided by the earth's radius give radians, then degrees: 200 m
        // is about 0.0018°. Longitude stays equal to the store's, so the whole distance comes from
        // latitude and matches the metres asked for.
        s.latitude = kLat + *northMetres / 6378137.0 * 180.0 / M_PI;
        s.longitude = kLng;
    }
    return s;
}

// Collects the text of every label below w at any depth, hidden ones included. A label passed as w
// itself is not in the list.
QStringList texts(QWidget *w) {
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>()) out << l->text();
    return out;
}

// Matches part of a label, so a short needle such as "OT" also rules out longer badges that
// contain it.
bool has(QWidget *w, const QString &needle) {
    for (const QString &t : texts(w))
        if (t.contains(needle)) return true;
    return false;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row and reads its values with QFETCH.
class TestChamCongViews : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the theme is in place before any widget is
    // built or grabbed.
    void initTestCase() { installTheme(); }

    void locationBadge_data() {
        QTest::addColumn<bool>("storeSet");
        QTest::addColumn<double>("north");  // NaN: the shift has no position
        QTest::addColumn<QString>("expected");  // empty: no badge
        QTest::newRow("store never set") << false << 0.0 << QString();
        QTest::newRow("store never set, no GPS") << false << qQNaN() << QString();
        QTest::newRow("no GPS") << true << qQNaN() << QStringLiteral("⚠️ Không GPS");
        QTest::newRow("150 m") << true << 150.0 << QStringLiteral("✓ Ở quán");
        // The limit belongs to the inside: 200 m still counts as at the store, while 200.6 m is
        // outside and is shown rounded to 201m.
        QTest::newRow("exactly 200 m") << true << 200.0 << QStringLiteral("✓ Ở quán");
        QTest::newRow("200.6 m") << true << 200.6 << QStringLiteral("⚠️ Lệch 201m");
        QTest::newRow("250 m") << true << 250.0 << QStringLiteral("⚠️ Lệch 250m");
    }
    // The clock button breathes from its 160 px circle to 1.14 times that and back, over 1400 ms
    // each way, glows included.
    void theClockButtonBreathesFromItsSizeToOnePointFourteen() {
        // Time moves only through advance() here, so the pulse can be checked at exact moments.
        // Declared before the window, the clock also outlives it.
        ScopedTestClock clock;
        QWidget window;
        auto *button = new ClockButton(&window);
        window.resize(button->size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The width of the solid green across the middle row.
        const auto circleWidth = [button] {
            const QImage shot = button->grab().toImage();
            const int y = shot.height() / 2;
            int first = -1, last = -1;
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const QColor g = Palette::positive;
                // The summed difference over three channels allows slight colour deviations but
                // leaves out clearly blended pixels, such as a faint glow.
                if (std::abs(c.red() - g.red()) + std::abs(c.green() - g.green()) + std::abs(c.blue() - g.blue()) < 12) {
                    if (first < 0) first = x;
                    last = x;
                }
            }
            // No green at all gives 0, which fails the width checks instead of passing as a
            // one-pixel circle.
            return first < 0 ? 0 : last - first + 1;
        };
        // A full breath is 2 × 1400 = 2800 ms. With the clock at 1000 ms into one, this advances
        // 1800 ms; at exactly 0 it advances a whole breath, which ends at the same phase.
        clock->advance(std::chrono::milliseconds(2800 - Clock::nowMs() % 2800));  // the start of a breath
        QCOMPARE(button->pulseScale(), 1.0);
        QVERIFY2(std::abs(circleWidth() - 160) <= 2, qPrintable(QString::number(circleWidth())));
        clock->advance(1400ms);
        QCOMPARE(button->pulseScale(), 1.14);
        // 160 × 1.14 = 182.4, hence 182 with two pixels of slack for smoothed edges.
        QVERIFY2(std::abs(circleWidth() - 182) <= 2, qPrintable(QString::number(circleWidth())));
        // The outer glow stays inside the button at its largest.
        const QImage shot = button->grab().toImage();
        // The second pixel of the middle row must equal the corner pixel, which is plain
        // background. A glow reaching the left edge would tint it.
        QCOMPARE(shot.pixelColor(1, shot.height() / 2), shot.pixelColor(0, 0));
        QVERIFY(!saveScreen(&window, "chamcong_clock_button_largest").isEmpty());
        clock->advance(1400ms);
        QCOMPARE(button->pulseScale(), 1.0);
    }

    void locationBadge() {
        QFETCH(bool, storeSet);
        QFETCH(double, north);
        QFETCH(QString, expected);
        StoreLocation store;
        // Otherwise the store keeps its default values, the case of a store never set, for which
        // no badge is expected with or without GPS.
        if (storeSet) {
            store.lat = kLat;
            store.lng = kLng;
        }
        // NaN in the table stands for no position and becomes nullopt here. It needs isnan, since
        // NaN does not compare equal even to itself.
        const ShiftRecord s = shift(kNow.addSecs(-3600), kNow, std::isnan(north) ? std::nullopt : std::optional<double>(north));
        // The leading :: is needed because the test slot of the same name hides the free function
        // inside this class. The global lookup finds it through the using directive for chamcong.
        const std::optional<LocationBadge> badge = ::locationBadge(s, &store);
        // A missing badge is turned into an empty string so that one column can hold both
        // outcomes.
        QCOMPARE(badge ? badge->text : QString(), expected);
        // While the store's point loads there is no badge at all.
        QVERIFY(!::locationBadge(s, nullptr));
    }

    void fullRowShowsThePayBadges_data() {
        QTest::addColumn<qint64>("workedMinutes");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("overridden");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        // 570 minutes are 90 over the threshold of 480, so overtime waits for approval. The next
        // rows change one thing at a time: approval given, then a threshold of 600 that the same
        // shift does not reach.
        QTest::newRow("9h30, threshold 8") << qint64(570) << qint64(480) << false << false << QStringList{"🟡 Chờ Quản lý duyệt OT"}
                                           << QStringList{"🟢 OT đã duyệt", "Quên chốt ca"};
        QTest::newRow("approved") << qint64(570) << qint64(480) << true << false << QStringList{"🟢 OT đã duyệt (Quản lý): Tăng ca"}
                                  << QStringList{"🟡 Chờ"};
        QTest::newRow("threshold 10") << qint64(570) << qint64(600) << false << false << QStringList{}
                                      << QStringList{"🟡 Chờ", "🟢 OT"};
        // Overtime starts above the threshold: 480 minutes against 480 brings no badge.
        QTest::newRow("exactly 8 h") << qint64(480) << qint64(480) << false << false << QStringList{} << QStringList{"🟡 Chờ"};
        // 900 minutes exceed the 14 hours (840 minutes) named in the badge. The row after it has
        // the same length, but the manager's override replaces the penalty badge.
        QTest::newRow("15 h forgotten") << qint64(900) << qint64(480) << false << false
                                        << QStringList{"🔴 Quên chốt ca (>14h) - Trừ 50% lương"} << QStringList{"🛡️"};
        QTest::newRow("15 h overridden") << qint64(900) << qint64(480) << false << true
                                         << QStringList{"🛡️ Điều chỉnh bởi Quản lý: Khôi phục lương"} << QStringList{"Quên chốt ca"};
    }
    void fullRowShowsThePayBadges() {
        QFETCH(qint64, workedMinutes);
        QFETCH(qint64, threshold);
        QFETCH(bool, approved);
        QFETCH(bool, overridden);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        // The shift ends ten minutes before kNow and starts workedMinutes before that: 570 minutes
        // run from 05:20 to 14:50, and 900 minutes start at 23:50 the day before.
        ShiftRecord s = shift(kNow.addSecs(-workedMinutes * 60 - 600), kNow.addSecs(-600));
        s.isOtApproved = approved;
        s.isManagerOverridden = overridden;
        // The row is built without a parent, so the unique_ptr owns it and deletes it with its
        // children.
        std::unique_ptr<QWidget> row(shiftRow(s, false, nullptr, threshold, kNow, {}));
        // On failure the message lists all label texts of the row, which shows what was drawn
        // instead.
        for (const QString &t : shown) QVERIFY2(has(row.get(), t), qPrintable(texts(row.get()).join(" | ")));
        for (const QString &t : absent) QVERIFY2(!has(row.get(), t), qPrintable(texts(row.get()).join(" | ")));
    }

    void openRowIsLiveWithoutOvertime() {
        // Eleven hours is well past the 480-minute threshold passed below, yet no label may
        // mention overtime while the shift is still open.
        const ShiftRecord s = shift(kNow.addSecs(-11 * 3600), std::nullopt);
        std::unique_ptr<QWidget> row(shiftRow(s, true, nullptr, 480, kNow, {}));
        QVERIFY(has(row.get(), QStringLiteral("LIVE")));
        QVERIFY(has(row.get(), QStringLiteral("04:00 → Đang làm")));
        QVERIFY(!has(row.get(), QStringLiteral("OT")));
        QCOMPARE(row->findChild<QLabel *>("shiftDuration")->text(), QStringLiteral("11h00"));
        ShiftRecord blank = s;
        // A name made only of spaces counts as missing and is replaced by the general word for an
        // employee.
        blank.staffName = QStringLiteral("   ");
        std::unique_ptr<QWidget> named(shiftRow(blank, true, nullptr, 480, kNow, {}));
        QVERIFY(has(named.get(), QStringLiteral("Nhân viên")));
    }

    void groupsShareANameAndAddTheirTimes() {
        // Closed shift of 45 minutes, open shift, and a closed one of 80 minutes the day before.
        // The two closed ones add up to 125 minutes, the 2h05 expected below.
        QList<ShiftRecord> list{shift(kNow.addSecs(-3 * 3600), kNow.addSecs(-3 * 3600 + 45 * 60)),
                                shift(kNow.addSecs(-2 * 3600), std::nullopt),
                                shift(kNow.addSecs(-26 * 3600), kNow.addSecs(-26 * 3600 + 80 * 60))};
        // This must come before the insert below, which shifts the later entries by one.
        list[2].userId = QStringLiteral("u2");  // another member of the same name
        ShiftRecord other = shift(kNow.addSecs(-5 * 3600), kNow.addSecs(-4 * 3600));
        other.staffName = QStringLiteral("Lan");
        // Placed between shifts of the other name, so grouping has to gather entries that are not
        // adjacent. The groups are expected in order of first appearance.
        list.insert(1, other);
        const auto groups = groupByName(list);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].first, QStringLiteral("Thu Ngân Mai"));
        QCOMPARE(groups[0].second.size(), 2);  // the open shift is not history
        QCOMPARE(groups[1].first, QStringLiteral("Lan"));
        std::unique_ptr<QWidget> group(employeeGroup(groups[0].first, groups[0].second, false, {}, nullptr, kNow, {}));
        QCOMPARE(group->findChild<QLabel *>("employeeGroupLine")->text(), QStringLiteral("2 ca · 2h05 làm việc"));
        // A closed group holds no shift rows at all; they are not merely hidden.
        QVERIFY(group->findChildren<QWidget *>("shiftRowCompact").isEmpty());
        std::unique_ptr<QWidget> open(employeeGroup(groups[0].first, groups[0].second, true, {}, nullptr, kNow, {}));
        QCOMPARE(open->findChildren<QWidget *>("shiftRowCompact").size(), 2);
        // Drawn settled: the arrow points down while closed and up while open; no fade.
        QCOMPARE(group->findChild<GroupArrow *>("employeeGroupArrow")->angle(), 0.0);
        QCOMPARE(open->findChild<GroupArrow *>("employeeGroupArrow")->angle(), 180.0);
        QVERIFY(!lastEntry(open->findChild<QWidget *>("employeeGroupBody")));
    }

    // A new period label comes in over 280 ms, fading in while it slides from 35 % of its width
    // away: from the right after a next step, from the left after a previous one.
    void aNewPeriodLabelSlidesInFromTheSideOfTheStep() {
        ScopedTestClock clock;
        for (const int direction : {1, -1}) {
            QWidget window;
            auto *column = new QVBoxLayout(&window);
            // The last argument is the time already passed since the step, so 0ms draws the very
            // start of the slide. The bar built at the end of this test leaves it out and stands
            // still.
            QWidget *bar = navBar(QStringLiteral("Tuần 50 · 07/12–13/12"), true, [] {}, [] {}, [] {}, direction, 0ms);
            column->addWidget(bar);
            window.resize(400, 80);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QWidget *label = bar->findChild<QWidget *>("navLabel");
            // The label's x is relative to this slot, so 0 is its settled place and the offsets
            // are fractions of the slot's width.
            QWidget *slot = label->parentWidget();
            QCOMPARE(slot->objectName(), QStringLiteral("navLabelSlot"));
            // No effect on the label counts as fully opaque, so the final check holds whether the
            // effect stays at 1.0 or is removed.
            const auto opacity = [label] {
                const auto *fade = qobject_cast<QGraphicsOpacityEffect *>(label->graphicsEffect());
                return fade ? fade->opacity() : 1.0;
            };
            // With a slot 200 px wide the label starts at 70 for a next step and at -70 for a
            // previous one.
            QCOMPARE(label->x(), int(std::lround(0.35 * slot->width())) * direction);
            QCOMPARE(opacity(), 0.0);
            clock->advance(144ms);  // nine of the animation's 16 ms steps
            // The share of the way still to go, moving evenly: 1 - 144/280 is about 0.49. In a 200
            // px slot the label is then about 34 px away, at an opacity of about 0.51.
            const double left = 1.0 - 144.0 / 280.0;
            QVERIFY2(std::abs(label->x() - left * 0.35 * slot->width() * direction) <= 2,
                     qPrintable(QString("%1 of %2").arg(label->x()).arg(slot->width())));
            QVERIFY(std::abs(opacity() - (1.0 - left)) < 0.02);
            // 144 + 150 = 294 ms, past the 280 ms, so label and opacity must have reached their
            // end values.
            clock->advance(150ms);
            QCOMPARE(label->x(), 0);
            QCOMPARE(label->width(), slot->width());
            QCOMPARE(opacity(), 1.0);
        }
        // A label that has stood since it showed does not move.
        std::unique_ptr<QWidget> still(navBar(QStringLiteral("Tháng 3 / 2025"), false, [] {}, [] {}, [] {}));
        QVERIFY(!still->findChild<QWidget *>("navLabel")->graphicsEffect());
    }

    // A group just opened turns its arrow half a revolution in 200 ms and fades its shifts in over
    // 220 ms; built again mid-way it carries on; closed, the arrow turns back.
    void aGroupOpenedTurnsItsArrowAndFadesItsShiftsIn() {
        ScopedTestClock clock;
        const QList<ShiftRecord> shifts{shift(kNow.addSecs(-3 * 3600), kNow.addSecs(-2 * 3600))};
        std::unique_ptr<QWidget> opened(employeeGroup(QStringLiteral("Lan"), shifts, true, {}, nullptr, kNow, {}, 0ms));
        auto *arrow = opened->findChild<GroupArrow *>("employeeGroupArrow");
        QWidget *body = opened->findChild<QWidget *>("employeeGroupBody");
        QCOMPARE(arrow->angle(), 0.0);
        const std::optional<EntryMotion> fade = lastEntry(body);
        // QVERIFY leaves the test on failure, so the optional is not dereferenced below when there
        // is no entry motion.
        QVERIFY(fade);
        QCOMPARE(fade->duration, kGroupBodyFade);
        // A rise of 0 means the shifts only fade in and do not move.
        QCOMPARE(fade->rise, 0.0);
        clock->advance(100ms);
        // Half of 200 ms is half of 180°. The slack covers stepped drawing: one 16 ms step is
        // 14.4°, and the last step before 100 ms, at 96 ms, gives 86.4°.
        QVERIFY2(std::abs(arrow->angle() - 90.0) < 12.0, qPrintable(QString::number(arrow->angle())));
        // Passing 100ms as the time since opening makes a newly built group start mid-turn. Its
        // angle follows from that value directly, so the slack is only 1°.
        std::unique_ptr<QWidget> rebuilt(employeeGroup(QStringLiteral("Lan"), shifts, true, {}, nullptr, kNow, {}, 100ms));
        QVERIFY(std::abs(rebuilt->findChild<GroupArrow *>("employeeGroupArrow")->angle() - 90.0) < 1.0);
        QCOMPARE(lastEntry(rebuilt->findChild<QWidget *>("employeeGroupBody"))->elapsed, 100ms);
        // 212 ms in total, past 208 = 13 × 16, the first 16 ms step that is not before the end of
        // the 200 ms turn.
        clock->advance(112ms);
        QCOMPARE(arrow->angle(), 180.0);
        // Closing starts from the open position: the new arrow stands at 180° and runs back to 0°.
        std::unique_ptr<QWidget> closed(employeeGroup(QStringLiteral("Lan"), shifts, false, {}, nullptr, kNow, {}, 0ms));
        auto *back = closed->findChild<GroupArrow *>("employeeGroupArrow");
        QCOMPARE(back->angle(), 180.0);
        clock->advance(208ms);
        QCOMPARE(back->angle(), 0.0);
    }

    // Below an hour only minutes are written; from 60 on, hours with two-digit minutes, so 125
    // becomes 2h05.
    void groupTime_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0p";
        QTest::newRow("45") << qint64(45) << "45p";
        QTest::newRow("60") << qint64(60) << "1h00";
        QTest::newRow("125") << qint64(125) << "2h05";
    }
    void groupTime() {
        QFETCH(qint64, minutes);
        QFETCH(QString, expected);
        // Qualified because the test slot of the same name hides the function here.
        QCOMPARE(chamcong::groupTime(minutes), expected);
    }

    void monthCardShowsTheMonthAndZeroFigures() {
        std::unique_ptr<QWidget> card(earningsCard(RealtimeMonthlyEarnings{}, false, QDate(2025, 3, 12)));
        QCOMPARE(card->findChild<QLabel *>("earningsHeading")->text(), QStringLiteral("LƯƠNG TÍCH LŨY THÁNG 3/2025"));
        QCOMPARE(card->findChild<QLabel *>("earningsShifts")->text(), QStringLiteral("0 ca làm"));
        QCOMPARE(card->findChild<QLabel *>("earningsHours")->text(), QStringLiteral("0.0h"));
        QCOMPARE(card->findChild<QLabel *>("earningsNet")->text(), QStringLiteral("0đ"));
        // Without any earnings value no card is made, unlike earnings of zero, which give a card
        // with zero figures.
        QVERIFY(!earningsCard(std::nullopt, false, QDate(2025, 3, 12)));
    }

    void whoIsInCharge_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("manager");
        // Letter case matters for this word: "Manager" is not in charge while "manager" is. The
        // owner flag below is enough by itself, whatever the role says.
        QTest::newRow("Manager, capital M") << false << "Manager" << false;
        QTest::newRow("manager") << false << "manager" << true;
        QTest::newRow("QUẢN LÝ") << false << "QUẢN LÝ" << true;
        QTest::newRow("owner flag alone") << true << "Thu ngân" << true;
        QTest::newRow("cashier") << false << "Thu ngân" << false;
    }
    void whoIsInCharge() {
        QFETCH(bool, owner);
        QFETCH(QString, role);
        QFETCH(bool, manager);
        SessionData session;
        session.userId = QStringLiteral("u1");
        session.role = role;
        session.isOwner = owner;
        QCOMPARE(isAttendanceManager(std::optional<SessionData>(session)), manager);
        // Nobody signed in means nobody in charge.
        QVERIFY(!isAttendanceManager(std::optional<SessionData>()));
    }

    void dateLineAndInitial() {
        QCOMPARE(dateLine(QDate(2025, 3, 3)), QStringLiteral("Thứ Hai, 03/03/2025"));
        QCOMPARE(initial(QStringLiteral("mai")), QStringLiteral("M"));
        // An empty name still yields a character to draw.
        QCOMPARE(initial(QString()), QStringLiteral("?"));
    }
};

// Supplies main() with the application object and runs the test class. The moc file is included
// after it because a class with Q_OBJECT declared in a .cpp file needs its generated code in the
// same unit.
QTEST_MAIN(TestChamCongViews)
#include "test_chamcong_views.moc"
