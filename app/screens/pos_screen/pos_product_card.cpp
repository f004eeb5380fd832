/*
 * Paints the product cards of the selling screen, lays them out in a scrolling grid and fetches
 * their pictures over HTTP. The grid keeps one rectangle per shown product and creates the card
 * widget once that rectangle comes near the viewport, so relayout has to fill the rectangles
 * before buildCardsInReach reads them. New products and resizing go through relayout, while
 * scrolling goes straight to the building step. A card turns mouse events into signals, which the
 * grid passes on with the card's current product. Quantities and fetched pictures are also held in
 * the grid, so a card built late starts with the present values.
 */
#include "screens/pos_screen/pos_product_card.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "core/utils/money_formatter.h"
#include "platform/motion_preference.h"
#include "screens/pos_screen/pos_style.h"
#include "shared/widgets/clock_animation.h"

using namespace std::chrono_literals;

namespace {

using pos_style::wholeOf;

// Matches the same three category texts as posCategoryColor, so a new category needs a line in
// both. No category and an unknown one both get the burger.
QString categoryGlyph(const std::optional<QString> &category) {
    const QString c = category.value_or(QString());
    if (c == QStringLiteral("Đồ uống")) return QStringLiteral("☕");
    if (c == QStringLiteral("Đồ ăn")) return QStringLiteral("🍴");
    if (c == QStringLiteral("Tráng miệng")) return QStringLiteral("🍰");
    return QStringLiteral("🍔");
}

// The parameters are taken by value because they are copied into the coroutine's frame and so stay
// valid after the starting call has returned. An exception from the request, a status other than
// 200 or bytes that do not decode all leave the picture null, and then `done` is not called.
QCoro::Task<> fetchPicture(QPointer<PosProductGrid> grid, HttpClientPtr http, QString url, int width,
                           std::function<void(QPixmap)> done) {
    HttpRequest request;
    request.url = QUrl(url);
    request.timeout = 15s;
    QPixmap picture;
    try {
        const HttpResponse response = co_await http->send(request);
        QImage image;
        if (response.statusCode == 200 && image.loadFromData(response.body)) {
            // Decoded at the width it is drawn at, kept between 128 and 1024 pixels.
            const int w = std::clamp(width, 128, 1024);
            picture = QPixmap::fromImage(image.scaledToWidth(w, Qt::FastTransformation));
        }
    } catch (...) {
    }
    // The grid can be destroyed while the request is under way. `done` uses its own pointer to the
    // grid without testing it, so this test has to stand directly before the call.
    if (grid && !picture.isNull()) done(picture);
}

}  // namespace

// Stock counts as tracked only when minStock is above zero. With minStock 5, a stock of 0 is out,
// 5 is low and 6 is neither; with minStock 0, a stock of 0 sets no stock flag. A product is never
// out and low at once, but it can be paused as well as either.
PosProductState PosProductState::of(const ProductModel &p) {
    PosProductState s;
    s.paused = !p.isAvailable;
    const bool tracked = p.minStock > Decimal();
    s.outOfStock = tracked && p.stockQty <= Decimal();
    s.lowStock = !s.outOfStock && tracked && p.stockQty <= p.minStock;
    return s;
}

// The order of the tests decides which text wins: a paused product with no stock shows the paused
// text, not the sold-out one.
QString PosProductState::badgeText(const ProductModel &p) {
    const PosProductState s = of(p);
    if (s.paused) return QStringLiteral("Tạm ngưng");
    if (s.outOfStock) return QStringLiteral("Hết");
    if (s.lowStock) return QString::number(wholeOf(p.stockQty));
    return {};
}

QColor posCategoryColor(const std::optional<QString> &category) {
    const QString c = category.value_or(QString());
    if (c == QStringLiteral("Đồ uống")) return Palette::info;
    if (c == QStringLiteral("Đồ ăn")) return Palette::warning;
    if (c == QStringLiteral("Tráng miệng")) return Palette::categoryDessert;
    return Palette::primary;
}

