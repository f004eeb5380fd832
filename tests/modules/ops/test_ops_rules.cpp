// The checklist records read from rows, and the rules every checklist screen shares: which
// template applies, the group order, the two overdue rules, bullets, the day report's figures,
// the dashboard's groups and the labels and colours.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "modules/ops/models/ops_models.h"
#include "modules/ops/models/ops_presets.h"

// Lets an optional text be a test column, which Qt stores in a `QVariant`, so a row can tell "no
// value" from an empty text. The macro has to stand outside any namespace and before the first use
// of the type as a column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Malformed JSON gives an empty object here rather than an error, so a typo in a literal shows up
// as missing fields in the model under test.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }

// Leaving out the last two arguments gives member u1 named An; a log without a member needs an
// explicit `std::nullopt`. The store id is not set.
OpsDailyLogModel log(const QString &id, const QString &tmpl, const QString &status, std::optional<QString> staff = QStringLiteral("u1"),
                     std::optional<QString> name = QStringLiteral("An")) {
    OpsDailyLogModel l;
    l.id = id;
    l.templateId = tmpl;
    l.status = status;
    l.staffId = staff;
    l.staffName = name;
    return l;
}

// Role id and role name are set independently, so a template can point at a role whose name is not
// known, as "r404" does in the dashboard test.
OpsTaskTemplateModel tmpl(const QString &id, std::optional<QString> role = std::nullopt, std::optional<QString> roleName = std::nullopt,
                          std::optional<QString> target = std::nullopt) {
    OpsTaskTemplateModel t;
    t.id = id;
    t.storeId = QStringLiteral("s");
    t.title = QStringLiteral("Việc ") + id;
    t.storeRoleId = role;
    t.roleName = roleName;
    t.targetTime = target;
    return t;
}

// A fixed date keeps the time rules independent of the day the tests run. The value is in local
// time.
QDateTime at(int h, int m, int s = 0, int ms = 0) { return QDateTime(QDate(2025, 5, 5), QTime(h, m, s, ms)); }  // a Monday

}  // namespace

