/*
 * Asks for a new password twice in a modal dialog and sets it for a member through the repository.
 * Submitting runs the local checks first, and only a password that passes them starts the request,
 * in a separate coroutine that closes the dialog on success or shows the error and unlocks it
 * again. The outer coroutine just waits for the host's result, and the fields are emptied when the
 * host finishes.
 */
#include "screens/staff_password_dialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/repositories/staff_password_repository.h"
#include "core/theme/palette.h"
#include "screens/staff_form_parts.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/dialog_panel.h"

using namespace nhan_vien;

std::optional<QString> passwordError(const QString &password, const QString &confirmation) {
    // The first broken rule is the one reported: seven characters with a wrong confirmation give
    // the length message alone.
    if (password.size() < 8 || password.size() > 72) return QStringLiteral("Mật khẩu phải từ 8 đến 72 ký tự.");
    // Outer blanks are refused, not trimmed away, so the password that is sent is exactly what was
    // typed.
    if (password != password.trimmed()) return QStringLiteral("Mật khẩu không được có khoảng trắng ở đầu hoặc cuối.");
    if (confirmation != password) return QStringLiteral("Hai lần nhập mật khẩu không giống nhau.");
    return std::nullopt;
}

QCoro::Task<bool> showStaffPasswordDialog(QPointer<QWidget> anchor, SupabaseClient *client, QString displayName,
                                          QString storeId, QString userId) {
    if (!anchor) co_return false;
    auto *panel = new DialogPanel(QStringLiteral("Đặt lại mật khẩu — ") + displayName);
    panel->setObjectName(QStringLiteral("staffPasswordDialog"));
    panel->addParagraph(QStringLiteral("Gõ mật khẩu mới cho nhân viên (ít nhất 8 ký tự), rồi báo trực tiếp cho họ. Mật khẩu cũ hết dùng ngay."));
    QLineEdit *fresh = dialogField(QStringLiteral("staff_pw_new"), 72);
    QLineEdit *confirm = dialogField(QStringLiteral("staff_pw_confirm"), 72);
    // One state for both fields: either eye shows or hides the two together. It is shared because
    // each handler holds its own copy of the pointer.
    auto shown = std::make_shared<bool>(false);
    QList<QAction *> eyes;
    for (auto [edit, label] : {std::pair{fresh, QStringLiteral("Mật khẩu mới")}, std::pair{confirm, QStringLiteral("Nhập lại mật khẩu mới")}}) {
        edit->setEchoMode(QLineEdit::Password);
        // Asks on-screen keyboards not to suggest, capitalise or remember what is typed here.
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
        panel->body()->addWidget(text(label, TextSize::label, Palette::ink, true));
        panel->body()->addWidget(edit);
        panel->body()->addWidget(lengthCounter(edit));
        QAction *eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        eye->setText(QStringLiteral("👁"));
        eye->setToolTip(QStringLiteral("Hiện mật khẩu"));
        eyes << eye;
    }
    // Connected in a second loop because each handler copies the list, which must hold both
    // actions by then for both tooltips to change.
    for (QAction *eye : eyes) {
        QObject::connect(eye, &QAction::triggered, panel, [=] {
            *shown = !*shown;
            for (QLineEdit *e : {fresh, confirm}) e->setEchoMode(*shown ? QLineEdit::Normal : QLineEdit::Password);
            for (QAction *a : eyes) a->setToolTip(*shown ? QStringLiteral("Ẩn mật khẩu") : QStringLiteral("Hiện mật khẩu"));
        });
    }
    QLabel *error = errorLine(QStringLiteral("staff_pw_error"));
    panel->body()->addWidget(error);
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *save = panel->addAction(QStringLiteral("Lưu mật khẩu mới"), DialogPanel::ActionStyle::Filled);
    save->setObjectName(QStringLiteral("staff_pw_save"));
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, dialogOptions());
    fresh->setFocus();
    auto busy = std::make_shared<bool>(false);
    const auto submit = [=]() {
        // The disabled button does not stop the Enter key, so the flag is what keeps out a second
        // request.
        if (*busy || !host) return;
        const QString password = fresh->text();
        if (const std::optional<QString> local = passwordError(password, confirm->text())) {
            setError(error, local);
            return;
        }
        *busy = true;
        setError(error, std::nullopt);
        cancel->setEnabled(false);
        save->setEnabled(false);
        ButtonSpinner::setBusy(save, true);
        // Passed as parameters, which live in the coroutine's frame; the closure itself is gone
        // after this statement, long before the answer comes.
        [](QPointer<BottomSheetHost> host, SupabaseClient *client, QString password, QString storeId, QString userId,
           std::shared_ptr<bool> busy, QLabel *error, QPushButton *cancel, QPushButton *save) -> QCoro::Task<> {
            const StaffPasswordRepository repo(client);
            const std::optional<QString> code = co_await repo.setPassword(password, storeId, userId);
            // Once the dialog has closed, the label and buttons may be gone, so a late answer is
            // dropped, even a successful one.
            if (!host || !host->isOpen()) co_return;
            if (!code) {
                host->finish(true);
                co_return;
            }
            *busy = false;
            cancel->setEnabled(true);
            save->setEnabled(true);
            ButtonSpinner::setBusy(save, false);
            setError(error, staffPasswordErrorText(*code));
        }(host, client, password, storeId, userId, busy, error, cancel, save);
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [host, busy] {
        if (host && !*busy) host->finish(false);
    });
    QObject::connect(save, &QPushButton::clicked, host, submit);
    // Enter submits from the second field only, since the first still needs its confirmation.
    QObject::connect(confirm, &QLineEdit::returnPressed, host, submit);
    // The typed passwords leave the fields as the dialog closes.
    QObject::connect(host, &BottomSheetHost::finished, fresh, [fresh, confirm] {
        fresh->clear();
        confirm->clear();
    });
    const QVariant result = co_await host->result();
    // A dialog closed without a result counts as false, the same as a cancel.
    co_return result.isValid() && result.toBool();
}
