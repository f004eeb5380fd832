/*
 * Decides what the staff screen shows and permits, without touching a widget or the store itself.
 * Role text is free-form, so much here rests on comparing it: norm() evens out case and outer
 * spaces, StaffService::canonicalRole() gives a common key, and RoleResolver matches the text to
 * the store's roles and turns it into a badge. The list functions build one resolver or one Query
 * per call and run the members through it. The shared tables are function-local statics, built at
 * first use and returned by reference.
 */
#include "screens/nhan_vien_screen/nhan_vien_rules.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/models/color_text.h"
#include "core/services/staff_service.h"
#include "core/services/session_data.h"

namespace nhan_vien {

// Diacritics and inner spaces are kept, so "  Chủ Quán " becomes "chủ quán" but not "chu quan";
// the word tests below therefore list both spellings.
QString norm(const QString &s) { return s.trimmed().toLower(); }

namespace {

// Orange marks owners and members without a role, navy the "all" chip and role texts that nothing
// recognises.
constexpr quint32 kOrangeArgb = 0xFFFF6B35;
constexpr quint32 kNavyArgb = 0xFF1C2151;

// Drops whatever stands between the digits, so "09 12-34" gives "091234" and a number is found
// however it was spaced.
QString digitsOf(const QString &s) {
    QString out;
    for (const QChar c : s)
        if (c.isDigit()) out += c;
    return out;
}

// Raises the first letter and leaves the rest as typed, unlike a title-casing that would alter the
// other words.
QString capitalizedFirst(const QString &s) {
    if (s.isEmpty()) return s;
    return s.left(1).toUpper() + s.mid(1);
}


}  // namespace

// ---- Who is in charge ----

bool isOwnerWord(const QString &role) {
    // The whole text has to be one of these words; a longer name that merely contains one, such as
    // "chủ quán 2", does not count as owner.
    const QString t = norm(role);
    return t == u"owner" || t == u"chủ quán" || t == u"chu quan";
}

bool isManagerWord(const QString &role) {
    const QString t = norm(role);
    return t == u"manager" || t == u"quản lý" || t == u"quan ly";
}

// Either sign is enough: the session's flag or its role word. No session means no.
bool sessionIsOwner(const std::optional<SessionData> &session) {
    return session && (session->isOwner || isOwnerWord(session->role));
}

bool sessionMayManage(const std::optional<SessionData> &session) {
    return sessionIsOwner(session) || (session && isManagerWord(session->role));
}

// True for a session with a store whose user is neither owner nor manager. The store id is tested
// first, as an optional and then for emptiness, so a session without a store gives false whatever
// its role.
bool needsLiveSync(const std::optional<SessionData> &session) {
    if (!session || !session->storeId || session->storeId->isEmpty()) return false;
    return !sessionMayManage(session);
}

// ---- Badges ----

const QList<CanonicalRow> &canonicalRoleTable() {
    // Keys are plain ASCII and compared as Latin-1; labels hold Vietnamese letters and so are
    // stored as UTF-16 and read with fromUtf16(). RoleResolver::resolve() falls back on this table
    // when the store has no matching role, and roleChangedLabel() takes its labels from it.
    static const QList<CanonicalRow> t{
        {"owner", u"Chủ quán", "star", 0xFFFF6B35},          {"manager", u"Quản lý", "manage_accounts", 0xFF7C3AED},
        {"cashier", u"Thu ngân", "point_of_sale", 0xFF1D4ED8}, {"waiter", u"Phục vụ", "room_service", 0xFF065F46},
        {"kitchen", u"Bếp", "kitchen", 0xFFDC2626},            {"stock", u"Kho", "inventory", 0xFF92400E},
    };
    return t;
}

const QStringList &badgeIconKeys() {
    // The icons a badge may carry: resolve() replaces a store role's icon that is not listed here
    // with "badge".
    static const QStringList k{"badge", "manage_accounts", "support_agent", "security", "supervisor", "person", "people",
                               "groups", "kitchen", "local_cafe", "restaurant", "room_service", "lunch_dining", "bakery",
                               "ramen", "wine_bar", "local_bar", "icecream", "cake", "point_of_sale", "storefront",
                               "shopping_cart", "receipt", "payments", "local_atm", "inventory", "warehouse", "delivery",
                               "local_shipping", "forklift", "table_bar", "chair", "cleaning", "build", "handyman",
                               "plumbing", "electrical", "computer", "design_services", "star", "diamond", "emoji_events",
                               "school", "medical", "sports"};
    return k;
}

const QStringList &chipIconKeys() {
    // A shorter list for the filter chips. A role with the icon "cake" keeps it on its badge but
    // gets "badge" on its chip.
    static const QStringList k{"badge",     "star",         "kitchen",         "point_of_sale", "inventory",
                               "table_bar", "room_service", "manage_accounts", "local_cafe",    "security"};
    return k;
}

const QStringList &editorIconKeys() {
    // Not interchangeable with badgeIconKeys(): "store", "brush" and "music_note", among others,
    // stand only here, "forklift" and "cleaning" only there.
    static const QStringList k{"badge", "manage_accounts", "support_agent", "security", "supervisor", "person", "people",
                               "groups", "kitchen", "local_cafe", "restaurant", "room_service", "lunch_dining", "bakery",
                               "ramen", "wine_bar", "local_bar", "icecream", "cake", "point_of_sale", "store", "storefront",
                               "shopping_cart", "receipt", "payments", "local_atm", "inventory", "warehouse", "delivery",
                               "local_shipping", "table_bar", "chair", "cleaning_services", "build", "handyman", "plumbing",
                               "electrical", "computer", "design_services", "brush", "music_note", "fitness", "star",
                               "diamond", "emoji_events", "school", "medical", "sports"};
    return k;
}


// Translates a stored key to the name of the icon to draw; a key without an entry is its own name.
// "kitchen" gives "local_fire_department", "star" stays "star". Stored roles keep the short key,
// so changing a picture here needs no change to them.
QString iconName(const QString &key) {
    static const QHash<QString, QString> longer{
        {"supervisor", "supervisor_account"}, {"kitchen", "local_fire_department"}, {"bakery", "bakery_dining"},
        {"ramen", "ramen_dining"},            {"receipt", "receipt_long"},          {"inventory", "inventory_2"},
        {"delivery", "delivery_dining"},      {"forklift", "warehouse"},            {"cleaning", "cleaning_services"},
        {"electrical", "electrical_services"}, {"fitness", "fitness_center"},       {"medical", "medical_services"}};
    return longer.value(key, key);
}

// The owner flag wins: an owner whose role text is blank is not counted as unassigned.
bool isUnassignedStaff(const StaffMember &member) {
    return !member.isOwner && StaffService::isUnassignedRole(member.role);
}

// Names and canonical keys are worked out once and kept in step with m_roles: index i means the
// same role in all three lists.
RoleResolver::RoleResolver(const QList<StoreRole> &roles) : m_roles(roles) {
    for (const StoreRole &r : roles) {
        m_names << norm(r.name);
        m_canonicals << StaffService::canonicalRole(m_names.last());
    }
}

// Gives the index of the store role that a free text means. Results are cached under the raw text,
// misses included, so a member list with few distinct roles costs few searches. Empty text matches
// nothing.
std::optional<int> RoleResolver::matchIndex(const QString &role) const {
    if (role.isEmpty()) return std::nullopt;
    const auto cached = m_matches.constFind(role);
    if (cached != m_matches.constEnd()) return *cached;
    const QString t = norm(role);
    const QString c = norm(StaffService::canonicalRole(role));
    std::optional<int> found;
    // The exact name is sought through all roles before any looser match. With one pass, an
    // earlier role that merely shares the canonical key would win over a later one with precisely
    // this name.
    for (int i = 0; i < m_names.size() && !found; ++i)
        if (m_names[i] == t) found = i;
    for (int i = 0; i < m_names.size() && !found; ++i)
        if (m_canonicals[i] == c || m_canonicals[i] == t || m_names[i] == c) found = i;
    m_matches.insert(role, found);
    return found;
}

std::optional<StoreRole> RoleResolver::match(const QString &role) const {
    const std::optional<int> i = matchIndex(role);
    if (!i) return std::nullopt;
    return m_roles.at(*i);
}

// Tries in turn: unassigned text, a role of the store, the canonical table, and last the text
// itself. The store's own role comes before the table so that its name, icon and colour are the
// ones shown.
RoleBadge RoleResolver::resolve(const QString &role) const {
    const auto cached = m_badges.constFind(role);
    if (cached != m_badges.constEnd()) return *cached;
    RoleBadge badge;
    if (StaffService::isUnassignedRole(role)) {
        badge = {QStringLiteral("Chưa phân vai trò"), QStringLiteral("warning"), kOrangeArgb};
    } else if (const std::optional<int> i = matchIndex(role)) {
        const StoreRole &r = m_roles.at(*i);
        const QString icon = badgeIconKeys().contains(r.icon) ? r.icon : QStringLiteral("badge");
        badge = {r.name, icon, r.colorValue()};
    } else {
        // The last resort is filled in first and overwritten if the table knows the role. The
        // canonical key is tried before the plain text, and `found` keeps the second from
        // replacing what the first has set.
        badge = {capitalizedFirst(role), QStringLiteral("badge"), kNavyArgb};
        const QString canonical = StaffService::canonicalRole(role);
        const QString plain = norm(role);
        bool found = false;
        for (const QString &key : {canonical, plain}) {
            for (const CanonicalRow &row : canonicalRoleTable())
                if (!found && key == QLatin1String(row.key)) {
                    badge = {QString::fromUtf16(row.label), QString::fromLatin1(row.icon), row.color};
                    found = true;
                }
        }
    }
    m_badges.insert(role, badge);
    return badge;
}

// The owner flag is looked at before the role text, so an owner gets the owner badge even when the
// stored role says something else.
RoleBadge RoleResolver::memberBadge(const StaffMember &member) const {
    if (member.isOwner) return {QStringLiteral("Chủ quán"), QStringLiteral("star"), kOrangeArgb};
    if (isUnassignedStaff(member)) return {QStringLiteral("Chưa phân vai trò"), QStringLiteral("warning"), kOrangeArgb};
    return resolve(member.role);
}

// This and the two helpers below build a resolver for a single question, and its caches go with
// it. For a whole list, make one RoleResolver and keep it, as filterChips() does.
std::optional<StoreRole> findMatchingStoreRole(const QString &role, const QList<StoreRole> &roles) {
    return RoleResolver(roles).match(role);
}

RoleBadge resolveRole(const QString &role, const QList<StoreRole> &roles) { return RoleResolver(roles).resolve(role); }

RoleBadge memberBadge(const StaffMember &member, const QList<StoreRole> &roles) {
    return RoleResolver(roles).memberBadge(member);
}

// Compares the key exactly: "cashier" gives "Thu ngân", while "Cashier" or a store's own role name
// comes back unchanged.
QString roleChangedLabel(const QString &newRole) {
    for (const CanonicalRow &row : canonicalRoleTable())
        if (newRole == QLatin1String(row.key)) return QString::fromUtf16(row.label);
    return newRole;
}

// ---- List tab ----

QString stripVietnameseDiacritics(const QString &text) {
    // Maps each accented letter, small and capital, to its small base letter. Capitals need
    // entries of their own because the lookup comes before any lowering; other characters are
    // simply lowered. "Phục vụ" becomes "phuc vu".
    static const QHash<QChar, QChar> table = [] {
        QHash<QChar, QChar> t;
        const auto add = [&t](const char16_t *letters, char16_t base) {
            for (const char16_t *p = letters; *p; ++p) {
                t.insert(QChar(*p), QChar(base));
                t.insert(QChar(*p).toUpper(), QChar(base));
            }
        };
        add(u"àáảãạăằắẳẵặâầấẩẫậ", u'a');
        add(u"èéẻẽẹêềếểễệ", u'e');
        add(u"ìíỉĩị", u'i');
        add(u"òóỏõọôồốổỗộơờớởỡợ", u'o');
        add(u"ùúủũụưừứửữự", u'u');
        add(u"ỳýỷỹỵ", u'y');
        add(u"đ", u'd');
        return t;
    }();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto it = table.constFind(c);
        out += it != table.constEnd() ? *it : c.toLower();
    }
    return out;
}

