#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/container/async_value.h"
#include "core/services/staff_member.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/screens/salary_form.h"

class ClockSpinner;
class PrimaryButton;
class QAbstractButton;
class ProviderContainer;
class ProviderView;
class QComboBox;
class QGridLayout;
class QResizeEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Ref;

// The five salary modes and the rate, bonus, deduction and overtime inputs the mode calls for.
class SalaryFormView : public QWidget {
    Q_OBJECT
public:
    explicit SalaryFormView(const salary_form::Texts &start, QWidget *parent = nullptr);
    salary_form::Texts texts() const;
    QString mode() const { return m_mode; }
    void setMode(const QString &code);
    QPushButton *modeCard(const QString &code) const;
    // base, hourly, daily, days, late, otThreshold, otMultiplier, fixedBonus, attendanceBonus, allowance
    QLineEdit *input(const QString &name) const;

private:
    QString m_mode;
    QList<QPushButton *> m_cards;
    QWidget *m_hourlyRow = nullptr;
    QWidget *m_baseRow = nullptr;
    QWidget *m_dailyRow = nullptr;
};

// One choosable member of the per-person editor; equal by user id.
struct StaffOption {
    QString userId;
    QString displayName;
    QString role;
    bool operator==(const StaffOption &o) const { return userId == o.userId; }
};

// The per-person editor: creates or edits one member's configuration.
class EditSheet : public QWidget {
    Q_OBJECT
public:
    EditSheet(ProviderContainer &container, std::optional<StaffSalaryConfig> config, std::optional<StaffMember> member,
              std::function<void()> saved, QWidget *parent = nullptr);
    SalaryFormView *form() const { return m_form; }
    QComboBox *staffPicker() const { return m_picker; }
    QLineEdit *roleInput() const { return m_role; }
    PrimaryButton *saveButton() const { return m_save; }
    QLabel *optionsMessage() const { return m_optionsMessage; }
    bool isLoadingOptions() const { return m_loadingOptions; }
    std::optional<StaffOption> selected() const { return m_selected; }
    const QList<StaffOption> &options() const { return m_options; }
    void save();
    void loadOptions();

private:
    void showOptions();
    void choose(int index);

    ProviderContainer &m_container;
    std::optional<StaffSalaryConfig> m_config;
    std::function<void()> m_saved;
    SalaryFormView *m_form;
    QComboBox *m_picker = nullptr;
    QLineEdit *m_role;
    QLabel *m_optionsMessage = nullptr;
    QPushButton *m_optionsRetry = nullptr;
    ClockSpinner *m_optionsSpinner = nullptr;
    PrimaryButton *m_save;
    QList<StaffOption> m_options;
    std::optional<StaffOption> m_selected;
    bool m_loadingOptions = false;
};

// One configuration for a role, applied to the role's members the scope selects in one request.
// A header, five numbered sections that scroll, and the apply button at the foot.
class PolicyEditor : public QWidget {
    Q_OBJECT
public:
    PolicyEditor(ProviderContainer &container, QString roleKey, QList<SalaryRosterItem> items, std::function<void()> saved,
                 QWidget *parent = nullptr);
    QString mode() const { return m_mode; }
    void setMode(const QString &code);
    QAbstractButton *modeChip(const QString &code) const;
    // base, hourly, daily, days, late, otThreshold, otMultiplier, fixedBonus, attendanceBonus, allowance
    QLineEdit *input(const QString &name) const;
    QLabel *title() const { return m_title; }
    QLabel *scopeNote() const { return m_scopeNote; }
    QPushButton *closeButton() const { return m_close; }
    PolicyApplyScope scope() const { return m_scope; }
    void setScope(PolicyApplyScope scope);
    QPushButton *scopeButton(PolicyApplyScope scope) const;
    PrimaryButton *saveButton() const { return m_save; }
    void save();

private:
    salary_form::Texts texts() const;

    ProviderContainer &m_container;
    QString m_roleKey;
    QList<SalaryRosterItem> m_items;
    std::function<void()> m_saved;
    QString m_mode;
    QList<QAbstractButton *> m_chips;
    QWidget *m_baseRow = nullptr;
    QWidget *m_hourlyRow = nullptr;
    QWidget *m_dailyRow = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_scopeNote = nullptr;
    QPushButton *m_close = nullptr;
    PolicyApplyScope m_scope = PolicyApplyScope::unconfiguredOnly;
    QPushButton *m_all = nullptr;
    QPushButton *m_unconfigured = nullptr;
    PrimaryButton *m_save = nullptr;
};

// The number of roster columns in a view `width` wide.
int rosterColumns(int width);
QString policyStatusText(PolicyStatus status);

// The members with a search and the configured / not configured filter; a pick runs `edit`.
class EmployeeTabView : public QWidget {
    Q_OBJECT
public:
    EmployeeTabView(std::function<void(const SalaryRosterItem &)> edit, QWidget *parent = nullptr);
    void setRoster(const QList<SalaryRosterItem> &roster);
    QLineEdit *search() const { return m_search; }
    QPushButton *filterChip(int filter) const { return m_chips.value(filter); }
    // The cards shown, in their order.
    QList<QPushButton *> rows() const { return m_rows; }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void place();
    std::function<void(const SalaryRosterItem &)> m_edit;
    QList<SalaryRosterItem> m_roster;
    int m_filter = 0;
    QLineEdit *m_search;
    QList<QPushButton *> m_chips;
    QGridLayout *m_grid;
    QList<QPushButton *> m_rows;
    int m_columns = 0;
};

// One policy card per role; a card opens the role's policy editor.
class PolicyTabView : public QWidget {
    Q_OBJECT
public:
    PolicyTabView(std::function<void(const QString &, const QList<SalaryRosterItem> &)> open, QWidget *parent = nullptr);
    void setRoster(const QList<SalaryRosterItem> &roster);
    // One card per role, in the order shown.
    QList<QWidget *> cards() const { return m_cards; }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    std::function<void(const QString &, const QList<SalaryRosterItem> &)> m_open;
    QGridLayout *m_grid;
    QList<QWidget *> m_cards;
    int m_columns = 0;
};

// Where a manager sets how each member is paid: the roster with its coverage, by role or by member.
class StaffSalaryConfigScreen : public QWidget {
    Q_OBJECT
public:
    explicit StaffSalaryConfigScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~StaffSalaryConfigScreen() override;

    QWidget *gate() const { return m_gate; }
    QLabel *coverageBadge() const { return m_badge; }
    QLabel *emptyText() const { return m_empty; }
    QPushButton *segment(int view) const { return m_segments.value(view); }
    QPushButton *refreshButton() const { return m_refresh; }
    EmployeeTabView *employeeView() const { return m_employees; }
    PolicyTabView *policyView() const { return m_policies; }
    int selectedView() const { return m_selectedView; }
    void setView(int view);
    void openEditor(const SalaryRosterItem &item);
    void openPolicy(const QString &roleKey, const QList<SalaryRosterItem> &items);

private:
    void build(Ref &ref);
    void render();
    void reloadRoster();

    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    AsyncValue<QSet<QString>> m_perms = AsyncValue<QSet<QString>>::loading();
    AsyncValue<QList<SalaryRosterItem>> m_roster = AsyncValue<QList<SalaryRosterItem>>::loading();
    int m_selectedView = 0;

    QWidget *m_gate = nullptr;
    QWidget *m_page = nullptr;
    QPushButton *m_refresh = nullptr;
    QVBoxLayout *m_body = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_empty = nullptr;
    QList<QPushButton *> m_segments;
    EmployeeTabView *m_employees = nullptr;
    PolicyTabView *m_policies = nullptr;
};
