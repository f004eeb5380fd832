/*
 * Turns a JSON array of matches into a grid of clickable picture tiles and hands the tapped one
 * back to an awaiting caller. pick() puts the sheet in a BottomSheetHost and waits for the host's
 * result. A click packs that tile's address and caption into a JSON object and closes the sheet
 * with it, and pick() unpacks the same object. The tiles are built once, in the constructor.
 */
#include "modules/kho/screens/platewise_picker_sheet.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/services/platewise_client.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/network_image.h"

namespace {

constexpr int kColumns = 3;
constexpr double kTileAspect = 0.85;  // width / height

// One match: the picture over its caption on one centred, elided line.
class PictureTile : public QAbstractButton {
public:
    PictureTile(const QString &caption, QWidget *parent) : QAbstractButton(parent), m_image(new NetworkImage(this)) {
        setText(caption);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_image->setRadius(10);
        // The picture covers most of the tile, so it must let the mouse through, or clicks on it
        // would not reach the button.
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    NetworkImage *image() const { return m_image; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(w / kTileAspect); }
    QSize sizeHint() const override { return {110, int(110 / kTileAspect)}; }

protected:
    // Leaves 22 pixels at the bottom for the caption, which paintEvent draws in the last 20. A
    // tile 110 wide asks for int(110 / 0.85) = 129 in height, so its picture is 107 high and the
    // caption starts at 109.
    void resizeEvent(QResizeEvent *) override { m_image->setGeometry(0, 0, width(), height() - 22); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(TextSize::small);
        p.setFont(f);
        p.setPen(Palette::neutralTextDark);
        const QRect line(0, height() - 20, width(), 20);
        p.drawText(line, Qt::AlignCenter, QFontMetrics(f).elidedText(text(), Qt::ElideRight, width()));
    }

private:
    NetworkImage *m_image;
};

}  // namespace

PlatewisePickerSheet::PlatewisePickerSheet(QJsonArray results, std::shared_ptr<const PlatewiseClient> platewise,
                                           HttpClientPtr imageHttp, QWidget *parent)
    : SheetPanel(parent), m_results(std::move(results)) {
    setObjectName(QStringLiteral("mvPlatewisePicker"));
    auto *header = new QLabel(this);
    header->setObjectName(QStringLiteral("mvPlatewiseHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setAlignment(Qt::AlignCenter);
    header->setText(QStringLiteral("🍜\nChọn ảnh từ Platewise\n") + countLine());
    header->setStyleSheet(QStringLiteral("QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_PLATEWISE_START ", "
                                         "stop:1 " THEME_PLATEWISE_END "); color: white; border-radius: 16px; padding: 12px; "
                                         "" THEME_FONT_WEIGHTED(BODY_LARGE, EMPHASIS) " }"));
    column()->addWidget(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < m_results.size(); ++i) {
        const QJsonObject element = m_results.at(i).toObject();
        const QString caption = element.value(QStringLiteral("name")).toString();
        // Without a client, the match's own "image" text serves as the address.
        const QString address = platewise ? platewise->imageUrlOf(element) : element.value(QStringLiteral("image")).toString();
        auto *tile = new PictureTile(caption, this);
        tile->setObjectName(QStringLiteral("mvPlatewiseTile"));
        tile->image()->load(imageHttp, address);
        // Address and caption are captured by value because the loop's locals are gone by the time
        // of a click.
        connect(tile, &QAbstractButton::clicked, this, [this, address, caption] {
            closeSheet(QVariant::fromValue(QJsonObject{{QStringLiteral("imageUrl"), address}, {QStringLiteral("name"), caption}}));
        });
        // Fills row by row: index 4 goes to row 4 / 3 = 1, column 4 % 3 = 1.
        grid->addWidget(tile, i / kColumns, i % kColumns);
        m_tiles << tile;
    }
    // Columns without a tile get the same stretch, so a single match does not spread over the
    // whole width.
    for (int c = 0; c < kColumns; ++c) grid->setColumnStretch(c, 1);
    column()->addLayout(grid);
    column()->addSpacing(8);
}

QString PlatewisePickerSheet::countLine() const {
    return QString::number(m_results.size()) + QStringLiteral(" kết quả phù hợp");
}

QCoro::Task<std::optional<QJsonObject>> PlatewisePickerSheet::pick(QWidget *context, QJsonArray results,
                                                                   std::shared_ptr<const PlatewiseClient> platewise,
                                                                   HttpClientPtr imageHttp) {
    auto *sheet = new PlatewisePickerSheet(std::move(results), std::move(platewise), std::move(imageHttp));
    QPointer<BottomSheetHost> host = BottomSheetHost::open(context, sheet);
    const QVariant chosen = co_await host->result();
    // A dismissed sheet leaves nothing that converts to a JSON object, which is how it is told
    // from a pick.
    if (!chosen.canConvert<QJsonObject>()) co_return std::nullopt;
    co_return chosen.value<QJsonObject>();
}
