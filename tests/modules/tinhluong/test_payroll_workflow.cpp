// The period workflow's rules as tables: refusal sentences, the readiness of a range's shifts,
// the columns a status change and a payment write, and who may submit, approve and pay.
#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

#include "core/services/session_data.h"
#include "core/utils/app_error.h"
#include "modules/tinhluong/repository/payroll_workflow.h"

using namespace payroll_workflow;

namespace {

// readiness() passes a salary configuration for this user alone. A shift of kLan therefore belongs
// to a configured member, while a shift of kMai makes one unconfigured member in the tables below.
const QString kLan = QStringLiteral("u-lan");
const QString kMai = QStringLiteral("u-mai");

// A shift row as the table gives it: `minutes` long from 08:00 UTC on 3 March 2025, or open.
QJsonObject shiftRow(const QString &id, const QString &user, std::optional<int> minutes, bool otApproved = false,
                     bool overridden = false, bool forgot = false) {
    // The clock-in is the same for every row, so a case differs in its length and flags alone. A
    // length of 14 * 60 ends at 22:00 the same day, and one of 20 * 60 ends at 04:00 the next day.
    const QDateTime in(QDate(2025, 3, 3), QTime(8, 0), QTimeZone::utc());
    QJsonObject row{{"id", id}, {"clock_in", in.toString(Qt::ISODate)}, {"is_ot_approved", otApproved},
                    {"is_manager_overridden", overridden}, {"is_forgot_clockout", forgot}};
    // A null QString leaves the column out of the row, while an empty but non-null one writes
    // "user_id": "". The case with the empty user id needs both forms, so this tests isNull() and
    // not isEmpty().
    if (!user.isNull()) row.insert("user_id", user);
    // The factor is widened before the multiplication because addSecs takes a qint64. An open
    // shift gets an explicit JSON null, as a table row has the column even when it holds no value.
    if (minutes) row.insert("clock_out", in.addSecs(qint64(*minutes) * 60).toString(Qt::ISODate));
    else row.insert("clock_out", QJsonValue::Null);
    return row;
}

StaffSalaryConfig config(const QString &user) {
    StaffSalaryConfig c;
    c.userId = user;
    c.hourlyRate = 30000;
    return c;
}

// The role text and the owner flag are set independently, because the rights table combines them
// in ways such as the text "owner" without the flag.
SessionData session(const QString &role, bool owner = false) {
    SessionData s;
    s.userId = QStringLiteral("me");
    s.storeId = QStringLiteral("store");
    s.role = role;
    s.isOwner = owner;
    return s;
}

}  // namespace

// Qt Test runs each slot that has a `_data` twin once per row of that twin, so a new case is one
// more row. QFETCH reads the columns by name and type, and both must match the addColumn calls.
class TestPayrollWorkflow : public QObject {
    Q_OBJECT
private slots:
    void friendlySentences_data();
    void friendlySentences();
    void friendlyOfAnError();
    void readiness_data();
    void readiness();
    void aRowThatDoesNotReadFailsTheCheck();
    void theFailedValue();
    void statusChangeColumns_data();
    void statusChangeColumns();
    void paymentColumns();
    void datesSplitAtDashes_data();
    void datesSplitAtDashes();
    void rights_data();
    void rights();
};

