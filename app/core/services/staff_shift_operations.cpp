/*
 * Runs a member's shifts against the `staff_shifts` table: clocking in and out, late marks, the
 * shift list with names, and a manager's decisions. Clocking in reads the open shift first, closes
 * it when it began on an earlier day, makes sure of the staff row and then inserts; clocking out
 * updates and, when no row comes back, reads the shift again. Both settle a failed or empty write
 * by what the table then holds. Names are gathered from three tables in turn and end in a label
 * made from the id. Coroutines that use the client again after an await keep it in a local and
 * call the guard before that use.
 */
#include <QDebug>
#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"

namespace {

const QString kShifts = QStringLiteral("staff_shifts");

// Accepts both shapes an answer may have, a single object or a list whose first element is an
// object. Null, an empty list and plain values give nullopt, which callers read as "no row
// matched".
std::optional<QJsonObject> objectOf(const QJsonValue &data) {
    if (data.isObject()) return data.toObject();
    if (data.isArray() && !data.toArray().isEmpty() && data.toArray().first().isObject()) return data.toArray().first().toObject();
    return std::nullopt;
}

QString isoUtc(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Tries the text with milliseconds first, then without. The result is in local time because
// callers compare calendar days: at UTC+7, 18:30Z on the 1st is 01:30 on the 2nd and belongs to
// the 2nd. Missing or unreadable text gives nullopt.
std::optional<QDateTime> localTimeOf(const QJsonObject &row, const QString &key) {
    const QString text = row.value(key).toString();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toLocalTime();
}

// Blank text counts as absent, so a lookup can go on to its next source. The text comes back
// untrimmed; callers trim where they need it.
std::optional<QString> filledText(const QJsonValue &v) {
    if (!v.isString() || v.toString().trimmed().isEmpty()) return std::nullopt;
    return v.toString();
}

// A display name of an account row: its name, else "NV (<phone>)".
std::optional<QString> accountLabel(const QJsonObject &account) {
    if (const auto name = filledText(account.value(QStringLiteral("display_name")))) return name->trimmed();
    if (const auto phone = filledText(account.value(QStringLiteral("phone")))) return QStringLiteral("NV (") + *phone + QLatin1Char(')');
    return std::nullopt;
}

QJsonArray idsArray(const QStringList &ids) {
    QJsonArray out;
    for (const QString &id : ids) out.append(id);
    return out;
}

// Keeps the order of `ids`, and returns a copy, so the caller may add to `names` while walking the
// result.
QStringList stillMissing(const QStringList &ids, const QHash<QString, QString> &names) {
    QStringList out;
    for (const QString &id : ids)
        if (!names.contains(id)) out << id;
    return out;
}

}  // namespace

// An existing note is kept and the mark goes on a line of its own below it; an empty note becomes
// the mark alone, without a leading line break.
QString StaffService::forgottenNote(const QString &note) {
    const QString mark = QStringLiteral("[Hệ thống tự động kết ca do quên đóng]");
    return note.isEmpty() ? mark : note + QLatin1Char('\n') + mark;
}

// Uses the last four characters in upper case, so an id ending in "a1b2" shows "A1B2"; an id
// shorter than four is used whole.
QString StaffService::unnamedLabel(const QString &userId) {
    return QStringLiteral("Nhân viên (") + (userId.size() < 4 ? userId : userId.right(4)).toUpper() + QLatin1Char(')');
}

// Open means that `clock_out` is null. The client is used without a check, so callers make sure
// there is one; a failed request is thrown, never answered as "no open shift".
QCoro::Task<std::optional<QJsonObject>> StaffService::readOpenShift(QString userId, QString storeId) const {
    PostgrestQuery q = m_db->from(kShifts);
    q.select(QStringLiteral("id, clock_in, note"))
        .eq(QStringLiteral("user_id"), userId)
        .eq(QStringLiteral("store_id"), storeId)
        .is(QStringLiteral("clock_out"), QJsonValue())
        .maybeSingle();
    const PostgrestResponse r = co_await q.execute();
    co_return objectOf(r.data);
}

QCoro::Task<std::optional<StaffService::ClockInResult>> StaffService::clockIn(QString userId, QString storeId,
                                                                               std::optional<QString> driveFileId,
                                                                               std::optional<double> latitude,
                                                                               std::optional<double> longitude, QString photoUrl,
                                                                               QString displayName) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db) co_return std::nullopt;
    setStoreHeader(storeId);
    const std::optional<QJsonObject> open = co_await readOpenShift(userId, storeId);
    // At most one path leads on from an open shift: one of today ends the call here, with this
    // call's photo and position unused, and one of another day is closed before the new insert.
    if (open) {
        const QString openId = open->value(QStringLiteral("id")).toString();
        const std::optional<QDateTime> since = localTimeOf(*open, QStringLiteral("clock_in"));
        // Without a start time neither the day nor the closing time can be worked out, so the call
        // fails before anything is written.
        if (!since) throw StateError(QStringLiteral("Ca đang mở không có giờ vào ca."));
        const QDateTime now = Clock::nowLocal();
        if (since->date() == now.date()) co_return ClockInResult{openId, false};
        // A forgotten shift is credited with eight hours at most and never ends in the future.
        // Begun at 08:00 yesterday, it closes at 16:00 yesterday; begun at 22:00 and found at
        // 05:00, the cap of 06:00 is still ahead, so it closes at 05:00.
        const QDateTime cap = since->addSecs(8 * 3600);
        const QJsonObject close{{QStringLiteral("clock_out"), isoUtc(cap < now ? cap : now)},
                                {QStringLiteral("note"), forgottenNote(open->value(QStringLiteral("note")).toString())},
                                {QStringLiteral("is_forgot_clockout"), true}};
        guard.require();
        PostgrestQuery q = db->from(kShifts);
        // The null filter on `clock_out` is repeated here so that a clock-out written since the
        // read is not overwritten. An error leaves the coroutine at this point, and no new shift
        // is inserted.
        q.update(close).eq(QStringLiteral("id"), openId).is(QStringLiteral("clock_out"), QJsonValue());
        co_await q.execute();
    }

    guard.require();
    // A service of this coroutine's own frame: the awaited member calls below run on it, so their
    // `this` stays valid even when the caller's service is gone.
    const StaffService service(db);
    co_await service.ensureStaffRecord(userId, storeId, displayName);

    // The id is made here rather than left to the back end, so that after a failed insert this
    // call can recognise its own row.
    const QString newId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // No `clock_in` is sent with the row.
    QJsonObject row{{QStringLiteral("id"), newId},
                    {QStringLiteral("user_id"), userId},
                    {QStringLiteral("store_id"), storeId},
                    {QStringLiteral("source"), QStringLiteral("manual")},
                    {QStringLiteral("photo_url"), photoUrl}};
    // Position and Drive file are left out of the row when absent, not sent as null.
    if (latitude) row.insert(QStringLiteral("latitude"), *latitude);
    if (longitude) row.insert(QStringLiteral("longitude"), *longitude);
    if (driveFileId) row.insert(QStringLiteral("drive_file_id"), *driveFileId);

    // The error is kept and handled after the block, because C++ does not allow co_await inside a
    // catch handler and the recovery has to read again.
    std::exception_ptr failure;
    try {
        guard.require();
        PostgrestQuery q = db->from(kShifts);
        q.insert(row);
        co_await q.execute();
    } catch (...) {
        failure = std::current_exception();
    }
    ClockInResult result{newId, true};
    if (failure) {
        // The insert may have landed with its answer lost, or another device may have opened the
        // member's shift a moment earlier: the open shift tells which.
        std::optional<QJsonObject> again;
        // A failure of this second read is dropped: `again` stays empty and the caller gets the
        // insert's own error, which tells more about what went wrong.
        try {
            guard.require();
            again = co_await service.readOpenShift(userId, storeId);
        } catch (...) {
        }
        const QString againId = again ? again->value(QStringLiteral("id")).toString() : QString();
        const auto againSince = again ? localTimeOf(*again, QStringLiteral("clock_in")) : std::nullopt;
        // Three outcomes: the open shift has this call's id, so the insert did land and counts as
        // opened here; it has another id but began today, so it is answered as already open; or
        // neither holds, and the saved error goes to the caller. An open shift of an earlier day
        // falls in the last case.
        if (againId == newId) {
            result = ClockInResult{newId, true};
        } else if (again && againSince && againSince->date() == Clock::nowLocal().date()) {
            result = ClockInResult{againId, false};
        } else {
            std::rethrow_exception(failure);
        }
    }
    AppLogger::info(QStringLiteral("auth"), QStringLiteral("Nhan vien bat dau vao ca (Clock-In) thanh cong."));
    co_return result;
}

