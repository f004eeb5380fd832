#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"

class SupabaseClient;

// What one action does to one row of the session: its new quantity (0 removes an unsent row and
// cancels a sent one).
struct BanRowChange {
    BanSessionItemModel row;
    Decimal newQuantity;
    bool operator==(const BanRowChange &) const = default;
};

// A row of the session sheet stands for several lines of one product, price, note, modifiers and
// state. An action on it is spread over those lines, one change per line, in one call:
namespace ban_line_spread {
// "+": one more on the first line.
QList<BanRowChange> increase(const QList<BanSessionItemModel> &lines);
// A lower total: taken from the last lines first; lines reaching 0 are in it with 0.
QList<BanRowChange> reduceTo(const QList<BanSessionItemModel> &lines, Decimal newTotal);
// Remove or cancel: every line to 0.
QList<BanRowChange> all(const QList<BanSessionItemModel> &lines);
Decimal total(const QList<BanSessionItemModel> &lines);
}  // namespace ban_line_spread

// How a change of lines ended on the server.
struct BanLineChangeResult {
    enum class Kind { Done, LineChanged, ApprovalRequired, SessionNotOpen, Refused };
    Kind kind = Kind::Done;
    QString message;  // the server's text when refused
    QJsonObject data;
    bool ok() const { return kind == Kind::Done; }
    static BanLineChangeResult fromReply(const QJsonObject &reply);
};

// The writes behind the session sheet's line controls and its table cancellation. Unsent lines
// change only as they were read (another device's change in between makes the write find no
// row); sent lines and the whole table change through one server call each, which checks the
// approver and writes the lines, the tickets and both void records together.
class BanLineChangeService {
public:
    using ClientSource = std::function<SupabaseClient *()>;

    BanLineChangeService(ClientSource client, QString storeId, std::function<QString()> uuid);

    // Unsent lines: each change applied only while the line still holds what was read; a quantity
    // of 0 deletes it. LineChanged when any of them had moved on (the earlier ones stay written:
    // each is a whole line's own change).
    QCoro::Task<BanLineChangeResult> changeUnsent(QList<BanRowChange> changes) const;
    // Sent lines, lowered or cancelled (`void_ban_session_lines_v1`).
    QCoro::Task<BanLineChangeResult> voidSent(QString sessionId, QList<BanRowChange> changes, QString reason,
                                              QString label, bool deductAsLoss,
                                              std::optional<QString> approvalId) const;
    // The whole table (`cancel_ban_session_v1`) with the lines the device shows.
    QCoro::Task<BanLineChangeResult> cancelSession(QString sessionId, QStringList lineIds, QString reason,
                                                   QString label, std::optional<QString> approvalId) const;
    // A line's kitchen state as the back end holds it now ("chua_gui" when empty); none when the
    // line is gone. Request failures reach the caller.
    QCoro::Task<std::optional<QString>> freshKitchenStatus(QString lineId) const;

    static QString stockNote(const QString &productName, const QString &tableName, const QString &reason);
    static QString recipeNote(const QString &productName, Decimal quantity, const QString &tableName,
                              const QString &reason);

private:
    SupabaseClient &client() const;
    QCoro::Task<BanLineChangeResult> call(QString function, QJsonObject params) const;

    ClientSource m_client;
    QString m_storeId;
    std::function<QString()> m_uuid;
};
