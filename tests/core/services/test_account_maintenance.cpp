/*
 * Checks how the user service turns server replies into answers for the quick PIN, the manager
 * approval, the password change and the display name. Most tests are table-driven: a row names a
 * reply, script() installs it on the fake HTTP back end under the function's path, one operation
 * runs to its end, and the test compares both the answer and the request body that was sent. Rows
 * that must be stopped locally still script a successful reply, so a false answer there can come
 * from nothing but the service's own check. The remaining tests cover a missing session, a missing
 * client, a failing local write and what is printed to the console.
 */
#include <QTest>

#include "core/services/user_auth_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;

namespace {

const QString kHasPin = kRpc + QStringLiteral("has_user_quick_pin_v4");
const QString kSetPin = kRpc + QStringLiteral("set_user_quick_pin_v4");
const QString kVerifyPin = kRpc + QStringLiteral("verify_manager_quick_pin_v4");
const QString kChangePassword = kRpc + QStringLiteral("change_user_password_v4");
const QString kRename = kRpc + QStringLiteral("update_my_display_name_v4");

// How the server answers one call in a table row.
enum class Reply { Json, NetworkFailure, MissingFunction };

// The body matters for Reply::Json alone; the two failure kinds ignore it, which is why their rows
// pass an empty QByteArray.
void script(ScriptedHttpClient &backend, const QString &path, Reply reply, const QJsonValue &body) {
    switch (reply) {
    case Reply::Json:
        backend.onJson(path, 200, body);
        break;
    case Reply::NetworkFailure:
        backend.failAlways(path);
        break;
    case Reply::MissingFunction:
        // PostgREST's own answer for a function it does not know: status 404 with code PGRST202.
        // It differs from a network failure in that a well-formed JSON object does arrive.
        backend.onJson(path, 404, QJsonObject{{"code", "PGRST202"}, {"message", "Could not find the function"}});
        break;
    }
}

QJsonValue parsed(const char *json) {
    // Handled apart because QJsonDocument holds just arrays and objects: fromJson("null") gives a
    // null document, which the last line would turn into an empty object instead of a JSON null.
    if (QByteArray(json) == "null") return QJsonValue();
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Collects what the code prints to the debug console.
class ConsoleCapture {
public:
    ConsoleCapture() {
        // The lines are static and outlive an instance, so a new capture has to drop what an
        // earlier one collected.
        s_lines.clear();
        // Qt returns the handler that was active before; the destructor puts it back, so later
        // test output is printed normally even when a check returns early.
        m_previous = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    QString all() const { return s_lines.join('\n'); }

private:
    // Static because Qt takes a plain function pointer, which has no object to write to; for the
    // same reason the lines are static too. Messages are kept and not passed on, so two captures
    // must not be alive together.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

}  // namespace

// QTest stores column values in QVariant, so the enum needs a metatype. The macro specialises a Qt
// template and therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Reply)

class TestAccountMaintenance : public QObject {
    Q_OBJECT

private slots:
    // The answer is true for one shape alone: a JSON object whose success and has_quick_pin are
    // both the boolean true. Each other row breaks one part of that and expects false, so a
    // failure reads as "no PIN" and not as an error.
    void hasQuickPin_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("set") << Reply::Json << QByteArray(R"({"success":true,"has_quick_pin":true})") << true;
        QTest::newRow("not set") << Reply::Json << QByteArray(R"({"success":true,"has_quick_pin":false})") << false;
        // The text "true" is not a boolean and must not be converted to one.
        QTest::newRow("flag as text") << Reply::Json << QByteArray(R"({"success":true,"has_quick_pin":"true"})") << false;
        // The flag says true, but success is false and decides.
        QTest::newRow("refused") << Reply::Json << QByteArray(R"({"success":false,"has_quick_pin":true})") << false;
        QTest::newRow("flag missing") << Reply::Json << QByteArray(R"({"success":true})") << false;
        // A correct object wrapped in a list is still refused; the service must not unwrap it.
        QTest::newRow("not an object") << Reply::Json << QByteArray(R"([{"success":true,"has_quick_pin":true}])") << false;
        QTest::newRow("null") << Reply::Json << QByteArray("null") << false;
        QTest::newRow("network failure") << Reply::NetworkFailure << QByteArray() << false;
        QTest::newRow("function missing") << Reply::MissingFunction << QByteArray() << false;
    }
    void hasQuickPin() {
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        Env env;
        env.saveStoreSession("store-a");
        script(*env.backend, kHasPin, reply, parsed(body.constData()));

        QCOMPARE(Env::runNow(env.auth().hasQuickPin()), expected);
        QCOMPARE(env.backend->count(kHasPin), 1);
        // The request has an empty body, so the server has to know the user from something other
        // than the arguments.
        QCOMPARE(bodyOf(env.backend->to(kHasPin).first()), QJsonObject());
    }

    void updateQuickPin_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("sent");  // empty: no request
        // Scripted even for the rows that send nothing: if the local check let "12345" through,
        // the server would answer success and the row would fail.
        const QByteArray ok = R"({"success":true})";
        QTest::newRow("six digits") << "123456" << Reply::Json << ok << true << "123456";
        // Blanks around the PIN are removed before the length check, and the leading zero must
        // survive, so the PIN has to stay text and never become a number.
        QTest::newRow("blanks around") << "  048213 \t" << Reply::Json << ok << true << "048213";
        QTest::newRow("five digits") << "12345" << Reply::Json << ok << false << "";
        QTest::newRow("seven digits") << "1234567" << Reply::Json << ok << false << "";
        QTest::newRow("a letter") << "12a456" << Reply::Json << ok << false << "";
        // Six characters that a number parser would accept, so the check has to look at each
        // character.
        QTest::newRow("sign in front") << "+12345" << Reply::Json << ok << false << "";
        QTest::newRow("blank inside") << "123 456" << Reply::Json << ok << false << "";
        // Six Arabic-Indic digits. QChar::isDigit() accepts them, so a check built on it alone
        // would let this row through; just 0 to 9 count.
        QTest::newRow("other script digits") << QString::fromUtf8("١٢٣٤٥٦") << Reply::Json << ok << false << "";
        QTest::newRow("empty") << "" << Reply::Json << ok << false << "";
        QTest::newRow("refused") << "123456" << Reply::Json << QByteArray(R"({"success":false,"message":"x"})") << false
                                 << "123456";
        // As for the flag in hasQuickPin, success must be a boolean and not text.
        QTest::newRow("success as text") << "123456" << Reply::Json << QByteArray(R"({"success":"true"})") << false
                                         << "123456";
        QTest::newRow("not an object") << "123456" << Reply::Json << QByteArray("[]") << false << "123456";
        QTest::newRow("network failure") << "123456" << Reply::NetworkFailure << QByteArray() << false << "123456";
    }
    void updateQuickPin() {
        QFETCH(QString, typed);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        QFETCH(QString, sent);
        Env env;
        env.saveStoreSession("store-a");
        script(*env.backend, kSetPin, reply, parsed(body.constData()));

        QCOMPARE(Env::runNow(env.auth().updateQuickPin(typed)), expected);
        if (sent.isEmpty()) {
            // Counts requests to any path, so a rejected PIN must not cause another call either.
            QCOMPARE(env.backend->requests.size(), 0);
        } else {
            QCOMPARE(env.backend->count(kSetPin), 1);
            QCOMPARE(bodyOf(env.backend->to(kSetPin).first()), QJsonObject({{"p_pin", sent}}));
        }
    }

    // An approval needs success and a non-empty manager_id; the name is optional. The last three
    // rows fail the format check, six digits after trimming, and must not reach the server
    // although it would approve them.
    void verifyManagerQuickPin_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");  // "null" for none
        QTest::addColumn<bool>("sends");
        QTest::newRow("approved") << " 246810 " << Reply::Json
                                  << QByteArray(R"({"success":true,"manager_id":"mgr-7","manager_name":"Chị Lan"})")
                                  << QByteArray(R"({"id":"mgr-7","name":"Chị Lan"})") << true;
        // Without a name the approval still stands and carries the general title "Quản lý"; the
        // next row asks the same for an empty name.
        QTest::newRow("no name") << "246810" << Reply::Json << QByteArray(R"({"success":true,"manager_id":"mgr-7"})")
                                 << QByteArray(R"({"id":"mgr-7","name":"Quản lý"})") << true;
        QTest::newRow("empty name") << "246810" << Reply::Json
                                    << QByteArray(R"({"success":true,"manager_id":"mgr-7","manager_name":""})")
                                    << QByteArray(R"({"id":"mgr-7","name":"Quản lý"})") << true;
        // A success that names nobody is no approval, since the caller could not tell who gave it.
        QTest::newRow("empty manager id") << "246810" << Reply::Json
                                          << QByteArray(R"({"success":true,"manager_id":"","manager_name":"Lan"})")
                                          << QByteArray("null") << true;
        QTest::newRow("manager id missing") << "246810" << Reply::Json << QByteArray(R"({"success":true})")
                                            << QByteArray("null") << true;
        // The refusal carries a manager_id on purpose: success has to be looked at before the id.
        QTest::newRow("wrong pin") << "246810" << Reply::Json
                                   << QByteArray(R"({"success":false,"error_code":"INVALID_PIN","manager_id":"mgr-7"})")
                                   << QByteArray("null") << true;
        QTest::newRow("not an object") << "246810" << Reply::Json << QByteArray("null") << QByteArray("null") << true;
        QTest::newRow("network failure") << "246810" << Reply::NetworkFailure << QByteArray() << QByteArray("null")
                                         << true;
        QTest::newRow("five digits") << "24681" << Reply::Json << QByteArray(R"({"success":true,"manager_id":"m"})")
                                     << QByteArray("null") << false;
        QTest::newRow("seven characters") << "246810x" << Reply::Json
                                          << QByteArray(R"({"success":true,"manager_id":"m"})") << QByteArray("null")
                                          << false;
        QTest::newRow("six non-digits") << "abcdef" << Reply::Json
                                        << QByteArray(R"({"success":true,"manager_id":"m"})") << QByteArray("null")
                                        << false;
    }
    void verifyManagerQuickPin() {
        QFETCH(QString, typed);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QFETCH(bool, sends);
        Env env;
        env.saveStoreSession("store-a");
        script(*env.backend, kVerifyPin, reply, parsed(body.constData()));

        const std::optional<QJsonObject> approval =
            Env::runNow(env.auth().verifyManagerQuickPin("store-a", typed));
        // The column is a QByteArray, so the text "null" stands for an empty optional; parsing it
        // would give an empty object instead.
        if (expected == "null") QVERIFY(!approval);
        else QCOMPARE(approval, std::optional<QJsonObject>(QJsonDocument::fromJson(expected).object()));
        QCOMPARE(env.backend->count(kVerifyPin), sends ? 1 : 0);
        if (sends) {
            QCOMPARE(bodyOf(env.backend->to(kVerifyPin).first()),
                     QJsonObject({{"p_store_id", "store-a"}, {"p_pin", typed.trimmed()}}));
        }
    }