namespace {

// The search text as every member is compared with it.
struct Query {
    // The search is trimmed and folded once here, so that going through a long list folds only the
    // names.
    explicit Query(const QString &search)
        : empty(search.trimmed().isEmpty()), folded(stripVietnameseDiacritics(search.trimmed())),
          digits(digitsOf(search.trimmed())) {}
    // A hit in the name or in the phone number is enough; "an 09" finds a name containing "an 09"
    // or a number containing "09".
    bool matches(const StaffMember &member) const {
        if (empty) return true;
        if (stripVietnameseDiacritics(member.name).contains(folded)) return true;
        // Every string contains the empty one, so without the isEmpty() test a search made of
        // letters alone would match all members by phone.
        return !digits.isEmpty() && digitsOf(member.phone).contains(digits);
    }
    bool empty;
    QString folded;
    QString digits;
};

}  // namespace

bool matchesSearch(const StaffMember &member, const QString &search) { return Query(search).matches(member); }

bool matchesRoleFilter(const StaffMember &member, const QString &key) {
    // "all" and "unassigned" are reserved keys from filterChips(); any other key is a role name or
    // a member's role text.
    if (key == u"all") return true;
    const bool unassigned = isUnassignedStaff(member);
    if (key == u"unassigned" && unassigned) return true;
    if (unassigned) return false;  // a member who is not unassigned may still match the key by its text
    return norm(member.role) == norm(key) || StaffService::canonicalRole(member.role) == StaffService::canonicalRole(key);
}

