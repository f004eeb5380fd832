/*
 * Checks two parts of bill printing: the paper tables with their printable widths and roll page
 * geometry, and the loading of the three Noto Sans faces. The font tests hand BillFonts a source
 * that counts its calls and can be told to fail or hang, then read the counts to see the path
 * taken: bundled asset first, fetched face second, a cached face with no read. BillFonts keeps
 * faces between calls, so it is reset before and after each test.
 */
#include <QtTest>

#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "platform/pdf_font_files.h"
#include "tests/support/http/task_outcome.h"

namespace {

// A font source that counts its reads and fails on cue.
struct CountingSource {
    // Asset paths that throw when read. The lambdas look at these members at call time, so a test
    // can clear the set between two calls and see the next one succeed.
    QSet<QString> missingAssets;
    QSet<QString> missingFaces;
    bool fetchHangs = false;
    int assetReads = 0;
    int fetches = 0;

    PdfFontSource source() {
        // Both lambdas capture this, so the CountingSource has to stay alive and at the same
        // address for as long as BillFonts may call the source.
        PdfFontSource s;
        s.readAsset = [this](const QString &path) {
            ++assetReads;
            if (missingAssets.contains(path)) throw AppException(u"không có tệp"_qs);
            return PdfFontFiles::readAsset(path);
        };
        // Hands over to a member coroutine instead of being one itself: the coroutine frame then
        // holds this directly and does not depend on the lambda object staying alive.
        s.fetchFace = [this](QString fileName) -> QCoro::Task<QByteArray> { return fetch(std::move(fileName)); };
        return s;
    }

private:
    QCoro::Task<QByteArray> fetch(QString fileName) {
        ++fetches;
        // One hour lies far beyond the eight seconds the hanging test expects, so the limit ends
        // the wait and not this sleep.
        if (fetchHangs) co_await sleepFor(std::chrono::hours(1));
        if (missingFaces.contains(fileName)) throw AppException(u"mất mạng"_qs);
        co_return PdfFontFiles::readSystemFace(fileName);
    }
};

}  // namespace

class TestPdfFontsAndPaper : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

