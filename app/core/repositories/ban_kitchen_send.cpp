/*
 * Sends a session's unsent lines to the kitchen as one server call and reports the outcome as a
 * result value, not as an exception. A send logs the tap, takes the sheet's lock, writes edited
 * notes, then reads the store id and calls the server function with the line ids. Notes go first
 * because the call carries ids and no line notes. Helpers below throw on failure; sendToKitchen
 * catches, logs and turns that into a Failed result. The object may be destroyed during a wait, so
 * each coroutine holds an AwaitGuard and checks it before using members again.
 */
#include "core/repositories/ban_kitchen_send.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/repositories/kitchen_unsent.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

namespace {

const QString kSessionItems = QStringLiteral("ban_session_items");
const QString kFailure = QStringLiteral("⚠️ Gửi bếp thất bại. Hãy chụp lại báo chủ app.");

// Integer division drops the fraction, so 2.5 counts as 2 and 0.5 as 0.
qint64 wholeOf(const Decimal &quantity) { return quantity.units() / Decimal::kScale; }

// The count, the log and the ids sent to the server all take their lines from here, so they agree
// on what is unsent. Order is kept.
QList<BanSessionItemModel> unsentOf(const QList<BanSessionItemModel> &lines) {
    QList<BanSessionItemModel> out;
    for (const BanSessionItemModel &l : lines)
        if (l.kitchenStatus == kitchen_state::chuaGui) out << l;
    return out;
}

QJsonArray idsOf(const QList<BanSessionItemModel> &lines) {
    QJsonArray a;
    for (const BanSessionItemModel &l : lines) a.append(l.id);
    return a;
}

// An absent value becomes an explicit JSON null, so the key stays in the request; for a note
// update that clears the column.
QJsonValue orNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

QString lineList(const QList<BanSessionItemModel> &lines) {
    QStringList parts;
    for (const BanSessionItemModel &l : lines)
        parts << l.productName + QStringLiteral(" (x") + QString::number(wholeOf(l.quantity)) + QLatin1Char(')');
    return parts.join(QStringLiteral(", "));
}

// The failure's text with the back end's code, so the markers of a missing function are seen
// whichever of the two carries them.
QString failureText(const std::exception_ptr &error) {
    // Rethrowing is how a stored exception is sorted by type. A PostgrestException with message
    // "not found" and code "42883" reads "not found (code: 42883)"; every other type leaves the
    // empty handler and gets errorText's wording below.
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException &p) {
        return p.code().isEmpty() ? p.message() : p.message() + QStringLiteral(" (code: ") + p.code() + QLatin1Char(')');
    } catch (...) {
    }
    return errorText(error);
}

// QJsonDocument holds an object or an array and nothing else, so plain values go through QVariant
// instead. A null or missing value gives an empty string.
QString compact(const QJsonValue &v) {
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return v.toVariant().toString();
}

AppLogger::ActionFields fieldsOf(const KitchenSendPlace &place) {
    AppLogger::ActionFields f;
    f.table = place.tableName;
    f.sessionId = place.sessionId;
    return f;
}

// The server's refusal, as an error that carries its code.
class KitchenRefusal : public AppException {
public:
    // The code goes in front of the message, so a refusal keeps its code in the log and in the
    // result's error even when the server sent no message.
    KitchenRefusal(QString code, QString message) : AppException(code + QStringLiteral(": ") + message) {}
};

}  // namespace

// Blocked and NothingToSend give no text, just like Sent. The failure text is the same for every
// cause; the cause itself is kept in `error`.
QString KitchenSendResult::message() const {
    if (status == Status::Failed) return kFailure;
    return {};
}

BanKitchenSend::BanKitchenSend(ClientSource client, StoreInfoReader storeInfo, NameSource signedInName)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_name(std::move(signedInName)) {}

// The lambdas keep the address of `services`, so it must outlive this object. The client and the
// preferences are looked up at each use, not once here.
BanKitchenSend::BanKitchenSend(AppServices &services, NameSource signedInName)
    : BanKitchenSend(ClientSource([root = &services] { return root->client(); }),
                     StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                     std::move(signedInName)) {}

