#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/store_role.h"
#include "core/services/staff_member.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class ProviderView;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// One member of the store over the staff screen: name, phone, badge and work status, the profile
// (job description, start date) for those who may manage, the role with its save and the removal,
// and for the owner the rename and the password reset. It reads the stored profile as it opens,
// so a save keeps what the sheet does not show.
class StaffDetailSheet : public SheetPanel {
    Q_OBJECT
public:
    static StaffDetailSheet *open(QWidget *anchor, ProviderContainer &container, StaffMember member, bool mayManage,
                                  std::function<void()> onChanged);

    StaffDetailSheet(ProviderContainer &container, StaffMember member, bool mayManage, std::function<void()> onChanged,
                     QWidget *anchor);
    ~StaffDetailSheet() override;

    bool editMode() const { return m_editMode; }
    bool saving() const { return m_saving; }
    bool profileLoaded() const { return m_profileLoaded; }
    QString selectedRole() const { return m_role; }
    QComboBox *rolePicker() const { return m_picker; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build(class Ref &ref);
    void pickStartDate();
    void renderRoles();
    void setEditMode(bool on);
    void setSaving(bool saving);
    void saveProfile();
    void saveRole();
    void confirmRemove();
    void renameStaff();
    void resetPassword();
    void openSalaryConfig();
    void loadProfile();
    void snack(const QString &text, bool error = false, bool warning = false);

    ProviderContainer &m_container;
    StaffMember m_member;
    bool m_mayManage;
    std::function<void()> m_onChanged;
    QPointer<QWidget> m_anchor;
    QString m_role;
    bool m_saving = false;
    bool m_editMode = false;
    bool m_profileLoaded = false;
    qint64 m_baseSalary = 0;
    QList<StoreRole> m_roles;
    bool m_rolesLoaded = false;
    bool m_rolesFailed = false;
    QPushButton *m_toggle = nullptr;
    QWidget *m_editBox = nullptr;
    QWidget *m_viewBox = nullptr;
    QPlainTextEdit *m_jobDesc = nullptr;
    QLineEdit *m_startDate = nullptr;
    QLabel *m_profileError = nullptr;
    QPushButton *m_saveProfile = nullptr;
    QWidget *m_roleSection = nullptr;
    QVBoxLayout *m_pickerHolder = nullptr;
    QComboBox *m_picker = nullptr;
    QPushButton *m_saveRole = nullptr;
    QFrame *m_badgeBox = nullptr;
    QLabel *m_badgeIcon = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_avatar = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
