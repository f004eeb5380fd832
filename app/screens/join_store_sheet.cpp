/*
 * Lets a signed-in user join an existing store by typing its code, then switches the session to
 * that store. submit() starts a coroutine that takes the checked input from the base frame, asks
 * the auth service to join, lets settleSubmission() decide the outcome, and then updates the
 * session and permissions. The sheet can disappear during any of these waits, so each one is
 * followed by a guard test before members are touched again. The confirmation is a separate
 * dialog, opened on the window rather than on the closing sheet.
 */
#include "screens/join_store_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/password_prompt.h"

namespace {

// The values are matched to the fields of Look by position. Most are strings, so swapping two of
// them still compiles and only shows up on screen.
StoreSheetFrame::Look joinLook() {
    return {QStringLiteral("qr_code_scanner"),
            Palette::skyBright,
            Palette::joinGradientEnd,
            QStringLiteral("Kết nối vào quán"),
            QStringLiteral("Nhập mã quán do chủ quán cung cấp (ví dụ: MV-XXXX)"),
            QStringLiteral("Mã kết nối quán"),
            QStringLiteral("MV-XXXX"),
            QStringLiteral("key"),
            QStringLiteral("Kết nối ngay"),
            QStringLiteral("link")};
}

// Stands in when the join result carries no membership. A missing id or code becomes an empty
// string, and the role is "waiter".
StoreMembership fallbackMembership(const CreateStoreResult &result) {
    return StoreMembership{result.storeId.value_or(QString()), QStringLiteral("Quán ăn"),
                           result.storeCode.value_or(QString()), QStringLiteral("waiter"), false};
}

}  // namespace

JoinStoreSheet::JoinStoreSheet(ProviderContainer &container, OnSuccess onSuccess, QWidget *parent)
    : StoreSheetFrame(container, joinLook(), parent), m_onSuccess(std::move(onSuccess)) {
    setObjectName(QStringLiteral("mvJoinStoreSheet"));
    field()->setCodeStyle();
    // The code goes out as typed (trimmed); the service upper-cases it.
    field()->lineEdit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle.
void JoinStoreSheet::submit() { runSubmit(); }

QCoro::Task<> JoinStoreSheet::runSubmit() {
    const AwaitGuard guard(this);
    const std::optional<Submission> submission = beginSubmission(QStringLiteral("Vui lòng nhập mã quán"));
    if (!submission) co_return;

    const CreateStoreResult result =
        co_await appServices(container()).userAuth().joinStoreByCode(submission->text, submission->session.userId);
    // The guard is tested first, because stillShown() is a member call and needs a living sheet.
    if (!guard || !stillShown()) co_return;

    // Built before the outcome is known; it counts only if settleSubmission() hands back a
    // membership, and an empty answer ends the run.
    const StoreMembership joined = result.membership ? *result.membership : fallbackMembership(result);
    const QString passwordTitle = QStringLiteral("Xác thực tham gia quán");
    const std::optional<StoreMembership> membership =
        co_await settleSubmission(result, joined, passwordTitle, submission->session.phone);
    if (!guard || !membership) co_return;

    // Everything needed after the next wait is copied out of the sheet here, since the sheet may
    // be gone when updateStore() finishes.
    QPointer<QWidget> window = this->window();
    const OnSuccess onSuccess = m_onSuccess;
    ProviderContainer &providers = container();
    co_await providers.notifier(sessionProvider).updateStore(*membership);
    // Invalidated only after the session holds the new store, so permissions are not recomputed
    // against the previous one.
    providers.invalidate(userActionPermsProvider);
    // From here only closing depends on the sheet; the dialog and the callback still run if it has
    // already gone.
    if (guard) closeSheet();
    if (window) showJoinSuccessDialog(window, *membership);
    // Runs once the dialog is open, without waiting for its button; an empty callback is skipped.
    if (onSuccess) onSuccess();
}

JoinStoreSheet *showJoinStoreSheet(QWidget *context, JoinStoreSheet::OnSuccess onSuccess) {
    auto *sheet = new JoinStoreSheet(ProviderScope::of(context), std::move(onSuccess));
    BottomSheetHost::open(context, sheet);
    sheet->field()->lineEdit()->setFocus();
    return sheet;
}

void showJoinSuccessDialog(QWidget *context, const StoreMembership &membership) {
    auto *panel = new DialogPanel(QStringLiteral("Kết nối thành công!"));
    panel->setObjectName(QStringLiteral("mvJoinSuccessDialog"));
    panel->setTitleIcon(QStringLiteral("check_circle"), Palette::joinSuccessIcon, 28);
    panel->addParagraph(QStringLiteral("Bạn đã tham gia thành công vào quán \"") + membership.storeName +
                        QStringLiteral("\"."));

    auto *box = new QFrame(panel);
    box->setObjectName(QStringLiteral("mvJoinSuccessBox"));
    // The fill is bound to the object name because QLabel derives from QFrame: a plain QFrame rule
    // would also give each label its own rounded box.
    box->setStyleSheet(QStringLiteral("QFrame#mvJoinSuccessBox { background: " THEME_JOIN_SUCCESS_FILL "; border-radius: 12px; }"
                                      "QLabel { color: " THEME_JOIN_SUCCESS_TEXT "; background: transparent; }"));
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(14, 12, 14, 12);
    lines->setSpacing(6);
    for (const QString &text : {QStringLiteral("• Quán làm việc: ") + membership.storeName,
                                QStringLiteral("• Mã quán: ") + membership.storeCode}) {
        auto *label = new QLabel(text, box);
        label->setWordWrap(true);
        // Store names are data, so a name such as "<b>A</b>" appears literally instead of being
        // rendered as markup.
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setPixelSize(TextSize::body);
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        lines->addWidget(label);
    }
    panel->body()->addWidget(box);
    QLabel *note = panel->addParagraph(
        QStringLiteral("Ứng dụng đã tự động chuyển phiên làm việc và cập nhật danh sách Module & Quyền hạn của bạn tại "
                       "quán này."));
    note->setStyleSheet(QStringLiteral("color: " THEME_TEXT_SECONDARY ";"));
    QPushButton *start = panel->addAction(QStringLiteral("Bắt đầu làm việc"), DialogPanel::ActionStyle::Filled);

    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(context, panel, options);
    // With the host as context object, the connection ends when the host is destroyed.
    QObject::connect(start, &QPushButton::clicked, host, [host] {
        if (host) host->dismiss();
    });
}
