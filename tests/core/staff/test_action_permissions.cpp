/*
 * Checks how StaffService reads, derives, merges and stores the action and module permissions of a
 * staff role. The early tests call its static functions on plain values. The later ones run its
 * coroutines against a scripted back end and then inspect both the result and the requests that
 * were recorded. A test first scripts the answers, then builds the service on the Env client, then
 * starts the task. Each test makes its own Env, so no request or stored setting passes from one
 * test to the next.
 */
#include <QtTest>

#include "core/services/staff_service.h"
#include "staff_test_support.h"

using namespace stafftest;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QJsonValue)

namespace {

// The order matters: the row for a cashier with the pos module compares this list item by item
// with the derived one.
const QStringList kPosKeys{"pos.cancel_bill", "pos.apply_discount", "pos.edit_price", "pos.view_history", "pos.checkout"};

// Runs a task that has to finish inside startTask, since nothing here waits on an event loop. An
// error from the task is thrown again with its own type, and the value is read only after both
// checks have passed.
template <typename T>
T valueOf(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    // A throw is used because QVERIFY leaves its function with a plain return, which a function
    // returning T cannot do.
    if (!outcome->done) throw std::runtime_error("the task did not finish at once");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return *outcome->value;
}

// Accepts a write body that is one object or an array of rows, and of an array looks at the first
// row only. A body that is not JSON gives an empty object, so a later comparison fails without a
// crash.
QJsonObject bodyRow(const HttpRequest &r) {
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    return doc.isArray() ? doc.array().first().toObject() : doc.object();
}

}  // namespace

