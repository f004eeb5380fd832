#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "core/repositories/ban_repository.h"
#include "core/utils/await_guard.h"
#include "modules/qr_order/services/table_checkout.h"

class ProviderContainer;
class QLabel;
class QPushButton;
class SoundPlayer;
class TableReceipt;

// The receipt's state under the success dialog: printing, sent to the printer, no receipt printer
// on this device, or not printed with "IN LẠI BILL".
class BillPrintStatusBar : public QWidget {
    Q_OBJECT
public:
    BillPrintStatusBar(std::shared_ptr<TableReceipt> receipt, std::function<void()> reprint, QWidget *parent = nullptr);
    QString text() const;
    QPushButton *reprintButton() const { return m_reprintButton; }
    // The receipt it follows (its payload is what was printed).
    const TableReceipt &receipt() const { return *m_receipt; }

private:
    void redraw();

    std::shared_ptr<TableReceipt> m_receipt;
    std::function<void()> m_reprint;
    QLabel *m_text = nullptr;
    QPushButton *m_reprintButton = nullptr;
};

// "Thanh toán" of one open table: the right to take payment, the lines checked against the
// server's, the checkout sheet, the settlement (once, under a key kept until the outcome is
// known), the success dialog with the receipt's state, and the reminder when the bill did not print.
class TableCheckoutFlow : public std::enable_shared_from_this<TableCheckoutFlow>, public AwaitOwner {
public:
    struct Sheet {
        QWidget *widget = nullptr;
        QString sessionId;
        QString tableName;
        BanZoneModel zone;
        // Keeps the billed lines on screen after the settlement.
        std::function<void(QList<BanSessionItemModel>)> settled;
        std::function<void()> close;
        std::function<void()> reloadLines;
    };
    static inline const QString kNoRight = QStringLiteral("Bạn không có quyền \"Thanh toán\".");
    static inline const QString kPaymentSound = QStringLiteral("sounds/payment_success.mp3");

    TableCheckoutFlow(ProviderContainer &container, Sheet sheet);
    ~TableCheckoutFlow();

    QCoro::Task<> _openCheckout(QList<BanSessionItemModel> lines, Decimal total);
    bool openingCheckout() const { return m_openingCheckout; }

    // True when the cashier goes on at the new amounts.
    static QCoro::Task<bool> _showAuthoritativeQuoteDialog(QWidget *anchor, AuthoritativeQuote quote, Decimal oldPayable);
    static QCoro::Task<> showSuccessDialog(QWidget *anchor, QString tableName, Decimal total,
                                           std::shared_ptr<TableReceipt> receipt);
    // The red reminder with "IN LẠI BILL" once the receipt is overdue (now, or when it turns so).
    static void remindAfterDialog(QWidget *anchor, std::shared_ptr<TableReceipt> receipt);
    static void showReprintSnack(QWidget *anchor, std::shared_ptr<TableReceipt> receipt);

private:
    bool shown() const { return !m_sheet.widget.isNull(); }
    QCoro::Task<bool> mayTakePayment();
    QCoro::Task<> _checkout(CheckoutIntent intent, QList<BanSessionItemModel> lines);

    ProviderContainer *m_container;
    struct Held {
        QPointer<QWidget> widget;
        QString sessionId;
        QString tableName;
        BanZoneModel zone;
        std::function<void(QList<BanSessionItemModel>)> settled;
        std::function<void()> close;
        std::function<void()> reloadLines;
    } m_sheet;
    std::unique_ptr<TableCheckout> m_checkout;
    std::unique_ptr<SoundPlayer> m_sound;
    bool m_openingCheckout = false;
};
