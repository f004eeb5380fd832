// The clock button's work as a cashier's device does it against the local back end: the selfie
// (cancelled, silent, shrunk and stored in the bucket), the position check against the store's
// radius, failed uploads, the late mark of the shift this press opened, and the clock-out with
// the shift's pay from its stored times.
#include <QImage>
#include <QUrl>
#include <QtTest>
#include <coroutine>

#include "core/clock/clock.h"
#include "core/services/staff_service.h"
#include "screens/chamcong_screen/attendance_clock_flow.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// An awaitable that never finishes: it always suspends and drops the handle, so nothing is left
// that could resume the coroutine.
struct Never {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// Answers each lens from a script: a picture, a cancel (none), or silence.
class ScriptedCamera : public SelfieCamera {
public:
    enum class Answer { Picture, Cancel, Silent };
    // The front lens answers from this field and any other lens from fallback, so a test can
    // script the two attempts apart.
    Answer front = Answer::Picture;
    Answer fallback = Answer::Picture;
    QList<Lens> asked;
    // 1200 by 900 is larger than what should be stored, so the stored size shows whether the
    // picture was shrunk.
    QImage picture = [] {
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 60));
        return image;
    }();

    QCoro::Task<std::optional<QByteArray>> capture(Lens lens) override {
        // Noted before the answer is chosen, so a lens that stays silent still counts as asked.
        asked << lens;
        const Answer answer = lens == Lens::Front ? front : fallback;
        if (answer == Answer::Silent) {
            const Never never;
            co_await never;
        }
        if (answer == Answer::Cancel) co_return std::nullopt;
        // Uses the camera class's own conversion, so the shrinking under test is the real one.
        co_return SelfieCamera::toJpeg(picture);
    }
};

// Answers the flow's questions from preset fields and writes one line to shown for each prompt.
// Comparing that list therefore checks both which prompts came and their order.
class RecordingPrompts : public ClockFlowPrompts {
public:
    // The default is to refuse, so a test that meets the distance question without setting this
    // does not go on to clock in.
    bool goOffLocation = false;
    bool goClockOut = true;
    QStringList shown;
    // Both stay empty until showEarnings runs, so a value here proves that the pay was shown. The
    // month can still be empty after that.
    std::optional<SingleShiftEarnings> earnings;
    std::optional<RealtimeMonthlyEarnings> month;

    // Distance and radius arrive as finished text, unit included: "250m" and "200m" are logged as
    // "Định vị lệch phạm vi 250m 200m".
    QCoro::Task<bool> confirmOffLocation(QString distance, QString radius) override {
        shown << "Định vị lệch phạm vi " + distance + " " + radius;
        co_return goOffLocation;
    }
    void showSelfieRequired() override { shown << "Yêu cầu chụp ảnh trực tiếp"; }
    void showUploadFailed() override { shown << "Tải ảnh thất bại"; }
    void showClockedIn(QString hhmm) override { shown << "Đã vào ca lúc " + hhmm; }
    QCoro::Task<bool> confirmClockOut(QString hhmm) override {
        shown << "Xác nhận ra ca " + hhmm;
        co_return goClockOut;
    }
    void showEarnings(SingleShiftEarnings shift, std::optional<RealtimeMonthlyEarnings> m) override {
        shown << "ĐÃ RA CA THÀNH CÔNG";
        earnings = shift;
        month = m;
    }
};

// Reports each upload as failed by returning no stored photo, and counts the attempts so a test
// can tell one try from none.
class FailingSelfieStore : public SelfieStore {
public:
    int calls = 0;
    QCoro::Task<std::optional<Stored>> store(QByteArray, QString, QString, QString) override {
        ++calls;
        co_return std::nullopt;
    }
};

constexpr double kStoreLat = 10.776889;
constexpr double kStoreLng = 106.700806;

