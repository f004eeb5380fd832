// The channel posters as a printer gets them: one PDF page of the right paper, the QR read back
// from the raster equal to the link at its printed size, the kind's texts, and the fallback to
// the default font when the faces do not come in time.
#include <QApplication>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "modules/qr_order/services/qr_pdf_service.h"
#include "modules/qr_order/screens/qr_poster_print_screen.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/widgets/save_screen.h"

namespace {

const QString kLink = QStringLiteral("https://goimon.melvora.example/pos/goi-mon/?code=AbCdEf0123456789_-xyzQ");
const QString kStore = QStringLiteral("Quán phở Đặc biệt cô Ba");
const QString kPickupNote =
    QStringLiteral("Sau khi gửi đơn, vui lòng giữ điện thoại để đọc mã lấy món (ví dụ Q01) tại quầy.");

// The square the QR's finder patterns span, in points: rows and columns of long black runs.
QRectF qrSquare(const QImage &page, double pixelsPerPt) {
    // A run counts from 30 pt up, which is 120 pixels at 4 pixels per point. The outer bar of a
    // finder pattern is 7 modules long, so in a 190 pt square it passes this limit as long as the
    // code is at most 44 modules wide.
    const int longRun = int(30 * pixelsPerPt);
    // The bounds start inside out, so the first long run sets all four; maxX still at -1
    // afterwards means that no run was found.
    int minX = page.width(), maxX = -1, minY = page.height(), maxY = -1;
    for (int y = 0; y < page.height(); ++y) {
        int run = 0;
        // The scan goes one step past the right edge. That extra step never counts as black, so it
        // closes a run that touches the edge, and the width test in front keeps pixel() within the
        // image.
        for (int x = 0; x <= page.width(); ++x) {
            const bool black = x < page.width() && qGray(page.pixel(x, y)) < 50;
            if (black) {
                ++run;
                continue;
            }
            if (run >= longRun) {
                // x is the first pixel after the run, so the run covers x - run to x - 1.
                minX = std::min(minX, x - run);
                maxX = std::max(maxX, x - 1);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
            run = 0;
        }
    }
    if (maxX < 0) return {};
    // Both ends are inclusive, hence the + 1: columns 458 to 1217 are 760 pixels, or 190 pt at 4
    // pixels per point.
    return QRectF(minX / pixelsPerPt, minY / pixelsPerPt, (maxX - minX + 1) / pixelsPerPt, (maxY - minY + 1) / pixelsPerPt);
}

// Rows holding a run of the note box's grey as long as that box's straight edge (neither the
// page frame nor the QR's box is that long).
int noteBoxRows(const QImage &page, double pixelsPerPt, double s) {
    // On A5 (s = 1) at 4 pixels per point the accepted runs are 1280 to 1400 pixels long; on A4 (s
    // about 1.419) they are 1816 to 1986.
    const int shortest = int(320 * s * pixelsPerPt), longest = int(350 * s * pixelsPerPt);
    int rows = 0;
    for (int y = 0; y < page.height(); ++y) {
        int run = 0;
        bool found = false;
        for (int x = 0; x <= page.width(); ++x) {
            const QRgb c = x < page.width() ? page.pixel(x, y) : qRgb(255, 255, 255);
            // Each channel may be 14 away from 0x9E (158), so 144 to 172 passes.
            if (std::abs(qRed(c) - 0x9E) <= 14 && std::abs(qGreen(c) - 0x9E) <= 14 && std::abs(qBlue(c) - 0x9E) <= 14) {
                ++run;
                continue;
            }
            // A run is judged only when it ends, since a longer line must be refused by its full
            // length. The flag keeps a row with several fitting runs from counting twice.
            found = found || (run >= shortest && run <= longest);
            run = 0;
        }
        if (found) ++rows;
    }
    return rows;
}

// Text read from a PDF may break where a line wraps; with each stretch of white space reduced to
// one blank, a wrapped sentence can still be found whole.
QString compact(QString text) { return text.simplified(); }

// A loader that counts what it is asked for and whose regular face either stalls or throws. The
// bold face answers normally, so a bold count of 0 shows that the service gave up after the
// regular one.
class SlowFonts : public PdfFontLoader {
public:
    // The counters are mutable because the loader's interface is const.
    mutable int regularAsked = 0;
    mutable int boldAsked = 0;
    bool failRegular = false;
    QCoro::Task<PdfFontPtr> loadRegular() const override { return regular(this); }
    QCoro::Task<PdfFontPtr> loadBold() const override {
        ++boldAsked;
        return BillFonts::bold();
    }

private:
    // The coroutine keeps a raw pointer to the loader, so the SlowFonts object must outlive the
    // task that uses it.
    static QCoro::Task<PdfFontPtr> regular(const SlowFonts *self) {
        // Counted before either outcome, so a failed or stalled request shows up too.
        ++self->regularAsked;
        if (self->failRegular) throw std::runtime_error("no face");
        // Never answers within the test: only the time limit ends the wait.
        OneShotEvent never;
        auto wait = never.wait();
        co_await wait;
        co_return PdfFontPtr{};
    }
};

}  // namespace

class TestQrPosters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { loadTestFonts(); }