// The staff row is looked up in this store only. The server writes it, with the account's name and
// the membership's role: a member's name is never the device's to set, and a manager's role is
// never reset by a clock-in.
QCoro::Task<> StaffService::ensureStaffRecord(QString userId, QString storeId, QString displayName) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    // Errors end here in the log, so a clock-in goes on to its insert even when the staff row
    // could not be read or made.
    try {
        PostgrestQuery staff = db->from(QStringLiteral("staff_members"));
        staff.select(QStringLiteral("id, name")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("id"), userId).maybeSingle();
        const PostgrestResponse existing = co_await staff.execute();
        if (const auto row = objectOf(existing.data)) {
            const QString name = row->value(QStringLiteral("name")).toString().trimmed();
            // The bare word "Nhân viên" is treated like a blank name, so such a row goes to the
            // server for a real one.
            if (!name.isEmpty() && name != QStringLiteral("Nhân viên")) co_return;
        }
        guard.require();
        co_await ensureOwnStaffRow(db, storeId, displayName);
    } catch (...) {
        qDebug().noquote() << "[StaffService.clockIn] staff record: " + errorText(std::current_exception());
    }
}

// A blank fallback is sent as null instead of as an empty name. Only a boolean true in `success`
// passes: an answer that is no object, or lacks the field, is turned into an exception as well,
// with the default text when `message` is not a string.
QCoro::Task<> StaffService::ensureOwnStaffRow(SupabaseClient *db, QString storeId, QString fallbackName) {
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_display_name"),
                              fallbackName.trimmed().isEmpty() ? QJsonValue() : QJsonValue(fallbackName)}};
    const PostgrestQuery call = db->rpc(QStringLiteral("ensure_my_staff_record_v1"), params);
    const PostgrestResponse response = co_await call.execute();
    const QJsonObject answer = response.data.toObject();
    if (answer.value(QStringLiteral("success")) != QJsonValue(true))
        throw AppException(answer.value(QStringLiteral("message")).toString(QStringLiteral("Không ghi được hồ sơ nhân viên.")));
}

