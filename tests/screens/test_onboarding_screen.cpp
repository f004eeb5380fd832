/*
 * Runs the onboarding screen against a fake back end, recording preferences and a clock moved by
 * hand, and follows it from welcome page to form to success page. Fixture wires these together and
 * offers the steps that most tests share: toForm, fill and a press on the main button. A
 * submission first validates, then writes the preferences, then sends the registration and may ask
 * for a welcome mail; the tests break that chain at different links and check which later effects
 * still occur. Replies, failures and mailers have to be set up before the press that submits.
 */
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "core/services/brevo_service.h"
#include "shared/widgets/app_navigator.h"
#include "pages_test_support.h"
#include "screens/onboarding_screen.h"
#include "screens/onboarding_widgets.h"
#include "shared/widgets/labeled_text_field.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace pagestest;
using namespace std::chrono_literals;

namespace {

const QString kRegistrations = kRest + QStringLiteral("shop_registrations");
// The lines of the success page in the order they are expected; kWelcome drops out when no mail
// was sent.
const QString kHeading = QStringLiteral("Thiết lập thành công! 🎉");
const QString kWelcome = QStringLiteral("Email chào mừng đã được gửi.");
const QString kReady = QStringLiteral("Bạn đã sẵn sàng sử dụng Melvora POS!");

// Preferences that remember the order of the keys written.
class RecordingPreferences : public InMemoryPreferences {
public:
    // The key is noted before the base class stores it, so an attempt is listed even when the
    // write fails, and a key written twice is listed twice.
    bool setString(const QString &key, const QString &value) override {
        written << key;
        return InMemoryPreferences::setString(key, value);
    }
    bool setBool(const QString &key, bool value) override {
        written << key;
        return InMemoryPreferences::setBool(key, value);
    }
    QStringList written;
};

// The arguments of one call to the mailer, in the order in which the mailer receives them: shop,
// e-mail, owner.
struct Mail {
    QString shopName, email, ownerName;
};

}  // namespace

class TestOnboardingScreen : public QObject {
    Q_OBJECT

    // "/onboarding" on the navigator with "/auth" beside it, as the root application has them.
    struct Fixture {
        Fixture() {
            // By default a registration is accepted with 201 and no content. A test that needs
            // another outcome replaces this reply or holds it back.
            env.backend->onJson(kRegistrations, 201, QJsonValue::Null);
            nav.setRoutes({{"/onboarding", [this](const QVariantMap &) -> QWidget * {
                                screen = new OnboardingScreen(env.container.get());
                                // Stands in for the mail service: it notes each call in mails and
                                // answers with mailAnswer, read at the time of the call, so a test
                                // may set it after the fixture is built.
                                screen->setWelcomeMailer(
                                    [this](QString shop, QString email, QString owner) -> QCoro::Task<bool> {
                                        mails.append({shop, email, owner});
                                        co_return mailAnswer;
                                    });
                                return screen;
                            }},
                           {"/auth", [](const QVariantMap &) -> QWidget * { return new QLabel("/auth"); }}});
            nav.resize(440, 900);
            nav.pushNamed("/onboarding");
            nav.show();
            Window::settle();
        }
        // The 400 ms let the slide to the form finish, so that the fields are in place before
        // typing starts.
        void toForm() {
            QVERIFY(press(screen->mainButton()));
            env.clock->advance(400ms);
        }
        void fill(const QString &shop, const QString &owner, const QString &phone, const QString &email,
                  const QString &city) {
            const QList<QPair<LabeledTextField *, QString>> values{{screen->shopNameField(), shop},
                                                                    {screen->ownerNameField(), owner},
                                                                    {screen->phoneField(), phone},
                                                                    {screen->emailField(), email},
                                                                    {screen->cityField(), city}};
            for (const auto &[field, text] : values) typeText(field->lineEdit(), text);
        }
        QList<HttpRequest> registrations() const { return env.backend->to(kRegistrations); }

        // The order of these members matters. env is initialised from prefs, so prefs has to come
        // first; members are destroyed in reverse, so nav goes before env, mails and mailAnswer,
        // which the screen's callbacks refer to.
        std::shared_ptr<RecordingPreferences> prefs = std::make_shared<RecordingPreferences>();
        Env env{prefs, std::make_shared<InMemoryCredentialStore>()};
        QList<Mail> mails;
        bool mailAnswer = false;
        AppNavigator nav;
        OnboardingScreen *screen = nullptr;
    };

private Q_SLOTS:
    void initTestCase() { installTheme(); }

