// The home dashboard's decisions as tables: which tiles a member sees, the order kept in edit
// mode, who passes the open-shift gate, where a route goes, when a return to the foreground
// reloads, which role change concerns the member, and the header's texts.
#include <QtTest>

#include "core/services/staff_service.h"

#include "core/clock/clock.h"
#include "screens/dashboard_rules.h"
#include "screens/dashboard_screen.h"

using namespace dashboard_rules;

namespace {

// Builds a signed-in session with the role text taken over unchanged, since several rules below
// depend on its exact letters. The owner flag is separate: member("owner") has only the role text,
// member("cashier", true) only the flag. Pass std::nullopt as the store for a member without one.
SessionData member(const QString &role, bool owner = false, std::optional<QString> store = QStringLiteral("store-a")) {
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.displayName = QStringLiteral("Thủy");
    s.storeId = std::move(store);
    s.storeName = QStringLiteral("Quán Cô Ba");
    s.role = role;
    s.isOwner = owner;
    return s;
}

// Every catalogue module switched on, at its catalogue position.
QList<ModuleConfig> allOn() {
    QList<ModuleConfig> out;
    int position = 0;
    // The post-increment gives the first tile position 0. Expected tile lists below therefore
    // follow the catalogue, not the order in which a permission list names its keys.
    for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) out << ModuleConfig{t.id, t.title, QString(), position++, true};
    return out;
}

}  // namespace

// QTest columns and QFETCH carry values through QVariant, which has to know the type. The macro
// specialises a Qt template, so it stands at global scope, outside the anonymous namespace and
// ahead of the first column that uses it.
Q_DECLARE_METATYPE(std::optional<SessionData>)

class TestDashboardRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs roleDefaults once for each row added here. The rows hold permission keys, not
    // tile ids, so the tables module appears as "ban". QStringList compares element by element, so
    // the order is checked as well as the content.
    void roleDefaults_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("owner") << "owner" << QStringList{"pos", "kho", "kho_pro", "ban", "kitchen", "finance", "report", "loyalty",
                                                        "staff", "chamcong", "tinhluong", "velt_ops", "log_viewer"};
        QTest::newRow("manager, with the print and QR hubs")
            << "manager" << QStringList{"pos",       "kho",      "kho_pro",    "ban",          "kitchen", "finance",
                                        "report",    "tinhluong", "velt_ops",  "log_viewer",   "bill_printer", "qr_order"};
        QTest::newRow("cashier") << "cashier" << QStringList{"pos", "ban", "velt_ops", "chamcong", "report", "kho", "kitchen", "bill_printer"};
        QTest::newRow("waiter") << "waiter" << QStringList{"pos", "ban", "kitchen", "velt_ops", "chamcong", "tinhluong"};
        QTest::newRow("kitchen") << "kitchen" << QStringList{"kitchen", "velt_ops", "chamcong"};
        QTest::newRow("stock") << "stock" << QStringList{"kho", "kho_pro", "velt_ops", "chamcong"};
        // A role text that matches no built-in role falls back instead of giving an empty list:
        // the eight keys are those of the "cashier" row, in the same order.
        QTest::newRow("a custom role takes the cashier row") << "pha chế ca đêm"
                                                             << QStringList{"pos", "ban", "velt_ops", "chamcong", "report", "kho", "kitchen", "bill_printer"};
    }
    void roleDefaults() {
        QFETCH(QString, role);
        QFETCH(QStringList, keys);
        QCOMPARE(roleDefaultModules(role), keys);
    }

    // Translates a tile id into the key that permission lists use. Only "table" changes its name,
    // to "ban". The last two have no key: "chain" hangs on the owner flag instead, and "ban" is a
    // permission key but not a tile id.
    void permissionKeys() {
        QCOMPARE(permissionKeyOf("table"), std::optional<QString>("ban"));
        QCOMPARE(permissionKeyOf("pos"), std::optional<QString>("pos"));
        QCOMPARE(permissionKeyOf("qr_order"), std::optional<QString>("qr_order"));
        QCOMPARE(permissionKeyOf("bill_printer"), std::optional<QString>("bill_printer"));
        QCOMPARE(permissionKeyOf("chain"), std::optional<QString>());
        QCOMPARE(permissionKeyOf("ban"), std::optional<QString>());
    }

    // The key identifies one store and role pair. Keys built separately from the same texts must
    // be equal, hash alike and order as equivalent, or a container would hold two lookups for one
    // role.
    void storeRoleKeys() {
        const StoreRoleKey a{"store-a", "Thu ngân"};
        const StoreRoleKey b{QStringLiteral("store-a"), QString::fromUtf8("Thu ngân")};
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a < b) && !(b < a));
        // The same cached lookup for equal keys; a changed role, a new one.
        QCOMPARE(&staffPermsProvider(a), &staffPermsProvider(b));
        // Addresses are compared, not values: a different role must get a provider object of its
        // own, otherwise two roles would share one loaded list.
        QVERIFY(&staffPermsProvider(a) != &staffPermsProvider(StoreRoleKey{"store-a", "Phục vụ"}));
        // Equality is exact about case, unlike roleChangeConcerns further down, which ignores case
        // and blanks.
        QVERIFY(!(a == StoreRoleKey{"store-a", "thu ngân"}));
        QVERIFY(!(a == StoreRoleKey{"store-b", "Thu ngân"}));
        QCOMPARE(permissionKeyFor(member("Thu ngân")), std::optional<StoreRoleKey>(a));
        // No key means there is no permission list to look up. That holds for the owner, for a
        // member without a store and for nobody signed in.
        QCOMPARE(permissionKeyFor(member("owner", true)), std::optional<StoreRoleKey>());
        QCOMPARE(permissionKeyFor(member("cashier", false, std::nullopt)), std::optional<StoreRoleKey>());
        QCOMPARE(permissionKeyFor(std::nullopt), std::optional<StoreRoleKey>());
    }

    // The "loaded" column counts only when lookup is 2; for 0 and 1 it stays empty and the role's
    // built-in row decides.
    void theTilesAMemberSees_data() {
        QTest::addColumn<std::optional<SessionData>>("session");
        QTest::addColumn<int>("lookup");  // 0 loading, 1 failed, 2 loaded
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("tiles");
        // "ban" in the list yields the "table" tile. "chamcong" and "velt_ops" join although the
        // list names neither, so a member with a short list still reaches them.
        QTest::newRow("a cashier with pos and ban: the ops and attendance tiles too")
            << std::optional<SessionData>(member("cashier")) << 2 << QStringList{"pos", "ban"}
            << QStringList{"pos", "table", "chamcong", "velt_ops"};
        QTest::newRow("a waiter still loading: the waiter row")
            << std::optional<SessionData>(member("waiter")) << 0 << QStringList()
            << QStringList{"pos", "table", "kitchen", "chamcong", "tinhluong", "velt_ops"};
        QTest::newRow("a failed lookup: the role's row")
            << std::optional<SessionData>(member("kitchen")) << 1 << QStringList() << QStringList{"kitchen", "chamcong", "velt_ops"};
        // The role is written in Vietnamese here, yet the built-in list is that of "manager". No
        // "chamcong" joins as it does for the cashier: the twelve expected tiles leave it out.
        QTest::newRow("a manager without a list of their own reaches printing and QR")
            << std::optional<SessionData>(member("Quản lý")) << 2 << StaffService::builtInModules("manager")
            << QStringList{"pos", "kho", "finance", "report", "table", "kitchen", "kho_pro", "tinhluong", "velt_ops",
                           "bill_printer", "log_viewer", "qr_order"};
        // "chain" stands in the loaded list and is still dropped, because a permission list cannot
        // grant what the owner flag decides.
        QTest::newRow("a manager without the owner flag never sees chain")
            << std::optional<SessionData>(member("manager")) << 2 << QStringList{"pos", "report", "chain", "velt_ops"}
            << QStringList{"pos", "report", "velt_ops"};
        // Taken from the catalogue rather than typed out, so a new tile is covered by the next two
        // rows without an edit here.
        QStringList every;
        for (const ModuleTileData &t : DashboardScreen::tileCatalogue()) every << t.id;
        // The lookup is still loading, which must not hold the owner back.
        QTest::newRow("the owner sees every module, chain included")
            << std::optional<SessionData>(member("owner", true)) << 0 << QStringList() << every;
        QStringList noChain = every;
        noChain.removeAll("chain");
        // Without a store the cashier's row does not apply either: the member gets the whole
        // catalogue except "chain", though the lookup is still loading.
        QTest::newRow("no store: no list, but chain needs the owner flag")
            << std::optional<SessionData>(member("cashier", false, std::nullopt)) << 0 << QStringList() << noChain;
    }
    void theTilesAMemberSees() {
        QFETCH(std::optional<SessionData>, session);
        QFETCH(int, lookup);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, tiles);
        // The value needs a name of its own because allowedModules takes its address.
        const AsyncValue<QStringList> value = lookup == 2   ? AsyncValue<QStringList>::data(loaded)
                                              : lookup == 1 ? AsyncValue<QStringList>::error(std::make_exception_ptr(std::runtime_error("x")))
                                                            : AsyncValue<QStringList>::loading();
        // The two steps are tested together: allowedModules turns session and lookup into a list
        // or no list, and shownModuleIds applies it to the switched-on modules.
        QCOMPARE(shownModuleIds(allOn(), session, allowedModules(session, &value), DashboardScreen::tileIds()), tiles);
    }

    void switchedOffAndUnknownModulesNeverShow() {
        // The fourth field is the position and the last the switch. "ghost" at 0 is no known tile
        // and "kho" at 1 is off, which leaves "pos" at 3 and "report" at 5. They come out by
        // position, although "report" is declared first.
        QList<ModuleConfig> modules{{"report", "", "", 5, true}, {"kho", "", "", 1, false}, {"ghost", "", "", 0, true},
                                    {"pos", "", "", 3, true}};
        const std::optional<SessionData> owner = member("owner", true);
        QCOMPARE(shownModuleIds(modules, owner, std::nullopt, DashboardScreen::tileIds()), (QStringList{"pos", "report"}));
        // "table" only with "ban" in the list.
        const std::optional<SessionData> cashier = member("cashier");
        const QList<ModuleConfig> table{{"table", "", "", 0, true}};
        QCOMPARE(shownModuleIds(table, cashier, QStringList{"pos", "velt_ops"}, DashboardScreen::tileIds()), QStringList());
        QCOMPARE(shownModuleIds(table, cashier, QStringList{"ban"}, DashboardScreen::tileIds()), QStringList{"table"});
    }

    // The arguments are the order on screen, the modules shown by the latest read and those
    // switched off during this edit. The result starts from the order on screen, so a reload does
    // not shuffle tiles under the member's hand.
    void theEditModeOrder() {
        // "kho" switched off meanwhile: a list read before the switch-off reached the server does
        // not bring it back while editing lasts.
        QCOMPARE(editModeOrder({"pos", "report"}, {"pos", "kho", "report"}, {"kho"}), (QStringList{"pos", "report"}));
        // pos, report: pos switched off, then added again from the picker.
        QStringList order{"pos", "report"};
        order.removeAll("pos");
        order << "pos";
        // "pos" is still among the switched-off ids, yet it stays because the order on screen
        // already holds it again. The third argument only blocks modules that would otherwise join
        // from the latest read.
        QCOMPARE(editModeOrder(order, {"pos", "report"}, {"pos"}), (QStringList{"report", "pos"}));
        // A module no longer shown leaves; one newly shown joins at the end.
        QCOMPARE(editModeOrder({"pos", "report", "kho"}, {"kho", "pos", "table"}, {}), (QStringList{"pos", "kho", "table"}));
    }

    // Two things free a tap from the gate: who the member is and which route is opened.
    void theOpenShiftGate_data() {
        QTest::addColumn<std::optional<SessionData>>("session");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("gated");
        QTest::newRow("a cashier opening the counter") << std::optional<SessionData>(member("cashier")) << "/pos" << true;
        // A member without a shift needs this page to clock in. Gating it would leave no way to
        // open a shift.
        QTest::newRow("attendance is never gated") << std::optional<SessionData>(member("cashier")) << "/chamcong" << false;
        // "Manager" fails where "manager" passes, while "QUẢN LÝ" below passes in capitals. The
        // Vietnamese text is matched without regard to case, the English one is not.
        QTest::newRow("Manager in capitals is gated") << std::optional<SessionData>(member("Manager")) << "/pos" << true;
        QTest::newRow("manager") << std::optional<SessionData>(member("manager")) << "/pos" << false;
        QTest::newRow("owner by role text") << std::optional<SessionData>(member("owner")) << "/report" << false;
        QTest::newRow("QUẢN LÝ in capitals") << std::optional<SessionData>(member(QString::fromUtf8("QUẢN LÝ"))) << "/pos" << false;
        QTest::newRow("the owner flag") << std::optional<SessionData>(member("cashier", true)) << "/pos" << false;
        QTest::newRow("nobody signed in") << std::optional<SessionData>() << "/pos" << false;
        // The gate does not depend on the route having a tab.
        QTest::newRow("a page route too") << std::optional<SessionData>(member("waiter")) << "/bill_printer" << true;
    }
    void theOpenShiftGate() {
        QFETCH(std::optional<SessionData>, session);
        QFETCH(QString, route);
        QFETCH(bool, gated);
        QCOMPARE(needsOpenShift(session, route), gated);
    }

    // Only a shift that was really read opens the gate. Loading has an answer of its own, so the
    // member is not told there is no shift before that is known.
    void theGatesAnswer() {
        using Shift = std::optional<QJsonObject>;
        QCOMPARE(shiftGate(AsyncValue<Shift>::loading()), ShiftGate::Checking);
        QCOMPARE(shiftGate(AsyncValue<Shift>::data(std::nullopt)), ShiftGate::Locked);
        // A failed read locks just as a missing shift does, so being offline is no way past the
        // gate.
        QCOMPARE(shiftGate(AsyncValue<Shift>::error(std::make_exception_ptr(std::runtime_error("offline")))), ShiftGate::Locked);
        QCOMPARE(shiftGate(AsyncValue<Shift>::data(QJsonObject{{"id", "s1"}})), ShiftGate::Open);
    }

    void theManagementView() {
        // Without a session the management view is the default. The gate too lets nobody signed in
        // through.
        QVERIFY(isManagementView(std::nullopt));
        QVERIFY(isManagementView(member("cashier", true)));
        QVERIFY(isManagementView(member("owner")));
        QVERIFY(isManagementView(member("manager")));
        QVERIFY(isManagementView(member(QString::fromUtf8("Quản Lý"))));
        QVERIFY(!isManagementView(member("Manager")));
        QVERIFY(!isManagementView(member("cashier")));
    }

    // A route leads to a tab of the shell, to a page pushed over it, or nowhere. The twelve tab
    // routes and four page routes carry the names of the sixteen catalogue ids, and a route is
    // never both kinds at once.
    void routes_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("tab");  // -1: none
        QTest::addColumn<bool>("page");
        const QList<std::pair<const char *, int>> tabs{{"/pos", 1},     {"/kho", 2},      {"/finance", 3},  {"/loyalty", 4},
                                                       {"/report", 5},  {"/table", 7},    {"/kitchen", 8},  {"/staff", 9},
                                                       {"/chamcong", 10}, {"/kho_pro", 11}, {"/tinhluong", 12}, {"/log_viewer", 14}};
        for (const auto &[route, tab] : tabs) QTest::newRow(route) << route << tab << false;
        for (const char *route : {"/bill_printer", "/velt_ops", "/qr_order", "/chain"}) QTest::newRow(route) << route << -1 << true;
        QTest::newRow("unknown") << "/elsewhere" << -1 << false;
    }
    void routes() {
        QFETCH(QString, route);
        QFETCH(int, tab);
        QFETCH(bool, page);
        // The table's -1 stands for an empty optional, so a missing tab is told apart from tab 0.
        QCOMPARE(tabForRoute(route), tab < 0 ? std::optional<int>() : std::optional<int>(tab));
        QCOMPARE(isPageRoute(route), page);
    }

    // A waiter's built-in modules list the till, whose tab the shell keeps from waiters: its tile
    // goes; pages pushed over the shell stay, whatever tab set.
    void tilesOfClosedTabsGo() {
        const QStringList shown{"pos", "table", "kitchen", "velt_ops", "tinhluong"};
        // "pos" needs tab 1 and "tinhluong" tab 12, and neither is in the set, so both go. "table"
        // on 7 and "kitchen" on 8 stay; "velt_ops" has no tab to be closed.
        QCOMPARE(withinOpenTabs(shown, DashboardScreen::tileRoutes(), {0, 6, 7, 8, 10, 13}),
                 (QStringList{"table", "kitchen", "velt_ops"}));
        QCOMPARE(withinOpenTabs(shown, DashboardScreen::tileRoutes(), {0, 1, 6, 7, 8, 12, 13}), shown);
    }

    // The limit is inclusive: 4900 ms after the last reload is too early, exactly 5000 ms is due.
    // Edit mode wins over elapsed time, even after an hour.
    void resumeReloads_data() {
        QTest::addColumn<int>("afterMs");  // -1: no reload yet
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("due");
        QTest::newRow("4.9 s") << 4900 << false << false;
        QTest::newRow("5.0 s") << 5000 << false << true;
        QTest::newRow("never reloaded") << -1 << false << true;
        QTest::newRow("in edit mode, long after") << 3'600'000 << true << false;
    }
    void resumeReloads() {
        QFETCH(int, afterMs);
        QFETCH(bool, editing);
        QFETCH(bool, due);
        const QDateTime last = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
        const std::optional<QDateTime> lastReload = afterMs < 0 ? std::nullopt : std::optional<QDateTime>(last);
        // The -1 row has no last reload, so its elapsed time does not matter; std::max only keeps
        // "now" from falling before the fixed time.
        QCOMPARE(resumeReloadDue(lastReload, last.addMSecs(std::max(afterMs, 0)), editing), due);
    }

    // Each row is compared with the member's role "Thu ngân".
    void roleChanges_data() {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("concerns");
        QTest::newRow("another role") << QJsonObject{{"name", QString::fromUtf8("Bếp")}} << false;
        // Two leading blanks, a trailing one and the capitals are ignored, so the accented letters
        // have to be case-folded too.
        QTest::newRow("the same role in other case and with blanks") << QJsonObject{{"name", QString::fromUtf8("  thu NGÂN ")}} << true;
        // Without a name the change cannot be ruled out as another role's, so it counts as the
        // member's own.
        QTest::newRow("a row without a name") << QJsonObject{{"modules", "[]"}} << true;
    }
    void roleChanges() {
        QFETCH(QJsonObject, row);
        QFETCH(bool, concerns);
        QCOMPARE(roleChangeConcerns(row, QString::fromUtf8("Thu ngân")), concerns);
    }

    void headerTexts() {
        // Vietnamese weekdays are numbered one above Qt's dayOfWeek: Monday, 1, is "Thứ 2" and
        // Saturday, 6, is "Thứ 7". Sunday has a name instead of a number.
        QCOMPARE(headerDate(QDate(2026, 12, 14)), QString::fromUtf8("Thứ 2, 14/12/2026"));
        QCOMPARE(headerDate(QDate(2026, 12, 19)), QString::fromUtf8("Thứ 7, 19/12/2026"));
        QCOMPARE(headerDate(QDate(2026, 3, 1)), QString::fromUtf8("Chủ nhật, 01/03/2026"));
        QCOMPARE(stockQuantity(Decimal(2)), QString("2"));
        QCOMPARE(stockQuantity(*Decimal::parse(u"1.5")), QString("1.5"));
        // One decimal with halves rounded up: 0.25 becomes 0.3, where rounding to even would give
        // 0.2.
        QCOMPARE(stockQuantity(*Decimal::parse(u"0.25")), QString("0.3"));
        // Only a whole quantity loses its decimals. 3.04 is not whole, so it keeps one even though
        // that rounds to zero.
        QCOMPARE(stockQuantity(*Decimal::parse(u"3.04")), QString("3.0"));
    }
};

// Runs on a QCoreApplication without a window system, so the tests here may call DashboardScreen's
// static tables but must not build a widget.
QTEST_GUILESS_MAIN(TestDashboardRules)
#include "test_dashboard_rules.moc"
