// The permission catalogues and the pure rules of StaffService; the SQL port of the same rules
// is in backend/sql/definitions/03_staff.sql.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "core/models/staff_role_rules.h"
#include "core/services/staff_service.h"

// ---------------------------------------------------------------------------------------------
// Catalogues

const QList<StaffService::ModuleInfo> &StaffService::moduleCatalogue() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // returned reference. Entries come back in the order written here.
    static const QList<ModuleInfo> modules{
        {QStringLiteral("pos"), QStringLiteral("Bán hàng"), QStringLiteral("point_of_sale")},
        {QStringLiteral("kho"), QStringLiteral("Kho hàng"), QStringLiteral("inventory_2")},
        {QStringLiteral("kho_pro"), QStringLiteral("Kho CN"), QStringLiteral("restaurant_menu")},
        {QStringLiteral("ban"), QStringLiteral("Quản lý bàn"), QStringLiteral("table_bar")},
        {QStringLiteral("kitchen"), QStringLiteral("Bếp"), QStringLiteral("local_fire_department")},
        {QStringLiteral("finance"), QStringLiteral("Thu chi"), QStringLiteral("account_balance_wallet")},
        {QStringLiteral("report"), QStringLiteral("Báo cáo"), QStringLiteral("bar_chart")},
        {QStringLiteral("loyalty"), QStringLiteral("Điểm thưởng"), QStringLiteral("star")},
        {QStringLiteral("staff"), QStringLiteral("Nhân viên"), QStringLiteral("people")},
        {QStringLiteral("chamcong"), QStringLiteral("Chấm công"), QStringLiteral("fingerprint")},
        {QStringLiteral("tinhluong"), QStringLiteral("Tính lương"), QStringLiteral("payments")},
        {QStringLiteral("velt_ops"), QStringLiteral("Vận Hành"), QStringLiteral("checklist")},
        {QStringLiteral("log_viewer"), QStringLiteral("Nhật Ký Log"), QStringLiteral("history_edu")},
        {QStringLiteral("bill_printer"), QStringLiteral("Máy in"), QStringLiteral("print")},
    };
    return modules;
}

