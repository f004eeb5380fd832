// An owner of two seeded stores against the local back end: the dashboard's offer switches the
// chain module on once; with no chain the report offers "Tạo chuỗi"; the sheet makes a chain of
// both stores; the week reads against last week with chips, insights and the cards; a step back;
// a failed reload under the red banner; held answers where the late week is dropped; the touch
// feedback of periods and steps; the controls easing on the test clock; and a creation whose
// answer is lost, whose retry shows the one chain made.
#include <QJsonDocument>
#include <QPointer>
#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "backend_screen_test.h"
#include "core/clock/clock.h"
#include "core/models/chain_comparison.h"
#include "core/services/http_client.h"
#include "core/services/qt_http_client.h"
#include "core/utils/money_formatter.h"
#include "screens/chain_manage_sheet.h"
#include "screens/chain_module_offer.h"
#include "screens/chain_report_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"
#include "platform/haptics.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/widgets/wheel.h"
#include "tests/support/steps/step_chain.h"

using namespace chain_compare;

namespace {

// Milliseconds handed to QTest::qWaitFor as an upper bound, not a sleep: a wait ends as soon as
// its condition holds, so a large value costs time in failing runs and not in passing ones.
constexpr int kWait = 20000;

// The real transport, with requests that fail or wait on cue.
class CueTransport : public HttpClient {
public:
    // One parked request: its JSON body and the gate its coroutine waits on. The gate is shared,
    // so clearing the list does not pull it from under a waiting coroutine.
    struct Held {
        QJsonObject body;
        std::shared_ptr<HeldReply> gate;
    };
    QStringList failing;  // path endings that fail like a lost connection
    // Path ending of the requests to park. Left empty it turns parking off, whatever toHold says.
    QString holdEnding;
    // How many more matching requests to park. The count falls with each one, and at 0 further
    // requests pass straight through.
    int toHold = 0;
    // Parked requests in the order they were sent, so an index tells which press caused one.
    QList<Held> held;
    // Each path is noted before the request can fail or be parked, so count() includes requests
    // that never reached the server.
    QStringList paths;
    // Answers that came back from the real transport. A request failed on cue throws before this
    // is raised, and a parked one adds nothing until its gate opens.
    int finished = 0;
    HttpClientPtr inner = std::make_shared<QtHttpClient>();

    // The request is moved into the coroutine's own frame, so it outlives the caller's argument
    // while parked. The transport itself goes in as a plain pointer and must outlive the tasks it
    // starts.
    QCoro::Task<HttpResponse> send(HttpRequest request) override { return forward(this, std::move(request)); }

    int count(const QString &ending) const {
        int n = 0;
        for (const QString &p : paths) n += p.endsWith(ending);
        return n;
    }

private:
    // Three stages in a fixed order: fail on cue, park on cue, then send for real. A failing path
    // throws before the other two, so it neither uses up toHold nor reaches the server. As this is
    // a coroutine, the exception travels in the task and surfaces where the caller awaits it.
    static QCoro::Task<HttpResponse> forward(CueTransport *t, HttpRequest request) {
        const QString path = request.url.path();
        t->paths << path;
        for (const QString &f : t->failing)
            if (path.endsWith(f)) throw HttpClientException(QStringLiteral("Mất kết nối"), request.url);
        if (t->toHold > 0 && !t->holdEnding.isEmpty() && path.endsWith(t->holdEnding)) {
            // Lowered before the coroutine suspends, so that the next request, sent while this one
            // waits, already sees the smaller number.
            --t->toHold;
            auto gate = std::make_shared<HeldReply>();
            t->held.append(Held{QJsonDocument::fromJson(request.body).object(), gate});
            auto released = gate->wait();
            // What the wait yields is ignored: here the gate's fail() just lets the request go on
            // to the real transport. The server therefore sees a parked request after its release,
            // and the order of releases sets the order in which requests go out.
            co_await released;
        }
        // Client and task are held as locals, so both live in the coroutine frame until the
        // response is there.
        HttpClientPtr inner = t->inner;
        QCoro::Task<HttpResponse> sent = inner->send(std::move(request));
        HttpResponse response = co_await std::move(sent);
        ++t->finished;
        co_return response;
    }
};

// The time `minutes` after local midnight of `day`, written in UTC. On a machine at UTC+7, minute
// 3 of a day becomes 17:03 of the day before, which still falls on the right local day when read
// back.
QString isoAt(QDate day, int minutes) { return QDateTime(day, QTime(0, 0)).addSecs(qint64(minutes) * 60).toUTC().toString(Qt::ISODateWithMs); }

}  // namespace

// The slots tell one story, run by Qt Test in the order they are declared, on one database, one
// signed-in device and one screen. Each slot leaves the period, metric and window size the next
// one starts from, so moving or adding a slot in the middle can break those after it; STEP_AFTER
// names the slot each builds on. The last slot stands apart, with a device and window of its own.
class TestChainReportScreen : public BackendScreenTest {
    Q_OBJECT

