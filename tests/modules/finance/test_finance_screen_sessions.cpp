// The cash book on screen over the network: an entry whose answers are lost books once; a deletion whose answer is lost says it is unsure and the list comes back
// without the entry; two open sessions see each other's entry and delete one entry at once with
// one audit row, the later logged "đã xoá trước đó"; a cashier's own session is refused; and a
// card of a sale opens "Chi tiết đơn hàng".
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "core/providers/finance_providers.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/realtime_channel.h"
#include "core/utils/app_logger.h"
#include "modules/finance/screens/add_transaction_sheet.h"
#include "modules/finance/screens/finance_screen.h"
#include "tests/modules/kho_chuyen_nghiep/kho_pro_screen_world.h"

using khoprotest::eventually;
using khoprotest::snackText;
using khoprotest::waitOutSnack;

namespace {

const QString kRecords = QStringLiteral("/supabase/rest/v1/finance_records");
const QString kDelete = QStringLiteral("/supabase/rest/v1/rpc/delete_manual_finance_record_v1");

// Another device of the same store, signed in with a store token of `who`.
std::unique_ptr<AppDevice> secondDevice(khoprotest::World &world, const PgFixture::Account &who) {
    auto device = std::make_unique<AppDevice>(*world.backend);
    device->start();
    device->prefs->setString(QStringLiteral("auth_store_id"), world.store.id);
    auto answer = startTask(device->jwt().requestPosJwt(who.phone, who.password, world.store.id));
    if (!eventually([&] { return answer->done; }) || answer->error || !answer->value->value(QStringLiteral("success")).toBool())
        return {};
    return device;
}

// A cash book open full size in its own window, as one session shows it.
struct Book {
    QWidget window;
    FinanceScreen *screen = nullptr;
    explicit Book(ProviderContainer &container) {
        window.resize(1000, 860);
        ProviderScope::attach(&window, container);
        screen = new FinanceScreen(container, &window);
        screen->setGeometry(window.rect());
        window.show();
        settlePendingEvents();
    }
    TransactionCard *card(const QString &description) const {
        for (TransactionCard *c : screen->cards())
            if (c->record().description == description) return c;
        return nullptr;
    }
    AddTransactionSheet *sheet() {
        settlePendingEvents();
        for (AddTransactionSheet *s : window.findChildren<AddTransactionSheet *>())
            if (s->isVisible()) return s;
        return nullptr;
    }
    QWidget *deleteDialog() {
        settlePendingEvents();
        for (QWidget *w : window.findChildren<QWidget *>("financeDeleteDialog"))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // A swipe on a manual entry opens the deletion dialog; the reason is typed there.
    QWidget *askDelete(const QString &description, const QString &reason) {
        TransactionCard *c = card(description);
        if (!c) return nullptr;
        // A swipe to the left, as a finger draws it.
        const QPoint from(c->width() - 20, c->height() / 2);
        const QPointF to = QPointF(from - QPoint(120, 0));
        QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, c->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c, &move);
        QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        QWidget *dialog = nullptr;
        if (!eventually([&] { return (dialog = deleteDialog()) != nullptr; })) return nullptr;
        auto *field = dialog->findChild<QLineEdit *>("deleteReason");
        field->setFocus();
        screentest::typeText(field, reason);
        return dialog;
    }
    // Types an income of `digits` with `note` and presses the sheet's button.
    AddTransactionSheet *typeIncome(const QString &digits, const QString &note) {
        tap(screen->addIncomeButton());
        AddTransactionSheet *s = nullptr;
        if (!eventually([&] { return (s = sheet()) != nullptr; })) return nullptr;
        s->amountField()->setFocus();
        screentest::typeText(s->amountField(), digits);
        s->noteField()->setFocus();
        screentest::typeText(s->noteField(), note);
        return s;
    }
};

bool channelJoined(AppDevice &device) {
    for (const RealtimeChannelPtr &c : device.client().realtime().channels())
        if (c->state() == RealtimeChannel::State::Joined) return true;
    return false;
}

// Deletion log lines with `result`: still queued on the device, or already uploaded.
int loggedDeletions(khoprotest::World &world, const QString &result) {
    int n = 0;
    for (const QJsonValue &v : AppLogger::queueSnapshot()) {
        const QByteArray text = QJsonDocument(v.toObject()).toJson();
        if (text.contains(result.toUtf8()) && text.contains("finance_record_delete")) ++n;
    }
    return n + world.scalarInt("SELECT count(*) FROM app_logs l WHERE l::text LIKE '%' || $1 || '%' AND l::text LIKE '%finance_record_delete%'",
                               {result});
}

}  // namespace

class TestFinanceScreenSessions : public QObject {
    Q_OBJECT

    khoprotest::World m_world;

    int rows(const QString &sql) const { return m_world.scalarInt(sql, {m_world.store.id}); }

private slots:
    void initTestCase() {
        const QString failure = m_world.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        AppLogger::updateSession(m_world.store.id, QStringLiteral("Chủ quán"));
    }
    void cleanupTestCase() { m_world.stop(); }

