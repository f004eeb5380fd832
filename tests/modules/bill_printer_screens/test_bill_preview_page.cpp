// The kitchen ticket's PDF page as the kitchen display opens it: the hot-kitchen template for
// every ticket, the share sheet's file name, both print actions' job names, the narrow column on
// a wide window and the failure text.
#include <QAbstractButton>
#include <QLabel>
#include <QPdfView>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"
#include "modules/bill_printer/screens/bill_preview_page.h"
#include "platform/file_share/file_share.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer/template_test_support.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Opens the real preview page on a small provider container and checks what it renders, shares and
// prints. A PreviewRoot comes first, with any station templates stored in it, then openPage shows
// the page and waitReady runs the event loop until the PDF exists. After that the tests press the
// page's buttons and compare what the share recorder or the fake dialog received with page->pdf(),
// or look at the text and pixels of the pages. Each test declares its root before its page, so the
// page is destroyed first.
BillData ticketBill(const QString &orderNumber, const QString &station) {
    BillData bill = sampleBill();
    bill.billType = BillType::kitchen;
    bill.orderNumber = orderNumber;
    bill.items = {line(QStringLiteral("Trà đào cam sả"), 2, 0, station, QStringLiteral("Ghi chú: ít đá")),
                  line(QStringLiteral("Cà phê muối"), 1, 0, station)};
    return bill;
}

// A device whose templates answer at once, with the fake print dialog.
struct PreviewRoot {
    TemplateDevice device{kStore};
    ProviderContainer providers;
    std::shared_ptr<FakePrintDialog> dialog = std::make_shared<FakePrintDialog>();
    // Passing false leaves printServicesProvider unset, which is how the failure test makes the
    // rendering fail. The dialog is set in both cases.
    explicit PreviewRoot(bool withServices = true) {
        if (withServices) providers.set(printServicesProvider, std::make_shared<const PrintServices>(device.services()));
        // The conversion to the base pointer type matches the provider, while dialog keeps the
        // concrete type whose shown list the tests read.
        providers.set(printDialogProvider, std::shared_ptr<PdfPrintDialog>(dialog));
    }
    // Takes the station's default template, changes its header alone and stores it under that
    // station's key. Call it before openPage, so that the rendering finds it.
    void storeHeader(const QString &station, const QString &header) {
        KitchenTicketTemplate tpl = KitchenTicketTemplate::stationDefaults(station);
        tpl.headerText = header;
        device.backend->put(kStore, KitchenTicketTemplate::storageKey(station), QString::fromUtf8(CanonicalJson::write(tpl.toMap())));
    }
};

// Returns as soon as the page is shown, which can be before the PDF is ready; callers wait before
// they use pdf() or pages().
std::unique_ptr<BillPreviewPage> openPage(PreviewRoot &root, BillData bill, int width, int height = 760) {
    auto page = std::make_unique<BillPreviewPage>(root.providers, std::move(bill));
    page->resize(width, height);
    page->show();
    return page;
}

bool waitReady(BillPreviewPage &page) {
    // An error text ends the wait too, so a failed rendering does not use up the ten seconds. The
    // second isReady check is needed because the wait itself reports success in that case.
    return QTest::qWaitFor([&] { return page.isReady() || page.statusText().startsWith(QStringLiteral("Lỗi")); }, 10000) &&
           page.isReady();
}

// Finds the button by object name at any depth, hidden ones included; the result is null when no
// button has that name.
QAbstractButton *button(QWidget *root, const QString &name) { return root->findChild<QAbstractButton *>(name); }

// Dark pixels of the page as the view draws it: the ticket's text, not a blank sheet.
int inkOn(QWidget *w) {
    const QImage img = w->grab().toImage();
    int n = 0;
    // Looks at every second pixel in both directions, a quarter of the picture, so the result is a
    // measure to hold against a threshold and not a full count.
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (qGray(img.pixel(x, y)) < 60) ++n;
    return n;
}

}  // namespace

