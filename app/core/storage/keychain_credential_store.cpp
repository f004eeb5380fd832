#include "core/storage/keychain_credential_store.h"

#include <QMetaObject>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "core/utils/app_error.h"

namespace {

// Jobs are deleted later: the coroutine resumes from the job's own finished signal.
template <class Job>
struct JobHandle {
    Job *job;
    explicit JobHandle(Job *j) : job(j) {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
    }
    ~JobHandle() { job->deleteLater(); }
    JobHandle(const JobHandle &) = delete;
    JobHandle &operator=(const JobHandle &) = delete;
};

// The job may finish inside start(); starting it from the event loop guarantees the wait below
// is connected before the signal comes.
template <class Job>
QCoro::Task<> run(Job *job) {
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    QKeychain::Job *const base = job;
    co_await qCoro(base, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QString &what, const QKeychain::Job &job) {
    throw AppException(what + QStringLiteral(": ") + job.errorString());
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    JobHandle h(new QKeychain::ReadPasswordJob(kServiceName));
    h.job->setKey(key);
    co_await run(h.job);
    if (h.job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (h.job->error() != QKeychain::NoError) fail(QStringLiteral("Không đọc được thông tin bảo mật"), *h.job);
    co_return h.job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value) {
    JobHandle h(new QKeychain::WritePasswordJob(kServiceName));
    h.job->setKey(key);
    h.job->setTextData(value);
    co_await run(h.job);
    if (h.job->error() != QKeychain::NoError) fail(QStringLiteral("Không lưu được thông tin bảo mật"), *h.job);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
    JobHandle h(new QKeychain::DeletePasswordJob(kServiceName));
    h.job->setKey(key);
    co_await run(h.job);
    // Removing what is not there is not a failure.
    if (h.job->error() != QKeychain::NoError && h.job->error() != QKeychain::EntryNotFound)
        fail(QStringLiteral("Không xoá được thông tin bảo mật"), *h.job);
}
