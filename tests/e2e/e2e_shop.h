#pragma once

// The opening that back-end tests share, from one plan of what differs between them: the local
// back end, the logger, a database session, the people and their stores made through the
// server's own functions, the members' roles, optionally an installation and the
// answer-dropping proxy, and store-token clients of those people.

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/session/app_device.h"

namespace e2e {

class Shop {
public:
    // `out`, when given, receives what was made, so a test keeps its own names for it.
    struct Person {
        QString name;
        PgFixture::Account *out = nullptr;
    };
    struct OwnedStore {
        QString owner;
        QString name;
        PgFixture::Store *out = nullptr;
    };
    struct Member {
        QString store;
        QString person;
        QString role;
    };
    struct Client {
        QString person;
        QString store;
        std::shared_ptr<SupabaseClient> *out;
    };
    struct Plan {
        QList<Person> people = {};  // made in this order, so their phones follow it
        QList<OwnedStore> stores = {};
        QList<Member> members = {};
        bool logger = true;
        bool device = true;  // started, with nobody signed in
        QString chosenStore = {};  // written into the installation's preferences, as choosing it at sign-in does
        bool proxy = false;  // after the installation, in front of the back end
        QList<Client> clients = {};  // made last, in this order
        bool realtimeClients = false;  // as realtimeClientFor makes them
        BackendFixture::Options backend = {};  // the gateway's own settings (an installer to serve, the guest listener)
    };

    // Empty when ready, else what failed.
    QString start(const Plan &plan) {
        backend = std::make_unique<BackendFixture>(plan.backend);
        if (!backend->isReady()) return backend->error();
        if (plan.logger) logger = std::make_unique<ScopedLogger>();
        db = std::make_unique<PgSession>(backend->conninfo());
        PgFixture fixture(*db);
        for (const Person &p : plan.people) {
            m_people.insert(p.name, fixture.account(p.name));
            if (p.out) *p.out = person(p.name);
        }
        for (const OwnedStore &s : plan.stores) {
            m_stores.insert(s.name, fixture.store(person(s.owner), s.name));
            if (s.out) *s.out = store(s.name);
        }
        for (const OwnedStore &s : plan.stores)
            if (!store(s.name).ok()) return QStringLiteral("no store ") + s.name;
        for (const Member &m : plan.members)
            if (!fixture.addMember(store(m.store), person(m.person), m.role))
                return QStringLiteral("%1 did not join %2").arg(m.person, m.store);
        if (plan.device) {
            device = std::make_unique<AppDevice>(*backend);
            device->start();
            if (!plan.chosenStore.isEmpty()) device->prefs->setString(QStringLiteral("auth_store_id"), store(plan.chosenStore).id);
        }
        if (plan.proxy) {
            proxy = std::make_unique<ReplyDroppingProxy>(backend->port());
            if (!proxy->start()) return QStringLiteral("the proxy did not start");
        }
        for (const Client &c : plan.clients) {
            *c.out = plan.realtimeClients ? realtimeClientFor(person(c.person), store(c.store).id)
                                          : clientFor(person(c.person), store(c.store).id);
            if (!*c.out) return QStringLiteral("no client of %1 in %2").arg(c.person, c.store);
        }
        return {};
    }

    // Clients made from this shop go first, as their requests may still be under way.
    void stop() {
        proxy.reset();
        device.reset();
        db.reset();
        logger.reset();
        backend.reset();
    }

    PgFixture::Account person(const QString &name) const { return m_people.value(name); }
    PgFixture::Store store(const QString &name) const { return m_stores.value(name); }

    // The store token of `who` for `storeId`, waited for; none when refused or late.
    std::shared_ptr<SupabaseClient> clientFor(const PgFixture::Account &who, const QString &storeId,
                                              HttpClientPtr transport = {}, RealtimeSocketFactory sockets = {}) const {
        return waitFor(storeTokenClient(backend.get(), who, storeId, std::move(transport), std::move(sockets)));
    }
    // The same with the token given to the realtime client too, for tests that subscribe.
    std::shared_ptr<SupabaseClient> realtimeClientFor(const PgFixture::Account &who, const QString &storeId,
                                                      HttpClientPtr transport = {}, RealtimeSocketFactory sockets = {}) const {
        return waitFor(storeTokenClient(backend.get(), who, storeId, std::move(transport), std::move(sockets), true));
    }

    std::unique_ptr<BackendFixture> backend;
    std::unique_ptr<ScopedLogger> logger;
    std::unique_ptr<PgSession> db;
    std::unique_ptr<AppDevice> device;
    std::unique_ptr<ReplyDroppingProxy> proxy;

private:
    static std::shared_ptr<SupabaseClient> waitFor(QCoro::Task<std::shared_ptr<SupabaseClient>> task) {
        auto client = startTask(std::move(task));
        return waitDone(client, kTaskTimeoutMs) && !client->error ? *client->value : nullptr;
    }

    QHash<QString, PgFixture::Account> m_people;
    QHash<QString, PgFixture::Store> m_stores;
};

}  // namespace e2e
