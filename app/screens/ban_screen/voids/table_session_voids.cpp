/*
 * Changes or cancels the lines of an open table session and cancels the whole session, with the
 * sheet that started it as the only user interface. A line change first compares the shown kitchen
 * status with the back end, then either changes unsent lines directly or asks for a reason and an
 * approval before voiding sent ones. Outcomes come back to the sheet through its callbacks and
 * snack bars, and approvals and table cancellations are written to the action log. The coroutines
 * hold a shared pointer to their own object while they wait, so an instance must be owned by a
 * std::shared_ptr. After a wait they test the guard or shown() before they use the sheet again.
 */
#include "screens/ban_screen/voids/table_session_voids.h"

#include <QDebug>
#include <QJsonArray>
#include <QUuid>
#include <QWidget>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/ban_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal_ratio.h"
#include "platform/haptics.h"
#include "screens/ban_screen/voids/cancel_steps.h"
#include "screens/ban_screen/voids/kitchen_progress.h"
#include "screens/ban_screen/voids/line_void_dialogs.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"

using namespace std::chrono_literals;

namespace {

// Lists the three states that count as sent. A state outside this list, including an unknown one,
// is handled as unsent by updateItemQty, though removeItem has a stricter test.
bool isSent(const QString &state) {
    return state == kitchen_state::daGui || state == kitchen_state::dangLam || state == kitchen_state::xong;
}
using ban_voids::isCooked;

QString truncated(Decimal q) { return QString::number(q.units() / Decimal::kScale); }

QString quoted(const QString &s) { return QStringLiteral("\"") + s + QStringLiteral("\""); }

Decimal amountOf(const BanSessionItemModel &l) { return decimalProduct(l.unitPrice, l.quantity); }

}  // namespace

TableSessionVoids::TableSessionVoids(ProviderContainer &container, Sheet sheet, ManagerPinInputDialog::Verifier verify)
    : m_container(&container),
      m_sheet{sheet.widget, sheet.sessionId, sheet.tableName, sheet.refresh, sheet.setCancelling, sheet.close, sheet.sessionsChanged},
      m_verify(std::move(verify)) {
    // An empty verifier is allowed and means the default one, built on the user auth service of
    // this container.
    if (!m_verify) m_verify = ManagerPinInputDialog::defaultVerifier(appServices(container).userAuth());
}

// Builds a new service on each call, so the store id is that of the session at that moment.
// Without a session or a store the id is an empty string. The client is looked up through the
// lambda when the service asks for it, and the captured pointer needs the app services to outlive
// the returned object.
BanLineChangeService TableSessionVoids::service() const {
    const std::optional<SessionData> session = m_container->read(sessionProvider);
    AppServices *services = &appServices(*m_container);
    return BanLineChangeService([services] { return services->client(); },
                                session && session->storeId ? *session->storeId : QString(),
                                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
}

// For a line that differs from what the sheet showed: nothing was applied, so the sheet reloads
// and a neutral notice is shown instead of an error. The reload is requested even when the sheet
// is not shown; only the notice depends on that.
void TableSessionVoids::reloadWithChangedNotice() {
    if (m_sheet.refresh) m_sheet.refresh();
    if (shown()) SnackBar::show(m_sheet.widget, kChangedText, SnackBar::Kind::Normal, 4s);
}

// Does nothing when the sheet is no longer shown, so callers log a failure separately rather than
// rely on this text.
void TableSessionVoids::showFailure(const QString &text, std::chrono::milliseconds duration) {
    if (shown()) SnackBar::show(m_sheet.widget, text, SnackBar::Kind::Error, duration);
}

// An empty result has two causes: the read threw, which is logged and reported as offline, or it
// succeeded without a status, which reloads the sheet. Callers need not tell them apart, because
// the user has already been served and the change must stop either way.
QCoro::Task<std::optional<QString>> TableSessionVoids::freshKitchenStatus(QString lineId) {
    // The coroutine may be resumed after the last outside owner has let go. This local reference
    // keeps the members valid until it finishes.
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    const BanLineChangeService svc = service();
    std::optional<QString> state;
    QString error;
    const AwaitGuard guard(this);
    try {
        state = co_await svc.freshKitchenStatus(lineId);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!error.isEmpty()) {
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Đọc trạng thái món lỗi: ") + error, error);
        showFailure(kOfflineText, 4s);
        co_return std::nullopt;
    }
    if (!guard) co_return {};
    // No error but no status either: the shown line has no counterpart to work on, so the sheet is
    // reloaded.
    if (!state && m_sheet.refresh) m_sheet.refresh();
    co_return state;
}

// Applies changes that need no reason or approval. A thrown error is logged and shown, a
// LineChanged result gives the changed notice, and both return false so that the caller skips its
// own log entry and haptics. The sheet is refreshed here, so callers must not do it again.
QCoro::Task<bool> TableSessionVoids::applyUnsent(QList<BanRowChange> changes, QString failureLog) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    BanLineChangeResult result;
    QString error;
    const AwaitGuard guard(this);
    try {
        const BanLineChangeService svc = service();
        result = co_await svc.changeUnsent(changes);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!error.isEmpty()) {
        AppLogger::error(QStringLiteral("ban_screen"), failureLog + error, error);
        if (!guard) co_return false;
        if (m_sheet.refresh) m_sheet.refresh();
        showFailure(kUpdateFailedText);
        co_return false;
    }
    // Someone else's change is an expected outcome, so it is not logged as an error.
    if (result.kind == BanLineChangeResult::Kind::LineChanged) {
        reloadWithChangedNotice();
        co_return false;
    }
    if (!guard) co_return false;
    if (m_sheet.refresh) m_sheet.refresh();
    co_return true;
}

