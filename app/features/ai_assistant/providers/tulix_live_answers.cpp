/*
 * Answers questions about a shop's current figures in ready-made Vietnamese sentences. A request
 * passes through checks in a fixed order, namely shop and intent, permission, then period, and
 * only after that are figures read and turned into text with suggested next questions. Refusals
 * are ordinary answers, while a failed read gives one flagged as failed. After each wait the
 * request is asked whether it is still current, and an outdated one yields no answer at all. The
 * formatting helpers work on integers and decimals, so amounts don't pass through floating point.
 */
#include "features/ai_assistant/providers/tulix_live_answers.h"

#include <QRegularExpression>

#include "core/clock/clock.h"
#include "core/utils/decimal_ratio.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"

namespace {

// Both revenue intents share one name because they are served by the same summary read.
QString liveToolName(const QString &intent) {
    if (intent == u"revenue_summary" || intent == u"sales_comparison") return QStringLiteral("orders_summary_read_only");
    return intent + QStringLiteral("_read_only");
}

TulixLiveAnswer plain(QString text, QStringList chips = {}) {
    TulixLiveAnswer a;
    a.text = std::move(text);
    a.chips = std::move(chips);
    return a;
}

// Sets the failed flag, which sets this apart from the refusals built with plain().
TulixLiveAnswer failure(const QString &address) {
    TulixLiveAnswer a = plain(QStringLiteral("Bé Tulix chưa kết nối được dữ liệu của quán lúc này. ") + address +
                                  QStringLiteral(" thử lại sau một chút nhé!"),
                              {QStringLiteral("Món nào bán chạy nhất?"), QStringLiteral("Kho có gì sắp hết?")});
    a.failed = true;
    return a;
}

// The change in tenths of a percent, from the integers, halves away from zero.
std::optional<qint64> changeTenths(qint64 revenue, qint64 previous) {
    // A zero or negative base has no meaningful percentage, so the caller gets none and words the
    // comparison differently.
    if (previous <= 0) return std::nullopt;
    // Widening to 128 bits before multiplying keeps large amounts from overflowing. Going from
    // 1000000 to 1150000 gives 150 tenths, shown as 15.0%.
    return roundRatio(__int128(revenue - previous) * 1000, previous);
}

QString revenueText(const TulixRevenueSummary &s, const QString &store) {
    const TulixPeriodRange &r = s.range;
    QString comparison;
    if (const auto tenths = changeTenths(s.revenue, s.prevRevenue)) {
        // The sign is carried by the word "tăng" or "giảm", so the digits come from the absolute
        // value: -5 tenths reads "giảm 0.5%". No change counts as "tăng". If there is no
        // percentage although the earlier period had orders, the comparison stays empty.
        const qint64 a = qAbs(*tenths);
        comparison = QStringLiteral("So với ") + r.prevLabel + QStringLiteral(" (") + _formatCurrency(s.prevRevenue) +
                     QStringLiteral("): ") + (*tenths >= 0 ? QStringLiteral("tăng") : QStringLiteral("giảm")) + u' ' +
                     QString::number(a / 10) + u'.' + QString::number(a % 10) + QStringLiteral("%.");
    } else if (s.prevOrderCount == 0) {
        comparison = QStringLiteral("Chưa có doanh thu ") + r.prevLabel + QStringLiteral(" để so sánh.");
    }
    if (s.orderCount == 0)
        return (r.label + u' ' + store + QStringLiteral(" chưa có đơn hoàn thành. ") + comparison).trimmed();
    // The return above has already handled zero orders, so the average has a real divisor.
    const qint64 average = roundRatio(s.revenue, s.orderCount).value_or(0);
    return (r.label + u' ' + store + QStringLiteral(" đạt ") + _formatCurrency(s.revenue) + QStringLiteral(" từ ") +
            QString::number(s.orderCount) + QStringLiteral(" đơn hoàn thành, trung bình ") + _formatCurrency(average) +
            QStringLiteral("/đơn. ") + comparison)
        .trimmed();
}

QString topText(const TulixProductPerformance &p, const TulixPeriodRange &r, const QString &store) {
    // Products with nothing sold are left out of the ranking, so a list of zero quantities gives
    // the same reply as an empty one.
    QStringList items;
    for (const TulixProductMetric &m : p.top)
        if (m.qty > Decimal())
            items << m.name + QStringLiteral(" (") + _formatQuantity(m.qty) + QStringLiteral(" món, ") +
                         _formatCurrency(m.revenue) + u')';
    if (items.isEmpty())
        return r.label + QStringLiteral(" chưa có món nào trong đơn hoàn thành nên Bé Tulix chưa xếp hạng món bán chạy.");
    return QStringLiteral("Món bán chạy — ") + r.label + QStringLiteral(" của ") + store + QStringLiteral(": ") +
           items.join(QStringLiteral("; ")) + QStringLiteral(". Tổng hợp từ ") + QString::number(p.orderCount) +
           QStringLiteral(" đơn hoàn thành.");
}

QString slowText(const TulixProductPerformance &p, const TulixPeriodRange &r) {
    // Unlike topText, this keeps products with zero sales, since those are the slowest of all.
    QStringList items;
    for (const TulixProductMetric &m : p.slow)
        items << m.name + QStringLiteral(" (") + _formatQuantity(m.qty) + QStringLiteral(" món)");
    if (items.isEmpty()) return QStringLiteral("Chưa có sản phẩm đang hoạt động để phân tích bán chậm.");
    return QStringLiteral("Các món bán chậm nhất — ") + r.label + QStringLiteral(": ") + items.join(QStringLiteral("; ")) +
           QStringLiteral(". Gợi ý: ưu tiên kiểm tra vị trí hiển thị hoặc tạo combo, nhưng Bé Tulix sẽ không tự thay "
                          "đổi menu hay giá.");
}

// The number comes from the count, not from the length of the name list, so a summary without
// names still gives a correct figure.
QString shiftText(const TulixShiftSummary &s) {
    if (s.count <= 0) return QStringLiteral("Hiện chưa có ca đang mở được ghi nhận trong dữ liệu chấm công hôm nay.");
    if (s.names.isEmpty()) return QStringLiteral("Hiện có %1 nhân sự đang trong ca.").arg(s.count);
    return QStringLiteral("Hiện có %1 nhân sự đang trong ca: ").arg(s.count) + s.names.join(QStringLiteral(", ")) + u'.';
}

struct Read {
    QString text;
    QStringList chips;
};

// Arguments are taken by value so that they live in the coroutine while it is suspended, and the
// shared pointer keeps the data service alive as long. An intent not named here falls through to
// the shift summary, so the caller must have checked that the intent is live.
QCoro::Task<Read> readFigures(ClassificationResult result, QString storeId, QString store,
                              std::shared_ptr<const TulixReadOnlyDataService> data) {
    const QString intent = result.intent;
    if (intent == u"revenue_summary" || intent == u"sales_comparison") {
        const TulixPeriodRange range = _rangeOf(result);
        const TulixRevenueSummary s = co_await data->getRevenueSummary(storeId, range);
        // The period is worked out again as an enum only to avoid suggesting the one just shown.
        const auto entity = result.entities.value(QStringLiteral("time_range"));
        const TulixPeriod period = tulixPeriodFrom(entity.isValid() ? std::optional<QString>(entity.toString()) : std::nullopt);
        QStringList chips;
        if (period != TulixPeriod::thisMonth) chips << QStringLiteral("Doanh thu tháng này?");
        if (period != TulixPeriod::today) chips << QStringLiteral("Doanh thu hôm nay?");
        chips << QStringLiteral("Món nào bán chạy nhất tháng này?");
        co_return Read{revenueText(s, store), chips};
    }
    if (intent == u"top_products" || intent == u"slow_products") {
        const TulixPeriodRange range = _rangeOf(result);
        const TulixProductPerformance p = co_await data->getProductPerformance(storeId, range);
        if (intent == u"top_products")
            co_return Read{topText(p, range, store), {QStringLiteral("Món nào bán ế?"), QStringLiteral("Hôm nay ai đang làm?")}};
        co_return Read{slowText(p, range), {QStringLiteral("Hôm nay ai đang làm?"), QStringLiteral("Kho có gì sắp hết?")}};
    }
    if (intent == u"low_stock" || intent == u"purchase_forecast") {
        // Both stock intents read the same alerts; the forecast flag changes only the wording.
        const QList<TulixStockAlert> alerts = co_await data->getLowStock(storeId);
        co_return Read{tulixStockReply(alerts, intent == u"purchase_forecast"),
                       {QStringLiteral("Hôm nay ai đang làm?"), QStringLiteral("Món nào bán chạy nhất?")}};
    }
    const TulixShiftSummary s = co_await data->getStaffOnShift(storeId);
    co_return Read{shiftText(s), {QStringLiteral("Doanh thu hôm nay?"), QStringLiteral("Kho có gì sắp hết?")}};
}

}  // namespace

