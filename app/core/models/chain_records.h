#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/decimal.h"

// The records of the chain functions' replies. They are a shared contract (the chain report and
// the assistant read them), so every field, key and default is kept as the replies define it.
// Money is read exactly (six decimals), counts as whole numbers; a reply that holds another
// type where a strict figure belongs is unreadable (AppException), never a zero.

// A member of a chain, or a store left out of a report.
struct ChainStoreRef {
    QString storeId;
    QString name;
    QString storeCode;

    static ChainStoreRef fromJson(const QJsonObject &o);
    bool operator==(const ChainStoreRef &) const = default;
};

struct StoreChain {
    QString id;
    QString name;
    QList<ChainStoreRef> stores;

    static StoreChain fromJson(const QJsonObject &o);
    bool operator==(const StoreChain &) const = default;
};

// A store the user owns now, in a chain or not.
struct OwnedStore {
    QString storeId;
    QString name;
    QString storeCode;
    std::optional<QString> chainId;  // none: in no chain of the user's

    static OwnedStore fromJson(const QJsonObject &o);
    bool operator==(const OwnedStore &) const = default;
};

struct MyChains {
    QList<StoreChain> chains;
    QList<OwnedStore> ownedStores;

    // Worth offering the chain module: a chain exists, or two stores are owned.
    bool worthShowing() const { return !chains.isEmpty() || ownedStores.size() >= 2; }

    static MyChains fromJson(const QJsonObject &o);
    bool operator==(const MyChains &) const = default;
};

// One store's figures of a range, or the chain's totals.
struct StoreMetrics {
    QString storeId;
    QString name;
    QString storeCode;
    qint64 orders = 0;
    Decimal revenue;
    Decimal avgOrderValue;
    Decimal cashRevenue;
    Decimal transferRevenue;
    Decimal cardRevenue;
    Decimal discount;
    std::optional<Decimal> grossRevenue;
    std::optional<qint64> voidCount;
    std::optional<Decimal> voidAmount;
    std::optional<QDateTime> firstOrderAt;  // local time
    bool hasFirstOrderAt = false;           // the key was there, even as null

    static StoreMetrics fromJson(const QJsonObject &o);
    // The stand-in of a store missing from the comparison report.
    static StoreMetrics zero(const QString &storeId, const QString &name);
    bool operator==(const StoreMetrics &) const = default;
};

// One store on one local day ("yyyy-MM-dd").
struct ChainDailyPoint {
    QString date;
    QString storeId;
    qint64 orders = 0;
    Decimal revenue;

    static ChainDailyPoint fromJson(const QJsonObject &o);
    bool operator==(const ChainDailyPoint &) const = default;
};

struct ChainReport {
    QString chainName;
    QList<StoreMetrics> stores;
    StoreMetrics totals;  // named "Tổng"
    qint64 storeCount = 0;
    QList<ChainDailyPoint> daily;
    QList<ChainStoreRef> excludedStores;

    static ChainReport fromJson(const QJsonObject &o);
    bool operator==(const ChainReport &) const = default;
};

// A refusal of a chain function; `message()` is the fixed Vietnamese sentence of its code.
class ChainException : public AppException {
public:
    explicit ChainException(QString code);
    const QString &code() const { return m_code; }
    QString toString() const override;
    static QString messageFor(const QString &code);

private:
    QString m_code;
};