// Guards against acting on an outdated view. If the sheet shows a line as chuaGui while the back
// end already has daGui, the statuses differ and the result is false, so a line that has reached
// the kitchen is not taken down the path without approval. Only the given line is checked; callers
// pass the first of the row.
QCoro::Task<bool> TableSessionVoids::beginChange(const BanSessionItemModel &first) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    // The parameter is a reference and the caller's object might not outlast the wait, so the
    // coroutine works on its own copy.
    const BanSessionItemModel row = first;
    const std::optional<QString> fresh = co_await freshKitchenStatus(row.id);
    if (!fresh) co_return false;
    if (*fresh != row.kitchenStatus) {
        reloadWithChangedNotice();
        co_return false;
    }
    co_return true;
}

// Sets the quantity of one displayed row, which may be spread over several stored lines. An unsent
// row is changed at once, or removed when the target is zero or less. A sent row can only go down,
// and needs first a reason, then an approval. Declining either one leaves everything as it was.
QCoro::Task<> TableSessionVoids::updateItemQty(QList<BanSessionItemModel> row, Decimal newQuantity) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    if (row.isEmpty()) co_return;
    const BanSessionItemModel first = row.first();
    if (!co_await beginChange(first)) co_return;
    const Decimal old = ban_line_spread::total(row);
    const AwaitGuard guard(this);
    if (!isSent(first.kitchenStatus)) {
        if (newQuantity <= Decimal()) {
            // removeItem checks the status again on its own, so the kitchen may still accept the
            // line between the two reads without it being removed unapproved.
            co_await removeItem(row);
            co_return;
        }
        const QList<BanRowChange> changes =
            old < newQuantity ? ban_line_spread::increase(row) : ban_line_spread::reduceTo(row, newQuantity);
        const QString failureLog2 = QStringLiteral("Cập nhật món thất bại: ");
        if (!co_await applyUnsent(changes, failureLog2)) co_return;
        Haptics::selectionClick();
        co_return;
    }
    // A sent line is never raised; more portions come as new lines.
    if (newQuantity >= old) {
        if (!guard) co_return;
        if (m_sheet.refresh) m_sheet.refresh();
        co_return;
    }
    if (!shown()) co_return;
    // Zero or less cancels the whole row. It shares the reason dialog and approval with a
    // reduction but ends in executeCancelItem, which has its own label and messages.
    const bool full = newQuantity <= Decimal();
    auto forLineChange2 = BanReasonDialog::forLineChange(first.productName, old, newQuantity,
                                                                                     isCooked(first.kitchenStatus));
    if (!guard) co_return;
    const QVariant chosen =
        co_await BanReasonDialog::ask(m_sheet.widget, std::move(forLineChange2));
    // An invalid answer means the dialog was declined. The reason comes before the approval, so a
    // manager is not called for a change the user then gives up.
    if (!chosen.isValid() || !shown()) co_return;
    const QString reason = chosen.toMap().value(QStringLiteral("reason")).toString();
    const bool loss = chosen.toMap().value(QStringLiteral("deductAsLoss")).toBool();
    const std::optional<QJsonObject> approval = co_await verifyManagerApproval();
    if (!approval || !shown()) co_return;
    if (full) {
        co_await executeCancelItem(row, reason, *approval, loss);
        Haptics::selectionClick();
        co_return;
    }
    SentChange change;
    // Works from the row as the user saw it: with a total of 5 and a target of 2, the stored lines
    // are brought down to 2 together.
    change.changes = ban_line_spread::reduceTo(row, newQuantity);
    change.first = first;
    change.reason = reason;
    if (!guard) co_return;
    change.label = m_sheet.tableName + QStringLiteral(" (Giảm món: ") + first.productName + QStringLiteral(")");
    change.deductAsLoss = loss;
    change.approval = *approval;
    change.wasted = old - newQuantity;
    change.failureLog = QStringLiteral("Giảm số lượng món thất bại: ");
    change.failureText = kUpdateFailedText;
    if (!co_await applySent(std::move(change))) co_return;
    Haptics::selectionClick();
    if (shown()) {
        SnackBar::Appearance a;
        a.background = Palette::accent;
        if (!guard) co_return;
        SnackBar::show(m_sheet.widget,
                       QStringLiteral("✏️ ") + quoted(first.productName) + QStringLiteral(": ") + truncated(old) +
                           QStringLiteral(" → ") + newQuantity.toString() + QStringLiteral(" phần"),
                       a, 3s);
    }
}