// m_product is already set when setProduct runs below, so that call finds no change and serves
// here to give the minus button its first style.
PosProductCard::PosProductCard(const ProductModel &product, QWidget *parent)
    : QWidget(parent), m_product(product), m_minus(new QToolButton(this)) {
    setObjectName(QStringLiteral("posProductCard"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
    m_minus->setObjectName(QStringLiteral("posCardMinus"));
    m_minus->setText(QStringLiteral("−"));
    m_minus->setFixedSize(38, 38);
    m_minus->setCursor(Qt::PointingHandCursor);
    connect(m_minus, &QToolButton::clicked, this, &PosProductCard::minusPressed);
    // Hidden explicitly, because the quantity starts at 0 and setQuantityInCart(0) returns before
    // it touches the button.
    m_minus->hide();
    setProduct(product);
}

PosProductCard::~PosProductCard() {
    // A long press still being timed must not fire for a card that is going away; the callback's
    // QPointer covers the same case.
    if (m_pressTimer) m_pressTimer->cancel();
}

void PosProductCard::setProduct(const ProductModel &product) {
    // Compared before the assignment below, which would make the two equal and suppress the
    // repaint.
    const bool changed = !(product == m_product);
    m_product = product;
    const QColor c = posCategoryColor(product.category);
    m_minus->setStyleSheet(QStringLiteral("QToolButton{background:white;border:1.5px solid %1;border-radius:19px;"
                                          "color:%1;" THEME_FONT_WEIGHTED(HEADLINE, STRONG) "}")
                               .arg(c.name()));
    if (changed) update();
}

void PosProductCard::setQuantityInCart(qint64 quantity) {
    // The grid hands quantities to all its built cards on a cart change; this return keeps the
    // unaffected ones from repainting.
    if (quantity == m_quantity) return;
    m_quantity = quantity;
    m_minus->setVisible(quantity > 0);
    update();
}

QString PosProductCard::quantityPill() const {
    return m_quantity > 0 ? QStringLiteral("x") + QString::number(m_quantity) : QString();
}

void PosProductCard::setPicture(const QPixmap &picture) {
    m_picture = picture;
    update();
}

void PosProductCard::fadeIn(std::chrono::milliseconds duration, std::chrono::milliseconds delay) {
    // m_fade is kept after the fade has ended, so a later call does nothing and a reused card does
    // not fade in again.
    if (m_fade) return;
    m_fade = std::make_unique<ClockAnimation>(duration, QEasingCurve::Linear, [this] { update(); });
    if (delay.count() > 0) m_fade->animateAfter(delay, 0.0, 1.0);
    else m_fade->animate(0.0, 1.0);
}

bool PosProductCard::isFadingIn() const { return m_fade && m_fade->value() < 1.0; }

void PosProductCard::resizeEvent(QResizeEvent *) { placeMinus(); }

// Leaves room for the quantity pill at the right edge. On a card 200 wide the 38-pixel button
// starts at 112 and ends at 150, and the pill drawn by paintEvent starts at 154.
void PosProductCard::placeMinus() { m_minus->move(width() - 6 - 38 - 44, 6); }

// Starts timing a long press. longPressed is emitted when the time is up, with the button still
// down, and m_longPressed then tells the release not to count as a tap as well.
void PosProductCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_longPressed = false;
    QPointer<PosProductCard> self(this);
    m_pressTimer = Clock::singleShot(std::chrono::milliseconds(kLongPressMs), [self] {
        if (!self || !self->m_pressed) return;
        self->m_longPressed = true;
        emit self->longPressed();
    });
}

// Copies the long-press flag and clears the press state before the tests, so whichever way the
// method returns, the next press starts from a clean state.
void PosProductCard::mouseReleaseEvent(QMouseEvent *event) {
    if (m_pressTimer) m_pressTimer->cancel();
    const bool wasLong = m_longPressed;
    m_pressed = false;
    m_longPressed = false;
    // A press that is dragged off the card and let go outside it is dropped here.
    if (event->button() != Qt::LeftButton || wasLong || !rect().contains(event->position().toPoint())) return;
    // The widget itself stays enabled for a paused or sold-out product, so mouse events still
    // arrive. Such a card gives no tap, though a long press on it is still emitted.
    if (isDisabled()) return;
    emit tapped(event->globalPosition());
}

// Draws from back to front: the picture or category gradient, then the text panel, all clipped to
// the rounded shape, and after the clip is lifted the frame and the corner mark. Widths below 160
// count as tiny, 160 to 259 as compact, and each class has its own text sizes.
void PosProductCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double fade = m_fade ? m_fade->value() : 1.0;
    const PosProductState state = PosProductState::of(m_product);
    // The two factors multiply: a disabled card halfway through its fade is drawn at 0.45 * 0.5 =
    // 0.225.
    p.setOpacity((state.disabled() ? 0.45 : 1.0) * fade);
    const int w = width();
    const int h = height();
    const bool tiny = w < 160;
    const bool compact = !tiny && w < 260;
    const double radius = (tiny || compact) ? 16 : 22;
    const QColor cat = posCategoryColor(m_product.category);
    const bool inCart = m_quantity > 0;
    // Decided by the URL, not by whether the picture has arrived. Until it has, the card shows the
    // shade over white instead of the category gradient.
    const bool withPicture = m_product.imageUrl && !m_product.imageUrl->isEmpty();
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    p.fillPath(shape, Qt::white);
    p.save();
    p.setClipPath(shape);
    if (withPicture) {
        if (!m_picture.isNull()) {
            // Scales the picture to cover the box and lets the clip cut the rest. A 400 x 400
            // picture in a 197 x 100 box becomes 197 x 197, centred, with 48.5 pixels cut off
            // above and below.
            const QSize scaled = m_picture.size().scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(box.center().x() - scaled.width() / 2.0, box.center().y() - scaled.height() / 2.0,
                                scaled.width(), scaled.height());
            p.drawPixmap(target, m_picture, m_picture.rect());
        }
        QLinearGradient shade(0, box.top() + box.height() * 0.35, 0, box.bottom());
        shade.setColorAt(0, Palette::translucent(Palette::shade, 0));
        shade.setColorAt(1, Palette::translucent(Palette::shade, 140));
        p.fillRect(box, shade);
    } else {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        QColor light = cat;
        light.setAlphaF(0.85f);
        g.setColorAt(0, light);
        g.setColorAt(1, cat);
        p.fillRect(box, g);
        if (h >= 160) {
            QFont f = font();
            f.setPixelSize(tiny ? TextSize::display : compact ? TextSize::heroSmall : TextSize::heroLarge);
            p.setFont(f);
            p.setPen(Palette::translucent(Palette::white, 71));
            p.drawText(QRectF(box.left(), box.top(), box.width(), box.height() * 0.7), Qt::AlignCenter,
                       categoryGlyph(m_product.category));
        }
    }
    // The bottom panel: name, price and the stock badge.
    const int nameSize = withPicture ? (tiny ? 17 : compact ? 20 : 26) : (tiny ? 15 : compact ? 18 : 24);
    const int priceSize = withPicture ? (tiny ? 14 : compact ? 16 : 20) : (tiny ? 12 : compact ? 14 : 18);
    QFont nameFont = font();
    nameFont.setPixelSize(nameSize);
    nameFont.setBold(true);
    QFont priceFont = font();
    priceFont.setPixelSize(priceSize);
    priceFont.setBold(true);
    const QFontMetrics nm(nameFont);
    const QRectF nameBox(box.left() + 10, 0, box.width() - 20, nm.lineSpacing() * 2);
    // The name may wrap onto two lines, so it is cut at about twice the line width. With a box 177
    // wide the limit is 346 pixels, the 8 being slack for the uneven line break.
    const QString name = nm.elidedText(m_product.name, Qt::ElideRight, int(nameBox.width() * 2 - 8));
    const QRect nameNeed = nm.boundingRect(nameBox.toRect(), Qt::TextWordWrap, name);
    // The 18 is made up of 6 pixels above the name, 6 between name and price and 6 below the
    // price. The name counts for two lines at most, so a short name gives a lower panel.
    const double panelH = std::min<double>(nameNeed.height(), nm.lineSpacing() * 2) + QFontMetrics(priceFont).height() + 18;
    const QRectF panel(box.left(), box.bottom() - panelH, box.width(), panelH);
    p.fillRect(panel, Palette::translucent(Palette::shade, withPicture ? 107 : 46));
    p.setFont(nameFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(panel.left() + 10, panel.top() + 6, panel.width() - 20, nm.lineSpacing() * 2),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, name);
    p.setFont(priceFont);
    p.setPen(withPicture ? Palette::highlightAmber : Palette::translucent(Palette::white, 235));
    const QString price = fmtVnd(m_product.sellPrice);
    const QRectF priceRow(panel.left() + 10, panel.bottom() - QFontMetrics(priceFont).height() - 6, panel.width() - 20,
                          QFontMetrics(priceFont).height());
    p.drawText(priceRow, Qt::AlignLeft | Qt::AlignVCenter, price);
    const QString badge = PosProductState::badgeText(m_product);
    if (!badge.isEmpty()) {
        QFont bf = font();
        bf.setPixelSize(TextSize::tiny);
        bf.setBold(true);
        p.setFont(bf);
        const int bw = QFontMetrics(bf).horizontalAdvance(badge) + 12;
        const QRectF b(priceRow.right() - bw, priceRow.center().y() - 9, bw, 18);
        const bool red = state.paused || state.outOfStock;
        p.setPen(Qt::NoPen);
        p.setBrush(red ? Palette::errorTint : Palette::secondaryTint);
        p.drawRoundedRect(b, 9, 9);
        p.setPen(red ? Palette::errorBright : Palette::orangeDeep);
        p.drawText(b, Qt::AlignCenter, badge);
    }
    // Lifts the clip, which would otherwise cut the outer half of the frame's line. The opacity
    // was set before the matching save, so it still applies to what follows.
    p.restore();
    // The frame.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(inCart ? cat : Palette::counterDivider, inCart ? 1.5 : 1.0));
    p.drawPath(shape);
    // Top-right corner: the quantity pill (beside the minus button), or a small plus mark.
    if (inCart) {
        QFont f = font();
        f.setPixelSize(TextSize::body);
        f.setBold(true);
        p.setFont(f);
        // The pill lines up with the minus button: it is 28 high from y 11, the button 38 high
        // from y 6, and both have their middle at 25.
        const QRectF pill(width() - 6 - 40, 6 + 5, 40, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(cat);
        p.drawRoundedRect(pill, 14, 14);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, quantityPill());
    } else {
        const QRectF mark(width() - 6 - 26, 6, 26, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::translucent(Palette::white, 230));
        p.drawEllipse(mark);
        p.setPen(QPen(cat, 2));
        p.drawLine(QPointF(mark.center().x() - 6, mark.center().y()), QPointF(mark.center().x() + 6, mark.center().y()));
        p.drawLine(QPointF(mark.center().x(), mark.center().y() - 6), QPointF(mark.center().x(), mark.center().y() + 6));
    }
}

