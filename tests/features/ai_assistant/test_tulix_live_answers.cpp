// Answers of the live-figures route over fake figures and rights: texts, chips, checks, failures.
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/app_error.h"
#include "features/ai_assistant/providers/tulix_live_answers.h"
#include "tests/features/ai_assistant/tulix_fakes.h"
#include "tests/support/http/task_outcome.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the rights of a non-owner: the owner flag is not touched. All three module keys are
// switched on for the shop by default, so a test that passes only two arguments varies the role
// and its allowed list alone.
TulixPerms role(const QString &name, QStringList allowed, QSet<QString> enabled = {u"pos"_s, u"report"_s, u"kho"_s}) {
    TulixPerms p;
    p.role = name;
    p.allowed = std::move(allowed);
    p.enabled = std::move(enabled);
    return p;
}

// The rights are taken by value so that they live in the coroutine frame. It finishes without
// suspending, which lets ask() read its result right after the start.
QCoro::Task<std::optional<TulixPerms>> givePerms(std::optional<TulixPerms> p) { co_return p; }

// Sends one question through the real classifier and the real answer route, with only figures,
// rights and store replaced. No event loop runs here, so the whole chain has to finish inside
// startTask(); a fake that really suspended would end in the throw below.
TulixLiveAnswer ask(const QString &question, std::shared_ptr<FakeFigures> data, std::optional<TulixPerms> perms,
                    QString storeId = u"store-a"_s) {
    TulixLiveRequest r;
    r.result = IntentClassifier::classify(question);
    r.storeId = storeId;
    // The spaces around the name matter: the expected texts hold "Quán Mây" with single spaces, so
    // they match only if the answer trims it.
    r.storeName = u" Quán Mây "_s;
    r.address = u"Anh Minh"_s;
    r.perms = [perms] { return givePerms(perms); };
    // The figures are shared, not copied, so a test can change them between two questions and
    // afterwards look at the read counter.
    r.data = data;
    r.stillCurrent = [] { return true; };
    auto outcome = startTask(tulixLiveAnswer(std::move(r)));
    // Completion is tested first because error and value mean something only once the task is
    // done. The value is itself optional, and since stillCurrent stays true here, an empty one is
    // treated as an error too.
    if (!outcome->done || outcome->error || !*outcome->value) throw std::runtime_error("no answer");
    return **outcome->value;
}

TulixProductMetric metric(const QString &name, int qty, qint64 revenue) {
    TulixProductMetric m;
    m.name = name;
    m.qty = Decimal(qty);
    m.revenue = revenue;
    return m;
}

// Only "kho" is in the allowed list, yet the tests below expect revenue, dishes and staff to be
// answered. They therefore rest on the manager role reaching further than that list.
const TulixPerms kManager = role(u"manager"_s, {u"kho"_s});

}  // namespace

// Each private slot runs as a test of its own, and a slot ending in _data supplies the rows for
// the slot of the same name.
class TestTulixLiveAnswers : public QObject {
    Q_OBJECT

private slots:
    void formatters() {
        QCOMPARE(_formatCurrency(qint64(3456789)), u"3.456.789đ"_s);
        QCOMPARE(_formatCurrency(qint64(950)), u"950đ"_s);
        // A half goes away from zero: 1234.5 becomes 1.235, where rounding to even would give
        // 1.234.
        QCOMPARE(_formatCurrency(Decimal::fromDouble(1234.5).value()), u"1.235đ"_s);
        QCOMPARE(_formatCurrency(qint64(-1500000)), u"-1.500.000đ"_s);
        // A whole quantity has no decimals, any other has exactly one.
        QCOMPARE(_formatQuantity(Decimal(3)), u"3"_s);
        QCOMPARE(_formatQuantity(*Decimal::parse(u"2.5")), u"2.5"_s);
        QCOMPARE(_formatQuantity(*Decimal::parse(u"2.25")), u"2.3"_s);
        // Whether a quantity is whole is decided before rounding: 1.96 is not, so it reads "2.0"
        // and not "2".
        QCOMPARE(_formatQuantity(*Decimal::parse(u"1.96")), u"2.0"_s);
    }

