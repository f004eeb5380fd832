/*
 * Checks how a route or full URL becomes a page kind plus a cleaned code, and which codes are
 * accepted. Launch routes and generated routes go through two separate functions that share the
 * goi-mon rules but treat qr_order differently. Each test reads its cases from the _data method of
 * the same name, and the two route tests compare kind and code together. A rejected code is
 * expected back as an empty string, never as the rejected text.
 */
#include <QtTest>

#include "modules/qr_order/models/guest_link.h"

using Kind = GuestLink::Page::Kind;
// Test columns hold their values as QVariant, so Kind needs a metatype before addColumn<Kind> and
// QFETCH can use it.
Q_DECLARE_METATYPE(Kind)

class TestGuestLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void launchPage_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("code");
        const QString c64(64, QLatin1Char('a'));
        const QString c65(65, QLatin1Char('a'));
        QTest::newRow("six allowed characters") << "/goi-mon?code=Ab1_-9" << Kind::CustomerOrder << "Ab1_-9";
        // The code is percent-decoded first and trimmed second: %20%20T01-a%20 becomes "  T01-a "
        // and then T01-a.
        QTest::newRow("trailing slash, spaces trimmed") << "/goi-mon/?code=%20%20T01-a%20" << Kind::CustomerOrder << "T01-a";
        QTest::newRow("plus read as space, trimmed") << "/goi-mon?code=+T01+" << Kind::CustomerOrder << "T01";
        // Host and leading path segments do not matter; the last segment, goi-mon, decides the
        // page.
        QTest::newRow("full URL") << "https://order.example.vn/s/12/goi-mon?code=BAN05" << Kind::CustomerOrder << "BAN05";
        QTest::newRow("64 characters") << "/goi-mon?code=" + c64 << Kind::CustomerOrder << c64;
        // One character past the longest accepted code, 64, which the row above covers.
        QTest::newRow("65 characters") << "/goi-mon?code=" + c65 << Kind::InvalidLink << "";
        // With the goi-mon path, a missing or unusable code still gives InvalidLink; None is kept
        // for routes that are not this page.
        QTest::newRow("no code") << "/goi-mon" << Kind::InvalidLink << "";
        QTest::newRow("empty code") << "/goi-mon?code=" << Kind::InvalidLink << "";
        QTest::newRow("only spaces") << "/goi-mon?code=%20%20" << Kind::InvalidLink << "";
        QTest::newRow("a dot") << "/goi-mon?code=ab.c" << Kind::InvalidLink << "";
        // %C3%A0 decodes to à, a letter to Unicode but outside the accepted ASCII set.
        QTest::newRow("a Vietnamese letter") << "/goi-mon?code=b%C3%A0n1" << Kind::InvalidLink << "";
        QTest::newRow("other parameter only") << "/goi-mon?table=5" << Kind::InvalidLink << "";
        QTest::newRow("started normally") << "/" << Kind::None << "";
        // The same path opens a page in generatedRoute, so the two functions cannot be merged
        // without a switch for qr_order.
        QTest::newRow("qr_order does not replace the start") << "/qr_order?code=abc" << Kind::None << "";
        QTest::newRow("path that only starts alike") << "/goi-mon-x?code=abc" << Kind::None << "";
        // The bracket of the IPv6 host is never closed, so the URL is invalid and yields None
        // although goi-mon appears in it.
        QTest::newRow("unparsable") << "http://[::1/goi-mon?code=abc" << Kind::None << "";
    }
    void launchPage() {
        QFETCH(QString, route);
        QFETCH(Kind, kind);
        QFETCH(QString, code);
        // The extra parentheses keep the comma inside the braces from splitting the macro
        // argument.
        QCOMPARE(GuestLink::customerLaunchPage(route), (GuestLink::Page{kind, code}));
    }

    void generatedRoute_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("qr_order with a valid code") << "/qr_order?code=abc_1" << Kind::CustomerOrder << "abc_1";
        // Without a usable code qr_order falls back to the staff queue, whereas goi-mon below
        // gives InvalidLink.
        QTest::newRow("qr_order without a code") << "/qr_order" << Kind::StaffQueue << "";
        QTest::newRow("qr_order with a bad character") << "/qr_order?code=a.b" << Kind::StaffQueue << "";
        QTest::newRow("qr_order with an empty code") << "/qr_order?code=" << Kind::StaffQueue << "";
        QTest::newRow("longer path ending in qr_order") << "/shop/9/qr_order?code=X1" << Kind::CustomerOrder << "X1";
        QTest::newRow("longer path ending in goi-mon") << "/cua-hang/abc/goi-mon?code=T7" << Kind::CustomerOrder << "T7";
        QTest::newRow("longer goi-mon path without a code") << "/cua-hang/abc/goi-mon/" << Kind::InvalidLink << "";
        QTest::newRow("goi-mon with spaces around the code") << "/goi-mon/?code=%20k-1%20" << Kind::CustomerOrder << "k-1";
        QTest::newRow("other name") << "/settings" << Kind::None << "";
        QTest::newRow("other name with a code") << "/menu?code=abc" << Kind::None << "";
        QTest::newRow("empty name") << "" << Kind::None << "";
        QTest::newRow("unparsable") << "http://[::1/qr_order?code=abc" << Kind::None << "";
    }
    void generatedRoute() {
        QFETCH(QString, route);
        QFETCH(Kind, kind);
        QFETCH(QString, code);
        QCOMPARE(GuestLink::generateRoute(route), (GuestLink::Page{kind, code}));
    }

    void codeCharacters_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters digits _ -") << "aZ09_-" << true;
        QTest::newRow("one character") << "x" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("inner space") << "a b" << false;
        QTest::newRow("slash") << "a/b" << false;
        // These are digits to QChar::isDigit, so the check has to compare against ASCII ranges.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("١٢٣") << false;
    }
    void codeCharacters() {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(GuestLink::isValidCode(code), valid);
    }
};

QTEST_GUILESS_MAIN(TestGuestLink)
#include "test_guest_link.moc"
