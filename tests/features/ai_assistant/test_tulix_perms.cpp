// The assistant's reading of the user's rights and its stock facts and module sentences.
#include <QTest>

#include "features/ai_assistant/providers/tulix_live_answers.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace Qt::StringLiterals;

namespace {

QJsonObject member(const QString &role, bool owner = false) { return {{"role", role}, {"is_owner", owner}}; }
QJsonObject setting(const QString &key, const QJsonValue &value) { return {{"key", key}, {"value", value}}; }
QJsonObject roleRow(const QString &name, const QJsonValue &modules) { return {{"name", name}, {"modules", modules}}; }

// Runs a coroutine to its end inside an ordinary test by pumping the event loop. The limit counts
// passes, not time, and processEvents does not wait for new events, so a task that waits on a slow
// timer can use up its 2000 passes and end in the exception below instead of hanging the test.
template <typename T>
T run(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    for (int i = 0; i < 2000 && !outcome->done; ++i) QCoreApplication::processEvents();
    if (!outcome->done) throw std::runtime_error("task did not finish");
    // The error has to be looked at before the value is dereferenced. Rethrowing the stored
    // exception keeps its type, which lets a test catch AppException by name.
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

// Turns an expected StateError into its message, so an error code can be compared like any other
// value. A call that throws nothing gives "none", and any other exception type passes through to
// the caller.
QString stateErrorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const StateError &e) {
        return e.message();
    }
    return u"none"_s;
}

// Passed to tulixModulesText as its money formatter. A double that has no Decimal form is
// formatted as a default Decimal instead of failing.
QString money(double v) { return _formatCurrency(Decimal::fromDouble(v).value_or(Decimal())); }

}  // namespace

