/*
 * Exercises the updater from the version lookup to the start of the installer and the model behind
 * its dialog. A loopback HTTP server plays both the version table and the maker's server, while
 * the signature check and the program launch are replaced by recorders, so nothing is really
 * installed. Waits such as the stall limit and the delay before exit run on a test clock that the
 * tests move by hand; network traffic is real and is waited for with the event loop. The updater
 * keeps its state in statics, so Fixture::start() sets it before each use and cleanup() clears it
 * after each test.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QTemporaryDir>

#include "core/services/app_update_manager.h"
#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/clock/clock.h"
#include "platform/app_package_info.h"
#include "platform/code_signature_verifier.h"
#include "platform/installer_launcher.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

class FakeVerifier : public CodeSignatureVerifier {
public:
    // Refuses unless a test says otherwise, so a test cannot start an installer by forgetting to
    // set it.
    bool accept = false;
    // Mutable because verify() is const in the interface but has to record its calls.
    mutable QList<QPair<QString, QString>> calls;  // file, publisher
    // Read during the call, since the updater deletes a refused file and the test could not look
    // at it afterwards.
    mutable QByteArray seenContent;
    Result verify(const QString &filePath, const QString &expectedPublisher) const override {
        calls.append({filePath, expectedPublisher});
        QFile f(filePath);
        if (f.open(QIODevice::ReadOnly)) seenContent = f.readAll();
        return accept ? Result{true, {}} : Result{false, QStringLiteral("chữ ký không khớp")};
    }
};

class FakeLauncher : public InstallerLauncher {
public:
    bool startSucceeds = true;
    QList<QPair<QString, QStringList>> started;
    QList<int> exits;
    bool startDetached(const QString &program, const QStringList &arguments) override {
        started.append({program, arguments});
        return startSucceeds;
    }
    // Records the code and returns, so the test process goes on and can check when the exit was
    // asked for.
    void exitApplication(int code) override { exits.append(code); }
};

// Returns one bare object; the tests put it in "[...]" for a table reply or under "data" for the
// maker's endpoint. An empty url leaves the updater to its default download location.
QByteArray versionRow(const char *platform, int build, const char *version = "1.3.0", const char *url = "") {
    return QJsonDocument(QJsonObject{{"id", "v-1"},
                                     {"platform", platform},
                                     {"version_name", version},
                                     {"build_number", build},
                                     {"download_url", url},
                                     {"changelog", "Sửa lỗi"},
                                     {"is_force_update", false}})
        .toJson(QJsonDocument::Compact);
}

// Holds the fakes through shared pointers, which the updater's services share, so a test can
// change or read them while an update runs. Call start() first: until then the updater still has
// its normal services.
struct Fixture {
    LoopbackHttpServer server;
    QTemporaryDir temp;
    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<SupabaseClient> client;

    bool start() {
        // The server has to listen before the lines below, because its base URL contains the port.
        if (!server.start() || !temp.isValid()) return false;
        InstallationSettings::Values v;
        v.makerBaseUrl = server.baseUrl();
        v.anonKey = "anon-key";
        v.updaterPublisher = "Korvane JSC";
        InstallationSettings::setInstanceForTests(InstallationSettings(v));
        // The "/supabase" prefix separates table requests from those to the maker's endpoints,
        // although one server answers both.
        client = std::make_shared<SupabaseClient>(server.baseUrl() + "/supabase", "anon-key",
                                                  std::make_shared<QtHttpClient>());
        AppUpdateManager::Services services;
        services.verifier = verifier;
        services.launcher = launcher;
        services.tempDir = temp.path();
        AppUpdateManager::setServicesForTests(services);
        // Build 57 is the running one, so the build 58 used throughout counts as newer by one.
        AppPackageInfo::setCurrent(AppPackageInfo{"Melvora POS", "1.2.0", "57"});
        return true;
    }
    QString url(const QString &path) const { return server.baseUrl() + path; }
    QList<RecordedRequest> requestsTo(const QString &path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests()) {
            if (r.path == path) out << r;
        }
        return out;
    }
};

ScriptedResponse binary(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    ScriptedResponse r;
    r.status = status;
    r.headers = std::move(headers);
    // The content type goes in front of the headers given by the test, which are kept in their
    // order.
    r.headers.prepend({"Content-Type", "application/octet-stream"});
    r.body = body;
    return r;
}

// A few turns of the event loop, for checks that something has not happened.
void spin() {
    // At most 20 turns of up to 5 ms each, about 100 ms in all. It gives a timer that is wrongly
    // due the chance to fire before the test claims that it has not.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

class TestAppUpdateManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test, also after a failed one, so settings, hooks and version
    // of one test do not leak into the next.
    void cleanup() {
        AppUpdateManager::resetForTests();
        AppPackageInfo::setCurrent(std::nullopt);
        InstallationSettings::setInstanceForTests(std::nullopt);
    }

    void currentPlatformIsTheSystemItRunsOn() {
#if defined(Q_OS_WIN)
        QCOMPARE(AppUpdateManager::getCurrentPlatform(), QStringLiteral("windows"));
#elif defined(Q_OS_LINUX)
        QCOMPARE(AppUpdateManager::getCurrentPlatform(), QStringLiteral("linux"));
#endif
    }

    void latestVersionIsTheNewestTableRowOfThePlatform() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "[" + versionRow("linux", 58) + "]"));
        // Blanks and capitals in the platform name have to be normalised: "  Linux " is asked for
        // as "eq.linux" below.
        auto out = startTask(AppUpdateManager::getLatestVersionInfo(f.client.get(), "  Linux "));
        QVERIFY(waitDone(out));
        // Two levels: the task has a value, and that value is itself optional, empty when no
        // version is known.
        QVERIFY(out->value && *out->value);
        QCOMPARE((*out->value)->buildNumber, 58);
        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.path, QStringLiteral("/supabase/rest/v1/app_versions"));
        // PostgREST's filter syntax. Sorting by build_number downwards with a limit of 1 lets the
        // server pick the newest row.
        QCOMPARE(r.queryValue("platform"), QStringLiteral("eq.linux"));
        QCOMPARE(r.queryValue("order"), QStringLiteral("build_number.desc"));
        QCOMPARE(r.queryValue("limit"), QStringLiteral("1"));
    }

    // The maker's endpoint may reply with an object, an object under "data" or a list; all three
    // forms must give build 70. An empty, failing or unreachable table leads to the same second
    // question.
    void makerServerIsAskedWhenTheTableHasNothing_data() {
        QTest::addColumn<ScriptedResponse>("table");
        QTest::addColumn<ScriptedResponse>("endpoint");
        QTest::addColumn<int>("build");  // -1: no record
        const QByteArray row = versionRow("linux", 70);
        QTest::newRow("data object") << ScriptedResponse::json(200, "[]") << ScriptedResponse::json(200, "{\"data\":" + row + "}") << 70;
        QTest::newRow("plain object") << ScriptedResponse::json(200, "[]") << ScriptedResponse::json(200, row) << 70;
        QTest::newRow("list, table failing") << ScriptedResponse::json(500, R"({"message":"down"})")
                                             << ScriptedResponse::json(200, "[" + row + "]") << 70;
        QTest::newRow("table unreachable") << ScriptedResponse::drop() << ScriptedResponse::json(200, row) << 70;
        // The body is a valid record, but the status 404 alone has to rule it out.
        QTest::newRow("status not 200") << ScriptedResponse::json(200, "[]") << ScriptedResponse::json(404, row) << -1;
        QTest::newRow("empty list") << ScriptedResponse::json(200, "[]") << ScriptedResponse::json(200, "[]") << -1;
        QTest::newRow("not JSON") << ScriptedResponse::json(200, "[]") << ScriptedResponse::json(200, "<html>") << -1;
        // A record of another platform never applies, from either source.
        QTest::newRow("other platform") << ScriptedResponse::json(200, "[" + versionRow("windows", 90) + "]")
                                        << ScriptedResponse::json(200, "{\"data\":" + versionRow("windows", 90) + "}") << -1;
    }
    void makerServerIsAskedWhenTheTableHasNothing() {
        QFETCH(ScriptedResponse, table);
        QFETCH(ScriptedResponse, endpoint);
        QFETCH(int, build);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // By path: Qt sends a request again once when its connection drops.
        f.server.setHandler([table, endpoint](const RecordedRequest &r) {
            return r.path == "/api/versions" ? endpoint : table;
        });
        auto out = startTask(AppUpdateManager::getLatestVersionInfo(f.client.get(), "linux"));
        QVERIFY(waitDone(out));
        // Failures of either source end as an empty result and not as an exception.
        QVERIFY(out->value);
        // Turns "no record" into -1, so one int column can describe both outcomes.
        QCOMPARE(*out->value ? (*out->value)->buildNumber : -1, build);
        const auto asked = f.requestsTo("/api/versions");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).rawQuery, QByteArray("platform=linux"));
    }

    void checkOffersANewerVersionThroughThePrompt() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "[" + versionRow("linux", 58) + "]"));
        QList<AppUpdateManager::UpdateOffer> offers;
        QObject screen;
        AppUpdateManager::setPromptHook([&](QObject *context, AppUpdateManager::UpdateOffer offer) -> QCoro::Task<> {
            // Counts the offer just when the hook gets the screen that was passed in, so the size
            // check below also covers the context.
            if (context == &screen) offers << offer;
            co_return;
        });
        auto out = startTask(AppUpdateManager::checkAndPromptUpdate(f.client.get(), &screen));
        QVERIFY(waitDone(out));
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.at(0).currentBuild, 57);
        QCOMPARE(offers.at(0).currentVersion, QStringLiteral("1.2.0"));
        QCOMPARE(offers.at(0).latest.buildNumber, 58);
        // The flag has to be cleared once the prompt is over, or later checks would be skipped.
        QVERIFY(!AppUpdateManager::isChecking());
    }

    void checkStaysQuietWhenNothingIsNewer_data() {
        QTest::addColumn<QString>("runningBuild");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("offered");
        // The comparison is strict: 58 against 58 offers nothing.
        QTest::newRow("same build") << "58" << QByteArray("[" + versionRow("linux", 58, "1.2.0") + "]") << false;
        // Here the version name 1.3.0 is newer than 1.2.0, but the running build 59 is above 58,
        // and known build numbers take precedence over names.
        QTest::newRow("older record") << "59" << QByteArray("[" + versionRow("linux", 58) + "]") << false;
        // A build number that is not a number counts as 0, so the version names decide.
        QTest::newRow("no build, newer name") << "dev" << QByteArray("[" + versionRow("linux", 58, "1.3.0") + "]") << true;
        // An empty build number counts as 0 too. Build 58 is higher than that, but with the same
        // name 1.2.0 there is nothing to offer.
        QTest::newRow("no build, same name") << "" << QByteArray("[" + versionRow("linux", 58, "1.2.0") + "]") << false;
    }
    void checkStaysQuietWhenNothingIsNewer() {
        QFETCH(QString, runningBuild);
        QFETCH(QByteArray, table);
        QFETCH(bool, offered);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        AppPackageInfo::setCurrent(AppPackageInfo{"Melvora POS", "1.2.0", runningBuild});
        f.server.enqueue(ScriptedResponse::json(200, table));
        int prompts = 0;
        AppUpdateManager::setPromptHook([&](QObject *, AppUpdateManager::UpdateOffer) -> QCoro::Task<> {
            ++prompts;
            co_return;
        });
        QObject screen;
        auto out = startTask(AppUpdateManager::checkAndPromptUpdate(f.client.get(), &screen));
        QVERIFY(waitDone(out));
        QCOMPARE(prompts, offered ? 1 : 0);
    }

    void aScreenClosedDuringTheLookupGetsNoDialog() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "[" + versionRow("linux", 58) + "]"));
        int prompts = 0;
        AppUpdateManager::setPromptHook([&](QObject *, AppUpdateManager::UpdateOffer) -> QCoro::Task<> {
            ++prompts;
            co_return;
        });
        auto screen = std::make_unique<QObject>();
        auto out = startTask(AppUpdateManager::checkAndPromptUpdate(f.client.get(), screen.get()));
        // Shows that the lookup is still waiting for the server, so the screen below really goes
        // away in the middle of the check.
        QVERIFY(!out->done);
        // Destroys the context while the updater holds a reference to it; the updater has to
        // notice this after the wait and must not use the old pointer.
        screen.reset();
        QVERIFY(waitDone(out));
        QCOMPARE(prompts, 0);
    }

    void aSecondCheckWhileOneRunsDoesNothing() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // Answers any number of requests, so a second lookup would succeed and be seen in the
        // count below instead of failing for lack of a reply.
        f.server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(200, "[" + versionRow("linux", 58) + "]"); });
        int prompts = 0;
        AppUpdateManager::setPromptHook([&](QObject *, AppUpdateManager::UpdateOffer) -> QCoro::Task<> {
            ++prompts;
            co_await sleepFor(1h);  // the dialog stays open
        });
        QObject screen;
        auto first = startTask(AppUpdateManager::checkAndPromptUpdate(f.client.get(), &screen));
        // The prompt counter shows that the first check is past its lookup and now waits inside
        // the hook.
        QVERIFY(QTest::qWaitFor([&] { return prompts == 1; }, 5000));
        QVERIFY(AppUpdateManager::isChecking());
        auto second = startTask(AppUpdateManager::checkAndPromptUpdate(f.client.get(), &screen));
        // Done without a turn of the event loop: the second call returns at the flag and does not
        // wait for the first.
        QVERIFY(second->done);
        QCOMPARE(f.server.requests().size(), 1);
        // Ends the hook's one-hour sleep, which closes the pretended dialog and lets the first
        // check finish.
        clock->advance(1h);
        QVERIFY(waitDone(first));
        QVERIFY(!AppUpdateManager::isChecking());
        QCOMPARE(prompts, 1);
    }

    void checkNeverThrows() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "[" + versionRow("linux", 58) + "]"));
        AppUpdateManager::setPromptHook([](QObject *, AppUpdateManager::UpdateOffer) -> QCoro::Task<> {
            throw AppException("dialog failed");
            // Never reached, but it makes the lambda a coroutine, so the exception arrives through
            // the task and not from the call of the hook.
            co_return;
        });
        QObject screen;
        auto out = startTask(AppUpdateManager::checkAndPromptUpdate(f.client.get(), &screen));
        QVERIFY(waitDone(out));
        QVERIFY(!out->error);
        // The flag has to be cleared on the failure path as well; otherwise one broken dialog
        // would block later checks.
        QVERIFY(!AppUpdateManager::isChecking());
    }

    void downloadWritesTheFileAndReportsProgress() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // Large enough that the body will hardly arrive in a single read, which gives the progress
        // checks something to work on.
        const QByteArray installer(200000, 'x');
        f.server.enqueue(binary(200, installer));
        QList<double> progress;
        // Neither "sub" nor "dir" exists yet, so the download has to create the folders.
        const QString path = f.temp.filePath("sub/dir/setup.exe");
        auto out = startTask(AppUpdateManager::downloadFileWithProgress([&](double p) { progress << p; }, path,
                                                                        QUrl(f.url("/files/setup.exe"))));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(*out->value, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
        // Progress must not go backwards; equal neighbours are allowed. Together with the line
        // above it ends at exactly 1.0.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    void downloadRefusedByTheServerFailsAndLeavesNoFile() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        const QString path = f.temp.filePath("setup.exe");
        // An earlier installer lies at the target path. After a failed download it has to be gone,
        // so that it cannot be taken for the new one.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
        old.close();
        f.server.enqueue(binary(404, "missing"));
        // An empty progress callback is allowed; the download must not call it.
        auto out = startTask(AppUpdateManager::downloadFileWithProgress({}, path, QUrl(f.url("/download/x.exe"))));
        QVERIFY(waitDone(out));
        QCOMPARE(out->errorText(), QStringLiteral("Exception: Máy chủ trả về mã HTTP 404 khi tải file."));
        QVERIFY(!QFile::exists(path));
    }

    void aDownloadWithoutBytesFor30SecondsFails() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // Headers and the first 10 of 1000 bytes, then silence on an open connection.
        f.server.enqueue(binary(200, QByteArray(10, 'x'), {{"Content-Length", "1000"}}));
        QList<double> progress;
        const QString path = f.temp.filePath("setup.exe");
        auto out = startTask(AppUpdateManager::downloadFileWithProgress([&](double p) { progress << p; }, path,
                                                                        QUrl(f.url("/download/x.exe"))));
        // Waits until the first 10 bytes have been counted, so the limit runs from their arrival
        // and not from the start of the request.
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, 5000));
        // 10 of the 1000 bytes announced by Content-Length, so 10 / 1000 = 0.01.
        QCOMPARE(progress.last(), 0.01);
        // One millisecond short of the limit: 29999 ms pass without a failure, and the 1 ms below
        // makes it 30000.
        clock->advance(29999ms);
        spin();
        QVERIFY(!out->done);
        clock->advance(1ms);
        QVERIFY(waitDone(out));
        QCOMPARE(out->errorText(),
                 QStringLiteral("Exception: Mất kết nối khi tải file: không nhận được dữ liệu trong 30 giây."));
        // The 10 bytes already received must not remain as a partial file.
        QVERIFY(!QFile::exists(path));
    }

    void aServerThatNeverAnswersAlsoHitsTheStallLimit() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::hang());
        auto out = startTask(AppUpdateManager::downloadFileWithProgress({}, f.temp.filePath("setup.exe"),
                                                                        QUrl(f.url("/download/x.exe"))));
        // The request has to be on the server before the clock moves, otherwise the step could
        // come before the limit is running.
        QVERIFY(f.server.waitForRequests(1));
        spin();
        QVERIFY(!out->done);
        // No header has arrived here, so the limit must also cover the wait for the answer and not
        // just gaps in the body.
        clock->advance(AppUpdateManager::kStallLimit);
        QVERIFY(waitDone(out));
        QVERIFY(out->errorText().contains("30 giây"));
    }

    void downloadFollowsRedirectsOnlyToSafeAddresses() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // A relative Location, resolved against the first address; it stays on the loopback
        // server, where plain HTTP is accepted.
        f.server.enqueue(binary(302, {}, {{"Location", "/real/setup.exe"}}));
        f.server.enqueue(binary(200, "MZ-installer"));
        const QString path = f.temp.filePath("setup.exe");
        auto ok = startTask(AppUpdateManager::downloadFileWithProgress({}, path, QUrl(f.url("/download/x.exe"))));
        QVERIFY(waitDone(ok));
        QVERIFY2(!ok->error, qPrintable(ok->errorText()));
        QCOMPARE(f.server.requests().at(1).path, QStringLiteral("/real/setup.exe"));

        // Plain HTTP to another host is refused as a redirect target, although the first address
        // was acceptable. The check has to be made again for each hop.
        f.server.enqueue(binary(302, {}, {{"Location", "http://updates.example.com/setup.exe"}}));
        auto refused = startTask(AppUpdateManager::downloadFileWithProgress({}, path, QUrl(f.url("/download/x.exe"))));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->failedWith<HttpClientException>());
        // The first download left a file at this path; the refused one has to remove it.
        QVERIFY(!QFile::exists(path));

        auto plain = startTask(AppUpdateManager::downloadFileWithProgress({}, path, QUrl("http://updates.example.com/x.exe")));
        QVERIFY(waitDone(plain));
        QVERIFY(plain->failedWith<HttpClientException>());
        // Two requests for the followed redirect and one for the refused one. The last address was
        // refused before this server saw anything.
        QCOMPARE(f.server.requests().size(), 3);
    }

    void anInstallerFailingTheSignatureCheckIsDeletedAndNeverStarted() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(binary(200, "MZ-tampered"));
        AppVersionInfo record;
        record.platform = "linux";
        record.buildNumber = 58;
        // A Linux record is passed to handleWindowsUpdate directly, which works because the method
        // goes by the URL and does not look at the running system here.
        record.downloadUrl = f.url("/files/setup.exe");
        auto out = startTask(AppUpdateManager::handleWindowsUpdate(record, {}, {}));
        QVERIFY(waitDone(out));
        // The reason given by the verifier is part of the message, so the user learns why the file
        // was refused.
        QVERIFY(out->errorText().startsWith("Exception: Bản cài đặt không qua được kiểm tra chữ ký số: chữ ký không khớp"));
        QCOMPARE(f.verifier->calls.size(), 1);
        QCOMPARE(f.verifier->calls.at(0).first, AppUpdateManager::installerPath());
        QCOMPARE(f.verifier->calls.at(0).second, QStringLiteral("Korvane JSC"));
        // The complete download was on disk when the check ran, and the line below shows that it
        // was deleted afterwards.
        QCOMPARE(f.verifier->seenContent, QByteArray("MZ-tampered"));
        QVERIFY(!QFile::exists(AppUpdateManager::installerPath()));
        // Well past the 500 ms delay after which a started update exits, so a late start or exit
        // would show up here.
        clock->advance(1s);
        QVERIFY(f.launcher->started.isEmpty());
        QVERIFY(f.launcher->exits.isEmpty());
    }

    void aVerifiedInstallerStartsSilentlyAndTheAppExits() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.verifier->accept = true;
        f.server.enqueue(binary(200, "MZ-good"));
        AppVersionInfo record;
        record.platform = "linux";
        record.buildNumber = 58;  // no URL: the maker's default location
        QStringList statuses;
        QList<double> progress;
        auto out = startTask(AppUpdateManager::handleWindowsUpdate(
            record, [&](double p) { progress << p; }, [&](const QString &s) { statuses << s; }));
        // Stops at the launch and not at the end of the task, because the update then waits on the
        // test clock before it exits.
        QVERIFY(QTest::qWaitFor([&] { return !f.launcher->started.isEmpty(); }, 5000));
        // With no URL in the record the updater asks the maker's server for its fixed file name.
        QCOMPARE(f.server.requests().at(0).path, QStringLiteral("/download/MelvoraPOS-latest.exe"));
        QCOMPARE(f.launcher->started.at(0).first, AppUpdateManager::installerPath());
        QCOMPARE(f.launcher->started.at(0).second, (QStringList{"/SILENT", "/NORESTART"}));
        QCOMPARE(statuses, (QStringList{"Đang tải bản cài đặt POS từ máy chủ...", "Đang khởi chạy bản cài đặt mới..."}));
        QCOMPARE(progress.last(), 1.0);
        // The exit comes 500 ms after the launch: nothing at 499 ms, and the next millisecond
        // triggers it. The code is 0, a normal end.
        clock->advance(499ms);
        QVERIFY(f.launcher->exits.isEmpty());
        clock->advance(1ms);
        QVERIFY(waitDone(out));
        QCOMPARE(f.launcher->exits, QList<int>{0});
    }

    void installerPathIsInTheTemporaryDirectory() {
        Fixture f;
        QVERIFY(f.start());
        QCOMPARE(AppUpdateManager::installerPath(), QDir::toNativeSeparators(f.temp.filePath("MelvoraPOS-latest.exe")));
        // Empty services have no temporary directory, so the path falls back to the system's own.
        AppUpdateManager::setServicesForTests({});
        QCOMPARE(AppUpdateManager::installerPath(), QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath("MelvoraPOS-latest.exe")));
    }

#ifndef Q_OS_WIN
    // Compiled outside Windows, where the platform's verifier has to refuse. That makes a lacking
    // check count as a failed one, and the file is deleted without being started.
    void withoutASystemCheckNoDownloadIsEverRun() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        const QString file = f.temp.filePath("any.exe");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("MZ");
        out.close();
        // Asks the platform's verifier directly first, so a failure of the update below can be
        // traced to it.
        QVERIFY(!CodeSignatureVerifier::platformDefault()->verify(file, "Korvane JSC").valid);

        AppUpdateManager::Services services;
        // Leaving the verifier unset selects the platform's own; the launcher stays a fake in case
        // the check should pass.
        services.launcher = f.launcher;  // the platform's own verifier
        services.tempDir = f.temp.path();
        AppUpdateManager::setServicesForTests(services);
        f.server.enqueue(binary(200, "MZ-good"));
        AppVersionInfo record;
        record.downloadUrl = f.url("/files/setup.exe");
        auto update = startTask(AppUpdateManager::handleWindowsUpdate(record, {}, {}));
        QVERIFY(waitDone(update));
        QVERIFY(update->error);
        QVERIFY(f.launcher->started.isEmpty());
        QVERIFY(!QFile::exists(AppUpdateManager::installerPath()));
    }
#endif

    void dialogShowsTheDownloadFailureAndOffersTheButtonAgain() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(binary(404, {}));
        AppVersionInfo latest;
        latest.versionName = "1.3.0";
        latest.buildNumber = 58;
        latest.downloadUrl = f.url("/files/setup.exe");
        UpdateDialogModel dialog({57, "1.2.0", latest});
        QCOMPARE(dialog.versionLine(), QStringLiteral("v1.2.0+57 → v1.3.0+58"));
        QVERIFY(dialog.canDismiss());
        QVERIFY(dialog.showsLaterButton());
        int changes = 0;
        dialog.setOnChanged([&] { ++changes; });

        auto out = startTask(dialog.startUpdate());
        // True right after the call: the dialog changes its state before the first wait, so the
        // button cannot be pressed twice.
        QVERIFY(dialog.downloading());
        // This update is optional and could be dismissed a moment ago; a running download takes
        // that away.
        QVERIFY(!dialog.canDismiss());
        QVERIFY(!dialog.showsUpdateButton());
        QCOMPARE(dialog.statusText(), QStringLiteral("Đang tải bản cài đặt POS từ máy chủ..."));
        QVERIFY(waitDone(out));
        QVERIFY(!dialog.downloading());
        QVERIFY(dialog.showsUpdateButton());
        QCOMPARE(dialog.errorText(),
                 std::optional<QString>("Lỗi khi tải hoặc cài đặt: Exception: Máy chủ trả về mã HTTP 404 khi tải file."));
        // A lower bound, since progress and status reports may notify more often. The view redraws
        // on these calls, so a state change without one would stay unseen.
        QVERIFY(changes >= 3);
    }

    void dialogProgressTextAndForcedUpdate() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // Announces 20 bytes and sends 10, so progress stops at 10 / 20 = 0.5, shown as 50%, until
        // the stall limit ends the download.
        f.server.enqueue(binary(200, QByteArray(10, 'x'), {{"Content-Length", "20"}}));
        AppVersionInfo latest;
        latest.buildNumber = 58;
        latest.isForceUpdate = true;
        latest.downloadUrl = f.url("/files/setup.exe");
        UpdateDialogModel dialog({57, "1.2.0", latest});
        // A forced update cannot be dismissed even before the download starts, and the button for
        // later is hidden.
        QVERIFY(!dialog.canDismiss());
        QVERIFY(!dialog.showsLaterButton());
        auto out = startTask(dialog.startUpdate());
        QVERIFY(QTest::qWaitFor([&] { return dialog.progress() > 0; }, 5000));
        QCOMPARE(dialog.progress(), 0.5);
        QCOMPARE(dialog.statusText(), QStringLiteral("Đang tải bản cài đặt POS... 50%"));
        // Lets the half-finished download fail, to reach the state after an error.
        clock->advance(AppUpdateManager::kStallLimit);
        QVERIFY(waitDone(out));
        QVERIFY(dialog.errorText()->startsWith("Lỗi khi tải hoặc cài đặt: Exception: Mất kết nối"));
        QVERIFY(!dialog.canDismiss());  // forced: only the retry remains
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateManager)
#include "test_app_update_manager.moc"