QCoro::Task<std::optional<ShiftRecord>> StaffService::clockOut(QString shiftId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db) co_return std::nullopt;
    // As in clockIn, the error is held back until the shift has been read again, since the update
    // may have taken effect although its answer never came.
    std::exception_ptr failure;
    std::optional<QJsonObject> closed;
    try {
        const QJsonObject values{{QStringLiteral("clock_out"), isoUtc(Clock::now())}};
        PostgrestQuery q = db->from(kShifts);
        // Matches only a shift that is still open, and the select asks for the changed row back. A
        // shift closed earlier therefore matches nothing and leaves `closed` empty without an
        // error.
        q.update(values).eq(QStringLiteral("id"), shiftId).is(QStringLiteral("clock_out"), QJsonValue()).select(QStringLiteral("*"));
        const PostgrestResponse r = co_await q.execute();
        closed = objectOf(r.data);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!closed) {
        // Nothing came back: the close was lost on the way back, or the shift was closed already.
        guard.require();
        // Reads by id alone, so a closed shift is found too. An error of this read goes straight
        // to the caller in place of the saved one.
        PostgrestQuery q = db->from(kShifts);
        q.select(QStringLiteral("*")).eq(QStringLiteral("id"), shiftId).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        closed = objectOf(r.data);
        // A row with a `clock_out` is accepted, whoever closed it. If the shift is gone or still
        // open, the update's error is preferred, and the general message serves only when the
        // update itself raised none.
        if (!closed || closed->value(QStringLiteral("clock_out")).isNull()) {
            if (failure) std::rethrow_exception(failure);
            throw StateError(QStringLiteral("Không tìm thấy ca làm đang mở để ra ca."));
        }
    }
    // The record is built with an empty name, as no names are looked up here.
    const std::optional<ShiftRecord> record = ShiftRecord::fromRow(*closed, QString());
    if (!record) throw StateError(QStringLiteral("Ca làm trả về không đọc được."));
    AppLogger::info(QStringLiteral("auth"), QStringLiteral("Nhan vien ket thuc ca lam (Clock-Out) thanh cong."));
    co_return record;
}

// The answer comes from the returned id: a shift that is closed or unknown matches no row and
// gives false. Request errors are not caught and reach the caller. Without an assignment, null is
// written over whatever `assignment_id` held.
QCoro::Task<bool> StaffService::markLate(QString shiftId, int lateMinutes, std::optional<QString> assignmentId) const {
    if (!m_db) co_return false;
    const QJsonObject values{{QStringLiteral("is_late"), true},
                             {QStringLiteral("late_minutes"), lateMinutes},
                             {QStringLiteral("assignment_id"), assignmentId ? QJsonValue(*assignmentId) : QJsonValue()}};
    PostgrestQuery q = m_db->from(kShifts);
    q.update(values).eq(QStringLiteral("id"), shiftId).is(QStringLiteral("clock_out"), QJsonValue()).select(QStringLiteral("id"));
    const PostgrestResponse r = co_await q.execute();
    co_return objectOf(r.data).has_value();
}

