// The account flows of the application against the real local back end: registration, sign-in,
// store creation with its defaults, a restart that restores the session, joining the store from
// a second account by its code, and sign-out.
#include <QtTest>

#include "core/repositories/app_settings_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_service.h"
#include "core/services/user_auth_service.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// Plays one continuous story on two simulated installations that share a back end, checking after
// each step both what the service returned and what the device keeps in preferences, credentials
// and request headers. The slots depend on one another: each starts from the account, store and
// tokens its predecessors left, and ids and codes pass on through the members of the test class.
// STEP_AFTER names the step a slot builds on, so a slot can't be moved or dropped without looking
// at those behind it. The owner's device carries the story up to the second store, then it is
// stopped and the staff device takes over.
const QString kPassword = QStringLiteral("matkhau123");
// As a person types it. Registration must return the form below: without blank and hyphen this is
// 0987111222, and the leading 0 gives way to +84, which makes +84987111222.
const QString kOwnerPhoneTyped = QStringLiteral("0987 111-222");
const QString kOwnerPhone = QStringLiteral("+84987111222");
// Brackets and blanks in another layout, and different last digits from the owner's, so this
// registration doesn't run into the taken phone.
const QString kStaffPhoneTyped = QStringLiteral("(0987) 111 333");

// The preference keys that must be gone after sign-out, the legacy names included.
// signOutClearsTheDevice walks this list, so a new session key that isn't added here could stay on
// the device unnoticed.
const QStringList kSessionKeys{session_keys::userId,        session_keys::userPhone,     session_keys::userName,
                               session_keys::storeId,       session_keys::storeName,     session_keys::storeCode,
                               session_keys::role,          session_keys::isOwner,       session_keys::legacyStoreId,
                               session_keys::legacyStoreName, session_keys::legacyStoreCode, session_keys::legacyRole};

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. That order is the story, so a new slot belongs where its state exists.
class TestE2eAccounts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registerAnAccount();
    void signInWithoutAStore();
    void registrationWithATakenPhoneIsRefused();
    void restartWithoutAStoreKeepsTheOnboardingToken();
    void createStoreSeedsItsDefaults();
    void signInWithOneStore();
    void restartRestoresTheSession_data();
    void restartRestoresTheSession();
    void switchToASecondStore();
    void joinTheStoreByCodeFromASecondAccount();
    void signOutClearsTheDevice();

private:
    // The devices are built from this back end, so it has to outlive them. It is declared first,
    // which makes it the last to go when members are destroyed in reverse.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_owner;
    std::unique_ptr<AppDevice> m_staff;
    // These four stay empty until the slot that obtains them succeeds. Later slots check for that
    // first and stop with a "needs ..." message instead of failing on some unrelated comparison.
    QString m_ownerId;
    QString m_storeId;
    QString m_storeCode;
    QString m_staffId;
    StepChain m_steps{this};
};

// A failed QVERIFY2 returns from the slot, so no device is created on a back end that isn't ready.
// Only the owner's device starts here; the staff device is started by the join step.
void TestE2eAccounts::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_logger = std::make_unique<ScopedLogger>();
    m_owner = std::make_unique<AppDevice>(*m_backend);
    m_staff = std::make_unique<AppDevice>(*m_backend);
    m_owner->start();
}

// Takes things down in the reverse order of their creation, devices before the back end they talk
// to. Resetting an empty pointer does nothing, so this also works after a start that failed half
// way.
void TestE2eAccounts::cleanupTestCase() {
    m_staff.reset();
    m_owner.reset();
    m_logger.reset();
    m_backend.reset();
}

