// The staff list on a scripted back end and a stepped clock: the status dots and the role chips
// ease their colours over 300 ms, and pulling the list down reloads it.
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "screens/nhan_vien_screen/staff_list_tab.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/pull_to_refresh.h"
#include "tests/core/staff/staff_test_support.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/widgets/swipe.h"

using namespace stafftest;
using namespace std::chrono_literals;

namespace {

// Runs the staff list widget against canned directory replies and checks what reaches the screen.
// Most tests build a ListOnScreen, whose directory handler answers from its `rows` field, so a
// test changes the server's data by assigning `rows` and then causing another read. Replies and
// queued events are waited for with the QTRY macros or settlePendingEvents, while fades and the
// periodic reload move with the test clock, so a test lets a reply land first and steps the clock
// afterwards. Cards, dots and chips are found by object name and property, and their colours are
// read back from style sheet text.
const QString kDirectory = kRpc + QStringLiteral("get_store_staff_directory_v4");

// The phone and the owner flag are the same in each row, so tests differ only in what they pass.
// The role goes through untouched: both "" and "unassigned" are used below for someone without a
// role.
QJsonObject memberRow(const QString &id, const QString &name, const QString &role, bool clockedIn) {
    return {{"user_id", id}, {"name", name}, {"phone", "0901 234 567"}, {"role", role}, {"is_owner", false},
            {"is_clocked_in", clockedIn}};
}

// Gives the value of the first "property:" found in the text, or an empty string when there is
// none. The search is a plain substring match, so a property whose name ends another one's name
// can hit the longer one first.
QString colourOf(const QString &styleSheet, const QString &property) {
    const qsizetype at = styleSheet.indexOf(property + QStringLiteral(":"));
    if (at < 0) return {};
    const qsizetype end = styleSheet.indexOf(QLatin1Char(';'), at);
    // For "background:#ff9e9085;" the name has 10 characters and the semicolon is at 20, so this
    // takes 20 - 0 - 10 - 1 = 9 characters from position 11: "#ff9e9085".
    return styleSheet.mid(at + property.size() + 1, end - at - property.size() - 1).trimmed();
}

// Member order matters: members are destroyed in reverse, so `window` goes first and takes the tab
// with it while `env`, whose container the tab was given, is still alive.
struct ListOnScreen {
    Env env{true};
    QJsonArray rows;
    QWidget window;
    StaffListTab *tab = nullptr;

    // The replies and the session are set up before the tab is created, so whenever it makes its
    // first read they are already there.
    explicit ListOnScreen(QJsonArray members) : rows(std::move(members)) {
        FakeStaffStore store;
        store.install(*env.backend);
        // The lambda captures `this` and reads `rows` when a request comes in, so assigning `rows`
        // later changes the next reply without registering a new handler.
        env.backend->on(kDirectory, [this](const HttpRequest &) { return jsonResponse(200, rows); });
        env.container->notifier(sessionProvider).setSession(sessionOf(QStringLiteral("owner"), true));
        window.resize(480, 640);
        auto *v = new QVBoxLayout(&window);
        v->setContentsMargins(0, 0, 0, 0);
        tab = new StaffListTab(env.container.get(), true);
        // Adding the tab to the layout makes the window its parent, and the window deletes it. The
        // `tab` field is only a way to reach it.
        v->addWidget(tab);
        window.show();
    }
    // Searches afresh on each call and skips hidden cards. It returns nullptr when the member has
    // no visible card, so tests wait on it with QTRY_VERIFY before using the result.
    QWidget *card(const QString &id) const {
        for (QWidget *w : tab->findChildren<QWidget *>(QStringLiteral("staffCard")))
            if (w->isVisible() && w->property("memberId") == id) return w;
        return nullptr;
    }
    // Null when the card is missing, which lets a test wait for the dot itself.
    QLabel *dot(const QString &id) const { return card(id) ? card(id)->findChild<QLabel *>(QStringLiteral("staffDot")) : nullptr; }
    // Looks the chip up by its key because the text carries a count, as in "Chưa phân vai trò
    // (1)", and changes with the data.
    QPushButton *chip(const QString &key) const {
        for (QPushButton *b : tab->findChildren<QPushButton *>(QStringLiteral("filterChip")))
            if (b->isVisible() && b->property("chipKey") == key) return b;
        return nullptr;
    }
    QScrollArea *list() const { return tab->findChild<QScrollArea *>(QStringLiteral("staffList")); }
    // A pull down the list reads the directory no more and shows no indicator.
    bool pullReadsNothing() {
        // Work already queued is finished before the baseline is taken, so a late first read is
        // not mistaken for one caused by the pull.
        settlePendingEvents();
        const int reads = env.backend->count(kDirectory);
        // 150 is longer than the 120 that starts a reload in the pull test, so a missing read
        // cannot be put down to a pull that was too short.
        pullDown(list(), QPoint(200, 30), 150);
        settlePendingEvents();
        return env.backend->count(kDirectory) == reads && !tab->pullToRefresh()->indicator()->isVisible();
    }
};

}  // namespace

