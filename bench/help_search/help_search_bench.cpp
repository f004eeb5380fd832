// The help decision on a pack of 3,000 chunks (the installed pack's how-to texts, repeated with
// their own ids and a numbered title), against the floor of summing the same questions' terms'
// weights from every chunk's term table: no synonyms, no ranking formula, no sort, no coverage
// (goal: at most 3x). The index is built once, before timing.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringList>

#include "features/ai_assistant/help/help_index.h"
#include "features/ai_assistant/help/huong_dan_parser.h"
#include "features/ai_assistant/help/tulix_help_repository.h"
#include "ratio_reporter.h"
#include "bench/shop_environment.h"

namespace {

// Times two ways of answering the same twelve questions from one shared index, then prints how the
// times compare. bigIndex reads the pack from the program's Qt resources and goes round its chunks
// until it has 3,000. The index is a function-local static, so whichever caller comes first builds
// it. Both benchmarks fetch it before their timed loop, which keeps that work out of the figures.
const HelpIndex &bigIndex() {
    static const HelpIndex index = [] {
        QFile file(QStringLiteral(":/") + TulixHelpRepository::kAssetName);
        file.open(QIODevice::ReadOnly);
        const std::optional<HelpPack> pack = HelpPack::tryParse(file.readAll());
        QList<HelpChunk> chunks;
        // A pack that does not parse gives an index of no chunks with version 0.
        if (!pack) return HelpIndex(chunks, 0);
        for (int i = 0; chunks.size() < 3000; ++i) {
            HelpChunk c = pack->chunks.at(i % pack->chunks.size());
            // The running number keeps the ids of repeated chunks apart, while the title's number
            // rises once per full round. With a pack of 40 chunks, i = 85 gives the id suffix
            // "-85" and title number 2.
            c.id += QStringLiteral("-%1").arg(i);
            c.title += QStringLiteral(" (mẫu %1)").arg(i / pack->chunks.size());
            chunks << c;
        }
        return HelpIndex(chunks, pack->version);
    }();
    return index;
}

const QStringList &questions() {
    static const QStringList qs = {
        QStringLiteral("Huỷ món đã gửi bếp thế nào?"), QStringLiteral("cách tạo chi nhánh"),
        QStringLiteral("cach xem doanh thu o dau"),     QStringLiteral("làm sao để in lại bill"),
        QStringLiteral("cách nạp ví cho khách"),        QStringLiteral("máy in không in bill"),
        QStringLiteral("chuyển bàn thế nào"),           QStringLiteral("hướng dẫn nhập hàng vào kho"),
        QStringLiteral("quên chốt ca thì làm gì"),      QStringLiteral("tạo mã giảm giá ở đâu"),
        QStringLiteral("cách xuất excel thu chi"),      QStringLiteral("mở két tiền kiểu gì"),
    };
    return qs;
}

void decideOnThreeThousand(benchmark::State &state) {
    const HelpIndex &index = bigIndex();
    for (auto _ : state)
        for (const QString &q : questions()) benchmark::DoNotOptimize(decideHelp(index, q));
}

void sumTermWeights(benchmark::State &state) {
    const HelpIndex &index = bigIndex();
    QList<QStringList> terms;
    // The questions are split into terms ahead of the loop, so only the table lookups and
    // additions are timed here, whereas decideHelp gets the raw question each time.
    for (const QString &q : questions()) terms << HelpIndex::_terms(foldVietnamese(HelpIndex::_prep(q)));
    const qsizetype n = index.chunks().size();
    for (auto _ : state)
        for (const QStringList &ts : terms) {
            double total = 0;
            for (qsizetype c = 0; c < n; ++c) {
                const QHash<QString, double> &table = index.weights(c);
                // A term the chunk does not hold adds 0.0, and value() leaves the table unchanged.
                for (const QString &t : ts) total += table.value(t, 0.0);
            }
            benchmark::DoNotOptimize(total);
        }
}

}  // namespace

BENCHMARK(decideOnThreeThousand)->Unit(benchmark::kMillisecond);
BENCHMARK(sumTermWeights)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "help decision on 3,000 chunks vs summing term weights", "decideOnThreeThousand", "sumTermWeights",
               3.0);
    benchmark::Shutdown();
    return 0;
}
