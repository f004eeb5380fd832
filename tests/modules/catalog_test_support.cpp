/*
 * Sets up a small shop on a local back end for widget tests: gateway, database session, an owner
 * and a waiter with tokens, a running application device and a shown window. The world is built in
 * order of dependence and the first failure is returned as text; it is taken down with open sheets
 * closed first. The test frame starts the world once, lets the class add its own data, and closes
 * the sheets after each test. The device is shared, so requesting a token for one person also
 * changes whom the application acts as.
 */
#include "tests/modules/catalog_test_support.h"

namespace catalogtest {

QString CatalogWorld::start() {
    installTheme();
    backend = std::make_unique<BackendFixture>(backendOptions);
    if (!backend->isReady()) return backend->error();
    db = std::make_unique<PgSession>(backend->conninfo());
    fixture = std::make_unique<PgFixture>(*db);
    owner.account = fixture->account(QStringLiteral("Chủ quán"));
    waiter.account = fixture->account(QStringLiteral("Phục vụ"));
    store = fixture->store(owner.account, QStringLiteral("Quán Sen"));
    if (!store.ok()) return QStringLiteral("no store");
    if (!fixture->addMember(store, waiter.account, QStringLiteral("waiter"))) return QStringLiteral("no waiter");
    device = std::make_unique<AppDevice>(*backend);
    device->start();
    device->prefs->setString(QStringLiteral("auth_store_id"), store.id);
    // The owner's token last: the application's client carries the last one requested.
    for (Person *p : {&waiter, &owner}) {
        const QString error = signIn(*p);
        if (!error.isEmpty()) return error;
    }
    window.resize(480, 960);
    window.setWindowTitle(QStringLiteral("Kho"));
    window.show();
    // The root's one repository: the sheets' product lists read the same one.
    products = CoreProductRepository::instance(device->services());
    return {};
}

void CatalogWorld::stop() {
    // Sheets are dismissed and pending events run before anything is released. The repository and
    // clients go next, then the device, and the gateway they talk to goes last.
    for (BottomSheetHost *h : BottomSheetHost::openHosts(&window)) h->dismiss();
    settle();
    products.reset();
    owner.client.reset();
    waiter.client.reset();
    device.reset();
    backend.reset();
}

QString CatalogWorld::insertProduct(const QString &name, const QString &columns, const QString &values) const {
    // The extra columns and values go into the SQL as they stand, so both lists must match: "a, b"
    // with "1, 2" gives (store_id, name, a, b) and ($1, $2, 1, 2). Store id and name are bound as
    // parameters.
    const QString sql = QStringLiteral("INSERT INTO products (store_id, name%1) VALUES ($1, $2%2) RETURNING id")
                            .arg(columns.isEmpty() ? QString() : QStringLiteral(", ") + columns,
                                 values.isEmpty() ? QString() : QStringLiteral(", ") + values);
    return db->exec(sql, {store.id, name}).scalar().toString();
}

// The session changes only once the token is granted, so a failure leaves the previous member in
// it. Name and role are taken as given and not looked up.
QString CatalogWorld::actAs(const PgFixture::Account &account, const QString &displayName, const QString &role) {
    auto answer = startTask(device->jwt().requestPosJwt(account.phone, account.password, store.id));
    if (!QTest::qWaitFor([&] { return answer->done; }, e2e::kTaskTimeoutMs) || answer->error ||
        !answer->value->value(QStringLiteral("success")).toBool())
        return QStringLiteral("no token for ") + account.phone;
    SessionData s;
    s.userId = account.id;
    s.phone = account.phone;
    s.displayName = displayName;
    s.storeId = store.id;
    s.storeName = QStringLiteral("Quán Sen");
    s.role = role;
    device->container().notifier(sessionProvider).setSession(s);
    return {};
}

// A timeout and a failed read both come back as nullopt; otherwise the repository's answer is
// passed on.
std::optional<ProductModel> CatalogWorld::product(const QString &id) {
    auto found = startTask(products->getById(id));
    if (!QTest::qWaitFor([&] { return found->done; }, e2e::kTaskTimeoutMs) || found->error) return std::nullopt;
    return *found->value;
}

// Besides the token, the person gets a separate client with that token and the store header, so a
// test can send requests as them without going through the application's client.
QString CatalogWorld::signIn(Person &p) {
    const PosJwtAuthService jwt = device->jwt();
    auto answer = startTask(jwt.requestPosJwt(p.account.phone, p.account.password, store.id));
    if (!QTest::qWaitFor([&] { return answer->done; }, e2e::kTaskTimeoutMs) || answer->error ||
        !answer->value->value(QStringLiteral("success")).toBool())
        return QStringLiteral("no token for ") + p.account.phone;
    p.jwt = answer->value->value(QStringLiteral("pos_jwt")).toString();
    p.client = std::make_shared<SupabaseClient>(device->services().settings().backendBaseUrl(), backend->anonKey(),
                                                std::make_shared<QtHttpClient>());
    p.client->setAuthorizationBearer(p.jwt);
    p.client->setRestHeader(QStringLiteral("x-store-id"), store.id);
    return {};
}

void CatalogTestCase::initTestCase() {
    const QString error = m_world.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Reached only when the world is up, because a failed QVERIFY2 leaves the function.
    prepare();
}

void CatalogTestCase::cleanupTestCase() { m_world.stop(); }

void CatalogTestCase::cleanup() {
    for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
    settle();
}

}  // namespace catalogtest
