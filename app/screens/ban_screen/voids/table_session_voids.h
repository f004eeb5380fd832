#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_line_changes.h"
#include "core/repositories/ban_models.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/manager_pin_input_dialog.h"

class ProviderContainer;
class QWidget;

// The line and table actions of one open table's session sheet: "+", "−" and the bin on a row
// (a row being the session's lines shown as one), and "Huỷ bàn". The sheet hands in where to
// show its dialogs and how to reload, show its cancel overlay and close.
class TableSessionVoids : public std::enable_shared_from_this<TableSessionVoids>, public AwaitOwner {
public:
    struct Sheet {
        QWidget *widget = nullptr;
        QString sessionId;
        QString tableName;
        std::function<void()> refresh;
        std::function<void(bool)> setCancelling;
        std::function<void()> close;
        std::function<void()> sessionsChanged;
    };
    // A PIN approval the server keeps for 120 s; a commitment that took longer than this asks again.
    static constexpr std::chrono::seconds kApprovalFreshFor{90};

    static inline const QString kChangedText =
        QStringLiteral("Món vừa đổi trạng thái (đã gửi bếp). Đã tải lại — thao tác lại nếu cần.");
    static inline const QString kOfflineText = QStringLiteral("Mất kết nối, chưa sửa được món. Thử lại.");
    static inline const QString kUpdateFailedText = QStringLiteral("Cập nhật món thất bại. Hãy chụp lại báo chủ app.");
    static inline const QString kCancelFailedText = QStringLiteral("Huỷ món thất bại. Hãy chụp lại báo chủ app.");
    static inline const QString kServerStep = QStringLiteral("hủy bàn trên máy chủ");

    TableSessionVoids(ProviderContainer &container, Sheet sheet, ManagerPinInputDialog::Verifier verify = {});

    // "+" (new above the row's total), "−" or a lower total on a row.
    QCoro::Task<> updateItemQty(QList<BanSessionItemModel> row, Decimal newQuantity);
    // The bin, or "−" at 1 or below.
    QCoro::Task<> removeItem(QList<BanSessionItemModel> row);
    // "Huỷ bàn".
    QCoro::Task<> cancelSession();
    // {"id", "name"} and, from a PIN, "approval_id"; none without approval.
    QCoro::Task<std::optional<QJsonObject>> verifyManagerApproval();

private:
    bool shown() const { return !m_sheet.widget.isNull(); }
    BanLineChangeService service() const;
    QCoro::Task<std::optional<QString>> freshKitchenStatus(QString lineId);
    QCoro::Task<bool> beginChange(const BanSessionItemModel &first);
    // An unsent change applied only to the rows as read; true when it was. A failure is logged
    // (`failureLog` then the error) and shown; a row changed meanwhile reloads with the notice.
    QCoro::Task<bool> applyUnsent(QList<BanRowChange> changes, QString failureLog);
    // A sent-line change through the server with its approval; true when it was applied, its
    // wastage booked and the sheet reloaded. A failure is logged (`failureLog` then the error) and
    // shown as `failureText`; a row changed meanwhile reloads with the notice.
    struct SentChange {
        QList<BanRowChange> changes;
        BanSessionItemModel first;
        QString reason;
        QString label;
        bool deductAsLoss = false;
        QJsonObject approval;
        Decimal wasted;
        QString failureLog;
        QString failureText;
    };
    QCoro::Task<bool> applySent(SentChange change);
    QCoro::Task<> executeCancelItem(QList<BanSessionItemModel> row, QString reason, QJsonObject approval, bool deductAsLoss);
    // The server call of a sent-line change, with a second PIN once when the approval was refused.
    QCoro::Task<BanLineChangeResult> voidWithApproval(QList<BanRowChange> changes, QString reason, QString label,
                                                      bool deductAsLoss, QJsonObject approval);
    QCoro::Task<std::optional<QJsonObject>> askPin();
    void reloadWithChangedNotice();
    void showFailure(const QString &text, std::chrono::milliseconds duration = std::chrono::milliseconds(5000));

    ProviderContainer *m_container;
    struct Held {
        QPointer<QWidget> widget;
        QString sessionId;
        QString tableName;
        std::function<void()> refresh;
        std::function<void(bool)> setCancelling;
        std::function<void()> close;
        std::function<void()> sessionsChanged;
    } m_sheet;
    ManagerPinInputDialog::Verifier m_verify;
};