// "lat,lng" of a point `metres` due north of the store.
QString northOfStore(double metres) {
    // Metres divided by the earth's radius give radians, then degrees. For 250 m that is about
    // 0.002246, so latitude 10.776889 becomes about 10.779135. Going due north leaves the
    // longitude alone, which spares a correction for latitude.
    const double lat = kStoreLat + metres / 6378137.0 * 180.0 / M_PI;
    // Nine decimals keep the rounding far below a millimetre, which matters for the row that lies
    // only 0.4 m past the radius.
    return QString::number(lat, 'f', 9) + "," + QString::number(kStoreLng, 'f', 9);
}

}  // namespace

class TestE2eClockFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cancelledTwiceAsksForALiveSelfie();
    void silentFrontCameraGivesWayAfter45Seconds();
    void failedUploadsOpenNoShift();
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row.
    void farFromTheStoreAsksFirst_data();
    void farFromTheStoreAsksFirst();
    void storedSelfieIsASmallJpeg();
    void lateMarkOnlyOnTheShiftThisPressOpened();
    void clockOutShowsThePayOfTheStoredShift();
    void lostAnswersStillEndOnOneShift();

private:
    // What one test plugs into the flow. Camera and prompts are shared with the flow, so a test
    // can change an answer after the flow is built and read the record afterwards. With selfies
    // left null, photos go to the real bucket; with config left empty, the store's settings are
    // not overridden.
    struct Run {
        std::shared_ptr<ScriptedCamera> camera = std::make_shared<ScriptedCamera>();
        std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
        std::shared_ptr<SelfieStore> selfies;
        QString location = QStringLiteral("off");
        std::optional<AttendanceConfig> config;
    };
    std::unique_ptr<AttendanceClockFlow> flow(const Run &run) const { return flow(run, *m_shop.device); }
    // Takes the device as a parameter so that the same parts can run over the plain connection or
    // over the one that loses answers.
    std::unique_ptr<AttendanceClockFlow> flow(const Run &run, AppDevice &device) const {
        AttendanceClockFlow::Parts parts;
        parts.camera = run.camera;
        parts.prompts = run.prompts;
        parts.location = std::make_shared<SettingsLocationSource>(run.location);
        parts.selfies = run.selfies;
        if (run.config) {
            // Copied out of the run so that the callback owns its configuration and does not
            // depend on the Run.
            const AttendanceConfig config = *run.config;
            // The lambda is no coroutine itself; it hands a copy to a static one. The
            // configuration then lives in that coroutine's frame, and the lambda's captures need
            // not outlast the call.
            parts.attendanceConfig = [config](QString) -> QCoro::Task<AttendanceConfig> { return answer(config); };
        }
        return std::make_unique<AttendanceClockFlow>(device.services(), std::move(parts));
    }
    static QCoro::Task<AttendanceConfig> answer(AttendanceConfig config) { co_return config; }
    AttendanceClockFlow::Member member() const { return {m_cashier.id, m_storeId, QStringLiteral("Thu Ngân Mai")}; }
    // Counts open and closed shifts alike, so a second row shows up even after a clock-out.
    int shifts() const {
        return int(m_shop.db->exec("SELECT count(*) FROM staff_shifts WHERE store_id = $1", {m_storeId}).scalar().toInteger());
    }
    // The cashier's shift planned for two hours ago today, with 15 minutes' grace: the assignment's
    // id, or empty when that start falls on the day before.
    QString assignmentTwoHoursAgo() const {
        const QDateTime now = Clock::nowLocal();
        const QDateTime start = now.addSecs(-2 * 3600);
        // The template keeps only a time of day. At 01:30 the start would be 23:30 yesterday, and
        // with today's date it would mean tonight instead, so the callers skip the test.
        if (start.date() != now.date()) return {};
        const QString tmpl = m_shop.db->exec("INSERT INTO shift_templates (store_id, name, start_time, late_grace_minutes) "
                                        "VALUES ($1, 'Sáng', $2, 15) RETURNING id::text",
                                        {m_storeId, start.toString("HH:mm")})
                                 .scalar()
                                 .toString();
        return m_shop.db->exec("INSERT INTO shift_assignments (store_id, template_id, user_id, assigned_date) "
                          "VALUES ($1, $2, $3, $4) RETURNING id::text",
                          {m_storeId, tmpl, m_cashier.id, now.date().toString("yyyy-MM-dd")})
            .scalar()
            .toString();
    }
    // The whole row as JSON, keyed by column name. The object is empty when no shift is open,
    // which the clock-out tests use as their check.
    QJsonObject openShift() const {
        return m_shop.db->exec("SELECT to_jsonb(s) FROM staff_shifts s WHERE store_id = $1 AND clock_out IS NULL", {m_storeId}).object();
    }

    Shop m_shop;
    std::shared_ptr<LosingTransport> m_losing;
    std::unique_ptr<AppDevice> m_lossyDevice;  // the same cashier, through the proxy
    PgFixture::Account m_owner, m_cashier;
    QString m_storeId;
};

