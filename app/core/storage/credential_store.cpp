#include "core/storage/credential_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <qcoro/qcorosignal.h>

#include "core/storage/in_memory_credential_store.h"
#include "core/storage/keychain_credential_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"

namespace {

constexpr int kProbeTimeoutMs = 5000;

class ProbeDone : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

// Chooses the store on first use: the Secret Service through QtKeychain when it answers on the
// session bus, else memory for this run (tokens are then never written anywhere). A store dropped
// while the bus is asked (the application closing) chooses none: its pending calls read nothing
// and write nothing.
class SystemCredentialStore : public CredentialStore, public AwaitOwner {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto *store = co_await chosen();
        if (!store) co_return std::nullopt;
        co_return co_await store->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        auto *store = co_await chosen();
        if (store) co_await store->write(key, value);
    }
    QCoro::Task<> remove(QString key) override {
        auto *store = co_await chosen();
        if (store) co_await store->remove(key);
    }

private:
    QCoro::Task<CredentialStore *> chosen() {
        if (m_store) co_return m_store.get();
        const AwaitGuard guard(this);
        if (m_probing) {
            // Another caller is asking the bus; wait for its answer.
            ProbeDone *const probeDone = m_probeDone.get();
            co_await qCoro(probeDone, &ProbeDone::done);
            if (!guard) co_return nullptr;
            co_return m_store.get();
        }
        m_probing = true;
        const bool answers = co_await secretServiceAnswers();
        if (!guard) co_return nullptr;
        if (answers) {
            m_store = std::make_unique<KeychainCredentialStore>();
        } else {
            AppLogger::warning(QStringLiteral("system"),
                               QStringLiteral("Không có Secret Service: thông tin đăng nhập chỉ được giữ trong bộ nhớ "
                                              "cho lần chạy này"));
            m_store = std::make_unique<InMemoryCredentialStore>();
        }
        m_probing = false;
        Q_EMIT m_probeDone->done();
        co_return m_store.get();
    }

    static QCoro::Task<bool> secretServiceAnswers() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) co_return false;
        const QDBusMessage ping =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QDBusPendingCallWatcher watcher(bus.asyncCall(ping, kProbeTimeoutMs));
        if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_return !watcher.isError();
    }

    std::unique_ptr<CredentialStore> m_store;
    std::unique_ptr<ProbeDone> m_probeDone = std::make_unique<ProbeDone>();
    bool m_probing = false;
};

}  // namespace

std::shared_ptr<CredentialStore> CredentialStore::createSystem() { return std::make_shared<SystemCredentialStore>(); }

#include "credential_store.moc"
