/*
 * Edits a member's name in a modal dialog and saves it before the dialog closes. The outer
 * coroutine builds the panel and waits for the host's result, while submitting checks the text,
 * locks the buttons and runs the request in a coroutine of its own. That one finishes the host
 * with the new name on success and otherwise unlocks the dialog for another try.
 */
#include "screens/staff_name_dialog.h"

#include <QRegularExpression>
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

QString collapseName(const QString &typed) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Trimming first keeps a blank from being left at either end: "  A \t B " becomes "A B".
    return typed.trimmed().replace(blanks, QStringLiteral(" "));
}

std::optional<QString> nameError(const QString &collapsed) {
    const qsizetype points = collapsed.toUcs4().size();
    if (points < 2 || points > 50) return QStringLiteral("BAD_NAME");
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> showStaffNameDialog(QPointer<QWidget> anchor, SupabaseClient *client,
                                                        QString currentName, QString storeId, QString userId) {
    // Leaves before the panel is allocated, so there is nothing to clean up.
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(QStringLiteral("Đổi tên nhân viên"));
    panel->setObjectName(QStringLiteral("staffNameDialog"));
    panel->addParagraph(QStringLiteral("Tên mới hiện ở danh sách nhân viên, chấm công, lương… (2–50 ký tự)."));
    panel->body()->addWidget(text(QStringLiteral("Tên nhân viên"), TextSize::label, Palette::ink, true));
    QLineEdit *input = dialogField(QStringLiteral("staff_name_input"), 50);
    input->setText(currentName);
    panel->body()->addWidget(input);
    panel->body()->addWidget(lengthCounter(input));
    QLabel *error = errorLine(QStringLiteral("staff_name_error"));
    panel->body()->addWidget(error);
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *save = panel->addAction(QStringLiteral("Lưu tên"), DialogPanel::ActionStyle::Filled);
    save->setObjectName(QStringLiteral("staff_name_save"));
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, dialogOptions());
    input->setFocus();
    // Shared because the lambdas and the request coroutine hold copies and must all see the same
    // flag.
    auto busy = std::make_shared<bool>(false);
    const auto submit = [=]() {
        if (*busy || !host) return;
        const QString name = collapseName(input->text());
        if (const std::optional<QString> code = nameError(name)) {
            setError(error, staffNameErrorText(*code));
            return;
        }
        // An unchanged name closes the dialog without a request, and the caller gets none, as
        // after a cancel.
        if (name == currentName.trimmed()) {
            host->dismiss();
            return;
        }
        *busy = true;
        setError(error, std::nullopt);
        cancel->setEnabled(false);
        save->setEnabled(false);
        ButtonSpinner::setBusy(save, true);
        // The closure is a temporary that is gone after this statement, so the coroutine takes its
        // values as parameters, which are copied into its frame; captures would dangle after the
        // first suspension.
        [](QPointer<BottomSheetHost> host, SupabaseClient *client, QString name, QString storeId, QString userId,
           std::shared_ptr<bool> busy, QLabel *error, QPushButton *cancel, QPushButton *save) -> QCoro::Task<> {
            const StaffPasswordRepository repo(client);
            const std::optional<QString> code = co_await repo.setName(name, storeId, userId);
            // The label and buttons are bare pointers that go with the dialog, so nothing below
            // may run once it has closed.
            if (!host || !host->isOpen()) co_return;
            if (!code) {
                host->finish(name);
                co_return;
            }
            *busy = false;
            cancel->setEnabled(true);
            save->setEnabled(true);
            ButtonSpinner::setBusy(save, false);
            setError(error, staffNameErrorText(*code));
        }(host, client, name, storeId, userId, busy, error, cancel, save);
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [host, busy] {
        // Cancel is ignored during a request, whose outcome would otherwise be lost to the caller.
        if (host && !*busy) host->dismiss();
    });
    QObject::connect(save, &QPushButton::clicked, host, submit);
    QObject::connect(input, &QLineEdit::returnPressed, host, submit);
    const QVariant result = co_await host->result();
    // An invalid result means the dialog closed without a name.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}