// ---------------------------------------------------------------------------------------------

PosProductGrid::PosProductGrid(QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_reduceMotion(desktopReducesMotion()) {
    setObjectName(QStringLiteral("posProductGrid"));
    setFrameShape(QFrame::NoFrame);
    // relayout sizes the content itself; a resizable scroll area would override that size.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setObjectName(QStringLiteral("posProductGridContent"));
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    // Cards for the new position are built before the signal goes out. A move from 100 to 160 is
    // reported as delta 60, position 160.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int delta = value - m_lastScroll;
        m_lastScroll = value;
        buildCardsInReach();
        emit scrolled(delta, value);
    });
}

// The ratio is width to height, so a smaller one gives a taller card. In two columns a card 200
// wide is 153 high without pictures and 227 high when at least one product has a picture.
PosProductGrid::Layout PosProductGrid::layoutFor(int width, bool anyPicture) {
    if (width >= 900) return {4, 1.1};
    if (width >= 600) return {3, 1.3};
    return {2, anyPicture ? 0.88 : 1.3};
}

// Reuses existing cards by product id, so their pictures and finished fades survive a refresh of
// the list. Products without a card get none here; relayout at the end builds those within reach.
void PosProductGrid::setProducts(const QList<ProductModel> &products, bool grouped) {
    // Has to be worked out before m_products is overwritten. The same ids in another order count
    // as a change, since the groups may then come in another order.
    const bool sameIds = [&] {
        if (products.size() != m_products.size() || grouped != m_grouped) return false;
        for (qsizetype i = 0; i < products.size(); ++i)
            if (products[i].id != m_products[i].id) return false;
        return true;
    }();
    m_products = products;
    m_grouped = grouped;
    QHash<QString, PosProductCard *> keep;
    for (const ProductModel &p : products) {
        // Taking the card out of m_cards means that whatever is left there after the loop belongs
        // to products no longer shown.
        if (PosProductCard *card = m_cards.take(p.id)) {
            card->setProduct(p);
            card->show();
            keep.insert(p.id, card);
            if (p.imageUrl && !p.imageUrl->isEmpty() && !card->hasPicture()) loadPicture(card);
        }
    }
    // The deletion waits for the event loop, so a card whose own signal led to this call is not
    // destroyed while it is still emitting.
    for (PosProductCard *gone : std::as_const(m_cards)) gone->deleteLater();
    m_cards = keep;
    if (!sameIds) {
        qDeleteAll(m_headers);
        m_headers.clear();
        if (grouped) {
            QStringList order;
            QHash<QString, int> counts;
            for (const ProductModel &p : products) {
                // Groups come in the order in which they first appear. relayout derives the same
                // order in the same way and pairs groups with headers by index, so the two must
                // stay alike.
                const QString g = p.category && !p.category->isEmpty() ? *p.category : QStringLiteral("Khac");
                if (!counts.contains(g)) order << g;
                ++counts[g];
            }
            for (const QString &g : order) {
                auto *header = new QLabel(m_content);
                header->setObjectName(QStringLiteral("posGroupHeader"));
                header->setProperty("group", g);
                header->setTextFormat(Qt::RichText);
                header->setText(QStringLiteral("<span style='color:" THEME_SECONDARY "'>▍</span> <b>%1</b>  "
                                               "<span style='color:" THEME_TEXT_MUTED_COUNTER "'>%2 món</span>")
                                    .arg(g.toHtmlEscaped())
                                    .arg(counts.value(g)));
                header->setStyleSheet(QStringLiteral(THEME_FONT(BODY_LARGE) "color:" THEME_PRIMARY ";"));
                header->show();
                m_headers << header;
            }
        }
    }
    relayout();
}

