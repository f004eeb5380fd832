/*
 * Lays a dimmed layer over a window, shows one content widget in a scroll area on it and delivers
 * a single result. open() lays the host out before showing it; later a resize of the window or a
 * layout request from the content leads back to relayout(). Closing through finish() and being
 * destroyed while open both complete the shared State, which resumes the coroutines waiting in
 * result(). The State is reference-counted because those coroutines can outlive the widget.
 */
#include "core/theme/palette.h"
#include "shared/widgets/bottom_sheet_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {
const char kHostName[] = "mvBottomSheetHost";
constexpr int kDialogMargin = 24;
}  // namespace

// The first call wins and later ones change nothing. `done` and `result` are set before any waiter
// resumes, because await_resume() reads the result and a resumed step may ask isOpen(). The
// waiters are moved to a local list first, so the loop does not depend on what resumed code does
// to the State.
void BottomSheetHost::State::complete(const QVariant &value) {
    if (done) return;
    done = true;
    result = value;
    auto pending = std::exchange(waiters, {});
    for (auto handle : pending) handle.resume();
}

BottomSheetHost::BottomSheetHost(QWidget *window, QWidget *content, Options options)
    : QWidget(window), m_content(content), m_scroll(new QScrollArea(this)), m_options(options) {
    setObjectName(QLatin1String(kHostName));
    // Lets open() give the host the focus, so that Escape reaches keyPressEvent() even when
    // nothing in the content takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setObjectName(QStringLiteral("mvSheetViewport"));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                           "QWidget#mvSheetViewport { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // The scroll area owns the content from here on, so the content is destroyed together with the
    // host.
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; the content draws its own panel
    content->installEventFilter(this);
    // No layout manages the host inside the window, so it has to watch the window's resizes to
    // keep covering it.
    window->installEventFilter(this);
}

BottomSheetHost::~BottomSheetHost() {
    // A host destroyed while open, for instance together with its window, still answers its
    // waiters, with an empty result. The lambda holds its own reference to the State, since
    // m_state is gone by the time it runs.
    if (!m_state->done) {
        // Waiters resume from the event loop, not from inside this destructor.
        auto state = m_state;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [state] { state->complete(QVariant()); }, Qt::QueuedConnection);
    }
}

BottomSheetHost *BottomSheetHost::open(QWidget *anchor, QWidget *content, Options options) {
    // The host becomes a direct child of the top-level window, wherever the anchor sits;
    // openHosts() searches only direct children and relies on this.
    QWidget *window = anchor->window();
    auto *host = new BottomSheetHost(window, content, options);
    host->setGeometry(window->rect());
    host->relayout();
    host->show();
    host->raise();
    host->setFocus(Qt::PopupFocusReason);
    return host;
}

BottomSheetHost *BottomSheetHost::of(const QWidget *widget) {
    // The search starts at the widget itself and goes up through the content, the viewport and the
    // scroll area, so any widget inside a sheet finds its host.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *host = qobject_cast<BottomSheetHost *>(const_cast<QWidget *>(w)))
            if (host->objectName() == QLatin1String(kHostName)) return host;
    return nullptr;
}

QList<BottomSheetHost *> BottomSheetHost::openHosts(QWidget *widget) {
    QList<BottomSheetHost *> out;
    if (!widget) return out;
    // A finished host remains a child of the window until its deferred deletion runs, so isOpen()
    // has to filter it out.
    for (auto *host : widget->window()->findChildren<BottomSheetHost *>(QLatin1String(kHostName),
                                                                          Qt::FindDirectChildrenOnly))
        if (host->isOpen()) out << host;
    return out;
}

// Deletion is deferred because the caller is often a widget inside the content. Listeners of
// finished() run before the waiters resume, and isOpen() still answers true for them, since `done`
// is set in complete().
void BottomSheetHost::finish(const QVariant &result) {
    if (m_state->done) return;
    hide();
    deleteLater();
    auto state = m_state;  // the resumed steps may run anything; keep the state alive
    Q_EMIT finished(result);
    state->complete(result);
}

QCoro::Task<QVariant> BottomSheetHost::result() {
    // This copy lives in the coroutine's frame, so the result can still be read after the host is
    // deleted; nothing after this line touches the host.
    auto state = m_state;
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        QVariant await_resume() const { return state->result; }
    };
    Awaiter awaiter{state};  // named: GCC 12 destroys a co_awaited temporary twice
    co_return co_await awaiter;
}

void BottomSheetHost::relayout() {
    QWidget *window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const int available = height();
    if (m_options.placement == Placement::Bottom) {
        // In a window 1000 wide with a limit of 640 the sheet is 640 wide and starts at x = 180; a
        // window 360 wide is filled from edge to edge.
        const int width = qMin(this->width(), m_options.sheetMaxWidth);
        // A height the content set for itself counts too: in a shorter sheet its foot (often the
        // sheet's main button) would sit below the window.
        const int wanted = qMax(m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                                : m_content->sizeHint().height(),
                                m_content->minimumHeight());
        // The sheet never gets taller than the window. Content that wants 900 in a window 700 high
        // gets h = 700, and as that is less than `wanted`, the rest is reached by scrolling.
        const int h = qMin(qMax(wanted, m_content->minimumSizeHint().height()), available);
        fitScrollBar(h >= wanted);
        m_scroll->setGeometry((this->width() - width) / 2, available - h, width, h);
    } else {
        // The margin is kept on both sides: a window 360 wide leaves 360 - 48 = 312 for a dialog
        // that would like 400. The height is limited the same way below.
        const int width = qMin(this->width() - 2 * kDialogMargin, m_options.dialogWidth);
        const int wanted = qMax(m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                                : m_content->sizeHint().height(),
                                m_content->minimumHeight());
        const int h = qMin(wanted, available - 2 * kDialogMargin);
        fitScrollBar(h >= wanted);
        m_scroll->setGeometry((this->width() - width) / 2, (available - h) / 2, width, h);
    }
}

void BottomSheetHost::fitScrollBar(bool contentFits) {
    // Content that fits gets no scroll bar: one left from an earlier, taller layout would narrow
    // the content, which then wraps taller and keeps the bar (and half-cut buttons) for good.
    m_scroll->setVerticalScrollBarPolicy(contentFits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// Only observes: both events still go on to the widgets they were meant for.
bool BottomSheetHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    if (watched == m_content && event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::eventFilter(watched, event);
}

void BottomSheetHost::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Palette::translucent(Palette::shade, 0x8A));
}

void BottomSheetHost::mousePressEvent(QMouseEvent *event) {
    // A click that the content ignored travels up to the host as well, so the position is checked
    // before it counts as a tap on the backdrop.
    if (!m_scroll->geometry().contains(event->position().toPoint()) && m_options.dismissOnBackdrop && !m_held) dismiss();
    event->accept();
}

void BottomSheetHost::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_options.dismissOnEscape && !m_held) {
        dismiss();
        return;
    }
    // Other keys stop here too, as does Escape while the host is held or may not be dismissed by
    // it, so they do not travel on to the window below.
    event->accept();
}
