#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/clock/clock.h"
#include "core/models/product_model.h"
#include "core/services/http_client.h"

class ClockAnimation;
class QLabel;
class QToolButton;

// What a card shows of a product's stock and availability.
struct PosProductState {
    bool paused = false;
    bool outOfStock = false;
    bool lowStock = false;
    bool disabled() const { return paused || outOfStock; }
    static PosProductState of(const ProductModel &product);
    // "Tạm ngưng", "Hết", the stock as a whole number, or empty.
    static QString badgeText(const ProductModel &product);
};

// The category's colour on the cards ("Đồ uống", "Đồ ăn", "Tráng miệng", anything else).
QColor posCategoryColor(const std::optional<QString> &category);

// One product of the selling screen's grid. It is told only its own quantity in the cart and
// repaints only when that (or the product) changes.
class PosProductCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit PosProductCard(const ProductModel &product, QWidget *parent = nullptr);
    ~PosProductCard() override;

    const ProductModel &product() const { return m_product; }
    void setProduct(const ProductModel &product);
    qint64 quantityInCart() const { return m_quantity; }
    void setQuantityInCart(qint64 quantity);
    bool isDisabled() const { return PosProductState::of(m_product).disabled(); }
    QString badgeText() const { return PosProductState::badgeText(m_product); }
    QToolButton *minusButton() const { return m_minus; }
    // The "x" + quantity pill, empty when the product is not in the cart.
    QString quantityPill() const;
    void setPicture(const QPixmap &picture);
    bool hasPicture() const { return !m_picture.isNull(); }
    // Fades the card in after `delay` (once per card).
    void fadeIn(std::chrono::milliseconds duration, std::chrono::milliseconds delay);
    bool isFadingIn() const;

Q_SIGNALS:
    void tapped(QPointF globalPosition);
    void longPressed();
    void minusPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMinus();

    ProductModel m_product;
    qint64 m_quantity = 0;
    QPixmap m_picture;
    QToolButton *m_minus;
    ClockTimerPtr m_pressTimer;
    bool m_longPressed = false;
    bool m_pressed = false;
    std::unique_ptr<ClockAnimation> m_fade;
};

// The product grid: flat, or grouped by category under headers; 4, 3 or 2 columns by width.
// Every product has its place from the start, but a card is built only once its place comes
// within reach of the view, so a large menu opens as fast as a small one.
class PosProductGrid : public QScrollArea {
    Q_OBJECT
public:
    explicit PosProductGrid(QWidget *parent = nullptr);

    struct Layout {
        int columns = 2;
        double ratio = 1.3;  // width : height of a card
    };
    static Layout layoutFor(int width, bool anyPicture);

    void setHttp(HttpClientPtr http) { m_http = std::move(http); }
    // The shown products in list order; grouped under their categories ("Khac" when none).
    void setProducts(const QList<ProductModel> &products, bool grouped);
    void setQuantities(const QHash<QString, qint64> &quantities);
    // The card of a product, none while its place has not come into view.
    PosProductCard *card(const QString &productId) const { return m_cards.value(productId); }
    // The cards built so far, in list order.
    QList<PosProductCard *> cards() const;
    // Where the product's card goes in the grid's content, empty for a product not shown.
    QRect placeOf(const QString &productId) const { return m_places.value(productId); }
    // The desktop asks for less motion: cards appear without their entrance fade.
    bool reducesMotion() const { return m_reduceMotion; }
    QStringList groupHeaders() const;
    bool isGrouped() const { return m_grouped; }
    Layout currentLayout() const { return m_layout; }

Q_SIGNALS:
    void cardTapped(const ProductModel &product, QPointF globalPosition);
    void cardLongPressed(const ProductModel &product);
    void cardMinus(const ProductModel &product);
    // A vertical scroll: the change and the position after it.
    void scrolled(int delta, int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    void buildCardsInReach();
    PosProductCard *buildCard(const ProductModel &product, int index);
    void loadPicture(PosProductCard *card);

    QWidget *m_content;
    QList<ProductModel> m_products;
    QHash<QString, PosProductCard *> m_cards;
    QHash<QString, QRect> m_places;
    QHash<QString, qint64> m_quantities;
    QList<QLabel *> m_headers;
    QHash<QString, QPixmap> m_pictures;
    HttpClientPtr m_http;
    bool m_grouped = false;
    Layout m_layout;
    int m_lastScroll = 0;
    int m_fadeCount = 0;
    bool m_reduceMotion = false;
};
