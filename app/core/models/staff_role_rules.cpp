/*
 * Reduces role texts and module values to plain keys. Role texts are trimmed and lower-cased, then
 * matched against English and Vietnamese words, with and without marks. Module values come down to
 * a list of texts whether they arrive as an array, a JSON text or a loose text. The functions
 * share no state, so they can be called in any order.
 */
#include "core/models/staff_role_rules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Matches anywhere in the text and heeds case, so callers pass lower-cased text and lower-case
// needles.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> needles) {
    for (const char16_t *n : needles) {
        if (text.contains(QStringView(n))) return true;
    }
    return false;
}

QString elementText(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is written without a fraction: 3.0 becomes "3", while 2.5 stays "2.5".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // QJsonDocument holds an array or an object, so the value is wrapped in a one-element array
    // and the outer brackets are cut off again.
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QStringList elementsAsText(const QJsonArray &items) {
    QStringList out;
    for (const QJsonValue &v : items) {
        if (v.isNull() || v.isUndefined()) continue;
        out << elementText(v);
    }
    return out;
}

}  // namespace

namespace staff_role_rules {

bool equalsAny(const QString &text, std::initializer_list<const char16_t *> words) {
    for (const char16_t *w : words) {
        if (text == QStringView(w)) return true;
    }
    return false;
}

QString canonicalRole(const QString &role) {
    const QString r = role.trimmed().toLower();
    // The first hit wins, in this order: a "Chủ quán kiêm quản lý" is an owner.
    if (containsAny(r, {u"owner", u"chủ quán", u"chu quan"}) || equalsAny(r, {u"chủ", u"chu"}))
        return QStringLiteral("owner");
    // Tested before stock, so "Quản lý kho" gives "manager" although it also holds "kho". Short
    // forms such as "ql" must equal the whole text, as they could turn up inside other words.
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

bool isUnassignedRole(const QString &role) {
    const QStringView trimmed = QStringView(role).trimmed();
    if (trimmed.isEmpty()) return true;
    // The words below are "none", "unassigned" or hold "chưa": any other text is turned away
    // without a lower-cased copy (the staff list asks this of every member on every keystroke).
    if (trimmed.size() != 4 && trimmed.size() != 10 && !trimmed.contains(u"ch", Qt::CaseInsensitive)) return false;
    // Length and "ch" merely let a text through to the full test: "Chef" has four letters, gets
    // here and still counts as a role.
    const QString r = role.toLower().trimmed();
    return r.isEmpty() || equalsAny(r, {u"none", u"unassigned"}) ||
           containsAny(r, {u"chưa phân", u"chưa gán", u"chưa có", u"chưa cấp"});
}

QStringList parseModules(const QJsonValue &value) {
    if (value.isUndefined() || value.isNull()) return {};
    if (value.isArray()) return elementsAsText(value.toArray());
    const QString text = elementText(value).trimmed();
    if (text.isEmpty()) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray()) return elementsAsText(doc.array());
    // A text such as ['pos', 'ban'] is not valid JSON because of its single quotes; without
    // brackets and quotes it splits into pos and ban.
    QString loose = text;
    for (const QChar c : {u'[', u']', u'"', u'\''}) loose.remove(c);
    QStringList out;
    for (const QString &part : loose.split(u',')) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

}  // namespace staff_role_rules
