/*
 * Runs the self-update from version lookup to installer start. checkAndPromptUpdate asks
 * getLatestVersionInfo for a record, first from the table and then from the maker's server, and
 * passes a newer one to the prompt hook. The dialog's UpdateDialogModel then calls
 * handleWindowsUpdate, which downloads, checks the signature, starts the installer and ends the
 * application. The services, the hook and the checking flag are globals of this file with no lock,
 * so all calls belong on one event loop. Failures are thrown from the download steps, logged in
 * the check and turned into an error line in the model.
 */
#include "core/services/app_update_manager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include "core/services/installation_settings.h"
#include "core/services/postgrest_query.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/tls_policy.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"
#include "platform/app_package_info.h"
#include "platform/code_signature_verifier.h"
#include "platform/installer_launcher.h"
#include "core/utils/async_tools.h"

namespace {

const QString kInstallerName = QStringLiteral("MelvoraPOS-latest.exe");
// The 30 seconds are written out in the text, so it has to be changed together with kStallLimit.
const QString kStalled = QStringLiteral("Mất kết nối khi tải file: không nhận được dữ liệu trong 30 giây.");
const QString kInsecureDownload = QStringLiteral("Từ chối tải file qua kết nối không mã hoá");
const QString kTooManyRedirects = QStringLiteral("Máy chủ chuyển hướng quá nhiều lần");
// Counts followed redirects, not requests: with 5, downloadInto sends up to six requests and gives
// up when the sixth answer redirects as well.
constexpr int kMaxRedirects = 5;

// Empty members are filled by verifier() and launcher() on first use and then kept, so a test has
// to put its own in place before that or replace the whole struct.
AppUpdateManager::Services g_services;
AppUpdateManager::PromptHook g_prompt;
bool g_checking = false;

std::shared_ptr<CodeSignatureVerifier> verifier() {
    if (!g_services.verifier) g_services.verifier = CodeSignatureVerifier::platformDefault();
    return g_services.verifier;
}

std::shared_ptr<InstallerLauncher> launcher() {
    if (!g_services.launcher) g_services.launcher = InstallerLauncher::platformDefault();
    return g_services.launcher;
}

QString httpStatusError(int status) {
    return QStringLiteral("Máy chủ trả về mã HTTP %1 khi tải file.").arg(status);
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The new address must pass the same rule as the first one, and a chain that has reached https may
// not leave it. So http to this machine may redirect to http on this machine, but https to http on
// this machine is refused.
bool redirectAllowed(const QUrl &from, const QUrl &to) {
    if (!isAllowedBaseUrl(to)) return false;
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
             to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0);
}

// Only the platform asked for: a record for another system would offer an installer this one
// cannot run.
std::optional<AppVersionInfo> forPlatform(const QJsonValue &value, const QString &platform) {
    // A missing or null value ends here as "no record". The platform comparison below is exact;
    // getLatestVersionInfo has already trimmed and lower-cased the wanted name.
    if (!value.isObject()) return std::nullopt;
    AppVersionInfo info = AppVersionInfo::fromJson(value.toObject());
    if (info.platform != platform) {
        qDebug().noquote() << "[AppUpdateManager] Ignoring a version record for platform " + info.platform;
        return std::nullopt;
    }
    return info;
}

QCoro::Task<std::optional<AppVersionInfo>> fromTable(SupabaseClient *client, QString platform) {
    // The throw is caught in getLatestVersionInfo, so a missing client leads to the maker's server
    // instead of ending the check.
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    const PostgrestResponse response = co_await client->from(QStringLiteral("app_versions"))
                                           .select(QStringLiteral("*"))
                                           .eq(QStringLiteral("platform"), platform)
                                           .order(QStringLiteral("build_number"), false)
                                           .limit(1)
                                           .execute();
    const QJsonArray rows = response.data.toArray();
    if (rows.isEmpty()) co_return std::nullopt;
    co_return forPlatform(rows.at(0), platform);
}

QCoro::Task<std::optional<AppVersionInfo>> fromMakerServer(QString platform) {
    HttpClientPtr http = g_services.versionHttp ? g_services.versionHttp : std::make_shared<QtHttpClient>();
    HttpRequest request;
    request.url = QUrl::fromEncoded(InstallationSettings::instance().makerBaseUrl().toUtf8() +
                                        "/api/versions?platform=" + QUrl::toPercentEncoding(platform),
                                    QUrl::StrictMode);
    // A short limit, because this request is the last source and the check waits for it.
    request.timeout = std::chrono::seconds(4);
    const HttpResponse response = co_await http->send(std::move(request));
    if (response.statusCode != 200) co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // Three shapes are accepted: {"data": {...}}, the bare record object, and an array. When
    // "data" is absent or not an object, the outer object itself is read as the record. Of an
    // array just the first element is looked at, so a matching record further down is not found.
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        const QJsonValue data = object.value(QStringLiteral("data"));
        co_return forPlatform(data.isObject() ? data : QJsonValue(object), platform);
    }
    if (doc.isArray() && !doc.array().isEmpty()) co_return forPlatform(doc.array().at(0), platform);
    co_return std::nullopt;
}