    void revenueWithComparison_data() {
        QTest::addColumn<qint64>("revenue");
        QTest::addColumn<int>("orders");
        QTest::addColumn<qint64>("prevRevenue");
        QTest::addColumn<int>("prevOrders");
        QTest::addColumn<QString>("text");
        // The average is 1500000 / 12 = 125000, and the change is (1500000 − 1000000) / 1000000 =
        // 50%.
        QTest::newRow("up 50%") << qint64(1500000) << 12 << qint64(1000000) << 9
                                << u"Hôm nay Quán Mây đạt 1.500.000đ từ 12 đơn hoàn thành, trung bình 125.000đ/đơn. "
                                   "So với cùng giờ hôm qua (1.000.000đ): tăng 50.0%."_s;
        // No change at all is worded as a rise, so the zero case belongs to the "tăng" branch.
        QTest::newRow("equal is up 0.0") << qint64(200000) << 2 << qint64(200000) << 2
                                         << u"Hôm nay Quán Mây đạt 200.000đ từ 2 đơn hoàn thành, trung bình 100.000đ/đơn. "
                                            "So với cùng giờ hôm qua (200.000đ): tăng 0.0%."_s;
        // 99995 / 3 = 33331.67 is shown as 33.332. The change is −100005 / 200000 = −50.0025%; the
        // word "giảm" carries the sign and the number is printed without it.
        QTest::newRow("down, halves away from zero") << qint64(99995) << 3 << qint64(200000) << 1
                                                     << u"Hôm nay Quán Mây đạt 99.995đ từ 3 đơn hoàn thành, trung bình "
                                                        "33.332đ/đơn. So với cùng giờ hôm qua (200.000đ): giảm 50.0%."_s;
        // Earlier revenue of zero cannot be divided by, so there is no percentage. As three orders
        // did exist, the sentence saying there is nothing to compare with is left out as well.
        QTest::newRow("previous orders without revenue") << qint64(50000) << 1 << qint64(0) << 3
                                                         << u"Hôm nay Quán Mây đạt 50.000đ từ 1 đơn hoàn thành, trung "
                                                            "bình 50.000đ/đơn."_s;
        // With neither revenue nor orders before, the text says so instead of going silent as in
        // the row above.
        QTest::newRow("nothing before") << qint64(50000) << 1 << qint64(0) << 0
                                        << u"Hôm nay Quán Mây đạt 50.000đ từ 1 đơn hoàn thành, trung bình 50.000đ/đơn. "
                                           "Chưa có doanh thu cùng giờ hôm qua để so sánh."_s;
        // Zero orders would make the average a division by zero, so that part is replaced by a
        // sentence. The comparison stays: (0 − 100000) / 100000 = −100%.
        QTest::newRow("no order yet") << qint64(0) << 0 << qint64(100000) << 1
                                      << u"Hôm nay Quán Mây chưa có đơn hoàn thành. So với cùng giờ hôm qua (100.000đ): "
                                         "giảm 100.0%."_s;
    }
    void revenueWithComparison() {
        QFETCH(qint64, revenue);
        QFETCH(int, orders);
        QFETCH(qint64, prevRevenue);
        QFETCH(int, prevOrders);
        QFETCH(QString, text);
        ScopedTestClock clock;
        auto data = std::make_shared<FakeFigures>();
        data->revenue.revenue = revenue;
        data->revenue.orderCount = orders;
        data->revenue.prevRevenue = prevRevenue;
        data->revenue.prevOrderCount = prevOrders;
        const TulixLiveAnswer a = ask(u"doanh thu hôm nay"_s, data, kManager);
        QCOMPARE(a.text, text);
        QCOMPARE(a.toolName, std::optional<QString>(u"orders_summary_read_only"_s));
        // These chips hold for all six rows, also the one without orders, so they depend on the
        // question and not on the figures.
        QCOMPARE(a.chips, (QStringList{u"Doanh thu tháng này?"_s, u"Món nào bán chạy nhất tháng này?"_s}));
        QVERIFY(!a.failed);
    }

