/*
 * Reads, seeds and edits a store's shift rows through PostgREST queries. getShifts reads the
 * active rows, seeds the defaults when there are none and reads again, turning any failure into an
 * empty list. The other operations send one request each and let its error reach the caller.
 * getShifts may outlive the service object it was called on, so it works from its own copy of the
 * client pointer and checks its guard after a wait before using that pointer again.
 */
#include "core/services/shift_config_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

const QString kTable = QStringLiteral("store_shift_configs");

// Holds just the fields a person edits. The store, sort order and active flag are added by the
// inserting callers, so an update made from this row leaves them untouched. The name is trimmed;
// the times are passed on unchecked, and an end before the start, such as 22 to 6, is a shift over
// midnight.
QJsonObject shiftRow(const QString &name, int startHour, int startMinute, int endHour, int endMinute, const QString &color) {
    return QJsonObject{{QStringLiteral("name"), name.trimmed()},   {QStringLiteral("start_hour"), startHour},
                       {QStringLiteral("start_minute"), startMinute}, {QStringLiteral("end_hour"), endHour},
                       {QStringLiteral("end_minute"), endMinute},     {QStringLiteral("color"), color}};
}

}  // namespace

// Uses m_db without a check, so the caller must have one. Errors are thrown, which lets getShifts
// tell a failed read from an empty store.
QCoro::Task<QList<ShiftConfig>> ShiftConfigService::readActive(QString storeId) const {
    PostgrestQuery query = m_db->from(kTable);
    query.select()
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_active"), true)
        .order(QStringLiteral("sort_order"), false, false);
    const PostgrestResponse response = co_await query.execute();
    QList<ShiftConfig> shifts;
    for (const QJsonValue &row : response.data.toArray()) shifts << ShiftConfig::fromMap(row.toObject());
    co_return shifts;
}

QCoro::Task<QList<ShiftConfig>> ShiftConfigService::getShifts(QString storeId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db || storeId.isEmpty()) co_return QList<ShiftConfig>();
    try {
        // Lives in this coroutine's frame, so readActive runs on an object that outlasts the
        // waits, not on `this`.
        const ShiftConfigService service(db);
        QList<ShiftConfig> shifts = co_await service.readActive(storeId);
        // Seeding is reached only after a read that succeeded and found nothing; a failed read
        // jumps to the handler and writes no rows.
        if (!shifts.isEmpty()) co_return shifts;
        guard.require();
        co_await seed(db, storeId);
        guard.require();
        // Read again rather than built from the defaults, so the shifts carry what the back end
        // stored. seed swallows its own errors, so this also picks up rows that another device
        // inserted first.
        QList<ShiftConfig> seeded = co_await service.readActive(storeId);
        co_return seeded;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[ShiftConfigService] getShifts: ") + errorText(std::current_exception());
    }
    co_return QList<ShiftConfig>();
}

// Static and given the client, so it needs no service object during its wait.
QCoro::Task<> ShiftConfigService::seed(SupabaseClient *db, QString storeId) {
    struct Default {
        const char16_t *name;
        int start;
        int end;
        const char *color;
    };
    static const Default kDefaults[] = {{u"Ca sáng", 6, 14, "#0EA5E9"}, {u"Ca chiều", 14, 22, "#F59E0B"}, {u"Ca tối", 22, 6, "#8B5CF6"}};
    QJsonArray rows;
    int order = 0;
    for (const Default &d : kDefaults) {
        QJsonObject row = shiftRow(QString::fromUtf16(d.name), d.start, 0, d.end, 0, QString::fromLatin1(d.color));
        row.insert(QStringLiteral("store_id"), storeId);
        // The defaults get 0, 1 and 2. As the read is descending, "Ca tối" (2) comes first and "Ca
        // sáng" (0) last, and a shift from createShift (99) stands before all three.
        row.insert(QStringLiteral("sort_order"), order++);
        row.insert(QStringLiteral("is_active"), true);
        rows.append(row);
    }
    try {
        PostgrestQuery query = db->from(kTable);
        // One insert for the three rows: PostgREST runs it as a single statement, so a clash on
        // one name leaves none of them inserted.
        query.insert(rows);
        co_await query.execute();
    } catch (...) {
        // Another device seeding at the same moment lands here on the unique name index.
        qDebug().noquote() << QStringLiteral("[ShiftConfigService] seed: ") + errorText(std::current_exception());
    }
}

QCoro::Task<ShiftConfig> ShiftConfigService::createShift(QString storeId, QString name, int startHour, int startMinute,
                                                         int endHour, int endMinute, QString color) const {
    // Throws where the other writes return quietly, because it has a shift to return and nothing
    // to build it from.
    if (!m_db) throw AppException(QStringLiteral("DB chưa khởi tạo"));
    QJsonObject row = shiftRow(name, startHour, startMinute, endHour, endMinute, color);
    row.insert(QStringLiteral("store_id"), storeId);
    row.insert(QStringLiteral("sort_order"), kCreatedSortOrder);
    row.insert(QStringLiteral("is_active"), true);
    PostgrestQuery query = m_db->from(kTable);
    // Asks for the inserted row back, so the returned shift is read from the stored row and not
    // from the arguments.
    query.insert(row).select().single();
    const PostgrestResponse response = co_await query.execute();
    co_return ShiftConfig::fromMap(response.data.toObject());
}

QCoro::Task<> ShiftConfigService::updateShift(QString shiftId, QString name, int startHour, int startMinute, int endHour,
                                              int endMinute, QString color) const {
    if (!m_db) co_return;
    PostgrestQuery query = m_db->from(kTable);
    query.update(shiftRow(name, startHour, startMinute, endHour, endMinute, color)).eq(QStringLiteral("id"), shiftId);
    co_await query.execute();
}

// With is_active false the row no longer passes readActive's filter.
QCoro::Task<> ShiftConfigService::deleteShift(QString shiftId) const {
    if (!m_db) co_return;
    PostgrestQuery query = m_db->from(kTable);
    const QJsonObject change{{QStringLiteral("is_active"), false}};
    query.update(change).eq(QStringLiteral("id"), shiftId);
    co_await query.execute();
}

QCoro::Task<> ShiftConfigService::assignShiftToStaff(QString storeId, QString userId, std::optional<QString> shiftId) const {
    if (!m_db) co_return;
    // An explicit null clears the column; leaving the key out would keep the old shift.
    const QJsonObject change{{QStringLiteral("shift_config_id"), shiftId ? QJsonValue(*shiftId) : QJsonValue(QJsonValue::Null)}};
    PostgrestQuery query = m_db->from(QStringLiteral("store_members"));
    // Both filters are needed: the user id alone would also match the person's memberships in
    // other stores.
    query.update(change).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("user_id"), userId);
    co_await query.execute();
}
