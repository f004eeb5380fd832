#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/models/shift_pay.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"

// The salary configuration form as typed, its checks and the configuration it saves.
namespace salary_form {

struct Texts {
    QString mode = QStringLiteral("M1");
    QString base;
    QString hourly;
    QString daily;
    QString days;
    QString late;
    QString otThreshold;
    QString otMultiplier;
    QString fixedBonus;
    QString attendanceBonus;
    QString allowance;
};

struct Values {
    QString mode;
    double base = 0;
    double hourly = 0;
    double daily = 0;
    int days = 0;
    double late = -1;
    double otThreshold = 0;
    double otMultiplier = 0;
    double fixedBonus = 0;
    double attendanceBonus = 0;
    double allowance = 0;
};

// Decimal inputs read 0 when they are not a number; the days a whole number or 0; the late
// deduction `lateOtherwise` when it is not a number: −1 for a person's own form, which refuses an
// empty one, 0 for a role's policy, which reads it as no deduction.
Values read(const Texts &texts, double lateOtherwise = -1);
// The first failing check's message, or an empty text.
QString check(const Values &values);
StaffSalaryConfig toConfig(const Values &values, const QString &userId, const QString &staffName, const QString &role);

// "8.0" for 8, "1.5" for 1.5.
QString decimalText(double value);
// The per-person editor's start-up: the configuration's values, then the defaults where empty.
Texts forEditor(const std::optional<StaffSalaryConfig> &config);
// The role policy editor's start-up from the first configured item's configuration, if any.
Texts forPolicy(const QList<SalaryRosterItem> &items);

struct Mode {
    QString code;
    QString name;
    QString description;
};
const QList<Mode> &modes();
QString modeName(const QString &code);

}  // namespace salary_form

// The display text of a role.
QString roleLabel(const QString &role);

// Whether a role policy reaches every member of the role or only those without a configuration.
enum class PolicyApplyScope { all, unconfiguredOnly };
QList<SalaryRosterItem> selectPolicyTargets(const QList<SalaryRosterItem> &items, PolicyApplyScope scope);
// The short label of a salary mode; an unknown code is its own label.
QString modeLabel(const QString &code);

// The state of one role: nobody configured, everyone on the same settings, or anything else.
enum class PolicyStatus { unconfigured, synchronized, mixed };
// `configs`: the role's configurations; `staffCount`: the members of the role.
PolicyStatus determinePolicyStatus(const QList<StaffSalaryConfig> &configs, int staffCount);
