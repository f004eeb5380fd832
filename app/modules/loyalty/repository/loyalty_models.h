#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/decimal.h"

// The loyalty module's records, each read strictly from one back-end row: a required column
// missing, or any column read with another type, fails the row (AppException). Money is whole
// đồng; points and percentages keep their fraction.

struct LoyaltyCustomerModel {
    QString id;
    QString name;
    std::optional<QString> phone;
    Decimal loyaltyPts;
    Decimal totalSpent;
    int visitCount = 0;
    Decimal realBalance;
    Decimal bonusBalance;

    static LoyaltyCustomerModel fromMap(const QJsonObject &row);
    Decimal walletTotal() const { return realBalance + bonusBalance; }
    friend bool operator==(const LoyaltyCustomerModel &, const LoyaltyCustomerModel &) = default;
};

struct LoyaltyRewardModel {
    QString id;
    QString name;
    Decimal ptsRequired;
    std::optional<Decimal> discountAmount;

    static LoyaltyRewardModel fromMap(const QJsonObject &row);
    friend bool operator==(const LoyaltyRewardModel &, const LoyaltyRewardModel &) = default;
};

struct LoyaltyTransactionModel {
    QString id;
    Decimal ptsEarned;
    Decimal ptsUsed;
    std::optional<QString> note;
    QString createdAt;  // the server's text, parsed where it is shown

    static LoyaltyTransactionModel fromMap(const QJsonObject &row);
};

struct TopupPackageModel {
    QString id;
    QString name;
    Decimal minAmount;
    Decimal bonusPct;
    bool isActive = true;
    int sortOrder = 0;

    static TopupPackageModel fromMap(const QJsonObject &row);
    friend bool operator==(const TopupPackageModel &, const TopupPackageModel &) = default;
};

struct LoyaltyStats {
    int totalCustomers = 0;
    int customersWithPoints = 0;
    Decimal pointsOutstanding;
    Decimal ptsEarnedTotal;
    Decimal ptsUsedTotal;

    static LoyaltyStats empty() { return {}; }
    friend bool operator==(const LoyaltyStats &, const LoyaltyStats &) = default;
};

struct WalletTopUpResult {
    Decimal amount;
    Decimal bonusAmount;
    bool isReplay = false;
};

// A refused top-up: the code the server (or the client's own check) gave and the text to show.
class WalletTopUpException : public AppException {
public:
    WalletTopUpException(QString errorCode, QString message)
        : AppException(std::move(message)), m_errorCode(std::move(errorCode)) {}
    const QString &errorCode() const { return m_errorCode; }

private:
    QString m_errorCode;
};
