#pragma once

#include <QFrame>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

class QPushButton;
class PrimaryButton;
struct StoreMembership;

// The card an account without a store sees on the dashboard: "Kiểm tra lại" looks again for a
// store someone added the account to, "Tạo quán" runs the create action. A found membership
// becomes current only after the account's onboarding token has been exchanged for that
// store's token, so the session never names a store the device holds no token for.
class CreateStoreCta : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEntrance{350};

    explicit CreateStoreCta(std::function<void()> createAction, QWidget *parent = nullptr);
    ~CreateStoreCta() override;

    bool isChecking() const { return m_checking; }
    QPushButton *checkButton() const { return m_check; }
    PrimaryButton *createButton() const { return m_create; }

    // Run once after the card was first shown; shows nothing in any case.
    QCoro::Task<> autoCheck();
    // The "Kiểm tra lại" button.
    QCoro::Task<> checkMembership();

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Switch { Done, NoToken, ExchangeFailed };
    struct SwitchOutcome {
        Switch kind = Switch::Done;
        QString message;
    };
    QCoro::Task<SwitchOutcome> switchTo(QString userId, StoreMembership membership);
    void setChecking(bool checking);
    void startEntrance();

    std::function<void()> m_createAction;
    QPushButton *m_check;
    PrimaryButton *m_create;
    bool m_checking = false;
    bool m_autoChecked = false;
    ClockTimerPtr m_entrance;
    qint64 m_entranceStart = 0;
};