// Chips come in a fixed order: all, unassigned with its count if there are some, the store's
// roles, then role texts that members carry but no store role matches. Three unassigned members
// give "Chưa phân vai trò (3)".
QList<FilterChip> filterChips(const QList<StaffMember> &members, const QList<StoreRole> &roles) {
    const RoleResolver resolver(roles);
    QList<FilterChip> chips{{QStringLiteral("all"), QStringLiteral("Tất cả"), QStringLiteral("people"), kNavyArgb}};
    const int unassigned = int(std::count_if(members.begin(), members.end(), isUnassignedStaff));
    if (unassigned > 0)
        chips << FilterChip{QStringLiteral("unassigned"), QStringLiteral("Chưa phân vai trò (%1)").arg(unassigned),
                            QStringLiteral("warning"), kOrangeArgb};
    for (const StoreRole &r : roles) {
        const QString icon = chipIconKeys().contains(r.icon) ? r.icon : QStringLiteral("badge");
        chips << FilterChip{r.name, r.name, icon, r.colorValue()};
    }
    // Texts are told apart after trimming but with case kept. The chip's key is the member's own
    // text, so matchesRoleFilter() finds that member again, while its label comes from the badge.
    QSet<QString> seen;
    for (const StaffMember &m : members) {
        if (m.isOwner || isUnassignedStaff(m)) continue;
        const QString text = m.role.trimmed();
        if (text.isEmpty() || seen.contains(text)) continue;
        seen.insert(text);
        if (resolver.match(text)) continue;
        const RoleBadge badge = resolver.resolve(text);
        chips << FilterChip{text, badge.label, badge.icon, badge.color};
    }
    return chips;
}

