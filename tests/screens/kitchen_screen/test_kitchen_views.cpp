// The kitchen's small views on the offscreen platform and the test clock: the notice banner and
// its dismissal, the blinking badge, the tabs' pills, the station chips, the wait label and what
// a ticket card and a cancelled card show.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/provider_container.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "screens/kitchen_screen/kitchen_void_banner.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"

using namespace kitchen;
using namespace kitchen_test;
using namespace std::chrono_literals;

namespace {

VoidNoticeModel notice(const QString &id) {
    VoidNoticeModel n;
    n.id = id;
    n.label = QStringLiteral("Bàn 5");
    n.reason = QStringLiteral("Khách đổi");
    return n;
}

QList<VoidNoticeModel> notices(int count, const QString &prefix = QStringLiteral("n")) {
    QList<VoidNoticeModel> out;
    for (int i = 0; i < count; ++i) out << notice(prefix + QString::number(i));
    return out;
}

}  // namespace

class TestKitchenViews : public QObject {
    Q_OBJECT
private slots:
    void init() { m_clock = std::make_unique<ScopedTestClock>(); }
    void cleanup() { m_clock.reset(); }
    void bannerShowsThreeRowsAndTheRest();
    void acknowledgingDismissesEveryVisibleNotice();
    void growingRestartsTheThirtySeconds();
    void aReplacementOfTheSameLengthStays();
    void approverOnlyWhenNamed();
    void badgeBlinksAndRests();
    void tabPillOnlyWithTickets();
    void tappingTheSelectedChipStillReports();
    void waitLabelTicksEveryFiveSeconds();
    void cardHeader();
    void doneCardsOfferNoNoteAndNoBadge();
    void cancelledCard();

private:
    std::unique_ptr<ScopedTestClock> m_clock;
    ProviderContainer m_container;
};

void TestKitchenViews::bannerShowsThreeRowsAndTheRest() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(5));
    QVERIFY(!banner.isHidden());
    QCOMPARE(banner.findChildren<QWidget *>(QStringLiteral("voidNoticeRow")).size(), 3);
    QCOMPARE(banner.findChild<QLabel *>(QStringLiteral("voidMore"))->text(), QStringLiteral("+2 thông báo khác"));
    banner.setNotices({});
    QVERIFY(banner.isHidden());
}

void TestKitchenViews::acknowledgingDismissesEveryVisibleNotice() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(5));
    banner.acknowledge();
    QVERIFY(banner.isHidden());
    QVERIFY(banner.visibleNotices().isEmpty());
    QList<VoidNoticeModel> more = notices(5);
    more << notice(QStringLiteral("new"));
    banner.setNotices(more);
    QCOMPARE(banner.visibleNotices().size(), 1);
}

void TestKitchenViews::growingRestartsTheThirtySeconds() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(1));
    m_clock->get().advance(20s);
    banner.setNotices(notices(2));
    m_clock->get().advance(10s);
    QCOMPARE(banner.visibleNotices().size(), 2);  // not 30 s after creation
    m_clock->get().advance(19999ms);
    QCOMPARE(banner.visibleNotices().size(), 2);
    m_clock->get().advance(1ms);
    QVERIFY(banner.visibleNotices().isEmpty());
    QVERIFY(banner.isHidden());
}

void TestKitchenViews::aReplacementOfTheSameLengthStays() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(2));
    m_clock->get().advance(30s);
    QVERIFY(banner.isHidden());
    // One notice expired and a new one took its place in the same fetch.
    QList<VoidNoticeModel> next{notice(QStringLiteral("n1")), notice(QStringLiteral("fresh"))};
    banner.setNotices(next);
    m_clock->get().advance(5min);
    QCOMPARE(banner.visibleNotices().size(), 1);
    QCOMPARE(banner.visibleNotices().first().id, QStringLiteral("fresh"));
}

void TestKitchenViews::approverOnlyWhenNamed() {
    VoidNoticeBanner banner;
    QList<VoidNoticeModel> list = notices(2);
    list[1].approvedByName = QStringLiteral("Chủ Lan");
    banner.setNotices(list);
    const QList<QLabel *> approvers = banner.findChildren<QLabel *>(QStringLiteral("voidApprover"));
    QCOMPARE(approvers.size(), 1);
    QCOMPARE(approvers.first()->text(), QStringLiteral("Duyệt: Chủ Lan"));
}

void TestKitchenViews::badgeBlinksAndRests() {
    BlinkingBadge badge(3, true);
    QCOMPARE(badge.text(), QStringLiteral("3 chờ"));
    QCOMPARE(badge.opacity(), 1.0);
    m_clock->get().advance(608ms);
    QVERIFY(badge.opacity() < 0.36);
    m_clock->get().advance(592ms);
    QVERIFY(badge.opacity() > 0.99);
    badge.set(3, false);
    QVERIFY(!badge.running());
    QCOMPARE(badge.opacity(), 0.35);
    m_clock->get().advance(2s);
    QCOMPARE(badge.opacity(), 0.35);
    badge.set(3, true);  // resumes from where it rests
    QCOMPARE(badge.opacity(), 0.35);
    m_clock->get().advance(608ms);
    QVERIFY(badge.opacity() > 0.99);
    BlinkingBadge still(2, false);
    QCOMPARE(still.opacity(), 1.0);
}

void TestKitchenViews::tabPillOnlyWithTickets() {
    TabWithBadge tab(QStringLiteral("hourglass_empty"), QStringLiteral("Chờ"), kitchen::colors::red);
    tab.set(0, true, true);
    QVERIFY(!tab.pillShown());
    tab.set(3, true, true);
    QVERIFY(tab.pillShown());
    QCOMPARE(tab.count(), 3);
}