    // The entry's answer is lost, and so is the network layer's resend of it: a later resend, or
    // the person's second "Ghi thu", goes under the same record id: the money is booked once.
    void lostEntryAnswerBooksOnce() {
        Book book(m_world.device->container());
        QVERIFY(eventually([&] { return book.screen->addIncomeButton()->isVisible(); }));
        AddTransactionSheet *s = book.typeIncome("50000", "Khách trả nợ bàn 3");
        QVERIFY(s);
        QCOMPARE(s->saveButton()->text(), QString("Ghi thu • 50.000 đ"));
        const qsizetype droppedBefore = m_world.proxy->dropped().size();
        m_world.lost->lose(kRecords);
        PRESS(s->saveButton());
        const QString failed = QStringLiteral("Lưu giao dịch thất bại. Hãy chụp lại báo chủ app.");
        QVERIFY(eventually([&] { return book.sheet() == nullptr || snackText(&book.window) == failed; }));
        m_world.lost->takeLeftoverCues();
        QVERIFY(m_world.proxy->dropped().size() >= droppedBefore + 1);
        if (book.sheet()) {
            // Every answer of that press was lost: the sheet kept what was typed, and "Ghi thu"
            // again sends the same record id.
            QCOMPARE(s->amountField()->text(), QString("50,000"));
            QCOMPARE(rows("SELECT count(*) FROM finance_records WHERE store_id = $1 AND description = 'Khách trả nợ bàn 3'"), 1);
            waitOutSnack(&book.window);
            QVERIFY(eventually([&] { return s->saveButton()->isEnabled(); }));
            PRESS(s->saveButton());
            QVERIFY(eventually([&] { return book.sheet() == nullptr; }));
        }
        QCOMPARE(rows("SELECT count(*) FROM finance_records WHERE store_id = $1 AND description = 'Khách trả nợ bàn 3'"), 1);
        QVERIFY(eventually([&] { return book.card("Khách trả nợ bàn 3") != nullptr; }));
        int shown = 0;
        for (TransactionCard *c : book.screen->cards()) shown += c->record().description == "Khách trả nợ bàn 3";
        QCOMPARE(shown, 1);
        saveScreen(&book.window, "finance_lost_entry_answer");
    }

    // The deletion's answer is lost: unsure, the list is read again and the entry has gone; one
    // audit row.
    void lostDeletionAnswer() {
        QVERIFY(m_world.db->exec("INSERT INTO finance_records (store_id, type, amount, description, fund_type, created_by) VALUES "
                                 "($1, 'expense', 20000, 'Mua than', 'cash', $2)",
                                 {m_world.store.id, m_world.owner.id}).ok);
        Book book(m_world.device->container());
        QVERIFY(eventually([&] { return book.card("Mua than") != nullptr; }));
        QWidget *dialog = book.askDelete("Mua than", "ghi nhầm");
        QVERIFY(dialog);
        m_world.lost->lose(kDelete);
        PRESS(dialog->findChild<QPushButton *>("deleteConfirm"));
        QVERIFY(eventually([&] { return snackText(&book.window).startsWith("Chưa rõ đã xoá hay chưa (lỗi mạng). "); }));
        m_world.lost->takeLeftoverCues();
        QVERIFY(eventually([&] { return book.card("Mua than") == nullptr; }));
        QCOMPARE(rows("SELECT count(*) FROM app_private.finance_record_deletions WHERE store_id = $1 AND reason = 'ghi nhầm'"), 1);
        saveScreen(&book.window, "finance_lost_deletion_answer");
        waitOutSnack(&book.window);
    }

    // Two sessions with the book open: one's entry shows on the other by the realtime change,
    // totals too; both delete it at once: one audit row, both told "Đã xoá giao dịch", one log
    // line "đã xoá trước đó".
    void twoSessions() {
        std::unique_ptr<AppDevice> other = secondDevice(m_world, m_world.owner);
        QVERIFY(other);
        Book mine(m_world.device->container());
        Book theirs(other->container());
        QVERIFY(eventually([&] { return mine.screen->addIncomeButton()->isVisible() && theirs.screen->addIncomeButton()->isVisible(); }));
        QVERIFY(eventually([&] { return channelJoined(*m_world.device) && channelJoined(*other); }, e2e::kRealtimeTimeoutMs));
        const QString incomeBefore = theirs.screen->incomeTotal()->text();
        AddTransactionSheet *s = mine.typeIncome("7000", "Phiếu của máy một");
        QVERIFY(s);
        PRESS(s->saveButton());
        QVERIFY(eventually([&] { return mine.sheet() == nullptr; }));
        // Both lists read the book again on their own: the writer's once its sheet has closed, the
        // other's a moment after the change reaches it; either may show the entry first.
        QVERIFY(eventually([&] { return mine.card("Phiếu của máy một") != nullptr; }));
        QVERIFY(eventually([&] { return theirs.card("Phiếu của máy một") != nullptr; }, e2e::kRealtimeTimeoutMs));
        QVERIFY(eventually([&] { return theirs.screen->incomeTotal()->text() != incomeBefore; }, e2e::kRealtimeTimeoutMs));
        saveScreen(&theirs.window, "finance_two_sessions_other");

        const int alreadyBefore = loggedDeletions(m_world, "đã xoá trước đó");
        QWidget *a = mine.askDelete("Phiếu của máy một", "ghi trùng");
        QWidget *b = theirs.askDelete("Phiếu của máy một", "ghi trùng");
        QVERIFY(a && b);
        tap(a->findChild<QPushButton *>("deleteConfirm"));
        tap(b->findChild<QPushButton *>("deleteConfirm"));
        QVERIFY(eventually([&] { return snackText(&mine.window) == "Đã xoá giao dịch" && snackText(&theirs.window) == "Đã xoá giao dịch"; }));
        QCOMPARE(rows("SELECT count(*) FROM app_private.finance_record_deletions WHERE store_id = $1 AND reason = 'ghi trùng'"), 1);
        QVERIFY(eventually([&] { return loggedDeletions(m_world, "đã xoá trước đó") == alreadyBefore + 1; }));
        QVERIFY(eventually([&] { return !mine.card("Phiếu của máy một") && !theirs.card("Phiếu của máy một"); }, e2e::kRealtimeTimeoutMs));
        waitOutSnack(&mine.window);
        waitOutSnack(&theirs.window);
    }

