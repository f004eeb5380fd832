#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/app_version_info.h"
#include "core/services/http_client.h"
#include "core/utils/await_guard.h"

class CodeSignatureVerifier;
class InstallerLauncher;
class QObject;
class SupabaseClient;

// The self-update: finds the newest published release for the platform the application runs
// on, offers it through the shell's dialog, downloads the installer, checks its code signature
// and hands over to it. Static operations on one event loop.
class AppUpdateManager {
public:
    AppUpdateManager() = delete;

    using ProgressCallback = std::function<void(double)>;
    using StatusCallback = std::function<void(const QString &)>;

    struct UpdateOffer {
        int currentBuild = 0;
        QString currentVersion;
        AppVersionInfo latest;
    };
    // Shows the update dialog over `context` and completes when it closes (the shell provides it).
    using PromptHook = std::function<QCoro::Task<>(QObject *context, UpdateOffer offer)>;
    static void setPromptHook(PromptHook hook);

    // Platform pieces; an empty member keeps the default (the platform's verifier and launcher, a
    // QtHttpClient for the maker's version endpoint, the system temporary directory).
    struct Services {
        std::shared_ptr<CodeSignatureVerifier> verifier;
        std::shared_ptr<InstallerLauncher> launcher;
        HttpClientPtr versionHttp;
        QString tempDir;
    };
    static void setServicesForTests(Services services);
    static void resetForTests();  // services, prompt hook and the checking flag

    static constexpr std::chrono::seconds kStallLimit{30};
    static constexpr std::chrono::milliseconds kExitDelay{500};

    // The whole check; never throws. The dialog is shown only while `context` still exists; a
    // second call while one runs returns at once.
    static QCoro::Task<> checkAndPromptUpdate(SupabaseClient *client, QObject *context);
    static bool isChecking();

    // "windows", "linux" or "macos": the system this build runs on, so only its releases apply.
    static QString getCurrentPlatform();
    // From `app_versions` through `client`, else the maker's "/api/versions"; a record of another
    // platform is ignored. Never throws.
    static QCoro::Task<std::optional<AppVersionInfo>> getLatestVersionInfo(SupabaseClient *client, QString platform);

    // The dialog's "Cập nhật ngay": download, signature check, detached start with "/SILENT"
    // "/NORESTART", then the application ends with code 0 after kExitDelay. Throws on failure; an
    // installer that fails the check is deleted and never started.
    static QCoro::Task<> handleWindowsUpdate(AppVersionInfo record, ProgressCallback progress, StatusCallback status);

    // GET `url` into `savePath` (replaced), calling progress with received ÷ announced length. No
    // overall time-out, but when no bytes arrive for kStallLimit the download fails. Only https, or
    // http to this machine, also on every redirect. A failed download leaves no file behind.
    static QCoro::Task<QString> downloadFileWithProgress(ProgressCallback progress, QString savePath, QUrl url);

    // "<temporary directory>\MelvoraPOS-latest.exe" in the system's own separators.
    static QString installerPath();
    // The maker's "/download/MelvoraPOS-latest.exe", used when a record has no URL.
    static QString defaultDownloadUrl();
};

// The update dialog's state and its button, without widgets: the dialog draws this and redraws
// when it reports a change.
class UpdateDialogModel : public AwaitOwner {
public:
    explicit UpdateDialogModel(AppUpdateManager::UpdateOffer offer);
    ~UpdateDialogModel();

    static QString title() { return QStringLiteral("Có Bản Cập Nhật Mới!"); }
    static QString changelogHeading() { return QStringLiteral("Có gì mới:"); }
    static QString forcedWarning() { return QStringLiteral("Bắt buộc cập nhật để tiếp tục sử dụng hệ thống."); }
    static QString updateButton() { return QStringLiteral("Cập nhật ngay"); }
    static QString laterButton() { return QStringLiteral("Để sau"); }

    const AppUpdateManager::UpdateOffer &offer() const { return m_offer; }
    QString versionLine() const;  // "v1.2.0+57 → v1.3.0+58"
    double progress() const { return m_progress; }
    bool downloading() const { return m_downloading; }
    const QString &statusText() const { return m_status; }
    const std::optional<QString> &errorText() const { return m_error; }
    bool canDismiss() const { return !m_offer.latest.isForceUpdate && !m_downloading; }
    bool showsLaterButton() const { return !m_offer.latest.isForceUpdate; }
    bool showsUpdateButton() const { return !m_downloading; }

    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    // "Cập nhật ngay"; ignored while a download runs. On failure the error line is set and the
    // button is offered again.
    QCoro::Task<> startUpdate();

private:
    void changed();

    AppUpdateManager::UpdateOffer m_offer;
    double m_progress = 0;
    bool m_downloading = false;
    QString m_status;
    std::optional<QString> m_error;
    std::function<void()> m_onChanged;
};