void TestPayrollWorkflow::friendlySentences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sentence");
    // Two codes stand in this text and the second one decides. The match follows a fixed priority
    // and not the position in the text: the owner-only code beats the locked code that comes
    // first.
    QTest::newRow("owner before locked") << "PAYROLL_LOCKED then PAYROLL_OWNER_ONLY: x" << "Chỉ Chủ quán được duyệt / chốt kỳ lương.";
    QTest::newRow("pay denied") << "P0001 PAYROLL_PAY_DENIED: Chỉ Chủ quán hoặc Quản lý được trả lương."
                                << "Chỉ Chủ quán hoặc Quản lý được trả lương.";
    QTest::newRow("local confirm error") << "Exception: PAYROLL_CONFIRM_DENIED: không cập nhật được phiếu lương"
                                         << "Chỉ nhân viên nhận lương được xác nhận đã nhận.";
    QTest::newRow("not approved") << "PAYROLL_NOT_APPROVED" << "Kỳ lương chưa được duyệt nên chưa trả lương được.";
    QTest::newRow("locked") << "PAYROLL_LOCKED: ..." << "Kỳ lương đã duyệt, số liệu bị khoá.";
    // This text carries no PAYROLL_ code, so the general sentence is expected although the message
    // itself is already readable. Free text from a guard is not passed on to the person.
    QTest::newRow("guard: no period") << "Exception: Không tìm thấy kỳ lương" << "Có lỗi xảy ra, vui lòng thử lại.";
    QTest::newRow("guard: locked text") << "Exception: Không thể thay đổi dữ liệu vì kỳ lương đã được duyệt hoặc chi trả."
                                        << "Có lỗi xảy ra, vui lòng thử lại.";
    // A code the function has no sentence for gives the general sentence too, even where a
    // readable text follows the colon. The same holds for the next row.
    QTest::newRow("new code already paid") << "PAYROLL_ALREADY_PAID: Phiếu lương này đã được trả." << "Có lỗi xảy ra, vui lòng thử lại.";
    QTest::newRow("new code not all paid") << "PAYROLL_NOT_ALL_PAID: x" << "Có lỗi xảy ra, vui lòng thử lại.";
    QTest::newRow("lower case is no code") << "payroll_locked" << "Có lỗi xảy ra, vui lòng thử lại.";
    QTest::newRow("empty") << "" << "Có lỗi xảy ra, vui lòng thử lại.";
}

void TestPayrollWorkflow::friendlySentences() {
    QFETCH(QString, text);
    QFETCH(QString, sentence);
    QCOMPARE(friendlyErrorText(text), sentence);
}

void TestPayrollWorkflow::friendlyOfAnError() {
    // friendlyError takes a captured exception. An AppException is read through its message. The
    // thrown int further down has no message at all and must end in the general sentence without
    // escaping.
    const std::exception_ptr locked = std::make_exception_ptr(AppException(QStringLiteral("PAYROLL_LOCKED: x")));
    QCOMPARE(friendlyError(locked), QString("Kỳ lương đã duyệt, số liệu bị khoá."));
    QCOMPARE(friendlyError(std::make_exception_ptr(42)), QString("Có lỗi xảy ra, vui lòng thử lại."));
}

void TestPayrollWorkflow::readiness_data() {
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<int>("unconfigured");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("pendingOt");
    QTest::addColumn<QStringList>("issues");
    QTest::newRow("no shifts") << QJsonArray{} << 0 << 0 << 0 << QStringList{};
    // The 14 hour limit is inclusive: 840 minutes count as forgotten and the 839 of the next row
    // do not. Overtime is marked approved in both, so pendingOt stays 0 and the limit alone is
    // under test.
    QTest::newRow("14 h 00 is forgotten") << QJsonArray{shiftRow("a", kLan, 14 * 60, true)} << 0 << 1 << 0
                                          << QStringList{"1 ca làm chưa chốt hoặc quên chốt ca"};
    QTest::newRow("13 h 59 is not") << QJsonArray{shiftRow("a", kLan, 14 * 60 - 1, true)} << 0 << 0 << 0 << QStringList{};
    // One hour is far below the limit, so the flag by itself must be enough to count the shift.
    QTest::newRow("the forgot flag") << QJsonArray{shiftRow("a", kLan, 60, false, false, true)} << 0 << 1 << 0
                                     << QStringList{"1 ca làm chưa chốt hoặc quên chốt ca"};
    // The manager's override takes the shift out of the forgotten count whatever its length. It
    // does not approve the overtime, so the same shift still shows up as pending.
    QTest::newRow("an overridden 20 h shift waits for its OT only")
        << QJsonArray{shiftRow("a", kLan, 20 * 60, false, true)} << 0 << 0 << 1 << QStringList{"1 ca làm có OT đang chờ duyệt"};
    // 510 minutes lie past the point where overtime starts, and this is found although kMai has no
    // configuration of her own to give a threshold.
    QTest::newRow("an unconfigured 8.5 h shift") << QJsonArray{shiftRow("a", kMai, 8 * 60 + 30)} << 1 << 0 << 1
                                                 << QStringList{"1 nhân viên chưa được cấu hình lương", "1 ca làm có OT đang chờ duyệt"};
    QTest::newRow("its OT approved") << QJsonArray{shiftRow("a", kMai, 8 * 60 + 30, true)} << 1 << 0 << 0
                                     << QStringList{"1 nhân viên chưa được cấu hình lương"};
    // Without a clock-out there is no length to compare. The shift counts as open, and no overtime
    // is assumed for it.
    QTest::newRow("an open shift counts once") << QJsonArray{shiftRow("a", kLan, std::nullopt)} << 0 << 1 << 0
                                               << QStringList{"1 ca làm chưa chốt hoặc quên chốt ca"};
    // Shift "a" has an empty id and "b" has no id column. Their open state and their overtime are
    // counted, but neither adds to the unconfigured members, since there is nobody to configure.
    QTest::newRow("an empty user id counts its shift, not a member")
        << QJsonArray{shiftRow("a", QString(""), std::nullopt), shiftRow("b", QString(), 9 * 60)} << 0 << 1 << 1
        << QStringList{"1 ca làm chưa chốt hoặc quên chốt ca", "1 ca làm có OT đang chờ duyệt"};
    // Members are counted once and shifts one by one. kMai's two shifts give one unconfigured
    // member, "c" (open) and "d" (15 h) give two forgotten shifts, and "b" (9 h) and "d" give two
    // with overtime waiting.
    QTest::newRow("one member, many shifts, all three")
        << QJsonArray{shiftRow("a", kMai, 60), shiftRow("b", kMai, 9 * 60), shiftRow("c", kLan, std::nullopt),
                      shiftRow("d", kLan, 15 * 60)}
        << 1 << 2 << 2
        << QStringList{"1 nhân viên chưa được cấu hình lương", "2 ca làm chưa chốt hoặc quên chốt ca", "2 ca làm có OT đang chờ duyệt"};
}