    void poster_data() {
        // The rows below must stream their values in the order of these columns. The kind travels
        // as an int and poster() casts it back.
        QTest::addColumn<bool>("a4");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("table A5") << false << int(QrPosterKind::table) << "QUÉT MÃ QR ĐỂ GỌI MÓN";
        QTest::newRow("table A4") << true << int(QrPosterKind::table) << "QUÉT MÃ QR ĐỂ GỌI MÓN";
        QTest::newRow("counter A5") << false << int(QrPosterKind::counter) << "QUÉT MÃ QR GỌI MÓN TẠI QUẦY";
        QTest::newRow("counter A4") << true << int(QrPosterKind::counter) << "QUÉT MÃ QR GỌI MÓN TẠI QUẦY";
    }
    void poster() {
        QFETCH(bool, a4);
        QFETCH(int, kind);
        QFETCH(QString, title);
        const auto posterKind = QrPosterKind(kind);
        auto made = startTask(QrPdfService::generatePosterPdf(a4, posterKind, kLink, kStore));
        // The outcome's error and value are read only once the task is done.
        QVERIFY(waitDone(made, 20000));
        QVERIFY2(!made->error, qPrintable(made->errorText()));
        const RenderedPdf pdf(*made->value);
        QVERIFY(pdf.ok());
        QCOMPARE(pdf.pages(), 1);
        // A4 is 210 x 297 mm and A5 148 x 210 mm, at 72 points to 25.4 mm: 210 / 25.4 * 72 =
        // 595.2756.
        const QSizeF expected = a4 ? QSizeF(595.2756, 841.8898) : QSizeF(419.5276, 595.2756);
        QVERIFY2(std::abs(pdf.pageSize().width() - expected.width()) < 1 &&
                     std::abs(pdf.pageSize().height() - expected.height()) < 1,
                 qPrintable(QStringLiteral("page %1 x %2").arg(pdf.pageSize().width()).arg(pdf.pageSize().height())));

        const QString text = compact(pdf.text());
        QVERIFY2(text.contains(title), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("QUÁN PHỞ ĐẶC BIỆT CÔ BA")), qPrintable(text));
        // The name is printed in capitals, so the spelling passed in must not appear.
        QVERIFY(!text.contains(kStore));
        QVERIFY(text.contains(QStringLiteral("1. Quét mã QR bằng Camera hoặc Zalo")));
        const bool counter = posterKind == QrPosterKind::counter;
        // Comparing with the flag checks both directions: the text must be there for one kind and
        // absent for the other.
        QCOMPARE(text.contains(compact(kPickupNote)), counter);
        QCOMPARE(text.contains(QStringLiteral("2. Chọn số bàn của bạn và chọn món")), !counter);
        QCOMPARE(text.contains(QStringLiteral("3. Thanh toán tại quầy, chờ gọi mã lấy món")), counter);
        const double scale = expected.width() / 419.5276;
        const int boxRows = noteBoxRows(pdf.image(4), 4, scale);
        // The box's top and bottom edges give at least one row each, so a counter poster needs two
        // or more and a table poster none.
        QVERIFY2(counter ? boxRows >= 2 : boxRows == 0, qPrintable(QString::number(boxRows)));

