/*
 * Turns typed salary inputs into numbers, checks them and builds the configuration to store, and
 * goes the other way from a stored configuration back to input text. A save runs through read,
 * then check, then toConfig; toConfig checks nothing itself, so its caller must have seen an empty
 * text from check. forEditor and forPolicy fill a form in the opposite direction. Hours and
 * factors are typed as decimals but stored as minutes and thousandths, so both directions have to
 * use the same scale. The rest gives roles and modes their display text, picks the members a role
 * policy reaches and sums up how alike a role's configurations are.
 */
#include "modules/tinhluong/screens/salary_form.h"

#include <cmath>

namespace salary_form {

namespace {

double decimalOf(const QString &text, double otherwise) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : otherwise;
}

QString whole(qint64 v) { return QString::number(v); }
// Zero becomes an empty text, so the input shows as unfilled and forEditor can tell where a
// default belongs.
QString positive(qint64 v) { return v > 0 ? whole(v) : QString(); }
QString hoursText(qint64 minutes) { return decimalText(double(minutes) / 60.0); }
QString multiplierText(qint64 milli) { return decimalText(double(milli) / 1000.0); }

}  // namespace

Values read(const Texts &t, double lateOtherwise) {
    Values v;
    v.mode = t.mode;
    v.base = decimalOf(t.base, 0);
    v.hourly = decimalOf(t.hourly, 0);
    v.daily = decimalOf(t.daily, 0);
    bool ok = false;
    // toInt refuses fractions and overflow as well as empty text. All of these end as 0, which
    // check turns down because the days must be at least 1.
    const int days = t.days.trimmed().toInt(&ok);
    v.days = ok ? days : 0;
    v.late = decimalOf(t.late, lateOtherwise);
    v.otThreshold = decimalOf(t.otThreshold, 0);
    v.otMultiplier = decimalOf(t.otMultiplier, 0);
    v.fixedBonus = decimalOf(t.fixedBonus, 0);
    v.attendanceBonus = decimalOf(t.attendanceBonus, 0);
    v.allowance = decimalOf(t.allowance, 0);
    return v;
}

QString check(const Values &v) {
    // The first five checks look just at the rates the chosen mode pays by, so a daily rate of 0
    // does not stop an M1 form. The ranges after them hold for every mode. The order decides which
    // message the user sees when several inputs are wrong.
    if (v.mode == QLatin1String("M1") && v.hourly <= 0) return QStringLiteral("Vui lòng nhập đơn giá giờ hợp lệ (>0).");
    if (v.mode == QLatin1String("M2") && v.base <= 0) return QStringLiteral("Vui lòng nhập lương cơ bản hợp lệ (>0).");
    if (v.mode == QLatin1String("M3") && (v.base <= 0 || v.hourly <= 0))
        return QStringLiteral("Vui lòng nhập lương cơ bản và đơn giá giờ hợp lệ (>0).");
    if (v.mode == QLatin1String("M4") && v.daily <= 0) return QStringLiteral("Vui lòng nhập đơn giá ngày hợp lệ (>0).");
    // One positive rate is enough here: base 0, hourly 0 and daily 300000 passes, all three at 0
    // does not.
    if (v.mode == QLatin1String("M5") && v.base <= 0 && v.hourly <= 0 && v.daily <= 0)
        return QStringLiteral("Tùy chỉnh cần ít nhất một thành phần lương lớn hơn 0.");
    if (v.days < 1 || v.days > 31) return QStringLiteral("Số ngày làm chuẩn phải từ 1 đến 31.");
    if (v.late < 0) return QStringLiteral("Khấu trừ đi muộn phải >= 0.");
    if (v.otThreshold <= 0 || v.otThreshold > 24) return QStringLiteral("Ngưỡng OT phải > 0 và <= 24.");
    if (v.otMultiplier < 1 || v.otMultiplier > 10) return QStringLiteral("Hệ số OT phải từ 1 đến 10.");
    return {};
}

