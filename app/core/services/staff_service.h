#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/shift_record.h"
#include "core/services/staff_member.h"

class SupabaseClient;

// Who a member of a store is and what the member may open and do: the canonical role of a role
// text, the staff directory, the owner's role changes and removals, and the module and action
// permissions of a member and of a role. The rules are static and pure; the operations that
// reach the back end belong to an instance over one back-end client (none: every operation does
// what it does without a client).
class StaffService {
public:
    struct ModuleInfo {
        QString key;
        QString label;
        QString icon;  // Material ligature name
    };
    struct ActionInfo {
        QString key;
        QString label;
        QString description;
        QString group;
    };

    // ---- Roles ----

    // The canonical key of a role text: "owner", "manager", "cashier", "waiter", "kitchen",
    // "stock", or else the trimmed lower-cased text itself (a custom role's own key).
    // tests/support/pg/canonical_role_cases.json holds the cases both ports must answer alike.
    static QString canonicalRole(const QString &role);
    // A member who has no role yet: blank, "none", "unassigned" or a "chưa phân/gán/có/cấp" text.
    static bool isUnassignedRole(const QString &role);

    // ---- Catalogues ----

    // The module keys roles carry, with the role editor's labels.
    static const QList<ModuleInfo> &moduleCatalogue();
    // The sixteen action keys in catalogue order (every list of all keys is in this order).
    static const QList<ActionInfo> &actionCatalogue();
    static const QStringList &allActionKeys();
    static bool isActionKey(const QString &key);
    // Used when nothing is stored; empty for a custom role.
    static QStringList builtInModules(const QString &canonicalRole);
    static QStringList builtInActions(const QString &canonicalRole);

    // ---- Stored values ----

    // A module value of `store_roles`, `staff_members` or a "perm_" setting: a list, a JSON array
    // text, or a loose text such as "pos, ban".
    static QStringList parseModules(const QJsonValue &value);
    // An action value: a JSON array text or a list; only the sixteen keys, each once.
    static QStringList parseActionPermissions(const QJsonValue &value);
    // The setting suffixes of a role, in the order they are tried: store role names equal to it
    // ignoring case, store role names of the same canonical key, the role, its canonical key.
    static QStringList roleSettingKeys(const QString &role, const QStringList &storeRoleNames);
    static QString deniedActionsKey(const QString &suffix);
    static QString allowedActionsKey(const QString &suffix);

    // ---- Rules ----

    static QStringList applyActionDeny(const QStringList &keys, const QStringList &deny);
    static QStringList deriveActionPermsFromModules(const QStringList &modules, const QString &role);
    // The derived keys the editor's selection switched off, limited to the sixteen keys.
    static QStringList computeDeniedActions(const QStringList &derived, const QStringList &selected);
    // A starting action set for a new role, guessed from its name.
    static QStringList guessDefaultPermsForRole(const QString &role);

    // ---- Back end ----

    explicit StaffService(SupabaseClient *db) : m_db(db) {}
    SupabaseClient *db() const { return m_db; }

    // The store's staff directory; any failure gives an empty list.
    QCoro::Task<QList<StaffMember>> getStaffList(QString storeId) const;
    // Throws AppException with the server's Vietnamese message. The owner role is never given
    // here: "owner", "chủ quán" and "chu quan" return without a request.
    QCoro::Task<> updateRole(QString changedByUserId, QString newRole, QString oldRole, QString storeId,
                             QString staffId) const;
    QCoro::Task<> removeStaff(QString storeId, QString staffId) const;
    QCoro::Task<> updateProfile(QString jobDesc, std::optional<QString> startDate, QString storeId, QString userId,
                                qint64 baseSalary, qint64 hourlyRate) const;

