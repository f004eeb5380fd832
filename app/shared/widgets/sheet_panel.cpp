/*
 * Paints a sheet with rounded top corners and a handle, and lays its content out in one column
 * below the handle strip. A body added by addScrollingBody() asks for its content's full height,
 * up to an optional share of the window, and scrolls when it gets less. After setDraggable() the
 * sheet asks for m_share of the window's height: dragging the strip changes that share, sizeHint()
 * turns it into pixels and the host is told to lay out again. Closing goes through the host, which
 * is looked up anew each time.
 */
#include "shared/widgets/sheet_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "shared/widgets/bottom_sheet_host.h"

namespace {
constexpr int kHandleZone = 34;  // the strip at the top that a drag starts from
constexpr int kLeastBody = 96;   // a body never shrinks below this, or nothing of it could be read

// Asks for its content's whole height (a plain scroll area asks for at most 24 lines), so the
// host gives the body all the room it needs and only a short window makes it scroll.
class BodyScroll : public QScrollArea {
public:
    BodyScroll(std::optional<double> mostShare, QWidget *parent) : QScrollArea(parent), m_mostShare(mostShare) {
        setObjectName(QStringLiteral("mvSheetBody"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("#mvSheetBody { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override {
        const QWidget *inner = widget();
        if (!inner) return QScrollArea::sizeHint();
        // Laid out once, its own width tells how tall wrapped texts are; before that the
        // content's own guess does.
        const int width = testAttribute(Qt::WA_Resized) ? viewport()->width() : inner->sizeHint().width();
        int h = inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
        h = qMax(h, inner->minimumSizeHint().height());
        // In an 800 px window a share of 0.5 holds 900 px of content at 400. While the body is its
        // own window there is nothing to take a share of.
        if (m_mostShare && window() != this) h = qMin(h, int(window()->height() * *m_mostShare));
        return {inner->sizeHint().width(), h + 2 * frameWidth()};
    }
    // Content shorter than kLeastBody sets the limit itself: 50 px of it gives a minimum of 50,
    // 600 px gives 96.
    QSize minimumSizeHint() const override { return {0, qMin(sizeHint().height(), kLeastBody)}; }

    void watchContent() { widget()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The content grew or shrank, or the window (whose share caps the body) changed height.
        if ((watched == widget() && event->type() == QEvent::LayoutRequest) ||
            (watched == window() && event->type() == QEvent::Resize))
            updateGeometry();
        // QScrollArea filters its content's events too, to keep the scroll bars in step, so they
        // have to reach it.
        return QScrollArea::eventFilter(watched, event);
    }
    void showEvent(QShowEvent *event) override {
        // At construction the panel may not be in its window yet; installing the same filter again
        // at a later show does not double it.
        if (m_mostShare && window() != this) window()->installEventFilter(this);
        QScrollArea::showEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override {
        // Only a new width changes how text wraps and so the height asked for; a change of height
        // alone needs no new hint.
        const bool newWidth = event->oldSize().width() != event->size().width();
        QScrollArea::resizeEvent(event);
        if (newWidth && widget() && widget()->hasHeightForWidth()) updateGeometry();
    }

private:
    std::optional<double> m_mostShare;
};
}  // namespace

SheetPanel::SheetPanel(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
    // The top margin keeps the column's children out of the handle strip, so that presses there
    // reach the panel's own mousePressEvent().
    m_column->setContentsMargins(20, kHandleZone, 20, 24);
    m_column->setSpacing(14);
}

QVBoxLayout *SheetPanel::addScrollingBody(std::optional<double> mostShare) {
    auto *scroll = new BodyScroll(mostShare, this);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("mvSheetBodyContent"));
    inner->setStyleSheet(QStringLiteral("#mvSheetBodyContent { background: transparent; }"));
    auto *body = new QVBoxLayout(inner);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(m_column->spacing());
    scroll->setWidget(inner);
    scroll->watchContent();
    m_column->addWidget(scroll, 1);
    m_body = scroll;
    return body;
}

void SheetPanel::setColors(const QColor &fill, const QColor &handle) {
    m_fill = fill;
    m_handle = handle;
    update();
}

void SheetPanel::setDraggable(double opening, double least, double most) {
    m_share = opening;
    m_least = least;
    m_most = most;
    updateGeometry();
}

BottomSheetHost *SheetPanel::host() const { return BottomSheetHost::of(this); }

bool SheetPanel::stillShown() const {
    BottomSheetHost *h = host();
    return h && h->isOpen();
}

// Not the opposite of stillShown(): without a host both answer false.
bool SheetPanel::isClosed() const {
    BottomSheetHost *h = host();
    return h && !h->isOpen();
}

void SheetPanel::closeSheet(const QVariant &result) {
    if (BottomSheetHost *h = host()) h->finish(result);
}

int SheetPanel::windowHeight() const {
    const QWidget *w = window();
    // 800 stands in when the panel is its own window, as its height would then depend on itself.
    return w && w != this ? w->height() : 800;
}

QSize SheetPanel::sizeHint() const {
    const QSize content = QWidget::sizeHint();
    if (!m_share) return content;
    return {content.width(), int(windowHeight() * *m_share)};
}

void SheetPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = 24;
    QPainterPath panel;
    panel.moveTo(0, height());
    panel.lineTo(0, r);
    panel.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
    panel.lineTo(width() - r, 0);
    panel.arcTo(QRectF(width() - 2 * r, 0, 2 * r, 2 * r), 90, -90);
    panel.lineTo(width(), height());
    panel.closeSubpath();
    p.fillPath(panel, m_fill);
    p.setPen(Qt::NoPen);
    p.setBrush(m_handle);
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 12, 40, 4), 2, 2);
}

void SheetPanel::mousePressEvent(QMouseEvent *event) {
    if (m_share && event->position().y() <= kHandleZone) {
        // Global positions, because the panel can move under the pointer as its height changes.
        m_dragFrom = int(event->globalPosition().y());
        m_shareAtDrag = *m_share;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SheetPanel::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragFrom) return QWidget::mouseMoveEvent(event);
    // Measured from the start of the drag, up being positive: in an 800 px window 80 px up adds
    // 0.1 to the share held at the press.
    const double moved = double(*m_dragFrom - int(event->globalPosition().y())) / qMax(1, windowHeight());
    m_share = qBound(m_least, m_shareAtDrag + moved, m_most);
    updateGeometry();
    if (BottomSheetHost *h = host()) h->relayout();
}

// The share stops at m_least, so the pointer's own way of more than 40 px down tells a wish to
// close from a small slip.
void SheetPanel::mouseReleaseEvent(QMouseEvent *event) {
    // Dragged below its least share, the sheet closes, as a swipe down does.
    if (m_dragFrom && *m_share <= m_least && int(event->globalPosition().y()) > *m_dragFrom + 40) closeSheet();
    m_dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}
