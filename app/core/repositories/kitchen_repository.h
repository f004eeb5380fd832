#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/utils/await_guard.h"

class AppServices;
class SupabaseClient;

// ---------------------------------------------------------------------------------------------
// Records

// One row of `kitchen_tickets`: one batch of a session's lines sent to the kitchen at one time.
struct KitchenTicketModel {
    QString id;
    QString storeId;
    std::optional<QString> tableId;
    std::optional<QString> tableLabel;
    std::optional<QString> zoneId;
    std::optional<QString> zoneLabel;
    std::optional<QString> note;  // the sender's name (`note`, else `order_note`)
    QString status = QStringLiteral("cho");
    qint64 sentAt = 0;
    std::optional<qint64> startedAt;
    std::optional<qint64> doneAt;
    std::optional<QString> stationCode;
    std::optional<QString> sessionId;
    int round = 1;

    // Throws AppException when `id` or `store_id` is not text, or a field has the wrong type.
    static KitchenTicketModel fromMap(const QJsonObject &map);
    KitchenTicketModel copyWith(const QString &newStatus) const;
    bool operator==(const KitchenTicketModel &) const = default;
};

// One row of `kitchen_ticket_items`. `kitchenNote` is the kitchen's own note, or (as older sends
// wrote it) the line's modifiers as JSON list text; `modifiersJson` keeps the modifiers for good.
struct KitchenTicketItemModel {
    QString id;
    QString ticketId;
    QString productId;
    QString productName;
    double quantity = 1.0;
    std::optional<QString> note;
    std::optional<QString> freeNote;
    std::optional<QString> kitchenNote;
    std::optional<QString> modifiersJson;
    std::optional<QString> stationCode;
    bool done = false;
    std::optional<QString> sessionItemId;
    bool isCancelled = false;  // set by the reader: the session line is "huy"

    // Throws AppException when `id` or `ticket_id` is not text, or a field has the wrong type.
    static KitchenTicketItemModel fromMap(const QJsonObject &map, bool isCancelled = false);
    KitchenTicketItemModel copyWithDone(bool newDone) const;
    bool operator==(const KitchenTicketItemModel &) const = default;
};

struct TicketWithItems {
    KitchenTicketModel ticket;
    QList<KitchenTicketItemModel> items;
    bool operator==(const TicketWithItems &) const = default;
};

namespace kitchen_status {
inline const QString cho = QStringLiteral("cho");
inline const QString dangLam = QStringLiteral("dang_lam");
inline const QString xong = QStringLiteral("xong");
inline const QString huy = QStringLiteral("huy");
}  // namespace kitchen_status

namespace kitchen_detail {
// Milliseconds since the epoch of a server value: an integer as it is, a parsable timestamp
// text as its instant, anything else 0.
qint64 toMs(const QJsonValue &value);
}  // namespace kitchen_detail

// A cancelled ticket stays on the board for 15 minutes after its cancellation.
bool isRecentCancelledTicket(const KitchenTicketModel &ticket, qint64 nowMs);

// The modifiers a line shows and prints: `kitchen_note` when it holds a JSON list, else
// `modifiers_json` when that does; empty otherwise.
QJsonArray itemModifiers(const KitchenTicketItemModel &item);
// True when `text` is a JSON list (the modifiers as a send wrote them).
bool holdsModifierList(const std::optional<QString> &text);
// The kitchen's own note: `kitchen_note` trimmed, unless it holds a modifier list.
QString itemKitchenNote(const KitchenTicketItemModel &item);

// ---------------------------------------------------------------------------------------------
// Void notices

// A row of `void_audit_logs` as the kitchen shows it.
struct VoidNoticeItem {
    QString productName;
    double quantity = 0;
    bool operator==(const VoidNoticeItem &) const = default;
};

struct VoidNoticeModel {
    QString id;
    QString referenceId;
    QString label;
    bool isReduce = false;
    QList<VoidNoticeItem> items;
    QString reason;
    QString approvedByName;

    static const QRegularExpression &labelRe();
    // Throws AppException when `id` is not text, a present text column is not text, or a
    // present quantity is not a number.
    static VoidNoticeModel fromMap(const QJsonObject &map);
    QString shortLabel() const;
    bool operator==(const VoidNoticeModel &) const = default;
};

// The store's notices of the last 30 minutes, newest first: once at the start, on every insert
// heard on "void_notices_<store>" and every 45 seconds. A failed read adds nothing.
Stream<QList<VoidNoticeModel>> watchVoidNotices(AppServices &services, QString storeId);

// ---------------------------------------------------------------------------------------------
// Repository

// The kitchen display's access to the back end. Shared by every kitchen screen and provider of
// one application root; it keeps only the items cache and the set of cancelled session lines.
class KitchenRepository : public AwaitOwner {
public:
    explicit KitchenRepository(AppServices &services);
    ~KitchenRepository();

    // The store's active tickets: an empty list first, then a list per refresh (realtime
    // changes on "kitchen_<store>" and a 10-second poll). Never reports an error.
    Stream<QList<TicketWithItems>> watchActiveTickets();

    QCoro::Task<> updateStatus(QString ticketId, QString status);
    QCoro::Task<> startTicket(QString ticketId);
    QCoro::Task<> doneTicket(QString ticketId);
    // One line's `done`, mirrored on its session line. Ticking the last open line finishes the
    // ticket; un-ticking a line of a finished ticket reopens the ticket and un-ticks only that
    // line, so dishes already made by other stations stay made.
    QCoro::Task<> toggleItemDone(QString lineId, QString ticketId, bool done);
    QCoro::Task<> reopenTicket(QString ticketId);
    QCoro::Task<> archiveTicket(QString ticketId);
    // One list of today's tickets (local midnight to the next), every page of them.
    Stream<QList<KitchenTicketModel>> watchAllTodayTickets();

    // The kitchen's note of one line (blank: none). When the line's modifiers lived only in
    // `kitchen_note`, the same update moves them into an empty `modifiers_json` first.
    static QCoro::Task<> saveItemNote(SupabaseClient *client, KitchenTicketItemModel item, QString text);

    struct Shared;

private:
    QCoro::Task<std::optional<QString>> storeId() const;

    AppServices *m_services;
    std::shared_ptr<Shared> m_shared;
};