// Registration alone signs the device in: the account is saved and an onboarding token is active,
// though there is no store.
void TestE2eAccounts::registerAnAccount() {
    FIRST_STEP(m_steps);
    // The name is sent with a blank on either side and must come back as "Chủ Lan", the phone in
    // its international form.
    E2E_AWAIT(registered, m_owner->auth().registerAccount(QStringLiteral(" Chủ Lan "), kPassword, kOwnerPhoneTyped));
    const AuthResult result = *registered->value;
    QVERIFY2(result.success, qPrintable(result.message.value_or(QString())));
    QVERIFY(result.stores.isEmpty());
    QCOMPARE(result.phone, std::optional<QString>(kOwnerPhone));
    QCOMPARE(result.displayName, std::optional<QString>(QStringLiteral("Chủ Lan")));
    m_ownerId = result.userId.value_or(QString());
    QVERIFY(!m_ownerId.isEmpty());

    QCOMPARE(m_owner->prefs->getString(session_keys::userId), std::optional<QString>(m_ownerId));
    QCOMPARE(m_owner->prefs->getString(session_keys::userPhone), std::optional<QString>(kOwnerPhone));
    // No store key at all, rather than an empty one: later steps use the key's absence as the sign
    // that no store is chosen.
    QVERIFY(!m_owner->prefs->containsKey(session_keys::storeId));
    QVERIFY(m_owner->jwt().activeOnboardingJwtFor(m_ownerId));
}

void TestE2eAccounts::signInWithoutAStore() {
    STEP_AFTER(m_steps, registerAnAccount);
    QVERIFY2(!m_ownerId.isEmpty(), "needs the account");
    // The same phone in its typed form has to find the account that registration saved under the
    // normalised one.
    E2E_AWAIT(login, m_owner->auth().login(kOwnerPhoneTyped, kPassword));
    const AuthResult result = *login->value;
    QVERIFY2(result.success, qPrintable(result.message.value_or(QString())));
    QCOMPARE(result.userId, std::optional<QString>(m_ownerId));
    QVERIFY(result.stores.isEmpty());
    QVERIFY(!result.selectedStore);
    // No store yet: an onboarding token of this account is what the client carries.
    const auto onboarding = m_owner->jwt().activeOnboardingJwtFor(m_ownerId);
    QVERIFY(onboarding);
    QCOMPARE(m_owner->client().restHeader("Authorization"), QStringLiteral("Bearer ") + *onboarding);
    // The stored copy equals the active one. The restart step reads this copy back, so a token
    // held only in memory would make that step fail.
    QCOMPARE(m_owner->stored(kOnboardingKey), onboarding);
}

void TestE2eAccounts::registrationWithATakenPhoneIsRefused() {
    STEP_AFTER(m_steps, signInWithoutAStore);
    QVERIFY2(!m_ownerId.isEmpty(), "needs the account");
    // Uses the normalised number while the first registration used the typed one. The refusal
    // therefore also shows that both spellings count as the same phone.
    E2E_AWAIT(again, m_owner->auth().registerAccount(QStringLiteral("Người khác"), kPassword, kOwnerPhone));
    QVERIFY(!again->value->success);
    QCOMPARE(again->value->errorCode, std::optional<QString>(QStringLiteral("PHONE_ALREADY_EXISTS")));
    // The error code is for the program; the message is what a person would read, so it must not
    // be empty either.
    QVERIFY(!again->value->message.value_or(QString()).isEmpty());
    // The saved account is the first one still.
    QCOMPARE(m_owner->prefs->getString(session_keys::userId), std::optional<QString>(m_ownerId));
}

void TestE2eAccounts::restartWithoutAStoreKeepsTheOnboardingToken() {
    STEP_AFTER(m_steps, registrationWithATakenPhoneIsRefused);
    QVERIFY2(!m_ownerId.isEmpty(), "needs the account");
    // Taken before the stop, since the checks after the restart compare against exactly this
    // token.
    const auto onboarding = m_owner->stored(kOnboardingKey);
    QVERIFY(onboarding);
    m_owner->stop();
    m_owner->start();
    // Right after the start nothing is active yet. This proves that the token found further down
    // was brought back by restoreSessionOnStartup and wasn't simply still in memory.
    QVERIFY(!m_owner->jwt().activeOnboardingJwtFor(m_ownerId));

    E2E_AWAIT(restored, m_owner->auth().restoreSessionOnStartup());
    QVERIFY(*restored->value);
    E2E_AWAIT(session, m_owner->auth().getCurrentSession());
    // The awaited value is itself an optional: the first dereference gives the optional session,
    // and the arrow below reaches into the session. This check has to come before it.
    QVERIFY(*session->value);
    QCOMPARE((*session->value)->userId, m_ownerId);
    QVERIFY(!(*session->value)->hasStore());
    // The same token as before the restart, not a new one: restoring reads the saved token and
    // needs no password.
    QCOMPARE(m_owner->jwt().activeOnboardingJwtFor(m_ownerId), onboarding);
    QCOMPARE(m_owner->client().restHeader("Authorization"), QStringLiteral("Bearer ") + *onboarding);
}