// Signs the same cashier in on two devices, one connected directly and one through the proxy. Both
// share the store and its tables, so the checks read the same rows whichever device made the
// press.
void TestE2eClockFlow::initTestCase() {
    PgFixture::Store store;
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hoa"), &m_owner}, {QStringLiteral("Thu Ngân Mai"), &m_cashier}},
                                         .stores = {{QStringLiteral("Chủ Hoa"), QStringLiteral("Quán Hoa"), &store}},
                                         .members = {{QStringLiteral("Quán Hoa"), QStringLiteral("Thu Ngân Mai"), QStringLiteral("Thu ngân")}},
                                         .proxy = true});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_storeId = store.id;
    E2E_AWAIT(in, m_shop.device->signIn(m_cashier.phone, m_cashier.password));
    // The sign-in yields an optional message: none means success, and a message is the reason for
    // the failure.
    QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    // Tied to the shifts path, so that the answers lost are those of clock-in and clock-out
    // writes.
    m_losing = std::make_shared<LosingTransport>(*m_shop.proxy, QStringLiteral("/supabase/rest/v1/staff_shifts"));
    m_lossyDevice = std::make_unique<AppDevice>(*m_shop.backend);
    // The transport is put in before signing in, because the sign-in is already sent over it.
    m_lossyDevice->start(m_losing);
    E2E_AWAIT(lossyIn, m_lossyDevice->signIn(m_cashier.phone, m_cashier.password));
    QVERIFY2(!*lossyIn->value, qPrintable(lossyIn->value->value_or(QString())));
}

// Taken down in reverse order of use: the device holds the transport, and the transport works on
// the proxy that belongs to the shop.
void TestE2eClockFlow::cleanupTestCase() {
    m_lossyDevice.reset();
    m_losing.reset();
    m_shop.stop();
}

// Runs before every test and every data row, so the shift counts below start from zero. Shifts go
// first because they carry the id of their assignment.
void TestE2eClockFlow::init() {
    QVERIFY(m_shop.db->exec("DELETE FROM staff_shifts").ok);
    QVERIFY(m_shop.db->exec("DELETE FROM shift_assignments").ok);
}

void TestE2eClockFlow::cancelledTwiceAsksForALiveSelfie() {
    Run run;
    run.camera->front = ScriptedCamera::Answer::Cancel;
    run.camera->fallback = ScriptedCamera::Answer::Cancel;
    auto f = flow(run);
    E2E_AWAIT(out, f->clockIn(member()));
    QCOMPARE(*out->value, AttendanceClockFlow::Outcome::NoSelfie);
    // Each lens is asked once, front first; a second cancel ends the attempt without a third
    // request.
    QCOMPARE(run.camera->asked, (QList<SelfieCamera::Lens>{SelfieCamera::Lens::Front, SelfieCamera::Lens::Default}));
    QCOMPARE(run.prompts->shown, QStringList{"Yêu cầu chụp ảnh trực tiếp"});
    // Leaving early must also free the flow, or the button would ignore the next press.
    QVERIFY(!f->isBusy());
    QCOMPARE(shifts(), 0);
}