StaffSalaryConfig toConfig(const Values &v, const QString &userId, const QString &staffName, const QString &role) {
    StaffSalaryConfig c;
    c.userId = userId;
    c.staffName = staffName;
    c.role = role.trimmed();
    c.salaryMode = v.mode;
    c.baseSalary = shiftpay::roundHalfAway(v.base);
    c.hourlyRate = shiftpay::roundHalfAway(v.hourly);
    c.dailyRate = shiftpay::roundHalfAway(v.daily);
    c.expectedDays = v.days;
    c.deductionPerLate = shiftpay::roundHalfAway(v.late);
    // Scaling comes before rounding so that part hours survive: 8.25 hours becomes 495 minutes,
    // while rounding first would leave 8 hours. The multiplier works alike, 1.5 becoming 1500.
    c.otThresholdMinutes = shiftpay::roundHalfAway(v.otThreshold * 60.0);
    c.otMultiplierMilli = shiftpay::roundHalfAway(v.otMultiplier * 1000.0);
    c.fixedBonus = shiftpay::roundHalfAway(v.fixedBonus);
    c.attendanceBonus = shiftpay::roundHalfAway(v.attendanceBonus);
    c.fixedAllowance = shiftpay::roundHalfAway(v.allowance);
    return c;
}

// Twelve significant digits are enough for stored minutes to come back unchanged: 500 minutes
// shows as 8.33333333333, and times 60 that is 499.9999999998, nearest to 500.
QString decimalText(double value) {
    if (std::floor(value) == value) return QString::number(value, 'f', 1);
    return QString::number(value, 'g', 12);
}

Texts forEditor(const std::optional<StaffSalaryConfig> &config) {
    Texts t;
    if (config) {
        t.mode = config->salaryMode;
        t.base = positive(config->baseSalary);
        t.hourly = positive(config->hourlyRate);
        t.daily = positive(config->dailyRate);
        t.days = whole(config->expectedDays);
        t.late = whole(config->deductionPerLate);
        // Bonuses and the allowance keep a stored 0 as "0". Without a configuration they stay
        // empty, which read takes as 0.
        t.fixedBonus = whole(config->fixedBonus);
        t.attendanceBonus = whole(config->attendanceBonus);
        t.allowance = whole(config->fixedAllowance);
        t.otThreshold = hoursText(config->otThresholdMinutes);
        t.otMultiplier = multiplierText(config->otMultiplierMilli);
    }
    if (t.days.isEmpty()) t.days = QStringLiteral("26");
    if (t.late.isEmpty()) t.late = QStringLiteral("50000");
    if (t.otThreshold.isEmpty()) t.otThreshold = QStringLiteral("8.0");
    // Base and daily have no default and stay blank, but an empty hourly rate gets one. A stored
    // hourly rate of 0 was emptied by positive() above and so shows 25000 too.
    if (t.hourly.isEmpty()) t.hourly = QStringLiteral("25000");
    if (t.otMultiplier.isEmpty()) t.otMultiplier = QStringLiteral("1.5");
    return t;
}

Texts forPolicy(const QList<SalaryRosterItem> &items) {
    std::optional<StaffSalaryConfig> tmpl;
    // The first configured member in list order supplies the starting values; differences among
    // the others are not looked at.
    for (const SalaryRosterItem &i : items)
        if (i.config) {
            tmpl = i.config;
            break;
        }
    Texts t;
    // With nobody configured the mode stays at the "M1" that Texts starts with, and each amount
    // gets an explicit text.
    if (!tmpl) {
        t.base = QStringLiteral("0");
        t.hourly = QStringLiteral("25000");
        t.daily = QStringLiteral("0");
        t.days = QStringLiteral("26");
        t.otThreshold = QStringLiteral("8.0");
        t.otMultiplier = QStringLiteral("1.5");
        t.fixedBonus = t.attendanceBonus = t.allowance = QStringLiteral("0");
        t.late = QStringLiteral("50000");
        return t;
    }
    t.mode = tmpl->salaryMode;
    // Unlike forEditor, a stored 0 stays visible as "0" and no default replaces it.
    t.base = whole(tmpl->baseSalary);
    t.hourly = whole(tmpl->hourlyRate);
    t.daily = whole(tmpl->dailyRate);
    t.days = whole(tmpl->expectedDays);
    t.otThreshold = hoursText(tmpl->otThresholdMinutes);
    t.otMultiplier = multiplierText(tmpl->otMultiplierMilli);
    t.fixedBonus = whole(tmpl->fixedBonus);
    t.attendanceBonus = whole(tmpl->attendanceBonus);
    t.allowance = whole(tmpl->fixedAllowance);
    t.late = whole(tmpl->deductionPerLate);
    return t;
}