void sortMembers(QList<StaffMember> &members) {
    // Each member's keys once, not at every comparison.
    QList<std::pair<int, qsizetype>> keys;
    keys.reserve(members.size());
    // Rank 0 is unassigned and clocked in, 1 unassigned and out, 2 assigned and clocked in, 3
    // assigned and out. Adding 2 for a role and 1 for absence lets the role weigh more than
    // presence.
    for (qsizetype i = 0; i < members.size(); ++i)
        keys.append({(isUnassignedStaff(members[i]) ? 0 : 2) + (members[i].isClockedIn ? 0 : 1), i});
    // Within a rank names go by character code, so "Z" stands before "a"; equal names keep their
    // incoming order, which is what the stable sort is for.
    std::stable_sort(keys.begin(), keys.end(), [&members](const auto &a, const auto &b) {
        if (a.first != b.first) return a.first < b.first;
        return QString::compare(members[a.second].name, members[b.second].name, Qt::CaseSensitive) < 0;
    });
    // The keys hold positions in the unsorted list, so the result is collected in a second list
    // and `members` is replaced only at the end.
    QList<StaffMember> sorted;
    sorted.reserve(members.size());
    for (const auto &k : keys) sorted.append(members[k.second]);
    members = std::move(sorted);
}

// Both filters have to agree. The Query is made outside the loop because its folding is the same
// for each member.
QList<StaffMember> visibleMembers(const QList<StaffMember> &members, const QString &key, const QString &search) {
    const Query query(search);
    QList<StaffMember> out;
    for (const StaffMember &m : members)
        if (matchesRoleFilter(m, key) && query.matches(m)) out << m;
    sortMembers(out);
    return out;
}