// Throws when no source was given or the source has no client now. Inside a send, that exception
// ends as a Failed result.
SupabaseClient &BanKitchenSend::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

void BanKitchenSend::refresh(const QString &sessionId) const {
    if (m_refresh) m_refresh(sessionId);
}

// Each line is cut to its whole part before adding: two lines of 1.5 count as 2, not 3.
qint64 BanKitchenSend::unsentPortions(const QList<BanSessionItemModel> &lines) {
    qint64 n = 0;
    for (const BanSessionItemModel &l : unsentOf(lines)) n += wholeOf(l.quantity);
    return n;
}

// A running send wins over the count, so the label shows progress even while lines are still
// unsent.
QString BanKitchenSend::buttonLabel(qint64 unsentPortions, bool sending) {
    if (sending) return QStringLiteral("Đang gửi...");
    if (unsentPortions > 0) return QStringLiteral("Gửi bếp (") + QString::number(unsentPortions) + QLatin1Char(')');
    return QStringLiteral("Đã gửi hết");
}

// Names are compared after trimming and keep the order in which they first appear: " An", "Bình",
// "An" gives "An, Bình". The signed-in name is trimmed just for the emptiness test and is returned
// as it was given.
QString BanKitchenSend::waiterName(const QList<BanSessionItemModel> &lines, const std::optional<QString> &signedInName) {
    QStringList names;
    for (const BanSessionItemModel &l : lines) {
        const QString n = l.addedBy.value_or(QString()).trimmed();
        if (!n.isEmpty() && !names.contains(n)) names << n;
    }
    if (!names.isEmpty()) return names.join(QStringLiteral(", "));
    if (signedInName && !signedInName->trimmed().isEmpty()) return *signedInName;
    return QStringLiteral("Không rõ");
}

