// A cook's day at the noodle shop, on the kitchen PC: signed in as "Bếp" through the sign-in
// screen, the cook reaches the kitchen board through the sidebar, reads a table's round with the
// waiter's note and prints it by hand, then a guest's QR table order with toppings counted per
// cup, and a guest's take-away order paid at the counter. Every step checks what the cook reads
// on the board or on the printed ticket, and leaves its picture in build/screens.
#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

#include "modules/bill_printer/screens/bill_preview_page.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "core/providers/shell_tabs.h"
#include "tests/e2e/e2e_role_day.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_qr_shop.h"
#include "tests/support/printer/pdf_text.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;
using kitchen::TicketCard;

namespace {

constexpr int kWait = 20000;

QStringList textsOf(const QWidget *root, const QString &objectName) {
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>(objectName)) out << l->text();
    return out;
}

}  // namespace

class TestE2eCookDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theCookSignsInAndSeesTheKitchen();
    void aTablesRoundCarriesTheWaitersNoteOntoTheHandPrint();
    void aGuestsTableOrderCountsTheToppingsOfEveryCup();
    void aPaidTakeAwayOrderShowsItsNoteOnce();

private:
    KitchenScreen *board() const { return m_day.body<KitchenScreen>(); }
    // The waiting card of the ticket whose title is `title`.
    TicketCard *card(const QString &title) const {
        if (!board()) return nullptr;
        for (TicketCard *c : board()->findChildren<TicketCard *>())
            if (c->entry().ticket.tableLabel.value_or(QString()) == title && c->isVisible()) return c;
        return nullptr;
    }
    // The card's printed ticket, through its "In phiếu" chip, as the preview page shows it; back
    // on the board afterwards.
    QString handPrint(TicketCard *c, const QString &step);
    QJsonObject as(const PgFixture::Account &who, const QString &fn, QJsonObject args) const {
        args.insert(QStringLiteral("p_store_id"), m_qr->store.id);
        return m_shop.db->rpcAs(QStringLiteral("authenticated"), PgClaims::store(who.id, m_qr->store.id), fn, args).object();
    }
    qint64 version(const QString &request) const {
        return m_shop.db->exec(QStringLiteral("SELECT version FROM qr_requests WHERE id = $1"), {request}).scalar().toInteger();
    }

    Shop m_shop;
    std::unique_ptr<PgFixture> m_fixture;
    std::unique_ptr<PgQrShop> m_qr;
    RoleDay m_day;
    PgFixture::Account m_cook, m_waiter, m_cashier;
    QString m_milkTea, m_pearls;
    StepChain m_steps{this};
};

void TestE2eCookDay::initTestCase() {
    loadTestFonts();
    const QString failed = m_shop.start({});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_fixture = std::make_unique<PgFixture>(*m_shop.db);
    m_qr = std::make_unique<PgQrShop>(*m_shop.db, *m_fixture);
    QVERIFY(m_qr->build());
    m_cook = m_fixture->account(QStringLiteral("Bếp Tư"));
    m_waiter = m_fixture->account(QStringLiteral("Phục vụ Lan"));
    m_cashier = m_fixture->account(QStringLiteral("Thu ngân Mai"));
    QVERIFY(m_fixture->addMember(m_qr->store, m_cook, QStringLiteral("Bếp")));
    QVERIFY(m_fixture->addMember(m_qr->store, m_waiter, QStringLiteral("Phục vụ")));
    QVERIFY(m_fixture->addMember(m_qr->store, m_cashier, QStringLiteral("Thu ngân")));
    m_milkTea = m_qr->product(m_qr->store.id, QStringLiteral("Trà sữa"), 30000);
    m_pearls = m_qr->product(m_qr->store.id, QStringLiteral("Trân châu"), 5000, QStringLiteral("is_topping"), QStringLiteral("true"));
    QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO product_topping_links VALUES ($1, $2)"), {m_milkTea, m_pearls}).ok);
    // The shop runs its tables, its kitchen and guest ordering.
    QVERIFY(m_shop.db
                ->exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"table\",\"ban\",\"kitchen\",\"qr_order\"]' "
                                      "WHERE store_id = $1 AND key = 'module_config_v2'"),
                       {m_qr->store.id})
                .affected == 1);
    // The cook's shift is open, so the clock-in gate stands aside.
    QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)"), {m_qr->store.id, m_cook.id}).ok);
    m_day.open(*m_shop.device);
}

void TestE2eCookDay::cleanupTestCase() {
    m_day.close();
    m_qr.reset();
    m_fixture.reset();
    m_shop.stop();
}

