/*
 * Checks how a payment QR image link is put together and how a bank is looked up by its number.
 * The link tests are table driven: each row gives the inputs and the full expected link, compared
 * as text, so parameter order and escaping count as well as the values. The host part comes from
 * the installation settings, which the last test replaces for the whole process and then puts
 * back.
 */
#include <QtTest>
#include <cmath>

#include "core/services/installation_settings.h"
#include "core/services/vietqr_service.h"

class TestVietQrService : public QObject {
    Q_OBJECT

private slots:
    void generateUrl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("account");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<QString>("expected");
        // The path is the bank number, the account and the template joined by hyphens. Query
        // parameters are added after it, and with none of them there is no question mark either.
        const QString base = u"https://img.vietqr.io/image/970422-0123456789-qr_only.png"_qs;
        using N = std::optional<QString>;
        using A = std::optional<double>;
        QTest::newRow("bare link without ?") << QString() << u"0123456789"_qs << N() << A() << base;
        QTest::newRow("empty note and name") << QString() << u"0123456789"_qs << N(u""_qs) << A() << base;
        // The order in the link is amount, addInfo, accountName, which differs from the order of
        // the arguments.
        QTest::newRow("all three in order")
            << u"NGUYEN VAN A"_qs << u"0123456789"_qs << N(u"HD-12"_qs) << A(195000.0)
            << base + u"?amount=195000&addInfo=HD-12&accountName=NGUYEN%20VAN%20A"_qs;
        QTest::newRow("a half rounds up") << QString() << u"0123456789"_qs << N() << A(1234.5) << base + u"?amount=1235"_qs;
        QTest::newRow("below a half rounds down") << QString() << u"0123456789"_qs << N() << A(1234.49)
                                                  << base + u"?amount=1234"_qs;
        QTest::newRow("zero gives no amount") << QString() << u"0123456789"_qs << N() << A(0.0) << base;
        QTest::newRow("a negative amount gives none") << QString() << u"0123456789"_qs << N() << A(-5.0) << base;
        // NaN compares false with everything, so a test for "greater than zero" leaves it out,
        // while a test for "zero or less" would let it into the link.
        QTest::newRow("not a number gives none") << QString() << u"0123456789"_qs << N() << A(std::nan("")) << base;
        // A raw # would begin the URL's fragment and cut off the rest of the query. The space
        // becomes %20, not a plus sign.
        QTest::newRow("a # and a space") << QString() << u"0123456789"_qs << N(u"QR #A12"_qs) << A()
                                         << base + u"?addInfo=QR%20%23A12"_qs;
        QTest::newRow("Vietnamese letters as UTF-8")
            << u"Phở Hà Nội"_qs << u"0123456789"_qs << N(u"Bàn 5"_qs) << A()
            << base + u"?addInfo=B%C3%A0n%205&accountName=Ph%E1%BB%9F%20H%C3%A0%20N%E1%BB%99i"_qs;
        // Qt's percent encoding leaves - . _ ~ alone by default, so ! * ' ( ) stay readable only
        // if they are excluded explicitly.
        QTest::newRow("marks that stay") << u"A-B_C.D!E~F*G'H(I)"_qs << u"0123456789"_qs << N() << A()
                                         << base + u"?accountName=A-B_C.D!E~F*G'H(I)"_qs;
        // The account is part of the path and is not escaped, unlike the note and the name in the
        // query, so this blank stays a blank.
        QTest::newRow("the account goes in unchanged") << QString() << u"01 23"_qs << N() << A()
                                                       << u"https://img.vietqr.io/image/970422-01 23-qr_only.png"_qs;
    }
    void generateUrl() {
        QFETCH(QString, name);
        QFETCH(QString, account);
        QFETCH(std::optional<QString>, note);
        QFETCH(std::optional<double>, amount);
        QFETCH(QString, expected);
        QCOMPARE(VietQrService::generateUrl(name, account, note, amount, u"970422"_qs), expected);
    }

    void findByBin_data() {
        QTest::addColumn<std::optional<QString>>("bin");
        QTest::addColumn<QString>("name");
        using B = std::optional<QString>;
        QTest::newRow("Vietcombank") << B(u"970436"_qs) << u"Vietcombank"_qs;
        QTest::newRow("MoMo") << B(u"546034"_qs) << u"MoMo"_qs;
        // Finding the final entry shows that the search reaches the end of the list.
        QTest::newRow("the last row") << B(u"970472"_qs) << u"VietQR Pay"_qs;
        QTest::newRow("outside the list") << B(u"970999"_qs) << QString();
        // The number is compared as it is, without trimming, so the caller has to pass it clean.
        QTest::newRow("blanks around") << B(u" 970436 "_qs) << QString();
        QTest::newRow("empty") << B(u""_qs) << QString();
        QTest::newRow("none") << B() << QString();
    }
    void findByBin() {
        QFETCH(std::optional<QString>, bin);
        QFETCH(QString, name);
        const std::optional<VietQrBank> bank = VietQrService::findByBin(bin);
        // No bank is folded into an empty name here, which lets found and not found share one
        // column.
        QCOMPARE(bank ? bank->name : QString(), name);
    }

    void theBankListInItsOrder() {
        const QList<VietQrBank> &banks = VietQrService::banks();
        QCOMPARE(banks.size(), 23);
        QCOMPARE(banks.first().toString(), u"MB Bank (Ngân hàng Quân Đội)"_qs);
        QCOMPARE(banks.first().bin, u"970422"_qs);
        QCOMPARE(banks.at(11).toString(), u"Timo (Timo by Ban Viet Bank)"_qs);
        // 23 different numbers among 23 banks means no duplicates, so a lookup by number can match
        // one bank at most.
        QSet<QString> bins;
        for (const VietQrBank &b : banks) {
            QCOMPARE(b.bin.size(), 6);
            bins.insert(b.bin);
        }
        QCOMPARE(bins.size(), 23);
    }

    void theServiceAddressIsAnInstallationSetting() {
        InstallationSettings::Values v;
        // The trailing slash is deliberate: the expected link has a single slash before "image",
        // so the join must not double it.
        v.vietQrImageBaseUrl = u"https://qr.example.vn/"_qs;
        InstallationSettings::setInstanceForTests(InstallationSettings(v));
        QCOMPARE(VietQrService::generateUrl(QString(), u"1"_qs, std::nullopt, std::nullopt, u"970436"_qs),
                 u"https://qr.example.vn/image/970436-1-qr_only.png"_qs);
        // The replacement is process-wide and would otherwise stay in force for links built after
        // this test.
        InstallationSettings::setInstanceForTests(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestVietQrService)
#include "test_vietqr_service.moc"