void TestPayrollWorkflow::readiness() {
    QFETCH(QJsonArray, rows);
    QFETCH(int, unconfigured);
    QFETCH(int, open);
    QFETCH(int, pendingOt);
    QFETCH(QStringList, issues);
    const PayrollReadiness r = readinessOf(rows, {config(kLan)});
    QCOMPARE(r.unconfiguredStaffCount, unconfigured);
    QCOMPARE(r.openShiftCount, open);
    QCOMPARE(r.pendingOtCount, pendingOt);
    QCOMPARE(r.issues, issues);
    QVERIFY(!r.hasError);
    // With no error set, readiness depends on the list of issues alone, so a new kind of count
    // must also add its sentence or the period would pass as ready.
    QCOMPARE(r.isReady(), issues.isEmpty());
}

void TestPayrollWorkflow::aRowThatDoesNotReadFailsTheCheck() {
    // A row that cannot be read must throw. Skipping it would leave its shift out of the counts
    // and could make a period look ready.
    QJsonObject noId = shiftRow("a", kLan, 60);
    noId.remove("id");
    QVERIFY_THROWS_EXCEPTION(AppException, readinessOf(QJsonArray{noId}, {}));
    QJsonObject badTime = shiftRow("a", kLan, 60);
    badTime.insert("clock_in", "hôm qua");
    QVERIFY_THROWS_EXCEPTION(AppException, readinessOf(QJsonArray{badTime}, {}));
}

void TestPayrollWorkflow::theFailedValue() {
    const PayrollReadiness f = PayrollReadiness::failed();
    // The failed value has no counts, so a reader of the counts alone would see nothing wrong. The
    // error flag and the one issue are what mark it as not ready.
    QCOMPARE(f.unconfiguredStaffCount + f.openShiftCount + f.pendingOtCount, 0);
    QCOMPARE(f.issues, QStringList{"Lỗi kiểm tra dữ liệu, không thể tính toán trạng thái"});
    QVERIFY(f.hasError);
    QVERIFY(f.hasIssues());
}

void TestPayrollWorkflow::statusChangeColumns_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("review") << "pending_review" << QStringList{"status"};
    // QJsonObject returns its keys in sorted order, so the expected columns are written
    // alphabetically and not in the order they were set.
    QTest::newRow("approved") << "approved" << QStringList{"locked_at", "status"};
    QTest::newRow("paid") << "paid" << QStringList{"locked_at", "paid_at", "status"};
}

