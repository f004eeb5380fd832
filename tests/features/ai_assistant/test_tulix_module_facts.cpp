// The module facts and the chain facts the assistant sends with advice questions: sums, cuts,
// key order and value kinds, on the project clock.
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/providers/tulix_chain_facts.h"
#include "features/ai_assistant/providers/tulix_shop_facts.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"
#include "tests/support/http/task_outcome.h"

using namespace Qt::StringLiterals;

namespace {

// Comparing written text and not values makes key order and number kind part of the check: 3 and
// 3.0 differ here, and so do two objects with the same keys in another order.
QString written(const JsonValue &v) { return QString::fromUtf8(CanonicalJson::write(v)); }

// Taking objects, not loose values, lets the nested braces in the tests be read as key and value
// pairs of one row.
QJsonArray rowsOf(std::initializer_list<QJsonObject> rows) {
    QJsonArray out;
    for (const QJsonObject &r : rows) out.append(r);
    return out;
}

// Gives the keys in the object's own order. The tests compare that order, so sorting here would
// hide a change in it.
QStringList keysOf(const JsonObject &o) {
    QStringList keys;
    for (const auto &[k, v] : o) keys << k;
    return keys;
}

// Both spans run from the first of a month to noon on the 16th, so the current and the previous
// period are equally long.
TulixPeriodRange range() {
    TulixPeriodRange r;
    r.from = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    r.to = QDateTime(QDate(2026, 12, 16), QTime(12, 0));
    r.prevFrom = QDateTime(QDate(2026, 11, 1), QTime(0, 0));
    r.prevTo = QDateTime(QDate(2026, 11, 16), QTime(12, 0));
    r.label = u"Tháng này"_s;
    r.prevLabel = u"Tháng trước"_s;
    return r;
}

// Every figure grows with the index, which makes sums easy to predict: stores 1 to 20 have 210
// orders and 210000 revenue. An empty name becomes "Quán" plus the index. The discount of store 1
// is 0.005, which is exactly half a cent of the two decimals written.
StoreMetrics store(int i, const QString &name = {}, const QString &code = {}) {
    StoreMetrics s;
    s.storeId = u"s%1"_s.arg(i);
    s.name = name.isEmpty() ? u"Quán %1"_s.arg(i) : name;
    s.storeCode = code;
    s.orders = i;
    s.revenue = Decimal(i * 1000);
    s.discount = Decimal::fromUnits(i * 5000);  // i × 0.005
    return s;
}

// The ids run from s1 to sN in report order, so a test can name the current store by its number.
ChainReport reportOf(int stores) {
    ChainReport r;
    r.chainName = u"Chuỗi Mây"_s;
    for (int i = 1; i <= stores; ++i) r.stores << store(i);
    return r;
}

// Starting on a Monday puts the first day into the first weekday slot. The end is exclusive: 7
// days from 7 December end at midnight on the 14th. The bounds of the previous period stay unset,
// only its label is given.
TulixChainPeriod periodOfDays(int days) {
    TulixChainPeriod p;
    p.range.from = QDateTime(QDate(2026, 12, 7), QTime(0, 0));  // a Monday
    p.range.to = p.range.from.addDays(days);
    p.range.label = u"Kỳ"_s;
    p.range.prevLabel = u"Kỳ trước"_s;
    return p;
}

// Mirrors the stores of the report but carries a different chain name, so a test can tell whether
// a name came from the report or from this list.
StoreChain chainOf(const ChainReport &report) {
    StoreChain c;
    c.id = u"chain"_s;
    c.name = u"Tên trong danh sách"_s;
    for (const StoreMetrics &s : report.stores) c.stores << ChainStoreRef{s.storeId, s.name, s.storeCode};
    return c;
}

QStringList storeNames(const JsonObject &facts) {
    QStringList names;
    const JsonArray stores = facts.value(u"stores"_s).toArray();
    for (const JsonValue &v : stores) names << v.toObject().value(u"name"_s).toString();
    return names;
}

// Reads that answer fixed rows and note the range they were asked for.
class FakeModules : public TulixModuleDataService {
public:
    // The base gets no source to read from. That works because all five module reads used by these
    // tests are overridden below.
    FakeModules() : TulixModuleDataService(nullptr) {}
    // Mutable because the reads are const. Entries are added in call order, which the access test
    // compares.
    mutable QList<QPair<QString, TulixPeriodRange>> asked;
    // Starts empty, and a read without a user leaves it empty too, so an empty value proves
    // something only together with a staff read that took place.
    mutable std::optional<QString> ownUser;
    bool failFinance = false;
    QCoro::Task<JsonObject> finance(QString, TulixPeriodRange r) const override {
        asked.append({u"finance"_s, r});
        // The request is noted before the throw, so a failing read still shows as attempted.
        // Inside a coroutine the exception is kept in the task and reaches whoever awaits it.
        if (failFinance) throw AppException(u"down"_s);
        co_return JsonObject{{u"period"_s, r.label}};
    }
    QCoro::Task<JsonObject> kho(QString, TulixPeriodRange r, bool withCosts) const override {
        // The cost flag is folded into the noted name, so that a single list of names shows both
        // which module was read and whether costs were asked for.
        asked.append({withCosts ? u"kho all"_s : u"kho no_cost"_s, r});
        co_return JsonObject{{u"period"_s, r.label}};
    }
    QCoro::Task<JsonObject> nhanSu(QString, TulixPeriodRange r, std::optional<QString> own) const override {
        asked.append({u"nhan_su"_s, r});
        // Keeps the user the staff read was limited to; no value means the rows of everybody.
        ownUser = own;
        co_return JsonObject{{u"self"_s, bool(own)}};
    }
    QCoro::Task<JsonObject> khach(QString, TulixPeriodRange r) const override {
        asked.append({u"khach"_s, r});
        co_return JsonObject{{u"period"_s, r.label}};
    }
    QCoro::Task<JsonObject> khuyenMai(QString, TulixPeriodRange r) const override {
        asked.append({u"khuyen_mai"_s, r});
        co_return JsonObject{{u"period"_s, r.label}};
    }
};

// Role, allowed list and enabled list are all spelled out by the caller, since the access test
// depends on how they differ.
TulixPerms permsOf(bool owner, const QString &role, QStringList allowed, QStringList enabled) {
    TulixPerms p;
    p.isOwner = owner;
    p.role = role;
    p.allowed = allowed;
    p.enabled = QSet<QString>(enabled.begin(), enabled.end());
    return p;
}

}  // namespace