// The connections ask the card for its product when the signal fires, so a product replaced by
// setProduct is passed on in its newest form.
PosProductCard *PosProductGrid::buildCard(const ProductModel &p, int index) {
    auto *card = new PosProductCard(p, m_content);
    connect(card, &PosProductCard::tapped, this, [this, card](QPointF at) { emit cardTapped(card->product(), at); });
    connect(card, &PosProductCard::longPressed, this, [this, card] { emit cardLongPressed(card->product()); });
    connect(card, &PosProductCard::minusPressed, this, [this, card] { emit cardMinus(card->product()); });
    // setQuantities reaches only cards that exist at the time, so a new one fetches its quantity
    // from the stored copy.
    card->setQuantityInCart(m_quantities.value(p.id));
    if (!m_reduceMotion) {
        if (m_grouped) card->fadeIn(220ms, std::chrono::milliseconds(30 * m_fadeCount++));
        else card->fadeIn(250ms, std::chrono::milliseconds(40 * std::min(index, 8)));
    }
    m_cards.insert(p.id, card);
    return card;
}

// The view and half a screen on either side, so a slow scroll finds its cards ready.
void PosProductGrid::buildCardsInReach() {
    const int top = verticalScrollBar()->value();
    const int h = std::max(1, viewport()->height());
    // Scrolled to 1000 in a view 600 high, the reach runs from 700 to 1900.
    const QRect reach(0, top - h / 2, std::max(1, m_content->width()), h * 2);
    for (int i = 0; i < m_products.size(); ++i) {
        const ProductModel &p = m_products[i];
        if (m_cards.contains(p.id)) continue;
        const QRect place = m_places.value(p.id);
        if (place.isEmpty() || !place.intersects(reach)) continue;
        PosProductCard *card = buildCard(p, i);
        // The size has to be set before loadPicture, which takes the width to decode at from the
        // card.
        card->setGeometry(place);
        card->show();
        if (p.imageUrl && !p.imageUrl->isEmpty()) loadPicture(card);
    }
}

