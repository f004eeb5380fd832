#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/store_role.h"
#include "core/services/staff_member.h"

struct SessionData;

// The staff screen's rules, free of widgets: who is in charge, role badges, the list's search,
// chips and order, the role catalogues, the name and password checks, and what the permission
// and shift editors show.
namespace nhan_vien {

// A name as names are compared: without its outer blanks, in lower case.
QString norm(const QString &s);

// ---- Who is in charge (exact words, not the canonical keyword match) ----

bool isOwnerWord(const QString &role);
bool isManagerWord(const QString &role);
bool sessionIsOwner(const std::optional<SessionData> &session);
bool sessionMayManage(const std::optional<SessionData> &session);
// Neither owner nor manager by the words or the flag: the screen listens for changes made elsewhere.
bool needsLiveSync(const std::optional<SessionData> &session);

// ---- Badges ----

struct RoleBadge {
    QString label;
    QString icon;  // an icon key of the badge table ("badge" when unknown), or "warning"
    quint32 color = 0xFF1C2151;
    bool operator==(const RoleBadge &) const = default;
};

struct CanonicalRow {
    const char *key;
    const char16_t *label;
    const char *icon;
    quint32 color;
};
const QList<CanonicalRow> &canonicalRoleTable();
// The 45 keys the badges know.
const QStringList &badgeIconKeys();
// The 10 keys a filter chip knows.
const QStringList &chipIconKeys();
// The 48 keys the role editor offers, in its order.
const QStringList &editorIconKeys();
// The Material icon an icon key names: the key itself, or the icon a shorter key stands for
// ("delivery" for delivery dining). Only for a key of one of the tables above.
QString iconName(const QString &key);

bool isUnassignedStaff(const StaffMember &member);
std::optional<StoreRole> findMatchingStoreRole(const QString &role, const QList<StoreRole> &roles);
RoleBadge resolveRole(const QString &role, const QList<StoreRole> &roles);
// The owner's badge for a flagged owner, the unassigned one, else resolveRole.
RoleBadge memberBadge(const StaffMember &member, const QList<StoreRole> &roles);

// The same lookups over one list of store roles, each role text worked out once: a list of
// members shares a handful of role texts.
class RoleResolver {
public:
    explicit RoleResolver(const QList<StoreRole> &roles);
    std::optional<StoreRole> match(const QString &role) const;
    RoleBadge resolve(const QString &role) const;
    RoleBadge memberBadge(const StaffMember &member) const;

private:
    std::optional<int> matchIndex(const QString &role) const;

    QList<StoreRole> m_roles;
    QStringList m_names;       // trimmed, lower-cased
    QStringList m_canonicals;  // canonical keys of those
    mutable QHash<QString, std::optional<int>> m_matches;
    mutable QHash<QString, RoleBadge> m_badges;
};
// The label a role-changed banner names: the canonical table's for one of its six keys.
QString roleChangedLabel(const QString &newRole);

// ---- List tab ----

QString stripVietnameseDiacritics(const QString &text);
bool matchesSearch(const StaffMember &member, const QString &search);
bool matchesRoleFilter(const StaffMember &member, const QString &key);

struct FilterChip {
    QString key;
    QString label;
    QString icon;
    quint32 color = 0xFF1C2151;
    bool operator==(const FilterChip &) const = default;
};
QList<FilterChip> filterChips(const QList<StaffMember> &members, const QList<StoreRole> &roles);
// Unassigned first, then clocked in, then the name by UTF-16 code units.
void sortMembers(QList<StaffMember> &members);
QList<StaffMember> visibleMembers(const QList<StaffMember> &members, const QString &key, const QString &search);

// "Tổng quan" counts and the "Theo vai trò" rows in first-seen order.
struct RoleCount {
    QString label;
    int count = 0;
    bool operator==(const RoleCount &) const = default;
};
QList<RoleCount> countByRole(const QList<StaffMember> &members, const QList<StoreRole> &roles);
int clockedInCount(const QList<StaffMember> &members);

// ---- Detail sheet ----

struct DetailAccess {
    bool profileEditable = false;  // "Sửa" / "Xong" and the profile form
    bool setupButton = false;      // "Thiết lập"
    bool roleSection = false;      // picker, "Lưu vai trò", "Xóa"
    bool ownerActions = false;     // "Đổi tên", "Đặt lại mật khẩu"
    bool operator==(const DetailAccess &) const = default;
};
DetailAccess detailAccess(const std::optional<SessionData> &viewer, bool mayManage, const StaffMember &member);
// Roles the picker offers: never an owner word, and a manager word only to the owner.
QList<StoreRole> pickerRoles(const QList<StoreRole> &roles, bool viewerIsOwner);

enum class RoleSave { Refuse, Unchanged, OwnerRefused, ManagerRefused, Save };
RoleSave roleSaveDecision(const QString &chosen, const QString &memberRole, bool viewerIsOwner);

// ---- Role catalogues ----

struct CanonicalInfo {
    QString key;
    QString label;
    QString englishLabel;
    QString description;
    QString icon;
    quint32 color = 0;
    bool standard = false;
    bool owner = false;
};
CanonicalInfo canonicalInfo(const QString &roleName);

struct RoleTemplate {
    QString name;
    QString icon;
    QString color;
    QStringList modules;
};
const QList<RoleTemplate> &roleTemplates();

struct RoleSuggestion {
    QString name;
    QString category;
    QString icon;
    QString color;
    QStringList modules;
    QString jobDescription;
};
const QList<RoleSuggestion> &roleSuggestions();
// The suggestion's index in the catalogue, or none.
std::optional<int> matchedSuggestion(const QString &roleName);

// "#rrggbb" of a colour, lower case, channels rounded half away from zero.
QString colorHex(const QColor &color);
// The starting lightness a slider shows: the colour's own, clamped to the slider's 0.1 to 0.9.
double sliderLightness(double lightness);

// ---- Roles tab ----

// Module keys of the catalogue among the role's; "7/14 module".
QString moduleCountText(const QStringList &modules);
// The first five module keys as labels (the key itself outside the catalogue), then "+n".
QStringList moduleChipTexts(const QStringList &modules);

// ---- Action permissions ----

// The action keys shown for a role with these modules, in catalogue order.
QStringList shownActionKeys(const QStringList &roleModules);
// The groups of the shown keys, in catalogue order of their first key.
QList<QPair<QString, QStringList>> actionGroups(const QStringList &shownKeys);
// The amber note under an action, or empty.
QString actionNote(const QString &key);

// ---- Shift form ----

struct ShiftPreset {
    QString name;
    int startHour;
    int startMinute;
    int endHour;
    int endMinute;
    QString color;
};
const QList<ShiftPreset> &shiftPresets();
const QStringList &shiftColors();
// A colour text as the form's chips show it: colorValue's rule with a sky-blue fallback.
quint32 parseFormColor(const QString &text);

}  // namespace nhan_vien