void TestE2eClockFlow::silentFrontCameraGivesWayAfter45Seconds() {
    // Set up before the flow starts, so that its timeout runs on this clock and 45 seconds pass
    // without real waiting.
    ScopedTestClock clock(QDateTime::currentDateTimeUtc());
    Run run;
    run.camera->front = ScriptedCamera::Answer::Silent;
    run.camera->fallback = ScriptedCamera::Answer::Cancel;
    auto f = flow(run);
    auto out = startTask(f->clockIn(member()));
    // Lets the flow run up to its wait for the camera before the clock is moved.
    QCoreApplication::processEvents();
    QVERIFY(!out->done);
    QVERIFY(f->isBusy());
    // A second tap while the first waits does nothing.
    E2E_AWAIT(second, f->clockIn(member()));
    QCOMPARE(*second->value, AttendanceClockFlow::Outcome::Ignored);
    // One second short of the limit: the flow still waits and only the front lens has been asked.
    // The next second brings the second lens, which cancels, so the press ends without a selfie.
    clock->advance(44s);
    QCoreApplication::processEvents();
    QVERIFY(!out->done);
    QCOMPARE(run.camera->asked.size(), 1);
    clock->advance(1s);
    QVERIFY(waitDone(out, kTaskTimeoutMs));
    QCOMPARE(*out->value, AttendanceClockFlow::Outcome::NoSelfie);
    QCOMPARE(run.camera->asked.size(), 2);
}

void TestE2eClockFlow::failedUploadsOpenNoShift() {
    Run run;
    auto failing = std::make_shared<FailingSelfieStore>();
    run.selfies = failing;
    auto f = flow(run);
    E2E_AWAIT(out, f->clockIn(member()));
    QCOMPARE(*out->value, AttendanceClockFlow::Outcome::UploadFailed);
    // A failed upload is not tried again within the same press.
    QCOMPARE(failing->calls, 1);
    QCOMPARE(run.prompts->shown, QStringList{"Tải ảnh thất bại"});
    // The photo comes before the shift: without a stored photo no row is written.
    QCOMPARE(shifts(), 0);
}

void TestE2eClockFlow::farFromTheStoreAsksFirst_data() {
    QTest::addColumn<double>("metres");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("opened");
    // The columns are the distance, the answer to the question, the prompts expected and the
    // number of shifts opened. The radius is 200 m, so 250 m must ask, and a refusal ends the
    // press.
    QTest::newRow("250 m, Hủy") << 250.0 << false << QStringList{"Định vị lệch phạm vi 250m 200m"} << 0;
    QTest::newRow("250 m, Tiếp tục") << 250.0 << true << QStringList{"Định vị lệch phạm vi 250m 200m", "Đã vào ca lúc"} << 1;
    // 0.4 m past the radius still counts as inside. The answer is set to refuse, so if the
    // question did come, no shift would open and the row would fail.
    QTest::newRow("200.4 m: no question") << 200.4 << false << QStringList{"Đã vào ca lúc"} << 1;
}

void TestE2eClockFlow::farFromTheStoreAsksFirst() {
    QFETCH(double, metres);
    QFETCH(bool, answer);
    QFETCH(QStringList, shown);
    QFETCH(int, opened);
    Run run;
    auto failing = std::make_shared<FailingSelfieStore>();
    // The failing store is plugged in only where no shift is expected, and there its count shows
    // that nothing was sent. The other rows need a working upload, so they use the flow's own
    // store.
    run.selfies = opened ? nullptr : failing;
    run.location = northOfStore(metres);
    run.config = AttendanceConfig{kStoreLat, kStoreLng, QStringLiteral("Quán Hoa"), 200};
    run.prompts->goOffLocation = answer;
    auto f = flow(run);
    E2E_AWAIT(out, f->clockIn(member()));
    // The clock-in prompt ends with the current time, so it is cut back to its fixed part before
    // comparing.
    QStringList seen = run.prompts->shown;
    for (QString &s : seen)
        if (s.startsWith("Đã vào ca lúc")) s = "Đã vào ca lúc";
    QCOMPARE(seen, shown);
    QCOMPARE(failing->calls, 0);  // a refusal uploads nothing
    QCOMPARE(shifts(), opened);
    // The position is stored with the shift. A millionth of a degree of latitude is about 11 cm,
    // enough room for rounding but far less than the distances tested.
    if (opened) QVERIFY(qAbs(openShift()["latitude"].toDouble() - northOfStore(metres).split(',')[0].toDouble()) < 1e-6);
}