void TestKitchenViews::tappingTheSelectedChipStillReports() {
    StationFilterBar bar;
    QStringList heard;
    connect(&bar, &StationFilterBar::changed, &bar, [&](const QString &v) { heard << v; });
    bar.show();
    QTest::mouseClick(bar.findChild<QWidget *>(QStringLiteral("stationChip_all")), Qt::LeftButton);
    QTest::mouseClick(bar.findChild<QWidget *>(QStringLiteral("stationChip_nong")), Qt::LeftButton);
    QCOMPARE(heard, (QStringList{"all", "nong"}));
}

void TestKitchenViews::waitLabelTicksEveryFiveSeconds() {
    WaitTimer label(Clock::nowMs() - 56000, kitchen_status::cho);
    QCOMPARE(label.text(), QStringLiteral("⏱ < 1 phút"));
    m_clock->get().advance(4s);
    QCOMPARE(label.text(), QStringLiteral("⏱ < 1 phút"));  // 60 s reached, the label waits for its tick
    m_clock->get().advance(1s);
    QCOMPARE(label.text(), QStringLiteral("⏱ 1 phút"));
}

void TestKitchenViews::cardHeader() {
    TicketWithItems t = ticket("t", "dang_lam", Clock::nowMs(), {line("1", "Cơm", true), line("2", "Canh"), line("3", "Gà")});
    t.items[2].isCancelled = true;
    t.ticket.zoneId = QStringLiteral("zone-a");
    TicketCard card(m_container, t, kitchen_status::dangLam, {}, false);
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("tableTitle"))->text(), QStringLiteral("Bàn"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("zoneLine"))->text(), QStringLiteral("ZONE-A"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("openCount"))->text(), QStringLiteral("2 món"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("statusBadge"))->text(), QStringLiteral("LÀM"));
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("cancelTag")));
    // The guest's note shows next to the modifiers.
    t.items[1].note = QStringLiteral("dị ứng tôm");
    t.items[1].kitchenNote = QStringLiteral(R"([{"name":"Trứng","type":"topping","qty":1}])");
    TicketCard noted(m_container, t, kitchen_status::dangLam, {}, true);
    QCOMPARE(noted.findChild<QLabel *>(QStringLiteral("itemNoteChip"))->text(), QStringLiteral("📝 dị ứng tôm"));
    QCOMPARE(noted.findChild<QLabel *>(QStringLiteral("statusBadge"))->text(), QStringLiteral("TRỄ 30P!"));
    QVERIFY(!noted.update(t, kitchen_status::dangLam, true));  // the same inputs redraw nothing
    t.ticket.zoneId.reset();
    QVERIFY(noted.update(t, kitchen_status::dangLam, true));
    QVERIFY(!noted.findChild<QLabel *>(QStringLiteral("zoneLine")));
}

void TestKitchenViews::doneCardsOfferNoNoteAndNoBadge() {
    const TicketWithItems t = ticket("t", "xong", Clock::nowMs() - 3600000, {line("1", "Cơm", true)});
    TicketCard card(m_container, t, kitchen_status::xong, {}, true);
    QVERIFY(!card.findChild<QLabel *>(QStringLiteral("statusBadge")));
    QVERIFY(!card.findChild<KitchenIcon *>() || [&] {
        for (KitchenIcon *i : card.findChildren<KitchenIcon *>())
            if (i->name() == QLatin1String("edit_note")) return false;
        return true;
    }());
    QStringList texts;
    for (KitchenButton *b : card.findChildren<KitchenButton *>()) texts << b->text();
    QCOMPARE(texts, (QStringList{"Mở lại", "Dọn phiếu", "In"}));
    QStringList keys;
    TicketCard waiting(m_container, ticket("w", "cho", Clock::nowMs()), kitchen_status::cho,
                       [&](const TicketWithItems &, const QString &key) { keys << key; }, false);
    waiting.findChild<KitchenButton *>()->click();
    waiting.findChild<KitchenButton *>()->click();
    QCOMPARE(keys, (QStringList{"start", "start"}));
}

void TestKitchenViews::cancelledCard() {
    TicketWithItems t = ticket("c", "huy", 0, {line("1", "Phở"), line("2", "Gà"), line("3", "Canh")});
    CancelledTicketCard plain(t, {});
    QCOMPARE(plain.findChild<QLabel *>(QStringLiteral("cancelledTitle"))->text(), QStringLiteral("Bàn"));
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("cancelledDetail")));
    QCOMPARE(plain.findChildren<QLabel *>(QStringLiteral("cancelledLine")).size(), 3);
    t.items[0].isCancelled = true;
    t.items[2].isCancelled = true;
    t.items[2].quantity = 2.7;
    t.ticket.zoneLabel = QStringLiteral("Sân vườn");
    t.ticket.doneAt = QDateTime(QDate(2026, 1, 5), QTime(14, 7)).toMSecsSinceEpoch();
    bool dismissed = false;
    CancelledTicketCard flagged(t, [&] { dismissed = true; });
    QCOMPARE(flagged.findChild<QLabel *>(QStringLiteral("cancelledDetail"))->text(), QStringLiteral("Sân vườn · Huỷ lúc 14:07"));
    QStringList lines;
    for (QLabel *l : flagged.findChildren<QLabel *>(QStringLiteral("cancelledLine"))) lines << l->text();
    QCOMPARE(lines, (QStringList{"x1  Phở", "x2  Canh"}));
    flagged.findChild<QPushButton *>(QStringLiteral("seenButton"))->click();
    QVERIFY(dismissed);
}

QTEST_MAIN(TestKitchenViews)
#include "test_kitchen_views.moc"
