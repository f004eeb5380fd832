/*
 * Turns raw log rows into what the viewer shows, filters by and copies. The functions keep no
 * state beyond constant lists built on first use, so they can be called in any order. Row fields
 * arrive as JSON values that may be missing or of another type, and each function has a fallback
 * for that. Both time formatters go through parseTimestamp, and copyText builds its lines from
 * localLongTime and textOrNull.
 */
#include "screens/log_viewer_model.h"

#include "core/theme/palette.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace LogViewerModel {

// Pairs are label first, stored value second, the reverse of tagOptions. The entry for all levels
// holds an empty value.
const QList<QPair<QString, QString>> &levelOptions() {
    static const QList<QPair<QString, QString>> options{
        {kAll, QString()},
        {QStringLiteral("Thông tin hoạt động"), QStringLiteral("INFO")},
        {QStringLiteral("Cảnh báo hệ thống"), QStringLiteral("WARNING")},
        {QStringLiteral("Lỗi nghiêm trọng"), QStringLiteral("ERROR")},
        {QStringLiteral("Gỡ lỗi kỹ thuật"), QStringLiteral("DEBUG")},
    };
    return options;
}

// Pairs are value first, label second. Here the entry for all tags carries kAll as its value, not
// an empty string, so a test for "no filter" differs from the level list.
const QList<QPair<QString, QString>> &tagOptions() {
    static const QList<QPair<QString, QString>> options{
        {kAll, kAll},
        {QStringLiteral("action"), QStringLiteral("🧾 Hành động nghiệp vụ")},
        {QStringLiteral("ban_items"), QStringLiteral("🪑 Món tại bàn")},
        {QStringLiteral("finance"), QStringLiteral("💰 Thu chi")},
        {QStringLiteral("auth"), QStringLiteral("🔐 Tài khoản")},
        {QStringLiteral("order"), QStringLiteral("🍽️ Đặt món")},
        {QStringLiteral("checkout"), QStringLiteral("💳 Thanh toán")},
        {QStringLiteral("settings"), QStringLiteral("⚙️ Cài đặt")},
        {QStringLiteral("printer"), QStringLiteral("🖨️ Máy in")},
        {QStringLiteral("inventory"), QStringLiteral("📦 Kho hàng")},
        {QStringLiteral("system"), QStringLiteral("💻 Hệ thống")},
    };
    return options;
}

// Two tags are listed in both lower and upper case, since an exact comparison treats the spellings
// as different tags.
const QStringList &businessTags() {
    static const QStringList tags{
        QStringLiteral("action"),          QStringLiteral("checkout"),
        QStringLiteral("order"),           QStringLiteral("auth"),
        QStringLiteral("ban_items"),       QStringLiteral("finance"),
        QStringLiteral("payroll"),         QStringLiteral("staff"),
        QStringLiteral("staff_shift_audit"), QStringLiteral("payroll_staff_confirm"),
        QStringLiteral("kho"),             QStringLiteral("settings"),
        QStringLiteral("inventory"),       QStringLiteral("STAFF_SHIFT_AUDIT"),
        QStringLiteral("PAYROLL_STAFF_CONFIRM"),
    };
    return tags;
}

namespace {
// A level that is missing or not a string counts as INFO, so colour and label agree. An unknown
// string is kept as it is.
QString levelOf(const QJsonValue &level) { return level.isString() ? level.toString() : QStringLiteral("INFO"); }
}  // namespace

QColor levelColor(const QJsonValue &level) {
    const QString l = levelOf(level);
    if (l == QLatin1String("ERROR")) return Palette::errorVivid;
    if (l == QLatin1String("WARNING")) return Palette::orangeProgress;
    if (l == QLatin1String("INFO")) return Palette::logInfo;
    // DEBUG and unknown levels share the grey.
    return Palette::greyText;
}

QString translatedLevel(const QJsonValue &level) {
    const QString l = levelOf(level);
    if (l == QLatin1String("INFO")) return QStringLiteral("Thông tin");
    if (l == QLatin1String("WARNING")) return QStringLiteral("Cảnh báo");
    if (l == QLatin1String("ERROR")) return QStringLiteral("Lỗi hệ thống");
    if (l == QLatin1String("DEBUG")) return QStringLiteral("Gỡ lỗi");
    return l;
}

