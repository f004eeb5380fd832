// One counter sale through the whole client (intent, fingerprint, the pending record synced to
// the preferences file, the gateway, the acknowledgement) against the same sale function called
// straight over libpq with the same claims, and the ratio of the two. Needs a test cluster
// (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

#include "bench/cashier_store.h"
#include "core/providers/app_providers.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/storage/settings_preferences.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

CashierStore g;
QString coffee;

void clientCheckout(benchmark::State &state) {
    std::shared_ptr<PosRepository> repository = g.device->container().read(posRepositoryProvider);
    const QList<CartLine> lines{CartLine{"l1", coffee, "Cà phê sữa đá", Decimal(2), 35000, 12000, std::nullopt, "bar"}};
    for (auto _ : state) {
        auto sold = startTask(repository->completeSale(std::nullopt, std::nullopt, {}, lines, std::nullopt, 0, 70000,
                                                       Decimal(), "cash"));
        if (!waitDone(sold) || sold->error || sold->value->isReplay) {
            state.SkipWithError(("sale failed: " + sold->errorText()).toStdString().c_str());
            break;
        }
        auto ack = startTask(repository->acknowledgeSale(*sold->value));
        if (!waitDone(ack) || ack->error) {
            state.SkipWithError("acknowledgement failed");
            break;
        }
    }
}

void libpqCheckout(benchmark::State &state) {
    const QJsonObject claims = PgClaims::store(g.user, g.store);
    const QJsonArray lines{QJsonObject{{"product_id", coffee}, {"quantity", 2.0}, {"expected_unit_price", 35000.0}}};
    for (auto _ : state) {
        const QJsonObject args{{"p_store_id", g.store},
                               {"p_idempotency_key", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {"p_lines", lines},
                               {"p_payment_method", "cash"},
                               {"p_customer_id", QJsonValue::Null},
                               {"p_discount", 0.0},
                               {"p_loyalty_pts_used", 0.0},
                               {"p_note", QJsonValue::Null},
                               {"p_coupon_code", QJsonValue::Null},
                               {"p_source_type", "pos"},
                               {"p_source_id", QJsonValue::Null},
                               {"p_expected_total", 70000.0},
                               {"p_kitchen_session_ids", QJsonArray{}}};
        const PgResult r = g.db->rpcAs("authenticated", claims, "public.complete_pos_sale_v1", args);
        if (!r.ok || !r.scalar().toObject().value("success").toBool()) {
            state.SkipWithError(("sale failed: " + r.error).toStdString().c_str());
            break;
        }
    }
}

}  // namespace

BENCHMARK(clientCheckout)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqCheckout)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // The preferences file on memory, as the test cluster runs without fsync: both sides then
    // measure the work, neither the disk's flush (on a disk each synced write of the record costs
    // a flush; that is the price of the record being there before the request goes).
    QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/pos_checkout_bench-XXXXXX")
                                                               : QDir::tempPath() + QStringLiteral("/pos_checkout_bench-XXXXXX"));
    return runOnCashierStore(
        argc, argv, "pos_checkout_bench", g,
        [](CashierStore &world) {
            coffee = world.db->exec("INSERT INTO products (store_id, name, sell_price, cost_price) VALUES ($1, "
                                    "'Cà phê sữa đá', 35000, 12000) RETURNING id::text", {world.store})
                         .scalar().toString();
            return !coffee.isEmpty();
        },
        [](const RatioReporter &reporter) {
            printRatio(reporter, "client checkout / libpq sale function", "clientCheckout", "libpqCheckout", 1.5);
        },
        [&dir](AppDevice &device, const CashierStore &world) {
            device.diskPreferences = std::make_shared<SettingsPreferences>(dir.filePath("preferences.ini"));
            device.diskPreferences->setString("auth_store_id", world.store);
        });
}
