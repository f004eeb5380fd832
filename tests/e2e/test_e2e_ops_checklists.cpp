// The checklist repository against the local back end with members' real tokens: today's rows
// made once whoever asks and however often, completions that survive a lost answer, the
// members' limits held by the server even when the client is bypassed, the preset packs, the
// handovers, the day report over more than one page, and the proof photos in the bucket.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "modules/ops/models/ops_presets.h"
#include "modules/ops/repository/ops_repository.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// A lower-case id without braces is the form PostgreSQL prints a uuid in, so an id made here can
// be compared as plain text with one read back, as the handover test does.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
// One path for each losing transport, so a lost answer for a log and one for a handover are armed
// apart from each other.
const QString kLogsPath = QStringLiteral("/supabase/rest/v1/ops_daily_logs");
const QString kHandoversPath = QStringLiteral("/supabase/rest/v1/ops_shift_handovers");

}  // namespace

class TestE2eOpsChecklists : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Both need the running proxy, so they are made in initTestCase after the shop has started,
    // and each serves one client of its own.
    std::shared_ptr<LosingTransport> m_losingLogs, m_losingHandovers;
    PgFixture::Account m_ownerAccount, m_cookAccount, m_cook2Account, m_ownerBAccount;
    PgFixture::Store m_store, m_storeB;
    QString m_kitchenRole;
    // m_cook and m_cookAgain are two sessions of the same account, which lets one person race
    // against themselves. m_cookLosing and m_cookHandover are that cook again, each on a transport
    // that can lose an answer.
    std::shared_ptr<SupabaseClient> m_owner, m_cook, m_cookAgain, m_cook2, m_ownerB, m_cookLosing, m_cookHandover;

    // Makes a repository that acts as whoever the client is signed in as. An empty storeId means
    // the main store, and "-" stands for no store chosen at all.
    OpsRepository repo(const std::shared_ptr<SupabaseClient> &client, const QString &storeId = {}) const {
        const QString store = storeId.isEmpty() ? m_store.id : storeId;
        // The lambda holds its own copy of the shared pointer, so the raw pointer it hands out
        // stays good for as long as the lambda does.
        return OpsRepository([client] { return client.get(); },
                             [store]() -> QCoro::Task<StoreInfo> {
                                 StoreInfo info;
                                 // For "-" the id keeps its default value, which is how
                                 // presetPacks reaches the "Chưa chọn quán" error.
                                 if (store != QLatin1String("-")) info.storeId = store;
                                 co_return info;
                             },
                             newId);
    }
    // The value comes back as JSON, and toString gives an empty string for anything but a JSON
    // string. A query for a number needs a ::text cast here, or should go through count.
    QString text(const QString &sql, const QVariantList &params = {}) const { return m_shop.db->exec(sql, params).scalar().toString(); }
    qint64 count(const QString &sql, const QVariantList &params = {}) const { return m_shop.db->exec(sql, params).scalar().toInteger(); }
    // Writes straight to the database, past the repository and its limits, so a test run as the
    // cook can have templates that the cook may not create. Without a role the parameter is NULL,
    // and the cast gives it its type.
    QString templateOf(const QString &title, const QVariant &role = QVariant()) const {
        return text("INSERT INTO ops_task_templates (store_id, title, store_role_id) VALUES ($1, $2, $3::uuid) RETURNING id::text",
                    {m_store.id, title, role});
    }
    // The client's view of a template that already has a row: the id is what ties the two
    // together. The title is a filler and need not match the stored one, since the tests that use
    // this count rows and do not read titles.
    OpsTaskTemplateModel model(const QString &id) const {
        OpsTaskTemplateModel t;
        t.id = id;
        t.storeId = m_store.id;
        t.title = QStringLiteral("Việc");
        return t;
    }
    // Seeded rows must fall on the local day, by the same key function the expected photo path
    // uses. A UTC date would differ from it for some hours of each day wherever local time is not
    // UTC.
    QString today() const { return opsDayKey(QDateTime::currentDateTime()); }
    // Logs go first because they name a template. Roles stay, so m_kitchenRole holds for the whole
    // run. Photos in the bucket and rows of the second store stay too, so a test that counts those
    // must look for exact names or ids.
    void clearStore() const {
        m_shop.db->exec("DELETE FROM ops_daily_logs WHERE store_id = $1", {m_store.id});
        m_shop.db->exec("DELETE FROM ops_task_templates WHERE store_id = $1", {m_store.id});
        m_shop.db->exec("DELETE FROM ops_shift_handovers WHERE store_id = $1", {m_store.id});
    }