void TestE2eAccounts::createStoreSeedsItsDefaults() {
    STEP_AFTER(m_steps, restartWithoutAStoreKeepsTheOnboardingToken);
    QVERIFY2(!m_ownerId.isEmpty(), "needs the account");
    E2E_AWAIT(created, m_owner->auth().createStore(QStringLiteral("Quán Lan"), m_ownerId));
    const CreateStoreResult result = *created->value;
    QVERIFY2(result.success, qPrintable(result.message.value_or(QString())));
    // Kept in the members because nearly all later slots work with this store; the code is what
    // the second account types to join.
    m_storeId = result.storeId.value_or(QString());
    m_storeCode = result.storeCode.value_or(QString());
    QVERIFY(!m_storeId.isEmpty());
    QVERIFY2(isStoreCode(m_storeCode), qPrintable(m_storeCode));
    QVERIFY(result.membership);
    QCOMPARE(result.membership->role, QStringLiteral("owner"));
    QVERIFY(result.membership->isOwner);
    QCOMPARE(result.membership->storeName, QStringLiteral("Quán Lan"));

    // The device now works in the new store with its store token.
    QCOMPARE(m_owner->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
    QCOMPARE(m_owner->prefs->getString(session_keys::storeCode), std::optional<QString>(m_storeCode));
    QCOMPARE(m_owner->prefs->getString(session_keys::role), std::optional<QString>(QStringLiteral("owner")));
    QCOMPARE(m_owner->prefs->getBool(session_keys::isOwner), std::optional<bool>(true));
    // The token must be valid for this very store. An onboarding token or one of another store
    // wouldn't do.
    QVERIFY(PosJwtAuthService::isTokenValid(m_owner->currentJwt().value_or(QString()), m_storeId));
    // Memory and credential storage have to agree, otherwise a restart would bring back a
    // different token than the one in use.
    QCOMPARE(m_owner->stored(kPosJwtKey), m_owner->currentJwt());
    QVERIFY(m_owner->stored(kRefreshKey).value_or(QString()).startsWith(QLatin1String("mvr_")));
    // The onboarding token is used up by the switch to a store token. The second store's creation
    // depends on this: without such a token the device stays in its current store.
    QVERIFY(!m_owner->stored(kOnboardingKey));

    // The defaults, once each: the back end seeded them and the device's own seeding changed nothing.
    SupabaseClient &db = m_owner->client();
    // Read with the device's own client, so the rows also pass the server's rules for this store
    // token. Comparing the whole ordered list catches a missing role, a wrong order and a doubled
    // one: seeding twice would give six names.
    E2E_AWAIT(roles, db.from(QStringLiteral("store_roles"))
                         .select(QStringLiteral("name,modules"))
                         .eq(QStringLiteral("store_id"), m_storeId)
                         .order(QStringLiteral("sort_order"), true)
                         .execute());
    QCOMPARE(columnOf(rowsOf(roles->value->data), QStringLiteral("name")),
             (QStringList{QStringLiteral("Thu ngân"), QStringLiteral("Nhân viên"), QStringLiteral("Bếp")}));
    E2E_AWAIT(categories, db.from(QStringLiteral("finance_categories"))
                              .select(QStringLiteral("name"))
                              .eq(QStringLiteral("store_id"), m_storeId)
                              .execute());
    // A plain count is enough to notice double seeding, which would give 16.
    QCOMPARE(rowsOf(categories->value->data).size(), 8);

    // The store id is given explicitly here; the restart step leaves it out to test that the
    // settings find the store by themselves.
    const AppSettingsRepository settings(m_owner->services(), m_storeId);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("loyalty_rate"), QStringLiteral("10000")},
        {QStringLiteral("receipt_enabled"), QStringLiteral("false")},
        {QStringLiteral("tax_rate"), QStringLiteral("0")},
        {QStringLiteral("module_config_v2"), QStringLiteral("[\"pos\",\"report\",\"finance\",\"kho\"]")}};
    // Settings are stored as text, so the expected values are strings even for numbers and
    // switches. The loyalty rate is read again as the number 10000 after the restart.
    for (const auto &[key, value] : expected) {
        E2E_AWAIT(read, settings.get(key));
        QCOMPARE(*read->value, std::optional<QString>(value));
    }

    // The session of the shell.
    E2E_AWAIT(session, m_owner->auth().getCurrentSession());
    QVERIFY(*session->value);
    // The first dereference opens the optional, the second takes the session out of it, which is
    // why the check above is needed. The request header for the store is then checked on the
    // client itself.
    m_owner->container().notifier(sessionProvider).setSession(**session->value);
    QVERIFY(m_owner->container().read(hasStoreProvider));
    QCOMPARE(m_owner->client().restHeader("x-store-id"), m_storeId);
}

