/*
 * Checks how an update record is read from JSON, written back and ranked against the installed
 * build. Reading is lenient: snake_case keys come first, camelCase ones stand in, and values of an
 * unexpected type turn into text, a number or a default instead of failing. Ranking looks at build
 * numbers first and turns to version names when the builds are equal or the installed build is 0.
 * The table-driven cases pair a _data method with the method of the same name, which runs once per
 * row.
 */
#include <QtTest>

#include <QJsonDocument>

#include "core/models/app_version_info.h"

namespace {

// Malformed text or a top-level value that is not an object gives an empty object, so a typo in a
// test's JSON shows up as default fields, not as a parse error.
QJsonObject json(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

// Sets just the fields that ranking needs; id and date stay unset, which
// toJsonWritesIdAndDateOnlyWhenSet relies on.
AppVersionInfo record(int build, const QString &version) {
    AppVersionInfo v;
    v.platform = "windows";
    v.buildNumber = build;
    v.versionName = version;
    return v;
}

}  // namespace

class TestAppVersionInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromJsonReadsTheSnakeCaseRecord() {
        const AppVersionInfo v = AppVersionInfo::fromJson(json(R"({"id":"v-1","platform":"Windows",)"
                                                               R"("version_name":"1.3.0","build_number":58,)"
                                                               R"("download_url":"https://dl.example/x.exe",)"
                                                               R"("changelog":"Sửa lỗi in","is_force_update":true,)"
                                                               R"("created_at":"2026-01-04T08:30:00.123456+00:00"})"));
        QCOMPARE(v.id, std::optional<QString>("v-1"));
        // The input says "Windows": the platform is lowercased on reading.
        QCOMPARE(v.platform, QStringLiteral("windows"));
        QCOMPARE(v.versionName, QStringLiteral("1.3.0"));
        QCOMPARE(v.buildNumber, 58);
        QCOMPARE(v.downloadUrl, QStringLiteral("https://dl.example/x.exe"));
        QCOMPARE(v.changelog, QStringLiteral("Sửa lỗi in"));
        QVERIFY(v.isForceUpdate);
        QVERIFY(v.createdAt);
        // Digits past the millisecond are cut, .123456 to 123, and the +00:00 offset compares
        // equal to UTC.
        QCOMPARE(*v.createdAt, QDateTime(QDate(2026, 1, 4), QTime(8, 30, 0, 123), Qt::UTC));
        QCOMPARE(v.toString(), QStringLiteral("AppVersionInfo(windows, v1.3.0+58, force: true)"));
    }

    void fromJsonFallsBackToCamelCaseAndDefaults() {
        const AppVersionInfo v = AppVersionInfo::fromJson(json(R"({"platform":"windows","version_name":null,"versionName":"2.0.0",)"
                                                               R"("buildNumber":"61","downloadUrl":"u","isForceUpdate":1,)"
                                                               R"("createdAt":"2026-01-04 08:30:00Z"})"));
        // A null under version_name counts as missing, so the camelCase key is used.
        QCOMPARE(v.versionName, QStringLiteral("2.0.0"));
        QCOMPARE(v.buildNumber, 61);
        QCOMPARE(v.downloadUrl, QStringLiteral("u"));
        QVERIFY(v.isForceUpdate);
        // A blank between date and time is accepted in place of the T.
        QCOMPARE(*v.createdAt, QDateTime(QDate(2026, 1, 4), QTime(8, 30), Qt::UTC));

        const AppVersionInfo empty = AppVersionInfo::fromJson({});
        QCOMPARE(empty.id, std::nullopt);
        // QString compares null and empty as equal, so these checks accept either.
        QCOMPARE(empty.platform, QString(""));
        QCOMPARE(empty.versionName, QString(""));
        QCOMPARE(empty.buildNumber, 0);
        QCOMPARE(empty.changelog, QString(""));
        QVERIFY(!empty.isForceUpdate);
        QCOMPARE(empty.createdAt, std::nullopt);
    }

