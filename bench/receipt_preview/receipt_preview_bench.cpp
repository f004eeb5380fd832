// The receipt preview after one footer edit: the default template with a 100 KB data-URL logo and
// a static VietQR block, the footer text changed and the preview drawn again, against one draw of
// the same template whose pictures are already decoded. The edit must decode and fetch nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <memory>

#include "bench/ratio_reporter.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "bench/shop_environment.h"

namespace {

QString hundredKbLogo() {
    // Noise does not compress: a picture of about 75 KB of PNG, 100 KB as Base64.
    QImage img(160, 160, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, noise.generate() | 0xFF000000u);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    img.save(&out, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

BillBlockTemplate benchTemplate() {
    QList<BillBlock> blocks = BillBlockTemplate::defaultTemplate().blocks();
    JsonObject logo = defaultConfig(BillBlockType::shopLogo);
    logo.insert(QStringLiteral("imagePath"), hundredKbLogo());
    blocks.insert(1, BillBlock(BillBlock::create(BillBlockType::shopLogo).id(), BillBlockType::shopLogo, true, logo));
    JsonObject qr = defaultConfig(BillBlockType::qrCode);
    qr.insert(QStringLiteral("accountNo"), QStringLiteral("0123456789"));
    qr.insert(QStringLiteral("accountName"), QStringLiteral("NGUYEN VAN A"));
    blocks.append(BillBlock(BillBlock::create(BillBlockType::qrCode).id(), BillBlockType::qrCode, true, qr));
    return BillBlockTemplate(blocks);
}

BillBlockTemplate withFooter(const BillBlockTemplate &tpl, const QString &text) {
    QList<BillBlock> blocks = tpl.blocks();
    for (BillBlock &b : blocks)
        if (b.type() == BillBlockType::footer) {
            JsonObject c = b.config();
            c.insert(QStringLiteral("text"), text);
            b = b.copyWith(c);
        }
    return tpl.copyWith(blocks);
}

struct Fixture {
    // No transport: the QR address is asked once, fails, and is never asked again.
    std::shared_ptr<BillPreviewImages> images = std::make_shared<BillPreviewImages>(QStringLiteral("http://127.0.0.1:9"), HttpClientPtr());
    BillBlockTemplate tpl = benchTemplate();
    BillPreviewWidget view{tpl, images};
    QImage canvas;
    Fixture() {
        view.resize(420, 1400);
        view.show();
        QApplication::processEvents();
        canvas = QImage(view.paper()->size(), QImage::Format_ARGB32_Premultiplied);
        view.paper()->render(&canvas);  // decodes the logo and asks for the QR once
        QApplication::processEvents();
    }
};

// Made and dropped in main, while the application lives.
std::unique_ptr<Fixture> g_fixture;
Fixture &fixture() { return *g_fixture; }

void drawDecodedTemplate(benchmark::State &state) {
    Fixture &f = fixture();
    f.view.setTemplate(f.tpl);
    for (auto _ : state) {
        f.view.paper()->render(&f.canvas);
        benchmark::DoNotOptimize(f.canvas.constBits());
    }
}

void footerChangeAndRedraw(benchmark::State &state) {
    Fixture &f = fixture();
    const QStringList texts{QStringLiteral("Cảm ơn quý khách!"), QStringLiteral("Hẹn gặp lại quý khách!")};
    const qsizetype askedBefore = f.images->fetched().size();
    int i = 0;
    for (auto _ : state) {
        f.view.setTemplate(withFooter(f.tpl, texts[++i % 2]));
        f.view.paper()->render(&f.canvas);
        benchmark::DoNotOptimize(f.canvas.constBits());
    }
    if (f.images->fetched().size() != askedBefore) state.SkipWithError("the edit fetched a picture again");
}

}  // namespace

BENCHMARK(drawDecodedTemplate)->Unit(benchmark::kMicrosecond);
BENCHMARK(footerChangeAndRedraw)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_fixture = std::make_unique<Fixture>();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "footer change and redraw vs one draw", "footerChangeAndRedraw", "drawDecodedTemplate", 1.2);
    g_fixture.reset();
    benchmark::Shutdown();
    return 0;
}
