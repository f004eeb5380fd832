#pragma once

#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

class ProviderContainer;
class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class LabeledTextField;
class PrimaryButton;

// The text a failed sign-in shows for the service's error code and message.
QString loginErrorMessage(const std::optional<QString> &errorCode, const std::optional<QString> &message);

// The first rule a new password breaks (texts exactly as typed), or nullopt when it is accepted.
std::optional<QString> newPasswordError(const QString &newPassword, const QString &repetition,
                                        const QString &tempPassword);

// Saves the new password; answers {"success": bool, "message": text}.
using TempPasswordSave = std::function<QCoro::Task<QJsonObject>(QString newPassword)>;
// The dialog that replaces a temporary password: completes with the new password once it was
// saved, or nullopt when the person put it off.
QCoro::Task<std::optional<QString>> showTempPasswordChangeDialog(QWidget *context, TempPasswordSave save,
                                                                 QString tempPassword);

// The route "/auth": sign-in with phone and password, and self-registration. A sign-in goes to
// "/home" with exactly one store and to "/store_picker" otherwise; a registration always goes
// to "/store_picker". All server work is UserAuthService's.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFormFade{220};

    explicit AuthScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~AuthScreen() override;

    int selectedTab() const { return m_tab; }  // 0 sign-in, 1 registration
    void selectTab(int tab);
    bool isBusy() const { return m_busy; }
    bool passwordsShown() const { return m_showPasswords; }
    QString errorText() const { return m_errorText; }

    LabeledTextField *loginPhoneField() const { return m_loginPhone; }
    LabeledTextField *loginPasswordField() const { return m_loginPassword; }
    LabeledTextField *registerNameField() const { return m_registerName; }
    LabeledTextField *registerPhoneField() const { return m_registerPhone; }
    LabeledTextField *registerPasswordField() const { return m_registerPassword; }
    LabeledTextField *registerConfirmField() const { return m_registerConfirm; }
    PrimaryButton *loginButton() const { return m_loginButton; }
    PrimaryButton *registerButton() const { return m_registerButton; }
    QAbstractButton *loginTab() const { return m_loginTab; }
    QAbstractButton *registerTab() const { return m_registerTab; }
    QPushButton *forgotPasswordLink() const { return m_forgot; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderContainer &m_container;
    QWidget *buildLoginForm();
    QWidget *buildRegisterForm();
    QCoro::Task<> login();
    QCoro::Task<> registerAccount();
    void submitLogin();
    void submitRegistration();
    void setBusy(bool busy);
    void setError(const QString &text);
    void setShowPasswords(bool shown);
    void fadeInForm(const QPixmap &leaving);
    void fitFormsToCurrent();

    int m_tab = 0;
    bool m_busy = false;
    bool m_showPasswords = false;
    QString m_errorText;

    QAbstractButton *m_loginTab = nullptr;
    QAbstractButton *m_registerTab = nullptr;
    QStackedWidget *m_forms = nullptr;
    LabeledTextField *m_loginPhone = nullptr;
    LabeledTextField *m_loginPassword = nullptr;
    LabeledTextField *m_registerName = nullptr;
    LabeledTextField *m_registerPhone = nullptr;
    LabeledTextField *m_registerPassword = nullptr;
    LabeledTextField *m_registerConfirm = nullptr;
    PrimaryButton *m_loginButton = nullptr;
    PrimaryButton *m_registerButton = nullptr;
    QPushButton *m_forgot = nullptr;
    QList<QAction *> m_eyeToggles;
    QFrame *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    ClockTimerPtr m_fade;
    // The picture of the form that is fading out, while a tab change cross-fades.
    QPointer<QLabel> m_leavingForm;
};
