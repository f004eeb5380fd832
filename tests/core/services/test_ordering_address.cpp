// Where the installation's ordering address comes from: the files in order, the environment
// last, a trailing "/" dropped, and the placeholder when none names it.
#include <QTemporaryDir>
#include <QtTest>

#include "core/services/ordering_address.h"

class TestOrderingAddress : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The QFile closes when it goes out of scope, so the text is on disk before the path is handed
    // to load().
    QString ini(const QString &name, const QString &body) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body.toUtf8());
        return path;
    }

private Q_SLOTS:
    void sources() {
        QVERIFY(m_dir.isValid());
        // An empty environment, so a variable set on the machine cannot change the result.
        const QProcessEnvironment none;
        QCOMPARE(OrderingAddress::load({}, none), OrderingAddress::kPlaceholder);
        QCOMPARE(OrderingAddress::load({m_dir.filePath("missing.ini")}, none), OrderingAddress::kPlaceholder);
        const QString first = ini("a.ini", "[installation]\nordering_base_url=https://a.example.vn/pos/\n");
        const QString second = ini("b.ini", "[installation]\nordering_base_url= https://b.example.vn/pos \n");
        // Has the section but not the key, so it leaves the address from b.ini standing when it is
        // read last.
        const QString other = ini("c.ini", "[installation]\nbase_url=http://127.0.0.1:1\n");
        QCOMPARE(OrderingAddress::load({first}, none), QStringLiteral("https://a.example.vn/pos"));
        // A later file wins over an earlier one, and the spaces around b.ini's value are trimmed.
        QCOMPARE(OrderingAddress::load({first, second, other}, none), QStringLiteral("https://b.example.vn/pos"));
        QProcessEnvironment env;
        env.insert("MELVORA_ORDERING_BASE_URL", "https://env.example.vn/pos//");
        QCOMPARE(OrderingAddress::load({first, second}, env), QStringLiteral("https://env.example.vn/pos"));
        QProcessEnvironment blank;
        blank.insert("MELVORA_ORDERING_BASE_URL", "  ");
        // A variable that is set but blank still overrides a.ini, and the blank address then gives
        // the placeholder.
        QCOMPARE(OrderingAddress::load({first}, blank), OrderingAddress::kPlaceholder);
    }
    void installedCanBeSetForTests() {
        OrderingAddress::setInstalledForTests(QStringLiteral("https://t.example.vn/pos"));
        QCOMPARE(OrderingAddress::installed(), QStringLiteral("https://t.example.vn/pos"));
        // The test address is set through a static call and would outlast this test, so it is
        // cleared again.
        OrderingAddress::setInstalledForTests(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestOrderingAddress)
#include "test_ordering_address.moc"
