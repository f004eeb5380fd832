/*
 * Builds a centred password dialog and suspends the caller until the sheet host delivers a result.
 * The buttons and the Enter key only tell the host to finish or dismiss; the code after the
 * co_await turns that result into the return value.
 */
#include "shared/widgets/password_prompt.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"

QCoro::Task<std::optional<QString>> promptPassword(QWidget *context, QString title, QString fieldLabel,
                                                   bool dismissOnBackdrop) {
    if (!context) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("mvPasswordPrompt"));
    auto *field = new LabeledTextField(fieldLabel, QString(), QStringLiteral("lock_outline"), LabeledTextField::Tone::Light, panel);
    field->setObscured(true);
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Xác nhận"), DialogPanel::ActionStyle::Filled);

    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dismissOnBackdrop = dismissOnBackdrop;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(context, panel, options);
    // Shared by the button and the Enter key so both confirm alike. The host is held weakly
    // because it may already be gone when a signal arrives.
    auto confirmNow = [host, field] {
        if (host) host->finish(field->text().trimmed());
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [host] {
        if (host) host->dismiss();
    });
    QObject::connect(confirm, &QPushButton::clicked, host, confirmNow);
    QObject::connect(field, &LabeledTextField::submitted, host, confirmNow);
    field->lineEdit()->setFocus();

    const QVariant result = co_await host->result();
    // An invalid variant means nothing was confirmed. Confirming a blank field still yields a
    // valid, empty string, so callers must tell that apart from nullopt.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}
