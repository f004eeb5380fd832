#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QScrollArea>
#include <QStringList>
#include <memory>

#include "core/providers/container/provider.h"
#include "core/services/http_client.h"
#include "core/utils/decimal.h"
#include "modules/bill_printer/models/bill_block_template.h"

class QPainter;

// The pictures a receipt preview shows, for one application root: data URLs decoded once per
// text, bundled logos, and VietQR images fetched once per address from the installation's image
// service. A picture that arrives tells every preview to draw again.
class BillPreviewImages : public QObject {
    Q_OBJECT
public:
    BillPreviewImages(QString vietQrBaseUrl, HttpClientPtr http);

    const QString &vietQrBaseUrl() const { return m_vietQrBase; }
    // Null when the text does not decode.
    QImage dataImage(const QString &dataUrl);
    QImage bundled(const QString &path);
    // The picture at `url`, null while it loads or when it cannot be had; the first ask fetches.
    QImage network(const QString &url);
    // Every address fetched, in order.
    const QStringList &fetched() const { return m_fetched; }

Q_SIGNALS:
    void arrived();

private:
    enum class Net { loading, shown, failed };
    struct NetEntry {
        Net state = Net::loading;
        QImage image;
    };
    QString m_vietQrBase;
    HttpClientPtr m_http;
    QHash<QString, QImage> m_decoded;
    QHash<QString, NetEntry> m_net;
    QStringList m_fetched;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

extern const Provider<std::shared_ptr<BillPreviewImages>> billPreviewImagesProvider;

// The fixed sample the preview draws: three lines, a discount, a surcharge, table, staff and order.
namespace bill_preview_sample {
inline constexpr Decimal kSubtotal = 225000;
inline constexpr Decimal kDiscount = 15000;
inline constexpr Decimal kSurcharge = 10000;
inline constexpr Decimal kTotal = kSubtotal - kDiscount + kSurcharge;
QString orderNumber();  // without "#"
// "225.000đ".
QString money(Decimal amount);
}  // namespace bill_preview_sample

// Draws a receipt template on the fixed sample, block by block as the printed receipt orders
// them; `painter` null only measures. Answers the height used at `width`.
double paintBillPreview(QPainter *painter, double width, const BillBlockTemplate &tpl, BillPreviewImages &images);
// What that pass shows, top to bottom: each text, "left | right" for a row, "name | ×qty | amount"
// for an item line, and "[rule t]", "[dashes t]", "[image w×h]", "[placeholder icon w×h]".
QStringList billPreviewLines(double width, const BillBlockTemplate &tpl, BillPreviewImages &images);

// The on-screen receipt: the paper at its spec's share of the width on a blue-grey page that
// scrolls, redrawn whenever it is given a template.
class BillPreviewWidget : public QScrollArea {
    Q_OBJECT
public:
    BillPreviewWidget(const BillBlockTemplate &tpl, std::shared_ptr<BillPreviewImages> images, QWidget *parent = nullptr);
    void setTemplate(const BillBlockTemplate &tpl);
    const BillBlockTemplate &billTemplate() const { return m_tpl; }
    // The white paper (its width follows the paper spec).
    QWidget *paper() const;
    BillPreviewImages &images() const { return *m_images; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Paper;
    void fitPaper();

    BillBlockTemplate m_tpl;
    std::shared_ptr<BillPreviewImages> m_images;
    Paper *m_paper;
    QWidget *m_page;
};