QCoro::Task<KitchenSendResult> BanKitchenSend::sendToKitchen(KitchenSendPlace place, QList<BanSessionItemModel> lines,
                                                             QHash<QString, QString> editedNotes) {
    const AwaitGuard guard(this);
    const QList<BanSessionItemModel> unsent = unsentOf(lines);
    {
        // Logged before the lock is tried, so a tap that ends up blocked still leaves its click
        // entry. Here the quantities are added first and cut to a whole number once.
        AppLogger::ActionFields f = fieldsOf(place);
        f.lines = int(unsent.size());
        Decimal qty;
        for (const BanSessionItemModel &l : unsent) qty = qty + l.quantity;
        f.extra = QJsonObject{{QStringLiteral("qty"), wholeOf(qty)}};
        AppLogger::action(QStringLiteral("send_kitchen_click"), QStringLiteral("Bấm Gửi bếp"), f);
    }
    // Handed to the lock for the case where it takes over from a holder that is too old. The age
    // is cut to whole seconds, so 45999 ms is logged as 45s.
    const auto onStale = [&place](std::chrono::milliseconds age) {
        AppLogger::ActionFields f = fieldsOf(place);
        f.result = QStringLiteral("kẹt ") + QString::number(age.count() / 1000) + QLatin1Char('s');
        f.level = QStringLiteral("WARNING");
        f.critical = true;
        AppLogger::action(QStringLiteral("send_kitchen_unlock"), QStringLiteral("Tự mở khóa gửi bếp bị kẹt"), f);
    };
    // On this path the lock belongs to the earlier send, so the return comes before the release at
    // the end. Releasing here would let a third tap start beside the send still running.
    if (!m_sendLock.tryAcquire(Clock::now(), onStale)) {
        AppLogger::ActionFields f = fieldsOf(place);
        f.level = QStringLiteral("WARNING");
        AppLogger::action(QStringLiteral("send_kitchen_blocked"), QStringLiteral("Gửi bếp bị bỏ qua: đang gửi lần trước"), f);
        KitchenSendResult blocked;
        blocked.status = KitchenSendResult::Status::Blocked;
        co_return blocked;
    }
    const QDateTime started = Clock::now();
    KitchenSendResult result;
    std::exception_ptr failure;
    try {
        QStringList flushed;
        // Returns the lines with their new notes filled in; `flushed` lives in this coroutine's
        // frame, which outlasts the awaited call. A note that can't be written throws, and the
        // kitchen call is then never made.
        QList<BanSessionItemModel> current = co_await flushNotes(lines, editedNotes, &flushed);
        result.flushedLineIds = flushed;
        guard.require();
        // The steps start running as soon as the task is created. The cap covers these steps; the
        // note writes above are finished before it begins to count.
        QCoro::Task<KitchenSendResult> steps = _sendToKitchenImpl(place, current);
        std::optional<KitchenSendResult> done = co_await withTimeout(std::move(steps), kSendCap);
        // An empty optional means the cap ran out. Throwing sends it down the same failure path as
        // any other error.
        if (!done) throw KitchenStepTimeout(QStringLiteral("toàn bộ việc gửi bếp"), kSendCap);
        // The steps know nothing of the notes and return an empty id list, so the ids are put
        // aside before the whole result is replaced.
        const QStringList keep = result.flushedLineIds;
        result = *done;
        result.flushedLineIds = keep;
        // NothingToSend passes here too and is logged as ok with 0 lines. The time includes the
        // note writes.
        AppLogger::ActionFields f = fieldsOf(place);
        f.lines = result.lines;
        f.result = QStringLiteral("ok ") + QString::number(started.msecsTo(Clock::now())) + QStringLiteral("ms");
        f.critical = true;
        AppLogger::action(QStringLiteral("send_kitchen"), QStringLiteral("Gửi bếp"), f);
    } catch (...) {
        failure = std::current_exception();
    }
    // Works with locals and parameters alone, because the failure may be that this object has
    // gone.
    if (failure) {
        const QString text = failureText(failure);
        AppLogger::ActionFields f = fieldsOf(place);
        f.lines = int(unsent.size());
        f.result = QStringLiteral("LỖI ") + text;
        f.level = QStringLiteral("ERROR");
        f.critical = true;
        AppLogger::action(QStringLiteral("send_kitchen"), QStringLiteral("Gửi bếp"), f);
        AppLogger::error(QStringLiteral("order"),
                         QStringLiteral("Gui bep that bai tai ") + place.zoneName + QStringLiteral(" - ") + place.tableName +
                             QStringLiteral(": ") + text,
                         text);
        // Notes written by a completed flush stay on the server even though the send failed, so
        // their ids survive the reset and the caller can still tell which edits are saved.
        const QStringList keep = result.flushedLineIds;
        result = KitchenSendResult{};
        result.status = KitchenSendResult::Status::Failed;
        result.flushedLineIds = keep;
        result.error = text;
    }
    // The outcome stands whether or not its sender is still there; a sender gone has no lock to free.
    if (guard) m_sendLock.release();
    co_return result;
}

QCoro::Task<QList<BanSessionItemModel>> BanKitchenSend::flushNotes(QList<BanSessionItemModel> lines,
                                                                   QHash<QString, QString> editedNotes,
                                                                   QStringList *flushed) {
    const AwaitGuard guard(this);
    QList<BanSessionItemModel> out;
    for (BanSessionItemModel line : lines) {
        // Checked on every pass, since the previous line's write may have outlasted this object
        // and client() reads a member.
        guard.require();
        if (line.kitchenStatus == kitchen_state::chuaGui && editedNotes.contains(line.id)) {
            const QString text = editedNotes.value(line.id).trimmed();
            // Both sides are trimmed, so an edit that adds just spaces costs no request. Clearing
            // "ít đá" to "" differs and is written as null, not as an empty string.
            if (text != line.note.value_or(QString()).trimmed()) {
                const std::optional<QString> note = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
                const QJsonObject values{{QStringLiteral("note"), orNull(note)}};
                PostgrestQuery update = client().from(kSessionItems);
                update.update(values).eq(QStringLiteral("id"), line.id);
                co_await update.execute();
                line.note = note;
                // Reached after the write has succeeded, so a listed id means its note is stored.
                flushed->append(line.id);
            }
        }
        out << line;
    }
    co_return out;
}

