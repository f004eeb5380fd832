#pragma once

// A dining store on the local back end whose devices talk through the dropping proxy: the owner
// and the cashiers, one zone and one product, tables opened on it with sent lines, and what a
// settlement of one of them booked.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

namespace e2e {

class DiningStore {
public:
    // Empty when ready, else what failed. Every cashier is a member as "Thu ngân".
    QString start(const QString &ownerName, const QString &storeName, const QStringList &cashierNames,
                  const QString &zoneName, const QString &productName, qint64 price) {
        backend = std::make_unique<BackendFixture>();
        if (!backend->isReady()) return backend->error();
        proxy = std::make_unique<ReplyDroppingProxy>(backend->port());
        if (!proxy->start()) return QStringLiteral("the proxy did not start");
        lost = std::make_unique<LostAnswers>(*proxy);
        logger = std::make_unique<ScopedLogger>();
        db = std::make_unique<PgSession>(backend->conninfo());
        PgFixture fixture(*db);
        const PgFixture::Account owner = fixture.account(ownerName);
        const PgFixture::Store made = fixture.store(owner, storeName);
        if (!made.ok()) return QStringLiteral("no store");
        for (const QString &name : cashierNames) {
            cashiers << fixture.account(name);
            if (!fixture.addMember(made, cashiers.last(), QStringLiteral("Thu ngân"))) return QStringLiteral("no cashier ") + name;
        }
        store = made.id;
        zone = db->exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, $2) RETURNING id::text"), {store, zoneName})
                   .scalar()
                   .toString();
        m_productName = productName;
        m_price = price;
        product = db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price) VALUES ($1, $2, $3) RETURNING id::text"),
                           {store, productName, price})
                      .scalar()
                      .toString();
        return zone.isEmpty() || product.isEmpty() ? QStringLiteral("no zone or product") : QString();
    }

    // The devices go first: their requests may still be on the way through the proxy.
    void stop() {
        db.reset();
        lost.reset();
        proxy.reset();
        backend.reset();
        logger.reset();
    }

    // A new table with an open session holding `lines` sent lines of `quantity` portions each.
    QString openSession(int lines, int quantity = 1) {
        const QString table = db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, $3) "
                                                      "RETURNING id::text"),
                                       {store, zone, QStringLiteral("Bàn %1").arg(++m_tables)})
                                  .scalar()
                                  .toString();
        const QString session = db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text"),
                                         {store, table})
                                    .scalar()
                                    .toString();
        for (int i = 0; i < lines; ++i)
            db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                                    "quantity, subtotal, kitchen_status) VALUES ($1, $2, $3, $4, $5, $6, $7, 'da_gui')"),
                     {store, session, product, m_productName, m_price, quantity, m_price * quantity});
        return session;
    }

    // Settlements, orders and income rows of the session.
    QList<qint64> bookings(const QString &sessionId) const {
        const auto n = [&](const QString &sql) { return db->exec(sql, {sessionId}).scalar().toInteger(); };
        return {n(QStringLiteral("SELECT count(*) FROM payment_settlements WHERE session_id = $1")),
                n(QStringLiteral("SELECT count(*) FROM ban_session_orders WHERE session_id = $1")),
                n(QStringLiteral("SELECT count(*) FROM finance_records f JOIN payment_settlements p ON f.reference_id = p.id::text "
                                 "WHERE p.session_id = $1"))};
    }

    std::unique_ptr<BackendFixture> backend;
    std::unique_ptr<ReplyDroppingProxy> proxy;
    std::unique_ptr<LostAnswers> lost;
    std::unique_ptr<ScopedLogger> logger;
    std::unique_ptr<PgSession> db;
    QList<PgFixture::Account> cashiers;
    QString store, zone, product;

private:
    QString m_productName;
    qint64 m_price = 0;
    int m_tables = 0;
};

}  // namespace e2e