// The fixture has no fields: each slot builds its own input, so no slot depends on another having
// run. Qt Test calls the slot ending in _data first and then runs the slot of the same name once
// per row.
class TestTulixPerms : public QObject {
    Q_OBJECT

private slots:
    void parsesModuleLists_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("modules");
        QTest::newRow("null") << QJsonValue() << QStringList();
        // A number in the list is kept as its text, so 3 becomes "3".
        QTest::newRow("list") << QJsonValue(QJsonArray{"pos", 3}) << QStringList{u"pos"_s, u"3"_s};
        QTest::newRow("comma text") << QJsonValue(u"pos, kho"_s) << QStringList{u"pos"_s, u"kho"_s};
        QTest::newRow("json text") << QJsonValue(u"[\"pos\",\"kho\"]"_s) << QStringList{u"pos"_s, u"kho"_s};
        // Without quotes inside the brackets this is not valid JSON, yet it must give the same two
        // modules as the row above.
        QTest::newRow("bracketed bare") << QJsonValue(u"[pos, kho]"_s) << QStringList{u"pos"_s, u"kho"_s};
        // Quotes and outer spaces are stripped from each piece, and the empty piece between the
        // two commas is dropped.
        QTest::newRow("quoted pieces") << QJsonValue(u"'pos',, 'kho' "_s) << QStringList{u"pos"_s, u"kho"_s};
        QTest::newRow("blank") << QJsonValue(u"   "_s) << QStringList();
        // Valid JSON that is not a list is read as plain text: there is no comma to split on, so
        // one piece remains, with its double quotes gone.
        QTest::newRow("json object text") << QJsonValue(u"{\"a\":1}"_s) << QStringList{u"{a:1}"_s};
    }
    void parsesModuleLists() {
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, modules);
        QCOMPARE(tulixParseModules(value), modules);
    }

    void resolvesRights() {
        // An owner with no role text: every switched-on module, nothing else.
        const TulixPerms owner = resolveTulixPerms(member(u""_s, true), {}, {}, std::nullopt);
        // The owner's allowed list is empty although can() says yes to kho. Code that needs a
        // right must therefore ask can(), since an empty list means opposite things for an owner
        // and for a member without rights.
        QVERIFY(owner.boss());
        QVERIFY(owner.allowed.isEmpty());
        QVERIFY(owner.can(u"kho"_s));
        QVERIFY(!owner.can(u"kho_pro"_s));  // not in the default switches
        QCOMPARE(owner.enabled, (QSet<QString>{u"pos"_s, u"report"_s, u"finance"_s, u"kho"_s}));

        // This setting replaces the default switches: report and kho_pro are on here, while
        // finance and kho are off.
        const QJsonArray config = {setting(u"module_config_v2"_s, u"pos,report,kho_pro"_s)};
        const TulixPerms cashier = resolveTulixPerms(member(u"cashier"_s), {}, config, std::nullopt);
        // The built-in list of the role is kept whole and in order, including kho, which this shop
        // has switched off. What is allowed and what is switched on stay separate and meet only
        // when a right is asked for.
        QCOMPARE(cashier.allowed, (QStringList{u"pos"_s, u"ban"_s, u"velt_ops"_s, u"chamcong"_s, u"report"_s, u"kho"_s,
                                               u"kitchen"_s, u"bill_printer"_s}));
        QVERIFY(tulixCanSeeSales(cashier));
        QVERIFY(!tulixCanSeeStock(cashier));  // kho is not switched on, kho_pro not allowed

        // A custom role matched in the case-blind pass; the empty row of the exact name is passed over.
        const QJsonArray roles = {roleRow(u"Thu ngân ca sáng"_s, QJsonArray()), roleRow(u"thu ngân ca sáng"_s, u"pos,kho_pro"_s)};
        const TulixPerms custom = resolveTulixPerms(member(u" Thu ngân ca sáng "_s), roles, config, std::nullopt);
        // The role given with outer spaces still finds its row, and the custom name is resolved to
        // the built-in role cashier. The modules come from the custom row, not from the cashier's
        // built-in list.
        QCOMPARE(custom.role, u"cashier"_s);
        QCOMPARE(custom.allowed, (QStringList{u"pos"_s, u"kho_pro"_s}));
        // kho_pro alone opens the stock figures: it is both switched on and allowed here, while
        // plain kho is neither.
        QVERIFY(tulixCanSeeStock(custom));

        // Then the staff row, then the role's setting, then the built-in list.
        const TulixPerms staff = resolveTulixPerms(member(u"cashier"_s), {}, {}, QJsonObject{{"modules", "[\"kho\"]"}});
        // The list arrives as JSON text inside a string. It replaces the cashier's eight built-in
        // modules and is not merged with them.
        QCOMPARE(staff.allowed, QStringList{u"kho"_s});
        // The staff row's empty array counts as no answer, so the search goes on to the setting
        // whose key is "perm_" followed by the role name.
        const TulixPerms bySetting = resolveTulixPerms(member(u"Pha chế"_s), {}, {setting(u"perm_Pha chế"_s, u"pos"_s)},
                                                       QJsonObject{{"modules", QJsonArray()}});
        QCOMPARE(bySetting.allowed, QStringList{u"pos"_s});
        const TulixPerms nothing = resolveTulixPerms(member(u"Pha chế"_s), {}, {}, std::nullopt);
        QVERIFY(nothing.allowed.isEmpty());
        // These four are the default switches. They stay refused because a member who is not the
        // owner also needs the module in the allowed list.
        for (const QString &m : {u"pos"_s, u"report"_s, u"finance"_s, u"kho"_s}) QVERIFY(!nothing.can(m));

        // A missing member row and a blank role give different codes. The blank role is an error
        // only without ownership, as the owner case at the top passes with an empty role.
        QCOMPARE(stateErrorOf([] { resolveTulixPerms(std::nullopt, {}, {}, std::nullopt); }), u"NOT_MEMBER"_s);
        QCOMPARE(stateErrorOf([] { resolveTulixPerms(member(u"  "_s), {}, {}, std::nullopt); }), u"NO_ROLE"_s);
    }

    void salesAndModuleAccess() {
        // The setting leaves out report, finance and kho_pro, so the checks below separate what
        // the role grants from what the shop has switched on.
        const QJsonArray reportOff = {setting(u"module_config_v2"_s, u"pos,kho,chamcong,loyalty"_s)};
        const TulixPerms manager = resolveTulixPerms(member(u"manager"_s), {}, reportOff, std::nullopt);
        const TulixPerms cashier = resolveTulixPerms(member(u"cashier"_s), {}, reportOff, std::nullopt);
        // With report off the manager still sees sales but the cashier does not, even though pos
        // is on and allowed for both checks of the cashier in this file.
        QVERIFY(tulixCanSeeSales(manager));
        QVERIFY(!tulixCanSeeSales(cashier));
        QCOMPARE(tulixModuleAccess(TulixModule::kho, manager), std::optional<QString>(u"all"_s));
        // The access level is a word, not a yes or no: "all", "no_cost" or "self", with nullopt
        // for no access. The cashier reads stock without its cost and, below, only their own staff
        // figures.
        QCOMPARE(tulixModuleAccess(TulixModule::kho, cashier), std::optional<QString>(u"no_cost"_s));
        QCOMPARE(tulixModuleAccess(TulixModule::nhanSu, manager), std::optional<QString>(u"all"_s));
        QCOMPARE(tulixModuleAccess(TulixModule::nhanSu, cashier), std::optional<QString>(u"self"_s));
        // Being a manager does not help when the module itself is switched off.
        QCOMPARE(tulixModuleAccess(TulixModule::finance, manager), std::nullopt);
        QCOMPARE(tulixModuleAccess(TulixModule::khach, manager), std::optional<QString>(u"all"_s));
        // loyalty is switched on, but it is not in the cashier's built-in list.
        QCOMPARE(tulixModuleAccess(TulixModule::khach, cashier), std::nullopt);
        QCOMPARE(tulixModuleAccess(TulixModule::khuyenMai, cashier), std::nullopt);
    }

    void loadsRightsAndFailsSoundly() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        // These three replies are set once for the whole test, while a staff_members reply is
        // queued separately before each of the two lookups.
        env.backend->onJson(kRest + u"store_members"_s, 200, QJsonArray{member(u"cashier"_s)});
        env.backend->onJson(kRest + u"app_settings"_s, 200, QJsonArray());
        env.backend->onJson(kRest + u"store_roles"_s, 200, QJsonArray());
        // PGRST205 is PostgREST's code for a table it cannot find. The lookup treats it as having
        // no staff row and goes on to the built-in list, which is why report is allowed below.
        env.backend->queueJson(kRest + u"staff_members"_s, 404,
                               QJsonObject{{"code", "PGRST205"}, {"message", "Could not find the table"}});
        TulixModuleDataService service(env.client.get());
        const TulixPerms perms = run(service.perms(u"store-a"_s, u"user-1"_s));
        QCOMPARE(perms.role, u"cashier"_s);
        QVERIFY(perms.allowed.contains(u"report"_s));
        const HttpRequest settings = env.backend->to(kRest + u"app_settings"_s).first();
        // The settings are asked for in one request. The text is compared exactly, so the order of
        // the keys and the repeated perm_cashier are both part of what is expected.
        QCOMPARE(queryOf(settings, u"key"_s), u"in.(\"module_config_v2\",\"perm_cashier\",\"perm_cashier\")"_s);
        QCOMPARE(queryOf(env.backend->to(kRest + u"store_members"_s).first(), u"user_id"_s), u"eq.user-1"_s);

        // Any other failure of the staff read fails the lookup instead of widening the member.
        env.backend->queueJson(kRest + u"staff_members"_s, 500, QJsonObject{{"code", "57014"}, {"message", "timeout"}});
        // run() rethrows what the task threw. Catching AppException alone keeps the runtime_error
        // of an unfinished task from passing as the expected failure.
        bool failed = false;
        try {
            run(service.perms(u"store-a"_s, u"user-1"_s));
        } catch (const AppException &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // The client goes (the window closed) while the member's row is read: nothing more is read
    // through it and the lookup fails as a lost connection. Freed memory is filled
    // (MALLOC_PERTURB_), so reading on through the gone client crashes.
    void ownerGoneWhileTheRightsAreReadGoesNoFurther() {
        Env env;
        // Held replies must not time out here, or the lookup could fail for that reason instead of
        // the lost client.
        env.backend->setHeldRepliesTimeOut(false);
        // The test owns this client itself, apart from the one in Env, so that it can destroy it
        // in the middle of a read. The service is given only the raw pointer.
        auto client = std::make_unique<SupabaseClient>(kMaker + u"/supabase"_s, kAnonKey, env.backend);
        const std::shared_ptr<HeldReply> held = env.backend->hold(kRest + u"store_members"_s);
        TulixModuleDataService service(client.get());
        auto outcome = startTask(service.perms(u"store-a"_s, u"user-1"_s));
        // The read must have reached the backend before the client is destroyed; otherwise the
        // test would cover a lookup that never started. The reply is released only after the
        // reset, so the task resumes with its client already gone.
        QTRY_COMPARE(held->waiting(), 1);
        client.reset();
        held->release(jsonResponse(200, QJsonArray{member(u"cashier"_s)}));
        QVERIFY(waitDone(outcome));
        QVERIFY(outcome->failedWith<StateError>());
        // One path means that the settings, roles and staff reads were never sent.
        QCOMPARE(env.backend->paths(), QStringList{kRest + u"store_members"_s});
    }

    void stockFacts() {
        // Each product tries one edge: a has negative stock, b has its quantity as text and a
        // newer cost, c has a minimum of 0, d is a combo, e is inactive, and r is passed below as
        // a recipe product.
        const QJsonArray products = {
            QJsonObject{{"id", "a"}, {"name", "Sữa"}, {"unit", "hộp"}, {"stock_qty", -2}, {"min_stock", 5}, {"cost_price", 10000}},
            QJsonObject{{"id", "b"}, {"name", "Đường"}, {"unit", "kg"}, {"stock_qty", "3"}, {"min_stock", 3},
                        {"cost_price", 5000}, {"cost_price_latest", 6000}},
            QJsonObject{{"id", "c"}, {"name", "Ly"}, {"stock_qty", 10}, {"min_stock", 0}, {"cost_price", 100}},
            QJsonObject{{"id", "d"}, {"name", "Combo"}, {"product_type", "combo"}, {"stock_qty", 4}, {"min_stock", 9}, {"cost_price", 1000}},
            QJsonObject{{"id", "e"}, {"name", "Cũ"}, {"is_active", false}, {"stock_qty", 1}, {"min_stock", 9}, {"cost_price", 1000}},
            QJsonObject{{"id", "r"}, {"name", "Cà phê pha"}, {"stock_qty", 7}, {"cost_price", 1000}},
        };
        // The first order has a total_cost of 0, so its total_amount of 500,000 is used. The
        // padded supplier name must join the one without spaces, the pending order counts, and the
        // cancelled one does not.
        const QJsonArray orders = {
            QJsonObject{{"supplier_name", " Chợ "}, {"status", "received"}, {"total_cost", 0}, {"total_amount", 500000}},
            QJsonObject{{"supplier_name", "Chợ"}, {"status", "pending"}, {"total_cost", 100000.456}},
            QJsonObject{{"status", "received"}, {"total_amount", 50000}},
            QJsonObject{{"supplier_name", "Bỏ"}, {"status", "cancelled"}, {"total_amount", 999999}},
        };
        const QJsonArray moves = {QJsonObject{{"product_id", "b"}, {"delta", -1.5}}, QJsonObject{{"product_id", "gone"}, {"delta", -4}},
                                  QJsonObject{{"product_id", "b"}, {"delta", 3}}};
        const JsonObject full = tulixKhoFacts(u"Tháng này"_s, products, orders, {u"r"_s}, moves, true);
        // QJsonObject would give its keys sorted. This type does not, and the order of the facts
        // is pinned here.
        QStringList keys;
        for (const auto &[k, v] : full) keys << k;
        QCOMPARE(keys, (QStringList{u"period"_s, u"items"_s, u"stock_value"_s, u"low_count"_s, u"out_count"_s, u"low"_s,
                                    u"imports"_s, u"import_total"_s, u"top_suppliers"_s, u"losses"_s}));
        // Items and value cover different rows: four of the six products are counted, yet the
        // combo and the inactive product both add to the value below.
        QCOMPARE(full.value(u"items"_s).toInteger(), 4);
        // 3 × 6,000 + 10 × 100 + 4 × 1,000 + 1 × 1,000; the recipe product and negative stock add nothing.
        QCOMPARE(full.value(u"stock_value"_s).toDouble(), 24000.0);
        // Four rows are at or under their minimum (-2 of 5, 3 of 3, 4 of 9 and 1 of 9), but only
        // two are counted as low.
        QCOMPARE(full.value(u"low_count"_s).toInteger(), 2);
        QCOMPARE(full.value(u"out_count"_s).toInteger(), 1);
        QCOMPARE(full.value(u"low"_s).toArray().front().toObject().value(u"name"_s).toString(), u"Sữa"_s);
        QCOMPARE(full.value(u"imports"_s).toInteger(), 3);
        // 500,000 + 100,000.456 + 50,000 = 650,000.456, rounded to two decimals.
        QCOMPARE(full.value(u"import_total"_s).toDouble(), 650000.46);
        const JsonArray suppliers = full.value(u"top_suppliers"_s).toArray();
        QCOMPARE(suppliers.size(), size_t(2));
        QCOMPARE(suppliers[0].toObject().value(u"name"_s).toString(), u"Chợ"_s);
        QCOMPARE(suppliers[1].toObject().value(u"name"_s).toString(), u"Không ghi nhà cung cấp"_s);
        // The loss of b is 1.5 × 6,000 = 9,000, priced at the latest cost and not at 5,000. The +3
        // move is not added as a further loss, which would give 27,000.
        const JsonArray losses = full.value(u"losses"_s).toArray();
        QCOMPARE(losses[0].toObject().value(u"name"_s).toString(), u"Đường"_s);  // 9,000 of value beats 0
        QCOMPARE(losses[0].toObject().value(u"value"_s).toDouble(), 9000.0);
        QCOMPARE(losses[1].toObject().value(u"name"_s).toString(), u"(món đã xoá)"_s);
        QCOMPARE(losses[1].toObject().value(u"unit"_s).toString(), QString());

        const JsonObject lean = tulixKhoFacts(u"Tháng này"_s, products, orders, {u"r"_s}, moves, false);
        QVERIFY(!lean.contains(u"stock_value"_s));
        QVERIFY(!lean.contains(u"import_total"_s));
        QVERIFY(!lean.contains(u"top_suppliers"_s));
        // Without cost the order turns round: 4 lost units of the deleted product now come before
        // 1.5 of b.
        const JsonArray leanLosses = lean.value(u"losses"_s).toArray();
        QCOMPARE(leanLosses[0].toObject().value(u"name"_s).toString(), u"(món đã xoá)"_s);  // by quantity now
        QVERIFY(!leanLosses[0].toObject().contains(u"value"_s));
    }

    void moduleSentences() {
        JsonObject kho{{u"low_count"_s, 2}, {u"out_count"_s, 1}, {u"imports"_s, 3}};
        QCOMPARE(tulixModulesText(JsonObject{{u"kho"_s, kho}}, money),
                 u"Kho: 2 mặt hàng dưới mức tối thiểu (1 đã hết), 3 phiếu nhập trong kỳ."_s);
        // The modules are listed here in a different order from the expected text, which shows
        // that the sentences follow their own fixed order.
        JsonObject all{{u"khuyen_mai"_s, JsonObject{{u"active_count"_s, 2}, {u"discount_total"_s, 150000.4},
                                                      {u"orders_with_discount"_s, 5}, {u"orders"_s, 40}}},
                       {u"finance"_s, JsonObject{{u"period"_s, u"Tháng này"_s}, {u"income"_s, 3000000}, {u"expense"_s, 1250000}}},
                       {u"nhan_su"_s, JsonObject{{u"period"_s, u"Tuần này"_s}, {u"shifts"_s, 12}, {u"total_hours"_s, 96.0}}},
                       {u"khach"_s, JsonObject{{u"total"_s, 50}, {u"new"_s, 4}, {u"returning"_s, 20}}}};
        // The remainder is worked out, not given: 3,000,000 - 1,250,000 = 1,750,000. The discount
        // of 150,000.4 loses its fraction, the hours keep one decimal, and no line break follows
        // the last sentence.
        QCOMPARE(tulixModulesText(all, money),
                 u"Thu Chi Tháng này: thu 3.000.000đ, chi 1.250.000đ, còn lại 1.750.000đ.\n"
                 "Chấm công Tuần này: 12 ca, tổng 96.0 giờ.\n"
                 "Khách hàng: 50 khách, 4 khách mới trong kỳ, 20 khách quay lại từ 2 lần.\n"
                 "Khuyến mãi: 2 mã đang chạy, giảm giá 150.000đ trên 5/40 đơn."_s);
        QCOMPARE(tulixModulesText(JsonObject(), money), QString());
    }
};

// The macro creates a QCoreApplication, which run() needs to process events. The moc file is
// included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestTulixPerms)
#include "test_tulix_perms.moc"
