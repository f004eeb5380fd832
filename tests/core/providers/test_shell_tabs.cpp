/*
 * Pins down which of the shell's numbered tabs open for a role text, the modules on a store's own
 * roles, the owner flag and single permissions. Most cases sit in the table of navBarTabsForRole,
 * where a row feeds one combination to ShellTabs and compares the returned set with an ascending
 * list. The remaining tests cover the module filter that narrows such a set, the gate and payroll
 * checks on a whole session, and the lookups between tab numbers, labels and module keys.
 */
#include <QtTest>

#include "core/services/session_data.h"
#include "core/providers/shell_tabs.h"

namespace {

using Tabs = QList<int>;

// A QSet iterates in no fixed order, so a result is turned into an ascending list before QCOMPARE:
// {7, 0, 6} becomes {0, 6, 7}.
Tabs sorted(const QSet<int> &tabs) {
    Tabs out(tabs.begin(), tabs.end());
    std::sort(out.begin(), out.end());
    return out;
}

StoreRole role(const QString &name, const QStringList &modules) {
    StoreRole r;
    r.name = name;
    r.modules = modules;
    return r;
}

// User and store are the same in every session built here, so a differing result can only come
// from the role text or the owner flag.
SessionData member(const QString &roleText, bool owner = false) {
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.storeId = QStringLiteral("store-a");
    s.role = roleText;
    s.isOwner = owner;
    return s;
}

// Written out number by number instead of being derived from kCount, so a new tab that opens with
// full access fails the rows using this list until it is added here.
const Tabs kAll{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// The roles a new store is seeded with.
const QList<StoreRole> kSeeded{role("Thu ngân", {"pos", "ban", "report"}), role("Nhân viên", {"pos", "ban"}),
                               role("Bếp", {"kitchen", "ban"})};

}  // namespace

// Column types of a QtTest data table need a metatype for addColumn and QFETCH. The declarations
// have to stand at global scope, outside the anonymous namespace, and before the first use.
Q_DECLARE_METATYPE(QList<StoreRole>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestShellTabs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tabs 0, 6, 10 and 13 appear in every expected set that comes with a role text. The other
    // numbers in a row are what its role, modules or permissions contribute.
    void navBarTabsForRole_data() {
        QTest::addColumn<std::optional<QString>>("roleText");
        QTest::addColumn<QList<StoreRole>>("storeRoles");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<Tabs>("expected");
        const QList<StoreRole> none;
        using R = std::optional<QString>;
        // The flag wins over the role text: the waiter text alone yields {0, 6, 7, 8, 10, 13} in
        // the fallback row below.
        QTest::newRow("owner flag with a waiter's role") << R("waiter") << none << true << QStringList{} << kAll;
        QTest::newRow("owner") << R("owner") << none << false << QStringList{} << kAll;
        QTest::newRow("manager") << R("manager") << none << false << QStringList{} << kAll;
        QTest::newRow("Manager capitalised") << R("Manager") << none << false << QStringList{} << kAll;
        QTest::newRow("Quản lý") << R("Quản lý") << none << false << QStringList{} << kAll;
        QTest::newRow("cashier") << R("cashier") << none << false << QStringList{} << Tabs{0, 1, 5, 6, 7, 10, 13, 14};
        QTest::newRow("waiter") << R("Phục vụ") << none << false << QStringList{} << Tabs{0, 6, 7, 8, 10, 13};
        QTest::newRow("kitchen") << R("Bếp") << none << false << QStringList{} << Tabs{0, 1, 6, 8, 10, 13};
        QTest::newRow("stock") << R("kho") << none << false << QStringList{} << Tabs{0, 2, 6, 10, 11, 13};
        // pos.checkout adds tab 1 to the stock set, but leaves the waiter's set further down
        // unchanged, so the permission depends on the role it is combined with.
        QTest::newRow("stock granted payment") << R("kho") << none << false << QStringList{"pos.checkout"}
                                               << Tabs{0, 1, 2, 6, 10, 11, 13};
        QTest::newRow("role without a keyword") << R("Pha chế") << none << false << QStringList{} << Tabs{0, 2, 6, 10, 13};
        // A missing role differs from an unrecognised one: tab 10 is absent here, while the role
        // without a keyword gets it.
        QTest::newRow("no session role") << R() << kSeeded << false << QStringList{} << Tabs{0, 2, 6, 13};
        QTest::newRow("waiter granted payment keeps its set") << R("Phục vụ") << none << false << QStringList{"pos.checkout"}
                                                              << Tabs{0, 6, 7, 8, 10, 13};
        QTest::newRow("stock with report.view") << R("stock") << none << false << QStringList{"report.view"}
                                                << Tabs{0, 2, 5, 6, 10, 11, 13};
        QTest::newRow("accountant") << R("Kế toán") << none << false << QStringList{} << Tabs{0, 2, 6, 10, 13};
        QTest::newRow("accountant with report.view") << R("accountant") << none << false
                                                     << QStringList{"report.view", "finance.view_all"}
                                                     << Tabs{0, 2, 5, 6, 10, 13};
        // The role's modules replace the built-in set: pos gives 1, ban gives 7, bill_printer has
        // no tab, and 0, 6, 10 and 13 are added, making {0, 1, 6, 7, 10, 13}.
        QTest::newRow("custom role by exact name, ban and bill_printer")
            << R("Phục vụ sảnh") << QList<StoreRole>{role("Phục vụ sảnh", {"pos", "ban", "bill_printer"})} << false
            << QStringList{} << Tabs{0, 1, 6, 7, 10, 13};
        QTest::newRow("custom role with report.view")
            << R("Phục vụ sảnh") << QList<StoreRole>{role("Phục vụ sảnh", {"pos", "ban", "bill_printer"})} << false
            << QStringList{"report.view"} << Tabs{0, 1, 5, 6, 7, 10, 13};
        QTest::newRow("table is the registry's name of tab 7")
            << R("Runner") << QList<StoreRole>{role("Runner", {"table", "kitchen", "log_viewer"})} << false
            << QStringList{} << Tabs{0, 6, 7, 8, 10, 13, 14};
        // An entry with no modules still counts as a match, so tabs 1, 7 and 14 of the built-in
        // cashier set are gone. Tab 5 stays although no module names it.
        QTest::newRow("empty custom role matching a canonical cashier")
            << R("cashier") << QList<StoreRole>{role("Thu ngân", {})} << false << QStringList{} << Tabs{0, 5, 6, 10, 13};
        // Names match without regard to case and diacritics, and the earlier entry wins even
        // against an exact spelling later on: kho opens 2, and the pos of the second role never
        // opens 1.
        QTest::newRow("first match in list order")
            << R("Thu ngân") << QList<StoreRole>{role("thu ngan", {"kho"}), role("Thu ngân", {"pos"})} << false
            << QStringList{} << Tabs{0, 2, 5, 6, 10, 13};
        QTest::newRow("seeded waiter role without attendance still opens it")
            << R("Nhân viên") << kSeeded << false << QStringList{} << Tabs{0, 1, 6, 7, 10, 13};
        QTest::newRow("seeded cashier role") << R("Thu ngân") << kSeeded << false << QStringList{} << Tabs{0, 1, 5, 6, 7, 10, 13};
        QTest::newRow("seeded kitchen role") << R("Bếp") << kSeeded << false << QStringList{} << Tabs{0, 6, 7, 8, 10, 13};
        // None of the seeded names matches this text, so the result equals the built-in waiter set
        // instead of the modules of a seeded role.
        QTest::newRow("no match falls back to the built-in set")
            << R("waiter") << kSeeded << false << QStringList{} << Tabs{0, 6, 7, 8, 10, 13};
        // Tabs 7, 8 and 14 are missing because their keys (ban or table, kitchen, log_viewer) are
        // not in the list. The key "unknown" must be passed over without harm.
        QTest::newRow("every module key of a custom role")
            << R("Đa năng")
            << QList<StoreRole>{role("Đa năng", {"pos", "kho", "finance", "loyalty", "report", "staff", "chamcong",
                                                  "kho_pro", "tinhluong", "velt_ops", "unknown"})}
            << false << QStringList{} << Tabs{0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13};
    }
    void navBarTabsForRole() {
        QFETCH(std::optional<QString>, roleText);
        QFETCH(QList<StoreRole>, storeRoles);
        QFETCH(bool, owner);
        QFETCH(QStringList, permissions);
        QFETCH(Tabs, expected);
        const QSet<int> tabs =
            ShellTabs::navBarTabsForRole(roleText, storeRoles, owner, QSet<QString>(permissions.begin(), permissions.end()));
        QCOMPARE(sorted(tabs), expected);
    }

    // nullopt means no filter at all. With a set, a tab survives if its own module key is listed,
    // while 0 and 6 stay regardless.
    void enabledTabsFilterByModuleButNeverHomeOrSettings() {
        const QSet<int> allowed{0, 1, 5, 6, 7, 13, 14};
        QCOMPARE(sorted(ShellTabs::enabledTabs(allowed, std::nullopt)), sorted(allowed));
        QCOMPARE(sorted(ShellTabs::enabledTabs(allowed, QSet<QString>{"pos", "table"})), (Tabs{0, 1, 6, 7}));
        // The filter goes by the registry's key, which is "table" for tab 7. The role key "ban"
        // therefore keeps nothing here, and 13 remains through velt_ops.
        QCOMPARE(sorted(ShellTabs::enabledTabs(allowed, QSet<QString>{"ban", "velt_ops"})), (Tabs{0, 6, 13}));
    }

    void gate_data() {
        QTest::addColumn<QString>("roleText");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("gated");
        QTest::newRow("owner flag") << "waiter" << true << false;
        QTest::newRow("owner") << "owner" << false << false;
        QTest::newRow("manager") << "manager" << false << false;
        QTest::newRow("Quản lý") << "Quản lý" << false << false;
        QTest::newRow("QUẢN LÝ") << "QUẢN LÝ" << false << false;
        // The gate reads the text more strictly than the tab table, where this same spelling opens
        // everything.
        QTest::newRow("Manager capitalised is gated") << "Manager" << false << true;
        // The whole text has to match, so a longer title that merely starts with the manager's
        // name stays gated.
        QTest::newRow("Quản lý ca is gated") << "Quản lý ca" << false << true;
        QTest::newRow("cashier") << "Thu ngân" << false << true;
        QTest::newRow("empty role") << "" << false << true;
    }
    void gate() {
        QFETCH(QString, roleText);
        QFETCH(bool, owner);
        QFETCH(bool, gated);
        QCOMPARE(ShellTabs::isGated(member(roleText, owner)), gated);
    }

    void noSessionIsNotGated() { QVERIFY(!ShellTabs::isGated(std::nullopt)); }

    void gateFreeTabs() {
        Tabs free;
        for (int t = 0; t < ShellTabs::kCount; ++t)
            if (ShellTabs::isGateFree(t)) free << t;
        // Tab 13 is open to every role in the table above and still is not gate-free, so the two
        // lists must be kept apart.
        QCOMPARE(free, (Tabs{0, 6, 10}));
    }

    void payrollScreenChoice_data() {
        QTest::addColumn<QString>("roleText");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("manages");
        // The check ORs this column with the owner flag, so false here still expects true from
        // managesPayroll.
        QTest::newRow("owner flag") << "cashier" << true << false;
        QTest::newRow("manager") << "Quản lý" << false << true;
        // Surrounding blanks and letter case are ignored for this spelling, whereas the accented
        // form two rows down does not qualify.
        QTest::newRow("ketoan") << " KeToan " << false << true;
        QTest::newRow("accountant") << "Accountant" << false << true;
        QTest::newRow("Kế toán") << "Kế toán" << false << false;
        QTest::newRow("cashier") << "Thu ngân" << false << false;
    }
    void payrollScreenChoice() {
        QFETCH(QString, roleText);
        QFETCH(bool, owner);
        QFETCH(bool, manages);
        QCOMPARE(ShellTabs::managesPayroll(member(roleText, owner)), manages || owner);
    }

    void tabTableLabels() {
        QCOMPARE(ShellTabs::label(0), QString("Trang chủ"));
        QCOMPARE(ShellTabs::label(4), QString("Khách Hàng - Giảm Giá - Khuyến mãi"));
        QCOMPARE(ShellTabs::label(11), QString("Kho CN"));
        QCOMPARE(ShellTabs::label(14), QString("Nhật ký"));
        QCOMPARE(ShellTabs::moduleKeyOfTab(7), QString("table"));
        QCOMPARE(ShellTabs::tabOfRoleModule("ban"), 7);
        // -1 marks a role module without a tab; callers must not treat it as an index.
        QCOMPARE(ShellTabs::tabOfRoleModule("bill_printer"), -1);
    }
};

QTEST_GUILESS_MAIN(TestShellTabs)
#include "test_shell_tabs.moc"
