#pragma once

#include <qcoro/qcorotask.h>

#include "screens/settings_widgets.h"
#include "shared/widgets/sheet_panel.h"

class BusyButton;
class LabeledTextField;
class StatusMessage;
class UserAuthService;

// Changes the signed-in person's own password; the server checks the current one. The texts
// live only in the obscured fields and the one request.
class ChangePasswordSheet : public SheetPanel {
    Q_OBJECT
public:
    // Changes the password of the account signed in on `auth`'s root.
    explicit ChangePasswordSheet(UserAuthService &auth, QWidget *parent = nullptr);

    LabeledTextField *currentField() const { return m_current; }
    LabeledTextField *newField() const { return m_new; }
    LabeledTextField *confirmField() const { return m_confirm; }
    BusyButton *saveButton() const { return m_save; }
    QString errorText() const;
    bool isSaving() const { return m_saving; }

    // Validates and changes the password; the button and Enter start it unless one is running.
    QCoro::Task<> save();

private:
    void trySave();
    void setSaving(bool saving);
    bool stillShown() const;

    UserAuthService &m_auth;
    bool m_saving = false;
    LabeledTextField *m_current;
    LabeledTextField *m_new;
    LabeledTextField *m_confirm;
    StatusMessage *m_error;
    BusyButton *m_save;
};

// Opens the sheet over the window of `context`; answers it (owned by its host).
ChangePasswordSheet *showChangePasswordSheet(QWidget *context);

// The settings tile "Đổi mật khẩu tài khoản", shown to everyone.
class ChangePasswordTile : public SettingsTile {
    Q_OBJECT
public:
    explicit ChangePasswordTile(QWidget *parent = nullptr);
};
