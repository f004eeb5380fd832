// The product catalogue's hot paths against their floors, each printed as a ratio with its goal:
//  - the diacritic-free search over 5,000 Vietnamese product names against a plain byte substring
//    scan of the same UTF-8 names (goal: at most 3x), the names folded once beforehand as a list
//    does when it changes (that once is timed on its own);
//  - 5,000 products (one in ten a topping) in the gateway's pages through a fake transport into
//    allProductsProvider's value, against QJsonDocument::fromJson of the same pages alone (goal:
//    at most 1.5x).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/core_product_repository.h"
#include "core/services/supabase_client.h"
#include "core/services/installation_settings.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/utils/string_utils.h"
#include "ratio_reporter.h"
#include "bench/shop_environment.h"

namespace {

constexpr int kProducts = 5000;
constexpr int kPage = 1000;

const char16_t *const kWords[] = {u"Cà phê", u"sữa", u"đá", u"Trà", u"đào", u"cam", u"sả", u"Bánh mì", u"thịt",
                                  u"nướng", u"Phở", u"bò", u"tái", u"Bún", u"chả", u"Hà Nội", u"Cơm", u"tấm",
                                  u"sườn", u"bì", u"Sinh tố", u"bơ", u"xoài", u"Nước", u"ép", u"dưa hấu", u"Gỏi",
                                  u"cuốn", u"tôm", u"Chè", u"khúc bạch", u"Lẩu", u"thái", u"hải sản", u"Mì", u"xào"};

// Built once: every product row takes its name from here.
const QStringList &productNames() {
    static const QStringList names = [] {
        QStringList out;
        const int words = int(std::size(kWords));
        for (int i = 0; i < kProducts; ++i) {
            QString name = QString::fromUtf16(kWords[i % words]);
            name += u' ' + QString::fromUtf16(kWords[(i * 7 + 3) % words]);
            if (i % 3 == 0) name += u' ' + QString::fromUtf16(kWords[(i * 13 + 5) % words]);
            name += QStringLiteral(" %1").arg(i % 50);
            out << name;
        }
        return out;
    }();
    return names;
}

// A typed search as a cashier types it: no diacritics, two words.
const QString kQuery = QStringLiteral("tra dao");

// The keys are folded once, as a list folds them when it changes; a keystroke only compares.
void searchFolded(benchmark::State &state) {
    std::vector<SearchKey> keys;
    for (const QString &n : productNames()) keys.push_back(searchKey(n));
    for (auto _ : state) {
        int found = 0;
        const SearchQuery query(kQuery);
        for (const SearchKey &k : keys) found += query.matches(k);
        benchmark::DoNotOptimize(found);
    }
}

// What a changed list pays once: folding every name.
void foldNames(benchmark::State &state) {
    const QStringList names = productNames();
    for (auto _ : state) {
        std::vector<SearchKey> keys;
        keys.reserve(size_t(names.size()));
        for (const QString &n : names) keys.push_back(searchKey(n));
        benchmark::DoNotOptimize(keys.data());
    }
}

void searchBytes(benchmark::State &state) {
    std::vector<std::string> names;
    for (const QString &n : productNames()) names.push_back(n.toStdString());
    const std::string query = kQuery.toStdString();
    for (auto _ : state) {
        int found = 0;
        for (const std::string &n : names) found += n.find(query) != std::string::npos;
        benchmark::DoNotOptimize(found);
    }
}

QJsonObject productRow(int i) {
    const bool topping = i % 10 == 0;
    return QJsonObject{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'))},
                       {"store_id", "11111111-1111-4111-8111-111111111111"},
                       {"name", productNames().value(i % 200) + QString::number(i)},
                       {"sku", QJsonValue()},
                       {"category", topping ? "Topping" : "Đồ uống"},
                       {"unit", topping ? "viên" : "ly"},
                       {"product_type", "finished"},
                       {"stock_qty", 12.5},
                       {"min_stock", 0},
                       {"sell_price", 25000 + i},
                       {"cost_price", 12000},
                       {"cost_price_latest", 12000},
                       {"image_url", QJsonValue()},
                       {"station_code", "bep_bar"},
                       {"is_available", true},
                       {"is_active", true},
                       {"is_deleted", false},
                       {"is_topping", topping},
                       {"topping_unit", topping ? "viên" : "phần"},
                       {"conversion_rate", 0},
                       {"conversion_unit", ""},
                       {"created_at", "2026-01-05T03:00:00.000+00:00"},
                       {"updated_at", qint64(1767582000000) + i}};
}

// The gateway's pages of the products table, by their first row index.
std::map<int, QByteArray> &pages() {
    static std::map<int, QByteArray> bodies = [] {
        std::map<int, QByteArray> out;
        for (int from = 0; from <= kProducts; from += kPage) {
            QJsonArray rows;
            for (int i = from; i < qMin(kProducts, from + kPage); ++i) rows.append(productRow(i));
            out[from] = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        }
        return out;
    }();
    return bodies;
}

// Answers each page request at once with its prepared body.
class PagesTransport : public HttpClient {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        HttpResponse r;
        r.statusCode = 200;
        int from = 0;
        const QString range = request.headers.value(QStringLiteral("Range"));
        const QString offset = QUrlQuery(request.url).queryItemValue(QStringLiteral("offset"));
        if (!range.isEmpty()) from = range.section(u'-', 0, 0).toInt();
        else if (!offset.isEmpty()) from = offset.toInt();
        const auto page = pages().find(from);
        r.body = page == pages().end() ? QByteArray("[]") : page->second;
        r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
        co_return r;
    }
};