private slots:
    void initTestCase() { AppLogger::setDocumentsDir(m_logs.path()); }
    void init() { BillFonts::resetForTests(); }
    void cleanup() { BillFonts::resetForTests(); }

    // The width is what gets printed on, not the nominal roll size: 80 mm gives 70, 58 gives 48
    // and 50 gives 46, while a4 and a5 use the full sheet. Capitals are accepted, and an empty or
    // unknown key falls back to 80mm.
    void paperSpecOf_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("found");
        QTest::addColumn<double>("width");
        QTest::newRow("A4 in capitals") << u"A4"_qs << u"a4"_qs << 210.0;
        QTest::newRow("80MM in capitals") << u"80MM"_qs << u"80mm"_qs << 70.0;
        QTest::newRow("58mm prints 48") << u"58mm"_qs << u"58mm"_qs << 48.0;
        QTest::newRow("50mm prints 46") << u"50mm"_qs << u"50mm"_qs << 46.0;
        QTest::newRow("a5") << u"a5"_qs << u"a5"_qs << 148.0;
        QTest::newRow("empty key") << QString() << u"80mm"_qs << 70.0;
        QTest::newRow("a 57 mm roll") << u"57mm"_qs << u"80mm"_qs << 70.0;
        QTest::newRow("a letter sheet") << u"letter"_qs << u"80mm"_qs << 70.0;
    }
    void paperSpecOf() {
        QFETCH(QString, key);
        QFETCH(QString, found);
        QFETCH(double, width);
        // The :: is needed because the test slot of the same name hides the free function inside
        // this class.
        QCOMPARE(::paperSpecOf(key).key, found);
        QCOMPARE(paperWidthMm(key), width);
    }

    void catalogue() {
        QStringList keys;
        // The order is compared too, so moving an entry in the table fails the test.
        for (const PaperSpec &s : paperSpecs()) keys << s.key;
        QCOMPARE(keys, (QStringList{u"50mm"_qs, u"58mm"_qs, u"80mm"_qs, u"a5"_qs, u"a4"_qs}));
        QStringList thermal;
        for (const PaperSpec &s : kKitchenPaperSpecs()) thermal << s.label;
        QCOMPARE(thermal, (QStringList{u"50mm"_qs, u"58mm"_qs, u"80mm"_qs}));
        QCOMPARE(::paperSpecOf(u"a4"_qs).label, u"A4"_qs);
        QCOMPARE(::paperSpecOf(u"58mm"_qs).billPreviewScale, 0.6);
        QCOMPARE(::paperSpecOf(u"50mm"_qs).ticketPreviewScale, 0.64);
        QVERIFY(::paperSpecOf(u"80mm"_qs).description.startsWith(u"80mm — Khổ phổ biến nhất | "_qs));
    }

    void rollPage() {
        // 70 mm is 70 / 25.4 * 72 = 198.4252 pt. The side margins are 2 mm (5.6693 pt) each and
        // the top one is 5 mm, so 198.4252 - 11.3386 = 187.0866 pt are left to print on.
        const RollPageFormat page = rollPageFormat(70);
        QCOMPARE(qRound(page.widthPt * 100), 19843);
        QCOMPARE(qRound(page.marginsPt.top() * 1000), qRound(mmToPt(5) * 1000));
        QCOMPARE(qRound(page.marginsPt.left() * 1000), 5669);
        QCOMPARE(qRound(page.printableWidthPt() * 100), qRound((198.4252 - 2 * 5.6693) * 100));
    }

    void facesComeFromTheBundledAssetsOnce() {
        CountingSource counting;
        BillFonts::setSource(counting.source());
        const auto regular = startTask(BillFonts::regular());
        const auto bold = startTask(BillFonts::bold());
        const auto semi = startTask(BillFonts::semiBold());
        QVERIFY(regular->done && bold->done && semi->done);
        QVERIFY(!regular->error && !bold->error);
        QCOMPARE((*regular->value)->family(), u"Noto Sans"_qs);
        QCOMPARE((*regular->value)->weight(), int(QFont::Normal));
        QCOMPARE((*bold->value)->weight(), int(QFont::Bold));
        QVERIFY(semi->value->has_value());
        QCOMPARE((**semi->value)->weight(), int(QFont::DemiBold));
        QCOMPARE(counting.assetReads, 3);
        QCOMPARE(counting.fetches, 0);
        // Cached: the same object, nothing read again.
        const auto again = startTask(BillFonts::regular());
        QCOMPARE(again->value->get(), regular->value->get());
        QCOMPARE(counting.assetReads, 3);
    }

    void aMissingAssetIsReadFromTheSystemFolderAfterAWarning() {
        CountingSource counting;
        counting.missingAssets = {BillFonts::kBoldAsset};
        BillFonts::setSource(counting.source());
        // An expected message that does not appear fails the test, so this line also proves that
        // the warning is logged, word for word.
        QTest::ignoreMessage(QtWarningMsg, "[WARN] [printer] Không nạp được font đi kèm assets/fonts/NotoSans-Bold.ttf "
                                           "(không có tệp) -> thử tải từ Google Fonts");
        const auto bold = startTask(BillFonts::bold());
        QVERIFY(bold->done && !bold->error);
        QCOMPARE((*bold->value)->weight(), int(QFont::Bold));
        QCOMPARE(counting.fetches, 1);
    }

    void aMissingBoldFailsAndTheNextCallTriesAgain() {
        CountingSource counting;
        counting.missingAssets = {BillFonts::kBoldAsset};
        counting.missingFaces = {u"NotoSans-Bold.ttf"_qs};
        BillFonts::setSource(counting.source());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"NotoSans-Bold.ttf"_qs));
        const auto first = startTask(BillFonts::bold());
        QVERIFY(first->done);
        QVERIFY(first->failedWith<AppException>());
        QCOMPARE(first->errorText(), u"Exception: mất mạng"_qs);
        // The failed attempt must not be cached: with the asset readable again, the second call
        // reads it anew, which makes two asset reads in total.
        counting.missingAssets.clear();
        const auto second = startTask(BillFonts::bold());
        QVERIFY(second->done && !second->error);
        QCOMPARE(counting.assetReads, 2);
    }

    void aHangingFetchGivesUpAfterEightSeconds() {
        ScopedTestClock clock;
        CountingSource counting;
        counting.missingAssets = {BillFonts::kRegularAsset, BillFonts::kSemiBoldAsset};
        counting.fetchHangs = true;
        BillFonts::setSource(counting.source());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"NotoSans-Regular.ttf"_qs));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"NotoSans-SemiBold.ttf"_qs));
        const auto regular = startTask(BillFonts::regular());
        const auto semi = startTask(BillFonts::semiBold());
        // 7999 ms leave both requests open and one more millisecond ends them, which pins the
        // limit at exactly 8000 ms.
        clock->advance(std::chrono::milliseconds(7999));
        QVERIFY(!regular->done && !semi->done);
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(regular->done && regular->error);
        // Semi-bold never fails: it is absent, and the bold face serves instead.
        QVERIFY(semi->done && !semi->error);
        QVERIFY(!semi->value->has_value());
    }

    void bytesThatAreNoFont() {
        QVERIFY_THROWS_EXCEPTION(AppException, PdfFont(QByteArray("not a font")));
        QVERIFY_THROWS_EXCEPTION(AppException, PdfFontFiles::readSystemFace(u"../noto/NotoSans-Regular.ttf"_qs));
    }
};

QTEST_MAIN(TestPdfFontsAndPaper)
#include "test_pdf_fonts_and_paper.moc"
