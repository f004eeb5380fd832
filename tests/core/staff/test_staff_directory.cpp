/*
 * Runs StaffService against a scripted backend and checks both what comes back and which requests
 * were sent. A backend test builds its own Env, registers answers by path, runs the service call
 * and then reads the recorded requests. Reading tries the directory function first and merges
 * several tables when that gives no rows; role changes and removals call a server function and
 * announce the result only after it succeeds. startTask keeps a failure in its outcome, so a test
 * can compare the error text instead of catching it. The rules for role and display names are
 * plain functions and are fed from data tables without a backend.
 */
#include <QtTest>

#include "core/services/staff_service.h"
#include "core/utils/app_logger.h"
#include "staff_test_support.h"

using namespace stafftest;
using namespace std::chrono_literals;

namespace {

// Scripted answers, recorded requests and counts are all looked up by these paths, so a new
// function version in the service has to be followed here.
const QString kDirectory = kRpc + QStringLiteral("get_store_staff_directory_v4");
const QString kRoleChange = kRpc + QStringLiteral("admin_update_staff_role_v4");
const QString kRevoke = kRpc + QStringLiteral("admin_revoke_staff_membership_v4");

// Takes the body as an array of rows or as a single object, so a test does not depend on which
// form the insert uses. An empty array or unreadable JSON gives an empty object, and the
// comparison that follows then fails instead of crashing.
QJsonObject bodyRow(const HttpRequest &r) {
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    return doc.isArray() ? doc.array().first().toObject() : doc.object();
}

// The temporary service lives until the end of the full expression, so it is still there while
// runNow drives the task. The store id is fixed, and the request checks below expect the same
// "store-a".
QList<StaffMember> listOf(Env &env) { return Env::runNow(StaffService(env.client.get()).getStaffList("store-a")); }

// Pads to three digits, so 7 gives "m007" and 160 gives "m160". An id can then be worked out from
// a row's index in the batch test.
QString memberName(int i) { return QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')); }

}  // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name. The column names in addColumn and the variable names in QFETCH must
// match, as must their types, since they are only joined at run time.
class TestStaffDirectory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows set the markers for "no role yet" beside near misses. Case and outer blanks do not
    // count, as " UNASSIGNED " and "CHƯA CẤP" show, and a Vietnamese marker may stand after other
    // words, as in "nhân viên chưa gán".
    void isUnassignedRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("unassigned");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("None") << "None" << true;
        QTest::newRow("unassigned") << " UNASSIGNED " << true;
        QTest::newRow("Chưa phân quyền") << "Chưa phân quyền" << true;
        QTest::newRow("chưa gán") << "nhân viên chưa gán" << true;
        QTest::newRow("Chưa có vai trò") << "Chưa có vai trò" << true;
        QTest::newRow("chưa cấp") << "CHƯA CẤP" << true;
        QTest::newRow("Phục vụ") << "Phục vụ" << false;
        QTest::newRow("nonexistent is no none") << "nonexistent" << false;
        // The word alone is no marker; it takes a second word such as "gán", "cấp" or "phân" to
        // make the role unassigned.
        QTest::newRow("chưa alone") << "chưa" << false;
        QTest::newRow("with ch, assigned") << "Bếp chính" << false;
        // "Kho1" is as long as "none" and "Thu ngân 2" has ten characters like "unassigned". A
        // shortcut that looked at the length alone would wrongly take both as unassigned.
        QTest::newRow("four letters, assigned") << "Kho1" << false;
        QTest::newRow("ten letters, assigned") << "Thu ngân 2" << false;
        QTest::newRow("Chưa phân, spaced") << "  Chưa phân  " << true;
    }
    void isUnassignedRole() {
        QFETCH(QString, role);
        QFETCH(bool, unassigned);
        QCOMPARE(StaffService::isUnassignedRole(role), unassigned);
    }

    // The rule goes in steps: the first candidate that is neither blank nor a placeholder wins,
    // then "NV " with the digits of the phone, and last a placeholder picked by the role.
    void nameRule_data() {
        QTest::addColumn<QStringList>("candidates");  // "<none>" marks an absent candidate
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first usable") << QStringList{"<none>", "  ", "Lan"} << "0901" << "waiter" << "Lan";
        QTest::newRow("trimmed") << QStringList{"  Minh  "} << "" << "waiter" << "Minh";
        // Both candidates are placeholders, so the phone decides: "12-34" loses its dash and gives
        // "NV 1234".
        QTest::newRow("placeholders are no names") << QStringList{"Nhân viên", "Nhân viên mới"} << "12-34" << "waiter"
                                                  << "NV 1234";
        QTest::newRow("no digits, unassigned") << QStringList{"Nhân viên"} << "" << "unassigned" << "Nhân viên mới";
        // "+-" is not empty but holds no digit, so it counts as no phone. "Bếp" is a real role,
        // which gives "Nhân viên" and not "Nhân viên mới".
        QTest::newRow("no digits, a role") << QStringList{"<none>"} << "+-" << "Bếp" << "Nhân viên";
        // The placeholder is recognised after trimming, and an empty role counts as unassigned
        // here as it does in isUnassignedRole.
        QTest::newRow("a placeholder with blanks") << QStringList{" Nhân viên "} << "" << "" << "Nhân viên mới";
    }
    void nameRule() {
        QFETCH(QStringList, candidates);
        QFETCH(QString, phone);
        QFETCH(QString, role);
        QFETCH(QString, expected);
        QList<std::optional<QString>> c;
        // A string list cannot hold an absent entry, so the marker is turned into nullopt here.
        // That keeps "absent" apart from "blank", and the first row covers both.
        for (const QString &s : candidates) c << (s == "<none>" ? std::nullopt : std::optional<QString>(s));
        QCOMPARE(StaffMember::displayName(c, phone, role), expected);
    }

    // Sends six entries of which four are members. The rows differ in which fields are missing, so
    // the defaults are checked together with the parsing.
    void directoryRowsAreParsed() {
        Env env(false);
        env.backend->onJson(kDirectory, 200,
                            QJsonArray{QJsonObject{{"user_id", " u1 "}, {"name", "Nhân viên"}, {"phone", " 12-34 "},
                                                   {"role", " Thu ngân "}, {"is_owner", false}, {"hourly_rate", 25000.4},
                                                   {"is_clocked_in", true}, {"shift_config_id", 7}},
                                       QJsonObject{{"user_id", "u2"}, {"role", "unassigned"}},
                                       QJsonObject{{"user_id", "u3"}, {"name", "Chủ"}, {"role", "Chủ quán"}, {"is_owner", false}},
                                       QJsonObject{{"user_id", "u4"}, {"name", "Tú"}},
                                       QJsonObject{{"user_id", "  "}, {"name", "skipped"}}, QJsonValue("not a row")});
        const QList<StaffMember> list = listOf(env);
        // The entry whose id is only blanks and the bare string are dropped without failing the
        // whole list.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0].id, QString("u1"));
        // The name in the row is a placeholder, so the digits of the phone replace it. The phone
        // itself is only trimmed and keeps its dash.
        QCOMPARE(list[0].name, QString("NV 1234"));
        QCOMPARE(list[0].phone, QString("12-34"));
        QCOMPARE(list[0].role, QString("Thu ngân"));
        // The rate arrives as 25000.4 and is held as a whole number.
        QCOMPARE(list[0].hourlyRate, qint64(25000));
        QVERIFY(list[0].isClockedIn);
        // The id came as the number 7 and is read as text. Without the key, as for u2, the
        // optional stays empty.
        QCOMPARE(list[0].shiftConfigId, std::optional<QString>("7"));
        QCOMPARE(list[1].name, QString("Nhân viên mới"));
        QCOMPARE(list[1].phone, QString());
        QVERIFY(!list[1].shiftConfigId);
        // is_owner is false in this row, yet the role "Chủ quán" is enough to make the member an
        // owner.
        QVERIFY(list[2].isOwner);
        // A missing role becomes the literal "unassigned" and not an empty text, and a missing
        // rate becomes 0.
        QCOMPARE(list[3].role, QString("unassigned"));
        QCOMPARE(list[3].hourlyRate, qint64(0));
        const HttpRequest call = env.backend->to(kDirectory).first();
        QCOMPARE(bodyOf(call), (QJsonObject{{"p_store_id", "store-a"}}));
        // The store travels twice, in the body and in this header, and both must name the same
        // one.
        QCOMPARE(call.headers.value("x-store-id"), QString("store-a"));
        // A directory answer with rows is enough by itself; the membership table must not be read
        // as well.
        QCOMPARE(env.backend->count(kMembers), 0);
    }

    // An empty directory counts as no answer, so the list is put together from memberships, staff
    // rows, accounts and the shift roster. The data gives each source something that another one
    // lacks, which shows their order of precedence.
    void emptyDirectoryFallsBackToTheTables() {
        Env env(false);
        env.backend->onJson(kDirectory, 200, QJsonArray{});
        // The embedded account comes in four forms: an object, an array with one object, no key at
        // all, and null. Each must be read without losing the other rows.
        env.backend->onJson(kMembers, 200,
                            QJsonArray{QJsonObject{{"id", "m-1"}, {"user_id", "u1"}, {"role", "Phục vụ"}, {"is_owner", false},
                                                   {"shift_config_id", "s1"},
                                                   {"user_accounts", QJsonObject{{"id", "u1"}, {"phone", "0901"}, {"display_name", "Lan"}}}},
                                       QJsonObject{{"id", "m-2"}, {"role", "Chủ quán"}, {"is_owner", false},
                                                   {"user_accounts", QJsonArray{QJsonObject{{"id", "u2"}, {"phone", "0902"}, {"display_name", ""}}}}},
                                       QJsonObject{{"id", "m-3"}, {"user_id", "u3"}, {"is_owner", false}},
                                       QJsonObject{{"id", "m-4"}, {"user_accounts", QJsonValue()}}});
        // The first row is matched by the user id, the second by the membership id "m-3". The
        // empty phone of u1 is there to show that a blank does not hide a value from another
        // source.
        env.backend->onJson(kStaff, 200,
                            QJsonArray{QJsonObject{{"id", "u1"}, {"name", "Lan Anh"}, {"phone", ""}, {"hourly_rate", 30000}},
                                       QJsonObject{{"id", "m-3"}, {"name", "Nhân viên"}, {"phone", "09-03"}}});
        // The phone differs from the embedded "0902" on purpose, so the result tells which of the
        // two was used.
        env.backend->onJson(kAccounts, 200, QJsonArray{QJsonObject{{"id", "u2"}, {"phone", "0999"}, {"display_name", "Hoa"}}});
        env.backend->onJson(kShiftRoster, 200, QJsonArray{QJsonObject{{"user_id", "u3"}}});
        const QList<StaffMember> list = listOf(env);
        // m-4 has neither a user_id nor an embedded account to take one from, so it is left out.
        QCOMPARE(list.size(), 3);
        // The staff row's "Lan Anh" goes before the embedded "Lan", but its empty phone gives way
        // to the embedded "0901".
        QCOMPARE(list[0].name, QString("Lan Anh"));
        QCOMPARE(list[0].phone, QString("0901"));
        QCOMPARE(list[0].hourlyRate, qint64(30000));
        QCOMPARE(list[0].shiftConfigId, std::optional<QString>("s1"));
        // This membership has no user_id of its own; the id comes from the account inside the
        // embedded array.
        QCOMPARE(list[1].id, QString("u2"));
        QCOMPARE(list[1].name, QString("Hoa"));
        // The extra account read supplies only what was missing. The name becomes "Hoa", while the
        // embedded phone stays and "0999" is not used.
        QCOMPARE(list[1].phone, QString("0902"));
        QVERIFY(list[1].isOwner);
        QCOMPARE(list[2].name, QString("NV 0903"));  // the staff row found by the membership id
        QCOMPARE(list[2].role, QString("unassigned"));
        // The roster holds a row for u3 alone, and having one is what makes a member clocked in.
        QVERIFY(list[2].isClockedIn);
        QVERIFY(!list[0].isClockedIn);

        QCOMPARE(queryOf(env.backend->to(kMembers).first(), "select"),
                 QString("id,role,is_owner,user_id,shift_config_id,user_accounts(id,phone,display_name)"));
        const HttpRequest staff = env.backend->to(kStaff).first();
        QCOMPARE(queryOf(staff, "is_active"), QString("neq.false"));
        // Only u2 has neither a staff row nor an embedded name.
        QCOMPARE(env.backend->count(kAccounts), 1);
        // u3 is not asked for: its staff row was found, even though the name in that row is only a
        // placeholder.
        QCOMPARE(queryOf(env.backend->to(kAccounts).first(), "id"), QString(R"(in.("u2"))"));
        // Only shifts without an end time may count; otherwise a finished shift would show the
        // member as still at work.
        QCOMPARE(queryOf(env.backend->to(kShiftRoster).first(), "clock_out"), QString("is.null"));
    }

    // 161 members make two full batches and one of a single id: m000 to m079, m080 to m159, and
    // m160. The last batch shows that the remainder is not lost.
    void namelessMembersAreFetchedEightyAtATime() {
        Env env(false);
        // A failed directory call leads to the same table reads as an empty answer.
        env.backend->queueFailure(kDirectory);
        QJsonArray members;
        for (int i = 0; i < 161; ++i)
            members << QJsonObject{{"id", "row-" + memberName(i)}, {"user_id", memberName(i)}, {"role", "waiter"}};
        // The embedded read fails: every member counts as nameless.
        env.backend->queueFailure(kMembers);
        env.backend->onJson(kMembers, 200, members);
        env.backend->onJson(kStaff, 200, QJsonArray{});
        int batch = 0;
        // The counter is captured by reference, which holds because listOf finishes the whole read
        // before this function returns. The second request fails, so the test can tell a lost
        // batch from a lost read.
        env.backend->on(kAccounts, [&batch](const HttpRequest &r) {
            if (++batch == 2) return jsonResponse(500, QJsonObject{{"message", "lost"}});
            QJsonArray rows;
            // Answers with exactly the ids in the filter, so a wrongly cut batch would show up as
            // missing names.
            for (const QString &id : inValues(queryOf(r, "id")))
                rows << QJsonObject{{"id", id}, {"phone", ""}, {"display_name", "Tên " + id}};
            return jsonResponse(200, rows);
        });
        env.backend->onJson(kShiftRoster, 200, QJsonArray{});
        const QList<StaffMember> list = listOf(env);
        QCOMPARE(list.size(), 161);
        const QList<HttpRequest> reads = env.backend->to(kAccounts);
        // The failure of the second batch does not stop the third from being sent, and the second
        // is not tried again.
        QCOMPARE(reads.size(), 3);
        QCOMPARE(inValues(queryOf(reads[0], "id")).size(), 80);
        QCOMPARE(inValues(queryOf(reads[1], "id")).size(), 80);
        QCOMPARE(inValues(queryOf(reads[2], "id")), QStringList{memberName(160)});
        // The repeated read leaves out the embedded accounts but keeps all the membership columns.
        QCOMPARE(queryOf(env.backend->to(kMembers).last(), "select"), QString("id,role,is_owner,user_id,shift_config_id"));
        QCOMPARE(list[0].name, "Tên " + memberName(0));
        // Index 80 is the first id of the second batch. With no name and no phone left, the
        // assigned role "waiter" gives "Nhân viên"; an unassigned one would give "Nhân viên mới".
        QCOMPARE(list[80].name, QString("Nhân viên"));  // its batch was lost
        QCOMPARE(list[160].name, "Tên " + memberName(160));
    }

    // Here the directory answers with an object instead of rows, and that too leads to the tables.
    // When these fail as well, the caller gets an empty list and no error, so an empty result does
    // not prove that the store has no staff.
    void unreadableMembershipsGiveAnEmptyList() {
        Env env(false);
        env.backend->onJson(kDirectory, 200, QJsonObject{{"success", false}});
        env.backend->failAlways(kMembers);
        QVERIFY(listOf(env).isEmpty());
        // One read with the embedded accounts and one without; after that the service gives up.
        QCOMPARE(env.backend->count(kMembers), 2);
        QVERIFY(Env::runNow(StaffService(nullptr).getStaffList("store-a")).isEmpty());
    }

    // ---- Role change -------------------------------------------------------------------------

    void theOwnerRoleIsNeverRequested_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("owner") << " Owner ";
        QTest::newRow("chủ quán") << "Chủ quán";
        QTest::newRow("chu quan") << "chu quan";
    }
    // The owner role is recognised in spite of blanks, case or missing accents. The call then ends
    // without an error and without a request, so a caller cannot tell from the outcome that
    // nothing was changed.
    void theOwnerRoleIsNeverRequested() {
        QFETCH(QString, role);
        Env env(false);
        auto outcome = startTask(StaffService(env.client.get()).updateRole("owner-1", role, "waiter", "store-a", "u1"));
        QVERIFY(outcome->done && !outcome->error);
        QVERIFY(env.backend->requests.isEmpty());
        // Without a client the result is the same, so the role is checked before the connection.
        // Any other role gives a connection error here, as roleChangeFailures shows.
        auto offline = startTask(StaffService(nullptr).updateRole("owner-1", role, "waiter", "store-a", "u1"));
        QVERIFY(offline->done && !offline->error);
    }

    // Status 200 alone is no success: the answer must be an object whose "success" is the boolean
    // true. The rows run through the ways in which it can fall short.
    void roleChangeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a map") << 200 << QJsonValue(QJsonArray{}) << "Exception: Dịch vụ quản trị nhân viên trả về kết quả không hợp lệ.";
        QTest::newRow("refused with a message") << 200 << QJsonValue(QJsonObject{{"success", false}, {"message", "Không được."}})
                                                << "Exception: Không được.";
        // The code is not shown to the user; without a message the fixed text is used.
        QTest::newRow("refused without a message") << 200 << QJsonValue(QJsonObject{{"success", false}, {"error_code", "OWNER_ROLE"}})
                                                   << "Exception: Không thể cập nhật vai trò nhân viên.";
        // The text "true" is not the boolean, so it counts as a refusal.
        QTest::newRow("success not true") << 200 << QJsonValue(QJsonObject{{"success", "true"}})
                                          << "Exception: Không thể cập nhật vai trò nhân viên.";
        // The backend's own error reaches the caller as it is, which is why the "Exception: "
        // prefix is missing here.
        QTest::newRow("server error passed on") << 500 << QJsonValue(QJsonObject{{"message", "boom"}}) << "boom";
    }
    void roleChangeFailures() {
        QFETCH(int, status);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, error);
        Env env(false);
        env.backend->onJson(kRoleChange, status, answer);
        // "Chủ quán 2" only begins like the owner role, so the request must go out. If it were
        // taken for the owner role, the call would end without an error and every row would fail.
        auto outcome = startTask(StaffService(env.client.get()).updateRole("owner-1", "Chủ quán 2", "Thu ngân", "store-a", "u1"));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), error);
        // A refused change must leave no trace: no permission log row and no message to other
        // devices.
        QCOMPARE(env.backend->count(kPermLogs), 0);
        QCOMPARE(env.backend->count(kBroadcast), 0);
        auto offline = startTask(StaffService(nullptr).updateRole("owner-1", "Bếp", "Thu ngân", "store-a", "u1"));
        QCOMPARE(offline->errorText(), QString("Exception: Không thể kết nối cơ sở dữ liệu server."));
    }

    // Follows one change through its four effects: the server call, the permission log row, the
    // broadcast and the entry in the business log.
    void roleChangeIsLoggedAndAnnounced() {
        Env env(false);
        AppLogger::updateSession(QString("store-a"), QString("Chủ"));
        env.backend->onJson(kRoleChange, 200, QJsonObject{{"success", true}});
        env.backend->onJson(kPermLogs, 201, QJsonArray{});
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        auto outcome = startTask(StaffService(env.client.get()).updateRole("owner-1", "Phục vụ", "Thu ngân", "store-a", "u1"));
        QVERIFY(outcome->done && !outcome->error);
        // The body names neither the acting user nor the old role; those two appear only in the
        // logs checked below.
        QCOMPARE(bodyOf(env.backend->to(kRoleChange).first()),
                 (QJsonObject{{"p_store_id", "store-a"}, {"p_staff_id", "u1"}, {"p_new_role", "Phục vụ"}}));
        const QJsonObject log = bodyRow(env.backend->to(kPermLogs).first());
        QCOMPARE(log.value("action").toString(), QString("role_change"));
        QCOMPARE(log.value("by_user").toString(), QString("owner-1"));
        QCOMPARE(log.value("target_user").toString(), QString("u1"));
        // The detail column holds JSON as text, so it is parsed again. Comparing objects also
        // keeps the order of the keys out of the test.
        QCOMPARE(QJsonDocument::fromJson(log.value("detail").toString().toUtf8()).object(),
                 (QJsonObject{{"old", "Thu ngân"}, {"new", "Phục vụ"}}));
        const QJsonObject message = bodyOf(env.backend->to(kBroadcast).first()).value("messages").toArray().first().toObject();
        QCOMPARE(message.value("event").toString(), QString("role_changed"));
        QCOMPARE(message.value("payload").toObject(), (QJsonObject{{"userId", "u1"}, {"newRole", "Phục vụ"}}));
        // The business log carries the change too.
        QJsonObject entry;
        // The queue can hold other entries, so the wanted one is found by its message. Without a
        // match the entry stays empty and the tag check fails.
        for (const QJsonValue &v : AppLogger::queueSnapshot())
            if (v.toObject().value("message").toString() == QStringLiteral("Thay đổi phân quyền nhân viên [role_change]"))
                entry = v.toObject();
        QCOMPARE(entry.value("tag").toString(), QString("staff"));
        const QJsonObject details = QJsonDocument::fromJson(entry.value("details").toString().toUtf8()).object();
        QCOMPARE(details, (QJsonObject{{"by_user", "owner-1"}, {"target_user", "u1"}, {"old", "Thu ngân"}, {"new", "Phục vụ"}}));
        env.clock->advance(100ms);
    }

    // The role is already changed on the server when the log row and the broadcast fail. Reporting
    // an error then would make the caller believe that the change had not happened, so both
    // failures are swallowed.
    void aLostAuditRowLeavesTheChangeDone() {
        Env env(false);
        env.backend->onJson(kRoleChange, 200, QJsonObject{{"success", true}});
        env.backend->failAlways(kPermLogs);
        env.backend->failAlways(kBroadcast);
        auto outcome = startTask(StaffService(env.client.get()).updateRole("owner-1", "Bếp", "Thu ngân", "store-a", "u1"));
        QVERIFY(outcome->done && !outcome->error);
        env.clock->advance(100ms);
    }

    // ---- Removal -----------------------------------------------------------------------------

    void removalFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("error");
        // A missing server function is told by its code and gets a text of its own. The last row
        // has another code and passes its message on unchanged, without the prefix.
        QTest::newRow("function missing") << 404 << QJsonValue(QJsonObject{{"code", "PGRST202"}, {"message", "Could not find the function"}})
                                          << "Exception: Server chưa cài migration thu hồi nhân viên.";
        QTest::newRow("no answer") << 200 << QJsonValue() << "Exception: Thu hồi quyền nhân viên từ server trả về kết quả không hợp lệ.";
        QTest::newRow("refused") << 200 << QJsonValue(QJsonObject{{"success", false}, {"message", "Không thể thay đổi quyền của Chủ quán."}})
                                 << "Exception: Không thể thay đổi quyền của Chủ quán.";
        QTest::newRow("refused silently") << 200 << QJsonValue(QJsonObject{{"success", false}})
                                          << "Exception: Thu hồi quyền nhân viên thất bại.";
        QTest::newRow("other failure passed on") << 401 << QJsonValue(QJsonObject{{"code", "PGRST301"}, {"message", "JWT expired"}})
                                                 << "JWT expired";
    }
    // As with a role change, a failed removal must not be announced, or other devices would drop a
    // member who is still there.
    void removalFailures() {
        QFETCH(int, status);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, error);
        Env env(false);
        env.backend->onJson(kRevoke, status, answer);
        auto outcome = startTask(StaffService(env.client.get()).removeStaff("store-a", "u1"));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), error);
        QCOMPARE(env.backend->count(kBroadcast), 0);
    }

    void removalIsAnnounced() {
        Env env(false);
        env.backend->onJson(kRevoke, 200, QJsonObject{{"success", true}});
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        auto outcome = startTask(StaffService(env.client.get()).removeStaff("store-a", "u1"));
        QVERIFY(outcome->done && !outcome->error);
        QCOMPARE(bodyOf(env.backend->to(kRevoke).first()), (QJsonObject{{"p_store_id", "store-a"}, {"p_staff_id", "u1"}}));
        const QJsonObject message = bodyOf(env.backend->to(kBroadcast).first()).value("messages").toArray().first().toObject();
        QCOMPARE(message.value("event").toString(), QString("staff_removed"));
        QCOMPARE(message.value("payload").toObject(), (QJsonObject{{"userId", "u1"}}));
        // Unlike the owner role case, a removal without a client is reported as an error.
        QCOMPARE(startTask(StaffService(nullptr).removeStaff("store-a", "u1"))->errorText(),
                 QString("Exception: Không thể kết nối cơ sở dữ liệu server."));
        env.clock->advance(100ms);
    }

    // The service is its caller's temporary and the revoke's answer comes after it has gone:
    // the removal still ends and is announced.
    void aLateRevokeAnswerOutlivesItsService() {
        Env env(false);
        const std::shared_ptr<HeldReply> held = env.backend->hold(kRevoke);
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        auto outcome = startTask(StaffService(env.client.get()).removeStaff("store-a", "u1"));
        // The temporary service is gone once the statement above ends. Waiting for the held
        // request makes sure that the task has reached the server call before the answer is
        // released.
        QTRY_COMPARE(held->waiting(), 1);
        held->release(jsonResponse(200, QJsonObject{{"success", true}}));
        QVERIFY(waitDone(outcome));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        QCOMPARE(env.backend->count(kBroadcast), 1);
        env.clock->advance(100ms);
    }

    // ---- Profile -----------------------------------------------------------------------------

    void profileIsUpsertedPerMemberAndStore() {
        Env env(false);
        env.backend->onJson(kProfiles, 201, QJsonArray{});
        // The salary comes before the hourly rate, and swapping the two numbers would still
        // compile. The values differ so that the body check below notices it.
        QVERIFY(!startTask(StaffService(env.client.get()).updateProfile("Pha chế", QString("2026-01-02"), "store-a", "u1",
                                                                        6000000, 25000))->error);
        QVERIFY(!startTask(StaffService(env.client.get()).updateProfile("", std::nullopt, "store-a", "u1", 0, 0))->error);
        const QList<HttpRequest> writes = env.backend->to(kProfiles);
        QCOMPARE(writes.size(), 2);
        // The conflict target is the pair of user and store, so the same person can have one
        // profile in each store.
        QCOMPARE(queryOf(writes[0], "on_conflict"), QString("user_id,store_id"));
        QCOMPARE(bodyRow(writes[0]), (QJsonObject{{"user_id", "u1"}, {"store_id", "store-a"}, {"hourly_rate", 25000},
                                                  {"base_salary", 6000000}, {"job_desc", "Pha chế"},
                                                  {"start_date", "2026-01-02"}}));
        // Without a start date the key is left out of the row instead of being sent as null.
        QVERIFY(!bodyRow(writes[1]).contains("start_date"));
        env.backend->failAlways(kProfiles);
        // A failed profile write reaches the caller, since here the write is the whole task and
        // not a side effect.
        QVERIFY(startTask(StaffService(env.client.get()).updateProfile("", std::nullopt, "store-a", "u1", 0, 0))->error);
    }
};

// Supplies main with an event loop but no GUI. The moc include after it is needed because the
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStaffDirectory)
#include "test_staff_directory.moc"