QCoro::Task<> checkOnce(SupabaseClient *client, QPointer<QObject> screen) {
    const QString platform = AppUpdateManager::getCurrentPlatform();
    const AppPackageInfo package = AppPackageInfo::current();
    bool ok = false;
    // A build number that is not a plain integer counts as 0: " 57 " gives 57, "57-beta" gives 0.
    int currentBuild = package.buildNumber.trimmed().toInt(&ok);
    if (!ok) currentBuild = 0;
    const QString currentVersion = package.version;

    std::optional<AppVersionInfo> latest = co_await AppUpdateManager::getLatestVersionInfo(client, platform);
    if (!latest || !latest->isNewerThan(currentBuild, currentVersion)) co_return;
    // A copy: the hook may be replaced while its dialog is open.
    const AppUpdateManager::PromptHook prompt = g_prompt;
    // The screen is tested after the wait, since it may have been destroyed while the lookup ran;
    // the QPointer is then null. Without a hook there is nobody to show the offer, and the check
    // ends silently.
    if (!screen || !prompt) co_return;
    // A named offer: GCC 12 destroys a braced temporary inside a co_await expression twice.
    AppUpdateManager::UpdateOffer offer{currentBuild, currentVersion, *latest};
    QObject *const context = screen.data();
    co_await prompt(context, std::move(offer));
}

struct DownloadReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        // abort() emits the reply's signals before it returns, so the handlers have to be
        // disconnected first.
        if (!reply) return;
        // Its handlers refer to the coroutine's frame, which is about to go.
        reply->disconnect();
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    }
};

// The bytes of one GET, written to `file` as they arrive.
struct Transfer {
    // Stays 0 until the first bytes arrive, which is how the readyRead handler knows that it still
    // has to look at the headers.
    int status = 0;
    bool redirected = false;
    bool stalled = false;
    // Set by a handler just before it aborts the reply; the coroutine turns it into an exception
    // after its wait.
    std::optional<QString> failure;
    qint64 received = 0;
    // A value of 0 or less means the length is unknown, and no progress is reported.
    qint64 announced = -1;
};

