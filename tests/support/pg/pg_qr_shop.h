#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "tests/support/pg/pg_fixture.h"

class PgSession;

// Where the guest-ordering database tests stand: a noodle shop with a dish, its linked topping and
// a drink, two open tables and a closed one, both QR channels; beside it another owner's store with
// its own dish, table and channel, so a case can show what stays on its own side of the line.
class PgQrShop {
public:
    PgQrShop(PgSession &db, PgFixture &fx) : m_db(db), m_fx(fx) {}

    // Makes everything above; false when any step failed.
    bool build();

    PgFixture::Account owner, ownerB;
    PgFixture::Store store, storeB;
    QString pho, tra, egg, productB;  // egg is a topping linked to pho
    QString table, table2, closedTable, tableB;
    QString tableCode, counterCode, tableCodeB;  // the channels' codes, paid before the kitchen

    // A product of `store`; `extraColumn` = `extraValue` (an SQL literal) when given.
    QString product(const QString &storeId, const QString &name, int price, const QString &extraColumn = {},
                    const QString &extraValue = {}) const;
    QString diningTable(const QString &storeId, const QString &name, bool active = true) const;
    // The code of a channel `who` switched on (a null mode keeps the channel's own).
    QString channel(const PgFixture::Account &who, const QString &storeId, const QString &type,
                    const QJsonValue &paymentMode = QJsonValue()) const;

    // Each call from its own address, so one case's per-address limits never reach another.
    QJsonObject freshAddress();
    // A guest's submission, answered as the function answers (or {"sql_error": ...}).
    QJsonObject submit(const QString &code, const QJsonArray &items, const QJsonValue &tableId, const QString &key,
                       const QJsonObject &headers) const;
    // A guest's order from a fresh address; the stored request's id, empty when refused.
    QString guestOrder(const QString &code, const QJsonArray &items, const QJsonValue &tableId);

    static QJsonObject line(const QString &productId, int qty, const QJsonArray &mods = {}, const QString &note = {});
    static QString key();

private:
    PgSession &m_db;
    PgFixture &m_fx;
    int m_address = 0;
};
