// The shop's server as the PCs of a shop meet it. The back end that scripts/server.sh starts
// outlives the application that started it (closed, or killed outright) and its own gateway's
// crash, and another client still sells on it. Another PC reaching the main PC over TLS with the
// shop's certificate signs in and sells; without that certificate, or over plain http, it gets
// nothing; and a server that is gone reads as the one Vietnamese text after "Lỗi: ", never as the
// transport's words.
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "core/providers/app_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/installation_settings.h"
#include "modules/pos/providers/pos_providers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/http/test_certificate.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/steps/step_chain.h"
#include "tests/support/decimal_text.h"

using namespace e2e;

namespace {

const QString kUnreachable = QStringLiteral("Không kết nối được máy chủ. Vui lòng kiểm tra mạng.");

// The back end of scripts/server.sh in a data folder and on ports of its own, detached as where
// no service manager runs; stopped at the end whatever happened.
class ScriptedService {
public:
    ScriptedService() {
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"MELVORA_SERVER_TLS", "MELVORA_GUEST_TLS", "MELVORA_SERVER"}) m_env.remove(QLatin1String(name));
        // The application started here keeps its preferences there too.
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
        m_env.insert(QStringLiteral("MELVORA_BUILD_DIR"), qEnvironmentVariable("MELVORA_BINARY_DIR"));
        m_env.insert(QStringLiteral("MELVORA_SERVER_DETACHED"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("MELVORA_PG_PORT"), QString::number(BackendFixture::freePort()));
        m_env.insert(QStringLiteral("MELVORA_GATEWAY_PORT"), QString::number(m_port = BackendFixture::freePort()));
        m_env.insert(QStringLiteral("GUEST_PORT"), QString::number(BackendFixture::freePort()));
    }
    ~ScriptedService() { run(QStringLiteral("server_stop")); }

    // A shell with server.sh's functions: `commands`' exit code (-1 when it did not end in 2 minutes).
    int run(const QString &commands, QProcess *keep = nullptr) {
        QProcess local;
        QProcess &p = keep ? *keep : local;
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("source \"$MELVORA_SOURCE_DIR/scripts/server.sh\" && ") + commands});
        if (keep) return p.waitForStarted() ? 0 : -1;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    qint64 pid() const { return readFile(QStringLiteral("server.pid")).trimmed().toLongLong(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString anonKey() const { return QString::fromLatin1(readFile(QStringLiteral("backend/anon_key"))).trimmed(); }
    QByteArray conninfo() const {
        return QStringLiteral("host=%1 port=%2 user=postgres dbname=melvora")
            .arg(m_dir.filePath(QStringLiteral("melvora-pos/pg/data")), m_env.value(QStringLiteral("MELVORA_PG_PORT")))
            .toUtf8();
    }
    const QProcessEnvironment &environment() const { return m_env; }

private:
    QByteArray readFile(const QString &name) const {
        QFile f(m_dir.filePath(QStringLiteral("melvora-pos/") + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    quint16 m_port = 0;
};

bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Whether the process runs `program` by now (a shell that has not reached its exec does not).
bool runs(const QProcess &process, const QString &program) {
    return process.state() == QProcess::Running &&
           QFileInfo(QStringLiteral("/proc/%1/exe").arg(process.processId())).symLinkTarget().endsWith(u'/' + program);
}

// The gateway the service runs now (0: none).
qint64 gatewayOf(qint64 servicePid) {
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(servicePid), QStringLiteral("melvora-backend")});
    pgrep.waitForFinished(10000);
    return pgrep.readAllStandardOutput().trimmed().toLongLong();
}

// One plate of rice (45,000 đ) sold from the device's cart, as the selling screen's checkout does.
QCoro::Task<PosSaleResult> sellRice(AppDevice &device, QString riceId) {
    ProviderContainer &c = device.container();
    ProductModel rice;
    rice.id = riceId;
    rice.name = QStringLiteral("Cơm gà");
    rice.sellPrice = *Decimal::fromWhole(45000);
    c.notifier(cartProvider).addProduct(rice, Decimal(1));
    co_return co_await c.notifier(cartProvider).checkout(c.read(posRepositoryProvider));
}

// The process-wide installation as the other PC's run.sh gives it: the shop file's certificate.
void trustCertificate(const QString &path) {
    InstallationSettings::Values values;
    values.serverCertificate = path;
    InstallationSettings::setInstanceForTests(InstallationSettings(values));
}

}  // namespace

class TestE2eShopServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { InstallationSettings::setInstanceForTests(std::nullopt); }
    void theServiceOutlivesTheApplicationAndItsGatewaysCrash();
    void theServicesPortsAreNoneTheSystemHandsOutItself();
    void aPcWithoutTheShopCertificateGetsNothing();
    void aPcWithTheShopCertificateSignsInAndSells();
    void aServerThatIsGoneReadsInVietnamese();

private:
    QTemporaryDir m_tls;
    TestCertificate m_cert;
    Shop m_shop;
    PgFixture::Account m_cashier;
    QString m_store, m_rice;
    std::unique_ptr<AppDevice> m_device;
    StepChain m_steps{this};
};

