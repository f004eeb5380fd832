// The voucher screen's rules without a back end: the add form's reading, who may use the
// screen, which cards are live or expired and how their amounts read.
#include <QtTest>

#include "modules/pos/screens/discount_management_screen.h"

namespace {

// A fixed moment in UTC, so end dates and expiry do not depend on the machine's clock or time
// zone.
const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);

// Role and owner flag are set apart from each other, so a "cashier" who carries the owner flag can
// be built too.
SessionData sessionOf(const QString &role, bool owner) {
    SessionData s;
    s.userId = "u1";
    s.storeId = "s1";
    s.role = role;
    s.isOwner = owner;
    return s;
}

}  // namespace

// Calls the screen's free functions directly, with no session, network or widget. Qt Test runs a
// slot once for each row of the slot with the same name and "_data"; a row's values must follow
// the order of its columns.
class TestVoucherForm : public QObject {
    Q_OBJECT
private slots:
    // Each row holds the texts as typed, then the expected error or the saved values. Rows with an
    // error leave the saved columns empty, since readsTheForm returns before it compares them.
    void readsTheForm_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("error");       // empty: saved
        QTest::addColumn<QString>("savedCode");
        QTest::addColumn<QString>("savedValue");  // Decimal text
        QTest::addColumn<QString>("savedMinimum");
        QTest::addColumn<QString>("savedMaximum");  // "none" for no cap
        const QString missing = "Vui lòng nhập đầy đủ thông tin";
        // For a fixed amount the dot groups thousands, so "50.000" is 50000 and not 50. The code
        // is saved in capitals.
        QTest::newRow("fixed 50.000 is fifty thousand")
            << "fixed" << "tet50" << "50.000" << "0" << "" << "" << "TET50" << "50000" << "0" << "none";
        QTest::newRow("fixed grouped millions, minimum grouped")
            << "fixed" << "VIP" << "1.500.000" << "2.000.000" << "" << "" << "VIP" << "1500000" << "2000000" << "none";
        // A cap has no meaning for a fixed amount, so the typed 30.000 is saved as no cap instead
        // of 30000.
        QTest::newRow("fixed drops a typed maximum")
            << "fixed" << "A" << "20000" << "0" << "30.000" << "" << "A" << "20000" << "0" << "none";
        // The dot is read by field: in a percent value it is the decimal point, 12.5, while
        // minimum and maximum stay money and "100.000" is 100000. The code loses its outer blanks
        // and keeps the inner one.
        QTest::newRow("percent 12.5 keeps its decimal")
            << "percent" << "  giam 12 " << "12.5" << "100.000" << "50.000" << "" << "GIAM 12" << "12.5" << "100000"
            << "50000";
        // Rounded to two decimals, not cut: 7.256 becomes 7.26, where cutting would give 7.25.
        QTest::newRow("percent keeps two decimals") << "percent" << "P" << "7.256" << "0" << "" << "" << "P" << "7.26"
                                                    << "0" << "none";
        // A maximum of blanks counts as empty and gives no cap, whereas an empty minimum becomes
        // 0.
        QTest::newRow("percent empty maximum is none")
            << "percent" << "P" << "10" << "" << "  " << "" << "P" << "10" << "0" << "none";
        // The form sets no upper limit, so 150 comes through unchanged.
        QTest::newRow("percent above 100 is left to the back end")
            << "percent" << "P" << "150" << "0" << "" << "" << "P" << "150" << "0" << "none";
        QTest::newRow("negative minimum is left to the back end")
            << "fixed" << "N" << "5000" << "-5" << "" << "" << "N" << "5000" << "-5" << "none";
        // An unreadable minimum falls back to 0 without an error, unlike an unreadable value,
        // which refuses the form.
        QTest::newRow("unreadable minimum counts as 0")
            << "fixed" << "N" << "5000" << "abc" << "" << "" << "N" << "5000" << "0" << "none";
        // Capitals must work on Vietnamese letters too, "ế" to "Ế", and must not strip their
        // marks.
        QTest::newRow("diacritics and inner spaces stay") << "fixed" << "khuyến mãi" << "1000" << "0" << "" << ""
                                                          << "KHUYẾN MÃI" << "1000" << "0" << "none";
        // The code is trimmed before the check, so blanks alone count as empty.
        QTest::newRow("empty code") << "fixed" << "   " << "50000" << "0" << "" << missing << "" << "" << "" << "";
        QTest::newRow("value 0") << "percent" << "A" << "0" << "0" << "" << missing << "" << "" << "" << "";
        QTest::newRow("empty value") << "fixed" << "A" << "" << "0" << "" << missing << "" << "" << "" << "";
        QTest::newRow("unreadable value") << "fixed" << "A" << "năm chục" << "0" << "" << missing << "" << "" << ""
                                          << "";
        // The value must be above 0, so -100 gets the same message as an empty one, although a
        // minimum of -5 is let through.
        QTest::newRow("negative value") << "fixed" << "A" << "-100" << "0" << "" << missing << "" << "" << "" << "";
    }
    void readsTheForm() {
        QFETCH(QString, type);
        QFETCH(QString, code);
        QFETCH(QString, value);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QFETCH(QString, error);
        QFETCH(QString, savedCode);
        QFETCH(QString, savedValue);
        QFETCH(QString, savedMinimum);
        QFETCH(QString, savedMaximum);
        CouponFormInput in;
        in.type = type;
        in.code = code;
        in.value = value;
        in.minimum = minimum;
        in.maximum = maximum;
        in.description = "  Mừng năm mới  ";
        // Neither a start nor an end date is set in the input, which the last checks below rely
        // on.
        const CouponFormReading r = readCouponForm(in, "store-1", "id-1", kNow);
        QCOMPARE(r.error, error);
        if (!error.isEmpty()) {
            // A refused form must give no coupon next to its message. The return keeps the rest
            // from dereferencing it.
            QVERIFY(!r.coupon);
            return;
        }
        QVERIFY(r.coupon);
        const CouponModel &c = *r.coupon;
        QCOMPARE(c.code, savedCode);
        QCOMPARE(c.discountType, type);
        // Compared as text, so the exact form counts too: 12.5 must not come back as "12.50".
        QCOMPARE(c.value.toString(), savedValue);
        QCOMPARE(c.minOrderAmount.toString(), savedMinimum);
        // Writes a missing cap as "none", which keeps it apart from a cap of 0.
        QCOMPARE(c.maxDiscountAmount ? c.maxDiscountAmount->toString() : QString("none"), savedMaximum);
        // The input had two blanks on either side; they must be gone.
        QCOMPARE(c.description.value_or(""), QString("Mừng năm mới"));
        QCOMPARE(c.id, QString("id-1"));
        QCOMPARE(c.storeId, QString("store-1"));
        QVERIFY(c.isActive);
        QVERIFY(!c.startDate);
        QVERIFY(!c.endDate);  // none chosen: it never expires
    }

    // A description of blanks is saved as none, not as an empty text. The chosen end date must
    // come through unchanged, to the same moment.
    void anEmptyDescriptionIsNone() {
        CouponFormInput in;
        in.code = "A";
        in.value = "10";
        in.description = "   ";
        in.endDate = kNow.addDays(3);
        const CouponFormReading r = readCouponForm(in, "s", "i", kNow);
        QVERIFY(r.coupon);
        QVERIFY(!r.coupon->description);
        QCOMPARE(r.coupon->endDate, std::optional<QDateTime>(kNow.addDays(3)));
    }

    void whoMayUseTheScreen_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("allowed");
        // The owner flag wins over the role: this cashier is let in, while the one without the
        // flag further down is not.
        QTest::newRow("owner flag, any role") << "cashier" << true << true;
        QTest::newRow("owner") << "owner" << false << true;
        QTest::newRow("manager") << "manager" << false << true;
        // The Vietnamese role name is matched in whatever case it is written. The English names
        // are matched exactly, so "Owner" and "Manager" are refused below.
        QTest::newRow("Quản lý") << "Quản lý" << false << true;
        QTest::newRow("QUẢN LÝ") << "QUẢN LÝ" << false << true;
        QTest::newRow("quản lý") << "quản lý" << false << true;
        QTest::newRow("Owner capitalised") << "Owner" << false << false;
        QTest::newRow("Manager capitalised") << "Manager" << false << false;
        QTest::newRow("cashier") << "cashier" << false << false;
        QTest::newRow("Thu ngân") << "Thu ngân" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void whoMayUseTheScreen() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(bool, allowed);
        QCOMPARE(canManageVouchers(sessionOf(role, owner)), allowed);
    }
    void noSessionMayNot() { QVERIFY(!canManageVouchers(std::nullopt)); }

    void liveAndExpired_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("endInMinutes");  // 0: no end date
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("expired");
        QTest::newRow("on, no end") << true << 0 << true << false;
        QTest::newRow("on, ends later") << true << 30 << true << false;
        QTest::newRow("on, ended") << true << -1 << false << true;
        // Live and expired are not opposites: a voucher switched off without an end date is
        // neither.
        QTest::newRow("off, no end") << false << 0 << false << false;
        // Expiry looks at the end date alone, so a voucher that is off still counts as expired.
        QTest::newRow("off, ended") << false << -60 << false << true;
    }
    void liveAndExpired() {
        QFETCH(bool, active);
        QFETCH(int, endInMinutes);
        QFETCH(bool, live);
        QFETCH(bool, expired);
        CouponModel c;
        c.isActive = active;
        // 30 gives an end at 10:30 and -1 one at 09:59. As 0 stands for no end date, the table
        // cannot express an end exactly at kNow, which has a test of its own.
        if (endInMinutes) c.endDate = kNow.addSecs(endInMinutes * 60);
        QCOMPARE(couponIsLive(c, kNow), live);
        QCOMPARE(couponIsExpired(c, kNow), expired);
    }
    // The end itself still belongs to the voucher's time. isActive is left at its default, so this
    // also needs a new coupon to start switched on.
    void anEndExactlyNowIsStillLive() {
        CouponModel c;
        c.endDate = kNow;
        QVERIFY(couponIsLive(c, kNow));
    }

    void cardValues_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("maximum");  // empty: none
        QTest::addColumn<QString>("shown");
        // The card cuts where the form rounds: 12.5 is shown as 12%, not 13%.
        QTest::newRow("percent cut to whole") << "percent" << "12.5" << "" << "Giảm 12%";
        QTest::newRow("percent with cap") << "percent" << "10" << "50000" << "Giảm 10% (Tối đa 50.000 đ)";
        // A cap of 0 is treated like no cap, otherwise the card would promise a discount of at
        // most 0 đ.
        QTest::newRow("percent cap 0 not shown") << "percent" << "10" << "0" << "Giảm 10%";
        QTest::newRow("fixed") << "fixed" << "1500000" << "" << "Giảm 1.500.000 đ";
        // The card shows whatever cap the coupon carries, even for a fixed amount, although the
        // form above would not save one.
        QTest::newRow("fixed with a cap shows it") << "fixed" << "20000" << "15000" << "Giảm 20.000 đ (Tối đa 15.000 đ)";
    }
    void cardValues() {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, maximum);
        QFETCH(QString, shown);
        CouponModel c;
        c.discountType = type;
        // Dereferenced unchecked, so each row's value must be a text that Decimal can read. An
        // empty maximum is kept away from parse by the next line.
        c.value = *Decimal::parse(value);
        if (!maximum.isEmpty()) c.maxDiscountAmount = *Decimal::parse(maximum);
        QCOMPARE(couponValueText(c), shown);
        QCOMPARE(voucherVnd(Decimal(0)), QString("0 đ"));
    }
};

QTEST_MAIN(TestVoucherForm)
#include "test_voucher_form.moc"
