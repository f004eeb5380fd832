/*
 * Reads and administers a store's staff on the server. getStaffList first asks a server function
 * for the directory and, when that fails or yields no members, has readDirectoryFallback assemble
 * the list from separate table reads. updateRole and removeStaff call server functions that answer
 * with a success flag; a role change is then logged, and both changes are broadcast. Coroutines
 * that use the client again after an await copy its pointer into their frame and ask an AwaitGuard
 * first.
 */
#include "core/services/staff_service.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <initializer_list>

#include "core/models/shift_record.h"
#include "core/models/staff_role_rules.h"
#include "core/services/missing_server_function.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_sync_broadcasts.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"

namespace {

const QString kNoDatabase = QStringLiteral("Không thể kết nối cơ sở dữ liệu server.");
// Upper limit on the ids put into one user_accounts request by the directory fallback.
constexpr int kAccountBatch = 80;

QJsonArray rowsOf(const QJsonValue &data) { return data.isArray() ? data.toArray() : QJsonArray(); }

// Lets ids and phones arrive as text or as numbers: 42 becomes "42", and a fraction is cut off.
// Null, missing and other types give none, while an empty string counts as present.
std::optional<QString> textOf(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    return std::nullopt;
}

// The first candidate that holds something other than blanks.
QString firstFilled(std::initializer_list<std::optional<QString>> candidates) {
    for (const std::optional<QString> &c : candidates) {
        // Trimming serves only the test; the value is returned as stored, with its outer blanks.
        if (c && !c->trimmed().isEmpty()) return *c;
    }
    return {};
}

// The embedded account of a membership row: a map, or the first element of a list.
std::optional<QJsonObject> embeddedAccount(const QJsonObject &row) {
    const QJsonValue v = row.value(QStringLiteral("user_accounts"));
    if (v.isObject()) return v.toObject();
    if (v.isArray() && !v.toArray().isEmpty() && v.toArray().first().isObject()) return v.toArray().first().toObject();
    return std::nullopt;
}


// (Built outside the coroutines: GCC 12 cannot keep an initializer list across a suspension.)
QJsonObject roleParams(const QString &storeId, const QString &staffId, const QString &role) {
    return QJsonObject{{QStringLiteral("p_store_id"), storeId},
                       {QStringLiteral("p_staff_id"), staffId},
                       {QStringLiteral("p_new_role"), role}};
}
QJsonObject revokeParams(const QString &storeId, const QString &staffId) {
    return QJsonObject{{QStringLiteral("p_store_id"), storeId}, {QStringLiteral("p_staff_id"), staffId}};
}
QJsonObject roleChangeDetail(const QString &oldRole, const QString &newRole) {
    return QJsonObject{{QStringLiteral("old"), oldRole}, {QStringLiteral("new"), newRole}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Roles

QString StaffService::canonicalRole(const QString &role) { return staff_role_rules::canonicalRole(role); }

bool StaffService::isUnassignedRole(const QString &role) { return staff_role_rules::isUnassignedRole(role); }

// Failures are swallowed, so a header that cannot be set does not stop the read that follows.
void StaffService::setStoreHeader(const QString &storeId) const {
    try {
        if (m_db) m_db->setRestHeader(QStringLiteral("x-store-id"), storeId);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Directory

QCoro::Task<QList<StaffMember>> StaffService::getStaffList(QString storeId) const {
    // The service may be its caller's temporary: the frame keeps the client it names.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(db);
    if (!db) co_return QList<StaffMember>();
    // Reads m_db through this, so it has to run before the first co_await, after which a temporary
    // service may be gone.
    setStoreHeader(storeId);
    try {
        const QJsonObject params{{QStringLiteral("p_store_id"), storeId}};
        const PostgrestQuery call = db->rpc(QStringLiteral("get_store_staff_directory_v4"), params);
        const PostgrestResponse response = co_await call.execute();
        if (response.data.isArray()) {
            QList<StaffMember> members;
            for (const QJsonValue &row : response.data.toArray()) {
                if (!row.isObject()) continue;
                if (std::optional<StaffMember> m = StaffMember::fromDirectoryRow(row.toObject())) members << *m;
            }
            // An empty or unusable answer is not taken as final: control drops out of the try and
            // the tables are read instead.
            if (!members.isEmpty()) co_return members;
        }
    } catch (...) {
        qDebug().noquote() << "[StaffService] directory function failed, reading the tables:"
                           << errorText(std::current_exception());
    }
    // The client may have gone while the call was pending, so the guard is asked before the
    // fallback uses it.
    if (!guard) co_return QList<StaffMember>();
    try {
        const StaffService fallback(db);
        co_return co_await fallback.readDirectoryFallback(storeId);
    } catch (...) {
        qDebug().noquote() << "[StaffService] getStaffList error:" << errorText(std::current_exception());
    }
    co_return QList<StaffMember>();
}

// Needs a non-null client, which getStaffList checks beforehand. Membership rows decide who is
// listed; the later reads only add names, phones, rates and clock state, so losing one of them
// thins the entries but does not remove anyone.
QCoro::Task<QList<StaffMember>> StaffService::readDirectoryFallback(QString storeId) const {
    // As above: the frame keeps the client, and each read asks for it again.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(db);
    QJsonArray memberRows;
    // Becomes false when the read with the joined account fails, which leads to a second try
    // without the join. An empty but successful answer does not trigger that retry.
    bool embedded = true;
    try {
        PostgrestQuery query = db->from(QStringLiteral("store_members"));
        query.select(QStringLiteral("id, role, is_owner, user_id, shift_config_id, user_accounts(id, phone, display_name)"))
            .eq(QStringLiteral("store_id"), storeId);
        const PostgrestResponse response = co_await query.execute();
        memberRows = rowsOf(response.data);
    } catch (...) {
        embedded = false;
    }
    if (!embedded) {
        try {
            guard.require();
            PostgrestQuery query = db->from(QStringLiteral("store_members"));
            query.select(QStringLiteral("id, role, is_owner, user_id, shift_config_id")).eq(QStringLiteral("store_id"), storeId);
            const PostgrestResponse response = co_await query.execute();
            memberRows = rowsOf(response.data);
        } catch (...) {
            qDebug().noquote() << "[StaffService] store_members unreadable:" << errorText(std::current_exception());
            co_return QList<StaffMember>();
        }
    }

    // Keyed by the row's own id, because staffRowOf looks rows up by user id or by membership id.
    QHash<QString, QJsonObject> staffRows;
    try {
        guard.require();
        PostgrestQuery query = db->from(QStringLiteral("staff_members"));
        query.select(QStringLiteral("id, name, phone, role, hourly_rate, is_active"))
            .eq(QStringLiteral("store_id"), storeId)
            .neq(QStringLiteral("is_active"), false);
        const PostgrestResponse response = co_await query.execute();
        for (const QJsonValue &v : rowsOf(response.data)) {
            const QJsonObject row = v.toObject();
            if (const auto id = textOf(row, QStringLiteral("id"))) staffRows.insert(*id, row);
        }
    } catch (...) {
        staffRows.clear();
    }

    // Prefers the user_id column and falls back to the id of the joined account. An empty result
    // means the row cannot be tied to a user, and both loops below skip it.
    auto userIdOf = [](const QJsonObject &row) -> QString {
        QString id = textOf(row, QStringLiteral("user_id")).value_or(QString());
        if (id.isEmpty()) {
            if (const auto account = embeddedAccount(row)) id = textOf(*account, QStringLiteral("id")).value_or(QString());
        }
        return id;
    };
    // Tries the user id first and then the membership row's id, since a staff row may be filed
    // under either one.
    auto staffRowOf = [&staffRows](const QString &userId, const QJsonObject &memberRow) -> std::optional<QJsonObject> {
        if (auto it = staffRows.constFind(userId); it != staffRows.constEnd()) return *it;
        const QString rowId = textOf(memberRow, QStringLiteral("id")).value_or(QString());
        if (auto it = staffRows.constFind(rowId); !rowId.isEmpty() && it != staffRows.constEnd()) return *it;
        return std::nullopt;
    };

    // Gathers the users whose accounts must be fetched separately: those with no staff row and no
    // joined account carrying a non-blank display name. Each id is listed once, even if the user
    // has several membership rows.
    QStringList unnamed;
    for (const QJsonValue &v : memberRows) {
        const QJsonObject row = v.toObject();
        const QString userId = userIdOf(row);
        if (userId.isEmpty() || staffRowOf(userId, row)) continue;
        const std::optional<QJsonObject> account = embeddedAccount(row);
        const bool named = embedded && account &&
                           !textOf(*account, QStringLiteral("display_name")).value_or(QString()).trimmed().isEmpty();
        if (!named && !unnamed.contains(userId)) unnamed << userId;
    }
    QHash<QString, QJsonObject> accounts;
    // With 170 ids and a batch of 80, start takes 0, 80 and 160, and mid() cuts the last batch to
    // 10.
    for (qsizetype start = 0; start < unnamed.size(); start += kAccountBatch) {
        try {
            const QJsonArray ids = QJsonArray::fromStringList(unnamed.mid(start, kAccountBatch));
            guard.require();
            PostgrestQuery query = db->from(QStringLiteral("user_accounts"));
            query.select(QStringLiteral("id, phone, display_name")).in(QStringLiteral("id"), ids);
            const PostgrestResponse response = co_await query.execute();
            for (const QJsonValue &a : rowsOf(response.data)) {
                const QJsonObject account = a.toObject();
                if (const auto id = textOf(account, QStringLiteral("id"))) accounts.insert(*id, account);
            }
        } catch (...) {
            // The catch sits inside the loop, so a failed batch costs only its own accounts and
            // the next one is still tried.
            qDebug().noquote() << "[StaffService] account batch lost:" << errorText(std::current_exception());
        }
    }

    QSet<QString> clockedIn;
    try {
        guard.require();
        PostgrestQuery query = db->from(attendance::kShiftRoster);
        // An open shift is one whose clock_out is null; the default QJsonValue() is JSON null.
        query.select(QStringLiteral("user_id")).eq(QStringLiteral("store_id"), storeId).is(QStringLiteral("clock_out"), QJsonValue());
        const PostgrestResponse response = co_await query.execute();
        for (const QJsonValue &s : rowsOf(response.data)) {
            if (const auto id = textOf(s.toObject(), QStringLiteral("user_id"))) clockedIn.insert(*id);
        }
    } catch (...) {
        // If the roster cannot be read, everyone is shown as not clocked in.
        clockedIn.clear();
    }

    QList<StaffMember> members;
    for (const QJsonValue &v : memberRows) {
        const QJsonObject row = v.toObject();
        const QString userId = userIdOf(row);
        if (userId.isEmpty()) continue;
        const std::optional<QJsonObject> staff = staffRowOf(userId, row);
        const std::optional<QJsonObject> account = embeddedAccount(row);
        const std::optional<QJsonObject> fetched =
            accounts.contains(userId) ? std::optional<QJsonObject>(accounts.value(userId)) : std::nullopt;
        auto field = [](const std::optional<QJsonObject> &o, const char *key) {
            return o ? textOf(*o, QLatin1String(key)) : std::nullopt;
        };
        StaffMember m;
        m.id = userId;
        // The order is the precedence: the staff row, the joined account, then the separately
        // fetched account. A blank phone in one source does not hide a filled one in the next.
        m.phone = firstFilled({field(staff, "phone"), field(account, "phone"), field(fetched, "phone")});
        // A missing role leaves the default of StaffMember in place.
        if (const auto role = textOf(row, QStringLiteral("role"))) m.role = *role;
        // Phone and role are passed in here, so they must be set before the name.
        m.name = StaffMember::displayName(
            {field(staff, "name"), field(account, "display_name"), field(fetched, "display_name")}, m.phone, m.role);
        m.isOwner = StaffMember::ownerOf(row.value(QStringLiteral("is_owner")).toBool(false), m.role);
        const QJsonValue rate = staff ? staff->value(QStringLiteral("hourly_rate")) : QJsonValue();
        // Only a JSON number is taken; a missing staff row, null or text leaves the default rate.
        if (rate.isDouble()) m.hourlyRate = std::llround(rate.toDouble());
        m.isClockedIn = clockedIn.contains(userId);
        m.shiftConfigId = textOf(row, QStringLiteral("shift_config_id"));
        members << m;
    }
    co_return members;
}

// ---------------------------------------------------------------------------------------------
// The owner's staff administration

QCoro::Task<> StaffService::updateRole(QString changedByUserId, QString newRole, QString oldRole, QString storeId,
                                       QString staffId) const {
    // The service may be its caller's temporary: the frame keeps the client it names.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(db);
    // Only the comparison uses the normalized form; the server is sent newRole as given.
    const QString requested = newRole.toLower().trimmed();
    // Ownership is not handed out here. The call ends without an error, and before the client
    // check, so the caller gets no sign that nothing was changed.
    if (staff_role_rules::equalsAny(requested, {u"owner", u"chủ quán", u"chu quan"})) co_return;
    if (!db) throw AppException(kNoDatabase);
    try {
        const QJsonObject params = roleParams(storeId, staffId, newRole);
        const PostgrestQuery call = db->rpc(QStringLiteral("admin_update_staff_role_v4"), params);
        const PostgrestResponse response = co_await call.execute();
        if (!response.data.isObject())
            throw AppException(QStringLiteral("Dịch vụ quản trị nhân viên trả về kết quả không hợp lệ."));
        const QJsonObject answer = response.data.toObject();
        // Only JSON true counts. A missing flag, 1 or "true" is a refusal, reported with the
        // server's message or, if that is empty, a general one.
        if (answer.value(QStringLiteral("success")) != QJsonValue(true)) {
            const QString message = textOf(answer, QStringLiteral("message")).value_or(QString());
            throw AppException(message.isEmpty() ? QStringLiteral("Không thể cập nhật vai trò nhân viên.") : message);
        }
    } catch (...) {
        qDebug().noquote() << "[StaffService] updateRole error:" << errorText(std::current_exception());
        throw;
    }
    // The role is already changed on the server at this point. Without a client the log entry and
    // broadcast are skipped, and the call still counts as successful.
    if (!guard) co_return;
    const QJsonObject detail = roleChangeDetail(oldRole, newRole);
    // A named local in this frame, so the service that logPermChange runs on lives until its
    // co_await is done.
    const StaffService audit(db);
    const QString action = QStringLiteral("role_change");
    // logPermChange catches its own failures, so a lost log entry cannot make the finished role
    // change look failed.
    co_await audit.logPermChange(action, changedByUserId, detail, storeId, staffId);
    if (guard) StaffSyncBroadcasts::broadcastRoleChanged(db, newRole, storeId, staffId);  // runs on
}

QCoro::Task<> StaffService::removeStaff(QString storeId, QString staffId) const {
    // The service may be its caller's temporary: the frame keeps the client it names.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(db);
    if (!db) throw AppException(kNoDatabase);
    PostgrestResponse response;
    // Carries the error out of the catch block. Past the check below, response is known to hold a
    // real answer and not its default value.
    std::exception_ptr failure;
    try {
        const QJsonObject params = revokeParams(storeId, staffId);
        const PostgrestQuery call = db->rpc(QStringLiteral("admin_revoke_staff_membership_v4"), params);
        response = co_await call.execute();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qDebug().noquote() << "[StaffService] removeStaff error:" << errorText(failure);
        // A server without the function gets its own message; other errors are rethrown with their
        // original type.
        if (isMissingServerFunction(failure)) throw AppException(QStringLiteral("Server chưa cài migration thu hồi nhân viên."));
        std::rethrow_exception(failure);
    }
    if (!response.data.isObject())
        throw AppException(QStringLiteral("Thu hồi quyền nhân viên từ server trả về kết quả không hợp lệ."));
    const QJsonObject answer = response.data.toObject();
    // As in updateRole, only JSON true is success. The refusal below throws, so a normal return
    // means the member was removed.
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) {
        // Removed on the server either way; the others hear of it only while the client is there.
        if (guard) StaffSyncBroadcasts::broadcastStaffRemoved(db, storeId, staffId);  // runs on
        co_return;
    }
    const QString message = textOf(answer, QStringLiteral("message")).value_or(QString());
    throw AppException(message.isEmpty() ? QStringLiteral("Thu hồi quyền nhân viên thất bại.") : message);
}

QCoro::Task<> StaffService::updateProfile(QString jobDesc, std::optional<QString> startDate, QString storeId,
                                          QString userId, qint64 baseSalary, qint64 hourlyRate) const {
    // Without a client nothing is saved and no error is raised, unlike in updateRole and
    // removeStaff. A failed request does reach the caller, as nothing here catches it.
    if (!m_db) co_return;
    QJsonObject row{{QStringLiteral("user_id"), userId},
                    {QStringLiteral("store_id"), storeId},
                    {QStringLiteral("hourly_rate"), hourlyRate},
                    {QStringLiteral("base_salary"), baseSalary},
                    {QStringLiteral("job_desc"), jobDesc}};
    // With no date given, the column is left out of the request instead of being sent as null.
    if (startDate) row.insert(QStringLiteral("start_date"), *startDate);
    PostgrestQuery query = m_db->from(QStringLiteral("staff_profiles"));
    // The pair of user and store identifies the profile, so saving again updates that row and does
    // not add a second one.
    query.upsert(row, QStringLiteral("user_id,store_id"));
    co_await query.execute();
}

// Writes the change to the server table and then to the app log, each in its own try, so that a
// failure in one neither blocks the other nor reaches the caller.
QCoro::Task<> StaffService::logPermChange(QString action, QString byUser, QJsonObject detail, QString storeId,
                                          std::optional<QString> targetUser) const {
    try {
        if (m_db) {
            // The detail goes into its column as compact JSON text, for example
            // {"new":"cashier","old":"waiter"}.
            const QString detailText = QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact));
            const QJsonObject row{{QStringLiteral("store_id"), storeId},
                                  {QStringLiteral("by_user"), byUser},
                                  {QStringLiteral("target_user"), targetUser ? QJsonValue(*targetUser) : QJsonValue()},
                                  {QStringLiteral("action"), action},
                                  {QStringLiteral("detail"), detailText}};
            PostgrestQuery query = m_db->from(QStringLiteral("staff_perm_logs"));
            query.insert(row);
            co_await query.execute();
        }
    } catch (...) {
        qDebug().noquote() << "[StaffService] permission log not written:" << errorText(std::current_exception());
    }
    try {
        QJsonObject details{{QStringLiteral("by_user"), byUser},
                            {QStringLiteral("target_user"), targetUser ? QJsonValue(*targetUser) : QJsonValue()}};
        // Merged last, so a detail entry named by_user or target_user would replace the value set
        // above.
        for (auto it = detail.constBegin(); it != detail.constEnd(); ++it) details.insert(it.key(), it.value());
        AppLogger::logUserAction(QStringLiteral("Thay đổi phân quyền nhân viên [") + action + u']', details,
                                 QStringLiteral("staff"));
    } catch (...) {
    }
}