// Rows and the current time are handed to the rules as arguments, so the tests need no database
// and the overdue and shift checks do not read the clock. As usual in Qt Test, a `_data` slot
// supplies the rows for the slot named without that suffix.
class TestOpsRules : public QObject {
    Q_OBJECT

private slots:
    void templateRows_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("staff");
        QTest::addColumn<QString>("days");  // "none" or the list
        QTest::addColumn<QString>("roleName");
        const char *base = R"("id":"t","store_id":"s","title":"Lau bàn")";
        // Joins the three required fields with a row's extra ones. The extra text must begin with
        // its own comma, as in `,"sort_order":2.7`, or the result is not valid JSON.
        auto row = [&](const char *rest) { return QStringLiteral("{%1%2}").arg(QString::fromUtf8(base), QString::fromUtf8(rest)); };
        // Null in an optional field is accepted and gives the default: normal priority, no photo,
        // sort order 0.
        QTest::newRow("nulls") << row(R"(,"priority":null,"requires_photo":null,"sort_order":null)") << "normal" << false << 0
                               << QStringList{} << "none" << "";
        // A fractional sort order is cut, not rounded: 2.7 gives 2.
        QTest::newRow("fraction cut") << row(R"(,"sort_order":2.7)") << "normal" << false << 2 << QStringList{} << "none" << "";
        // Staff ids that are not a list, whether text or an object, count as nobody assigned. This
        // is milder than the wrong types in `badRowsFail`, which throw.
        QTest::newRow("staff text") << row(R"(,"assigned_staff_ids":"a")") << "normal" << false << 0 << QStringList{} << "none" << "";
        QTest::newRow("staff object") << row(R"(,"assigned_staff_ids":{"a":1})") << "normal" << false << 0 << QStringList{} << "none" << "";
        QTest::newRow("staff list") << row(R"(,"assigned_staff_ids":["a","b"])") << "normal" << false << 0 << QStringList{"a", "b"}
                                    << "none" << "";
        // An empty day list stays a present but empty list, different from a missing one, which
        // the table writes as "none".
        QTest::newRow("days empty") << row(R"(,"active_days":[])") << "normal" << false << 0 << QStringList{} << "" << "";
        // Days keep the order of the row, so 7,1 is not sorted.
        QTest::newRow("days") << row(R"(,"active_days":[7,1],"priority":"high","requires_photo":true)") << "high" << true << 0
                              << QStringList{} << "7,1" << "";
        QTest::newRow("known role") << row(R"(,"store_role_id":"r1")") << "normal" << false << 0 << QStringList{} << "none" << "Bếp";
        QTest::newRow("unknown role") << row(R"(,"store_role_id":"r9")") << "normal" << false << 0 << QStringList{} << "none" << "";
    }
    void templateRows() {
        QFETCH(QString, row);
        // The role name does not come from the row; `fromMap` looks up the row's `store_role_id`
        // in this map. An id outside it, such as r9, leaves the name unset without failing the
        // row.
        QHash<QString, OpsRoleModel> roles{{"r1", OpsRoleModel{"r1", QStringLiteral("Bếp"), std::nullopt}}};
        const OpsTaskTemplateModel t = OpsTaskTemplateModel::fromMap(QJsonDocument::fromJson(row.toUtf8()).object(), roles);
        QTEST(t.priority, "priority");
        QTEST(t.requiresPhoto, "photo");
        QTEST(t.sortOrder, "sort");
        QTEST(t.assignedStaffIds, "staff");
        QFETCH(QString, days);
        if (days == "none") {
            QVERIFY(!t.activeDays);
        } else {
            // On failure `QVERIFY` returns from the slot, so the loop below does not dereference
            // an empty optional.
            QVERIFY(t.activeDays);
            QStringList texts;
            for (int d : *t.activeDays) texts << QString::number(d);
            QCOMPARE(texts.join(','), days);
        }
        QTEST(t.roleName.value_or(QString()), "roleName");
        QCOMPARE(t.title, QStringLiteral("Lau bàn"));
    }
    // Rows that must be refused with an `AppException`: a missing id, or a wrong type where a
    // value is present. The text "1" is not converted to a sort order, although a null there is
    // accepted.
    void badRowsFail_data() {
        QTest::addColumn<QString>("row");
        QTest::newRow("no id") << R"({"store_id":"s","title":"x"})";
        QTest::newRow("numeric title") << R"({"id":"t","store_id":"s","title":3})";
        QTest::newRow("text sort") << R"({"id":"t","store_id":"s","title":"x","sort_order":"1"})";
        QTest::newRow("text photo") << R"({"id":"t","store_id":"s","title":"x","requires_photo":"yes"})";
    }
    void badRowsFail() {
        QFETCH(QString, row);
        QVERIFY_THROWS_EXCEPTION(AppException, OpsTaskTemplateModel::fromMap(QJsonDocument::fromJson(row.toUtf8()).object(), {}));
    }
    // A null status reads as pending. Any other text is kept, so "skipped" is neither completed
    // nor missed, and code that tests only those two flags treats it as still open.
    void logAndHandoverRows() {
        const OpsDailyLogModel pending = OpsDailyLogModel::fromMap(obj(R"({"id":"l","template_id":"t","store_id":"s","status":null})"));
        QCOMPARE(pending.status, QStringLiteral("pending"));
        QVERIFY(!pending.isCompleted() && !pending.isMissed());
        QVERIFY(OpsDailyLogModel::fromMap(obj(R"({"id":"l","template_id":"t","store_id":"s","status":"completed"})")).isCompleted());
        QVERIFY(OpsDailyLogModel::fromMap(obj(R"({"id":"l","template_id":"t","store_id":"s","status":"missed"})")).isMissed());
        const OpsDailyLogModel skipped = OpsDailyLogModel::fromMap(obj(R"({"id":"l","template_id":"t","store_id":"s","status":"skipped"})"));
        QVERIFY(!skipped.isCompleted() && !skipped.isMissed());
        // This row has no `store_id` and must be refused; the absent status alone would not show
        // that, since a null status is accepted above.
        QVERIFY_THROWS_EXCEPTION(AppException, OpsDailyLogModel::fromMap(obj(R"({"id":"l","template_id":"t"})")));

        const OpsShiftHandoverModel h =
            OpsShiftHandoverModel::fromMap(obj(R"({"id":"h","store_id":"s","pending_tasks":[1,"x"],"created_by_name":null})"));
        // Entries of mixed type are turned into text, so the number 1 becomes "1". A null list,
        // checked below, gives an empty one.
        QCOMPARE(h.pendingTasks, (QStringList{"1", "x"}));
        QCOMPARE(h.createdByName, QString());
        QVERIFY(OpsShiftHandoverModel::fromMap(obj(R"({"id":"h","store_id":"s","pending_tasks":null})")).pendingTasks.isEmpty());
    }

    // A user named in the assigned list gets the task at once. Otherwise role, shift and weekday
    // must each either be open or match. Weekdays run from 1 for Monday to 7 for Sunday.
    void applies_data() {
        QTest::addColumn<QStringList>("assigned");
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<std::optional<QString>>("shift");
        QTest::addColumn<QString>("days");
        QTest::addColumn<std::optional<QString>>("userRole");
        QTest::addColumn<std::optional<QString>>("currentShift");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<bool>("applies");
        const std::optional<QString> none;
        const std::optional<QString> r1 = QStringLiteral("r1"), r2 = QStringLiteral("r2"), s1 = QStringLiteral("s1"),
                                     s2 = QStringLiteral("s2");
        // Role r2 against r1, shift s2 against s1 and day 7 against 1 all disagree, yet the task
        // applies because "me" is in the list.
        QTest::newRow("assigned beats role, shift, day") << QStringList{"me"} << r2 << s2 << "7" << r1 << s1 << 1 << true;
        QTest::newRow("free for all, no days") << QStringList{} << none << none << "" << none << none << 3 << true;
        QTest::newRow("mon wed fri on wed") << QStringList{} << none << none << "1,3,5" << none << none << 3 << true;
        QTest::newRow("mon wed fri on tue") << QStringList{} << none << none << "1,3,5" << none << none << 2 << false;
        QTest::newRow("own role") << QStringList{} << r1 << none << "" << r1 << none << 1 << true;
        QTest::newRow("other role") << QStringList{} << r1 << none << "" << r2 << none << 1 << false;
        // A task bound to a role is hidden from a user who has none; a missing role does not act
        // as a wildcard. The "between shifts" row shows the same for shifts.
        QTest::newRow("no store role") << QStringList{} << r1 << none << "" << none << none << 1 << false;
        QTest::newRow("current shift") << QStringList{} << none << s1 << "" << none << s1 << 1 << true;
        QTest::newRow("between shifts") << QStringList{} << none << s1 << "" << none << none << 1 << false;
        // The assigned list only adds people. Naming someone else does not take an otherwise open
        // task away from this user.
        QTest::newRow("assigned to someone else") << QStringList{"other"} << none << none << "" << none << none << 1 << true;
    }
    void applies() {
        QFETCH(QStringList, assigned);
        QFETCH(std::optional<QString>, role);
        QFETCH(std::optional<QString>, shift);
        QFETCH(QString, days);
        QFETCH(std::optional<QString>, userRole);
        QFETCH(std::optional<QString>, currentShift);
        QFETCH(int, weekday);
        OpsTaskTemplateModel t = tmpl("t", role);
        t.assignedStaffIds = assigned;
        t.shiftConfigId = shift;
        if (!days.isEmpty()) {
            QList<int> list;
            for (const QString &d : days.split(',')) list << d.toInt();
            t.activeDays = list;
        } else {
            // Sets an empty list rather than leaving the field unset, so the rows without days
            // show that an empty list means every day.
            t.activeDays = QList<int>{};
        }
        QTEST(opsTemplateApplies(t, "me", userRole, currentShift, weekday), "applies");
    }
    // A shift whose end is earlier than its start runs past midnight, so 22:00 to 06:00 covers
    // both 23:30 and 02:00. A start equal to the end covers the whole day.
    void currentShiftAndRole() {
        ShiftConfig night{"n", "s", "Đêm", 22, 0, 6, 0};
        ShiftConfig day{"d", "s", "Ngày", 6, 0, 14, 0};
        ShiftConfig allDay{"a", "s", "Cả ngày", 8, 0, 8, 0};
        QCOMPARE(opsDetectCurrentShift({day, night}, at(23, 30)), std::optional<QString>("n"));
        QCOMPARE(opsDetectCurrentShift({day, night}, at(2, 0)), std::optional<QString>("n"));
        // The end minute no longer belongs to the shift: at 14:00 the 06:00 to 14:00 shift is
        // over, and with the night shift starting at 22:00 none is running.
        QCOMPARE(opsDetectCurrentShift({day, night}, at(14, 0)), std::nullopt);
        QCOMPARE(opsDetectCurrentShift({allDay}, at(3, 0)), std::optional<QString>("a"));
        QCOMPARE(opsDetectCurrentShift({}, at(9, 0)), std::nullopt);
        const QList<OpsRoleModel> roles{{"r1", QStringLiteral("Thu ngân"), std::nullopt}, {"r2", QStringLiteral(" BẾP "), std::nullopt}};
        // Role names match regardless of case and surrounding blanks: " BẾP " is found by "bếp".
        QCOMPARE(opsUserRole(roles, QStringLiteral("bếp"))->id, QStringLiteral("r2"));
        QVERIFY(!opsUserRole(roles, QStringLiteral("Kho")));
    }

    // Clock times come first, then "Khác", then "Cuối ca", with an empty text ahead of them. Times
    // are compared as text, not as hours, so "10:00" sorts before "9:00" because '1' is less than
    // '9'.
    void compareTime_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("times as text") << "10:00" << "9:00" << -1;
        QTest::newRow("time before other") << "10:00" << QStringLiteral("Khác") << -1;
        QTest::newRow("other before end") << QStringLiteral("Khác") << QStringLiteral("Cuối ca") << -1;
        QTest::newRow("end last") << QStringLiteral("Cuối ca") << "" << 1;
        QTest::newRow("empty first") << "" << "08:30" << -1;
        QTest::newRow("morning before afternoon") << "08:30" << "14:00" << -1;
    }
    void compareTime() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int c = opsCompareTime(a, b);
        // Reduces the result to its sign, because callers may rely on the sign only and not on a
        // particular magnitude.
        QCOMPARE(c < 0 ? -1 : (c > 0 ? 1 : 0), sign);
    }

    // Runs both rules on the same input because they differ on purpose. The checklist allows 15
    // minutes, counted in whole minutes, and reads times loosely. The dashboard allows none,
    // compares to the millisecond and wants a strict two-digit time.
    void overdue_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QString>>("target");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("checklist");
        QTest::addColumn<bool>("dashboard");
        const auto t = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };
        // Seconds are ignored by the checklist: 08:15:59 is still minute 15 and within the grace.
        // The dashboard already counts it as late.
        QTest::newRow("08:15 in grace") << "pending" << t("08:00") << at(8, 15, 59) << false << true;
        QTest::newRow("08:16 overdue") << "pending" << t("08:00") << at(8, 16) << true << true;
        QTest::newRow("exactly due") << "pending" << t("08:00") << at(8, 0) << false << false;
        QTest::newRow("a millisecond after") << "pending" << t("08:00") << at(8, 0, 0, 1) << false << true;
        // The checklist reads unreadable parts as 0, making the target 0:00, and 0:16 is just past
        // its 15 minutes. The dashboard rejects the text and reports nothing overdue.
        QTest::newRow("letters read as 0:00") << "pending" << t("ab:cd") << at(0, 16) << true << false;
        QTest::newRow("no colon") << "pending" << t("0800") << at(23, 0) << false << false;
        QTest::newRow("one-digit hour") << "pending" << t("9:00") << at(10, 0) << true << false;
        QTest::newRow("end of shift") << "pending" << t("Cuối ca") << at(23, 59) << false << false;
        QTest::newRow("line break after") << "pending" << t("08:00\n") << at(23, 0) << true << false;
        QTest::newRow("completed") << "completed" << t("08:00") << at(23, 0) << false << false;
        QTest::newRow("missed") << "missed" << t("08:00") << at(23, 0) << false << false;
        // The checklist excludes only completed and missed tasks, so an unfamiliar status can be
        // overdue. The dashboard looks at pending ones alone.
        QTest::newRow("other status") << "skipped" << t("08:00") << at(23, 0) << true << false;
        QTest::newRow("no time") << "pending" << std::optional<QString>() << at(23, 0) << false << false;
        // Taken as minutes, 25:00 is 1500, while 23:59 is only 1439, so the time is not reached on
        // the same day.
        QTest::newRow("past midnight value") << "pending" << t("25:00") << at(23, 59) << false << false;
    }
    void overdue() {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, target);
        QFETCH(QDateTime, now);
        QTEST(opsChecklistOverdue(status, target, now), "checklist");
        QTEST(opsDashboardOverdue(status, target, now), "dashboard");
    }

    // Line breaks, semicolons and pipes split the text, and so does a full stop followed by a
    // blank. That condition keeps "1.5" whole, and it leaves the last sentence its stop, as in "Đổ
    // rác.", since nothing follows it.
    void bullets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("bullets");
        QTest::newRow("sentences") << "Lau bàn. Quét sàn. Đổ rác." << QStringList{"Lau bàn", "Quét sàn", "Đổ rác."};
        QTest::newRow("decimal kept") << "Pha 1.5 lít; xong v.v." << QStringList{"Pha 1.5 lít", "xong v.v."};
        // The empty piece between the two line breaks is dropped instead of becoming an empty
        // bullet.
        QTest::newRow("lines and pipes") << "A\n\nB|C" << QStringList{"A", "B", "C"};
        QTest::newRow("unicode blank after stop") << QStringLiteral("Một.\u00A0Hai") << QStringList{"Một", "Hai"};
        // When splitting leaves nothing, the trimmed text itself becomes the single bullet, so a
        // description that is not blank does not vanish.
        QTest::newRow("only separators") << " ; | " << QStringList{"; |"};
        QTest::newRow("semicolon") << "a;b" << QStringList{"a", "b"};
    }
    void bullets() {
        QFETCH(QString, text);
        QTEST(opsDescriptionBullets(text), "bullets");
    }

    // Ten logs: six completed and one missed for u1, one pending for u2, and two without a member,
    // one pending and one skipped. The template "gone" is deliberately absent from the map.
    void reportFigures() {
        QList<OpsDailyLogModel> logs;
        for (int i = 0; i < 6; ++i) logs << log(QString::number(i), "t1", "completed");
        logs << log("6", "t1", "missed") << log("7", "t2", "pending", QStringLiteral("u2"), QStringLiteral("Bình"))
             << log("8", "t3", "pending", std::nullopt, std::nullopt) << log("9", "gone", "skipped", std::nullopt, QStringLiteral("Ai"));
        const QHash<QString, QJsonObject> templates{{"t1", obj(R"({"id":"t1","store_role_id":"r1"})")},
                                                    {"t2", obj(R"({"id":"t2","store_role_id":"r9"})")},
                                                    {"t3", obj(R"({"id":"t3","store_role_id":null})")}};
        const QHash<QString, QString> names{{"r1", QStringLiteral("Thu ngân")}};
        const OpsReportData d = OpsReportData::fromLogs(logs, templates, names);
        QCOMPARE(d.total, 10);
        QCOMPARE(d.completed, 6);
        QCOMPARE(d.missed, 1);
        QCOMPARE(d.pending, 2);
        QCOMPARE(opsPercent(d.completed, d.total), 60);
        // Total less completed and missed is 3, one more than `pending`, because the skipped log
        // belongs to none of the three counters.
        QCOMPARE(d.total - d.completed - d.missed, 3);
        QCOMPARE(d.staffReports.size(), 3);
        QCOMPARE(d.staffReports.first().staffName, QStringLiteral("An"));
        QCOMPARE(d.staffReports.at(0).logs.size(), 7);
        // Both logs without a member share one card named after the first of them.
        bool unknown = false;
        for (const OpsStaffReport &s : d.staffReports)
            if (s.staffName == QStringLiteral("Không rõ")) unknown = s.logs.size() == 2;
        QVERIFY(unknown);
        QStringList roles;
        for (const OpsRoleReport &r : d.roleReports) roles << r.roleName + "=" + QString::number(r.logs.size());
        // Seven logs fall under r1's name. The other three, with a role missing from `names`, a
        // null role and a missing template, share the two fallback groups, so no log is lost. The
        // groups follow code unit order, which puts "Thu" before "Tất".
        QCOMPARE(roles, (QStringList{QStringLiteral("Khác=1"), QStringLiteral("Thu ngân=7"), QStringLiteral("Tất cả=2")}));
        QCOMPARE(OpsReportData::fromLogs({}, {}, {}).total, 0);
        QVERIFY(OpsReportData::fromLogs({}, {}, {}).staffReports.isEmpty());
    }
    // Halves round up, so 1 of 8, which is 12.5, gives 13. A total of 0 gives 0 instead of
    // dividing by zero.
    void percents_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pct");
        QTest::newRow("2 of 3") << 2 << 3 << 67;
        QTest::newRow("1 of 8") << 1 << 8 << 13;
        QTest::newRow("3 of 5") << 3 << 5 << 60;
        QTest::newRow("none") << 0 << 0 << 0;
    }
    void percents() {
        QFETCH(int, done);
        QFETCH(int, total);
        QTEST(opsPercent(done, total), "pct");
    }

    // Feeds one small day through the whole dashboard: totals, role groups with colours, time
    // slots and overdue names. The templates cover a known role, a role with an unusable colour,
    // no role and a role the store lacks, and log 6 points at no template at all.
    void dashboardGroups() {
        const QList<OpsTaskTemplateModel> templates{tmpl("a", "r1", QStringLiteral("Thu ngân"), "07:30"),
                                                    tmpl("b", "r2", QStringLiteral("Bếp"), QStringLiteral("Cuối ca")),
                                                    tmpl("c", std::nullopt, std::nullopt, "9:00"), tmpl("d", "r404", std::nullopt, "12:00")};
        const QList<OpsRoleModel> roles{{"r1", QStringLiteral("Thu ngân"), QStringLiteral("#10B981")},
                                        {"r2", QStringLiteral("Bếp"), QStringLiteral("zz")}};
        const QList<OpsDailyLogModel> logs{log("1", "a", "pending", "u1", QStringLiteral("An")),
                                           log("2", "a", "pending", "u1", QStringLiteral("An")),
                                           log("3", "b", "completed", "u2", QStringLiteral("Bình")),
                                           log("4", "c", "pending", "u3", QStringLiteral("Chi")),
                                           log("5", "d", "missed", "u4", QStringLiteral("Dũng")),
                                           log("6", "gone", "pending", "u5", std::nullopt)};
        // At 12:30 the 07:30 and 12:00 tasks are past due, but the 12:00 one is already marked
        // missed.
        const OpsDashboardData d = opsDashboardOf(logs, templates, roles, at(12, 30));
        QCOMPARE(d.total, 6);
        QCOMPARE(d.completed, 1);
        QCOMPARE(d.missed, 1);
        QStringList groups;
        for (const OpsDashboardRoleGroup &g : d.roles)
            groups << g.name + "/" + QString::number(g.color, 16).toUpper() + "/" + QString::number(g.logs.size());
        // The two "Tất cả vai trò" groups stay apart: grey without a role, navy for a role the store lacks.
        QCOMPARE(groups.size(), 4);
        // The colour "zz" cannot be read, so the group falls back to navy, FF1C2151, while the
        // next group keeps its own FF10B981.
        QCOMPARE(groups.at(0), QStringLiteral("Bếp/FF1C2151/1"));
        QCOMPARE(groups.at(1), QStringLiteral("Thu ngân/FF10B981/2"));
        // Two logs land here: number 4, whose template has no role, and number 6, whose template
        // is not found. `contains` is used because the test leaves open the order of the two
        // groups sharing a name.
        QVERIFY(groups.contains(QStringLiteral("Tất cả vai trò/FF9E9085/2")));
        QVERIFY(groups.contains(QStringLiteral("Tất cả vai trò/FF1C2151/1")));
        QStringList slotKeys;
        for (const OpsDashboardSlot &s : d.timeSlots) slotKeys << s.key;
        // Slots follow the text order of `opsCompareTime`, hence "12:00" before "9:00". The end of
        // shift comes after the clock times, and logs without a known template go last.
        QCOMPARE(slotKeys, (QStringList{"07:30", "12:00", "9:00", QStringLiteral("Cuối ca"), QStringLiteral("Không xác định")}));
        QCOMPARE(d.timeSlots.last().entries.first().title, QStringLiteral("?"));
        QCOMPARE(d.timeSlots.last().entries.first().staff, QStringLiteral("?"));
        // An has two overdue logs but is listed once. Chi's open 9:00 task does not count, because
        // the dashboard rule does not accept a one-digit hour.
        QCOMPARE(d.overdueNames, QStringList{QStringLiteral("An")});
    }

    // Known role codes are matched without regard to case. Any other text comes back unchanged,
    // capitals included, and an empty one gets the general staff label.
    void roleLabels_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::newRow("owner") << "Owner" << QStringLiteral("Chủ quán");
        QTest::newRow("kitchen") << "kitchen" << QStringLiteral("Bếp");
        QTest::newRow("bar") << "bar" << QStringLiteral("Bartender");
        QTest::newRow("cleaner") << "CLEANER" << QStringLiteral("Vệ sinh");
        QTest::newRow("own text") << QStringLiteral("Pha Chế") << QStringLiteral("Pha Chế");
        QTest::newRow("empty") << "" << QStringLiteral("Nhân viên");
    }
    void roleLabels() {
        QFETCH(QString, role);
        QTEST(opsRoleLabel(role), "label");
    }

    // Six hex digits gain a full alpha byte in front, so "#10B981" becomes 0xFF10B981. The column
    // is 64 bits wide so that -1 can stand for "none" without colliding with a 32-bit colour.
    void colours_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<qint64>("argb");  // -1: none
        QTest::newRow("emerald") << std::optional<QString>("#10B981") << qint64(0xFF10B981);
        QTest::newRow("lower case") << std::optional<QString>("#ff6b35") << qint64(0xFFFF6B35);
        QTest::newRow("not hex") << std::optional<QString>("#XYZ123") << qint64(-1);
        // Only one leading hash is removed; the second stays in the text and makes it unreadable
        // as hex.
        QTest::newRow("second hash stays") << std::optional<QString>("##10B981") << qint64(-1);
        QTest::newRow("none") << std::optional<QString>() << qint64(-1);
    }
    void colours() {
        QFETCH(std::optional<QString>, text);
        QFETCH(qint64, argb);
        const std::optional<quint32> c = opsRoleColor(text);
        QCOMPARE(c ? qint64(*c) : qint64(-1), argb);
    }

    // Names are ordered by raw UTF-16 values, not by Vietnamese collation: 'h' is U+0068 and 'ấ'
    // is U+1EA5, so "Thu ngân" precedes "Tất cả". Swapping in a locale-aware comparison would
    // change the group order that the report test expects.
    void codeUnitOrder() {
        QStringList names{QStringLiteral("Tất cả"), QStringLiteral("Thu ngân"), QStringLiteral("Bếp")};
        std::sort(names.begin(), names.end(), opsCodeUnitLess);
        QCOMPARE(names, (QStringList{QStringLiteral("Bếp"), QStringLiteral("Thu ngân"), QStringLiteral("Tất cả")}));
    }

    // Exercises Qt itself rather than the module: the weekday name needs Qt's Vietnamese locale
    // data, and single `d` and `M` print without a leading zero, whereas `dd` and `MM` pad.
    void viDates() {
        const QLocale vi(QStringLiteral("vi"));
        const QDate d(2025, 5, 5);
        QCOMPARE(vi.toString(d, QStringLiteral("dddd, d/M/yyyy")), QStringLiteral("Thứ Hai, 5/5/2025"));
        QCOMPARE(d.toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("05/05/2025"));
    }

    // A UTC timestamp is shown seven hours later, 01:30 as 08:30, whether it ends in "Z" or
    // "+00:00" and with three or six fractional digits. Text that is not a time gives an empty
    // string.
    void clockText() {
        QCOMPARE(opsClockText(QStringLiteral("2025-05-05T01:30:00.000Z")), QStringLiteral("08:30"));
        QCOMPARE(opsClockText(QStringLiteral("2025-05-05T01:30:00.123456+00:00")), QStringLiteral("08:30"));
        QCOMPARE(opsClockText(QStringLiteral("không phải giờ")), QString());
    }

    void catalogue() {
        QCOMPARE(opsPresetPacks().size(), 19);
        QCOMPARE(opsPresetTasks().size(), 88);
        // Each pack's summary begins with its task count, as in "3 việc •…". Comparing that part
        // with the number of tasks found under the pack's name catches a task added or removed
        // without updating the summary.
        for (const OpsPresetPack &p : opsPresetPacks())
            QCOMPARE(QString::number(opsPresetTasksOf(p.name).size()) + QStringLiteral(" việc"), p.summary.section(QStringLiteral(" •"), 0, 0));
        // The lower-case name still finds the pack, so the lookup ignores case.
        QCOMPARE(opsPresetTasksOf(QStringLiteral("tạp vụ")).size(), 8);
        const QList<OpsPresetTask> wash = opsPresetTasksOf(QStringLiteral("Rửa bát"));
        QCOMPARE(wash.size(), 3);
        // Only the first of the three tasks carries a target time; the other two must leave it
        // unset.
        QVERIFY(wash.at(0).targetTime && !wash.at(1).targetTime && !wash.at(2).targetTime);
        QCOMPARE(opsPresetTasksOf(QStringLiteral("Tạp vụ")).first().description,
                 QStringLiteral("Xịt tẩy bồn cầu, lau lavabo, thay túi rác. Kiểm tra: giấy vệ sinh ≥ 2 cuộn/buồng, xà phòng rửa tay ≥ 1/3 "
                                "bình, nước khử mùi còn đủ. Chụp ảnh kết quả gửi nhóm nếu quản lý yêu cầu."));
        // Every preset needs a description of 1 to 300 UTF-16 units, which is what `QString::size`
        // counts. The title is printed on failure to show which task broke the limit.
        for (const OpsPresetTask &t : opsPresetTasks()) QVERIFY2(!t.description.isEmpty() && t.description.size() <= 300, qPrintable(t.title));
    }
};

QTEST_GUILESS_MAIN(TestOpsRules)
#include "test_ops_rules.moc"
