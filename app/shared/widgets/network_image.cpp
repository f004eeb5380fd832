#include "shared/widgets/network_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

using namespace std::chrono_literals;

QCoro::Task<> fetchPicture(QPointer<NetworkImage> target, HttpClientPtr http, QString url,
                           std::shared_ptr<int> generation, int mine, std::function<void(std::optional<QPixmap>)> done) {
    std::optional<QPixmap> picture;
    try {
        HttpRequest request;
        request.url = QUrl(url);
        request.timeout = 15s;
        const HttpResponse response = co_await http->send(request);
        QPixmap pixmap;
        if (response.statusCode == 200 && pixmap.loadFromData(response.body)) picture = pixmap;
    } catch (...) {
    }
    if (!target || *generation != mine) co_return;
    done(picture);
}

}  // namespace

NetworkImage::NetworkImage(QWidget *parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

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
    fetchPicture(self, std::move(http), url, m_generation, mine, [self](std::optional<QPixmap> picture) {
        if (!self) return;
        if (picture) self->setPicture(*picture);
        else {
            self->m_state = State::Broken;
            self->render();
        }
    });
}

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

void NetworkImage::render() { update(); }

void NetworkImage::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    update();
}

void NetworkImage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_state == State::Shown && !m_picture.isNull()) {
        // Cropped to cover: the picture fills the box, the overflow is cut off evenly.
        const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
        p.drawPixmap(target, m_picture);
        return;
    }
    p.fillRect(rect(), QColor(0xEE, 0xEF, 0xF1));
    if (m_state == State::Broken && !m_brokenText.isEmpty()) {
        p.setPen(QColor(0x6B, 0x72, 0x80));
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_brokenText);
    } else if (m_state == State::Broken) {
        p.setPen(QColor(0x9C, 0xA3, 0xAF));
        QFont f = font();
        f.setPixelSize(qMax(14, height() / 3));
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("🖼"));
        p.setPen(QPen(QColor(0xD1, 0x4B, 0x4B), 2));
        p.drawLine(QPointF(width() * 0.3, height() * 0.7), QPointF(width() * 0.7, height() * 0.3));
    }
}