    // The member's module keys; never fails (the built-in set of the canonical role).
    QCoro::Task<QStringList> getModulePermissions(QString storeId, QString role,
                                                  std::optional<QString> userId = std::nullopt) const;
    // The first stored deny list along the suffixes; a failed read fails the call.
    QCoro::Task<QStringList> loadDeniedActions(QString storeId, QStringList suffixes) const;
    // The member's action keys as the back end's app.member_can decides them; never fails.
    QCoro::Task<QStringList> getEffectiveActionPermissions(bool isOwner, QString storeId, QString userId) const;
    // What the permission editor shows for a role; never fails.
    QCoro::Task<QStringList> getActionPermissions(QString storeId, QString role) const;
    // Stores a role's allowed keys (and, when given, its denied keys). A failed write reaches
    // the caller only when `denied` is given; the audit entry and the broadcast follow a write.
    QCoro::Task<> setActionPermissions(QStringList actions, QString role, QString storeId,
                                       QString changedByUserId = QStringLiteral("system"),
                                       std::optional<QStringList> denied = std::nullopt) const;

    // The audit entry of a permission change (`staff_perm_logs` and the business log); never fails.
    QCoro::Task<> logPermChange(QString action, QString byUser, QJsonObject detail, QString storeId,
                                std::optional<QString> targetUser = std::nullopt) const;

    // ---- Shifts ----

    struct ClockInResult {
        QString shiftId;
        // This call's insert made the shift (a lost answer found again counts); false when the
        // member's shift of today was already open. Late marks belong only to a shift opened here.
        bool opened = false;
    };
    // Opens the member's shift with a fresh id, closing a forgotten one of an earlier day first.
    // After a failed insert the open shift is read again: this call's id is this clock-in, another
    // of today is answered as already open. Nullopt without a client. Fails with the read's or
    // the insert's error otherwise.
    QCoro::Task<std::optional<ClockInResult>> clockIn(QString userId, QString storeId, std::optional<QString> driveFileId,
                                                      std::optional<double> latitude, std::optional<double> longitude,
                                                      QString photoUrl, QString displayName) const;
    // Closes an open shift and answers the stored row (its server times); a shift already closed
    // counts as closed. Nullopt without a client; fails when the shift is gone or still open.
    QCoro::Task<std::optional<ShiftRecord>> clockOut(QString shiftId) const;
    // Writes the late marks on a still open shift; false when nothing was written.
    QCoro::Task<bool> markLate(QString shiftId, int lateMinutes, std::optional<QString> assignmentId) const;
    // Newest clock-in first with the members' names; empty without a client or on any failure.
    QCoro::Task<QList<ShiftRecord>> getShifts(int limit, QString storeId, std::optional<QString> userId = std::nullopt) const;
    QCoro::Task<QHash<QString, QString>> resolveStaffNames(QString storeId, QStringList userIds) const;
    // A manager's or payroll approver's decisions: they fail on a refusal or a shift that is not
    // there, and then nothing is written. The server stamps the approver from the token.
    QCoro::Task<> overrideShift(QString approverName, QString reason, QString shiftId, QString staffName, QString storeId) const;
    QCoro::Task<> approveOt(QString approverName, QString reason, QString shiftId, QString staffName, QString storeId) const;
    QCoro::Task<bool> deleteShift(QString shiftId) const;
    // False on a refused write or no such shift.
    QCoro::Task<bool> reassignShift(QString shiftId, QString newUserId) const;

    // The caller's own staff row in the store, made or named by the server: the account's name,
    // else `fallbackName`; a row with a usable name is kept. Fails on a refusal.
    static QCoro::Task<> ensureOwnStaffRow(SupabaseClient *db, QString storeId, QString fallbackName);

    // The note mark of a forgotten shift closed by the next clock-in.
    static QString forgottenNote(const QString &note);
    // The name label of a member no read named: "Nhân viên (A1B2)".
    static QString unnamedLabel(const QString &userId);

private:
    QCoro::Task<std::optional<QJsonObject>> readOpenShift(QString userId, QString storeId) const;
    QCoro::Task<> ensureStaffRecord(QString userId, QString storeId, QString displayName) const;
    QCoro::Task<> decideShift(QString decision, QString approverName, QString reason, QString shiftId, QString staffName,
                              QString storeId) const;
    void setStoreHeader(const QString &storeId) const;
    QCoro::Task<QList<StaffMember>> readDirectoryFallback(QString storeId) const;
    QCoro::Task<std::optional<QJsonValue>> readSetting(QString storeId, QString key) const;
    static QCoro::Task<> storeCorrectedList(StaffService service, QStringList actions, QString role, QString storeId);

    SupabaseClient *m_db;
};
