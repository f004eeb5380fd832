/*
 * Checks how failures of the two staff account calls, rename and password reset, reach the user.
 * The repository turns a server answer into an optional code, empty on success, and two plain
 * functions turn a code into Vietnamese text. The message tests call these functions directly,
 * while the answer tests run both repository methods against a scripted backend and also check the
 * request bodies. The codes are the link between the two halves, so one added on the server needs
 * a text here or it falls to the general message.
 */
#include <QtTest>

#include "core/repositories/staff_password_repository.h"
#include "staff_test_support.h"

using namespace stafftest;

Q_DECLARE_METATYPE(QJsonValue)

namespace {
const QString kSetName = kRpc + QStringLiteral("store_staff_set_name_v1");
const QString kSetPassword = kRpc + QStringLiteral("store_staff_set_password_v1");
}  // namespace

// Message tests need no Env; the others build a new one each time, so no scripted answer carries
// over from one test or data row to the next.
class TestStaffPasswordRepository : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A code is looked up among the rename texts first, then in the password table, and last gets
    // the general message with the code in brackets. The final four rows cover the two later
    // steps.
    void nameMessages_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("BAD_NAME") << "BAD_NAME" << "Tên phải từ 2 đến 50 ký tự.";
        QTest::newRow("OWNER_ONLY") << "OWNER_ONLY" << "Chỉ Chủ quán mới đổi được tên nhân viên.";
        QTest::newRow("SELF") << "SELF" << "Muốn đổi tên của chính mình, vào Cài đặt → Tên hiển thị.";
        QTest::newRow("TARGET_OWNER") << "TARGET_OWNER" << "Không đổi được tên của Chủ quán.";
        QTest::newRow("OTHER_STORES") << "OTHER_STORES"
            << "Nhân viên này còn làm ở quán khác (không do anh/chị làm chủ), nên không đổi tên từ đây được. Nhân viên tự đổi trong Cài đặt → Tên hiển thị.";
        QTest::newRow("NOT_ACTIVE") << "NOT_ACTIVE"
            << "Nhân viên này chưa từng tự đăng nhập vào quán bằng app, nên không đổi tên từ đây được. Nhân viên tự đổi trong Cài đặt → Tên hiển thị sau khi đăng nhập.";
        QTest::newRow("TOO_MANY") << "TOO_MANY" << "Đã đổi tên quá nhiều lần trong 1 giờ. Vui lòng thử lại sau.";
        QTest::newRow("NOT_MEMBER from the password table") << "NOT_MEMBER" << "Người này không còn thuộc quán.";
        QTest::newRow("NETWORK from the password table") << "NETWORK" << "Không kết nối được máy chủ. Vui lòng kiểm tra mạng.";
        QTest::newRow("ERROR falls to the last row") << "ERROR" << "Không đổi được mật khẩu (ERROR). Vui lòng thử lại.";
        // Codes are compared exactly: "TOO_MANY" has its own text, while "too_many" counts as
        // unknown.
        QTest::newRow("case matters") << "too_many" << "Không đổi được mật khẩu (too_many). Vui lòng thử lại.";
    }
    void nameMessages() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QCOMPARE(staffNameErrorText(code), message);
    }

    // Codes such as SELF and TOO_MANY exist in both tables with different wording, so calling the
    // wrong function gives a text about the wrong action.
    void passwordMessages_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("OWNER_ONLY") << "OWNER_ONLY" << "Chỉ Chủ quán mới đặt lại được mật khẩu nhân viên.";
        QTest::newRow("SELF") << "SELF" << "Muốn đổi mật khẩu của chính mình, vào Cài đặt → Đổi mật khẩu.";
        QTest::newRow("NOT_MEMBER") << "NOT_MEMBER" << "Người này không còn thuộc quán.";
        QTest::newRow("TARGET_OWNER") << "TARGET_OWNER" << "Không đặt lại được mật khẩu của Chủ quán.";
        QTest::newRow("OTHER_STORES") << "OTHER_STORES"
            << "Nhân viên này còn làm ở quán khác (không do anh/chị làm chủ), nên không đổi mật khẩu từ đây được. Vào Cài đặt → Gửi phản hồi để Melvora hỗ trợ.";
        QTest::newRow("NOT_ACTIVE") << "NOT_ACTIVE"
            << "Nhân viên này chưa từng tự đăng nhập vào quán bằng app, nên không đổi mật khẩu từ đây được. Vào Cài đặt → Gửi phản hồi để Melvora hỗ trợ.";
        QTest::newRow("FORBIDDEN") << "FORBIDDEN" << "Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.";
        QTest::newRow("BAD_PASSWORD") << "BAD_PASSWORD" << "Mật khẩu phải từ 8 đến 72 ký tự.";
        QTest::newRow("TOO_MANY") << "TOO_MANY" << "Đã đổi quá nhiều lần trong 1 giờ. Vui lòng thử lại sau.";
        QTest::newRow("NETWORK") << "NETWORK" << "Không kết nối được máy chủ. Vui lòng kiểm tra mạng.";
        // The lookup goes one way only: renaming falls back on the password texts, but a password
        // reset does not know the rename codes.
        QTest::newRow("BAD_NAME is unknown here") << "BAD_NAME" << "Không đổi được mật khẩu (BAD_NAME). Vui lòng thử lại.";
    }
    void passwordMessages() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QCOMPARE(staffPasswordErrorText(code), message);
    }

    // Success needs the boolean true in "ok". A refusal without a code and an answer of the wrong
    // shape both become ERROR, while a failed call becomes NETWORK.
    void answersBecomeCodes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("code");  // empty: success
        QTest::newRow("ok") << 200 << QJsonValue(QJsonObject{{"ok", true}}) << "";
        QTest::newRow("a code") << 200 << QJsonValue(QJsonObject{{"ok", false}, {"error", "NOT_ACTIVE"}}) << "NOT_ACTIVE";
        QTest::newRow("no code") << 200 << QJsonValue(QJsonObject{{"ok", false}}) << "ERROR";
        // Text in place of the boolean is not accepted, even if it reads "true".
        QTest::newRow("ok as text") << 200 << QJsonValue(QJsonObject{{"ok", "true"}}) << "ERROR";
        QTest::newRow("not a map") << 200 << QJsonValue(QJsonArray{}) << "ERROR";
        // A server error also counts as NETWORK; its message "boom" is dropped.
        QTest::newRow("a failed call") << 500 << QJsonValue(QJsonObject{{"message", "boom"}}) << "NETWORK";
    }
    // Both calls get the same answer and must give the same code, so their handling cannot drift
    // apart unnoticed.
    void answersBecomeCodes() {
        QFETCH(int, status);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, code);
        Env env(false);
        env.backend->onJson(kSetName, status, answer);
        env.backend->onJson(kSetPassword, status, answer);
        const StaffPasswordRepository repository(env.client.get());
        const std::optional<QString> renamed = Env::runNow(repository.setName(" Lan ", "store-a", "u1"));
        const std::optional<QString> reset = Env::runNow(repository.setPassword(" matkhau123 ", "store-a", "u1"));
        // Success is an empty optional, which value_or turns into the empty text used in the
        // table.
        QCOMPARE(renamed.value_or(QString()), code);
        QCOMPARE(reset.value_or(QString()), code);
        // The outer blanks are sent as typed. For a password this matters, since trimming would
        // set a different one from what the user entered.
        QCOMPARE(bodyOf(env.backend->to(kSetName).first()), (QJsonObject{{"p_store", "store-a"}, {"p_user", "u1"}, {"p_name", " Lan "}}));
        QCOMPARE(bodyOf(env.backend->to(kSetPassword).first()),
                 (QJsonObject{{"p_store", "store-a"}, {"p_user", "u1"}, {"p_new_password", " matkhau123 "}}));
    }

    // A broken connection and a missing client give the same code. Neither throws, so a caller has
    // just the returned code to check.
    void aLostConnectionIsNetwork() {
        Env env(false);
        env.backend->failAlways(kSetName);
        QCOMPARE(Env::runNow(StaffPasswordRepository(env.client.get()).setName("Lan", "store-a", "u1")), std::optional<QString>("NETWORK"));
        QCOMPARE(Env::runNow(StaffPasswordRepository(nullptr).setPassword("matkhau123", "store-a", "u1")),
                 std::optional<QString>("NETWORK"));
    }
};

// Defines its own main, so this file has to be built as a separate program from the directory
// tests.
QTEST_GUILESS_MAIN(TestStaffPasswordRepository)
#include "test_staff_password_repository.moc"
