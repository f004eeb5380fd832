/*
 * Turns a release record from JSON into an AppVersionInfo and back, and decides whether that
 * release is newer than the running build. On reading, each value goes through pick and then a
 * lenient converter, so a missing or malformed value becomes a default instead of an error. The
 * comparison looks at build numbers first and falls back to version names, which parseVersion
 * splits into numeric parts.
 */
#include "core/models/app_version_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// The snake-case value, else the camel-case one when the snake-case key is absent or null.
QJsonValue pick(const QJsonObject &json, const char *snake, const char *camel = nullptr) {
    const QJsonValue v = json.value(QLatin1String(snake));
    // Only a missing or null value falls back: an empty string, 0 or false under the snake-case
    // key counts as present and wins.
    if ((v.isNull() || v.isUndefined()) && camel) return json.value(QLatin1String(camel));
    return v;
}

bool isAbsent(const QJsonValue &v) { return v.isNull() || v.isUndefined(); }

QString numberText(double d) {
    // Whole numbers print without a fraction or exponent, so 58.0 gives "58". The size limit keeps
    // the cast to qint64 in range.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// The text form of any present value.
QString textOf(const QJsonValue &v) {
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return numberText(v.toDouble());
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    // Null and undefined become an empty text, not the word "null".
    default: return {};
    }
}

int buildOf(const QJsonValue &v) {
    if (isAbsent(v)) return 0;
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d)) return 0;
        // Clamped before the cast, because converting an out-of-range double to int is undefined
        // behaviour.
        return int(qBound(double(std::numeric_limits<int>::min()), d, double(std::numeric_limits<int>::max())));
    }
    bool ok = false;
    // " 58 " reads as 58, while "58.0" or a boolean fails and gives 0, which isNewerThan treats as
    // an unknown build.
    const int n = textOf(v).trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool forceOf(const QJsonValue &v) {
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isString()) {
        const QString s = v.toString();
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
    // Unrecognised values count as false, so a malformed flag does not force an update.
    return false;
}

// ISO 8601 as the back end writes it ("2025-03-01T08:30:00.123456+00:00") or with a blank for
// the "T"; Qt reads at most milliseconds, so longer fractions are cut to three digits.
std::optional<QDateTime> dateOf(const QJsonValue &v) {
    if (!v.isString()) return std::nullopt;
    QString s = v.toString().trimmed();
    // Index 10 is the position right after "YYYY-MM-DD".
    if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) s[10] = QLatin1Char('T');
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    s.replace(longFraction, QStringLiteral("\\1"));
    const QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

struct Parsed {
    QList<qint64> parts;
    bool preRelease = false;
};

// " V1.2.0-beta+58" gives the parts 1, 2, 0 with preRelease set. The "+" suffix is cut before the
// search for "-", so a hyphen inside the build suffix does not mark a pre-release.
Parsed parseVersion(const QString &raw) {
    QString s = raw.trimmed().toLower();
    if (s.startsWith(QLatin1Char('v'))) s.remove(0, 1);
    s = s.section(QLatin1Char('+'), 0, 0);
    Parsed p;
    p.preRelease = s.contains(QLatin1Char('-'));
    s = s.section(QLatin1Char('-'), 0, 0);
    for (const QString &part : s.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = part.toLongLong(&ok);
        // An unreadable part becomes 0 but keeps its place, so the parts after it still line up.
        p.parts.append(ok ? n : 0);
    }
    return p;
}

}  // namespace

AppVersionInfo AppVersionInfo::fromJson(const QJsonObject &json) {
    AppVersionInfo info;
    const QJsonValue id = pick(json, "id");
    if (!isAbsent(id)) info.id = textOf(id);
    info.platform = textOf(pick(json, "platform")).toLower();
    info.versionName = textOf(pick(json, "version_name", "versionName"));
    info.buildNumber = buildOf(pick(json, "build_number", "buildNumber"));
    info.downloadUrl = textOf(pick(json, "download_url", "downloadUrl"));
    info.changelog = textOf(pick(json, "changelog"));
    info.isForceUpdate = forceOf(pick(json, "is_force_update", "isForceUpdate"));
    info.createdAt = dateOf(pick(json, "created_at", "createdAt"));
    return info;
}

QJsonObject AppVersionInfo::toJson() const {
    QJsonObject json{{QStringLiteral("platform"), platform},
                     {QStringLiteral("version_name"), versionName},
                     {QStringLiteral("build_number"), buildNumber},
                     {QStringLiteral("download_url"), downloadUrl},
                     {QStringLiteral("changelog"), changelog},
                     {QStringLiteral("is_force_update"), isForceUpdate}};
    if (id) json.insert(QStringLiteral("id"), *id);
    if (createdAt) json.insert(QStringLiteral("created_at"), createdAt->toString(Qt::ISODateWithMs));
    return json;
}

QString AppVersionInfo::toString() const {
    return QStringLiteral("AppVersionInfo(%1, v%2+%3, force: %4)")
        .arg(platform, versionName, QString::number(buildNumber),
             isForceUpdate ? QStringLiteral("true") : QStringLiteral("false"));
}

bool AppVersionInfo::isNewerThan(int currentBuild, const QString &currentVersion) const {
    // A build of 0 or less is unknown. With both known, 58 beats 57 whatever the version names
    // say; equal builds go on to the names.
    if (buildNumber > 0 && currentBuild > 0 && buildNumber != currentBuild) return buildNumber > currentBuild;
    if (!currentVersion.isEmpty() && !versionName.isEmpty()) return isNewerVersionString(currentVersion, versionName);
    // Reached when either name is empty: equal builds give false, and a known build beats an
    // unknown 0.
    return buildNumber > currentBuild;
}

bool AppVersionInfo::isNewerVersionString(const QString &current, const QString &latest) {
    const Parsed c = parseVersion(current);
    const Parsed l = parseVersion(latest);
    const qsizetype n = qMax(c.parts.size(), l.parts.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Padding with 0 makes "1.2" equal to "1.2.0".
        const qint64 a = c.parts.value(i, 0);
        const qint64 b = l.parts.value(i, 0);
        // The first difference decides, and it is numeric, so 1.10 is newer than 1.9.
        if (a != b) return b > a;
    }
    // The text after "-" is not compared, so "1.2.0-beta2" is not newer than "1.2.0-beta1".
    return c.preRelease && !l.preRelease;
}
