/*
 * Works out how an action on one sheet row spreads over its session lines, and writes such changes
 * to the server. The ban_line_spread functions are pure: they turn lines into BanRowChange entries
 * holding the line as read and its new quantity. The service then takes these entries, row by row
 * for unsent lines or as one server call for sent ones. Refusals and lines that have moved on come
 * back as a BanLineChangeResult, while request failures are thrown to the caller.
 */
#include "core/repositories/ban_line_changes.h"
#include "core/utils/decimal_ratio.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

// Exact unit price × quantity, rounded half away from zero to six decimals.

}  // namespace

namespace ban_line_spread {

Decimal total(const QList<BanSessionItemModel> &lines) {
    Decimal sum;
    for (const BanSessionItemModel &l : lines) sum += l.quantity;
    return sum;
}

// The new quantity is absolute, not a difference: lines of 1.5 and 2 give one change, the first
// line to 2.5. No lines, no change.
QList<BanRowChange> increase(const QList<BanSessionItemModel> &lines) {
    if (lines.isEmpty()) return {};
    return {BanRowChange{lines.first(), lines.first().quantity + Decimal(1)}};
}

// Walks backwards, taking what each line can give. Lines of 2 and 3 lowered to 1 must lose 4: the
// last goes to 0, the first to 1, and the changes come out in that order. A negative total counts
// as 0, and a total at or above the present one gives no changes.
QList<BanRowChange> reduceTo(const QList<BanSessionItemModel> &lines, Decimal newTotal) {
    Decimal take = total(lines) - (newTotal < Decimal() ? Decimal() : newTotal);
    QList<BanRowChange> out;
    for (qsizetype i = lines.size() - 1; i >= 0 && take > Decimal(); --i) {
        const BanSessionItemModel &l = lines.at(i);
        // A line at zero or below has nothing to give; taking a negative part would make the
        // remainder grow.
        if (l.quantity <= Decimal()) continue;
        const Decimal part = take < l.quantity ? take : l.quantity;
        out << BanRowChange{l, l.quantity - part};
        take = take - part;
    }
    return out;
}

// Unlike reduceTo with 0, this also includes lines whose quantity is already zero.
QList<BanRowChange> all(const QList<BanSessionItemModel> &lines) {
    QList<BanRowChange> out;
    for (const BanSessionItemModel &l : lines) out << BanRowChange{l, Decimal()};
    return out;
}

}  // namespace ban_line_spread

// Anything but a boolean true in `success` is a refusal, so an empty object gives Refused, not
// Done. `data` is filled in either case, so a refusal's details stay available.
BanLineChangeResult BanLineChangeResult::fromReply(const QJsonObject &reply) {
    BanLineChangeResult r;
    r.data = reply.value(QStringLiteral("data")).toObject();
    if (reply.value(QStringLiteral("success")) == QJsonValue(true)) return r;
    const QString code = reply.value(QStringLiteral("error_code")).toString();
    r.message = reply.value(QStringLiteral("message")).toString();
    if (code == QLatin1String("LINE_CHANGED")) r.kind = Kind::LineChanged;
    else if (code == QLatin1String("APPROVAL_REQUIRED")) r.kind = Kind::ApprovalRequired;
    else if (code == QLatin1String("SESSION_NOT_OPEN")) r.kind = Kind::SessionNotOpen;
    else r.kind = Kind::Refused;
    // A refusal always has some text to show: the server's message, else its code, else a fixed
    // phrase.
    if (r.message.isEmpty()) r.message = code.isEmpty() ? QStringLiteral("máy chủ từ chối") : code;
    return r;
}