QString _formatCurrency(qint64 amount) {
    // A dot goes before each group of three digits counted from the right, giving 1.234.567đ for
    // 1234567. The \B stops one from landing before the first digit, so -123456 becomes -123.456đ.
    static const QRegularExpression groups(QStringLiteral("\\B(?=(\\d{3})+(?!\\d))"));
    return QString::number(amount).replace(groups, QStringLiteral(".")) + QStringLiteral("đ");
}

QString _formatCurrency(Decimal amount) { return _formatCurrency(amount.roundToWhole()); }

QString _formatQuantity(Decimal quantity) {
    if (quantity.isWhole()) return quantity.toString();
    const Decimal r = quantity.roundedTo(1);
    // A fractional amount that rounds to a whole keeps ".0" to show it was rounded: 2.04 reads
    // "2.0", while an exact 2 reads "2".
    return r.isWhole() ? r.toString() + QStringLiteral(".0") : r.toString();
}

TulixPeriodRange _rangeOf(const ClassificationResult &result) {
    // A missing entity is passed on as no value rather than as an empty string, leaving the
    // default to tulixRangeOf.
    const QVariant v = result.entities.value(QStringLiteral("time_range"));
    return tulixRangeOf(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt, Clock::nowLocal());
}

QString tulixStockReply(const QList<TulixStockAlert> &alerts, bool forecast,
                        const std::function<QString(Decimal)> &quantity) {
    if (alerts.isEmpty())
        return QStringLiteral("Dữ liệu kho hiện không có mặt hàng nào chạm hoặc thấp hơn mức tồn tối thiểu.");
    QStringList items;
    // At most five items are spelled out, while the count further down covers all alerts.
    for (const TulixStockAlert &a : alerts.mid(0, 5)) {
        QString item = a.name + QStringLiteral(": còn ") + quantity(a.stock) + QStringLiteral(", tối thiểu ") + quantity(a.min);
        // A stock of 3 against a minimum of 10 suggests buying at least 7. At exactly the minimum
        // the difference would be zero, so the text says the level has been reached instead.
        if (forecast)
            item += a.min > a.stock ? QStringLiteral(" → nhập thêm ít nhất ") + quantity(a.min - a.stock)
                                    : QStringLiteral(" → đang chạm mức tối thiểu");
        items << item;
    }
    const QString count = QString::number(alerts.size());
    if (forecast)
        return QStringLiteral("Theo mức tồn tối thiểu, có ") + count + QStringLiteral(" mặt hàng nên nhập: ") +
               items.join(QStringLiteral("; ")) +
               QStringLiteral(". Đây là lượng bù về mức tối thiểu, chưa tính lượng bán sắp tới; Bé Tulix không tự tạo "
                              "phiếu nhập.");
    return QStringLiteral("Có ") + count + QStringLiteral(" mặt hàng cần chú ý: ") + items.join(QStringLiteral("; ")) +
           QStringLiteral(". Gợi ý: kiểm tra thực tế và lập kế hoạch nhập hàng; Bé Tulix không tự tạo phiếu nhập.");
}