QCoro::Task<QList<ShiftRecord>> StaffService::getShifts(int limit, QString storeId, std::optional<QString> userId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db) co_return {};
    try {
        PostgrestQuery q = db->from(attendance::kShiftRoster);
        q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), storeId);
        if (userId) q.eq(QStringLiteral("user_id"), *userId);
        q.order(QStringLiteral("clock_in"), false).limit(limit);
        const PostgrestResponse r = co_await q.execute();
        const QJsonArray rows = r.data.toArray();
        if (rows.isEmpty()) co_return {};
        QStringList ids;
        // Gathers each user once, in row order, so that the names take one lookup for the whole
        // list instead of one per shift.
        for (const QJsonValue &v : rows) {
            const QString id = v.toObject().value(QStringLiteral("user_id")).toString();
            if (!id.isEmpty() && !ids.contains(id)) ids << id;
        }
        guard.require();
        const StaffService service(db);
        const QHash<QString, QString> names = co_await service.resolveStaffNames(storeId, ids);
        QList<ShiftRecord> out;
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            const QString user = row.value(QStringLiteral("user_id")).toString();
            // resolveStaffNames gives every id it was passed an entry, so the default here is left
            // for a row without a `user_id`.
            const std::optional<ShiftRecord> s = ShiftRecord::fromRow(row, names.value(user, QStringLiteral("Nhân viên")));
            // One unreadable row fails the whole list: the throw lands in the catch below and the
            // caller gets an empty list, not one with a shift silently left out.
            if (!s) throw StateError(QStringLiteral("staff_shifts row without id, user_id or clock_in"));
            out << *s;
        }
        co_return out;
    } catch (...) {
        qDebug().noquote() << "[StaffService.getShifts] ERROR: " + errorText(std::current_exception());
        co_return {};
    }
}

// Each source is asked only for the ids the earlier ones left unnamed: the store's staff rows,
// then the accounts of its members, then accounts by id. A failing source is logged and the next
// still runs. With ids A, B and C, where staff rows name A and member accounts name B, the last
// query asks for C alone.
QCoro::Task<QHash<QString, QString>> StaffService::resolveStaffNames(QString storeId, QStringList userIds) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    QHash<QString, QString> names;
    if (userIds.isEmpty() || !db) co_return names;
    try {
        PostgrestQuery q = db->from(QStringLiteral("staff_members"));
        q.select(QStringLiteral("id, name")).eq(QStringLiteral("store_id"), storeId).in(QStringLiteral("id"), idsArray(userIds));
        const PostgrestResponse r = co_await q.execute();
        for (const QJsonValue &v : r.data.toArray()) {
            const QJsonObject row = v.toObject();
            const auto name = filledText(row.value(QStringLiteral("name")));
            const QString id = row.value(QStringLiteral("id")).toString();
            // A blank staff name is not stored, which leaves the id missing and sends it on to the
            // account lookups.
            if (name && !id.isEmpty()) names.insert(id, name->trimmed());
        }
    } catch (...) {
        qDebug().noquote() << "[StaffService._resolveStaffNames] staff_members err: " + errorText(std::current_exception());
    }
    QStringList missing = stillMissing(userIds, names);
    if (!missing.isEmpty()) {
        try {
            guard.require();
            PostgrestQuery q = db->from(QStringLiteral("store_members"));
            q.select(QStringLiteral("user_id, user_accounts(id, display_name, phone)"))
                .eq(QStringLiteral("store_id"), storeId)
                .in(QStringLiteral("user_id"), idsArray(missing));
            const PostgrestResponse r = co_await q.execute();
            for (const QJsonValue &v : r.data.toArray()) {
                const QJsonObject row = v.toObject();
                const QString id = row.value(QStringLiteral("user_id")).toString();
                // The embedded account may arrive as an object or as a list, so objectOf reads it;
                // without one the row is skipped and the id stays missing.
                const QJsonObject account = objectOf(row.value(QStringLiteral("user_accounts"))).value_or(QJsonObject());
                if (id.isEmpty() || account.isEmpty()) continue;
                if (const auto label = accountLabel(account)) names.insert(id, *label);
            }
        } catch (...) {
            qDebug().noquote() << "[StaffService._resolveStaffNames] store_members err: " + errorText(std::current_exception());
        }
    }
    missing = stillMissing(userIds, names);
    if (!missing.isEmpty()) {
        try {
            guard.require();
            PostgrestQuery q = db->from(QStringLiteral("user_accounts"));
            // This query has no store filter, so it can also name someone who has shifts here but
            // no membership row.
            q.select(QStringLiteral("id, display_name, phone")).in(QStringLiteral("id"), idsArray(missing));
            const PostgrestResponse r = co_await q.execute();
            for (const QJsonValue &v : r.data.toArray()) {
                const QJsonObject row = v.toObject();
                const QString id = row.value(QStringLiteral("id")).toString();
                if (id.isEmpty()) continue;
                if (const auto label = accountLabel(row)) names.insert(id, *label);
            }
        } catch (...) {
            qDebug().noquote() << "[StaffService._resolveStaffNames] user_accounts err: " + errorText(std::current_exception());
        }
    }
    // Whatever is still unnamed gets its label, so with a client the result holds an entry for
    // every id asked for.
    for (const QString &id : stillMissing(userIds, names)) names.insert(id, unnamedLabel(id));
    co_return names;
}

