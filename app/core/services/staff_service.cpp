#include "core/services/staff_service.h"

#include <initializer_list>

namespace {

bool containsAny(const QString &text, std::initializer_list<const char16_t *> needles) {
    for (const char16_t *n : needles) {
        if (text.contains(QStringView(n))) return true;
    }
    return false;
}

bool equalsAny(const QString &text, std::initializer_list<const char16_t *> words) {
    for (const char16_t *w : words) {
        if (text == QStringView(w)) return true;
    }
    return false;
}

}  // namespace

QString StaffService::canonicalRole(const QString &role) {
    const QString r = role.trimmed().toLower();
    // The first hit wins, in this order: a "Chủ quán kiêm quản lý" is an owner.
    if (containsAny(r, {u"owner", u"chủ quán", u"chu quan"}) || equalsAny(r, {u"chủ", u"chu"}))
        return QStringLiteral("owner");
    if (containsAny(r, {u"manager", u"quản lý", u"quan ly", u"quản trị", u"quan tri", u"admin"}) ||
        equalsAny(r, {u"ql"}))
        return QStringLiteral("manager");
    if (containsAny(r, {u"cashier", u"thu ngân", u"thu ngan", u"quầy", u"quay", u"bán hàng", u"ban hang"}) ||
        equalsAny(r, {u"tn"}))
        return QStringLiteral("cashier");
    if (containsAny(r, {u"waiter", u"waitress", u"phục vụ", u"phuc vu", u"chạy bàn", u"chay ban"}) ||
        equalsAny(r, {u"pv"}))
        return QStringLiteral("waiter");
    if (containsAny(r, {u"kitchen", u"bếp", u"bep", u"đầu bếp", u"dau bep", u"chef", u"cook"}))
        return QStringLiteral("kitchen");
    if (containsAny(r, {u"stock", u"kho"})) return QStringLiteral("stock");
    return r;
}
