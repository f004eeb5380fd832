#pragma once

// The base of a screen test against the local back end: the page tests' theme, the gateway on a
// fresh database of the private cluster, a superuser session on that database to read back what
// the screen wrote, and one installation of the application started against the gateway, signed
// in to nothing.

#include <QObject>
#include <QString>
#include <memory>

#include "core/services/app_services.h"
#include "pages_test_support.h"
#include "tests/support/session/app_device.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/pg/pg_session.h"

class BackendScreenTest : public QObject {
protected:
    // From initTestCase: false, with the reason in m_failure, unless all three run.
    bool startBackend() {
        installTheme();
        m_failure = start();
        return m_failure.isEmpty();
    }
    // From cleanupTestCase: the application's objects go before the gateway they talk to.
    void stopBackend() {
        m_services = nullptr;
        m_device.reset();
    }

    QString m_failure;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_device;
    AppServices *m_services = nullptr;

private:
    QString start() {
        m_backend = std::make_unique<BackendFixture>();
        if (!m_backend->isReady()) return m_backend->error();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        if (!m_db->isOpen()) return QStringLiteral("no database session: ") + m_db->error();
        m_device = std::make_unique<AppDevice>(*m_backend);
        m_device->start();
        m_services = &m_device->services();
        if (!m_services->client()) return QStringLiteral("the application root has no back-end client");
        return {};
    }
};