// The server writes the decision and its audit row in one step, the approver stamped from the
// token; a payroll approver decides on shifts whose rows the approver cannot read.
QCoro::Task<> StaffService::decideShift(QString decision, QString approverName, QString reason, QString shiftId, QString staffName,
                                        QString storeId) const {
    // Without a client the decision returns quietly and raises no error.
    if (!m_db) co_return;
    setStoreHeader(storeId);
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_shift_id"), shiftId},
                             {QStringLiteral("p_decision"), decision},
                             {QStringLiteral("p_reason"), reason},
                             {QStringLiteral("p_approver_name"), approverName},
                             {QStringLiteral("p_staff_name"), staffName}};
    // The tag only names the calling operation in the log line; both decisions take the same
    // server call.
    const QString tag = decision == QLatin1String("ot") ? QStringLiteral("approveOt") : QStringLiteral("overrideShift");
    try {
        const PostgrestQuery call = m_db->rpc(QStringLiteral("decide_shift_v1"), params);
        const PostgrestResponse r = co_await call.execute();
        const QJsonObject answer = r.data.toObject();
        // A refusal arrives as an ordinary answer, so it is turned into an exception here. Callers
        // then see a refusal and a failed request in the same way, and an empty message is
        // replaced by a general one.
        if (answer.value(QStringLiteral("success")) != QJsonValue(true)) {
            const QString message = answer.value(QStringLiteral("message")).toString();
            throw AppException(message.isEmpty() ? QStringLiteral("Không thể điều chỉnh ca làm.") : message);
        }
    } catch (...) {
        qDebug().noquote() << "[StaffService." + tag + "] Error: " + errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<> StaffService::overrideShift(QString approverName, QString reason, QString shiftId, QString staffName,
                                          QString storeId) const {
    // Named: GCC 12 destroys the decision's temporary text of a co_await expression twice.
    QCoro::Task<> decided = decideShift(QStringLiteral("override"), approverName, reason, shiftId, staffName, storeId);
    co_await std::move(decided);
}

QCoro::Task<> StaffService::approveOt(QString approverName, QString reason, QString shiftId, QString staffName,
                                      QString storeId) const {
    QCoro::Task<> decided = decideShift(QStringLiteral("ot"), approverName, reason, shiftId, staffName, storeId);  // named, as above
    co_await std::move(decided);
}

// True says that the request went through without an error; the deleted row is not asked for, so
// the answer does not tell whether one matched.
QCoro::Task<bool> StaffService::deleteShift(QString shiftId) const {
    if (!m_db) co_return false;
    try {
        PostgrestQuery q = m_db->from(kShifts);
        q.remove().eq(QStringLiteral("id"), shiftId);
        co_await q.execute();
        co_return true;
    } catch (...) {
        qDebug().noquote() << "[StaffService] deleteShift error: " + errorText(std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> StaffService::reassignShift(QString shiftId, QString newUserId) const {
    if (!m_db) co_return false;
    try {
        const QJsonObject values{{QStringLiteral("user_id"), newUserId}};
        PostgrestQuery q = m_db->from(kShifts);
        // Asking for the id back is what tells a change from an update that matched no shift: an
        // empty answer gives false.
        q.update(values).eq(QStringLiteral("id"), shiftId).select(QStringLiteral("id"));
        const PostgrestResponse r = co_await q.execute();
        co_return objectOf(r.data).has_value();
    } catch (...) {
        qDebug().noquote() << "[StaffService] reassignShift error: " + errorText(std::current_exception());
        co_return false;
    }
}