    void buildNumberIsReadLeniently_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("build");
        QTest::newRow("integer") << QByteArray("57") << 57;
        // Cut, not rounded: rounding would give 58.
        QTest::newRow("real truncated") << QByteArray("57.9") << 57;
        QTest::newRow("text") << QByteArray("\"58\"") << 58;
        // Text must be a number as a whole; the leading 58 is not salvaged. A bool is no number
        // either, so true gives 0, not 1.
        QTest::newRow("bad text") << QByteArray("\"58a\"") << 0;
        QTest::newRow("bool") << QByteArray("true") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
    }
    void buildNumberIsReadLeniently() {
        QFETCH(QByteArray, value);
        QFETCH(int, build);
        // The value is spliced in as raw JSON, which is why text rows carry their own quotes.
        QCOMPARE(AppVersionInfo::fromJson(json("{\"build_number\":" + value + "}")).buildNumber, build);
    }

    void forceUpdateIsReadLeniently_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("forced");
        QTest::newRow("text 1") << QByteArray("\"1\"") << true;
        QTest::newRow("TRUE") << QByteArray("\"TRUE\"") << true;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("bool true") << QByteArray("true") << true;
        QTest::newRow("number 0") << QByteArray("0") << false;
        // Text other than a form of "true" or "1" does not force an update, so an unforeseen word
        // leaves it optional.
        QTest::newRow("text yes") << QByteArray("\"yes\"") << false;
        QTest::newRow("text 0") << QByteArray("\"0\"") << false;
        QTest::newRow("bool false") << QByteArray("false") << false;
    }
    void forceUpdateIsReadLeniently() {
        QFETCH(QByteArray, value);
        QFETCH(bool, forced);
        QCOMPARE(AppVersionInfo::fromJson(json("{\"is_force_update\":" + value + "}")).isForceUpdate, forced);
    }

    void textFieldsTakeTheTextOfAnyValue() {
        const AppVersionInfo v = AppVersionInfo::fromJson(json(R"({"id":7,"version_name":2,"created_at":5})"));
        QCOMPARE(v.id, std::optional<QString>("7"));
        QCOMPARE(v.versionName, QStringLiteral("2"));
        // A number is not taken as a timestamp, and text that is no date likewise leaves the field
        // unset.
        QCOMPARE(v.createdAt, std::nullopt);
        QCOMPARE(AppVersionInfo::fromJson(json(R"({"created_at":"yesterday"})")).createdAt, std::nullopt);
    }

    void toJsonWritesIdAndDateOnlyWhenSet() {
        AppVersionInfo v = record(58, "1.3.0");
        QJsonObject out = v.toJson();
        QVERIFY(!out.contains("id"));
        QVERIFY(!out.contains("created_at"));
        QCOMPARE(out.value("build_number").toInt(), 58);
        QCOMPARE(out.value("is_force_update").toBool(), false);
        QCOMPARE(out.value("download_url").toString(), QString(""));
        v.id = "v-9";
        v.createdAt = QDateTime(QDate(2026, 1, 4), QTime(8, 30), Qt::UTC);
        out = v.toJson();
        QCOMPARE(out.value("id").toString(), QStringLiteral("v-9"));
        // Round trip: what toJson writes, fromJson must read back to an equal record, id and date
        // included.
        QCOMPARE(AppVersionInfo::fromJson(out), v);
    }

    void isNewerThan_data() {
        QTest::addColumn<int>("currentBuild");
        QTest::addColumn<QString>("currentVersion");
        QTest::addColumn<int>("recordBuild");
        QTest::addColumn<QString>("recordVersion");
        QTest::addColumn<bool>("newer");
        QTest::newRow("higher build wins over names") << 57 << "9.9.9" << 58 << "1.0.0" << true;
        QTest::newRow("lower build") << 58 << "1.0.0" << 57 << "9.9.9" << false;
        // Parts compare as numbers, 2 < 10; as text "1.10.0" would sort first.
        QTest::newRow("equal builds, 1.2.0 < 1.10.0") << 58 << "1.2.0" << 58 << "1.10.0" << true;
        QTest::newRow("equal builds, v prefix same") << 58 << "v1.2.0" << 58 << "1.2.0" << false;
        QTest::newRow("equal builds, 1.2 == 1.2.0") << 58 << "1.2" << 58 << "1.2.0" << false;
        // With equal numbers, a pre-release ranks below its release.
        QTest::newRow("pre-release older") << 58 << "1.2.0-beta" << 58 << "1.2.0" << true;
        QTest::newRow("release not older than pre") << 58 << "1.2.0" << 58 << "1.2.0-beta" << false;
        // Build 0 stands for an unknown installed build. Without names to compare, the builds
        // decide, 5 > 0.
        QTest::newRow("unknown build, names empty") << 0 << "" << 5 << "" << true;
        // Here both names are present, so 1.3.0 against 1.2.0 outweighs 5 > 0 and nothing is
        // offered.
        QTest::newRow("unknown build, names decide") << 0 << "1.3.0" << 5 << "1.2.0" << false;
        QTest::newRow("both unknown, nothing") << 0 << "" << 0 << "" << false;
    }
    void isNewerThan() {
        QFETCH(int, currentBuild);
        QFETCH(QString, currentVersion);
        QFETCH(int, recordBuild);
        QFETCH(QString, recordVersion);
        QFETCH(bool, newer);
        // The record is the candidate and the arguments describe what is installed; swapping them
        // would invert the rows.
        QCOMPARE(record(recordBuild, recordVersion).isNewerThan(currentBuild, currentVersion), newer);
    }

    void isNewerVersionString_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.2.0" << "1.2.1" << true;
        QTest::newRow("older") << "1.2.1" << "1.2.0" << false;
        QTest::newRow("build suffix ignored") << "1.2.0+57" << "1.2.0+99" << false;
        QTest::newRow("blanks and case") << "  V1.2.0 " << "1.2.0" << false;
        QTest::newRow("longer list") << "1.2" << "1.2.0.1" << true;
        // 1.x.5 reads as 1.0.5, which is below 1.0.6.
        QTest::newRow("non-number part is 0") << "1.x.5" << "1.0.6" << true;
        QTest::newRow("pre with build suffix") << "1.2.0-rc1+7" << "1.2.0+8" << true;
        // Pre-release tags are not ranked against each other, so b does not count as newer than a.
        QTest::newRow("both pre") << "1.2.0-a" << "1.2.0-b" << false;
    }
    void isNewerVersionString() {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, newer);
        QCOMPARE(AppVersionInfo::isNewerVersionString(current, latest), newer);
    }
};

QTEST_GUILESS_MAIN(TestAppVersionInfo)
#include "test_app_version_info.moc"
