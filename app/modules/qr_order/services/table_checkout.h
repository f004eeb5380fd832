#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "core/repositories/ban_repository.h"
#include "core/utils/await_guard.h"

class AppServices;
class SettlementOperationManager;

// What the cashier chose on the checkout sheet.
struct CheckoutIntent {
    QString paymentMethod = QStringLiteral("cash");
    std::optional<QString> customerId;
    int pointsUsed = 0;
    Decimal discount;
    std::optional<QString> couponCode;
    Decimal surcharge;
    // The session total less the discount, never below 0.
    Decimal amountBeforeSurcharge;

    // From the sheet's result ("pay", "customerId", "ptsUsed", "discount", "couponCode", "surcharge").
    static CheckoutIntent fromSheetResult(const QJsonObject &result, Decimal sessionTotal);
};

// A settled reply's "data".
struct SettlementDetails {
    QString settlementId;
    bool isReplay = false;
    Decimal total;
    Decimal subtotal;
    Decimal discount;
    QStringList orderNumbers;

    static SettlementDetails fromData(const QJsonObject &data);
    // The order numbers joined by " + ", else the settlement id's first eight characters, upper case.
    QString receiptLabel() const;
};

struct CheckoutOutcome {
    enum class Status {
        Settled,
        // Refused or failed; `message` is the red text.
        Failed,
        // The server's lines differ from what the sheet billed: nothing was settled, the key is
        // cleared, `reloadedLines` are the server's and `message` is the orange text.
        LinesChanged,
        // The cashier declined a changed quote, or the screen closed meanwhile: nothing to show.
        Quiet,
        // A checkout of this table is already running on this screen: the tap did nothing.
        Busy,
    } status = Status::Failed;
    SettlementDetails details;
    QString message;
    std::optional<QList<BanSessionItemModel>> reloadedLines;
    // The failure's own text, for the log only.
    QString error;
    // The error code of a refusal, if any.
    QString code;
};

// The settlement of one table from its checkout sheet: one idempotency key per store and session
// kept on the device until the outcome is known, the server's quote confirmed once, and the lines
// the cashier saw sent as the expected figures so that a dish added elsewhere is never billed unseen.
class TableCheckout : public AwaitOwner {
public:
    using StoreInfoReader = BanRepository::StoreInfoReader;
    // Shows the changed quote; true when the cashier confirms it.
    using QuoteConfirm = std::function<QCoro::Task<bool>(AuthoritativeQuote quote, Decimal oldPayable)>;
    using StillShown = std::function<bool()>;

    static inline const QString kFailure = QStringLiteral("Thanh toán thất bại. Hãy chụp lại báo chủ app.");
    static inline const QString kLinesChanged =
        QStringLiteral("Danh sách món vừa được cập nhật theo máy chủ. Kiểm tra lại tổng tiền.");

    TableCheckout(std::shared_ptr<BanRepository> repository, std::shared_ptr<SettlementOperationManager> keys,
                  StoreInfoReader storeInfo);
    // The checkout of one table's sheet on the device of `services`, its keys kept in that device's
    // preferences (where a restart finds them again).
    static std::unique_ptr<TableCheckout> onDevice(AppServices &services, std::shared_ptr<BanRepository> repository);

    void setQuoteConfirm(QuoteConfirm confirm) { m_confirm = std::move(confirm); }
    void setStillShown(StillShown shown) { m_shown = std::move(shown); }

    // Never throws. A second call while one runs answers Busy without reaching the back end.
    QCoro::Task<CheckoutOutcome> checkout(QString sessionId, QString tableName, CheckoutIntent intent,
                                          QList<BanSessionItemModel> lines);
    bool running() const { return m_running; }

private:
    // What a settlement works with, held by the settlement itself: once the payment is sent it
    // runs to its end (the key cleared, the outcome logged) even when its checkout has gone.
    struct Parts {
        std::shared_ptr<BanRepository> repository;
        std::shared_ptr<SettlementOperationManager> keys;
        StoreInfoReader storeInfo;
        QuoteConfirm confirm;
        StillShown shown;
    };
    static QCoro::Task<CheckoutOutcome> settle(Parts parts, QString sessionId, QString tableName, CheckoutIntent intent,
                                               QList<BanSessionItemModel> lines, bool allowQuoteReconfirmation);

    std::shared_ptr<BanRepository> m_repository;
    std::shared_ptr<SettlementOperationManager> m_keys;
    StoreInfoReader m_storeInfo;
    QuoteConfirm m_confirm;
    StillShown m_shown;
    bool m_running = false;
};
