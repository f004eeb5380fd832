#pragma once

// A shop of one dining store whose devices talk through the dropping proxy: the owner and the
// cashiers, one zone and one product, tables opened on it with sent lines, and what a settlement
// of one of them booked.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

namespace e2e {

class DiningStore : public Shop {
public:
    // Empty when ready, else what failed. Every cashier is a member as "Thu ngân".
    QString start(const QString &ownerName, const QString &storeName, const QStringList &cashierNames,
                  const QString &zoneName, const QString &productName, qint64 price) {
        Plan plan{.people = {{ownerName}}, .stores = {{ownerName, storeName}}, .device = false, .proxy = true};
        for (const QString &name : cashierNames) {
            plan.people.append({name});
            plan.members.append({storeName, name, QStringLiteral("Thu ngân")});
        }
        if (const QString failed = Shop::start(plan); !failed.isEmpty()) return failed;
        lost = std::make_unique<LostAnswers>(*proxy);
        for (const QString &name : cashierNames) cashiers << person(name);
        store = Shop::store(storeName).id;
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
        lost.reset();
        Shop::stop();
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

    std::unique_ptr<LostAnswers> lost;
    QList<PgFixture::Account> cashiers;
    QString store, zone, product;

private:
    QString m_productName;
    qint64 m_price = 0;
    int m_tables = 0;
};

}  // namespace e2e
