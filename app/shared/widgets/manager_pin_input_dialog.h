#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "shared/widgets/dialog_panel.h"

class UserAuthService;
class BottomSheetHost;
class ClockAnimation;
class QLabel;
class QPushButton;

// A manager's consent on the spot: the manager types their six-digit quick PIN on the keypad,
// the back end checks it, and the dialog closes with who approved ({"id", "name"}) or with
// nothing when cancelled. A wrong PIN shakes the dots, empties them and says so.
class ManagerPinInputDialog : public DialogPanel {
    Q_OBJECT
public:
    // {"id", "name"} of the approving manager, or none for a wrong, malformed or unchecked PIN.
    using Verifier = std::function<QCoro::Task<std::optional<QJsonObject>>(QString storeId, QString pin)>;

    static constexpr int kPinLength = 6;
    static constexpr std::chrono::milliseconds kCheckDelay{150};
    static constexpr std::chrono::milliseconds kDotAnimation{150};
    static constexpr std::chrono::milliseconds kShakeDuration{400};
    static constexpr int kKeySize = 58;

    // The verifyManagerQuickPin of an accounts service.
    static Verifier defaultVerifier(UserAuthService &auth);

    // Without a verifier the PIN is checked by the accounts service of the root the dialog is
    // shown in (its provider scope).
    explicit ManagerPinInputDialog(QString storeId, Verifier verify = {}, QWidget *parent = nullptr);
    ~ManagerPinInputDialog() override;

    // Opens over the window of `anchor`; a tap outside it does not close it, only "Huỷ bỏ" or an
    // approval does.
    static BottomSheetHost *open(QWidget *anchor, QString storeId, Verifier verify = {});
    // Opens it and completes with the approval, or none when cancelled.
    static QCoro::Task<std::optional<QJsonObject>> ask(QWidget *anchor, QString storeId,
                                                       Verifier verify = {});

    const QString &storeId() const { return m_storeId; }
    const QString &digits() const { return m_digits; }
    const QString &errorText() const { return m_error; }
    bool isChecking() const { return m_checking; }
    bool isClosed() const { return m_closed; }
    // The approval it closed with (none when cancelled or still open).
    const std::optional<QJsonObject> &result() const { return m_result; }

    QPushButton *digitKey(int digit) const { return m_digitKeys.value(digit); }
    QPushButton *backspaceKey() const { return m_backspace; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_errorLabel; }
    // The shake's value (0 to 1 through an elastic-in curve) and the dots' horizontal offset.
    double shakeValue() const;
    double dotsOffset() const;
    bool isShaking() const;
    // The size and colour a dot is drawn with now (they move over 150 ms).
    double dotDiameter(int index) const;
    QColor dotColor(int index) const;

    void pressDigit(int digit);
    void pressBackspace();

Q_SIGNALS:
    void closed();

private:
    class Dots;
    void setError(const QString &text);
    void setChecking(bool checking);
    void finish(std::optional<QJsonObject> result);
    void refreshDots();
    static QCoro::Task<> check(QPointer<ManagerPinInputDialog> self, Verifier verify, QString storeId, QString pin);

    QString m_storeId;
    Verifier m_verify;
    QString m_digits;
    QString m_error;
    bool m_checking = false;
    bool m_closed = false;
    std::optional<QJsonObject> m_result;
    ClockTimerPtr m_checkTimer;
    std::unique_ptr<ClockAnimation> m_shake;
    QList<std::shared_ptr<ClockAnimation>> m_dotFill;  // 0 empty .. 1 filled, per dot
    QList<bool> m_dotFilled;
    Dots *m_dots;
    QLabel *m_errorLabel;
    QList<QPushButton *> m_digitKeys;  // by digit
    QPushButton *m_backspace;
    QPushButton *m_cancel;
};