    // The chip for the period just asked about is dropped. Today's and this month's revenue each
    // leave the other one, while last week matches neither and keeps both, which gives three
    // chips.
    void revenueChipsFollowThePeriod() {
        ScopedTestClock clock;
        auto data = std::make_shared<FakeFigures>();
        QCOMPARE(ask(u"doanh thu tháng này"_s, data, kManager).chips,
                 (QStringList{u"Doanh thu hôm nay?"_s, u"Món nào bán chạy nhất tháng này?"_s}));
        QCOMPARE(ask(u"doanh thu tuần trước"_s, data, kManager).chips,
                 (QStringList{u"Doanh thu tháng này?"_s, u"Doanh thu hôm nay?"_s, u"Món nào bán chạy nhất tháng này?"_s}));
    }

    void productLists() {
        ScopedTestClock clock;
        auto data = std::make_shared<FakeFigures>();
        data->products.orderCount = 42;
        // The dish with quantity 0 must not appear among the best sellers, although the figures
        // deliver it in that list.
        data->products.top = {metric(u"Cà phê sữa"_s, 30, 750000), metric(u"Trà đào"_s, 12, 360000), metric(u"Bánh"_s, 0, 0)};
        // In the slow list a quantity of 0 is the most telling entry and stays. That answer prints
        // quantities without revenue.
        data->products.slow = {metric(u"Bánh"_s, 0, 0), metric(u"Trà đào"_s, 12, 360000)};
        const TulixLiveAnswer top = ask(u"món nào bán chạy nhất tuần này"_s, data, kManager);
        // Start and end are checked apart because the dates between them come from the clock.
        QVERIFY(top.text.startsWith(u"Món bán chạy — Tuần này (từ thứ Hai "_s));
        QVERIFY(top.text.endsWith(u" của Quán Mây: Cà phê sữa (30 món, 750.000đ); Trà đào (12 món, 360.000đ). "
                                  "Tổng hợp từ 42 đơn hoàn thành."_s));
        QCOMPARE(top.chips, (QStringList{u"Món nào bán ế?"_s, u"Hôm nay ai đang làm?"_s}));
        QCOMPARE(top.toolName, std::optional<QString>(u"top_products_read_only"_s));
        const TulixLiveAnswer slow = ask(u"món nào bán chậm hôm nay"_s, data, kManager);
        QCOMPARE(slow.text, u"Các món bán chậm nhất — Hôm nay: Bánh (0 món); Trà đào (12 món). Gợi ý: ưu tiên kiểm tra vị trí "
                            "hiển thị hoặc tạo combo, nhưng Bé Tulix sẽ không tự thay đổi menu hay giá."_s);
        QCOMPARE(slow.toolName, std::optional<QString>(u"slow_products_read_only"_s));
        // A top list holding nothing but zero quantities counts as empty, so the ranking gives way
        // to the "no dish yet" sentence.
        data->products.top = {metric(u"Bánh"_s, 0, 0)};
        // The slow list has to be really empty to get its own sentence, which speaks of missing
        // active products and not of missing sales.
        data->products.slow = {};
        QCOMPARE(ask(u"món bán chạy hôm nay"_s, data, kManager).text,
                 u"Hôm nay chưa có món nào trong đơn hoàn thành nên Bé Tulix chưa xếp hạng món bán chạy."_s);
        QCOMPARE(ask(u"món ế"_s, data, kManager).text, u"Chưa có sản phẩm đang hoạt động để phân tích bán chậm."_s);
    }