// Counts by the label shown, not by the stored text, so two wordings that resolve to the same
// badge add to one count. Entries stand in the order in which their label first turns up.
QList<RoleCount> countByRole(const QList<StaffMember> &members, const QList<StoreRole> &roles) {
    const RoleResolver resolver(roles);
    QList<RoleCount> out;
    for (const StaffMember &m : members) {
        const QString label = m.isOwner ? QStringLiteral("Chủ quán") : resolver.resolve(m.role).label;
        auto it = std::find_if(out.begin(), out.end(), [&](const RoleCount &c) { return c.label == label; });
        if (it == out.end()) out << RoleCount{label, 1};
        else ++it->count;
    }
    return out;
}

int clockedInCount(const QList<StaffMember> &members) {
    return int(std::count_if(members.begin(), members.end(), [](const StaffMember &m) { return m.isClockedIn; }));
}

// ---- Detail sheet ----

DetailAccess detailAccess(const std::optional<SessionData> &viewer, bool mayManage, const StaffMember &member) {
    // Owner and manager are judged by flag or word for the viewer and the member alike; `self` is
    // false when nobody is signed in.
    const bool viewerOwner = sessionIsOwner(viewer);
    const bool memberOwner = member.isOwner || isOwnerWord(member.role);
    const bool memberManager = isManagerWord(member.role);
    const bool self = viewer && viewer->userId == member.id;
    DetailAccess a;
    a.profileEditable = mayManage && !member.isOwner;
    a.setupButton = mayManage;
    // Nobody changes their own role or an owner's, and a manager's role is open to an owner alone.
    // A manager looking at another manager thus gets the setup button but no role section.
    a.roleSection = mayManage && !self && !memberOwner && (viewerOwner || !memberManager);
    a.ownerActions = a.roleSection && viewerOwner;
    return a;
}

// Leaves out what roleSaveDecision() would refuse by the same word tests: owner roles for
// everybody, manager roles for a viewer who is not the owner.
QList<StoreRole> pickerRoles(const QList<StoreRole> &roles, bool viewerIsOwner) {
    QList<StoreRole> out;
    for (const StoreRole &r : roles) {
        if (isOwnerWord(r.name)) continue;
        if (!viewerIsOwner && isManagerWord(r.name)) continue;
        out << r;
    }
    return out;
}

// The order counts. Unassigned is refused first; an unchanged role is recognised before the owner
// and manager checks, so keeping such a role is not reported as a forbidden change.
RoleSave roleSaveDecision(const QString &chosen, const QString &memberRole, bool viewerIsOwner) {
    if (StaffService::isUnassignedRole(chosen)) return RoleSave::Refuse;
    const QString a = norm(StaffService::canonicalRole(chosen));
    const QString b = norm(StaffService::canonicalRole(memberRole));
    // Two differently named roles can both come out as "custom", so equality of that key says
    // nothing and such roles count as the same by name alone.
    if (norm(chosen) == norm(memberRole) || (a == b && !a.isEmpty() && a != u"custom")) return RoleSave::Unchanged;
    if (isOwnerWord(chosen)) return RoleSave::OwnerRefused;
    if (!viewerIsOwner && isManagerWord(chosen)) return RoleSave::ManagerRefused;
    return RoleSave::Save;
}

// ---- Role catalogues ----

CanonicalInfo canonicalInfo(const QString &roleName) {
    // The rows below are separate from canonicalRoleTable() and differ from it: "stock" reads "Kho
    // hàng" here and "Kho" there, and the owner's colour is another. A change to one does not
    // reach the other.
    const QString key = StaffService::canonicalRole(roleName);
    struct Row {
        const char *key;
        const char16_t *label;
        const char *english;
        const char16_t *description;
        const char *icon;
        quint32 color;
    };
    static const Row rows[] = {
        {"owner", u"Chủ quán", "Owner", u"Tài khoản chủ quán tối cao, sở hữu toàn quyền quản trị quán.", "star", 0xFFDC2626},
        {"manager", u"Quản lý", "Manager", u"Giám sát vận hành, quản lý & phân quyền nhân sự cấp dưới.", "manage_accounts",
         0xFF7C3AED},
        {"cashier", u"Thu ngân", "Cashier", u"Liên kết trực tiếp màn hình POS bán hàng, mở bàn & thanh toán.",
         "point_of_sale", 0xFF1D4ED8},
        {"waiter", u"Phục vụ", "Waiter", u"Liên kết quản lý bàn, order món tại bàn & gửi lệnh bếp.", "room_service",
         0xFF059669},
        {"kitchen", u"Bếp / Bar", "Kitchen", u"Liên kết hệ thống điều phối bếp/bar (KDS), nhận & hoàn tất món.", "kitchen",
         0xFFEA580C},
        {"stock", u"Kho hàng", "Stock", u"Quản lý nguyên vật liệu, nhập xuất và kiểm kê tồn kho.", "inventory", 0xFFB45309},
    };
    for (const Row &r : rows) {
        // The two closing flags say that a row was found and that it is the owner's.
        if (key != QLatin1String(r.key)) continue;
        return {key, QString::fromUtf16(r.label), QString::fromLatin1(r.english), QString::fromUtf16(r.description),
                QString::fromLatin1(r.icon), r.color, true, key == u"owner"};
    }
    // A name with no row keeps its trimmed text as the label; a blank one becomes "Tùy chỉnh".
    const QString trimmed = roleName.trimmed();
    return {key,
            trimmed.isEmpty() ? QStringLiteral("Tùy chỉnh") : trimmed,
            QStringLiteral("Custom"),
            QStringLiteral("Vai trò tùy chỉnh tự do, phân quyền theo các module được tích chọn."),
            QStringLiteral("extension"),
            0xFF64748B,
            false,
            false};
}

