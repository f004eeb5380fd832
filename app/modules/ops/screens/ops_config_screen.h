#pragma once

#include <QFrame>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/shift_config.h"
#include "core/providers/container/async_value.h"
#include "core/services/staff_member.h"
#include "modules/ops/models/ops_models.h"

class ProviderContainer;
class ProviderView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SwipePages;
class QVBoxLayout;
class Ref;

// The manager's sheet for a new or an existing template. Saving hands one complete record to
// `onSave` and closes once it is stored; a failure leaves the sheet open as it was.
class OpsTemplateForm : public QFrame {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<>(OpsTaskTemplateModel)>;
    OpsTemplateForm(ProviderContainer &container, std::optional<OpsTaskTemplateModel> edited, Save onSave, QWidget *parent = nullptr);
    ~OpsTemplateForm() override;

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QLineEdit *targetField() const { return m_target; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *dayChip(int weekday) const;
    QPushButton *priorityChoice(const QString &value) const;
    QPushButton *staffChip(const QString &name) const;
    QComboBox *rolePicker() const { return m_rolePicker; }
    QComboBox *shiftPicker() const { return m_shiftPicker; }
    QPushButton *photoRow() const { return m_photo; }
    // The record the save button would send now.
    OpsTaskTemplateModel record() const;

private:
    QCoro::Task<> save();
    QCoro::Task<> loadPeople();
    void paintChoices();

    ProviderContainer &m_container;
    std::optional<OpsTaskTemplateModel> m_edited;
    Save m_onSave;
    QString m_newId;
    QLineEdit *m_title;
    QPlainTextEdit *m_description;
    QLineEdit *m_target;
    QPushButton *m_photo;
    QList<QPushButton *> m_priorities;
    QList<QPushButton *> m_days;
    QComboBox *m_rolePicker;
    QComboBox *m_shiftPicker;
    QWidget *m_staffBox;
    QVBoxLayout *m_staffLayout;
    QList<QPushButton *> m_staffChips;
    QPushButton *m_save;
    QString m_priority = QStringLiteral("normal");
    QList<int> m_activeDays;
    QStringList m_assigned;
    bool m_requiresPhoto = false;
    bool m_saving = false;
    // The pickers' own choice: none while untouched, so the template keeps its role and shift.
    std::optional<std::optional<QString>> m_roleChoice, m_shiftChoice;
    QList<OpsRoleModel> m_roles;
    QList<ShiftConfig> m_shifts;
    std::unique_ptr<ProviderView> m_view;
};

// "Cấu Hình": the templates by role, the preset packs and who does what, for managers.
class OpsConfigScreen : public QWidget {
    Q_OBJECT
public:
    explicit OpsConfigScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~OpsConfigScreen() override;

    QPushButton *tabButton(int index) const;
    int currentTab() const;
    QPushButton *addButton() const { return m_add; }
    QPushButton *deleteAllButton() const;
    QPushButton *seedButton(const QString &pack) const;
    QPushButton *editButton(const QString &title) const;
    QPushButton *deleteButton(const QString &title) const;
    QWidget *permissionTab() const { return m_permission; }
    SwipePages *tabPages() const { return m_stack; }
    void openForm(std::optional<OpsTaskTemplateModel> t);

Q_SIGNALS:
    void seedFinished();
    void deleteFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(Ref &ref);
    // The floating "Thêm" at the bottom right, above the pages.
    void placeAddButton();
    void renderList();
    void renderPermission();
    void setTab(int index);
    QCoro::Task<> remove(OpsTaskTemplateModel t);
    QCoro::Task<> removeAll();
    QCoro::Task<> seed(QString pack, QPushButton *button);

    ProviderContainer &m_container;
    QList<QPushButton *> m_tabs;
    SwipePages *m_stack;
    QVBoxLayout *m_listLayout;
    QVBoxLayout *m_permissionLayout;
    QWidget *m_permission;
    QPushButton *m_add;
    AsyncValue<QList<OpsTaskTemplateModel>> m_templates = AsyncValue<QList<OpsTaskTemplateModel>>::loading();
    QList<OpsRoleModel> m_roles;
    std::unique_ptr<ProviderView> m_view;
};