    void periodsTheFiguresCannotAnswer() {
        ScopedTestClock clock(QDateTime(QDate(2025, 6, 15), QTime(3, 0), Qt::UTC));
        auto data = std::make_shared<FakeFigures>();
        const QString refusal = u"Bé Tulix xem được số liệu theo: hôm nay, hôm qua, tuần này / trước, tháng này / trước, "
                                "tháng N, quý, N ngày gần đây (tối đa 92 ngày) và doanh thu cả năm. Kỳ khác Anh Minh xem "
                                "ở màn Báo cáo nhé."_s;
        // 100 days exceeds the limit of 92 that the refusal itself names.
        const TulixLiveAnswer days = ask(u"món bán chạy 100 ngày qua"_s, data, kManager);
        QCOMPARE(days.text, refusal);
        QCOMPARE(days.chips, (QStringList{u"Doanh thu tháng này?"_s, u"Doanh thu tháng trước?"_s}));
        QVERIFY(!days.toolName);
        QCOMPARE(ask(u"món bán chạy năm nay"_s, data, kManager).text, refusal);  // a year of dishes is too long
        // A refused period is turned down before any figures are read. The check stands ahead of
        // the yearly revenue question because that one does get an answer.
        QCOMPARE(data->reads, 0);
        QVERIFY(ask(u"doanh thu năm nay"_s, data, kManager).text.startsWith(u"Năm "_s));  // revenue of a year is answered
    }

    void stockAnswers() {
        ScopedTestClock clock;
        QList<TulixStockAlert> seven;
        // Stock runs from 0 to 6 against a minimum of 3, so the later entries lie above their
        // minimum. The reply still lists "Món 4: còn 4", which shows that it words what it is
        // given and does not filter.
        for (int i = 0; i < 7; ++i) seven << TulixStockAlert{u"Món %1"_s.arg(i), Decimal(i), Decimal(3)};
        const QString listed = tulixStockReply(seven, false);
        // The count covers all seven alerts, while only the first five, Món 0 to Món 4, are
        // spelled out.
        QVERIFY(listed.startsWith(u"Có 7 mặt hàng cần chú ý: Món 0: còn 0, tối thiểu 3; "_s));
        QVERIFY(listed.contains(u"Món 4: còn 4, tối thiểu 3. Gợi ý:"_s));
        QVERIFY(!listed.contains(u"Món 5"_s));
        // The flag switches to the purchase wording. Sữa needs 4 − 1.5 = 2.5 more; for Đường 2 − 2
        // = 0, so it gets a phrase about touching the minimum instead of "buy at least 0".
        const QString forecast = tulixStockReply({{u"Sữa"_s, *Decimal::parse(u"1.5"), Decimal(4)}, {u"Đường"_s, Decimal(2), Decimal(2)}}, true);
        QCOMPARE(forecast, u"Theo mức tồn tối thiểu, có 2 mặt hàng nên nhập: Sữa: còn 1.5, tối thiểu 4 → nhập thêm ít nhất 2.5; "
                           "Đường: còn 2, tối thiểu 2 → đang chạm mức tối thiểu. Đây là lượng bù về mức tối thiểu, chưa tính "
                           "lượng bán sắp tới; Bé Tulix không tự tạo phiếu nhập."_s);
        QCOMPARE(tulixStockReply({}, true), u"Dữ liệu kho hiện không có mặt hàng nào chạm hoặc thấp hơn mức tồn tối thiểu."_s);

        auto data = std::make_shared<FakeFigures>();
        data->alerts = seven;
        // This one passes through the classifier: a question about buying must reach the forecast
        // tool, not the plain stock list.
        const TulixLiveAnswer a = ask(u"cần mua thêm gì"_s, data, kManager);
        QCOMPARE(a.toolName, std::optional<QString>(u"purchase_forecast_read_only"_s));
        QCOMPARE(a.chips, (QStringList{u"Hôm nay ai đang làm?"_s, u"Món nào bán chạy nhất?"_s}));
    }