class TestBillPreviewPage : public QObject {
    Q_OBJECT
    TemporaryLogs m_logs;

private slots:
    void initTestCase() { installTheme(); }
    // Runs after each test, also after a failed one. The recorder captures a local list by
    // reference, so it must not stay installed once that test has returned.
    void cleanup() { FileShare::setRecorderForTests({}); }

    void theTicketIsSharedAndPrintedUnderItsOrderNumber() {
        PreviewRoot root;
        auto page = openPage(root, ticketBill(QStringLiteral("1A2B3C4D"), QStringLiteral("nong")), 420);
        QVERIFY2(waitReady(*page), qPrintable(page->statusText()));
        QVERIFY(button(page.get(), QStringLiteral("previewShare"))->isVisible());
        QCOMPARE(button(page.get(), QStringLiteral("previewShare"))->toolTip(), QStringLiteral("Chia sẻ"));

        QList<SharedFile> shared;
        // Has to be in place before the press, so that the share ends up in the list.
        FileShare::setRecorderForTests([&](QWidget *, const SharedFile &file) { shared << file; });
        PRESS(button(page.get(), QStringLiteral("previewShare")));
        QCOMPARE(shared.size(), 1);
        QCOMPARE(shared.first().fileName, QStringLiteral("phieu_bep_1A2B3C4D.pdf"));
        // The shared bytes equal the page's own PDF, so what is sent is the document on screen.
        QCOMPARE(shared.first().bytes, page->pdf());

        PRESS(button(page.get(), QStringLiteral("previewPrint")));
        // The dialog may open after the press has returned, so the count is polled. Each entry
        // holds the job name first and the PDF bytes second.
        QTRY_COMPARE(root.dialog->shown.size(), 1);
        // The job name is the shared file's name without ".pdf".
        QCOMPARE(root.dialog->shown.first().first, QStringLiteral("phieu_bep_1A2B3C4D"));
        QCOMPARE(root.dialog->shown.first().second, page->pdf());
        PRESS(button(page.get(), QStringLiteral("previewStandardPrint")));
        QTRY_COMPARE(root.dialog->shown.size(), 2);
        // The second print action passes the fixed name "Document" but the same bytes, so the two
        // actions differ here in the job name alone.
        QCOMPARE(root.dialog->shown.last().first, QStringLiteral("Document"));
        QCOMPARE(root.dialog->shown.last().second, page->pdf());
        // Sharing and printing leave the page as it was.
        QVERIFY(page->isVisible());
        QVERIFY(page->statusText().isEmpty());
    }

    void aBarTicketShowsAsTheHotKitchenPrintsIt() {
        PreviewRoot root;
        // Both stations get a header of their own, so the text of the PDF tells which template was
        // used.
        root.storeHeader(QStringLiteral("bepNong"), QStringLiteral("BẾP CHÍNH"));
        root.storeHeader(QStringLiteral("bepBar"), QStringLiteral("QUẦY NƯỚC"));
        // The lines belong to "bar", which has a stored template too; the hot kitchen's header
        // must appear all the same.
        auto page = openPage(root, ticketBill(QStringLiteral("BAR00001"), QStringLiteral("bar")), 420);
        QVERIFY2(waitReady(*page), qPrintable(page->statusText()));
        const RenderedPdf pdf(page->pdf());
        QVERIFY(pdf.ok());
        QVERIFY2(pdf.text().contains(QStringLiteral("BẾP CHÍNH")), qPrintable(pdf.text()));
        QVERIFY(!pdf.text().contains(QStringLiteral("QUẦY NƯỚC")));
        // Choosing the other station's template must not drop the bar's lines from the ticket.
        QVERIFY(pdf.text().contains(QStringLiteral("Trà đào cam sả")));
    }

