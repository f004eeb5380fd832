/*
 * Declares a bottom sheet whose form state is the type, fund, category and entry id held in
 * members, beside the widgets that show them. The setters and the amount handler take user input,
 * build() takes provider state through a Ref, and submit() is a coroutine. The public accessors
 * hand out the live widgets and the current choices, so code outside can read or drive the form
 * without owning any of it.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/finance_models.h"
#include "shared/widgets/sheet_panel.h"

class FlowLayout;
class ProviderContainer;
class ProviderView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Ref;

// The bottom sheet of a manual income or expense. It closes with true after a saved entry. One
// entry id is kept while type, amount, fund, category and note stay as they are, so pressing
// save again after a lost answer books the entry once.
class AddTransactionSheet : public SheetPanel {
    Q_OBJECT
public:
    AddTransactionSheet(ProviderContainer &container, QString initialType, QWidget *parent = nullptr);
    // Declared here and defined elsewhere because m_view is a unique_ptr to ProviderView, which is
    // just forward-declared in this header; deleting it needs the full type.
    ~AddTransactionSheet() override;

    QString type() const { return m_type; }
    QString fund() const { return m_fund; }
    std::optional<QString> categoryId() const { return m_categoryId; }
    Decimal amount() const;
    QLineEdit *amountField() const { return m_amount; }
    QPlainTextEdit *noteField() const { return m_note; }
    QPushButton *saveButton() const { return m_save; }
    // Any value other than "income" yields the expense tab, so an unknown type does not give null.
    QPushButton *typeTab(const QString &type) const { return type == QLatin1String("income") ? m_incomeTab : m_expenseTab; }
    // Falls back the same way: whatever is not "bank" yields the cash button.
    QPushButton *fundButton(const QString &fund) const { return fund == QLatin1String("bank") ? m_bankButton : m_cashButton; }
    QList<QPushButton *> categoryChips() const { return m_chips; }
    QString pendingRecordId() const { return m_recordId; }

private:
    void build(Ref &ref);
    void setType(const QString &type);
    void setFund(const QString &fund);
    void toggleCategory(const QString &id);
    void inputChanged();
    void refresh();
    void onAmountEdited(const QString &text);
    QCoro::Task<> submit();

    // Held by reference, so the container must outlive the sheet.
    ProviderContainer &m_container;
    QString m_type;
    QString m_fund;
    std::optional<QString> m_categoryId;
    QString m_recordId;
    bool m_saving = false;
    QString m_lastAmountText;

    QPushButton *m_incomeTab = nullptr;
    QPushButton *m_expenseTab = nullptr;
    QLabel *m_currency = nullptr;
    QLineEdit *m_amount = nullptr;
    QWidget *m_amountRule = nullptr;
    QPushButton *m_cashButton = nullptr;
    QPushButton *m_bankButton = nullptr;
    QProgressBar *m_categoriesLoading = nullptr;
    QWidget *m_chipBox = nullptr;
    FlowLayout *m_chipFlow = nullptr;
    QList<QPushButton *> m_chips;
    QList<FinanceCategoryModel> m_categories;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_save = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
