#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/loyalty/repository/loyalty_models.h"
#include "shared/widgets/sheet_panel.h"

class ChoiceChip;
class ProviderContainer;
class ProviderView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The form sheets of the loyalty screen. Each checks its form only when its button is pressed,
// runs one save at a time (the button is disabled meanwhile) and leaves closing, messages and
// logging to the action it is given.

struct CustomerFormInput {
    QString name;
    QString phone;
    QString email;
    QString note;
};

// Adds a customer, or edits one (then with a delete button and the customer's name under the title).
class CustomerFormSheet : public SheetPanel {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<>(CustomerFormInput input)>;
    CustomerFormSheet(std::optional<LoyaltyCustomerModel> editing, Save onSave, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *emailField() const { return m_email; }
    QPlainTextEdit *noteField() const { return m_note; }
    QLabel *nameError() const { return m_nameError; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }  // nullptr when adding
    bool isSaving() const { return m_saving; }

Q_SIGNALS:
    void deleteRequested();

private:
    QCoro::Task<> save();
    void setSaving(bool saving);

    Save m_onSave;
    bool m_editing;
    bool m_saving = false;
    QLineEdit *m_name;
    QLineEdit *m_phone;
    QLineEdit *m_email;
    QPlainTextEdit *m_note;
    QLabel *m_nameError;
    QPushButton *m_save;
    QPushButton *m_delete = nullptr;
};

// One customer as the list showed them when opened, with the points history following the server.
class CustomerDetailSheet : public SheetPanel {
    Q_OBJECT
public:
    CustomerDetailSheet(ProviderContainer &container, LoyaltyCustomerModel customer, QWidget *parent = nullptr);
    ~CustomerDetailSheet() override;

    const LoyaltyCustomerModel &customer() const { return m_customer; }
    QPushButton *editButton() const { return m_edit; }
    // The history rows' texts: title, time, points.
    QList<QStringList> historyRows() const;
    QLabel *historyMessage() const { return m_historyMessage; }

Q_SIGNALS:
    void editRequested();

private:
    void showHistory(const QList<LoyaltyTransactionModel> &rows);

    LoyaltyCustomerModel m_customer;
    QPushButton *m_edit;
    QLabel *m_historyMessage;
    QWidget *m_historySpinner;
    QWidget *m_history;
    QVBoxLayout *m_historyRows;
    QList<QStringList> m_rowTexts;
    std::unique_ptr<ProviderView> m_view;
};

// Picks the customer whose wallet is topped up.
class CustomerPickerSheet : public SheetPanel {
    Q_OBJECT
public:
    CustomerPickerSheet(QList<LoyaltyCustomerModel> customers, QWidget *parent = nullptr);
    QLineEdit *searchField() const { return m_search; }
    // The names listed now.
    QStringList listedNames() const;
    QPushButton *rowOf(const QString &name) const;
    QLabel *emptyMessage() const { return m_empty; }

Q_SIGNALS:
    void picked(const LoyaltyCustomerModel &customer);

private:
    void filter();

    QList<LoyaltyCustomerModel> m_customers;
    QList<QPushButton *> m_rows;
    QLineEdit *m_search;
    QLabel *m_empty;
};

// Tops one wallet up. Its request key belongs to this opening: every press sends the same one.
class TopUpSheet : public SheetPanel {
    Q_OBJECT
public:
    // Answers the text to show in the sheet, or none after a top-up that went through.
    using Submit = std::function<QCoro::Task<std::optional<QString>>(Decimal amount, Decimal bonus, std::optional<int> months,
                                                                     QString fund, QString key)>;
    TopUpSheet(LoyaltyCustomerModel customer, QList<TopupPackageModel> packages, QString key, Submit onSubmit,
               QWidget *parent = nullptr);

    QLineEdit *amountField() const { return m_amount; }
    QLabel *packageLine() const { return m_packageLine; }
    QList<ChoiceChip *> packageChips() const { return m_packageChips; }
    ChoiceChip *fundChip(const QString &fund) const;
    QComboBox *monthsBox() const { return m_months; }
    QLabel *errorBox() const { return m_error; }
    QLabel *summary() const { return m_summary; }
    QPushButton *confirmButton() const { return m_confirm; }
    QString idempotencyKey() const { return m_key; }
    Decimal enteredAmount() const;
    Decimal bonusAmount() const;
    int bonusMonths() const { return m_bonusMonths; }
    QString fund() const { return m_fund; }
    bool isSubmitting() const { return m_submitting; }

private:
    void refresh();
    QCoro::Task<> submit();

    LoyaltyCustomerModel m_customer;
    QList<TopupPackageModel> m_packages;
    QString m_key;
    Submit m_onSubmit;
    int m_bonusMonths = 12;
    QString m_fund = QStringLiteral("cash");
    bool m_submitting = false;
    std::optional<QString> m_errorText;
    QLineEdit *m_amount;
    QLabel *m_packageLine;
    QWidget *m_quick;
    QList<ChoiceChip *> m_packageChips;
    QWidget *m_monthsRow;
    QComboBox *m_months;
    ChoiceChip *m_cash;
    ChoiceChip *m_bank;
    QLabel *m_summary;
    QLabel *m_error;
    QPushButton *m_confirm;
};

// Adds a top-up package or edits one.
class PackageEditSheet : public SheetPanel {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<>(TopupPackageModel package)>;
    PackageEditSheet(std::optional<TopupPackageModel> package, QString newId, Save onSave, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *amountField() const { return m_amount; }
    QLineEdit *percentField() const { return m_pct; }
    QPushButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }

private:
    QCoro::Task<> save();

    std::optional<TopupPackageModel> m_package;
    QString m_newId;
    Save m_onSave;
    bool m_saving = false;
    QLineEdit *m_name;
    QLineEdit *m_amount;
    QLineEdit *m_pct;
    QPushButton *m_save;
};

// Adds a point reward, from a quick template or typed.
class AddRewardSheet : public SheetPanel {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<>(QString name, Decimal points, QString description)>;
    explicit AddRewardSheet(Save onSave, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *pointsField() const { return m_points; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QList<QPushButton *> templates() const { return m_templates; }
    QLabel *previewChip() const { return m_preview; }
    QLabel *nameError() const { return m_nameError; }
    QLabel *pointsError() const { return m_pointsError; }
    QPushButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }

private:
    QCoro::Task<> save();
    void setSaving(bool saving);

    Save m_onSave;
    bool m_saving = false;
    QLineEdit *m_name;
    QLineEdit *m_points;
    QPlainTextEdit *m_description;
    QList<QPushButton *> m_templates;
    QLabel *m_preview;
    QLabel *m_nameError;
    QLabel *m_pointsError;
    QPushButton *m_save;
};
