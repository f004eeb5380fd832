#pragma once

#include <QHash>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

#include "core/utils/decimal.h"
#include "shared/widgets/sheet_panel.h"

class ChoiceChip;
class FlowLayout;
class Preferences;
class PrimaryButton;
class ProductFormField;
class QLabel;

// What the quick-add sheet hands to its caller.
struct QuickAddValues {
    QString name;
    Decimal sellPrice;
    Decimal costPrice;
    QString category;  // possibly empty
    QString unit;
};

// Adds a product to the menu from the selling screen: name, prices, category and unit. The
// caller creates the product in `onSave`, closes the sheet on success and reports failures.
class QuickAddProductSheet : public SheetPanel {
    Q_OBJECT
public:
    using OnSave = std::function<QCoro::Task<>(QuickAddValues values)>;

    static inline const QStringList kFixedCategories{QStringLiteral("Đồ ăn"), QStringLiteral("Đồ uống"),
                                                     QStringLiteral("Tráng miệng"), QStringLiteral("Combo"),
                                                     QStringLiteral("Khác")};
    static inline const QStringList kUnits{QStringLiteral("phần"), QStringLiteral("ly"),  QStringLiteral("tô"),
                                           QStringLiteral("cái"),  QStringLiteral("hộp"), QStringLiteral("lon"),
                                           QStringLiteral("chai"), QStringLiteral("gói"), QStringLiteral("kg"),
                                           QStringLiteral("g"),    QStringLiteral("ml"),  QStringLiteral("lít")};

    QuickAddProductSheet(Preferences *preferences, QString initialName, QStringList existingCategories, OnSave onSave,
                         QWidget *parent = nullptr);

    ProductFormField *nameField() const { return m_name; }
    ProductFormField *priceField() const { return m_price; }
    ProductFormField *costField() const { return m_cost; }
    PrimaryButton *saveButton() const { return m_save; }
    ChoiceChip *categoryChip(const QString &name) const { return m_categoryChips.value(name); }
    ChoiceChip *unitChip(const QString &unit) const { return m_unitChips.value(unit); }
    // The header's price badge, empty while hidden.
    QString badgeText() const;
    QStringList customCategories() const { return m_customCategories; }
    QString category() const { return m_category; }
    QString unit() const { return m_unit; }
    bool isSaving() const { return m_saving; }

    QCoro::Task<> save();

private:
    void refreshCategories();
    void refreshUnits();
    void setSaving(bool saving);

    Preferences *m_preferences;
    OnSave m_onSave;
    QString m_category;
    QString m_unit = QStringLiteral("phần");
    QStringList m_customCategories;
    bool m_saving = false;

    QLabel *m_badge;
    ProductFormField *m_name;
    ProductFormField *m_price;
    ProductFormField *m_cost;
    FlowLayout *m_categoryRow;
    QHash<QString, ChoiceChip *> m_categoryChips;
    FlowLayout *m_unitRow;
    QHash<QString, ChoiceChip *> m_unitChips;
    PrimaryButton *m_save;
};

// Shows the sheet over the window of `context` (owned by its host) and answers it.
QuickAddProductSheet *showQuickAddProductSheet(QWidget *context, Preferences *preferences, QString initialName,
                                               QStringList existingCategories, QuickAddProductSheet::OnSave onSave);
