// Which ordering domains the owner may save and the links built under them: only public https
// addresses, so that no poster sends guests to a shop's own network.
#include <QtTest>

#include "modules/qr_order/services/qr_url_builder.h"

namespace {
// Has a path of its own, so the link rows also show that the path of the base address is kept in
// front of goi-mon.
const QString kDefault = QStringLiteral("https://goimon.melvora.example/pos");
}

// All calls go to static functions of QrUrlBuilder, from the whole-address check through the byte
// check of addresses to the finished link, so the tests share no state and can run in any order.
class TestQrUrlBuilder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validity_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "https://shop.example.vn" << true;
        QTest::newRow("path") << "https://shop.example.vn/pos" << true;
        QTest::newRow("trailing slashes and blanks") << "  https://shop.example.vn///  " << true;
        QTest::newRow("HTTPS in capitals") << "HTTPS://Shop.Example.VN" << true;
        QTest::newRow("http") << "http://shop.example.vn" << false;
        QTest::newRow("ftp") << "ftp://shop.example.vn" << false;
        QTest::newRow("no scheme") << "shop.example.vn" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("scheme only") << "https://" << false;
        QTest::newRow("query") << "https://shop.example.vn/pos?x=1" << false;
        // A bare question mark is a query that is present but empty, so testing the query text for
        // emptiness would not catch it.
        QTest::newRow("bare ?") << "https://shop.example.vn?" << false;
        QTest::newRow("fragment") << "https://shop.example.vn#menu" << false;
        QTest::newRow("user and password") << "https://an:pw@shop.example.vn" << false;
        QTest::newRow("user") << "https://an@shop.example.vn" << false;
        QTest::newRow("no dot") << "https://shopvn" << false;
        QTest::newRow("localhost") << "https://localhost" << false;
        QTest::newRow(".local") << "https://pos.local" << false;
        QTest::newRow(".lan") << "https://pos.lan" << false;
        QTest::newRow(".internal") << "https://pos.internal" << false;
        QTest::newRow(".localhost") << "https://pos.localhost" << false;
        QTest::newRow(".home") << "https://router.home" << false;
        QTest::newRow(".corp") << "https://pos.corp" << false;
        QTest::newRow("capital .CORP") << "https://POS.CORP" << false;
        QTest::newRow("trailing dot") << "https://shop.example.vn." << false;
        QTest::newRow("empty label") << "https://shop..vn" << false;
        // Browsers read a host whose last label is a number, decimal or 0x hexadecimal, as an IPv4
        // address, so such a name cannot count as a domain.
        QTest::newRow("digits top level") << "https://shop.123" << false;
        QTest::newRow("0x top level") << "https://shop.0xab" << false;
        QTest::newRow("10.1.2.3") << "https://10.1.2.3" << false;
        QTest::newRow("172.20.0.1") << "https://172.20.0.1" << false;
        QTest::newRow("192.168.1.1") << "https://192.168.1.1" << false;
        QTest::newRow("169.254.1.1") << "https://169.254.1.1" << false;
        QTest::newRow("100.100.0.1") << "https://100.100.0.1" << false;
        QTest::newRow("127.0.0.1") << "https://127.0.0.1" << false;
        QTest::newRow("0.1.2.3") << "https://0.1.2.3" << false;
        QTest::newRow("172.32.0.1") << "https://172.32.0.1" << true;
        QTest::newRow("172.15.0.1") << "https://172.15.0.1" << true;
        QTest::newRow("100.128.0.1") << "https://100.128.0.1" << true;
        QTest::newRow("100.63.0.1") << "https://100.63.0.1" << true;
        // The short forms browsers also read as addresses: 10.1 is 10.0.0.1.
        QTest::newRow("short 10.1") << "https://10.1" << false;
        QTest::newRow("short 172.16.1") << "https://172.16.1" << false;
        QTest::newRow("public address with port") << "https://203.0.113.7:8443" << true;
        QTest::newRow("[::1]") << "https://[::1]" << false;
        // Refused as an address to save, although addressBytes expects the same bytes not to be
        // blocked: the rule for whole addresses is stricter than isBlockedIp.
        QTest::newRow("[2001:db8::1]") << "https://[2001:db8::1]" << false;
        QTest::newRow("[::ffff:10.0.0.1]") << "https://[::ffff:10.0.0.1]" << false;
        QTest::newRow("[::ffff:192.168.0.9]") << "https://[::ffff:192.168.0.9]" << false;
        QTest::newRow("[::ffff:8.8.8.8]") << "https://[::ffff:8.8.8.8]" << true;
    }
    void validity() {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(QrUrlBuilder::isValidPublicUrl(url), valid);
    }

    // Hosts are given bare, without scheme or brackets, and the expected value is reversed against
    // validity(): true means refused.
    void addressBytes_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("::") << "::" << true;
        QTest::newRow("::1") << "::1" << true;
        // Neighbour of the two special addresses above, showing that the match is exact and not on
        // a run of leading zeros.
        QTest::newRow("::2") << "::2" << false;
        QTest::newRow("fc00::1") << "fc00::1" << true;
        // fc00::/7 leaves the last bit of the first byte open, so both fc and fd belong to it.
        QTest::newRow("fd12::1") << "fd12::1" << true;
        QTest::newRow("fe80::1") << "fe80::1" << true;
        // Upper end of fe80::/10, which runs from fe80 to febf; fec0 in the next row is the first
        // value beyond it.
        QTest::newRow("febf::1") << "febf::1" << true;
        QTest::newRow("fec0::1") << "fec0::1" << false;
        QTest::newRow("2001:db8::1") << "2001:db8::1" << false;
        QTest::newRow("::ffff:127.0.0.1") << "::ffff:127.0.0.1" << true;
        QTest::newRow("8.8.8.8") << "8.8.8.8" << false;
        QTest::newRow("192.169.0.1") << "192.169.0.1" << false;
    }
    void addressBytes() {
        QFETCH(QString, host);
        QFETCH(bool, blocked);
        const std::optional<QByteArray> bytes = QrUrlBuilder::parseIpBytes(host);
        // QVERIFY leaves the function on failure, so the dereference below is reached only with a
        // value.
        QVERIFY(bytes);
        QCOMPARE(QrUrlBuilder::isBlockedIp(*bytes), blocked);
    }

    void hostNamesAreNoAddresses() {
        QVERIFY(!QrUrlBuilder::parseIpBytes(QStringLiteral("shop.example.vn")));
        // Looks like an address, but 256 does not fit into a byte, so there are no bytes to
        // return.
        QVERIFY(!QrUrlBuilder::parseIpBytes(QStringLiteral("256.1.1.1")));
        QVERIFY(QrUrlBuilder::isBlockedIp(QByteArray(5, '\x08')));
        QVERIFY(QrUrlBuilder::isBlockedIp(QByteArray()));
    }

    void normalizeAndResolve() {
        QCOMPARE(QrUrlBuilder::normalizeUrl(QStringLiteral("  https://a.example.vn/pos//  ")),
                 QStringLiteral("https://a.example.vn/pos"));
        // A blank domain means that the owner set none, and the default takes its place.
        QCOMPARE(QrUrlBuilder::resolveBaseUrl(QStringLiteral("   "), kDefault), std::optional(kDefault));
        QCOMPARE(QrUrlBuilder::resolveBaseUrl(QStringLiteral(" https://a.example.vn/ "), kDefault),
                 std::optional(QStringLiteral("https://a.example.vn")));
        // A domain that is set but refused gives nothing instead of falling back to the default,
        // so the mistake does not turn into links to a different address.
        QCOMPARE(QrUrlBuilder::resolveBaseUrl(QStringLiteral("https://192.168.1.1"), kDefault), std::nullopt);
    }

    void links_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("link");  // empty: none
        QTest::newRow("default domain") << "T01" << "" << "https://goimon.melvora.example/pos/goi-mon/?code=T01";
        QTest::newRow("code trimmed") << "  T01 " << "https://shop.example.vn/" << "https://shop.example.vn/goi-mon/?code=T01";
        QTest::newRow("port kept") << "T01" << "https://shop.example.vn:8443/menu"
                                   << "https://shop.example.vn:8443/menu/goi-mon/?code=T01";
        // A domain that already ends in goi-mon gets just the query added, so pasting the full
        // ordering address works as well.
        QTest::newRow("goi-mon not doubled") << "T01" << "https://shop.example.vn/pos/goi-mon/"
                                             << "https://shop.example.vn/pos/goi-mon/?code=T01";
        QTest::newRow("host in lower case") << "T01" << "HTTPS://Shop.Example.VN" << "https://shop.example.vn/goi-mon/?code=T01";
        QTest::newRow("empty segments dropped") << "T01" << "https://shop.example.vn//a//b" << "https://shop.example.vn/a/b/goi-mon/?code=T01";
        // Without encoding, the & would end the code after "a b" and start a second parameter; the
        // blank becomes %20 and not a plus sign.
        QTest::newRow("code encoded") << "a b&c" << "" << "https://goimon.melvora.example/pos/goi-mon/?code=a%20b%26c";
        QTest::newRow("blank code") << "   " << "" << "";
        QTest::newRow("empty code") << "" << "https://shop.example.vn" << "";
        // The domain rules of validity() hold for links too: with a refused domain there is no
        // link, even for a good code.
        QTest::newRow("blocked domain") << "T01" << "https://10.0.0.5" << "";
        QTest::newRow("http domain") << "T01" << "http://shop.example.vn" << "";
    }
    void links() {
        QFETCH(QString, code);
        QFETCH(QString, domain);
        QFETCH(QString, link);
        const std::optional<QString> built = QrUrlBuilder::build(code, domain, kDefault);
        // An empty column becomes nullopt, so a build that returned an empty string instead of no
        // value would fail.
        QCOMPARE(built, link.isEmpty() ? std::nullopt : std::optional(link));
    }
};

// Runs without a GUI application, so no display is needed; a test that creates widgets could not
// be added under this macro.
QTEST_GUILESS_MAIN(TestQrUrlBuilder)
#include "test_qr_url_builder.moc"