// A product missing from the hash gets 0, which removes its pill and hides its minus button.
void PosProductGrid::setQuantities(const QHash<QString, qint64> &quantities) {
    m_quantities = quantities;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) it.value()->setQuantityInCart(quantities.value(it.key()));
}

QList<PosProductCard *> PosProductGrid::cards() const {
    QList<PosProductCard *> out;
    for (const ProductModel &p : m_products)
        if (PosProductCard *c = m_cards.value(p.id)) out << c;
    return out;
}

QStringList PosProductGrid::groupHeaders() const {
    QStringList out;
    for (QLabel *h : m_headers) out << h->property("group").toString();
    return out;
}

// A change of height alone matters too, since it widens the range in which cards are built.
void PosProductGrid::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void PosProductGrid::relayout() {
    const int width = viewport()->width();
    bool anyPicture = false;
    for (const ProductModel &p : m_products)
        if (p.imageUrl && !p.imageUrl->isEmpty()) anyPicture = true;
    m_layout = layoutFor(width, anyPicture);
    const int pad = 12;
    const int gap = 10;
    const int cols = m_layout.columns;
    // At width 400 with two columns this is (400 - 24 - 10) / 2 = 183, and a ratio of 1.3 makes
    // the card 140 high. The floor of 40 keeps the size positive in a very narrow view.
    const int cardW = std::max(40, (width - 2 * pad - gap * (cols - 1)) / cols);
    const int cardH = int(cardW / m_layout.ratio);
    m_places.clear();
    int y = pad;
    // Places one run of products from the current y and moves y to the run's lower edge, without a
    // trailing gap. Seven products in three columns take (7 + 2) / 3 = 3 rows and two gaps; an
    // empty run adds nothing.
    auto placeRun = [&](const QList<const ProductModel *> &run) {
        int i = 0;
        for (const ProductModel *p : run) {
            const int col = i % cols;
            const int row = i / cols;
            const QRect place(pad + col * (cardW + gap), y + row * (cardH + gap), cardW, cardH);
            m_places.insert(p->id, place);
            if (PosProductCard *c = m_cards.value(p->id)) c->setGeometry(place);
            ++i;
        }
        const int rows = (i + cols - 1) / cols;
        y += rows * cardH + std::max(0, rows - 1) * gap;
    };
    if (m_grouped) {
        QStringList order;
        // The pointers refer to elements of m_products, which stays unchanged for the rest of this
        // method.
        QHash<QString, QList<const ProductModel *>> groups;
        for (const ProductModel &p : m_products) {
            const QString g = p.category && !p.category->isEmpty() ? *p.category : QStringLiteral("Khac");
            if (!groups.contains(g)) order << g;
            groups[g] << &p;
        }
        for (int gi = 0; gi < order.size(); ++gi) {
            if (gi < m_headers.size()) {
                m_headers[gi]->setGeometry(pad, y, width - 2 * pad, 28);
                y += 34;
            }
            placeRun(groups.value(order[gi]));
            y += 16;
        }
    } else {
        QList<const ProductModel *> all;
        for (const ProductModel &p : m_products) all << &p;
        placeRun(all);
    }
    y += 56;
    // The grouped view scrolls even when its content is shorter than the screen.
    const int minH = m_grouped ? viewport()->height() + 1 : 0;
    m_content->resize(width, std::max(y, minH));
    // Needed although scrolling also builds cards: when the scroll position stays the same, no
    // valueChanged arrives for the new places.
    buildCardsInReach();
}

// The product must have an image URL, since it is dereferenced unchecked; both callers test for it
// first.
void PosProductGrid::loadPicture(PosProductCard *card) {
    const QString url = *card->product().imageUrl;
    // Keyed by URL, so products sharing a picture, and cards rebuilt after being removed, use the
    // stored copy.
    if (const auto it = m_pictures.constFind(url); it != m_pictures.cend()) {
        card->setPicture(*it);
        return;
    }
    if (!m_http) return;
    QPointer<PosProductGrid> self(this);
    const QString id = card->product().id;
    // Asks for physical pixels: a card 171 wide on a screen with ratio 2 requests 342.
    const int w = int(std::lround(std::max(1, card->width()) * devicePixelRatioF()));
    // The card is looked up again by id when the picture arrives, because it may have been removed
    // meanwhile. The picture is stored in that case too.
    detach(fetchPicture(self, m_http, url, w,
                        [self, url, id](QPixmap picture) {
                            self->m_pictures.insert(url, picture);
                            if (PosProductCard *c = self->m_cards.value(id)) c->setPicture(picture);
                        }),
           QStringLiteral("pos_picture"));
}
