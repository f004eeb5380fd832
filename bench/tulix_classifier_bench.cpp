// The assistant's on-device classifier over 10,000 real questions (with marks, without,
// decomposed and in capitals), against a plain substring scan of the same lower-cased texts for
// every keyword of the rule table (goal: at most 15x). Patterns are built once, before timing.
#include <benchmark/benchmark.h>

#include <QStringList>

#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"
#include "ratio_reporter.h"
#include "bench/shop_environment.h"

namespace {

QStringList questions() {
    static const QStringList base = {
        QStringLiteral("doanh thu hôm nay"), QStringLiteral("hôm qua bán được bao nhiêu tiền"),
        QStringLiteral("món nào bán chạy nhất tuần này"), QStringLiteral("so sánh doanh thu hôm nay với hôm qua"),
        QStringLiteral("có món nào sắp hết không"), QStringLiteral("cần mua thêm gì cho tuần sau"),
        QStringLiteral("ai đang làm ca"), QStringLiteral("lợi nhuận tháng này"), QStringLiteral("món ế nhất tháng trước"),
        QStringLiteral("doanh thu 7 ngày qua"), QStringLiteral("doanh thu quý trước"), QStringLiteral("tháng 3 năm ngoái bán sao"),
        QStringLiteral("hướng dẫn in lại hóa đơn"), QStringLiteral("cảm ơn Tulix nhiều"), QStringLiteral("hôm nay bao nhiêu đơn"),
        QStringLiteral("quán mình dạo này làm ăn thế nào"), QStringLiteral("thời tiết mai thế nào"),
        QStringLiteral("tóm tắt doanh thu tháng này giúp mình"), QStringLiteral("bán chay"), QStringLiteral("đt hôm nay"),
    };
    QStringList variants;
    for (const QString &q : base)
        variants << q << tulix::_foldKeep(q) << q.normalized(QString::NormalizationForm_D) << q.toUpper();
    QStringList out;
    while (out.size() < 10000) out << variants.at(out.size() % variants.size());
    return out;
}

void classifyQuestions(benchmark::State &state) {
    const QStringList qs = questions();
    IntentClassifier::classify(qs.first());  // builds the patterns
    for (auto _ : state)
        for (const QString &q : qs) benchmark::DoNotOptimize(IntentClassifier::classify(q));
}

void scanKeywords(benchmark::State &state) {
    const QStringList qs = questions();
    const QStringList keywords = IntentClassifier::ruleKeywords();
    for (auto _ : state)
        for (const QString &q : qs) {
            const QString lower = q.toLower();
            int hits = 0;
            for (const QString &k : keywords) hits += lower.contains(k) ? 1 : 0;
            benchmark::DoNotOptimize(hits);
        }
}

}  // namespace

// One pass over 10,000 questions takes a good part of a second: the default half second gives two
// passes, too few for a ratio that holds from run to run.
BENCHMARK(classifyQuestions)->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(scanKeywords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv) {
    setShopEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "classifying 10,000 questions vs a keyword scan", "classifyQuestions/min_time:5.000", "scanKeywords/min_time:2.000", 15.0);
    benchmark::Shutdown();
    return 0;
}