const QList<StaffService::ActionInfo> &StaffService::actionCatalogue() {
    // This list decides which action keys count as valid: isActionKey reads it, and
    // parseActionPermissions and computeDeniedActions drop a key it lacks. Removing an entry
    // therefore makes stored grants of that key vanish on the next read. The keys written out by
    // hand in builtInActions and deriveActionPermsFromModules are not checked against it and must
    // be kept in step.
    static const QList<ActionInfo> actions{
        {QStringLiteral("pos.cancel_bill"), QStringLiteral("Huỷ đơn hàng"), QStringLiteral("Cho phép huỷ bill đã tạo"),
         QStringLiteral("POS")},
        {QStringLiteral("pos.apply_discount"), QStringLiteral("Áp dụng giảm giá"),
         QStringLiteral("Giảm giá thủ công trên bill"), QStringLiteral("POS")},
        {QStringLiteral("pos.edit_price"), QStringLiteral("Sửa giá bán"), QStringLiteral("Đổi giá sản phẩm lúc tính tiền"),
         QStringLiteral("POS")},
        {QStringLiteral("pos.view_history"), QStringLiteral("Xem lịch sử đơn"), QStringLiteral("Xem toàn bộ đơn hàng cũ"),
         QStringLiteral("POS")},
        {QStringLiteral("pos.checkout"), QStringLiteral("Thanh toán hoá đơn"),
         QStringLiteral("Bấm nút thanh toán & in hoá đơn"), QStringLiteral("POS")},
        {QStringLiteral("ban.manage_structure"), QStringLiteral("Thêm/Sửa bàn & khu vực"),
         QStringLiteral("Quản lý danh sách bàn và khu vực"), QStringLiteral("Quản lý bàn")},
        {QStringLiteral("kho.edit_quantity"), QStringLiteral("Sửa số lượng tồn"), QStringLiteral("Chỉnh tồn kho thủ công"),
         QStringLiteral("Kho")},
        {QStringLiteral("kho.delete_item"), QStringLiteral("Xoá sản phẩm kho"), QStringLiteral("Xoá vĩnh viễn khỏi kho"),
         QStringLiteral("Kho")},
        {QStringLiteral("finance.view_all"), QStringLiteral("Xem toàn bộ thu chi"), QStringLiteral("Xem doanh thu & chi phí"),
         QStringLiteral("Thu Chi")},
        {QStringLiteral("report.view"), QStringLiteral("Xem báo cáo doanh thu"), QStringLiteral("Xem KPI, thống kê"),
         QStringLiteral("Báo Cáo")},
        {QStringLiteral("tinhluong.view_all"), QStringLiteral("Xem toàn bộ lương"),
         QStringLiteral("Xem bảng lương của tất cả"), QStringLiteral("Lương")},
        {QStringLiteral("tinhluong.manage_config"), QStringLiteral("Quản lý thiết lập lương"),
         QStringLiteral("Cấu hình lương cơ bản/chấm công"), QStringLiteral("Lương")},
        {QStringLiteral("tinhluong.approve_payroll"), QStringLiteral("Chốt bảng lương"),
         QStringLiteral("Tính toán và chốt lương cuối kỳ"), QStringLiteral("Lương")},
        {QStringLiteral("tinhluong.srm_settings"), QStringLiteral("Thiết lập ghi nhận"),
         QStringLiteral("Cấu hình danh mục ghi nhận đóng góp"), QStringLiteral("Lương")},
        {QStringLiteral("tinhluong.srm_review"), QStringLiteral("Duyệt ghi nhận"),
         QStringLiteral("Duyệt/từ chối đề xuất ghi nhận"), QStringLiteral("Lương")},
        {QStringLiteral("printer.manage_server"), QStringLiteral("Quản lý Máy chủ in"),
         QStringLiteral("Đăng ký, chuyển đổi & cấu hình Print Server"), QStringLiteral("Máy in")},
    };
    return actions;
}

const QStringList &StaffService::allActionKeys() {
    // The lambda runs once, on first use, and calls actionCatalogue(), which builds its own static
    // on demand, so there is no initialization order between the two to look after.
    static const QStringList keys = [] {
        QStringList out;
        for (const ActionInfo &a : actionCatalogue()) out << a.key;
        return out;
    }();
    return keys;
}

// The match is exact and case-sensitive: "pos.checkout" is a key, "POS.checkout" is not.
bool StaffService::isActionKey(const QString &key) { return allActionKeys().contains(key); }

// Expects a canonical role, compared exactly. A raw name such as "Cashier" matches no branch and
// gets the empty list, so pass the name through canonicalRole first.
QStringList StaffService::builtInModules(const QString &canonical) {
    if (canonical == QLatin1String("owner"))
        return {"pos", "kho", "kho_pro", "ban", "kitchen", "finance", "report", "loyalty", "staff", "chamcong",
                "tinhluong", "velt_ops", "log_viewer"};
    if (canonical == QLatin1String("manager"))
        return {"pos",       "kho",        "kho_pro",      "ban",     "kitchen", "finance", "report",
                "tinhluong", "velt_ops",   "log_viewer",   "bill_printer", "qr_order"};
    if (canonical == QLatin1String("cashier"))
        return {"pos", "ban", "velt_ops", "chamcong", "report", "kho", "kitchen", "bill_printer"};
    if (canonical == QLatin1String("waiter")) return {"pos", "ban", "kitchen", "velt_ops", "chamcong", "tinhluong"};
    if (canonical == QLatin1String("kitchen")) return {"kitchen", "velt_ops", "chamcong"};
    if (canonical == QLatin1String("stock")) return {"kho", "kho_pro", "velt_ops", "chamcong"};
    return {};
}

