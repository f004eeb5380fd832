// The assistant's chat sheet as a person uses it on the test clock: starters, sending while an
// answer is on its way, typing dots, answer chips, a reset mid-answer, rating answers through
// the dialog, a failed rating sent again, text shown as typed, and a cashier who may not rate.
// Pictures go to build/screens.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/screens/tulix_chat_screen.h"
#include "features/ai_assistant/widgets/feedback_dialog.h"
#include "features/ai_assistant/widgets/tulix_message_bubble.h"
#include "features/ai_assistant/widgets/tulix_suggestion_chips.h"
#include "features/ai_assistant/widgets/tulix_typing_indicator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/session/session_test_support.h"
#include "tests/features/ai_assistant/tulix_fakes.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace sessiontest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the chat's server side. Answers to questions come from FakeAnswers; this class
// adds a fixed form of address and a feedback call whose result and delay each test sets.
class SheetService : public FakeAnswers {
public:
    explicit SheetService(SupabaseClient *client) : FakeAnswers(client) {}
    // Key handed back by getXungHo(). With "chi" the greeting addresses the person as "Chị", as
    // startersAskAndHideWhileAnswering checks.
    std::optional<QString> stored = u"chi"_s;
    bool feedbackOk = true;
    // Zero lets a rating finish within settle(). A longer delay keeps it in flight until the test
    // advances the clock.
    std::chrono::milliseconds feedbackDelay{0};
    struct Fed {
        bool up;
        std::optional<QString> reason;
    };
    // Log of feedback() calls in order, failed ones included. It is mutable because feedback() is
    // a const override.
    mutable QList<Fed> fed;

    QCoro::Task<XungHo> getXungHo() const override {
        XungHo out;
        out.ok = true;
        out.key = stored;
        co_return out;
    }
    QCoro::Task<bool> rate(QString, bool, std::optional<QString>) const override { co_return false; }
    // Logs the call before waiting, so a test can count it while the rating is still being sent.
    // Only the thumb and the reason are kept; the other arguments are dropped.
    QCoro::Task<bool> feedback(QString, QString, bool up, QString, std::optional<QString> reason,
                               std::optional<QString>) const override {
        fed.append({up, reason});
        QCoro::Task<bool> later = answerLater(feedbackDelay, feedbackOk);
        co_return co_await std::move(later);
    }
};

// Permissions for a manager, given to every Sheet whatever its role. A difference between a
// cashier's and a manager's sheet therefore comes from the session role, not from here.
QCoro::Task<std::optional<TulixPerms>> managerPerms() {
    TulixPerms p;
    p.role = u"manager"_s;
    p.enabled = {u"pos"_s, u"report"_s};
    co_return p;
}

// A window with the chat sheet open over it, for a person of `role` in store A.
struct Sheet {
    // Declared first so that it is destroyed last: the service is built with a raw pointer to the
    // client in here. In the same way, the window goes before the notifier that its screen uses.
    Env env;
    std::shared_ptr<SheetService> service;
    std::shared_ptr<FakeFigures> figures = std::make_shared<FakeFigures>();
    std::shared_ptr<TulixChatNotifier> notifier;
    QWidget window;
    // Handed to the sheet host in the constructor and not deleted here. Once the sheet has been
    // closed, use a new screen instead of this pointer.
    TulixChatScreen *screen = nullptr;