void TestE2eClockFlow::storedSelfieIsASmallJpeg() {
    Run run;
    auto f = flow(run);
    E2E_AWAIT(out, f->clockIn(member()));
    QCOMPARE(*out->value, AttendanceClockFlow::Outcome::ClockedIn);
    const QUrl link(openShift()["photo_url"].toString());
    QVERIFY2(link.isValid() && link.path().contains("staff-photos"), qPrintable(link.toString()));
    // Only the path of the stored link is used, against the local back end's own address, so the
    // host written in the link plays no part. The path stays encoded so that escaped characters
    // survive the request.
    TestHttpClient http(m_shop.backend->baseUrl());
    const TestHttpClient::Reply photo = http.get(link.path(QUrl::FullyEncoded));
    QCOMPARE(photo.status, 200);
    // A JPEG file starts with these two bytes, so the body is checked as a picture before it is
    // decoded.
    QVERIFY(photo.body.startsWith("\xFF\xD8"));
    const QImage image = QImage::fromData(photo.body, "JPEG");
    // 1200 by 900 halved: the width becomes 600 and the height follows in proportion, 900 * 600 /
    // 1200 = 450.
    QCOMPARE(image.width(), 600);
    QCOMPARE(image.height(), 450);
}

void TestE2eClockFlow::lateMarkOnlyOnTheShiftThisPressOpened() {
    const QString assignment = assignmentTwoHoursAgo();
    if (assignment.isEmpty()) QSKIP("the planned start would fall on the day before");
    Run run;
    auto f = flow(run);
    E2E_AWAIT(first, f->clockIn(member()));
    QCOMPARE(*first->value, AttendanceClockFlow::Outcome::ClockedIn);
    const QJsonObject marked = openShift();
    QVERIFY(marked["is_late"].toBool());
    // The lateness counts from the planned start, not from the end of the 15 minutes' grace, or it
    // would be near 105. The plan drops the seconds: a press at 10:00:40 is planned for 08:00, so
    // it is 120 minutes and 40 seconds late. The range leaves a minute on either side.
    const int minutes = marked["late_minutes"].toInt();
    QVERIFY2(minutes >= 119 && minutes <= 121, qPrintable(QString::number(minutes)));
    QCOMPARE(marked["assignment_id"].toString(), assignment);

    // The same button pressed again later the same day keeps the first marks.
    E2E_AWAIT(again, f->clockIn(member()));
    // The second press finds the open shift and reports it as such, so it neither adds a row nor
    // works out the lateness again.
    QCOMPARE(*again->value, AttendanceClockFlow::Outcome::AlreadyOpen);
    QCOMPARE(openShift()["late_minutes"].toInt(), minutes);
    QCOMPARE(shifts(), 1);
}

void TestE2eClockFlow::clockOutShowsThePayOfTheStoredShift() {
    // Written directly with a start two hours before the database's own time, so the length of the
    // shift does not depend on this machine's clock.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in) VALUES ($1, $2, 'p', now() - interval '2 hours')",
                       {m_storeId, m_cashier.id}).ok);
    const QString id = openShift()["id"].toString();
    Run run;
    run.prompts->goClockOut = false;
    auto f = flow(run);
    E2E_AWAIT(cancelled, f->clockOut(member(), id));
    QCOMPARE(*cancelled->value, AttendanceClockFlow::Outcome::Cancelled);
    // Declining the question must leave the shift open, so the same flow can close it below.
    QVERIFY(!openShift().isEmpty());

    // The flow shares this prompts object, so the new answer applies without building another
    // flow.
    run.prompts->goClockOut = true;
    E2E_AWAIT(out, f->clockOut(member(), id));
    QCOMPARE(*out->value, AttendanceClockFlow::Outcome::ClockedOut);
    QVERIFY(openShift().isEmpty());
    QVERIFY(run.prompts->earnings);
    // Two hours at the unconfigured 25,000 đ, counted from the stored clock-in.
    QCOMPARE(run.prompts->earnings->minutes, qint64(120));
    // 120 minutes are two hours, and 2 * 25,000 = 50,000.
    QCOMPARE(run.prompts->earnings->netPay, qint64(50000));
    QVERIFY(run.prompts->month);
    QVERIFY(run.prompts->month->shiftCount >= 1);
    QCOMPARE(run.prompts->shown.last(), QString("ĐÃ RA CA THÀNH CÔNG"));

    // Pressing "RA CA" again on the stale row writes nothing.
    const QString stored = m_shop.db->exec("SELECT clock_out::text FROM staff_shifts WHERE id = $1", {id}).scalar().toString();
    E2E_AWAIT(again, f->clockOut(member(), id));
    // Compared as the database's full text, fractions of a second included, so even a rewrite
    // moments later would show.
    QCOMPARE(m_shop.db->exec("SELECT clock_out::text FROM staff_shifts WHERE id = $1", {id}).scalar().toString(), stored);
}