    // A sale's automatic entry: a tap on its card opens "Chi tiết đơn hàng" of that order.
    void saleCardOpensTheOrder() {
        const QString order = m_world.db
                                  ->exec("INSERT INTO orders (store_id, order_number, status, subtotal, total_amount, payment_method) "
                                         "VALUES ($1, 'MV-20261216-7', 'paid', 70000, 70000, 'cash') RETURNING id",
                                         {m_world.store.id})
                                  .scalar()
                                  .toString();
        QVERIFY(!order.isEmpty());
        QVERIFY(m_world.db->exec("INSERT INTO order_items (order_id, store_id, product_name, quantity, unit_price) VALUES "
                                 "($1, $2, 'Cà phê sữa đá', 2, 35000)",
                                 {order, m_world.store.id}).ok);
        QVERIFY(m_world.db->exec("INSERT INTO finance_records (store_id, type, amount, description, is_auto, fund_type, reference_id) "
                                 "VALUES ($1, 'income', 70000, 'Bán hàng MV-20261216-7', true, 'cash', $2)",
                                 {m_world.store.id, order}).ok);
        Book book(m_world.device->container());
        QVERIFY(eventually([&] { return book.card("Bán hàng MV-20261216-7") != nullptr; }));
        TransactionCard *card = book.card("Bán hàng MV-20261216-7");
        PRESS(card->titleLabel());
        QWidget *dialog = nullptr;
        QVERIFY2(eventually([&] {
                     settlePendingEvents();
                     for (QWidget *w : book.window.findChildren<QWidget *>("OrderDetailDialog"))
                         if (w->isVisible()) dialog = w;
                     return dialog != nullptr;
                 }),
                 qPrintable(snackText(&book.window)));
        QStringList texts;
        for (QLabel *l : dialog->findChildren<QLabel *>()) texts << l->text();
        QVERIFY(texts.contains("Chi tiết đơn hàng"));
        QVERIFY2(texts.join('|').contains("Cà phê sữa đá"), qPrintable(texts.join('|')));
        saveScreen(&book.window, "finance_card_order_detail");
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&book.window)) h->dismiss();
        settlePendingEvents();
    }

    // A cashier without the cash-book right, on a session of their own, is refused with the
    // sheet's text and nothing is written.
    void cashierOnTheirOwnSession() {
        PgFixture fixture(*m_world.db);
        // A new fixture starts its phone numbers over, and the first is the owner's.
        PgFixture::Account cashier = fixture.account(QStringLiteral("Thu ngân Lan"));
        if (!cashier.ok()) cashier = fixture.account(QStringLiteral("Thu ngân Lan"));
        QVERIFY2(cashier.ok(), "no cashier account");
        QVERIFY2(fixture.addMember(m_world.store, cashier, QStringLiteral("Thu ngân")), qPrintable(m_world.store.code));
        std::unique_ptr<AppDevice> till = secondDevice(m_world, cashier);
        QVERIFY(till);
        Book book(till->container());
        QVERIFY(eventually([&] { return book.screen->addIncomeButton()->isVisible(); }));
        const int before = rows("SELECT count(*) FROM finance_records WHERE store_id = $1");
        AddTransactionSheet *s = book.typeIncome("5000", "Thu ngân ghi");
        QVERIFY(s);
        PRESS(s->saveButton());
        QVERIFY(eventually([&] {
            return snackText(&book.window) == "Bạn không có quyền Thu Chi nên không ghi được phiếu thu/chi. Nhờ Chủ quán hoặc Quản lý.";
        }));
        QVERIFY(book.sheet());
        QCOMPARE(rows("SELECT count(*) FROM finance_records WHERE store_id = $1"), before);
        saveScreen(&book.window, "finance_cashier_own_session");
    }
};

QTEST_MAIN(TestFinanceScreenSessions)
#include "test_finance_screen_sessions.moc"
