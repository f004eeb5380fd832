#pragma once

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/models/supplier_model.h"
#include "modules/kho/repository/kho_repository.h"
#include "shared/widgets/sheet_panel.h"

class ChoiceChip;
class PrimaryButton;
class ProviderContainer;
class ProviderView;
class Ref;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The "Trả bằng:" row: "Tiền mặt" ("cash") and "Chuyển khoản" ("bank"); the chip of `current`
// is selected; a tap calls `onChanged` with its code unless disabled.
QWidget *buildPurchaseFundPicker(bool enabled, std::function<void(const QString &)> onChanged, const QString &current,
                                 QWidget *parent = nullptr);

// The quick receipt of one product: quantity, unit cost, supplier, fund and note, booked in
// one step. Closes with true after a receipt. The supplier list is followed while the sheet is
// open, so suppliers that arrive after it opened still get their drop-down.
class ReceiveStockSheet : public SheetPanel {
    Q_OBJECT
public:
    ReceiveStockSheet(ProviderContainer &container, std::shared_ptr<KhoRepository> repository, StockItem item,
                      QWidget *parent = nullptr);
    ~ReceiveStockSheet() override;

    // The quantity and unit cost as typed, read as the sheet reads them (0 when not a number).
    static Decimal readQuantity(const QString &text);
    static Decimal readUnitCost(const QString &text);

    QLineEdit *quantityField() const { return m_qty; }
    QLineEdit *unitCostField() const { return m_cost; }
    QPlainTextEdit *noteField() const { return m_note; }
    QComboBox *supplierBox() const { return m_supplier; }
    PrimaryButton *submitButton() const { return m_submit; }
    QLabel *totalLabel() const { return m_total; }
    QString fund() const { return m_fund; }
    void setFund(const QString &fund);
    bool isSaving() const { return m_saving; }

private:
    void refresh();
    void showSuppliers(Ref &ref);
    QCoro::Task<> submit();

    std::shared_ptr<KhoRepository> m_repository;
    StockItem m_item;
    QList<SupplierModel> m_suppliers;
    StockReceiptKeeper m_keeper;
    QLineEdit *m_qty = nullptr;
    QLineEdit *m_cost = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QComboBox *m_supplier = nullptr;
    QWidget *m_supplierHolder = nullptr;
    QLabel *m_total = nullptr;
    QWidget *m_fundRow = nullptr;
    QWidget *m_fundHolder = nullptr;
    PrimaryButton *m_submit = nullptr;
    QString m_fund = QStringLiteral("cash");
    bool m_saving = false;
    std::unique_ptr<ProviderView> m_view;
};

// Opens the sheet over `anchor`; completes with true after a receipt.
QCoro::Task<bool> showReceiveStockSheet(QWidget *anchor, ProviderContainer &container, std::shared_ptr<KhoRepository> repository,
                                        StockItem item);