class TestStaffListTab : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the other slots, so the widgets are built with the theme
    // installed.
    void initTestCase() { installTheme(); }

    void mixingColoursRunsEachChannelStraight_data();
    void mixingColoursRunsEachChannelStraight();
    void aFadeSwitchTakesItsDurationAndTurnsBackFromWhereItIs();
    void theStatusDotTurnsGreenOver300ms();
    void aChipTakesItsColourOver300ms();
    void pullingDownReloadsAndHoldsTheIndicatorUntilTheListArrives();
    void aShortPullReloadsNothingAndOpensNoCard();
    void anEmptyStoreHasNoPullDown();
    void aSearchThatFindsNobodyHasNoPullDown();
    void theUnassignedCardIsOrangeWithAMarkOnTheAvatar();
    void aLongNameEndsOnItsSecondLine();
};

void TestStaffListTab::mixingColoursRunsEachChannelStraight_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("start") << 0.0 << QColor(0x9E, 0x90, 0x85);
    // Channel by channel: (158 + 34) / 2 = 96 = 0x60, (144 + 197) / 2 = 170.5, rounded to 171 =
    // 0xAB, and (133 + 94) / 2 = 113.5, rounded to 114 = 0x72.
    QTest::newRow("half") << 0.5 << QColor(0x60, 0xAB, 0x72);
    QTest::newRow("end") << 1.0 << QColor(0x22, 0xC5, 0x5E);
    // A `t` outside 0 to 1 is held at the nearer end and does not run on past the colour.
    QTest::newRow("below the range") << -0.5 << QColor(0x9E, 0x90, 0x85);
    QTest::newRow("above the range") << 2.0 << QColor(0x22, 0xC5, 0x5E);
}

void TestStaffListTab::mixingColoursRunsEachChannelStraight() {
    QFETCH(double, t);
    QFETCH(QColor, expected);
    QCOMPARE(mixColours(Palette::textHint, Palette::positiveBright, t), expected);
    // Alpha is mixed like the other channels: a quarter of the way from 0 to 200 is 50.
    QCOMPARE(mixColours(QColor(0, 0, 0, 0), QColor(0, 0, 0, 200), 0.25).alpha(), 50);
}

void TestStaffListTab::aFadeSwitchTakesItsDurationAndTurnsBackFromWhereItIs() {
    ScopedTestClock clock;
    int ticks = 0;
    FadeSwitch fade(false, 300ms, [&ticks] { ++ticks; });
    QCOMPARE(fade.value(), 0.0);
    // Setting the state it already has starts no fade, so the callback must not run.
    fade.set(false);
    QCOMPARE(ticks, 0);
    fade.set(true);
    QVERIFY(fade.isRunning());
    clock->advance(150ms);
    QCOMPARE(fade.value(), 0.5);
    // The callback runs at steps along the way, not just at the end. The bound is loose so that
    // the exact step length is not fixed here.
    QVERIFY(ticks > 5);
    // Turned back halfway: down from 0.5, in half the time.
    fade.set(false);
    clock->advance(75ms);
    // The speed stays one full range per 300 ms, so 75 ms takes off 0.25. Stretching the way back
    // over a fresh 300 ms would leave 0.375 here.
    QCOMPARE(fade.value(), 0.25);
    clock->advance(75ms);
    QCOMPARE(fade.value(), 0.0);
    QVERIFY(!fade.isRunning());
    fade.set(true);
    // Stepping 100 ms beyond the end shows that the value stops at exactly 1.0.
    clock->advance(400ms);
    QCOMPARE(fade.value(), 1.0);
    // A finished fade leaves no timer running on the clock.
    QCOMPARE(clock->pendingTimers(), 0);
}

