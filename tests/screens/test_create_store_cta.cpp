/*
 * Puts the create-store card in a test window against a scripted server and checks its automatic
 * membership check, its manual check button and its create button. A test builds its own
 * CtaHarness, scripts the session and the server answers, then calls showCard, which starts the
 * automatic check. That order matters, because the check uses whatever answers are in place at
 * that moment. A switch to a store takes two server steps, the membership list and then the token
 * exchange. The tests follow it through the number of exchanges, the session, the preferences, the
 * snack and the state of the button.
 */
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/services/session_keys.h"
#include "core/storage/in_memory_preferences.h"
#include "screens/create_store_cta.h"
#include "sheet_test_support.h"
#include "shared/widgets/primary_button.h"

using namespace std::chrono_literals;
using namespace screentest;

namespace {

// One membership row. The nested store name is what the success snack shows, and the role and
// owner flag are the values the first test expects to find in the preferences.
const QJsonArray kMembership{QJsonObject{
    {"role", "cashier"},
    {"is_owner", false},
    {"store_id", "store-5"},
    {"stores", QJsonObject{{"id", "store-5"}, {"name", "Quán Mây"}, {"store_code", "MV-MAY5"}}}}};

// Holds the card and counts runs of its create action. The action captures this harness by
// pointer, so the harness must stay where it is for as long as the card can be clicked.
struct CtaHarness : SheetHost {
    QPointer<CreateStoreCta> card;
    int creates = 0;
    // The card on a dashboard-like page; its automatic check runs once it is shown.
    void showCard() {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(16, 24, 16, 16);
        card = new CreateStoreCta([this] { ++creates; }, page);
        column->addWidget(card);
        column->addStretch(1);
        host.push(page, QStringLiteral("/home"));
        settle();
        // The clock is moved by hand to 20 ms past the entrance, so that clicks and pictures come
        // after the entrance time has run out.
        world.clock->advance(CreateStoreCta::kEntrance + 20ms);
    }
    // Zero here means the card stopped before asking for store tokens, which tells a missing
    // onboarding token from a refused exchange.
    int exchanges() const { return world.server->count(paths::exchange); }
};

}  // namespace

class TestCreateStoreCta : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void automaticCheckSwitchesOnlyAfterTheTokenExchange() {
        CtaHarness h;
        h.signInWithoutStore(true);
        h.world.answerMemberships(kMembership);
        // Scripted before showCard, since the automatic check goes straight on from the membership
        // answer to the exchange.
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        h.showCard();