    // Builds the whole setup in order: a signed-in client, fakes, a notifier over them, a shown
    // window, then the screen. It returns with the greeting already in place, so tests start from
    // one message.
    explicit Sheet(const QString &role = u"owner"_s) {
        // The token names the same store as the asker in deps.session below; keep the two in step.
        env.client->setAuthorizationBearer(storeJwt(u"store-a"_s));
        service = std::make_shared<SheetService>(env.client.get());
        // The answer text is checked against this figure: 1500000 appears as "1.500.000đ" in the
        // revenue reply.
        figures->revenue.revenue = 1500000;
        figures->revenue.orderCount = 12;
        TulixChatNotifier::Deps deps;
        // The role is captured by value because the notifier keeps this function after the
        // constructor's reference parameter is gone. The boolean before the role is true for
        // "owner" alone.
        deps.session = [role] {
            return std::optional<TulixAsker>(
                TulixAsker{u"user-1"_s, u"Nguyễn Thị Lan"_s, u"store-a"_s, u"Quán Mây"_s, role == u"owner", role});
        };
        deps.service = service;
        deps.readOnly = figures;
        deps.permsLoader = [](QString) { return managerPerms(); };
        deps.prefs = env.prefs;
        notifier = std::make_shared<TulixChatNotifier>(std::move(deps));
        window.resize(420, 820);
        QPalette backdrop = window.palette();
        backdrop.setColor(QPalette::Window, QColor(0xD9, 0xD4, 0xCC));
        window.setPalette(backdrop);
        window.setAutoFillBackground(true);
        // Shown before the sheet opens, because isVisible() is false for any child of a hidden
        // window and many checks here rely on it.
        window.show();
        screen = new TulixChatScreen(nullptr, notifier);
        BottomSheetHost::open(&window, screen);
        settle();
    }
    // Handling one batch of events can post more, so five rounds are run. The test clock stands
    // still here: the dots are still at their resting size after a settle().
    void settle() {
        for (int i = 0; i < 5; ++i) settlePendingEvents();
    }
    // Steps the clock until the chat is idle with a completed last message (bounded).
    bool answered(int limitMs = 20000) {
        // Up to 2000 steps of 10 ms with the default limit. The check comes before the step, so a
        // chat that is already idle returns true without moving the clock. That also holds when no
        // question was sent, so callers check the message count themselves. An answer that ends in
        // error runs to the limit and gives false.
        for (int i = 0; i < limitMs; i += 10) {
            settlePendingEvents();
            if (!notifier->busy() && notifier->messages().last().status == MessageStatus::completed) {
                settle();
                return true;
            }
            env.clock->advance(10ms);
        }
        return false;
    }
    // Includes the greeting, which is a tulixAnswer label too: first() is the greeting and last()
    // the newest answer.
    QList<QLabel *> answers() const { return screen->findChildren<QLabel *>(u"tulixAnswer"_s); }
    TulixMessageBubble *lastBubble() const { return screen->bubbleOf(notifier->messages().last().id); }
    // Finds the bubble afresh on each call, so it follows whichever message is last. It gives null
    // both when the bubble is missing and when the named widget is, so a negative check passes in
    // either case. Name a concrete type only when its own methods are needed.
    template <typename T = QWidget>
    T *inLast(const QString &name) const {
        TulixMessageBubble *b = lastBubble();
        return b ? b->findChild<T *>(name) : nullptr;
    }
    // Matches the exact text and skips hidden chips. The search is limited to `in` because several
    // answers can carry a chip with the same text.
    QPushButton *chip(QWidget *in, const QString &text) const {
        for (QPushButton *b : in->findChildren<QPushButton *>(u"tulixChip"_s))
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    }
    // An answer the person can rate, as the router leaves one.
    TulixMessage seedAnswer(const QString &text = u"Doanh thu hôm nay 1.500.000đ."_s) {
        const TulixMessage asked(u"doanh thu hôm nay"_s, MessageRole::user);
        TulixMessage a(text, MessageRole::tulix);
        a.sourceMessageId = asked.id;
        a.evidenceReference = QVariantMap{{u"tool_name"_s, u"orders_summary_read_only"_s}};
        notifier->setMessagesForTests({notifier->messages().first(), asked, a});
        settle();
        return a;
    }
    // The chat itself sits in a host as well, so each host's content is tested for its type. Gives
    // null when no dialog is open. The cast is needed because this method is const and openHosts()
    // takes a plain pointer.
    FeedbackDialog *dialog() const {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(const_cast<QWidget *>(&window)))
            if (auto *d = qobject_cast<FeedbackDialog *>(h->content())) return d;
        return nullptr;
    }
    // An empty string means that no snack bar is showing.
    QString snack() const {
        SnackBar *bar = SnackBar::current(const_cast<QWidget *>(&window));
        return bar ? bar->text() : QString();
    }
};

}  // namespace