void TestStaffListTab::theStatusDotTurnsGreenOver300ms() {
    ListOnScreen screen({memberRow("u-thuy", "Thủy", "Thu ngân", false), memberRow("u-duc", "Đức", "Bếp", true)});
    QTRY_COMPARE(screen.tab->shownMembers().size(), 2);
    QTRY_VERIFY(screen.dot("u-thuy"));
    // HexArgb writes "#aarrggbb", the form the dot's style sheet uses. The default name() leaves
    // out the alpha and would never match.
    const QString grey = Palette::textHint.name(QColor::HexArgb);
    const QString green = Palette::positiveBright.name(QColor::HexArgb);
    QCOMPARE(colourOf(screen.dot("u-thuy")->styleSheet(), "background"), grey);
    QCOMPARE(colourOf(screen.dot("u-duc")->styleSheet(), "background"), green);

    // Nothing on screen changes yet: the tab sees the new rows when it next reads the directory.
    screen.rows = {memberRow("u-thuy", "Thủy", "Thu ngân", true), memberRow("u-duc", "Đức", "Bếp", true)};
    screen.env.clock->advance(30s);  // the periodic reload
    // The status text changes as soon as the reply lands. QTRY waits in real time while the test
    // clock stands still, so the dot's fade is still at its start and the next check finds it
    // grey.
    QTRY_VERIFY(screen.card("u-thuy") &&
                screen.card("u-thuy")->findChild<QLabel *>("staffStatus")->text() == QString::fromUtf8("Đang làm ca"));
    QCOMPARE(colourOf(screen.dot("u-thuy")->styleSheet(), "background"), grey);
    screen.env.clock->advance(150ms);
    const QString midway = colourOf(screen.dot("u-thuy")->styleSheet(), "background");
    QVERIFY2(midway != grey && midway != green, qPrintable(midway));
    // 150 + 160 = 310 ms, just past the 300 ms of the fade.
    screen.env.clock->advance(160ms);
    QCOMPARE(colourOf(screen.dot("u-thuy")->styleSheet(), "background"), green);
    // The one already green never moved.
    QCOMPARE(colourOf(screen.dot("u-duc")->styleSheet(), "background"), green);
    QVERIFY(!saveScreen(&screen.window, "staff_list_dot_green").isEmpty());
}

void TestStaffListTab::aChipTakesItsColourOver300ms() {
    ListOnScreen screen({memberRow("u-thuy", "Thủy", "Thu ngân", false), memberRow("u-lan", "Lan", "unassigned", false)});
    QTRY_VERIFY(screen.chip("unassigned"));
    QCOMPARE(screen.chip("unassigned")->text(), QString::fromUtf8("Chưa phân vai trò (1)"));
    // Each chip carries its named icon, not a glyph in its text.
    QCOMPARE(screen.chip("unassigned")->property("iconName").toString(), QString("warning"));
    QVERIFY(!screen.chip("unassigned")->icon().isNull());
    QCOMPARE(screen.chip("all")->property("iconName").toString(), QString("people"));
    // An unselected chip has a 1 px border and the selected one 1.5 px. The list starts with "all"
    // selected.
    QVERIFY(screen.chip("unassigned")->styleSheet().contains("border:1px solid #e0d8cc"));
    QVERIFY(screen.chip("all")->styleSheet().contains("border:1.5px solid #1c2151"));
    PRESS(screen.chip("unassigned"));
    QTRY_COMPARE(screen.tab->filterKey(), QStringLiteral("unassigned"));
    QTRY_COMPARE(screen.tab->shownMembers().size(), 1);
    settlePendingEvents();
    // Selected at once, its colour still on the way.
    QVERIFY(screen.chip("unassigned")->property("selected").toBool());
    // The `selected` property changes at the press, but the style sheet still holds the old border
    // until the clock moves.
    QVERIFY(screen.chip("unassigned")->styleSheet().contains("border:1px solid #e0d8cc"));
    screen.env.clock->advance(150ms);
    const QString halfway = screen.chip("unassigned")->styleSheet();
    // Halfway the border must have left the old colour without having reached the new one. The
    // exact mix is covered by the colour table above.
    QVERIFY2(!halfway.contains("#e0d8cc") && !halfway.contains("#ff6b35"), qPrintable(halfway));
    screen.env.clock->advance(160ms);
    QVERIFY2(screen.chip("unassigned")->styleSheet().contains("border:1.5px solid #ff6b35"), qPrintable(screen.chip("unassigned")->styleSheet()));
    QVERIFY(screen.chip("unassigned")->styleSheet().contains("color:#ff6b35"));
    // The chip that lost the selection fades back over the same 310 ms, to the thin border and the
    // grey text.
    QVERIFY(screen.chip("all")->styleSheet().contains("border:1px solid #e0d8cc"));
    QVERIFY(screen.chip("all")->styleSheet().contains("color:#9e9085"));
    QVERIFY(!saveScreen(&screen.window, "staff_list_chip_selected").isEmpty());
}