// Each pass of the loop sends one request with its own reply, Transfer and watchdog, and a
// redirect changes `url` and starts the next pass. Data is written by the readyRead handler while
// the coroutine waits; what is left is written after the wait. The function returns with the file
// flushed and closed, or throws, in which case downloadFileWithProgress removes the file.
QCoro::Task<> downloadInto(AppUpdateManager::ProgressCallback progress, QString savePath, QUrl url) {
    tls_policy::ensureVerified();
    QNetworkAccessManager nam;
    // The unique_ptr in the loop owns each reply, so the manager must not delete one as well.
    nam.setAutoDeleteReplies(false);
    QFile file(savePath);
    for (int hops = 0;; ++hops) {
        if (!isAllowedBaseUrl(url)) throw HttpClientException(HttpClientException::Worded{kInsecureDownload}, url);
        QNetworkRequest nr(url);
        // Redirects are followed by hand so that every target passes redirectAllowed before a
        // request goes out to it.
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply, DownloadReplyDeleter> reply(nam.get(nr));
        QNetworkReply *raw = reply.get();
        auto transfer = std::make_shared<Transfer>();

        ClockTimerPtr watchdog;
        // Restarts the stall timer, cancelling the previous one. It runs once before the first
        // byte and again for each chunk, so a slow download may take any time as long as data
        // keeps coming. The QPointer keeps a late timer from touching a reply that is gone.
        auto arm = [&watchdog, transfer, guard = QPointer<QNetworkReply>(raw)] {
            if (watchdog) watchdog->cancel();
            watchdog = Clock::singleShot(AppUpdateManager::kStallLimit, [transfer, guard] {
                if (guard && guard->isRunning()) {
                    transfer->stalled = true;
                    guard->abort();
                }
            });
        };
        // Declared after the reply and the timer and so destroyed before them: on a throw, a
        // redirect or the normal return, the timer is cancelled before the reply is torn down.
        struct CancelOnExit {
            ClockTimerPtr &timer;
            ~CancelOnExit() {
                if (timer) timer->cancel();
            }
        } cancelWatchdog{watchdog};
        arm();

        // An exception must not leave a slot through Qt's event loop, so the message is stored and
        // the abort ends the wait. The message has to be stored first, because abort() finishes
        // the reply at once.
        auto fail = [raw, transfer](QString message) {
            transfer->failure = std::move(message);
            raw->abort();
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw, transfer, fail] {
            arm();
            // Done once per reply, at its first bytes. The file is opened here and not earlier, so
            // an error page or a redirect body never truncates or fills it.
            if (transfer->status == 0) {
                transfer->status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                transfer->redirected = isRedirect(transfer->status);
                if (!transfer->redirected && transfer->status != 200) return fail(httpStatusError(transfer->status));
                if (!transfer->redirected) {
                    QDir().mkpath(QFileInfo(savePath).absolutePath());
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                        return fail(QStringLiteral("Không ghi được tệp cài đặt: ") + file.errorString());
                    }
                    // A missing Content-Length converts to 0, which switches progress off for this
                    // transfer.
                    transfer->announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                }
            }
            const QByteArray chunk = raw->readAll();
            // The body of a redirect is read to drain the reply and then dropped; the file has not
            // been opened.
            if (transfer->redirected) return;
            if (file.write(chunk) != chunk.size()) {
                return fail(QStringLiteral("Không ghi được tệp cài đặt: ") + file.errorString());
            }
            transfer->received += chunk.size();
            // With 5 MB received of 20 MB announced the callback gets 0.25.
            if (transfer->announced > 0 && progress) progress(double(transfer->received) / double(transfer->announced));
        });

        // A reply that is already finished would give nothing to wait for.
        if (raw->isRunning()) co_await qCoro(raw).waitForFinished();

        // The stall and the handler's failure are tested before the reply's own error, because
        // both end in abort() and the reply would just report a cancelled operation.
        if (transfer->stalled) throw AppException(kStalled);
        if (transfer->failure) throw AppException(*transfer->failure);
        const QVariant statusValue = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status code means that no HTTP answer arrived, as with a failed name lookup or a
        // refused connection.
        if (!statusValue.isValid()) throw HttpClientException(raw->errorString(), url);
        const int status = statusValue.toInt();
        const QString location = QString::fromUtf8(raw->rawHeader("Location"));
        // A redirect status without a Location header is not followed; it falls through to the
        // status test below and fails there.
        if (isRedirect(status) && !location.isEmpty()) {
            if (hops >= kMaxRedirects) throw HttpClientException(HttpClientException::Worded{kTooManyRedirects}, url);
            // Resolving against the current address allows a relative Location: "/files/a.exe"
            // keeps the scheme and host of `url`.
            const QUrl target = url.resolved(QUrl(location));
            if (!redirectAllowed(url, target)) throw HttpClientException(HttpClientException::Worded{kInsecureDownload}, url);
            url = target;
            continue;
        }
        if (status != 200) throw AppException(httpStatusError(status));
        // A connection that ends before the announced length is an interrupted download.
        if (raw->error() != QNetworkReply::NoError) throw HttpClientException(raw->errorString(), url);
        // The handler has not opened the file when no readyRead came before the end, for instance
        // with an empty body. It is created here so that a 200 answer always leaves a file.
        if (!file.isOpen()) {
            QDir().mkpath(QFileInfo(savePath).absolutePath());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                throw AppException(QStringLiteral("Không ghi được tệp cài đặt: ") + file.errorString());
            }
        }
        const QByteArray rest = raw->readAll();
        // Writes are buffered, so a full disk may show up at flush() and not at write().
        if (file.write(rest) != rest.size() || !file.flush()) {
            throw AppException(QStringLiteral("Không ghi được tệp cài đặt: ") + file.errorString());
        }
        file.close();
        co_return;
    }
}

}  // namespace