// Each test builds its own Sheet, so no conversation, clock or log carries over from one test to
// the next.
class TestTulixChatScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTheme(); }

    void startersAskAndHideWhileAnswering() {
        Sheet sheet;
        QCOMPARE(sheet.notifier->messages().size(), 1);
        // "Chị" comes from the stored key and "Lan" is the last word of the full name "Nguyễn Thị
        // Lan".
        QVERIFY(sheet.answers().first()->text().endsWith(u"Chị Lan muốn hỏi gì ạ?"_s));
        TulixSuggestionChips *starters = sheet.screen->starterChips();
        QVERIFY(starters && starters->isVisible());
        QStringList texts;
        // Collected in child order, so the comparison checks the order of the starters as well as
        // their texts.
        for (QPushButton *b : starters->findChildren<QPushButton *>(u"tulixChip"_s)) texts << b->text();
        QCOMPARE(texts, TulixChatScreen::starters());
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_starters"_s).isEmpty());

        sheet.screen->input()->setText(u"gõ dở"_s);
        PRESS(sheet.chip(starters, u"Hôm nay bán được bao nhiêu?"_s));
        QVERIFY(sheet.screen->input()->text().isEmpty());  // a chip clears what was typed
        sheet.settle();
        // Index 0 is the greeting, 1 the question just asked and 2 the answer being loaded.
        QCOMPARE(sheet.notifier->messages()[1].text, u"Hôm nay bán được bao nhiêu?"_s);
        QVERIFY(sheet.screen->busy());
        QVERIFY(!sheet.screen->starterChips());
        // A loading answer is the head and the dots, never an empty bubble.
        QVERIFY(sheet.inLast(u"tulixTypingIndicator"_s));
        QVERIFY(sheet.inLast(u"tulixAvatar"_s));
        QVERIFY(!sheet.inLast(u"tulixBubble"_s));
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_typing"_s).isEmpty());

        QVERIFY(sheet.answered());
        // The store name comes from the session and the amount from the fake figures, so this
        // checks both paths into the answer.
        QVERIFY(sheet.answers().last()->text().startsWith(u"Hôm nay Quán Mây đạt 1.500.000đ"_s));
        // The answer brings its own chips: the starters stay hidden.
        QVERIFY(sheet.chip(sheet.lastBubble(), u"Doanh thu tháng này?"_s));
        QVERIFY(!sheet.screen->starterChips());
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_answer_chips"_s).isEmpty());
    }

    void enterAndTheButtonWaitWhileBusy() {
        Sheet sheet;
        QLineEdit *input = sheet.screen->input();
        // Focus comes first because the text arrives as key input; the newline at its end acts as
        // Enter.
        input->setFocus();
        typeText(input, u"doanh thu hôm nay\n"_s);
        sheet.settle();
        // Greeting, question and loading answer: the placeholder is added together with the
        // question, so one turn adds two messages.
        QCOMPARE(sheet.notifier->messages().size(), 3);
        QVERIFY(input->text().isEmpty());
        QVERIFY(sheet.screen->busy());
        QVERIFY(sheet.screen->sendButton()->property("busy").toBool());

        // Tries both ways of sending during the turn, Enter and then the button.
        typeText(input, u"món bán chạy\n"_s);
        PRESS(sheet.screen->sendButton());
        sheet.settle();
        QCOMPARE(sheet.notifier->messages().size(), 3);  // nothing sent while busy
        QCOMPARE(input->text(), u"món bán chạy"_s);       // the typed text stays
        QVERIFY(input->isEnabled() && !input->isReadOnly());
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_busy"_s).isEmpty());

        QVERIFY(sheet.answered());
        QVERIFY(!sheet.screen->sendButton()->property("busy").toBool());
        // The text held back earlier is still in the field, so the button alone sends it. Its turn
        // takes the count from 3 to 5, with the question at index 3.
        PRESS(sheet.screen->sendButton());
        sheet.settle();
        QCOMPARE(sheet.notifier->messages().size(), 5);
        QCOMPARE(sheet.notifier->messages()[3].text, u"món bán chạy"_s);
        QVERIFY(input->text().isEmpty());

        // Blanks send nothing.
        QVERIFY(sheet.answered());
        // The chat has gone idle by now, so the refusal is due to the blank text and not to a
        // running turn.
        input->setText(u"   "_s);
        PRESS(sheet.screen->sendButton());
        sheet.settle();
        QCOMPARE(sheet.notifier->messages().size(), 5);
    }

    // Expected sizes at given times. A dot waits, grows from 0.5 to 1.0 in 400 ms and shrinks back
    // in another 400. The waits are 0, 150 and 300 ms, and each wait is part of its dot's loop,
    // giving loops of 800, 950 and 1100 ms.
    void typingDots_data() {
        QTest::addColumn<int>("dot");
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("scale");
        QTest::newRow("first at rest") << 0 << 0 << 0.5;
        QTest::newRow("first half grown") << 0 << 200 << 0.75;
        QTest::newRow("first full") << 0 << 400 << 1.0;
        QTest::newRow("first shrinking") << 0 << 600 << 0.75;
        QTest::newRow("first again") << 0 << 800 << 0.5;
        QTest::newRow("second waits") << 1 << 140 << 0.5;
        QTest::newRow("second full") << 1 << 550 << 1.0;
        // One full loop of 950 ms plus 100: the second dot is inside its 150 ms wait again, so it
        // rests at 0.5.
        QTest::newRow("second's next loop waits") << 1 << 950 + 100 << 0.5;
        QTest::newRow("third waits") << 2 << 299 << 0.5;
        QTest::newRow("third full") << 2 << 700 << 1.0;
        // After one loop of 1100 ms, 700 ms remain: 300 of waiting and 400 of growing, hence full
        // size.
        QTest::newRow("third loops") << 2 << 1100 + 700 << 1.0;
    }
    void typingDots() {
        QFETCH(int, dot);
        QFETCH(int, ms);
        QFETCH(double, scale);
        // A tolerance is used because the easing goes through a cosine, whose results need not be
        // exact.
        QVERIFY(qAbs(TulixTypingIndicator::dotScale(dot, ms) - scale) < 1e-9);
    }

    void theDotsMoveOnTheClock() {
        Sheet sheet;
        sheet.screen->input()->setText(u"doanh thu hôm nay"_s);
        PRESS(sheet.screen->sendButton());
        sheet.settle();
        // This pointer is good only while the answer is loading; a finished answer no longer shows
        // the indicator.
        auto *dots = sheet.inLast<TulixTypingIndicator>(u"tulixTypingIndicator"_s);
        QVERIFY(dots && dots->isVisible());
        QCOMPARE(dots->dotScaleNow(0), 0.5);
        sheet.env.clock->advance(400ms);
        QCOMPARE(dots->dotScaleNow(0), 1.0);
        // At 400 ms the third dot has waited 300 and grown for 100, a quarter of its growth. The
        // eased share is (1 - cos(45°)) / 2, about 0.146, so the size is about 0.573.
        QCOMPARE(dots->dotScaleNow(2), 0.5 + 0.5 * (-(std::cos(M_PI * 100 / 400.0) - 1) / 2));
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_dots"_s).isEmpty());
    }

    void answerChipsAskTheirQuestion() {
        Sheet sheet;
        sheet.screen->input()->setText(u"doanh thu hôm nay"_s);
        PRESS(sheet.screen->sendButton());
        QVERIFY(sheet.answered());
        // Kept because lastBubble() moves on to the next answer once another question is asked.
        const QString firstAnswer = sheet.notifier->messages().last().id;
        PRESS(sheet.chip(sheet.lastBubble(), u"Doanh thu tháng này?"_s));
        sheet.settle();
        QCOMPARE(sheet.notifier->messages()[3].text, u"Doanh thu tháng này?"_s);

        // A chip tapped while the turn runs clears the field; the question is dropped.
        sheet.screen->input()->setText(u"đang gõ"_s);
        // Presses a chip in the older bubble, which stays usable while the new turn runs. The
        // count stays at 5: the greeting and two turns.
        PRESS(sheet.chip(sheet.screen->bubbleOf(firstAnswer), u"Món nào bán chạy nhất tháng này?"_s));
        sheet.settle();
        QVERIFY(sheet.screen->input()->text().isEmpty());
        QCOMPARE(sheet.notifier->messages().size(), 5);
        QVERIFY(sheet.answered());
        // Every answer keeps its chips.
        QVERIFY(sheet.chip(sheet.screen->bubbleOf(firstAnswer), u"Doanh thu tháng này?"_s));
        // The second answer may bring different suggestions, so any group of chips in its bubble
        // is accepted.
        QVERIFY(sheet.chip(sheet.lastBubble(), u"Doanh thu tháng này?"_s) ||
                sheet.lastBubble()->findChild<TulixSuggestionChips *>());
    }

    void refreshMidAnswer() {
        Sheet sheet;
        sheet.screen->input()->setText(u"doanh thu hôm nay"_s);
        PRESS(sheet.screen->sendButton());
        // Far enough to be inside the turn but short of its end, which the busy check below
        // confirms.
        sheet.env.clock->advance(300ms);
        sheet.settle();
        QVERIFY(sheet.screen->busy());
        PRESS(sheet.screen->refreshButton());  // no confirmation
        sheet.settle();
        QCOMPARE(sheet.notifier->messages().size(), 1);
        QVERIFY(!sheet.screen->busy());
        QVERIFY(sheet.screen->starterChips());
        QVERIFY(sheet.notifier->resetAt());
        // Longer than the 20 s that answered() allows for a whole answer, so a late reply would
        // have arrived by now.
        sheet.env.clock->advance(30s);
        sheet.settle();
        QCOMPARE(sheet.notifier->messages().size(), 1);  // the old answer never lands
        // Checks the widgets as well as the messages: only the greeting is still drawn.
        QCOMPARE(sheet.answers().size(), 1);
        // A new question goes at once.
        sheet.screen->input()->setText(u"cảm ơn nhé"_s);
        PRESS(sheet.screen->sendButton());
        QVERIFY(sheet.answered());
        QCOMPARE(sheet.notifier->messages().size(), 3);
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_after_refresh"_s).isEmpty());
    }

    void thumbsUpSendsAtOnce() {
        Sheet sheet;
        // Holds the rating in flight, so the spinner can be seen before the result arrives.
        sheet.service->feedbackDelay = 500ms;
        sheet.seedAnswer();
        PRESS(sheet.inLast(u"feedback_thumbs_up"_s));
        sheet.settle();
        QVERIFY(!sheet.dialog());
        QCOMPARE(sheet.service->fed.size(), 1);
        QVERIFY(sheet.service->fed[0].up);
        QVERIFY(!sheet.service->fed[0].reason);
        QVERIFY(sheet.inLast(u"clockSpinner"_s));  // "Đang gửi..."
        sheet.env.clock->advance(500ms);
        sheet.settle();
        QVERIFY(sheet.inLast(u"feedback_status_submitted"_s));
        // The status takes the place of the thumbs, so an answer that has been rated cannot be
        // rated again from its row.
        QVERIFY(!sheet.inLast(u"feedback_thumbs_up"_s));
        QCOMPARE(sheet.snack(), u"Đã gửi để kiểm duyệt. AI Tulix chưa tự học nội dung này."_s);
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_thumbs_up"_s).isEmpty());
    }

    void thumbsDownCancelledThenSent() {
        Sheet sheet;
        sheet.seedAnswer();
        PRESS(sheet.inLast(u"feedback_thumbs_down"_s));
        sheet.settle();
        FeedbackDialog *dialog = sheet.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedRating(), u"thumbs_down"_s);
        QVERIFY(dialog->downChip()->isSelected() && !dialog->upChip()->isSelected());
        QVERIFY(dialog->reasonBox()->isVisible());
        // The first reason is chosen in advance, so a thumbs-down always carries a reason even if
        // the person touches nothing.
        QCOMPARE(dialog->reasonCode(), u"incorrect_data"_s);
        QCOMPARE(dialog->reasonBox()->count(), 6);
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_feedback_dialog"_s).isEmpty());
        PRESS(dialog->cancelButton());
        sheet.settle();
        QVERIFY(!sheet.dialog());
        QVERIFY(sheet.service->fed.isEmpty());
        QVERIFY(sheet.inLast(u"feedback_thumbs_down"_s));  // the row is unchanged
        QVERIFY(!sheet.notifier->messages().last().feedbackStatus);

        PRESS(sheet.inLast(u"feedback_thumbs_down"_s));
        sheet.settle();
        // Cancelling closed the first dialog, so the pointer must be fetched again before use.
        dialog = sheet.dialog();
        QVERIFY(dialog);
        dialog->reasonBox()->setCurrentIndex(5);  // "Lý do khác"
        QCOMPARE(dialog->reasonCode(), u"other"_s);
        dialog->proposalField()->setFocus();
        // The blanks at both ends must be trimmed, while those between the words stay.
        typeWithInputMethod(dialog->proposalField(), u"  Nên nói rõ đơn hủy  "_s);
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_feedback_reason"_s).isEmpty());
        PRESS(dialog->sendButton());
        sheet.settle();
        QVERIFY(!sheet.dialog());
        QCOMPARE(sheet.service->fed.size(), 1);
        QVERIFY(!sheet.service->fed[0].up);
        // The service receives the reason code and the proposal joined in one string; the message
        // below keeps them as separate fields.
        QCOMPARE(sheet.service->fed[0].reason, std::optional<QString>(u"other — đề xuất: Nên nói rõ đơn hủy"_s));
        const TulixMessage &rated = sheet.notifier->messages().last();
        QCOMPARE(rated.feedbackRating, std::optional<QString>(u"thumbs_down"_s));
        QCOMPARE(rated.feedbackReason, std::optional<QString>(u"other"_s));
        QCOMPARE(rated.proposedAnswer, std::optional<QString>(u"Nên nói rõ đơn hủy"_s));
        QVERIFY(sheet.inLast(u"feedback_status_submitted"_s));
    }

    void aReasonThenSatisfied() {
        Sheet sheet;
        sheet.seedAnswer();
        PRESS(sheet.inLast(u"feedback_thumbs_down"_s));
        sheet.settle();
        FeedbackDialog *dialog = sheet.dialog();
        QVERIFY(dialog);
        dialog->reasonBox()->setCurrentIndex(2);
        QCOMPARE(dialog->reasonCode(), u"unsuitable_suggestion"_s);
        // Moving to thumbs-up hides the reason list and drops the reason picked above, so neither
        // the service nor the message gets one.
        PRESS(dialog->upChip());
        sheet.settle();
        QCOMPARE(dialog->selectedRating(), u"thumbs_up"_s);
        QVERIFY(!dialog->reasonBox()->isVisible());
        PRESS(dialog->upChip());  // the chosen chip again: no change
        QCOMPARE(dialog->selectedRating(), u"thumbs_up"_s);
        dialog->proposalField()->setPlainText(u"    "_s);  // blanks only: no proposal
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_feedback_up"_s).isEmpty());
        PRESS(dialog->sendButton());
        sheet.settle();
        QCOMPARE(sheet.service->fed.size(), 1);
        QVERIFY(sheet.service->fed[0].up);
        QVERIFY(!sheet.service->fed[0].reason);  // the reason went with the thumbs-down
        QVERIFY(!sheet.notifier->messages().last().feedbackReason);
        QVERIFY(!sheet.notifier->messages().last().proposedAnswer);
    }

    // Uses dialogs without a host or a chat, since these rules depend only on the constructor
    // argument and the fields.
    void theDialogOwnRules() {
        FeedbackDialog up(u"thumbs_up"_s);
        QCOMPARE(up.selectedRating(), u"thumbs_up"_s);
        // A rating the dialog does not know falls back to thumbs-down.
        FeedbackDialog other(u"anything"_s);
        QCOMPARE(other.selectedRating(), u"thumbs_down"_s);
        // The field itself cuts the text to 280 characters, so the result never has to shorten it:
        // 300 go in and 280 come out.
        other.proposalField()->setPlainText(u"x"_s.repeated(300));
        QCOMPARE(other.proposalField()->toPlainText().size(), 280);
        const FeedbackDialogResult r = other.result();
        QCOMPARE(r.reasonCode, std::optional<QString>(u"incorrect_data"_s));
        QCOMPARE(r.proposedAnswer->size(), 280);
    }

    void aFailedRatingIsSentAgain() {
        Sheet sheet;
        sheet.service->feedbackOk = false;
        sheet.seedAnswer();
        PRESS(sheet.inLast(u"feedback_thumbs_down"_s));
        sheet.settle();
        // Index 1 is "misunderstood_question". It differs from the default reason, so the retry
        // below shows that the person's choice was kept.
        sheet.dialog()->reasonBox()->setCurrentIndex(1);
        PRESS(sheet.dialog()->sendButton());
        sheet.settle();
        QVERIFY(sheet.inLast(u"feedback_status_failed"_s));
        QCOMPARE(sheet.inLast<QLabel>(u"feedback_status_failed"_s)->text(), u"\u26a0\ufe0f Gửi thất bại"_s);
        QCOMPARE(sheet.snack(), u"Không thể kết nối máy chủ, vui lòng kiểm tra kết nối mạng."_s);
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_feedback_failed"_s).isEmpty());

        sheet.service->feedbackOk = true;
        // Retrying opens no dialog; the rating and reason stored with the answer are sent again.
        // The log then holds 2 entries because the failed call was logged too.
        PRESS(sheet.inLast(u"feedback_retry_button"_s));
        sheet.settle();
        QCOMPARE(sheet.service->fed.size(), 2);
        QCOMPARE(sheet.service->fed[1].reason, std::optional<QString>(u"misunderstood_question"_s));
        QVERIFY(!sheet.service->fed[1].up);
        QVERIFY(sheet.inLast(u"feedback_status_submitted"_s));
    }

    void noSnackOnceTheAnswerIsGone() {
        Sheet sheet;
        sheet.service->feedbackDelay = 1s;
        sheet.seedAnswer();
        PRESS(sheet.inLast(u"feedback_thumbs_up"_s));
        sheet.settle();
        // The reset comes while the rating is in flight. The request is not taken back, so it
        // stays in the log, but its result has no answer left to report on.
        PRESS(sheet.screen->refreshButton());
        sheet.env.clock->advance(1s);
        sheet.settle();
        QCOMPARE(sheet.service->fed.size(), 1);
        QVERIFY(sheet.snack().isEmpty());
    }

    void aFailedAnswerIsAskedAgain() {
        Sheet sheet;
        const TulixMessage asked(u"cảm ơn nhé"_s, MessageRole::user);
        TulixMessage broken(u"Lỗi"_s, MessageRole::tulix);
        broken.status = MessageStatus::error;
        sheet.notifier->setMessagesForTests({sheet.notifier->messages().first(), asked, broken});
        sheet.settle();
        // An answer that failed offers a retry and cannot be rated.
        QVERIFY(!sheet.inLast(u"tulixFeedbackRow"_s));
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_error"_s).isEmpty());
        PRESS(sheet.inLast(u"tulixRetry"_s));
        QVERIFY(sheet.answered());
        // The new answer takes the place of the broken one, so the count stays at 3 and the
        // question is not repeated. Its id is new, while sourceMessageId still points to the same
        // question.
        QCOMPARE(sheet.notifier->messages().size(), 3);
        QVERIFY(sheet.notifier->messages().last().id != broken.id);
        QCOMPARE(sheet.notifier->messages().last().sourceMessageId, std::optional<QString>(asked.id));
    }

    void textIsShownAsTyped() {
        Sheet sheet;
        // By default a QLabel guesses the format and would treat this as rich text, drawing the
        // bold word and trying to load the local image. Each label that shows chat text must
        // therefore be set to plain text.
        const QString typed = u"<img src=\"file:///etc/passwd\"> <b>đậm</b>"_s;
        sheet.screen->input()->setText(typed);
        PRESS(sheet.screen->sendButton());
        QVERIFY(sheet.answered());
        QLabel *mine = sheet.screen->findChildren<QLabel *>(u"tulixUserMessage"_s).last();
        QCOMPARE(mine->textFormat(), Qt::PlainText);
        QCOMPARE(mine->text(), typed);
        TulixMessage a(u"Xem <img src=\"file:///etc/hosts\"> nhé"_s, MessageRole::tulix);
        a.suggestions = QStringList{u"<i>chip</i>"_s};
        QList<TulixMessage> talk = sheet.notifier->messages();
        // Added to the existing talk rather than replacing it, so the loop below covers the typed
        // message and both kinds of answer.
        talk << a;
        sheet.notifier->setMessagesForTests(talk);
        sheet.settle();
        QLabel *shown = sheet.answers().last();
        QCOMPARE(shown->text(), a.text);
        for (QLabel *label : sheet.screen->findChildren<QLabel *>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        QVERIFY(sheet.chip(sheet.lastBubble(), u"<i>chip</i>"_s));
        PRESS(sheet.inLast(u"feedback_thumbs_down"_s));
        sheet.settle();
        for (QLabel *label : sheet.dialog()->findChildren<QLabel *>()) {
            // An empty label has no text to interpret, so its format does not matter.
            if (label->text().isEmpty()) continue;
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }
        PRESS(sheet.dialog()->cancelButton());
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_plain_text"_s).isEmpty());
    }

    void aCashierSeesNoFeedbackRow() {
        Sheet sheet(u"cashier"_s);
        QVERIFY(!sheet.screen->mayGiveFeedback());
        sheet.screen->input()->setText(u"doanh thu hôm nay"_s);
        PRESS(sheet.screen->sendButton());
        QVERIFY(sheet.answered());
        // Searches the whole screen, so the greeting and every answer are covered, not just the
        // last bubble.
        QVERIFY(sheet.screen->findChildren<QWidget *>(u"tulixFeedbackRow"_s).isEmpty());
        QVERIFY(!saveScreen(&sheet.window, u"tulix_chat_cashier"_s).isEmpty());

        // A second setup that differs only in its role, showing that the rule does not depend on
        // being the owner.
        Sheet manager(u"manager"_s);
        QVERIFY(manager.screen->mayGiveFeedback());
    }

    void closingKeepsTheConversation() {
        Sheet sheet;
        sheet.screen->input()->setText(u"cảm ơn nhé"_s);
        PRESS(sheet.screen->sendButton());
        QVERIFY(sheet.answered());
        PRESS(sheet.screen->findChild<QPushButton *>(u"tulixCloseButton"_s));
        sheet.settle();
        QVERIFY(BottomSheetHost::openHosts(&sheet.window).isEmpty());
        QCOMPARE(sheet.notifier->messages().size(), 3);
        // The conversation lives in the notifier, so a new screen over the same one draws it
        // again. The two answers counted below are the greeting and the reply; the person's own
        // message uses a different label name.
        auto *again = new TulixChatScreen(nullptr, sheet.notifier);
        BottomSheetHost::open(&sheet.window, again);
        sheet.settle();
        QCOMPARE(again->findChildren<QLabel *>(u"tulixAnswer"_s).size(), 2);
    }
};

// Supplies main() with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestTulixChatScreen)
#include "test_tulix_chat_screen.moc"
