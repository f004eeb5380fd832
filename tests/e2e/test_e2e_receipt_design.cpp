// The receipt the owner designs is the receipt the till prints, on the local back end: the owner
// drags "Lời cảm ơn" above "Tổng tiền" by its handle, thickens a divider, picks a logo and saves
// on one installation; a sale paid at the counter of another installation of the store prints,
// on the cashier's system printer, a receipt whose page shows the thanks above the total and the
// logo at its head.
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/screens/bill_designer_v2.h"
#include "modules/bill_printer/screens/block_config_sheet.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/primary_button.h"
#include "tests/e2e/e2e_support.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer_screens/designer_gestures.h"
#include "tests/modules/bill_printer_screens/print_screen_lookup.h"
#include "tests/modules/pos/checkout_test_support.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/widgets/png_bytes.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/decimal_text.h"

using namespace e2e;
using namespace checkouttest;

namespace {

// The name is used twice: saved in the till's printer settings and matched against the jobs the
// fake printers receive.
const QString kCashierPrinter = QStringLiteral("Quầy thu ngân");
// The test never types this text or the total's label. Both have to match, letter for letter, what
// the template prints, or the searches in the page find nothing.
const QString kThanks = QStringLiteral("Cảm ơn quý khách!");
const QString kTotal = QStringLiteral("TỔNG CỘNG:");
// Five to two, as the owner's logo file is drawn.
constexpr int kLogoWidth = 250;
// Only the proportion is compared on paper: 250 / 100 = 2.5, accepted between 2.3 and 2.7.
constexpr int kLogoHeight = 100;

// Pending events run first, so a sheet that has just been opened or closed is seen as such. Null
// means no open host holds a block sheet, and the test uses that answer to see that one has
// closed.
BlockConfigSheet *openSheet(QWidget *window) {
    settlePendingEvents();
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (auto *s = qobject_cast<BlockConfigSheet *>(h->content())) return s;
    return nullptr;
}

// One entry per block in template order, so positions in the list can be compared as positions on
// the receipt.
QList<BillBlockType> typesOf(const BillBlockTemplate &tpl) {
    QList<BillBlockType> out;
    for (const BillBlock &b : tpl.blocks()) out << b.type();
    return out;
}

}  // namespace

class TestE2eReceiptDesign : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // The session connects to the back end and the fixture works through the session, so they are
    // built in this order and released in reverse.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    CounterStore m_shop;

    // A signed-in installation of the store; the answer is empty when it could not sign in.
    std::unique_ptr<AppDevice> device(const PgFixture::Account &who) {
        auto d = std::make_unique<AppDevice>(*m_backend);
        d->start();
        // Set before the sign-in, so the installation starts out with this store as its chosen
        // one.
        d->prefs->setString(QStringLiteral("auth_store_id"), m_shop.store.id);
        auto in = startTask(d->signIn(who.phone, who.password));
        // The value is an optional message, so a text inside it is a refusal. The checks run from
        // timeout to error to value, and nothing is read before it is known to be there.
        if (!waitDone(in, kTaskTimeoutMs) || in->error || !in->value || *in->value) return nullptr;
        return d;
    }

