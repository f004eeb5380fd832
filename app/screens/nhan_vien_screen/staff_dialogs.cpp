/*
 * Two coroutines put up the owner's rename and password dialogs and give their outcome back to the
 * awaiting caller. Both follow one path: build a panel, open it in a host, and suspend on the
 * host's result while the button handlers run. Submitting checks the input locally, locks the
 * buttons and starts a repository call. Success finishes the host with the value that wakes the
 * outer coroutine, while an error code is shown in the panel and the form unlocks for another try.
 * A shared busy flag ties the handlers of one dialog together.
 */
#include "screens/nhan_vien_screen/staff_dialogs.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/repositories/staff_password_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/button_spinner.h"

using namespace nhan_vien;

namespace {

// Backdrop taps are off, so Cancel and Save decide when the form goes, and both look at the busy
// flag first.
BottomSheetHost::Options modal() {
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dismissOnBackdrop = false;
    o.dialogWidth = 420;
    return o;
}

QLineEdit *field(const QString &name, int maxLength) {
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setStyleSheet(QStringLiteral("QLineEdit { min-height:40px; border:1px solid " THEME_BORDER "; border-radius:10px; padding:0 10px;"
                                    " " THEME_FONT(BODY) " background:white; }"));
    return e;
}

// Code points are counted, not UTF-16 units, so an emoji that QString::size counts as two adds one
// here. "Lan" in a field of 50 shows 3/50. The label is the connection's context, which ends the
// updates when it is destroyed. The direct call fills in the first count, since textChanged has
// not fired for text set earlier.
QLabel *counter(QLineEdit *e) {
    QLabel *c = text(QString(), 11, Palette::textHint);
    c->setAlignment(Qt::AlignRight);
    const auto update = [c, e] { c->setText(QStringLiteral("%1/%2").arg(e->text().toUcs4().size()).arg(e->maxLength())); };
    QObject::connect(e, &QLineEdit::textChanged, c, update);
    update();
    return c;
}

QLabel *errorLine(const QString &name) {
    QLabel *l = text(QString(), 13, Palette::danger);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->hide();
    return l;
}

// No message clears and hides the line. A message shows it, even one whose text is empty.
void setError(QLabel *line, const std::optional<QString> &message) {
    line->setText(message.value_or(QString()));
    line->setVisible(message.has_value());
}

}  // namespace