class TestTulixModuleFacts : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestClock> m_clock;

private slots:
    // Runs before each test and each data row, fixing the time at 05:00 UTC on 16 December 2026.
    // Expiry of coupons and open shifts are measured against it.
    void init() { m_clock = std::make_unique<ScopedTestClock>(QDateTime(QDate(2026, 12, 16), QTime(5, 0), Qt::UTC)); }
    // Without this reset the assignment in init() would build the new clock before destroying the
    // old one, and the two would overlap.
    void cleanup() { m_clock.reset(); }

    void financeSumsInDecimals() {
        // Names are trimmed. Category c2 has only spaces as a name, so its amounts end up under
        // "Khác" together with those of unknown categories.
        const QJsonArray categories = rowsOf({{{"id", "c1"}, {"name", " Điện nước "}}, {{"id", "c2"}, {"name", "  "}},
                                              {{"id", "c3"}, {"name", "Bán hàng"}}});
        // Amounts arrive as numbers or as text. An unreadable one counts as 0 but keeps its row,
        // and a transfer belongs to neither side. 1.005 is slightly less than that as a double, so
        // rounding the double would lose the last cent.
        const QJsonArray rows = rowsOf({
            {{"type", "expense"}, {"amount", 1.005}, {"category_id", "c1"}, {"fund_type", "bank"}},
            {{"type", "expense"}, {"amount", "2.5"}, {"category_id", "c1"}, {"fund_type", QJsonValue::Null}},
            {{"type", "expense"}, {"amount", 4}, {"category_id", "gone"}, {"fund_type", "cash"}},
            {{"type", "expense"}, {"amount", 0.5}, {"category_id", "c2"}},
            {{"type", "income"}, {"amount", 0.1}, {"category_id", "c3"}, {"is_auto", true}},
            {{"type", "income"}, {"amount", 0.2}, {"category_id", "c3"}},
            {{"type", "income"}, {"amount", "không số"}, {"category_id", QJsonValue::Null}},
            {{"type", "transfer"}, {"amount", 99}},
        });
        // The earlier rows feed the previous totals and the "prev" of each expense category: Điện
        // nước had 3, "Khác" had nothing.
        const QJsonArray previous = rowsOf({{{"type", "expense"}, {"amount", 3}, {"category_id", "c1"}},
                                            {{"type", "income"}, {"amount", 7.25}}});
        const JsonObject facts = tulixFinanceFacts(range(), rows, previous, categories);
        // Rounding comes after summing: 1.005 + 2.5 + 4 + 0.5 = 8.005 gives 8.01, and 0.1 + 0.2
        // gives a plain 0.3. "Khác" is 4 + 0.5 = 4.5 and leads the larger-first list. A null or
        // absent fund type counts as cash, so cash is 2.5 + 4 + 0.5 = 7.0. The count of 8 includes
        // the transfer and the unreadable amount.
        QCOMPARE(written(facts),
                 uR"({"period":"Tháng này","prev_period":"Tháng trước","income":0.3,"expense":8.01,"auto_income":0.1,)"
                 R"("prev_income":7.25,"prev_expense":3.0,"count":8,"top_expense":[{"name":"Khác","amount":4.5,"prev":0.0},)"
                 R"({"name":"Điện nước","amount":3.51,"prev":3.0}],"top_income":[{"name":"Bán hàng","amount":0.3},)"
                 R"({"name":"Khác","amount":0.0}],"expense_cash":7.0,"expense_bank":1.01})"_s);
    }

    void customersCutAndCount() {
        TulixCustomerCounts counts{40, 3, 12, 9};
        // 7 characters plus 73 make 80, well above the cut at 60.
        const QString eighty = u"Nguyễn "_s + u"a"_s.repeated(73);
        // The emoji takes two UTF-16 units, at positions 59 and 60, so a plain cut after 60 units
        // would keep half of it.
        const QString emojiAt60 = u"b"_s.repeated(59) + u"😀 c"_s;
        // The last row has nine visits but no spending. It must drop out, which leaves three
        // entries.
        const QJsonArray top = rowsOf({{{"name", eighty}, {"total_spent", "1200000.555"}, {"visit_count", 2.6}},
                                       {{"name", QJsonValue::Null}, {"total_spent", 50}, {"visit_count", 1}},
                                       {{"name", emojiAt60}, {"total_spent", 40}, {"visit_count", "3"}},
                                       {{"name", "Không mua"}, {"total_spent", 0}, {"visit_count", 9}}});
        // Customer b has only bonus money and still counts as a wallet customer, hence 2.
        const QJsonArray wallets = rowsOf({{{"id", "a"}, {"real_balance", 100.005}, {"bonus_balance", 0}},
                                           {{"id", "b"}, {"real_balance", "0"}, {"bonus_balance", 20.5}}});
        const JsonObject facts = tulixKhachFacts(u"Tháng này"_s, counts, top, wallets);
        QCOMPARE(keysOf(facts), (QStringList{u"period"_s, u"total"_s, u"new"_s, u"returning"_s, u"with_points"_s,
                                             u"wallet_customers"_s, u"wallet_real"_s, u"wallet_bonus"_s, u"top"_s}));
        QCOMPARE(facts.value(u"wallet_customers"_s).toInteger(), 2);
        // 100.005 + 0 is rounded up to 100.01 after adding.
        QCOMPARE(facts.value(u"wallet_real"_s), JsonValue(100.01));
        QCOMPARE(facts.value(u"new"_s), JsonValue(3));
        const JsonArray list = facts.value(u"top"_s).toArray();
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list[0].toObject().value(u"name"_s).toString(), eighty.left(60));
        QCOMPARE(list[0].toObject().value(u"spent"_s), JsonValue(1200000.56));
        // 2.6 visits are rounded to the integer 3, not cut to 2.
        QCOMPARE(list[0].toObject().value(u"visits"_s), JsonValue(3));
        QCOMPARE(list[1].toObject().value(u"name"_s).toString(), u"Khách"_s);
        QCOMPARE(list[2].toObject().value(u"name"_s).toString(), u"b"_s.repeated(59));  // the pair is not split
    }

    void attendanceShifts_data() {
        QTest::addColumn<QJsonArray>("shifts");
        QTest::addColumn<QString>("expected");
        // QtTest calls the _data slot before init(), so the test clock is not set yet. The instant
        // is therefore written out and has to stay the same as the one in init().
        const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(5, 0), Qt::UTC);
        // Turns minutes before that instant into ISO text, so each row states only how long ago
        // something happened.
        const auto at = [&](qint64 minutesAgo) { return now.addSecs(-minutesAgo * 60).toString(Qt::ISODate); };
        // A shift without a clock-out is open at 15 hours and forgotten at 16. Either way it
        // counts as a shift and adds no hours, since its end is unknown.
        QTest::newRow("open 15 h is open now, 16 h forgotten")
            << rowsOf({{{"user_id", "u1"}, {"clock_in", at(15 * 60)}}, {{"user_id", "u1"}, {"clock_in", at(16 * 60)}}})
            << uR"({"period":"P","self":false,"staff_count":1,"total_hours":0.0,"shifts":2,"open_now":1,)"
               R"("forgot_clock_out":1,"staff":[{"name":"Lan","shifts":2,"hours":0.0}]})"_s;
        // From 30 to 5 hours ago is 25 hours, too long to be believed: the shift counts, its hours
        // do not. The other lasts 100 minutes, 1.67 hours. The member's empty name becomes "Nhân
        // viên".
        QTest::newRow("25 h adds no hours but counts")
            << rowsOf({{{"user_id", "u2"}, {"clock_in", at(30 * 60)}, {"clock_out", at(5 * 60)}},
                       {{"user_id", "u2"}, {"clock_in", at(200)}, {"clock_out", at(100)}}})
            << uR"({"period":"P","self":false,"staff_count":1,"total_hours":1.67,"shifts":2,"open_now":0,)"
               R"("forgot_clock_out":0,"staff":[{"name":"Nhân viên","shifts":2,"hours":1.67}]})"_s;
        // Minh's times use a space and a short offset and are still read: 91 minutes, 1.52 hours.
        // The row with "hôm qua" is counted in the total of 4 but not for Lan, who keeps one shift
        // of 30 minutes. The last row ends before it starts, so it gives 0 hours, and its user is
        // not among the members. In total 0.5 + 1.5167 = 2.02.
        QTest::newRow("most hours first, unparsable skipped but counted")
            << rowsOf({{{"user_id", "u1"}, {"clock_in", at(100)}, {"clock_out", at(70)}},
                       {{"user_id", "u3"}, {"clock_in", "2026-12-16 01:00:00+00"}, {"clock_out", "2026-12-16 02:31:00+00"}},
                       {{"user_id", "u1"}, {"clock_in", "hôm qua"}, {"clock_out", at(1)}},
                       {{"user_id", "u4"}, {"clock_in", at(50)}, {"clock_out", at(60)}}})
            << uR"({"period":"P","self":false,"staff_count":3,"total_hours":2.02,"shifts":4,"open_now":0,)"
               R"("forgot_clock_out":0,"staff":[{"name":"Minh","shifts":1,"hours":1.52},)"
               R"({"name":"Lan","shifts":1,"hours":0.5},{"name":"Nhân viên","shifts":1,"hours":0.0}]})"_s;
    }
    void attendanceShifts() {
        QFETCH(QJsonArray, shifts);
        QFETCH(QString, expected);
        // The padded name must come out as "Lan". There is no u4 here, so the third data row also
        // covers an unknown user.
        const QJsonArray members = rowsOf({{{"id", "u1"}, {"name", " Lan "}}, {{"id", "u2"}, {"name", ""}},
                                           {{"id", "u3"}, {"name", "Minh"}}});
        QCOMPARE(written(tulixNhanSuFacts(u"P"_s, false, shifts, members, std::nullopt, Clock::now())), expected);
    }

    void attendanceStaffAndPayroll() {
        QJsonArray shifts;
        // Fourteen people with shifts between half an hour and 9.5 hours, two more than the staff
        // list holds.
        for (int i = 0; i < 14; ++i)
            shifts.append(QJsonObject{{"user_id", u"u%1"_s.arg(i)},
                                      {"clock_in", "2026-12-15T01:00:00Z"},
                                      {"clock_out", QDateTime(QDate(2026, 12, 15), QTime(1 + i % 10, 30), Qt::UTC).toString(Qt::ISODate)}});
        // The total is text ending in half a cent; it is expected as .13, where rounding to even
        // would give .12.
        const QJsonArray payroll = rowsOf({{{"name", "Tháng 11"}, {"status", "paid"}, {"total_amount", "15000000.125"},
                                            {"from_date", "2026-11-01"}, {"to_date", "2026-11-30"}}});
        const JsonObject all = tulixNhanSuFacts(u"P"_s, false, shifts, {}, payroll, Clock::now());
        QCOMPARE(all.value(u"staff"_s).toArray().size(), size_t(12));
        // The list is cut to 12, but the count still tells how many people worked.
        QCOMPARE(all.value(u"staff_count"_s).toInteger(), 14);
        QCOMPARE(written(all.value(u"payroll"_s).toArray()[0].toObject()),
                 uR"({"name":"Tháng 11","status":"paid","total":15000000.13,"from":"2026-11-01","to":"2026-11-30"})"_s);
        // Asking for one's own facts sets "self", and without payroll rows the key is left out.
        const JsonObject own = tulixNhanSuFacts(u"P"_s, true, shifts, {}, std::nullopt, Clock::now());
        QVERIFY(own.value(u"self"_s).toBool());
        QVERIFY(!own.contains(u"payroll"_s));
        // An empty payroll list is treated like none: no key, not an empty array.
        QVERIFY(!tulixNhanSuFacts(u"P"_s, false, shifts, {}, QJsonArray(), Clock::now()).contains(u"payroll"_s));
    }

    void promotions() {
        // At the test time HET has ended, SAU has not begun and TAT is switched off, so two
        // remain. A null or missing is_active counts as active, and an unreadable start date does
        // not hold a coupon back.
        const QJsonArray coupons = rowsOf({
            {{"code", "KM10"}, {"discount_type", "percent"}, {"value", 10}, {"min_order_amount", 0},
             {"max_discount_amount", 20000}, {"is_active", QJsonValue::Null}},
            {{"code", "HET"}, {"discount_type", "fixed"}, {"value", 5000}, {"end_date", "2026-12-15T00:00:00Z"}},
            {{"code", "SAU"}, {"discount_type", "fixed"}, {"value", 5000}, {"start_date", "2026-12-20T00:00:00Z"}},
            {{"code", "TAT"}, {"discount_type", "fixed"}, {"value", 5000}, {"is_active", false}},
            {{"code", "GIAM5K"}, {"discount_type", "amount"}, {"value", "5000"}, {"min_order_amount", "50000"},
             {"end_date", "2026-12-31T16:59:00Z"}, {"start_date", "không rõ"}},
        });
        // Codes are matched without regard to spaces and case, so the first two rows both belong
        // to KM10: 1500.005 + 2000 = 3500.005, written 3500.01. A blank code is not listed.
        const QJsonArray settlements = rowsOf({{{"coupon_code", " km10 "}, {"coupon_discount", 1500.005}},
                                               {{"coupon_code", "KM10"}, {"coupon_discount", "2000"}},
                                               {{"coupon_code", "giam5k"}, {"coupon_discount", 5000}},
                                               {{"coupon_code", "  "}, {"coupon_discount", 100}}});
        // Revenue takes total_amount and falls back to total only when that is null: 100000 +
        // 55000.5 + 40000 = 195000.5, and the 1 in the first row is ignored. Two of the three
        // discounts are above zero and add up to 5000.
        const QJsonArray orders = rowsOf({{{"discount", 1500}, {"total_amount", 100000}, {"total", 1}},
                                          {{"discount", 0}, {"total_amount", QJsonValue::Null}, {"total", "55000.5"}},
                                          {{"discount", "3500"}, {"total_amount", 40000}}});
        // Optional limits appear only when they say something: the minimum order of 0 is left out
        // for KM10. The type "amount" is written as "fixed", and the end is shortened to its date.
        QCOMPARE(written(tulixKhuyenMaiFacts(u"Tháng này"_s, coupons, settlements, orders, Clock::now())),
                 uR"({"period":"Tháng này","active":[{"code":"KM10","type":"percent","value":10.0,"max_discount":20000.0},)"
                 R"({"code":"GIAM5K","type":"fixed","value":5000.0,"min_order":50000.0,"end":"2026-12-31"}],)"
                 R"("active_count":2,"used":[{"code":"KM10","times":2,"discount":3500.01},)"
                 R"({"code":"GIAM5K","times":1,"discount":5000.0}],"used_scope":"ban","orders":3,)"
                 R"("orders_with_discount":2,"discount_total":5000.0,"revenue":195000.5})"_s);
    }

    // Every requested module the user may see is read at once with the range asked; a denied one
    // is never read and a failing one is left out without being denied.
    void moduleFactsByAccess() {
        auto data = std::make_shared<FakeModules>();
        // The failure hits a module this cashier may see, which separates "failed" from "denied"
        // in the checks below.
        data->failFinance = true;
        // "chamcong" is what opens the staff module here. Customers and promotions have no key in
        // either list.
        const TulixPerms cashier = permsOf(false, u"cashier"_s, {u"chamcong"_s, u"kho"_s, u"finance"_s},
                                           {u"chamcong"_s, u"kho"_s, u"finance"_s});
        const QList<TulixModule> all{TulixModule::finance, TulixModule::kho, TulixModule::nhanSu, TulixModule::khach,
                                     TulixModule::khuyenMai};
        auto out = startTask(tulixReadModuleFacts(data, u"s1"_s, all, cashier, range(), u"me"_s));
        QVERIFY(out->done);
        // Finance is missing from both the denied list and the facts: it was permitted, tried and
        // lost.
        QCOMPARE(out->value->denied, (QList<TulixModule>{TulixModule::khach, TulixModule::khuyenMai}));
        QCOMPARE(keysOf(out->value->facts), (QStringList{u"kho"_s, u"nhan_su"_s}));
        // A cashier sees only their own attendance, so the user id is passed on.
        QCOMPARE(data->ownUser, std::optional<QString>(u"me"_s));
        QStringList read;
        for (const auto &[what, r] : std::as_const(data->asked)) read << what;
        // The reads start in the order of the requested modules. The failed one is among them, the
        // denied ones are not, and stock was asked for without costs.
        QCOMPARE(read, (QStringList{u"finance"_s, u"kho no_cost"_s, u"nhan_su"_s}));

        auto manager = std::make_shared<FakeModules>();
        // The allowed list names only "kho", yet a manager gets staff, customers and promotions as
        // well. Finance is not enabled for the shop, and that still shuts out the role.
        const TulixPerms boss = permsOf(false, u"manager"_s, {u"kho"_s}, {u"kho"_s, u"tinhluong"_s, u"loyalty"_s});
        auto managed = startTask(tulixReadModuleFacts(manager, u"s1"_s, all, boss, range(), u"me"_s));
        QCOMPARE(managed->value->denied, QList<TulixModule>{TulixModule::finance});
        // No user limit this time. The facts checked next contain nhan_su, so the read did happen
        // and the empty value is not just the initial one.
        QCOMPARE(manager->ownUser, std::nullopt);
        QCOMPARE(keysOf(managed->value->facts), (QStringList{u"kho"_s, u"nhan_su"_s, u"khach"_s, u"khuyen_mai"_s}));
    }

    void chainPeriod() {
        const TulixPeriodRange month = tulixPeriodRange(TulixPeriod::thisMonth, Clock::nowLocal());
        const TulixPeriodRange last = tulixPeriodRange(TulixPeriod::lastMonth, Clock::nowLocal());
        // The 3 counts stores and must not be taken for part of the period; last month is what
        // remains.
        const TulixChainPeriod three = tulixChainPeriod(u"So sánh 3 quán tháng trước"_s, Clock::nowLocal());
        QCOMPARE(three.range.from, last.from);
        QCOMPARE(three.range.label, last.label);
        QVERIFY(!three.unsupported);
        // A question that names no period falls back to this month.
        const TulixChainPeriod none = tulixChainPeriod(u"so sánh các chi nhánh"_s, Clock::nowLocal());
        QCOMPARE(none.range.from, month.from);
        QCOMPARE(none.range.label, month.label);
    }

    void chainStoresChosen_data() {
        QTest::addColumn<int>("stores");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("total");
        // Twenty stores are cut to eleven entries, and the current one is already among them. In
        // the next row it is not, so it is added as a twelfth. Exactly twelve stores are listed
        // whole and need no total.
        QTest::newRow("20, current among the first") << 20 << 3 << 11 << true;
        QTest::newRow("20, current in the middle") << 20 << 10 << 12 << true;
        QTest::newRow("12 whole") << 12 << 7 << 12 << false;
    }
    void chainStoresChosen() {
        QFETCH(int, stores);
        QFETCH(int, current);
        QFETCH(int, entries);
        QFETCH(bool, total);
        const ChainReport report = reportOf(stores);
        const std::optional<JsonObject> facts =
            tulixChainFactsFrom(chainOf(report), u"s%1"_s.arg(current), periodOfDays(6), report, std::nullopt);
        QVERIFY(facts);
        QCOMPARE(keysOf(*facts), total ? (QStringList{u"name"_s, u"period"_s, u"stores"_s, u"total"_s, u"excluded"_s})
                                       : (QStringList{u"name"_s, u"period"_s, u"stores"_s, u"excluded"_s}));
        const JsonArray list = facts->value(u"stores"_s).toArray();
        QCOMPARE(int(list.size()), entries);
        QCOMPARE(list.front().toObject().value(u"name"_s).toString(), u"Quán 1"_s);
        // Both ends of the report survive the cut: the first entry is store 1 and the last is the
        // final store.
        QCOMPARE(list.back().toObject().value(u"name"_s).toString(), u"Quán %1"_s.arg(stores));
        int marked = 0;
        // An absent key reads as false, so this counts exactly the entries that carry the mark.
        for (const JsonValue &v : list) marked += v.toObject().value(u"current"_s).toBool() ? 1 : 0;
        QCOMPARE(marked, 1);
        if (total) {
            // The total covers all twenty stores and not just the listed ones: 1 + 2 + … + 20 =
            // 210.
            QCOMPARE(written(facts->value(u"total"_s).toObject()), uR"({"count":20,"revenue":210000.0,"orders":210})"_s);
        }
        // Store 1 is never the current one here, so it has no mark, not even a false one. Its
        // discount of 0.005 is written as 0.01.
        QCOMPARE(written(list.front().toObject()),
                 uR"({"name":"Quán 1","revenue":1000.0,"orders":1,"discount":0.01})"_s);
    }

    void chainTwinNamesAndWeekdays() {
        ChainReport report;
        // An empty name in the report makes the facts use the one from the chain list.
        report.chainName = QString();
        // The first three names are equal once case and outer spaces are ignored. Those with a
        // code get it appended, the third has none and stays bare, and the fourth is unique, so
        // its code is not shown.
        report.stores << store(1, u"Quán Trung Tâm"_s, u"A1"_s) << store(2, u" quán trung tâm "_s, u"B2"_s)
                      << store(3, u"QUÁN TRUNG TÂM"_s) << store(4, u"Quán Ven Sông"_s, u"C3"_s);
        // 7 and 14 December are both Mondays and share a slot: 100 + 7 = 107, although the 14th
        // lies past the end of the period. Sunday holds 50.005, written 50.01. The row with an
        // unreadable date is skipped, so s2 stays at zero.
        report.daily << ChainDailyPoint{u"2026-12-07"_s, u"s1"_s, 2, Decimal(100)}
                     << ChainDailyPoint{u"2026-12-13"_s, u"s1"_s, 1, Decimal::fromUnits(50'005'000)}
                     << ChainDailyPoint{u"2026-12-14"_s, u"s1"_s, 1, Decimal(7)}
                     << ChainDailyPoint{u"không phải ngày"_s, u"s2"_s, 1, Decimal(9)};
        report.excludedStores << ChainStoreRef{u"x"_s, u"Tạm đóng"_s, QString()};
        ChainReport previous;
        // Only the first store has earlier figures.
        previous.stores << store(1, u"Quán Trung Tâm"_s, u"A1"_s);
        const std::optional<JsonObject> week = tulixChainFactsFrom(chainOf(report), u"s4"_s, periodOfDays(7), report, previous);
        QVERIFY(week);
        // The comparison ignores spaces but the output keeps the name as stored, which explains
        // the leading space and the double one before the code.
        QCOMPARE(storeNames(*week), (QStringList{u"Quán Trung Tâm (mã A1)"_s, u" quán trung tâm  (mã B2)"_s,
                                                 u"QUÁN TRUNG TÂM"_s, u"Quán Ven Sông"_s}));
        QCOMPARE(week->value(u"name"_s).toString(), u"Tên trong danh sách"_s);
        QCOMPARE(week->value(u"prev_period"_s).toString(), u"Kỳ trước"_s);
        QCOMPARE(week->value(u"excluded"_s).toInteger(), 1);
        const JsonArray stores = week->value(u"stores"_s).toArray();
        // The x delimiter is needed because the store name puts a bracket directly before a quote,
        // which would end an ordinary raw string.
        QCOMPARE(written(stores[0].toObject()),
                 uR"x({"name":"Quán Trung Tâm (mã A1)","revenue":1000.0,"orders":1,"prev_revenue":1000.0,"prev_orders":1,)x"
                 R"x("discount":0.01,"by_weekday":[107.0,0.0,0.0,0.0,0.0,0.0,50.01]})x"_s);
        QCOMPARE(written(stores[1].toObject().value(u"by_weekday"_s).toArray()), u"[0.0,0.0,0.0,0.0,0.0,0.0,0.0]"_s);
        // When a previous report exists, a store missing from it gets 0.0; without such a report
        // the key is absent altogether.
        QCOMPARE(stores[1].toObject().value(u"prev_revenue"_s), JsonValue(0.0));
        QVERIFY(stores[3].toObject().value(u"current"_s).toBool());

        // Six days do not cover every weekday, so the breakdown is left out even though the same
        // daily rows are present.
        const std::optional<JsonObject> six = tulixChainFactsFrom(chainOf(report), u"s4"_s, periodOfDays(6), report, std::nullopt);
        QVERIFY(six);
        QVERIFY(!six->contains(u"prev_period"_s));
        const JsonArray sixStores = six->value(u"stores"_s).toArray();
        for (const JsonValue &v : sixStores) {
            QVERIFY(!v.toObject().contains(u"by_weekday"_s));
            QVERIFY(!v.toObject().contains(u"prev_revenue"_s));
            QVERIFY(!v.toObject().contains(u"prev_orders"_s));
        }
        // A report without stores yields no facts at all, even if the chain itself lists four.
        QVERIFY(!tulixChainFactsFrom(chainOf(report), u"s4"_s, periodOfDays(6), ChainReport(), std::nullopt));
    }

    void chainTotalWithoutPreviousReport() {
        const ChainReport report = reportOf(20);
        ChainReport previous = reportOf(3);
        const std::optional<JsonObject> with = tulixChainFactsFrom(chainOf(report), u"s1"_s, periodOfDays(6), report, previous);
        // The previous report knows three stores: 1000 + 2000 + 3000 = 6000. The other seventeen
        // add nothing.
        QCOMPARE(with->value(u"total"_s).toObject().value(u"prev_revenue"_s), JsonValue(6000.0));
        const std::optional<JsonObject> without =
            tulixChainFactsFrom(chainOf(report), u"s1"_s, periodOfDays(6), report, std::nullopt);
        // No previous report means no key, so that an unknown figure cannot be mistaken for zero
        // revenue.
        QVERIFY(!without->value(u"total"_s).toObject().contains(u"prev_revenue"_s));
    }
};

QTEST_GUILESS_MAIN(TestTulixModuleFacts)
#include "test_tulix_module_facts.moc"