// Takes a canonical role, as builtInModules does. Waiter and kitchen have modules there but no
// built-in actions here, so they fall through to the empty list.
QStringList StaffService::builtInActions(const QString &canonical) {
    // Uses the whole catalogue rather than a written list, so a newly added action reaches these
    // roles without an edit here.
    if (staff_role_rules::isOwnerOrManager(canonical)) return allActionKeys();
    if (canonical == QLatin1String("cashier")) return {"pos.apply_discount", "pos.view_history", "pos.checkout"};
    if (canonical == QLatin1String("stock")) return {"kho.edit_quantity"};
    return {};
}

// ---------------------------------------------------------------------------------------------
// Stored values

QStringList StaffService::parseModules(const QJsonValue &value) { return staff_role_rules::parseModules(value); }

// Accepts either a JSON array or a string holding the text of one. Other input gives an empty
// list, so the caller cannot tell an unset or malformed value from a stored empty list.
QStringList StaffService::parseActionPermissions(const QJsonValue &value) {
    QJsonArray items;
    if (value.isString()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
        // Text such as {"a":1} parses without error, hence the separate check that the document is
        // an array.
        if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
        items = doc.array();
    } else if (value.isArray()) {
        items = value.toArray();
    } else {
        return {};
    }
    QStringList out;
    for (const QJsonValue &v : items) {
        // Keeps the first occurrence of each known key, in stored order: ["pos.checkout", 5, "x",
        // "pos.checkout"] becomes just pos.checkout.
        if (v.isString() && isActionKey(v.toString()) && !out.contains(v.toString())) out << v.toString();
    }
    return out;
}

// Collects the names under which a role's settings may be stored, closest match first: the store's
// own spelling, store names with the same canonical role, the role as given, then the canonical
// role. The order matters to a caller that stops at the first key it finds.
QStringList StaffService::roleSettingKeys(const QString &role, const QStringList &storeRoleNames) {
    const QString lowered = role.toLower();
    const QString canonical = canonicalRole(role);
    QStringList out;
    // A separate first pass puts names that differ only in case ahead of those that merely share
    // the canonical role, whatever their order in the store's list.
    for (const QString &name : storeRoleNames) {
        if (!name.isEmpty() && name.toLower() == lowered) staff_role_rules::addKeys(out, {name});
    }
    for (const QString &name : storeRoleNames) {
        if (!name.isEmpty() && canonicalRole(name) == canonical) staff_role_rules::addKeys(out, {name});
    }
    if (!role.isEmpty()) staff_role_rules::addKeys(out, {role});
    if (!canonical.isEmpty()) staff_role_rules::addKeys(out, {canonical});
    return out;
}

// The suffix is appended unchanged, so "cashier" gives action_perms_deny_cashier here and
// action_perms_cashier below. Both begin with action_perms_, so a search by that prefix finds the
// two kinds together.
QString StaffService::deniedActionsKey(const QString &suffix) { return QStringLiteral("action_perms_deny_") + suffix; }
QString StaffService::allowedActionsKey(const QString &suffix) { return QStringLiteral("action_perms_") + suffix; }

// ---------------------------------------------------------------------------------------------
// Rules

QStringList StaffService::applyActionDeny(const QStringList &keys, const QStringList &deny) {
    // With nothing denied the list goes back untouched; otherwise the remaining keys keep their
    // order.
    if (deny.isEmpty()) return keys;
    QStringList out;
    for (const QString &k : keys) {
        if (!deny.contains(k)) out << k;
    }
    return out;
}