// The parameters are taken by value because they must live in the coroutine frame while it is
// suspended; references could dangle by the time the dialog closes.
QCoro::Task<std::optional<QString>> showStaffNameDialog(QPointer<QWidget> anchor, SupabaseClient *client,
                                                        QString currentName, QString storeId, QString userId) {
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(QStringLiteral("Đổi tên nhân viên"));
    panel->setObjectName(QStringLiteral("staffNameDialog"));
    panel->addParagraph(QStringLiteral("Tên mới hiện ở danh sách nhân viên, chấm công, lương… (2–50 ký tự)."));
    panel->body()->addWidget(text(QStringLiteral("Tên nhân viên"), 13, Palette::ink, true));
    QLineEdit *input = field(QStringLiteral("staff_name_input"), 50);
    input->setText(currentName);
    panel->body()->addWidget(input);
    panel->body()->addWidget(counter(input));
    QLabel *error = errorLine(QStringLiteral("staff_name_error"));
    panel->body()->addWidget(error);
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *save = panel->addAction(QStringLiteral("Lưu tên"), DialogPanel::ActionStyle::Filled);
    save->setObjectName(QStringLiteral("staff_name_save"));
    // The host is held through a QPointer, which turns null if it is destroyed. The handlers below
    // test it before use.
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, modal());
    input->setFocus();
    auto busy = std::make_shared<bool>(false);
    // Save and Enter share this handler. The busy test is needed besides the disabled button,
    // because the input stays enabled and Enter would otherwise send a second request.
    const auto submit = [=]() {
        if (*busy || !host) return;
        const QString name = collapseName(input->text());
        // The local check yields a code of the same kind as the repository, so one function words
        // both.
        if (const std::optional<QString> code = nameError(name)) {
            setError(error, staffNameErrorText(*code));
            return;
        }
        // An unchanged name closes the dialog without a request: with a current name of " Lan ", a
        // typed "Lan" matches the trimmed form.
        if (name == currentName.trimmed()) {
            host->dismiss();
            return;
        }
        *busy = true;
        setError(error, std::nullopt);
        cancel->setEnabled(false);
        save->setEnabled(false);
        ButtonSpinner::setBusy(save, true);
        // The lambda captures nothing and takes its values as parameters, because those are copied
        // into the coroutine frame. Captures would live in the temporary closure, which is gone
        // after this statement while the coroutine is still waiting.
        [](QPointer<BottomSheetHost> host, SupabaseClient *client, QString name, QString storeId, QString userId,
           std::shared_ptr<bool> busy, QLabel *error, QPushButton *cancel, QPushButton *save) -> QCoro::Task<> {
            const StaffPasswordRepository repo(client);
            const std::optional<QString> code = co_await repo.setName(name, storeId, userId);
            // The dialog may have closed during the request. The label and buttons are raw
            // pointers into its panel, so they are touched only after this check.
            if (!host || !host->isOpen()) co_return;
            if (!code) {
                host->finish(name);
                co_return;
            }
            *busy = false;
            // The typed name stays in the field, ready to be corrected and sent again.
            cancel->setEnabled(true);
            save->setEnabled(true);
            ButtonSpinner::setBusy(save, false);
            setError(error, staffNameErrorText(*code));
        }(host, client, name, storeId, userId, busy, error, cancel, save);
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [host, busy] {
        if (host && !*busy) host->dismiss();
    });
    QObject::connect(save, &QPushButton::clicked, host, submit);
    QObject::connect(input, &QLineEdit::returnPressed, host, submit);
    const QVariant result = co_await host->result();
    // An invalid result means that no new name was saved; a valid one carries the name passed to
    // finish.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<bool> showStaffPasswordDialog(QPointer<QWidget> anchor, SupabaseClient *client, QString displayName,
                                          QString storeId, QString userId) {
    if (!anchor) co_return false;
    auto *panel = new DialogPanel(QStringLiteral("Đặt lại mật khẩu — ") + displayName);
    panel->setObjectName(QStringLiteral("staffPasswordDialog"));
    panel->addParagraph(QStringLiteral("Gõ mật khẩu mới cho nhân viên (ít nhất 8 ký tự), rồi báo trực tiếp cho họ. Mật khẩu cũ hết dùng ngay."));
    QLineEdit *fresh = field(QStringLiteral("staff_pw_new"), 72);
    QLineEdit *confirm = field(QStringLiteral("staff_pw_confirm"), 72);
    // One flag serves both fields, so either eye shows or hides the two together.
    auto shown = std::make_shared<bool>(false);
    QList<QAction *> eyes;
    for (auto [edit, label] : {std::pair{fresh, QStringLiteral("Mật khẩu mới")}, std::pair{confirm, QStringLiteral("Nhập lại mật khẩu mới")}}) {
        edit->setEchoMode(QLineEdit::Password);
        // These hints ask an input method not to predict, capitalise or store what is typed.
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
        panel->body()->addWidget(text(label, 13, Palette::ink, true));
        panel->body()->addWidget(edit);
        panel->body()->addWidget(counter(edit));
        QAction *eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        eye->setText(QStringLiteral("👁"));
        eye->setToolTip(QStringLiteral("Hiện mật khẩu"));
        eyes << eye;
    }
    // The eyes are connected in a second loop because the lambda copies the list. Connected while
    // the list was still being filled, the first eye would not know the second, and its tooltip
    // would go stale.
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
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, modal());
    fresh->setFocus();
    auto busy = std::make_shared<bool>(false);
    const auto submit = [=]() {
        if (*busy || !host) return;
        // The password is taken exactly as typed, without the collapsing of spaces the name gets.
        const QString password = fresh->text();
        // This check returns text ready to show, unlike the code from the repository, which is
        // worded further down.
        if (const std::optional<QString> local = passwordError(password, confirm->text())) {
            setError(error, local);
            return;
        }
        *busy = true;
        setError(error, std::nullopt);
        cancel->setEnabled(false);
        save->setEnabled(false);
        ButtonSpinner::setBusy(save, true);
        [](QPointer<BottomSheetHost> host, SupabaseClient *client, QString password, QString storeId, QString userId,
           std::shared_ptr<bool> busy, QLabel *error, QPushButton *cancel, QPushButton *save) -> QCoro::Task<> {
            const StaffPasswordRepository repo(client);
            const std::optional<QString> code = co_await repo.setPassword(password, storeId, userId);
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
    // Enter submits from the second field, once both have had their turn.
    QObject::connect(confirm, &QLineEdit::returnPressed, host, submit);
    // The typed passwords leave the fields as the dialog closes.
    QObject::connect(host, &BottomSheetHost::finished, fresh, [fresh, confirm] {
        fresh->clear();
        confirm->clear();
    });
    const QVariant result = co_await host->result();
    // A host that closes without a value counts as no password set.
    co_return result.isValid() && result.toBool();
}
