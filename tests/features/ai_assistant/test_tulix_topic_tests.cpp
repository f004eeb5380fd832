/*
 * Checks two readings of a chat message: whether it asks about a chain of shops, and which module
 * topics it names. A row gives the message with its expected result, and its plainSame flag
 * decides whether the folded spelling must give the same one. Module lists are compared as
 * comma-joined key strings, so their order counts too. The last test covers messages that mix both
 * spellings.
 */
#include <QtTest>

#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_topic_tests.h"

using namespace Qt::StringLiterals;

namespace {

// _foldKeep leaves punctuation in place, so the second pass differs from the first only in marks
// and case.
QString plainOf(const QString &s) { return tulix::_foldKeep(s); }

QString names(const QList<TulixModule> &modules) {
    // Indexed by the enum's number, so these keys must stay in the order of TulixModule. An empty
    // list joins to an empty string, which stands for no topic.
    static const QStringList keys = {u"finance"_s, u"kho"_s, u"nhan_su"_s, u"khach"_s, u"khuyen_mai"_s};
    QStringList out;
    for (TulixModule m : modules) out << keys[int(m)];
    return out.join(u',');
}

}  // namespace

class TestTulixTopicTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chainQuestions_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("chain");
        QTest::addColumn<bool>("plainSame");
        QTest::newRow("compare branches") << u"so sánh doanh thu các chi nhánh tháng này"_s << true << true;
        QTest::newRow("create a branch") << u"cách tạo chi nhánh"_s << false << true;
        // Creating a branch outweighs asking a figure, so «bao nhiêu» does not make this a chain
        // question.
        QTest::newRow("create and count") << u"tạo chi nhánh mới tốn bao nhiêu"_s << false << true;
        QTest::newRow("this branch") << u"chi nhánh này bán được bao nhiêu"_s << false << true;
        QTest::newRow("my other shop") << u"doanh thu quán khác của tôi"_s << true << true;
        QTest::newRow("with a competitor") << u"so sánh chuỗi của tôi với đối thủ"_s << false << true;
        QTest::newRow("my two shops") << u"so sánh 2 quán của mình"_s << true << true;
        QTest::newRow("two shops") << u"so sánh hai quán"_s << true << true;
        QTest::newRow("the chain word") << u"chuỗi bán được bao nhiêu"_s << true << false;
        QTest::newRow("where to see") << u"xem doanh thu các chi nhánh ở đâu"_s << false << true;
        QTest::newRow("the shop opposite") << u"doanh thu quán đối diện"_s << false << true;
        QTest::newRow("supply chain") << u"chuỗi cung ứng tháng này bao nhiêu"_s << false << true;
        QTest::newRow("our own shop") << u"doanh thu tháng này bao nhiêu"_s << false << true;
        QTest::newRow("empty") << QString() << false << true;
    }
    void chainQuestions() {
        QFETCH(QString, message);
        QFETCH(bool, chain);
        QFETCH(bool, plainSame);
        QCOMPARE(tulixAsksChain(message), chain);
        if (plainSame) QCOMPARE(tulixAsksChain(plainOf(message)), chain);
    }

    void moduleTopics_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<bool>("plainSame");
        QTest::newRow("stock today") << u"tồn kho hôm nay còn bao nhiêu"_s << u"kho"_s << true;
        // One message can name several topics; finance must come before nhan_su.
        QTest::newRow("costs and staff") << u"tháng này chi phí bao nhiêu và ai làm nhiều nhất"_s
                                         << u"finance,nhan_su"_s << true;
        QTest::newRow("where stock is") << u"cách xem tồn kho ở đâu"_s << u""_s << true;
        // A chain question yields no module, even though it names stock and a period.
        QTest::newRow("stock of the chain") << u"tồn kho các chi nhánh tháng này"_s << u""_s << true;
        QTest::newRow("where to cut") << u"giảm chi phí ở chỗ nào tháng này"_s << u""_s << true;
        QTest::newRow("vouchers used") << u"voucher tháng này dùng bao nhiêu"_s << u"kho,khuyen_mai"_s << true;
        QTest::newRow("regular guests") << u"khách quen tháng này có bao nhiêu"_s << u"khach"_s << true;
        QTest::newRow("profit") << u"tháng này có lãi không"_s << u"finance"_s << true;
        QTest::newRow("hours") << u"tháng này tôi làm bao nhiêu giờ"_s << u"nhan_su"_s << true;
        // No stock word appears here: what stands before «còn bao nhiêu» is taken as an item left
        // in stock.
        QTest::newRow("milk left") << u"sữa còn bao nhiêu"_s << u"kho"_s << true;
        QTest::newRow("points left") << u"điểm của khách còn bao nhiêu"_s << u""_s << true;
        // Two words stand between «ví» and «còn», and the message goes to khach. With «của» added
        // there are three, the wallet is no longer noticed, and the question falls to kho.
        QTest::newRow("wallet two words back") << u"ví khách đó còn bao nhiêu"_s << u"khach"_s << true;
        QTest::newRow("wallet three words back") << u"ví của khách đó còn bao nhiêu"_s << u"kho"_s << true;
        QTest::newRow("left, then more words") << u"sữa còn bao nhiêu hộp"_s << u"kho"_s << true;
        QTest::newRow("the chain word either way") << u"tồn kho cả chuoi tháng này"_s << u""_s << true;
        QTest::newRow("tax") << u"thuế tháng này bao nhiêu"_s << u""_s << true;
        QTest::newRow("no figure asked") << u"tồn kho"_s << u""_s << false;
        // Unmarked, «ton» is also «tốn» (spent), which asks a figure.
        QTest::newRow("no figure asked, unmarked") << u"ton kho"_s << u"kho"_s << true;
        // Asking how long milk keeps is general knowledge, so the «còn bao nhiêu» at the end must
        // not bring in kho.
        QTest::newRow("general knowledge") << u"bảo quản sữa tươi tủ mát được mấy ngày, còn bao nhiêu"_s << u""_s
                                           << false;
        QTest::newRow("empty") << QString() << u""_s << true;
    }
    void moduleTopics() {
        QFETCH(QString, message);
        QFETCH(QString, modules);
        QFETCH(bool, plainSame);
        QCOMPARE(names(tulixModuleTopics(message)), modules);
        if (plainSame) QCOMPARE(names(tulixModuleTopics(plainOf(message))), modules);
    }

    // A message mixing marked and unmarked words is read by the marked patterns.
    void aMixedMessageIsReadByTheMarkedPatterns() {
        // The marks in «hôm» and «nhiêu» are enough to choose the marked patterns, and these do
        // not take «ton kho» for «tồn kho».
        QCOMPARE(names(tulixModuleTopics(u"ton kho hôm nay con bao nhiêu"_s)), u""_s);
        QVERIFY(!tulixAsksChain(u"so sanh doanh thu các chi nhanh"_s));
    }
};

QTEST_GUILESS_MAIN(TestTulixTopicTests)
#include "test_tulix_topic_tests.moc"