// The store id is fixed for the life of the service, while the client is asked for at each call.
BanLineChangeService::BanLineChangeService(ClientSource client, QString storeId, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeId(std::move(storeId)), m_uuid(std::move(uuid)) {}

// Throws rather than returning a result, so a missing connection never looks like a refusal by the
// server.
SupabaseClient &BanLineChangeService::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

// Sends one request per change, in order, and stops at the first line that no longer matches. With
// A, B and C where B has moved on, A is written and C is not tried. An empty list is Done without
// a request.
QCoro::Task<BanLineChangeResult> BanLineChangeService::changeUnsent(QList<BanRowChange> changes) const {
    SupabaseClient &c = client();
    // The guard watches the client, because `c` is a reference used again after each wait.
    const AwaitGuard live(&c);
    for (const BanRowChange &change : changes) {
        live.require();
        const BanSessionItemModel &row = change.row;
        // Conditional on what was read: a line another device changed, sent or removed in between
        // matches no row and the write changes nothing.
        PostgrestQuery q = c.from(QStringLiteral("ban_session_items"));
        if (change.newQuantity <= Decimal()) {
            // The affected rows are asked back in both branches, since an empty answer is how a
            // missed match is noticed.
            q.remove(PostgrestQuery::Returning::Representation);
        } else {
            // The subtotal is written together with the quantity so that the two stay in step: 3
            // at 25000 stores 75000.
            const Decimal subtotal = decimalProduct(row.unitPrice, change.newQuantity);
            q.update(QJsonObject{{QStringLiteral("quantity"), change.newQuantity.toJson()},
                                 {QStringLiteral("subtotal"), subtotal.toJson()}},
                     PostgrestQuery::Returning::Representation);
        }
        // These filters serve the delete and the update alike. The quantity compared is the old
        // one as read, not the new one.
        q.eq(QStringLiteral("id"), row.id)
            .eq(QStringLiteral("quantity"), row.quantity.toJson())
            .eq(QStringLiteral("kitchen_status"), row.kitchenStatus);
        const PostgrestResponse answer = co_await q.execute();
        if (answer.data.toArray().isEmpty()) {
            BanLineChangeResult changed;
            changed.kind = BanLineChangeResult::Kind::LineChanged;
            co_return changed;
        }
    }
    co_return BanLineChangeResult{};
}

// An answer that is not an object becomes an empty one, which fromReply turns into Refused with
// the fixed phrase.
QCoro::Task<BanLineChangeResult> BanLineChangeService::call(QString function, QJsonObject params) const {
    SupabaseClient &c = client();
    PostgrestQuery q = c.rpc(function, params);
    const PostgrestResponse answer = co_await q.execute();
    co_return BanLineChangeResult::fromReply(answer.data.toObject());
}

// All changes travel in one request, unlike changeUnsent. Each entry has the state and quantity as
// read beside the new quantity, so the server is told what the device saw.
QCoro::Task<BanLineChangeResult> BanLineChangeService::voidSent(QString sessionId, QList<BanRowChange> changes,
                                                               QString reason, QString label, bool deductAsLoss,
                                                               std::optional<QString> approvalId) const {
    QJsonArray list;
    for (const BanRowChange &change : changes)
        list.append(QJsonObject{{QStringLiteral("id"), change.row.id},
                                {QStringLiteral("kitchen_status"), change.row.kitchenStatus},
                                {QStringLiteral("quantity"), change.row.quantity.toJson()},
                                {QStringLiteral("new_quantity"), change.newQuantity.toJson()}});
    const QJsonObject params{{QStringLiteral("p_store_id"), m_storeId},
                             {QStringLiteral("p_session_id"), sessionId},
                             {QStringLiteral("p_changes"), list},
                             {QStringLiteral("p_reason"), reason},
                             {QStringLiteral("p_label"), label},
                             {QStringLiteral("p_deduct_as_loss"), deductAsLoss},
                             {QStringLiteral("p_approval_id"), approvalId ? QJsonValue(*approvalId) : QJsonValue(QJsonValue::Null)}};
    const QString function = QStringLiteral("void_ban_session_lines_v1");
    co_return co_await call(function, params);
}

// Sends line ids without quantities or states, as the whole table goes and no line gets a new
// quantity.
QCoro::Task<BanLineChangeResult> BanLineChangeService::cancelSession(QString sessionId, QStringList lineIds, QString reason,
                                                                    QString label, std::optional<QString> approvalId) const {
    QJsonArray ids;
    for (const QString &id : lineIds) ids.append(id);
    const QJsonObject params{{QStringLiteral("p_store_id"), m_storeId},
                             {QStringLiteral("p_session_id"), sessionId},
                             {QStringLiteral("p_line_ids"), ids},
                             {QStringLiteral("p_reason"), reason},
                             {QStringLiteral("p_label"), label},
                             {QStringLiteral("p_approval_id"), approvalId ? QJsonValue(*approvalId) : QJsonValue(QJsonValue::Null)}};
    const QString function = QStringLiteral("cancel_ban_session_v1");
    co_return co_await call(function, params);
}

QCoro::Task<std::optional<QString>> BanLineChangeService::freshKitchenStatus(QString lineId) const {
    SupabaseClient &c = client();
    PostgrestQuery q = c.from(QStringLiteral("ban_session_items"));
    // With maybeSingle a missing line is an answer without an object instead of an error, which is
    // what the check below turns into an empty optional.
    q.select(QStringLiteral("kitchen_status")).eq(QStringLiteral("id"), lineId).maybeSingle();
    const PostgrestResponse answer = co_await q.execute();
    if (!answer.data.isObject()) co_return std::nullopt;
    const QString state = answer.data.toObject().value(QStringLiteral("kitchen_status")).toString();
    // A null or empty column reads as unsent, so the caller can tell such a line from one that is
    // gone.
    co_return state.isEmpty() ? QStringLiteral("chua_gui") : state;
}

// This text leaves out the quantity; recipeNote has the same wording with it.
QString BanLineChangeService::stockNote(const QString &productName, const QString &tableName, const QString &reason) {
    return QStringLiteral("Hao hụt hủy món: \"") + productName + QStringLiteral("\" tại Bàn \"") + tableName +
           QStringLiteral("\" (Lý do: ") + reason + QLatin1Char(')');
}

// The quantity is rounded to a whole number for the text, so 2.4 appears as "x 2".
QString BanLineChangeService::recipeNote(const QString &productName, Decimal quantity, const QString &tableName,
                                         const QString &reason) {
    return QStringLiteral("Hao hụt hủy món: \"") + productName + QStringLiteral("\" x ") +
           QString::number(quantity.roundToWhole()) + QStringLiteral(" tại Bàn \"") + tableName +
           QStringLiteral("\" (Lý do: ") + reason + QLatin1Char(')');
}