void TestStaffListTab::pullingDownReloadsAndHoldsTheIndicatorUntilTheListArrives() {
    ListOnScreen screen({memberRow("u-thuy", "Thủy", "Thu ngân", false)});
    QTRY_COMPARE(screen.tab->shownMembers().size(), 1);
    settlePendingEvents();
    const int reads = screen.env.backend->count(kDirectory);
    // The reply has to be held before the pull, otherwise the reload could finish before the
    // checks on the indicator run.
    std::shared_ptr<HeldReply> held = screen.env.backend->hold(kDirectory);
    pullDown(screen.list(), QPoint(200, 30), 120);
    // The request is counted when it arrives, although its reply is still held back.
    QTRY_COMPARE(screen.env.backend->count(kDirectory), reads + 1);
    QVERIFY(screen.tab->pullToRefresh()->isRefreshing());
    QVERIFY(screen.tab->pullToRefresh()->indicator()->isVisible());
    // The last list stays while the new one loads; a second pull starts nothing.
    QVERIFY(screen.card("u-thuy"));
    pullDown(screen.list(), QPoint(200, 30), 120);
    settlePendingEvents();
    QCOMPARE(screen.env.backend->count(kDirectory), reads + 1);
    QVERIFY(!saveScreen(&screen.window, "staff_list_pull_reloading").isEmpty());
    QVERIFY(BottomSheetHost::openHosts(&screen.window).isEmpty());
    // The released reply carries its own rows, not `screen.rows`. The second member is what tells
    // the new list from the old one.
    held->release(jsonResponse(200, QJsonArray{memberRow("u-thuy", "Thủy", "Thu ngân", false), memberRow("u-an", "An", "Bếp", false)}));
    QTRY_COMPARE(screen.tab->shownMembers().size(), 2);
    QVERIFY(!screen.tab->pullToRefresh()->isRefreshing());
    QVERIFY(!screen.tab->pullToRefresh()->indicator()->isVisible());
}

void TestStaffListTab::aShortPullReloadsNothingAndOpensNoCard() {
    ListOnScreen screen({memberRow("u-thuy", "Thủy", "Thu ngân", false)});
    QTRY_COMPARE(screen.tab->shownMembers().size(), 1);
    settlePendingEvents();
    const int reads = screen.env.backend->count(kDirectory);
    QWidget *card = screen.card("u-thuy");
    // The card sits inside the scrolled content, so its centre is converted to viewport
    // coordinates, where the pull starts.
    const QPoint onCard = card->mapTo(screen.list()->viewport(), card->rect().center());
    // Stops 20 short of the threshold. It starts on a card so that letting go could be taken for a
    // tap, which would open a sheet; the last check rules that out.
    pullDown(screen.list(), onCard, PullToRefresh::kThreshold - 20);
    settlePendingEvents();
    QCOMPARE(screen.env.backend->count(kDirectory), reads);
    QVERIFY(!screen.tab->pullToRefresh()->indicator()->isVisible());
    QVERIFY(BottomSheetHost::openHosts(&screen.window).isEmpty());
}

void TestStaffListTab::anEmptyStoreHasNoPullDown() {
    ListOnScreen screen({});
    QTRY_VERIFY(screen.tab->findChild<QLabel *>("staffEmpty"));
    QVERIFY(screen.pullReadsNothing());
}