QString TestE2eCookDay::handPrint(TicketCard *c, const QString &step) {
    if (!c) return QStringLiteral("no card");
    QWidget *chip = c->findChild<QWidget *>(QStringLiteral("printChip"));
    if (!chip || !chip->isVisible()) return QStringLiteral("no print chip");
    QTest::mouseClick(chip, Qt::LeftButton, Qt::NoModifier, chip->rect().center());
    if (!firstrun::waitUntil([this] { return m_day.page<BillPreviewPage>() != nullptr; })) return QStringLiteral("no preview");
    BillPreviewPage *page = m_day.page<BillPreviewPage>();
    if (!firstrun::waitUntil([page] { return !page->pages().isEmpty() || page->statusText().startsWith(QStringLiteral("Lỗi")); }) ||
        !page->isReady())
        return QStringLiteral("not rendered: ") + page->statusText();
    QTest::qWait(300);  // the roll is drawn
    m_day.keep(QStringLiteral("e2e_cook_day_") + step);
    const QString text = pdfText(page->pdf());
    QAbstractButton *back = page->findChild<QAbstractButton *>(QStringLiteral("previewBack"));
    if (back) QTest::mouseClick(back, Qt::LeftButton);
    firstrun::waitUntil([this] { return m_day.shell() != nullptr; });
    return text;
}

void TestE2eCookDay::theCookSignsInAndSeesTheKitchen() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_cook));
    // The kitchen is among what the sidebar shows the cook; the stock, the cash book and the staff
    // are not.
    const QList<int> tabs = m_day.shownTabs();
    QVERIFY2(tabs.contains(ShellTabs::kKitchen), qPrintable(QString::number(tabs.size())));
    for (int hidden : {2, 3, 9}) QVERIFY2(!tabs.contains(hidden), qPrintable(ShellTabs::label(hidden)));
    QVERIFY(m_day.keep(QStringLiteral("e2e_cook_day_1_signed_in")));
    QVERIFY(m_day.openTab(ShellTabs::kKitchen));
    QVERIFY(board());
    QTRY_VERIFY_WITH_TIMEOUT(!board()->findChild<QWidget *>(QStringLiteral("kitchenLoading"))->isVisible(), kWait);
    QVERIFY(board()->findChildren<TicketCard *>().isEmpty());
    QVERIFY(m_day.keep(QStringLiteral("e2e_cook_day_2_board")));
}

void TestE2eCookDay::aTablesRoundCarriesTheWaitersNoteOntoTheHandPrint() {
    STEP_AFTER(m_steps, theCookSignsInAndSeesTheKitchen);
    QVERIFY(board());
    // The waiter's round: a bowl with the guest's wish, sent as every table send sends it.
    const QString session = m_shop.db
                                ->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id"),
                                       {m_qr->store.id, m_qr->table2})
                                .scalar()
                                .toString();
    const QString line = m_shop.db
                             ->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, "
                                                   "unit_price, quantity, note, kitchen_status) VALUES ($1, $2, $3, 'Phở bò', 45000, 1, "
                                                   "'ít cay', 'chua_gui') RETURNING id"),
                                    {m_qr->store.id, session, m_qr->pho})
                             .scalar()
                             .toString();
    const PgResult sent = m_shop.db->execAs(QStringLiteral("authenticated"), PgClaims::store(m_waiter.id, m_qr->store.id),
                                            QStringLiteral("SELECT public.send_kitchen_ticket_v2($1::uuid, $2::uuid, 'Bàn 7', NULL, "
                                                           "'Phục vụ Lan', ARRAY[$3::uuid])"),
                                            {session, m_qr->store.id, line});
    QVERIFY2(sent.ok && sent.object().value("success").toBool(), qPrintable(sent.error));
    QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("Bàn 7")), kWait);
    TicketCard *round = card(QStringLiteral("Bàn 7"));
    QCOMPARE(textsOf(round, QStringLiteral("itemName")), QStringList{QStringLiteral("Phở bò")});
    QCOMPARE(textsOf(round, QStringLiteral("freeNote")), QStringList{QStringLiteral("📌 ít cay")});
    QVERIFY(m_day.keep(QStringLiteral("e2e_cook_day_3_table_round")));
    // The hand print carries the note the card shows.
    const QString printed = handPrint(round, QStringLiteral("4_table_round_print"));
    QVERIFY2(printed.contains(QStringLiteral("Phở bò")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("ít cay")), qPrintable(printed));
    QVERIFY(board());
}

