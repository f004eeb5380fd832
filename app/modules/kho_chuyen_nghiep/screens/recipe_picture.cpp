/*
 * Shows a recipe's picture as a rounded square, with a book icon standing in before the picture
 * arrives and whenever it cannot be had. load checks the address and starts fetchInto, which hands
 * the result to one of two callbacks. A counter shared between widget and fetch makes the answer
 * to an earlier load harmless.
 */
#include "modules/kho_chuyen_nghiep/screens/recipe_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/services/qt_http_client.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"
#include "shared/widgets/network_image.h"

namespace {

// Everything is passed by value, because the coroutine may outlive both the caller and the widget.
QCoro::Task<> fetchInto(QPointer<RecipePicture> target, std::shared_ptr<int> generation, int mine, HttpClientPtr http,
                        QString url, std::function<void(const QPixmap &)> show, std::function<void()> fail) {
    PictureLimits limits;
    limits.maxBytes = kho_pro::kRecipePictureMaxBytes;
    limits.maxWidth = 512;
    const std::optional<QPixmap> picture = co_await fetchPicture(std::move(http), url, limits);
    // If a second load raises the counter from 1 to 2 while the first fetch is running, the first
    // finds 2 instead of its own 1 and ends without a callback or a signal.
    if (!target || *generation != mine) co_return;
    if (picture && !picture->isNull()) show(*picture);
    else fail();
}

}  // namespace

HttpClientPtr recipePictureHttp() { return std::make_shared<QtHttpClient>(); }

RecipePicture::RecipePicture(int side, const QString &bookStyle, QWidget *parent)
    : QLabel(parent), m_side(side), m_bookStyle(bookStyle) {
    setObjectName(QStringLiteral("recipePicture"));
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    showBook();
}

RecipePicture::~RecipePicture() { ++*m_generation; }

void RecipePicture::showBook() {
    m_shown = false;
    setPixmap(QPixmap());
    setText(QStringLiteral("📖"));
    setStyleSheet(m_bookStyle);
}

// The counter is raised before the address is checked, so an empty address also cancels a running
// fetch. In that case settled is emitted before load returns, so connect to it beforehand.
void RecipePicture::load(HttpClientPtr http, const QString &url) {
    const int mine = ++*m_generation;
    showBook();
    if (url.isEmpty() || !kho_pro::recipePictureAllowed(url)) {
        emit settled();
        return;
    }
    QPointer<RecipePicture> self(this);
    fetchInto(self, m_generation, mine, std::move(http), url,
              [self](const QPixmap &p) {
                  if (!self) return;
                  // Scales to cover the square and crops the overhang evenly: for a side of 40, a
                  // 200 by 100 picture becomes 80 by 40 and is drawn at x = -20.
                  const QPixmap scaled = p.scaled(self->m_side, self->m_side, Qt::KeepAspectRatioByExpanding,
                                                  Qt::SmoothTransformation);
                  QPixmap out(self->m_side, self->m_side);
                  out.fill(Qt::transparent);
                  QPainter painter(&out);
                  painter.setRenderHint(QPainter::Antialiasing);
                  QPainterPath clip;
                  clip.addRoundedRect(QRectF(0, 0, self->m_side, self->m_side), 8, 8);
                  painter.setClipPath(clip);
                  painter.drawPixmap((self->m_side - scaled.width()) / 2, (self->m_side - scaled.height()) / 2, scaled);
                  painter.end();
                  // The text goes first, since setText would clear a pixmap already set.
                  self->setText({});
                  self->setPixmap(out);
                  self->m_shown = true;
                  emit self->settled();
              },
              [self] {
                  if (!self) return;
                  self->showBook();
                  emit self->settled();
              });
}
