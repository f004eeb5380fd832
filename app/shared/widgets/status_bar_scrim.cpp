/*
 * Fills itself with a page and lays a coloured band over its top edge, faded in and out by the
 * page's vertical scroll bar. A scroll bar change reaches setScrolled(), which records the fade's
 * start and end and runs a frame timer. The timer only asks for repaints: the band computes its
 * opacity from the clock each time it paints, through bandOpacity().
 */
#include "shared/widgets/status_bar_scrim.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <deque>

using namespace std::chrono_literals;

namespace {

class Band : public QWidget {
public:
    Band(const StatusBarScrim *owner, QWidget *parent) : QWidget(parent), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("statusBarScrimBand"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const double opacity = m_owner->bandOpacity();
        if (opacity <= 0) return;
        QPainter p(this);
        p.setOpacity(opacity);
        p.fillRect(rect(), m_owner->color());
    }

private:
    const StatusBarScrim *m_owner;
};

// The page's own scrollable: the child itself, else its shallowest scroll area.
QAbstractScrollArea *nearestScrollArea(QWidget *child) {
    // Breadth first, so an area nearer the child wins over one nested deeper.
    std::deque<QObject *> queue{child};
    while (!queue.empty()) {
        QObject *o = queue.front();
        queue.pop_front();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(o)) return area;
        for (QObject *c : o->children()) queue.push_back(c);
    }
    return nullptr;
}

}  // namespace

StatusBarScrim::StatusBarScrim(const QColor &color, QWidget *child, QWidget *parent)
    : QWidget(parent), m_color(color), m_child(child), m_band(nullptr) {
    m_child->setParent(this);
    m_band = new Band(this, this);
    m_band->hide();
    // The platform's light status-bar style would be asked for here; desktop windows have no
    // status bar to style.
    watchScrolling();
    placeChildren();
}

StatusBarScrim::~StatusBarScrim() {
    // The frame callback uses this object and must not fire after it is gone.
    if (m_fadeFrames) m_fadeFrames->cancel();
}

void StatusBarScrim::setTopInset(int inset) {
    m_inset = std::max(0, inset);
    placeChildren();
}

double StatusBarScrim::bandOpacity() const {
    if (m_inset <= 0) return 0;
    // With no fade running, the last target is the opacity.
    if (!m_fadeFrames) return m_fadeTo;
    const double t = std::clamp(double(Clock::nowMs() - m_fadeStartMs) / double(kFade.count()), 0.0, 1.0);
    // A fade from 0 to 1 stands at 0.5 after 75 ms. If it turns back there, it runs from 0.5 to 0
    // and reaches 0.25 after another 75 ms.
    return m_fadeFrom + (m_fadeTo - m_fadeFrom) * t;
}

void StatusBarScrim::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void StatusBarScrim::watchScrolling() {
    // Looked up once, from the constructor, so the child must already contain its scroll area.
    // Without one the band stays transparent.
    m_scrollArea = nearestScrollArea(m_child);
    if (!m_scrollArea) return;
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { setScrolled(value > 0); });
}

void StatusBarScrim::setScrolled(bool scrolled) {
    if (scrolled == m_scrolled) return;
    m_scrolled = scrolled;
    // Read before the target, start time and timer change, since bandOpacity() depends on all
    // three; this lets a reversed fade go on without a jump.
    m_fadeFrom = bandOpacity();
    m_fadeTo = scrolled ? 1.0 : 0.0;
    m_fadeStartMs = Clock::nowMs();
    if (m_fadeFrames) m_fadeFrames->cancel();
    m_fadeFrames = Clock::periodic(16ms, [this] {
        if (Clock::nowMs() - m_fadeStartMs >= kFade.count()) {
            m_fadeFrames->cancel();
            m_fadeFrames.reset();
        }
        m_band->update();
    });
    m_band->update();
}

void StatusBarScrim::placeChildren() {
    m_child->setGeometry(rect());
    m_band->setGeometry(0, 0, width(), m_inset);
    m_band->setVisible(m_inset > 0);
    // The band must stay above the page, which fills the whole widget.
    m_band->raise();
}