// QtTest calls each private slot as a test. A slot ending in _data runs before its namesake and
// supplies the rows that QFETCH reads there.
class TestActionPermissions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- Catalogues ------------------------------------------------------------------------

    void catalogueHoldsTheSixteenKeysInOrder() {
        // The positions are part of what is checked: first, index 5 and last pin the order as well
        // as the content, so inserting a key in the middle breaks this test even if the count is
        // adjusted.
        const QStringList keys = StaffService::allActionKeys();
        QCOMPARE(keys.size(), 16);
        QCOMPARE(keys.first(), QString("pos.cancel_bill"));
        QCOMPARE(keys.at(5), QString("ban.manage_structure"));
        QCOMPARE(keys.last(), QString("printer.manage_server"));
        const StaffService::ActionInfo last = StaffService::actionCatalogue().last();
        QCOMPARE(last.label, QString("Quản lý Máy chủ in"));
        QCOMPARE(last.description, QString("Đăng ký, chuyển đổi & cấu hình Print Server"));
        QCOMPARE(last.group, QString("Máy in"));
        QCOMPARE(StaffService::moduleCatalogue().size(), 14);
        QCOMPARE(StaffService::moduleCatalogue().at(11).label, QString("Vận Hành"));
        // Compared as lists, so the manager's built-in set has to keep the catalogue order too. A
        // role without a built-in entry gives an empty list and no error.
        QCOMPARE(StaffService::builtInActions("manager"), keys);
        QCOMPARE(StaffService::builtInActions("waiter"), QStringList());
        QCOMPARE(StaffService::builtInModules("pha chế"), QStringList());
        QVERIFY(StaffService::builtInModules("manager").contains("bill_printer"));
        QVERIFY(StaffService::builtInModules("manager").contains("qr_order"));
    }

    // ---- Readers ---------------------------------------------------------------------------

    void parseModulesReadsEveryStoredForm_data() {
        // The first two rows differ: Undefined is a missing field and a default QJsonValue is a
        // JSON null. Both have to give an empty list.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringList{};
        QTest::newRow("null") << QJsonValue() << QStringList{};
        // Items of a real list are taken as they are, so " ban " keeps its blanks; only loose text
        // is split and trimmed.
        QTest::newRow("a list keeps its items untrimmed") << QJsonValue(QJsonArray{"pos", " ban "}) << QStringList{"pos", " ban "};
        QTest::newRow("JSON array text") << QJsonValue(R"(["pos","ban"])") << QStringList{"pos", "ban"};
        QTest::newRow("loose text") << QJsonValue("pos, ban") << QStringList{"pos", "ban"};
        // This text does not parse as JSON, so it is read as loose text: brackets and quotes go,
        // the rest is split at commas, and the empty piece after the last comma is dropped, which
        // leaves pos and ban.
        QTest::newRow("brackets and quotes of a broken array") << QJsonValue("[pos, 'ban',]") << QStringList{"pos", "ban"};
        QTest::newRow("empty array") << QJsonValue("[]") << QStringList{};
        QTest::newRow("blanks") << QJsonValue("   ") << QStringList{};
        QTest::newRow("a number") << QJsonValue(5) << QStringList{"5"};
        QTest::newRow("a JSON text that is no array") << QJsonValue(R"("pos")") << QStringList{"pos"};
        // Inside an array the number 3 becomes the text "3", while null gives no item at all.
        QTest::newRow("array items as text") << QJsonValue(R"(["kitchen",3,null])") << QStringList{"kitchen", "3"};
    }
    void parseModulesReadsEveryStoredForm() {
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, expected);
        QCOMPARE(StaffService::parseModules(value), expected);
    }

    // Stricter than parseModules: there is no loose-text reading, and whatever is not an array of
    // known keys yields nothing.
    void parseActionPermissionsKeepsOnlyActionKeys_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << QJsonValue() << QStringList{};
        QTest::newRow("not JSON") << QJsonValue("oops") << QStringList{};
        QTest::newRow("an object") << QJsonValue(R"({"pos.checkout":true})") << QStringList{};
        // Five items go in. pos.fly is no catalogue key, 1 is no text and the second report.view
        // is a repeat, so two remain, in the order of their first appearance.
        QTest::newRow("unknown, repeated and non-text items dropped")
            << QJsonValue(R"(["report.view","pos.fly",1,"report.view","pos.checkout"])")
            << QStringList{"report.view", "pos.checkout"};
        QTest::newRow("a list value") << QJsonValue(QJsonArray{"kho.delete_item"}) << QStringList{"kho.delete_item"};
        // parseModules turns the number 5 into "5", but here a bare number gives an empty list.
        QTest::newRow("a number") << QJsonValue(3) << QStringList{};
        QTest::newRow("case matters") << QJsonValue(R"(["POS.CHECKOUT"])") << QStringList{};
    }
    void parseActionPermissionsKeepsOnlyActionKeys() {
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, expected);
        QCOMPARE(StaffService::parseActionPermissions(value), expected);
    }

    // The expected lists are the suffixes under which a role's settings may be stored, best match
    // first. The order decides which stored list wins when several exist.
    void roleSettingKeysOrderTheSuffixes_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // For "Thu Ngân", "thu ngân" is equal apart from case and goes first. "Quầy 1" has the
        // same canonical key, cashier, and follows. "Bếp" has another key and the empty name is
        // skipped. The role text itself and cashier close the list.
        QTest::newRow("same name in another case, then the same key, then the role and its key")
            << "Thu Ngân" << QStringList{"Quầy 1", "thu ngân", "Bếp", ""}
            << QStringList{"thu ngân", "Quầy 1", "Thu Ngân", "cashier"};
        // A role with no canonical key of its own uses its lower-cased text as the key, so "pha
        // chế" ends the list.
        QTest::newRow("custom role") << "Pha chế" << QStringList{"Pha Chế", "Bếp"} << QStringList{"Pha Chế", "Pha chế", "pha chế"};
        QTest::newRow("role equal to its key is listed once") << "cashier" << QStringList{"Thu ngân"}
                                                              << QStringList{"Thu ngân", "cashier"};
        QTest::newRow("no role") << "" << QStringList{"Thu ngân"} << QStringList{};
        QTest::newRow("no store roles") << "Phục vụ" << QStringList{} << QStringList{"Phục vụ", "waiter"};
    }
    void roleSettingKeysOrderTheSuffixes() {
        QFETCH(QString, role);
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QCOMPARE(StaffService::roleSettingKeys(role, names), expected);
        // The suffix goes into the key unchanged, with its capitals and accents; this is why
        // several spellings have to be tried.
        QCOMPARE(StaffService::deniedActionsKey("Bếp"), QString("action_perms_deny_Bếp"));
    }

    // Derived keys depend on both the modules and the role text, and the order of the result is
    // compared too.
    void deriveActionPermsFromModules_data() {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pos for a cashier") << QStringList{"pos"} << "Thu ngân" << kPosKeys;
        // " POS " is trimmed and lower-cased before the lookup. The same module gives a waiter
        // three keys where a cashier gets five: cancelling a bill and editing a price are left
        // out.
        QTest::newRow("pos for a waiter, keys normalised")
            << QStringList{" POS "} << "Phục vụ" << QStringList{"pos.apply_discount", "pos.view_history", "pos.checkout"};
        // With an empty role only the modules count. The tables module brings pos.checkout along
        // with its own key.
        QTest::newRow("tables and stock without a role")
            << QStringList{"ban", "kho_pro"} << ""
            << QStringList{"ban.manage_structure", "pos.checkout", "kho.edit_quantity", "kho.delete_item"};
        // The payroll module shows a member their own pay; it gives no right over anyone's.
        QTest::newRow("finance, reports, printer; payroll gives no pay key")
            << QStringList{"finance", "report", "tinhluong", "bill_printer"} << "Pha chế"
            << QStringList{"finance.view_all", "report.view", "printer.manage_server"};
        // The manager test on the role text wins, even though the text also contains "kho" and no
        // module is given.
        QTest::newRow("a manager gets all") << QStringList{} << "Quản lý kho" << StaffService::allActionKeys();
        // No pos module is given here, yet the counter role adds three pos keys after the one from
        // the report module.
        QTest::newRow("a counter role by its text") << QStringList{"report"} << "Nhân viên quầy"
                                                    << QStringList{"report.view", "pos.apply_discount", "pos.view_history",
                                                                   "pos.checkout"};
        // An empty module list leaves a stock role without keys here, whereas
        // guessDefaultPermsForRole gives "Tồn kho" one.
        QTest::newRow("a stock role by modules only") << QStringList{} << "Kho" << QStringList{};
    }
    void deriveActionPermsFromModules() {
        QFETCH(QStringList, modules);
        QFETCH(QString, role);
        QFETCH(QStringList, expected);
        QCOMPARE(StaffService::deriveActionPermsFromModules(modules, role), expected);
    }

    // The denied keys are those of the first list that are missing from the second. pos.checkout
    // is still switched on, report.view was not in the first list, and pos.fly is dropped as no
    // catalogue key, so one key is left.
    void deniedActionsAreTheDerivedKeysSwitchedOff() {
        QCOMPARE(StaffService::computeDeniedActions({"pos.cancel_bill", "pos.checkout", "pos.fly"}, {"pos.checkout", "report.view"}),
                 QStringList{"pos.cancel_bill"});
        // Applying a deny list is plain subtraction in the given order, without a catalogue check,
        // so made-up keys will do. The parentheses keep QCOMPARE from splitting its arguments at
        // the comma inside the braces.
        QCOMPARE(StaffService::applyActionDeny({"a", "b", "c"}, {"b"}), (QStringList{"a", "c"}));
        QCOMPARE(StaffService::applyActionDeny({"a"}, {}), QStringList{"a"});
    }

    // The guess looks for known words within the role text, so "Thu ngân 2" still counts as a
    // cashier. "Bếp trưởng" holds both a kitchen word and a head word, and the head word decides.
    void guessDefaultPermsForRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cashier") << "Thu ngân 2" << StaffService::builtInActions("cashier");
        QTest::newRow("a head is a manager") << "Bếp trưởng" << StaffService::allActionKeys();
        QTest::newRow("supervisor") << "Giám sát ca" << StaffService::allActionKeys();
        QTest::newRow("stock") << "Tồn kho" << QStringList{"kho.edit_quantity"};
        QTest::newRow("cook") << "Nấu ăn" << QStringList{};
        QTest::newRow("nothing known") << "Pha chế" << QStringList{};
    }
    void guessDefaultPermsForRole() {
        QFETCH(QString, role);
        QFETCH(QStringList, expected);
        QCOMPARE(StaffService::guessDefaultPermsForRole(role), expected);
    }

    // ---- Effective permissions over the table interface -----------------------------------

    void effectivePermissionsFollowTheSharedCaseTable_data() {
        QTest::addColumn<int>("index");
        const QList<ActionPermissionCase> cases = loadActionPermissionCases(StaffService::allActionKeys());
        // Guards against a case table that loads empty or cut short, which would otherwise leave
        // few rows and still pass.
        QVERIFY(cases.size() >= 20);
        for (int i = 0; i < cases.size(); ++i) QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    void effectivePermissionsFollowTheSharedCaseTable() {
        QFETCH(int, index);
        // The cases are loaded again and picked by index, so the loader has to return them in the
        // same order on each call.
        const ActionPermissionCase c = loadActionPermissionCases(StaffService::allActionKeys()).at(index);
        Env env(false);
        FakeStaffStore::of(c).install(*env.backend);
        const StaffService staff(env.client.get());
        const QStringList keys = valueOf(staff.getEffectiveActionPermissions(c.owner, "store-a", "user-1"));
        // The order of the effective keys is not fixed, so both sides are sorted. Comparing the
        // size with that of a set then shows that no key is returned twice.
        QCOMPARE(sortedKeys(keys), sortedKeys(c.expected));
        QCOMPARE(keys.size(), QSet<QString>(keys.begin(), keys.end()).size());
        // For the owner the answer has to come from the flag alone, before any request is sent.
        if (c.owner) QVERIFY(env.backend->requests.isEmpty());
        QCOMPARE(env.backend->unscripted.size(), 0);
    }

    // Checks the sequence of lookups rather than the returned keys, which is why the result of the
    // call is dropped.
    void storeRoleSuffixesAreTriedBeforeTheCanonicalKey() {
        Env env(false);
        FakeStaffStore store;
        store.memberRole = "Thu ngân ca sáng";
        // The three names share the canonical key cashier. They are listed here in another order
        // than the lookups below, which follow the descending name order asked of the back end:
        // tối before chiều.
        store.roles = {{"Thu ngân ca sáng", R"(["ban"])"}, {"Thu ngân ca chiều", R"(["pos"])"}, {"Thu ngân ca tối", R"(["pos"])"}};
        store.settings = {{"action_perms_Thu ngân ca tối", R"(["finance.view_all"])"}};
        store.install(*env.backend);
        const StaffService staff(env.client.get());
        valueOf(staff.getEffectiveActionPermissions(false, "store-a", "user-1"));
        // The deny lists are looked up first; none is stored, so all four suffixes are tried. The
        // allow lists stop at the first hit, "ca tối", so "ca chiều" and cashier are not read for
        // them.
        QCOMPARE(settingKeysRead(*env.backend),
                 (QStringList{"eq.action_perms_deny_Thu ngân ca sáng", "eq.action_perms_deny_Thu ngân ca tối",
                              "eq.action_perms_deny_Thu ngân ca chiều", "eq.action_perms_deny_cashier",
                              "eq.action_perms_Thu ngân ca sáng", "eq.action_perms_Thu ngân ca tối"}));
        const HttpRequest names = env.backend->to(kRoles).first();
        QCOMPARE(queryOf(names, "select"), QString("name"));
        QCOMPARE(queryOf(names, "order"), QString("name.desc"));
        QCOMPARE(queryOf(env.backend->to(kMembers).first(), "user_id"), QString("eq.user-1"));
        QCOMPARE(env.backend->to(kMembers).first().headers.value("x-store-id"), QString("store-a"));
    }

    // Managers included: only the owner flag holds anything without the back end.
    void anUnreachableBackEndGrantsNothing() {
        Env env(false);
        // With the membership read failing, the role stays unknown, and no built-in or guessed set
        // may take its place.
        env.backend->failAlways(kMembers);
        const StaffService staff(env.client.get());
        QCOMPARE(valueOf(staff.getEffectiveActionPermissions(false, "store-a", "user-1")), QStringList());
        // A service without a client behaves in the same way: nothing for a member, all sixteen
        // keys for the owner flag.
        QCOMPARE(valueOf(StaffService(nullptr).getEffectiveActionPermissions(false, "store-a", "user-1")), QStringList());
        QCOMPARE(valueOf(StaffService(nullptr).getEffectiveActionPermissions(true, "store-a", "user-1")).size(), 16);
    }

    // ---- Modules ---------------------------------------------------------------------------

    void modulesComeFromTheFirstMatchingRoleThatHasSome() {
        Env env(false);
        FakeStaffStore store;
        // "Bếp" does not match. "Thu ngân" matches but holds an empty list, so the search goes on
        // to "thu ngân", which matches apart from case and whose loose text gives pos and ban.
        store.roles = {{"Bếp", R"(["pos"])"}, {"Thu ngân", "[]"}, {"thu ngân", "pos, ban"}};
        store.staffModules = R"(["report"])";
        store.install(*env.backend);
        const StaffService staff(env.client.get());
        QCOMPARE(valueOf(staff.getModulePermissions("store-a", "Thu ngân", QString("user-1"))), (QStringList{"pos", "ban"}));
        // Once a role has supplied modules, the member's own row must not be asked for.
        QCOMPARE(env.backend->count(kStaff), 0);
        // No match: the member's own row, then nothing more is read.
        QCOMPARE(valueOf(staff.getModulePermissions("store-a", "Pha chế", QString("user-1"))), QStringList{"report"});
        QCOMPARE(queryOf(env.backend->to(kStaff).first(), "id"), QString("eq.user-1"));
        QCOMPARE(env.backend->count(kSettings), 0);
        // Without a user id the staff row is skipped; the perm_ settings, then the built-in set.
        QCOMPARE(valueOf(staff.getModulePermissions("store-a", "Pha chế")), QStringList());
        // Both spellings are fetched with one request: the role text and its lower-cased key.
        QCOMPARE(queryOf(env.backend->to(kSettings).first(), "key"), QString(R"(in.("perm_Pha chế","perm_pha chế"))"));
        // Nothing is stored for this role either, but it has a canonical key, so the built-in
        // waiter set answers where "Pha chế" got an empty list.
        QCOMPARE(valueOf(staff.getModulePermissions("store-a", "Phục vụ")), StaffService::builtInModules("waiter"));
    }

    void modulesFallBackToTheBuiltInSetOnFailure() {
        Env env(false);
        // All three sources of modules fail in turn, and none of the errors may reach the caller.
        // Action permissions differ: there a failure grants nothing.
        for (const QString &path : {kRoles, kStaff, kSettings}) env.backend->failAlways(path);
        const StaffService staff(env.client.get());
        QCOMPARE(valueOf(staff.getModulePermissions("store-a", "Thu ngân", QString("user-1"))),
                 StaffService::builtInModules("cashier"));
        QCOMPARE(valueOf(StaffService(nullptr).getModulePermissions("store-a", "Bếp")), StaffService::builtInModules("kitchen"));
    }

    // ---- The permission editor --------------------------------------------------------------

    void editorShowsTheStoredListWithWhatTheModulesImply() {
        Env env(false);
        FakeStaffStore store;
        // The report module implies report.view, which is absent from the stored list and has to
        // be added to it.
        store.roles = {{"Pha chế", R"(["report"])"}};
        // The stored list gives pos.checkout and finance.view_all. The deny list, found under the
        // lower-cased suffix, takes finance.view_all away again, so pos.checkout and the implied
        // report.view are shown.
        store.settings = {{"action_perms_Pha chế", R"(["pos.checkout","finance.view_all"])"},
                          {"action_perms_deny_pha chế", R"(["finance.view_all"])"}};
        store.install(*env.backend);
        const StaffService staff(env.client.get());
        QCOMPARE(valueOf(staff.getActionPermissions("store-a", "Pha chế")), (QStringList{"pos.checkout", "report.view"}));
        QCOMPARE(valueOf(staff.getActionPermissions("store-a", "Quản lý")), StaffService::allActionKeys());
        QCOMPARE(valueOf(StaffService(nullptr).getActionPermissions("store-a", "Thu ngân")),
                 StaffService::builtInActions("cashier"));
        // Nothing written: only a cashier list is ever corrected.
        QCOMPARE(settingKeysRead(*env.backend).size(), env.backend->count(kSettings));
    }

    void editorCorrectsACashierListWithoutCheckout() {
        Env env(false);
        FakeStaffStore store;
        store.roles = {{"Thu ngân", R"(["report"])"}};
        // A stored cashier list without pos.checkout is the one case in which reading for the
        // editor also writes.
        store.settings = {{"action_perms_Thu ngân", R"(["report.view"])"}};
        store.install(*env.backend);
        // A save also logs and announces, as the storing test shows, so those two routes have
        // answers here.
        env.backend->onJson(kPermLogs, 201, QJsonArray{});
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        const StaffService staff(env.client.get());
        const QStringList shown = valueOf(staff.getActionPermissions("store-a", "Thu ngân"));
        QCOMPARE(sortedKeys(shown), sortedKeys({"report.view", "pos.checkout", "pos.apply_discount", "pos.view_history"}));
        QList<HttpRequest> writes;
        // Reads and writes share the settings path, so the method tells them apart.
        for (const HttpRequest &r : env.backend->to(kSettings))
            if (r.method == "POST") writes << r;
        QCOMPARE(writes.size(), 1);
        QCOMPARE(bodyRow(writes.first()).value("key").toString(), QString("action_perms_Thu ngân"));
        // Only pos.checkout is added to the stored list. The discount and history keys shown above
        // come from the cashier role and are not written back.
        QCOMPARE(bodyRow(writes.first()).value("value").toString(), QString(R"(["report.view","pos.checkout"])"));
        env.clock->advance(100ms);
    }

    // The editor rejects a list as a whole. In the second row one number spoils it, whereas
    // parseActionPermissions would drop the number and keep pos.checkout.
    void editorFallsBackToTheGuessForABrokenList_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not an array") << R"({"a":1})";
        QTest::newRow("an item that is no text") << R"(["pos.checkout",2])";
    }
    void editorFallsBackToTheGuessForABrokenList() {
        QFETCH(QString, stored);
        Env env(false);
        FakeStaffStore store;
        store.settings = {{"action_perms_Kho lạnh", stored}};
        store.install(*env.backend);
        const StaffService staff(env.client.get());
        // Had the broken list been read item by item, pos.checkout would show up here; instead the
        // "kho" in the role name supplies the single key.
        QCOMPARE(valueOf(staff.getActionPermissions("store-a", "Kho lạnh")), QStringList{"kho.edit_quantity"});
    }

    void editorGuessesWhenNothingIsStoredOrImplied() {
        Env env(false);
        FakeStaffStore store;
        // No list is stored, and the kitchen module must not narrow what the head word in the role
        // name gives: the full catalogue.
        store.roles = {{"Bếp trưởng", R"(["kitchen"])"}};
        store.install(*env.backend);
        const StaffService staff(env.client.get());
        QCOMPARE(valueOf(staff.getActionPermissions("store-a", "Bếp trưởng")), StaffService::allActionKeys());
    }

    // ---- Storing ---------------------------------------------------------------------------

    void storingWritesBothListsThenLogsAndAnnounces() {
        Env env(false);
        env.backend->onJson(kSettings, 201, QJsonArray{});
        env.backend->onJson(kPermLogs, 201, QJsonArray{});
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        const StaffService staff(env.client.get());
        // The fourth argument is the user making the change and the last one the deny list;
        // passing that list is what brings the second settings write.
        auto outcome = startTask(staff.setActionPermissions({"pos.checkout"}, "Thu ngân", "store-a", "owner-1",
                                                            QStringList{"pos.cancel_bill"}));
        QVERIFY(outcome->done && !outcome->error);
        const QList<HttpRequest> writes = env.backend->to(kSettings);
        // Order counts: the allow list is written first and the deny list second.
        QCOMPARE(writes.size(), 2);
        // The conflict columns together with merge-duplicates make the write an upsert, so saving
        // again replaces the store's row for that key.
        QCOMPARE(queryOf(writes[0], "on_conflict"), QString("store_id,key"));
        QVERIFY(writes[0].headers.value("Prefer").contains("resolution=merge-duplicates"));
        // The value is sent as JSON text inside a string, not as a nested array, which is the form
        // the readers above parse.
        QCOMPARE(bodyRow(writes[0]), (QJsonObject{{"store_id", "store-a"}, {"key", "action_perms_Thu ngân"},
                                                  {"value", R"(["pos.checkout"])"}}));
        QCOMPARE(bodyRow(writes[1]).value("key").toString(), QString("action_perms_deny_Thu ngân"));
        QCOMPARE(bodyRow(writes[1]).value("value").toString(), QString(R"(["pos.cancel_bill"])"));
        const QJsonObject log = bodyRow(env.backend->to(kPermLogs).first());
        QCOMPARE(log.value("action").toString(), QString("action_perm_change"));
        QCOMPARE(log.value("by_user").toString(), QString("owner-1"));
        // The change concerns a role and no single member, so the log names no target.
        QVERIFY(log.value("target_user").isNull());
        // The detail is also JSON inside text. Parsing it before comparing keeps the check
        // independent of the order of its fields.
        QCOMPARE(QJsonDocument::fromJson(log.value("detail").toString().toUtf8()).object(),
                 (QJsonObject{{"role", "Thu ngân"}, {"actions", QJsonArray{"pos.checkout"}}}));
        const QJsonObject message = bodyOf(env.backend->to(kBroadcast).first()).value("messages").toArray().first().toObject();
        QCOMPARE(message.value("topic").toString(), QString("staff_sync_store-a"));
        QCOMPARE(message.value("event").toString(), QString("perms_changed"));
        // The announcement carries the role alone; the new lists are not part of it.
        QCOMPARE(message.value("payload").toObject(), (QJsonObject{{"role", "Thu ngân"}}));
        env.clock->advance(100ms);
    }

    void theOwnerRoleTextIsNeverWritten() {
        Env env(false);
        env.backend->onJson(kSettings, 201, QJsonArray{});
        const StaffService staff(env.client.get());
        // The match on "owner" is exact and comes before any request: the lower-case text sends
        // nothing, while "Owner" below is saved like any other role.
        QVERIFY(startTask(staff.setActionPermissions({"pos.checkout"}, "owner", "store-a"))->done);
        QVERIFY(env.backend->requests.isEmpty());
        QVERIFY(startTask(staff.setActionPermissions({"pos.checkout"}, "Owner", "store-a"))->done);
        // One write and not two, because no deny list was passed.
        QCOMPARE(env.backend->count(kSettings), 1);
        QCOMPARE(bodyRow(env.backend->to(kSettings).first()).value("key").toString(), QString("action_perms_Owner"));
        env.clock->advance(100ms);
    }

    // The two calls differ in that the editor passes a user id and a deny list, while the internal
    // call passes neither.
    void aRefusedSaveReachesTheEditorOnly() {
        Env env(false);
        // 42501 is PostgreSQL's code for insufficient privilege.
        env.backend->onJson(kSettings, 403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}});
        env.backend->onJson(kPermLogs, 201, QJsonArray{});
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        const StaffService staff(env.client.get());
        auto editor = startTask(staff.setActionPermissions({"pos.checkout"}, "Thu ngân", "store-a", "user-1", QStringList{}));
        QVERIFY(editor->done);
        QVERIFY(editor->failedWith<PostgrestException>());
        // The refusal of the first write ends the save, so the deny list, empty as it is, is not
        // sent.
        QCOMPARE(env.backend->count(kSettings), 1);
        // The same refusal is swallowed here: the task ends without an error. Neither call may log
        // or announce a change that was not stored.
        auto internal = startTask(staff.setActionPermissions({"pos.checkout"}, "Thu ngân", "store-a"));
        QVERIFY(internal->done && !internal->error);
        QCOMPARE(env.backend->count(kPermLogs), 0);
        QCOMPARE(env.backend->count(kBroadcast), 0);
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc file has to be included below because
// a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestActionPermissions)
#include "test_action_permissions.moc"