    // The icon grows from nothing, is larger than its final size at 300 ms, and has settled at
    // exactly 1.0 by 620 ms (300 + 320).
    void welcomePageComesInStepByStep() {
        Fixture f;
        QCOMPARE(f.screen->currentPage(), 0);
        QVERIFY(f.screen->skipButton()->isVisible());
        QCOMPARE(f.screen->mainButton()->text(), QString("Bắt đầu"));
        QCOMPARE(f.screen->appIcon()->scale(), 0.0);
        f.env.clock->advance(300ms);
        QVERIFY(f.screen->appIcon()->scale() > 1.0);  // the elastic overshoot
        f.env.clock->advance(320ms);
        QCOMPARE(f.screen->appIcon()->scale(), 1.0);
        f.env.clock->advance(1000ms);
        QVERIFY(!saveScreen(&f.nav, "onboarding_welcome").isEmpty());
    }

    void startSlidesToTheForm() {
        Fixture f;
        QVERIFY(press(f.screen->mainButton()));
        QCOMPARE(f.screen->currentPage(), 1);
        QVERIFY(!f.screen->skipButton()->isVisible());
        QCOMPARE(f.screen->mainButton()->text(), QString("Hoàn tất"));
        f.env.clock->advance(200ms);
        // The offset counts in pages, 0 for the welcome page and 1 for the form. The slide takes
        // 400 ms, so at 200 ms it should be near 0.5; the wide limits leave room for the easing
        // curve.
        QVERIFY2(f.screen->pager()->offset() > 0.35 && f.screen->pager()->offset() < 0.65,  // about halfway
                 qPrintable(QString::number(f.screen->pager()->offset())));
        // The dot of the page being entered widens from 8 to 24 along with the slide, so halfway
        // it must lie strictly between the two.
        QVERIFY(f.screen->pageDots()->dotWidth(1) > 8 && f.screen->pageDots()->dotWidth(1) < 24);
        f.env.clock->advance(200ms);
        QCOMPARE(f.screen->pager()->offset(), 1.0);
        QCOMPARE(f.screen->pageDots()->dotWidth(1), 24.0);
        QCOMPARE(f.screen->pageDots()->dotWidth(0), 8.0);
        // Moving to the form must not send anything yet.
        QCOMPARE(f.registrations().size(), 0);
        QVERIFY(!saveScreen(&f.nav, "onboarding_form").isEmpty());
    }

    // The column "field" is the position in the list built by the test: 0 shop, 1 owner, 2 phone,
    // 3 e-mail. The row " 09012345 " has 10 characters with its blanks but 8 without, which shows
    // that the length is taken after trimming. Likewise an owner of three blanks counts as
    // missing.
    void invalidFormSendsNothing_data() {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("no shop name") << "" << "Lan" << "0901234567" << "" << 0 << "Vui lòng nhập tên quán";
        QTest::newRow("blank owner") << "Góc Phố" << "   " << "0901234567" << "" << 1 << "Vui lòng nhập tên";
        QTest::newRow("phone of 8") << "Góc Phố" << "Lan" << "09012345" << "" << 2 << "Số điện thoại không hợp lệ";
        QTest::newRow("phone of 8 after trimming") << "Góc Phố" << "Lan" << " 09012345 " << "" << 2
                                                  << "Số điện thoại không hợp lệ";
        QTest::newRow("e-mail without @") << "Góc Phố" << "Lan" << "0901234567" << "lan.gmail.com" << 3
                                          << "Email không hợp lệ";
    }
    void invalidFormSendsNothing() {
        QFETCH(QString, shop);
        QFETCH(QString, owner);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(int, field);
        QFETCH(QString, message);
        Fixture f;
        f.toForm();
        f.fill(shop, owner, phone, email, "");
        QVERIFY(press(f.screen->mainButton()));
        const QList<LabeledTextField *> fields{f.screen->shopNameField(), f.screen->ownerNameField(),
                                               f.screen->phoneField(), f.screen->emailField(), f.screen->cityField()};
        // Exactly one field may complain: the others must have an empty error, so a message on the
        // wrong field fails as well.
        for (int i = 0; i < fields.size(); ++i) QCOMPARE(fields[i]->error(), i == field ? message : QString());
        QCOMPARE(f.screen->currentPage(), 1);
        QCOMPARE(f.registrations().size(), 0);
        // Validation comes before saving, so a rejected form leaves no trace in the preferences
        // either.
        QVERIFY(f.prefs->written.isEmpty());
        if (field == 0) QVERIFY(!saveScreen(&f.nav, "onboarding_form_errors").isEmpty());
    }