void TestE2eCookDay::aGuestsTableOrderCountsTheToppingsOfEveryCup() {
    STEP_AFTER(m_steps, aTablesRoundCarriesTheWaitersNoteOntoTheHandPrint);
    QVERIFY(board());
    // Two cups, each with two portions of pearls, as the guest's phone sends them.
    const QJsonArray pearls{QJsonObject{{"id", m_pearls}, {"type", "topping"}, {"name", "Trân châu"}, {"price", 5000}, {"quantity", 2}}};
    const QString request =
        m_qr->guestOrder(m_qr->tableCode, {PgQrShop::line(m_milkTea, 2, pearls, QStringLiteral("ít đá"))}, m_qr->table);
    QVERIFY(!request.isEmpty());
    // The waiter takes it and sends it to the kitchen.
    QVERIFY(as(m_waiter, QStringLiteral("claim_qr_request_v4"), {{"p_request_id", request}}).value("success").toBool());
    const QJsonObject approved =
        as(m_waiter, QStringLiteral("approve_and_send_table_v4"), {{"p_request_id", request}, {"p_version", version(request)}});
    QVERIFY2(approved.value("success").toBool(), QJsonDocument(approved).toJson().constData());
    QTRY_VERIFY_WITH_TIMEOUT(card(QStringLiteral("Bàn 5")), kWait);
    TicketCard *order = card(QStringLiteral("Bàn 5"));
    QCOMPARE(textsOf(order, QStringLiteral("itemName")), QStringList{QStringLiteral("Trà sữa")});
    QCOMPARE(textsOf(order, QStringLiteral("itemQty")), QStringList{QStringLiteral("x2")});
    // Four portions for the cook: two cups of two.
    QCOMPARE(textsOf(order, QStringLiteral("toppingChip")), QStringList{QStringLiteral("Trân châu x4")});
    QCOMPARE(textsOf(order, QStringLiteral("freeNote")), QStringList{QStringLiteral("📌 ít đá")});
    QVERIFY(m_day.keep(QStringLiteral("e2e_cook_day_5_qr_table_order")));
    const QString printed = handPrint(order, QStringLiteral("6_qr_table_order_print"));
    QVERIFY2(printed.contains(QStringLiteral("+Trân châu ×4")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("ít đá")), qPrintable(printed));
}

void TestE2eCookDay::aPaidTakeAwayOrderShowsItsNoteOnce() {
    STEP_AFTER(m_steps, aGuestsTableOrderCountsTheToppingsOfEveryCup);
    QVERIFY(board());
    const QJsonArray egg{QJsonObject{{"id", m_qr->egg}, {"type", "topping"}, {"name", "Trứng chần"}, {"price", 7000}, {"quantity", 1}}};
    const QString request =
        m_qr->guestOrder(m_qr->counterCode, {PgQrShop::line(m_qr->pho, 3, egg, QStringLiteral("không hành"))}, QJsonValue());
    QVERIFY(!request.isEmpty());
    const QString pickup =
        m_shop.db->exec(QStringLiteral("SELECT pickup_code FROM qr_requests WHERE id = $1"), {request}).scalar().toString();
    // The cashier takes the guest's money at the counter; the order goes to the kitchen.
    QVERIFY(as(m_cashier, QStringLiteral("claim_qr_request_v4"), {{"p_request_id", request}}).value("success").toBool());
    const QJsonObject paid = as(m_cashier, QStringLiteral("pay_and_send_counter_v4"),
                                {{"p_request_id", request}, {"p_version", version(request)}, {"p_payment_method", "cash"}});
    QVERIFY2(paid.value("success").toBool(), QJsonDocument(paid).toJson().constData());
    const QString title = QStringLiteral("Mang đi #") + pickup;
    QTRY_VERIFY_WITH_TIMEOUT(card(title), kWait);
    TicketCard *takeAway = card(title);
    QCOMPARE(textsOf(takeAway, QStringLiteral("itemQty")), QStringList{QStringLiteral("x3")});
    QCOMPARE(textsOf(takeAway, QStringLiteral("toppingChip")), QStringList{QStringLiteral("Trứng chần x3")});
    // The guest's note once: as the line's note, not again as a second chip.
    QCOMPARE(textsOf(takeAway, QStringLiteral("freeNote")), QStringList{QStringLiteral("📌 không hành")});
    QVERIFY(textsOf(takeAway, QStringLiteral("itemNoteChip")).isEmpty());
    QVERIFY(m_day.keep(QStringLiteral("e2e_cook_day_7_qr_take_away")));
    const QString printed = handPrint(takeAway, QStringLiteral("8_qr_take_away_print"));
    QVERIFY2(printed.contains(QStringLiteral("+Trứng chần ×3")), qPrintable(printed));
    // Once on the ticket, however the roll wraps it.
    QString flat = printed;
    flat.remove(QRegularExpression(QStringLiteral("\\s")));
    QVERIFY2(flat.count(QStringLiteral("khônghành")) == 1, qPrintable(printed));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eCookDay)
#include "test_e2e_cook_day.moc"
