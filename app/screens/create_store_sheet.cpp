/*
 * Sends the typed store name to the server and makes the resulting store current. The frame's
 * submit() starts runSubmit(), which checks the input, creates the store under a repeatable key
 * and lets settleSubmission() turn the answer into a membership. finish() then updates the
 * session, closes the sheet, shows the snack bar and calls the caller's callback, in that order.
 */
#include "screens/create_store_sheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QUuid>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/password_prompt.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"

namespace {

// The values fill Look by position, so their order must follow its fields.
StoreSheetFrame::Look createLook() {
    return {QStringLiteral("store"),
            Palette::accent,
            Palette::signInAccent,
            QStringLiteral("Tạo quán của bạn"),
            QStringLiteral("Bạn sẽ là chủ quán và quản lý toàn bộ hệ thống"),
            QStringLiteral("Tên quán"),
            QStringLiteral("Ví dụ: Quán Trà Sữa Bình Dân"),
            QStringLiteral("store"),
            QStringLiteral("Tạo quán ngay"),
            QStringLiteral("add")};
}

}  // namespace

CreateStoreSheet::CreateStoreSheet(ProviderContainer &container, OnSuccess onSuccess, QWidget *parent)
    : StoreSheetFrame(container, createLook(), parent), m_onSuccess(std::move(onSuccess)) {
    setObjectName(QStringLiteral("mvCreateStoreSheet"));
}

void CreateStoreSheet::submit() { runSubmit(); }

QCoro::Task<> CreateStoreSheet::runSubmit() {
    const AwaitGuard guard(this);
    const std::optional<Submission> submission = beginSubmission(QStringLiteral("Vui lòng nhập tên quán"));
    if (!submission) co_return;
    const QString name = submission->text;

    // A second press after a lost answer is the same creation; another name is another store.
    QString &requestKey = m_requestKeys[name];
    // A name not seen before yields an empty entry, which gets a fresh UUID; a known name keeps
    // its earlier key.
    if (requestKey.isEmpty()) requestKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Copied before the wait, because another name added to the hash meanwhile could move the
    // entry the reference points to.
    const QString key = requestKey;
    const CreateStoreResult result =
        co_await appServices(container()).userAuth().createStore(name, submission->session.userId, key);
    if (!guard || !stillShown()) co_return;

    // If the answer carries no membership, one is put together from its id and code, the typed
    // name and the owner role; a missing id or code becomes an empty string.
    const StoreMembership created = result.membership.value_or(StoreMembership{
        result.storeId.value_or(QString()), name, result.storeCode.value_or(QString()), QStringLiteral("owner"), true});
    const QString passwordTitle = QStringLiteral("Xác thực tạo ") + name;
    const std::optional<StoreMembership> membership =
        co_await settleSubmission(result, created, passwordTitle, submission->session.phone);
    if (guard && membership) co_await finish(*membership);
}

QCoro::Task<> CreateStoreSheet::finish(StoreMembership membership) {
    const AwaitGuard guard(this);
    QPointer<QWidget> window = this->window();
    // Callback, window and providers are fetched up front, since members of the sheet may not be
    // read once it is gone.
    const OnSuccess onSuccess = m_onSuccess;
    ProviderContainer &providers = container();
    co_await providers.notifier(sessionProvider).updateStore(membership);
    // The store is current now: the sheet closes and the caller moves on even if the sheet
    // was dismissed meanwhile.
    if (guard) closeSheet();
    if (window) {
        SnackBar::show(window, StatusMessage::successPrefix() + QStringLiteral("Đã tạo quán: ") + membership.storeName);
    }
    if (onSuccess) onSuccess();
}

CreateStoreSheet *showCreateStoreSheet(QWidget *context, CreateStoreSheet::OnSuccess onSuccess) {
    auto *sheet = new CreateStoreSheet(ProviderScope::of(context), std::move(onSuccess));
    BottomSheetHost::open(context, sheet);
    // Focus is set after the sheet has been opened in its host, so the user can type the name at
    // once.
    sheet->field()->lineEdit()->setFocus();
    return sheet;
}