const QList<RoleTemplate> &roleTemplates() {
    // Each entry is a name, an icon key, a colour as "#RRGGBB" text and the module keys the role
    // starts with. All of them include "chamcong".
    static const QList<RoleTemplate> t{
        {"Thu ngân", "point_of_sale", "#1D4ED8", {"pos", "ban", "finance", "bill_printer", "chamcong"}},
        {"Phục vụ", "room_service", "#059669", {"pos", "ban", "kitchen", "chamcong"}},
        {"Bếp", "kitchen", "#EA580C", {"kitchen", "kho", "chamcong"}},
        {"Kho hàng", "inventory", "#0D9488", {"kho", "kho_pro", "chamcong"}},
        {"Quản lý",
         "manage_accounts",
         "#4F46E5",
         {"pos", "kho", "kho_pro", "ban", "kitchen", "finance", "report", "staff", "chamcong", "tinhluong", "velt_ops",
          "log_viewer"}},
        {"Barista", "local_cafe", "#854D0E", {"kitchen", "pos", "chamcong"}},
        {"Bảo vệ", "security", "#374151", {"chamcong"}},
        {"Giao hàng", "delivery", "#0284C7", {"pos", "chamcong"}},
    };
    return t;
}

const QList<RoleSuggestion> &roleSuggestions() {
    static const QString counter = QStringLiteral("Vận hành Quầy & Bàn");
    static const QString kitchen = QStringLiteral("Bếp & Pha Chế");
    static const QString admin = QStringLiteral("Quản Trị & Kho Vận");
    static const QString office = QStringLiteral("Văn Phòng & Phụ Trợ");
    // The order matters beyond display: matchedSuggestion() returns a position in this list and
    // takes the first hit, so moving an entry can change which one a partial name finds.
    static const QList<RoleSuggestion> s{
        {"Thu ngân", counter, "point_of_sale", "#1D4ED8", {"pos", "ban", "finance", "bill_printer", "chamcong"},
         "Thu ngân phụ trách tính tiền, in hóa đơn, mở/đóng ca tiền mặt, đối soát hóa đơn và quản lý bàn ăn."},
        {"Phục vụ", counter, "room_service", "#059669", {"pos", "ban", "kitchen", "chamcong"},
         "Nhân viên bàn phụ trách đón tiếp khách, mở bàn, ghi order món chuyển lệnh vào bếp và phục vụ đồ ăn/uống."},
        {"Tiếp thực (Runner)", counter, "delivery", "#0284C7", {"ban", "kitchen", "chamcong"},
         "Chạy món nhanh từ quầy ra món đến đúng bàn khách, hỗ trợ dọn dẹp bàn ghế và tiếp tế gia vị."},
        {"Lễ tân", counter, "support_agent", "#7C3AED", {"ban", "chamcong"},
         "Chào đón khách hàng, sắp xếp và theo dõi bàn đặt trước (booking), hướng dẫn khách vào chỗ ngồi."},
        {"Bếp chính", kitchen, "kitchen", "#EA580C", {"kitchen", "kho", "chamcong"},
         "Tiếp nhận order màn hình bếp KDS, chế biến món ăn chuẩn định lượng, báo hết món và kiểm soát chất lượng ra đồ."},
        {"Phụ bếp", kitchen, "restaurant", "#D97706", {"kitchen", "chamcong"},
         "Sơ chế nguyên liệu tươi sống, hỗ trợ bếp chính nấu nướng và kiểm soát vệ sinh an toàn thực phẩm khu bếp."},
        {"Pha chế (Barista)", kitchen, "local_cafe", "#854D0E", {"kitchen", "pos", "chamcong"},
         "Pha chế đồ uống, cà phê, cocktail theo công thức chuẩn; quản lý máy pha và nguyên liệu quầy bar."},
        {"Quản lý nhà hàng", admin, "manage_accounts", "#4F46E5",
         {"pos", "kho", "kho_pro", "ban", "kitchen", "finance", "report", "staff", "chamcong", "tinhluong", "velt_ops",
          "log_viewer"},
         "Giám sát vận hành toàn bộ ca trực, phân ca nhân viên, xử lý sự cố khách hàng và theo dõi báo cáo doanh thu."},
        {"Thủ kho", admin, "inventory", "#0D9488", {"kho", "kho_pro", "chamcong"},
         "Kiểm đếm nhập xuất hàng hóa nguyên vật liệu, lập phiếu kiểm kê tồn kho định kỳ và cảnh báo hết hàng."},
        {"Kế toán / Thu chi", office, "payments", "#16A34A", {"finance", "report", "tinhluong", "chamcong"},
         "Kiểm tra doanh thu, chi phí, theo dõi sổ quỹ thu chi thực tế và đối soát các kênh thanh toán điện tử."},
        {"Bảo vệ", office, "security", "#374151", {"chamcong"},
         "Trông giữ phương tiện xe cộ của khách, đảm bảo an ninh trật tự nhà hàng và hỗ trợ dắt xe cho khách."},
        {"Tạp vụ", office, "cleaning_services", "#64748B", {"chamcong"},
         "Vệ sinh bàn ghế sau khi khách dùng bữa, dọn dẹp bát đĩa dơ và giữ sạch sẽ khu vực vệ sinh nhà hàng."},
    };
    return s;
}

