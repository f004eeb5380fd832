/*
 * Watches the mouse events of the whole application and turns a left-button drag that starts on
 * the list, while it stands at its top, into a pull. A press sets m_tracking, movement past the
 * slop sets m_pulling and shows the indicator, and the release either starts a reload through
 * m_onPull or hides the indicator. m_refreshing stays set from there until finish(), and keeps the
 * indicator up meanwhile.
 */
#include "shared/widgets/pull_to_refresh.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {
// Below this a drag is still a tap that wobbled.
constexpr int kSlop = 8;
constexpr int kSize = 36;
}  // namespace

PullToRefresh::PullToRefresh(QScrollArea *area, std::function<void()> onPull)
    : QObject(area), m_area(area), m_onPull(std::move(onPull)) {
    m_indicator = new QLabel(QStringLiteral("↻"), area);
    m_indicator->setObjectName(QStringLiteral("pullIndicator"));
    m_indicator->setAlignment(Qt::AlignCenter);
    m_indicator->setFixedSize(kSize, kSize);
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->setStyleSheet(QStringLiteral("QLabel#pullIndicator { background:white; color:" THEME_ACCENT "; " THEME_FONT(HEADLINE_SMALL) ""
                                              " font-weight:bold; border:1px solid " THEME_BORDER "; border-radius:18px; }"));
    m_indicator->hide();
    // A press goes to the row under the pointer and not to the list, so a filter on the list alone
    // would miss it.
    qApp->installEventFilter(this);
}

PullToRefresh::~PullToRefresh() {
    if (qApp) qApp->removeEventFilter(this);
}

void PullToRefresh::setEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        m_tracking = false;
        m_pulling = false;
        if (!m_refreshing) m_indicator->hide();
    }
}

void PullToRefresh::finish() {
    m_refreshing = false;
    // A pull under way keeps its indicator; the release decides about it.
    if (!m_pulling) m_indicator->hide();
}

bool PullToRefresh::onList(QObject *watched) const {
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !m_area) return false;
    QWidget *viewport = m_area->viewport();
    return w == viewport || viewport->isAncestorOf(w);
}

void PullToRefresh::place(int pulled) {
    // The indicator moves at half the pointer's speed and stops at the threshold: 40 px pulled
    // puts it at 24, 64 or more at 36.
    const int top = std::min(pulled, kThreshold) / 2 + 4;
    m_indicator->move((m_area->width() - kSize) / 2, top);
    m_indicator->show();
    m_indicator->raise();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        // A press that a row leaves unaccepted goes on to the row's parents, out past the list:
        // that is still the press that started on the list.
        if (m_tracking && !onList(watched) && qobject_cast<QWidget *>(watched) &&
            static_cast<QWidget *>(watched)->isAncestorOf(m_area->viewport()))
            return false;
        m_tracking = m_enabled && mouse->button() == Qt::LeftButton && onList(watched) &&
                     m_area->verticalScrollBar()->value() <= m_area->verticalScrollBar()->minimum();
        m_pulling = false;
        m_startY = mouse->globalPosition().y();
        return false;
    }
    if (!m_tracking) return false;
    const int pulled = int(mouse->globalPosition().y() - m_startY);
    if (type == QEvent::MouseMove) {
        if (!(mouse->buttons() & Qt::LeftButton)) return false;
        // Once past the slop the drag stays a pull, even when it goes back up; the distance is
        // then held at 0.
        if (!m_pulling && pulled > kSlop) m_pulling = true;
        if (m_pulling) place(std::max(pulled, 0));
        return m_pulling;
    }
    if (mouse->button() != Qt::LeftButton) return false;
    m_tracking = false;
    if (!m_pulling) return false;
    m_pulling = false;
    if (pulled >= kThreshold && !m_refreshing) {
        // Set before the call, so that an m_onPull that calls finish() at once leaves the state
        // cleared and the indicator hidden.
        m_refreshing = true;
        place(kThreshold);
        if (m_onPull) m_onPull();
    } else if (!m_refreshing) {
        m_indicator->hide();
    }
    // Swallowed, so the row never sees the release that would make its press a click.
    return true;
}