// Removes a whole row. Only the exact state chuaGui allows removal without a reason and an
// approval; any other state, even one isSent does not list, goes through both.
QCoro::Task<> TableSessionVoids::removeItem(QList<BanSessionItemModel> row) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    if (row.isEmpty()) co_return;
    const BanSessionItemModel first = row.first();
    if (!co_await beginChange(first)) co_return;
    const AwaitGuard guard(this);
    if (first.kitchenStatus == kitchen_state::chuaGui) {
        auto changes = ban_line_spread::all(row);
        const QString failureLog = QStringLiteral("Xóa món chưa gửi bếp thất bại: ");
        if (!co_await applyUnsent(std::move(changes), failureLog)) co_return;
        // The total is taken from the copy held by this coroutine, so it is still available after
        // the lines are gone. Two lines at 30000 with quantities 2 and 1 log 90000.
        Decimal total;
        for (const BanSessionItemModel &l : row) total += amountOf(l);
        AppLogger::ActionFields f;
        if (!guard) co_return;
        f.table = m_sheet.tableName;
        f.sessionId = m_sheet.sessionId;
        f.total = total;
        f.extra = QJsonObject{{QStringLiteral("item"), first.productName},
                              {QStringLiteral("qty"), ban_line_spread::total(row).toJson()}};
        AppLogger::action(QStringLiteral("remove_item"), QStringLiteral("Xóa món chưa gửi bếp"), f);
        Haptics::lightImpact();
        co_return;
    }
    if (!shown()) co_return;
    auto forLineCancel2 = BanReasonDialog::forLineCancel(first.productName, first.kitchenStatus);
    if (!guard) co_return;
    const QVariant chosen =
        co_await BanReasonDialog::ask(m_sheet.widget, std::move(forLineCancel2));
    if (!chosen.isValid() || !shown()) co_return;
    const std::optional<QJsonObject> approval = co_await verifyManagerApproval();
    if (!approval || !shown()) co_return;
    const QString reason = chosen.toMap().value(QStringLiteral("reason")).toString();
    const bool loss = chosen.toMap().value(QStringLiteral("deductAsLoss")).toBool();
    co_await executeCancelItem(row, reason, *approval, loss);
}