// Works out the actions that follow from the modules a member can open, then adds what the role
// itself brings. For modules " POS " and "ban" and a canonical waiter, the result holds
// pos.apply_discount, pos.view_history, pos.checkout and ban.manage_structure.
QStringList StaffService::deriveActionPermsFromModules(const QStringList &modules, const QString &role) {
    QSet<QString> mods;
    for (const QString &m : modules) mods.insert(m.toLower().trimmed());
    const QString canonical = canonicalRole(role);
    const bool waiter = canonical == QLatin1String("waiter");
    QStringList out;
    if (mods.contains(QStringLiteral("pos"))) {
        // Waiters get neither bill cancelling nor price editing from the pos module. The calls are
        // split so that the keys still come out in a fixed order for other roles.
        if (!waiter) staff_role_rules::addKeys(out, {"pos.cancel_bill"});
        staff_role_rules::addKeys(out, {"pos.apply_discount"});
        if (!waiter) staff_role_rules::addKeys(out, {"pos.edit_price"});
        staff_role_rules::addKeys(out, {"pos.view_history", "pos.checkout"});
    }
    // Table management brings checkout with it, even for a member without the pos module.
    if (mods.contains(QStringLiteral("ban"))) staff_role_rules::addKeys(out, {"ban.manage_structure", "pos.checkout"});
    if (mods.contains(QStringLiteral("kho")) || mods.contains(QStringLiteral("kho_pro")))
        staff_role_rules::addKeys(out, {"kho.edit_quantity", "kho.delete_item"});
    if (mods.contains(QStringLiteral("finance"))) staff_role_rules::addKeys(out, {"finance.view_all"});
    if (mods.contains(QStringLiteral("report"))) staff_role_rules::addKeys(out, {"report.view"});
    if (mods.contains(QStringLiteral("bill_printer"))) staff_role_rules::addKeys(out, {"printer.manage_server"});
    // Without a role, only the module-derived actions apply.
    if (role.isEmpty()) return out;
    const QString lowered = role.toLower();
    // These roles receive every catalogued action, even when the module list is empty.
    if (staff_role_rules::isOwnerOrManager(canonical)) {
        staff_role_rules::addKeys(out, allActionKeys());
    } else if (canonical == QLatin1String("cashier") || lowered.contains(QStringLiteral("thu ngân")) ||
               lowered.contains(QStringLiteral("quầy"))) {
        // A cashier gets these three even without the pos module. The role name is also searched
        // for the Vietnamese words, so a custom name that merely contains one of them qualifies.
        staff_role_rules::addKeys(out, {"pos.apply_discount", "pos.view_history", "pos.checkout"});
    }
    return out;
}

// Turns a selection into the deny list that applyActionDeny takes. If pos.checkout and
// pos.view_history are derived and only pos.checkout is selected, pos.view_history is denied. A
// selected key that was not derived has no effect here.
QStringList StaffService::computeDeniedActions(const QStringList &derived, const QStringList &selected) {
    QStringList out;
    for (const QString &k : derived) {
        if (!selected.contains(k) && isActionKey(k) && !out.contains(k)) out << k;
    }
    return out;
}

QStringList StaffService::guessDefaultPermsForRole(const QString &role) {
    const QString r = role.toLower().trimmed();
    // Looks for the words anywhere in the lowercased name, so each word passed in must itself be
    // lowercase.
    auto has = [&r](std::initializer_list<const char16_t *> words) {
        for (const char16_t *w : words) {
            if (r.contains(QStringView(w))) return true;
        }
        return false;
    };
    // The order of these tests settles names that match several groups. "quản lý quầy" contains
    // "quầy" and gets the three cashier actions, not the manager's full set, while "trưởng bếp"
    // stops at the manager test before the kitchen one.
    if (has({u"thu ngân", u"cashier", u"quầy"})) return builtInActions(QStringLiteral("cashier"));
    if (has({u"quản lý", u"manager", u"trưởng", u"giám sát"})) return builtInActions(QStringLiteral("manager"));
    if (has({u"kho", u"stock", u"tồn kho"})) return builtInActions(QStringLiteral("stock"));
    // builtInActions has no entry for kitchen, so this yields the same empty list as an
    // unrecognized name.
    if (has({u"bếp", u"kitchen", u"đầu bếp", u"nấu"})) return builtInActions(QStringLiteral("kitchen"));
    return {};
}