void AppUpdateManager::setPromptHook(PromptHook hook) { g_prompt = std::move(hook); }

// Replaces the whole set: members left empty go back to their defaults at the next use.
void AppUpdateManager::setServicesForTests(Services services) { g_services = std::move(services); }

void AppUpdateManager::resetForTests() {
    g_services = Services{};
    g_prompt = {};
    g_checking = false;
}

bool AppUpdateManager::isChecking() { return g_checking; }

QString AppUpdateManager::getCurrentPlatform() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType().toLower();
#endif
}

QCoro::Task<> AppUpdateManager::checkAndPromptUpdate(SupabaseClient *client, QObject *context) {
    // Tested before `clear` exists, so a refused second call does not reset the flag of the check
    // still running.
    if (g_checking) co_return;
    g_checking = true;
    // Resets the flag however the coroutine ends, including when its frame is destroyed while
    // suspended.
    struct Clear {
        ~Clear() { g_checking = false; }
    } clear;
    try {
        const QPointer<QObject> screen(context);
        co_await checkOnce(client, screen);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AppUpdateManager] Error checking update: " + errorText(e);
    }
}

QCoro::Task<std::optional<AppVersionInfo>> AppUpdateManager::getLatestVersionInfo(SupabaseClient *client,
                                                                                  QString platform) {
    const QString normalized = platform.trimmed().toLower();
    std::optional<AppVersionInfo> info;
    try {
        info = co_await fromTable(client, normalized);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AppUpdateManager] Supabase app_versions query fallback: " + errorText(e);
    }
    // The second source is asked after an error and also when the table had no row or one for
    // another platform. The fallback stands outside the handler because co_await is not allowed
    // inside a catch block.
    if (info) co_return info;
    try {
        info = co_await fromMakerServer(normalized);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AppUpdateManager] VPS fallback query error: " + errorText(e);
    }
    co_return info;
}

QString AppUpdateManager::installerPath() {
    // The file name is fixed, so each download replaces the installer of the previous one.
    const QString dir = g_services.tempDir.isEmpty() ? QDir::tempPath() : g_services.tempDir;
    return QDir::toNativeSeparators(QDir(dir).filePath(kInstallerName));
}

QString AppUpdateManager::defaultDownloadUrl() {
    return InstallationSettings::instance().makerBaseUrl() + QStringLiteral("/download/") + kInstallerName;
}