    void staffOnShift() {
        ScopedTestClock clock;
        auto data = std::make_shared<FakeFigures>();
        data->shift = {2, {u"An"_s, u"Bình"_s}};
        QCOMPARE(ask(u"ai đang làm ca"_s, data, kManager).text, u"Hiện có 2 nhân sự đang trong ca: An, Bình."_s);
        // Count and names are separate figures. One person without a known name still counts, and
        // the colon with the list disappears.
        data->shift = {1, {}};
        QCOMPARE(ask(u"ai đang làm ca"_s, data, kManager).text, u"Hiện có 1 nhân sự đang trong ca."_s);
        data->shift = {};
        QCOMPARE(ask(u"ai đang làm ca"_s, data, kManager).text,
                 u"Hiện chưa có ca đang mở được ghi nhận trong dữ liệu chấm công hôm nay."_s);
    }

    void rightsAndFailures() {
        ScopedTestClock clock;
        auto data = std::make_shared<FakeFigures>();
        // Attendance is missing from both lists and "report" from the allowed one. Reports are
        // switched on for the shop by default, so the revenue refusal comes from this user's own
        // list.
        const TulixPerms cashier = role(u"cashier"_s, {u"pos"_s, u"kho"_s});
        const TulixLiveAnswer staff = ask(u"ai đang làm ca"_s, data, cashier);
        QCOMPARE(staff.text, u"Bé Tulix chưa xem được số liệu Chấm công vì tài khoản của Anh Minh chưa được mở mục này "
                             "trong app. Anh Minh nhờ chủ quán hoặc quản lý xem giúp, hoặc xin cấp quyền nhé ạ."_s);
        // A refusal is a normal answer: no suggestions and no tool name, but it is not marked as
        // failed.
        QVERIFY(staff.chips.isEmpty());
        QVERIFY(!staff.toolName);
        QVERIFY(!staff.failed);
        QVERIFY(ask(u"doanh thu hôm nay"_s, data, cashier).text.contains(u"số liệu Báo cáo vì"_s));
        QVERIFY(ask(u"kho sắp hết gì"_s, data, role(u"cashier"_s, {u"report"_s})).text.contains(u"số liệu Kho hàng vì"_s));
        // Rights are checked before any figures are fetched, so three refusals leave the counter
        // at zero.
        QCOMPARE(data->reads, 0);

        // Missing rights mean they could not be determined. That gets its own text asking to try
        // again, not the one about a section that is not opened, and is not marked as failed
        // either.
        const TulixLiveAnswer unknown = ask(u"doanh thu hôm nay"_s, data, std::nullopt);
        QCOMPARE(unknown.text, u"Bé Tulix chưa kiểm tra được quyền xem số liệu lúc này. Anh Minh thử lại sau một chút nhé!"_s);
        QVERIFY(!unknown.failed);

        const QString down = u"Bé Tulix chưa kết nối được dữ liệu của quán lúc này. Anh Minh thử lại sau một chút nhé!"_s;
        // A store id of only spaces counts as no store. The fake is still healthy at this point,
        // so the failure can only stem from the id; that is why fail is set afterwards.
        const TulixLiveAnswer noStore = ask(u"doanh thu hôm nay"_s, data, kManager, u" "_s);
        QCOMPARE(noStore.text, down);
        QVERIFY(noStore.failed);
        data->fail = true;
        const TulixLiveAnswer failed = ask(u"doanh thu hôm nay"_s, data, kManager);
        QCOMPARE(failed.text, down);
        // After a failed revenue question the chips lead to dishes and stock, not back to revenue.
        QCOMPARE(failed.chips, (QStringList{u"Món nào bán chạy nhất?"_s, u"Kho có gì sắp hết?"_s}));
        QVERIFY(failed.failed);
        QVERIFY(!failed.toolName);
        QCOMPARE(failed.fetchMs, 0);
    }
};

// Runs the slots on a core application without a GUI. The moc include has to follow because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTulixLiveAnswers)
#include "test_tulix_live_answers.moc"