QCoro::Task<KitchenSendResult> BanKitchenSend::_sendToKitchenImpl(KitchenSendPlace place,
                                                                  QList<BanSessionItemModel> lines) {
    const AwaitGuard guard(this);
    KitchenSendResult result;
    // Filtered again because the caller passes all the session's lines, sent ones included. With
    // none left, the method returns before any request.
    const QList<BanSessionItemModel> unsent = unsentOf(lines);
    if (unsent.isEmpty()) {
        result.status = KitchenSendResult::Status::NothingToSend;
        co_return result;
    }
    QCoro::Task<StoreInfo> readInfo = m_storeInfo();
    const QString infoStep = QStringLiteral("lấy thông tin quán");
    const StoreInfo info = co_await kitchenStep<StoreInfo>(infoStep, std::move(readInfo), kStoreInfoLimit);
    guard.require();
    // The function needs the store id, so a missing or empty one stops the send before anything
    // reaches the server.
    if (!info.storeId || info.storeId->isEmpty()) throw AppException(QStringLiteral("storeId null — chưa đăng nhập ?"));
    const QString storeId = *info.storeId;
    const std::optional<QString> sender = m_name ? m_name() : std::nullopt;
    SupabaseClient &c = client();

    // `p_note` carries the signed-in name, or null when there is none; it is not a line's note.
    // The ids limit the round to the lines this device saw as unsent.
    const QJsonObject params{{QStringLiteral("p_session_id"), place.sessionId},
                             {QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_table_label"), place.tableName},
                             {QStringLiteral("p_zone_label"), place.zoneName},
                             {QStringLiteral("p_note"), orNull(sender)},
                             {QStringLiteral("p_item_ids"), idsOf(unsent)}};
    PostgrestQuery call = c.rpc(QStringLiteral("send_kitchen_ticket_v2"), params);
    // The query and the step waiting for it get the same limit of 8 seconds, well inside the
    // 40-second cap on all the steps.
    call.timeout(kFunctionLimit);
    QCoro::Task<PostgrestResponse> sent = call.execute();
    const QString sendStep = QStringLiteral("gọi hàm gửi bếp");
    const PostgrestResponse answer = co_await kitchenStep<PostgrestResponse>(sendStep, std::move(sent), kFunctionLimit);
    const QJsonObject reply = answer.data.toObject();
    // A sender gone meanwhile has no lines to read again; what the server did stands.
    if (answer.data.isObject() && reply.value(QStringLiteral("success")) == QJsonValue(true)) {
        if (guard) refresh(place.sessionId);
        const QJsonValue round = reply.value(QStringLiteral("round"));
        // A missing or non-numeric round leaves `round` empty, and the send still counts as Sent.
        if (round.isDouble()) result.round = int(round.toDouble());
        AppLogger::info(QStringLiteral("order"), QStringLiteral("Gui bep thanh cong qua RPC tai ") + place.zoneName +
                                                     QStringLiteral(" - ") + place.tableName + QStringLiteral(": ") +
                                                     lineList(unsent) + QStringLiteral(" (round: ") + compact(round) +
                                                     QLatin1Char(')'));
        result.status = KitchenSendResult::Status::Sent;
        result.path = KitchenSendResult::Path::Function;
        // This is the number of lines asked for, not a figure from the reply.
        result.lines = int(unsent.size());
        co_return result;
    }
    // A refusal is the server's word on this session (settled elsewhere, lines already sent):
    // writing the round directly would go around it.
    const QJsonValue code = reply.value(QStringLiteral("error_code"));
    // A refusal needs both a `success` key and a textual code. An object without them is treated
    // as an unknown answer at the end.
    if (answer.data.isObject() && reply.contains(QStringLiteral("success")) && code.isString()) {
        if (guard) refresh(place.sessionId);
        // The lines were already sent, for instance from another device, so this is an ordinary
        // outcome and not an error.
        if (code.toString() == QStringLiteral("NOTHING_TO_SEND")) {
            result.status = KitchenSendResult::Status::NothingToSend;
            result.path = KitchenSendResult::Path::Function;
            co_return result;
        }
        throw KitchenRefusal(code.toString(), reply.value(QStringLiteral("message")).toString());
    }
    // An answer that is no envelope may still have sent: the lines are read again, and the
    // round is left to the server, which alone writes kitchen tickets.
    if (guard) refresh(place.sessionId);
    throw AppException(QStringLiteral("send_kitchen_ticket_v2: ") + compact(answer.data));
}
