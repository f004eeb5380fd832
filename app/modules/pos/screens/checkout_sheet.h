#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "core/models/pos_sale_result.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/bill_data.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/sheet_panel.h"

class PaymentMethodTile;
class PosRepository;
class PrimaryButton;
class ToggleSwitch;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The store's "bill_printer" module is loaded and switched on.
extern const Provider<bool> billPrinterModuleActiveProvider;

// The counter's checkout: the cart read-only, the payment method, points and voucher, and the
// confirmation that books the sale once; then the success view with a reprint and "Đơn mới".
class CheckoutSheet : public SheetPanel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSettingsLimit{2000};
    static constexpr std::chrono::milliseconds kRateLimit{5000};
    static constexpr std::chrono::milliseconds kReprintQuestionWindow{8000};

    explicit CheckoutSheet(ProviderContainer &container, QWidget *parent = nullptr);
    ~CheckoutSheet() override;

    // The confirmation; a second press while it runs does nothing.
    QCoro::Task<> doCheckout();
    QCoro::Task<> reprint();
    QCoro::Task<> newOrder();
    QCoro::Task<> selectVoucher();
    void selectMethod(const QString &method);
    void setPointsSwitch(bool on);

    QString selectedMethod() const { return m_method; }
    bool isSuccess() const { return m_success; }
    bool isBusy() const { return m_busy; }
    bool rateLoaded() const { return m_rateLoaded; }
    const std::optional<BillData> &lastBill() const { return m_lastBill; }
    const std::optional<PosSaleResult> &saleResult() const { return m_result; }
    std::optional<QDateTime> lastPrintTime() const { return m_lastPrint; }
    bool isWalletInsufficient(const CartState &cart) const;

    PrimaryButton *confirmButton() const { return m_confirm; }
    QPushButton *methodTile(const QString &method) const;
    ToggleSwitch *pointsSwitch() const { return m_pointsSwitch; }
    QWidget *loyaltySection() const { return m_loyalty; }
    QLabel *walletPreview() const { return m_walletPreview; }
    QPushButton *voucherButton() const { return m_voucherButton; }
    QLabel *totalsLabel() const { return m_totals; }
    QPushButton *reprintButton() const { return m_reprint; }
    QPushButton *newOrderButton() const { return m_newOrder; }
    QLabel *successOrderLabel() const { return m_successOrder; }

private:
    QCoro::Task<> loadRedeemRate();
    QCoro::Task<> autoPrint(PosSaleResult result, CartState snapshot, QString shopName);
    QCoro::Task<> refreshAndBroadcast();
    void rebuild();
    void showSuccessView();
    BillData receiptOf(const CartState &snapshot, const PosSaleResult &result, const QString &shopName,
                       const QString &address, const QString &phone, const QString &payment) const;

    ProviderContainer &m_container;
    ProviderSubscription m_cartWatch;
    QString m_method = QStringLiteral("cash");
    bool m_success = false;
    bool m_busy = false;
    bool m_rateLoaded = false;
    std::optional<QString> m_orderNumber;
    std::optional<BillData> m_lastBill;
    std::optional<QDateTime> m_lastPrint;
    std::optional<PosSaleResult> m_result;

    QStackedWidget *m_pages;
    QWidget *m_form;
    QVBoxLayout *m_summary;
    QHash<QString, PaymentMethodTile *> m_tiles;
    QLabel *m_walletPreview;
    QWidget *m_loyalty;
    QLabel *m_loyaltyText;
    ToggleSwitch *m_pointsSwitch;
    QLabel *m_voucherText;
    QPushButton *m_voucherButton;
    QLabel *m_totals;
    PrimaryButton *m_confirm;
    QLabel *m_successOrder;
    QPushButton *m_reprint;
    QPushButton *m_newOrder;
};

// The interrupted sale's recovery: replays the stored sale (or asks the server for its key) and
// only after the result was acknowledged runs `onAcknowledged` (which clears the cart).
class PosRecoveryDialog : public DialogPanel {
    Q_OBJECT
public:
    PosRecoveryDialog(ProviderContainer &container, std::shared_ptr<PosRepository> repository,
                      std::function<void()> onAcknowledged, QWidget *parent = nullptr);
    ~PosRecoveryDialog() override;

    QCoro::Task<> acknowledge();
    QCoro::Task<> releaseDamaged();

    QLabel *text() const { return m_text; }
    QPushButton *understoodButton() const { return m_understood; }
    QPushButton *releaseButton() const { return m_release; }
    bool isRunning() const { return m_running; }

private:
    QCoro::Task<> run();

    ProviderContainer &m_container;
    std::shared_ptr<PosRepository> m_repository;
    std::function<void()> m_onAcknowledged;
    bool m_running = true;
    bool m_acknowledging = false;
    std::optional<PosSaleResult> m_result;
    QString m_damagedText;
    QLabel *m_text;
    QPushButton *m_understood;
    QPushButton *m_release;
};

// Every checkout button's entry: nothing while a kitchen send or a sale runs or another
// checkout is open on this window; a pending sale is settled first; then the sheet.
QCoro::Task<> openPosCheckout(QWidget *anchor, ProviderContainer &container);
// True when a pending sale was found (or its lookup failed), so no checkout may open now.
QCoro::Task<bool> recoverPendingPosSale(QWidget *anchor, ProviderContainer &container);