    PgFixture::Account m_owner;
    // The first store grows from 6 to 8 orders a day against last week, the second falls from 8 to
    // 5, so both directions of change appear on the page.
    PgFixture::Store m_a, m_b;
    // The same object the device sends through, kept here so that slots can change its cues while
    // the app runs. A slot that sets a cue has to clear it, or the following slots inherit it.
    std::shared_ptr<CueTransport> m_transport = std::make_shared<CueTransport>();
    std::unique_ptr<ChainReportScreen> m_screen;
    // Expected totals, worked out in initTestCase from the same numbers that drive the seeding.
    // Change one and the other must follow.
    qint64 m_weekOrders = 0, m_monthOrders = 0, m_weekRevenue = 0;

    // A failed statement is a warning, not a test failure. It shows up later as totals that do not
    // match, with the cause in the log.
    void run(const QString &sql, const QVariantList &params = {}) const {
        const PgResult r = m_db->exec(sql, params);
        if (!r.ok) qWarning().noquote() << "seed failed:" << r.error;
    }
    // `perDay` completed orders of `amount` on each day from `first` for `days` days, in the first
    // minutes after midnight, so that they lie before the present moment even just after midnight.
    void sales(const QString &store, QDate first, int days, int perDay, int amount, const QString &method) {
        for (int d = 0; d < days; ++d)
            for (int i = 0; i < perDay; ++i)
                run("INSERT INTO orders (store_id, status, subtotal, total, total_amount, discount, payment_method, created_at) "
                    "VALUES ($1, 'completed', $2::numeric, $2::numeric, $2::numeric, 0, $3, $4::timestamptz)",
                    {store, amount, i % 2 ? method : QStringLiteral("cash"), isoAt(first.addDays(d), i)});
    }
    // Says that no load is running, not that one took place. Called before a load has begun it
    // returns true at once, so where the start may come later the tests also wait for report() to
    // hold a value.
    bool settled() const {
        return QTest::qWaitFor([this] { return !m_screen->isLoading(); }, kWait);
    }
    // Null while no sheet is in the screen's widget tree, which makes it the probe for both
    // opening and closing.
    ChainManageSheet *sheet() const { return m_screen->findChild<ChainManageSheet *>(); }
    bool sheetIdle(ChainManageSheet *s) const {
        return QTest::qWaitFor([s] { return !s->isBusy(); }, kWait);
    }
    // A missing label and an empty one both give an empty string, so a comparison with non-empty
    // text also proves that the label exists.
    QString labelText(const QString &name) const {
        const QLabel *l = m_screen->findChild<QLabel *>(name);
        return l ? l->text() : QString();
    }
    // Whether some label of the page reads `text`.
    bool shows(const QString &text) const {
        // Matches part of a label's text. Hidden labels are skipped, but one scrolled out of view
        // still counts, as Qt calls it visible.
        for (const QLabel *l : m_screen->findChildren<QLabel *>())
            if (l->isVisible() && l->text().contains(text)) return true;
        return false;
    }

private slots:
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        QVERIFY(m_db->isOpen());
        m_device = std::make_unique<AppDevice>(*m_backend);
        // The device starts on the cue transport before it sends anything, so the login below
        // already runs through it.
        m_device->start(m_transport);
        m_services = &m_device->services();

        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Lan"));
        m_a = fixture.store(m_owner, QStringLiteral("Quán Sen Quận 1"));
        m_b = fixture.store(m_owner, QStringLiteral("Quán Sen Thủ Đức"));
        QVERIFY(m_a.ok() && m_b.ok());
        // This week so far and the same days of last week.
        const QDate today = QDate::currentDate();
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        // At most three days and none before Monday: on a Tuesday (2) it is 2 days from Monday on,
        // on a Friday (5) it is 3 days from Wednesday on. All of them lie in the running week, and
        // today is among them.
        const int days = today.dayOfWeek() >= 3 ? 3 : today.dayOfWeek();
        const QDate first = today.addDays(1 - days);
        sales(m_a.id, first, days, 8, 50000, QStringLiteral("transfer"));
        // Seven days back gives the same weekdays, so both weeks cover equal spans and the change
        // comes from the order counts alone.
        sales(m_a.id, first.addDays(-7), days, 6, 50000, QStringLiteral("transfer"));
        sales(m_b.id, first, days, 5, 40000, QStringLiteral("card"));
        sales(m_b.id, first.addDays(-7), days, 8, 40000, QStringLiteral("card"));
        // Both have sold long before, so neither counts as a new store.
        sales(m_a.id, today.addDays(-40), 1, 1, 10000, QStringLiteral("cash"));
        // Forty days back is further than the longest month, so these two orders stay out of the
        // month's total as well as out of both weeks.
        sales(m_b.id, today.addDays(-40), 1, 1, 10000, QStringLiteral("cash"));
        // With 3 days this is 3 * 13 = 39 orders, and the revenue below is 3 * (400,000 + 200,000)
        // = 1,800,000.
        m_weekOrders = qint64(days) * (8 + 5);
        m_weekRevenue = qint64(days) * (8 * 50000 + 5 * 40000);
        m_monthOrders = m_weekOrders + (first.addDays(-7).month() == today.month() ? qint64(days) * (6 + 8) : 0);
        Q_UNUSED(monday);