// The common end of both ways to cancel a full sent row. The reason and approval must already be
// in hand, and the row must not be empty because its first line is read unchecked; both callers
// return early on an empty one.
QCoro::Task<> TableSessionVoids::executeCancelItem(QList<BanSessionItemModel> row, QString reason, QJsonObject approval,
                                                   bool deductAsLoss) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    const BanSessionItemModel first = row.first();
    SentChange change;
    change.changes = ban_line_spread::all(row);
    change.first = first;
    change.reason = reason;
    // The label names the table and the dish: table "A1" and dish "Phở" give "A1 (Món: Phở)".
    change.label = m_sheet.tableName + QStringLiteral(" (Món: ") + first.productName + QStringLiteral(")");
    change.deductAsLoss = deductAsLoss;
    change.approval = approval;
    change.wasted = ban_line_spread::total(row);
    change.failureLog = QStringLiteral("Huỷ món thất bại: ");
    change.failureText = kCancelFailedText;
    const AwaitGuard guard(this);
    if (!co_await applySent(std::move(change))) co_return;
    Haptics::mediumImpact();
    if (shown()) {
        SnackBar::Appearance a;
        a.background = Palette::alert;
        if (!guard) co_return;
        SnackBar::show(m_sheet.widget,
                       QStringLiteral("❌ Đã huỷ ") + quoted(first.productName) + QStringLiteral(" — bếp đã được thông báo"), a, 2s);
    }
}

// Sends a prepared change of sent lines and handles its failures for both reducing and cancelling;
// the texts in the change tell the two apart. On true the sheet has been refreshed and the caller
// adds only its own success feedback.
QCoro::Task<bool> TableSessionVoids::applySent(SentChange change) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    BanLineChangeResult result;
    QString error;
    const AwaitGuard guard(this);
    try {
        result = co_await voidWithApproval(change.changes, change.reason, change.label, change.deductAsLoss, change.approval);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (error.isEmpty() && result.kind == BanLineChangeResult::Kind::LineChanged) {
        reloadWithChangedNotice();
        co_return false;
    }
    // A refusal that arrives as a result rather than an exception is turned into error text here,
    // so both kinds share the logging, refresh and message below.
    if (error.isEmpty() && !result.ok()) error = result.message;
    if (!error.isEmpty()) {
        AppLogger::error(QStringLiteral("ban_screen"), change.failureLog + error, error);
        if (!guard) co_return false;
        if (m_sheet.refresh) m_sheet.refresh();
        showFailure(change.failureText);
        co_return false;
    }
    // The void books the wasted stock itself when deductAsLoss is set.
    if (!guard) co_return false;
    if (m_sheet.refresh) m_sheet.refresh();
    co_return true;
}

// Tries the void at most twice. Only ApprovalRequired leads to a second try, with a newly entered
// PIN; the second answer is final whatever it is. Exceptions are left to applySent.
QCoro::Task<BanLineChangeResult> TableSessionVoids::voidWithApproval(QList<BanRowChange> changes, QString reason,
                                                                    QString label, bool deductAsLoss, QJsonObject approval) {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    const BanLineChangeService svc = service();
    const QString id = approval.value(QStringLiteral("approval_id")).toString();
    // An owner or manager who approved by role has no approval_id, and the service then gets no id
    // instead of an empty string.
    const std::optional<QString> firstId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    BanLineChangeResult result = co_await svc.voidSent(m_sheet.sessionId, changes, reason, label, deductAsLoss, firstId);
    if (result.kind != BanLineChangeResult::Kind::ApprovalRequired || !shown()) co_return result;
    const AwaitGuard guard(this);
    // The approval ran out or was spent elsewhere: one more PIN.
    const std::optional<QJsonObject> again = co_await askPin();
    // Without a new PIN the first answer is returned, so the caller still sees that approval was
    // required.
    if (!again || !shown()) co_return result;
    const QString second = again->value(QStringLiteral("approval_id")).toString();
    const std::optional<QString> secondId = second.isEmpty() ? std::nullopt : std::optional<QString>(second);
    if (!guard) co_return result;
    co_return co_await svc.voidSent(m_sheet.sessionId, changes, reason, label, deductAsLoss, secondId);
}