// The answers of the insert and of the close lost on the way back: the press still ends as the
// clock-in of one shift with its late mark, and the clock-out as the pay of the stored times.
void TestE2eClockFlow::lostAnswersStillEndOnOneShift() {
    const QString assignment = assignmentTwoHoursAgo();
    if (assignment.isEmpty()) QSKIP("the planned start would fall on the day before");
    Run run;
    auto f = flow(run, *m_lossyDevice);
    // The proxy's list of dropped answers is measured before each press, because only its growth
    // proves that an answer was really lost. Without that the test could pass on an ordinary
    // exchange.
    qsizetype dropped = m_shop.proxy->dropped().size();
    m_losing->loseNextWrite("POST");
    E2E_AWAIT(in, f->clockIn(member()));
    QVERIFY(m_shop.proxy->dropped().size() > dropped);
    // The row was written although its answer never came back. The press must recognise that shift
    // as its own: AlreadyOpen would be wrong here, and a blind second insert would make two rows.
    QCOMPARE(*in->value, AttendanceClockFlow::Outcome::ClockedIn);
    QVERIFY2(run.prompts->shown.last().startsWith("Đã vào ca lúc "), qPrintable(run.prompts->shown.join('|')));
    QCOMPARE(shifts(), 1);
    const QJsonObject opened = openShift();
    // The mark belongs to the shift this press opened, so finding it shows that the flow carried
    // on after the lost answer.
    QVERIFY(opened["is_late"].toBool());
    QCOMPARE(opened["assignment_id"].toString(), assignment);

    const QString id = opened["id"].toString();
    dropped = m_shop.proxy->dropped().size();
    // Closing the shift is an update, so this time the answer to the PATCH is lost. The count is
    // taken again above so that the earlier loss does not satisfy the check.
    m_losing->loseNextWrite("PATCH");
    E2E_AWAIT(out, f->clockOut(member(), id));
    QVERIFY(m_shop.proxy->dropped().size() > dropped);
    QCOMPARE(*out->value, AttendanceClockFlow::Outcome::ClockedOut);
    QCOMPARE(run.prompts->shown.last(), QString("ĐÃ RA CA THÀNH CÔNG"));
    // The close did reach the database, and the pay was still shown although the answer was lost.
    QVERIFY(openShift().isEmpty());
    const QString stored = m_shop.db->exec("SELECT clock_out::text FROM staff_shifts WHERE id = $1", {id}).scalar().toString();
    E2E_AWAIT(again, f->clockOut(member(), id));
    // One more press on the closed shift must leave the stored end time as it was.
    QCOMPARE(m_shop.db->exec("SELECT clock_out::text FROM staff_shifts WHERE id = $1", {id}).scalar().toString(), stored);
    QCOMPARE(shifts(), 1);
}

// A QCoreApplication is enough, since the scripted camera and the recorded prompts open no window.
QTEST_GUILESS_MAIN(TestE2eClockFlow)
#include "test_e2e_clock_flow.moc"