void TestE2eShopServer::initTestCase() {
    QVERIFY(m_tls.isValid());
    const QString notMade = m_cert.make(m_tls.path());
    QVERIFY2(notMade.isEmpty(), qPrintable(notMade));
    trustCertificate({});
    PgFixture::Account owner;
    PgFixture::Store store;
    // The main listener as the main PC's run.sh sets it for the shop's other PCs, on loopback here.
    const QString failed = m_shop.start(
        {.people = {{QStringLiteral("Chủ Lan"), &owner}, {QStringLiteral("Mai"), &m_cashier}},
         .stores = {{QStringLiteral("Chủ Lan"), QStringLiteral("Quán Lan"), &store}},
         .members = {{QStringLiteral("Quán Lan"), QStringLiteral("Mai"), QStringLiteral("Thu ngân")}},
         .logger = false,
         .device = false,
         .backend = {.setupSql = {},
                     .installerPath = {},
                     .settings = {{QStringLiteral("server/allow_remote"), QStringLiteral("true")},
                                  {QStringLiteral("server/certificate"), m_cert.certificate},
                                  {QStringLiteral("server/key"), m_cert.key}}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_shop.backend->baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));
    m_store = store.id;
    m_rice = m_shop.db
                 ->exec("INSERT INTO products (store_id, name, category, sell_price) VALUES ($1, 'Cơm gà', 'Đồ ăn', 45000) "
                        "RETURNING id::text",
                        {m_store})
                 .scalar()
                 .toString();
    QVERIFY(!m_rice.isEmpty());
}

void TestE2eShopServer::theServiceOutlivesTheApplicationAndItsGatewaysCrash() {
    ScriptedService service;
    // As run.sh does: the back end first, then the application in the same shell.
    QProcess app;
    QVERIFY(service.run(QStringLiteral("server_start && export MELVORA_BASE_URL=\"$(server_local_url)\" "
                                       "MELVORA_ANON_KEY=\"$(cat \"$DATA_HOME/backend/anon_key\")\" QT_QPA_PLATFORM=offscreen "
                                       "&& exec \"$MELVORA_BUILD_DIR/app/melvora-pos\""),
                        &app) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(runs(app, QStringLiteral("melvora-pos")), 120000);
    const qint64 servicePid = service.pid();
    QVERIFY(alive(servicePid));
    QTest::qWait(1500);  // the application's first window and requests
    QVERIFY(runs(app, QStringLiteral("melvora-pos")));
    ::kill(pid_t(app.processId()), SIGKILL);
    QVERIFY(app.waitForFinished(10000));

    // The next start of the application finds the back end running and leaves it so; this one closes.
    QProcess second;
    QVERIFY(service.run(QStringLiteral("server_start && QT_QPA_PLATFORM=offscreen MELVORA_BASE_URL=\"$(server_local_url)\" "
                                       "exec \"$MELVORA_BUILD_DIR/app/melvora-pos\""),
                        &second) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(runs(second, QStringLiteral("melvora-pos")), 30000);
    QTest::qWait(1500);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));
    QVERIFY(alive(servicePid));
    QCOMPARE(service.pid(), servicePid);

    // A gateway that dies is started again by the service.
    const qint64 gatewayPid = gatewayOf(servicePid);
    QVERIFY(alive(gatewayPid));
    ::kill(pid_t(gatewayPid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(gatewayOf(servicePid) != 0 && gatewayOf(servicePid) != gatewayPid, 30000);

    PgSession db(service.conninfo());
    QVERIFY2(db.isOpen(), qPrintable(db.error()));
    PgFixture fixture(db);
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Hoa"));
    const PgFixture::Account cashier = fixture.account(QStringLiteral("Tú"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Hoa"));
    QVERIFY(store.ok());
    QVERIFY(fixture.addMember(store, cashier, QStringLiteral("Thu ngân")));
    const QString rice = db.exec("INSERT INTO products (store_id, name, category, sell_price) VALUES ($1, 'Cơm gà', 'Đồ ăn', "
                                 "45000) RETURNING id::text",
                                 {store.id})
                             .scalar()
                             .toString();
    QVERIFY(!rice.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(service.run(QStringLiteral("grep -q 'listening on' \"$DATA_HOME/gateway.out\"")) == 0, 30000);

    AppDevice other(service.baseUrl(), service.anonKey());
    other.start();
    E2E_AWAIT(signedIn, other.signIn(cashier.phone, cashier.password));
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    E2E_AWAIT(sold, sellRice(other, rice));
    QCOMPARE(sold->value->total, dong(45000));
    QVERIFY(alive(servicePid));
    other.stop();

    QCOMPARE(service.run(QStringLiteral("server_stop")), 0);
    QVERIFY(!alive(servicePid));
}

void TestE2eShopServer::theServicesPortsAreNoneTheSystemHandsOutItself() {
    // Chosen seconds before the service binds them, and free again for two seconds while it starts
    // a crashed gateway anew: no program's listener on port 0 nor connection may take them meanwhile.
    ScriptedService service;
    for (const char *name : {"MELVORA_PG_PORT", "MELVORA_GATEWAY_PORT", "GUEST_PORT"}) {
        const int port = service.environment().value(QLatin1String(name)).toInt();
        QVERIFY2(port >= 1024 && port < BackendFixture::systemPortsFrom(), name);
    }
}

void TestE2eShopServer::aPcWithoutTheShopCertificateGetsNothing() {
    AppDevice stranger(*m_shop.backend);
    stranger.start();
    E2E_AWAIT(refused, stranger.signIn(m_cashier.phone, m_cashier.password));
    QVERIFY(refused->value->has_value());
    QVERIFY(!stranger.currentJwt());

    // Plain http to the TLS listener gets no answer either.
    AppDevice plain(QString(m_shop.backend->baseUrl()).replace(QStringLiteral("https://"), QStringLiteral("http://")),
                    m_shop.backend->anonKey());
    plain.start();
    E2E_AWAIT(alsoRefused, plain.signIn(m_cashier.phone, m_cashier.password));
    QVERIFY(alsoRefused->value->has_value());
    QVERIFY(!plain.currentJwt());
}

void TestE2eShopServer::aPcWithTheShopCertificateSignsInAndSells() {
    FIRST_STEP(m_steps);
    trustCertificate(m_cert.certificate);
    m_device = std::make_unique<AppDevice>(*m_shop.backend);
    m_device->start();
    E2E_AWAIT(signedIn, m_device->signIn(m_cashier.phone, m_cashier.password));
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    E2E_AWAIT(sold, sellRice(*m_device, m_rice));
    QVERIFY(!sold->value->orderId.isEmpty());
    QCOMPARE(sold->value->total, dong(45000));
    QCOMPARE(m_shop.db->exec("SELECT count(*) FROM orders WHERE id = $1::uuid AND store_id = $2::uuid",
                             {sold->value->orderId, m_store})
                 .scalar()
                 .toInt(),
             1);

    // Its realtime socket goes through the same listener, over TLS too.
    const SettingsWatch watch = watchSettings(m_device->client(), QStringLiteral("shop_server_settings"), m_store);
    QTRY_VERIFY_WITH_TIMEOUT(watch.subscribed(), kRealtimeTimeoutMs);
    QVERIFY(m_shop.db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'may_in_bep', '1')", {m_store}).ok);
    QTRY_COMPARE_WITH_TIMEOUT(watch.changesOf(QStringLiteral("may_in_bep")).size(), 1, kRealtimeTimeoutMs);
}

void TestE2eShopServer::aServerThatIsGoneReadsInVietnamese() {
    STEP_AFTER(m_steps, aPcWithTheShopCertificateSignsInAndSells);
    QVERIFY(m_device);
    m_shop.backend->stop();
    auto failedSale = startTask(sellRice(*m_device, m_rice));
    QVERIFY(waitDone(failedSale, kTaskTimeoutMs));
    QVERIFY(failedSale->error);
    // What the checkout's snack bar and every "Lỗi: " line print.
    QCOMPARE(QStringLiteral("Lỗi: ") + errorText(failedSale->error), QStringLiteral("Lỗi: ") + kUnreachable);
    QCOMPARE(errorText(failedSale->error, ErrorForm::Message), kUnreachable);
    QCOMPARE(m_shop.db->exec("SELECT count(*) FROM orders WHERE store_id = $1::uuid", {m_store}).scalar().toInt(), 1);
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eShopServer)
#include "test_e2e_shop_server.moc"