        QCOMPARE(h.exchanges(), 1);
        QCOMPARE(h.world.server->lastBody(paths::exchange).value("store_id").toString(), QStringLiteral("store-5"));
        QVERIFY(h.world.session()->hasStore());
        QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-5"));
        QCOMPARE(h.world.prefs->getString(session_keys::role), std::optional<QString>("cashier"));
        // The stored value must be an explicit false: a missing key would not equal an optional
        // that holds false.
        QCOMPARE(h.world.prefs->getBool(session_keys::isOwner), std::optional<bool>(false));
        QVERIFY(h.world.storedSecret(QStringLiteral("pos_supabase_jwt")).size() > 0);
        // A successful automatic switch is silent, while the manual check with the same answers
        // shows a snack.
        QVERIFY(!h.snack());
    }

    // Without an onboarding token no exchange is sent; with one, the exchange is sent once and
    // refused. Both must leave the user where they were, with no message.
    void automaticCheckWithoutSafeSwitchShowsNothing_data() {
        QTest::addColumn<bool>("onboardingToken");
        QTest::newRow("no onboarding token") << false;
        QTest::newRow("exchange refused") << true;
    }
    void automaticCheckWithoutSafeSwitchShowsNothing() {
        QFETCH(bool, onboardingToken);
        CtaHarness h;
        h.signInWithoutStore(onboardingToken);
        h.world.answerMemberships(kMembership);
        h.world.refuseExchange(403, QStringLiteral("FORBIDDEN"), QStringLiteral("Không có quyền vào quán."));
        h.showCard();
        QCOMPARE(h.exchanges(), onboardingToken ? 1 : 0);
        QVERIFY(!h.world.session()->hasStore());
        // The preferences are checked as well as the session, so a refused switch leaves no store
        // id behind in either place.
        QVERIFY(!h.world.prefs->containsKey(session_keys::storeId));
        QVERIFY(!h.snack());
    }

    void manualCheckOutcomes_data() {
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("onboardingToken");
        QTest::addColumn<bool>("exchangeOk");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("switched");
        // The exchange would succeed in this row, but with no membership it is not asked for, so
        // the expected count is 0.
        QTest::newRow("nobody added the account")
            << false << true << true << "Chưa được thêm vào quán nào. Liên hệ chủ quán để được thêm."
            << int(SnackBar::Kind::Normal) << false;
        QTest::newRow("member, token exchanged") << true << true << true << "✅ Đã kết nối quán: Quán Mây"
                                                 << int(SnackBar::Kind::Normal) << true;
        QTest::newRow("member, no onboarding token")
            << true << false << true << "Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán."
            << int(SnackBar::Kind::Error) << false;
        QTest::newRow("member, exchange refused") << true << true << false << "Không có quyền vào quán."
                                                  << int(SnackBar::Kind::Error) << false;
    }
    void manualCheckOutcomes() {
        QFETCH(bool, member);
        QFETCH(bool, onboardingToken);
        QFETCH(bool, exchangeOk);
        QFETCH(QString, snack);
        QFETCH(int, kind);
        QFETCH(bool, switched);
        CtaHarness h;
        h.signInWithoutStore(onboardingToken);
        // An empty list keeps the automatic check from switching, so the snack and the exchange
        // checked below can come only from the click.
        h.world.answerMemberships(QJsonArray());
        h.showCard();  // the automatic check finds nothing yet
        QVERIFY(!h.snack());

        // The answers change after the card is shown, as if the owner had added the account in the
        // meantime.
        if (member) h.world.answerMemberships(kMembership);
        if (exchangeOk) {
            h.world.issueStoreTokens(QStringLiteral("user-1"));
        } else {
            h.world.refuseExchange(403, QStringLiteral("FORBIDDEN"), QStringLiteral("Không có quyền vào quán."));
        }
        QTest::mouseClick(h.card->checkButton(), Qt::LeftButton);
        settle();

        QVERIFY(h.snack());
        QCOMPARE(h.snack()->text(), snack);
        QCOMPARE(int(h.snack()->kind()), kind);
        QCOMPARE(h.world.session()->hasStore(), switched);
        // One exchange needs both a membership and an onboarding token. The refused row has both
        // and so still counts 1, while the row without a token counts 0.
        QCOMPARE(h.exchanges(), member && onboardingToken ? 1 : 0);
        QVERIFY(!h.card->isChecking());
        QVERIFY(h.card->checkButton()->isEnabled());
        QCOMPARE(h.card->checkButton()->text(), QStringLiteral("Kiểm tra lại"));
        if (!member) QCOMPARE(int(h.snack()->duration().count()), 4000);
        if (switched) QVERIFY(!saveScreen(&h.host.nav, "create_store_cta_connected").isEmpty());
    }

    void checkingDisablesTheButton() {
        CtaHarness h;
        h.signInWithoutStore(true);
        h.world.answerMemberships(QJsonArray());
        h.showCard();
        // Held only after showCard, so the automatic check has already had its answer and the
        // request that waits is the one from the click.
        auto held = h.world.server->hold(paths::storeMembers);
        QTest::mouseClick(h.card->checkButton(), Qt::LeftButton);
        QVERIFY(h.card->isChecking());
        QVERIFY(!h.card->checkButton()->isEnabled());
        QCOMPARE(h.card->checkButton()->text(), QStringLiteral("Đang kiểm tra..."));
        QVERIFY(!saveScreen(&h.host.nav, "create_store_cta_checking").isEmpty());
        // The held request has to be answered for the check to end; the button state is read
        // before this, while the check is still running.
        held->release(jsonResponse(200, QJsonArray()));
        settle();
        QVERIFY(!h.card->isChecking());
    }

    void failedMembershipQueryEndsTheCheck() {
        CtaHarness h;
        h.signInWithoutStore(true);
        h.world.answerMemberships(QJsonArray());
        h.showCard();
        // Queued after showCard, because the automatic check would otherwise use up the failure
        // before the click.
        h.world.server->queueFailure(paths::storeMembers);
        QTest::mouseClick(h.card->checkButton(), Qt::LeftButton);
        settle();
        QVERIFY(!h.card->isChecking());
        QVERIFY(h.snack());
        QCOMPARE(h.snack()->kind(), SnackBar::Kind::Error);
        // Only the fixed start is compared; the text after the colon is left open.
        QVERIFY(h.snack()->text().startsWith(QStringLiteral("Cơ sở dữ liệu lỗi khi tải danh sách quán: ")));
    }

    void createButtonRunsTheCreateAction() {
        CtaHarness h;
        h.signInWithoutStore(true);
        h.world.answerMemberships(QJsonArray());
        h.showCard();
        QVERIFY(!saveScreen(&h.host.nav, "create_store_cta").isEmpty());
        QTest::mouseClick(h.card->createButton(), Qt::LeftButton);
        // Read with no settle in between, so the action must run within the click itself.
        QCOMPARE(h.creates, 1);
    }

    void withoutSessionTheCheckDoesNothing() {
        CtaHarness h;
        h.showCard();
        QTest::mouseClick(h.card->checkButton(), Qt::LeftButton);
        settle();
        // The list covers requests to any path, so this holds for the automatic check as well as
        // for the click.
        QVERIFY(h.world.server->requests.isEmpty());
        QVERIFY(!h.snack());
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(TestCreateStoreCta)
#include "test_create_store_cta.moc"