        // The current store is set before any screen exists, and the token is then asked for the
        // same store.
        m_device->prefs->setString(QStringLiteral("auth_store_id"), m_a.id);
        auto token = startTask(m_device->jwt().requestPosJwt(m_owner.phone, m_owner.password, m_a.id));
        QVERIFY(waitDone(token, kWait) && !token->error);
        // A task without an error can still carry a refusal in its JSON, so the success field is
        // checked too.
        QVERIFY(token->value->value(QStringLiteral("success")).toBool());
    }
    void cleanupTestCase() {
        // The screen goes first, so that no widget is left talking to a back end that has stopped.
        m_screen.reset();
        stopBackend();
    }

    // After a visit whose module list could not be read nothing is remembered; the next visit
    // switches "chain" on and says so once; later visits ask nothing.
    void theOfferSwitchesTheChainModuleOnOnce() {
        FIRST_STEP(m_steps);
        const QString key = ChainModuleOffer::prefsKey(m_a.id);
        int activated = 0;
        m_transport->failing = {QStringLiteral("/rest/v1/app_settings")};
        {
            // The counter is captured by reference and outlives all three offers. The block ends
            // this offer while the path still fails, so it cannot read the list once the cue is
            // cleared.
            ChainModuleOffer refused(m_device->container(), m_a.id, [&activated] { ++activated; });
            QVERIFY(QTest::qWaitFor([&] { return refused.isDone(); }, kWait));
        }
        m_transport->failing.clear();
        QCOMPARE(activated, 0);
        // A key that was never written reads as false, so both "absent" and "false" count as not
        // remembered.
        QVERIFY(!m_device->prefs->getBool(key).value_or(false));
        {
            ChainModuleOffer offer(m_device->container(), m_a.id, [&activated] { ++activated; });
            QVERIFY(QTest::qWaitFor([&] { return offer.isDone(); }, kWait));
        }
        QCOMPARE(activated, 1);
        QCOMPARE(m_device->prefs->getBool(key), std::optional<bool>(true));
        // Read from the database and not through the app, to prove that the switch was stored. The
        // quotes belong to the searched text, so a longer name that merely begins with chain would
        // not match.
        QVERIFY(m_db->exec("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'module_config_v2'", {m_a.id})
                    .scalar().toString().contains(QStringLiteral("\"chain\"")));
        // Taken after the offer that did ask. The same number after the third offer proves that it
        // sent no such request.
        const int asked = m_transport->count(QStringLiteral("rpc/list_my_chains_v1"));
        {
            ChainModuleOffer again(m_device->container(), m_a.id, [&activated] { ++activated; });
            // Checked without a wait: with the flag remembered, the offer has to be done when its
            // constructor returns.
            QVERIFY(again.isDone());
        }
        QCOMPARE(activated, 1);
        QCOMPARE(m_transport->count(QStringLiteral("rpc/list_my_chains_v1")), asked);
    }

    void theOwnerMakesAChainOfBothStoresAndReadsTheWeek() {
        STEP_AFTER(m_steps, theOfferSwitchesTheChainModuleOnOnce);
        m_screen = std::make_unique<ChainReportScreen>(m_device->container());
        // Tall enough to show much of the page at once. anotherPeriodKeepsThePlace shrinks the
        // window when it needs scrolling and brings this size back.
        m_screen->resize(560, 1900);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        QVERIFY(settled());
        QVERIFY(shows(QStringLiteral("Bạn có 2 cửa hàng. Tạo một chuỗi để so sánh số liệu các chi nhánh.")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_no_chain")).isEmpty());

        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainCreateFirst")));
        ChainManageSheet *s = nullptr;
        // The assignment inside the condition keeps the pointer that ended the wait, so no second
        // lookup is needed.
        QVERIFY(QTest::qWaitFor([&] { return (s = sheet()) != nullptr; }, kWait));
        PRESS(s->nameField());
        typeWithInputMethod(s->nameField(), QStringLiteral("Chuỗi Sen"));
        PRESS(s->createButton());
        QVERIFY(sheetIdle(s));
        QVERIFY2(!s->error(), qPrintable(s->error().value_or(QString())));
        QVERIFY(s->chainId());
        // A created chain empties the name field. After a failed attempt the text has to stay,
        // since aLostCreationAnswerIsReplayed presses again without typing.
        QCOMPARE(s->nameField()->text(), QString());
        // One store at a time: each round waits for the previous request to end and looks its
        // button up anew, because adding a store takes its button away, as the check on the first
        // store below shows.
        for (const QString &store : {m_a.id, m_b.id}) {
            PRESS(s->findChild<QPushButton *>(QStringLiteral("chainAdd_") + store));
            QVERIFY(sheetIdle(s));
            QVERIFY2(!s->error(), qPrintable(s->error().value_or(QString())));
        }
        QCOMPARE(s->mine().chains.size(), 1);
        QCOMPARE(s->mine().chains.first().stores.size(), 2);
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("chainAdd_") + m_a.id));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_manage_sheet")).isEmpty());
        // Escape goes to the host around the sheet, since that is the widget asked to close it.
        QTest::keyClick(BottomSheetHost::of(s), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([this] { return !sheet(); }, kWait));
        // Waiting on isLoading() alone could pass before the reload that follows the closing has
        // begun, while there is still no report.
        QVERIFY(QTest::qWaitFor([this] { return m_screen->report().has_value() && !m_screen->isLoading(); }, kWait));
        QCOMPARE(m_screen->selectedChainId(), std::optional<QString>(m_screen->chains().chains.first().id));
        QCOMPARE(labelText(QStringLiteral("chainName")), QStringLiteral("Chuỗi Sen"));

        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_week")));
        QCOMPARE(m_screen->period(), ChainPeriod::week);
        QVERIFY(QTest::qWaitFor([this] { return m_screen->report().has_value() && !m_screen->isLoading(); }, kWait));
        QCOMPARE(m_screen->report()->totals.orders, m_weekOrders);
        QVERIFY(m_screen->comparison().has_value());
        QVERIFY(shows(fmtVnd(double(m_weekRevenue))));
        QVERIFY(shows(QStringLiteral("Tuần này · ")));
        // Chips on both hero cards and on every ranking row; the cards below.
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("chainHeroRevenue"))->findChild<QLabel *>(QStringLiteral("chainChip")));
        // One chip for each of the two stores: both sold on the same days of last week, so both
        // rows have something to be measured against.
        QCOMPARE(m_screen->findChild<QWidget *>(QStringLiteral("chainRankingCard"))->findChildren<QLabel *>(QStringLiteral("chainChip")).size(), 2);
        for (const char *card : {"chainInsightsCard", "chainRankingCard", "chainMetricCard", "chainPaymentCard", "chainFootnote"})
            QVERIFY2(m_screen->findChild<QWidget *>(QLatin1String(card)), card);
        // Each card's header leads with its named icon.
        const auto headerIcon = [this](const char *card) {
            // The card is dereferenced without a check, so the loop above, which proves that all
            // the cards exist, has to stay before the calls.
            return m_screen->findChild<QWidget *>(QLatin1String(card))->findChild<QLabel *>(QStringLiteral("sectionIcon"))->property("iconName").toString();
        };
        QCOMPARE(headerIcon("chainInsightsCard"), QStringLiteral("lightbulb"));
        QCOMPARE(headerIcon("chainRankingCard"), QStringLiteral("emoji_events"));
        QCOMPARE(headerIcon("chainMetricCard"), QStringLiteral("compare_arrows"));
        QCOMPARE(headerIcon("chainPaymentCard"), QStringLiteral("payments"));
        // The header's buttons and the period arrows draw their icons, not glyphs.
        QCOMPARE(m_screen->findChild<QToolButton *>(QStringLiteral("chainBack"))->property("iconName").toString(), QStringLiteral("arrow_back"));
        QCOMPARE(m_screen->findChild<QToolButton *>(QStringLiteral("chainManage"))->property("iconName").toString(), QStringLiteral("storefront"));
        QCOMPARE(m_screen->findChild<QToolButton *>(QStringLiteral("chainReload"))->property("iconName").toString(), QStringLiteral("refresh"));
        QVERIFY(m_screen->findChild<QToolButton *>(QStringLiteral("chainReload"))->text().isEmpty());
        QCOMPARE(m_screen->findChild<QToolButton *>(QStringLiteral("chainPrevPeriod"))->property("iconName").toString(), QStringLiteral("chevron_left"));
        QVERIFY(!labelText(QStringLiteral("chainPeriodLabel")).contains(QStringLiteral("📅")));
        // On a Monday the week so far has a single day, so the trend is looked for from Tuesday
        // on, when there are at least two points.
        if (QDate::currentDate().dayOfWeek() >= 2) {
            QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("chainTrendCard")));
            QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("chainTrendChart")));
        }
        // The store that grew reads green, the one that fell red, and both are named.
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_week")).isEmpty());
        // Per day the first store goes from 300,000 to 400,000, up a third, and the second from
        // 320,000 to 200,000, down 37.5%.
        QVERIFY(shows(QStringLiteral("Quán Sen Quận 1: doanh thu tăng")));
        QVERIFY(shows(QStringLiteral("Quán Sen Thủ Đức: doanh thu giảm")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_week")).isEmpty());

        // The number in the name is the metric's position: 1 is orders, 0 revenue. No wait
        // follows, as the metric has to change within the press. Orders stays picked, and
        // theControlsEaseOnTheClock starts from it.
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainMetric_1")));
        QCOMPARE(m_screen->metric(), CompareMetric::orders);
        QVERIFY(shows(QStringLiteral("Trung bình chuỗi: ")));

        QToolButton *next = m_screen->findChild<QToolButton *>(QStringLiteral("chainNextPeriod"));
        // Offset 0 is the running period, and there is nothing later to step to.
        QVERIFY(next && !next->isEnabled());
        PRESS(m_screen->findChild<QToolButton *>(QStringLiteral("chainPrevPeriod")));
        QCOMPARE(m_screen->offset(), -1);
        QVERIFY(settled());
        // Monday of last week: on a Thursday (4) this goes back 3 days to this week's Monday, then
        // 7 more. The label joins that day and the Sunday after it with an en dash.
        const QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek()).addDays(-7);
        QCOMPARE(m_screen->window()->label, dm(monday) + QChar(0x2013) + dm(monday.addDays(6)));
        QVERIFY(m_screen->findChild<QToolButton *>(QStringLiteral("chainNextPeriod"))->isEnabled());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_last_week")).isEmpty());
        // Back to offset 0, where the following slots expect to start.
        PRESS(m_screen->findChild<QToolButton *>(QStringLiteral("chainNextPeriod")));
        QCOMPARE(m_screen->offset(), 0);
        QVERIFY(settled());
    }

    void aFailedReloadKeepsTheFiguresUnderTheRedBanner() {
        STEP_AFTER(m_steps, theOwnerMakesAChainOfBothStoresAndReadsTheWeek);
        QVERIFY(m_screen && m_screen->report());
        const qint64 before = m_screen->report()->totals.orders;
        // Fails inside the transport, so the server sees none of the reload's report requests. The
        // cue is lifted after the load has ended, or part of the reload could still succeed.
        m_transport->failing = {QStringLiteral("rpc/get_chain_report_v1")};
        PRESS(m_screen->findChild<QToolButton *>(QStringLiteral("chainReload")));
        QVERIFY(settled());
        m_transport->failing.clear();
        QCOMPARE(m_screen->error(), std::optional<QString>(QStringLiteral("Không tải được báo cáo. Thử lại sau.")));
        QCOMPARE(labelText(QStringLiteral("chainErrorBanner")), QStringLiteral("Không tải được báo cáo. Thử lại sau."));
        QVERIFY(m_screen->report());
        // The old figures must be the same ones, not merely present: an emptied report would also
        // pass a check for a value.
        QCOMPARE(m_screen->report()->totals.orders, before);
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("chainRankingCard")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_reload_failed")).isEmpty());
        // A good reload has to remove the error, and it leaves the next slot a screen without one.
        PRESS(m_screen->findChild<QToolButton *>(QStringLiteral("chainReload")));
        QVERIFY(settled());
        QVERIFY(!m_screen->error());
    }

    // Week, then month at once; the month's answers come first, the week's after: the week is
    // dropped.
    void theLateWeekIsDropped() {
        STEP_AFTER(m_steps, aFailedReloadKeepsTheFiguresUnderTheRedBanner);
        // The screen stands on week here. Going to day first makes both presses below real changes
        // of period, and waiting for it keeps its own requests from using up the four places.
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_day")));
        QVERIFY(settled());
        m_transport->held.clear();
        m_transport->holdEnding = QStringLiteral("rpc/get_chain_report_v1");
        // A period asks for two reports, so two presses make four: held[0] and held[1] belong to
        // the week, held[2] and held[3] to the month.
        m_transport->toHold = 4;
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_week")));
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_month")));
        // All four must be parked before the first release, otherwise the indexes below could
        // point at missing entries.
        QVERIFY(QTest::qWaitFor([this] { return m_transport->held.size() == 4; }, kWait));
        QCOMPARE(m_screen->period(), ChainPeriod::month);
        // None of the parked requests has counted yet, so exactly 4 more answers mean that the
        // week's two have arrived as well.
        const int finishedBefore = m_transport->finished;
        m_transport->held[2].gate->fail();
        m_transport->held[3].gate->fail();
        QVERIFY(QTest::qWaitFor([this] { return m_screen->report().has_value() && !m_screen->isLoading(); }, kWait));
        QCOMPARE(m_screen->report()->totals.orders, m_monthOrders);
        m_transport->held[0].gate->fail();
        m_transport->held[1].gate->fail();
        // The wait is on the transport, because a dropped answer changes nothing on the screen
        // that could be waited for.
        QVERIFY(QTest::qWaitFor([&] { return m_transport->finished == finishedBefore + 4; }, kWait));
        // The counter rises just before the response is handed to the caller, so the screen still
        // needs its turn of the event loop to receive the late week and drop it.
        settlePendingEvents();
        QCOMPARE(m_screen->period(), ChainPeriod::month);
        QVERIFY(m_screen->window()->label.startsWith(QStringLiteral("Tháng ")));
        QCOMPARE(m_screen->report()->totals.orders, m_monthOrders);
        m_transport->holdEnding.clear();
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_month")).isEmpty());
    }

    // A new period gives a selection click and each step a light tap; the period on show and the
    // disabled step past the running period give none.
    void periodsAndStepsGiveTouchFeedback() {
        STEP_AFTER(m_steps, theLateWeekIsDropped);
        QVERIFY(m_screen && m_screen->report());
        // Picked before the listener is set, so that this press leaves no entry in the list.
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_day")));
        QVERIFY(settled());
        QList<HapticFeedback> felt;
        Haptics::setListenerForTests([&felt](HapticFeedback kind) { felt << kind; });
        // Declared after `felt`, so it is destroyed first: even when a check returns early, the
        // listener is gone before the list it refers to.
        auto stop = qScopeGuard([] { Haptics::setListenerForTests({}); });
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_day")));
        QVERIFY(felt.isEmpty());
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_week")));
        QCOMPARE(felt, QList<HapticFeedback>{HapticFeedback::SelectionClick});
        QVERIFY(settled());
        auto *next = m_screen->findChild<QToolButton *>(QStringLiteral("chainNextPeriod"));
        QVERIFY(!next->isEnabled());
        // A plain mouse click at the disabled button, which does not emit clicked, so the list
        // must stay at the week's single entry.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(felt.size(), 1);
        PRESS(m_screen->findChild<QToolButton *>(QStringLiteral("chainPrevPeriod")));
        QVERIFY(settled());
        PRESS(m_screen->findChild<QToolButton *>(QStringLiteral("chainNextPeriod")));
        QVERIFY(settled());
        // The list is never emptied: one selection click for the week, then one light tap for the
        // step back and one for the step forward.
        QCOMPARE(felt, (QList<HapticFeedback>{HapticFeedback::SelectionClick, HapticFeedback::LightImpact,
                                              HapticFeedback::LightImpact}));
        // Leaves the screen on month, which the next slot checks for at its start.
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_month")));
        QVERIFY(settled());
    }

    // On the test clock: the picked metric chip fills in over 200 ms, the smaller store's bar
    // moves to its new length over 350 ms, and the picked period pill fills over 220 ms, all
    // easing out.
    void theControlsEaseOnTheClock() {
        STEP_AFTER(m_steps, periodsAndStepsGiveTouchFeedback);
        QVERIFY(m_screen && m_screen->report() && m_screen->report()->stores.size() == 2);
        QCOMPARE(m_screen->metric(), CompareMetric::orders);
        QCOMPARE(m_screen->period(), ChainPeriod::month);
        const QList<StoreMetrics> &stores = m_screen->report()->stores;
        // The leader by revenue has the full bar and the other store's bar is its share of that.
        const bool aLeads = stores.at(0).revenue.toDouble() >= stores.at(1).revenue.toDouble();
        const StoreMetrics &big = stores.at(aLeads ? 0 : 1), &small = stores.at(aLeads ? 1 : 0);
        // The same store must lead by both metrics; otherwise the smaller store would hold the
        // full bar under orders and the ratios below would not be its fills.
        QVERIFY(big.orders >= small.orders);
        const double byOrders = double(small.orders) / double(big.orders);
        const double byRevenue = small.revenue.toDouble() / big.revenue.toDouble();
        // The two lengths must lie well apart, or a bar that did not move would pass the tolerance
        // of 0.01. With 3 days and both weeks in the month, orders give 39 / 42 = 0.929 and
        // revenue 1,560,000 / 2,100,000 = 0.743.
        QVERIFY(std::abs(byOrders - byRevenue) > 0.05);
        // The month's answer may still be moving the bars on the real clock.
        QVERIFY(QTest::qWaitFor([&] { return qFuzzyCompare(*m_screen->comparisonBarFill(small.storeId), byOrders); }, kWait));
        // 1 - 0.125 = 0.875: halfway through the time, most of the way is already done.
        const double easeOutHalf = 1.0 - std::pow(0.5, 3);  // ease-out cubic at half the time

        ScopedTestClock clock(QDateTime::currentDateTimeUtc());
        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainMetric_0")));
        QCOMPARE(m_screen->metric(), CompareMetric::revenue);
        // No time has passed since the press, so the new chip is still empty and the bar still has
        // its old length, though the metric has changed.
        QCOMPARE(m_screen->metricChipFill(CompareMetric::revenue), 0.0);
        QVERIFY(qFuzzyCompare(*m_screen->comparisonBarFill(small.storeId), byOrders));
        clock->advance(ChainReportScreen::kChipFade / 2);
        QVERIFY(std::abs(m_screen->metricChipFill(CompareMetric::revenue) - easeOutHalf) < 0.02);
        // The chip left behind runs the same curve backwards, so the two fills add up to 1: 0.875
        // and 0.125.
        QVERIFY(std::abs(m_screen->metricChipFill(CompareMetric::orders) - (1 - easeOutHalf)) < 0.02);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_metric_easing")).isEmpty());
        clock->advance(ChainReportScreen::kChipFade / 2);
        QCOMPARE(m_screen->metricChipFill(CompareMetric::revenue), 1.0);
        QCOMPARE(m_screen->metricChipFill(CompareMetric::orders), 0.0);
        // The bar, 200 of its 350 ms along, has not arrived yet.
        const double t = 200.0 / 350.0;
        // With t = 0.571 the eased share is 1 - 0.429^3 = 0.921. From 0.929 towards 0.743 the bar
        // then stands near 0.757.
        const double expected = byOrders + (byRevenue - byOrders) * (1.0 - std::pow(1.0 - t, 3));
        QVERIFY2(std::abs(*m_screen->comparisonBarFill(small.storeId) - expected) < 0.01,
                 qPrintable(QString::number(*m_screen->comparisonBarFill(small.storeId))));
        // The 150 ms that remain after the chip's 200, which brings the bar to exactly 350.
        clock->advance(ChainReportScreen::kBarFill - ChainReportScreen::kChipFade);
        QVERIFY(qFuzzyCompare(*m_screen->comparisonBarFill(small.storeId), byRevenue));
        // The leader's bar is full under both metrics and has no reason to move. The references
        // into the month's stores are used for the last time here, before the press below asks for
        // another report.
        QVERIFY(qFuzzyCompare(*m_screen->comparisonBarFill(big.storeId), 1.0));

        PRESS(m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_week")));
        QCOMPARE(m_screen->period(), ChainPeriod::week);
        // The week's request runs on the real network meanwhile; these fills depend on the clock
        // and do not wait for its answer.
        QCOMPARE(m_screen->pillFill(ChainPeriod::week), 0.0);
        QCOMPARE(m_screen->pillFill(ChainPeriod::month), 1.0);
        clock->advance(ChainReportScreen::kPillFade / 2);
        QVERIFY(std::abs(m_screen->pillFill(ChainPeriod::week) - easeOutHalf) < 0.02);
        QVERIFY(std::abs(m_screen->pillFill(ChainPeriod::month) - (1 - easeOutHalf)) < 0.02);
        // The pill on screen shows the fill in between.
        QPointer<QPushButton> week = m_screen->findChild<QPushButton *>(QStringLiteral("chainPeriod_week"));
        QVERIFY(week);
        const QString halfway = week->styleSheet();
        clock->advance(ChainReportScreen::kPillFade / 2);
        QCOMPARE(m_screen->pillFill(ChainPeriod::week), 1.0);
        QCOMPARE(m_screen->pillFill(ChainPeriod::month), 0.0);
        if (week) QVERIFY(week->styleSheet() != halfway);
        QVERIFY(settled());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_week_again")).isEmpty());
    }

    // On a low window, scrolled down so that the period pills sit at the top: another period reads
    // its report under a short loading page, and the report comes back where the owner stood.
    void anotherPeriodKeepsThePlace() {
        STEP_AFTER(m_steps, theControlsEaseOnTheClock);
        QVERIFY(m_screen && m_screen->report());
        m_screen->resize(560, 640);
        settlePendingEvents();
        // Direct children only, so that a scroll area nested deeper in the page is not taken for
        // the page's own.
        auto *list = m_screen->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(list);
        // Whichever of week and month is not on show, so that the tap really changes the period.
        const ChainPeriod other = m_screen->period() == ChainPeriod::month ? ChainPeriod::week : ChainPeriod::month;
        const QString name = other == ChainPeriod::month ? QStringLiteral("chainPeriod_month") : QStringLiteral("chainPeriod_week");
        // Looked up on each call and limited to visible buttons, because the tap swaps the page's
        // content and a kept pointer could belong to the old one.
        const auto pill = [&] {
            for (QPushButton *b : m_screen->findChildren<QPushButton *>(name))
                if (b->isVisible()) return b;
            // The cast gives both return statements the same type, which the lambda's deduced
            // return type needs.
            return static_cast<QPushButton *>(nullptr);
        };
        QVERIFY(pill());
        wheelDownUntil(list, [&] { return pill()->mapTo(list->viewport(), QPoint()).y() < 80; });
        const int place = list->verticalScrollBar()->value();
        // A place of 0 would be kept by any page, scrolled or not, and would prove nothing. The
        // next check makes sure that the pill has not gone past the top edge, where the tap would
        // miss it.
        QVERIFY(place > 0);
        QVERIFY(pill()->mapTo(list->viewport(), QPoint()).y() >= 0);
        tap(pill());
        QCOMPARE(m_screen->period(), other);
        QVERIFY(QTest::qWaitFor([this] { return m_screen->report().has_value() && !m_screen->isLoading(); }, kWait));
        settlePendingEvents();
        // A short loading page shrinks the scroll range and pushes the value down, so the place
        // has to be put back once the report has its height. That may take a few turns of the
        // event loop, hence the repeated try.
        QTRY_COMPARE(list->verticalScrollBar()->value(), place);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("chain_period_place_kept")).isEmpty());
        m_screen->resize(560, 1900);
        settlePendingEvents();
    }

    // "Tạo" reaches the server, its answer is lost; the retry replays and shows the one chain.
    void aLostCreationAnswerIsReplayed() {
        // A second device with its own login sends through this proxy, so the lost answers do not
        // touch the shared one. Proxy and device are declared before the anchor window and
        // therefore outlive its widgets.
        ReplyDroppingProxy proxy(m_backend->port());
        QVERIFY(proxy.start());
        AppDevice device(proxy.baseUrl(), m_backend->anonKey());
        device.start(std::make_shared<e2e::ViaProxy>(proxy));
        auto token = startTask(device.jwt().requestPosJwt(m_owner.phone, m_owner.password, m_a.id));
        QVERIFY(waitDone(token, kWait) && !token->error);
        const ChainRepository repo(device.services());
        auto listed = startTask(repo.listMine());
        QVERIFY(waitDone(listed, kWait) && !listed->error);

        QWidget anchor;
        anchor.resize(560, 900);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        auto *s = new ChainManageSheet(repo, *listed->value, std::nullopt);
        BottomSheetHost::open(&anchor, s);
        PRESS(s->nameField());
        typeWithInputMethod(s->nameField(), QStringLiteral("Chuỗi Mất Mạng"));
        // Set after the login and the listing, and for the creation's path, so that those calls
        // get their answers.
        proxy.dropNextReply(QStringLiteral("/supabase/rest/v1/rpc/create_store_chain_v1"), 2);
        PRESS(s->createButton());
        QVERIFY(sheetIdle(s));
        QCOMPARE(s->error(), std::optional<QString>(QStringLiteral("Không thực hiện được. Kiểm tra kết nối rồi thử lại.")));
        QVERIFY(!proxy.dropped().isEmpty());
        // The error on the sheet and the row in the database together are the case under test: the
        // chain was made, and just the answer went missing.
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_chains WHERE name = 'Chuỗi Mất Mạng'").scalar().toInt(), 1);
        QVERIFY(!saveScreen(&anchor, QStringLiteral("chain_sheet_lost_answer")).isEmpty());

        // The same press with the name still in the field. A count of 1 afterwards means that the
        // server recognised the request and did not make a second chain.
        PRESS(s->createButton());
        QVERIFY(sheetIdle(s));
        QVERIFY2(!s->error(), qPrintable(s->error().value_or(QString())));
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_chains WHERE name = 'Chuỗi Mất Mạng'").scalar().toInt(), 1);
        const QString made = m_db->exec("SELECT id::text FROM store_chains WHERE name = 'Chuỗi Mất Mạng'").scalar().toString();
        // The sheet must end on the very row that the first attempt made, compared by its id.
        QCOMPARE(s->chainId(), std::optional<QString>(made));
        QVERIFY(shownIn(s, QStringLiteral("Cửa hàng trong \"Chuỗi Mất Mạng\"")));
        QVERIFY(!saveScreen(&anchor, QStringLiteral("chain_sheet_replayed")).isEmpty());
        BottomSheetHost::of(s)->dismiss();
    }

private:
    // Unlike shows(), this wants the whole text and also takes hidden labels.
    static bool shownIn(QWidget *w, const QString &text) {
        for (const QLabel *l : w->findChildren<QLabel *>())
            if (l->text() == text) return true;
        return false;
    }
    // Qt Test runs all slots on one object, so this member carries the record of steps from slot
    // to slot.
    StepChain m_steps{this};
};

QTEST_MAIN(TestChainReportScreen)
#include "test_chain_report_screen.moc"