QCoro::Task<> AppUpdateManager::handleWindowsUpdate(AppVersionInfo record, ProgressCallback progress,
                                                    StatusCallback status) {
    const QString savePath = installerPath();
    const QString url = record.downloadUrl.isEmpty() ? defaultDownloadUrl() : record.downloadUrl;
    if (status) status(QStringLiteral("Đang tải bản cài đặt POS từ máy chủ..."));
    const QUrl source(url);
    const QString file = co_await downloadFileWithProgress(progress, savePath, source);

    // The record carries no digest of the installer, so its signature is what is trusted.
    const auto check = verifier()->verify(file, InstallationSettings::instance().updaterPublisher());
    if (!check.valid) {
        // Deleted before the throw, so that a rejected installer does not stay in the temporary
        // directory.
        QFile::remove(file);
        throw AppException(QStringLiteral("Bản cài đặt không qua được kiểm tra chữ ký số: ") + check.reason);
    }
    // The download may never have reported 1.0: the length can be unknown, and the bytes written
    // after the wait are not reported.
    if (progress) progress(1.0);
    if (status) status(QStringLiteral("Đang khởi chạy bản cài đặt mới..."));
    // The local pointer keeps the launcher alive over the wait below, even if the services are
    // replaced meanwhile.
    std::shared_ptr<InstallerLauncher> start = launcher();
    if (!start->startDetached(file, {QStringLiteral("/SILENT"), QStringLiteral("/NORESTART")})) {
        throw AppException(QStringLiteral("Không khởi chạy được bản cài đặt"));
    }
    // Reached just after a successful start; when the start fails, the throw above leaves the
    // application running.
    co_await sleepFor(kExitDelay);
    start->exitApplication(0);
}

QCoro::Task<QString> AppUpdateManager::downloadFileWithProgress(ProgressCallback progress, QString savePath, QUrl url) {
    std::exception_ptr failure;
    try {
        co_await downloadInto(std::move(progress), savePath, std::move(url));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The QFile in downloadInto is already destroyed and its handle closed, which Windows
        // needs before a file can be removed. This runs for every failure, also one before the
        // file was opened, so an older installer at this path goes too.
        QFile::remove(savePath);
        std::rethrow_exception(failure);
    }
    co_return savePath;
}

UpdateDialogModel::UpdateDialogModel(AppUpdateManager::UpdateOffer offer) : m_offer(std::move(offer)) {}

UpdateDialogModel::~UpdateDialogModel() = default;

QString UpdateDialogModel::versionLine() const {
    // The four values are filled in by one arg() call, so a "%" in a version name is not taken for
    // a further placeholder.
    return QStringLiteral("v%1+%2 → v%3+%4")
        .arg(m_offer.currentVersion, QString::number(m_offer.currentBuild), m_offer.latest.versionName,
             QString::number(m_offer.latest.buildNumber));
}

void UpdateDialogModel::changed() {
    if (m_onChanged) m_onChanged();
}

// Runs the whole update for the dialog and reports each change through the callback. After success
// m_downloading stays true, so the dialog offers no button and cannot be dismissed while the
// application is about to end.
QCoro::Task<> UpdateDialogModel::startUpdate() {
    if (m_downloading) co_return;
    m_downloading = true;
    m_error.reset();
    m_status = QStringLiteral("Đang kết nối máy chủ Korvane...");
    changed();
    const AwaitGuard guard(this);
    const std::weak_ptr<const int> alive = this->alive();
    // The download may outlive the model, so both callbacks test `alive` before they touch a
    // member.
    auto progress = [this, alive](double p) {
        if (alive.expired()) return;
        m_progress = p;
        // The percentage is cut, not rounded: 0.257 shows 25%.
        m_status = QStringLiteral("Đang tải bản cài đặt POS... %1%").arg(int(p * 100));
        changed();
    };
    auto status = [this, alive](const QString &text) {
        if (alive.expired()) return;
        m_status = text;
        changed();
    };
    QString failure;
    try {
        co_await AppUpdateManager::handleWindowsUpdate(m_offer.latest, progress, status);
    } catch (const std::exception &e) {
        // The global function has to be named with "::" because the member errorText() hides it.
        failure = ::errorText(e);
        // An empty text marks success below, so a failure without a message needs a placeholder.
        if (failure.isEmpty()) failure = QStringLiteral("Exception");
    }
    // The guard comes first: once the model is gone, no member may be read or written.
    if (!guard || failure.isEmpty()) co_return;
    m_downloading = false;
    m_error = QStringLiteral("Lỗi khi tải hoặc cài đặt: ") + failure;
    changed();
}