const QList<Mode> &modes() {
    // Built on first use and kept for the program's life, so the returned reference stays valid.
    // The list order is the order in which the forms show the modes.
    static const QList<Mode> all{
        {QStringLiteral("M1"), QStringLiteral("Theo giờ"), QStringLiteral("Lương = giờ làm × đơn giá giờ")},
        {QStringLiteral("M2"), QStringLiteral("Cố định"), QStringLiteral("Lương = lương cơ bản/tháng")},
        {QStringLiteral("M3"), QStringLiteral("Cố định+OT"), QStringLiteral("Lương = cơ bản + OT × đơn giá giờ")},
        {QStringLiteral("M4"), QStringLiteral("Theo ngày"), QStringLiteral("Lương = số ngày làm × đơn giá ngày")},
        {QStringLiteral("M5"), QStringLiteral("Tùy chỉnh"), QStringLiteral("Tự kết hợp lương nền, đơn giá giờ, đơn giá ngày và OT")},
    };
    return all;
}

QString modeName(const QString &code) {
    for (const Mode &m : modes())
        if (m.code == code) return m.name;
    return code;
}

}  // namespace salary_form

QString roleLabel(const QString &role) {
    // Matching ignores case and outer spaces, so " Manager " reads "Quản lý". A role outside the
    // list keeps its own spelling, just trimmed.
    const QString key = role.trimmed().toLower();
    if (key.isEmpty()) return QStringLiteral("Chưa có vị trí");
    if (key == QLatin1String("owner")) return QStringLiteral("Chủ quán");
    if (key == QLatin1String("manager")) return QStringLiteral("Quản lý");
    if (key == QLatin1String("cashier")) return QStringLiteral("Thu ngân");
    if (key == QLatin1String("waiter")) return QStringLiteral("Phục vụ");
    if (key == QLatin1String("kitchen")) return QStringLiteral("Bếp");
    if (key == QLatin1String("stock")) return QStringLiteral("Kho");
    return role.trimmed();
}

QList<SalaryRosterItem> selectPolicyTargets(const QList<SalaryRosterItem> &items, PolicyApplyScope scope) {
    QList<SalaryRosterItem> out;
    for (const SalaryRosterItem &i : items)
        if (scope == PolicyApplyScope::all || !i.config) out << i;
    return out;
}

QString modeLabel(const QString &code) {
    if (code == QLatin1String("M1")) return QStringLiteral("Theo giờ");
    if (code == QLatin1String("M2")) return QStringLiteral("Cố định");
    if (code == QLatin1String("M3")) return QStringLiteral("Cố định + OT");
    if (code == QLatin1String("M4")) return QStringLiteral("Theo ngày");
    if (code == QLatin1String("M5")) return QStringLiteral("Tùy chỉnh");
    return code;
}

namespace {

// Compares each setting toConfig writes except the person's id, name and role. Rates the mode does
// not use count as well, so two M1 configurations with different base salaries differ.
bool samePolicy(const StaffSalaryConfig &a, const StaffSalaryConfig &b) {
    return a.salaryMode == b.salaryMode && a.baseSalary == b.baseSalary && a.hourlyRate == b.hourlyRate && a.dailyRate == b.dailyRate &&
           a.expectedDays == b.expectedDays && a.deductionPerLate == b.deductionPerLate && a.otThresholdMinutes == b.otThresholdMinutes &&
           a.otMultiplierMilli == b.otMultiplierMilli && a.fixedBonus == b.fixedBonus && a.attendanceBonus == b.attendanceBonus &&
           a.fixedAllowance == b.fixedAllowance;
}

}  // namespace

PolicyStatus determinePolicyStatus(const QList<StaffSalaryConfig> &configs, int staffCount) {
    // Must come first, as the loop below reads configs.first().
    if (configs.isEmpty()) return PolicyStatus::unconfigured;
    for (const StaffSalaryConfig &c : configs)
        if (!samePolicy(c, configs.first())) return PolicyStatus::mixed;
    // Equal settings are not enough while someone lacks a configuration: 2 alike among 3 members
    // is mixed, 3 alike among 3 is synchronized.
    return configs.size() >= staffCount ? PolicyStatus::synchronized : PolicyStatus::mixed;
}