QString iconForTag(const QJsonValue &tag) {
    const QString t = tag.isString() ? tag.toString() : QStringLiteral("system");
    if (t == QLatin1String("auth")) return QStringLiteral("lock_outline");
    if (t == QLatin1String("order")) return QStringLiteral("restaurant_menu");
    if (t == QLatin1String("checkout")) return QStringLiteral("payment");
    if (t == QLatin1String("settings")) return QStringLiteral("settings_suggest");
    if (t == QLatin1String("printer")) return QStringLiteral("print");
    // Tags without their own icon end here, among them "system", which stands in for a missing
    // tag.
    return QStringLiteral("info_outline");
}

// Reads the parts by pattern, then builds the instant in UTC. A text without a zone is taken as
// UTC. The pattern only checks digit counts; a date such as 31 February is rejected by the
// validity test after it.
std::optional<Timestamp> parseTimestamp(const QString &text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // Padding on the right and cutting to six digits makes the fraction count in microseconds: "5"
    // becomes "500000", or 500 ms and 0 left over, while "123456" gives 123 ms and 456. Digits
    // past the sixth are dropped.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    QDateTime utc(date, time, Qt::UTC);
    utc = utc.addMSecs(fraction.left(3).toInt());
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int minutes = digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt();
        // The offset is subtracted to reach UTC. For 10:00 with "+07:00" the digits are "0700", so
        // 420 minutes come off and leave 03:00. A bare "+07" has no minute digits, which read as
        // 0.
        utc = utc.addSecs(-sign * minutes * 60);
    }
    return Timestamp{utc, fraction.mid(3, 3).toInt()};
}

QString localLongTime(const QJsonValue &createdAt) {
    const QString text = createdAt.toString();
    const auto ts = parseTimestamp(text);
    // An unreadable string is returned unchanged, so nothing the row held is lost; a value that is
    // not a string gives the word "null".
    if (!ts) return createdAt.isString() ? text : QStringLiteral("null");
    QString out = ts->utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Padded to three digits so the value keeps its place: 7 microseconds after .123 gives
    // .123007, not .1237.
    if (ts->micros != 0) out += QStringLiteral("%1").arg(ts->micros, 3, 10, QLatin1Char('0'));
    return out;
}

QString cardTime(const QJsonValue &createdAt) {
    const auto ts = parseTimestamp(createdAt.toString());
    if (!ts) return {};
    return ts->utc.toLocalTime().toString(QStringLiteral("HH:mm:ss - dd/MM/yyyy"));
}

bool isPollingNoise(const QJsonObject &row) {
    const QString message = row.value(QStringLiteral("message")).toString();
    return message.contains(QLatin1String("[Polling Orders]")) || message.contains(QLatin1String("[Polling Tickets]"));
}

namespace {
// A missing field, an object or an array gives the word "null", so its bracket in the copied line
// still holds something.
QString textOrNull(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toDouble());
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}
}  // namespace

// Level and tag are written as stored, not translated. A missing level therefore reads "null"
// here, although levelColor and translatedLevel treat it as INFO.
QString copyText(const QList<QJsonObject> &rows) {
    QString out;
    for (const QJsonObject &row : rows) {
        out += QLatin1Char('[') + localLongTime(row.value(QStringLiteral("created_at"))) + QStringLiteral("] [") +
               textOrNull(row, QStringLiteral("level")) + QStringLiteral("] [") +
               textOrNull(row, QStringLiteral("staff_name")) + QStringLiteral("] [") +
               textOrNull(row, QStringLiteral("tag")) + QStringLiteral("] ") +
               textOrNull(row, QStringLiteral("message")) + QLatin1Char('\n');
        const QJsonValue details = row.value(QStringLiteral("details"));
        if (!details.isNull() && !details.isUndefined())
            out += QStringLiteral("Details: ") + textOrNull(row, QStringLiteral("details")) + QLatin1Char('\n');
    }
    return out;
}

QStringList staffOptions(const QStringList &names) {
    QSet<QString> set{kAll};
    for (const QString &n : names)
        if (!n.isEmpty()) set.insert(n);
    QStringList out(set.begin(), set.end());
    // A QSet has no fixed order, so the sort makes the list stable. The entry for all staff is
    // sorted in with the names: "Bình", "An", "" and "An" give "An", "Bình", "Tất cả".
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return out;
}

}  // namespace LogViewerModel
