#pragma once

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/models/supplier_model.h"
#include "core/providers/container/async_value.h"
#include "modules/kho/repository/kho_repository.h"
#include "platform/image_picker.h"

class PrimaryButton;
class ProviderContainer;
class ProviderView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class Ref;

// The unit-cost input: digits only, written with "," between groups of three, caret at the end.
struct ThousandsFormatter {
    // A field's text with its caret.
    struct Value {
        QString text;
        int caret = 0;
        bool operator==(const Value &) const = default;
    };
    // What the field shows after an edit from `before` to `after`: a number too large for 64 bits
    // is refused and `before` kept.
    static Value formatEditUpdate(const Value &before, const Value &after);
    static QString format(const QString &typed);
    // Keeps `edit` formatted as the person types.
    static void attach(QLineEdit *edit);
};

// One product line of the voucher form.
struct PoLine {
    QString productId;
    QString productName;
    QString unit;
    QString quantityText = QStringLiteral("1");
    QString unitCostText;
    Decimal previousCost;

    // Not a number reads as 0; "," is not removed, so "1,5" is 0.
    Decimal quantity() const;
    // "," removed; not a number reads as 0.
    Decimal unitCost() const;
    Decimal subtotal() const;
    static PoLine fromStockItem(const StockItem &item);
};

// The card of one line: quantity with minus and plus, the unit cost, the last cost, the subtotal.
class PoLineCard : public QFrame {
    Q_OBJECT
public:
    PoLineCard(std::shared_ptr<PoLine> line, std::function<void()> onRemove, std::function<void()> onChange,
               QWidget *parent = nullptr);
    QLineEdit *quantityField() const { return m_qty; }
    QLineEdit *unitCostField() const { return m_cost; }
    QPushButton *plusButton() const { return m_plus; }
    QPushButton *minusButton() const { return m_minus; }
    QLabel *subtotalText() const { return m_subtotal; }
    QFrame *band() const { return m_band; }
    // The amount band's figure, empty when quantity times unit cost is not above 0.
    static QString bandText(const PoLine &line);

private:
    void refresh();

    std::shared_ptr<PoLine> m_line;
    std::function<void()> m_onChange;
    QLineEdit *m_qty = nullptr;
    QLineEdit *m_cost = nullptr;
    QPushButton *m_plus = nullptr;
    QPushButton *m_minus = nullptr;
    QLabel *m_subtotal = nullptr;
    QFrame *m_band = nullptr;
};

// A pill of the supplier choice.
class SupplierChip : public QPushButton {
    Q_OBJECT
public:
    SupplierChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
};

// The sheet that picks one stock item for a new line; `picked` carries its id.
class ProductPickerSheet : public QWidget {
    Q_OBJECT
public:
    ProductPickerSheet(QList<StockItem> items, QSet<QString> leaveOut, QWidget *parent = nullptr);
    QLineEdit *searchField() const { return m_search; }
    // The rows shown, as their names.
    QStringList shownNames() const;
    struct TypeStyle {
        QString icon;
        QColor color;
        QString label;
    };
    // By the product type: icon, colour and label; any type not known shows its own text.
    static TypeStyle typeStyle(const QString &productType);
    static QString typeBadge(const QString &productType);
    // "Tồn: " and the stock rounded half away from zero, then the unit.
    static QString stockText(const StockItem &item);

Q_SIGNALS:
    void picked(const QString &productId);
    void closeRequested();

private:
    void refresh();

    QList<StockItem> m_items;
    QSet<QString> m_leaveOut;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// The full page on which a voucher of many lines from a supplier is entered and sent. Emits
// closed(true) after the voucher was created, closed(false) from its back arrow.
class PhieuNhapHangScreen : public QWidget {
    Q_OBJECT
public:
    explicit PhieuNhapHangScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~PhieuNhapHangScreen() override;

    void setImagePicker(std::shared_ptr<ImagePicker> picker) { m_picker = std::move(picker); }

    QString provisionalNumber() const { return m_provisional; }
    const QList<std::shared_ptr<PoLine>> &lines() const { return m_lines; }
    QList<PoLineCard *> lineCards() const;
    Decimal total() const;
    bool isSaving() const { return m_saving; }
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &local);
    QPushButton *addButton() const { return m_add; }
    PrimaryButton *submitButton() const { return m_submit; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPlainTextEdit *noteField() const { return m_note; }
    QWidget *supplierBlock() const { return m_supplierBlock; }

    // "Hôm nay — dd/MM/yyyy" on today, else the date alone.
    static QString dateText(const QDateTime &date, const QDateTime &now);

Q_SIGNALS:
    void closed(bool created);

private:
    void build(Ref &ref);
    void rebuildSupplierPicker();
    void rebuildLines();
    void rebuildPhoto();
    void refreshFooter();
    void setFund(const QString &fund);
    QCoro::Task<> pickProduct();
    QCoro::Task<> pickDate();
    QCoro::Task<> pickInvoice(ImagePicker::Source source);
    QCoro::Task<> submit();
    void leave(bool created);

    ProviderContainer &m_container;
    std::shared_ptr<KhoRepository> m_repo;
    std::shared_ptr<ImagePicker> m_picker;
    PurchaseOrderKeeper m_keeper;
    QList<std::shared_ptr<PoLine>> m_lines;
    std::optional<QString> m_supplierId;
    std::optional<QString> m_supplierName;
    QString m_fund = QStringLiteral("cash");
    bool m_saving = false;
    QDateTime m_date;
    std::optional<QString> m_invoicePath;
    QString m_provisional;
    AsyncValue<QList<SupplierModel>> m_suppliers = AsyncValue<QList<SupplierModel>>::loading();
    AsyncValue<QList<StockItem>> m_stock = AsyncValue<QList<StockItem>>::loading();

    QWidget *m_supplierBlock = nullptr;
    QWidget *m_fundHolder = nullptr;
    QPushButton *m_dateButton = nullptr;
    QWidget *m_linesBox = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QPushButton *m_add = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QWidget *m_photoBox = nullptr;
    QLabel *m_total = nullptr;
    PrimaryButton *m_submit = nullptr;
    QPushButton *m_confirm = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
