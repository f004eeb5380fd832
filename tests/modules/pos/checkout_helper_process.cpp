// A till in a process of its own, for the test that kills it mid-sale: it signs in on the
// preferences file it is given, books one sale of the cart the test names and reports on
// stdout; it never acknowledges the sale and waits to be killed.
//   checkout_helper_process <base url> <anon key> <preferences file> <phone> <password> <store id>
//                       <product id> <name> <price> [<product id> <name> <price>]...
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "core/providers/app_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/storage/settings_preferences.h"
#include "modules/pos/providers/pos_providers.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "tests/support/session/app_device.h"

namespace {

void say(const QString &line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QCoro::Task<> sell(AppDevice *device, QStringList args) {
    const std::optional<QString> refused = co_await device->signIn(args[3], args[4]);
    if (refused) {
        say(QStringLiteral("FAILED sign-in: ") + *refused);
        QCoreApplication::exit(2);
        co_return;
    }
    CartNotifier &cart = device->container().notifier(cartProvider);
    cart.clearCart();
    for (qsizetype i = 6; i + 2 < args.size(); i += 3) {
        ProductModel p;
        p.id = args[i];
        p.name = args[i + 1];
        p.sellPrice = *Decimal::fromWhole(args[i + 2].toLongLong());
        cart.addProduct(p, Decimal(1));
    }
    say(QStringLiteral("READY"));
    try {
        std::shared_ptr<PosRepository> repository = device->container().read(posRepositoryProvider);
        const PosSaleResult result = co_await cart.checkout(repository);
        say(QStringLiteral("SOLD ") + result.orderNumber + QLatin1Char(' ') + result.orderId);
    } catch (...) {
        say(QStringLiteral("FAILED ") + errorText(std::current_exception()));
        QCoreApplication::exit(3);
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 9 || (args.size() - 6) % 3 != 0) {
        say(QStringLiteral("FAILED usage"));
        return 64;
    }
    AppDevice device(args[0], args[1]);
    device.diskPreferences = std::make_shared<SettingsPreferences>(args[2]);
    device.start();
    device.diskPreferences->setString(QStringLiteral("auth_store_id"), args[5]);
    detach(sell(&device, args), QStringLiteral("helper"));
    return app.exec();
}
