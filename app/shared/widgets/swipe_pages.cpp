/*
 * Slides between sibling pages, either on request or under the finger. An application-wide event
 * filter feeds mouse events to followSwipe(), which turns a press into a possible swipe, a clear
 * sideways move into a drag, and a release into endSwipe(). Drags and timed slides share m_leaving
 * and m_shown, the two pages in motion, and placePages() positions both from a progress of 0 to 1.
 * When nothing moves any more, placePages() hides the other pages and emits settled.
 */
#include "shared/widgets/swipe_pages.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <cmath>

#include "core/clock/clock.h"
#include "shared/widgets/clock_animation.h"

using namespace std::chrono_literals;

namespace {

bool scrollsSideways(QWidget *target, const QWidget *area) {
    // Checks the pressed widget and its parents up to the pages. A scroll area counts only if it
    // has somewhere to scroll sideways at this moment.
    for (QWidget *w = target; w && w != area; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
            qobject_cast<QAbstractSpinBox *>(w))
            return true;
        if (auto *scroll = qobject_cast<QAbstractScrollArea *>(w); scroll && scroll->horizontalScrollBar()->maximum() > 0)
            return true;
    }
    return false;
}

// Pages inside pages swipe themselves: a drag that starts on them is theirs alone.
bool onInnerPages(QWidget *target, const QWidget *area) {
    for (QWidget *w = target; w && w != area; w = w->parentWidget())
        if (qobject_cast<SwipePages *>(w)) return true;
    return false;
}

}  // namespace

SwipePages::SwipePages(QWidget *parent) : QWidget(parent) {
    m_slide = std::make_unique<ClockAnimation>(250ms, QEasingCurve::OutCubic, [this] { placePages(); });
    // The pages' own widgets take the presses, so the drag is watched where they arrive.
    qApp->installEventFilter(this);
}

SwipePages::~SwipePages() { qApp->removeEventFilter(this); }

void SwipePages::addPage(QWidget *page) {
    page->setParent(this);
    m_pages << page;
    // The first page is shown at once and counts as settled, without any signal.
    if (m_shown < 0) {
        m_shown = m_settled = 0;
        page->setGeometry(rect());
        page->show();
    } else {
        page->hide();
    }
}

// Until the slide's last tick has laid the pages out, the page that left is still shown.
bool SwipePages::isAnimating() const { return m_slide->isRunning() || m_leaving >= 0; }

void SwipePages::setCurrentIndex(int index) {
    if (index < 0 || index >= m_pages.size() || index == m_shown) return;
    // Drops a drag in progress; its later moves and release then find no swipe and pass through.
    m_swipe.reset();
    m_leaving = m_shown;
    m_shown = index;
    m_pages.at(m_shown)->show();
    // Started before the layout, because placePages() would take a slide that is not running as
    // finished and settle at once.
    m_slide->animate(0.0, 1.0);
    placePages();
    emit currentChanged(m_shown);
}

// Lays the pages out for the slide's progress; the end of the slide settles the change.
void SwipePages::placePages() {
    if (m_pages.isEmpty()) return;
    const QRect area = rect();
    const bool dragging = m_swipe && m_swipe->dragging;
    const bool running = m_slide->isRunning() || dragging;
    // A drag beyond the first or last page also comes here: nothing is leaving, so the page it
    // began on simply fills the area.
    if (!running || m_leaving < 0) {
        for (int i = 0; i < m_pages.size(); ++i) {
            m_pages.at(i)->setVisible(i == m_shown);
            if (i == m_shown) m_pages.at(i)->setGeometry(area);
        }
        m_leaving = -1;
        // A swipe that fell back ends on the page already settled and emits nothing. The state is
        // updated before the signal, so a handler that causes another layout does not get it
        // twice.
        if (!running && m_settled != m_shown) {
            m_settled = m_shown;
            emit settled(m_shown);
        }
        return;
    }
    const double t = dragging ? m_swipe->share : m_slide->value();
    const int dir = m_shown > m_leaving ? 1 : -1;
    // With a width of 400 and t = 0.25, going to a later page puts the leaving one at x = -100 and
    // the shown one at 300; going to an earlier page, at 100 and -300.
    const int shift = int(std::lround(area.width() * t));
    m_pages.at(m_leaving)->setGeometry(area.translated(-dir * shift, 0));
    m_pages.at(m_shown)->setGeometry(area.translated(dir * (area.width() - shift), 0));
}

void SwipePages::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placePages();
}