// Asks a manager for a PIN through the verifier, which needs the store id, so without a session or
// store the result is empty and no dialog opens. A refusal is logged as well as an approval, at
// WARNING level.
QCoro::Task<std::optional<QJsonObject>> TableSessionVoids::askPin() {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    const std::optional<SessionData> session = m_container->read(sessionProvider);
    if (!session || !session->storeId || !shown()) co_return std::nullopt;
    const AwaitGuard guard(this);
    const std::optional<QJsonObject> approval = co_await ManagerPinInputDialog::ask(m_sheet.widget, *session->storeId, m_verify);
    AppLogger::ActionFields f;
    if (!guard) co_return {};
    f.table = m_sheet.tableName;
    f.sessionId = m_sheet.sessionId;
    if (approval) f.approver = approval->value(QStringLiteral("name")).toString();
    f.result = approval ? QStringLiteral("ok") : QStringLiteral("không duyệt/hủy");
    f.level = approval ? QStringLiteral("INFO") : QStringLiteral("WARNING");
    f.critical = true;
    AppLogger::action(QStringLiteral("manager_approval"), QStringLiteral("Duyệt bằng PIN quản lý"), f);
    co_return approval;
}

// An owner or manager who is signed in approves without a PIN, and this too is logged. The object
// returned then holds "id" and "name" but no "approval_id". Later code relies on that absence: it
// sends no approval id and skips the age check in cancelSession. Everyone else goes to askPin.
QCoro::Task<std::optional<QJsonObject>> TableSessionVoids::verifyManagerApproval() {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    if (!shown()) co_return std::nullopt;
    const std::optional<SessionData> session = m_container->read(sessionProvider);
    const QString role = StaffService::canonicalRole(session ? session->role : QString());
    if (session && (session->isOwner || role == QLatin1String("owner") || role == QLatin1String("manager"))) {
        AppLogger::ActionFields f;
        f.table = m_sheet.tableName;
        f.sessionId = m_sheet.sessionId;
        f.approver = session->displayName;
        f.result = QStringLiteral("ok");
        f.critical = true;
        AppLogger::action(QStringLiteral("manager_approval"), QStringLiteral("Quản lý tự duyệt"), f);
        co_return QJsonObject{{QStringLiteral("id"), session->userId}, {QStringLiteral("name"), session->displayName}};
    }
    co_return co_await askPin();
}