    // "09-12.345" has 7 digits and 2 separators. It passes because the check counts characters, 9
    // in all, and doesn't ask for digits.
    void ninePhoneCharactersOfAnyKindPass() {
        Fixture f;
        f.toForm();
        f.fill("Góc Phố", "Lan", "09-12.345", "", "");
        QVERIFY(press(f.screen->mainButton()));
        QCOMPARE(f.screen->phoneField()->error(), QString());
        QCOMPARE(f.registrations().size(), 1);
    }

    void registrationIsAnUpsertOnEmail() {
        Fixture f;
        f.toForm();
        f.fill("  Café Góc Phố ", " Trần Lan ", " 0901 234 567 ", "  Lan@GocPho.VN ", " Đà Nẵng ");
        QVERIFY(press(f.screen->mainButton()));

        // The comparison fixes the order too: the shop's data is written before the completion
        // flag, and the recovery address comes last.
        QCOMPARE(f.prefs->written, QStringList({"shop_name", "owner_name", "shop_phone", "shop_email", "shop_city",
                                                "onboarding_complete", "recovery_email"}));
        QCOMPARE(f.prefs->getString("shop_name"), QString("Café Góc Phố"));
        QCOMPARE(f.prefs->getString("shop_email"), QString("Lan@GocPho.VN"));
        QCOMPARE(f.prefs->getString("recovery_email"), QString("Lan@GocPho.VN"));
        QCOMPARE(f.prefs->getBool("onboarding_complete"), std::optional<bool>(true));

        const auto sent = f.registrations();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(queryOf(sent[0], "on_conflict"), QString("email"));
        QVERIFY(sent[0].headers.value("Prefer").contains("resolution=merge-duplicates"));
        // Matches to the millisecond because the clock moves only when a test advances it, and
        // nothing does so between the submission and this line. Both time fields carry the same
        // value on a first registration.
        const QString now = Clock::now().toString(Qt::ISODateWithMs);
        QCOMPARE(bodyOf(sent[0]), (QJsonObject{{"shop_name", "Café Góc Phố"},
                                               {"owner_name", "Trần Lan"},
                                               {"email", "lan@gocpho.vn"},
                                               {"phone", "0901 234 567"},
                                               {"address", ""},
                                               {"city", "Đà Nẵng"},
                                               {"app_version", "1.0.0"},
                                               {"installed_at", now},
                                               {"last_seen_at", now}}));
        QCOMPARE(f.mails.size(), 1);
        QCOMPARE(f.mails[0].shopName, QString("Café Góc Phố"));
        QCOMPARE(f.mails[0].email, QString("Lan@GocPho.VN"));
        QCOMPARE(f.mails[0].ownerName, QString("Trần Lan"));
        QVERIFY(f.screen->isDone());
        QCOMPARE(f.screen->currentPage(), 2);
        QVERIFY(!f.screen->bottomBar()->isVisible());
    }

