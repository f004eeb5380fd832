#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// What the log viewer knows about `app_logs` rows: filter options, tag and level looks, the
// clipboard text, and the times the back end writes.
namespace LogViewerModel {

inline const QString kAll = QStringLiteral("Tất cả");

// The level filter: label and the stored level it selects (empty for "Tất cả").
const QList<QPair<QString, QString>> &levelOptions();
// The tag filter: value and label.
const QList<QPair<QString, QString>> &tagOptions();
// Tags whose rows the clear never deletes (compared exactly, case included).
const QStringList &businessTags();

QColor levelColor(const QJsonValue &level);
QString translatedLevel(const QJsonValue &level);
// The named icon of a row's tag.
QString iconForTag(const QJsonValue &tag);

// A back-end time text ("2026-01-05T03:00:00.123456+00:00", "...Z", a blank instead of "T"):
// the instant, and the microseconds past its millisecond (0..999). nullopt when unreadable.
struct Timestamp {
    QDateTime utc;
    int micros = 0;
};
std::optional<Timestamp> parseTimestamp(const QString &text);
// Local "yyyy-MM-dd HH:mm:ss.zzz", three more digits when the microseconds are not zero; the
// text as given when it cannot be read.
QString localLongTime(const QJsonValue &createdAt);
// Local "HH:mm:ss - dd/MM/yyyy"; empty when unreadable.
QString cardTime(const QJsonValue &createdAt);

// Rows whose message carries one of the polling markers are never shown.
bool isPollingNoise(const QJsonObject &row);

// Every row as "[time] [level] [staff] [tag] message", then "Details: ..." when present.
QString copyText(const QList<QJsonObject> &rows);

// The staff filter's options: "Tất cả" and every non-empty name once, sorted by code units.
QStringList staffOptions(const QStringList &names);

}  // namespace LogViewerModel