void TestPayrollWorkflow::statusChangeColumns() {
    QFETCH(QString, status);
    QFETCH(QStringList, columns);
    const QString now = QStringLiteral("2025-04-01T02:00:00.000Z");
    const QJsonObject change = periodStatusChange(status, now);
    QCOMPARE(change.keys(), columns);
    QCOMPARE(change.value("status").toString(), status);
    // Closing a period as paid writes both stamps, and both must be the `now` that was passed in.
    // A status without a stamp skips the check here, because the list of keys above has already
    // settled which columns exist.
    for (const QString &stamp : {QStringLiteral("locked_at"), QStringLiteral("paid_at")})
        if (change.contains(stamp)) QCOMPARE(change.value(stamp).toString(), now);
}

void TestPayrollWorkflow::paymentColumns() {
    const QJsonObject change = paymentChange(QStringLiteral("momo"), QStringLiteral("t"));
    // Paying does not make the record "paid". It waits for the staff member's confirmation, and
    // the whole object is compared so that no further column slips into the write.
    QCOMPARE(change, (QJsonObject{{"payment_status", "pending_staff_confirm"}, {"payment_method", "momo"}, {"paid_at", "t"}}));
}

void TestPayrollWorkflow::datesSplitAtDashes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("march") << "2025-03-01" << QDate(2025, 3, 1);
    // 2028 is a leap year, so 29 February exists even when written without padding. The next row
    // takes the same day in 2027, which must be refused and not rolled over to 1 March.
    QTest::newRow("no padding") << "2028-2-29" << QDate(2028, 2, 29);
    QTest::newRow("not a day") << "2027-02-29" << QDate();
    QTest::newRow("words") << "tháng ba" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestPayrollWorkflow::datesSplitAtDashes() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // A refused text gives an empty optional, turned here into a null QDate, so the refusal rows
    // expect QDate().
    QCOMPARE(splitDate(text).value_or(QDate()), date);
}

void TestPayrollWorkflow::rights_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("ownerFlag");
    QTest::addColumn<bool>("approvePerm");
    QTest::addColumn<bool>("submit");
    QTest::addColumn<bool>("approve");
    QTest::addColumn<bool>("pay");
    // In these rows `submit` follows the approval permission alone, `approve` also needs the owner
    // by flag or role text, and `pay` needs the owner or the role text "manager" or "admin".
    QTest::newRow("owner flag") << "Chủ quán" << true << true << true << true << true;
    QTest::newRow("owner role text") << "owner" << false << true << true << true << true;
    // The blanks and the capital letter must not matter: the role text is trimmed and its case
    // ignored before it is compared.
    QTest::newRow("manager") << " Manager " << false << true << true << false << true;
    QTest::newRow("admin") << "admin" << false << true << true << false << true;
    QTest::newRow("Quản lý is not the raw manager") << "Quản lý" << false << true << true << false << false;
    QTest::newRow("cashier with the right") << "cashier" << false << true << true << false << false;
    QTest::newRow("manager without the right") << "manager" << false << false << false << false << false;
    // Being the owner is not enough by itself. Without the permission in the set, all three rights
    // are refused even with the owner flag.
    QTest::newRow("owner without the right") << "owner" << true << false << false << false << false;
}

void TestPayrollWorkflow::rights() {
    QFETCH(QString, role);
    QFETCH(bool, ownerFlag);
    QFETCH(bool, approvePerm);
    QFETCH(bool, submit);
    QFETCH(bool, approve);
    QFETCH(bool, pay);
    // The viewing permission is in the set for each row, which is why the report right is expected
    // every time whatever the role.
    QSet<QString> perms{QStringLiteral("tinhluong.view_all")};
    if (approvePerm) perms << QStringLiteral("tinhluong.approve_payroll");
    const PayrollRights r = rightsOf(session(role, ownerFlag), perms);
    QCOMPARE(r.submit, submit);
    QCOMPARE(r.approve, approve);
    QCOMPARE(r.pay, pay);
    QVERIFY(r.report);
    // Without a session nobody can pay, even though the permission set that is passed still holds
    // the approval key.
    QVERIFY(!rightsOf(std::nullopt, perms).pay);
}

QTEST_GUILESS_MAIN(TestPayrollWorkflow)
#include "test_payroll_workflow.moc"