// Looks for the same name, then for one text inside the other, then for the same canonical role.
// "Bếp" equals no entry, but "bếp chính" contains it, so the result is 4, ahead of "phụ bếp" at 5.
std::optional<int> matchedSuggestion(const QString &roleName) {
    const QString t = norm(roleName);
    // Needed before the containment pass: every name contains the empty string, so a blank field
    // would pick entry 0.
    if (t.isEmpty()) return std::nullopt;
    const QList<RoleSuggestion> &all = roleSuggestions();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].name.toLower() == t) return i;
    for (int i = 0; i < all.size(); ++i) {
        const QString s = all[i].name.toLower();
        if (t.contains(s) || s.contains(t)) return i;
    }
    const QString c = StaffService::canonicalRole(roleName);
    // "custom" is no real kinship between two names, and an owner gets no suggestion.
    if (c == u"custom" || c == u"owner") return std::nullopt;
    for (int i = 0; i < all.size(); ++i)
        if (StaffService::canonicalRole(all[i].name) == c) return i;
    return std::nullopt;
}

// Gives lower-case "#rrggbb" and drops the alpha. Channels are rounded and padded to two digits,
// so 10 of 255 becomes "0a"; the clamp holds values from colours that reach outside 0 to 1.
QString colorHex(const QColor &color) {
    const auto channel = [](double v) {
        const long n = std::lround(v * 255.0);
        return QStringLiteral("%1").arg(std::clamp<long>(n, 0, 255), 2, 16, QLatin1Char('0'));
    };
    return u'#' + channel(color.redF()) + channel(color.greenF()) + channel(color.blueF());
}

// Keeps away from the ends of the scale, where each hue turns into plain black or white: 0 becomes
// 0.1 and 1 becomes 0.9.
double sliderLightness(double lightness) { return std::clamp(lightness, 0.1, 0.9); }

// ---- Roles tab ----

QString moduleCountText(const QStringList &modules) {
    // Keys the catalogue does not know are left out of the count: two known keys and a stray one
    // out of a catalogue of 12 read "2/12 module". A key listed twice counts twice.
    const QList<StaffService::ModuleInfo> &catalogue = StaffService::moduleCatalogue();
    int known = 0;
    for (const QString &m : modules)
        if (std::any_of(catalogue.begin(), catalogue.end(), [&](const StaffService::ModuleInfo &i) { return i.key == m; }))
            ++known;
    return QStringLiteral("%1/%2 module").arg(known).arg(catalogue.size());
}

