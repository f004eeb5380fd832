/*
 * Pins down the text of the fund ledger export, from a single cell up to the whole file. Small
 * tables cover quoting and money rounding; buildFundLedgerCsv is then run on records that are out
 * of order and include funds or types it has to leave out. The cash test compares the entire
 * output as bytes, so a changed title, column or line ending shows there, while the all-funds and
 * bank tests look at chosen lines. The running balance starts from the opening amount passed in,
 * whereas ledgerBalance works from the records alone.
 */
#include <QtTest>

#include "core/models/fund_ledger_csv.h"

namespace {

// The amount is text so that a value such as 49999.5 reaches Decimal without passing through a
// double. It has to parse, because the result is dereferenced at once.
FinanceRecordModel record(const QString &id, const QString &type, const QString &amount, const QDateTime &at,
                          const QString &fund = "cash", const std::optional<QString> &description = std::nullopt) {
    FinanceRecordModel r;
    r.id = id;
    r.type = type;
    r.amount = *Decimal::parse(amount);
    r.recordedAt = at.toUTC();
    r.fundType = fund;
    r.description = description;
    return r;
}

QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }

}  // namespace

// The accountant's file: cells that a spreadsheet must not read as formulas, the example ledger
// byte for byte, the all-funds form, balances and the file name.
class TestFundLedgerCsv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cell_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "Thu khác" << "Thu khác";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "Mua đá, rau" << "\"Mua đá, rau\"";
        // A quote inside the cell is doubled and the whole cell is then wrapped in quotes, as CSV
        // readers expect.
        QTest::newRow("quote") << "Bàn \"VIP\"" << "\"Bàn \"\"VIP\"\"\"";
        // Each break character becomes one space, so \r\n leaves two spaces and \n leaves one.
        // With no break left, the record stays on one line and the cell needs no quotes.
        QTest::newRow("line breaks") << "dòng 1\r\ndòng 2\nba" << "dòng 1  dòng 2 ba";
        QTest::newRow("equals") << "=SUM(A1)" << "'=SUM(A1)";
        QTest::newRow("plus") << "+84" << "'+84";
        // The apostrophe guards text cells only: a negative balance, such as the -50100 in the
        // all-funds test, is written without one.
        QTest::newRow("minus") << "-5" << "'-5";
        QTest::newRow("at") << "@me" << "'@me";
        QTest::newRow("tab") << "\tx" << "'\tx";
        // The apostrophe goes inside the quotes, because a reader strips the quotes first and the
        // cell would otherwise still begin with an equals sign.
        QTest::newRow("formula with a comma") << "=A1,B1" << "\"'=A1,B1\"";
        // Only the first character decides; a minus further in is left alone.
        QTest::newRow("inner minus") << "a-b" << "a-b";
    }
    void cell() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(csvCell(in), out);
    }

    void money_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("out");
        QTest::newRow("whole") << "1500000" << "1500000";
        QTest::newRow("half up") << "49999.5" << "50000";
        // Halves move away from zero on both sides, so an amount and its negative round to the
        // same digits.
        QTest::newRow("negative half away from zero") << "-49999.5" << "-50000";
        QTest::newRow("below half") << "10.49" << "10";
        QTest::newRow("zero") << "0" << "0";
    }
    void money() {
        QFETCH(QString, amount);
        QFETCH(QString, out);
        QCOMPARE(ledgerMoney(*Decimal::parse(amount)), out);
    }

    void exampleByteForByte() {
        // The later expense comes first, to show that the rows are sorted by time. The wallet and
        // bank records must not appear in a cash ledger or change its balance.
        const QList<FinanceRecordModel> records{
            record("7d41e0aa-0000-4000-8000-000000000002", "expense", "350000", local(2025, 3, 5, 11, 2), "cash", "Mua đá, rau"),
            record("3f2a9c1b-0000-4000-8000-000000000001", "income", "200000", local(2025, 3, 5, 9, 15), "cash", "Thu khác"),
            record("wallet-1", "income", "99000", local(2025, 3, 5, 10, 0), "wallet", "Bán bằng ví"),
            record("bank-0001", "income", "77000", local(2025, 3, 5, 10, 0), "bank", "Chuyển khoản"),
        };
        const QString text = buildFundLedgerCsv(local(2025, 3, 5, 18, 40), "cash", "Hôm nay", records, Decimal(1500000));
        // Income puts its number in the receipt column as PT-, an expense in the payment column as
        // PC-, each with the first eight characters of the id in upper case. The balance runs
        // 1,500,000 + 200,000 = 1,700,000, then - 350,000 = 1,350,000.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "SỔ CHI TIẾT QUỸ TIỀN MẶT\n"
            "Kỳ báo cáo: Hôm nay\n"
            "Thời gian xuất: 05/03/2025 18:40\n"
            "\n"
            "Ngày chứng từ,Số phiếu thu,Số phiếu chi,Quỹ,Diễn giải,Số tiền thu,Số tiền chi,Số tiền còn lại\n"
            ",,,,Số tồn đầu kỳ,,,1500000\n"
            "05/03/2025 09:15,PT-3F2A9C1B,,Tiền mặt,Thu khác,200000,0,1700000\n"
            "05/03/2025 11:02,,PC-7D41E0AA,Tiền mặt,\"Mua đá, rau\",0,350000,1350000\n"
            ",,,,Cộng phát sinh trong kỳ,200000,350000,\n"
            ",,,,Số tồn cuối kỳ,,,1350000\n";
        QCOMPARE(text.toUtf8(), expected);
        QVERIFY(!text.contains('\r'));
    }

    void allFundsTitleLineFourAndEveryFund() {
        // Here cash and bank both count. The wallet record and the record of type transfer have to
        // vanish from the rows, the totals and the balance.
        const QList<FinanceRecordModel> records{
            record("b", "income", "50000", local(2026, 12, 16, 9, 0), "bank", std::nullopt),
            record("a", "expense", "49999.5", local(2026, 12, 16, 9, 0), "cash", "-giảm"),
            record("c", "transfer", "1000", local(2026, 12, 16, 9, 30), "cash", "lạ"),
            record("w", "income", "20000", local(2026, 12, 16, 9, 30), "wallet", "ví"),
        };
        const QStringList lines = buildFundLedgerCsv(local(2026, 12, 16, 20, 5), "all", "03/05 - 09/05", records, Decimal(-100))
                                      .split('\n');
        QCOMPARE(lines.value(0), QString(QChar(0xFEFF)) + "SỔ CHI TIẾT QUỸ TIỀN MẶT + TIỀN GỬI");
        QCOMPARE(lines.value(1), QString("Kỳ báo cáo: 03/05 - 09/05"));
        QCOMPARE(lines.value(3), QString("Gồm Tiền mặt và Tiền gửi. Không gồm bán bằng ví khách (đã ghi thu lúc nạp ví)."));
        QCOMPARE(lines.value(4), QString());
        QCOMPARE(lines.value(6), QString(",,,,Số tồn đầu kỳ,,,-100"));
        // Equal times in ascending id order; a short id whole; fractions rounded only when written.
        QCOMPARE(lines.value(7), QString("16/12/2026 09:00,,PC-a,Tiền mặt,'-giảm,0,50000,-50100"));
        // The exact balance goes from -100 to -50,099.5 after the expense and to -99.5 after this
        // income; they are written as -50100 and -100.
        QCOMPARE(lines.value(8), QString("16/12/2026 09:00,PT-b,,Tiền gửi,,50000,0,-100"));
        QCOMPARE(lines.value(9), QString(",,,,Cộng phát sinh trong kỳ,50000,50000,"));
        QCOMPARE(lines.value(10), QString(",,,,Số tồn cuối kỳ,,,-100"));
        QCOMPARE(lines.value(11), QString());
        // value() gives an empty string for an index past the end, so only the size proves that
        // the file ends with one line break after the closing balance.
        QCOMPARE(lines.size(), 12);
    }

    void bankHasNoLineFour() {
        const QStringList lines = buildFundLedgerCsv(local(2026, 12, 16, 20, 5), "bank", "Hôm nay", {}, Decimal()).split('\n');
        QCOMPARE(lines.value(0), QString(QChar(0xFEFF)) + "SỔ CHI TIẾT QUỸ TIỀN GỬI NGÂN HÀNG");
        // Without the note, the blank line moves up to index 3 and the column header to index 4,
        // one line earlier than in the all-funds form.
        QCOMPARE(lines.value(3), QString());
        QVERIFY(lines.value(4).startsWith("Ngày chứng từ"));
    }

    void balanceOfTheFunds_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("balance");
        QTest::newRow("cash") << "cash" << "65000.5";
        QTest::newRow("bank") << "bank" << "50000";
        QTest::newRow("all") << "all" << "115000.5";
    }
    void balanceOfTheFunds() {
        QFETCH(QString, choice);
        QFETCH(QString, balance);
        const QDateTime at = local(2026, 12, 1, 8, 0);
        // Cash is 100,000 - 34,999.5 = 65,000.5 and bank is 50,000, together 115,000.5. The wallet
        // income and the record of type other add nothing to any choice.
        const QList<FinanceRecordModel> records{record("1", "income", "100000", at, "cash"),
                                                record("2", "expense", "34999.5", at, "cash"),
                                                record("3", "income", "50000", at, "bank"),
                                                record("4", "income", "20000", at, "wallet"),
                                                record("5", "other", "7000", at, "cash")};
        QCOMPARE(ledgerBalance(records, choice), *Decimal::parse(balance));
    }

    void fileName_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("name");
        QTest::newRow("cash") << "cash" << "So_Chi_Tiet_Quy_cash_20261216_0705.csv";
        QTest::newRow("bank") << "bank" << "So_Chi_Tiet_Quy_bank_20261216_0705.csv";
        QTest::newRow("all") << "all" << "So_Chi_Tiet_Quy_tat_ca_20261216_0705.csv";
    }
    void fileName() {
        QFETCH(QString, choice);
        QFETCH(QString, name);
        // The moment is passed in UTC, yet the name must carry the local 07:05.
        QCOMPARE(fundLedgerFileName(choice, local(2026, 12, 16, 7, 5).toUTC()), name);
    }
};

QTEST_GUILESS_MAIN(TestFundLedgerCsv)
#include "test_fund_ledger_csv.moc"
