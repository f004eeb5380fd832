#pragma once

#include <QFrame>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPushButton>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/coupon_model.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/ban_models.h"
#include "modules/bill_printer/bill_print_guards.h"
#include "shared/widgets/snack_bar.h"

class PaymentMethodTile;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QHBoxLayout;

// One payment method's tile: filled with its colour while chosen.
// The payment step of one table: method, cash and change, the transfer QR, a voucher, a
// loyalty customer and their points, a surcharge, and an interim bill. It settles nothing:
// "Xác nhận" closes it with {"pay", "customerId", "ptsUsed", "discount", "couponCode",
// "surcharge"}; any other way out closes it with nothing.
class TableCheckoutSheet : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWideScreen = 750;
    static inline const QString kInterimFailed = QStringLiteral("In tạm tính thất bại. Hãy chụp lại báo chủ app.");
    static inline const QString kInterimBusy = QStringLiteral("Đang in tạm tính, vui lòng chờ vài giây rồi mới bấm lại.");

    TableCheckoutSheet(ProviderContainer &container, Decimal sessionTotal, QList<BanSessionItemModel> lines, QString tableName,
                   BanZoneModel zone, bool wide, QWidget *parent = nullptr);
    ~TableCheckoutSheet() override;

    // The width the sheet's card may take on a screen of `screenWidth`.
    static int widthFor(int screenWidth) { return screenWidth > kWideScreen ? 850 : 500; }

    QCoro::Task<> _lookupCustomer();
    QCoro::Task<> _selectVoucher();
    QCoro::Task<> _printInterimBill();
    void usePoints(bool on);
    void removeVoucher();
    void chooseMethod(const QString &method);
    void confirm();
    QJsonObject result() const;

    // What the cashier reads and presses.
    qint64 amountDue() const;
    qint64 voucherDiscount() const { return m_voucherDiscount; }
    qint64 pointsUsed() const { return m_pointsUsed; }
    qint64 redeemRate() const { return m_redeemRate; }
    std::optional<QString> customerId() const { return m_customerId; }
    bool lookupRunning() const { return m_lookupRunning; }
    bool isSubmitting() const { return m_submitting; }
    bool isPrinting() const { return m_guard.running(); }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *cashField() const { return m_cash; }
    QLineEdit *surchargeField() const { return m_surcharge; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *methodTile(const QString &method) const;
    // The button of the customer box ("Dùng điểm" / "Hủy"), the voucher box ("Chọn mã" / "Gỡ mã").
    QPushButton *pointsButton() const { return m_pointsButton; }
    QPushButton *voucherButton() const { return m_voucherButton; }
    QList<QPushButton *> quickChips() const { return m_chips; }
    QLabel *dueLabel() const { return m_dueLabel; }
    QString changeText() const;
    QString voucherText() const;
    QString customerText() const;
    QString qrText() const;
    QString qrUrl() const { return m_qrUrl; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool stillOpen() const;
    // A floating note of the sheet, above its buttons: the sheet stands at the window's foot.
    void note(const QString &text, SnackBar::Kind kind, std::chrono::milliseconds duration = SnackBar::kDefaultDuration);
    void close(const QVariant &result);
    void refreshFigures();
    void rebuildLoyalty();
    void rebuildVoucher();
    void rebuildDetails();
    void rebuildQr();
    void applyVoucher(const CouponModel &coupon);
    qint64 wholeTotal() const { return m_total.roundToWhole(); }

    ProviderContainer &m_container;
    Decimal m_total;
    QList<BanSessionItemModel> m_lines;
    QString m_tableName;
    BanZoneModel m_zone;

    QString m_method = QStringLiteral("cash");
    std::optional<QString> m_customerId;
    std::optional<QString> m_customerName;
    qint64 m_customerPoints = 0;
    qint64 m_redeemRate = 1000;
    qint64 m_pointsUsed = 0;
    qint64 m_surchargeValue = 0;
    bool m_lookupRunning = false;
    bool m_submitting = false;
    std::optional<CouponModel> m_coupon;
    qint64 m_voucherDiscount = 0;
    PrintClickGuard m_guard;
    QString m_qrUrl;
    ProviderSubscription m_templateWatch;

    QLabel *m_dueLabel;
    QLineEdit *m_surcharge;
    QLineEdit *m_phone;
    QPushButton *m_search;
    QVBoxLayout *m_loyaltyBox;
    QVBoxLayout *m_voucherBox;
    QHash<QString, PaymentMethodTile *> m_tiles;
    QWidget *m_cashPanel;
    QLineEdit *m_cash;
    QVBoxLayout *m_cashExtras;
    QVBoxLayout *m_qrBox;
    QWidget *m_qrPanel;
    QPushButton *m_print;
    QPushButton *m_close;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QPushButton *m_pointsButton = nullptr;
    QPushButton *m_voucherButton = nullptr;
    QList<QPushButton *> m_chips;
    QLabel *m_changeLabel = nullptr;
    QLabel *m_voucherLabel = nullptr;
    QLabel *m_customerLabel = nullptr;
    QLabel *m_qrLabel = nullptr;
};