private slots:
    // The display names tie the lists together: a store names its owner, a member names a store
    // and a person, and a client names the account and the store it works in. The pointers are
    // filled in by start, so nothing may read them before it returns.
    void initTestCase() {
        const QString failed = m_shop.start({.people = {{"Chủ Hoa", &m_ownerAccount},
                                                         {"Bếp Nam", &m_cookAccount},
                                                         {"Bếp Lan", &m_cook2Account},
                                                         {"Chủ B", &m_ownerBAccount}},
                                             .stores = {{"Chủ Hoa", "Quán A", &m_store}, {"Chủ B", "Quán B", &m_storeB}},
                                             .members = {{"Quán A", "Bếp Nam", "Bếp"}, {"Quán A", "Bếp Lan", "Bếp"}},
                                             .proxy = true,
                                             .clients = {{"Chủ Hoa", "Quán A", &m_owner},
                                                         {"Bếp Nam", "Quán A", &m_cook},
                                                         {"Bếp Nam", "Quán A", &m_cookAgain},
                                                         {"Bếp Lan", "Quán A", &m_cook2},
                                                         {"Chủ B", "Quán B", &m_ownerB}},
                                             .realtimeClients = true});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The role is in lower case on purpose, while the preset pack is called "Bếp": presetPacks
        // uses the difference to show that the match ignores letter case.
        m_kitchenRole = text("INSERT INTO store_roles (store_id, name, color) VALUES ($1, 'bếp', '#EF4444') RETURNING id::text",
                             {m_store.id});
        QVERIFY(!m_kitchenRole.isEmpty());
        m_losingLogs = std::make_shared<LosingTransport>(*m_shop.proxy, kLogsPath);
        m_losingHandovers = std::make_shared<LosingTransport>(*m_shop.proxy, kHandoversPath);
        m_cookLosing = m_shop.realtimeClientFor(m_cookAccount, m_store.id, m_losingLogs);
        m_cookHandover = m_shop.realtimeClientFor(m_cookAccount, m_store.id, m_losingHandovers);
        QVERIFY(m_cookLosing && m_cookHandover);
    }
    // The clients are let go while the back end is still running, and stop comes last.
    void cleanupTestCase() {
        m_owner.reset();
        m_cook.reset();
        m_cookAgain.reset();
        m_cook2.reset();
        m_ownerB.reset();
        m_cookLosing.reset();
        m_cookHandover.reset();
        m_shop.stop();
    }
    // Qt Test runs this before each test function, so the row counts below can be exact numbers
    // without regard to what the previous test left.
    void init() { clearStore(); }

    // The first template already has its row and the other two have none. A total of 3 then says
    // two things: the existing row was not doubled, and both missing ones were added.
    void ensureMakesOnlyTheMissingRows() {
        const QString a = templateOf("Lau bếp"), b = templateOf("Kiểm gas"), c = templateOf("Đổ rác");
        QVERIFY(m_shop.db->exec("INSERT INTO ops_daily_logs (store_id, template_id, log_date, staff_id, staff_name) "
                           "VALUES ($1, $2, $3::date, $4, 'Bếp Nam')", {m_store.id, a, today(), m_cookAccount.id}).ok);
        const OpsRepository cook = repo(m_cook);
        E2E_AWAIT(ensured, cook.ensureMyLogsToday(m_cookAccount.id, QStringLiteral("Bếp Nam"), {model(a), model(b), model(c)}));
        QCOMPARE(count("SELECT count(*) FROM ops_daily_logs WHERE store_id = $1 AND staff_id = $2", {m_store.id, m_cookAccount.id}), 3);
        // Leaving out the row seeded by hand, the two new ones share a single created_at, as rows
        // written by one insert do. Two separate requests would show two times.
        QCOMPARE(count("SELECT count(DISTINCT created_at) FROM ops_daily_logs WHERE store_id = $1 AND template_id <> $2",
                       {m_store.id, a}), 1);
        QCOMPARE(count("SELECT count(*) FROM ops_daily_logs WHERE store_id = $1 AND status = 'pending'", {m_store.id}), 3);

        // The count is read just before the call, so only the requests of this one call can move
        // it. It has to be the client that goes through the proxy, or the comparison would prove
        // nothing.
        const int before = m_shop.proxy->forwarded();
        const OpsRepository viaProxy = repo(m_cookLosing);
        E2E_AWAIT(nothing, viaProxy.ensureMyLogsToday(m_cookAccount.id, QStringLiteral("Bếp Nam"), {}));
        QCOMPARE(m_shop.proxy->forwarded(), before);  // no templates: not a single request
    }

    // Both tasks are started before either is waited for, so their requests can overlap. Two
    // sessions times two templates is four attempts at a row, and two rows must remain.
    void twoSessionsEnsuringAtOnceMakeOneRowEach() {
        const QList<OpsTaskTemplateModel> list{model(templateOf("Một")), model(templateOf("Hai"))};
        const OpsRepository one = repo(m_cook), two = repo(m_cookAgain);
        auto first = startTask(one.ensureMyLogsToday(m_cookAccount.id, QStringLiteral("Bếp Nam"), list));
        auto second = startTask(two.ensureMyLogsToday(m_cookAccount.id, QStringLiteral("Bếp Nam"), list));
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        // The session that finds the rows already there must end without an error as well: losing
        // the race is a normal outcome, not something to show the user.
        QVERIFY2(!first->error && !second->error, qPrintable(first->errorText() + second->errorText()));
        QCOMPARE(count("SELECT count(*) FROM ops_daily_logs WHERE store_id = $1", {m_store.id}), 2);
    }

    // The first completion reaches the server with a note, but its answer is dropped, so the app
    // believes it failed. The user then taps again without a note. That second call must not wipe
    // the stored note, yet it must move the completion time on.
    void aLostCompletionThenAPlainTapKeepsTheNote() {
        const QString t = templateOf("Lau bếp");
        const QString logId = newId();
        QVERIFY(m_shop.db->exec("INSERT INTO ops_daily_logs (id, store_id, template_id, log_date, staff_id, staff_name) "
                           "VALUES ($1, $2, $3, $4::date, $5, 'Bếp Nam')", {logId, m_store.id, t, today(), m_cookAccount.id}).ok);
        // Armed for one PATCH only and before the call is made; a write sent earlier would use it
        // up.
        m_losingLogs->loseNextWrite("PATCH");
        const OpsRepository losing = repo(m_cookLosing);
        // Where a failure is the expected result, the task is started and waited for by hand, so
        // that its error can be looked at afterwards.
        auto lost = startTask(losing.completeTask(logId, QStringLiteral("Bồn rửa bị tắc")));
        QVERIFY(waitDone(lost, kTaskTimeoutMs));
        QVERIFY(lost->error);  // the answer never came
        // Taken after the first completion has ended, so it marks the start of the second tap. The
        // query allows one second of slack for small clock differences: a tap at 10:00:05 accepts
        // a completed_at from 10:00:04 on.
        const QDateTime beforeTap = QDateTime::currentDateTimeUtc();
        const OpsRepository cook = repo(m_cook);
        E2E_AWAIT(tap, cook.completeTask(logId));
        const QJsonObject row = m_shop.db->exec("SELECT status, notes, (completed_at >= $2::timestamptz - interval '1 second') AS fresh "
                                           "FROM ops_daily_logs WHERE id = $1", {logId, beforeTap.toString(Qt::ISODateWithMs)})
                                    .rows.first().toObject();
        QCOMPARE(row.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(row.value("notes").toString(), QStringLiteral("Bồn rửa bị tắc"));
        QVERIFY(row.value("fresh").toBool());
        // Completing twice changes the one row and never adds another.
        QCOMPARE(count("SELECT count(*) FROM ops_daily_logs WHERE store_id = $1", {m_store.id}), 1);
    }

    // The client bypassed: straight requests with a member's token.
    void membersKeepToTheirOwnRows() {
        const QString t = templateOf("Lau bếp");
        const QString others = newId();
        QVERIFY(m_shop.db->exec("INSERT INTO ops_daily_logs (id, store_id, template_id, log_date, staff_id, staff_name) "
                           "VALUES ($1, $2, $3, $4::date, $5, 'Bếp Lan')", {others, m_store.id, t, today(), m_cook2Account.id}).ok);
        const OpsRepository cook = repo(m_cook);
        // Whether this call reports an error is left open on purpose. An update that row rules
        // filter down to no rows is not an error in PostgreSQL, so the row itself is the thing to
        // check.
        auto onOthers = startTask(cook.completeTask(others));
        QVERIFY(waitDone(onOthers, kTaskTimeoutMs));
        QCOMPARE(text("SELECT status FROM ops_daily_logs WHERE id = $1", {others}), QStringLiteral("pending"));

        // The id is new, so this is an attempt to create a template, not to edit one.
        OpsTaskTemplateModel mine = model(newId());
        auto templateWrite = startTask(cook.upsertTemplate(mine));
        QVERIFY(waitDone(templateWrite, kTaskTimeoutMs));
        QVERIFY(templateWrite->error);
        auto seeded = startTask(cook.seedVeltByRole(QStringLiteral("Bếp")));
        QVERIFY(waitDone(seeded, kTaskTimeoutMs));
        QVERIFY(seeded->error);
        // As with the other cook's row, the state decides and not the answer. Reading is_active
        // covers both ways to lose the template: a deleted row gives no value, which reads as
        // false, and a deactivated one is false itself.
        auto removed = startTask(cook.deleteTemplate(t));
        QVERIFY(waitDone(removed, kTaskTimeoutMs));
        QVERIFY(m_shop.db->exec("SELECT is_active FROM ops_task_templates WHERE id = $1", {t}).scalar().toBool());

        // A fresh template is needed here. The other cook already has today's row for the first
        // one, so a refusal there could be put down to the duplicate. The count of 1 afterwards is
        // that earlier row.
        const QString t2 = templateOf("Kiểm gas");
        auto forOther = startTask(cook.ensureMyLogsToday(m_cook2Account.id, QStringLiteral("Bếp Lan"), {model(t2)}));
        QVERIFY(waitDone(forOther, kTaskTimeoutMs));
        QVERIFY(forOther->error);
        QCOMPARE(count("SELECT count(*) FROM ops_daily_logs WHERE staff_id = $1", {m_cook2Account.id}), 1);

        // A member's own row moves only towards done.
        const QJsonObject claims = PgClaims::store(m_cookAccount.id, m_store.id);
        // From here the statements run in the database under the cook's claims, without the
        // repository, so no check on the client side can be what stops them.
        const QString own = newId();
        QVERIFY(m_shop.db->exec("INSERT INTO ops_daily_logs (id, store_id, template_id, log_date, staff_id) VALUES ($1, $2, $3, $4::date, $5)",
                           {own, m_store.id, t, today(), m_cookAccount.id}).ok);
        // Completing one's own row is allowed, as the other tests show, so it is the moved date
        // that gets this refused. 42501 is PostgreSQL's code for insufficient privilege; checking
        // the code rules out a failure for another reason, such as a constraint or a typing
        // mistake in the SQL.
        QCOMPARE(m_shop.db->execAs("authenticated", claims, "UPDATE ops_daily_logs SET log_date = log_date + 1, status = 'completed' WHERE id = $1",
                              {own}).sqlState, QStringLiteral("42501"));
        // The same limit on the way in: a member cannot create a row for tomorrow that is already
        // done.
        QCOMPARE(m_shop.db->execAs("authenticated", claims,
                              "INSERT INTO ops_daily_logs (store_id, template_id, log_date, staff_id, status) VALUES ($1, $2, $3::date, $4, 'completed')",
                              {m_store.id, t, opsDayKey(QDateTime::currentDateTime().addDays(1)), m_cookAccount.id}).sqlState,
                 QStringLiteral("42501"));
        // Another store's template is no task of this store.
        const QString foreign = text("INSERT INTO ops_task_templates (store_id, title) VALUES ($1, 'B') RETURNING id::text", {m_storeB.id});
        // Only the refusal counts here, not its code, so the rule may be kept by a policy or by a
        // constraint.
        QVERIFY(!m_shop.db->execAs("authenticated", claims,
                              "INSERT INTO ops_daily_logs (store_id, template_id, log_date, staff_id) VALUES ($1, $2, $3::date, $4)",
                              {m_store.id, foreign, today(), m_cookAccount.id}).ok);
    }

    // Seeds each pack once and checks the totals, then clears the store and looks at repeats,
    // letter case, order, an unknown name and a missing store.
    void presetPacks() {
        const OpsRepository owner = repo(m_owner);
        int written = 0;
        for (const OpsPresetPack &pack : opsPresetPacks()) {
            E2E_AWAIT(n, owner.seedVeltByRole(pack.name));
            // The sum of what the calls report is compared with the rows in the table, so a wrong
            // return value shows up even when the rows are right. Both numbers change whenever a
            // task is added to a pack or removed.
            written += *n->value;
        }
        QCOMPARE(written, 88);
        QCOMPARE(count("SELECT count(*) FROM ops_task_templates WHERE store_id = $1", {m_store.id}), 88);
        // A role named "bếp" in any letter case takes the kitchen pack.
        QCOMPARE(count("SELECT count(*) FROM ops_task_templates WHERE store_id = $1 AND store_role_id IN "
                       "(SELECT id FROM store_roles WHERE store_id = $1 AND lower(name) = 'bếp')", {m_store.id}), 8);
        // Preset tasks carry no special settings: normal priority, no photo, nobody assigned and
        // no fixed days. All 88 rows must fit, so one exception lowers the count.
        QCOMPARE(count("SELECT count(*) FROM ops_task_templates WHERE store_id = $1 AND priority = 'normal' AND NOT requires_photo "
                       "AND assigned_staff_ids = '{}' AND active_days IS NULL", {m_store.id}), 88);
        // The counts that follow start again from an empty store; otherwise the rows of the loop
        // above would be mixed in.
        clearStore();
        E2E_AWAIT(k1, owner.seedVeltByRole(QStringLiteral("Bếp")));
        E2E_AWAIT(k2, owner.seedVeltByRole(QStringLiteral("Bếp")));
        // Seeding does not look for tasks that are already there, so the same pack twice gives 8 +
        // 8 = 16.
        QCOMPARE(*k1->value + *k2->value, 16);
        // The pack is called "Tạp vụ", so finding its 8 tasks under this spelling shows that the
        // pack name is matched without regard to case, just as the role name is.
        E2E_AWAIT(cleaners, owner.seedVeltByRole(QStringLiteral("tạp vụ")));
        QCOMPARE(*cleaners->value, 8);
        QCOMPARE(count("SELECT count(*) FROM ops_task_templates WHERE store_id = $1 AND store_role_id IS NULL AND title LIKE 'Vệ sinh toilet%'",
                       {m_store.id}), 2);
        // The row with sort_order 0 must be the first task of the pack, so the numbering starts at
        // zero and keeps the order of the pack.
        QCOMPARE(text("SELECT description FROM ops_task_templates WHERE store_id = $1 AND sort_order = 0 AND title LIKE 'Vệ sinh toilet +%'",
                      {m_store.id}),
                 opsPresetTasksOf(QStringLiteral("Tạp vụ")).first().description);
        // An unknown name is no error: nothing is written and the result is 0.
        E2E_AWAIT(unknown, owner.seedVeltByRole(QStringLiteral("Không có")));
        QCOMPARE(*unknown->value, 0);
        const OpsRepository storeless = repo(m_owner, QStringLiteral("-"));
        auto noStore = startTask(storeless.seedVeltByRole(QStringLiteral("Bếp")));
        QVERIFY(waitDone(noStore, kTaskTimeoutMs));
        QCOMPARE(noStore->errorText().contains(QStringLiteral("Chưa chọn quán")), true);
    }

    // The id is set once, before the first send, and both sends carry it. That is what lets the
    // server see the second POST as the same handover. A new id for each try would leave two rows.
    void aResentHandoverIsStoredOnce() {
        OpsShiftHandoverModel h;
        h.id = newId();
        h.storeId = m_store.id;
        h.handoverDate = today();
        h.createdBy = m_ownerAccount.id;  // the server writes the caller instead
        h.createdByName = QStringLiteral("Bếp Nam");
        h.issues = QStringLiteral("Máy rửa hỏng");
        h.pendingTasks = {newId(), newId()};
        m_losingHandovers->loseNextWrite("POST");
        const OpsRepository losing = repo(m_cookHandover);
        auto lost = startTask(losing.createHandover(h));
        QVERIFY(waitDone(lost, kTaskTimeoutMs));
        QVERIFY(lost->error);
        // The loss was armed for one write, so the same client gets its answer this time, and it
        // must be a success although the row already exists.
        E2E_AWAIT(again, losing.createHandover(h));
        QCOMPARE(count("SELECT count(*) FROM ops_shift_handovers WHERE store_id = $1", {m_store.id}), 1);
        // The model named the owner as its author, yet the stored author is the cook who sent it:
        // the column follows the token and not the request.
        QCOMPARE(text("SELECT created_by::text FROM ops_shift_handovers WHERE id = $1", {h.id}), m_cookAccount.id);

        // This row carries today's date but was created 25 hours ago, so only its age in hours can
        // keep it out of the result.
        QVERIFY(m_shop.db->exec("INSERT INTO ops_shift_handovers (store_id, handover_date, created_by, notes, created_at) "
                           "VALUES ($1, current_date, $2, 'cũ', now() - interval '25 hours')", {m_store.id, m_cookAccount.id}).ok);
        // Another member reads it, since a handover is meant for the next shift and not for its
        // author.
        const OpsRepository reader = repo(m_cook2);
        E2E_AWAIT(latest, reader.getLatestHandover());
        QVERIFY(latest->value->has_value());
        QCOMPARE((*latest->value)->id, h.id);
        QCOMPARE((*latest->value)->pendingTasks.size(), 2);
        m_shop.db->exec("DELETE FROM ops_shift_handovers WHERE id = $1", {h.id});
        // With the fresh handover gone, only the 25-hour-old one is left, and it must not step in
        // as the latest. The task succeeds and holds an empty optional.
        E2E_AWAIT(none, reader.getLatestHandover());
        QVERIFY(!none->value->has_value());
    }

    // Every third of the 1200 rows is completed: 3, 6 and so on up to 1200 makes 400, which leaves
    // 800 pending. A report that stopped after its first page would fall short on these totals.
    void theReportCountsEveryPage() {
        const QString t = text("INSERT INTO ops_task_templates (store_id, title, store_role_id) VALUES ($1, 'Lau', $2) RETURNING id::text",
                               {m_store.id, m_kitchenRole});
        const QString day = QStringLiteral("2025-06-01");
        // Each row gets a random staff id, so 1200 rows for one template on one day do not clash
        // as repeats of the same person's task.
        QVERIFY(m_shop.db->exec("INSERT INTO ops_daily_logs (store_id, template_id, log_date, staff_id, staff_name, status) "
                           "SELECT $1, $2, $3::date, gen_random_uuid(), 'NV ' || g, CASE WHEN g % 3 = 0 THEN 'completed' ELSE 'pending' END "
                           "FROM generate_series(1, 1200) g", {m_store.id, t, day}).ok);
        const OpsRepository owner = repo(m_owner);
        E2E_AWAIT(report, owner.getReport(day));
        QCOMPARE(report->value->total, 1200);
        QCOMPARE(report->value->completed, 400);
        QCOMPARE(report->value->pending, 800);
        // All rows hang on one template and so on one role, which must come out as a single group
        // even when its rows arrive on different pages.
        QCOMPARE(report->value->roleReports.size(), 1);
        QCOMPARE(report->value->roleReports.first().roleName, QStringLiteral("bếp"));
        // A day without rows gives a report of zeros, not an error.
        E2E_AWAIT(empty, owner.getReport(QStringLiteral("2025-06-02")));
        QCOMPARE(empty->value->total, 0);
    }

    // The photo's place is built from the store, the day and the log id, so a retake for the same
    // task lands on the same object. No log row exists for this id: the upload goes by the path
    // alone.
    void proofPhotosInTheBucket() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.jpg");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(path, "JPEG"));
        const QString logId = newId();
        const OpsRepository cook = repo(m_cook);
        E2E_AWAIT(first, cook.uploadProofPhoto(path, logId, m_store.id));
        QVERIFY(first->value->has_value());
        const QString expected = QStringLiteral("ops_proofs/") + m_store.id + "/" + opsDayKey(QDateTime::currentDateTime()) + "/" + logId + ".jpg";
        // Only the end is compared, because what comes before the object's path depends on where
        // the back end runs.
        QVERIFY2((*first->value)->endsWith(expected), qPrintable(**first->value));
        // A different colour makes the second file different in content, so this is a true retake.
        // It must give the same address and leave one object, not two.
        image.fill(Qt::red);
        QVERIFY(image.save(path, "JPEG"));
        E2E_AWAIT(second, cook.uploadProofPhoto(path, logId, m_store.id));
        QCOMPARE(**second->value, **first->value);
        QCOMPARE(count("SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'ops-photos' AND name = $1", {expected}), 1);
        // Another store's folder is refused: stored nowhere.
        E2E_AWAIT(foreign, cook.uploadProofPhoto(path, newId(), m_storeB.id));
        // The task itself ends without an error; a refused upload shows as an empty optional,
        // which the caller has to check.
        QVERIFY(!foreign->value->has_value());
    }

    void theCleanUpEmptiesOldDaysOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.jpg");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path, "JPEG"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        StorageBucket bucket = m_owner->storage().from("ops-photos");
        // The bucket handle is given the token of the owner's table requests, so the uploads below
        // are made as the owner.
        bucket.setHeader("Authorization", m_owner->restHeader("Authorization"));
        const QString root = QStringLiteral("ops_proofs/") + m_store.id + "/";
        // 150 days from 1 January 2025: the run sees the 100 oldest (to 10 April).
        for (int i = 0; i < 150; ++i) {
            // Day 0 is 1 January, day 99 is 10 April and day 149 is 30 May. Year-month-day names
            // sort in date order, so the oldest folders come first in a list by name.
            const QString day = QDate(2025, 1, 1).addDays(i).toString("yyyy-MM-dd");
            auto up = startTask(bucket.upload(root + day + "/l.jpg", bytes, "image/jpeg", true));
            QVERIFY(waitDone(up, kTaskTimeoutMs) && !up->error);
        }
        for (const char *day : {"2025-05-03", "2025-05-04"}) {
            auto up = startTask(bucket.upload(root + day + "/l.jpg", bytes, "image/jpeg", true));
            QVERIFY(waitDone(up, kTaskTimeoutMs) && !up->error);
        }
        // Seen from 1 August, 3 May is 90 days back and 4 May is 89. The checks at the end put the
        // limit exactly between these two.
        TestClock clock(QDateTime(QDate(2025, 8, 1), QTime(10, 0), Qt::LocalTime));
        const OpsRepository owner = repo(m_owner);
        Clock::setInstance(&clock);
        auto run = startTask(owner.cleanupOldProofPhotos());
        // The result is kept in a variable instead of being checked at once. QVERIFY leaves the
        // function when it fails, and the global clock would then still point at a local object
        // that is gone.
        const bool done = waitDone(run, kTaskTimeoutMs);
        Clock::setInstance(nullptr);
        QVERIFY(done && !run->error);
        // Gives 1 or 0 for one day's photo, matched by its full name, so photos left by other
        // tests do not count.
        const auto left = [&](const QString &day) {
            return count("SELECT count(*) FROM app_private.storage_objects WHERE bucket = 'ops-photos' AND name = $1",
                         {root + day + "/l.jpg"});
        };
        QCOMPARE(left("2025-01-01"), 0);
        QCOMPARE(left("2025-04-10"), 0);
        QCOMPARE(left("2025-04-11"), 1);  // beyond the first hundred
        QCOMPARE(left("2025-05-04"), 1);
        // A second run reaches the rest: 3 May goes, 4 May (after the cut-off) stays.
        Clock::setInstance(&clock);
        // Of the seeded days, 11 April to 30 May are left, which is 50 and fits in one run. The 23
        // days up to 3 May go and the 27 from 4 May stay.
        auto again = startTask(owner.cleanupOldProofPhotos());
        const bool doneAgain = waitDone(again, kTaskTimeoutMs);
        Clock::setInstance(nullptr);
        QVERIFY(doneAgain);
        QCOMPARE(left("2025-04-11"), 0);
        QCOMPARE(left("2025-05-03"), 0);
        QCOMPARE(left("2025-05-04"), 1);
    }

    // The live template list: active rows only, by role name (none as "zzz"), then sort order.
    void theTemplateListFollowsChanges() {
        // B2 goes in before B1, so a list in order of insertion would fail the check on the
        // titles.
        m_shop.db->exec("INSERT INTO ops_task_templates (store_id, title, sort_order, store_role_id) VALUES ($1, 'B2', 2, $2), ($1, 'B1', 1, $2)",
                   {m_store.id, m_kitchenRole});
        m_shop.db->exec("INSERT INTO ops_task_templates (store_id, title, is_active) VALUES ($1, 'Cũ', false), ($1, 'Chung', true)", {m_store.id});
        const OpsRepository cook = repo(m_cook);
        // The optional is empty until the first delivery, which tells "nothing has arrived yet"
        // apart from "an empty list arrived". The callback holds a share of it, so it stays valid
        // while the subscription lives.
        auto latest = std::make_shared<std::optional<QList<OpsTaskTemplateModel>>>();
        StreamSubscription sub = cook.watchTemplates().listen([latest](const QList<OpsTaskTemplateModel> &list) { *latest = list; });
        // Four rows were written and three are expected, as the inactive one is left out.
        QTRY_VERIFY_WITH_TIMEOUT(latest->has_value() && (*latest)->size() == 3, kRealtimeTimeoutMs);
        QStringList titles;
        for (const OpsTaskTemplateModel &t : **latest) titles << t.title;
        QCOMPARE(titles, (QStringList{"B1", "B2", "Chung"}));
        QCOMPARE((*latest)->first().roleName, std::optional<QString>(QStringLiteral("bếp")));
        const OpsRepository owner = repo(m_owner);
        E2E_AWAIT(seeded, owner.seedVeltByRole(QStringLiteral("Rửa bát")));
        // The owner's change reaches the cook's open list without a new request from the test:
        // three rows plus the three of this pack make six.
        QTRY_VERIFY_WITH_TIMEOUT((*latest)->size() == 6, kRealtimeTimeoutMs);
        E2E_AWAIT(gone, owner.deleteAllTemplates());
        QTRY_VERIFY_WITH_TIMEOUT((*latest)->isEmpty(), kRealtimeTimeoutMs);
        sub.cancel();
    }

    // The manager's live list follows a completion made on another device.
    void aCompletionMovesTheManagersLiveList() {
        const QString t = templateOf("Lau bếp", m_kitchenRole);
        const OpsRepository cook = repo(m_cook);
        E2E_AWAIT(ensured, cook.ensureMyLogsToday(m_cookAccount.id, QStringLiteral("Bếp Nam"), {model(t)}));
        // The store was cleared before the test and one template was ensured for one person, so
        // there is exactly one row to find.
        const QString logId = text("SELECT id::text FROM ops_daily_logs WHERE store_id = $1", {m_store.id});
        const OpsRepository owner = repo(m_owner);
        auto latest = std::make_shared<std::optional<QList<OpsDailyLogModel>>>();
        StreamSubscription sub = owner.watchTodayAllLogs().listen([latest](const QList<OpsDailyLogModel> &logs) { *latest = logs; });
        // The first state must have arrived before the task is completed. Otherwise the list could
        // start out as completed, and the test would show a first load and not a live change.
        QTRY_VERIFY_WITH_TIMEOUT(latest->has_value() && (*latest)->size() == 1, kRealtimeTimeoutMs);
        QCOMPARE((*latest)->first().status, QStringLiteral("pending"));
        E2E_AWAIT(done, cook.completeTask(logId));
        QTRY_VERIFY_WITH_TIMEOUT((*latest)->first().isCompleted(), kRealtimeTimeoutMs);
        sub.cancel();
        // Without a day the report is for today, so it must agree with what the live list has just
        // shown.
        E2E_AWAIT(report, owner.getReport());
        QCOMPARE(report->value->completed, 1);
    }
};

// No window is needed: QImage can draw and save a JPEG under a plain core application.
QTEST_GUILESS_MAIN(TestE2eOpsChecklists)
#include "test_e2e_ops_checklists.moc"
