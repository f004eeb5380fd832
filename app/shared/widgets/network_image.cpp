/*
 * Fetches a picture over HTTP, decodes it and paints it into a rounded box, either cropped or
 * fitted. A load passes from load() through loadInto() and fetchPicture() to setPicture(), while
 * showBytes() decodes on the spot. They share the counter m_generation: showBytes(), load() and
 * clear() raise it, so an answer that comes back under an older number is dropped. State changes
 * end in render(), which brings spinner, layout and pixels in line with m_state.
 */
#include "shared/widgets/network_image.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/clock_spinner.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// The reader takes the size before decoding, so a wide picture is scaled while it is read instead
// of being held at full size first. With maxWidth 800, a 4000x3000 picture is decoded to 800x600.
// The product is formed in 64 bits to avoid overflow, and a very flat picture keeps at least one
// row: 5000x2 would otherwise come to height 0. When the size cannot be told in advance, the
// picture is decoded unscaled.
std::optional<QPixmap> decoded(const QByteArray &bytes, int maxWidth) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (maxWidth > 0 && size.isValid() && size.width() > maxWidth)
        reader.setScaledSize(QSize(maxWidth, qMax(1, int(qint64(size.height()) * maxWidth / size.width()))));
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return QPixmap::fromImage(image);
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the co_await.
QCoro::Task<> loadInto(QPointer<NetworkImage> target, HttpClientPtr http, QString url, std::shared_ptr<int> generation,
                       int mine, std::function<void(std::optional<QPixmap>)> done) {
    const std::optional<QPixmap> picture = co_await fetchPicture(std::move(http), url);
    // The widget may have been deleted or given other content during the wait. The counter is held
    // through a shared_ptr, so it can be read whatever became of the widget.
    if (!target || *generation != mine) co_return;
    done(picture);
}

}  // namespace

// Failures of every kind, from a thrown network error to a status other than 200 or undecodable
// bytes, end as nullopt, so callers need no try block of their own.
QCoro::Task<std::optional<QPixmap>> fetchPicture(HttpClientPtr http, QString url, PictureLimits limits) {
    using namespace std::chrono_literals;
    try {
        HttpRequest request;
        request.url = QUrl(url);
        request.timeout = 15s;
        request.maxResponseBytes = limits.maxBytes;
        const HttpResponse response = co_await http->send(request);
        if (response.statusCode == 200) co_return decoded(response.body, limits.maxWidth);
    } catch (...) {
    }
    co_return std::nullopt;
}

NetworkImage::NetworkImage(QWidget *parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

// Raising the counter first keeps a load still under way from replacing these bytes later. The
// address is emptied because the picture no longer comes from one.
void NetworkImage::showBytes(const QByteArray &bytes) {
    ++*m_generation;
    m_url.clear();
    QPixmap pixmap;
    if (pixmap.loadFromData(bytes)) setPicture(pixmap);
    else {
        m_state = State::Broken;
        render();
    }
}

// Each call takes the next number as its ticket. If a first load holds 1 and a second raises the
// counter to 2, the first answer finds 2 instead of 1 and is ignored, whichever arrives first.
// Without a client the state goes straight to Broken.
void NetworkImage::load(HttpClientPtr http, const QString &url) {
    const int mine = ++*m_generation;
    m_url = url;
    m_state = State::Loading;
    render();
    if (!http) {
        m_state = State::Broken;
        render();
        return;
    }
    QPointer<NetworkImage> self(this);
    // The returned task is not kept: a QCoro task starts at once and runs on detached. The
    // callback therefore holds a QPointer and not a bare this.
    loadInto(self, std::move(http), url, m_generation, mine, [self](std::optional<QPixmap> picture) {
        if (!self) return;
        if (picture) self->setPicture(*picture);
        else {
            self->m_state = State::Broken;
            self->render();
        }
    });
}

// Also cancels the effect of a running load, whose answer then carries an outdated number.
void NetworkImage::clear() {
    ++*m_generation;
    m_url.clear();
    m_picture = QPixmap();
    m_state = State::Empty;
    render();
}

void NetworkImage::setPicture(const QPixmap &picture) {
    m_picture = picture;
    m_state = State::Shown;
    render();
}

void NetworkImage::setFit(Fit fit) {
    m_fit = fit;
    render();
}

// In Contain mode the height follows the picture's shape: a 1000x1500 picture at width 320 gives
// 480. Empty shares the 120 of Loading.
int NetworkImage::heightForWidth(int width) const {
    if (m_fit == Fit::Cover) return QLabel::heightForWidth(width);
    if (m_state == State::Shown && !m_picture.isNull() && m_picture.width() > 0)
        return qMax(1, int(qint64(width) * m_picture.height() / m_picture.width()));
    return m_state == State::Broken ? 80 : 120;
}

QSize NetworkImage::sizeHint() const {
    if (m_fit == Fit::Cover) return QLabel::sizeHint();
    // Before the first layout the width may be 0, so 320 stands in to give a usable height.
    const int w = width() > 0 ? width() : 320;
    return {w, heightForWidth(w)};
}

// Call this after a change of m_state, m_picture or m_fit. The spinner is created on the first
// load in Contain mode, then kept as a child and only shown or hidden.
void NetworkImage::render() {
    if (m_fit == Fit::Contain) {
        const bool loading = m_state == State::Loading;
        if (loading && !m_spinner) {
            m_spinner = new ClockSpinner(28, Palette::ink, this, 3);
            m_spinner->resize(m_spinner->sizeHint());
        }
        if (m_spinner) {
            m_spinner->setVisible(loading);
            m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        }
        // The fitted height depends on the state and the picture, so the layout has to ask for it
        // again.
        updateGeometry();
    }
    update();
}

void NetworkImage::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    if (m_spinner) m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    update();
}

// Does all the drawing itself without calling QLabel's painting. The clip is set first so that
// picture, placeholder and glyph all get the rounded corners.
void NetworkImage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_state == State::Shown && !m_picture.isNull() && m_fit == Fit::Contain) {
        // The whole picture is centred with free space on two sides: 100x100 in a 300x200 box
        // becomes 200x200, starting at x = 50.
        const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()), m_picture);
        return;
    }
    if (m_state == State::Shown && !m_picture.isNull()) {
        // Cropped to cover: the picture fills the box, the overflow is cut off evenly.
        const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // The offsets are zero or negative here: 100x100 in a 300x200 box grows to 300x300 and
        // starts at y = -50, losing 50 pixels at the top and 50 at the bottom.
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
        p.drawPixmap(target, m_picture);
        return;
    }
    // Empty, Loading and Broken get the grey box; only Broken adds something on top of it.
    p.fillRect(rect(), Palette::imagePlaceholder);
    if (m_state == State::Broken && !m_brokenText.isEmpty()) {
        p.setPen(Palette::neutralText);
        QFont f = font();
        f.setPixelSize(TextSize::label);
        p.setFont(f);
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_brokenText);
    } else if (m_state == State::Broken) {
        p.setPen(Palette::neutralHint);
        QFont f = font();
        // The glyph grows with the box but never falls below body text size; the line drawn
        // afterwards strikes it through from lower left to upper right.
        f.setPixelSize(qMax(TextSize::body, height() / 3));
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("🖼"));
        p.setPen(QPen(Palette::imageError, 2));
        p.drawLine(QPointF(width() * 0.3, height() * 0.7), QPointF(width() * 0.7, height() * 0.3));
    }
}