private slots:
    void initTestCase() {
        // The theme is in place before any widget is built, for the designer as well as the
        // counter.
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_shop = openCounterStore(*m_fx, *m_db);
        QVERIFY2(m_shop.error.isEmpty(), qPrintable(m_shop.error));
        // The counter prints receipts only with the bill-printer module on.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"report\",\"finance\",\"kho\",\"bill_printer\"]' "
                                          "WHERE store_id = $1 AND key = 'module_config_v2'"),
                           {m_shop.store.id})
                    .ok);
    }
    void cleanupTestCase() {
        m_fx.reset();
        m_db.reset();
        m_backend.reset();
    }

    // One slot on purpose: the saved design is what the second half prints. The two installations
    // have separate containers and preferences, so the design can reach the till only through the
    // back end.
    void theOwnersDesignIsWhatTheTillPrints() {
        // ---- The owner designs and saves.
        auto owner = device(m_shop.owner);
        QVERIFY(owner);
        ProviderContainer &oc = owner->container();
        auto picker = std::make_shared<PicturePicker>();
        oc.set(blockImagePickerProvider, std::shared_ptr<ImagePicker>(picker));
        QTemporaryDir files;
        const QString logoFile = files.filePath(QStringLiteral("logo-quan-sen.png"));
        {
            // The block closes the file at its end, so the whole picture is on disk before the
            // picker hands out its path.
            QFile out(logoFile);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(redPngBytes(kLogoWidth, kLogoHeight));
        }
        picker->next = PickedFile{logoFile, QStringLiteral("logo-quan-sen.png")};

        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The layout gives the designer to the window, which deletes it. The window is declared
        // after the owner's device, so it goes before the container that the designer works on.
        auto *designer = new BillDesignerV2(oc);
        column->addWidget(designer);
        window.resize(900, 1000);
        window.show();
        // The shell is missing until the designer has loaded. The lambda below dereferences the
        // template, so it may be called only after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(designer->shell(), kTaskTimeoutMs);
        // Reads the provider afresh at each call, so it tells the edited template itself and not
        // how the cards happen to be laid out.
        const auto order = [&oc] { return typesOf(*oc.read(billTemplateProvider).valueOrNull()); };

        dragAbove(designer, QStringLiteral("footer"), QStringLiteral("totals"));
        QVERIFY(order().indexOf(BillBlockType::footer) < order().indexOf(BillBlockType::totals));

        PRESS(blockCard(designer, QStringLiteral("divider"))->findChild<QPushButton *>(QStringLiteral("blockSettings")));
        BlockConfigSheet *sheet = openSheet(&window);
        QVERIFY(sheet);
        auto *thickness = named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_thickness"));
        QVERIFY(thickness);
        // The End key moves a slider to its maximum, so the test need not know the range. The key
        // goes to the slider, which is given the focus first.
        thickness->slider()->setFocus();
        QTest::keyClick(thickness->slider(), Qt::Key_End);
        PRESS(sheet->doneButton());
        // The sheet must be gone before the next one is opened, because openSheet() returns the
        // first block sheet it finds.
        QTRY_VERIFY(!openSheet(&window));

        PRESS(designer->blocksPanel()->addButton());
        QWidget *blockPicker = topDialog(&window);
        QVERIFY(blockPicker);
        PRESS(named<QPushButton>(blockPicker, QStringLiteral("blockPickerRow_shopLogo")));
        QTRY_VERIFY(BottomSheetHost::openHosts(&window).isEmpty());
        // A new block joins at the end of the template, so it has a long way to go to the head.
        QCOMPARE(order().last(), BillBlockType::shopLogo);
        // The logo goes to the head of the receipt, over the shop's name.
        dragAbove(designer, QStringLiteral("shopLogo"), QStringLiteral("shopHeader"));
        QCOMPARE(order().first(), BillBlockType::shopLogo);
        PRESS(blockCard(designer, QStringLiteral("shopLogo"))->findChild<QPushButton *>(QStringLiteral("blockSettings")));
        // Looked up again: the earlier pointer belonged to the divider's sheet, which has closed.
        sheet = openSheet(&window);
        QVERIFY(sheet);
        PRESS(named<QPushButton>(sheet, QStringLiteral("configPick_imagePath")));
        // The pick finishes on its own time, and the label changing is the sign that the picture
        // was taken. Closing the sheet waits for that.
        QTRY_COMPARE(named<QLabel>(sheet, QStringLiteral("configImageState_imagePath"))->text(), QStringLiteral("Đã chọn logo tải lên"));
        QCOMPARE(picker->asked, 1);
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!openSheet(&window));

        PRESS(designer->saveButton());
        // Saving runs in the background. The till signs in only after this message, so the design
        // is stored before the other installation asks for it.
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&window), QStringLiteral("✅ Đã lưu thiết kế hoá đơn"), kTaskTimeoutMs);
        QVERIFY(!saveScreen(&window, QStringLiteral("receipt_design_saved")).isEmpty());

        // ---- The cashier sells at the counter of another installation.
        auto till = device(m_shop.cashier);
        QVERIFY(till);
        ProviderContainer &tc = till->container();
        auto printers = std::make_shared<FakeSystemPrinters>();
        tc.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(printers));
        // The printer settings receive their device id some time after the start, and the
        // configuration is saved only once it is there.
        QTRY_VERIFY_WITH_TIMEOUT(!tc.read(printerSettingsProvider).currentDeviceId.isEmpty(), kTaskTimeoutMs);
        PrinterConfig cashier;
        cashier.name = kCashierPrinter;
        cashier.enabled = true;
        E2E_AWAIT(configured, tc.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), cashier));
        // The module flag is loaded from the store's settings. Waiting for it matters, as a sale
        // paid before it is on would print no receipt.
        QTRY_VERIFY_WITH_TIMEOUT(tc.read(billPrinterModuleActiveProvider), kTaskTimeoutMs);
        // Two bottles at 10,000 make the 20,000 that the last bill is checked against at the end.
        tc.notifier(cartProvider).addProduct(productOf(m_shop.water, QStringLiteral("Nước suối"), 10000), Decimal(2));

        QWidget counter;
        counter.resize(480, 960);
        counter.show();
        // This task stays open as long as the checkout does, so it is started here and waited for
        // only after the sheet has been left.
        auto opened = startTask(openPosCheckout(&counter, tc));
        CheckoutSheet *checkout = shown<CheckoutSheet>(&counter, QStringLiteral("CheckoutSheet"));
        QVERIFY(checkout);
        PRESS(checkout->confirmButton());
        QTRY_VERIFY_WITH_TIMEOUT(checkout->isSuccess(), kTaskTimeoutMs);
        const QString number = checkout->saleResult()->orderNumber;
        // Called again at each retry. A job counts when it is a PDF for the cashier's printer and
        // its name holds this sale's order number, so other print jobs do not disturb the count.
        const auto receipts = [&] {
            QList<FakeSystemPrinters::Job> out;
            for (const FakeSystemPrinters::Job &job : printers->jobsOf(FakeSystemPrinters::Job::Kind::Pdf))
                if (job.printer == kCashierPrinter && job.jobName.contains(number)) out << job;
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(receipts().size(), 1, kTaskTimeoutMs);

        // ---- The paper, as its reader and its pixels tell.
        const RenderedPdf page(receipts().first().bytes);
        QVERIFY(page.ok());
        QVERIFY(!page.save(QStringLiteral("receipt_design_paid_bill")).isEmpty());
        const QString text = page.text();
        // Checked before the positions are compared: a missing text would give the index -1 and
        // pass as standing first.
        QVERIFY2(text.contains(kThanks) && text.contains(kTotal), qPrintable(text));
        QVERIFY2(text.indexOf(kThanks) < text.indexOf(kTotal), qPrintable(text));
        const QRectF thanks = page.textBounds(kThanks);
        const QRectF total = page.textBounds(kTotal);
        QVERIFY(!thanks.isEmpty() && !total.isEmpty());
        // The order of the extracted text need not be the order on paper, so the boxes are
        // compared too. Y grows downwards here, so the thanks must end before the total begins.
        QVERIFY2(thanks.bottom() <= total.top(), qPrintable(QStringLiteral("thanks %1, total %2").arg(thanks.bottom()).arg(total.top())));
        // The logo: one solid red box of the picture's proportions, above every line of text.
        const auto [logo, filled] = page.areaNear(Qt::red);
        QVERIFY2(logo.width() > 30, qPrintable(QString::number(logo.width())));
        QVERIFY2(std::abs(logo.width() / logo.height() - double(kLogoWidth) / kLogoHeight) < 0.2,
                 qPrintable(QStringLiteral("%1 × %2").arg(logo.width()).arg(logo.height())));
        // The share of the box that is really red. The remaining tenth leaves room for blurred
        // edges, while a frame or a torn picture would fall below it.
        QVERIFY2(filled > 0.9, qPrintable(QString::number(filled)));
        // The first line of text is taken as it comes, so the check needs no fixed shop name. The
        // logo has to end above it, with half a unit allowed for rounding.
        const QString head = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+"))).first().trimmed();
        const QRectF name = page.textBounds(head);
        QVERIFY2(!name.isEmpty(), qPrintable(text));
        QVERIFY2(logo.bottom() <= name.top() + 0.5, qPrintable(QStringLiteral("logo to %1, \"%2\" from %3").arg(logo.bottom()).arg(head).arg(name.top())));
        QCOMPARE(checkout->lastBill()->total, dong(20000));

        tap(checkout->newOrderButton());
        // Leaving the sheet ends the checkout task. It has to finish here, while the counter and
        // the till's container are still alive.
        QVERIFY(waitDone(opened, kTaskTimeoutMs));
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eReceiptDesign)
#include "test_e2e_receipt_design.moc"