// Five labels at most, then the number left over: seven modules give five chips and "+2", five
// give no extra chip. A key without a catalogue entry is shown as it is.
QStringList moduleChipTexts(const QStringList &modules) {
    QStringList out;
    for (const QString &m : modules.mid(0, 5)) {
        QString label = m;
        for (const StaffService::ModuleInfo &i : StaffService::moduleCatalogue())
            if (i.key == m) label = i.label;
        out << label;
    }
    if (modules.size() > 5) out << QStringLiteral("+%1").arg(modules.size() - 5);
    return out;
}

// ---- Action permissions ----

QStringList shownActionKeys(const QStringList &roleModules) {
    QStringList modules;
    for (const QString &m : roleModules) modules << norm(m);
    QStringList out;
    // The part before the first dot names the module an action belongs to, so "pos.checkout" goes
    // with "pos". The further cases let "kho_pro" bring the "kho" actions, "bill_printer" the
    // "printer" ones, and "ban" the checkout alone. The result keeps the order of allActionKeys().
    for (const QString &key : StaffService::allActionKeys()) {
        const QString module = key.section(u'.', 0, 0).toLower();
        if (modules.contains(module) || (module == u"kho" && modules.contains(QStringLiteral("kho_pro"))) ||
            (module == u"printer" && modules.contains(QStringLiteral("bill_printer"))) ||
            (key == u"pos.checkout" && modules.contains(QStringLiteral("ban"))) || modules.contains(key))
            out << key;
    }
    return out;
}

QList<QPair<QString, QStringList>> actionGroups(const QStringList &shownKeys) {
    QList<QPair<QString, QStringList>> groups;
    // Walking the catalogue and not `shownKeys` gives groups and actions the catalogue's order.
    // Entries of a group need not be neighbours: groups A, B, A give A with two actions, then B
    // with one. Keys without a catalogue entry fall out here.
    for (const StaffService::ActionInfo &a : StaffService::actionCatalogue()) {
        if (!shownKeys.contains(a.key)) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == a.group; });
        if (it == groups.end()) groups.append({a.group, {a.key}});
        else it->second << a.key;
    }
    return groups;
}

// An empty answer means no note, and the permissions card then adds no line. The texts describe
// what the app checks at present, so a note has to change together with the check it speaks of.
QString actionNote(const QString &key) {
    static const QHash<QString, QString> notes{
        // Discounts and payment are checked by the sale and settlement functions and by the
        // screens before them, so they carry no note.
        {"pos.edit_price", "Chưa có tác dụng: app chưa kiểm tra quyền này."},
        {"finance.view_all", "Chưa có tác dụng: vào được Thu Chi là xem được toàn bộ."},
        {"pos.cancel_bill", "Hiện chỉ chặn nút \"Xóa hết\" giỏ hàng chưa gửi bếp."},
        // The app has no recognition screens yet, so nothing asks for either.
        {"tinhluong.srm_settings", "Chưa có tác dụng: app chưa kiểm tra quyền này."},
        {"tinhluong.srm_review", "Chưa có tác dụng: app chưa kiểm tra quyền này."},
    };
    return notes.value(key);
}

// ---- Shift form ----

const QList<ShiftPreset> &shiftPresets() {
    // Name, start hour and minute, end hour and minute, colour. "Ca Khuya" runs from 22:00 to
    // 6:00, so its end is smaller than its start and lies on the next day; code that takes a
    // length from these numbers has to allow for that.
    static const QList<ShiftPreset> p{{"Ca Sáng", 6, 0, 14, 0, "#0EA5E9"},
                                      {"Ca Chiều", 14, 0, 22, 0, "#F59E0B"},
                                      {"Ca Tối", 17, 0, 23, 0, "#8B5CF6"},
                                      {"Ca Khuya", 22, 0, 6, 0, "#1C2151"}};
    return p;
}

const QStringList &shiftColors() {
    // Contains the colours of all four presets, so a preset's colour is also one of the choices
    // here.
    static const QStringList c{"#0EA5E9", "#F59E0B", "#8B5CF6", "#10B981", "#EF4444", "#F97316", "#EC4899", "#1C2151"};
    return c;
}

// The second argument is the first of shiftColors(), "#0EA5E9", written as an opaque ARGB value;
// keep the two in step.
quint32 parseFormColor(const QString &text) { return colorFromText(text, 0xFF0EA5E9); }

}  // namespace nhan_vien
