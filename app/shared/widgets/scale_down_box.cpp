#include "shared/widgets/scale_down_box.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <algorithm>

ScaleDownBox::ScaleDownBox(QWidget *content, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_content(content), m_alignment(alignment) {
    m_content->setParent(this);
    m_content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ScaleDownBox::naturalSize() const {
    if (QLayout *l = m_content->layout()) l->activate();
    // The least width is what the content cannot give up; a line that elides gives it all up.
    return {m_content->minimumSizeHint().width(), m_content->sizeHint().height()};
}

QSize ScaleDownBox::sizeHint() const { return naturalSize(); }

void ScaleDownBox::refresh() {
    if (m_placing) return;
    m_placing = true;
    const bool wasShrunk = m_scale < 1.0;
    const QSize natural = naturalSize();
    const QSize room = size();
    const bool fits = natural.width() <= room.width() && natural.height() <= room.height();
    // Not laid out yet (no room at all): nothing to draw, so nothing to shrink.
    m_scale = fits || natural.isEmpty() || room.isEmpty() ? 1.0
                                        : std::min(double(room.width()) / natural.width(), double(room.height()) / natural.height());
    if (m_scale >= 1.0) {
        const int width = m_fillsWidth ? room.width() : std::clamp(m_content->sizeHint().width(), natural.width(), room.width());
        const QSize placed(width, natural.height());
        m_content->setGeometry(QStyle::alignedRect(layoutDirection(), m_alignment, placed, rect()));
        m_picture = QPixmap();
    } else {
        // Shrunk: laid out at its natural size out of sight, and drawn here from a picture.
        m_content->setGeometry(QRect(QPoint(width() + 1, height() + 1), natural));
        m_picture = m_content->grab();
    }
    m_placing = false;
    if (wasShrunk || m_scale < 1.0) update();
}

bool ScaleDownBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void ScaleDownBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refresh();
}

void ScaleDownBox::paintEvent(QPaintEvent *) {
    if (m_scale >= 1.0 || m_picture.isNull()) return;
    const QSize natural = m_content->size();
    const QSize shrunk(std::max(1, int(natural.width() * m_scale)), std::max(1, int(natural.height() * m_scale)));
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QStyle::alignedRect(layoutDirection(), m_alignment, shrunk, rect()), m_picture);
}