// Cancels the whole table in a fixed order: read the lines, confirm, approve, give a reason or
// commitment, run the server step, log the outcome. Up to the server step, leaving early changes
// nothing on the back end.
QCoro::Task<> TableSessionVoids::cancelSession() {
    std::shared_ptr<TableSessionVoids> self = shared_from_this();
    // Copied before the first wait, so the log texts and the server steps below do not depend on
    // the sheet.
    const QString sessionId = m_sheet.sessionId;
    const QString table = m_sheet.tableName;
    auto failureText = [](const QString &step) {
        return QStringLiteral("Hủy bàn CHƯA hoàn tất (") + step +
               QStringLiteral("). Bàn vẫn mở — kiểm tra mạng rồi hủy lại, hoặc báo chủ quán.");
    };
    // The lines as the back end holds them now, not as last shown.
    std::shared_ptr<BanRepository> repository = m_container->read(banRepositoryProvider);
    const AwaitGuard guard(this);
    const std::optional<QList<BanSessionItemModel>> fresh = co_await repository->fetchActiveSessionItems(sessionId);
    if (!shown()) co_return;
    // No value means the read failed. An empty list is a valid answer: the cancellation goes on
    // with no line ids and a total of zero.
    if (!fresh) {
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("HỦY BÀN THẤT BẠI ") + table + QStringLiteral(" (phiên ") +
                                                           sessionId + QStringLiteral("): không đọc được món"));
        showFailure(failureText(QStringLiteral("lỗi hệ thống")), 8s);
        co_return;
    }
    const QList<BanSessionItemModel> active = *fresh;
    bool cooked = false;
    // One cooked line is enough to make the whole cancellation an emergency one, with the
    // commitment in place of the table reasons.
    for (const BanSessionItemModel &l : active) cooked = cooked || isCooked(l.kitchenStatus);
    if (!guard) co_return;
    if (!co_await askBanTableCancelConfirmation(m_sheet.widget, cooked) || !shown()) co_return;
    std::optional<QJsonObject> approval = co_await verifyManagerApproval();
    if (!approval || !shown()) co_return;
    // Taken once the approval has been given, so time spent entering the PIN does not count
    // towards its age.
    const QDateTime approvedAt = Clock::now();
    const QString approverName = approval->value(QStringLiteral("name")).toString().isEmpty()
                                     ? QStringLiteral("Quản lý")
                                     : approval->value(QStringLiteral("name")).toString();
    BanReasonDialog *reasonDialog = cooked ? BanReasonDialog::forCommitment(approverName) : BanReasonDialog::forTableReason();
    if (!guard) co_return;
    const QVariant reasonAnswer = co_await BanReasonDialog::ask(m_sheet.widget, reasonDialog);
    if (!reasonAnswer.isValid() || !shown()) co_return;
    const QString reason = reasonAnswer.toString();
    // A PIN approval lapses on the server after 120 s; a long pause over the reason asks again.
    if (approval->contains(QStringLiteral("approval_id")) && approvedAt.msecsTo(Clock::now()) > qint64(kApprovalFreshFor.count()) * 1000) {
        approval = co_await askPin();
        if (!approval || !shown()) co_return;
    }

    if (!guard) co_return;
    // Set only after the last question before the server step, so none of the returns above has to
    // clear it.
    if (m_sheet.setCancelling) m_sheet.setCancelling(true);
    QStringList ids;
    Decimal total;
    QJsonArray details;
    // Collects ids, total and log details from the same list that decided on the cooked flow, so
    // what is sent and what is logged agree.
    for (const BanSessionItemModel &l : active) {
        ids << l.id;
        total += amountOf(l);
        details.append(QJsonObject{{QStringLiteral("product_name"), l.productName},
                                   {QStringLiteral("quantity"), l.quantity.toJson()},
                                   {QStringLiteral("subtotal"), amountOf(l).toJson()}});
    }
    const BanLineChangeService svc = service();
    // Shared with the server step, which may replace the approval. The log entry at the end then
    // names whoever approved last.
    auto held = std::make_shared<QJsonObject>(*approval);
    // The outer lambda is not a coroutine itself. It passes its captures as arguments to an inner
    // one, whose frame keeps its own copies. Captures used directly in a coroutine live in the
    // lambda object and would dangle if that were destroyed during a wait.
    std::function<QCoro::Task<>()> serverStep = [self, svc, sessionId, ids, reason, table, held]() -> QCoro::Task<> {
        return [](std::shared_ptr<TableSessionVoids> me, BanLineChangeService s, QString session, QStringList lines,
                  QString why, QString label, std::shared_ptr<QJsonObject> approvalHeld) -> QCoro::Task<> {
            const QString id = approvalHeld->value(QStringLiteral("approval_id")).toString();
            const std::optional<QString> firstId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
            BanLineChangeResult r = co_await s.cancelSession(session, lines, why, label, firstId);
            // The same single retry as for a line: one more PIN when the server wants an approval,
            // and only while the sheet is shown.
            if (r.kind == BanLineChangeResult::Kind::ApprovalRequired && me->shown()) {
                const std::optional<QJsonObject> again = co_await me->askPin();
                if (again) {
                    *approvalHeld = *again;
                    const QString second = again->value(QStringLiteral("approval_id")).toString();
                    const std::optional<QString> secondId = second.isEmpty() ? std::nullopt : std::optional<QString>(second);
                    r = co_await s.cancelSession(session, lines, why, label, secondId);
                }
            }
            // Any answer that is not ok leaves as an exception, which is how a step reports
            // failure. An empty server message gets a fixed text so that the error is not blank.
            if (!r.ok()) throw AppException(r.message.isEmpty() ? QStringLiteral("máy chủ từ chối") : r.message);
        }(self, svc, sessionId, ids, reason, table, held);
    };
    AppServices *services = &appServices(*m_container);
    // Does not write anything. It reads the session's status back and throws unless it is
    // "cancelled", so an ok answer alone does not count as proof. A missing row gives an empty
    // status and is reported as "không thấy".
    std::function<QCoro::Task<>()> closeSession = [services, sessionId]() -> QCoro::Task<> {
        return [](AppServices *root, QString session) -> QCoro::Task<> {
            SupabaseClient *c = root->client();
            if (!c) throw AppException(QStringLiteral("Chưa kết nối máy chủ"));
            PostgrestQuery q = c->from(QStringLiteral("ban_sessions"));
            q.select(QStringLiteral("status")).eq(QStringLiteral("id"), session).maybeSingle();
            const PostgrestResponse answer = co_await q.execute();
            const QString status = answer.data.toObject().value(QStringLiteral("status")).toString();
            if (status != QLatin1String("cancelled"))
                throw AppException(QStringLiteral("phiên chưa huỷ (") + (status.isEmpty() ? QStringLiteral("không thấy") : status) + QLatin1Char(')'));
        }(services, sessionId);
    };
    QList<CancelStep> steps{CancelStep{kServerStep, serverStep, false}};
    QString failedStep;
    QString error;
    try {
        co_await runCancelSteps(closeSession, sessionId, steps, table);
    } catch (const CancelStepFailure &f) {
        // A step failure names its step for the message and the log; any other exception is
        // reported under the general system error.
        failedStep = f.step();
        error = f.text();
    } catch (...) {
        error = errorText(std::current_exception());
        failedStep = QStringLiteral("lỗi hệ thống");
    }
    // Read again from the shared approval, since a second PIN may have come from a different
    // manager than the first.
    const QString finalApprover = held->value(QStringLiteral("name")).toString().isEmpty()
                                      ? QStringLiteral("Quản lý")
                                      : held->value(QStringLiteral("name")).toString();
    AppLogger::ActionFields f;
    f.table = table;
    f.sessionId = sessionId;
    f.approver = finalApprover;
    f.reason = reason;
    f.critical = true;
    if (error.isEmpty()) {
        if (!guard) co_return;
        const std::optional<SessionData> session = m_container->read(sessionProvider);
        f.lines = int(active.size());
        f.total = total;
        f.result = QStringLiteral("ok");
        f.extra = QJsonObject{{QStringLiteral("requested_by"), session ? session->displayName : QStringLiteral("Nhân viên")},
                              {QStringLiteral("items"), details}};
        AppLogger::action(QStringLiteral("cancel_table"), QStringLiteral("Hủy bàn"), f);
        if (m_sheet.sessionsChanged) m_sheet.sessionsChanged();
    } else {
        // A failed attempt is recorded twice: as a critical action with the failed step, and as an
        // error with the session id and full text.
        f.result = QStringLiteral("LỖI ") + failedStep;
        f.level = QStringLiteral("ERROR");
        AppLogger::action(QStringLiteral("cancel_table"), QStringLiteral("Hủy bàn"), f);
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("HỦY BÀN THẤT BẠI ") + table + QStringLiteral(" (phiên ") +
                                                           sessionId + QStringLiteral("): ") + error, error);
        if (!guard) co_return;
        if (m_sheet.refresh) m_sheet.refresh();
        showFailure(failureText(failedStep), 8s);
    }
    // The outcome is already logged at this point, so a sheet that is gone only misses the
    // interface updates.
    if (!shown()) co_return;
    if (!guard) co_return;
    if (m_sheet.setCancelling) m_sheet.setCancelling(false);
    // Closes the sheet only on success. After a failure it stays open, refreshed and no longer
    // marked as cancelling, so the user can try again.
    if (error.isEmpty() && m_sheet.close) m_sheet.close();
}