bool SwipePages::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (auto *target = qobject_cast<QWidget *>(watched); target && followSwipe(target, event)) return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool SwipePages::followSwipe(QWidget *target, QEvent *event) {
    auto *mouse = static_cast<QMouseEvent *>(event);
    // On the screen, not in the widget it reached: that widget slides with the pages.
    const QPointF at = mouse->globalPosition();
    if (event->type() == QEvent::MouseButtonPress) {
        // A press no page widget takes climbs to this widget and past it: the swipe it started stays.
        if (target->isAncestorOf(this)) return false;
        if (target == this && m_swipe) return false;
        m_swipe.reset();
        const bool onPages = target == this || isAncestorOf(target);
        if (mouse->button() != Qt::LeftButton || isAnimating() || !onPages || !isVisible() || scrollsSideways(target, this) ||
            onInnerPages(target, this))
            return false;
        // Only a candidate so far: the press still reaches the page's widget, so a plain click
        // works as usual.
        m_swipe = Swipe{at, Clock::nowMs(), false, m_shown, -1, 0};
        return false;
    }
    if (!m_swipe) return false;
    const QPointF moved = at - m_swipe->start;
    const int width = std::max(1, this->width());
    if (event->type() == QEvent::MouseMove) {
        if (!m_swipe->dragging) {
            // With a drag distance of 10, a move of 30 across and 10 down starts the drag; 30
            // across and 15 down does not, as it must be more than twice as wide as high. Once
            // started, the drag is not tested again.
            if (std::abs(moved.x()) < QApplication::startDragDistance() || std::abs(moved.x()) <= 2 * std::abs(moved.y()))
                return false;
            m_swipe->dragging = true;
        }
        // Moving left brings in the next page, moving right the previous one.
        const int neighbour = m_swipe->from + (moved.x() < 0 ? 1 : -1);
        if (neighbour < 0 || neighbour >= m_pages.size()) {
            if (m_swipe->neighbour >= 0) m_pages.at(m_swipe->neighbour)->hide();
            m_swipe->neighbour = -1;
            m_swipe->share = 0;
            m_leaving = -1;
            m_shown = m_swipe->from;
        } else {
            // The finger has crossed back over its starting point, so the page on the other side
            // must go.
            if (neighbour != m_swipe->neighbour && m_swipe->neighbour >= 0) m_pages.at(m_swipe->neighbour)->hide();
            m_swipe->neighbour = neighbour;
            m_swipe->share = std::min(1.0, std::abs(moved.x()) / width);
            m_leaving = m_swipe->from;
            // From here currentIndex() already names the neighbour, though currentChanged waits
            // for the release.
            m_shown = neighbour;
            m_pages.at(neighbour)->show();
        }
        placePages();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        const bool dragging = m_swipe->dragging;
        if (dragging) endSwipe(target, mouse);
        m_swipe.reset();
        // The real release is swallowed after a drag, as endSwipe() has sent the widget a
        // substitute.
        return dragging;
    }
    return false;
}

void SwipePages::endSwipe(QWidget *target, QMouseEvent *release) {
    const Swipe swipe = *m_swipe;
    // What was pressed under the finger gets its release away from it, so a drag is never a tap.
    QMouseEvent away(QEvent::MouseButtonRelease, QPointF(-10000, -10000), QPointF(-10000, -10000), release->button(),
                     release->buttons(), release->modifiers());
    // Cleared before sending: the substitute passes through this same event filter, and with a
    // swipe still set it would be handled as the end of the drag again.
    m_swipe.reset();
    QApplication::sendEvent(target, &away);
    if (swipe.neighbour < 0) {
        m_shown = swipe.from;
        placePages();
        return;
    }
    const qint64 elapsed = Clock::nowMs() - swipe.startMs;
    const double pixels = swipe.share * std::max(1, width());
    // At a width of 400, a share of 0.3 is 120 px: enough if released within 300 ms of the press,
    // otherwise the page falls back. Above 0.5 the speed does not matter.
    const bool onward = swipe.share > 0.5 || (elapsed <= kFlingMs && pixels >= kFlingDistance);
    if (onward) {
        m_leaving = swipe.from;
        m_shown = swipe.neighbour;
        // Starts from the dragged share, so the pages go on from where the finger left them.
        m_slide->animate(swipe.share, 1.0);
        placePages();
        emit currentChanged(m_shown);
    } else {
        m_leaving = swipe.neighbour;
        m_shown = swipe.from;
        // Falling back swaps the two roles, so progress is mirrored. At a width of 400 and a share
        // of 0.3 towards the next page, the slide starts at 0.7, which puts the pages at -120 and
        // 280, just where the drag had them.
        m_slide->animate(1.0 - swipe.share, 1.0);
        placePages();
    }
}