void TestE2eAccounts::signInWithOneStore() {
    STEP_AFTER(m_steps, createStoreSeedsItsDefaults);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    // The token from the store's creation, kept to show that signing in fetches a new one.
    const auto before = m_owner->stored(kPosJwtKey);
    E2E_AWAIT(login, m_owner->auth().login(kOwnerPhone, kPassword));
    const AuthResult result = *login->value;
    QVERIFY2(result.success, qPrintable(result.message.value_or(QString())));
    // With exactly one store the sign-in selects it by itself. With two it selects none, as the
    // second-store step shows.
    QCOMPARE(result.stores.size(), 1);
    QVERIFY(result.selectedStore);
    QCOMPARE(result.selectedStore->storeId, m_storeId);
    QCOMPARE(result.selectedStore->storeCode, m_storeCode);
    QVERIFY(result.selectedStore->isOwner);
    // A fresh store token of that store, applied.
    const auto after = m_owner->stored(kPosJwtKey);
    // The first half guards the dereference in the next line; the second fails if the old token
    // was merely kept.
    QVERIFY(after && after != before);
    QVERIFY(PosJwtAuthService::isTokenValid(*after, m_storeId));
    QCOMPARE(m_owner->currentJwt(), after);
    QCOMPARE(m_owner->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
}

// Qt Test runs the slot below once per row, in this order and without a new initTestCase. The
// expired row therefore starts from the session that the valid row restored.
void TestE2eAccounts::restartRestoresTheSession_data() {
    QTest::addColumn<bool>("expired");
    QTest::newRow("saved token valid") << false;
    // Closed overnight: the saved token ran out; the refresh token renews it.
    QTest::newRow("saved token expired") << true;
}

void TestE2eAccounts::restartRestoresTheSession() {
    STEP_AFTER(m_steps, signInWithOneStore);
    QFETCH(bool, expired);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    // Read anew for each row. In the expired row this stays the valid token from before the
    // overwrite, which the comparison after the restart relies on.
    auto storedJwt = m_owner->stored(kPosJwtKey);
    QVERIFY(storedJwt);
    const auto refreshBefore = m_owner->stored(kRefreshKey);
    if (expired) {
        // The claims are the middle of the token's three parts, separated by dots and written in
        // base64url. Everything but the two times is kept, so the rewritten token still names the
        // same person and store.
        QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(storedJwt->section(u'.', 1, 1).toLatin1(),
                                                                            QByteArray::Base64UrlEncoding))
                                 .object();
        const qint64 now = Clock::now().toSecsSinceEpoch();
        // Issued 13 hours ago and ended one hour ago, a life of 12 hours. With now at 1,000,000
        // the claims become 953,200 and 996,400.
        claims.insert(QStringLiteral("iat"), now - 13 * 3600);
        claims.insert(QStringLiteral("exp"), now - 3600);
        // Signed again by the back end, so the expiry is the only thing wrong with it. Only the
        // saved copy changes; the restart makes the application read it.
        E2E_AWAIT(written, m_owner->credentials->write(kPosJwtKey, m_backend->signToken(claims)));
    }

    m_owner->stop();
    m_owner->start();
    // The fresh process state: no store token, requests under the anonymous key and no session.
    // Without these checks the restore below could pass on leftovers.
    QVERIFY(!m_owner->currentJwt());
    QCOMPARE(m_owner->client().restHeader("Authorization"), QStringLiteral("Bearer ") + m_backend->anonKey());
    QVERIFY(!m_owner->container().read(sessionProvider));

    E2E_AWAIT(restored, m_owner->auth().restoreSessionOnStartup());
    QVERIFY(*restored->value);
    E2E_AWAIT(session, m_owner->auth().getCurrentSession());
    // Copied out of the task, since the session is compared field by field here and handed to the
    // provider at the end.
    const std::optional<SessionData> s = *session->value;
    QVERIFY(s);
    QCOMPARE(s->userId, m_ownerId);
    QCOMPARE(s->phone, kOwnerPhone);
    QCOMPARE(s->displayName, QStringLiteral("Chủ Lan"));
    QCOMPARE(s->storeId, std::optional<QString>(m_storeId));
    QCOMPARE(s->storeName, std::optional<QString>(QStringLiteral("Quán Lan")));
    QCOMPARE(s->storeCode, std::optional<QString>(m_storeCode));
    QCOMPARE(s->role, QStringLiteral("owner"));
    QVERIFY(s->isOwner);

    // A valid token is carried, the saved one or its renewal; the server answers under it.
    if (expired) {
        // storedJwt is the token from before the overwrite, so this alone wouldn't notice that the
        // expired one was kept. The isTokenValid check below does.
        QVERIFY(m_owner->currentJwt() != storedJwt);
        // The refresh token changes with the renewal as well, so the device must save the new one
        // each time.
        QVERIFY(m_owner->stored(kRefreshKey) != refreshBefore);
        // Read again so that the checks below hold for both rows: the saved token in one, the
        // renewed token in the other.
        storedJwt = m_owner->stored(kPosJwtKey);
    }
    QVERIFY(PosJwtAuthService::isTokenValid(storedJwt.value_or(QString()), m_storeId));
    QCOMPARE(m_owner->currentJwt(), storedJwt);
    QCOMPARE(m_owner->client().restHeader("Authorization"), QStringLiteral("Bearer ") + *storedJwt);
    // Asks the server, which no local token check can replace: the restored token has to be
    // accepted there too.
    E2E_AWAIT(check, m_owner->auth().validateActiveMembership(m_storeId, m_ownerId));
    QCOMPARE(*check->value, (MembershipCheck{true, false}));
    // Without an explicit store the settings follow the restored session.
    E2E_AWAIT(rate, AppSettingsRepository(m_owner->services()).loyaltyRate());
    QCOMPARE(*rate->value, 10000.0);

    // The restart left the provider without a session, so it is set again, and the next slot
    // starts with a store in the shell.
    m_owner->container().notifier(sessionProvider).setSession(*s);
    QVERIFY(m_owner->container().read(hasStoreProvider));
}