void parseOnly(benchmark::State &state) {
    pages();  // built before the clock starts
    for (auto _ : state) {
        qsizetype rows = 0;
        for (const auto &[from, body] : pages()) rows += QJsonDocument::fromJson(body).array().size();
        benchmark::DoNotOptimize(rows);
        if (rows != kProducts) state.SkipWithError("pages do not hold the products");
    }
}

// One application root whose back end answers with the pages above.
struct PagesRoot {
    static AppServices::Parts parts() {
        AppServices::Parts p;
        p.settings = InstallationSettings(InstallationSettings::Values{});
        auto prefs = std::make_shared<InMemoryPreferences>();
        prefs->setString(QStringLiteral("auth_store_id"), QStringLiteral("11111111-1111-4111-8111-111111111111"));
        p.preferences = prefs;
        p.credentials = std::make_shared<InMemoryCredentialStore>();
        return p;
    }
    PagesRoot() {
        services.supabase().setClientForTests(std::make_shared<SupabaseClient>(
            QStringLiteral("http://127.0.0.1:1/supabase"), QStringLiteral("anon"), std::make_shared<PagesTransport>()));
        installAppServices(providers, services);
    }
    AppServices services{parts()};
    ProviderContainer providers;
};

void intoProvider(benchmark::State &state) {
    for (auto _ : state) {
        // A new root each time: its repository's cache would otherwise answer before any page.
        state.PauseTiming();
        auto root = std::make_unique<PagesRoot>();
        state.ResumeTiming();
        qsizetype size = 0;
        auto sub = root->providers.listen(allProductsProvider, [&](const auto &, const auto &next) {
            if (next.hasValue()) size = next.value().size();
        });
        // The transport answers at once, so the list may be there before the listener was added.
        if (const auto *now = root->providers.read(allProductsProvider).valueOrNull()) size = now->size();
        // Bounded: a list that never arrives ends the run instead of hanging it.
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (size == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        benchmark::DoNotOptimize(size);
        if (size != kProducts) {
            // The timer stops with the error: no pausing after it.
            state.SkipWithError("the list is not the products");
            break;
        }
        state.PauseTiming();
        sub.close();
        root.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(searchFolded)->Unit(benchmark::kMicrosecond);
BENCHMARK(searchBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(foldNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(intoProvider)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "search over 5,000 names vs byte scan", "searchFolded", "searchBytes", 3.0);
    printRatio(reporter, "5,000 products into the provider vs fromJson", "intoProvider", "parseOnly", 1.5);
    benchmark::Shutdown();
    return 0;
}