void TestStaffListTab::aSearchThatFindsNobodyHasNoPullDown() {
    ListOnScreen screen({memberRow("u-lan", "Lan", "Thu ngân", false)});
    QTRY_VERIFY(screen.card("u-lan"));
    typeText(screen.tab->searchField(), QStringLiteral("khong ai"));
    QTRY_VERIFY(screen.tab->findChild<QLabel *>("staffEmpty"));
    QCOMPARE(screen.tab->findChild<QLabel *>("staffEmpty")->text(), QStringLiteral("Không tìm thấy kết quả"));
    QVERIFY(screen.pullReadsNothing());
    // The list back, the pull comes back with it.
    screen.tab->searchField()->clear();
    QTRY_VERIFY(screen.card("u-lan"));
    // Only the enabled state is checked here; the reload itself has its own test.
    QVERIFY(screen.tab->pullToRefresh()->isEnabled());
}

void TestStaffListTab::theUnassignedCardIsOrangeWithAMarkOnTheAvatar() {
    // An empty role must be treated as unassigned too, not just the word "unassigned".
    ListOnScreen screen({memberRow("u-lan", "Lan", "", false), memberRow("u-thuy", "Thủy", "Thu ngân", false)});
    QTRY_VERIFY(screen.card("u-lan") && screen.card("u-thuy"));
    // qobject_cast gives nullptr when a card has no effect or one of another kind, so both are
    // checked before their colours are read.
    auto *orange = qobject_cast<QGraphicsDropShadowEffect *>(screen.card("u-lan")->graphicsEffect());
    auto *faint = qobject_cast<QGraphicsDropShadowEffect *>(screen.card("u-thuy")->graphicsEffect());
    QVERIFY(orange && faint);
    // rgb() ignores the stored alpha, so these two lines compare hue alone and the strengths of
    // the shadows are compared after them.
    QCOMPARE(orange->color().rgb(), QColor(0xFF, 0x8C, 0x00).rgb());
    QCOMPARE(faint->color().rgb(), QColor(0, 0, 0).rgb());
    QVERIFY(faint->color().alpha() < orange->color().alpha());
    QLabel *avatar = screen.card("u-lan")->findChild<QLabel *>("staffAvatar");
    QCOMPARE(avatar->text(), QStringLiteral("L"));
    QVERIFY(avatar->findChild<QLabel *>("unassignedMark"));
    QVERIFY(!screen.card("u-thuy")->findChild<QLabel *>("unassignedMark"));
    QVERIFY(!saveScreen(&screen.window, "staff_list_unassigned_card").isEmpty());
}

// A name too long for two lines on the card ends in "…" on the second; a short one stays whole.
void TestStaffListTab::aLongNameEndsOnItsSecondLine() {
    const QString longName = QStringLiteral("Nguyễn Thị Hồng Nhung Ngọc Bích Thảo Uyên Phương Trang Tuyết Mai Lan Anh Đào");
    ListOnScreen screen({memberRow("u-long", longName, "Thu ngân", false), memberRow("u-thuy", "Thủy", "Thu ngân", false)});
    QTRY_VERIFY(screen.card("u-long") && screen.card("u-thuy"));
    // The label works out its lines once it has its width, so the layout is allowed to finish
    // first.
    settlePendingEvents();
    auto *name = screen.card("u-long")->findChild<ClampedLabel *>("staffName");
    QVERIFY(name);
    // Clamping affects only what is drawn; the label still holds the whole name.
    QCOMPARE(name->fullText(), longName);
    QVERIFY(name->isClamped());
    QCOMPARE(name->shownLines().size(), 2);
    QVERIFY(name->shownLines().last().endsWith(QChar(0x2026)));
    auto *shortName = screen.card("u-thuy")->findChild<ClampedLabel *>("staffName");
    QVERIFY(shortName && !shortName->isClamped());
    QCOMPARE(shortName->shownLines(), QStringList({QStringLiteral("Thủy")}));
    QVERIFY(!saveScreen(&screen.window, "staff_list_long_name").isEmpty());
}

// QTEST_MAIN supplies a main() with the QApplication that widgets need. The .moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestStaffListTab)
#include "test_staff_list_tab.moc"