void TestE2eAccounts::switchToASecondStore() {
    // Names signInWithOneStore, not the data-driven restart slot that runs in between. The device
    // nevertheless carries the tokens which that slot left.
    STEP_AFTER(m_steps, signInWithOneStore);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    // The reference for "the device stays where it is": compared after the creation and again
    // after the refused switch.
    const auto jwtBefore = m_owner->currentJwt();
    QVERIFY(PosJwtAuthService::isTokenValid(jwtBefore.value_or(QString()), m_storeId));

    // Created from a store session: no onboarding token, so the device stays where it is.
    E2E_AWAIT(created, m_owner->auth().createStore(QStringLiteral("Quán Lan 2"), m_ownerId));
    const CreateStoreResult result = *created->value;
    // success is false although the store exists, because the device didn't move into it. A caller
    // has to look at membership to know that a store was created.
    QVERIFY(!result.success);
    QCOMPARE(result.message, std::optional<QString>(QStringLiteral("Đã tạo quán. Nhập mật khẩu để chuyển sang quán mới.")));
    QVERIFY(result.membership);
    // A copy, because both selectStore calls below are given this membership.
    const StoreMembership second = *result.membership;
    QVERIFY(!second.storeId.isEmpty() && second.storeId != m_storeId);
    QVERIFY(second.isOwner);
    QCOMPARE(m_owner->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
    QCOMPARE(m_owner->currentJwt(), jwtBefore);

    // A wrong password: everything of the first store is back, its refresh token included.
    const auto refreshBefore = m_owner->stored(kRefreshKey);
    QVERIFY(refreshBefore);
    E2E_AWAIT(refused, m_owner->auth().selectStore(second, QStringLiteral("sai-mat-khau")));
    QVERIFY(!*refused->value);
    QCOMPARE(m_owner->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
    QCOMPARE(m_owner->prefs->getString(session_keys::role), std::optional<QString>(QStringLiteral("owner")));
    // Active token, saved token and refresh token are compared one by one, as a switch that is
    // taken back only in part would leave them disagreeing.
    QCOMPARE(m_owner->currentJwt(), jwtBefore);
    QCOMPARE(m_owner->stored(kPosJwtKey), jwtBefore);
    QCOMPARE(m_owner->stored(kRefreshKey), refreshBefore);
    const PosJwtAuthService jwt = m_owner->jwt();
    // The string being back isn't enough: a renewal shows that the server still accepts it. The
    // tokens may change here, so jwtBefore and refreshBefore aren't used after this point.
    E2E_AWAIT(renewed, jwt.refreshPosJwt(m_storeId));
    // Comparing the names makes a failure print the outcome in words.
    QCOMPARE(posRefreshOutcomeName(*renewed->value), posRefreshOutcomeName(PosRefreshOutcome::refreshed));

    // The right password switches.
    E2E_AWAIT(switched, m_owner->auth().selectStore(second, kPassword));
    QVERIFY(*switched->value);
    QCOMPARE(m_owner->prefs->getString(session_keys::storeId), std::optional<QString>(second.storeId));
    QCOMPARE(m_owner->prefs->getString(session_keys::storeName), std::optional<QString>(QStringLiteral("Quán Lan 2")));
    // Checked against the second store's id; a token still made out for the first store would
    // fail.
    QVERIFY(PosJwtAuthService::isTokenValid(m_owner->currentJwt().value_or(QString()), second.storeId));
    // Every way of creating a store seeds it.
    E2E_AWAIT(roles, m_owner->client()
                         .from(QStringLiteral("store_roles"))
                         .select(QStringLiteral("name"))
                         .eq(QStringLiteral("store_id"), second.storeId)
                         .order(QStringLiteral("sort_order"), true)
                         .execute());
    QCOMPARE(columnOf(rowsOf(roles->value->data), QStringLiteral("name")),
             (QStringList{QStringLiteral("Thu ngân"), QStringLiteral("Nhân viên"), QStringLiteral("Bếp")}));
    // Counts the server's memberships: the first store and this one, so neither the refused switch
    // nor the repeated sign-in made another.
    E2E_AWAIT(stores, m_owner->auth().getUserStores(m_ownerId));
    QCOMPARE(stores->value->size(), 2);

    // Signing in with two stores lists both and leaves the choice to the store picker.
    E2E_AWAIT(login, m_owner->auth().login(kOwnerPhoneTyped, kPassword));
    QVERIFY2(login->value->success, qPrintable(login->value->message.value_or(QString())));
    QCOMPARE(login->value->stores.size(), 2);
    QVERIFY(!login->value->selectedStore);
    QCOMPARE(m_owner->prefs->getString(session_keys::userId), std::optional<QString>(m_ownerId));
    // The device was working in the second store a moment ago, so the sign-in has to remove the
    // saved store and not just leave it unset.
    QVERIFY(!m_owner->prefs->containsKey(session_keys::storeId));
}

void TestE2eAccounts::joinTheStoreByCodeFromASecondAccount() {
    STEP_AFTER(m_steps, switchToASecondStore);
    QVERIFY2(!m_storeCode.isEmpty(), "needs the store");
    // The second account is on another installation.
    m_owner->stop();
    m_staff->start();

    E2E_AWAIT(registered, m_staff->auth().registerAccount(QStringLiteral("Minh"), kPassword, kStaffPhoneTyped));
    QVERIFY2(registered->value->success, qPrintable(registered->value->message.value_or(QString())));
    m_staffId = registered->value->userId.value_or(QString());
    QVERIFY(!m_staffId.isEmpty());

    // A code of no store: the server's refusal, nothing joined, the onboarding token kept.
    E2E_AWAIT(unknown, m_staff->auth().joinStoreByCode(m_storeCode == QLatin1String("MV-0000") ? QStringLiteral("MV-0001")
                                                                                             : QStringLiteral("MV-0000"),
                                                        m_staffId));
    QVERIFY(!unknown->value->success);
    QVERIFY(!unknown->value->message.value_or(QString()).isEmpty());
    QVERIFY(!m_staff->prefs->containsKey(session_keys::storeId));
    // Without it the second attempt below, made without signing in again, would have nothing to
    // join with.
    QVERIFY(m_staff->jwt().activeOnboardingJwtFor(m_staffId));

    // Typed in lower case with blanks around it.
    E2E_AWAIT(joined, m_staff->auth().joinStoreByCode(QStringLiteral("  ") + m_storeCode.toLower() + QStringLiteral(" "),
                                                       m_staffId));
    const CreateStoreResult result = *joined->value;
    QVERIFY2(result.success, qPrintable(result.message.value_or(QString())));
    QCOMPARE(result.storeId, std::optional<QString>(m_storeId));
    QVERIFY(result.membership);
    QCOMPARE(result.membership->role, QStringLiteral("waiter"));
    QVERIFY(!result.membership->isOwner);
    QCOMPARE(result.membership->storeName, QStringLiteral("Quán Lan"));
    QCOMPARE(result.membership->storeCode, m_storeCode);

    QCOMPARE(m_staff->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
    QCOMPARE(m_staff->prefs->getString(session_keys::role), std::optional<QString>(QStringLiteral("waiter")));
    QCOMPARE(m_staff->prefs->getBool(session_keys::isOwner), std::optional<bool>(false));
    QVERIFY(PosJwtAuthService::isTokenValid(m_staff->currentJwt().value_or(QString()), m_storeId));
    // Valid for the store isn't enough: the token's subject must be the second account, or its
    // requests would run in someone else's name.
    QCOMPARE(PosJwtAuthService::readTokenSubject(m_staff->currentJwt().value_or(QString())),
             std::optional<QString>(m_staffId));

    // The membership as the server holds it.
    E2E_AWAIT(member, m_staff->client()
                          .from(QStringLiteral("store_members"))
                          .select(QStringLiteral("role,is_owner"))
                          .eq(QStringLiteral("store_id"), m_storeId)
                          .eq(QStringLiteral("user_id"), m_staffId)
                          .execute());
    const QJsonArray rows = rowsOf(member->value->data);
    // Exactly one row: the failed attempt left none and the successful one didn't add a second.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toObject().value("role").toString(), QStringLiteral("waiter"));
    // The default is true, so a missing or non-boolean value fails the comparison and can't pass
    // as "not the owner".
    QCOMPARE(rows.at(0).toObject().value("is_owner").toBool(true), false);
    E2E_AWAIT(check, m_staff->auth().validateActiveMembership(m_storeId, m_staffId));
    QCOMPARE(*check->value, (MembershipCheck{true, false}));
    // The owner's installation is untouched.
    QCOMPARE(m_owner->prefs->getString(session_keys::userId), std::optional<QString>(m_ownerId));
}

void TestE2eAccounts::signOutClearsTheDevice() {
    STEP_AFTER(m_steps, joinTheStoreByCodeFromASecondAccount);
    QVERIFY2(!m_staffId.isEmpty(), "needs the second account");
    E2E_AWAIT(session, m_staff->auth().getCurrentSession());
    QVERIFY(*session->value);
    // The same notifier is used before and after the sign-out, so the reference relies on the
    // device staying started for the whole slot.
    SessionNotifier &notifier = m_staff->container().notifier(sessionProvider);
    notifier.setSession(**session->value);
    // A member who is not the owner listens for changes of the membership.
    QVERIFY(notifier.staffSync());
    // The subscription is set up in the background, hence the wait. Without it the sign-out could
    // run before there was a listener to remove.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.staffSync()->isListening(), kRealtimeTimeoutMs);
    // Kept outside the device because the sign-out erases it; the last check of this slot offers
    // it to the server again.
    const QString refresh = m_staff->stored(kRefreshKey).value_or(QString());
    QVERIFY(refresh.startsWith(QLatin1String("mvr_")));
    // A line of the store's log, still waiting for its upload.
    const QString line = QStringLiteral("Kết thúc ca của Minh");
    AppLogger::info(QStringLiteral("staff"), line);
    // The starting condition for the upload check: the line has to be waiting now, or its absence
    // later would say nothing about the sign-out.
    QVERIFY(AppLogger::queueLength() > 0);

    E2E_AWAIT(cleared, notifier.clear());

    // Sign-out sent the waiting log lines first, under the store token.
    for (const QJsonValue &queued : AppLogger::queueSnapshot())
        QVERIFY(queued.toObject().value("message").toString() != line);
    QVERIFY(!AppLogger::storeId());
    // Goes to the database directly, because the signed-out device no longer has a token to read
    // the log with.
    PgSession db(m_backend->conninfo());
    const PgResult logged = db.exec(QStringLiteral("SELECT staff_name FROM app_logs WHERE store_id = $1 AND message = $2"),
                                    {m_storeId, line});
    QVERIFY2(logged.ok, qPrintable(logged.error));
    // One row means that the line arrived and wasn't sent twice. The name beside it is the one the
    // account registered with.
    QCOMPARE(logged.rows.size(), 1);
    QCOMPARE(logged.rows.at(0).toObject().value("staff_name").toString(), QStringLiteral("Minh"));

    QVERIFY(!m_staff->container().read(sessionProvider));
    QVERIFY(!notifier.staffSync());
    // The key is the failure message, so a leftover names itself.
    for (const QString &key : kSessionKeys) QVERIFY2(!m_staff->prefs->containsKey(key), qPrintable(key));
    for (const QString &key : {kPosJwtKey, kRefreshKey, kOnboardingKey}) QVERIFY2(!m_staff->stored(key), qPrintable(key));
    QVERIFY(!m_staff->currentJwt());
    QCOMPARE(m_staff->client().restHeader("Authorization"), QStringLiteral("Bearer ") + m_backend->anonKey());
    // The realtime connection has its own token. Resetting only the REST header would leave it
    // running under the store's.
    QCOMPARE(m_staff->client().realtime().accessToken(), m_backend->anonKey());
    QVERIFY(m_staff->client().restHeader("x-store-id").isEmpty());
    QVERIFY(m_staff->client().restHeader("x-user-id").isEmpty());
    // No listener of the store outlives the sign-out.
    QTRY_VERIFY_WITH_TIMEOUT(m_staff->client().realtime().channels().isEmpty(), kRealtimeTimeoutMs);
    QVERIFY(!m_staff->client().realtime().isConnected());

    // Signed out, the device sees none of the store's data: refused, or no row.
    auto anonymous = startTask(m_staff->client()
                                   .from(QStringLiteral("app_settings"))
                                   .select()
                                   .eq(QStringLiteral("store_id"), m_storeId)
                                   .execute());
    QVERIFY(waitDone(anonymous, kTaskTimeoutMs));
    // Only a refusal by the data API counts. A timeout or a broken connection is a different error
    // and fails the test.
    if (anonymous->error) QVERIFY2(anonymous->failedWith<PostgrestException>(), qPrintable(anonymous->errorText()));
    else QCOMPARE(rowsOf(anonymous->value->data).size(), 0);
    // The server ended the refresh token too.
    const PosJwtAuthService jwt = m_staff->jwt();
    // The device has deleted its copy, so the old token is put back first. Otherwise the renewal
    // would have nothing to send and would say nothing about the server.
    E2E_AWAIT(putBack, jwt.storeRefreshToken(refresh));
    E2E_AWAIT(refreshed, jwt.refreshPosJwt(m_storeId));
    QCOMPARE(posRefreshOutcomeName(*refreshed->value), posRefreshOutcomeName(PosRefreshOutcome::rejected));
}

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included at its end.
MELVORA_BACKEND_TEST_MAIN(TestE2eAccounts)
#include "test_e2e_accounts.moc"