    // The answer has exactly two keys, success and message, so the server's error_code is dropped.
    // A message from the server is used when there is one; otherwise the service supplies its own
    // text for success or failure.
    void changePassword_data() {
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sends");
        QTest::newRow("changed, server's words") << "matkhau8" << Reply::Json
                                                << QByteArray(R"({"success":true,"message":"Đã đổi"})") << true
                                                << "Đã đổi" << true;
        QTest::newRow("changed, no message") << "matkhau8" << Reply::Json << QByteArray(R"({"success":true})") << true
                                            << "Đổi mật khẩu thành công" << true;
        QTest::newRow("wrong old password")
            << "matkhau8" << Reply::Json
            << QByteArray(R"({"success":false,"error_code":"INVALID_PASSWORD","message":"Mật khẩu hiện tại không đúng"})")
            << false << "Mật khẩu hiện tại không đúng" << true;
        QTest::newRow("refused, no message") << "matkhau8" << Reply::Json << QByteArray(R"({"success":false})") << false
                                            << "Đổi mật khẩu thất bại" << true;
        // A reply of the wrong shape, a failed connection and a missing function share one
        // message, which tells the user that the service is not ready and not that the password
        // was wrong.
        QTest::newRow("not an object") << "matkhau8" << Reply::Json << QByteArray("[]") << false
                                       << "Dịch vụ đổi mật khẩu an toàn chưa sẵn sàng" << true;
        QTest::newRow("network failure") << "matkhau8" << Reply::NetworkFailure << QByteArray() << false
                                         << "Dịch vụ đổi mật khẩu an toàn chưa sẵn sàng" << true;
        QTest::newRow("function missing") << "matkhau8" << Reply::MissingFunction << QByteArray() << false
                                          << "Dịch vụ đổi mật khẩu an toàn chưa sẵn sàng" << true;
        // "matkhau" has 7 characters, one under the minimum of 8, so it is refused before a
        // request is made.
        QTest::newRow("seven characters") << "matkhau" << Reply::Json << QByteArray(R"({"success":true})") << false
                                          << "Mật khẩu mới phải từ 8 ký tự trở lên" << false;
    }
    void changePassword() {
        QFETCH(QString, newPassword);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(bool, sends);
        Env env;
        env.saveStoreSession("store-a");
        // Puts a token in place so that the end of the test can tell whether the password change
        // touched it.
        Env::runNow(env.credentials->write(kPosJwtKey, storeJwt("store-a")));
        script(*env.backend, kChangePassword, reply, parsed(body.constData()));

        // The old password has blanks at both ends, which would show up as a changed request body
        // if the service trimmed it.
        const QJsonObject answer = Env::runNow(env.auth().changePassword(newPassword, " cu 1 "));
        QCOMPARE(answer, QJsonObject({{"success", success}, {"message", message}}));
        QCOMPARE(env.backend->count(kChangePassword), sends ? 1 : 0);
        if (sends) {
            // Sent exactly as given: the sheet trims, the service does not.
            QCOMPARE(bodyOf(env.backend->to(kChangePassword).first()),
                     QJsonObject({{"p_old_password", " cu 1 "}, {"p_new_password", newPassword}}));
        }
        // The session and the tokens stay.
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        // The expected token is built anew, so this holds as long as both calls to storeJwt give
        // the same text.
        QCOMPARE(env.stored(kPosJwtKey), storeJwt("store-a"));
    }