    // The line about the welcome mail stands only when a mail really went.
    void successPageMentionsTheMailOnlyWhenSent_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("mail sent") << "lan@gocpho.vn" << true << QStringList{kHeading, kWelcome, kReady};
        QTest::newRow("mail not sent") << "lan@gocpho.vn" << false << QStringList{kHeading, kReady};
        // The mailer would answer true here, but without an address it isn't called at all, so the
        // welcome line stays away.
        QTest::newRow("no e-mail given") << "" << true << QStringList{kHeading, kReady};
    }
    void successPageMentionsTheMailOnlyWhenSent() {
        QFETCH(QString, email);
        QFETCH(bool, answer);
        QFETCH(QStringList, texts);
        Fixture f;
        f.mailAnswer = answer;
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", email, "Huế");
        QVERIFY(press(f.screen->mainButton()));
        // An attempt is counted even if it fails: the row "mail not sent" also expects one call.
        QCOMPARE(f.mails.size(), email.isEmpty() ? 0 : 1);
        f.env.clock->advance(1500ms);
        QCOMPARE(f.screen->successTexts(), texts);
        QVERIFY(!saveScreen(&f.nav, answer && !email.isEmpty() ? "onboarding_success_mail_sent" : "onboarding_success")
                     .isEmpty());
    }

    // Replaces the fixture's recording mailer with the call to BrevoService. The missing welcome
    // line shows that the service didn't report success, and the request count shows that nothing
    // but the registration reached the fake back end.
    void theRealMailServiceSendsNothing() {
        Fixture f;
        f.screen->setWelcomeMailer([](QString shop, QString email, QString owner) {
            return BrevoService::sendWelcomeEmail(shop, email, owner);
        });
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", "lan@gocpho.vn", "");
        QVERIFY(press(f.screen->mainButton()));
        QCOMPARE(f.screen->successTexts(), QStringList({kHeading, kReady}));
        QCOMPARE(f.env.backend->requests.size(), 1);  // the registration, nothing else
    }

    // The e-mail is optional: shop_email is stored as an empty string, recovery_email isn't
    // written at all, and the flow still reaches the success page.
    void emptyEmailRegistersWithoutRecovery() {
        Fixture f;
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", "", "");
        QVERIFY(press(f.screen->mainButton()));
        QVERIFY(!f.prefs->containsKey("recovery_email"));
        QCOMPARE(f.prefs->getString("shop_email"), QString(""));
        QCOMPARE(bodyOf(f.registrations()[0]).value("email").toString(), QString(""));
        QCOMPARE(f.mails.size(), 0);
        QCOMPARE(f.screen->currentPage(), 2);
    }

    // The registration is best effort. In one row the server answers 500, so one request is seen;
    // in the other the client is reset beforehand, so none can be. The user gets to the success
    // page both ways.
    void failedRegistrationStillSucceeds_data() {
        QTest::addColumn<bool>("withClient");
        QTest::newRow("back end refuses") << true;
        QTest::newRow("no back-end client") << false;
    }
    void failedRegistrationStillSucceeds() {
        QFETCH(bool, withClient);
        Fixture f;
        // Takes the place of the 201 that the fixture set up for the same address.
        if (withClient) f.env.backend->onJson(kRegistrations, 500, QJsonObject{{"message", "boom"}});
        else f.env.services->supabase().resetForTests();
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", "", "");
        QVERIFY(press(f.screen->mainButton()));
        QCOMPARE(f.registrations().size(), withClient ? 1 : 0);
        QVERIFY(f.screen->isDone());
        QCOMPARE(f.screen->currentPage(), 2);
    }

    // Unlike a failed registration, a failed save stops the submission: nothing is sent, and the
    // form stays with its text and an enabled button so that the user can try again.
    void failedSaveKeepsTheForm() {
        Fixture f;
        f.prefs->setFailWrites(true);
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", "", "");
        QVERIFY(press(f.screen->mainButton()));
        QCOMPARE(snackText(&f.nav), QString("Có lỗi, vui lòng thử lại"));
        QCOMPARE(SnackBar::current(&f.nav)->duration(), std::chrono::milliseconds(4000));
        QCOMPARE(f.screen->currentPage(), 1);
        QVERIFY(!f.screen->isSubmitting());
        QVERIFY(f.screen->mainButton()->isEnabled());
        QCOMPARE(f.screen->shopNameField()->text(), QString("Góc Phố"));
        QCOMPARE(f.registrations().size(), 0);
    }

    // Holding the reply freezes the screen in the middle of its submission, so the loading state
    // can be examined. It has to be set up before the press, or the request would be answered at
    // once.
    void mainButtonWaitsForTheRegistration() {
        Fixture f;
        auto held = f.env.backend->hold(kRegistrations);
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", "", "");
        QVERIFY(press(f.screen->mainButton()));
        QVERIFY(f.screen->isSubmitting());
        QVERIFY(f.screen->mainButton()->isLoading());
        QVERIFY(!f.screen->mainButton()->isEnabled());
        QVERIFY(!saveScreen(&f.nav, "onboarding_submitting").isEmpty());
        // A second press on the disabled button must not start another registration; the counts
        // below stay at 1.
        QVERIFY(press(f.screen->mainButton()));
        QCOMPARE(held->waiting(), 1);
        QCOMPARE(f.registrations().size(), 1);
        held->release(jsonResponse(201, QJsonValue::Null));
        // Lets the waiting submission resume and finish now that its reply has arrived.
        Window::settle();
        QVERIFY(f.screen->isDone());
    }

    // Skipping stores none of the shop's data, but sets the flag that marks onboarding as
    // complete. The route list holds "/auth" alone, so sign-in replaces the onboarding page and
    // there is nothing to go back to.
    void skipWritesOnlyTheFlagAndSignsIn() {
        Fixture f;
        QVERIFY(press(f.screen->skipButton()));
        QCOMPARE(f.prefs->written, QStringList({"onboarding_complete"}));
        QCOMPARE(f.nav.routeNames(), QStringList({"/auth"}));
        QCOMPARE(f.registrations().size(), 0);
    }

    void enterAppOpensSignIn() {
        Fixture f;
        f.toForm();
        f.fill("Góc Phố", "Lan", "0901234567", "", "");
        QVERIFY(press(f.screen->mainButton()));
        // Gives the success page time to come in before its button is pressed.
        f.env.clock->advance(1500ms);
        QVERIFY(press(f.screen->enterButton()));
        QCOMPARE(f.nav.routeNames(), QStringList({"/auth"}));
    }
};

QTEST_MAIN(TestOnboardingScreen)
#include "test_onboarding_screen.moc"
