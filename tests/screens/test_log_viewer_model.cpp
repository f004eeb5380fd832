/*
 * Pins down how raw log rows become display text: local times, level badges and colours, tag
 * icons, the copied text and the filter lists. The functions are called statically with literal
 * input, without a screen or a server. The expected times hold only in the time zone named below.
 */
#include <QtTest>

#include "screens/log_viewer_model.h"


// Runs with TZ=Asia/Ho_Chi_Minh (UTC+7, no daylight saving).
class TestLogViewerModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backEndTimesReadAsLocalText_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("longTime");
        QTest::addColumn<QString>("cardTime");
        QTest::newRow("microseconds kept") << "2026-01-05T02:58:10.123456+00:00" << "2026-01-05 09:58:10.123456"
                                           << "09:58:10 - 05/01/2026";
        // Trailing zeros of the microseconds go, but at least three digits stay: .123000 becomes
        // .123, and .5 further down becomes .500.
        QTest::newRow("zero microseconds dropped") << "2026-01-05T02:58:10.123000+00:00" << "2026-01-05 09:58:10.123"
                                                   << "09:58:10 - 05/01/2026";
        // Seven hours on top of 17:00 UTC pass midnight, so the date moves to 6 January as well.
        QTest::newRow("Z and no fraction") << "2026-01-05T17:00:00Z" << "2026-01-06 00:00:00.000" << "00:00:00 - 06/01/2026";
        QTest::newRow("one fraction digit") << "2026-01-05T02:40:00.5+00:00" << "2026-01-05 09:40:00.500"
                                            << "09:40:00 - 05/01/2026";
        QTest::newRow("blank separator, short offset") << "2026-01-05 10:00:00.000001+07" << "2026-01-05 10:00:00.000001"
                                                       << "10:00:00 - 05/01/2026";
        // 20:30 at -05:00 is 01:30 UTC on the next day, hence 08:30 local.
        QTest::newRow("negative offset") << "2026-01-04T20:30:00-05:00" << "2026-01-05 08:30:00.000"
                                         << "08:30:00 - 05/01/2026";
        // The long form hands unreadable text back unchanged, while the card form leaves it blank.
        QTest::newRow("unreadable kept as is") << "hôm qua" << "hôm qua" << "";
    }
    void backEndTimesReadAsLocalText() {
        QFETCH(QString, stored);
        QFETCH(QString, longTime);
        QFETCH(QString, cardTime);
        QCOMPARE(LogViewerModel::localLongTime(stored), longTime);
        QCOMPARE(LogViewerModel::cardTime(stored), cardTime);
    }

    // Levels are passed as JSON values because a row may hold null. Null looks like INFO, while an
    // unknown level keeps its own text in the grey of DEBUG.
    void levelsHaveTheirLooks_data() {
        QTest::addColumn<QJsonValue>("level");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("info") << QJsonValue("INFO") << "Thông tin" << QColor(0x21, 0x96, 0xF3);
        QTest::newRow("warning") << QJsonValue("WARNING") << "Cảnh báo" << QColor(0xFF, 0x98, 0x00);
        QTest::newRow("error") << QJsonValue("ERROR") << "Lỗi hệ thống" << QColor(0xF4, 0x43, 0x36);
        QTest::newRow("debug") << QJsonValue("DEBUG") << "Gỡ lỗi" << QColor(0x75, 0x75, 0x75);
        QTest::newRow("other shown unchanged") << QJsonValue("TRACE") << "TRACE" << QColor(0x75, 0x75, 0x75);
        QTest::newRow("absent counts as info") << QJsonValue(QJsonValue::Null) << "Thông tin" << QColor(0x21, 0x96, 0xF3);
    }
    void levelsHaveTheirLooks() {
        QFETCH(QJsonValue, level);
        QFETCH(QString, badge);
        QFETCH(QColor, colour);
        QCOMPARE(LogViewerModel::translatedLevel(level), badge);
        QCOMPARE(LogViewerModel::levelColor(level), colour);
    }

    void tagsHaveTheirIcons_data() {
        QTest::addColumn<QJsonValue>("tag");
        QTest::addColumn<QString>("icon");
        QTest::newRow("auth") << QJsonValue("auth") << QString("lock_outline");
        QTest::newRow("order") << QJsonValue("order") << QString("restaurant_menu");
        QTest::newRow("checkout") << QJsonValue("checkout") << QString("payment");
        QTest::newRow("settings") << QJsonValue("settings") << QString("settings_suggest");
        QTest::newRow("printer") << QJsonValue("printer") << QString("print");
        // A tag without an icon of its own shares info_outline with a null tag.
        QTest::newRow("other") << QJsonValue("STAFF_SHIFT_AUDIT") << QString("info_outline");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Null) << QString("info_outline");
    }
    void tagsHaveTheirIcons() {
        QFETCH(QJsonValue, tag);
        QFETCH(QString, icon);
        QCOMPARE(LogViewerModel::iconForTag(tag), icon);
    }

    // Missing fields are written as the word null. Details that are present but empty still get
    // their "Details: " line, which rows with null details do not.
    void copyWritesNullForAbsentFields() {
        const QJsonObject row{{"created_at", "2026-01-05T03:00:00Z"}, {"details", ""}};
        QCOMPARE(LogViewerModel::copyText({row}),
                 QString("[2026-01-05 10:00:00.000] [null] [null] [null] null\nDetails: \n"));
        QCOMPARE(LogViewerModel::copyText({}), QString());
    }

    // The order matters beyond looks: the screen test reaches an option by counting arrow presses,
    // such as 8 for "printer".
    void filterOptionsKeepTheirOrder() {
        QStringList levels, tags;
        for (const auto &o : LogViewerModel::levelOptions()) levels << o.first + "=" + o.second;
        for (const auto &o : LogViewerModel::tagOptions()) tags << o.first;
        QCOMPARE(levels, QStringList({"Tất cả=", "Thông tin hoạt động=INFO", "Cảnh báo hệ thống=WARNING",
                                      "Lỗi nghiêm trọng=ERROR", "Gỡ lỗi kỹ thuật=DEBUG"}));
        QCOMPARE(tags, QStringList({"Tất cả", "action", "ban_items", "finance", "auth", "order", "checkout", "settings",
                                    "printer", "inventory", "system"}));
        // These are the tags a clear must spare; the screen test spells out the same 15 in its
        // not.in filter.
        QCOMPARE(LogViewerModel::businessTags().size(), 15);
    }
};

// No GUI application is needed, as QColor is a plain value and no widget is created.
QTEST_GUILESS_MAIN(TestLogViewerModel)
#include "test_log_viewer_model.moc"