    void changePasswordWithoutSessionSendsNothing() {
        Env env;
        // The server would accept the change, so the refusal below has to come from the missing
        // session. No session is saved in this test.
        env.backend->onJson(kChangePassword, 200, QJsonObject{{"success", true}});
        const QJsonObject answer = Env::runNow(env.auth().changePassword("matkhau88", "cu"));
        QCOMPARE(answer, QJsonObject({{"success", false}, {"message", "Chưa đăng nhập"}}));
        QCOMPARE(env.backend->requests.size(), 0);
    }

    // On success the answer and the stored name both take the server's display_name, or the
    // trimmed input if there is none. The failing rows expect "An" in storage, a name found in no
    // reply, so the stored one must have been left alone.
    void updateDisplayName_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("storedName");  // "auth_user_name" afterwards
        // The server's "ok" does not appear in the answer: on success the service uses its own
        // message, unlike in changePassword.
        QTest::newRow("renamed by the server")
            << Reply::Json << QByteArray(R"({"success":true,"display_name":"Bé Na","message":"ok"})")
            << QByteArray(R"({"success":true,"display_name":"Bé Na","message":"Đã đổi tên hiển thị"})") << "Bé Na";
        QTest::newRow("no display_name: the trimmed name")
            << Reply::Json << QByteArray(R"({"success":true})")
            << QByteArray(R"({"success":true,"display_name":"Na Nguyễn","message":"Đã đổi tên hiển thị"})")
            << "Na Nguyễn";
        QTest::newRow("refused with message")
            << Reply::Json << QByteArray(R"({"success":false,"error_code":"INVALID_NAME","message":"Tên quá dài"})")
            << QByteArray(R"({"success":false,"message":"Tên quá dài"})") << "An";
        QTest::newRow("refused without message")
            << Reply::Json << QByteArray(R"({"success":false})")
            << QByteArray(R"({"success":false,"message":"Đổi tên thất bại"})") << "An";
        // A reply of the wrong shape and a failed connection have separate messages here, while
        // changePassword uses one for both.
        QTest::newRow("not an object")
            << Reply::Json << QByteArray("null")
            << QByteArray(R"({"success":false,"message":"Chức năng đổi tên chưa sẵn sàng trên máy chủ"})") << "An";
        QTest::newRow("network failure")
            << Reply::NetworkFailure << QByteArray()
            << QByteArray(R"({"success":false,"message":"Không kết nối được máy chủ. Vui lòng thử lại."})") << "An";
    }
    void updateDisplayName() {
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QFETCH(QString, storedName);
        Env env;
        env.saveStoreSession("store-a");
        script(*env.backend, kRename, reply, parsed(body.constData()));

        const QJsonObject answer = Env::runNow(env.auth().updateDisplayName("  Na Nguyễn "));
        QCOMPARE(answer, QJsonDocument::fromJson(expected).object());
        // The name is sent with its blanks, so trimming belongs to the server; the service trims
        // just for its fallback when the reply has no display_name.
        QCOMPARE(bodyOf(env.backend->to(kRename).first()), QJsonObject({{"p_display_name", "  Na Nguyễn "}}));
        QCOMPARE(env.prefs->getString("auth_user_name"), storedName);
    }

    void updateDisplayNameWhoseLocalWriteFailsReportsFailure() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->onJson(kRename, 200, QJsonObject{{"success", true}, {"display_name", "Na"}});
        // Switched on after saveStoreSession, which has to write to the same preferences to set up
        // the session.
        env.prefs->setFailWrites(true);

        const QJsonObject answer = Env::runNow(env.auth().updateDisplayName("Na"));
        // The server has already renamed the user at this point, yet the answer is the connection
        // failure message, because the new name could not be kept on the device.
        QCOMPARE(answer, QJsonObject({{"success", false}, {"message", "Không kết nối được máy chủ. Vui lòng thử lại."}}));
    }

    void withoutClientEveryOperationAnswersAtOnce() {
        Env env;
        env.saveStoreSession("store-a");
        // Removes the client but leaves the session, so the answers below cannot be the "not
        // signed in" one.
        env.services->supabase().resetForTests();

        QCOMPARE(Env::runNow(env.auth().hasQuickPin()), false);
        QCOMPARE(Env::runNow(env.auth().updateQuickPin("123456")), false);
        QVERIFY(!Env::runNow(env.auth().verifyManagerQuickPin("store-a", "123456")));
        // Both operations with a message report the missing client in the same words; the PIN
        // operations can just answer false or nothing.
        const QJsonObject noDb{{"success", false}, {"message", "Lỗi kết nối cơ sở dữ liệu"}};
        QCOMPARE(Env::runNow(env.auth().changePassword("matkhau88", "cu")), noDb);
        QCOMPARE(Env::runNow(env.auth().updateDisplayName("Na")), noDb);
        QCOMPARE(env.backend->requests.size(), 0);
    }

    void consoleLinesNameTheFunctionButNoSecret() {
        Env env;
        env.saveStoreSession("store-a");
        // Each operation has to fail, because the lines checked below are those of the failure
        // branches.
        for (const QString &path : {kHasPin, kSetPin, kVerifyPin, kChangePassword, kRename}) env.backend->failAlways(path);
        // Installed after the set-up, so what is collected comes from the five operations. It is
        // destroyed before env and gives the old handler back first.
        ConsoleCapture console;

        Env::runNow(env.auth().hasQuickPin());
        // This PIN and the passwords below occur nowhere else in the test, so finding one in the
        // output means that an operation printed its argument.
        Env::runNow(env.auth().updateQuickPin("918273"));
        Env::runNow(env.auth().verifyManagerQuickPin("store-a", "564738"));
        Env::runNow(env.auth().changePassword("moi-bi-mat-9", "cu-bi-mat-1"));
        Env::runNow(env.auth().updateDisplayName("Na"));

        const QString printed = console.all();
        // The PIN operations name the server function, the other two the method. The exact
        // prefixes are compared; what follows the colon is left open.
        for (const char *line : {"[UserAuthService] has_user_quick_pin_v4 unavailable: ",
                                 "[UserAuthService] set_user_quick_pin_v4 unavailable: ",
                                 "[UserAuthService] verify_manager_quick_pin_v4 unavailable: ",
                                 "[UserAuthService] changePassword error: ", "[UserAuthService] updateDisplayName error: "}) {
            QVERIFY2(printed.contains(QString::fromUtf8(line)), line);
        }
        for (const char *secret : {"918273", "564738", "moi-bi-mat-9", "cu-bi-mat-1"}) {
            QVERIFY2(!printed.contains(QLatin1String(secret)), secret);
        }
    }
};

QTEST_GUILESS_MAIN(TestAccountMaintenance)
#include "test_account_maintenance.moc"