    void aWideWindowShowsTheRollAsANarrowColumn() {
        PreviewRoot root;
        auto page = openPage(root, ticketBill(QStringLiteral("1A2B3C4D"), QStringLiteral("nong")), 1000);
        QVERIFY2(waitReady(*page), qPrintable(page->statusText()));
        settlePendingEvents();
        QWidget *column = page->previewColumn();
        QCOMPARE(column->width(), BillPreviewPage::kColumnWidth);
        const QPoint at = column->mapTo(page.get(), QPoint(0, 0));
        // Equal space on both sides means centred: half of what the 1000-pixel window leaves
        // beside the column.
        QCOMPARE(at.x(), (1000 - BillPreviewPage::kColumnWidth) / 2);
        QCOMPARE(at.y(), column->parentWidget()->mapTo(page.get(), QPoint(0, 0)).y());  // at the top of the body
        // The page is drawn at 340 pixels however much room the window offers, and the rasterised
        // picture has that same width.
        QCOMPARE(page->pageWidth(), 340);
        QVERIFY(!page->pages().isEmpty());
        QCOMPARE(page->pages().first().width(), 340);
        // The rasterised page carries the ticket: a white roll with dark text.
        const QImage first = page->pages().first();
        // Counts each pixel of the raster itself, independent of the view, so a blank rendering is
        // told apart from a view that has not painted yet.
        int dark = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x) dark += qGray(first.pixel(x, y)) < 80;
        QVERIFY(dark > 200);
        // A point close to the corner lies in the margin and has to be paper white; a dark or
        // transparent background would also satisfy the count above.
        QCOMPARE(first.pixelColor(2, 2), QColor(Qt::white));
        // The PDF view may paint its page some time after it is shown, so the ink is polled for up
        // to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(inkOn(page->pdfView()->viewport()) > 100, 10000);
        QVERIFY(!saveScreen(page.get(), QStringLiteral("bill_preview_page_1000")).isEmpty());

        // A phone-sized window gives the whole body to the preview; the page stays 340 at most.
        page->resize(360, 720);
        // The column and the raster are resized through pending events, so they have to be handled
        // before the new widths are read.
        settlePendingEvents();
        QCOMPARE(column->width(), 360);
        QVERIFY(page->pageWidth() <= 340);
        // The raster has to follow the new page width; one kept from the wide window would still
        // be 340 wide if the page had become narrower.
        QCOMPARE(page->pages().first().width(), page->pageWidth());
        QTRY_VERIFY_WITH_TIMEOUT(inkOn(page->pdfView()->viewport()) > 100, 10000);
        QVERIFY(!saveScreen(page.get(), QStringLiteral("bill_preview_page_360")).isEmpty());
    }

    void aFailedRenderingShowsItsErrorAndNoShare() {
        // Without print services the page has nothing to render with, so it must end in its error
        // state.
        PreviewRoot root(false);
        auto page = openPage(root, ticketBill(QStringLiteral("1A2B3C4D"), QStringLiteral("nong")), 420);
        // Waits for the error text directly, since waitReady would return false here.
        QTRY_VERIFY(page->statusText().startsWith(QStringLiteral("Lỗi")));
        QVERIFY(page->statusText().startsWith(QStringLiteral("Lỗi tạo hoá đơn:\n")));
        // The status is a fixed heading, a line break and then the reason, so the start and the
        // end are checked separately.
        QVERIFY2(page->statusText().endsWith(QStringLiteral("Không kết nối được server.")), qPrintable(page->statusText()));
        QVERIFY(!page->isReady());
        // The share button still exists but is hidden, as there is no PDF to hand over.
        QVERIFY(!button(page.get(), QStringLiteral("previewShare"))->isVisible());
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("previewFailure"))->isVisible());
        QVERIFY(!saveScreen(page.get(), QStringLiteral("bill_preview_page_failed")).isEmpty());
    }
};

// Supplies the application object and runs the slots; the .moc include below belongs to the
// Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestBillPreviewPage)
#include "test_bill_preview_page.moc"
