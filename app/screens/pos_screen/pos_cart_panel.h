#pragma once

#include <chrono>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "core/providers/container/provider_container.h"

class PermissionGuard;
class PrimaryButton;
class ProviderView;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// The kitchen button of the phone layout's cart bar: "Bếp (N)", "Đã gửi hết", dimmed when off.
class PosKitchenSendBtn : public QPushButton {
    Q_OBJECT
public:
    PosKitchenSendBtn(ProviderContainer &container, std::function<void()> onTap, QWidget *parent = nullptr);
    ~PosKitchenSendBtn() override;
    static constexpr std::chrono::milliseconds kLookChange{200};
    bool isDimmed() const { return m_dimmed; }

private:
    std::unique_ptr<ProviderView> m_view;
    bool m_dimmed = false;
};

// The docked panel's kitchen button: "Gửi bếp (N món)", "Đã gửi bếp hết", "Đang gửi bếp…".
class PanelKitchenSendBtn : public QPushButton {
    Q_OBJECT
public:
    PanelKitchenSendBtn(ProviderContainer &container, std::function<void()> onTap, QWidget *parent = nullptr);
    ~PanelKitchenSendBtn() override;

private:
    std::unique_ptr<ProviderView> m_view;
    bool m_moduleOn = false;
};

// The readiness chip "Bếp sẵn sàng" shown while the kitchen module is on.
class PosKitchenSendHint : public QLabel {
    Q_OBJECT
public:
    explicit PosKitchenSendHint(ProviderContainer &container, QWidget *parent = nullptr);
    ~PosKitchenSendHint() override;

private:
    std::unique_ptr<ProviderView> m_view;
};

// Attaches a loyalty customer found by phone; shows the customer card once attached.
class CustomerPickerRow : public QFrame {
    Q_OBJECT
public:
    explicit CustomerPickerRow(ProviderContainer &container, QWidget *parent = nullptr);
    ~CustomerPickerRow() override;

    QLineEdit *phoneField() const { return m_phone; }
    QPushButton *searchButton() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    QLabel *customerName() const { return m_name; }
    QLabel *customerPoints() const { return m_points; }
    QLabel *walletBadge() const { return m_wallet; }
    bool isBusy() const { return m_busy; }
    bool showsCard() const;
    QCoro::Task<> lookup();
    void setCart(const CartState &cart);

    // The typed phone as the cloud log may carry it: its last three digits only.
    static QString maskedPhone(const QString &phone);

private:
    // Busy: a spinner takes the search icon's place.
    void showBusy(bool busy);
    ProviderContainer &m_container;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_busy = false;
    QWidget *m_searchRow;
    QFrame *m_card;
    QLineEdit *m_phone;
    QPushButton *m_search;
    QLabel *m_name;
    QLabel *m_points;
    QLabel *m_wallet;
    QToolButton *m_clear;
};

// The counter cart: lines, kitchen cancel, order note, customer, total, kitchen send, checkout.
class CartPanel : public QFrame {
    Q_OBJECT
public:
    using KitchenConfirm = std::function<void(const CartState &)>;
    CartPanel(ProviderContainer &container, bool docked, KitchenConfirm onOpenKitchenConfirm, QWidget *parent = nullptr);
    ~CartPanel() override;

    bool isDocked() const { return m_docked; }
    QLabel *title() const { return m_title; }
    QLabel *countPill() const { return m_count; }
    QLabel *totalLabel() const { return m_total; }
    QPushButton *clearAllButton() const { return m_clearAll; }
    PermissionGuard *clearAllGuard() const { return m_clearGuard; }
    QPushButton *kitchenCancelButton() const { return m_kitchenCancel; }
    QPushButton *kitchenSendButton() const { return m_kitchenSend; }
    PrimaryButton *checkoutButton() const { return m_checkout; }
    QWidget *orderNoteRow() const { return m_noteRow; }
    QLabel *orderNoteText() const { return m_noteText; }
    QToolButton *orderNoteClear() const { return m_noteClear; }
    CustomerPickerRow *customerPicker() const { return m_customer; }
    // The row widget of a cart line (nullptr when absent).
    QWidget *lineRow(const QString &lineId) const;
    QPushButton *linePlus(const QString &lineId) const;
    QPushButton *lineMinus(const QString &lineId) const;
    QPushButton *lineNoteChip(const QString &lineId) const;
    QStringList lineTexts() const;

    QCoro::Task<> clearAll();
    void increase(const CartLine &line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild(const CartState &cart, bool kitchenOn);

    ProviderContainer &m_container;
    bool m_docked;
    KitchenConfirm m_onOpenKitchenConfirm;
    std::unique_ptr<ProviderView> m_view;
    QLabel *m_title;
    QLabel *m_count;
    QPushButton *m_clearAll;
    PermissionGuard *m_clearGuard;
    QVBoxLayout *m_lines;
    QWidget *m_linesBox;
    QPushButton *m_kitchenCancel;
    QFrame *m_noteRow;
    QLabel *m_noteText;
    QToolButton *m_noteClear;
    CustomerPickerRow *m_customer;
    QLabel *m_total;
    QPushButton *m_kitchenSend = nullptr;
    PrimaryButton *m_checkout;
};