        QCOMPARE(pdf.qrCodes(), QStringList{kLink});
        const double s = expected.width() / 419.5276;
        const QRectF square = qrSquare(pdf.image(4), 4);
        // The design is drawn for A5 and scales with the page width: 190 pt there, about 269.6 pt
        // on A4.
        QVERIFY2(std::abs(square.width() - 190 * s) <= 1 && std::abs(square.height() - 190 * s) <= 1,
                 qPrintable(QStringLiteral("QR %1 x %2, want %3").arg(square.width()).arg(square.height()).arg(190 * s)));
        QVERIFY(std::abs(square.center().x() - expected.width() / 2) < 1);
        QVERIFY(!pdf.save(QStringLiteral("qr_poster_%1_%2").arg(qrPosterKindName(posterKind), a4 ? "a4" : "a5")).isEmpty());
    }

    void blankLinkRefused_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  \t ";
    }
    void blankLinkRefused() {
        QFETCH(QString, link);
        SlowFonts fonts;
        // The loader lives on the stack, so the shared pointer gets a deleter that does nothing.
        auto loader = std::shared_ptr<const PdfFontLoader>(&fonts, [](const PdfFontLoader *) {});
        auto made = startTask(QrPdfService::generatePosterPdf(false, QrPosterKind::table, link, kStore, loader));
        QVERIFY(waitDone(made));
        QVERIFY(made->failedWith<std::invalid_argument>());
        QCOMPARE(made->errorText(), QStringLiteral("qrUrl rỗng: không được tạo poster QR"));
        // The link is checked before any font is requested.
        QCOMPARE(fonts.regularAsked, 0);
    }

    // A regular face that never comes: after 10 s of clock time the poster is made with the
    // default font, and the bold face is not asked for.
    void fontsLateGiveDefaultTheme() {
        // The test clock must be in place before the task starts, so that the font limit runs on
        // time the test moves by hand.
        ScopedTestClock clock;
        SlowFonts fonts;
        auto loader = std::shared_ptr<const PdfFontLoader>(&fonts, [](const PdfFontLoader *) {});
        auto made = startTask(QrPdfService::generatePosterPdf(false, QrPosterKind::counter, kLink, kStore, loader));
        // Lets queued work run before the clock moves, so the limit is counted from zero.
        QCoreApplication::processEvents();
        clock->advance(std::chrono::milliseconds(9999));
        // At 9999 ms the task must still be waiting; the next millisecond reaches the limit
        // exactly.
        QVERIFY(!made->done);
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(waitDone(made));
        QVERIFY2(!made->error, qPrintable(made->errorText()));
        QCOMPARE(fonts.regularAsked, 1);
        QCOMPARE(fonts.boldAsked, 0);
        const RenderedPdf pdf(*made->value);
        QCOMPARE(pdf.qrCodes(), QStringList{kLink});
    }

    // A face that throws ends the wait at once, so this case needs no test clock.
    void failedFaceGivesDefaultTheme() {
        SlowFonts fonts;
        fonts.failRegular = true;
        auto loader = std::shared_ptr<const PdfFontLoader>(&fonts, [](const PdfFontLoader *) {});
        auto made = startTask(QrPdfService::generatePosterPdf(true, QrPosterKind::table, kLink, kStore, loader));
        QVERIFY(waitDone(made));
        QVERIFY2(!made->error, qPrintable(made->errorText()));
        QCOMPARE(fonts.boldAsked, 0);
        QCOMPARE(RenderedPdf(*made->value).qrCodes(), QStringList{kLink});
    }

    // The screen opens on A5, redraws on A4 and back; a blank link shows the refusal instead.
    void screenSwitchesPaper() {
        installTheme();
        QrPosterPrintScreen screen(QrPosterKind::counter, kLink, kStore);
        screen.resize(480, 820);
        screen.show();
        // Both conditions are needed: a screen that is not building may also be one that has no
        // PDF yet.
        QVERIFY(QTest::qWaitFor([&] { return !screen.isBuilding() && !screen.pdf().isEmpty(); }, 20000));
        QCOMPARE(screen.jobName(), QStringLiteral("qr-counter.pdf"));
        QVERIFY(!screen.isA4());
        QVERIFY(std::abs(RenderedPdf(screen.pdf()).pageSize().width() - 419.5276) < 1);
        // The preview draws its page on a worker thread: the picture waits for the page's ink.
        auto *preview = screen.findChild<QWidget *>(QStringLiteral("posterPreview"));
        // Samples every second pixel in the middle third of the preview; one dark pixel is enough,
        // as an undrawn page has none there.
        QVERIFY(QTest::qWaitFor([&] {
            const QImage shot = preview->grab().toImage();
            for (int y = shot.height() / 3; y < shot.height() * 2 / 3; y += 2)
                for (int x = shot.width() / 3; x < shot.width() * 2 / 3; x += 2)
                    if (qGray(shot.pixel(x, y)) < 60) return true;
            return false;
        }, 10000));
        QVERIFY(!saveScreen(&screen, QStringLiteral("qr_poster_screen_a5")).isEmpty());
        QTest::mouseClick(screen.findChild<QWidget *>(QStringLiteral("chipA4")), Qt::LeftButton);
        // The choice changes with the click itself, while the PDF follows later; its page width
        // then tells the new one from the old.
        QVERIFY(screen.isA4());
        QVERIFY(QTest::qWaitFor([&] { return !screen.isBuilding() && !screen.pdf().isEmpty(); }, 20000));
        QVERIFY(std::abs(RenderedPdf(screen.pdf()).pageSize().width() - 595.2756) < 1);
        QTest::mouseClick(screen.findChild<QWidget *>(QStringLiteral("chipA5")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !screen.isBuilding() && !screen.pdf().isEmpty(); }, 20000));
        QVERIFY(std::abs(RenderedPdf(screen.pdf()).pageSize().width() - 419.5276) < 1);

        // The refusal reaches the screen as its failure text, and the job name is still set.
        QrPosterPrintScreen blank(QrPosterKind::table, QStringLiteral("   "), kStore);
        blank.resize(480, 600);
        blank.show();
        QVERIFY(QTest::qWaitFor([&] { return !blank.isBuilding(); }, 10000));
        QCOMPARE(blank.failure(), QStringLiteral("qrUrl rỗng: không được tạo poster QR"));
        QCOMPARE(blank.jobName(), QStringLiteral("qr-table.pdf"));
        saveScreen(&blank, QStringLiteral("qr_poster_screen_blank"));
    }
};

QTEST_MAIN(TestQrPosters)
#include "test_qr_posters.moc"