QCoro::Task<std::optional<TulixLiveAnswer>> tulixLiveAnswer(TulixLiveRequest request) {
    const QString address = request.address;
    const QString intent = request.result.intent;
    // Stops before any permission or data read if there is no shop to ask about or the intent
    // isn't live. readFigures depends on this check.
    if (request.storeId.trimmed().isEmpty() || !tulixIsLiveIntent(intent)) co_return failure(address);

    const std::optional<TulixPerms> perms = co_await request.perms();
    // The user may have moved on during the wait, so this comes before any answer is built, even a
    // refusal.
    if (!request.stillCurrent()) co_return std::nullopt;
    if (!perms)
        co_return plain(QStringLiteral("Bé Tulix chưa kiểm tra được quyền xem số liệu lúc này. ") + address +
                        QStringLiteral(" thử lại sau một chút nhé!"));
    // An empty area means access is granted; otherwise it names the section the account can't
    // open. Stock, staff and sales each have their own test, and sales is the fallback for the
    // remaining intents.
    QString area;
    if (intent == u"low_stock" || intent == u"purchase_forecast") {
        if (!tulixCanSeeStock(*perms)) area = QStringLiteral("Kho hàng");
    } else if (intent == u"staff_on_shift") {
        if (!perms->manager()) area = QStringLiteral("Chấm công");
    } else if (!tulixCanSeeSales(*perms)) {
        area = QStringLiteral("Báo cáo");
    }
    if (!area.isEmpty())
        co_return plain(QStringLiteral("Bé Tulix chưa xem được số liệu ") + area + QStringLiteral(" vì tài khoản của ") +
                        address + QStringLiteral(" chưa được mở mục này trong app. ") + address +
                        QStringLiteral(" nhờ chủ quán hoặc quản lý xem giúp, hoặc xin cấp quyền nhé ạ."));

    const QString key = request.result.entities.value(QStringLiteral("time_range")).toString();
    bool unsupported = tulixIsPeriodIntent(intent) && key == u"unsupported";
    // Only product rankings have the length limit, so revenue for a whole year still goes through.
    // The division drops part days, so a range is refused from 93 full days on.
    if (!unsupported && (intent == u"top_products" || intent == u"slow_products")) {
        try {
            const TulixPeriodRange range = _rangeOf(request.result);
            unsupported = range.from.secsTo(range.to) / (24 * 3600) > 92;
        } catch (...) {
            co_return failure(address);
        }
    }
    if (unsupported)
        co_return plain(QStringLiteral("Bé Tulix xem được số liệu theo: hôm nay, hôm qua, tuần này / trước, tháng này / "
                                       "trước, tháng N, quý, N ngày gần đây (tối đa 92 ngày) và doanh thu cả năm. Kỳ "
                                       "khác ") +
                            address + QStringLiteral(" xem ở màn Báo cáo nhé."),
                        {QStringLiteral("Doanh thu tháng này?"), QStringLiteral("Doanh thu tháng trước?")});

    const QString store = request.storeName.trimmed().isEmpty() ? QStringLiteral("quán") : request.storeName.trimmed();
    const qint64 started = Clock::nowMs();
    // Stays empty if the read throws, which the check after the handler turns into a failure
    // answer. Currency is tested first, so an outdated request ends silently even when its read
    // failed.
    std::optional<Read> read;
    try {
        read = co_await readFigures(request.result, request.storeId, store, request.data);
    } catch (...) {
    }
    if (!request.stillCurrent()) co_return std::nullopt;
    if (!read) co_return failure(address);
    TulixLiveAnswer answer = plain(read->text, read->chips);
    answer.toolName = liveToolName(intent);
    // Covers the read and the building of its text, but not the permission check, since the clock
    // starts after it.
    answer.fetchMs = Clock::nowMs() - started;
    co_return answer;
}
