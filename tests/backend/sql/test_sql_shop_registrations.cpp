/*
 * Registers shops as an anonymous caller through the write function, then reads the table back
 * through the sandbox's own session to see what was stored. post() is the way in and rowsWhere()
 * the way back, since the anonymous caller cannot read the table. Nothing is cleaned up between
 * tests, so they keep apart by using their own emails or shop names.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

#include <QJsonDocument>

// The anonymous shop registration goes through app_write.shop_registrations, which the gateway
// calls in place of a plain INSERT: the table stays unreadable and a conflict never overwrites
// another shop's details.
class TestSqlShopRegistrations : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    PgSession *const m_db = &m_pg.db;

    // The rows may be an array or a single object, and the tests send both. Null for the last two
    // arguments asks for a plain insert.
    PgResult post(const QJsonValue &rows, const QJsonValue &onConflict, const QJsonValue &resolution) {
        QJsonObject args{{"p_rows", rows}, {"p_on_conflict", onConflict}, {"p_resolution", resolution}};
        return m_db->rpcAs("anon", PgClaims::anon(), "app_write.shop_registrations", args);
    }
    // The phone, address, city and installation time are fixed, so a test on overwriting has to
    // change them itself before it can see a difference.
    static QJsonObject registration(const QString &email, const QString &shop, const QString &version,
                                    const QString &seen) {
        return {{"shop_name", shop}, {"owner_name", shop + " chủ"}, {"email", email}, {"phone", "0901234567"},
                {"address", ""}, {"city", "Huế"}, {"app_version", version},
                {"installed_at", "2026-01-01T00:00:00Z"}, {"last_seen_at", seen}};
    }
    // The condition becomes part of the SQL text, so values belong in params. The times are cut to
    // a UTC day, which keeps the server's time zone from shifting a date.
    QJsonArray rowsWhere(const QString &condition, const QVariantList &params = {}) {
        return m_db->exec("SELECT shop_name, owner_name, email, phone, address, city, app_version, "
                          "to_char(installed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS installed, "
                          "to_char(last_seen_at AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS seen "
                          "FROM shop_registrations WHERE " + condition + " ORDER BY shop_name", params).rows;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
    }

    void registrationsWithoutEmailKeepOneRowEach() {
        // Both the empty text and the blanks have to be stored as null. A unique key lets nulls
        // repeat, so merging on the email still keeps two rows; stored as equal texts, the second
        // would run into the first.
        for (const char *email : {"", "   "}) {
            const PgResult r = post(QJsonArray{registration(QString::fromLatin1(email), QStringLiteral("Không thư %1").arg(email),
                                                            "1.0.0", "2026-01-02T00:00:00Z")},
                                    "email", "merge");
            QVERIFY2(r.ok, qPrintable(r.error));
            // Success returns an empty array, so the caller gets nothing of the table back.
            QCOMPARE(r.scalar(), QJsonValue(QJsonArray()));
        }
        const QJsonArray rows = rowsWhere("shop_name LIKE 'Không thư%'");
        QCOMPARE(rows.size(), 2);
        for (const QJsonValue &row : rows) QVERIFY(row["email"].isNull());
    }

    void takenEmailRefreshesOnlyVersionAndLastSeen() {
        QVERIFY(post(registration(" Chu@Quan.VN ", "Quán Thật", "1.0.0", "2026-01-02T00:00:00Z"), "email", "merge").ok);
        QJsonObject intruder = registration("chu@quan.vn", "Kẻ Lạ", "1.0.1", "2026-02-03T00:00:00Z");
        // These differ from the fixed values of registration(), so an overwrite of any of them
        // would show below.
        intruder["phone"] = "0999999999";
        intruder["address"] = "Nơi khác";
        intruder["installed_at"] = "2026-02-03T00:00:00Z";
        const PgResult second = post(QJsonArray{intruder}, "email", "merge");
        QVERIFY2(second.ok, qPrintable(second.error));

        const QJsonArray rows = rowsWhere("email = 'chu@quan.vn'");
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.at(0).toObject();
        QCOMPARE(row["shop_name"].toString(), QStringLiteral("Quán Thật"));
        QCOMPARE(row["owner_name"].toString(), QStringLiteral("Quán Thật chủ"));
        QCOMPARE(row["phone"].toString(), QStringLiteral("0901234567"));
        // The first shop left its address empty, and it stays so: a later caller cannot fill the
        // gaps either.
        QCOMPARE(row["address"].toString(), QString());
        QCOMPARE(row["city"].toString(), QStringLiteral("Huế"));
        QCOMPARE(row["installed"].toString(), QStringLiteral("2026-01-01"));
        // Only the version and the last-seen day come from the second call.
        QCOMPARE(row["app_version"].toString(), QStringLiteral("1.0.1"));
        QCOMPARE(row["seen"].toString(), QStringLiteral("2026-02-03"));
    }

    void otherResolutions_data() {
        QTest::addColumn<QJsonValue>("onConflict");
        QTest::addColumn<QJsonValue>("resolution");
        QTest::addColumn<QString>("sqlState");
        // An empty state means success. The others are PostgreSQL's own: 23505 for a broken unique
        // key, 42P10 for a conflict target that no unique key covers, 22023 for an invalid
        // parameter value.
        QTest::newRow("ignore keeps the row") << QJsonValue("email") << QJsonValue("ignore") << "";
        QTest::newRow("plain insert meets the key") << QJsonValue() << QJsonValue() << "23505";
        QTest::newRow("conflict target without a key") << QJsonValue("phone") << QJsonValue("merge") << "42P10";
        QTest::newRow("unknown resolution") << QJsonValue("email") << QJsonValue("replace") << "22023";
    }
    void otherResolutions() {
        QFETCH(QJsonValue, onConflict);
        QFETCH(QJsonValue, resolution);
        QFETCH(QString, sqlState);
        const QString email = QStringLiteral("%1@giu.vn").arg(QString(QTest::currentDataTag()).left(6).replace(' ', '_'));
        QVERIFY(post(registration(email, "Giữ nguyên", "1.0.0", "2026-01-02T00:00:00Z"), "email", "merge").ok);
        const PgResult r = post(registration(email, "Thay thế", "9.9.9", "2026-03-01T00:00:00Z"), onConflict, resolution);
        QCOMPARE(r.sqlState, sqlState);
        const QJsonArray rows = rowsWhere("email = $1", {email});
        // Whether the call succeeds or fails, the first registration must remain alone and
        // unchanged.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0)["shop_name"].toString(), QStringLiteral("Giữ nguyên"));
        QCOMPARE(rows.at(0)["app_version"].toString(), QStringLiteral("1.0.0"));
    }

    void unknownColumnsAreRefused() {
        QJsonObject row = registration("cot@la.vn", "Cột lạ", "1.0.0", "2026-01-02T00:00:00Z");
        // A caller may not choose the row's id. The call fails with undefined_column, and the
        // count below shows that the row is not stored without the id either.
        row["id"] = "00000000-0000-4000-8000-000000000000";
        QCOMPARE(post(row, "email", "merge").sqlState, QStringLiteral("42703"));
        QCOMPARE(rowsWhere("email = 'cot@la.vn'").size(), 0);
    }

    void callersCannotReadOrWriteTheTableDirectly_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("sql");
        QTest::newRow("anon select") << "anon" << "SELECT * FROM shop_registrations";
        QTest::newRow("anon insert") << "anon" << "INSERT INTO shop_registrations (shop_name) VALUES ('x')";
        QTest::newRow("anon update") << "anon" << "UPDATE shop_registrations SET shop_name = 'x'";
        QTest::newRow("authenticated select") << "authenticated" << "SELECT * FROM shop_registrations";
    }
    void callersCannotReadOrWriteTheTableDirectly() {
        QFETCH(QString, role);
        QFETCH(QString, sql);
        // The signed-in caller gets onboarding claims, so the refusal covers a user as well as the
        // anonymous role.
        const QJsonObject claims = role == "anon" ? PgClaims::anon()
            : PgClaims::onboarding("00000000-0000-4000-8000-000000000001");
        QCOMPARE(m_db->execAs(role, claims, sql).sqlState, QStringLiteral("42501"));
    }

    void valuesThatLookLikeSqlAreStoredAsText() {
        // The quote would end a text literal if the value were pasted into a statement. It must
        // come back unchanged, and the count on stores shows that the table is still there.
        const QString value = QStringLiteral("'; drop table stores; --");
        QVERIFY(post(registration("sql@la.vn", value, value, "2026-01-02T00:00:00Z"), "email", "merge").ok);
        QCOMPARE(rowsWhere("email = 'sql@la.vn'").at(0)["shop_name"].toString(), value);
        QVERIFY(m_db->exec("SELECT count(*) FROM public.stores").ok);
    }
};

QTEST_GUILESS_MAIN(TestSqlShopRegistrations)
#include "test_sql_shop_registrations.moc"
