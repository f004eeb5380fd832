#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "core/models/order_model.h"
#include "core/models/product_model.h"
#include "core/providers/container/provider_container.h"
#include "core/services/session_data.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/sheet_panel.h"

class CartNotifier;
class PrimaryButton;
class ProviderView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// True when the product is available and either has stock or is not stock-tracked.
bool posProductSellable(const ProductModel &product);

// The line note sheet: quick notes, a free text and "Lưu ghi chú"; "Xóa" only over an existing note.
class ItemNoteSheet : public SheetPanel {
    Q_OBJECT
public:
    static inline const QStringList kQuickNotes{
        QStringLiteral("Không hành"), QStringLiteral("Ít đường"), QStringLiteral("Ít đá"),
        QStringLiteral("Không đá"),   QStringLiteral("Thêm sauce"), QStringLiteral("Chín kỹ"),
        QStringLiteral("Không cay"),  QStringLiteral("Thêm phần")};

    ItemNoteSheet(QString productName, QString initialNote, std::function<void(QString)> onSave,
                  std::function<void()> onClear, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    QPushButton *quickNote(const QString &text) const { return m_quick.value(text); }
    QPushButton *clearChip() const { return m_clear; }
    PrimaryButton *saveButton() const { return m_save; }
    void tapQuickNote(const QString &text);

private:
    QPlainTextEdit *m_field;
    QHash<QString, QPushButton *> m_quick;
    QPushButton *m_clear = nullptr;
    PrimaryButton *m_save;
};

// The order note sheet.
class OrderNoteSheet : public SheetPanel {
    Q_OBJECT
public:
    OrderNoteSheet(QString initialNote, std::function<void(QString)> onSave, std::function<void()> onClear,
                   QWidget *parent = nullptr);
    QPlainTextEdit *field() const { return m_field; }
    QPushButton *clearChip() const { return m_clear; }
    PrimaryButton *saveButton() const { return m_save; }

private:
    QPlainTextEdit *m_field;
    QPushButton *m_clear = nullptr;
    PrimaryButton *m_save;
};

// Opens the line note sheet for `line`; returns at once.
void openItemNoteSheet(QWidget *context, CartNotifier *cart, const CartLine &line);
void openOrderNoteSheet(QWidget *context, CartNotifier *cart, const std::optional<QString> &note);

// Several products with quantities and kitchen notes put into the cart together.
class PosAddItemsSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit PosAddItemsSheet(ProviderContainer &container, QWidget *parent = nullptr);
    ~PosAddItemsSheet() override;

    QLineEdit *searchField() const { return m_search; }
    PrimaryButton *confirmButton() const { return m_confirm; }
    // The row controls of a listed product (nullptr when not listed).
    QPushButton *plusButton(const QString &productId) const;
    QPushButton *minusButton(const QString &productId) const;
    QLineEdit *noteField(const QString &productId) const;
    QStringList listedNames() const;
    int chosenQuantity(const QString &productId) const;
    void confirm();

private:
    void rebuild();
    void change(const QString &productId, int by);

    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    QList<QPair<QString, int>> m_qty;  // in the order chosen
    QHash<QString, QLineEdit *> m_noteCtrls;
    QString m_query;
    QLineEdit *m_search;
    QVBoxLayout *m_list;
    QWidget *m_listBox;
    PrimaryButton *m_confirm;
    QHash<QString, QPushButton *> m_plus, m_minus;
    std::optional<QList<ProductModel>> m_products;
    bool m_loadFailed = false;
};

// Today's completed orders, newest first; a tap unfolds one to its items.
class RecentOrdersSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit RecentOrdersSheet(ProviderContainer &container, QWidget *parent = nullptr);
    ~RecentOrdersSheet() override;

    static bool isManager(const std::optional<SessionData> &session);
    static QString paymentLabel(const QString &method);
    QStringList orderNumbers() const;
    QString totalText() const;
    QString countText() const;
    bool showsEmpty() const;
    std::optional<QString> expandedId() const { return m_expanded; }
    void tapOrder(const QString &orderId);
    // Reads today's orders again (the back end reported a change).
    void refresh();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadItems(QString orderId);
    void rebuild();

    ProviderContainer &m_container;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QList<OrderModel> m_orders;
    std::optional<QString> m_expanded;
    QHash<QString, QList<OrderItemModel>> m_items;
    QLabel *m_count;
    QLabel *m_total;
    QVBoxLayout *m_body;
    QWidget *m_bodyBox;
    QLabel *m_empty;
    QString m_channelTopic;
    bool m_reloadQueued = false;
};

// The last step before the unsent lines go to the kitchen: a note per line and one for all.
class KitchenConfirmSheet : public SheetPanel {
    Q_OBJECT
public:
    using OnConfirm = std::function<QCoro::Task<>(std::optional<QString> generalNote, QHash<QString, QString> lineNotes)>;
    KitchenConfirmSheet(CartState cart, OnConfirm onConfirm, QWidget *parent = nullptr);

    QLineEdit *lineNote(const QString &lineId) const { return m_lineNotes.value(lineId); }
    QLineEdit *generalNote() const { return m_general; }
    QPushButton *cancelButton() const { return m_cancel; }
    PrimaryButton *sendButton() const { return m_send; }
    bool isSubmitting() const { return m_submitting; }
    QStringList lineTexts() const;
    QCoro::Task<> send();

private:
    CartState m_cart;
    OnConfirm m_onConfirm;
    bool m_submitting = false;
    QHash<QString, QLineEdit *> m_lineNotes;
    QList<QLabel *> m_lineLabels;
    QLineEdit *m_general;
    QPushButton *m_cancel;
    PrimaryButton *m_send;
};

// Asks why the sent lines are withdrawn; closes with the reason or with nothing.
class CancelKitchenDialog : public DialogPanel {
    Q_OBJECT
public:
    static inline const QStringList kReasons{QStringLiteral("Khách đổi ý"), QStringLiteral("Nhân viên nhập nhầm"),
                                             QStringLiteral("Hết món"), QStringLiteral("Khác")};
    explicit CancelKitchenDialog(const QList<CartLine> &lines, QWidget *parent = nullptr);
    QRadioButton *reason(const QString &text) const { return m_reasons.value(text); }
    QPushButton *keepButton() const { return m_keep; }
    QPushButton *cancelButton() const { return m_confirm; }
    QStringList lineTexts() const;

private:
    QHash<QString, QRadioButton *> m_reasons;
    QList<QLabel *> m_lines;
    QPushButton *m_keep;
    QPushButton *m_confirm;
};

// Withdraws everything the cart sent to the kitchen: a reason, a manager's approval unless the
// user is one, the server's all-or-nothing cancellation, then the lines are unsent again. True
// when nothing had been sent or the cancellation completed.
QCoro::Task<bool> cancelPosKitchenTickets(QWidget *context, ProviderContainer &container);
