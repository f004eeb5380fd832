/*
 * Lets the user replace their password from a bottom sheet: a tile opens the sheet, which collects
 * three texts, checks them locally and then sends one request. Button clicks and submits from the
 * fields meet in one entry point that ignores them while a request is running. The saving step is
 * a coroutine, so the sheet may be closed or gone when the answer arrives, and that is checked
 * before it is touched. A refusal leaves the sheet open for another try, while success closes it
 * and reports on the window.
 */
#include "screens/change_password_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/providers/container/provider_scope.h"
#include "core/services/app_services.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/status_message.h"

using namespace settings_ui;

namespace {
const QColor kPasswordColor = Palette::primary;
}  // namespace

// Keeps a reference to `auth`, so the service must outlive the sheet.
ChangePasswordSheet::ChangePasswordSheet(UserAuthService &auth, QWidget *parent)
    : SheetPanel(parent),
      m_auth(auth),
      m_current(new LabeledTextField(QStringLiteral("Mật khẩu hiện tại *"), QString(), QStringLiteral("lock_outline"),
                                     LabeledTextField::Tone::Light, this)),
      m_new(new LabeledTextField(QStringLiteral("Mật khẩu mới (tối thiểu 8 ký tự) *"), QString(), QStringLiteral("key"),
                                 LabeledTextField::Tone::Light, this)),
      m_confirm(new LabeledTextField(QStringLiteral("Xác nhận mật khẩu mới *"), QString(), QStringLiteral("key"),
                                     LabeledTextField::Tone::Light, this)),
      m_error(new StatusMessage(this)),
      m_save(new BusyButton(QStringLiteral("Lưu mật khẩu mới"), QStringLiteral("Đang cập nhật..."), QStringLiteral("save"),
                            kPasswordColor, this)) {
    setObjectName(QStringLiteral("mvChangePasswordSheet"));
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(QStringLiteral("password"), kPasswordColor, 26, this));
    header->addWidget(label(QStringLiteral("Đổi mật khẩu tài khoản"), 19, true, Palette::onSurface, this), 1);
    column()->addLayout(header);
    for (LabeledTextField *field : {m_current, m_new, m_confirm}) {
        makeSecretField(field->lineEdit());
        column()->addWidget(field);
        connect(field, &LabeledTextField::submitted, this, &ChangePasswordSheet::trySave);
    }
    m_error->setColor(Palette::errorBright);
    m_error->setPixelSize(TextSize::label);
    column()->addWidget(m_error);
    m_save->setObjectName(QStringLiteral("mvChangePasswordSave"));
    column()->addWidget(m_save);
    connect(m_save, &QAbstractButton::clicked, this, &ChangePasswordSheet::trySave);
}

QString ChangePasswordSheet::errorText() const { return m_error->text(); }

void ChangePasswordSheet::trySave() {
    // The task can be dropped because a QCoro task starts at once and runs on without its handle.
    // save() itself does not test the flag, so a direct caller must.
    if (!m_saving) save();
}

void ChangePasswordSheet::setSaving(bool saving) {
    // Flag and button change together here; set the flag nowhere else, or the two can disagree.
    m_saving = saving;
    m_save->setLoading(saving);
}

bool ChangePasswordSheet::stillShown() const {
    BottomSheetHost *host = BottomSheetHost::of(this);
    return host && host->isOpen();
}

QCoro::Task<> ChangePasswordSheet::save() {
    const QString current = m_current->text().trimmed();
    const QString fresh = m_new->text().trimmed();
    const QString confirmation = m_confirm->text().trimmed();
    if (current.isEmpty()) {
        m_error->setText(QStringLiteral("❌ Vui lòng nhập mật khẩu hiện tại"));
        co_return;
    }
    // Counts after trimming: seven letters and a trailing space are refused, eight letters pass.
    if (fresh.size() < 8) {
        m_error->setText(QStringLiteral("❌ Mật khẩu mới phải từ 8 ký tự trở lên"));
        co_return;
    }
    if (confirmation != fresh) {
        m_error->setText(QStringLiteral("❌ Mật khẩu xác nhận không trùng khớp"));
        co_return;
    }
    const AwaitGuard guard(this);
    // The previous error stays until it is replaced or the sheet closes.
    setSaving(true);
    const QJsonObject answer = co_await m_auth.changePassword(fresh, current);
    // The guard is tested first because stillShown() reads `this`, which may no longer exist after
    // the wait.
    if (!guard || !stillShown()) co_return;
    // Only a JSON true counts as success; a missing key, the number 1 or the text "true" goes to
    // the error branch.
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) {
        // Fetched before the sheet is dismissed, so the message needs nothing from the sheet
        // afterwards. The saving flag stays set, which blocks another request while the sheet
        // closes.
        QWidget *window = this->window();
        BottomSheetHost::of(this)->dismiss();
        showSnack(window, QStringLiteral("✅ Đã đổi mật khẩu thành công!"), SnackTone::Success);
        co_return;
    }
    m_error->setText(QStringLiteral("❌ ") + answer.value(QStringLiteral("message")).toString());
    // Lets the user correct the texts and try again.
    setSaving(false);
}

ChangePasswordSheet *showChangePasswordSheet(QWidget *context) {
    auto *sheet = new ChangePasswordSheet(appServices(ProviderScope::of(context)).userAuth());
    BottomSheetHost::open(context, sheet);
    // Follows open(), so the sheet is already handed to its host when the focus is requested.
    sheet->currentField()->lineEdit()->setFocus();
    return sheet;
}

ChangePasswordTile::ChangePasswordTile(QWidget *parent)
    : SettingsTile(QStringLiteral("password"), QStringLiteral("Đổi mật khẩu tài khoản"),
                   QStringLiteral("Thay đổi mật khẩu đăng nhập cá nhân"), kPasswordColor, parent) {
    setObjectName(QStringLiteral("mvChangePasswordTile"));
    connect(this, &QAbstractButton::clicked, this, [this] { showChangePasswordSheet(this); });
}
