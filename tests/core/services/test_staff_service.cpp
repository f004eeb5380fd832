/*
 * Checks that StaffService::canonicalRole maps role texts typed in many ways to one key. The first
 * test reads its cases from a JSON file shared with the back end, and the second keeps a short
 * list of its own. Each test slot runs once per row of its _data slot.
 */
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "core/services/staff_service.h"

class TestStaffService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The back end's SQL port answers the same file (tests/backend/sql).
    void canonicalRoleFollowsTheSharedCaseTable_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        // The environment variable wins. Without it the root is found from this source file, three
        // directories up.
        QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
        if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..");
        QFile file(root + "/tests/support/pg/canonical_role_cases.json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
        // A file that fails to parse gives an empty array; this check stops the test from passing
        // with no cases.
        QVERIFY(cases.size() > 40);
        // Tabs and newlines are escaped in the row name only; the tested value keeps them.
        for (const QJsonValue &c : cases)
            QTest::newRow(qPrintable("'" + c[0].toString().replace(u'\t', "\\t").replace(u'\n', "\\n") + "'"))
                << c[0].toString() << c[1].toString();
    }
    void canonicalRoleFollowsTheSharedCaseTable() {
        QFETCH(QString, role);
        QFETCH(QString, expected);
        QCOMPARE(StaffService::canonicalRole(role), expected);
    }

    void canonicalRoleOfTheShellsRoles_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Quản lý in any case") << "qUẢN lÝ" << "manager";
        QTest::newRow("Quản lý ca") << "Quản lý ca" << "manager";
        QTest::newRow("Manager capitalised") << "Manager" << "manager";
        QTest::newRow("ADMIN") << "ADMIN" << "manager";
        QTest::newRow("ql with blanks") << "  ql " << "manager";
        QTest::newRow("tn") << "tn" << "cashier";
        QTest::newRow("pv") << "pv" << "waiter";
        // Short forms match only as a whole text, so "pvx" does not become waiter like "pv".
        QTest::newRow("pvx is its own key") << "pvx" << "pvx";
        QTest::newRow("Head Chef") << "Head Chef" << "kitchen";
        QTest::newRow("kho before nothing") << "Thủ kho" << "stock";
        QTest::newRow("accountant") << " Accountant " << "accountant";
        QTest::newRow("Kế toán keeps its own text") << "Kế toán" << "kế toán";
        // When a text names several roles, the order is owner, manager, cashier, waiter, kitchen.
        QTest::newRow("owner wins over manager") << "owner manager" << "owner";
        QTest::newRow("manager wins over cashier") << "Quản lý thu ngân" << "manager";
        QTest::newRow("cashier wins over waiter") << "thu ngân phục vụ" << "cashier";
        QTest::newRow("waiter wins over kitchen") << "phục vụ bếp" << "waiter";
        QTest::newRow("chủ only as a whole word") << "chủ nhà" << "chủ nhà";
    }
    void canonicalRoleOfTheShellsRoles() {
        QFETCH(QString, role);
        QFETCH(QString, expected);
        QCOMPARE(StaffService::canonicalRole(role), expected);
    }
};

QTEST_GUILESS_MAIN(TestStaffService)
#include "test_staff_service.moc"
